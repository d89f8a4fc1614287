// The pixel loops for processors with AVX-512 (F, BW, VL and DQ): the AVX2 loops, two rows at a
// time on 256-bit registers, compiled for the 32 vector registers AVX-512 gives, so the loops
// keep their constants in registers, with masked reads and writes at the ends of rows. The
// lanes compute what the AVX2 ones compute, so each row gets what the SSE2 loops give it.
// Everything after the target line uses AVX-512; the dispatcher calls in only when the
// processor has it.
#include <immintrin.h>

#include "platform/raster_internal.h"
#include "platform/raster_lanes.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq"))), apply_to = function)
#else
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl,avx512dq")
#endif

#include "platform/raster_lanes_avx2.h"

namespace plat::raster::detail {
namespace {

// The AVX2 lanes, but a group's pixels at a row's end (some of its four past the target, or a
// pass's missing row) are read under a mask of the row's pixels, in place of the branches on
// their count, and groups write their live pixels alone.
struct Avx512 : Avx2 {
  static constexpr bool kLiveStores = true;

  // The words of each row's pixels from i on (left: their count in every lane of the row), at
  // most four: row 0 in the low four bits, row 1 in the high four.
  RASTER_INLINE static __mmask8 rowMasks(I left) {
    return _mm256_cmpgt_epi32_mask(left, _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3));
  }
  RASTER_INLINE static I load(uint16_t* const (&p)[kRows], int i, bool full, I left) {
    if (full) return Avx2::load(p, i, true, left);
    const __mmask8 m = rowMasks(left);
    return _mm256_set_m128i(_mm_maskz_loadu_epi16(__mmask8(m >> 4), p[1] + i), _mm_maskz_loadu_epi16(m & 0xF, p[0] + i));
  }
  // The 16-bit values x (four a row) over each row's pixels from i on where live (32-bit lanes
  // of all ones or zero); the others stay untouched.
  RASTER_INLINE static void storeLive(uint16_t* const (&p)[kRows], int i, I live, I x) {
    const __mmask8 m = _mm256_movepi32_mask(live);
    _mm_mask_storeu_epi16(p[0] + i, m & 0xF, _mm256_castsi256_si128(x));
    _mm_mask_storeu_epi16(p[1] + i, __mmask8(m >> 4), _mm256_extracti128_si256(x, 1));
  }
};

}  // namespace
}  // namespace plat::raster::detail

// (The loops after the lanes they call.)
#include "platform/raster_fill.h"

namespace plat::raster::detail {
namespace {

constexpr FillTable kAvx512Fills = makeFillTable<Avx512>();

}  // namespace

FillFn selectFillAvx512(TexKind tex, bool bilinear, bool perspective, BlendKind blend, bool plain) {
  return pick(kAvx512Fills, tex, bilinear, perspective, blend, plain);
}

}  // namespace plat::raster::detail

#undef RASTER_INLINE

#if defined(__clang__)
#pragma clang attribute pop
#endif
