/*
 * Finds out how much of each light is visible by reading marker pixels back from the picture, then
 * draws glow and ghost sprites at that strength. flrInitialize comes first, since flrCreate hangs
 * every flare under the handler it makes. In a frame flrDrawMarker plots the points and leaves
 * their position and a flag in the FlareArea; flrDrawAll, the handler's draw function, then has
 * flrOcclusion count them and passes the result to flrDrawOne, which draws through flrDrawQuad.
 * Both passes set the shared bounds from currentScreen, and these limit markers, counting and
 * sprites alike.
 */
#include "effects/flare.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>

#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/objects.h"
#include "display/d3dfuncs.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "visual/d3dmesh.h"
#include "visual/trackmesh.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

WorldObject* flrHandler = nullptr;
uint16_t flrMarkerColour = 0;
float flrLeft = 0, flrTop = 0, flrRight = 0, flrBottom = 0;
float flrHalfWidth = 0, flrHalfHeight = 0;

namespace {

constexpr uint8_t kEffectsPage = 4;
constexpr float kNearest = 0.05f;

// Turns a rectangle in texels into the eight corner coordinates in the order flrDrawQuad expects,
// clockwise from the top left; texel 48 becomes 48 / 255, about 0.188.
#define FLR_RECT(l, t, r, b) \
  { (l) / 255.0f, (t) / 255.0f, (r) / 255.0f, (t) / 255.0f, (r) / 255.0f, (b) / 255.0f, (l) / 255.0f, (b) / 255.0f }

constexpr FlareElement kMightyRed[] = {{FLR_RECT(0, 143, 48, 191), 0.2f, 32, 0x60FFD080},
                                       {FLR_RECT(48, 95, 96, 143), -0.3f, 16, 0x4080E0FF},
                                       {FLR_RECT(48, 95, 96, 143), -0.4f, 32, 0x40FF80C0},
                                       {FLR_RECT(0, 143, 48, 191), -0.7f, 24, 0x50A0FFC0}};
constexpr FlareElement kHexyWhite[] = {{FLR_RECT(96, 96, 143, 143), 1.4f, 24, 0x40A0FFC0},
                                       {FLR_RECT(144, 96, 191, 143), 1.1f, 15, 0x50A0FFC0},
                                       {FLR_RECT(96, 96, 143, 143), 0.7f, 30, 0x30E0FFA0}};
constexpr FlareElement kHexyYellow[] = {{FLR_RECT(96, 96, 143, 143), 1.4f, 24, 0x40FFC050},
                                        {FLR_RECT(144, 96, 191, 143), 1.1f, 15, 0x50FFC050},
                                        {FLR_RECT(96, 96, 143, 143), 0.7f, 30, 0x30FFA000}};
// One sprite in pure red, green and blue, each slightly further along the axis and slightly
// smaller. Drawn additively they overlap to near white with coloured fringes.
constexpr FlareElement kRainbow[] = {{FLR_RECT(0, 143, 48, 191), -0.4f, 32, 0x60FF0000},
                                     {FLR_RECT(0, 143, 48, 191), -0.405f, 30, 0x6000FF00},
                                     {FLR_RECT(0, 143, 48, 191), -0.41f, 28, 0x600000FF}};
constexpr FlareElement kBrake[] = {{FLR_RECT(144, 96, 191, 143), -0.5f, 30, 0x40FFA000},
                                   {FLR_RECT(144, 96, 191, 143), -0.8f, 32, 0x50FF4000}};

// The nine marker offsets and their weights (centre 7, the four at distance 3 weight 3, the
// diagonals 2; 27 in all), and the brightness of each weighted sum.
constexpr int kMarkers = 9;
constexpr int kMarkerDX[kMarkers] = {0, 3, 0, -3, 0, 2, -2, -2, 2};
constexpr int kMarkerDY[kMarkers] = {0, 0, 3, 0, -3, 2, 2, -2, -2};
constexpr int kMarkerWeight[kMarkers] = {7, 3, 3, 3, 3, 2, 2, 2, 2};
// Indexed by the weighted sum, so it needs one entry more than the total weight. The curve is not
// linear: the centre alone (7) already gives 16, half strength, and losing one diagonal (25) still
// gives the full 32.
constexpr uint16_t kBrightness[28] = {0,  1,  2,  3,  5,  10, 13, 16, 18, 20, 22, 24, 25, 26,
                                      27, 27, 28, 28, 29, 29, 30, 30, 31, 31, 31, 32, 32, 32};
// Opaque red plus blue without green. It must stay the same colour as flrMarkerColour, which is
// built from the display's red and blue tables, or flrOcclusion finds no match.
constexpr uint32_t kMarkerVertexColour = 0xFFFF00FFu;

// Right and bottom are exclusive, so a point that passes is a valid pixel column and row once the
// bounds are clamped to the buffer.
bool inBounds(float x, float y) { return x >= flrLeft && y >= flrTop && x < flrRight && y < flrBottom; }

void boundsOf(const Screen& s) {
  flrSetBounds(float(s.clearRect.x1), float(s.clearRect.y1), float(s.clearRect.x2), float(s.clearRect.y2));
}

// Through the current viewport's unclipped transformation.
bool project(const Vec3& p, D3DTLVERTEX& out) {
  if (!VidCtrl.viewport2) return false;
  const D3DVECTOR in{p.x, p.y, p.z};
  return VidCtrl.viewport2->transformUnclipped(1, &in, &out) == D3D_OK;
}

void identityTransform(uint32_t which) {
  Matrix m;
  visIdentity(m);
  VidCtrl.lpD3DDev2->setTransform(which, reinterpret_cast<const D3DMATRIX*>(&m));
}

WorldObject* makeHinge(const Vec3& at, const char* name) {
  WorldObject* o = OBJ_Alloc();
  if (!o) return nullptr;
  o->type = OT_HINGE;
  o->subtype = 0x405;
  o->draw = nullptr;
  o->position = at;
  o->angles[0] = o->angles[1] = o->angles[2] = 0;
  static const uint16_t kNoTurn[3] = {0, 0, 0};
  visMatrixFromAngles(o->matrix, at, kNoTurn);
  std::strcpy(o->kind, "Hinge object");
  std::snprintf(o->name, sizeof o->name, "%s", name);
  return o;
}

}  // namespace

// The element count is kept by hand beside a bare pointer, so it must match the length of the
// array. The headlight has no elements and a count of 0, which keeps the ghost loop from touching
// the null pointer.
const FlareType flareTypes[kFlareTypes] = {
    {"Mighty Red Flare", kMightyRed, FLR_RECT(96, 0, 191, 95), 96.0f, 4, 255},
    {"Hexy White Flare", kHexyWhite, FLR_RECT(0, 0, 95, 95), 224.0f, 3, 255},
    {"Hexy Yellow Flare", kHexyYellow, FLR_RECT(0, 0, 95, 95), 224.0f, 3, 255},
    {"Rainbow Ripple", kRainbow, FLR_RECT(0, 0, 95, 95), 96.0f, 3, 255},
    {"Brake light", kBrake, FLR_RECT(96, 0, 191, 95), 24.0f, 2, 160},
    {"Headlight", nullptr, FLR_RECT(0, 0, 95, 95), 48.0f, 0, 192},
};

FlareArea& flrArea(WorldObject* flare) { return *reinterpret_cast<FlareArea*>(flare->typeArea); }

void flrSetBounds(float left, float top, float right, float bottom) {
  flrLeft = left;
  flrTop = top;
  flrRight = right;
  flrBottom = bottom;
  flrHalfWidth = (right - left) / 2;
  flrHalfHeight = (bottom - top) / 2;
}

void flrInitialize() {
  // A repeated call keeps the existing handler and the flares under it.
  if (flrHandler) {
    LOG_Printf("! FLARE: Already initialized.");
    return;
  }
  LOG_Printf("+ FLARE: Initializing");
  WorldObject* o = OBJ_Alloc();
  if (!o) {
    // Mended: with the pool out there is no handler and no flare; the module stays off.
    LOG_Printf("! FLARE: No object for the handler.");
    return;
  }
  o->type = OT_HANDLER;
  o->subtype = 0x405;
  o->visible = 1;
  o->draw = flrDrawAll;
  // The pass reads back what the flares have plotted, so the handler has to be drawn after them
  // and after the scenery that may hide them.
  OBJ_SetRenderList(o, RENDER_LAST);
  std::strcpy(o->kind, "Handler");
  std::strcpy(o->name, "Lens flares");
  flrHandler = o;
  // Needs the display's colour tables to be filled already. In a 5-6-5 mode the value is 0xF81F.
  flrMarkerColour = static_cast<uint16_t>(VidCtrl.redTable[255] | VidCtrl.blueTable[255]);
  LOG_Printf("* FLARE: Initialized.");
}

void flrRelease() {
  if (!flrHandler) {
    LOG_Printf("! FLARE: Released when not initialized.");
    return;
  }
  OBJ_Free(flrHandler);
  flrHandler = nullptr;
  LOG_Printf("* FLARE: Released.");
}

WorldObject* flrCreate(WorldObject* host, const Vec3* position, uint16_t type) {
  if (!flrHandler || type >= kFlareTypes) return nullptr;
  WorldObject* o = host ? OBJ_AllocAfter(host) : OBJ_Alloc();
  if (!o) {
    // Mended: creation stops when the pool is out, and says so.
    LOG_Printf("! FLARE: No object for a flare.");
    return nullptr;
  }
  // flrDrawAll reaches flares only through the handler's child list, so one that is not adopted
  // would plot markers that nobody counts or paints over.
  OBJ_Adopt(flrHandler, o);
  const Vec3 at = position ? *position : Vec3{0, 0, 0};
  o->type = OT_FLARE;
  o->subtype = type;
  o->draw = flrDrawMarker;
  o->transparent = 1;
  std::strcpy(o->kind, "Flare effect");
  std::snprintf(o->name, sizeof o->name, "%s", flareTypes[type].name);
  // The area first: following the host reads it, and a reused object still holds its last one.
  flrArea(o) = FlareArea{host, kFlareNoMarker, kFlareNoMarker, 0, 0};
  if (host) {
    // A hosted flare has no speed of its own; its velocity field holds the offset from the host,
    // in the host's axes.
    o->velocity = at;
    o->visible = 1;
    o->update = flrFollowHost;
    // Places the flare at once, so that its position is valid even if it is drawn before its first
    // update.
    flrFollowHost(o);
  } else {
    o->position = at;
    o->visible = 0x81;
  }
  return o;
}

void flrFollowHost(WorldObject* flare) {
  const WorldObject* host = flrArea(flare).host;
  if (!host) return;
  const Matrix& m = host->matrix;
  const Vec3& o = flare->velocity;
  // The offset as a row vector times the host's matrix: rows 0 to 2 turn it, row 3 moves it. With
  // an unturned host at (10, 0, 5), the offset (1, 2, 0) gives (11, 2, 5).
  flare->position = Vec3{o.x * m.m[0][0] + o.y * m.m[1][0] + o.z * m.m[2][0] + m.m[3][0],
                         o.x * m.m[0][1] + o.y * m.m[1][1] + o.z * m.m[2][1] + m.m[3][1],
                         o.x * m.m[0][2] + o.y * m.m[1][2] + o.z * m.m[2][2] + m.m[3][2]};
}

void flrScanLevel(uint16_t flareType, uint16_t lightType) {
  if (!meshSections.header || !meshSections.paths) return;
  for (uint32_t i = 0; i < meshSections.header->pathCount; ++i) {
    const MeshPath& path = meshSections.paths[i];
    uint16_t type;
    // Only the first five characters count, so numbered names match as well; paths with other
    // names are skipped.
    if (std::strncmp(path.name, "FLARE", 5) == 0) type = flareType;
    else if (std::strncmp(path.name, "LIGHT", 5) == 0) type = lightType;
    else continue;
    LOG_Printf("+ Object %u (%s) is a group of %u flares", i + 1, path.name, path.pointCount);
    if (path.pointCount == 0) {
      LOG_Printf("!   Hang on - 0 flares? That's daft!");
      continue;
    }
    const MeshPathPoint* points = meshSections.pathPoints + path.firstPoint;
    Vec3 mean{0, 0, 0};
    for (uint32_t k = 0; k < path.pointCount; ++k) {
      mean.x += points[k].x;
      mean.y += points[k].y;
      mean.z += points[k].z;
    }
    const float n = static_cast<float>(path.pointCount);
    mean = Vec3{mean.x / n, mean.y / n, mean.z / n};
    LOG_Printf("+    Average position: %+1.3f, %+1.3f, %+1.3f", mean.x, mean.y, mean.z);
    WorldObject* hinge = makeHinge(mean, type < kFlareTypes ? flareTypes[type].name : "");
    if (!hinge) {
      LOG_Printf("! FLARE: No object for a flare.");
      return;
    }
    for (uint32_t k = 0; k < path.pointCount; ++k) {
      // Relative to the hinge at the mean, since flrFollowHost adds the hinge's position again.
      // Points at x 10 and 30 give a mean of 20 and offsets of -10 and +10.
      const Vec3 offset{points[k].x - mean.x, points[k].y - mean.y, points[k].z - mean.z};
      // A failed creation ends the whole scan, not just this group; the flares made so far stay.
      if (!flrCreate(hinge, &offset, type)) return;
      LOG_Printf("+    Attached Light offset %+1.3f, %+1.3f, %+1.3f", offset.x, offset.y, offset.z);
    }
  }
}

void flrDrawMarker(WorldObject* flare) {
  FlareArea& f = flrArea(flare);
  // Mended: the markers are tested against the bounds of the Screen being rendered, so the
  // first frame and the mirror find their flares.
  if (currentScreen) boundsOf(*currentScreen);
  // The flare's position is already in world coordinates, so a world matrix left by an earlier
  // object would move it a second time.
  identityTransform(D3DTRANSFORMSTATE_WORLD);
  D3DTLVERTEX p;
  if (!project(flare->position, p)) return;
  // Whole pixels, so that flrOcclusion can work out the same nine positions from the stored
  // centre.
  const float x = std::floor(p.sx), y = std::floor(p.sy);
  D3DTLVERTEX points[kMarkers];
  int kept = 0;
  for (int i = kMarkers - 1; i >= 0; --i) {
    const float px = x + float(kMarkerDX[i]), py = y + float(kMarkerDY[i]);
    if (!inBounds(px, py)) continue;
    // Each point carries the flare's own depth, so nearer scenery hides it point by point and a
    // half-covered light loses only part of its weight.
    points[kept++] = D3DTLVERTEX{px, py, p.sz, 1.0f, kMarkerVertexColour, 0, 0, 0};
  }
  // The flag stays clear here, so flrDrawAll skips this flare for the frame.
  if (kept == 0) {
    f.markerX = f.markerY = kFlareNoMarker;
    return;
  }
  // Dithering could alter the marker colour, and the count accepts only an exact match.
  VidCtrl.lpD3DDev2->setRenderState(D3DRENDERSTATE_DITHERENABLE, 0);
  visSetRenderStates(D3DSHADE_FLAT, 0, 0);
  visSetBlendMode(VIS_BLEND_OPAQUE);
  VidCtrl.lpD3DDev2->drawPrimitive(D3DPT_POINTLIST, D3DVT_TLVERTEX, points, uint32_t(kept), 0);
  f.markerX = static_cast<int32_t>(x);
  f.markerY = static_cast<int32_t>(y);
  f.flags |= 1;
}

uint16_t flrOcclusion(uint16_t* pixels, int32_t pitch, int32_t x, int32_t y) {
  int sum = 0;
  for (int i = kMarkers - 1; i >= 0; --i) {
    const int32_t px = x + kMarkerDX[i], py = y + kMarkerDY[i];
    if (!inBounds(float(px), float(py))) continue;
    uint16_t& at = pixels[size_t(py) * size_t(pitch) + size_t(px)];
    if (at != flrMarkerColour) continue;
    // The pixel takes its left neighbour's colour, or the right one's in column 0, where there is
    // no left. No two marker offsets are side by side in a row, so the source is not another
    // marker of the same flare.
    at = px == 0 ? pixels[size_t(py) * size_t(pitch) + 1] : pixels[size_t(py) * size_t(pitch) + size_t(px) - 1];
    sum += kMarkerWeight[i];
  }
  return kBrightness[sum];
}

void flrDrawAll(WorldObject* handler) {
  if (!currentScreen) return;
  identityTransform(D3DTRANSFORMSTATE_WORLD);
  identityTransform(D3DTRANSFORMSTATE_VIEW);
  boundsOf(*currentScreen);
  plat::device3d::Device* dev = VidCtrl.lpD3DDev2;
  // The back buffer cannot be locked inside a scene, and the markers must have been rendered
  // before they are read. Each way out below opens the scene again and restores the view matrix.
  dev->endScene();
  plat::video::SurfaceDesc d;
  d.dwSize = plat::video::kSurfaceDescSize;
  const uint32_t r = VidCtrl.backBuffer->lock(nullptr, &d, plat::video::DDLOCK_WAIT);
  if (r != DD_OK) {
    CP_Message("! F DrawAll Lock");
    LOG_Printf("! Flare: Lock faied %08lX (%d)", static_cast<unsigned long>(r), static_cast<int>(r & 0xFFFF));
    dev->beginScene();
    D3D_SetViewTransform(viewMatrix);
    return;
  }
  auto* pixels = static_cast<uint16_t*>(d.lpSurface);
  // The surface gives its pitch in bytes and flrOcclusion counts in 16-bit pixels: 1280 bytes are
  // 640 pixels.
  const int32_t pitch = d.lPitch / 2;
  // The bounds never reach past the buffer, whatever the Screen says.
  flrSetBounds(std::max(flrLeft, 0.0f), std::max(flrTop, 0.0f), std::min(flrRight, float(d.dwWidth)),
               std::min(flrBottom, float(d.dwHeight)));
  // All flares are counted under one lock before any sprite is drawn; otherwise the glow of one
  // could cover the markers of the next.
  for (WorldObject* f = handler->firstChild; f; f = f->nextSibling) {
    FlareArea& a = flrArea(f);
    a.brightness = (a.flags & 1) ? flrOcclusion(pixels, pitch, a.markerX, a.markerY) : 0;
  }
  VidCtrl.backBuffer->unlock();
  dev->beginScene();
  visSetBlendMode(VIS_BLEND_ADDITIVE);
  for (WorldObject* f = handler->firstChild; f; f = f->nextSibling) {
    FlareArea& a = flrArea(f);
    if (!(a.flags & 1)) continue;
    flrDrawOne(f, a.brightness);
    // The flag lasts for one pass; a flare has to plot markers again before it is drawn again.
    a.flags &= static_cast<uint8_t>(~1u);
  }
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
  D3D_SetViewTransform(viewMatrix);
}

void flrDrawOne(WorldObject* flare, uint16_t b) {
  if (b == 0 || flare->subtype >= kFlareTypes) return;
  const FlareType& t = flareTypes[flare->subtype];
  const Matrix& v = viewMatrix;
  const Vec3& w = flare->position;
  // To camera space by hand, because the device's view matrix is identity during this pass.
  const Vec3 c{w.x * v.m[0][0] + w.y * v.m[1][0] + w.z * v.m[2][0] + v.m[3][0],
               w.x * v.m[0][1] + w.y * v.m[1][1] + w.z * v.m[2][1] + v.m[3][1],
               w.x * v.m[0][2] + w.y * v.m[1][2] + w.z * v.m[2][2] + v.m[3][2]};
  // The unclipped transformation also yields screen positions for points behind the camera; this
  // test drops them and keeps the length below above zero.
  if (c.z < kNearest) return;
  D3DTLVERTEX s;
  if (!project(c, s)) return;
  const bool hosted = flrArea(flare).host != nullptr;
  float half = t.glowSize;
  int32_t fade = 256;
  if (hosted) {
    // For a hosted flare the size follows perspective: a point glowSize above the view axis at the
    // light's depth is projected, and its height on the screen shrinks with distance.
    D3DTLVERTEX top;
    if (!project(Vec3{0, t.glowSize, c.z}, top)) return;
    half = (flrHalfHeight - top.sy) * 0.035f;
    // Scales the ghosts in 256ths. With glowSize 224, a half size of 112 gives 256, no change, and
    // 56 gives 128, half the alpha.
    fade = static_cast<int32_t>(512.0f * half / t.glowSize);
  }
  // Brightness 32 gives the type's full alpha; 16 with alpha 255 gives 127. The glow is not scaled
  // by fade.
  flrDrawQuad(s.sx, s.sy, half, t.glowUV, 0x00FFFFFFu | uint32_t(b * t.alpha / 32) << 24, 0);
  const float len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
  const Vec3 d{c.x / len, c.y / len, c.z / len};
  for (int i = 0; i < t.elementCount; ++i) {
    const FlareElement& e = t.elements[i];
    D3DTLVERTEX at;
    // The ghosts lie on the line through the light and the view centre, a negative axisPos on the
    // far side. With d = (0.6, 0, 0.8) and axisPos -0.5 the point is (-0.3, 0, 0.6), left of
    // centre for a light on the right.
    if (!project(Vec3{e.axisPos * d.x, e.axisPos * d.y, e.axisPos * d.z + 1.0f}, at)) continue;
    int32_t alpha = int32_t(e.colour >> 24) * b / 32;
    if (hosted) alpha = alpha * fade / 256;
    // Mended: the alpha is clamped to 255 (a light close to the camera overflowed it).
    alpha = std::clamp(alpha, 0, 255);
    flrDrawQuad(at.sx, at.sy, e.size, e.uv, (e.colour & 0x00FFFFFFu) | uint32_t(alpha) << 24, 0);
  }
}

void flrDrawQuad(float x, float y, float h, const float uv[8], uint32_t colour, float depth) {
  float x0 = x - h, y0 = y - h, x1 = x + h, y1 = y + h;
  // The size test also keeps side from being zero in the divisions below.
  if (x0 >= flrRight || y0 >= flrBottom || x1 <= flrLeft || y1 <= flrTop || !(h > 0)) return;
  // The visible part as fractions of the square, and the texture cut in proportion.
  const float side = 2 * h;
  // With x 10, h 20 and a left bound of 0, the square starts at -10 and is 40 wide, so fx0 is 0.25
  // and the first quarter of the texture is cut away.
  const float fx0 = (std::max(x0, flrLeft) - x0) / side, fx1 = (std::min(x1, flrRight) - x0) / side;
  const float fy0 = (std::max(y0, flrTop) - y0) / side, fy1 = (std::min(y1, flrBottom) - y0) / side;
  // Blends along the top and bottom edges, then between them, so the four corners need not form an
  // upright rectangle.
  auto at = [&](float fx, float fy) {
    const float top_u = uv[0] + (uv[2] - uv[0]) * fx, top_v = uv[1] + (uv[3] - uv[1]) * fx;
    const float bot_u = uv[6] + (uv[4] - uv[6]) * fx, bot_v = uv[7] + (uv[5] - uv[7]) * fx;
    return VisUV{top_u + (bot_u - top_u) * fy, top_v + (bot_v - top_v) * fy};
  };
  const VisUV cut[4] = {at(fx0, fy0), at(fx1, fy0), at(fx1, fy1), at(fx0, fy1)};
  // Clipped only now, because the fractions above are measured from the unclipped corner.
  x0 = std::max(x0, flrLeft);
  y0 = std::max(y0, flrTop);
  x1 = std::min(x1, flrRight);
  y1 = std::min(y1, flrBottom);
  const uint32_t colours[4] = {colour, colour, colour, colour};
  visDrawQuad2D(x0, y0, x1 - x0, y1 - y0, std::min(depth * 0.001f, 1.0f), kEffectsPage, cut, colours);
}
