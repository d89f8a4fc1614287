// The generator's ".TDT" writer against the game's glyph-font reader, hostile glyph files, and
// the generated fonts: every character the game draws, the atlas page with its frame pieces,
// and the pages each font is drawn from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "carpages.h"
#include "dataset.h"
#include "display/text2d.h"
#include "glyphs.h"
#include "index_map.h"
#include "platform/files.h"
#include "support/exit_trap.h"
#include "tdt.h"

namespace {

namespace fs = std::filesystem;

// Right and bottom are exclusive, so a glyph with equal edges has no size and counts as empty even
// if its other side is not zero.
int width(const TdtGlyph& g) { return g.right - g.left; }
int height(const TdtGlyph& g) { return g.bottom - g.top; }
bool empty(const TdtGlyph& g) { return width(g) == 0 || height(g) == 0; }

// A data root of the test's own holding the six generated fonts.
class FontFiles : public ::testing::Test {
 protected:
  // The fixture starts with a complete, valid set of fonts. A test then spoils or removes what it
  // needs and calls RSYS_LoadFonts itself, so changes to the files must come before that call.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvanta-tdt-" + std::to_string(std::random_device{}()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    plat::files::setDataRoot(dir_.string());
    writeFonts(dir_);
  }
  void TearDown() override {
    plat::files::setDataRoot("");
    fs::remove_all(dir_);
  }
  // Overwrites the file of one slot and leaves the other fonts as SetUp wrote them.
  void put(int slot, const std::vector<uint8_t>& bytes) { writeGameFile(dir_, kFontFiles[slot], bytes); }

  fs::path dir_;
  LogCapture log;
};

TEST_F(FontFiles, EveryGeneratedFontReadsBackWithItsRectangles) {
  RSYS_LoadFonts();
  for (int slot = 0; slot < kFontSlots; ++slot) {
    SCOPED_TRACE(kFontFiles[slot]);
    // An ASSERT, because the loop below reads the glyphs through this pointer.
    ASSERT_NE(rsysFonts[slot], nullptr);
    EXPECT_TRUE(log.contains(std::string("+ RSYSTEM: Font ") + kFontFiles[slot] + " loaded."));
    for (uint32_t c = 0; c < kTdtGlyphs; ++c) {
      const TdtGlyph& r = glyphTable(slot)[c];
      const FontGlyph& g = rsysFonts[slot][c];
      // Dividing by 256 is exact in a float, so the corners can be compared for equality. A right
      // edge of 256 becomes 1.0, the far side of the page.
      const float l = r.left / 256.0f, t = r.top / 256.0f, rt = r.right / 256.0f, b = r.bottom / 256.0f;
      // The corners go round the rectangle from the top left: top right, bottom right, bottom
      // left.
      const VisUV want[4] = {{l, t}, {rt, t}, {rt, b}, {l, b}};
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(g.corners[k].u, want[k].u) << "code " << c << " corner " << k;
        EXPECT_EQ(g.corners[k].v, want[k].v) << "code " << c << " corner " << k;
      }
    }
  }
}

TEST(TdtWriter, RecordsKeepTheGameLayoutAndRefuseRectanglesOffThePage) {
  TdtTable table{};
  // The fields are left, top, right and bottom. A right edge of 256 is the largest allowed, as it
  // is exclusive on a page of 256 texels.
  table[65] = {1, 2, 256, 4};
  const std::vector<uint8_t> file = writeTdt(table);
  ASSERT_EQ(file.size(), kTdtFileSize);
  const uint8_t* r = file.data() + 65 * kTdtRecordSize;
  EXPECT_EQ(r[kTdtLeftOffset], 1);
  EXPECT_EQ(r[kTdtTopOffset], 2);
  // 256 does not fit in one byte: it is stored as 0 and then 1, and 0 | 1 << 8 gives 256 again,
  // since the shift binds tighter than the or.
  EXPECT_EQ(r[kTdtRightOffset] | r[kTdtRightOffset + 1] << 8, 256);
  EXPECT_EQ(r[kTdtBottomOffset], 4);
  for (uint32_t i = kTdtUnreadOffset; i < kTdtRecordSize; ++i) EXPECT_EQ(r[i], 0);
  // One texel past the page. The next case reuses the same entry, so the table holds a single
  // fault each time: there, a left edge of 5 beyond a right edge of 4.
  table[66] = {0, 0, 257, 1};
  EXPECT_THROW(writeTdt(table), std::invalid_argument);
  table[66] = {5, 0, 4, 1};
  EXPECT_THROW(writeTdt(table), std::invalid_argument);
}

// A hostile main font: its length, and one word of one record set to a value.
constexpr uint32_t kNoPoke = UINT32_MAX;
// When offset is kNoPoke, only the length is changed and record and value are ignored. The logged
// text may be any part of the expected message.
struct Hostile {
  const char* name;
  size_t length;
  uint32_t record, offset;
  uint16_t value;
  bool loads;
  const char* logged;
};
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

class HostileFont : public FontFiles, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileFont, IsRefusedWithoutHarmingTheOtherFonts) {
  const Hostile h = GetParam();
  std::vector<uint8_t> bytes = writeTdt(glyphTable(FONT_MAIN));
  // The word is set while the table still has its full size. Cutting first would put the record
  // out of range in the cases that shorten the file.
  if (h.offset != kNoPoke) {
    bytes[h.record * kTdtRecordSize + h.offset] = uint8_t(h.value);
    bytes[h.record * kTdtRecordSize + h.offset + 1] = uint8_t(h.value >> 8);
  }
  bytes.resize(h.length);
  put(FONT_MAIN, bytes);
  RSYS_LoadFonts();
  EXPECT_EQ(rsysFonts[FONT_MAIN] != nullptr, h.loads);
  EXPECT_TRUE(log.contains(h.logged)) << h.logged;
  // One refused font must not stop the others from loading, whichever slots come before or after
  // it.
  for (int slot = 0; slot < kFontSlots; ++slot)
    if (slot != FONT_MAIN) {
      EXPECT_NE(rsysFonts[slot], nullptr) << kFontFiles[slot];
    }
}

// The cases sit on both sides of each limit. A file one byte short is refused and one a byte
// longer loads, and a right edge of 257 is refused while 256 loads.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileFont,
    ::testing::Values(
        Hostile{"Empty", 0, 0, kNoPoke, 0, false, "Fonts\\mainfont.TDT is shorter than a glyph table"},
        Hostile{"OneByteShort", kTdtFileSize - 1, 0, kNoPoke, 0, false, "is shorter than a glyph table"},
        Hostile{"OneByteLonger", kTdtFileSize + 1, 0, kNoPoke, 0, true, "Font Fonts\\mainfont.TDT loaded"},
        Hostile{"RightPastThePage", kTdtFileSize, 'A', kTdtRightOffset, 257, false, "holds a glyph outside its page"},
        Hostile{"BottomPastThePage", kTdtFileSize, 255, kTdtBottomOffset, 0xFFFF, false, "outside its page"},
        Hostile{"LeftPastRight", kTdtFileSize, 'B', kTdtLeftOffset, 255, false, "outside its page"},
        Hostile{"TopPastBottom", kTdtFileSize, 0, kTdtTopOffset, 1, false, "outside its page"},
        Hostile{"WholePage", kTdtFileSize, 'Z', kTdtRightOffset, 256, true, "Font Fonts\\mainfont.TDT loaded"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FontFiles, AMissingFontLeavesItsSlotEmpty) {
  fs::remove(dir_ / "Fonts" / "bigfont.TDT");
  RSYS_LoadFonts();
  // The slot must be null after loading, even if an earlier test in the same process had filled
  // it.
  EXPECT_EQ(rsysFonts[FONT_BIG], nullptr);
  EXPECT_TRUE(log.contains("Couldn't Load the tdt for the object Fonts\\bigfont.TDT"));
  EXPECT_NE(rsysFonts[FONT_NUMBER], nullptr);
}

// Texts the game draws, by font.
struct Drawn {
  // The slot selects the glyph table whose widths and heights the text is measured with.
  int slot;
  const char* text;
};
constexpr Drawn kDrawnTexts[] = {
    {FONT_MAIN, "TRACK NAME"},   {FONT_MAIN, "1.35 MILES"},        {FONT_MAIN, "ENGINE O.K."},
    {FONT_MAIN, "100%"},         {FONT_MAIN, "1:18.75"},           {FONT_MAIN, "--:--:--"},
    {FONT_MAIN, "3/3"},          {FONT_MAIN, "C7 P0 DNF 1ST"},     {FONT_MAIN, "PLAYER 1"},
    {FONT_MAIN, "TYRE SMOKE:"},  {FONT_MAIN, "ON IN REV GEAR"},    {FONT_MAIN, "FISH-EYE"},
    {FONT_MAIN, "RE-START RACE"}, {FONT_MAIN, "* VISUAL FX *"},    {FONT_MAIN, "Lower case too"},
    {FONT_SMALL, "LAP POSITION BEST SPLIT"}, {FONT_SMALL, "* RACE RESULTS *"}, {FONT_SMALL, "2000CC  *+++"},
    {FONT_SMALL, "22ND MAY 1998  V002 G2 "}, {FONT_SMALL, "EXIT, ARE YOU SURE?"}, {FONT_SMALL, "NOT AVAILABLE"},
    {FONT_BIG, "MAIN MENU"},     {FONT_BIG, "IN FIERCE COLLISIONS"}, {FONT_BIG, "AND BURN YOUR TYRES"},
    {FONT_BIG, "CORVANTA"},      {FONT_NUMBER, "1998"},            {FONT_NUMBER, "05.33"},
};

TEST(GlyphFonts, CoverEveryCharacterTheGameDrawsAndFitTheScreen) {
  for (const Drawn& d : kDrawnTexts) {
    SCOPED_TRACE(d.text);
    const TdtTable& t = glyphTable(d.slot);
    float extent = 0;
    for (const char* c = d.text; *c; ++c) {
      // The cast keeps codes above 127 from becoming negative indices where char is signed.
      const TdtGlyph& g = t[static_cast<unsigned char>(*c)];
      // A space needs a width too, or words would run together, but it may be without height.
      EXPECT_GT(width(g), 0) << "'" << *c << "'";
      if (*c != ' ') {
        EXPECT_GT(height(g), 0) << "'" << *c << "'";
      }
      // Each character advances by its width plus a gap of 2% of its height: a glyph 10 wide and
      // 20 high takes 10.4.
      extent += float(width(g)) + 0.02f * float(height(g));
    }
    EXPECT_LT(extent, 600.0f);
  }
}

TEST(GlyphFonts, TextFontsFitTheRowsTheyAreDrawnIn) {
  EXPECT_LE(height(glyphTable(FONT_MAIN)['M']), 20);  // the list menus' rows
  EXPECT_LE(height(glyphTable(FONT_SMALL)['M']), 14);
  EXPECT_GT(height(glyphTable(FONT_BIG)['M']), height(glyphTable(FONT_MAIN)['M']));
  for (int slot : {FONT_MAIN, FONT_SMALL, FONT_BIG, FONT_NUMBER}) {
    const TdtTable& t = glyphTable(slot);
    // Codes 33 to 126 are the printable ASCII characters without the space. Those a font lacks are
    // skipped, and the rest must be as high as its '0'.
    for (uint32_t c = 33; c < 127; ++c)
      if (!empty(t[c])) {
        EXPECT_EQ(height(t[c]), height(t['0'])) << "one baseline per font: " << char(c);
      }
  }
}

// Every glyph of the atlas in its own cell: no two different rectangles share a texel, lower
// case aside, which shares the capitals' rectangles.
TEST(GlyphAtlas, GlyphsNeverShareTexels) {
  std::vector<TdtGlyph> cells;
  // Equal rectangles are kept once, which is how lower case drops out. The list covers all four
  // fonts, so the comparison below also finds overlaps between two fonts.
  for (int slot : {FONT_MAIN, FONT_SMALL, FONT_BIG, FONT_NUMBER})
    for (const TdtGlyph& g : glyphTable(slot))
      if (!empty(g) && std::find(cells.begin(), cells.end(), g) == cells.end()) cells.push_back(g);
  for (size_t i = 0; i < cells.size(); ++i)
    for (size_t j = i + 1; j < cells.size(); ++j) {
      const TdtGlyph &a = cells[i], &b = cells[j];
      // The edges are exclusive, so cells that touch are apart: a right edge of 10 and a left edge
      // of 10 share no texel.
      const bool apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
      EXPECT_TRUE(apart) << a.left << "," << a.top << " and " << b.left << "," << b.top;
    }
}

TEST(GlyphAtlas, InkIsLightOnTheTransparentIndex) {
  const TexImage page = glyphAtlasPage();
  // Marks each texel that lies in some glyph's rectangle. The last loop uses it to find ink that
  // no glyph would draw.
  std::vector<bool> inCell(256 * 256, false);
  for (int slot : {FONT_MAIN, FONT_SMALL, FONT_BIG, FONT_NUMBER})
    for (uint32_t c = 0; c < kTdtGlyphs; ++c) {
      const TdtGlyph& g = glyphTable(slot)[c];
      int inked = 0;
      for (int y = g.top; y < g.bottom; ++y)
        for (int x = g.left; x < g.right; ++x) {
          // Marked before the test for index 0, so the clear texels of a cell belong to it as
          // well.
          inCell[size_t(y) * 256 + size_t(x)] = true;
          const uint8_t i = page.texels[size_t(y) * 256 + size_t(x)];
          if (i == 0) continue;
          ++inked;
          const TexRgb p = page.palette[i];
          if (slot == FONT_BIG && c < 8) continue;  // frame pieces have dark rims
          // The darkest channel must reach 150, so ink may be neither dim nor strongly coloured.
          EXPECT_GE(std::min({p.r, p.g, p.b}), 150) << "font " << slot << " code " << c;
        }
      // A space may have a cell with an area, but that cell must stay clear.
      if (c == ' ') {
        EXPECT_EQ(inked, 0) << "a space draws nothing";
      } else if (!empty(g)) {
        EXPECT_GT(inked, 0) << "font " << slot << " code " << c;
      }
    }
  for (size_t i = 0; i < inCell.size(); ++i)
    if (!inCell[i]) {
      ASSERT_EQ(page.texels[i], 0) << "ink outside every glyph at " << i % 256 << "," << i / 256;
    }
}

TEST(GlyphAtlas, FramePiecesStretchWithoutSeams) {
  const TexImage page = glyphAtlasPage();
  const TdtTable& big = glyphTable(FONT_BIG);
  // The lambda reads palette indices, so alike below means the same index and not merely a similar
  // colour.
  auto at = [&](int x, int y) { return page.texels[size_t(y) * 256 + size_t(x)]; };
  for (int piece = 0; piece < 8; ++piece) ASSERT_FALSE(empty(big[size_t(piece)])) << piece;
  for (int piece : {4, 5}) {  // stretched along x: every column alike
    const TdtGlyph& g = big[size_t(piece)];
    // Each texel is compared with the first one of its row, so the piece can be drawn at any
    // length without a visible change along x.
    for (int y = g.top; y < g.bottom; ++y)
      for (int x = g.left; x < g.right; ++x) EXPECT_EQ(at(x, y), at(g.left, y)) << piece;
  }
  for (int piece : {6, 7}) {  // along y: every row alike
    const TdtGlyph& g = big[size_t(piece)];
    for (int y = g.top; y < g.bottom; ++y)
      for (int x = g.left; x < g.right; ++x) EXPECT_EQ(at(x, y), at(x, g.top)) << piece;
  }
  // The line crosses the middle of every piece, where the panel's edge lies.
  for (int piece = 0; piece < 8; ++piece) {
    const TdtGlyph& g = big[size_t(piece)];
    // The middle is rounded down: a piece from 10 to 25 is checked at 17. Index 0 there would
    // leave a gap in the line.
    EXPECT_NE(at((g.left + g.right) / 2, (g.top + g.bottom) / 2), 0) << piece;
  }
}

TEST(GlyphAtlas, TheSmallFontKeepsToTheRowsTheEffectsPageLeavesFree) {
  for (const TdtGlyph& g : glyphTable(FONT_SMALL))
    if (!empty(g)) {
      EXPECT_GE(g.top, kSmallFontTop);
    }
}

// The page numbers the game draws each font from name pages that carry its glyphs.
TEST(GlyphAtlas, EveryPageAFontIsDrawnFromCarriesIt) {
  const std::vector<VisualSet> sets = visualSets();
  // The indices below rely on this order: the first four sets are for the races and the fifth is
  // the menu's.
  ASSERT_EQ(sets.size(), 5u);
  for (size_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(sets[s].listName);
    // at() throws if a set has no such page, so a short list fails the test instead of being read
    // past its end.
    EXPECT_EQ(sets[s].pages.at(2), kPageFonts);  // the race's texts
    EXPECT_EQ(sets[s].pages.at(6), kPageFonts);  // the panels' frames
  }
  const VisualSet& menu = sets[4];
  EXPECT_EQ(menu.pages.at(0), kPageMenuGfx1);
  EXPECT_EQ(menu.pages.at(3), kPageMenuGfx2);
  EXPECT_EQ(menu.pages.at(4), kPageFonts);
  EXPECT_EQ(menu.pages.at(6), kPageFonts);
}

// The menu sheets' glyphs are the painted pictures of their pages.
TEST(GlyphAtlas, MenuSheetGlyphsLieOnTheirPictures) {
  // The count is the length of the sheet's rectangle table, and a glyph's code is its index in
  // that table.
  const struct {
    int slot;
    TexImage page;
    size_t count;
  } sheets[] = {{FONT_MENUGFX1, menuGfx1Page(), std::size(kMenuGfx1Glyphs)},
                {FONT_MENUGFX2, menuGfx2Page(), std::size(kMenuGfx2Glyphs)}};
  for (const auto& s : sheets)
    for (size_t c = 0; c < kTdtGlyphs; ++c) {
      const TdtGlyph& g = glyphTable(s.slot)[c];
      // Codes past the sheet's own glyphs must be empty, so that drawing one shows nothing.
      if (c >= s.count) {
        EXPECT_TRUE(empty(g));
        continue;
      }
      int inked = 0;
      for (int y = g.top; y < g.bottom; ++y)
        for (int x = g.left; x < g.right; ++x) inked += s.page.texels[size_t(y) * 256 + size_t(x)] != 0;
      // More than a quarter of the rectangle must be painted: a glyph of 40 by 20 has 800 texels
      // and needs over 200.
      EXPECT_GT(inked, width(g) * height(g) / 4) << "sheet " << s.slot << " glyph " << c;
    }
}

}  // namespace
