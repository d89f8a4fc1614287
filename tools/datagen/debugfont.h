// The debug font "debug\font.dds": one 8-bit palettised image holding the glyphs for codes
// 32..127, 8x8 pixels each, 32 glyphs to a row (three rows); glyph c sits at
// x = ((c - 32) mod 32) x 8, y = ((c - 32) / 32) x 8. Index 0 is background, 1 white ink.
#pragma once
#include <cstdint>

#include "ddsf.h"

constexpr const char* kDebugFontName = "debug\\font.dds";
constexpr uint32_t kDebugFontFirstChar = 32;
constexpr uint32_t kDebugFontGlyphs = 96;
constexpr uint32_t kDebugFontGlyphSize = 8;
constexpr uint32_t kDebugFontColumns = 32;
constexpr uint8_t kDebugFontInk = 1;

DdsfImage makeDebugFont();
