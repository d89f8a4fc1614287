#include "display/polybuckets.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>

#include "console/console.h"
#include "core/errors.h"
#include "display/lights.h"
#include "display/texture.h"
#include "display/vidctrl.h"
#include "visual/d3dmesh.h"

uint32_t primFramePolygons = 0;
uint32_t primFillMode = D3DFILL_SOLID;

namespace {

PrimPolygon pool[kPrimPoolSize];
PrimPolygon sink;  // handed out once the pool is used up; queueing it does nothing
uint32_t allocated = 0;
PrimPolygon* buckets[kPrimBuckets];

const TextureSurface* texturePages = nullptr;
uint32_t texturePageCount = 0;

// One batch: the flush fills the vertex array its vertex type uses.
struct Batch {
  std::array<D3DVERTEX, kPrimBatchSize> vertices;
  std::array<D3DTLVERTEX, kPrimBatchSize> transformed;
  std::array<uint16_t, kPrimBatchSize> indices;
  uint16_t vertexCount;
  uint16_t indexCount;
} batch;

// What the renderer last sent of the states it switches per polygon.
struct Caches {
  uint32_t alphaOn;
  uint32_t colorKeyOn;
  uint32_t gouraudOn;
  int32_t lastTexture = -1;
  uint32_t wireframe;       // toggled by "ToggleWire"
  uint32_t preTransformed;  // of the flush under way
} caches;

void send(uint32_t state, uint32_t value) { VidCtrl.lpD3DDev2->setRenderState(state, value); }

// True, updating the cache, when the wanted value is not the one sent last.
bool changes(uint32_t& cache, uint32_t wanted) {
  if (cache == wanted) return false;
  cache = wanted;
  return true;
}

uint32_t bucketOf(const PrimPolygon& p) {
  return (p.mode & PRIM_TRANSLUCENT) ? kPrimTranslucentBucket : p.mode * kPrimTextures + p.textureIndex;
}

uint32_t textureHandleOf(uint32_t index) {
  return (texturePages && index < texturePageCount) ? texturePages[index].textureHandle : 0;
}

void drawBatch() {
  if (batch.indexCount == 0) return;
  const bool tl = caches.preTransformed != 0;
  const void* vertices = tl ? static_cast<const void*>(batch.transformed.data()) : batch.vertices.data();
  VidCtrl.lpD3DDev2->drawIndexedPrimitive(D3DPT_TRIANGLELIST, tl ? D3DVT_TLVERTEX : D3DVT_VERTEX, vertices,
                                          batch.vertexCount, batch.indices.data(), batch.indexCount, 0);
  batch.vertexCount = batch.indexCount = 0;
}

void setShading(bool gouraud) {
  send(D3DRENDERSTATE_SHADEMODE, gouraud ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
  VidCtrl.render.shadingModeCache = gouraud ? D3DSHADE_GOURAUD : D3DSHADE_FLAT;
}

void setBlend(bool on) {
  send(D3DRENDERSTATE_BLENDENABLE, on);
  send(D3DRENDERSTATE_SRCBLEND, on ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
  send(D3DRENDERSTATE_DESTBLEND, on ? D3DBLEND_INVSRCALPHA : D3DBLEND_ZERO);
  VidCtrl.render.alphaBlendCache = on;
}

void sendFog() {
  const SceneLighting& s = sceneLighting;
  send(D3DRENDERSTATE_FOGTABLEMODE, s.fogMode);
  send(D3DRENDERSTATE_FOGTABLESTART, std::bit_cast<uint32_t>(s.fogStart));
  send(D3DRENDERSTATE_FOGTABLEEND, std::bit_cast<uint32_t>(s.fogEnd));
  send(D3DRENDERSTATE_FOGCOLOR, s.fogColour);
  send(D3DRENDERSTATE_FOGTABLEDENSITY, std::bit_cast<uint32_t>(s.fogDensity));
}

// Sent at every flush: no wrapping, no blending, modulated textures, no colour key.
constexpr uint32_t kFixedStates[][2] = {{D3DRENDERSTATE_WRAPU, 0},
                                        {D3DRENDERSTATE_WRAPV, 0},
                                        {D3DRENDERSTATE_BLENDENABLE, 0},
                                        {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE},
                                        {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO},
                                        {D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE},
                                        {D3DRENDERSTATE_COLORKEYENABLE, 0}};

// The states of every flush, sent once before the first bucket: the settings that changed,
// the fixed set, the shading setting and the fill mode.
void beginFrameStates() {
  plat::device3d::Device* dev = VidCtrl.lpD3DDev2;
  VidCtrlRecord::RenderSettings& r = VidCtrl.render;
  caches.alphaOn = caches.colorKeyOn = caches.gouraudOn = 0;
  // Mended: the texture sent last is forgotten at every frame, since other modules draw with
  // their own textures between two flushes.
  caches.lastTexture = -1;
  if (sceneLighting.ambientChanged) {
    dev->setLightState(D3DLIGHTSTATE_AMBIENT, sceneLighting.ambientColour);
    sceneLighting.ambientChanged = 0;
  }
  const D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  dev->setTransform(D3DTRANSFORMSTATE_WORLD, &identity);
  dev->setLightState(D3DLIGHTSTATE_MATERIAL, meshMaterial.handle);
  if (r.specularCache != static_cast<int32_t>(r.specularEnable)) {
    send(D3DRENDERSTATE_SPECULARENABLE, r.specularEnable);
    r.specularCache = static_cast<int32_t>(r.specularEnable);
  }
  for (const auto& [state, value] : kFixedStates) send(state, value);
  caches.gouraudOn = r.gouraudShading == 1;
  setShading(caches.gouraudOn);
  if (changes(primFillMode, caches.wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID))
    send(D3DRENDERSTATE_FILLMODE, primFillMode);
  if (sceneLighting.fogChanged) {
    sceneLighting.fogChanged = 0;
    sendFog();
  }
  r.colorKeyCache = 0;
  r.alphaBlendCache = 0;
}

// The states one polygon is drawn with: colour key and shading by its mode, its texture, and
// alpha blending when it is translucent.
void setPolygonState(const PrimPolygon& p) {
  if (changes(caches.colorKeyOn, p.mode & PRIM_COLORKEY)) {
    send(D3DRENDERSTATE_COLORKEYENABLE, caches.colorKeyOn);
    VidCtrl.render.colorKeyCache = caches.colorKeyOn;
  }
  if (changes(caches.gouraudOn, (p.mode & PRIM_GOURAUD) ? 1 : 0)) setShading(caches.gouraudOn);
  if (static_cast<int32_t>(p.textureIndex) != caches.lastTexture) {
    caches.lastTexture = static_cast<int32_t>(p.textureIndex);
    VidCtrl.render.textureHandleCache = textureHandleOf(p.textureIndex);
    send(D3DRENDERSTATE_TEXTUREHANDLE, VidCtrl.render.textureHandleCache);
  }
  if (changes(caches.alphaOn, (p.mode & PRIM_TRANSLUCENT) ? 1 : 0)) setBlend(caches.alphaOn);
}

bool sameState(const PrimPolygon& a, const PrimPolygon& b) {
  return a.textureIndex == b.textureIndex && a.mode == b.mode;
}

// Mended: a polygon is drawn only when its corners can be: a face whose corners name vertices
// of the loaded mesh, unless the flush draws the polygons' own corners.
bool drawable(const PrimPolygon& p) {
  if (p.cornerCount != 3 && p.cornerCount != 4) return false;
  if (caches.preTransformed) return true;
  const MeshSections& m = meshSections;
  if (!p.face || !m.vertices || !m.header) return false;
  return std::all_of(p.face->corners, p.face->corners + p.cornerCount,
                     [&](uint32_t v) { return v < m.header->vertexCount; });
}

void meshVertices(const PrimPolygon& p, D3DVERTEX* out) {
  const MeshFace& f = *p.face;
  for (uint32_t k = 0; k < p.cornerCount; ++k) {
    const MeshVertex& v = meshSections.vertices[f.corners[k]];
    const Vec3& n = (f.flags & kFaceFlat) ? f.normal : v.normal;
    out[k] = D3DVERTEX{v.position.x, v.position.y, v.position.z, n.x, n.y, n.z, f.uv[2 * k], f.uv[2 * k + 1]};
  }
}

// Appends one polygon: a triangle (b, b+1, b+2), a quad (b, b+1, b+3) and (b, b+3, b+2).
void batchPolygon(const PrimPolygon& p) {
  if (!drawable(p)) return;
  const bool quad = p.cornerCount == 4;
  const uint32_t indexCount = quad ? 6 : 3;
  if (batch.indexCount + indexCount >= kPrimBatchSize || batch.vertexCount + p.cornerCount >= kPrimBatchSize)
    drawBatch();
  const uint16_t b = batch.vertexCount;
  if (caches.preTransformed)
    std::copy_n(p.corners, p.cornerCount, &batch.transformed[b]);
  else
    meshVertices(p, &batch.vertices[b]);
  const uint16_t triangle[] = {0, 1, 2};
  const uint16_t quadPair[] = {0, 1, 3, 0, 3, 2};
  const uint16_t* corners = quad ? quadPair : triangle;
  for (uint32_t i = 0; i < indexCount; ++i) batch.indices[batch.indexCount + i] = uint16_t(b + corners[i]);
  batch.vertexCount = uint16_t(batch.vertexCount + p.cornerCount);
  batch.indexCount = uint16_t(batch.indexCount + indexCount);
  primFramePolygons += quad ? 2 : 1;
}

// Draws one bucket in list order, then empties it.
void drawBucket(PrimPolygon*& head) {
  uint32_t walked = 0;
  const PrimPolygon* stateOf = nullptr;
  for (const PrimPolygon* p = head; p; p = p->next) {
    if (++walked > allocated) {
      LOG_Printf("it's gone wrong");
      break;
    }
    // Mended: a polygon whose texture or mode differs from the batch's (only in the
    // translucent bucket) is drawn with its own states, not those of the bucket's first.
    if (!stateOf || !sameState(*stateOf, *p)) {
      drawBatch();
      setPolygonState(*p);
      stateOf = p;
    }
    batchPolygon(*p);
  }
  head = nullptr;
  drawBatch();
}

}  // namespace

void Prim_Init() {
  std::fill(std::begin(buckets), std::end(buckets), nullptr);
  allocated = 0;
  LOG_Printf("Initialising primitive rendering");
  Con_AddCommand("ToggleWire", ToggleWire);
}

void Prim_SetTexturePages(const TextureSurface* pages, uint32_t count) {
  texturePages = pages;
  texturePageCount = std::min(count, kPrimTextures);
}

PrimPolygon* Prim_AllocPolygon() {
  if (allocated >= kPrimPoolSize) return &sink;
  PrimPolygon* p = &pool[allocated++];
  p->textureIndex = 0;
  p->mode = 0;
  p->cornerCount = 0;
  return p;
}

void Prim_AddPolygon(PrimPolygon* polygon) {
  if (!polygon || polygon == &sink) return;
  // Mended: a texture index above 255 or a mode above 3 would name a bucket past the table;
  // such a polygon is not queued.
  if (polygon->textureIndex >= kPrimTextures || (polygon->mode & ~(PRIM_TRANSLUCENT | 3u))) return;
  PrimPolygon*& head = buckets[bucketOf(*polygon)];
  polygon->next = head;
  head = polygon;
}

void Prim_Flush(uint32_t preTransformed) {
  caches.preTransformed = preTransformed;
  beginFrameStates();
  batch.vertexCount = batch.indexCount = 0;
  for (PrimPolygon*& head : buckets)
    if (head) drawBucket(head);
  allocated = 0;
}

void Prim_DrawPolygon(const PrimPolygon* polygon) {
  if (!polygon || polygon->cornerCount == 0) {
    LOG_Printf("NULL polygon in the list");
    return;
  }
  PrimPolygon p = *polygon;
  p.mode = 0;
  batchPolygon(p);
}

uint8_t ToggleWire(uint32_t, char**) {
  caches.wireframe ^= 1;
  return 1;
}
