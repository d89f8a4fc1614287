#include "visual/d3dmesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/shell.h"
#include "display/d3dutils.h"
#include "display/lights.h"
#include "display/polybuckets.h"
#include "display/vidctrl.h"
#include "net/lockstep.h"
#include "platform/files.h"
#include "visual/zones.h"

uint32_t meshState = 0;
uint32_t meshDrawDistance = 10;
std::array<float, kMeshRingCount> meshRingDistSq = [] {
  std::array<float, kMeshRingCount> rings{};
  rings.fill(FLT_MAX);
  return rings;
}();
float meshZoneSize = 0;
MeshSections meshSections{};
uint32_t meshLoadCount = 0;
float meshWorldMinX = 0, meshWorldMinZ = 0;
float meshZoneSizeX = 1, meshZoneSizeZ = 1;
int32_t meshZonesX = 0, meshZonesZ = 0;
TextureSurface meshTexturePages[kMeshMaxPages];
uint32_t meshTextureCount = 0;
Light* meshLights[kMeshLightSlots];
uint8_t meshLightsLoaded = 0;
MeshMaterial meshMaterial{};
uint32_t meshMaterialCount = 0;
MeshStats meshStats{};

namespace {

constexpr const char* kSource = "d3dmesh";
constexpr float kPi = 3.14159274f;

void* textureBlock = nullptr;  // the texture container while its pages are made

const char* const kMeshErrors[] = {"MESH ERROR: Not initialised", "MESH ERROR: Not Ready",
                                   "MESH ERROR: Data is all ready loaded",
                                   "MESH ERROR: Currently unsupported version"};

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
  // Capped at 16 bits, the range of the zone coordinates the culling uses.
  meshZonesX = static_cast<int32_t>(std::min<uint32_t>(h.zonesX, INT16_MAX));
  meshZonesZ = static_cast<int32_t>(std::min<uint32_t>(h.zonesZ, INT16_MAX));
  meshZoneSize = std::min({h.zoneSizeX, h.zoneSizeY, h.zoneSizeZ});
  meshRingDistSq[0] = meshRingDistSq[1] = 0.0f;
  for (uint32_t d = 2; d < kMeshRingCount; ++d) {
    const float r = static_cast<float>(d - 2) * meshZoneSize;
    meshRingDistSq[d] = r * r;
  }
}

// ---- Lights ----

D3DVECTOR vec(const Vec3& v) { return D3DVECTOR{v.x, v.y, v.z}; }

D3DVECTOR towards(const MeshLight& l) {
  return D3DVECTOR{l.target.x - l.position.x, l.target.y - l.position.y, l.target.z - l.position.z};
}

// Fills a pool light's description from a mesh light of a type that takes one.
void describeLight(const MeshLight& l, D3DLIGHT2& d) {
  d.dcvColor = D3DCOLORVALUE{l.red, l.green, l.blue, 1.0f};
  if (MESH_LightIsDirectional(l)) {
    d.dltType = D3DLIGHT_DIRECTIONAL;
    d.dvDirection = towards(l);
  } else if (l.type == kLightSpot) {
    d.dltType = D3DLIGHT_SPOT;
    d.dvPosition = vec(l.position);
    d.dvAttenuation0 = 1.0f, d.dvAttenuation1 = 0.0f, d.dvAttenuation2 = 0.0f;
    d.dvDirection = towards(l);
    const D3DVECTOR& v = d.dvDirection;
    d.dvRange = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    d.dvFalloff = 1.0f;
    d.dvPhi = std::min(l.outerAngle, kPi);
    d.dvTheta = std::min(l.innerAngle, kPi);
  } else {
    d.dltType = D3DLIGHT_POINT;
    d.dvAttenuation0 = 0.0f, d.dvAttenuation1 = 0.0f, d.dvAttenuation2 = 1.0f;
    d.dvPosition = vec(l.position);
    d.dvRange = meshZoneSize;
  }
}

// Ambient lights set the scene's ambient colour; the others take pool lights from the front of
// the slots while the pool has them. The header's light count loses one per ambient light.
void applyLights() {
  meshLightsLoaded = 1;
  TrackMesh& h = *meshSections.header;
  const uint32_t count = h.lightCount;
  uint32_t slot = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const MeshLight& l = meshSections.lights[i];
    const bool directional = MESH_LightIsDirectional(l);
    if (!directional && l.type == kLightAmbient) {
      LGT_SetAmbientF(l.red, l.green, l.blue, (l.red + l.green + l.blue) * 0.333333343f);
      --h.lightCount;
      continue;
    }
    if (!directional && l.type != kLightSpot && l.type != kLightPoint) continue;
    Light* light = LGT_Alloc();
    if (!light) continue;
    describeLight(l, light->desc);
    light->changed = 1;
    meshLights[slot++] = light;
  }
}

void releaseLights() {
  if (!meshLightsLoaded) return;
  for (Light*& light : meshLights) {
    LGT_Free(light);
    light = nullptr;
  }
  meshLightsLoaded = 0;
}

// ---- Texture pages ----

template <typename T>
void releaseLogged(T*& face, const char* what, uint32_t page) {
  if (!face) return;
  const uint32_t left = face->release();
  if (left)
    LOG_Printf("Failed to release %s %d (RefCount %d)", what, static_cast<int>(page), static_cast<int>(left));
  face = nullptr;
}

void releasePages() {
  for (uint32_t i = 0; i < meshTextureCount; ++i) {
    TextureSurface& t = meshTexturePages[i];
    releaseLogged(t.videoTexture, "dest texture page", i);
    releaseLogged(t.systemTexture, "source texture page", i);
    releaseLogged(t.systemSurface, "source surface", i);
    releaseLogged(t.videoSurface, "destination surface", i);
    // Mended: the page's palette goes with it, so unloading leaks nothing.
    if (t.ddPalette) t.ddPalette->release();
    t = TextureSurface{};
  }
  meshTextureCount = 0;
  Prim_SetTexturePages(nullptr, 0);
}

void loadContainerPages(const char* name) {
  static DdsImage images[kMeshMaxPages];
  textureBlock = FILE_Load(name);
  const uint32_t size = lastLoadSize;
  const auto count = static_cast<uint32_t>(DDS_Parse(textureBlock, size, images, kMeshMaxPages));
  // Mended: a page must be an 8-bit picture with its palette, so the texture surfaces never
  // read a palette that is not there.
  for (uint32_t i = 0; i < count; ++i)
    if (!images[i].palette || images[i].width == 0 || images[i].height == 0) MESH_LoadError(name, size);
  meshTextureCount = count;
  for (uint32_t i = 0; i < count; ++i) MESH_CreateTexture(images[i], i, 1);
  MEM_Free(textureBlock);
  textureBlock = nullptr;
}

// "name?.pcx" makes pages from namea.pcx on, up to the first file missing; a name without '?'
// makes page 0 when the file is there.
void loadPcxPages(const char* name) {
  std::string pattern(name);
  const size_t mark = pattern.find('?');
  if (mark == std::string::npos) {
    MESH_LoadPcxPage(name, 0);
    return;
  }
  for (uint32_t page = 0; page < kMeshPcxMaxPages; ++page) {
    pattern[mark] = static_cast<char>('a' + page);
    if (!MESH_LoadPcxPage(pattern.c_str(), page)) return;
  }
}

// Texture pages by the name's extension.
void loadTexturePages(const char* name) {
  const char* ext = FILE_Extension(name);
  if (!ext) SYS_FatalError("I don't know what to do with %s", name);
  if (sameTextNoCase(ext, "dds")) return loadContainerPages(name);
  if (sameTextNoCase(ext, "pcx")) return loadPcxPages(name);
  SYS_FatalError("I can't load .%s files", ext);
}

// Mended: every face's texture page is one the pages gave.
void checkFacePages(const char* name, uint32_t size) {
  for (uint32_t i = 0; i < meshSections.header->faceCount; ++i)
    if (meshSections.faces[i].page >= meshTextureCount) MESH_LoadError(name, size);
}

// The page of a PCX picture: its top-left 256 x 256 texels (what a smaller picture leaves
// uncovered is index 0) and its palette in the pages' byte order red, green, blue, 0.
// Cuts a decoded picture into a page of 256 x 256 texels (zeroed beyond the picture) and turns
// its palette into the texture byte order red, green, blue, 0.
bool cutPcxPage(const std::vector<uint8_t>& indices, uint32_t width, uint32_t height,
                const uint32_t (&palette)[kPcxPaletteEntries], uint8_t* texels, uint8_t (&texturePalette)[kDdsPaletteBytes]) {
  if (indices.size() < size_t{width} * height) return false;
  std::memset(texels, 0, kMeshPcxPageSide * kMeshPcxPageSide);
  const uint32_t rows = std::min(height, kMeshPcxPageSide), columns = std::min(width, kMeshPcxPageSide);
  for (uint32_t r = 0; r < rows; ++r)
    std::copy_n(&indices[size_t{r} * width], columns, &texels[size_t{r} * kMeshPcxPageSide]);
  for (uint32_t i = 0; i < kPcxPaletteEntries; ++i) {
    uint8_t* e = &texturePalette[i * kDdsPaletteEntryBytes];
    e[0] = static_cast<uint8_t>(palette[i] >> 16);
    e[1] = static_cast<uint8_t>(palette[i] >> 8);
    e[2] = static_cast<uint8_t>(palette[i]);
    e[3] = 0;
  }
  return true;
}

void createDefaultMaterial() {
  D3DMATERIAL d{};
  d.dwSize = sizeof d;
  d.diffuse = {1.0f, 1.0f, 1.0f, 0.5f};
  d.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  MESH_CreateMaterial(meshMaterial, d);
}

void releaseMaterial() {
  // Mended: the material is released when one was made, also after a load that stopped.
  releaseLogged(meshMaterial.material, "material", 0);
  meshMaterial.handle = 0;
}

float faceArea(const MeshFace& f) {
  const MeshVertex* v = meshSections.vertices;
  float area = VEC_TriArea(v[f.corners[0]].position, v[f.corners[1]].position, v[f.corners[2]].position);
  if (f.flags & kFaceQuad)
    area += VEC_TriArea(v[f.corners[3]].position, v[f.corners[2]].position, v[f.corners[1]].position);
  return area;
}

const char* restoreFailure(TexRestoreStep step) {
  switch (step) {
    case TexRestoreStep::CreateSurface:
      return "Restore failed to create dest surface";
    case TexRestoreStep::Palette:
      return "2";
    case TexRestoreStep::QueryTexture:
      return "3";
    case TexRestoreStep::Load:
      return "4";
    default:
      return "5";
  }
}

}  // namespace

void MESH_Init() {
  meshState = MESH_READY;
  meshDrawDistance = kMeshInitDrawDistance;
  meshSections = MeshSections{};
  meshZonesX = meshZonesZ = 0;
  textureBlock = nullptr;
  meshTextureCount = 0;
  meshLightsLoaded = 0;
  meshMaterialCount = 0;
  Con_AddCommand("Mesh_Info", Mesh_Info);
  Con_AddCommand("cone", cone);
}

// With a network connection every machine first synchronises, then loads the files the host
// names in its level-load message.
void MESH_Load(const char* meshName, const char* textureName, uint8_t lights) {
  if (!directPlayReady.load()) {
    MESH_LoadLocal(meshName, textureName, lights);
    return;
  }
  char mesh[256], texture[256];
  uint8_t withLights = lights;
  Net_AwaitLevel(meshName, textureName, lights, mesh, texture, withLights);
  MESH_LoadLocal(mesh, texture, withLights);
}

void MESH_LoadLocal(const char* meshName, const char* textureName, uint8_t lights) {
  if (meshState == MESH_LOADED) MESH_Unload();
  if (meshState != MESH_READY) MESH_Error(kMeshErrNotInitialised);
  void* file = FILE_Load(meshName);
  const uint32_t size = lastLoadSize;
  MeshSections parsed{};
  const MeshParse result = MESH_ParseFile(static_cast<const uint8_t*>(file), size, meshName, parsed);
  MEM_Free(file);
  // Mended: the file is checked whole before any of it is used; a bad one is the load error.
  if (result == MeshParse::BadVersion) MESH_Error(kMeshErrVersion);
  if (result == MeshParse::NoMemory)
    SYS_FatalError("Load Malloc Error (File %s of size %u bytes)", meshName, size);
  if (result != MeshParse::Ok) MESH_LoadError(meshName, size);
  meshSections = parsed;
  ++meshLoadCount;
  setGrid(*parsed.header);
  std::fill(std::begin(meshLights), std::end(meshLights), nullptr);
  meshLightsLoaded = 0;
  if (lights && parsed.header->lightCount > 0) applyLights();
  loadTexturePages(textureName);
  checkFacePages(meshName, size);
  Prim_SetTexturePages(meshTexturePages, meshTextureCount);
  createDefaultMaterial();
  meshState = MESH_LOADED;
  ++meshMaterialCount;
  MESH_Stats();
}

void MESH_Unload() {
  releaseLights();
  releasePages();
  releaseMaterial();
  MEM_Free(textureBlock);
  MEM_Free(meshSections.block);
  ++meshLoadCount;
  MESH_Init();
}

void MESH_Release() {
  MESH_Unload();
  MESH_FreeCones();
  meshState = 0;
}

bool MESH_RestoreTextures() {
  for (uint32_t i = 0; i < meshTextureCount; ++i) {
    TextureSurface& t = meshTexturePages[i];
    if (!t.videoSurface || t.videoSurface->isLost() != DDERR_SURFACELOST) continue;
    // A page whose surface does not restore is left for the next call.
    if (t.videoSurface->restore() != DD_OK) continue;
    TexRestoreStep step = TexRestoreStep::None;
    if (Tex_RestoreTexture(&t, &step) != DD_OK) SYS_FatalError("%s", restoreFailure(step));
  }
  return true;
}

bool MESH_LoadPcxPage(const char* fileName, uint32_t page) {
  // The page buffer is watched like every load, so the leak report sees it.
  auto* texels = static_cast<uint8_t*>(MEM_Alloc(kMeshPcxPageSide * kMeshPcxPageSide, "PCX page"));
  if (!texels) MESH_LoadError(fileName, 0);
  const auto fail = [&](uint32_t size) {
    MEM_Free(texels);
    MESH_LoadError(fileName, size);
  };
  PcxHeader header{};
  {
    plat::files::File file;
    if (!file.open(fileName, plat::files::Mode::Read)) {
      MEM_Free(texels);
      return false;
    }
    if (!PCX_ReadHeader(file, header)) fail(static_cast<uint32_t>(file.size()));
  }
  if (header.bitsPerPixel != 8 || header.planes != 1) {
    MEM_Free(texels);
    SYS_FatalError("PCX must have 8 bits per pixel");
  }
  const int32_t width = int32_t{header.xmax} - header.xmin + 1,
                height = int32_t{header.ymax} - header.ymin + 1;
  if (width < 256 || height < 256)
    LOG_Printf("WARNING: PCX %s is smaller than 256 x 256. (Texture space will be wasted)", fileName);
  uint32_t palette[kPcxPaletteEntries];
  uint8_t texturePalette[kDdsPaletteBytes];
  std::vector<uint8_t> indices;
  // Mended: a picture that does not decode to its header's size is the load error.
  if (width <= 0 || height <= 0 || !PCX_LoadToMemory(fileName, palette, indices, header) ||
      !cutPcxPage(indices, static_cast<uint32_t>(width), static_cast<uint32_t>(height), palette, texels,
                  texturePalette))
    fail(static_cast<uint32_t>(std::max(FILE_Size(fileName), 0)));
  meshTextureCount = std::max(meshTextureCount, page + 1);
  MESH_CreateTexture(DdsImage{0, kMeshPcxPageSide, kMeshPcxPageSide, 0, texels, texturePalette}, page, 1);
  MEM_Free(texels);
  return true;
}

void MESH_CreateTexture(const DdsImage& image, uint32_t page, uint8_t colourKey) {
  plat::video::PaletteEntry palette[kDdsPaletteEntries];
  for (uint32_t i = 0; i < kDdsPaletteEntries; ++i) {
    const uint8_t* e = &image.palette[i * kDdsPaletteEntryBytes];
    palette[i] = plat::video::PaletteEntry{e[0], e[1], e[2], 0};
  }
  TextureSurface& t = meshTexturePages[page];
  t = TextureSurface{};
  t.directDraw = VidCtrl.lpDD;
  t.width = image.width;
  t.height = image.height;
  t.bitDepth = 8;
  t.texels = image.texels;
  t.palette = palette;
  t.transparent = colourKey;
  t.colorKey = plat::video::ColorKey{0, 0};
  t.mipCount = 0;
  const uint32_t result = Tex_CreateTexture(&t, 1);
  // The texels and the palette now live in the page's surfaces.
  t.texels = nullptr;
  t.palette = nullptr;
  if (result != DD_OK) SYS_DirectXFatal("\n\nError Creating Textures", 2995, kSource);
}

void MESH_CreateMaterial(MeshMaterial& record, const D3DMATERIAL& desc) {
  DDRVAL = VidCtrl.lpD3D ? VidCtrl.lpD3D->createMaterial(&record.material) : DDERR_INVALIDOBJECT;
  if (DDRVAL != DD_OK) SYS_DirectXFatal("\n\nFailed to create material", 3018, kSource);
  record.desc = desc;
  record.desc.hTexture = 0;
  DDRVAL = record.material->setMaterial(&record.desc);
  if (DDRVAL != DD_OK) SYS_DirectXFatal("\n\nFailed to set material", 3025, kSource);
  DDRVAL = record.material->getHandle(VidCtrl.lpD3DDev, &record.handle);
  if (DDRVAL != DD_OK) SYS_DirectXFatal("\n\nFailed to get the handle to the material", 3028, kSource);
}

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
                   static_cast<int>(s.mostFaces), static_cast<int>(s.leastFaces), average, overdraw);
  CP_ConsolePrintf("Smallest area %f Largest area %f Average area %f", s.smallestArea, s.largestArea,
                   s.averageArea);
  return 1;
}

void MESH_Error(int code) { SYS_FatalError("[%s]", kMeshErrors[code]); }

void MESH_LoadError(const char* name, uint32_t size) { FILE_LoadError(name, size); }

float MESH_CullDistSq() {
  // Mended: a draw distance beyond the table reads its last entry.
  return meshRingDistSq[std::min(meshDrawDistance, kMeshRingCount - 1)];
}
