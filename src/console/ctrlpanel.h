// The control-panel overlay: positioned text that lives a number of frames, a ring of ten
// message lines and the console's lines, drawn over every frame in the 8x8 debug font; and the
// key bindings, functions bound to keys and polled once per tick. The overlay assumes the
// 640x480 display: 80 columns by 60 rows of characters. The frame function draws it after the
// screens.
#pragma once
#include <cstdint>

#include "core/files.h"
#include "display/texture.h"

constexpr int kMaxBindings = 64;
constexpr int kTextSlots = 256;
constexpr int kTextLen = 256;
constexpr int kMessageLines = 10;
constexpr int kConsoleLines = 60;
constexpr int kConsoleLineLen = 81;
constexpr int kConsoleColumns = 80;
constexpr const char* kDebugFontFile = "debug\\font.dds";
// The debug font's sheet: the glyphs of codes 32..127, 8x8 pixels each, 32 to a row (three
// rows); glyph c sits at x = ((c - 32) mod 32) x 8, y = ((c - 32) / 32) x 8. Code 127 is the
// console's cursor, a solid block.
constexpr uint32_t kDebugFontFirstChar = 32;
constexpr uint32_t kDebugFontGlyphs = 96;
constexpr uint32_t kDebugFontGlyphSize = 8;
constexpr uint32_t kDebugFontColumns = 32;
constexpr char kConsoleCursorChar = 0x7F;

using BoundFn = void (*)();

// Mode bit 7: also active while the console is open over visible overlay text; low seven bits
// non-zero: one-shot, zero: called every tick while the key is held.
constexpr uint8_t kBindConsole = 0x80;
constexpr uint8_t kBindOneShot = 0x01;
constexpr uint8_t kBindHeld = 0x00;

struct KeyBinding {
  uint8_t inUse;
  uint8_t mode;
  uint32_t key;  // DirectInput key code
  BoundFn function;
};

struct TextSlot {
  uint8_t frames;  // frames left; 0 = free
  int32_t column, row;
  char text[kTextLen];
};

struct MessageRing {
  char lines[kMessageLines][kTextLen];
  uint32_t write;
  uint32_t start;
  uint8_t wrapped;
};

extern KeyBinding keyBindings[kMaxBindings];
extern uint8_t bindingCount;
extern TextSlot textSlots[kTextSlots];
extern MessageRing messageLines;
extern char consoleLines[kConsoleLines][kConsoleLineLen];
extern uint8_t consoleLine;    // the input line; lines 0..consoleLine are shown
extern uint8_t consoleCursor;  // column of the cursor on the input line (1 = empty)
extern int32_t visibleLines;
extern uint8_t captureOn;      // console lines are echoed to the log
// Text calls store nothing and slots and messages are not drawn while this is 0.
extern uint8_t overlayTextOn;
// The debug font: the loaded container, its one image and the colour-keyed blit surface made
// from it in the display's format (no surface without a display).
extern void* fontFile;
extern DdsImage fontImage;
extern TextureSurface fontTexture;

void CP_Init();
int CP_Ready();
void CP_Shutdown();
// 1 bound (or rebound), 0 table full.
int CP_BindKey(uint8_t key, uint8_t mode, BoundFn function);
int CP_UnbindKey(uint8_t key);
void CP_PollBindings();
// One frame of text at a character cell: 1 stored (or the overlay text is off), 0 no slot.
int CP_TextAt(int32_t column, int32_t row, const char* format, ...) __attribute__((format(printf, 3, 4)));
int CP_TextAtTimed(int32_t column, int32_t row, uint8_t frames, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void CP_Message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void CP_ConsoleNewLine();
void CP_ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The input line: the prompt and text (cut to the line), the cursor after it.
void CP_SetInputLine(const char* text);
// Draws text with the debug font from the character cell (column, row) onto the back buffer,
// clipped to the screen: a newline goes back to the column one row down, a tab moves three
// cells, a blank and codes of 128 and above move one cell.
void CP_DrawString(int32_t column, int32_t row, const char* text);
// The per-frame overlay: the text slots (each losing a frame), the message lines on rows 10
// to 19, and, while the console is open, its lines in a black box at the foot of the screen.
void CP_Draw();
