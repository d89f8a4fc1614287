/*
 * Draws trees of visuals and simple fans, quads and rectangles through the Direct3D device held in
 * VidCtrl. The simple draws fill the shared vertex buffer, have visSetRenderStates send just the
 * states that differ from the caches in VidCtrl.render, and issue one primitive. A tree goes
 * through visDrawAt, which stores the placement, walks the children depth first and draws the root
 * last. Each node's triangles are gathered into indexed batches that are sent when the material
 * states change or a batch fills up. Both routes rely on the same caches, so a node draw loads its
 * starting states from them and writes the final ones back.
 */
#include "visual/visdraw.h"

#include <algorithm>
#include <cstring>

#include "console/ctrlpanel.h"
#include "core/objects.h"
#include "display/polybuckets.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "visual/texpage.h"
#include "visual/visual.h"

// Scratch space shared by the draws here: each fills it from entry 0 through the member that
// matches its vertex type, so nothing in it survives to the next draw.
VisVertexBuffer visVertexBuffer;
uint16_t visIndexBuffer[kVisBufferIndices];

namespace {

constexpr uint32_t kDrawFlags = 8;  // D3DDP_DONOTUPDATEEXTENTS
constexpr uint32_t kCorners = 4;
constexpr uint16_t kNoAngles[3] = {0, 0, 0};

// Opaque white keeps the texture's own colours, and alpha goes in the top byte: 0x80 gives
// 0x80FFFFFF.
uint32_t whiteWith(uint8_t alpha) { return uint32_t(alpha) << 24 | 0x00FFFFFFu; }

uint32_t shadeOf(bool gouraud) { return gouraud ? D3DSHADE_GOURAUD : D3DSHADE_FLAT; }

// Gouraud is needed only when some colour differs from the first.
template <typename Colour>
bool coloursDiffer(uint32_t count, Colour colourAt) {
  // Starts at 1 because entry 0 is the reference; a count of 0 or 1 therefore reports no
  // difference.
  for (uint32_t i = 1; i < count; ++i)
    if (colourAt(i) != colourAt(0)) return true;
  return false;
}

// Mended: a fan of fewer than three points or more than the buffer holds is not drawn.
bool fanFits(uint32_t count) { return count >= 3 && count <= kVisBufferVertices; }

// Sends the first count vertices of the shared buffer, which must already be filled in the layout
// that vertexType names. The device's result is not looked at.
void drawFan(uint32_t vertexType, uint32_t count) {
  VidCtrl.lpD3DDev2->drawPrimitive(D3DPT_TRIANGLEFAN, vertexType, &visVertexBuffer, count, kDrawFlags);
}

void setWorld(const Matrix& m) {
  D3DMATRIX d;
  std::memcpy(d.m, m.m, sizeof d.m);
  VidCtrl.lpD3DDev2->setTransform(D3DTRANSFORMSTATE_WORLD, &d);
}

// Without a position the points are taken as world coordinates and any angles are ignored. With a
// position but no angles, the points are only moved.
void placeAt(const Vec3* position, const uint16_t angles[3]) {
  Matrix m;
  if (position)
    visMatrixFromAngles(m, *position, angles ? angles : kNoAngles);
  else
    visIdentity(m);
  setWorld(m);
}

void fan3D(const VisPoint3D* points, const VisUV* uv, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const VisPoint3D& p = points[i];
    // Points without texture coordinates get 0, 0, which has no effect as long as the caller has
    // selected texture handle 0.
    visVertexBuffer.lit[i] = D3DLVERTEX{p.x, p.y, p.z, 0, p.colour, 0, uv ? uv[i].u : 0.0f, uv ? uv[i].v : 0.0f};
  }
  drawFan(D3DVT_LVERTEX, count);
}

// The camera-facing quad: corners (-w, h), (w, h), (w, -h), (-w, -h) turned by the camera's
// heading, pitch and roll.
void quad3D(const Vec3& position, float w, float h, uint8_t page, const VisUV uv[4], const uint32_t colours[4],
            bool gouraud) {
  // With no current screen there is no camera to face, so the quad keeps angle 0 on all three
  // axes.
  const uint16_t angles[3] = {currentScreen ? currentScreen->camera.heading : uint16_t(0),
                              currentScreen ? currentScreen->camera.pitch : uint16_t(0),
                              currentScreen ? currentScreen->camera.roll : uint16_t(0)};
  placeAt(&position, angles);
  visSetRenderStates(shadeOf(gouraud), 1, visPageTexture(page));
  // The corners run round the edge, so the fan's two triangles share the diagonal from corner 0 to
  // corner 2 and cover the quad. The uv and colour arrays must follow the same order.
  const float xs[kCorners] = {-w, w, w, -w}, ys[kCorners] = {h, h, -h, -h};
  for (uint32_t i = 0; i < kCorners; ++i)
    visVertexBuffer.lit[i] = D3DLVERTEX{xs[i], ys[i], 0, 0, colours[i], 0, uv[i].u, uv[i].v};
  drawFan(D3DVT_LVERTEX, kCorners);
}

// A textured screen rectangle at depth z.
void rect2D(float x, float y, float w, float h, float z, uint8_t page, const VisUV uv[4], const uint32_t colours[4],
            bool gouraud, uint32_t colourKey = 1) {
  visSetRenderStates(shadeOf(gouraud), colourKey, visPageTexture(page));
  const float xs[kCorners] = {x, x + w, x + w, x}, ys[kCorners] = {y, y, y + h, y + h};
  // Screen vertices skip the world transform, and a reciprocal w of 1 at each corner keeps the
  // texture mapping linear across the rectangle.
  for (uint32_t i = 0; i < kCorners; ++i)
    visVertexBuffer.screen[i] = D3DTLVERTEX{xs[i], ys[i], z, 1.0f, colours[i], 0, uv[i].u, uv[i].v};
  drawFan(D3DVT_TLVERTEX, kCorners);
}

// ---- the visual draw ----

constexpr uint32_t kDepthBias = 15;

// The states a batch of triangles is drawn with.
struct BatchState {
  bool translucent;
  uint8_t blend;
  uint32_t material;
  uint32_t texture;
  int32_t specular;  // -1: not known (the cache has never been sent)
  uint32_t colourKey;
  uint32_t shade;
  bool wrapU;
  // Compares all the fields, so a state added to this struct automatically splits batches; it must
  // then also be sent in changeStates.
  bool operator==(const BatchState&) const = default;
};

// The triangles gathered for one DrawIndexedPrimitive, and the entry each vertex came from.
struct Batch {
  // What the device is set to now, not what the next triangle wants.
  BatchState state;
  uint32_t vertexCount, indexCount;
  uint16_t source[kVisBufferVertices];
  uint16_t stamp;
  bool failed;
} batch;

Matrix drawBase;      // the placement being drawn
bool nodeMatrixSet;   // visNodeMatrix applies to the node drawn next

// The states the device was left in, taken from the caches. Material and U wrapping have no cache:
// material starts at 0, so a nonzero handle is sent anew for each node, and wrapping starts off
// because endDraw switches it off.
BatchState cachedState() {
  const VidCtrlRecord::RenderSettings& r = VidCtrl.render;
  const uint8_t blend = static_cast<uint8_t>(r.alphaBlendCache & VIS_BLEND_MASK);
  return {blend != 0, blend, 0, r.textureHandleCache, r.specularCache, r.colorKeyCache, r.shadingModeCache, false};
}

// Environment-mapped materials ask for U wrapping because their U runs round a full turn: a
// triangle crossing the seam, say from 0.98 to 0.02, must take the short way instead of running
// back across the whole texture.
BatchState stateOf(const VisMaterial& m) {
  const uint8_t f = m.flags;
  return {(f & VIS_TRANSLUCENT) != 0,
          static_cast<uint8_t>(f & VIS_BLEND_MASK),
          m.handle,
          m.texture,
          (f & VIS_SPECULAR) ? 1 : 0,
          (f & VIS_COLOURKEY) ? 1u : 0u,
          (f & VIS_SMOOTH) ? uint32_t(D3DSHADE_GOURAUD) : uint32_t(D3DSHADE_FLAT),
          (f & VIS_ENVMAP) != 0};
}

// Sends every state of `to` that differs from the batch's.
void changeStates(const BatchState& to) {
  plat::device3d::Device* dev = VidCtrl.lpD3DDev2;
  BatchState& from = batch.state;
  // The depth bias goes with blending, so translucent triangles win over opaque ones lying in the
  // same plane.
  if (to.translucent != from.translucent) {
    dev->setRenderState(D3DRENDERSTATE_BLENDENABLE, to.translucent);
    dev->setRenderState(D3DRENDERSTATE_ZBIAS, to.translucent ? kDepthBias : 0);
  }
  if (to.blend != from.blend) visSetBlendMode(to.blend);
  if (to.material != from.material) dev->setLightState(D3DLIGHTSTATE_MATERIAL, to.material);
  if (to.texture != from.texture) dev->setRenderState(D3DRENDERSTATE_TEXTUREHANDLE, to.texture);
  // A cached -1 equals neither 0 nor 1, so the first batch after start always sends the specular
  // state.
  if (to.specular != from.specular) dev->setRenderState(D3DRENDERSTATE_SPECULARENABLE, uint32_t(to.specular));
  if (to.colourKey != from.colourKey) dev->setRenderState(D3DRENDERSTATE_COLORKEYENABLE, to.colourKey);
  if (to.shade != from.shade) dev->setRenderState(D3DRENDERSTATE_SHADEMODE, to.shade);
  if (to.wrapU != from.wrapU) dev->setRenderState(D3DRENDERSTATE_WRAPU, to.wrapU);
  from = to;
}

// Must run before changeStates, since the gathered triangles belong to the old states. The stamp
// moves on even for an empty batch, which makes the tags written so far stale, so later triangles
// append their vertices again from number 0.
void closeBatch() {
  batch.stamp = static_cast<uint16_t>(batch.stamp + kVisStampStep);
  if (batch.vertexCount > 0 &&
      VidCtrl.lpD3DDev2->drawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_VERTEX, visVertexBuffer.plain,
                                              batch.vertexCount, visIndexBuffer, batch.indexCount,
                                              kDrawFlags) != D3D_OK)
    batch.failed = true;
  batch.vertexCount = batch.indexCount = 0;
}

// A corner's link is the index of another entry in the same node, whose x, y and z hold the normal
// instead of a position.
Vec3 normalOf(const Visual& v, const VisVertex& corner) {
  // Mended: a link past the node's entries gives no normal instead of reading past them.
  if (corner.link >= v.vertexCount) return {0, 0, 0};
  const VisVertex& n = v.vertices[corner.link];
  return {n.x, n.y, n.z};
}

// Uses only the rotation rows; a normal is a direction, so the translation must stay out.
Vec3 turnedByBase(const Vec3& n) {
  const auto& m = drawBase.m;
  return {n.x * m[0][0] + n.y * m[1][0] + n.z * m[2][0], n.x * m[0][1] + n.y * m[1][1] + n.z * m[2][1],
          n.x * m[0][2] + n.y * m[1][2] + n.z * m[2][2]};
}

// The batch number of a corner entry, appending its vertex when this batch has not sent it.
uint16_t batchVertex(const Visual& v, uint16_t entry, bool envMap) {
  VisVertex& e = v.vertices[entry];
  // A tag holds the batch stamp in its high bits and the vertex number within that batch in its
  // low bits. In an empty batch, corners 5, 6, 7 become 0, 1, 2; a following triangle 5, 7, 9
  // reuses 0 and 2 and appends 3.
  const uint16_t sent = e.tag & kVisTagIndexMask;
  // Mended: a tag is trusted only for the vertex this batch made from the entry, so a stamp
  // that has come round again after 32 batches never joins stray vertices.
  if ((e.tag & kVisStampMask) == (batch.stamp & kVisStampMask) && sent < batch.vertexCount &&
      batch.source[sent] == entry)
    return sent;
  const uint16_t n = static_cast<uint16_t>(batch.vertexCount++);
  const Vec3 normal = normalOf(v, e);
  // Reusing a vertex is sound for either kind of coordinates because envMap is part of the batch
  // state, so one batch never mixes the two.
  const VisUV uv = envMap ? visEnvMapUV(turnedByBase(normal)) : VisUV{e.u, e.v};
  visVertexBuffer.plain[n] = D3DVERTEX{e.x, e.y, e.z, normal.x, normal.y, normal.z, uv.u, uv.v};
  batch.source[n] = entry;
  // Drawing writes to the visual's own entries. The number must fit under kVisTagIndexMask, which
  // the batch limit has to guarantee.
  e.tag = static_cast<uint16_t>((batch.stamp & kVisStampMask) | n);
  return n;
}

bool drawable(const Visual& v, const VisPolygon& p) {
  // Mended: a triangle without a material, or with a corner past the node's entries, is not drawn.
  if (p.material >= visMaterialCount) return false;
  for (uint16_t c : p.corners)
    if (c >= v.vertexCount) return false;
  // The bits of the number above its low byte are matched against visDrawMask, and a shared bit
  // hides the triangle: number 0x0300 gives 3, so a mask of 2 hides it and a mask of 4 does not.
  return ((p.number >> 8) & visDrawMask) == 0;
}

// Each node starts again from drawBase, so a child does not inherit its parent's matrix here. The
// root is drawn with drawBase alone. The order of the multiplications matters, as matrix products
// do not commute.
void setPlacement(const Visual& v, bool child) {
  setWorld(drawBase);
  if (!child) return;
  D3DMATRIX m;
  std::memcpy(m.m, v.local.m, sizeof m.m);
  VidCtrl.lpD3DDev2->multiplyTransform(D3DTRANSFORMSTATE_WORLD, &m);
  if (!nodeMatrixSet) return;
  std::memcpy(m.m, visNodeMatrix.m, sizeof m.m);
  VidCtrl.lpD3DDev2->multiplyTransform(D3DTRANSFORMSTATE_WORLD, &m);
}

// Leaves the device at blend mode 0 with U wrapping off, and the caches as the device has them.
void endDraw() {
  VidCtrlRecord::RenderSettings& r = VidCtrl.render;
  const BatchState& s = batch.state;
  // The batch code sends states without touching the caches, so they are brought up to date here;
  // otherwise visSetRenderStates would skip a change that the device still needs.
  r.textureHandleCache = s.texture;
  r.specularCache = s.specular;
  r.colorKeyCache = s.colourKey;
  r.shadingModeCache = s.shade;
  if (s.blend != VIS_BLEND_OPAQUE) visSetBlendMode(VIS_BLEND_OPAQUE);
  // Mended: translucency ends with the draw too, so the blend cache stays true and nothing
  // drawn later inherits the depth bias.
  if (s.translucent) {
    VidCtrl.lpD3DDev2->setRenderState(D3DRENDERSTATE_BLENDENABLE, 0);
    VidCtrl.lpD3DDev2->setRenderState(D3DRENDERSTATE_ZBIAS, 0);
  }
  if (s.wrapU) VidCtrl.lpD3DDev2->setRenderState(D3DRENDERSTATE_WRAPU, 0);
}

void drawVisual(uint16_t index, bool child) {
  Visual& v = visuals[index];
  batch.state = cachedState();
  batch.vertexCount = batch.indexCount = 0;
  // Continues the stamps from this visual's previous draw, so the tags that draw left behind do
  // not match the new batch.
  batch.stamp = v.batchStamp;
  batch.failed = false;
  setPlacement(v, child);
  for (uint32_t t = 0; t < v.triangleCount; ++t) {
    const VisPolygon& p = v.polygons[t];
    if (!drawable(v, p)) continue;
    const BatchState wanted = stateOf(visMaterials[p.material]);
    // The limit is tested before a triangle is added, so a batch can end up to two entries past
    // kVisBatchLimit; both buffers need that room. When only the limit was reached, the states are
    // equal and changeStates sends nothing.
    if (batch.vertexCount >= kVisBatchLimit || batch.indexCount >= kVisBatchLimit || !(wanted == batch.state)) {
      closeBatch();
      changeStates(wanted);
    }
    for (uint16_t c : p.corners) visIndexBuffer[batch.indexCount++] = batchVertex(v, c, wanted.wrapU);
  }
  closeBatch();
  // Read after the last closeBatch, so the stored stamp is one that no vertex sent in this draw
  // carries.
  v.batchStamp = batch.stamp;
  endDraw();
  if (batch.failed) CP_Message("Oops!");
}

// Also serves as the end test of sibling and child chains: any index out of range ends the walk.
bool known(uint16_t visual) { return visual < visCount && visual < kMaxVisuals; }

void drawHierarchy(uint16_t first, uint32_t groupMask) {
  for (uint16_t i = first; known(i); i = visuals[i].nextSibling) {
    const Visual& v = visuals[i];
    // A node without group bits belongs to every group. Skipping a node skips its children too,
    // because the recursion comes later in the loop.
    if ((v.groupBits & kVisAllGroups) != 0 && (v.groupBits & groupMask & kVisAllGroups) == 0) continue;
    // Zeroed for each node, so one without a callback, or whose callback leaves them alone, gets
    // no extra matrix.
    float offset[3] = {0, 0, 0};
    uint16_t angles[3] = {0, 0, 0};
    if (v.callback) v.callback(i, v.userData, offset, angles);
    nodeMatrixSet = offset[0] != 0 || offset[1] != 0 || offset[2] != 0 || angles[0] || angles[1] || angles[2];
    if (nodeMatrixSet) visMatrixFromAngles(visNodeMatrix, Vec3{offset[0], offset[1], offset[2]}, angles);
    // Kept: the node matrix is one module value, so a node's children leave theirs for the
    // node itself.
    drawHierarchy(v.firstChild, groupMask);
    drawVisual(i, true);
  }
}

}  // namespace

// The root is drawn whatever the group mask says; its callback is not called and its siblings are
// not followed. The result is the root's own stored triangle count, without children and without
// regard to triangles that were skipped.
uint16_t visDrawAt(uint16_t visual, const Matrix& base, uint32_t groupMask) {
  if (!known(visual)) return 0;
  drawBase = base;
  drawHierarchy(visuals[visual].firstChild, groupMask);
  drawVisual(visual, false);
  return visuals[visual].triangleCount;
}

// A full turn of 65536 angle units spans 1 in U, so an angle of 16384 gives 0.75. V runs from 0
// for a normal pointing along +y, through 0.5, to 1 along -y.
VisUV visEnvMapUV(const Vec3& normal) {
  return {0.5f + float(TRIG_Atan2(normal.x, normal.z)) / 65536.0f, (1.0f - normal.y) / 2.0f};
}

// Handle 0 means no texture, so a page number past the table draws untextured.
uint32_t visPageTexture(uint8_t page) { return page < kMaxTexturePages ? texturePages[page].textureHandle : 0; }

// Leaves blending as it is, so the alpha of the simple draws counts only if the caller has set a
// blend mode. Code that changes these states directly must also update the caches, or a needed
// change is skipped here.
void visSetRenderStates(uint32_t shadeMode, uint32_t colourKey, uint32_t textureHandle) {
  plat::device3d::Device* dev = VidCtrl.lpD3DDev2;
  VidCtrlRecord::RenderSettings& r = VidCtrl.render;
  // An unknown specular state of -1 is left alone; only a known 1 is switched off.
  if (r.specularCache == 1) {
    dev->setRenderState(D3DRENDERSTATE_SPECULARENABLE, 0);
    r.specularCache = 0;
  }
  if (r.shadingModeCache != shadeMode) {
    dev->setRenderState(D3DRENDERSTATE_SHADEMODE, shadeMode);
    r.shadingModeCache = shadeMode;
  }
  if (r.colorKeyCache != colourKey) {
    dev->setRenderState(D3DRENDERSTATE_COLORKEYENABLE, colourKey);
    r.colorKeyCache = colourKey;
  }
  if (r.textureHandleCache != textureHandle) {
    dev->setRenderState(D3DRENDERSTATE_TEXTUREHANDLE, textureHandle);
    r.textureHandleCache = textureHandle;
  }
}

void visDrawFan3D(const VisPoint3D* points, uint32_t count, const Vec3* position, const uint16_t angles[3]) {
  if (!fanFits(count)) return;
  placeAt(position, angles);
  visSetRenderStates(shadeOf(coloursDiffer(count, [&](uint32_t i) { return points[i].colour; })), 0, 0);
  fan3D(points, nullptr, count);
}

void visDrawFan3DB(const VisPoint3D* points, const VisUV* uv, uint32_t count, const Vec3* position,
                   const uint16_t angles[3], uint32_t textureHandle) {
  if (!fanFits(count)) return;
  placeAt(position, angles);
  visSetRenderStates(shadeOf(coloursDiffer(count, [&](uint32_t i) { return points[i].colour; })), 1,
                     textureHandle);
  fan3D(points, uv, count);
}

void visDrawQuad3D(const Vec3& position, float w, float h, uint8_t page, const VisUV uv[4], uint8_t alpha) {
  const uint32_t c = whiteWith(alpha), colours[kCorners] = {c, c, c, c};
  quad3D(position, w, h, page, uv, colours, false);
}

void visDrawQuad3DB(const Vec3& position, float w, float h, uint8_t page, const VisUV uv[4],
                    const uint32_t rgb[4], uint8_t alpha) {
  uint32_t colours[kCorners];
  // The given alpha replaces the top byte of each colour: alpha 0x80 with 0xFF102030 gives
  // 0x80102030.
  for (uint32_t i = 0; i < kCorners; ++i) colours[i] = uint32_t(alpha) << 24 | (rgb[i] & 0x00FFFFFFu);
  quad3D(position, w, h, page, uv, colours, true);
}

void visDrawFan2D(const VisPoint2D* points, uint32_t count) {
  if (!fanFits(count)) return;
  visSetRenderStates(shadeOf(coloursDiffer(count, [&](uint32_t i) { return points[i].colour; })), 0, 0);
  for (uint32_t i = 0; i < count; ++i)
    visVertexBuffer.screen[i] = D3DTLVERTEX{points[i].x, points[i].y, 0, 1.0f, points[i].colour, 0, 0, 0};
  drawFan(D3DVT_TLVERTEX, count);
}

void visDrawRect2D(float x, float y, float w, float h, uint8_t page, const VisUV uv[4], uint8_t alpha) {
  visDrawQuad2DB(x, y, w, h, 0, page, uv, alpha);
}

void visDrawRect2DShaded(float x, float y, float w, float h, uint8_t page, const VisUV uv[4],
                         const uint32_t colours[4]) {
  rect2D(x, y, w, h, 0, page, uv, colours, true);
}

void visDrawRects2DShaded(const VisRect2D* rects, uint32_t count, uint8_t page, const uint32_t colours[4]) {
  // Leaves before any state is touched.
  if (count == 0) return;
  visSetRenderStates(shadeOf(true), 1, visPageTexture(page));
  // A fan's triangles are (1, 2, 0) and (2, 3, 0); the list repeats them per rectangle.
  constexpr uint16_t kFanOrder[6] = {1, 2, 0, 2, 3, 0};
  // Each rectangle takes six indices but only four vertices, so the vertex buffer must hold at
  // least two thirds as many entries as the index buffer.
  constexpr uint32_t kPerCall = kVisBufferIndices / 6;
  for (uint32_t first = 0; first < count; first += kPerCall) {
    const uint32_t n = std::min(count - first, kPerCall);
    for (uint32_t r = 0; r < n; ++r) {
      const VisRect2D& q = rects[first + r];
      const float xs[kCorners] = {q.x, q.x + q.w, q.x + q.w, q.x}, ys[kCorners] = {q.y, q.y, q.y + q.h, q.y + q.h};
      for (uint32_t i = 0; i < kCorners; ++i)
        visVertexBuffer.screen[kCorners * r + i] =
            D3DTLVERTEX{xs[i], ys[i], 0, 1.0f, colours[i], 0, q.uv[i].u, q.uv[i].v};
      // The second rectangle, r = 1, gets indices 5, 6, 4, 6, 7, 4, pointing at its own vertices 4
      // to 7.
      for (uint32_t i = 0; i < 6; ++i) visIndexBuffer[6 * r + i] = static_cast<uint16_t>(kCorners * r + kFanOrder[i]);
    }
    VidCtrl.lpD3DDev2->drawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, &visVertexBuffer, kCorners * n,
                                            visIndexBuffer, 6 * n, kDrawFlags);
  }
}

void visDrawQuad2D(float x, float y, float w, float h, float z, uint8_t page, const VisUV uv[4],
                   const uint32_t colours[4]) {
  rect2D(x, y, w, h, z, page, uv, colours, true);
}

void visDrawQuad2DB(float x, float y, float w, float h, float z, uint8_t page, const VisUV uv[4], uint8_t alpha) {
  const uint32_t c = whiteWith(alpha), colours[kCorners] = {c, c, c, c};
  rect2D(x, y, w, h, z, page, uv, colours, false);
}

// Sets no render states: shading, colour key and texture stay as the previous draw left them, so
// the caller must set them first. Unlike visDrawFan2D, each point keeps its own depth.
void visDrawFan2DB(const VisPoint3D* points, uint32_t count) {
  if (!fanFits(count)) return;
  for (uint32_t i = 0; i < count; ++i)
    visVertexBuffer.screen[i] = D3DTLVERTEX{points[i].x, points[i].y, points[i].z, 1.0f, points[i].colour, 0, 0, 0};
  drawFan(D3DVT_TLVERTEX, count);
}

// Passing the cached colour key back makes that state compare equal, so the caller's setting stays
// in force.
void visDrawQuad2DC(float x, float y, float w, float h, uint8_t page, const VisUV uv[4], uint8_t alpha) {
  const uint32_t c = whiteWith(alpha), colours[kCorners] = {c, c, c, c};
  rect2D(x, y, w, h, 0, page, uv, colours, false, VidCtrl.render.colorKeyCache);
}

// The matrix is stored in the object as well as used for the draw; an object that is dead or
// hidden keeps its old one and adds nothing to the frame's polygon count.
void visDrawObject(WorldObject* object) {
  if (!object->alive || !object->visible) return;
  visMatrixFromAngles(object->matrix, object->position, object->angles);
  primFramePolygons += visDrawAt(static_cast<uint16_t>(object->visual), object->matrix, kVisAllGroups);
}
