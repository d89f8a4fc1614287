// Textures: the three formats texel for texel, colour keys, the 1555 alpha bit, wrap
// addressing and the cylinder seams, filters, perspective correction and the texture blends.
#include <functional>

#include "raster_test.h"

namespace rastertest {
namespace {

// Channel levels every format holds exactly, so a texel reaches the screen as rgb565 of it.
constexpr uint32_t kLevels[] = {0x00, 0x21, 0x42, 0x84, 0xC6, 0xFF};

D3DCOLOR level(int i) {
  return 0xFF000000u | kLevels[i % 6] << 16 | kLevels[(i / 6) % 6] << 8 | kLevels[(i / 36) % 6];
}

constexpr uint16_t kBackground = 0x1234;

// A scene with one texture bound; texel (x, y) shows level(index(x, y)), and index 0 is the
// keyed texel: palette index 0 (whose colour is magenta) or the 16-bit value 0 (black).
struct TexScene : Scene {
  std::vector<uint8_t> t8;
  std::vector<uint16_t> t16;
  std::vector<uint32_t> palette = std::vector<uint32_t>(256);
  Texture tex;

  TexScene(Format fmt, int w, int h, const std::function<int(int, int)>& index, bool keyed = true) {
    for (int i = 0; i < 256; ++i) palette[i] = level(i) & 0xFFFFFF;
    palette[0] = 0xFF00FF;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int i = index(x, y);
        D3DCOLOR c = level(i);
        uint32_t r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
        t8.push_back(uint8_t(i));
        if (fmt == Format::Rgb565) t16.push_back(i ? rgb565(c) : 0);
        if (fmt == Format::Argb1555)
          t16.push_back(i ? uint16_t(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)) : 0);
      }
    tex = {fmt, w, h, w, fmt == Format::Pal8 ? static_cast<const void*>(t8.data()) : t16.data(),
           palette.data(), keyed};
    p.setTextureLookup([](void* c, uint32_t) { return static_cast<const Texture*>(c); }, &tex);
    state(D3DRENDERSTATE_TEXTUREHANDLE, 1);
    fill(kBackground);
  }
  uint16_t texel(int index) const { return rgb565(level(index)); }
};

const Format kFormats[] = {Format::Pal8, Format::Rgb565, Format::Argb1555};
int pattern(int x, int y) { return 1 + (x * 7 + y * 13) % 200; }

class RasterTexelForTexel : public ::testing::TestWithParam<Format> {};

TEST_P(RasterTexelForTexel, ARectOfTheTextureSizeCopiesIt) {
  TexScene s(GetParam(), 8, 8, pattern);
  ASSERT_EQ(s.rect(4, 6, 12, 14, 0.5f, 0xFFFFFFFF), Result::Ok);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(s.at(4 + x, 6 + y), s.texel(pattern(x, y))) << x << "," << y;
  EXPECT_EQ(s.at(3, 6), kBackground);
  EXPECT_EQ(s.at(12, 13), kBackground);
}

INSTANTIATE_TEST_SUITE_P(Formats, RasterTexelForTexel, ::testing::ValuesIn(kFormats));

struct KeyCase {
  Format fmt;
  bool keyEnable, surfaceKeyed, bilinear;
};

class RasterColourKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RasterColourKey, DropsTheKeyedTexelOnlyWhenBothAreOn) {
  const KeyCase& c = GetParam();
  // Column 3 holds the keyed texel; the 8 x 8 texture is drawn 4 times larger.
  TexScene s(c.fmt, 8, 8, [](int x, int y) { return x == 3 ? 0 : pattern(x, y); }, c.surfaceKeyed);
  s.state(D3DRENDERSTATE_COLORKEYENABLE, c.keyEnable);
  s.state(D3DRENDERSTATE_TEXTUREMAG, c.bilinear ? D3DFILTER_LINEAR : D3DFILTER_NEAREST);
  ASSERT_EQ(s.rect(0, 0, 32, 32, 0.5f, 0xFFFFFFFF), Result::Ok);
  bool keyed = c.keyEnable && c.surfaceKeyed;
  for (int x = 12; x < 16; ++x) EXPECT_EQ(s.at(x, 9) == kBackground, keyed) << x;
  EXPECT_NE(s.at(11, 9), kBackground);
  EXPECT_NE(s.at(16, 9), kBackground);
  if (!keyed && !c.bilinear) {
    uint16_t shown = c.fmt == Format::Pal8 ? rgb565(0xFF00FF) : 0;  // the key's own colour
    EXPECT_EQ(s.at(13, 9), shown);
  }
}

std::vector<KeyCase> keyCases() {
  std::vector<KeyCase> v;
  for (Format f : kFormats)
    for (bool on : {true, false})
      for (bool bi : {false, true}) v.push_back({f, on, true, bi});
  v.push_back({Format::Pal8, true, false, false});  // the surface has no key
  return v;
}

INSTANTIATE_TEST_SUITE_P(Formats, RasterColourKey, ::testing::ValuesIn(keyCases()));

TEST(RasterAlphaBit, A1555TexelWithoutItLeavesTheBackgroundWhenBlending) {
  TexScene s(Format::Argb1555, 2, 1, [](int x, int) { return x + 1; });
  s.t16[0] &= 0x7FFF;  // texel 0 keeps its colour but loses its alpha bit
  s.state(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
  s.state(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  s.state(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  ASSERT_EQ(s.rect(0, 0, 2, 1, 0.5f, 0xFFFFFFFF), Result::Ok);
  EXPECT_EQ(s.at(0, 0), kBackground);
  EXPECT_EQ(s.at(1, 0), s.texel(2));
  // Without blending the alpha bit does not matter.
  s.state(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
  ASSERT_EQ(s.rect(0, 1, 2, 2, 0.5f, 0xFFFFFFFF), Result::Ok);
  EXPECT_EQ(s.at(0, 1), s.texel(1));
}

TEST(RasterWrap, CoordinatesPastOneRepeatTheTexture) {
  TexScene s(Format::Pal8, 8, 8, pattern);
  // u from -1 to 1 over 16 pixels, v from 0 to 2 over 16 rows.
  ASSERT_EQ(s.tris({tl(0, 0, 0.5f, 0xFFFFFFFF, -1, 0), tl(16, 0, 0.5f, 0xFFFFFFFF, 1, 0),
                    tl(16, 16, 0.5f, 0xFFFFFFFF, 1, 2), tl(0, 16, 0.5f, 0xFFFFFFFF, -1, 2)},
                   D3DPT_TRIANGLEFAN),
            Result::Ok);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(s.at(x, y), s.texel(pattern(x % 8, y % 8))) << x << "," << y;
}

struct SeamCase {
  bool wrapU, wrapV;
  bool alongU;  // the coordinate that crosses the seam
  int column;   // texel index seen three quarters of the way across
};

class RasterSeams : public ::testing::TestWithParam<SeamCase> {};

TEST_P(RasterSeams, WrapTakesTheShortWayRoundTheCylinder) {
  const SeamCase& c = GetParam();
  // Texel k of the crossing axis shows index k + 1.
  TexScene s(Format::Pal8, 8, 8, [&](int x, int y) { return 1 + (c.alongU ? x : y); });
  s.state(D3DRENDERSTATE_WRAPU, c.wrapU);
  s.state(D3DRENDERSTATE_WRAPV, c.wrapV);
  // From 0.8 at the left edge to 0.2 at the right: the long way runs through 0.5, the short
  // way through 1.0 (0.8 -> 1.2).
  auto uv = [&](float t) { return c.alongU ? std::pair{t, 0.5f} : std::pair{0.5f, t}; };
  auto [u0, v0] = uv(0.8f);
  auto [u1, v1] = uv(0.2f);
  ASSERT_EQ(s.tris({tl(0, 0, 0.5f, 0xFFFFFFFF, u0, v0), tl(32, 0, 0.5f, 0xFFFFFFFF, u1, v1),
                    tl(32, 8, 0.5f, 0xFFFFFFFF, u1, v1), tl(0, 8, 0.5f, 0xFFFFFFFF, u0, v0)},
                   D3DPT_TRIANGLEFAN),
            Result::Ok);
  EXPECT_EQ(s.at(24, 4), s.texel(1 + c.column));
}

INSTANTIATE_TEST_SUITE_P(States, RasterSeams,
                         ::testing::Values(SeamCase{false, false, true, 2},   // u 0.35
                                           SeamCase{true, false, true, 0},    // u 1.1
                                           SeamCase{false, true, true, 2},    // v wraps, not u
                                           SeamCase{false, true, false, 0},   // v 1.1
                                           SeamCase{false, false, false, 2}));

TEST(RasterFilter, BilinearMagnificationBlendsNeighbours) {
  // Two texels, black and white, stretched over 8 pixels: texel centres fall on pixels 2
  // and 6; pixel 4 lies half way, and pixel 0 half way to the wrapped neighbour.
  TexScene s(Format::Rgb565, 2, 1, [](int x, int) { return x ? 215 : 1; });  // level 215: white
  s.t16[0] = 0;
  s.state(D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR);
  ASSERT_EQ(s.rect(0, 0, 8, 1, 0.5f, 0xFFFFFFFF), Result::Ok);
  EXPECT_EQ(s.at(2, 0), 0);
  EXPECT_EQ(s.at(6, 0), 0xFFFF);
  EXPECT_EQ(s.at(4, 0), rgb565(128, 128, 128));
  EXPECT_EQ(s.at(0, 0), rgb565(128, 128, 128));
  EXPECT_EQ(s.at(3, 0), rgb565(64, 64, 64));
  // Nearest over the same rectangle: four black pixels, then four white.
  s.state(D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_NEAREST);
  ASSERT_EQ(s.rect(0, 1, 8, 2, 0.5f, 0xFFFFFFFF), Result::Ok);
  EXPECT_EQ(s.at(3, 1), 0);
  EXPECT_EQ(s.at(4, 1), 0xFFFF);
}

TEST(RasterFilter, MinificationUsesTheMinFilter) {
  // Eight texels on four pixels: pixel x shows texel 2x although magnification is bilinear.
  TexScene s(Format::Pal8, 8, 1, [](int x, int) { return 1 + x * 30; });
  s.state(D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR);
  ASSERT_EQ(s.rect(0, 0, 4, 1, 0.5f, 0xFFFFFFFF), Result::Ok);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(s.at(x, 0), s.texel(1 + 2 * x * 30)) << x;
}

TEST(RasterPerspective, CoordinatesFollowOneOverW) {
  // The right edge is four times as far (1/w 0.25): half way across the screen is one fifth
  // of the way across the texture when perspective-correct, half way when not.
  for (auto [perspective, column] : {std::pair{true, 1}, {false, 4}}) {
    TexScene s(Format::Pal8, 8, 8, [](int x, int) { return 1 + x; });
    s.state(D3DRENDERSTATE_TEXTUREPERSPECTIVE, perspective);
    ASSERT_EQ(s.tris({tl(0, 0, 0.5f, 0xFFFFFFFF, 0, 0, 1.0f), tl(64, 0, 0.5f, 0xFFFFFFFF, 1, 0, 0.25f),
                      tl(64, 8, 0.5f, 0xFFFFFFFF, 1, 1, 0.25f), tl(0, 8, 0.5f, 0xFFFFFFFF, 0, 1, 1.0f)},
                     D3DPT_TRIANGLEFAN),
              Result::Ok);
    EXPECT_EQ(s.at(32, 4), s.texel(1 + column)) << perspective;
  }
}

TEST(RasterTextureBlend, ModulateKeepsWhiteExact) {
  // A white texel times any colour gives the colour; a texel times white gives the texel.
  TexScene s(Format::Pal8, 2, 1, [](int x, int) { return x ? 215 : 77; });
  for (uint32_t v : {1u, 64u, 127u, 128u, 200u, 254u}) {
    D3DCOLOR c = 0xFF000000u | v << 16 | (255 - v) << 8 | v / 2;
    ASSERT_EQ(s.tris({tl(0, 0, 0.5f, c, 0.75f, 0), tl(1, 0, 0.5f, c, 0.75f, 0), tl(0, 1, 0.5f, c, 0.75f, 0)}),
              Result::Ok);
    EXPECT_EQ(s.at(0, 0), rgb565(c)) << v;
  }
  ASSERT_EQ(s.rect(0, 2, 2, 3, 0.5f, 0xFFFFFFFF), Result::Ok);
  EXPECT_EQ(s.at(0, 2), s.texel(77));
}

struct BlendModeCase {
  uint32_t mode;
  D3DCOLOR diffuse;
  uint16_t expected;
};

class RasterTextureBlendModes : public ::testing::TestWithParam<BlendModeCase> {};

TEST_P(RasterTextureBlendModes, CombineTexelAndDiffuse) {
  // A texel of (0x84, 0x42, 0xFF) with alpha 255 (Pal8).
  TexScene s(Format::Pal8, 1, 1, [](int, int) { return 3 + 2 * 6 + 5 * 36; });
  s.state(D3DRENDERSTATE_TEXTUREMAPBLEND, GetParam().mode);
  ASSERT_EQ(s.rect(0, 0, 4, 4, 0.5f, GetParam().diffuse), Result::Ok);
  EXPECT_EQ(s.at(1, 1), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RasterTextureBlendModes,
    ::testing::Values(BlendModeCase{D3DTBLEND_MODULATE, 0xFF808080, rgb565(0x42, 0x21, 0x80)},
                      BlendModeCase{D3DTBLEND_DECAL, 0xFF808080, rgb565(0x84, 0x42, 0xFF)},
                      BlendModeCase{D3DTBLEND_COPY, 0xFF000000, rgb565(0x84, 0x42, 0xFF)},
                      // The texel is opaque, so it covers the diffuse colour entirely.
                      BlendModeCase{D3DTBLEND_DECALALPHA, 0xFF000000, rgb565(0x84, 0x42, 0xFF)},
                      BlendModeCase{D3DTBLEND_ADD, 0xFF404040, rgb565(0xC4, 0x82, 0xFF)}));

}  // namespace
}  // namespace rastertest
