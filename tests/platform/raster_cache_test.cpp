// The pipeline's expanded texture copies: what makes it take a new copy between two draws of
// the same texture, and the bilinear filter read from the copy at every pixel, across the
// wrap edges of power-of-two and other sides.
#include <array>
#include <functional>

#include "raster_test.h"

namespace rastertest {
namespace {

// Palette entries that survive 565 truncation unchanged.
constexpr uint32_t kRed = 0xF80000, kGreen = 0x00FC00, kBlue = 0x0000F8;

struct CacheScene : Scene {
  std::vector<uint8_t> texels = std::vector<uint8_t>(4, 1), other = std::vector<uint8_t>(4, 2);
  std::vector<uint32_t> palette = std::vector<uint32_t>(256, kRed);
  Texture tex{Format::Pal8, 2, 2, 2, texels.data(), palette.data(), false};

  CacheScene() {
    palette[2] = kGreen;
    p.setTextureLookup([](void* t, uint32_t) { return static_cast<const Texture*>(t); }, &tex);
    state(D3DRENDERSTATE_TEXTUREHANDLE, 1);
  }
  // The colour of a texture-filling quad over the whole target.
  uint16_t drawn() {
    EXPECT_EQ(rect(0, 0, float(width), float(height), 0.5f, 0xFFFFFFFF), Result::Ok);
    return at(width / 2, height / 2);
  }
};

struct ChangeCase {
  const char* name;
  std::function<void(CacheScene&)> change;
  uint32_t expected;  // the colour the second draw shows
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class RasterTextureCache : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(RasterTextureCache, DrawsTheTextureAsItNowIs) {
  CacheScene s;
  ASSERT_EQ(s.drawn(), rgb565(kRed));
  GetParam().change(s);
  EXPECT_EQ(s.drawn(), rgb565(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RasterTextureCache,
    ::testing::Values(
        ChangeCase{"NewVersion",
                   [](CacheScene& s) {
                     s.texels.assign(4, 2);
                     ++s.tex.version;
                   },
                   kGreen},
        ChangeCase{"NewPaletteEntry", [](CacheScene& s) { s.palette[1] = kBlue; }, kBlue},
        ChangeCase{"OtherTexels", [](CacheScene& s) { s.tex.texels = s.other.data(); }, kGreen},
        ChangeCase{"OtherSides",
                   [](CacheScene& s) {
                     s.texels[0] = s.texels[2] = 2;
                     s.tex.width = 1;  // the first column only
                   },
                   kGreen},
        // The texels the owner rewrites without a new version: the copy stays, so drawing does
        // not expand the texture again.
        ChangeCase{"SameVersion", [](CacheScene& s) { s.texels.assign(4, 2); }, kRed}),
    [](const auto& info) { return std::string(info.param.name); });

// The bilinear filter, one blend along u then one along v, each
// (a (256 - f) + b f + 128) >> 8, on the wrapped texels around (u, v) - half a texel.
uint32_t bilinear(const std::function<uint32_t(int, int)>& texel, int w, int h, int u, int v) {
  u -= 128, v -= 128;
  int x = u >> 8, y = v >> 8, fx = u & 255, fy = v & 255;
  auto at = [&](int i, int j) { return texel(((x + i) % w + w) % w, ((y + j) % h + h) % h); };
  auto lerp = [](uint32_t a, uint32_t b, int f) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      uint32_t ca = (a >> shift) & 255, cb = (b >> shift) & 255;
      out |= ((ca * uint32_t(256 - f) + cb * uint32_t(f) + 128) >> 8) << shift;
    }
    return out;
  };
  return lerp(lerp(at(0, 0), at(1, 0), fx), lerp(at(0, 1), at(1, 1), fx), fy);
}

struct FilterCase {
  Format fmt;
  int w, h;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << int(c.fmt) << ":" << c.w << "x" << c.h; }

class RasterBilinear : public ::testing::TestWithParam<FilterCase> {};

uint32_t expand5(uint32_t v) { return v << 3 | v >> 2; }
uint32_t expand6(uint32_t v) { return v << 2 | v >> 4; }

TEST_P(RasterBilinear, EveryPixelBlendsItsFourWrappedTexels) {
  const FilterCase& c = GetParam();
  Scene s(64, 64);
  // Distinct texels: 5-bit red and blue, 6-bit green (5-bit in 1555), as they read back.
  auto fields = [](int x, int y) {
    return std::array<uint32_t, 3>{uint32_t(x * 3 + y * 7 + 1) & 31, uint32_t(x * 5 + y * 3 + 2) & 63,
                                   uint32_t(x * y + 3) & 31};
  };
  auto texel = [&](int x, int y) {
    auto [r, g, b] = fields(x, y);
    uint32_t g8 = c.fmt == Format::Argb1555 ? expand5(g >> 1) : expand6(g);
    return expand5(r) << 16 | g8 << 8 | expand5(b);
  };
  std::vector<uint8_t> t8;
  std::vector<uint16_t> t16;
  std::vector<uint32_t> palette(256);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      auto [r, g, b] = fields(x, y);
      palette[size_t(y * c.w + x + 1)] = texel(x, y);
      t8.push_back(uint8_t(y * c.w + x + 1));
      t16.push_back(uint16_t(c.fmt == Format::Rgb565 ? r << 11 | g << 5 | b : 0x8000 | r << 10 | (g >> 1) << 5 | b));
    }
  Texture tex{c.fmt, c.w, c.h, c.w, c.fmt == Format::Pal8 ? static_cast<const void*>(t8.data()) : t16.data(),
              palette.data(), false};
  s.p.setTextureLookup([](void* t, uint32_t) { return static_cast<const Texture*>(t); }, &tex);
  s.state(D3DRENDERSTATE_TEXTUREHANDLE, 1);
  s.state(D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR);
  // u and v from -1/2 to 3/2 across and down the target: every texel is magnified, and both
  // wrap edges are crossed. Steps of 1/32 keep the coordinates exact.
  ASSERT_EQ(s.tris({tl(0, 0, 0.5f, 0xFFFFFFFF, -0.5f, -0.5f), tl(64, 0, 0.5f, 0xFFFFFFFF, 1.5f, -0.5f),
                    tl(64, 64, 0.5f, 0xFFFFFFFF, 1.5f, 1.5f), tl(0, 64, 0.5f, 0xFFFFFFFF, -0.5f, 1.5f)},
                   D3DPT_TRIANGLEFAN),
            Result::Ok);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      // The texture coordinates of the pixel centre, in 1/256 texels.
      int u = 8 * c.w * x - 128 * c.w, v = 8 * c.h * y - 128 * c.h;
      ASSERT_EQ(s.at(x, y), rgb565(bilinear(texel, c.w, c.h, u, v))) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, RasterBilinear,
                         ::testing::Values(FilterCase{Format::Pal8, 4, 4}, FilterCase{Format::Pal8, 5, 3},
                                           FilterCase{Format::Rgb565, 8, 2}, FilterCase{Format::Argb1555, 3, 7}));

}  // namespace
}  // namespace rastertest
