// The draw calls: checks, the rasterizer's set-up from the render states, the vertex stage
// (transform, lighting, fog depth, clip codes), primitive assembly with clipping, and the
// point transform and clear that the device offers beside drawing.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/raster_internal.h"

namespace plat::raster {
namespace {

using detail::Vert;
using detail::ViewMap;
using detail::Work;

// readVertex steps through the caller's array by this many bytes, whichever of the three forms it
// holds.
constexpr uint32_t kVertexSize = 32;  // every vertex form

// Channels become floats on the 0..255 scale that Lighting::shade also writes, so lit and
// ready-coloured vertices look alike to the later steps. The top byte of the specular colour is
// not used here.
void setColours(Vert& v, D3DCOLOR c, D3DCOLOR s) {
  v.r = float((c >> 16) & 255), v.g = float((c >> 8) & 255), v.b = float(c & 255);
  v.a = float(c >> 24);
  v.sr = float((s >> 16) & 255), v.sg = float((s >> 8) & 255), v.sb = float(s & 255);
}

template <class V>
V readVertex(const uint8_t* bytes, uint32_t i) {
  V v;
  // Copied rather than cast, so the caller's bytes need no alignment. The index is widened first,
  // which keeps the product from wrapping at 32 bits.
  std::memcpy(&v, bytes + size_t{i} * kVertexSize, sizeof v);
  return v;
}

// Clip position and fog depth.
Vert position(const detail::VertexSetup& s, const D3DVECTOR& p) {
  float h[4];
  detail::transformHomogeneous(p, s.all, h);
  // Starts from zeros: the depth in d stays 0 when fog is off, and colours and texture coordinates
  // are for the caller to fill in afterwards.
  Vert v{};
  v.x = h[0], v.y = h[1], v.z = h[2], v.w = h[3];
  if (s.fog) {
    D3DVECTOR e = detail::transformPoint(p, s.worldView);
    v.d = s.rangeFog ? std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z) : e.z;
  }
  return v;
}

// The clip position is kept for each vertex, since a triangle that crosses an edge is cut from it.
// The screen entry is written only when the codes are 0; otherwise it may hold an older draw's
// vertex, so readers have to check the codes first.
void store(Vert* clip, Vert* screen, uint8_t* codes, const ViewMap& map, uint32_t i, const Vert& v) {
  uint8_t c = detail::clipCodes(map, v);
  clip[i] = v;
  codes[i] = c;
  if (c == 0) {
    screen[i] = v;
    detail::project(map, screen[i]);
  }
}

// The cylinder seams: u (v) moves by whole repeats so each vertex lies within half a repeat
// of the first, and interpolation takes the short way round.
void wrapSeams(const State& s, Vert* v, int n) {
  // With u = 0.9 at the first vertex and 0.1 at another, the difference -0.8 rounds to -1 and the
  // second becomes 1.1: a step of 0.2 instead of 0.8 backwards. The first vertex stays put as the
  // reference.
  for (int i = 1; i < n; ++i) {
    if (s.wrapU) v[i].u -= std::nearbyint(v[i].u - v[0].u);
    if (s.wrapV) v[i].v -= std::nearbyint(v[i].v - v[0].v);
  }
}

// Flat shading: every vertex takes the colours of the first.
void flatColours(const State& s, Vert* v, int n) {
  if (s.shadeMode != D3DSHADE_FLAT) return;
  for (int i = 1; i < n; ++i) {
    v[i].r = v[0].r, v[i].g = v[0].g, v[i].b = v[0].b, v[i].a = v[0].a;
    v[i].sr = v[0].sr, v[i].sg = v[0].sg, v[i].sb = v[0].sb;
  }
}

// Primitives from the vertex stage's output, through clipping to the rasterizer (Sink: the
// Raster, drawing at once, or the Deferred recording).
template <class Sink>
struct Assembler {
  Work& w;
  Sink& sink;
  const State& s;
  const ViewMap& map;

  void triangle(uint32_t i0, uint32_t i1, uint32_t i2) {
    uint8_t c0 = w.codes[i0], c1 = w.codes[i1], c2 = w.codes[i2];
    // A bit common to all three codes means the whole triangle lies beyond one plane. Codes 1, 1
    // and 3 share bit 1 and are dropped; 1, 2 and 4 share none and go on to the clipper, which may
    // still leave nothing.
    if (c0 & c1 & c2) return;
    bool inside = (c0 | c1 | c2) == 0;
    if constexpr (std::is_same_v<Sink, detail::Deferred>) {
      // As it stands: the recording keeps each vertex once, not once a triangle.
      if (inside && !s.wrapU && !s.wrapV && s.shadeMode != D3DSHADE_FLAT) return sink.triangle(i0, i1, i2);
    }
    // Inside triangles take the positions already projected. The others start again from clip
    // positions, because cutting has to come before the division by w.
    const std::vector<Vert>& src = inside ? w.screen : w.clip;
    Vert v[3] = {src[i0], src[i1], src[i2]};
    wrapSeams(s, v, 3);
    // Done before clipping, so vertices made on the clip edges are interpolated between equal
    // colours and the face stays flat.
    flatColours(s, v, 3);
    if (inside) return sink.polygon(v, 3);
    Vert out[detail::kMaxClipVerts], scratch[detail::kMaxClipVerts];
    // The union of the codes names the planes that at least one vertex lies beyond. The result may
    // have more than three corners, up to kMaxClipVerts, or none at all.
    int n = detail::clipPolygon(map, c0 | c1 | c2, v, 3, out, scratch);
    for (int i = 0; i < n; ++i) detail::project(map, out[i]);
    if (n) sink.polygon(out, n);
  }
  void line(uint32_t i0, uint32_t i1) {
    uint8_t c0 = w.codes[i0], c1 = w.codes[i1];
    if (c0 & c1) return;
    bool inside = (c0 | c1) == 0;
    const std::vector<Vert>& src = inside ? w.screen : w.clip;
    Vert v[2] = {src[i0], src[i1]};
    wrapSeams(s, v, 2);
    flatColours(s, v, 2);
    if (!inside) {
      // Moves the end points in place, and answers false when no part of the line is left.
      // Projection follows only for these lines; inside ones were projected by the vertex stage.
      if (!detail::clipLine(map, c0 | c1, v[0], v[1])) return;
      detail::project(map, v[0]);
      detail::project(map, v[1]);
    }
    sink.line(v[0], v[1]);
  }
  void point(uint32_t i) {
    // A point has no extent to cut, so any clip code drops it whole.
    if (w.codes[i] == 0) sink.point(w.screen[i]);
  }

  // Index k of the primitive stream names vertex at(k). A fan's triangles start at their
  // second vertex, which is the one flat shading takes the colour from.
  template <class At>
  void run(uint32_t type, uint32_t count, At at) {
    switch (type) {
      case D3DPT_POINTLIST:
        for (uint32_t k = 0; k < count; ++k) point(at(k));
        break;
      case D3DPT_LINELIST:
        // Written as k + 1 < count rather than k < count - 1, which would wrap round for an
        // unsigned count of 0.
        for (uint32_t k = 0; k + 1 < count; k += 2) line(at(k), at(k + 1));
        break;
      case D3DPT_TRIANGLELIST:
        for (uint32_t k = 0; k + 2 < count; k += 3) triangle(at(k), at(k + 1), at(k + 2));
        break;
      default:  // D3DPT_TRIANGLEFAN
        // Five vertices give (1, 2, 0), (2, 3, 0) and (3, 4, 0). Naming the shared vertex last
        // only rotates each triangle, so its winding, and with it culling, is unchanged.
        for (uint32_t k = 1; k + 1 < count; ++k) triangle(at(k), at(k + 1), at(0));
        break;
    }
  }
};

// Zero passes for each accepted type and draws nothing later on. Strips are refused as
// BadPrimitive, which is what lets the default case of Assembler::run take whatever remains for a
// fan.
Result checkCounts(uint32_t type, uint32_t count) {
  switch (type) {
    case D3DPT_POINTLIST: return Result::Ok;
    case D3DPT_LINELIST: return count % 2 ? Result::BadCount : Result::Ok;
    case D3DPT_TRIANGLELIST: return count % 3 ? Result::BadCount : Result::Ok;
    case D3DPT_TRIANGLEFAN: return (count == 1 || count == 2) ? Result::BadCount : Result::Ok;
    default: return Result::BadPrimitive;
  }
}

detail::TexKind texKind(Format f) {
  switch (f) {
    case Format::Pal8: return detail::TexKind::Pal8;
    case Format::Rgb565: return detail::TexKind::Rgb565;
    default: return detail::TexKind::Argb1555;
  }
}

void setTexture(const State& s, Work& w, detail::Deferred* deferred) {
  detail::Raster& r = w.raster;
  detail::SpanConsts& k = r.k;
  // A texture that fails the check is treated as none: the size becomes 1 x 1, the texel pointer
  // null, and drawing goes on untextured.
  const Texture* t = detail::validTexture(s.texture) ? s.texture : nullptr;
  r.tex = t ? texKind(t->fmt) : detail::TexKind::None;
  k.texW = t ? t->width : 1;
  k.texH = t ? t->height : 1;
  // Recorded draws may still read the copy a new version or the budget would replace.
  if (t && deferred && !deferred->empty() && w.textures.wouldReplace(*t)) deferred->flush();
  // Has to follow the flush above, as this call may replace the copy that recorded draws point to.
  k.texels = t ? w.textures.get(*t) : nullptr;
  // Rows of the copy lie one texel further apart than the texture is wide, so the right neighbour
  // of a row's last texel does not fall in the next row.
  k.stride = k.texW + 1;
  k.pow2 = std::has_single_bit(unsigned(k.texW)) && std::has_single_bit(unsigned(k.texH));
  // The masks wrap coordinates only when pow2 holds: 64 gives 63, all low bits set, while 48 gives
  // 47, which has gaps.
  k.maskU = uint32_t(k.texW - 1);
  k.maskV = uint32_t(k.texH - 1);
  k.colorKey = t && t->colorKeyed && s.colorKeyEnable;
  k.texBlend = s.textureMapBlend;
}

// Pitches are counted in 16-bit pixels, not bytes, and may exceed the width. A depth buffer is
// optional; when there is one, its rows must be as wide as the colour rows.
bool validTarget(const Target& t) {
  return t.color && t.width > 0 && t.height > 0 && t.colorPitch >= t.width &&
         (!t.z || t.zPitch >= t.width);
}

uint16_t to565(D3DCOLOR c) {
  return static_cast<uint16_t>(colourField(0xF800, (c >> 16) & 255) | colourField(0x07E0, (c >> 8) & 255) |
                               colourField(0x001F, c & 255));
}

}  // namespace

// Bit 1 of flags fills colour and bit 2 depth, which is skipped without a depth buffer. x2 and y2
// are exclusive, and the rectangle must already lie within the target, as no bounds are tested
// here.
void detail::clearRows(const Target& t, int x1, int y1, int x2, int y2, uint32_t flags, uint16_t color, uint16_t z) {
  for (int y = y1; y < y2; ++y) {
    if (flags & 1) {
      uint16_t* row = t.color + static_cast<ptrdiff_t>(y) * t.colorPitch;
      std::fill(row + x1, row + x2, color);
    }
    if ((flags & 2) && t.z) {
      uint16_t* row = t.z + static_cast<ptrdiff_t>(y) * t.zPitch;
      std::fill(row + x1, row + x2, z);
    }
  }
}

void Pipeline::beginDraw(uint32_t vertexType, detail::Deferred* deferred) {
  Work& w = *work_;
  const State& s = state_;
  detail::Raster& r = w.raster;
  r.target = target_;
  // The drawing area is the viewport cut to the target: x = -10 with width 100 leaves 0 to 90 on a
  // target of 640. A viewport wholly outside gives right below left, an empty area.
  r.left = std::max(w.vpX, 0);
  r.top = std::max(w.vpY, 0);
  r.right = std::min(w.vpX + w.vpW, target_.width);
  r.bottom = std::min(w.vpY + w.vpH, target_.height);
  r.stats = &stats_;
  setTexture(s, w, deferred);
  detail::SpanConsts& k = r.k;
  // Without a depth buffer both testing and writing are off, whatever the render states ask for.
  bool z = target_.z && s.zEnable;
  k.zTest = z;
  k.zWrite = z && s.zWriteEnable;
  k.zFunc = s.zFunc;
  k.zBias = int(s.zBias);
  k.specular = s.specularEnable;
  k.alphaTest = s.alphaTestEnable;
  k.alphaFunc = s.alphaFunc;
  k.alphaRef = s.alphaRef;
  bool fog = s.fogEnable && s.fogTableMode != D3DFOG_NONE;
  if (fog && w.fogDirty) {
    if (deferred_) flush();  // recorded draws read the table
    detail::buildFogTable(s, w);
  }
  // A null table stands for fog being off. vertexStage reads this pointer to decide whether to
  // work out fog depths, so beginDraw has to run before it.
  k.fogTable = fog ? w.fogTable.data() : nullptr;
  k.fogScale = w.fogScale;
  k.fogR = (s.fogColor >> 16) & 255, k.fogG = (s.fogColor >> 8) & 255, k.fogB = s.fogColor & 255;
  k.srcBlend = s.srcBlend;
  k.destBlend = s.destBlend;
  r.blend = detail::blendKind(s.alphaBlendEnable, k.srcBlend, k.destBlend);
  r.perspective = s.perspective;
  r.cull = s.cullMode;
  r.fill = s.fillMode;
  r.minFilter = s.textureMin;
  r.magFilter = s.textureMag;
  r.begin();
  // The recording is handed the raster only now, when the states of this draw are all in it.
  if (deferred) deferred->begin(r);
  // Only this vertex form carries normals and needs lights; the other two bring their own colours.
  if (vertexType == D3DVT_VERTEX)
    w.lighting.prepare(lights_, material_, ambient_, s.specularEnable, world_, view_);
}

Result Pipeline::draw(uint32_t type, uint32_t vertexType, const void* vertices, uint32_t vcount,
                      const uint16_t* indices, uint32_t count) {
  if (Result c = checkCounts(type, count); c != Result::Ok) return c;
  if (vertexType < D3DVT_VERTEX || vertexType > D3DVT_TLVERTEX) return Result::BadVertexType;
  if (vcount > kMaxVertices) return Result::BadCount;
  if (vcount && !vertices) return Result::BadArgument;
  // All indices are checked before any drawing, so a bad one leaves the target untouched, and the
  // assembler can look up codes and vertices without testing again.
  if (indices)
    for (uint32_t k = 0; k < count; ++k)
      if (indices[k] >= vcount) return Result::BadIndex;
  if (!validTarget(target_)) return Result::NoTarget;
  Work& w = *work_;
  if (w.vpW == 0) return Result::NoViewport;
  // Comes after the checks, so an empty draw still reports a wrong type, a missing target or a
  // missing viewport.
  if (count == 0) return Result::Ok;

  // A target taller than the bands reach is drawn at once.
  detail::Deferred* const deferred = deferred_ && detail::Deferred::recordable(target_) ? deferred_.get() : nullptr;
  // Earlier recorded draws have to reach the target before this one is drawn directly, or they
  // would land on top of it.
  if (deferred_ && !deferred) flush();
  beginDraw(vertexType, deferred);
  // Vertices that arrive already in screen coordinates have a map of their own; the other forms
  // share the viewport's.
  const ViewMap& map = vertexType == D3DVT_TLVERTEX ? w.tl : w.view;
  vertexStage(vertexType, static_cast<const uint8_t*>(vertices), vcount, map);
  // Generic over the sink, so the assembler is built once for the Raster and once for the
  // Deferred, with no virtual call for each triangle.
  auto assemble = [&](auto& sink) {
    Assembler<std::remove_reference_t<decltype(sink)>> as{w, sink, state_, map};
    if (indices)
      as.run(type, count, [indices](uint32_t k) { return uint32_t{indices[k]}; });
    else
      as.run(type, count, [](uint32_t k) { return k; });
  };
  if (deferred) {
    // The vertices go in ahead of the triangles, which the recording may then name by index alone.
    deferred->drawVertices(w.screen.data(), vcount);
    assemble(*deferred);
    deferred->drawEnd();
  } else
    assemble(w.raster);
  return Result::Ok;
}

void detail::vertexStage(const VertexSetup& s, uint32_t vertexType, const uint8_t* bytes, uint32_t count, Vert* clip,
                         Vert* screen, uint8_t* codes) {
  for (uint32_t i = 0; i < count; ++i) {
    Vert v;
    if (vertexType == D3DVT_VERTEX) {
      auto in = readVertex<D3DVERTEX>(bytes, i);
      D3DVECTOR p{in.x, in.y, in.z};
      // Sets the whole vertex, so it has to come before the lighting and the texture coordinates,
      // which would otherwise be overwritten.
      v = position(s, p);
      s.lighting->shade(detail::transformPoint(p, s.world), detail::transformNormal({in.nx, in.ny, in.nz}, s.world),
                        v);
      v.u = in.tu, v.v = in.tv;
    } else if (vertexType == D3DVT_LVERTEX) {
      auto in = readVertex<D3DLVERTEX>(bytes, i);
      v = position(s, {in.x, in.y, in.z});
      setColours(v, in.color, in.specular);
      v.u = in.tu, v.v = in.tv;
    } else {
      auto in = readVertex<D3DTLVERTEX>(bytes, i);
      // Mended: a 1/w of zero or less (the background quad sends 0) would divide by zero;
      // it reads as 1.
      float wv = (in.rhw > 0.0f && std::isfinite(in.rhw)) ? 1.0f / in.rhw : 1.0f;
      // Multiplies the screen position by w, so that dividing by w gives it back and clipping can
      // treat it like the other forms: rhw = 0.5 makes w 2 and turns sx = 100 into 200. The zeros
      // are the colours, filled in next.
      v = {in.sx * wv, in.sy * wv, in.sz * wv, wv, 0, 0, 0, 0, 0, 0, 0, in.tu, in.tv, wv};
      setColours(v, in.color, in.specular);
    }
    store(clip, screen, codes, *s.map, i, v);
  }
}

// Every vertex once: transformed (or taken as it is) and lit, with its clip codes and, when
// inside, its screen position.
void Pipeline::vertexStage(uint32_t vertexType, const uint8_t* bytes, uint32_t count,
                           const ViewMap& map) {
  Work& w = *work_;
  // The three arrays run in step, one entry for each vertex, and are reused between draws.
  // Resizing does not clear old entries.
  w.clip.resize(count);
  w.screen.resize(count);
  w.codes.resize(count);
  detail::VertexSetup s;
  s.world = world_;
  // World first, then view, then projection. The product without projection is kept as well,
  // because fog depth is measured in camera space.
  s.worldView = detail::multiply(world_, view_);
  s.all = detail::multiply(s.worldView, projection_);
  s.fog = w.raster.k.fogTable != nullptr;
  s.rangeFog = state_.rangeFogEnable;
  s.lighting = &w.lighting;
  // Lighting and map are only pointed to, so both must outlive the call below.
  s.map = &map;
  (w.raster.avx2 ? detail::vertexStageAvx2 : detail::vertexStage)(s, vertexType, bytes, count, w.clip.data(),
                                                                  w.screen.data(), w.codes.data());
}

Result Pipeline::drawPrimitive(uint32_t type, uint32_t vertexType, const void* vertices,
                               uint32_t vertexCount) {
  return draw(type, vertexType, vertices, vertexCount, nullptr, vertexCount);
}

Result Pipeline::drawIndexedPrimitive(uint32_t type, uint32_t vertexType, const void* vertices,
                                      uint32_t vertexCount, const uint16_t* indices,
                                      uint32_t indexCount) {
  if (indexCount && !indices) return Result::BadArgument;
  // Drawing without indices is marked by a null pointer. An empty index list is passed as null
  // too, but its count of 0 draws nothing.
  return draw(type, vertexType, vertices, vertexCount, indexCount ? indices : nullptr,
              indexCount);
}

Result Pipeline::transformVertices(std::span<const D3DVECTOR> in, std::span<ScreenPoint> out) {
  // A longer output is accepted, and its surplus entries are left as they were.
  if (out.size() < in.size()) return Result::BadArgument;
  if (work_->vpW == 0) return Result::NoViewport;
  const ViewMap& map = work_->view;
  D3DMATRIX all = detail::multiply(detail::multiply(world_, view_), projection_);
  constexpr float kFar = 1e7f;
  // The comparisons are arranged so that NaN fails the first one and comes out as -kFar.
  auto finiteCoord = [](float f) { return f > -kFar ? (f < kFar ? f : kFar) : -kFar; };
  for (size_t i = 0; i < in.size(); ++i) {
    float h[4];
    detail::transformHomogeneous(in[i], all, h);
    Vert v{h[0], h[1], h[2], h[3], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Taken from the true w, before a tiny one is replaced below; afterwards a point behind the
    // eye could no longer be told apart reliably.
    uint32_t clip = detail::clipCodes(map, v) & detail::kClipVolume;
    if (!(v.w > 0.0f)) clip |= D3DCLIP_FRONT;
    // Mended: a point on or behind the eye plane keeps finite screen values.
    if (!(std::fabs(v.w) >= detail::kMinW)) v.w = v.w < 0.0f ? -detail::kMinW : detail::kMinW;
    detail::project(map, v);
    out[i] = {finiteCoord(v.x), finiteCoord(v.y), v.z, v.w, clip};
  }
  return Result::Ok;
}

bool Pipeline::useAvx2(bool on) {
  // Turned on only when the processor has it. The answer is the setting now in force, which may be
  // false for a request of true.
  work_->raster.avx2 = on && detail::hasAvx2();
  return work_->raster.avx2;
}

bool Pipeline::useAvx512(bool on) {
  work_->raster.avx512 = on && detail::hasAvx512();
  return work_->raster.avx512;
}

void Pipeline::clear(int x1, int y1, int x2, int y2, uint32_t flags, D3DCOLOR color, float z) {
  if (!validTarget(target_)) return;
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, target_.width), y2 = std::min(y2, target_.height);
  if (x1 >= x2 || y1 >= y2) return;
  // NaN fails the first comparison and reads as 0, so the conversion below stays in range. That
  // conversion cuts off the fraction: 0.5 becomes 32767.
  float zc = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
  auto zv = static_cast<uint16_t>(zc * 65535.0f);
  if (deferred_ && detail::Deferred::recordable(target_)) {
    // Recorded like a draw, with its own copy of target and values, so it keeps its place among
    // the draws around it.
    deferred_->clear({target_, x1, y1, x2, y2, flags, to565(color), zv});
  } else {
    flush();
    detail::clearRows(target_, x1, y1, x2, y2, flags, to565(color), zv);
  }
}

Result Pipeline::setThreads(int n) {
  n = std::clamp(n, 1, kMaxThreads);
  if (n == threads()) return Result::Ok;
  // Mended: a drawing thread's failure was lost with the recording it belonged to.
  const Result drawn = flush();
  // The old recording goes only after the flush has drawn what it held. One thread means no
  // recording at all: deferred_ stays null and draws go straight to the target.
  deferred_.reset();
  if (n > 1) deferred_ = std::make_unique<detail::Deferred>(n, stats_);
  return drawn;
}

int Pipeline::threads() const { return deferred_ ? deferred_->threads() : 1; }

bool Pipeline::pending() const { return deferred_ && !deferred_->empty(); }

// Without a recording there is nothing outstanding, so the answer is Ok. With one, a failure while
// drawing surfaces here rather than from the draw call that recorded it.
Result Pipeline::flush() {
  if (!deferred_) return Result::Ok;
  return deferred_->flush() ? Result::Ok : Result::DrawingFailed;
}

}  // namespace plat::raster
