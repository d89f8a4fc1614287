// The pixel loops for processors with AVX2: the loops of raster_fill.h on 256-bit registers,
// two rows at a time, one in each 128-bit half. The lane operations work within each half
// as SSE2 does, so each row gets what the SSE2 loops give it. Everything after the target
// line uses AVX2; the dispatcher calls in only when the processor has it.
#include <immintrin.h>

#include "platform/raster_internal.h"
#include "platform/raster_lanes.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

#include "platform/raster_lanes_avx2.h"
// (The loops after the lanes they call.)
#include "platform/raster_fill.h"

namespace plat::raster::detail {
namespace {

constexpr FillTable kAvx2Fills = makeFillTable<Avx2>();

}  // namespace

FillFn selectFillAvx2(TexKind tex, bool bilinear, bool perspective, BlendKind blend, bool plain) {
  return pick(kAvx2Fills, tex, bilinear, perspective, blend, plain);
}

}  // namespace plat::raster::detail

#undef RASTER_INLINE

#if defined(__clang__)
#pragma clang attribute pop
#endif
