// The debug font "debug\font.dds": one 8-bit palettised image holding the glyph sheet the
// control panel reads (its layout constants live with the reader). Index 0 is background,
// 1 white ink.
#pragma once
#include <cstdint>

#include "console/ctrlpanel.h"
#include "ddsf.h"

constexpr const char* kDebugFontName = kDebugFontFile;
constexpr uint8_t kDebugFontInk = 1;

DdsfImage makeDebugFont();
