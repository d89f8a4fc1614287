// The pixel loops for SSE2, the baseline of the target, and the choice between them, the AVX2
// ones and their AVX-512 build. The loops themselves are in raster_fill.h.
#include "platform/raster_fill.h"

namespace plat::raster::detail {
namespace {

constexpr FillTable kSse2Fills = makeFillTable<Sse2>();

}  // namespace

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

bool hasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
  return has;
}

FillFn selectFill(const SpanConsts& k, TexKind tex, bool bilinear, bool perspective, BlendKind blend, bool avx2,
                  bool avx512) {
  const bool plain = isPlain(k, tex, blend);
  if (avx2 && avx512) return selectFillAvx512(tex, bilinear, perspective, blend, plain);
  if (avx2) return selectFillAvx2(tex, bilinear, perspective, blend, plain);
  return pick(kSse2Fills, tex, bilinear, perspective, blend, plain);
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
