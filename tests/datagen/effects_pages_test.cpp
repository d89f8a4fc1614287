// The sprites the effects draw adding or darkening: each lies inside its rectangle of the
// effects page (the shadow on the HUD page), with a border of black or keyed texels, so no
// sprite shows the edge of its square over the scene.
#include <gtest/gtest.h>

#include <string>

#include "carpages.h"
#include "texwriter.h"

namespace {

struct BorderCase {
  const char* page;
  const char* what;
  int left, top, right, bottom;  // texels, the right and bottom edges included
};

class SpriteBorder : public ::testing::TestWithParam<BorderCase> {};

TEST_P(SpriteBorder, IsBlackAlongItsEdges) {
  const BorderCase& c = GetParam();
  static const TexImage effects = effectsPage();
  static const TexImage hud = hudPage();
  const TexImage& img = c.page == std::string(kPageHud) ? hud : effects;
  auto dark = [&](int x, int y) {
    const uint8_t i = img.texels[size_t(y) * 256 + size_t(x)];
    const TexRgb p = img.palette[i];
    return i == 0 || p.r + p.g + p.b <= 3 * 8;
  };
  int lit = 0;
  for (int x = c.left; x <= c.right; ++x) {
    EXPECT_TRUE(dark(x, c.top)) << c.what << " top edge at " << x;
    EXPECT_TRUE(dark(x, c.bottom)) << c.what << " bottom edge at " << x;
  }
  for (int y = c.top; y <= c.bottom; ++y) {
    EXPECT_TRUE(dark(c.left, y)) << c.what << " left edge at " << y;
    EXPECT_TRUE(dark(c.right, y)) << c.what << " right edge at " << y;
  }
  for (int y = c.top + 1; y < c.bottom; ++y)
    for (int x = c.left + 1; x < c.right; ++x) lit += !dark(x, y);
  EXPECT_GT(lit, 0) << c.what << " is painted inside its rectangle";
}

INSTANTIATE_TEST_SUITE_P(
    Effects, SpriteBorder,
    ::testing::Values(BorderCase{kPageEffects, "hexagon glow", 0, 0, 95, 95},
                      BorderCase{kPageEffects, "red glow", 96, 0, 191, 95},
                      BorderCase{kPageEffects, "ring ghost", 0, 143, 48, 191},
                      BorderCase{kPageEffects, "round ghost", 48, 95, 96, 143},
                      BorderCase{kPageEffects, "hexagon ghost", 96, 96, 143, 143},
                      BorderCase{kPageEffects, "soft ghost", 144, 96, 191, 143},
                      BorderCase{kPageEffects, "snowflake", 14, 115, 23, 124},
                      BorderCase{kPageEffects, "puff", 53, 150, 114, 211},
                      BorderCase{kPageEffects, "second puff", 120, 150, 181, 211},
                      BorderCase{kPageEffects, "gravel", 187, 150, 216, 179},
                      BorderCase{kPageEffects, "second gravel", 187, 185, 216, 214},
                      BorderCase{kPageHud, "car shadow", 176, 3, 243, 37}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

}  // namespace
