// Screen-space setup: culling and fill mode per polygon, triangle edges walked row by row in
// exact integer arithmetic, attribute planes, and the lines and points of the other fill modes.
// Pixel centres lie on whole coordinates. A pixel belongs to a triangle when its centre is
// inside, or on a left or top edge (the top-left rule), so triangles sharing an edge neither
// overlap nor leave gaps.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/raster_internal.h"

namespace plat::raster::detail {
namespace {

constexpr int kSubBits = 4, kSub = 1 << kSubBits;  // vertex positions snap to 1/16 pixel
// Clipping keeps vertices near the screen; anything further (or NaN) is not drawn, so the
// integer edge arithmetic cannot overflow.
constexpr float kMaxCoord = 1048576.0f;

int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }
// The first whole pixel at or after a, in 1/16 pixels: the shift rounds down, as floorDiv does.
int64_t ceilPixel(int64_t a) { return (a + kSub - 1) >> kSubBits; }

// One edge from (x0, y0) down to (x1, y1), in 1/16 pixels: for each row, the first pixel
// whose centre is at or right of the edge. Bresenham-style, so every triangle sharing the edge
// finds the same pixels. Set up in 64 bits; what the walk keeps fits in 32: den is 16 times
// the edge's height, err and stepR stay below it, stepQ is at most 16 times its width, and x
// stays between its ends.
struct Edge {
  int x = 0, err = 0, den = 0, stepQ = 0, stepR = 0;

  void init(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int row) {
    int64_t dy = y1 - y0, dx = x1 - x0;
    int64_t d = kSub * dy;
    int64_t numer = x0 * dy + (int64_t{kSub} * row - y0) * dx;
    int64_t q = ceilDiv(numer, d);
    x = static_cast<int>(q);
    err = static_cast<int>(q * d - numer);
    den = static_cast<int>(d);
    int64_t add = kSub * dx;
    int64_t quotient = floorDiv(add, d);
    stepQ = static_cast<int>(quotient);
    stepR = static_cast<int>(add - quotient * d);
  }
};
constexpr double kMaxDen = 2.0 * kMaxCoord * kSub * kSub;  // 16 times the tallest edge, in 1/16 pixels
static_assert(2 * kMaxDen < 2147483648.0, "err + den and the steps fit in 32 bits");

// Two edges in the first two 32-bit lanes, the left in lane 0, stepped together.
__m128i lanes(const Edge& l, const Edge& r, int Edge::*field) {
  return _mm_unpacklo_epi32(_mm_cvtsi32_si128(l.*field), _mm_cvtsi32_si128(r.*field));
}
int lane0(__m128i v) { return _mm_cvtsi128_si32(v); }
int lane1(__m128i v) { return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 1)); }
__m128i twice(__m128i v) { return _mm_unpacklo_epi64(v, v); }

// One step of the edges in x and err by stepQ + stepR / den, for each lane. Branch-free: the
// carry depends on the data, so a branch would often mispredict.
void step(__m128i& x, __m128i& err, __m128i stepQ, __m128i stepR, __m128i den) {
  x = _mm_add_epi32(x, stepQ);
  err = _mm_sub_epi32(err, stepR);
  const __m128i borrow = _mm_srai_epi32(err, 31);  // -1 where err went below zero
  err = _mm_add_epi32(err, _mm_and_si128(den, borrow));
  x = _mm_sub_epi32(x, borrow);
}

// Lane by lane: the larger and the smaller of a and b (SSE2 has no 32-bit min and max).
__m128i larger(__m128i a, __m128i b) {
  const __m128i m = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
__m128i smaller(__m128i a, __m128i b) {
  const __m128i m = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(m, b), _mm_andnot_si128(m, a));
}

// The spans of `rows` rows between the edges l and r, cut to [lo, hi), written from out on;
// returns the end. The edges move on past them. Every row starts at hi or before, empty or
// not (and lo may pass hi: the viewport lies off the target).
// Without Clamp the caller knows every edge stays inside [lo, hi], and each row's pair of
// lanes is its span as it stands.
// Rows go two at a time: lanes 0 and 1 hold a row's edges and lanes 2 and 3 the next row's,
// stepped by two rows at once. Two rows' step, 2 (stepQ + stepR / den), is one step with a
// quotient and remainder of its own, so both ways give the same edges.
template <bool Clamp>
Span* walk(Edge& l, Edge& r, int rows, int lo, int hi, Span* out) {
  static_assert(sizeof(Span) == 8 && offsetof(Span, x0) == 0 && offsetof(Span, x1) == 4);
  __m128i x = lanes(l, r, &Edge::x), err = lanes(l, r, &Edge::err);
  const __m128i stepQ = lanes(l, r, &Edge::stepQ), stepR = lanes(l, r, &Edge::stepR), den = lanes(l, r, &Edge::den);
  const __m128i low = Clamp ? _mm_setr_epi32(lo, INT32_MIN, lo, INT32_MIN) : __m128i{}, high = _mm_set1_epi32(hi);
  auto put = [&](__m128i edges) { return Clamp ? smaller(larger(edges, low), high) : edges; };
  if (rows >= 2) {
    // 2 stepR < 2 den, so one carry settles it (the remainder stays below den).
    const __m128i r2 = _mm_add_epi32(stepR, stepR);
    const __m128i carry = _mm_cmpgt_epi32(den, r2);  // -1 where no carry
    const __m128i q2 = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(stepQ, stepQ), _mm_set1_epi32(1)),
                                     _mm_and_si128(carry, _mm_set1_epi32(1)));
    const __m128i rem2 = _mm_sub_epi32(r2, _mm_andnot_si128(carry, den));
    __m128i nextX = x, nextErr = err;
    step(nextX, nextErr, stepQ, stepR, den);
    __m128i xx = _mm_unpacklo_epi64(x, nextX), ee = _mm_unpacklo_epi64(err, nextErr);
    const __m128i q4 = twice(q2), r4 = twice(rem2), d4 = twice(den);
    for (Span* end = out + (rows & ~1); out < end; out += 2) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), put(xx));
      step(xx, ee, q4, r4, d4);
    }
    x = xx, err = ee;  // lanes 0 and 1: the next row
  }
  if (rows & 1) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out++), put(x));
    step(x, err, stepQ, stepR, den);
  }
  l.x = lane0(x), r.x = lane1(x);
  l.err = lane0(err), r.err = lane1(err);
  return out;
}

bool isBilinear(uint32_t filter) {
  return filter != D3DFILTER_NEAREST && filter != D3DFILTER_MIPNEAREST;
}

constexpr float kZScale = 65535.0f;  // depth 0..1 to Z-buffer steps
constexpr float kMaxTexels = 4194304.0f;  // 2^22: u, v range kept so 1/256 texels fit 32 bits

// x rounded to an integer as the current rounding mode does (to nearest), as lrint does.
int64_t roundToInt(float x) { return _mm_cvtss_si64(_mm_set_ss(x)); }

}  // namespace

void Raster::begin() {
  for (int bi = 0; bi < 2; ++bi)
    for (int p = 0; p < 2; ++p) fills[bi][p] = selectFill(k, tex, bi, p, blend, avx2, avx512);
  uLimit = kMaxTexels / float(k.texW);
  vLimit = kMaxTexels / float(k.texH);
  countTop = top;
}

void Raster::prepare(const Vert& v, float uShift, float vShift, bool persp, float* out) const {
  float q = v.w;
  float u = std::min(v.u - uShift, uLimit) * float(k.texW) * 256.0f;
  float t = std::min(v.v - vShift, vLimit) * float(k.texH) * 256.0f;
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

void Raster::draw(FillFn fn, const Planes& p, int y0) {
  stats->pixels += fn(k, target, p, y0, spans_.data(), spanCount_);
}

void Raster::pixel(float fx, float fy, const float* attrs) {
  fx = std::floor(fx + 0.5f);
  fy = std::floor(fy + 0.5f);
  if (!(fx >= float(left) && fx < float(right) && fy >= float(top) && fy < float(bottom))) return;
  Planes p{};
  std::copy_n(attrs, kAttrs, p.at);
  p.x0 = fx, p.y0 = fy;
  int x = static_cast<int>(fx);
  if (spans_.empty()) spans_.resize(1);
  spans_[0] = {x, x + 1};
  spanCount_ = 1;
  draw(fills[isBilinear(magFilter)][false], p, static_cast<int>(fy));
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

namespace {
// Twice the signed area of the polygon of n vertices at(0), at(1), ...
template <class At>
float signedArea(At at, int n) {
  float area = 0.0f;
  for (int i = 0; i < n; ++i) {
    const Vert& p = at(i);
    const Vert& q = at(i + 1 < n ? i + 1 : 0);
    area += p.x * q.y - q.x * p.y;
  }
  return area;
}
// Screen y grows downward, so a positive area runs clockwise as seen.
bool culledBy(uint32_t cull, float area) {
  return (cull == D3DCULL_CCW && area < 0.0f) || (cull == D3DCULL_CW && area > 0.0f);
}
}  // namespace

bool Raster::culled(const Vert* v, int n) const {
  return culledBy(cull, signedArea([v](int i) -> const Vert& { return v[i]; }, n));
}

bool Raster::culled(const Vert& a, const Vert& b, const Vert& c) const {
  const Vert* v[3] = {&a, &b, &c};
  return culledBy(cull, signedArea([&v](int i) -> const Vert& { return *v[i]; }, 3));
}

void Raster::fillPolygon(const Vert* v, int n) {
  if (fill == D3DFILL_POINT) {
    for (int i = 0; i < n; ++i) point(v[i]);
  } else if (fill == D3DFILL_WIREFRAME) {
    for (int i = 0; i < n; ++i) line(v[i], v[i + 1 < n ? i + 1 : 0]);
  } else {
    for (int i = 1; i + 1 < n; ++i) triangle(v[0], v[i], v[i + 1]);
  }
}

void Raster::triangle(const Vert& a, const Vert& b, const Vert& c) {
  const Vert* vs[3] = {&a, &b, &c};
  int64_t X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    if (!(std::fabs(vs[i]->x) < kMaxCoord && std::fabs(vs[i]->y) < kMaxCoord)) return;
    X[i] = roundToInt(vs[i]->x * kSub);
    Y[i] = roundToInt(vs[i]->y * kSub);
  }
  int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
  if (area == 0) return;

  // Sorted top to bottom (then left to right), so each edge is always walked the same way.
  int t = 0, m = 1, btm = 2;
  auto above = [&](int i, int j) { return Y[i] < Y[j] || (Y[i] == Y[j] && X[i] < X[j]); };
  if (above(m, t)) std::swap(m, t);
  if (above(btm, m)) std::swap(btm, m);
  if (above(m, t)) std::swap(m, t);
  int yTop = static_cast<int>(ceilPixel(Y[t])), yMid = static_cast<int>(ceilPixel(Y[m]));
  int yBot = static_cast<int>(ceilPixel(Y[btm]));
  int y0 = std::max(yTop, top), y1 = std::min(yBot, bottom);
  if (y0 >= y1) return;
  if (std::max(yTop, countTop) >= top) ++stats->triangles;  // once, in the band of its first row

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
  Planes planes;
  std::copy_n(p[0], kAttrs, planes.at);
  planes.x0 = fx[0], planes.y0 = fy[0];
  // Four attributes at a time; the same operations as one at a time.
  const __m128 ex1 = _mm_set1_ps(fx[1] - fx[0]), ey1 = _mm_set1_ps(fy[1] - fy[0]);
  const __m128 ex2 = _mm_set1_ps(fx[2] - fx[0]), ey2 = _mm_set1_ps(fy[2] - fy[0]), perArea = _mm_set1_ps(1.0f / farea);
  static_assert(kAttrs % 4 == 0);
  for (int j = 0; j < kAttrs; j += 4) {
    __m128 p0 = _mm_loadu_ps(p[0] + j);
    __m128 d1 = _mm_sub_ps(_mm_loadu_ps(p[1] + j), p0), d2 = _mm_sub_ps(_mm_loadu_ps(p[2] + j), p0);
    _mm_storeu_ps(planes.dx + j, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d1, ey2), _mm_mul_ps(d2, ey1)), perArea));
    _mm_storeu_ps(planes.dy + j, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(d2, ex1), _mm_mul_ps(d1, ex2)), perArea));
  }

  // Walk the long edge (top to bottom) against the two short ones.
  bool longLeft = (X[m] - X[t]) * (Y[btm] - Y[t]) - (X[btm] - X[t]) * (Y[m] - Y[t]) > 0;
  Edge lng, shrt;
  lng.init(X[t], Y[t], X[btm], Y[btm], y0);
  Edge& leftEdge = longLeft ? lng : shrt;
  Edge& rightEdge = longLeft ? shrt : lng;
  if (spans_.size() < size_t(y1 - y0)) spans_.resize(size_t(y1 - y0));
  Span* out = spans_.data();
  // The edges' pixels lie between those of the leftmost and rightmost corners.
  const int64_t xMin = ceilPixel(std::min({X[0], X[1], X[2]}));
  const int64_t xMax = ceilPixel(std::max({X[0], X[1], X[2]}));
  const bool inside = xMin >= left && xMax <= right;
  auto rows = [&](int from, int to) {
    out = inside ? walk<false>(leftEdge, rightEdge, to - from, left, right, out)
                 : walk<true>(leftEdge, rightEdge, to - from, left, right, out);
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
  spanCount_ = size_t(out - spans_.data());
  draw(fills[bilinear][persp], planes, y0);
}

}  // namespace plat::raster::detail
