// Race page 1 ("HUD"): every sprite the overlay draws lies inside its texel rectangle, with
// keyed texels around the round ones, and no art lies outside the rectangles; and the fonts
// hold a glyph for every character of every text the overlay and the pit display draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carpages.h"
#include "glyphs.h"
#include "race/hud.h"
#include "race/pits.h"
#include "race/world.h"
#include "texwriter.h"

namespace {

struct Sprite {
  std::string what;
  int left, top, right, bottom;  // texels, right and bottom exclusive
  bool round;                    // its edge rows and columns stay keyed
};

// The rectangles the overlay reads, and the car shadow the effects draw from the same page.
std::vector<Sprite> hudSprites() {
  std::vector<Sprite> s;
  for (int d = 0; d < 10; ++d) s.push_back({"digit " + std::to_string(d), 2 + 17 * d, 1, 18 + 17 * d, 30, false});
  s.push_back({"dial", 0, 30, 127, 154, true});
  s.push_back({"gantry", 1, 156, 103, 185, false});
  s.push_back({"red lamp", 107, 159, 129, 182, true});
  s.push_back({"green lamp", 133, 159, 155, 182, true});
  for (int g = 0; g < 8; ++g) {
    const int x = 153 + 34 * (g % 3), y = 49 + 30 * (g / 3);
    s.push_back({"gear " + std::to_string(g), x, y, x + 33, y + 29, false});
  }
  s.push_back({"unit label", 221, 109, 243, 120, false});
  for (int l = 0; l < 5; ++l) {
    s.push_back({"bumper icon " + std::to_string(l), 32 * l, 187, 32 * l + 32, 219, false});
    s.push_back({"tyre icon " + std::to_string(l), 32 * l, 219, 32 * l + 32, 251, false});
  }
  s.push_back({"car shadow", 176, 3, 243, 37, false});
  return s;
}

TEST(HudPage, EverySpriteLiesInsideItsRectangle) {
  const TexImage page = hudPage();
  const std::vector<Sprite> sprites = hudSprites();
  auto at = [&](int x, int y) { return (int)page.texels[size_t(y) * 256 + size_t(x)]; };
  std::vector<bool> covered(256 * 256, false);
  for (const Sprite& s : sprites) {
    int art = 0;
    for (int y = s.top; y < s.bottom; ++y)
      for (int x = s.left; x < s.right; ++x) {
        covered[size_t(y) * 256 + size_t(x)] = true;
        art += at(x, y) != 0;
      }
    EXPECT_GT(art, 0) << s.what;
    if (!s.round) continue;
    for (int x = s.left; x < s.right; ++x) {
      EXPECT_EQ(at(x, s.top), 0) << s.what << " top row at " << x;
      EXPECT_EQ(at(x, s.bottom - 1), 0) << s.what << " bottom row at " << x;
    }
    for (int y = s.top; y < s.bottom; ++y) {
      EXPECT_EQ(at(s.left, y), 0) << s.what << " left column at " << y;
      EXPECT_EQ(at(s.right - 1, y), 0) << s.what << " right column at " << y;
    }
  }
  int stray = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      if (!covered[size_t(y) * 256 + size_t(x)] && at(x, y) != 0 && ++stray <= 10)
        ADD_FAILURE() << "art outside every sprite at " << x << "," << y;
  EXPECT_EQ(stray, 0);
}

// The dial's needle turns about (571, 416) on screen, (66, 96) on the page: the disc keeps
// that centre.
TEST(HudPage, TheDialIsCentredWhereTheNeedleTurns) {
  const TexImage page = hudPage();
  auto lit = [&](int x, int y) { return page.texels[size_t(y) * 256 + size_t(x)] != 0; };
  int left = 256, right = -1, top = 256, bottom = -1;
  for (int y = 30; y < 154; ++y)
    for (int x = 0; x < 127; ++x)
      if (lit(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  EXPECT_NEAR((left + right + 1) / 2.0, 66.0, 1.0);
  EXPECT_NEAR((top + bottom + 1) / 2.0, 96.0, 1.0);
}

// Every text the overlay and the pit display draw, from their own tables, against the glyph
// table of its font.
TEST(HudFonts, HoldAGlyphForEveryCharacterDrawn) {
  struct Text {
    std::string text;
    int font;
  };
  std::vector<Text> texts;
  for (int i = 0; i < hudFixedTextCount; ++i) texts.push_back({hudFixedTexts[i].text, hudFixedTexts[i].font});
  for (int i = 0; i < pitFixedTextCount; ++i) texts.push_back({pitFixedTexts[i].text, pitFixedTexts[i].font});
  for (const HudAdPage& p : hudAdPages)
    for (int i = 0; i < p.lineCount; ++i)
      texts.push_back({p.lines[i].text, p.lines[i].numberFont ? FONT_NUMBER : FONT_BIG});
  for (int k = 0; k < 8; ++k) {
    texts.push_back({hudBestLapNames[k], FONT_MAIN});
    texts.push_back({hudBestLapTimeTexts[k], FONT_MAIN});
    texts.push_back({defaultDriverNames[k], FONT_MAIN});
  }
  for (const Text& t : texts) {
    const TdtTable& table = glyphTable(t.font);
    for (char c : t.text) {
      const TdtGlyph& g = table[static_cast<unsigned char>(c)];
      EXPECT_GT(g.right, g.left) << "'" << c << "' of \"" << t.text << "\" in font " << t.font;
      if (c != ' ') {
        EXPECT_GT(g.bottom, g.top) << "'" << c << "' of \"" << t.text << "\" in font " << t.font;
      }
    }
  }
}

// The list menus' frame pieces (glyphs 0 to 7 of the big font, drawn from page 6) that frame
// the damage boxes, the results page and the pit panels.
TEST(HudFonts, TheFramePiecesArePresent) {
  const TdtTable& big = glyphTable(FONT_BIG);
  for (int piece = 0; piece < 8; ++piece) {
    EXPECT_GT(big[piece].right, big[piece].left) << piece;
    EXPECT_GT(big[piece].bottom, big[piece].top) << piece;
  }
}

}  // namespace
