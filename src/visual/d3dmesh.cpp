#include "visual/d3dmesh.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/memory.h"
#include "core/shell.h"

uint32_t meshState = 0;
uint32_t meshDrawDistance = 10;
std::array<float, kMeshRingCount> meshRingDistSq = [] {
  std::array<float, kMeshRingCount> rings{};
  rings.fill(FLT_MAX);
  return rings;
}();
float meshZoneSize = 0;
MeshSections meshSections{};
float meshWorldMinX = 0, meshWorldMinZ = 0;
float meshZoneSizeX = 1, meshZoneSizeZ = 1;
int32_t meshZonesX = 0, meshZonesZ = 0;
DdsImage meshImages[kMeshMaxPages];
uint32_t meshTextureCount = 0;
MeshMaterial meshMaterial{};
uint32_t meshMaterialCount = 0;
MeshStats meshStats{};

namespace {

void* textureBlock = nullptr;  // the texture container the page images point into

const char* const kMeshErrors[] = {"MESH ERROR: Not initialised", "MESH ERROR: Not Ready",
                                   "MESH ERROR: Data is all ready loaded",
                                   "MESH ERROR: Currently unsupported version"};

// The file loader's load error, for a file that loaded but does not hold together.
[[noreturn]] void loadError(const char* name, uint32_t size) {
  SYS_FatalError("Load Error (File {%s} of size %u bytes)", name, size);
}

bool sameTextNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
    const char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

void setGrid(const TrackMesh& h) {
  meshWorldMinX = h.worldMinX;
  meshWorldMinZ = h.worldMinZ;
  meshZoneSizeX = h.zoneSizeX;
  meshZoneSizeZ = h.zoneSizeZ;
  // Capped at 16 bits, the range of the zone coordinates the walk and the culling use.
  meshZonesX = static_cast<int32_t>(std::min<uint32_t>(h.zonesX, INT16_MAX));
  meshZonesZ = static_cast<int32_t>(std::min<uint32_t>(h.zonesZ, INT16_MAX));
  meshZoneSize = std::min({h.zoneSizeX, h.zoneSizeY, h.zoneSizeZ});
  meshRingDistSq[0] = meshRingDistSq[1] = 0.0f;
  for (uint32_t d = 2; d < kMeshRingCount; ++d) {
    const float r = static_cast<float>(d - 2) * meshZoneSize;
    meshRingDistSq[d] = r * r;
  }
}

// Texture pages by the name's extension; the container stays loaded with the mesh.
void loadTexturePages(const char* name) {
  const char* ext = FILE_Extension(name);
  if (!ext) SYS_FatalError("I don't know what to do with %s", name);
  if (!sameTextNoCase(ext, "dds")) SYS_FatalError("I can't load .%s files", ext);
  textureBlock = FILE_Load(name);
  const uint32_t size = lastLoadSize;
  meshTextureCount =
      static_cast<uint32_t>(DDS_Parse(textureBlock, size, meshImages, kMeshMaxPages));
  // Mended: a page must be an 8-bit picture with its palette, so the texture surfaces never
  // read a palette that is not there.
  for (uint32_t i = 0; i < meshTextureCount; ++i)
    if (!meshImages[i].palette || meshImages[i].width == 0 || meshImages[i].height == 0)
      loadError(name, size);
}

// Mended: every face's texture page is one the container gave.
void checkFacePages(const char* name, uint32_t size) {
  for (uint32_t i = 0; i < meshSections.header->faceCount; ++i)
    if (meshSections.faces[i].page >= meshTextureCount) loadError(name, size);
}

void createMaterial() {
  D3DMATERIAL& d = meshMaterial.desc;
  d = D3DMATERIAL{};
  d.dwSize = sizeof d;
  d.diffuse = {1.0f, 1.0f, 1.0f, 0.5f};
  d.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  meshMaterial.handle = 0;
  ++meshMaterialCount;
}

float faceArea(const MeshFace& f) {
  const MeshVertex* v = meshSections.vertices;
  float area =
      VEC_TriArea(v[f.corners[0]].position, v[f.corners[1]].position, v[f.corners[2]].position);
  if (f.flags & kFaceQuad)
    area +=
        VEC_TriArea(v[f.corners[3]].position, v[f.corners[2]].position, v[f.corners[1]].position);
  return area;
}

}  // namespace

void MESH_Init() {
  meshState = MESH_READY;
  meshDrawDistance = kMeshInitDrawDistance;
  meshSections = MeshSections{};
  meshZonesX = meshZonesZ = 0;
  textureBlock = nullptr;
  std::fill(std::begin(meshImages), std::end(meshImages), DdsImage{});
  meshTextureCount = 0;
  meshMaterialCount = 0;
  Con_AddCommand("Mesh_Info", Mesh_Info);
}

void MESH_Load(const char* meshName, const char* textureName, uint8_t lights) {
  MESH_LoadLocal(meshName, textureName, lights);
}

// The lights stay data in meshSections.lights until the light pool takes them.
void MESH_LoadLocal(const char* meshName, const char* textureName, uint8_t /*lights*/) {
  if (meshState == MESH_LOADED) MESH_Unload();
  if (meshState != MESH_READY) MESH_Error(kMeshErrNotInitialised);
  void* file = FILE_Load(meshName);
  const uint32_t size = lastLoadSize;
  MeshSections parsed{};
  const MeshParse result =
      MESH_ParseFile(static_cast<const uint8_t*>(file), size, meshName, parsed);
  MEM_Free(file);
  // Mended: the file is checked whole before any of it is used; a bad one is the load error.
  if (result == MeshParse::BadVersion) MESH_Error(kMeshErrVersion);
  if (result == MeshParse::NoMemory)
    SYS_FatalError("Load Malloc Error (File %s of size %u bytes)", meshName, size);
  if (result != MeshParse::Ok) loadError(meshName, size);
  meshSections = parsed;
  setGrid(*parsed.header);
  loadTexturePages(textureName);
  checkFacePages(meshName, size);
  createMaterial();
  meshState = MESH_LOADED;
  MESH_Stats();
}

void MESH_Unload() {
  meshTextureCount = 0;
  MEM_Free(textureBlock);
  meshMaterialCount = 0;
  MEM_Free(meshSections.block);
  MESH_Init();
}

void MESH_Release() {
  MESH_Unload();
  meshState = 0;
}

// The pages have no video surfaces of their own yet, so none can be lost.
bool MESH_RestoreTextures() { return true; }

void MESH_Stats() {
  if (meshState != MESH_LOADED) return;
  const TrackMesh& h = *meshSections.header;
  MeshStats s{};
  s.smallestArea = DBL_MAX;
  double sum = 0;
  for (uint32_t i = 0; i < h.faceCount; ++i) {
    const double area = faceArea(meshSections.faces[i]);
    s.smallestArea = std::min(s.smallestArea, area);
    s.largestArea = std::max(s.largestArea, area);
    sum += area;
  }
  s.averageArea = h.faceCount ? sum / h.faceCount : 0.0;
  s.leastFaces = UINT32_MAX;
  for (uint32_t z = 0; z < h.zoneCount; ++z) {
    const uint32_t* list = MESH_ZoneList(meshSections, z);
    if (!list) {
      ++s.emptyZones;
      continue;
    }
    ++s.usedZones;
    s.mostFaces = std::max(s.mostFaces, list[0]);
    s.leastFaces = std::min(s.leastFaces, list[0]);
    s.totalListed += list[0];
    // Mended: the quads and triangles are counted over the zone's own face list.
    for (uint32_t k = 1; k <= list[0]; ++k)
      ++((meshSections.faces[list[k]].flags & kFaceQuad) ? s.quadsInZones : s.trianglesInZones);
  }
  meshStats = s;
}

uint8_t Mesh_Info(uint32_t, char**) {
  if (meshState != MESH_LOADED) return 1;
  const TrackMesh& h = *meshSections.header;
  const MeshStats& s = meshStats;
  const int average = s.usedZones ? static_cast<int>(s.totalListed / s.usedZones) : 0;
  // Mended: a mesh without faces gives an overdraw of 0 rather than a division by zero.
  const double overdraw = h.faceCount ? static_cast<double>(s.totalListed) / h.faceCount : 0.0;
  CP_ConsolePrintf("NumFaces %d NumVertices %d NumZones %d", static_cast<int>(h.faceCount),
                   static_cast<int>(h.vertexCount), static_cast<int>(h.zoneCount));
  CP_ConsolePrintf("Quads In Zones %d Triangles In Zones %d", static_cast<int>(s.quadsInZones),
                   static_cast<int>(s.trianglesInZones));
  CP_ConsolePrintf("NumXZones %d NumYZones %d NumZZones %d", static_cast<int>(h.zonesX),
                   static_cast<int>(h.zonesY), static_cast<int>(h.zonesZ));
  CP_ConsolePrintf("ZoneXSize %f ZoneYSize %f ZoneZSize %f", h.zoneSizeX, h.zoneSizeY, h.zoneSizeZ);
  CP_ConsolePrintf("World Min-X %f Max-X %f", h.worldMinX, h.worldMaxX);
  CP_ConsolePrintf("World Min-Y %f Max-Y %f", h.worldMinY, h.worldMaxY);
  CP_ConsolePrintf("World Min-Z %f Max-Z %f", h.worldMinZ, h.worldMaxZ);
  CP_ConsolePrintf("Emtpy Zones %d Used Zones %d", static_cast<int>(s.emptyZones),
                   static_cast<int>(s.usedZones));
  CP_ConsolePrintf("Zone Poly usage Most %d Least %d Average %d Overdraw potential %f",
                   static_cast<int>(s.mostFaces), static_cast<int>(s.leastFaces), average,
                   overdraw);
  CP_ConsolePrintf("Smallest area %f Largest area %f Average area %f", s.smallestArea,
                   s.largestArea, s.averageArea);
  return 1;
}

void MESH_Error(int code) { SYS_FatalError("[%s]", kMeshErrors[code]); }

float MESH_CullDistSq() {
  // Mended: a draw distance beyond the table reads its last entry.
  return meshRingDistSq[std::min(meshDrawDistance, kMeshRingCount - 1)];
}

// Until the zone walk exists, a zone in the grid is visible when it lies within the draw
// distance in rings of the camera's zone.
int MESH_ZoneVisible(int16_t tx, int16_t tz, int16_t cx, int16_t cz) {
  const auto inGrid = [](int16_t x, int16_t z) {
    return x >= 0 && z >= 0 && x < meshZonesX && z < meshZonesZ;
  };
  if (!inGrid(tx, tz) || !inGrid(cx, cz)) return 0;
  const uint32_t ring = static_cast<uint32_t>(std::max(std::abs(tx - cx), std::abs(tz - cz)));
  return ring < meshDrawDistance ? 1 : 0;
}
