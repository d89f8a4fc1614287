// Screen-space setup: culling and fill mode per polygon, triangle edges walked row by row in
// exact integer arithmetic, attribute planes, and the lines and points of the other fill modes.
// Pixel centres lie on whole coordinates. A pixel belongs to a triangle when its centre is
// inside, or on a left or top edge (the top-left rule), so triangles sharing an edge neither
// overlap nor leave gaps.
#include <algorithm>
#include <cmath>

#include "platform/raster_internal.h"

namespace plat::raster::detail {
namespace {

constexpr int kSub = 16;  // vertex positions snap to 1/16 pixel
// Clipping keeps vertices near the screen; anything further (or NaN) is not drawn, so the
// integer edge arithmetic cannot overflow.
constexpr float kMaxCoord = 1048576.0f;

int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

// One edge from (x0, y0) down to (x1, y1), in 1/16 pixels: for each row, the first pixel
// whose centre is at or right of the edge. Bresenham-style, so every triangle sharing the edge
// finds the same pixels.
struct Edge {
  int64_t x = 0, err = 0, den = 0, stepQ = 0, stepR = 0;

  void init(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int row) {
    int64_t dy = y1 - y0, dx = x1 - x0;
    den = kSub * dy;
    int64_t numer = x0 * dy + (int64_t{kSub} * row - y0) * dx;
    x = ceilDiv(numer, den);
    err = x * den - numer;
    int64_t add = kSub * dx;
    stepQ = floorDiv(add, den);
    stepR = add - stepQ * den;
  }
  void step() {
    x += stepQ;
    err -= stepR;
    if (err < 0) {
      err += den;
      ++x;
    }
  }
};

Interp toInterp(const float* a) {
  return {a[kZ], a[kQ], a[kU], a[kV], a[kD], a[kR], a[kG], a[kB], a[kA], a[kSR], a[kSG], a[kSB]};
}

bool isBilinear(uint32_t filter) {
  return filter != D3DFILTER_NEAREST && filter != D3DFILTER_MIPNEAREST;
}

constexpr float kZScale = 65535.0f;  // depth 0..1 to Z-buffer steps
constexpr float kMaxTexels = 4194304.0f;  // 2^22: u, v range kept so 1/256 texels fit 32 bits

}  // namespace

void Raster::prepare(const Vert& v, float uShift, float vShift, bool persp, float* out) const {
  float q = v.w;
  float u = std::min(v.u - uShift, kMaxTexels / float(k.texW)) * float(k.texW) * 256.0f;
  float t = std::min(v.v - vShift, kMaxTexels / float(k.texH)) * float(k.texH) * 256.0f;
  float m = persp ? q : 1.0f;
  out[kZ] = v.z * kZScale;
  out[kQ] = q;
  out[kU] = u * m;
  out[kV] = t * m;
  out[kD] = v.d * m;
  out[kR] = v.r;
  out[kG] = v.g;
  out[kB] = v.b;
  out[kA] = v.a;
  out[kSR] = v.sr;
  out[kSG] = v.sg;
  out[kSB] = v.sb;
}

void Raster::span(int y, int x0, int x1, const float* at, const Interp& step, SpanFn fn) {
  uint16_t* c = target.color + static_cast<ptrdiff_t>(y) * target.colorPitch + x0;
  uint16_t* z = target.z ? target.z + static_cast<ptrdiff_t>(y) * target.zPitch + x0 : nullptr;
  fn(k, step, c, z, x1 - x0, toInterp(at));
  stats->pixels += static_cast<uint64_t>(x1 - x0);
}

void Raster::pixel(float fx, float fy, const float* attrs) {
  fx = std::floor(fx + 0.5f);
  fy = std::floor(fy + 0.5f);
  if (!(fx >= float(left) && fx < float(right) && fy >= float(top) && fy < float(bottom))) return;
  SpanFn fn = selectSpan(tex, isBilinear(magFilter), false, blend);
  int x = static_cast<int>(fx);
  span(static_cast<int>(fy), x, x + 1, attrs, Interp{}, fn);
}

void Raster::point(const Vert& v) {
  float attrs[kAttrs];
  prepare(v, std::floor(v.u), std::floor(v.v), false, attrs);
  pixel(v.x, v.y, attrs);
}

// A line through both end pixels, one pixel per step along its longer axis; attributes are
// interpolated linearly in screen space. Only the steps that can land inside the scissor are
// walked.
void Raster::line(const Vert& a, const Vert& b) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float len = std::max(std::fabs(dx), std::fabs(dy));
  if (!(len < kMaxCoord)) return;  // beyond any screen (or NaN): nothing to draw
  int steps = static_cast<int>(std::ceil(len));
  // The part of the line within the scissor grown by a pixel (Liang-Barsky).
  float t0 = 0.0f, t1 = 1.0f;
  auto limit = [&](float p, float q) {  // keeps p t <= q
    if (p == 0.0f) return q >= 0.0f;
    float r = q / p;
    if (p < 0.0f) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    return t0 <= t1;
  };
  if (!(limit(-dx, a.x - float(left - 1)) && limit(dx, float(right) - a.x) &&
        limit(-dy, a.y - float(top - 1)) && limit(dy, float(bottom) - a.y)))
    return;
  float uShift = std::floor(std::min(a.u, b.u)), vShift = std::floor(std::min(a.v, b.v));
  float pa[kAttrs], pb[kAttrs], at[kAttrs];
  prepare(a, uShift, vShift, false, pa);
  prepare(b, uShift, vShift, false, pb);
  int first = static_cast<int>(std::floor(t0 * float(steps)));
  int last = static_cast<int>(std::ceil(t1 * float(steps)));
  for (int i = first; i <= last; ++i) {
    float t = steps ? float(i) / float(steps) : 0.0f;
    for (int j = 0; j < kAttrs; ++j) at[j] = pa[j] + (pb[j] - pa[j]) * t;
    pixel(a.x + dx * t, a.y + dy * t, at);
  }
}

void Raster::polygon(const Vert* v, int n) {
  float area = 0.0f;
  for (int i = 0; i < n; ++i) {
    const Vert& p = v[i];
    const Vert& q = v[(i + 1) % n];
    area += p.x * q.y - q.x * p.y;
  }
  // Screen y grows downward, so a positive area runs clockwise as seen.
  if ((cull == D3DCULL_CCW && area < 0.0f) || (cull == D3DCULL_CW && area > 0.0f)) return;
  if (fill == D3DFILL_POINT) {
    for (int i = 0; i < n; ++i) point(v[i]);
  } else if (fill == D3DFILL_WIREFRAME) {
    for (int i = 0; i < n; ++i) line(v[i], v[(i + 1) % n]);
  } else {
    for (int i = 1; i + 1 < n; ++i) triangle(v[0], v[i], v[i + 1]);
  }
}

void Raster::triangle(const Vert& a, const Vert& b, const Vert& c) {
  const Vert* vs[3] = {&a, &b, &c};
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    if (!(std::fabs(vs[i]->x) < kMaxCoord && std::fabs(vs[i]->y) < kMaxCoord)) return;
    X[i] = std::lrint(vs[i]->x * kSub);
    Y[i] = std::lrint(vs[i]->y * kSub);
  }
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return;

  // Sorted top to bottom (then left to right), so each edge is always walked the same way.
  int t = 0, m = 1, btm = 2;
  auto above = [&](int i, int j) { return Y[i] < Y[j] || (Y[i] == Y[j] && X[i] < X[j]); };
  if (above(m, t)) std::swap(m, t);
  if (above(btm, m)) std::swap(btm, m);
  if (above(m, t)) std::swap(m, t);
  int yTop = static_cast<int>(ceilDiv(Y[t], kSub)), yMid = static_cast<int>(ceilDiv(Y[m], kSub));
  int yBot = static_cast<int>(ceilDiv(Y[btm], kSub));
  int y0 = std::max(yTop, top), y1 = std::min(yBot, bottom);
  if (y0 >= y1) return;
  ++stats->triangles;

  // Attribute planes from the snapped positions.
  float uShift = 0.0f, vShift = 0.0f;
  bool bilinear = false;
  float fx[3], fy[3];
  for (int i = 0; i < 3; ++i) fx[i] = float(X[i]) / kSub, fy[i] = float(Y[i]) / kSub;
  float farea = float(area) / (kSub * kSub);
  if (tex != TexKind::None) {
    uShift = std::floor(std::min({a.u, b.u, c.u}));
    vShift = std::floor(std::min({a.v, b.v, c.v}));
    float texArea = std::fabs((b.u - a.u) * (c.v - a.v) - (c.u - a.u) * (b.v - a.v)) *
                    float(k.texW) * float(k.texH);
    bilinear = isBilinear(texArea > std::fabs(farea) ? minFilter : magFilter);
  }
  bool persp = perspective && (tex != TexKind::None || k.fogTable) &&
               !(a.w == b.w && b.w == c.w);
  float p[3][kAttrs];
  for (int i = 0; i < 3; ++i) prepare(*vs[i], uShift, vShift, persp, p[i]);
  float gx[kAttrs], gy[kAttrs];
  float ex1 = fx[1] - fx[0], ey1 = fy[1] - fy[0], ex2 = fx[2] - fx[0], ey2 = fy[2] - fy[0];
  for (int j = 0; j < kAttrs; ++j) {
    float d1 = p[1][j] - p[0][j], d2 = p[2][j] - p[0][j];
    gx[j] = (d1 * ey2 - d2 * ey1) / farea;
    gy[j] = (d2 * ex1 - d1 * ex2) / farea;
  }
  SpanFn fn = selectSpan(tex, bilinear, persp, blend);
  const Interp step = toInterp(gx);

  // Walk the long edge (top to bottom) against the two short ones.
  bool longLeft = (X[m] - X[t]) * (Y[btm] - Y[t]) - (X[btm] - X[t]) * (Y[m] - Y[t]) > 0;
  Edge lng, shrt;
  lng.init(X[t], Y[t], X[btm], Y[btm], y0);
  float at[kAttrs];
  auto rows = [&](int from, int to) {
    for (int y = from; y < to; ++y, lng.step(), shrt.step()) {
      int64_t xl = longLeft ? lng.x : shrt.x, xr = longLeft ? shrt.x : lng.x;
      int l = static_cast<int>(std::max<int64_t>(xl, left));
      int r = static_cast<int>(std::min<int64_t>(xr, right));
      if (l >= r) continue;
      float ox = float(l) - fx[0], oy = float(y) - fy[0];
      for (int j = 0; j < kAttrs; ++j) at[j] = p[0][j] + gx[j] * ox + gy[j] * oy;
      span(y, l, r, at, step, fn);
    }
  };
  int upperEnd = std::min(yMid, y1);
  if (y0 < upperEnd) {
    shrt.init(X[t], Y[t], X[m], Y[m], y0);
    rows(y0, upperEnd);
  }
  int lowerStart = std::max(yMid, y0);
  if (lowerStart < y1) {
    shrt.init(X[m], Y[m], X[btm], Y[btm], lowerStart);
    rows(lowerStart, y1);
  }
}

}  // namespace plat::raster::detail
