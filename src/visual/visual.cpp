/*
 * Starts, empties and ends the visual pools, finds or makes materials for loaded triangles, sorts
 * those triangles by render state and recolours materials afterwards. visInit picks a texture
 * format and marks the module ready; nodes from visAllocVisual and materials from visAllocMaterial
 * then fill the fixed tables until visFlush empties them. Triangles refer to materials by index
 * into visMaterials, which visComparePolys and the material lists follow. visBuildMatLists has to
 * run after loading and before visSetColours, which relies on its lists and its saved colours.
 */
#include "visual/visual.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/errors.h"
#include "core/objects.h"
#include "core/shell.h"
#include "display/vidctrl.h"
#include "platform/device3d.h"
#include "platform/files.h"
#include "visual/texpage.h"

Visual visuals[kMaxVisuals];
VisVertex visVertexPool[kVertexPoolSize];
VisPolygon visPolygonPool[kPolygonPoolSize];
VisPolygon visBuildArea[kMaxNodeTriangles];
VisMaterial visMaterials[kMaxMaterials];
VisMatList visMatLists[kMaxVisuals];
VisColourCache visMatColourCache[kMaxMaterials];

uint8_t visModuleReady = 0;
uint8_t visInitialised = 0;
uint8_t visTextureFormat = VIS_TEXFMT_NONE;
uint16_t visCount = 0;
uint32_t visVertexCursor = 0;
uint32_t visPolygonCursor = 0;
uint8_t visMaterialCount = 0;
uint8_t visDrawMask = 0;
Matrix visNodeMatrix;
// Anything but 0 makes visRelease skip its flush.
uint32_t visLoadStatus = 0;

namespace {

constexpr const char* kModuleName = "Visuals";
constexpr const char* kModuleVersion = "v0.6";
constexpr float kSpecularPower = 50.0f;

// The render states of each blend mode: blending, source and destination blend, Z writes.
struct BlendStates {
  uint32_t enable, source, dest, zwrite;
};
constexpr BlendStates kBlendStates[4] = {
    {0, D3DBLEND_ONE, D3DBLEND_ZERO, 1},
    {1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1},
    {1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0},
    {1, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 1},
};

uint8_t byteOf(uint32_t colour, int shift) { return static_cast<uint8_t>(colour >> shift); }

// 8-bit palettised wins over anything before it; 16-bit only while nothing is chosen.
uint8_t chooseTextureFormat(const DisplayDriver& driver) {
  // A driver that lists no formats at all is taken as 8-bit, so only a list without a usable entry
  // gives VIS_TEXFMT_NONE.
  if (driver.textureFormatCount == 0) return VIS_TEXFMT_8BIT;
  uint8_t chosen = VIS_TEXFMT_NONE;
  const uint32_t count =
      driver.textureFormatCount < kMaxTextureFormats ? driver.textureFormatCount : kMaxTextureFormats;
  for (uint32_t i = 0; i < count; ++i) {
    const plat::video::PixelFormat& f = driver.textureFormats[i].ddpfPixelFormat;
    if (f.dwRGBBitCount == 8 && (f.dwFlags & plat::video::DDPF_PALETTEINDEXED8))
      chosen = VIS_TEXFMT_8BIT;
    else if (f.dwRGBBitCount == 16 && chosen == VIS_TEXFMT_NONE)
      chosen = VIS_TEXFMT_16BIT;
  }
  return chosen;
}

// Unpacks 0xAARRGGBB into floats from 0 to 1, so 0x80FF0000 gives alpha 128 / 255 = 0.502 and red
// 1.0. Alpha goes into the diffuse colour on both paths, because Direct3D lighting takes a
// vertex's alpha from there.
D3DMATERIAL materialDesc(uint32_t colour, uint8_t flags) {
  const float a = byteOf(colour, 24) / 255.0f, r = byteOf(colour, 16) / 255.0f;
  const float g = byteOf(colour, 8) / 255.0f, b = byteOf(colour, 0) / 255.0f;
  D3DMATERIAL d{};
  d.dwSize = plat::device3d::kMaterialSize;
  if (flags & VIS_SELFLIT) {
    // Black diffuse, with ambient and specular left at zero, means lights add nothing and the
    // emissive colour alone shows.
    d.diffuse = {0, 0, 0, a};
    d.emissive = {r, g, b, a};
  } else {
    d.diffuse = {r, g, b, a};
    d.ambient = {r, g, b, 0};
    d.specular = {1, 1, 1, 0};
    d.power = (flags & VIS_SPECULAR) ? kSpecularPower : 0.0f;
  }
  return d;
}

// A new Direct3D material; false (nothing kept) when any step fails.
bool createMaterial(const D3DMATERIAL& desc, plat::device3d::Material*& out, uint32_t& handle) {
  out = nullptr;
  if (VidCtrl.lpD3D->createMaterial(&out) != DD_OK) return false;
  if (out->setMaterial(&desc) == DD_OK && out->getHandle(VidCtrl.lpD3DDev, &handle) == DD_OK) return true;
  // The material already exists when a later step fails, so its reference is given back before the
  // pointer is cleared.
  out->release();
  out = nullptr;
  return false;
}

// Returns a reference, so the same helper serves for reading into the colour cache and for writing
// a description.
float& component(D3DCOLORVALUE& c, int which) {
  switch (which) {
    case VIS_ALPHA:
      return c.a;
    case VIS_RED:
      return c.r;
    case VIS_GREEN:
      return c.g;
    default:
      return c.b;
  }
}

D3DCOLORVALUE& colourOf(D3DMATERIAL& m, int which) {
  switch (which) {
    case VIS_DIFFUSE:
      return m.diffuse;
    case VIS_SPECULAR_COLOUR:
      return m.specular;
    case VIS_EMISSIVE:
      return m.emissive;
    default:
      return m.ambient;
  }
}

// Sets one component of all four colours of a description.
void setComponent(D3DMATERIAL& m, int which, float value) {
  for (int c = 0; c < 4; ++c) component(colourOf(m, c), which) = value;
}

// Sorts both halves, merges them into scratch and copies back. The recursive calls can share one
// scratch area because each has finished with it before the merge here begins. On a tie the
// comparison is false and the right half's item is taken, so equal items p, q, r come out as r, q,
// p.
void mergeSort(const VisPolygon** items, const VisPolygon** scratch, uint32_t count) {
  if (count < 2) return;
  const uint32_t half = count / 2;
  mergeSort(items, scratch, half);
  mergeSort(items + half, scratch, count - half);
  uint32_t a = 0, b = half, out = 0;
  while (a < half && b < count) scratch[out++] = visComparePolys(*items[a], *items[b]) ? items[a++] : items[b++];
  while (a < half) scratch[out++] = items[a++];
  while (b < count) scratch[out++] = items[b++];
  for (uint32_t i = 0; i < count; ++i) items[i] = scratch[i];
}

}  // namespace

void visInit() {
  const DisplayDriver* driver = nullptr;
  if (VidCtrl.chosenCard < kMaxCards && vidChosenDriver < kMaxDrivers)
    driver = &VidCtrl.cards[VidCtrl.chosenCard].drivers[vidChosenDriver];
  if (driver) visInitModule(driver);
  // visInitModule returns nothing; an unusable driver shows only as visModuleReady still being 0,
  // as do card or driver numbers outside their tables.
  if (!visModuleReady) SYS_FatalError("Visual Initialisation Failed");
  visInitialised = 1;
  OBJ_ResetPool();
}

void visRelease() {
  if (!visInitialised) {
    LOG_Printf("Module %s[%s] has not been initialized", kModuleName, kModuleVersion);
    return;
  }
  // Has to come before visModuleReady is cleared, since visReleaseModule does nothing once that
  // flag is 0.
  if (visLoadStatus == 0) visReleaseModule();  // a failed load has flushed already
  visInitialised = 0;
  visModuleReady = 0;
}

// Sets the counts to zero without releasing anything, so pages and materials of an earlier run
// must have been flushed before.
void visInitModule(const DisplayDriver* driver) {
  visMaterialCount = 0;
  visPageCount = 0;
  visTextureFormat = chooseTextureFormat(*driver);
  if (visTextureFormat == VIS_TEXFMT_NONE) return;
  visCount = 0;
  visVertexCursor = visPolygonCursor = 0;
  visIdentity(visNodeMatrix);
  visModuleReady = 1;
}

void visReleaseModule() {
  if (visModuleReady) visFlush();
}

void visFlush() {
  texReleasePages();
  while (visMaterialCount > 0) {
    // Each record owns one reference, including records that share a material, so one release per
    // record is right and the last one frees the material.
    VisMaterial& m = visMaterials[--visMaterialCount];
    if (m.material) m.material->release();
    m = VisMaterial{};
  }
  visCount = 0;
  visVertexCursor = visPolygonCursor = 0;
}

uint16_t visAllocVisual(uint16_t parent) {
  // Mended: a full visual table gives no node instead of writing past it.
  if (visCount >= kMaxVisuals) return kNoVisual;
  // visCount stays as it is, so this node's triangles must be committed before the next call,
  // which would otherwise reset the same slot.
  const uint16_t index = visCount;
  Visual& v = visuals[index];
  v = Visual{};
  v.vertices = visVertexPool + visVertexCursor;
  // All new nodes point at the same build area, so only one node's triangles can be under
  // construction at a time.
  v.polygons = visBuildArea;
  v.parent = parent;
  v.firstChild = kNoVisual;
  v.nextSibling = kNoVisual;
  v.batchStamp = kFirstBatchStamp;
  visIdentity(v.local);
  if (parent != kNoVisual) {
    // Links the node in at the head of the parent's list: adding 5 and then 7 gives firstChild 7,
    // whose nextSibling is 5.
    v.nextSibling = visuals[parent].firstChild;
    visuals[parent].firstChild = index;
  }
  return index;
}

// Set it after visAllocVisual, which clears the whole node, callback and user data included.
void visSetCallback(uint16_t visual, VisNodeCallback callback) {
  if (visual < kMaxVisuals) visuals[visual].callback = callback;
}

void visSetUserData(uint16_t visual, void* userData) {
  if (visual < kMaxVisuals) visuals[visual].userData = userData;
}

// Alpha is ignored. With 3 materials made the tolerance is 14, so a distance of 10 gives 4, while
// a distance of exactly 14 gives 0 and counts as no match. The tolerance grows as the table fills,
// so sharing becomes looser.
int visColourCloseness(uint32_t a, uint32_t b) {
  const int tolerance = 2 * visMaterialCount + 8;
  int d = 0;
  for (int shift : {16, 8, 0}) d += std::abs(int(byteOf(a, shift)) - int(byteOf(b, shift)));
  return d <= tolerance ? tolerance - d : 0;
}

// Ends in one of three ways: an existing record with the same texture is returned; a match with
// another texture gets a new record sharing its Direct3D material; or a new material is made.
uint8_t visAllocMaterial(uint32_t colour, uint32_t texture, uint8_t flags) {
  // Done before the search, so self-lit requests that differ only in these two bits can share a
  // record.
  if (flags & VIS_SELFLIT) flags &= static_cast<uint8_t>(~(VIS_SMOOTH | VIS_SPECULAR));
  const uint8_t alpha = byteOf(colour, 24);
  // A texture supplies the colour, so its material is white and keeps only the alpha: 0x80123456
  // is made as 0x80FFFFFF but stored and compared as 0x00FFFFFF. Textured requests therefore match
  // each other whatever their colour.
  const uint32_t made = texture ? (colour & 0xFF000000u) | 0x00FFFFFFu : colour;
  const uint32_t compared = texture ? 0x00FFFFFFu : colour;
  int candidate = -1, bar = 0;
  bool sameTextureSeen = false;
  // Runs from newest to oldest, a later hit replacing an earlier one. Once a record with the
  // wanted texture is found, only others with that texture can replace it.
  for (int i = visMaterialCount - 1; i >= 0; --i) {
    const VisMaterial& m = visMaterials[i];
    if (m.flags != flags || visColourCloseness(m.colour, compared) <= bar) continue;
    // Mended: translucent triangles share a material only with the same alpha, since the
    // alpha is not part of the compared colour.
    if ((flags & VIS_TRANSLUCENT) && m.alpha != alpha) continue;
    bar = 1;
    if (sameTextureSeen && m.texture != texture) continue;
    candidate = i;
    sameTextureSeen = sameTextureSeen || m.texture == texture;
  }
  if (candidate >= 0 && visMaterials[candidate].texture == texture) return static_cast<uint8_t>(candidate);
  // Checked after the search, so a full table can still hand out a record that matches.
  if (visMaterialCount >= kMaxMaterials) return kNoMaterial;
  VisMaterial& slot = visMaterials[visMaterialCount];
  if (candidate >= 0) {
    const VisMaterial& c = visMaterials[candidate];
    // The new record needs its own reference, because visFlush releases once per record. It copies
    // the candidate's colour and alpha, which describe the material really in use.
    c.material->addRef();
    slot = VisMaterial{c.material, c.handle, texture, c.colour, flags, c.alpha};
  } else {
    VisMaterial m{nullptr, 0, texture, compared, flags, alpha};
    if (!createMaterial(materialDesc(made, flags), m.material, m.handle)) return kNoMaterial;
    slot = m;
  }
  // The count moves only here, so a failed creation leaves no half-filled record in the table.
  return visMaterialCount++;
}

void visSetBlendMode(uint8_t mode) {
  plat::device3d::Device* dev = VidCtrl.lpD3DDev2;
  if (mode < 4) {
    if (VidCtrl.render.alphaBlendCache == mode) return;
    const BlendStates& s = kBlendStates[mode];
    dev->setRenderState(D3DRENDERSTATE_BLENDENABLE, s.enable);
    dev->setRenderState(D3DRENDERSTATE_SRCBLEND, s.source);
    dev->setRenderState(D3DRENDERSTATE_DESTBLEND, s.dest);
    dev->setRenderState(D3DRENDERSTATE_ZWRITEENABLE, s.zwrite);
    VidCtrl.render.alphaBlendCache = mode;
  } else if (mode & VIS_BLEND_ZWRITE) {
    // 0x81 turns Z writes on and 0x80 turns them off. The cached mode is not changed, so asking
    // for that same mode again returns early and does not restore the Z-write state.
    dev->setRenderState(D3DRENDERSTATE_ZWRITEENABLE, mode & 1u);
  }
}

// For row vectors: roll is applied first, then pitch, then heading, with the translation in row 3.
// The angles index the sine and cosine tables directly. A heading of a quarter turn makes row 2
// (1, 0, 0), so the local z axis points along world x.
void visMatrixFromAngles(Matrix& m, const Vec3& position, const uint16_t angles[3]) {
  const float sh = sinTable[angles[0]], ch = cosTable[angles[0]];
  const float sp = sinTable[angles[1]], cp = cosTable[angles[1]];
  const float sr = sinTable[angles[2]], cr = cosTable[angles[2]];
  m.m[0][0] = sp * sh * sr + ch * cr;
  m.m[0][1] = cp * sr;
  m.m[0][2] = sp * ch * sr - sh * cr;
  m.m[0][3] = 0;
  m.m[1][0] = sp * sh * cr - ch * sr;
  m.m[1][1] = cp * cr;
  m.m[1][2] = sp * ch * cr + sh * sr;
  m.m[1][3] = 0;
  m.m[2][0] = sh * cp;
  m.m[2][1] = -sp;
  m.m[2][2] = ch * cp;
  m.m[2][3] = 0;
  m.m[3][0] = position.x;
  m.m[3][1] = position.y;
  m.m[3][2] = position.z;
  m.m[3][3] = 1;
}

void visIdentity(Matrix& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? 1.0f : 0.0f;
}

// Orders by blend mode, lowest first, then by flags, texture and handle, highest first, which
// brings triangles with the same render state together.
bool visComparePolys(const VisPolygon& x, const VisPolygon& y) {
  const VisMaterial& a = visMaterials[x.material];
  const VisMaterial& b = visMaterials[y.material];
  const int blendA = a.flags & VIS_BLEND_MASK, blendB = b.flags & VIS_BLEND_MASK;
  if (blendA != blendB) return blendA < blendB;
  // Kept: the flag difference counts only from 16 up, so some differences in the low flag
  // bits decide the order one way round and not the other.
  const int flagOrder = (int(static_cast<int8_t>(a.flags)) - int(static_cast<int8_t>(b.flags))) >> 4;
  // The flags are read as signed, so VIS_TRANSLUCENT makes them negative and puts them later: 0x10
  // against 0x80 is (16 + 128) >> 4 = 9, and the first goes ahead.
  if (flagOrder != 0) return flagOrder > 0;
  if (a.texture != b.texture) return a.texture > b.texture;
  return a.handle > b.handle;
}

void visSortPolys(const VisPolygon** items, uint32_t count) {
  std::vector<const VisPolygon*> scratch(count);
  mergeSort(items, scratch.data(), count);
}

void visBuildMatLists(uint16_t n) {
  for (uint16_t v = 0; v < n && v < kMaxVisuals; ++v) {
    VisMatList& list = visMatLists[v];
    list.count = 0;
    // Stops at kMatListSize distinct materials; visSetColours does not reach a visual's further
    // ones.
    for (uint16_t t = 0; t < visuals[v].triangleCount && list.count < kMatListSize; ++t) {
      const uint8_t mat = visuals[v].polygons[t].material;
      bool known = false;
      for (uint8_t k = 0; k < list.count; ++k) known = known || list.materials[k] == mat;
      if (!known) list.materials[list.count++] = mat;
    }
  }
  for (uint8_t m = 0; m < visMaterialCount; ++m) {
    D3DMATERIAL d{};
    d.dwSize = plat::device3d::kMaterialSize;
    // Saves the colours as they are now, so running this after a recolouring would make the
    // changed colours the ones that -1.0 restores.
    visMaterials[m].material->getMaterial(&d);
    for (int comp = 0; comp < 4; ++comp)
      for (int c = 0; c < 4; ++c) visMatColourCache[m].value[comp][c] = component(colourOf(d, c), comp);
  }
}

// Materials are shared, so a change here also shows on other visuals that use them. Passing (-1,
// 0.5, -1, -1) sets red to 0.5 in all four colours and restores alpha, green and blue.
void visSetColours(uint16_t visual, float alpha, float red, float green, float blue) {
  if (visual >= kMaxVisuals) return;
  const float values[4] = {alpha, red, green, blue};
  const VisMatList& list = visMatLists[visual];
  for (uint8_t k = 0; k < list.count && k < kMatListSize; ++k) {
    const uint8_t mat = list.materials[k];
    if (mat >= visMaterialCount) continue;
    D3DMATERIAL d{};
    d.dwSize = plat::device3d::kMaterialSize;
    // Reads the present description first so that the specular power survives the write back.
    visMaterials[mat].material->getMaterial(&d);
    for (int comp = 0; comp < 4; ++comp) {
      if (values[comp] != -1.0f) {
        setComponent(d, comp, values[comp]);
        continue;
      }
      for (int c = 0; c < 4; ++c) component(colourOf(d, c), comp) = visMatColourCache[mat].value[comp][c];
    }
    visMaterials[mat].material->setMaterial(&d);
  }
}

// Takes red, green, blue in that order and keeps each colour's alpha. The colour cache is not
// updated, so a later visSetColours with -1.0 brings back the saved values.
void visSetMaterialColours(uint8_t material, const float values[3], uint8_t flags) {
  if (material >= visMaterialCount) return;
  D3DMATERIAL d{};
  d.dwSize = plat::device3d::kMaterialSize;
  visMaterials[material].material->getMaterial(&d);
  for (int comp = VIS_RED; comp <= VIS_BLUE; ++comp) setComponent(d, comp, values[comp - VIS_RED]);
  visMaterials[material].material->setMaterial(&d);
  visMaterials[material].flags = flags;
}

void visSetDrawMask(uint8_t mask) { visDrawMask = mask; }

void visRetargetTexture(uint32_t from, uint32_t to) {
  // Handle 0 marks untextured materials, and retargeting it would put a texture on all of them.
  if (from == to || from == 0) return;
  for (uint8_t m = 0; m < visMaterialCount; ++m)
    if (visMaterials[m].texture == from) visMaterials[m].texture = to;
}

bool visReadFile(const char* name, std::vector<uint8_t>& bytes) {
  plat::files::File file;
  if (!file.open(name, plat::files::Mode::Read)) return false;
  const int64_t size = file.size();
  if (size < 0) return false;
  bytes.resize(static_cast<size_t>(size));
  // A short read fails but leaves the vector at full size, so the bytes may be used only when this
  // returns true.
  return file.read(bytes.data(), bytes.size()) == bytes.size();
}

void visHook() {}
