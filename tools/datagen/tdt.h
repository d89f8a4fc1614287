// The ".TDT" glyph-table writer: one record per character code holding the glyph's texel
// rectangle on its 256 x 256 page, in the game's own layout (display/text2d.h).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "display/text2d.h"

// A texel rectangle: columns left..right and rows top..bottom, the right and bottom edges
// exclusive, so right - left is the glyph's width in pixels. A character without a glyph
// keeps the empty rectangle at (0, 0).
struct TdtGlyph {
  uint16_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const TdtGlyph&) const = default;
};
using TdtTable = std::array<TdtGlyph, kTdtGlyphs>;

// The whole file; the bytes nothing reads are zero. Throws std::invalid_argument when a
// rectangle runs backwards or off the page.
std::vector<uint8_t> writeTdt(const TdtTable& table);
