// Homogeneous clipping and projection, and the few matrix operations the pipeline needs.
// An intersection is always computed from the inside vertex toward the outside one, so two
// triangles sharing a clipped edge get bit-identical new vertices and still meet exactly.
#include <algorithm>

#include "platform/raster_internal.h"

namespace plat::raster::detail {
namespace {

// Blends all fourteen attributes in homogeneous space, before the divide by w, where they still
// vary linearly along an edge.
Vert lerp(const Vert& a, const Vert& b, float t) {
  auto mix = [t](float x, float y) { return x + (y - x) * t; };
  return {mix(a.x, b.x),   mix(a.y, b.y),   mix(a.z, b.z),   mix(a.w, b.w), mix(a.r, b.r),
          mix(a.g, b.g),   mix(a.b, b.b),   mix(a.a, b.a),   mix(a.sr, b.sr), mix(a.sg, b.sg),
          mix(a.sb, b.sb), mix(a.u, b.u),   mix(a.v, b.v),   mix(a.d, b.d)};
}

// With dIn at least 0 and dOut below 0 the divisor is positive: distances 3 and -1 give t = 0.75.
Vert intersect(const Vert& in, const Vert& out, float dIn, float dOut) {
  return lerp(in, out, dIn / (dIn - dOut));
}

}  // namespace

// Distance is positive or zero inside. Bounds are multiplied by w instead of dividing by it, so w
// may still be zero or negative here: xMax 1, w 2, x 3 gives -1, outside.
float planeDistance(const ViewMap& m, int plane, const Vert& v) {
  switch (plane) {
    case 0: return v.x - m.xMin * v.w;
    case 1: return m.xMax * v.w - v.x;
    case 2: return m.yMax * v.w - v.y;
    case 3: return v.y - m.yMin * v.w;
    case 4: return v.z - m.zLo * v.w;
    case 5: return m.zHi * v.w - v.z;
    default: return v.w - kMinW;
  }
}

uint8_t clipCodes(const ViewMap& map, const Vert& v) {
  uint8_t codes = 0;
  // The negated comparison also marks a NaN distance as outside.
  for (int p = 0; p < kClipPlanes; ++p)
    if (!(planeDistance(map, p, v) >= 0.0f)) codes |= static_cast<uint8_t>(1u << p);
  return codes & map.planes;
}

// Planes missing from codes are skipped, so codes must cover those any vertex fails. The first
// pass writes out while reading in, so these must not overlap. A convex polygon gains at most one
// vertex per plane.
int clipPolygon(const ViewMap& map, uint8_t codes, const Vert* in, int n, Vert* out,
                Vert* scratch) {
  const Vert* src = in;
  Vert* bufs[2] = {out, scratch};
  int which = 0;
  for (int p = 0; p < kClipPlanes; ++p) {
    if (!(codes & (1u << p))) continue;
    Vert* dst = bufs[which];
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const Vert& cur = src[i];
      const Vert& nxt = src[i + 1 < n ? i + 1 : 0];
      float dc = planeDistance(map, p, cur), dn = planeDistance(map, p, nxt);
      bool curIn = dc >= 0.0f, nxtIn = dn >= 0.0f;
      if (curIn) dst[m++] = cur;
      // With only the third of three vertices outside, the passes emit first, second and two
      // intersections: four vertices.
      if (curIn != nxtIn) dst[m++] = curIn ? intersect(cur, nxt, dc, dn) : intersect(nxt, cur, dn, dc);
    }
    n = m;
    if (n < 3) return 0;
    src = dst;
    which ^= 1;
  }
  // After an even number of passes the result lies in scratch, or still in the input if none ran.
  if (src != out) std::copy(src, src + n, out);
  return n;
}

bool clipLine(const ViewMap& map, uint8_t codes, Vert& a, Vert& b) {
  float t0 = 0.0f, t1 = 1.0f;
  for (int p = 0; p < kClipPlanes; ++p) {
    if (!(codes & (1u << p))) continue;
    float da = planeDistance(map, p, a), db = planeDistance(map, p, b);
    bool aIn = da >= 0.0f, bIn = db >= 0.0f;
    if (!aIn && !bIn) return false;
    // Both parameters run from the original a to b: distances -1 and 3 give an entry at 0.25.
    if (!aIn) t0 = std::max(t0, da / (da - db));
    if (!bIn) t1 = std::min(t1, da / (da - db));
  }
  if (!(t0 <= t1)) return false;
  Vert na = lerp(a, b, t0), nb = lerp(a, b, t1);
  a = na;
  b = nb;
  return true;
}

// Needs a nonzero w and must run once per vertex, since w holds 1/w afterwards.
void project(const ViewMap& map, Vert& v) {
  float q = 1.0f / v.w;
  v.x = map.offX + v.x * q * map.scaleX;
  v.y = map.offY + v.y * q * map.scaleY;
  float z = (v.z * q - map.zMin) * map.zScale;
  v.z = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
  v.w = q;
}

// Vectors are rows, so the product applies a first, then b.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
  return r;
}

void transformHomogeneous(const D3DVECTOR& p, const D3DMATRIX& m, float out[4]) {
  for (int j = 0; j < 4; ++j)
    out[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
}

// Drops the fourth component without dividing by it, which suits affine matrices.
D3DVECTOR transformPoint(const D3DVECTOR& p, const D3DMATRIX& m) {
  float h[4];
  transformHomogeneous(p, m, h);
  return {h[0], h[1], h[2]};
}

// Row 3, the translation, is left out, and the result is not renormalised.
D3DVECTOR transformNormal(const D3DVECTOR& n, const D3DMATRIX& m) {
  return {n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0],
          n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1],
          n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2]};
}

}  // namespace plat::raster::detail
