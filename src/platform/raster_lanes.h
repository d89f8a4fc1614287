// Lane operations for the pixel loops (raster_fill.h) on SSE2 registers: four 32-bit lanes,
// or eight 16-bit ones. The AVX2 loops overload the same names on 256-bit registers, whose
// halves work as two of these side by side. Private to raster_span*.cpp.
#pragma once
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

// Per-pixel helpers must inline into the span loops.
#define RASTER_INLINE [[gnu::always_inline]] inline

namespace plat::raster::detail {
namespace {

using I4 = __m128i;
using F4 = __m128;

// The value, unknown to the compiler from here on: a constant made once before a loop stays
// in a register or one stack slot, where the compiler would otherwise build it again inside.
RASTER_INLINE I4 hide(I4 x) {
  asm("" : "+x"(x));
  return x;
}
RASTER_INLINE F4 hide(F4 x) {
  asm("" : "+x"(x));
  return x;
}

RASTER_INLINE I4 sub32(I4 a, I4 b) { return _mm_sub_epi32(a, b); }
RASTER_INLINE I4 and_(I4 a, I4 b) { return _mm_and_si128(a, b); }
RASTER_INLINE I4 or_(I4 a, I4 b) { return _mm_or_si128(a, b); }
RASTER_INLINE I4 xor_(I4 a, I4 b) { return _mm_xor_si128(a, b); }
RASTER_INLINE I4 andnot(I4 a, I4 b) { return _mm_andnot_si128(a, b); }  // ~a & b
template <int N>
RASTER_INLINE I4 shl32(I4 a) { return _mm_slli_epi32(a, N); }
template <int N>
RASTER_INLINE I4 shr32(I4 a) { return _mm_srli_epi32(a, N); }
template <int N>
RASTER_INLINE I4 sar32(I4 a) { return _mm_srai_epi32(a, N); }
template <int N>
RASTER_INLINE I4 shr64(I4 a) { return _mm_srli_epi64(a, N); }
RASTER_INLINE I4 gt32(I4 a, I4 b) { return _mm_cmpgt_epi32(a, b); }
RASTER_INLINE I4 lt32(I4 a, I4 b) { return _mm_cmplt_epi32(a, b); }
RASTER_INLINE I4 eq32(I4 a, I4 b) { return _mm_cmpeq_epi32(a, b); }
RASTER_INLINE bool none(I4 mask) { return _mm_movemask_epi8(mask) == 0; }
RASTER_INLINE I4 select(I4 mask, I4 a, I4 b) { return or_(and_(mask, a), andnot(mask, b)); }
// Pairs of 16-bit lanes multiplied and added into 32 bits.
RASTER_INLINE I4 madd16(I4 a, I4 b) { return _mm_madd_epi16(a, b); }

RASTER_INLINE I4 add16(I4 a, I4 b) { return _mm_add_epi16(a, b); }
RASTER_INLINE I4 sub16(I4 a, I4 b) { return _mm_sub_epi16(a, b); }
RASTER_INLINE I4 mul16(I4 a, I4 b) { return _mm_mullo_epi16(a, b); }
RASTER_INLINE I4 mulhi16(I4 a, I4 b) { return _mm_mulhi_epu16(a, b); }
template <int N>
RASTER_INLINE I4 shr16(I4 a) { return _mm_srli_epi16(a, N); }
RASTER_INLINE I4 addsat16(I4 a, I4 b) { return _mm_adds_epu16(a, b); }
RASTER_INLINE I4 subsat16(I4 a, I4 b) { return _mm_subs_epu16(a, b); }
RASTER_INLINE I4 min16(I4 a, I4 b) { return _mm_min_epi16(a, b); }

// Within each 128 bits, as SSE2 does them.
RASTER_INLINE I4 bytesLo(I4 a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
RASTER_INLINE I4 bytesHi(I4 a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
RASTER_INLINE I4 packBytes(I4 a, I4 b) { return _mm_packus_epi16(a, b); }
RASTER_INLINE I4 packHalves(I4 a, I4 b) { return _mm_packs_epi32(a, b); }
RASTER_INLINE I4 halvesLo(I4 a) { return _mm_unpacklo_epi16(a, _mm_setzero_si128()); }
// Each group of four 16-bit lanes takes the value of its last.
RASTER_INLINE I4 spreadFourth(I4 a) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xFF), 0xFF); }
// 32-bit lanes of 0..65535 into 16-bit values, the low four of each 128 bits.
RASTER_INLINE I4 narrow(I4 x) {
  x = _mm_srai_epi32(_mm_slli_epi32(x, 16), 16);
  return _mm_packs_epi32(x, x);
}
// 32-bit lanes of 0..65535 from a, then b, into 16-bit ones (within each 128 bits).
RASTER_INLINE I4 packWords(I4 a, I4 b) {
  // Signed packing, moved by half the range and back.
  const I4 half = _mm_set1_epi32(32768);
  return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(a, half), _mm_sub_epi32(b, half)), _mm_set1_epi16(-32768));
}
// The low 16 bits of each 32-bit lane in all four 16-bit lanes of its pixel: the first two
// pixels of each four, and the other two.
RASTER_INLINE I4 spreadLo(I4 x) {
  I4 p = _mm_or_si128(x, _mm_slli_epi32(x, 16));
  return _mm_unpacklo_epi32(p, p);
}
RASTER_INLINE I4 spreadHi(I4 x) {
  I4 p = _mm_or_si128(x, _mm_slli_epi32(x, 16));
  return _mm_unpackhi_epi32(p, p);
}
// The sums of neighbouring lanes: lanes 0 + 1 and 2 + 3 of a, then of b.
RASTER_INLINE I4 sumPairs(I4 a, I4 b) {
  const F4 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
  return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                       _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}
// Lanes 0 and 2 of a, then of b.
RASTER_INLINE I4 evenLanes(I4 a, I4 b) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

RASTER_INLINE F4 add(F4 a, F4 b) { return _mm_add_ps(a, b); }
RASTER_INLINE F4 sub(F4 a, F4 b) { return _mm_sub_ps(a, b); }
RASTER_INLINE F4 mul(F4 a, F4 b) { return _mm_mul_ps(a, b); }
RASTER_INLINE F4 div(F4 a, F4 b) { return _mm_div_ps(a, b); }
RASTER_INLINE F4 and_(F4 a, F4 b) { return _mm_and_ps(a, b); }
// NaN-safe float clamp: a NaN lane reads as lo (maxps answers its second operand then).
RASTER_INLINE F4 clamp(F4 x, F4 lo, F4 hi) { return _mm_min_ps(_mm_max_ps(x, lo), hi); }
RASTER_INLINE F4 max0(F4 x) { return _mm_max_ps(x, _mm_setzero_ps()); }
RASTER_INLINE I4 truncate(F4 x) { return _mm_cvttps_epi32(x); }
// The texels at `at` and `next`, each with its right neighbour: one pair in each half.
RASTER_INLINE F4 texelPairs(const uint32_t* texels, uint32_t at, uint32_t next) {
  return _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const I4*>(texels + at))),
                      reinterpret_cast<const __m64*>(texels + next));
}
RASTER_INLINE F4 toFloat(I4 x) { return _mm_cvtepi32_ps(x); }
// Lane N of each four.
template <int N>
RASTER_INLINE F4 spread(F4 a) { return _mm_shuffle_ps(a, a, N * 0x55); }

// One row at a time in four 32-bit lanes.
struct Sse2 {
  using I = I4;
  using F = F4;
  static constexpr int kRows = 1;
  // Whether storeLive writes a group's live pixels alone: else groups write back the pixels
  // they leave as they were.
  static constexpr bool kLiveStores = false;

  RASTER_INLINE static I i32(int x) { return _mm_set1_epi32(x); }
  RASTER_INLINE static I i16(int x) { return _mm_set1_epi16(static_cast<short>(x)); }
  RASTER_INLINE static I i64(long long x) { return _mm_set1_epi64x(x); }
  RASTER_INLINE static F f32(float x) { return _mm_set1_ps(x); }
  RASTER_INLINE static F fours(F4 x) { return x; }
  RASTER_INLINE static I fours(I4 x) { return x; }
  RASTER_INLINE static F rows(const float (&v)[kRows]) { return f32(v[0]); }
  RASTER_INLINE static I rows(const int (&v)[kRows]) { return i32(v[0]); }
  // The first pixel and the pixel count (0 for an empty span) of the row at s.
  RASTER_INLINE static void spanLanes(const Span* s, I& x0, I& n) {
    x0 = i32(s->x0);
    n = i32(s->x1 > s->x0 ? s->x1 - s->x0 : 0);
  }

  // Texel blending: (a (256 - f) + b f + 128) >> 8 per 16-bit lane, for 0..255 values; the
  // products and their sum stay below 65536, so 16-bit multiplies are exact. Weight holds
  // 256 - f and f, from f (0..255) in the low 16 bits of each pixel's lane: the first two
  // pixels of each four (Lo) or the other two (Hi).
  struct Weight {
    I fa, fb;
  };
  RASTER_INLINE static Weight weightLo(I f) { return weight(spreadLo(f)); }
  RASTER_INLINE static Weight weightHi(I f) { return weight(spreadHi(f)); }
  RASTER_INLINE static Weight weight(I fb) { return {_mm_sub_epi16(_mm_set1_epi16(256), fb), fb}; }
  RASTER_INLINE static I blend(I a, I b, Weight w) {
    I sum = _mm_add_epi16(_mm_mullo_epi16(a, w.fa), _mm_mullo_epi16(b, w.fb));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
  }

  // Four 16-bit values from each row's p + i. `left` holds in every lane of a row its pixels
  // from i on, of which at most four are read and written; a full group reads and writes four
  // (see raster_fill.h).
  RASTER_INLINE static I load(uint16_t* const (&p)[kRows], int i, bool full, I left) {
    return loadRow(p[0] + i, full, _mm_cvtsi128_si32(left));
  }
  RASTER_INLINE static void store(uint16_t* const (&p)[kRows], int i, bool full, I left, I x) {
    storeRow(p[0] + i, full, _mm_cvtsi128_si32(left), x);
  }
  // (full is tested on its own first: folded into one test with m >= 4, the count is worked
  // out before every full group's move.)
  RASTER_INLINE static I4 loadRow(const uint16_t* p, bool full, int m) {
    if (full) return _mm_loadl_epi64(reinterpret_cast<const I4*>(p));
    if (m >= 4) return _mm_loadl_epi64(reinterpret_cast<const I4*>(p));
    if (m <= 0) return _mm_setzero_si128();
    if (m == 1) return _mm_cvtsi32_si128(p[0]);
    int32_t two;
    std::memcpy(&two, p, sizeof two);
    const I4 x = _mm_cvtsi32_si128(two);
    return m == 2 ? x : _mm_insert_epi16(x, p[2], 2);
  }
  RASTER_INLINE static void storeRow(uint16_t* p, bool full, int m, I4 x) {
    if (full) return _mm_storel_epi64(reinterpret_cast<I4*>(p), x);
    if (m >= 4) return _mm_storel_epi64(reinterpret_cast<I4*>(p), x);
    if (m <= 0) return;
    if (m == 1) {
      p[0] = uint16_t(_mm_extract_epi16(x, 0));
      return;
    }
    const int32_t two = _mm_cvtsi128_si32(x);
    std::memcpy(p, &two, sizeof two);
    if (m == 3) p[2] = uint16_t(_mm_extract_epi16(x, 2));
  }

  // The lanes' offsets, stored one by one: reads from them need not wait on lane extracts.
  RASTER_INLINE static void storeOffsets(uint32_t* o, I offset) { _mm_store_si128(reinterpret_cast<I4*>(o), offset); }
  // Table entries at the lanes' offsets o (all inside the table).
  template <class T>
  RASTER_INLINE static I gatherAt(const T* table, const uint32_t* o) {
    return _mm_setr_epi32(int(table[o[0]]), int(table[o[1]]), int(table[o[2]]), int(table[o[3]]));
  }
  // Table entries at each lane's index.
  template <class T>
  RASTER_INLINE static I gather(const T* table, I index) {
    alignas(16) uint32_t o[4];
    storeOffsets(o, index);
    return gatherAt(table, o);
  }
  // The texel at each of the lanes' offsets o and its right neighbour, read as one pair.
  RASTER_INLINE static void gatherPairs(const uint32_t* texels, const uint32_t* o, I& left, I& right) {
    const F4 a = texelPairs(texels, o[0], o[1]), b = texelPairs(texels, o[2], o[3]);
    left = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    right = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  // Each lane modulo size, 0..size-1.
  RASTER_INLINE static I wrap(I x, int size) {
    alignas(16) int v[4];
    _mm_store_si128(reinterpret_cast<I4*>(v), x);
    for (int& e : v) e = (e % size + size) % size;
    return _mm_load_si128(reinterpret_cast<const I4*>(v));
  }
};

}  // namespace
}  // namespace plat::raster::detail
