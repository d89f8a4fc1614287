// Every text the list menus show (the front end's pages and the in-race menus, every value an
// option row can take) has a glyph for each of its characters in the generated font it is
// drawn with: titles in the small font, the other rows in the main font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/text2d.h"
#include "frontend/pages.h"
#include "frontend/racemenu.h"
#include "frontend/settings.h"
#include "glyphs.h"

namespace {

struct Shown {
  int slot;
  std::string text;
  std::string where;
};

void addPage(std::vector<Shown>& out, const MenuItem* page, int rows, const std::string& where) {
  for (int r = 0; r < rows; ++r) {
    const MenuItem& item = page[r];
    const int slot = item.type == MI_TITLE ? FONT_SMALL : FONT_MAIN;
    out.push_back({slot, item.label, where + " row " + std::to_string(r)});
    out.push_back({FONT_MAIN, item.value, where + " row " + std::to_string(r) + " value"});
  }
}

std::vector<Shown> everyText() {
  std::vector<Shown> out;
  for (int p = 0; p < PG_COUNT; ++p) {
    const std::string where = "front-end page " + std::to_string(p);
    addPage(out, frontEndPages[p], kPageRows, where);
    // Every value of every cycled row: the field stepped through all its values.
    for (int r = 0; r < kPageRows; ++r) {
      const RowAction& a = kPageActions[p][r];
      if (a.kind != RA_CYCLE || !a.texts) continue;
      for (int v = 0; v < a.count; ++v) out.push_back({FONT_MAIN, a.texts[v], where + " value"});
    }
  }
  addPage(out, pausePage, kPauseRows, "pause");
  addPage(out, raceOverPage, kRaceOverRows, "race over");
  // The in-race options, each cycled through its values by its handler.
  const RaceSettings saved = raceSettings;
  MenuContext context{};
  struct Options {
    MenuItem* page;
    MenuHandler handler;
    const char* name;
  };
  for (const Options& o : {Options{visualFxPage, RaceMenu_VisualFxHandler, "VISUAL FX"},
                           Options{cameraPage, RaceMenu_CameraHandler, "CAMERA SETUP"}}) {
    for (int r = 0; r < kPauseRows; ++r) {
      if (o.page[r].type != MI_OPTION) continue;
      for (int step = 0; step < 3; ++step) {
        o.handler(nullptr, &context, r);
        out.push_back({FONT_MAIN, o.page[r].value, std::string(o.name) + " row " + std::to_string(r)});
      }
    }
    addPage(out, o.page, kPauseRows, o.name);
  }
  raceSettings = saved;
  RaceMenu_ShowSettings();
  return out;
}

TEST(MenuStrings, EveryCharacterHasAGlyphInItsFont) {
  const std::vector<Shown> texts = everyText();
  ASSERT_GT(texts.size(), 100u);
  for (const Shown& s : texts)
    for (unsigned char c : s.text) {
      if (c == ' ') continue;
      const TdtGlyph& g = glyphTable(s.slot)[c];
      EXPECT_TRUE(g.right > g.left && g.bottom > g.top)
          << "'" << c << "' of \"" << s.text << "\" (" << s.where << ") has no glyph in font " << s.slot;
    }
}

}  // namespace
