#include "visual/d3dmesh.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>

uint32_t meshState = 0;
uint32_t meshDrawDistance = 10;
std::array<float, kMeshRingCount> meshRingDistSq = [] {
  std::array<float, kMeshRingCount> rings{};
  rings.fill(FLT_MAX);
  return rings;
}();
float meshWorldMinX = 0, meshWorldMinZ = 0;
float meshZoneSizeX = 1, meshZoneSizeZ = 1;
int32_t meshZonesX = 0, meshZonesZ = 0;

namespace {
bool inGrid(int16_t x, int16_t z) { return x >= 0 && z >= 0 && x < meshZonesX && z < meshZonesZ; }
}  // namespace

float MESH_CullDistSq() {
  // Mended: a draw distance beyond the table reads its last entry.
  return meshRingDistSq[std::min(meshDrawDistance, kMeshRingCount - 1)];
}

// Until the zone walk exists, a zone in the grid is visible when it lies within the draw
// distance in rings of the camera's zone.
int MESH_ZoneVisible(int16_t tx, int16_t tz, int16_t cx, int16_t cz) {
  if (!inGrid(tx, tz) || !inGrid(cx, cz)) return 0;
  const uint32_t ring = static_cast<uint32_t>(std::max(std::abs(tx - cx), std::abs(tz - cz)));
  return ring < meshDrawDistance ? 1 : 0;
}
