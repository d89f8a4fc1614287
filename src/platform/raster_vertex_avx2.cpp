// The vertex stage for processors with AVX2: eight vertices at a time, one in each lane. Every
// lane takes the operations the scalar stage (raster_pipeline.cpp, raster_light.cpp,
// raster_clip.cpp) takes, in the same order and with no fused multiply-add, so every float
// comes out bit for bit the same. Where the scalar code skips a light for a vertex, its lane
// is masked out of the sums; the powers of spot falloff and specular highlights, which have no
// exact vector form, are taken lane by lane with std::pow wherever the scalar code calls it.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "platform/raster_internal.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

namespace plat::raster::detail {
namespace {

// Every helper inlines into the block loop, its vectors kept in registers.
#define VERTEX_INLINE [[gnu::always_inline]] inline

using F = __m256;
using I = __m256i;

VERTEX_INLINE F set1(float x) { return _mm256_set1_ps(x); }
VERTEX_INLINE F add(F a, F b) { return _mm256_add_ps(a, b); }
VERTEX_INLINE F sub(F a, F b) { return _mm256_sub_ps(a, b); }
VERTEX_INLINE F mul(F a, F b) { return _mm256_mul_ps(a, b); }
VERTEX_INLINE F div(F a, F b) { return _mm256_div_ps(a, b); }
VERTEX_INLINE F and_(F a, F b) { return _mm256_and_ps(a, b); }
VERTEX_INLINE F andnot(F a, F b) { return _mm256_andnot_ps(a, b); }  // b and not a
VERTEX_INLINE F gt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
VERTEX_INLINE F lt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
VERTEX_INLINE F notLe(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NLE_UQ); }  // !(a <= b)
VERTEX_INLINE F notGe(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_NGE_UQ); }  // !(a >= b)
VERTEX_INLINE F select(F mask, F a, F b) { return _mm256_blendv_ps(b, a, mask); }
VERTEX_INLINE bool none(F mask) { return _mm256_movemask_ps(mask) == 0; }
VERTEX_INLINE int bits(F mask) { return _mm256_movemask_ps(mask); }

struct V3 {
  F x, y, z;
};
VERTEX_INLINE V3 splat(const D3DVECTOR& v) { return {set1(v.x), set1(v.y), set1(v.z)}; }
VERTEX_INLINE F dot(const V3& a, const V3& b) { return add(add(mul(a.x, b.x), mul(a.y, b.y)), mul(a.z, b.z)); }
VERTEX_INLINE V3 sub(const V3& a, const V3& b) { return {sub(a.x, b.x), sub(a.y, b.y), sub(a.z, b.z)}; }
VERTEX_INLINE V3 scale(const V3& a, F s) { return {mul(a.x, s), mul(a.y, s), mul(a.z, s)}; }

// x > 0 ? (x < 1 ? x : 1) : 0, NaN as 0.
VERTEX_INLINE F clamp01(F x) {
  const F one = set1(1.0f);
  return and_(select(lt(x, one), x, one), gt(x, _mm256_setzero_ps()));
}

// As normalise: the lanes whose vector has a length that is neither zero nor infinite (or NaN),
// and those made unit; what the others hold is never used.
VERTEX_INLINE F normalise(V3& v) {
  F len = _mm256_sqrt_ps(dot(v, v));
  F ok = and_(gt(len, _mm256_setzero_ps()), lt(len, set1(INFINITY)));
  v = scale(v, div(set1(1.0f), len));
  return ok;
}

// As toByte.
VERTEX_INLINE F toByte(F x) {
  return _mm256_round_ps(add(mul(clamp01(x), set1(255.0f)), set1(0.5f)), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// Row vector (x, y, z, 1) times column j of m.
VERTEX_INLINE F column(const V3& p, const D3DMATRIX& m, int j) {
  return add(add(add(mul(p.x, set1(m.m[0][j])), mul(p.y, set1(m.m[1][j]))), mul(p.z, set1(m.m[2][j]))),
             set1(m.m[3][j]));
}
VERTEX_INLINE V3 transformPoint(const V3& p, const D3DMATRIX& m) {
  return {column(p, m, 0), column(p, m, 1), column(p, m, 2)};
}
VERTEX_INLINE F normalColumn(const V3& n, const D3DMATRIX& m, int j) {
  return add(add(mul(n.x, set1(m.m[0][j])), mul(n.y, set1(m.m[1][j]))), mul(n.z, set1(m.m[2][j])));
}
VERTEX_INLINE V3 transformNormal(const V3& n, const D3DMATRIX& m) {
  return {normalColumn(n, m, 0), normalColumn(n, m, 1), normalColumn(n, m, 2)};
}

// base * pow(t, e) in the lanes of mask (std::pow lane by lane, as the scalar code has it);
// base elsewhere.
F timesPower(F base, F t, float e, F mask) {
  alignas(32) float b[8], x[8];
  _mm256_store_ps(b, base);
  _mm256_store_ps(x, t);
  for (int m = bits(mask); m; m &= m - 1) {
    int i = __builtin_ctz(unsigned(m));
    b[i] *= std::pow(x[i], e);
  }
  return _mm256_load_ps(b);
}

// The 8 x 8 transpose: row i of the result is column i of rows.
VERTEX_INLINE void transpose(F r[8]) {
  F t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  F t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  F t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  F t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  F s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  F s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  F s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  F s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  r[0] = _mm256_permute2f128_ps(s0, s4, 0x20), r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
  r[2] = _mm256_permute2f128_ps(s2, s6, 0x20), r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
  r[4] = _mm256_permute2f128_ps(s0, s4, 0x31), r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
  r[6] = _mm256_permute2f128_ps(s2, s6, 0x31), r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// Eight vertices' fields, a field a vector, in the order of Vert.
struct Lanes {
  F x, y, z, w, r, g, b, a, sr, sg, sb, u, v, d;
};

// As Lighting::shade, for the world-space positions p and normals n.
// live: the lanes that hold vertices.
VERTEX_INLINE void shade(const Lighting& lit, const V3& p, const V3& n, F live, Lanes& out) {
  const F zero = _mm256_setzero_ps(), one = set1(1.0f);
  F dif[3] = {set1(lit.base[0]), set1(lit.base[1]), set1(lit.base[2])};
  F spe[3] = {zero, zero, zero};
  V3 toEye = sub(splat(lit.eye), p);
  F eyeOk = lit.specular ? normalise(toEye) : zero;
  for (const LightSetup& l : lit.lights) {
    V3 L = splat(l.toLight);
    F att = one;
    F keep = live;
    if (l.type == D3DLIGHT_POINT || l.type == D3DLIGHT_SPOT) {
      L = sub(splat(l.position), p);
      F dist = _mm256_sqrt_ps(dot(L, L));
      F range = set1(l.range);
      // dist > range, or normalise(L) failing (its length is dist).
      keep = andnot(gt(dist, range), and_(gt(dist, zero), lt(dist, set1(INFINITY))));
      if (none(keep)) continue;
      L = scale(L, div(one, dist));
      F dn = div(sub(range, dist), range);
      att = add(add(set1(l.att0), mul(set1(l.att1), dn)), mul(mul(set1(l.att2), dn), dn));
      if (l.type == D3DLIGHT_SPOT) {
        F rho = _mm256_xor_ps(dot(L, splat(l.spotAxis)), set1(-0.0f));
        F cosOuter = set1(l.cosOuter), cosInner = set1(l.cosInner);
        keep = and_(keep, notLe(rho, cosOuter));
        if (none(keep)) continue;
        F edge = and_(keep, lt(rho, cosInner));
        if (!none(edge)) att = timesPower(att, div(sub(rho, cosOuter), sub(cosInner, cosOuter)), l.falloff, edge);
      }
    }
    F ndl = dot(n, L);
    keep = and_(keep, gt(ndl, zero));
    if (none(keep)) continue;
    F an = mul(att, ndl);
    for (int c = 0; c < 3; ++c) dif[c] = select(keep, add(dif[c], mul(an, set1(l.diffuse[c]))), dif[c]);
    if (!l.specularOn) continue;
    keep = and_(keep, eyeOk);
    if (none(keep)) continue;
    V3 h = {add(L.x, toEye.x), add(L.y, toEye.y), add(L.z, toEye.z)};
    keep = and_(keep, normalise(h));
    if (none(keep)) continue;
    F ndh = dot(n, h);
    keep = and_(keep, gt(ndh, zero));
    if (none(keep)) continue;
    F f = timesPower(att, ndh, lit.power, keep);
    for (int c = 0; c < 3; ++c) spe[c] = select(keep, add(spe[c], mul(f, set1(l.specular[c]))), spe[c]);
  }
  out.r = toByte(dif[0]);
  out.g = toByte(dif[1]);
  out.b = toByte(dif[2]);
  out.a = set1(lit.alpha);
  out.sr = toByte(spe[0]);
  out.sg = toByte(spe[1]);
  out.sb = toByte(spe[2]);
}

// As setColours: the bytes of 0xAARRGGBB colour and specular words.
VERTEX_INLINE F byte(F word, int shift) {
  I v = _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(word), shift), _mm256_set1_epi32(255));
  return _mm256_cvtepi32_ps(v);
}
VERTEX_INLINE void colours(F colour, F specular, Lanes& out) {
  out.r = byte(colour, 16), out.g = byte(colour, 8), out.b = byte(colour, 0), out.a = byte(colour, 24);
  out.sr = byte(specular, 16), out.sg = byte(specular, 8), out.sb = byte(specular, 0);
}

// Clip position and fog depth, as the scalar stage's.
VERTEX_INLINE void position(const VertexSetup& s, const V3& p, Lanes& out) {
  out.x = column(p, s.all, 0), out.y = column(p, s.all, 1), out.z = column(p, s.all, 2), out.w = column(p, s.all, 3);
  out.d = _mm256_setzero_ps();
  if (s.fog) {
    V3 e = transformPoint(p, s.worldView);
    out.d = s.rangeFog ? _mm256_sqrt_ps(dot(e, e)) : e.z;
  }
}

// As clipCodes, a lane's codes in its 32 bits.
VERTEX_INLINE I clipCodes(const ViewMap& m, const Lanes& v) {
  const F zero = _mm256_setzero_ps();
  const F d[kClipPlanes] = {sub(v.x, mul(set1(m.xMin), v.w)),
                            sub(mul(set1(m.xMax), v.w), v.x),
                            sub(mul(set1(m.yMax), v.w), v.y),
                            sub(v.y, mul(set1(m.yMin), v.w)),
                            sub(v.z, mul(set1(m.zLo), v.w)),
                            sub(mul(set1(m.zHi), v.w), v.z),
                            sub(v.w, set1(kMinW))};
  I codes = _mm256_setzero_si256();
  for (int p = 0; p < kClipPlanes; ++p)
    codes = _mm256_or_si256(codes, _mm256_and_si256(_mm256_castps_si256(notGe(d[p], zero)), _mm256_set1_epi32(1 << p)));
  return _mm256_and_si256(codes, _mm256_set1_epi32(m.planes));
}

// As project: x, y, z, w on screen.
VERTEX_INLINE void project(const ViewMap& m, Lanes& v) {
  F q = div(set1(1.0f), v.w);
  v.x = add(set1(m.offX), mul(mul(v.x, q), set1(m.scaleX)));
  v.y = add(set1(m.offY), mul(mul(v.y, q), set1(m.scaleY)));
  v.z = clamp01(mul(sub(mul(v.z, q), set1(m.zMin)), set1(m.zScale)));
  v.w = q;
}

// A vertex from its first eight fields and the six after them (the first six of tail).
VERTEX_INLINE void put(Vert* to, F head, F tail) {
  float* o = &to->x;
  _mm256_storeu_ps(o, head);
  _mm_storeu_ps(o + 8, _mm256_castps256_ps128(tail));
  _mm_storel_pi(reinterpret_cast<__m64*>(o + 12), _mm256_extractf128_ps(tail, 1));
}

// Eight vertices (n of them live) from in, 32 bytes each, into clip, screen and codes.
VERTEX_INLINE void block(const VertexSetup& s, uint32_t vertexType, const uint8_t* in, int n, Vert* clip, Vert* screen,
                         uint8_t* codes) {
  F f[8];
  for (int i = 0; i < 8; ++i) f[i] = _mm256_loadu_ps(reinterpret_cast<const float*>(in + 32 * i));
  transpose(f);  // f[k]: field k of the eight vertices
  Lanes v;
  if (vertexType == D3DVT_VERTEX) {
    V3 p = {f[0], f[1], f[2]};
    position(s, p, v);
    const F live =
        _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    shade(*s.lighting, transformPoint(p, s.world), transformNormal({f[3], f[4], f[5]}, s.world), live, v);
    v.u = f[6], v.v = f[7];
  } else if (vertexType == D3DVT_LVERTEX) {
    position(s, {f[0], f[1], f[2]}, v);
    colours(f[4], f[5], v);
    v.u = f[6], v.v = f[7];
  } else {
    const F one = set1(1.0f), rhw = f[3];
    F wv = select(and_(gt(rhw, _mm256_setzero_ps()), lt(rhw, set1(INFINITY))), div(one, rhw), one);
    v.x = mul(f[0], wv), v.y = mul(f[1], wv), v.z = mul(f[2], wv), v.w = wv;
    colours(f[4], f[5], v);
    v.u = f[6], v.v = f[7], v.d = wv;
  }
  alignas(32) int32_t c[8];
  _mm256_store_si256(reinterpret_cast<I*>(c), clipCodes(*s.map, v));
  F head[8] = {v.x, v.y, v.z, v.w, v.r, v.g, v.b, v.a};
  F tail[8] = {v.sr, v.sg, v.sb, v.u, v.v, v.d, v.d, v.d};
  transpose(head);
  transpose(tail);
  Lanes sv = v;
  project(*s.map, sv);
  F shead[8] = {sv.x, sv.y, sv.z, sv.w, v.r, v.g, v.b, v.a};
  transpose(shead);
  for (int i = 0; i < n; ++i) {
    put(clip + i, head[i], tail[i]);
    codes[i] = uint8_t(c[i]);
    if (c[i] == 0) put(screen + i, shead[i], tail[i]);
  }
}

}  // namespace

void vertexStageAvx2(const VertexSetup& s, uint32_t vertexType, const uint8_t* bytes, uint32_t count, Vert* clip,
                     Vert* screen, uint8_t* codes) {
  static_assert(sizeof(Vert) == 14 * sizeof(float));
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) block(s, vertexType, bytes + size_t{i} * 32, 8, clip + i, screen + i, codes + i);
  if (i < count) {
    alignas(32) uint8_t rest[8 * 32] = {};
    std::memcpy(rest, bytes + size_t{i} * 32, size_t{count - i} * 32);
    block(s, vertexType, rest, int(count - i), clip + i, screen + i, codes + i);
  }
}

}  // namespace plat::raster::detail

#undef VERTEX_INLINE

#if defined(__clang__)
#pragma clang attribute pop
#endif
