// The set-up editor's caption page: each caption's rectangle is the one the editor's table
// draws from, each holds ink, nothing is painted outside them and the 13 value glyphs differ.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "carpages.h"
#include "sim/seditor.h"

namespace {

const TexImage& page() {
  static const TexImage p = captionsPage();
  return p;
}

bool lit(int x, int y) {
  const uint8_t i = page().texels[size_t(y) * 256 + size_t(x)];
  const TexRgb c = page().palette[i];
  return i != 0 && c.r + c.g + c.b > 3 * 40;
}

TEST(CaptionsPage, EveryCaptionLiesWhereTheEditorDrawsItFrom) {
  ASSERT_EQ(kCaptionCount, kEditorCaptions);
  for (int i = 0; i < kCaptionCount; ++i) {
    const EditorCaption& e = editorCaptions[i];
    // The table holds texels until the editor's start-up turns the corner into coordinates.
    const float scale = e.u1 != 0.0f ? 255.0f : 1.0f;
    const CaptionRect r = captionRect(i);
    EXPECT_FLOAT_EQ(e.x * scale, float(r.x)) << i;
    EXPECT_FLOAT_EQ(e.y * scale, float(r.y)) << i;
    EXPECT_EQ(e.width, float(r.width)) << i;
    EXPECT_EQ(e.height, float(r.height)) << i;
  }
  EXPECT_EQ(editorCaptions[kCaptionCount].x, -1.0f);
}

TEST(CaptionsPage, EachCaptionIsInkedInsideItsRectangleOnly) {
  std::vector<uint8_t> owned(256 * 256, 0);
  for (int i = 0; i < kCaptionCount; ++i) {
    const CaptionRect r = captionRect(i);
    int ink = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) {
        EXPECT_EQ(owned[size_t(y) * 256 + size_t(x)], 0) << "captions " << i << " overlap at " << x << "," << y;
        owned[size_t(y) * 256 + size_t(x)] = 1;
        ink += lit(x, y);
      }
    EXPECT_GT(ink, 3) << i << " " << captionText(i);
  }
  int stray = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) stray += !owned[size_t(y) * 256 + size_t(x)] && lit(x, y);
  EXPECT_EQ(stray, 0) << "ink outside every caption";
}

TEST(CaptionsPage, TheValueGlyphsAreThirteenDifferentCells) {
  std::set<std::vector<bool>> cells;
  for (int i = kCaptionGlyph0; i < kCaptionGlyph0 + 13; ++i) {
    const CaptionRect r = captionRect(i);
    EXPECT_EQ(r.y, 177);
    EXPECT_EQ(r.x, 8 + 8 * (i - kCaptionGlyph0));
    std::vector<bool> cell;
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) cell.push_back(lit(x, y));
    cells.insert(cell);
  }
  EXPECT_EQ(cells.size(), 13u);
  EXPECT_STREQ(captionText(kCaptionDigit0 + 7), "7");
  EXPECT_STREQ(captionText(kCaptionPoint), ".");
  EXPECT_STREQ(captionText(kCaptionPlus), "+");
  EXPECT_STREQ(captionText(kCaptionMinus), "-");
}

// Read at 8 x 12, the signs must be what they say: a plus has its upright above and below its
// bar, a minus has none, and the point sits on the digits' foot, not at mid-height.
TEST(CaptionsPage, TheSignsAndThePointReadAsThemselves) {
  const auto inkRows = [](int caption, int column) {
    const CaptionRect r = captionRect(caption);
    std::vector<int> rows;
    for (int y = 0; y < r.height; ++y)
      if (lit(r.x + column, r.y + y)) rows.push_back(y);
    return rows;
  };
  const auto lowestInk = [](int caption) {
    const CaptionRect r = captionRect(caption);
    int lowest = -1;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x)
        if (lit(r.x + x, r.y + y)) lowest = y;
    return lowest;
  };
  const std::vector<int> plusUpright = inkRows(kCaptionPlus, 3);
  const std::vector<int> bar = inkRows(kCaptionMinus, 3);
  ASSERT_FALSE(bar.empty());
  ASSERT_FALSE(plusUpright.empty());
  EXPECT_LT(plusUpright.front(), bar.front()) << "the plus has ink above its bar";
  EXPECT_GT(plusUpright.back(), bar.back()) << "and below it";
  EXPECT_EQ(inkRows(kCaptionMinus, 0).size() + inkRows(kCaptionMinus, 7).size(), 0u);
  EXPECT_EQ(lowestInk(kCaptionPoint), lowestInk(kCaptionDigit0 + 1)) << "the point on the digits' foot";
}

}  // namespace
