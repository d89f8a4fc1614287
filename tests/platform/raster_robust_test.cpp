// Hostile input: vertices with huge, infinite, NaN and degenerate values, through every fill
// mode, vertex form and texture kind, into a target set inside a larger guarded buffer. Nothing
// may be written outside the target and nothing may fault.
#include <cmath>
#include <limits>

#include "raster_test.h"

namespace rastertest {
namespace {

// Feeds a repeatable stream of extreme vertex values through one pipeline and then looks for stray
// writes. Guarded surrounds a 40 by 30 target with a border that starts as kCanary, and hands the
// pipeline only the inner part. The test builds the same numbers into three vertex layouts, draws
// them under changing states, and scans the borders of both buffers at the end. One scan is
// enough, because nothing restores the border between draws.
constexpr uint16_t kCanary = 0xA5A5;

// Picks a value from i alone, so a failing run can be repeated. The table has 17 entries and pick
// runs from 0 to 22: the first 17 select an entry, the other six give 64 * jitter. A jitter of 0
// gives 2048 % 23 = 1, hence 0.5.
float nasty(uint32_t i) {
  static const float kValues[] = {0.0f,   0.5f,   -0.5f, 1.0f,  31.7f,   -12.0f, 1e-30f, -1e-30f,
                                  1e6f,   -1e6f,  1e30f, -1e30f, 65535.5f, 2.5e9f,
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN()};
  constexpr uint32_t n = sizeof kValues / sizeof kValues[0];
  uint32_t pick = uint32_t((jitter(i) + 0.5f) * 4096) % (n + 6);
  return pick < n ? kValues[pick] : 64.0f * jitter(i + 7777);  // mostly ordinary values
}

// With a pitch of 40 + 2 * 8 = 56, the target's first pixel is at index 8 * 56 + 8 = 456. A write
// up to 8 pixels or rows outside still lands in the vector, where it can be found.
struct Guarded {
  static constexpr int kW = 40, kH = 30, kPad = 8, kPitch = kW + 2 * kPad;
  std::vector<uint16_t> colour = std::vector<uint16_t>(kPitch * (kH + 2 * kPad), kCanary);
  std::vector<uint16_t> z = std::vector<uint16_t>(kPitch * (kH + 2 * kPad), kCanary);
  Target target() {
    size_t origin = size_t(kPad) * kPitch + kPad;
    return {colour.data() + origin, kPitch, z.data() + origin, kPitch, kW, kH};
  }
  bool untouchedOutside(const std::vector<uint16_t>& b) const {
    for (int y = 0; y < kH + 2 * kPad; ++y)
      for (int x = 0; x < kPitch; ++x) {
        bool inside = x >= kPad && x < kPad + kW && y >= kPad && y < kPad + kH;
        if (!inside && b[size_t(y) * kPitch + x] != kCanary) return false;
      }
    return true;
  }
};

TEST(RasterRobustness, HostileVerticesNeverWriteOutsideTheTarget) {
  Guarded g;
  Pipeline p;
  p.setTarget(g.target());
  // A viewport larger than the target: the target must still bound every write.
  ASSERT_TRUE(p.setViewport2(viewport2(0, 0, 200, 150)));
  ASSERT_TRUE(p.setTransform(D3DTRANSFORMSTATE_PROJECTION, projection(1, 5000)));
  std::vector<uint8_t> texels(7 * 5, 3);  // a texture with odd sides
  std::vector<uint32_t> palette(256, 0xFFFFFF);
  Texture tex{Format::Pal8, 7, 5, 7, texels.data(), palette.data(), true};
  p.setTextureLookup([](void* c, uint32_t) { return static_cast<const Texture*>(c); }, &tex);
  D3DLIGHT2 sun{};
  sun.dltType = D3DLIGHT_POINT, sun.dcvColor = {1, 1, 1, 1}, sun.dvRange = 1e30f;
  sun.dvAttenuation1 = 1, sun.dwFlags = D3DLIGHT_ACTIVE;
  ASSERT_TRUE(p.setLights(&sun, 1));
  // The seed carries on through all fill modes and rounds, so each draws new vertices. A vertex
  // uses six consecutive seeds and the step is 11, so none is shared.
  uint32_t seed = 1;
  for (uint32_t fill : {D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT}) {
    ASSERT_TRUE(p.setRenderState(D3DRENDERSTATE_FILLMODE, fill));
    // Rounds 1 and 3 are textured, the first of them with linear and the second with nearest
    // filtering; fog is on in round 3 only.
    for (int round = 0; round < 4; ++round) {
      ASSERT_TRUE(p.setRenderState(D3DRENDERSTATE_TEXTUREHANDLE, round % 2));
      ASSERT_TRUE(p.setRenderState(D3DRENDERSTATE_TEXTUREMAG, round < 2 ? D3DFILTER_LINEAR : D3DFILTER_NEAREST));
      ASSERT_TRUE(p.setRenderState(D3DRENDERSTATE_FOGENABLE, round == 3));
      ASSERT_TRUE(p.setRenderState(D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_EXP));
      ASSERT_TRUE(p.setRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE));
      std::vector<D3DTLVERTEX> t;
      std::vector<D3DLVERTEX> l;
      std::vector<D3DVERTEX> v;
      for (int i = 0; i < 300; ++i, seed += 11) {
        float a = nasty(seed), b = nasty(seed + 1), c = nasty(seed + 2), d = nasty(seed + 3);
        float u = nasty(seed + 4), w = nasty(seed + 5);
        t.push_back({a, b, c, d, 0xFFFFFFFF, 0x00FFFFFF, u, w});
        l.push_back({a, b, c, 0, 0x80FFFFFF, 0, u, w});
        v.push_back({a, b, c, d, u, w, u, w});
      }
      // 300 divides by both 3 and 2, so the count is valid for each primitive and a result other
      // than Ok must come from the values.
      for (uint32_t type : {D3DPT_TRIANGLELIST, D3DPT_TRIANGLEFAN, D3DPT_LINELIST, D3DPT_POINTLIST}) {
        EXPECT_EQ(p.drawPrimitive(type, D3DVT_TLVERTEX, t.data(), 300), Result::Ok);
        EXPECT_EQ(p.drawPrimitive(type, D3DVT_LVERTEX, l.data(), 300), Result::Ok);
        EXPECT_EQ(p.drawPrimitive(type, D3DVT_VERTEX, v.data(), 300), Result::Ok);
      }
    }
  }
  EXPECT_GT(p.stats().pixels, 1000u);  // the ordinary values among the garbage were drawn
  EXPECT_TRUE(g.untouchedOutside(g.colour));
  EXPECT_TRUE(g.untouchedOutside(g.z));
}

}  // namespace
}  // namespace rastertest
