#include "console/ctrlpanel.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/shell.h"
#include "display/blit.h"
#include "display/vidctrl.h"

KeyBinding keyBindings[kMaxBindings];
uint8_t bindingCount = 0;
TextSlot textSlots[kTextSlots];
MessageRing messageLines;
char consoleLines[kConsoleLines][kConsoleLineLen];
uint8_t consoleLine = 0;
uint8_t consoleCursor = 1;
int32_t visibleLines = 16;
uint8_t captureOn = 0;
uint8_t overlayTextOn = 1;
void* fontFile = nullptr;
DdsImage fontImage = {};
TextureSurface fontTexture = {};

namespace {

constexpr int32_t kGlyph = kDebugFontGlyphSize;
constexpr uint32_t kFontWidth = kDebugFontColumns * kDebugFontGlyphSize;
constexpr uint32_t kFontHeight = kDebugFontGlyphs / kDebugFontColumns * kDebugFontGlyphSize;
constexpr int kMaxLineText = 78;
constexpr int32_t kBottomRow = kConsoleLines - 1;  // 60 rows of 8 pixels on the 480-line screen
constexpr int32_t kMessageRow = 10;

bool panelStarted = false;
plat::video::PaletteEntry fontPalette[kDdsPaletteEntries];

// The debug font must hold the whole glyph sheet and a palette.
void loadFont() {
  fontFile = FILE_Load(kDebugFontFile);
  const uint32_t size = lastLoadSize;
  DDS_Parse(fontFile, size, &fontImage, 1);
  // Mended: a sheet smaller than the 96 glyphs, or one without a palette, is the load error
  // rather than glyph blits from outside the image.
  if (fontImage.width < kFontWidth || fontImage.height < kFontHeight || !fontImage.palette)
    FILE_LoadError(kDebugFontFile, size);
  for (uint32_t i = 0; i < kDdsPaletteEntries; ++i) {
    const uint8_t* e = fontImage.palette + i * kDdsPaletteEntryBytes;
    fontPalette[i] = plat::video::PaletteEntry{e[0], e[1], e[2], 0};
  }
}

// The font's blit surface in the display's format, index 0 keyed out on black. Without a display
// (the console run on its own) there is nothing to draw on, so none is made and the overlay
// draws nothing.
void makeFontSurface() {
  fontTexture = TextureSurface{};
  if (!VidCtrl.lpDD) return;
  fontTexture.directDraw = VidCtrl.lpDD;
  fontTexture.width = fontImage.width;
  fontTexture.height = fontImage.height;
  fontTexture.texels = fontImage.texels;
  fontTexture.palette = fontPalette;
  fontTexture.bitDepth = 16;
  fontTexture.transparent = 1;
  fontTexture.colorKey = plat::video::ColorKey{0, 0};
  if (Tex_CreateBlitSurface(&fontTexture) != DD_OK) SYS_FatalError("Failed to create font surface");
}

// Mended: each interface of the font is released once, not until its count reaches 0, which
// would take references that are not the panel's.
template <typename Face>
void releaseOnce(Face*& face, const char* released) {
  if (!face) return;
  face->release();
  face = nullptr;
  LOG_Printf("%s", released);
}

bool canDraw() { return fontTexture.systemSurface && VidCtrl.backBuffer; }

// Pixel positions are kept wide, so no column, row or run of tabs can overflow; glyphs wholly
// off the screen are dropped here, the rest are clipped by the blitter.
void drawGlyph(int64_t x, int64_t y, uint8_t c) {
  if (x <= -kGlyph || y <= -kGlyph || x >= VidCtrl.mode.width || y >= VidCtrl.mode.height) return;
  const uint32_t g = c - kDebugFontFirstChar;
  const auto sx = static_cast<int32_t>(g % kDebugFontColumns * kDebugFontGlyphSize);
  const auto sy = static_cast<int32_t>(g / kDebugFontColumns * kDebugFontGlyphSize);
  BLT_Sprite(static_cast<int32_t>(x), static_cast<int32_t>(y), fontTexture.systemSurface, sx, sy, kGlyph,
             kGlyph);
}

void drawText(int64_t column, int64_t row, std::string_view text) {
  if (!canDraw()) return;
  const int64_t left = column * kGlyph;
  int64_t x = left, y = row * kGlyph;
  for (const char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (c == '\n') {
      x = left;
      y += kGlyph;
    } else if (c == '\t') {
      x += 3 * kGlyph;
    } else if (c >= kDebugFontFirstChar) {  // Mended: other control codes have no glyph; skipped.
      if (c != ' ' && c < kDebugFontFirstChar + kDebugFontGlyphs) drawGlyph(x, y, c);
      x += kGlyph;
    }
  }
}

// A fixed-size line, up to its terminator or its end.
template <size_t N>
std::string_view lineText(const char (&line)[N]) {
  return std::string_view(line, strnlen(line, N));
}

void drawMessages() {
  for (int i = 0; i < kMessageLines; ++i)
    drawText(0, kMessageRow + i, lineText(messageLines.lines[(messageLines.start + i) % kMessageLines]));
}

// The lines 0..consoleLine over a black box, the input line on the bottom row, and the cursor.
void drawConsole() {
  if (!canDraw()) return;
  const int32_t last = std::min<int32_t>(consoleLine, kBottomRow);
  BLT_ClrRect(0, (kBottomRow - last) * kGlyph, kConsoleColumns * kGlyph, (kBottomRow + 1) * kGlyph, 0, 0, 0);
  for (int32_t i = 0; i <= last; ++i) drawText(0, kBottomRow - last + i, lineText(consoleLines[i]));
  drawText(consoleCursor, kBottomRow, std::string_view(&kConsoleCursorChar, 1));
}

// Formats into the first slot that is free or already holds this cell; frames < 0 keeps the
// count of a matching slot and gives a free one a single frame.
int textAt(int32_t column, int32_t row, int frames, const char* format, va_list args) {
  if (!overlayTextOn) return 1;
  for (TextSlot& slot : textSlots) {
    const bool matching = slot.frames != 0 && slot.column == column && slot.row == row;
    if (slot.frames != 0 && !matching) continue;
    if (!matching) {
      slot.column = column;
      slot.row = row;
      slot.frames = 1;
    }
    if (frames >= 0) slot.frames = static_cast<uint8_t>(frames);
    std::vsnprintf(slot.text, sizeof slot.text, format, args);
    return 1;
  }
  return 0;
}

bool bindingActive(const KeyBinding& b) {
  return !(consoleOpen.load() && overlayTextOn && !(b.mode & kBindConsole));
}

void runBinding(const KeyBinding& b) {
  uint8_t& state = KeyState[b.key & 0xFF];
  if ((b.mode & 0x7F) == 0) {
    if (state != 0) b.function();
  } else if (state == 1) {
    state |= 0x80;
    b.function();
  }
}

}  // namespace

void CP_Init() {
  panelStarted = true;  // so a fatal stop during the set-up releases what it made
  bindingCount = 0;
  for (KeyBinding& b : keyBindings) b.inUse = 0;
  for (TextSlot& t : textSlots) t.frames = 0;
  for (auto& line : messageLines.lines) line[0] = 0;
  messageLines.write = messageLines.start = 0;
  messageLines.wrapped = 0;
  loadFont();
  makeFontSurface();
  consoleLine = 0;
  captureOn = 0;
  visibleLines = 16;
  std::memset(consoleLines, 0, sizeof consoleLines);
  CP_SetInputLine("");
  // The whole history starts afresh, so its indices agree with the cleared lines.
  historyWrite = historyPos = historyOldest = historyValid = 0;
  std::memset(commandHistory, 0, sizeof commandHistory);
}

int CP_Ready() { return 1; }

void CP_Shutdown() {
  if (!panelStarted) return;
  panelStarted = false;
  Con_Close();
  MEM_Free(fontFile);
  fontFile = nullptr;
  releaseOnce(fontTexture.systemSurface, "Debug Font Source Surface Released");
  // The texture face of the same surface, when the display gave the plain surface one.
  releaseOnce(fontTexture.systemTexture, "Debug Font Dest Surface Released");
  LOG_Printf("Control Panel Shutdown");
}

int CP_BindKey(uint8_t key, uint8_t mode, BoundFn function) {
  for (KeyBinding& b : keyBindings) {
    if (!b.inUse || b.key != key) continue;
    b.function = function;
    b.mode = mode;
    LOG_Printf("Replacement Function bound to KeyCode %02x", key);
    return 1;
  }
  for (KeyBinding& b : keyBindings) {
    if (b.inUse) continue;
    b = KeyBinding{1, mode, key, function};
    ++bindingCount;
    LOG_Printf("Function bound to KeyCode %02x", key);
    return 1;
  }
  LOG_Printf("FAILED to bind function to KeyCode %02x", key);
  return 0;
}

int CP_UnbindKey(uint8_t key) {
  for (KeyBinding& b : keyBindings) {
    if (!b.inUse || b.key != key) continue;
    b.inUse = 0;
    --bindingCount;
    return 1;
  }
  return 0;
}

void CP_PollBindings() {
  // The walk stops after the last binding in use (as counted when it starts).
  const uint8_t inUse = bindingCount;
  uint8_t seen = 0;
  for (int i = 0; i < kMaxBindings && seen < inUse; ++i) {
    const KeyBinding b = keyBindings[i];
    if (!b.inUse) continue;
    ++seen;
    if (bindingActive(b)) runBinding(b);
  }
}

int CP_TextAt(int32_t column, int32_t row, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = textAt(column, row, -1, format, args);
  va_end(args);
  return r;
}

int CP_TextAtTimed(int32_t column, int32_t row, uint8_t frames, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = textAt(column, row, frames, format, args);
  va_end(args);
  return r;
}

void CP_Message(const char* format, ...) {
  if (!overlayTextOn) return;
  MessageRing& ring = messageLines;
  if (ring.wrapped) ring.start = (ring.start + 1) % kMessageLines;
  va_list args;
  va_start(args, format);
  std::vsnprintf(ring.lines[ring.write], kTextLen, format, args);
  va_end(args);
  if (++ring.write == kMessageLines) {
    ring.write = 0;
    ring.wrapped = 1;
  }
}

void CP_ConsoleNewLine() {
  if (consoleLine < visibleLines - 1) {
    ++consoleLine;
    return;
  }
  std::memmove(consoleLines[0], consoleLines[1], sizeof consoleLines - sizeof consoleLines[0]);
}

void CP_ConsolePrintf(const char* format, ...) {
  CP_ConsoleNewLine();
  va_list args;
  va_start(args, format);
  std::vsnprintf(consoleLines[consoleLine], kConsoleLineLen, format, args);
  va_end(args);
  if (captureOn) LOG_Printf("[CONS]:%s", consoleLines[consoleLine]);
}

void CP_SetInputLine(const char* text) {
  const int n = std::snprintf(consoleLines[consoleLine], kMaxLineText + 2, ">%s", text);
  consoleCursor = static_cast<uint8_t>(n < 1 ? 1 : (n > kMaxLineText + 1 ? kMaxLineText + 1 : n));
}

void CP_DrawString(int32_t column, int32_t row, const char* text) { drawText(column, row, text); }

void CP_Draw() {
  for (TextSlot& slot : textSlots) {
    if (slot.frames == 0) continue;
    --slot.frames;
    if (overlayTextOn) drawText(slot.column, slot.row, lineText(slot.text));
  }
  if (overlayTextOn) drawMessages();
  if (consoleOpen.load()) drawConsole();
}
