// Lane operations for the pixel loops (raster_fill.h) on 256-bit registers: the AVX2 loops
// take two rows at a time, one in each 128-bit half, and the lane operations work within each
// half as SSE2 does, so each row gets what the SSE2 loops give it. Included by
// raster_span_avx2.cpp and raster_span_avx512.cpp only, after each has chosen its target.
#pragma once
#include <immintrin.h>

#include <cstddef>

#include "platform/raster_internal.h"
#include "platform/raster_lanes.h"

namespace plat::raster::detail {
namespace {

using I8 = __m256i;
using F8 = __m256;

// (As hide for I4; "v" allows every vector register the target has, 32 with AVX-512.)
RASTER_INLINE I8 hide(I8 x) {
  asm("" : "+v"(x));
  return x;
}
RASTER_INLINE F8 hide(F8 x) {
  asm("" : "+v"(x));
  return x;
}
RASTER_INLINE I8 sub32(I8 a, I8 b) { return _mm256_sub_epi32(a, b); }
RASTER_INLINE I8 and_(I8 a, I8 b) { return _mm256_and_si256(a, b); }
RASTER_INLINE I8 or_(I8 a, I8 b) { return _mm256_or_si256(a, b); }
RASTER_INLINE I8 xor_(I8 a, I8 b) { return _mm256_xor_si256(a, b); }
RASTER_INLINE I8 andnot(I8 a, I8 b) { return _mm256_andnot_si256(a, b); }
template <int N>
RASTER_INLINE I8 shl32(I8 a) { return _mm256_slli_epi32(a, N); }
template <int N>
RASTER_INLINE I8 shr32(I8 a) { return _mm256_srli_epi32(a, N); }
template <int N>
RASTER_INLINE I8 sar32(I8 a) { return _mm256_srai_epi32(a, N); }
template <int N>
RASTER_INLINE I8 shr64(I8 a) { return _mm256_srli_epi64(a, N); }
RASTER_INLINE I8 gt32(I8 a, I8 b) { return _mm256_cmpgt_epi32(a, b); }
// AVX2 compares 32-bit lanes only for greater or equal, so a < b is asked as b > a.
RASTER_INLINE I8 lt32(I8 a, I8 b) { return _mm256_cmpgt_epi32(b, a); }
RASTER_INLINE I8 eq32(I8 a, I8 b) { return _mm256_cmpeq_epi32(a, b); }
// True only when both rows' halves are zero: while one row still has a lane set, the group has to
// be worked for the two together.
RASTER_INLINE bool none(I8 mask) { return _mm256_testz_si256(mask, mask); }
// The blend looks at the top bit of each mask byte, where the SSE2 form uses every bit. The two
// agree only for bytes that are all ones or all zeros, as the comparisons give them.
RASTER_INLINE I8 select(I8 mask, I8 a, I8 b) { return _mm256_blendv_epi8(b, a, mask); }
RASTER_INLINE I8 madd16(I8 a, I8 b) { return _mm256_madd_epi16(a, b); }

RASTER_INLINE I8 add16(I8 a, I8 b) { return _mm256_add_epi16(a, b); }
RASTER_INLINE I8 sub16(I8 a, I8 b) { return _mm256_sub_epi16(a, b); }
RASTER_INLINE I8 mul16(I8 a, I8 b) { return _mm256_mullo_epi16(a, b); }
RASTER_INLINE I8 mulhi16(I8 a, I8 b) { return _mm256_mulhi_epu16(a, b); }
template <int N>
RASTER_INLINE I8 shr16(I8 a) { return _mm256_srli_epi16(a, N); }
RASTER_INLINE I8 addsat16(I8 a, I8 b) { return _mm256_adds_epu16(a, b); }
RASTER_INLINE I8 subsat16(I8 a, I8 b) { return _mm256_subs_epu16(a, b); }
RASTER_INLINE I8 min16(I8 a, I8 b) { return _mm256_min_epi16(a, b); }

RASTER_INLINE I8 bytesLo(I8 a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
RASTER_INLINE I8 bytesHi(I8 a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
[[maybe_unused]] RASTER_INLINE I8 packBytes(I8 a, I8 b) { return _mm256_packus_epi16(a, b); }
// Each half packs a's four lanes, then b's four, with signed saturation: 40000 would come out as
// 32767. The two rows stay apart, as the packing does not cross the halves.
RASTER_INLINE I8 packHalves(I8 a, I8 b) { return _mm256_packs_epi32(a, b); }
RASTER_INLINE I8 halvesLo(I8 a) { return _mm256_unpacklo_epi16(a, _mm256_setzero_si256()); }
RASTER_INLINE I8 spreadFourth(I8 a) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, 0xFF), 0xFF); }
// Unsigned packing keeps 0..65535 as it is, so 40000 needs no sign trick here. Each half holds its
// four values twice. A lane beyond 65535 would saturate, where the SSE2 form keeps its low 16
// bits, so the range is a precondition for equal results.
RASTER_INLINE I8 narrow(I8 x) { return _mm256_packus_epi32(x, x); }
RASTER_INLINE I8 packWords(I8 a, I8 b) { return _mm256_packus_epi32(a, b); }
RASTER_INLINE I8 spreadLo(I8 x) {
  // The shuffle copies bytes 0 and 1 of a lane into four 16-bit lanes, then bytes 4 and 5 into the
  // next four. The indices are relative to each half, hence the same sixteen twice.
  return _mm256_shuffle_epi8(x, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5,
                                                 0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5));
}
RASTER_INLINE I8 spreadHi(I8 x) {
  return _mm256_shuffle_epi8(x, _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13,
                                                 8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13));
}
// The horizontal add works within the halves: a0+a1, a2+a3, b0+b1, b2+b3 for the first row, then
// the same for the second, which is the order the SSE2 shuffles give.
RASTER_INLINE I8 sumPairs(I8 a, I8 b) { return _mm256_hadd_epi32(a, b); }
RASTER_INLINE I8 evenLanes(I8 a, I8 b) {
  return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

RASTER_INLINE F8 add(F8 a, F8 b) { return _mm256_add_ps(a, b); }
RASTER_INLINE F8 sub(F8 a, F8 b) { return _mm256_sub_ps(a, b); }
RASTER_INLINE F8 mul(F8 a, F8 b) { return _mm256_mul_ps(a, b); }
RASTER_INLINE F8 div(F8 a, F8 b) { return _mm256_div_ps(a, b); }
RASTER_INLINE F8 and_(F8 a, F8 b) { return _mm256_and_ps(a, b); }
RASTER_INLINE F8 clamp(F8 x, F8 lo, F8 hi) { return _mm256_min_ps(_mm256_max_ps(x, lo), hi); }
RASTER_INLINE F8 max0(F8 x) { return _mm256_max_ps(x, _mm256_setzero_ps()); }
// Rounds towards zero. NaN and values outside the int range become the smallest int, so a caller
// that needs sensible lanes has to clamp first.
RASTER_INLINE I8 truncate(F8 x) { return _mm256_cvttps_epi32(x); }
RASTER_INLINE F8 toFloat(I8 x) { return _mm256_cvtepi32_ps(x); }
// Multiplying by 0x55 repeats the two-bit lane number in all four selector fields: N = 2 gives
// 0xAA, lane 2 four times.
template <int N>
RASTER_INLINE F8 spread(F8 a) { return _mm256_permute_ps(a, N * 0x55); }

// Two rows at a time: the first in the low 128 bits, the second in the high.
struct Avx2 {
  using I = I8;
  using F = F8;
  static constexpr int kRows = 2;
  static constexpr bool kLiveStores = false;

  RASTER_INLINE static I i32(int x) { return _mm256_set1_epi32(x); }
  RASTER_INLINE static I i16(int x) { return _mm256_set1_epi16(static_cast<short>(x)); }
  RASTER_INLINE static I i64(long long x) { return _mm256_set1_epi64x(x); }
  RASTER_INLINE static F f32(float x) { return _mm256_set1_ps(x); }
  RASTER_INLINE static F fours(F4 x) { return _mm256_set_m128(x, x); }
  RASTER_INLINE static I fours(I4 x) { return _mm256_set_m128i(x, x); }
  // The intrinsic takes the high half first, so v[1] is written before v[0] to put the first row
  // in the low half.
  RASTER_INLINE static F rows(const float (&v)[kRows]) { return _mm256_set_m128(_mm_set1_ps(v[1]), _mm_set1_ps(v[0])); }
  RASTER_INLINE static I rows(const int (&v)[kRows]) { return _mm256_set_m128i(_mm_set1_epi32(v[1]), _mm_set1_epi32(v[0])); }
  // The first pixel and the pixel count (0 for an empty span) of the rows at s and s + 1, each
  // in its half.
  RASTER_INLINE static void spanLanes(const Span* s, I& x0, I& n) {
    // The load below takes two spans as four ints in a row, which holds only while a Span is
    // exactly x0 then x1 without padding.
    static_assert(sizeof(Span) == 8 && offsetof(Span, x0) == 0 && offsetof(Span, x1) == 4);
    const I both = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const I4*>(s)));  // x0 x1 x0' x1'
    // This permute may cross the halves, which is needed to bring the second span's x0 from lane 2
    // into the upper four lanes.
    x0 = _mm256_permutevar8x32_epi32(both, _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2));
    const I x1 = _mm256_permutevar8x32_epi32(both, _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3));
    // A reversed span counts as empty: x0 = 10 and x1 = 7 give -3, raised to 0.
    n = _mm256_max_epi32(_mm256_sub_epi32(x1, x0), _mm256_setzero_si256());
  }

  // Texel blending as Sse2::blend gives it: (a (256 - f) + b f + 128) >> 8 is
  // a + (((b - a) f + 128) >> 8), as 256 a is a whole multiple of 256, and the rounded high
  // multiply gives ((b - a) (f << 7) + 2^14) >> 15, the same. Weight holds f << 7.
  using Weight = I;
  // f is at most 255, so f << 7 is at most 32640 and stays positive as a signed 16-bit weight; one
  // more bit of shift would overflow.
  RASTER_INLINE static Weight weightLo(I f) { return spreadLo(_mm256_slli_epi32(f, 7)); }
  RASTER_INLINE static Weight weightHi(I f) { return spreadHi(_mm256_slli_epi32(f, 7)); }
  // With a = 10, b = 20 and f = 128 the weight is 16384: (10 * 16384 + 16384) >> 15 is 5, giving
  // 15. The Sse2 form gets (1280 + 2560 + 128) >> 8 = 15 too.
  RASTER_INLINE static I blend(I a, I b, Weight w) { return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), w)); }

  RASTER_INLINE static I load(uint16_t* const (&p)[kRows], int i, bool full, I left) {
    // Lane 4 is the first of the upper half, so each row brings its own count of pixels left. One
    // row may have ended while the other goes on: its count is then zero or less and loadRow gives
    // zeros without reading. The shared flag may be set only when both rows have four pixels.
    return _mm256_set_m128i(Sse2::loadRow(p[1] + i, full, _mm256_extract_epi32(left, 4)),
                            Sse2::loadRow(p[0] + i, full, _mm256_cvtsi256_si32(left)));
  }
  RASTER_INLINE static void store(uint16_t* const (&p)[kRows], int i, bool full, I left, I x) {
    Sse2::storeRow(p[0] + i, full, _mm256_cvtsi256_si32(left), _mm256_castsi256_si128(x));
    Sse2::storeRow(p[1] + i, full, _mm256_extract_epi32(left, 4), _mm256_extracti128_si256(x, 1));
  }

  // An aligned store: o has to lie on a 32-byte boundary, as the array in gather does, or the
  // instruction faults.
  RASTER_INLINE static void storeOffsets(uint32_t* o, I offset) { _mm256_store_si256(reinterpret_cast<I*>(o), offset); }
  template <class T>
  RASTER_INLINE static I gatherAt(const T* table, const uint32_t* o) {
    // Eight plain reads, the first four for the first row. Lanes outside the span are read as
    // well, so their offsets must also lie inside the table.
    return _mm256_setr_epi32(int(table[o[0]]), int(table[o[1]]), int(table[o[2]]), int(table[o[3]]),
                             int(table[o[4]]), int(table[o[5]]), int(table[o[6]]), int(table[o[7]]));
  }
  template <class T>
  RASTER_INLINE static I gather(const T* table, I index) {
    alignas(32) uint32_t o[8];
    storeOffsets(o, index);
    return gatherAt(table, o);
  }
  RASTER_INLINE static void gatherPairs(const uint32_t* texels, const uint32_t* o, I& left, I& right) {
    // Offsets 0, 1 and 4, 5 go together because the shuffles below work within halves. The low
    // halves hold t0 r0 t1 r1 and t2 r2 t3 r3; even lanes give the texels t0..t3, odd lanes their
    // right neighbours. The texel after each offset must be readable.
    const F a = _mm256_set_m128(texelPairs(texels, o[4], o[5]), texelPairs(texels, o[0], o[1]));
    const F b = _mm256_set_m128(texelPairs(texels, o[6], o[7]), texelPairs(texels, o[2], o[3]));
    left = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    right = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  RASTER_INLINE static I wrap(I x, int size) {
    alignas(32) int v[8];
    _mm256_store_si256(reinterpret_cast<I*>(v), x);
    // The remainder takes the sign of x, so size is added and the remainder taken again: -1 with
    // size 64 gives -1, 63, 63. This works for sizes that are no power of two; zero would divide
    // by zero.
    for (int& e : v) e = (e % size + size) % size;
    return _mm256_load_si256(reinterpret_cast<const I*>(v));
  }
};

}  // namespace
}  // namespace plat::raster::detail
