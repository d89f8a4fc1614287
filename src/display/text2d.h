// The 2D text and sprite layer: six glyph fonts read from ".TDT" files, strings measured and
// drawn as textured screen rectangles (left-aligned, centred, shadowed), single glyphs drawn as
// sprites, and a text queue and a sprite queue emptied by objects drawn last. The front end's
// defaults load the fonts; the menus, the heads-up display and the pit display draw with them.
#pragma once
#include <cstdint>
#include <memory>

#include "visual/visdraw.h"

struct WorldObject;

// ".TDT" layout: one 14-byte record per character code, the glyph's left column, top row,
// right column and bottom row on the 256 x 256 page (u16 each), then bytes nothing reads.
constexpr uint32_t kTdtGlyphs = 256;
constexpr uint32_t kTdtRecordSize = 14;
constexpr uint32_t kTdtLeftOffset = 0;
constexpr uint32_t kTdtTopOffset = 2;
constexpr uint32_t kTdtRightOffset = 4;
constexpr uint32_t kTdtBottomOffset = 6;
constexpr uint32_t kTdtUnreadOffset = 8;
constexpr uint32_t kTdtFileSize = kTdtGlyphs * kTdtRecordSize;  // 3584
constexpr uint32_t kGlyphPageSide = 256;

// Corners in the order of a screen rectangle: top-left, top-right, bottom-right, bottom-left.
constexpr int kGlyphTopLeft = 0, kGlyphTopRight = 1, kGlyphBottomRight = 2, kGlyphBottomLeft = 3;
struct FontGlyph {
  VisUV corners[4];
};
static_assert(sizeof(FontGlyph) * kTdtGlyphs == 8192);

// Font slots and their files.
constexpr int kFontSlots = 6;
enum FontSlot : int { FONT_MENUGFX1, FONT_MENUGFX2, FONT_BIG, FONT_NUMBER, FONT_SMALL, FONT_MAIN };
extern const char* const kFontFiles[kFontSlots];
// The glyph tables, null for a font that did not load.
extern FontGlyph* rsysFonts[kFontSlots];

// The queues.
constexpr int kTextQueueSize = 150;
constexpr int kSpriteQueueSize = 50;
constexpr int kQueuedTextLen = 128;  // 127 characters and the terminator

struct TextQueueEntry {
  char text[kQueuedTextLen];
  float x, y;
  float xScale, yScale;
  uint32_t colours[4];  // a copy, so the caller's colours may go out of scope
  const FontGlyph* font;
  uint8_t page;
  uint8_t blendMode;
};

struct SpriteQueueEntry {
  float x, y;
  float width, height;
  const FontGlyph* glyph;
  uint8_t page;
  uint8_t alpha;
  uint8_t blendMode;
};

extern TextQueueEntry textQueue[kTextQueueSize];
extern uint16_t textQueueCount;
extern SpriteQueueEntry spriteQueue[kSpriteQueueSize];
extern uint16_t spriteQueueCount;

// Loads the six fonts; a font that does not load leaves its slot null. Loading again replaces
// the tables.
void RSYS_LoadFonts();
// The file's first 3584 bytes, or null when it cannot be read whole.
std::unique_ptr<uint8_t[]> RSYS_LoadTDT(const char* fileName);
// The 256 glyphs of a 3584-byte record buffer, or null when a record does not describe a
// rectangle on the page.
std::unique_ptr<FontGlyph[]> RSYS_BuildGlyphs(const uint8_t* buffer);

// Width and height of a string, truncated to whole pixels; 0 by 0 without a font.
void RSYS_TextExtent(const char* text, float xScale, float yScale, const FontGlyph* font, uint16_t* width,
                     uint16_t* height);
// Draws a string from (x, y), the top-left of its first glyph; a negative x centres it on the
// 640-pixel screen. Colours are four corners in rectangle order. Nothing is drawn without a
// font or colours.
void RSYS_DrawText(const char* text, float x, float y, float xScale, float yScale, const uint32_t* colours,
                   const FontGlyph* font, uint8_t page, uint8_t blendMode);
// The same, centred on x.
void RSYS_DrawText2(const char* text, float x, float y, float xScale, float yScale, const uint32_t* colours,
                    const FontGlyph* font, uint8_t page, uint8_t blendMode);
// A dark drop shadow at (x + offset, y + offset) and under the string, then the string added in
// its colours. The word is not used.
void RSYS_DrawTextShadowed(const char* text, float x, float y, float xScale, float yScale,
                           const uint32_t* colours, const FontGlyph* font, uint8_t page, uint16_t unused,
                           float shadowOffset);
void RSYS_DrawTextShadowed2(const char* text, float x, float y, float xScale, float yScale,
                            const uint32_t* colours, const FontGlyph* font, uint8_t page, uint16_t unused,
                            float shadowOffset);

// A glyph as an opaque sprite centred on (x, y); the sized form stretches it to width x height,
// a size of 0 taking the glyph's own. Nothing without a glyph.
void RSYS_DrawSprite(float x, float y, const FontGlyph* glyph, uint8_t page);
void RSYS_DrawSpriteSized(int16_t x, int16_t y, int16_t width, int16_t height, const FontGlyph* glyph,
                          uint8_t page);
// Queued forms, drawn by the queue objects in the next rendered frame; a full queue (or no
// glyph or font) takes nothing.
void RSYS_QueueSprite(float x, float y, const FontGlyph* glyph, uint8_t page);
void RSYS_QueueText(const char* text, float x, float y, float xScale, float yScale, const uint32_t* colours,
                    const FontGlyph* font, uint8_t page, uint8_t blendMode);

// The queue objects (type OT_QUEUE, drawn last, unculled), or null when no object is free.
WorldObject* RSYS_CreateTextQueue();
WorldObject* RSYS_CreateSpriteQueue();
// Their draw callbacks: each draws its queue, switches Z writes on and empties the queue.
void RSYS_DrawTextQueue(WorldObject* object);
void RSYS_DrawSpriteQueue(WorldObject* object);
