// The device-context text calls of the debug text device: a window's device context, fonts,
// text colours and text output. Nothing is drawn on Linux; each context records what was set
// and written, so tests can look at it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window.h"

namespace plat::gdi {

using Dc = uintptr_t;    // 0 = none
using Font = uintptr_t;  // 0 = none
using ColourRef = uint32_t;  // 0x00BBGGRR
constexpr ColourRef kClrInvalid = 0xFFFFFFFF;

// The font request; every field the game leaves 0 takes the default.
struct FontDesc {
  int height = 0;
  int width = 0;
  int weight = 0;
  uint32_t charSet = 0;
  uint32_t quality = 0;
  std::string face;
};

struct TextRecord {
  int x, y;
  std::string text;
};

struct DcRecord {
  window::Handle window = 0;
  Font font = 0;
  ColourRef textColour = 0x000000;
  ColourRef backColour = 0xFFFFFF;
  std::vector<TextRecord> texts;
};

// The device context of a window (0: the whole screen); 0 when the window does not exist.
Dc getDC(window::Handle w);
// False for a context not taken from that window.
bool releaseDC(window::Handle w, Dc dc);
Font createFont(const FontDesc& desc);
// The font the context had before, or 0 for an unknown context or font.
Font selectObject(Dc dc, Font font);
// The colour the context had before, or kClrInvalid for an unknown context.
ColourRef setTextColor(Dc dc, ColourRef colour);
ColourRef setBkColor(Dc dc, ColourRef colour);
bool textOut(Dc dc, int x, int y, std::string_view text);

// What a live context holds, or null.
const DcRecord* dcRecord(Dc dc);
const FontDesc* fontDesc(Font font);
int liveContexts();

// Back to the start: no contexts, no fonts.
void resetAll();

}  // namespace plat::gdi
