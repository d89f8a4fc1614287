// The zoned track mesh module: loads a ".d3d" mesh with its texture pages, unloads it, keeps
// its statistics for "Mesh_Info", and holds the state that the zone walk, the render lists, the
// race and the simulation read. The render start-up runs MESH_Init; the race loads one mesh per
// race and unloads it at teardown; release-all runs MESH_Release.
#pragma once
#include <array>
#include <cstdint>

#include "core/files.h"
#include "platform/raster_d3d.h"
#include "visual/trackmesh.h"

// meshState: 0 not initialised, 1 ready, 2 loaded.
constexpr uint32_t MESH_READY = 1;
constexpr uint32_t MESH_LOADED = 2;
constexpr uint32_t kMeshRingCount = 64;
constexpr uint32_t kMeshInitDrawDistance = 63;
constexpr uint32_t kMeshMaxPages = 256;

// MESH_Error codes.
constexpr int kMeshErrNotInitialised = 0;
constexpr int kMeshErrNotReady = 1;
constexpr int kMeshErrLoaded = 2;
constexpr int kMeshErrVersion = 3;

extern uint32_t meshState;
// Draw distance of the zone walk in zone rings: 10 before start-up, 63 after every MESH_Init.
extern uint32_t meshDrawDistance;
// Entry d: the squared world distance ((d - 2) x meshZoneSize)^2 of draw distance d (0 for d 0
// and 1); objects and lights are culled with the entry of meshDrawDistance. Until a mesh fills
// it nothing is culled by distance.
extern std::array<float, kMeshRingCount> meshRingDistSq;
// The smallest of the loaded mesh's three zone sizes.
extern float meshZoneSize;

// The loaded mesh's sections; every pointer null while no mesh is loaded.
extern MeshSections meshSections;

// The zone grid of the loaded mesh (bottom layer) as the zone queries read it: world minimum,
// zone size and zone count along x and z. No zones while no mesh is loaded.
extern float meshWorldMinX, meshWorldMinZ;
extern float meshZoneSizeX, meshZoneSizeZ;
extern int32_t meshZonesX, meshZonesZ;

// The texture pages, parsed and checked, ready for the texture surfaces: image i is page i. The
// images point into the texture container, which stays loaded with the mesh.
extern DdsImage meshImages[kMeshMaxPages];
extern uint32_t meshTextureCount;

// The default material of every mesh face: its handle (0 until the material is created on the
// device) and its description.
struct MeshMaterial {
  uint32_t handle;
  D3DMATERIAL desc;
};
extern MeshMaterial meshMaterial;
extern uint32_t meshMaterialCount;  // materials made since MESH_Init: 0 or 1

struct MeshStats {
  double smallestArea, largestArea, averageArea;
  uint32_t emptyZones, usedZones;
  uint32_t mostFaces, leastFaces, totalListed;  // over the used zones' face lists
  uint32_t quadsInZones, trianglesInZones;
};
extern MeshStats meshStats;

// State ready, draw distance 63, nothing loaded; registers "Mesh_Info".
void MESH_Init();
// The race's and the console's entry. Without a network session it loads the pair locally.
void MESH_Load(const char* meshName, const char* textureName, uint8_t lights);
// Loads a mesh and its texture pages, unloading a loaded one first. Every failure is fatal; a
// file whose offsets, counts or indices do not hold is the load error naming the file.
void MESH_LoadLocal(const char* meshName, const char* textureName, uint8_t lights);
// Releases the loaded mesh and runs MESH_Init.
void MESH_Unload();
// Shut-down: unloads, state 0.
void MESH_Release();
// Restores lost texture pages; true.
bool MESH_RestoreTextures();
// Recomputes meshStats; nothing without a loaded mesh.
void MESH_Stats();
// Console: prints the statistics (nothing without a mesh); 1, a new console line.
uint8_t Mesh_Info(uint32_t argc, char** argv);
[[noreturn]] void MESH_Error(int code);

// The culling distance for the current draw distance.
float MESH_CullDistSq();
// 1 when the target zone (tx, tz) can be seen from the camera zone (cx, cz), else 0. Zones
// outside the grid are never visible.
int MESH_ZoneVisible(int16_t tx, int16_t tz, int16_t cx, int16_t cz);
