// The pixel loops, shared by the instruction sets: the spans of one primitive, instantiated
// per kind of texel (none, opaque, with alpha), filter, perspective and blend pair, and per
// lane set V: Sse2 (raster_lanes.h) takes one row at a time in four lanes, Avx2
// (raster_lanes_avx2.h) two rows, one in each half of its registers, and Avx512
// (raster_span_avx512.cpp) the same with masked reads and writes. Every lane computes what the
// SSE2 loop computes for its pixel, so all draw the same pixels. Included by raster_span.cpp,
// raster_span_avx2.cpp and raster_span_avx512.cpp only, after the target is chosen; everything
// here has internal linkage, so each keeps its own copy compiled for its instructions.
//
// Pixels go in groups of four from each row's start. Depth, perspective and texture
// coordinates are floats evaluated at each pixel from the row's start, so steps do not
// accumulate error. Colours are 16-bit channels (Col), each pixel's blue, green, red and
// alpha in turn, and all colour arithmetic is exact integer work on them; interpolated colours
// are 8.8 fixed point stepped with saturation. Depth test, colour key, texture blend,
// specular, alpha test and fog are branches per group on draw constants, which predict well;
// the plain loops take the commonest of those states as known (isPlain), which spares the
// registers and tests they would need.
//
// A group's work is one long chain (1/w, texel places, reads, filter, blend, store), and the
// processor overlaps little of one group with the next, so each group works out the next
// group's 1/w and texel places first; the places go through a small slot in memory, which
// lets the texel reads start without waiting on lane extracts.
#pragma once
#include <utility>

#include "platform/raster_internal.h"
#include "platform/raster_lanes.h"

namespace plat::raster::detail {
namespace {

RASTER_INLINE int larger(int a, int b) { return a > b ? a : b; }

// Lanes where a passes the comparison with b.
template <class V>
RASTER_INLINE typename V::I passes(uint32_t func, typename V::I a, typename V::I b) {
  const auto all = V::i32(-1);
  switch (func) {
    case D3DCMP_NEVER: return V::i32(0);
    case D3DCMP_LESS: return lt32(a, b);
    case D3DCMP_EQUAL: return eq32(a, b);
    case D3DCMP_LESSEQUAL: return xor_(gt32(a, b), all);
    case D3DCMP_GREATER: return gt32(a, b);
    case D3DCMP_NOTEQUAL: return xor_(eq32(a, b), all);
    case D3DCMP_GREATEREQUAL: return xor_(lt32(a, b), all);
    default: return all;
  }
}

// The live lanes where a passes the comparison with b.
template <class V>
RASTER_INLINE typename V::I passing(uint32_t func, typename V::I live, typename V::I a, typename V::I b) {
  if (func == D3DCMP_LESSEQUAL) return andnot(gt32(a, b), live);
  return and_(live, passes<V>(func, a, b));
}

// 565 pixels as 0xAARRGGBB, each field widened by repeating its top bits; the display's
// colour conversion (toDisplay, below) gives every field back unchanged.
template <class V>
RASTER_INLINE typename V::I unpack565(typename V::I d) {
  auto r5 = shr32<11>(d), g6 = and_(shr32<5>(d), V::i32(63)), b5 = and_(d, V::i32(31));
  auto r = or_(shl32<3>(r5), shr32<2>(r5));
  auto g = or_(shl32<2>(g6), shr32<4>(g6));
  auto b = or_(shl32<3>(b5), shr32<2>(b5));
  return or_(or_(shl32<16>(r), shl32<8>(g)), b);
}

// ---- Colours ---------------------------------------------------------------------------

// The channels of the lanes' pixels, 16 bits each: lo holds the first two pixels of each
// four, hi the other two.
template <class V>
struct Col {
  typename V::I lo, hi;
};

template <class V>
RASTER_INLINE Col<V> col(int x) { return {V::i16(x), V::i16(x)}; }
template <class V>
RASTER_INLINE Col<V> fromTexels(typename V::I t) { return {bytesLo(t), bytesHi(t)}; }
template <class V>
RASTER_INLINE typename V::I toTexels(Col<V> c) { return packBytes(c.lo, c.hi); }
// The low 16 bits of each lane in every channel of its pixel.
template <class V>
RASTER_INLINE Col<V> weights(typename V::I w) { return {spreadLo(w), spreadHi(w)}; }
// Each pixel's alpha in every channel, and as a 32-bit lane.
template <class V>
RASTER_INLINE Col<V> alphaWeights(Col<V> c) { return {spreadFourth(c.lo), spreadFourth(c.hi)}; }
template <class V>
RASTER_INLINE typename V::I alphaOf(Col<V> c) { return evenLanes(shr64<48>(c.lo), shr64<48>(c.hi)); }
// Each pixel's channels as 32-bit lanes of 0..65535, the four pixels apart.
template <class V>
RASTER_INLINE Col<V> fromFixed(const typename V::I (&p)[4]) { return {packWords(p[0], p[1]), packWords(p[2], p[3])}; }

template <class V>
RASTER_INLINE Col<V> operator+(Col<V> a, Col<V> b) { return {add16(a.lo, b.lo), add16(a.hi, b.hi)}; }
template <class V>
RASTER_INLINE Col<V> operator-(Col<V> a, Col<V> b) { return {sub16(a.lo, b.lo), sub16(a.hi, b.hi)}; }
template <class V>
RASTER_INLINE Col<V> operator*(Col<V> a, Col<V> b) { return {mul16(a.lo, b.lo), mul16(a.hi, b.hi)}; }
template <class V>
RASTER_INLINE Col<V> operator&(Col<V> a, Col<V> b) { return {and_(a.lo, b.lo), and_(a.hi, b.hi)}; }
template <class V>
RASTER_INLINE Col<V> operator|(Col<V> a, Col<V> b) { return {or_(a.lo, b.lo), or_(a.hi, b.hi)}; }
template <int N, class V>
RASTER_INLINE Col<V> shr(Col<V> a) { return {shr16<N>(a.lo), shr16<N>(a.hi)}; }
template <class V>
RASTER_INLINE Col<V> adds(Col<V> a, Col<V> b) { return {addsat16(a.lo, b.lo), addsat16(a.hi, b.hi)}; }
template <class V>
RASTER_INLINE Col<V> subs(Col<V> a, Col<V> b) { return {subsat16(a.lo, b.lo), subsat16(a.hi, b.hi)}; }
template <class V>
RASTER_INLINE Col<V> least(Col<V> a, Col<V> b) { return {min16(a.lo, b.lo), min16(a.hi, b.hi)}; }
template <class V>
RASTER_INLINE Col<V> select(Col<V> m, Col<V> a, Col<V> b) { return {select(m.lo, a.lo, b.lo), select(m.hi, a.hi, b.hi)}; }

// (a b + 128) >> 8 for a 0..255, b 0..256: a white texel times a colour gives the colour and
// a texel times white gives the texel. Products stay below 65536: 16-bit multiplies are exact.
template <class V>
RASTER_INLINE Col<V> mul8(Col<V> a, Col<V> b, Col<V> half = col<V>(128)) { return shr<8>(a * b + half); }
// (a f + b (256 - f) + 128) >> 8: from b (f = 0) to a (f = 256); the sum of the products
// stays below 65536 too.
template <class V>
RASTER_INLINE Col<V> mix8(Col<V> a, Col<V> b, Col<V> f) {
  return shr<8>(a * f + b * (col<V>(256) - f) + col<V>(128));
}
// 0..255 to 0..256, so 255 stands for one.
template <class V>
RASTER_INLINE Col<V> to256(Col<V> x) { return x + shr<7>(x); }

// Colours (0..255 per channel) as the display's colour tables give them: each field is
// (mask (c + 1)) >> 8, 31 (c + 1) >> 8 for red and blue and 63 (c + 1) >> 8 for green, the
// high half of (c + 1) times the mask shifted up by 8; each field times its place, summed,
// is the 565 value (32-bit lanes). The alpha goes.
template <class V>
RASTER_INLINE typename V::I toDisplay(Col<V> c, typename V::I one) {
  using I = typename V::I;
  const I fields = V::i64(0x00001F003F001F00ll);  // blue, green, red, alpha
  const I places = V::i64(0x0000080000200001ll);  // each field times its place: 1, 32, 2048, 0
  const I lo = madd16(mulhi16(add16(c.lo, one), fields), places);
  const I hi = madd16(mulhi16(add16(c.hi, one), fields), places);
  return sumPairs(lo, hi);
}

// ---- Per-primitive constants -----------------------------------------------------------

// MODULATE, MODULATEALPHA and MODULATEMASK: the texel times the diffuse colour.
RASTER_INLINE bool modulates(uint32_t texBlend) {
  return texBlend != D3DTBLEND_DECAL && texBlend != D3DTBLEND_DECALMASK && texBlend != D3DTBLEND_COPY &&
         texBlend != D3DTBLEND_DECALALPHA && texBlend != D3DTBLEND_ADD;
}

// The plain state, which the plain loops take as known: depth tested (LESSEQUAL) and written,
// no specular, alpha test or fog, untextured or a modulating texture stage with power-of-two
// sides, and opaque without a colour key or alpha blending with or without one.
RASTER_INLINE bool isPlain(const SpanConsts& k, TexKind tex, BlendKind blend) {
  const bool texture = tex == TexKind::None || (modulates(k.texBlend) && k.pow2);
  const bool pixels = blend == BlendKind::Alpha || (blend == BlendKind::Opaque && !k.colorKey);
  return pixels && texture && k.zTest && k.zWrite && k.zFunc == D3DCMP_LESSEQUAL && !k.specular &&
         !k.alphaTest && !k.fogTable;
}

// The draw constants the loops read, as vectors, kept apart from memory the pixels are
// written to.
template <class V>
struct Consts {
  using I = typename V::I;
  using C = Col<V>;
  SpanConsts k;
  bool zUsed, modulate;
  bool extras;  // specular, alpha test or fog
  I maskU, maskV, strideXY, alphaRef;
  typename V::F bias;
  C rgb;       // all ones in red, green and blue
  C fogColor;  // the fog colour, alpha 0
  C opaque;    // alpha 255 over opaque texels
  I one16, half16, half32, low8;  // 1 and 128 in 16-bit lanes, 128 and 255 in 32-bit ones

  // Sets what the plain state implies (see isPlain), so the compiler folds the tests on it away.
  RASTER_INLINE void assumePlain(bool opaque) {
    k.zTest = k.zWrite = zUsed = modulate = k.pow2 = true;
    k.zFunc = D3DCMP_LESSEQUAL;
    k.specular = k.alphaTest = extras = false;
    k.fogTable = nullptr;
    if (opaque) k.colorKey = false;
  }

  RASTER_INLINE explicit Consts(const SpanConsts& from) : k(from) {
    zUsed = k.zTest || k.zWrite;
    extras = k.specular || k.alphaTest || k.fogTable;
    modulate = modulates(k.texBlend);
    maskU = V::i32(int(k.maskU));
    maskV = V::i32(int(k.maskV));
    strideXY = V::i32(k.stride << 16 | 1);
    alphaRef = V::i32(int(k.alphaRef));
    bias = V::f32(float(k.zBias));
    rgb = col<V>(0) - fromTexels<V>(V::i32(0x00010101));
    fogColor = fromTexels<V>(V::i32(int(k.fogR << 16 | k.fogG << 8 | k.fogB)));
    opaque = fromTexels<V>(V::i32(int(0xFF000000u)));
    one16 = hide(V::i16(1));
    half16 = hide(V::i16(128));
    half32 = hide(V::i32(128));
    low8 = hide(V::i32(255));
  }
};

// ---- Texture sampling ------------------------------------------------------------------

// The weights of a bilinear step from f (0..255 per lane): (a (256 - f) + b f + 128) >> 8
// per channel, as V computes it.
template <class V>
struct TexelWeights {
  typename V::Weight lo, hi;
  RASTER_INLINE explicit TexelWeights(typename V::I f) : lo(V::weightLo(f)), hi(V::weightHi(f)) {}
  RASTER_INLINE Col<V> blend(Col<V> a, Col<V> b) const { return {V::blend(a.lo, b.lo, lo), V::blend(a.hi, b.hi, hi)}; }
};

// Offsets in the expanded copy of texel columns x and rows y (any values; they wrap).
template <class V>
RASTER_INLINE typename V::I texelOffsets(const Consts<V>& c, typename V::I x, typename V::I y) {
  const SpanConsts& k = c.k;
  if (k.pow2) {
    // x | y << 16, then x * 1 + y * stride in one multiply-add.
    return madd16(or_(and_(x, c.maskU), shl32<16>(and_(y, c.maskV))), c.strideXY);
  }
  return madd16(or_(V::wrap(x, k.texW), shl32<16>(V::wrap(y, k.texH))), c.strideXY);
}

// Lanes whose texel is keyed (see TextureCache for the marks).
template <class V, bool TexelAlpha>
RASTER_INLINE typename V::I keyed(typename V::I texels) {
  return eq32(TexelAlpha ? texels : and_(texels, V::i32(int(0xFF000000u))), V::i32(0));
}

// Where a group's texels lie: the texel offsets of its pixels' (u, v) in 1/256 texels (with
// bilinear filtering, of the texel up and left of the sample), one by one so the reads start
// without waiting on lane extracts, and the fractions the filter weighs by.
template <class V>
struct TexelPlace {
  typename V::I fx, fy;  // bilinear filtering only
  alignas(32) uint32_t at[4 * V::kRows];
};

template <class V, bool Bilinear>
RASTER_INLINE void placeTexels(const Consts<V>& c, typename V::I u, typename V::I v, TexelPlace<V>& p) {
  if constexpr (Bilinear) {
    u = sub32(u, c.half32);
    v = sub32(v, c.half32);
    p.fx = and_(u, c.low8), p.fy = and_(v, c.low8);
  }
  V::storeOffsets(p.at, texelOffsets(c, sar32<8>(u), sar32<8>(v)));
}

// Samples the texels at `at`; texels without alpha come out opaque. Lanes whose texel is
// keyed out leave live. Bilinear filtering blends along u, then along v; the nearest texel
// decides the key, so the key's edge stays where nearest sampling puts it.
template <class V, bool TexelAlpha, bool Bilinear>
RASTER_INLINE Col<V> sample(const Consts<V>& c, const TexelPlace<V>& at, typename V::I& live) {
  using I = typename V::I;
  using C = Col<V>;
  const SpanConsts& k = c.k;
  if constexpr (!Bilinear) {
    I t = V::gatherAt(k.texels, at.at);
    if (k.colorKey) live = andnot(keyed<V, TexelAlpha>(t), live);
    return fromTexels<V>(TexelAlpha ? t : or_(t, V::i32(int(0xFF000000u))));
  } else {
    const I fx = at.fx, fy = at.fy;
    I t00, t10, t01, t11;
    V::gatherPairs(k.texels, at.at, t00, t10);
    V::gatherPairs(k.texels + k.stride, at.at, t01, t11);
    if (k.colorKey) {
      I right = gt32(fx, V::i32(127)), below = gt32(fy, V::i32(127));
      I top = select(right, keyed<V, TexelAlpha>(t10), keyed<V, TexelAlpha>(t00));
      I bottom = select(right, keyed<V, TexelAlpha>(t11), keyed<V, TexelAlpha>(t01));
      live = andnot(select(below, bottom, top), live);
    }
    const TexelWeights<V> wx(fx), wy(fy);
    C top = wx.blend(fromTexels<V>(t00), fromTexels<V>(t10));
    C bottom = wx.blend(fromTexels<V>(t01), fromTexels<V>(t11));
    C out = wy.blend(top, bottom);
    return TexelAlpha ? out : out | c.opaque;
  }
}

// ---- Colour stages ---------------------------------------------------------------------

// The texture stage: texel with diffuse by TEXTUREMAPBLEND.
template <class V>
RASTER_INLINE void textureBlend(const Consts<V>& k, Col<V> t, Col<V>& c) {
  if (k.modulate) {  // MODULATE, MODULATEALPHA, MODULATEMASK: opaque texels keep the alpha
    c = mul8<V>(t, to256(c), {k.half16, k.half16});
    return;
  }
  switch (k.k.texBlend) {
    case D3DTBLEND_DECALALPHA:  // the diffuse alpha stays
      c = select(k.rgb, mix8<V>(t, c, to256(alphaWeights(t))), c);
      break;
    case D3DTBLEND_ADD:  // the diffuse alpha stays
      c = least(c + (t & k.rgb), col<V>(255));
      break;
    default:  // DECAL, DECALMASK, COPY
      c = t;
      break;
  }
}

// Fog factors (0..256 per pixel, 256 none) mix the fog colour into red, green and blue.
template <class V>
RASTER_INLINE void fog(const Consts<V>& c, typename V::F depth, Col<V>& colour) {
  const SpanConsts& k = c.k;
  auto scaled = clamp(mul(depth, V::f32(k.fogScale)), V::f32(0.0f), V::f32(float(kFogTableSize - 1)));
  auto f = V::gather(k.fogTable, truncate(add(scaled, V::f32(0.5f))));
  colour = mix8<V>(colour, c.fogColor, select(c.rgb, weights<V>(f), col<V>(256)));
}

// One blend factor (0..256) per channel: s, d the source and destination, sa the source
// alpha in every channel. The destination has no alpha: it reads as opaque.
template <class V>
RASTER_INLINE Col<V> blendFactor(uint32_t kind, Col<V> s, Col<V> d, Col<V> sa) {
  switch (kind) {
    case D3DBLEND_ZERO: return col<V>(0);
    case D3DBLEND_SRCCOLOR: return to256(s);
    case D3DBLEND_INVSRCCOLOR: return col<V>(256) - to256(s);
    case D3DBLEND_SRCALPHA: return to256(sa);
    case D3DBLEND_INVSRCALPHA: return col<V>(256) - to256(sa);
    case D3DBLEND_DESTALPHA: return col<V>(256);
    case D3DBLEND_INVDESTALPHA: return col<V>(0);
    case D3DBLEND_DESTCOLOR: return to256(d);
    case D3DBLEND_INVDESTCOLOR: return col<V>(256) - to256(d);
    case D3DBLEND_SRCALPHASAT: return col<V>(0);  // min(source alpha, 1 - destination alpha)
    default: return col<V>(256);                 // ONE
  }
}

// The 565 values (32-bit lanes) written over the pixels dst (16-bit values).
template <class V, BlendKind B>
RASTER_INLINE typename V::I blendPixels(const Consts<V>& k, typename V::I dst, Col<V> c) {
  using C = Col<V>;
  if constexpr (B == BlendKind::Opaque) {
    (void)k;
    (void)dst;
    return toDisplay<V>(c, k.one16);
  } else {
    const C d = fromTexels<V>(unpack565<V>(halvesLo(dst)));
    const C alpha = alphaWeights(c);
    C out;
    if constexpr (B == BlendKind::Alpha) {
      out = mix8<V>(c, d, to256(alpha));  // the most common blend
    } else if constexpr (B == BlendKind::Add) {
      out = least(d + mul8<V>(c, to256(alpha)), col<V>(255));
    } else if constexpr (B == BlendKind::Darken) {
      out = mul8<V>(d, col<V>(256) - to256(c));
    } else {
      C s = mul8<V>(c, blendFactor<V>(k.k.srcBlend, c, d, alpha));
      C t = mul8<V>(d, blendFactor<V>(k.k.destBlend, c, d, alpha));
      out = least(s + t, col<V>(255));
    }
    return toDisplay<V>(out, k.one16);
  }
}

// ---- Interpolation ---------------------------------------------------------------------

// Colours of each row's four current pixels in 8.8 fixed point, with their change over a
// group of four split by sign, so saturating steps hold them to 0..255.
template <class V>
struct Shade {
  using C = Col<V>;
  C value, up, down;

  RASTER_INLINE Shade() : value(col<V>(0)), up(col<V>(0)), down(col<V>(0)) {}
  RASTER_INLINE void step() { value = subs(adds(value, up), down); }
  RASTER_INLINE C colour() const { return shr<8>(value); }
};

// The colour attributes in vector order: blue, green, red, alpha (Attr keeps them so).
constexpr int kDiffuseVector = kB / 4, kSpecularVector = kSB / 4;
static_assert(kB % 4 == 0 && kG == kB + 1 && kR == kB + 2 && kA == kB + 3);
static_assert(kSB % 4 == 0 && kSG == kSB + 1 && kSR == kSB + 2);
static_assert(kZ == 0 && kQ == 1 && kU == 2 && kV == 3 && kD == 11);

// The change of each channel over four pixels in 8.8 (dx: its change per pixel in 8.8, as the
// fixed planes below give it), above and below zero.
template <class V>
RASTER_INLINE void shadeSteps(typename V::F dx, Shade<V>& s) {
  auto d = clamp(mul(dx, V::f32(4.0f)), V::f32(-65535.0f), V::f32(65535.0f));
  auto up = truncate(add(max0(d), V::f32(0.5f))), down = truncate(add(max0(sub(V::f32(0.0f), d)), V::f32(0.5f)));
  const typename V::I ups[4] = {up, up, up, up}, downs[4] = {down, down, down, down};
  s.up = fromFixed<V>(ups);
  s.down = fromFixed<V>(downs);
}

// The colours of a row's first four pixels in 8.8: its start plus the pixels' offsets (both
// in 8.8), held to 0..255 as each pixel's value is.
template <class V>
RASTER_INLINE void shadeStart(typename V::F start, const typename V::F (&offsets)[4], Shade<V>& s) {
  typename V::I px[4];
  for (int j = 0; j < 4; ++j) px[j] = truncate(clamp(add(start, offsets[j]), V::f32(0.0f), V::f32(65280.0f)));
  s.value = fromFixed<V>(px);
}

// ---- The loop --------------------------------------------------------------------------

// What a span's texels hold: no texture, opaque texels (Pal8, 565) or texels with alpha (1555).
enum class Texels : uint8_t { None, Opaque, Alpha };

// A pass of V::kRows rows: each row's pixel and depth pointers at its first pixel, its pixel
// count and its start's x (exact as a float); the groups of four the longest row takes, and
// how many of them are full: four pixels of every row lie in the target (a row past the last
// span has none).
template <class V>
struct Rows {
  uint16_t* color[V::kRows];
  uint16_t* z[V::kRows];
  typename V::I x0, n;  // each row's first pixel and pixel count, in every lane of its row
  int groups, fullGroups;
  unsigned pixels;  // of all its rows
};

// The pass's rows from spans on (left of them: how many spans remain), the first at color
// and depth. Short: fewer than V::kRows remain, and a row past the last span repeats it with
// no pixels; then no group is full, so that row's stores never write over the real one.
template <class V, bool Short>
RASTER_INLINE void takeRows(Rows<V>& rows, const Span* spans, size_t left, uint16_t* color, ptrdiff_t colorLine,
                            ptrdiff_t colorPitch, uint16_t* depth, ptrdiff_t depthLine, ptrdiff_t depthPitch, bool zUsed,
                            int width) {
  int x0[V::kRows], n[V::kRows];
  int most = 0, rightmost = 0;  // the longest row's pixels and the rightmost start
  rows.pixels = 0;
  for (int r = 0; r < V::kRows; ++r) {
    const bool real = !Short || size_t(r) < left;
    const Span& span = spans[real ? r : 0];
    const ptrdiff_t below = real ? r : 0;  // rows below the pass's first
    rows.color[r] = color + (colorLine + below * colorPitch + span.x0);
    rows.z[r] = zUsed ? depth + (depthLine + below * depthPitch + span.x0) : nullptr;
    x0[r] = span.x0;
    n[r] = real ? larger(0, span.x1 - span.x0) : 0;
    most = larger(most, n[r]);
    rightmost = larger(rightmost, span.x0);
    rows.pixels += unsigned(n[r]);
  }
  // Counts and room are not negative (a row starts at the target's width or before): divide
  // as unsigned.
  rows.groups = int(unsigned(most + 3) / 4);
  rows.fullGroups = Short ? 0 : int(unsigned(width - rightmost) / 4);
  if constexpr (Short) {
    rows.x0 = V::rows(x0);
    rows.n = V::rows(n);
  } else {
    V::spanLanes(spans, rows.x0, rows.n);
  }
}

template <class V, Texels X, bool Bilinear, bool Persp, BlendKind B, bool Plain>
uint64_t fillSpans(const SpanConsts& from, const Target& t, const Planes& p, int y0, const Span* spans, size_t count) {
  using I = typename V::I;
  using F = typename V::F;
  using C = Col<V>;
  constexpr int R = V::kRows;
  Consts<V> constants(from);
  if constexpr (Plain) constants.assumePlain(B == BlendKind::Opaque);
  const Consts<V>& c = constants;
  const SpanConsts& k = c.k;
  uint16_t* const colorBuffer = t.color;
  uint16_t* const depthBuffer = t.z;
  const ptrdiff_t colorPitch = t.colorPitch, depthPitch = t.zPitch;
  const int width = t.width;
  const F lanes = V::fours(_mm_setr_ps(0, 1, 2, 3));
  const I laneIndex = V::fours(_mm_setr_epi32(0, 1, 2, 3));
  const F dz = V::f32(p.dx[kZ]), dq = V::f32(p.dx[kQ]), du = V::f32(p.dx[kU]), dv = V::f32(p.dx[kV]);
  const F dd = V::f32(p.dx[kD]);
  F at[3], dx[3], dy[3];
  for (int j = 0; j < 3; ++j) {
    at[j] = V::fours(_mm_loadu_ps(p.at + 4 * j));
    dx[j] = V::fours(_mm_loadu_ps(p.dx + 4 * j));
    dy[j] = V::fours(_mm_loadu_ps(p.dy + 4 * j));
  }
  // The colour planes in 8.8: times 256, a power of two, so every value and step along them is
  // exactly 256 times what the planes give (colours stay far from the float limits), and the
  // rows' start colours need no multiply.
  static_assert(kSpecularVector == kDiffuseVector + 1);
  const F fixed[2] = {V::f32(256.0f), V::fours(_mm_setr_ps(256.0f, 256.0f, 256.0f, 1.0f))};
  for (int j = kDiffuseVector; j <= kSpecularVector; ++j) {
    at[j] = mul(at[j], fixed[j - kDiffuseVector]);
    dx[j] = mul(dx[j], fixed[j - kDiffuseVector]);
    dy[j] = mul(dy[j], fixed[j - kDiffuseVector]);
  }
  // The specular vector's fourth attribute is not a colour.
  const F specularMask = V::fours(_mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
  const F dxSpecular = and_(dx[kSpecularVector], specularMask);
  F diffuseOffsets[4], specularOffsets[4];
  for (int j = 0; j < 4; ++j) {
    diffuseOffsets[j] = mul(V::f32(float(j)), dx[kDiffuseVector]);
    specularOffsets[j] = mul(V::f32(float(j)), dxSpecular);
  }
  Shade<V> diffuse, specular;
  shadeSteps(dx[kDiffuseVector], diffuse);
  if (k.specular) shadeSteps(dxSpecular, specular);

  const F four = hide(V::f32(4.0f)), one = hide(V::f32(1.0f));
  const I fourLanes = hide(V::i32(4));
  // Each row's y, whole numbers and so exact in floats, as is stepping them by a pass; a row
  // past the last span draws nothing, so its y does not matter.
  float firstRows[R];
  for (int r = 0; r < R; ++r) firstRows[r] = float(y0 + r);
  F rowY = V::rows(firstRows);
  const F originX = V::f32(p.x0), originY = V::f32(p.y0), passRows = V::f32(float(R));
  // Where the pass's first row starts in each buffer, as offsets: past the last pass they
  // may point beyond the buffers, which pointers may not.
  ptrdiff_t colorLine = y0 * colorPitch, depthLine = y0 * depthPitch;
  uint64_t covered = 0;
  for (size_t s = 0; s < count;
       s += R, rowY = add(rowY, passRows), colorLine += R * colorPitch, depthLine += R * depthPitch) {
    // Every pass but perhaps the last (an odd row count in two-row passes) has all its rows.
    Rows<V> rows;
    if (s + R <= count) [[likely]]
      takeRows<V, false>(rows, spans + s, count - s, colorBuffer, colorLine, colorPitch, depthBuffer, depthLine,
                         depthPitch, c.zUsed, width);
    else
      takeRows<V, true>(rows, spans + s, count - s, colorBuffer, colorLine, colorPitch, depthBuffer, depthLine,
                        depthPitch, c.zUsed, width);
    covered += rows.pixels;
    // The attributes at each row's first pixel, as the planes give them.
    const F ox = sub(toFloat(rows.x0), originX), oy = sub(rowY, originY);
    F row[3];
    for (int j = 0; j < 3; ++j) row[j] = add(add(at[j], mul(dx[j], ox)), mul(dy[j], oy));
    const F z0 = spread<kZ>(row[0]), q0 = spread<kQ>(row[0]), u0 = spread<kU>(row[0]), v0 = spread<kV>(row[0]);
    const F d0 = spread<kD % 4>(row[kD / 4]);
    shadeStart(row[kDiffuseVector], diffuseOffsets, diffuse);
    if (k.specular) shadeStart(and_(row[kSpecularVector], specularMask), specularOffsets, specular);

    F fi = lanes;                       // the pixels' positions from their row's start
    I remaining = rows.n;               // each row's pixels from the group on
    // 1/w and the texel coordinates of a group: the longest chain of a group's work, so each
    // group works out the next group's while its own texels are fetched and blended.
    auto coordinates = [&](F at, F& w, TexelPlace<V>& place) {
      w = V::f32(1.0f);
      if constexpr (Persp) w = div(one, add(q0, mul(at, dq)));
      if constexpr (X != Texels::None) {
        F u = add(u0, mul(at, du)), v = add(v0, mul(at, dv));
        if constexpr (Persp) u = mul(u, w), v = mul(v, w);
        placeTexels<V, Bilinear>(c, truncate(u), truncate(v), place);
      }
    };
    F nextW;
    // Two places in turn, this group's and the next one's.
    TexelPlace<V> places[2];
    TexelPlace<V>* here = &places[0];
    TexelPlace<V>* ahead = &places[1];
    coordinates(fi, nextW, *here);
    auto next = [&] {
      fi = add(fi, four);
      remaining = sub32(remaining, fourLanes);
      diffuse.step();
      if (k.specular) specular.step();
    };
    [[maybe_unused]] I nextZ = V::i32(0), nextDst = V::i32(0);  // the next full group's depths and pixels
    for (int g = 0, i = 0; g < rows.groups; ++g, i += 4, next()) {
      const bool full = g < rows.fullGroups;
      const F w = nextW;
      const TexelPlace<V>& place = *here;
      if (g + 1 < rows.groups) coordinates(add(fi, four), nextW, *ahead);
      std::swap(here, ahead);
      I live = lt32(laneIndex, remaining);
      I z = V::i32(0), oldZ = V::i32(0);
      // In the plain loops a full group's depths and pixels were read while the group before
      // was drawn (the group's four pixels lie past that group's, so its stores cannot touch
      // them): the reads do not hold up the group's work. The other loops, which reject more
      // groups on their tests, read them only when they need them.
      // Lanes that write only their live pixels (V::kLiveStores) draw opaque pixels without
      // reading what they replace.
      constexpr bool readDst = !(V::kLiveStores && B == BlendKind::Opaque);
      I dst = V::i32(0);
      if constexpr (Plain) {
        if (full && g > 0) {
          oldZ = nextZ;
          if constexpr (readDst) dst = nextDst;
        } else {
          oldZ = V::load(rows.z, i, full, remaining);
          if constexpr (readDst) dst = V::load(rows.color, i, full, remaining);
        }
        if (g + 1 < rows.fullGroups) {
          nextZ = V::load(rows.z, i + 4, true, remaining);
          if constexpr (readDst) nextDst = V::load(rows.color, i + 4, true, remaining);
        }
      }
      if (c.zUsed) {
        z = truncate(clamp(sub(add(z0, mul(fi, dz)), c.bias), V::f32(0.0f), V::f32(65535.0f)));
        if constexpr (!Plain) oldZ = V::load(rows.z, i, full, remaining);
        if (k.zTest && none(live = passing<V>(k.zFunc, live, z, halvesLo(oldZ)))) continue;
      }
      C colour = diffuse.colour();
      if constexpr (X != Texels::None) {
        C texel = sample<V, X == Texels::Alpha, Bilinear>(c, place, live);
        if (k.colorKey && none(live)) continue;
        textureBlend(c, texel, colour);
      }
      if (c.extras) {
        if (k.specular) colour = least(colour + specular.colour(), col<V>(255));
        if (k.alphaTest && none(live = passing<V>(k.alphaFunc, live, alphaOf(colour), c.alphaRef))) continue;
        if (k.fogTable) fog(c, mul(add(d0, mul(fi, dd)), w), colour);
      }
      if constexpr (!Plain && readDst) dst = V::load(rows.color, i, full, remaining);
      if constexpr (V::kLiveStores) {
        V::storeLive(rows.color, i, live, narrow(blendPixels<V, B>(c, dst, colour)));
        if (k.zWrite) V::storeLive(rows.z, i, live, narrow(z));
      } else {
        const I liveHalves = packHalves(live, live);
        V::store(rows.color, i, full, remaining, select(liveHalves, narrow(blendPixels<V, B>(c, dst, colour)), dst));
        if (k.zWrite) V::store(rows.z, i, full, remaining, select(liveHalves, narrow(z), oldZ));
      }
    }
  }
  return covered;
}

// The fill functions of V: [texels][bilinear][perspective][blend], and the plain ones
// [texels][bilinear][perspective][alpha]; untextured fills ignore the filter.
constexpr int kBlendKinds = 5;
struct FillTable {
  FillFn fns[3][2][2][kBlendKinds];
  FillFn plain[3][2][2][2];  // opaque, alpha
};

template <class V, Texels X, bool Bi, bool P>
constexpr void fillBlends(FillTable& t, int texels) {
  FillFn(&row)[kBlendKinds] = t.fns[texels][Bi][P];
  row[0] = &fillSpans<V, X, Bi, P, BlendKind::Opaque, false>;
  row[1] = &fillSpans<V, X, Bi, P, BlendKind::Alpha, false>;
  row[2] = &fillSpans<V, X, Bi, P, BlendKind::Add, false>;
  row[3] = &fillSpans<V, X, Bi, P, BlendKind::Darken, false>;
  row[4] = &fillSpans<V, X, Bi, P, BlendKind::Generic, false>;
  t.plain[texels][Bi][P][0] = &fillSpans<V, X, Bi, P, BlendKind::Opaque, true>;
  t.plain[texels][Bi][P][1] = &fillSpans<V, X, Bi, P, BlendKind::Alpha, true>;
}

template <class V, Texels X>
constexpr void fillFilters(FillTable& t, int texels) {
  fillBlends<V, X, false, false>(t, texels);
  fillBlends<V, X, false, true>(t, texels);
  if constexpr (X == Texels::None) {  // no filter to choose: the same loops
    for (int p = 0; p < 2; ++p) {
      for (int b = 0; b < kBlendKinds; ++b) t.fns[texels][1][p][b] = t.fns[texels][0][p][b];
      for (int b = 0; b < 2; ++b) t.plain[texels][1][p][b] = t.plain[texels][0][p][b];
    }
  } else {
    fillBlends<V, X, true, false>(t, texels);
    fillBlends<V, X, true, true>(t, texels);
  }
}

template <class V>
constexpr FillTable makeFillTable() {
  FillTable t{};
  fillFilters<V, Texels::None>(t, 0);
  fillFilters<V, Texels::Opaque>(t, 1);
  fillFilters<V, Texels::Alpha>(t, 2);
  return t;
}

RASTER_INLINE FillFn pick(const FillTable& t, TexKind tex, bool bilinear, bool perspective, BlendKind blend, bool plain) {
  const int texels = tex == TexKind::None ? 0 : tex == TexKind::Argb1555 ? 2 : 1;
  if (plain) return t.plain[texels][bilinear][perspective][blend == BlendKind::Alpha];
  return t.fns[texels][bilinear][perspective][static_cast<int>(blend)];
}


}  // namespace
}  // namespace plat::raster::detail
