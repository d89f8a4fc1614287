// The glyph fonts of the data set: one glyph table per font slot, the atlas of the text fonts
// (big, number, small, main) with the list menus' frame pieces, and the six ".TDT" files. A
// font has one table for every page the game draws it from, so each such page must hold its
// glyphs at the table's rectangles: the atlas is the page "FONTS" (race pages 2 and 6, menu
// pages 4 and 6), and menugfx1 and menugfx2 take the rectangles of their own sheets
// (carpages.h).
#pragma once
#include <filesystem>

#include "tdt.h"
#include "texcanvas.h"

// The small font keeps to the rows from here down, which the race's effects page leaves free:
// the race pause menu draws its titles in the small font from page 4.
constexpr int kSmallFontTop = 215;
// Pixel heights the text fonts are rasterised at.
constexpr uint32_t kBigFontPixels = 28, kNumberFontPixels = 28, kSmallFontPixels = 12, kMainFontPixels = 16;

// The glyph table of a font slot (FontSlot order). Lower-case letters share the upper-case
// glyphs; codes a font has no glyph for keep the empty rectangle.
const TdtTable& glyphTable(int slot);
// Paints a text font's glyphs (for the big font also its frame pieces 0 to 7) into a page at
// the table's rectangles, clearing each rectangle first; light ink on transparent texels.
// Nothing for menugfx1 and menugfx2, whose sheets are painted with their pages.
void drawFontAtlas(TexCanvas& page, int slot);
// The page "FONTS": every text font and the frame pieces.
TexImage glyphAtlasPage();
// Writes the six ".TDT" files below dir.
void writeFonts(const std::filesystem::path& dir);
