// The pixel loops: one span of one row, instantiated per texture format, filter, perspective
// and blend pair. Pixels go four at a time through the compiler's generic vector types (plain
// SSE2 on the baseline target); only the texel fetch works lane by lane. Depth, colour key,
// texture blend, specular, alpha test and fog are branches per group of four on draw
// constants, which predict well.
#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/raster_internal.h"

namespace plat::raster::detail {
namespace {

// Per-pixel helpers must inline into the span loops.
#define RASTER_INLINE [[gnu::always_inline]] inline

typedef float f4 __attribute__((vector_size(16)));
typedef int32_t i4 __attribute__((vector_size(16)));
typedef uint32_t u4 __attribute__((vector_size(16)));
typedef uint16_t w4 __attribute__((vector_size(8)));

template <class V, class S>
RASTER_INLINE V splat(S s) {
  return V{} + s;
}

// NaN-safe float clamp: a NaN lane reads as lo.
RASTER_INLINE f4 clampf4(f4 x, float lo, float hi) {
  x = x > lo ? x : splat<f4>(lo);
  return x < hi ? x : splat<f4>(hi);
}

RASTER_INLINE i4 toInt(f4 x) { return __builtin_convertvector(x, i4); }
RASTER_INLINE f4 toFloat(i4 x) { return __builtin_convertvector(x, f4); }
RASTER_INLINE i4 min255(i4 x) { return x > 255 ? splat<i4>(255) : x; }

RASTER_INLINE i4 to256(i4 x) { return x + (x >> 7); }

// (a * b + 128) >> 8 for 0..65535 products, so a white texel times a colour gives the colour
// and a texel times white gives the texel. Baseline vector hardware has no 32-bit integer
// multiply, but floats hold these products exactly.
RASTER_INLINE i4 mul8(i4 a, i4 b) { return toInt(toFloat(a) * toFloat(b) * (1.0f / 256.0f) + 0.5f); }

// (a f + b (256 - f) + 128) >> 8: from b (f = 0) to a (f = 256), one rounding for the sum.
RASTER_INLINE i4 mix8(i4 a, i4 b, f4 f) {
  return toInt((toFloat(a) * f + toFloat(b) * (256.0f - f)) * (1.0f / 256.0f) + 0.5f);
}

RASTER_INLINE bool none(i4 m) { return (m[0] | m[1] | m[2] | m[3]) == 0; }

// Lanes of a colour interpolant as 0..255.
RASTER_INLINE i4 channel4(float start, float step, f4 fi) {
  return toInt(clampf4(start + fi * step, 0.0f, 255.0f));
}

// Texture coordinates in 1/256 texels, safe for any value.
RASTER_INLINE i4 toFixed4(f4 f) {
  constexpr float kLimit = 1073741824.0f;
  return toInt(clampf4(f, -kLimit, kLimit));
}

// Depth in Z-buffer steps, biased toward the eye and held to the buffer's range.
RASTER_INLINE i4 depth4(const SpanConsts& k, f4 z) {
  return toInt(clampf4(z - float(k.zBias), 0.0f, 65535.0f));
}

RASTER_INLINE i4 compare4(uint32_t func, i4 a, i4 b) {
  switch (func) {
    case D3DCMP_NEVER: return i4{};
    case D3DCMP_LESS: return a < b;
    case D3DCMP_EQUAL: return a == b;
    case D3DCMP_LESSEQUAL: return a <= b;
    case D3DCMP_GREATER: return a > b;
    case D3DCMP_NOTEQUAL: return a != b;
    case D3DCMP_GREATEREQUAL: return a >= b;
    default: return splat<i4>(-1);
  }
}

// m (1..4) 16-bit values from p, and back.
RASTER_INLINE i4 load4(const uint16_t* p, int m) {
  w4 v{};
  if (m == 4) {
    std::memcpy(&v, p, sizeof v);
  } else {
    for (int l = 0; l < m; ++l) v[l] = p[l];
  }
  return __builtin_convertvector(v, i4);
}
RASTER_INLINE void store4(uint16_t* p, i4 x, int m) {
  w4 v = __builtin_convertvector(x, w4);
  if (m == 4) {
    std::memcpy(p, &v, sizeof v);
  } else {
    for (int l = 0; l < m; ++l) p[l] = v[l];
  }
}

// Texel row offsets and columns: wrapped by mask for power-of-two sides, else by modulo.
RASTER_INLINE i4 wrap4(i4 t, int size, uint32_t mask, bool pow2) {
  if (pow2) return t & int(mask);
  for (int l = 0; l < 4; ++l) {
    int m = t[l] % size;
    t[l] = m < 0 ? m + size : m;
  }
  return t;
}
// y * pitch, exact in floats: texture sides are at most 4096.
RASTER_INLINE i4 rowOffset(const SpanConsts& k, i4 y) { return toInt(toFloat(y) * float(k.pitch)); }

// The raw 16-bit texels at the offsets; wrapping keeps every lane's offset inside the texture.
RASTER_INLINE i4 gather16(const SpanConsts& k, i4 offset) {
  i4 raw;
  for (int l = 0; l < 4; ++l) raw[l] = k.tex16[offset[l]];
  return raw;
}

RASTER_INLINE i4 expand5(i4 v) { return (v << 3) | (v >> 2); }

// Texels at the offsets as 0xAARRGGBB. Pal8 looks its indices up at once; its alpha is 255,
// or 0 for the keyed index 0 while keying is on. 1555 alpha is the alpha bit.
template <TexKind T>
RASTER_INLINE u4 fetch(const SpanConsts& k, i4 offset) {
  if constexpr (T == TexKind::Pal8) {
    const uint32_t keyedAlpha = k.colorKey ? 0 : 0xFF000000u;
    u4 c;
    for (int l = 0; l < 4; ++l) {
      uint32_t index = k.tex8[offset[l]];
      c[l] = k.palette[index] | (index ? 0xFF000000u : keyedAlpha);
    }
    return c;
  } else if constexpr (T == TexKind::Rgb565) {
    i4 raw = gather16(k, offset);
    i4 g6 = (raw >> 5) & 63;
    i4 c = expand5(raw >> 11) << 16 | ((g6 << 2) | (g6 >> 4)) << 8 | expand5(raw & 31);
    return __builtin_convertvector(c, u4) | 0xFF000000u;
  } else {
    i4 raw = gather16(k, offset);
    i4 a = (raw & 0x8000) != 0;  // all ones where the alpha bit is set
    i4 c = expand5((raw >> 10) & 31) << 16 | expand5((raw >> 5) & 31) << 8 | expand5(raw & 31);
    return __builtin_convertvector(c | (a & int(0xFF000000u)), u4);
  }
}

// The colour key: lanes whose texel is keyed. Pal8 marks them by alpha 0; a 16-bit texel is
// keyed when its value is 0, which alone expands to black (565) or transparent black (1555).
template <TexKind T>
RASTER_INLINE i4 keyed(u4 c) {
  constexpr uint32_t kMask = T == TexKind::Pal8 ? 0xFF000000u : T == TexKind::Rgb565 ? 0x00FFFFFFu : 0xFFFFFFFFu;
  return __builtin_convertvector(c & kMask, i4) == 0;
}

// Channel `shift` of four colours as floats.
RASTER_INLINE f4 channelOf(u4 c, int shift) {
  return toFloat(__builtin_convertvector((c >> shift) & 255u, i4));
}

// Samples at (u, v) in 1/256 texels. Lanes whose texel is keyed out leave live. With
// bilinear filtering the nearest texel decides the key, so the key's edge stays where
// nearest sampling puts it.
template <TexKind T, bool Bilinear>
RASTER_INLINE u4 sample4(const SpanConsts& k, i4 u, i4 v, i4& live) {
  if constexpr (!Bilinear) {
    i4 x = wrap4(u >> 8, k.texW, k.maskU, k.pow2), y = wrap4(v >> 8, k.texH, k.maskV, k.pow2);
    u4 c = fetch<T>(k, rowOffset(k, y) + x);
    if (k.colorKey) live &= ~keyed<T>(c);
    return T == TexKind::Argb1555 ? c : c | 0xFF000000u;
  } else {
    u -= 128;
    v -= 128;
    i4 fx = u & 255, fy = v & 255;
    i4 x0 = wrap4(u >> 8, k.texW, k.maskU, k.pow2), x1 = wrap4((u >> 8) + 1, k.texW, k.maskU, k.pow2);
    i4 y0 = rowOffset(k, wrap4(v >> 8, k.texH, k.maskV, k.pow2));
    i4 y1 = rowOffset(k, wrap4((v >> 8) + 1, k.texH, k.maskV, k.pow2));
    u4 c00 = fetch<T>(k, y0 + x0), c10 = fetch<T>(k, y0 + x1);
    u4 c01 = fetch<T>(k, y1 + x0), c11 = fetch<T>(k, y1 + x1);
    if (k.colorKey) {
      i4 right = fx >= 128, below = fy >= 128;
      live &= ~(below ? (right ? keyed<T>(c11) : keyed<T>(c01)) : (right ? keyed<T>(c10) : keyed<T>(c00)));
    }
    f4 wx = toFloat(fx) * (1.0f / 256.0f), wy = toFloat(fy) * (1.0f / 256.0f);
    // Only 1555 texels have an alpha to filter; the others are opaque.
    constexpr int kChannelBits = T == TexKind::Argb1555 ? 32 : 24;
    i4 out = T == TexKind::Argb1555 ? i4{} : splat<i4>(int(0xFF000000u));
    for (int shift = 0; shift < kChannelBits; shift += 8) {
      f4 top = channelOf(c00, shift) + (channelOf(c10, shift) - channelOf(c00, shift)) * wx;
      f4 bottom = channelOf(c01, shift) + (channelOf(c11, shift) - channelOf(c01, shift)) * wx;
      out |= toInt(top + (bottom - top) * wy + 0.5f) << shift;
    }
    return __builtin_convertvector(out, u4);
  }
}

struct Px {
  i4 r, g, b, a;
};

// The texture stage: texel with diffuse by TEXTUREMAPBLEND. Texels without alpha are opaque.
template <bool TexelAlpha>
RASTER_INLINE void textureBlend(uint32_t mode, u4 texel, Px& c) {
  i4 t = __builtin_convertvector(texel, i4);
  i4 tr = (t >> 16) & 255, tg = (t >> 8) & 255, tb = t & 255;
  i4 ta = __builtin_convertvector(texel >> 24, i4);
  switch (mode) {
    case D3DTBLEND_DECAL:
    case D3DTBLEND_DECALMASK:
    case D3DTBLEND_COPY:
      c = {tr, tg, tb, ta};
      break;
    case D3DTBLEND_DECALALPHA: {
      f4 f = toFloat(to256(ta));
      c.r = mix8(tr, c.r, f);
      c.g = mix8(tg, c.g, f);
      c.b = mix8(tb, c.b, f);
      break;
    }
    case D3DTBLEND_ADD:
      c.r = min255(c.r + tr);
      c.g = min255(c.g + tg);
      c.b = min255(c.b + tb);
      break;
    default:  // MODULATE, MODULATEALPHA, MODULATEMASK
      c.r = mul8(tr, to256(c.r));
      c.g = mul8(tg, to256(c.g));
      c.b = mul8(tb, to256(c.b));
      if (TexelAlpha) c.a = mul8(ta, to256(c.a));
      break;
  }
}

RASTER_INLINE void fog(const SpanConsts& k, f4 depth, Px& c) {
  i4 idx = __builtin_convertvector(clampf4(depth * k.fogScale, 0.0f, float(kFogTableSize - 1)) + 0.5f, i4);
  i4 f;
  for (int l = 0; l < 4; ++l) f[l] = k.fogTable[idx[l]];
  f4 ff = toFloat(f);
  c.r = mix8(c.r, splat<i4>(int(k.fogR)), ff);
  c.g = mix8(c.g, splat<i4>(int(k.fogG)), ff);
  c.b = mix8(c.b, splat<i4>(int(k.fogB)), ff);
}

// One blend factor (0..256) per lane: s, d the source and destination channel, sa the source
// alpha. The destination has no alpha: it reads as opaque.
RASTER_INLINE i4 blendFactor(uint32_t kind, i4 s, i4 d, i4 sa) {
  switch (kind) {
    case D3DBLEND_ZERO: return i4{};
    case D3DBLEND_SRCCOLOR: return to256(s);
    case D3DBLEND_INVSRCCOLOR: return 256 - to256(s);
    case D3DBLEND_SRCALPHA: return to256(sa);
    case D3DBLEND_INVSRCALPHA: return 256 - to256(sa);
    case D3DBLEND_DESTALPHA: return splat<i4>(256);
    case D3DBLEND_INVDESTALPHA: return i4{};
    case D3DBLEND_DESTCOLOR: return to256(d);
    case D3DBLEND_INVDESTCOLOR: return 256 - to256(d);
    case D3DBLEND_SRCALPHASAT: return i4{};  // min(source alpha, 1 - destination alpha)
    default: return splat<i4>(256);          // ONE
  }
}

RASTER_INLINE i4 blendGeneric(const SpanConsts& k, i4 s, i4 d, i4 sa) {
  return min255(mul8(s, blendFactor(k.srcBlend, s, d, sa)) + mul8(d, blendFactor(k.destBlend, s, d, sa)));
}

// The display's 565 fields by truncation.
RASTER_INLINE i4 pack565(i4 r, i4 g, i4 b) { return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3); }

template <BlendKind B>
RASTER_INLINE i4 blendPixels(const SpanConsts& k, i4 dst, const Px& c) {
  if constexpr (B == BlendKind::Opaque) {
    (void)k;
    (void)dst;
    return pack565(c.r, c.g, c.b);
  } else {
    i4 r5 = dst >> 11, g6 = (dst >> 5) & 63, b5 = dst & 31;
    i4 dr = (r5 << 3) | (r5 >> 2), dg = (g6 << 2) | (g6 >> 4), db = (b5 << 3) | (b5 >> 2);
    if constexpr (B == BlendKind::Alpha) {
      f4 f = toFloat(to256(c.a));
      return pack565(mix8(c.r, dr, f), mix8(c.g, dg, f), mix8(c.b, db, f));
    } else if constexpr (B == BlendKind::Add) {
      i4 f = to256(c.a);
      return pack565(min255(dr + mul8(c.r, f)), min255(dg + mul8(c.g, f)), min255(db + mul8(c.b, f)));
    } else if constexpr (B == BlendKind::Darken) {
      return pack565(mul8(dr, 256 - to256(c.r)), mul8(dg, 256 - to256(c.g)), mul8(db, 256 - to256(c.b)));
    } else {
      return pack565(blendGeneric(k, c.r, dr, c.a), blendGeneric(k, c.g, dg, c.a),
                     blendGeneric(k, c.b, db, c.a));
    }
  }
}

template <TexKind T, bool Bilinear, bool Persp, BlendKind B>
void spanImpl(const SpanConsts& k, const Interp& s, uint16_t* color, uint16_t* zbuf, int n,
              Interp v) {
  constexpr bool kTextured = T != TexKind::None;
  const bool zUsed = k.zTest || k.zWrite;
  const f4 lanes = {0, 1, 2, 3};
  const i4 lanesI = {0, 1, 2, 3};
  for (int i = 0; i < n; i += 4) {
    // Positions come from the span start, so float steps do not accumulate error.
    const int m = std::min(4, n - i);
    const f4 fi = lanes + float(i);
    i4 live = lanesI < m;
    i4 z{}, oldZ{};
    if (zUsed) {
      z = depth4(k, v.z + fi * s.z);
      oldZ = load4(zbuf + i, m);
      if (k.zTest && none(live &= compare4(k.zFunc, z, oldZ))) continue;
    }
    f4 w = splat<f4>(1.0f);
    if constexpr (Persp) w = 1.0f / (v.q + fi * s.q);
    Px c = {channel4(v.r, s.r, fi), channel4(v.g, s.g, fi), channel4(v.b, s.b, fi),
            channel4(v.a, s.a, fi)};
    if constexpr (kTextured) {
      u4 texel = sample4<T, Bilinear>(k, toFixed4((v.u + fi * s.u) * w), toFixed4((v.v + fi * s.v) * w), live);
      if (none(live)) continue;
      textureBlend<T == TexKind::Argb1555>(k.texBlend, texel, c);
    }
    if (k.specular) {
      c.r = min255(c.r + channel4(v.sr, s.sr, fi));
      c.g = min255(c.g + channel4(v.sg, s.sg, fi));
      c.b = min255(c.b + channel4(v.sb, s.sb, fi));
    }
    if (k.alphaTest && none(live &= compare4(k.alphaFunc, c.a, splat<i4>(int(k.alphaRef))))) continue;
    if (k.fogTable) fog(k, (v.d + fi * s.d) * w, c);
    i4 dst = load4(color + i, m);
    store4(color + i, live ? blendPixels<B>(k, dst, c) : dst, m);
    if (k.zWrite) store4(zbuf + i, live ? z : oldZ, m);
  }
}

constexpr int kBlendKinds = 5;

template <TexKind T, bool Bi, bool P, size_t... Bs>
constexpr std::array<SpanFn, kBlendKinds> blendRow(std::index_sequence<Bs...>) {
  return {&spanImpl<T, Bi, P, static_cast<BlendKind>(Bs)>...};
}

template <TexKind T, bool Bi, bool P>
constexpr std::array<SpanFn, kBlendKinds> blendRow() {
  return blendRow<T, Bi, P>(std::make_index_sequence<kBlendKinds>{});
}

// [texture kind][bilinear][perspective][blend]; untextured spans ignore the filter.
using Table = std::array<std::array<std::array<std::array<SpanFn, kBlendKinds>, 2>, 2>, 4>;

template <TexKind T>
constexpr std::array<std::array<std::array<SpanFn, kBlendKinds>, 2>, 2> filterRows() {
  constexpr bool kTextured = T != TexKind::None;
  return {{{blendRow<T, false, false>(), blendRow<T, false, true>()},
           {blendRow<T, kTextured, false>(), blendRow<T, kTextured, true>()}}};
}

constexpr Table kSpans = {filterRows<TexKind::None>(), filterRows<TexKind::Pal8>(),
                          filterRows<TexKind::Rgb565>(), filterRows<TexKind::Argb1555>()};

}  // namespace

SpanFn selectSpan(TexKind tex, bool bilinear, bool perspective, BlendKind blend) {
  return kSpans[static_cast<size_t>(tex)][bilinear][perspective][static_cast<size_t>(blend)];
}

BlendKind blendKind(bool enabled, uint32_t& src, uint32_t& dst) {
  if (src == D3DBLEND_BOTHSRCALPHA) src = D3DBLEND_SRCALPHA, dst = D3DBLEND_INVSRCALPHA;
  if (src == D3DBLEND_BOTHINVSRCALPHA) src = D3DBLEND_INVSRCALPHA, dst = D3DBLEND_SRCALPHA;
  if (!enabled || (src == D3DBLEND_ONE && dst == D3DBLEND_ZERO)) return BlendKind::Opaque;
  if (src == D3DBLEND_SRCALPHA && dst == D3DBLEND_INVSRCALPHA) return BlendKind::Alpha;
  if (src == D3DBLEND_SRCALPHA && dst == D3DBLEND_ONE) return BlendKind::Add;
  if (src == D3DBLEND_ZERO && dst == D3DBLEND_INVSRCCOLOR) return BlendKind::Darken;
  return BlendKind::Generic;
}

}  // namespace plat::raster::detail

#undef RASTER_INLINE
