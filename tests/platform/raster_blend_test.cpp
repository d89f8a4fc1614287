// Frame-buffer blending by blend pair, table fog at known depths, and the specular add.
#include "raster_test.h"

namespace rastertest {
namespace {

// The 8-bit channels of a 565 pixel, widened by repeating their top bits.
struct Channels {
  int r, g, b;
};
// Repeating the top bits makes a full field read back as 255 and an empty one as 0: a 5-bit 31
// becomes 248 | 7 = 255, and 24 becomes 192 | 6 = 198.
Channels channels(uint16_t p) {
  int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// Each channel of the pixel is the expected 8-bit value within one step of its field.
::testing::AssertionResult near565(uint16_t pixel, int r, int g, int b) {
  Channels c = channels(pixel);
  // Red and blue move in steps of 8 and green in steps of 4, which leaves room for truncation and
  // blend rounding. An expected 0xC4 (196) is stored as field 24, reads back as 198 and passes.
  if (std::abs(c.r - r) <= 8 && std::abs(c.g - g) <= 4 && std::abs(c.b - b) <= 8)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << c.r << ", " << c.g << ", " << c.b
                                       << ") expected about (" << r << ", " << g << ", " << b << ")";
}

struct BlendCase {
  const char* name;
  bool enable;
  uint32_t src, dst;
  D3DCOLOR colour;   // drawn, with its alpha
  D3DCOLOR under;    // already in the buffer
  int r, g, b;       // the result
};

class RasterBlendPairs : public ::testing::TestWithParam<BlendCase> {};

TEST_P(RasterBlendPairs, CombineSourceAndDestination) {
  const BlendCase& c = GetParam();
  Scene s;
  s.fill(rgb565(c.under));
  s.state(D3DRENDERSTATE_ALPHABLENDENABLE, c.enable);
  s.state(D3DRENDERSTATE_SRCBLEND, c.src);
  s.state(D3DRENDERSTATE_DESTBLEND, c.dst);
  ASSERT_EQ(s.rect(0, 0, 8, 8, 0.5f, c.colour), Result::Ok);
  EXPECT_TRUE(near565(s.at(4, 4), c.r, c.g, c.b));
  // The quad ends at pixel 7 on both axes, so this one must still hold the fill exactly.
  EXPECT_EQ(s.at(10, 10), rgb565(c.under));
}

// Results are source times its factor plus destination times its factor, with bytes as fractions
// of 255 and the sum capped at 255. AddHalf: 0x40 * 128 / 255 is about 0x20, and 0x84 + 0x20 =
// 0xA4. DarkenGrey: 255 * (255 - 128) / 255 = 127. With blending on, Disabled would stay white,
// since its alpha is 0.
INSTANTIATE_TEST_SUITE_P(
    Pairs, RasterBlendPairs,
    ::testing::Values(
        BlendCase{"OneZero", true, D3DBLEND_ONE, D3DBLEND_ZERO, 0x00C08040, 0xFF0000FF, 0xC0, 0x80, 0x40},
        BlendCase{"AlphaOpaque", true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xFFFF0000, 0xFF0000FF, 255, 0, 0},
        BlendCase{"AlphaQuarter", true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x40FF0000, 0xFF0000FF, 64, 0, 191},
        BlendCase{"AlphaClear", true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x00FF0000, 0xFF0000FF, 0, 0, 255},
        BlendCase{"AddFull", true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0xFF000040, 0xFF000084, 0, 0, 0xC4},
        BlendCase{"AddHalf", true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0x80000040, 0xFF000084, 0, 0, 0xA4},
        BlendCase{"AddSaturates", true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0xFFC8C8C8, 0xFFC8C8C8, 255, 255, 255},
        BlendCase{"DarkenWhite", true, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 0xFFFFFFFF, 0xFFC08040, 0, 0, 0},
        BlendCase{"DarkenBlack", true, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 0xFF000000, 0xFFC08040, 0xC0, 0x80, 0x40},
        BlendCase{"DarkenGrey", true, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 0xFF808080, 0xFFFFFFFF, 127, 127, 127},
        BlendCase{"Disabled", false, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0x00102030, 0xFFFFFFFF, 0x10, 0x20, 0x30},
        BlendCase{"Multiply", true, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0xFF808080, 0xFFFF8000, 128, 64, 0},
        BlendCase{"BothSrcAlpha", true, D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, 0x40FFFFFF, 0xFF000000, 64, 64, 64}),
    [](const auto& info) { return std::string(info.param.name); });

// A quad facing the eye at depth d under the game's projection, drawn black under white fog.
struct FogScene : Scene {
  FogScene(uint32_t mode, float start, float end, float density) {
    // An ASSERT macro returns from its function, which a constructor does not allow, so a failure
    // here is recorded and the set-up goes on.
    EXPECT_TRUE(p.setTransform(D3DTRANSFORMSTATE_PROJECTION, projection(1.0f, 5000.0f)));
    state(D3DRENDERSTATE_FOGENABLE, 1);
    state(D3DRENDERSTATE_FOGCOLOR, 0xFFFFFF);
    state(D3DRENDERSTATE_FOGTABLEMODE, mode);
    // Render states are 32-bit words, so floats travel as their bit patterns. Converting by value
    // would turn a density of 0.01 into 0.
    state(D3DRENDERSTATE_FOGTABLESTART, std::bit_cast<uint32_t>(start));
    state(D3DRENDERSTATE_FOGTABLEEND, std::bit_cast<uint32_t>(end));
    state(D3DRENDERSTATE_FOGTABLEDENSITY, std::bit_cast<uint32_t>(density));
  }
  uint16_t quadAt(float x, float d) {
    // Scaling the quad with its depth fixes its size on the screen at 0.2 * 32 = 6.4 pixels either
    // side of its centre, so the sampled pixel stays inside.
    float h = d * 0.2f;
    EXPECT_EQ(tris({lv(x - h, -h, d, 0xFF000000), lv(x - h, h, d, 0xFF000000), lv(x + h, h, d, 0xFF000000),
                    lv(x - h, -h, d, 0xFF000000), lv(x + h, h, d, 0xFF000000), lv(x + h, -h, d, 0xFF000000)}),
              Result::Ok);
    // The centre lands 32 * x / d columns right of column 32: x 45 at depth 60 gives column 56.
    return at(32 + int(std::lrint(32.0f * x / d)), 24);
  }
};

struct FogCase {
  const char* name;
  uint32_t mode;
  float start, end, density, depth;
  float fogAmount;  // 0: the object's colour, 1: the fog colour
};

class RasterTableFog : public ::testing::TestWithParam<FogCase> {};

TEST_P(RasterTableFog, BlendsTowardTheFogColourByEyeDepth) {
  const FogCase& c = GetParam();
  FogScene s(c.mode, c.start, c.end, c.density);
  // Black under white fog leaves 255 times the fog amount in each channel, so a quarter reads
  // about 64.
  int v = int(std::lrint(255.0f * c.fogAmount));
  EXPECT_TRUE(near565(s.quadAt(0, c.depth), v, v, v));
}

// Linear fog is (depth - start) / (end - start), held to 0..1: depth 35 gives 25 / 100. Exp is 1 -
// e^-(density * depth) and Exp2 squares the product first, so at depth 50 they leave e^-0.5 =
// 0.60653 and e^-0.25 = 0.77880 of the object. RainPreset shows that Exp ignores start and end.
INSTANTIATE_TEST_SUITE_P(
    Modes, RasterTableFog,
    ::testing::Values(FogCase{"LinearBeforeStart", D3DFOG_LINEAR, 10, 110, 0, 5, 0.0f},
                      FogCase{"LinearHalf", D3DFOG_LINEAR, 10, 110, 0, 60, 0.5f},
                      FogCase{"LinearQuarter", D3DFOG_LINEAR, 10, 110, 0, 35, 0.25f},
                      FogCase{"LinearPastEnd", D3DFOG_LINEAR, 10, 110, 0, 300, 1.0f},
                      FogCase{"Exp", D3DFOG_EXP, 0, 0, 0.01f, 100, 1.0f - 0.36788f},
                      FogCase{"ExpHalfway", D3DFOG_EXP, 0, 0, 0.01f, 50, 1.0f - 0.60653f},
                      FogCase{"Exp2", D3DFOG_EXP2, 0, 0, 0.01f, 100, 1.0f - 0.36788f},
                      FogCase{"Exp2Halfway", D3DFOG_EXP2, 0, 0, 0.01f, 50, 1.0f - 0.77880f},
                      FogCase{"RainPreset", D3DFOG_EXP, 50, 1000, 0.01f, 200, 1.0f - 0.13534f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RasterTableFog, OffWhenDisabledOrWithoutATableMode) {
  FogScene off(D3DFOG_LINEAR, 10, 110, 0);
  // The constructor turns fog on, so this must come after it. The same fog at depth 60 would
  // otherwise give half white.
  off.state(D3DRENDERSTATE_FOGENABLE, 0);
  EXPECT_EQ(off.quadAt(0, 60), 0);
  FogScene none(D3DFOG_NONE, 10, 110, 0);
  EXPECT_EQ(none.quadAt(0, 60), 0);
}

TEST(RasterTableFog, RangeFogUsesTheDistanceNotTheDepth) {
  // At x 45, depth 60 the distance is 75: linear fog over 0..150 gives 0.5 by range, 0.4 by depth.
  FogScene depth(D3DFOG_LINEAR, 0, 150, 0);
  // The two expected greys, 102 and 128, lie further apart than near565 tolerates, so neither
  // measure can pass for the other.
  EXPECT_TRUE(near565(depth.quadAt(45, 60), 102, 102, 102));
  FogScene range(D3DFOG_LINEAR, 0, 150, 0);
  range.state(D3DRENDERSTATE_RANGEFOGENABLE, 1);
  EXPECT_TRUE(near565(range.quadAt(45, 60), 128, 128, 128));
}

TEST(RasterTableFog, PreTransformedVerticesFogByOneOverW) {
  FogScene s(D3DFOG_LINEAR, 10, 110, 0);
  ASSERT_EQ(s.rect(0, 0, 8, 8, 0.5f, 0xFF000000), Result::Ok);  // 1/w 1: depth 1, no fog
  EXPECT_EQ(s.at(4, 4), 0);
  // These vertices skip the projection, so their eye depth comes from 1/w: 1/60 means depth 60,
  // and (60 - 10) / 100 is half fog. The triangle lies below the first quad.
  ASSERT_EQ(s.tris({tl(0, 10, 0.5f, 0xFF000000, 0, 0, 1.0f / 60), tl(8, 10, 0.5f, 0xFF000000, 0, 0, 1.0f / 60),
                    tl(0, 18, 0.5f, 0xFF000000, 0, 0, 1.0f / 60)}),
            Result::Ok);
  EXPECT_TRUE(near565(s.at(2, 12), 128, 128, 128));
}

TEST(RasterSpecular, AddsWhenEnabledAndSaturates) {
  struct Case {
    bool enable;
    D3DCOLOR colour, specular;
    uint16_t expected;
  };
  // The sum is capped per channel, without carrying into the next: 0xE0 + 0x40 stops at 0xFF,
  // while green stays 0xE0 and blue reaches 0xF0. With the state off, the specular colour has no
  // effect.
  for (Case c : {Case{true, 0xFF404040, 0x00202020, rgb565(0x60, 0x60, 0x60)},
                 Case{false, 0xFF404040, 0x00202020, rgb565(0x40, 0x40, 0x40)},
                 Case{true, 0xFFE0E0E0, 0x00400010, rgb565(0xFF, 0xE0, 0xF0)}}) {
    Scene s;
    s.state(D3DRENDERSTATE_SPECULARENABLE, c.enable);
    ASSERT_EQ(s.tris({tl(0, 0, 0.5f, c.colour, 0, 0, 1, c.specular), tl(8, 0, 0.5f, c.colour, 0, 0, 1, c.specular),
                      tl(0, 8, 0.5f, c.colour, 0, 0, 1, c.specular)}),
              Result::Ok);
    EXPECT_EQ(s.at(2, 2), c.expected) << c.enable << std::hex << c.colour;
  }
}

}  // namespace
}  // namespace rastertest
