// The zoned track mesh: its state, draw distance and zone grid as the object culling reads
// them, and the zone-visibility test.
#pragma once
#include <array>
#include <cstdint>

constexpr uint32_t MESH_LOADED = 2;  // meshState: 0 not initialised, 1 ready, 2 loaded
constexpr uint32_t kMeshRingCount = 64;

extern uint32_t meshState;
// Draw distance of the zone walk in zone rings.
extern uint32_t meshDrawDistance;
// Squared world distance belonging to each draw distance; objects and lights are culled with
// the entry of meshDrawDistance. Nothing is culled by distance until a mesh fills it.
extern std::array<float, kMeshRingCount> meshRingDistSq;

// The zone grid of the loaded mesh (bottom layer): world minimum, zone size and zone count
// along x and z.
extern float meshWorldMinX, meshWorldMinZ;
extern float meshZoneSizeX, meshZoneSizeZ;
extern int32_t meshZonesX, meshZonesZ;

// The culling distance for the current draw distance.
float MESH_CullDistSq();

// 1 when the target zone (tx, tz) can be seen from the camera zone (cx, cz), else 0. Zones
// outside the grid are never visible.
int MESH_ZoneVisible(int16_t tx, int16_t tz, int16_t cx, int16_t cz);
