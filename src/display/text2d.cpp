/*
 * Turns glyph-table files into texture rectangles and uses them to measure and draw strings and
 * sprites, either at once or from two fixed queues. RSYS_LoadFonts fills the tables that rsysFonts
 * points at, and callers pass those glyphs and a texture page to the draw functions. A queue entry
 * copies its text and colours but keeps only a pointer to the glyphs, so the tables must outlive
 * it. The queue objects' draw callbacks empty the queues after drawing, so text or sprites meant
 * to stay visible must be queued again for each frame.
 */
#include "display/text2d.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "core/errors.h"
#include "core/objects.h"
#include "display/vidctrl.h"
#include "platform/files.h"
#include "visual/visual.h"

const char* const kFontFiles[kFontSlots] = {"Fonts\\menugfx1.TDT", "Fonts\\menugfx2.TDT",
                                            "Fonts\\bigfont.TDT",  "Fonts\\numfont.TDT",
                                            "Fonts\\SMALLfnt.TDT", "Fonts\\mainfont.TDT"};
FontGlyph* rsysFonts[kFontSlots] = {};

TextQueueEntry textQueue[kTextQueueSize];
uint16_t textQueueCount = 0;
SpriteQueueEntry spriteQueue[kSpriteQueueSize];
uint16_t spriteQueueCount = 0;

namespace {

constexpr float kScreenCentreX = 320.0f;
constexpr float kSpacing = 0.02f;  // extra advance per glyph, in glyph heights
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kWhiteCorners[4] = {kWhite, kWhite, kWhite, kWhite};
constexpr uint8_t kOpaque = 255;

// The tables the slots point at; a new load replaces them.
std::unique_ptr<FontGlyph[]> fontTables[kFontSlots];

// The cast keeps codes above 127 inside the table where char is signed: byte 0xE9 would be index
// -23 without it and is 233 with it.
const FontGlyph& glyphOf(const FontGlyph* font, char c) { return font[static_cast<unsigned char>(c)]; }

float glyphWidth(const FontGlyph& g) {
  // Texture coordinates are fractions of the page, so the side length turns them back into pixels:
  // u from 0.25 to 0.375 is 32 pixels.
  return (g.corners[kGlyphTopRight].u - g.corners[kGlyphTopLeft].u) * float(kGlyphPageSide);
}
float textHeight(const FontGlyph& g) {
  return (g.corners[kGlyphBottomLeft].v - g.corners[kGlyphTopLeft].v) * float(kGlyphPageSide);
}
float spriteHeight(const FontGlyph& g) {
  // Takes the bottom from the right corner where textHeight takes the left one; the two agree for
  // tables from RSYS_BuildGlyphs, which gives both corners the same v.
  return (g.corners[kGlyphBottomRight].v - g.corners[kGlyphTopLeft].v) * float(kGlyphPageSide);
}

// Whole pixels of a measure, truncated and kept inside a u16.
uint16_t wholePixels(float v) { return static_cast<uint16_t>(std::clamp(v, 0.0f, 65535.0f)); }

void zWritesOn() { VidCtrl.lpD3DDev2->setRenderState(D3DRENDERSTATE_ZWRITEENABLE, 1); }

// Draws the string glyph by glyph from (x, y), each glyph advancing by its width and
// `advance(h)` more, spaces only advancing; the glyphs go to the device as one list.
template <typename Advance>
void drawGlyphs(const char* text, float x, float y, float xScale, float yScale, const uint32_t* colours,
                const FontGlyph* font, uint8_t page, Advance advance) {
  // Rectangles collect in a stack array and go out when it fills: 70 visible glyphs are drawn as
  // 64 and then 6. The blend mode is not touched here, so the caller must set it first.
  constexpr uint32_t kBatch = 64;
  VisRect2D rects[kBatch];
  uint32_t n = 0;
  for (const char* c = text; *c; ++c) {
    const FontGlyph& g = glyphOf(font, *c);
    const float w = glyphWidth(g) * xScale, h = textHeight(g) * yScale;
    if (*c != ' ') {
      rects[n++] = VisRect2D{x, y, w, h, g.corners};
      if (n == kBatch) {
        visDrawRects2DShaded(rects, n, page, colours);
        n = 0;
      }
    }
    // The advance is given the scaled height, so spacing tied to it grows with yScale and not with
    // xScale.
    x += w + advance(h);
  }
  visDrawRects2DShaded(rects, n, page, colours);
}

void drawLine(const char* text, float x, float y, float xScale, float yScale, const uint32_t* colours,
              const FontGlyph* font, uint8_t page, uint8_t blendMode) {
  visSetBlendMode(blendMode);
  // A glyph drawn 50 pixels high is followed by a gap of about 1 pixel. RSYS_TextExtent adds the
  // same share, which keeps centred text in step with its measure.
  drawGlyphs(text, x, y, xScale, yScale, colours, font, page, [](float h) { return kSpacing * h; });
}

float halfWidth(const char* text, float xScale, float yScale, const FontGlyph* font) {
  uint16_t w, h;
  RSYS_TextExtent(text, xScale, yScale, font, &w, &h);
  // The halving is done on integers, so a width of 101 gives 50 and centring shifts the text by
  // whole pixels.
  return float(w / 2);
}

bool canDraw(const char* text, const uint32_t* colours, const FontGlyph* font) {
  // Mended: a font that did not load (or missing colours) draws nothing.
  return text && colours && font;
}

using TextDraw = void (*)(const char*, float, float, float, float, const uint32_t*, const FontGlyph*, uint8_t,
                          uint8_t);

void drawShadowed(TextDraw draw, const char* text, float x, float y, float xScale, float yScale,
                  const uint32_t* colours, const FontGlyph* font, uint8_t page, float offset) {
  // The order of the passes matters. Both darkening passes ignore the caller's colours and use
  // white corners; the second one dims the background under the letters themselves, because the
  // additive pass that follows can only brighten what is already there.
  draw(text, x + offset, y + offset, xScale, yScale, kWhiteCorners, font, page, VIS_BLEND_DARKEN);
  draw(text, x, y, xScale, yScale, kWhiteCorners, font, page, VIS_BLEND_DARKEN);
  draw(text, x, y, xScale, yScale, colours, font, page, VIS_BLEND_ADDITIVE);
}

// The sprite rectangle of a glyph centred on (x, y): width and height in whole pixels, a
// size of 0 taking the glyph's own.
struct SpriteRect {
  float x, y, w, h;
};
SpriteRect spriteAt(float x, float y, int w, int h, const FontGlyph& g) {
  // Width and height are replaced independently, so a caller can fix one and leave the other at
  // the glyph's own size, cut to whole pixels.
  if (w == 0) w = int(glyphWidth(g));
  if (h == 0) h = int(spriteHeight(g));
  // Halves are whole pixels: a sprite 25 wide centred on x = 100 starts at 88 and ends at 113.
  return {x - float(w / 2), y - float(h / 2), float(w), float(h)};
}

void drawSprite(const SpriteRect& r, const FontGlyph& g, uint8_t page) {
  visSetBlendMode(VIS_BLEND_OPAQUE);
  visDrawRect2D(r.x, r.y, r.w, r.h, page, g.corners, kOpaque);
}

WorldObject* createQueue(ObjectFn draw) {
  WorldObject* o = OBJ_Alloc();
  if (!o) return nullptr;
  o->type = OT_QUEUE;
  o->draw = draw;
  OBJ_SetRenderList(o, RENDER_LAST);
  return o;
}

}  // namespace

void RSYS_LoadFonts() {
  // The queues may point into the tables being replaced.
  textQueueCount = spriteQueueCount = 0;
  for (int slot = 0; slot < kFontSlots; ++slot) {
    // The public pointer is cleared before its table is freed, and it stays null on both early
    // exits below. A font that fails does not stop the ones after it.
    rsysFonts[slot] = nullptr;
    fontTables[slot].reset();
    const std::unique_ptr<uint8_t[]> records = RSYS_LoadTDT(kFontFiles[slot]);
    if (!records) continue;
    fontTables[slot] = RSYS_BuildGlyphs(records.get());
    if (!fontTables[slot]) {
      LOG_Printf("! RSYSTEM: %s holds a glyph outside its page.", kFontFiles[slot]);
      continue;
    }
    rsysFonts[slot] = fontTables[slot].get();
    LOG_Printf("+ RSYSTEM: Font %s loaded.", kFontFiles[slot]);
  }
}

std::unique_ptr<uint8_t[]> RSYS_LoadTDT(const char* fileName) {
  plat::files::File file;
  if (!file.open(fileName, plat::files::Mode::Read)) {
    LOG_Printf("Couldn't Load the tdt for the object %s", fileName);
    return nullptr;
  }
  auto records = std::make_unique<uint8_t[]>(kTdtFileSize);
  // Mended: a file shorter than a whole table is refused rather than read as glyphs.
  if (file.read(records.get(), kTdtFileSize) != kTdtFileSize) {
    LOG_Printf("! RSYSTEM: %s is shorter than a glyph table.", fileName);
    return nullptr;
  }
  return records;
}

std::unique_ptr<FontGlyph[]> RSYS_BuildGlyphs(const uint8_t* buffer) {
  if (!buffer) return nullptr;
  auto glyphs = std::make_unique<FontGlyph[]>(kTdtGlyphs);
  ByteReader in(buffer, kTdtFileSize);
  for (uint32_t i = 0; i < kTdtGlyphs; ++i) {
    uint16_t left, top, right, bottom;
    ByteReader record;
    // Each record gets its own reader, so the bytes after the four words are skipped without being
    // read. The record of character code 65 starts at byte 910.
    if (!in.sub(i * kTdtRecordSize, kTdtRecordSize, record) || !record.read_u16(left) ||
        !record.read_u16(top) || !record.read_u16(right) || !record.read_u16(bottom))
      return nullptr;
    // Mended: a glyph must be a rectangle on the page, so no measure runs backwards.
    if (left > right || right > kGlyphPageSide || top > bottom || bottom > kGlyphPageSide) return nullptr;
    // The right and bottom edges may equal 256, which gives exactly 1.0. The side is a power of
    // two, so these fractions are exact and the measuring functions recover the original pixel
    // counts.
    const float l = float(left) / kGlyphPageSide, t = float(top) / kGlyphPageSide;
    const float r = float(right) / kGlyphPageSide, b = float(bottom) / kGlyphPageSide;
    glyphs[i] = FontGlyph{{{l, t}, {r, t}, {r, b}, {l, b}}};
  }
  return glyphs;
}

void RSYS_TextExtent(const char* text, float xScale, float yScale, const FontGlyph* font, uint16_t* width,
                     uint16_t* height) {
  float w = 0;
  uint16_t h = 0;
  // Spaces and the gap after the last glyph count towards the width. Two glyphs 20 wide and 30
  // high at scale 1 measure 2 x 20.6 = 41.2, stored as 41, and the height is 31 because one pixel
  // is added. A null text or font skips the loop and gives 0 by 0.
  for (const char* c = text; font && c && *c; ++c) {
    const FontGlyph& g = glyphOf(font, *c);
    w += glyphWidth(g) * xScale;
    w += kSpacing * textHeight(g) * yScale;
    h = std::max(h, wholePixels(textHeight(g) * yScale + 1));
  }
  *width = wholePixels(w);
  *height = h;
}

void RSYS_DrawText(const char* text, float x, float y, float xScale, float yScale, const uint32_t* colours,
                   const FontGlyph* font, uint8_t page, uint8_t blendMode) {
  if (!canDraw(text, colours, font)) return;
  // A string measured 200 pixels wide starts at 220. An x of 0 is not negative and stays at the
  // left edge.
  if (x < 0) x = kScreenCentreX - halfWidth(text, xScale, yScale, font);
  drawLine(text, x, y, xScale, yScale, colours, font, page, blendMode);
}

void RSYS_DrawText2(const char* text, float x, float y, float xScale, float yScale, const uint32_t* colours,
                    const FontGlyph* font, uint8_t page, uint8_t blendMode) {
  if (!canDraw(text, colours, font)) return;
  // Here x is the centre whatever its sign, so a negative value places the middle of the string
  // off the left edge and does not ask for screen centring.
  drawLine(text, x - halfWidth(text, xScale, yScale, font), y, xScale, yScale, colours, font, page, blendMode);
}

void RSYS_DrawTextShadowed(const char* text, float x, float y, float xScale, float yScale,
                           const uint32_t* colours, const FontGlyph* font, uint8_t page, uint16_t,
                           float shadowOffset) {
  drawShadowed(RSYS_DrawText, text, x, y, xScale, yScale, colours, font, page, shadowOffset);
}

void RSYS_DrawTextShadowed2(const char* text, float x, float y, float xScale, float yScale,
                            const uint32_t* colours, const FontGlyph* font, uint8_t page, uint16_t,
                            float shadowOffset) {
  // Each of the three passes measures the string again and centres it on its own x, so the shadow
  // keeps its offset from the letters.
  drawShadowed(RSYS_DrawText2, text, x, y, xScale, yScale, colours, font, page, shadowOffset);
}

void RSYS_DrawSprite(float x, float y, const FontGlyph* glyph, uint8_t page) {
  if (glyph) drawSprite(spriteAt(x, y, 0, 0, *glyph), *glyph, page);
}

void RSYS_DrawSpriteSized(int16_t x, int16_t y, int16_t width, int16_t height, const FontGlyph* glyph,
                          uint8_t page) {
  if (glyph) drawSprite(spriteAt(x, y, width, height, *glyph), *glyph, page);
}

void RSYS_QueueSprite(float x, float y, const FontGlyph* glyph, uint8_t page) {
  // When the queue is full the new sprite is dropped and those already waiting are kept.
  if (!glyph || spriteQueueCount >= kSpriteQueueSize) return;
  // The rectangle is worked out now, so the draw callback needs the glyph only for its texture
  // corners.
  const SpriteRect r = spriteAt(x, y, 0, 0, *glyph);
  spriteQueue[spriteQueueCount++] = SpriteQueueEntry{r.x, r.y, r.w, r.h, glyph, page, kOpaque, VIS_BLEND_OPAQUE};
}

void RSYS_QueueText(const char* text, float x, float y, float xScale, float yScale, const uint32_t* colours,
                    const FontGlyph* font, uint8_t page, uint8_t blendMode) {
  if (!canDraw(text, colours, font) || textQueueCount >= kTextQueueSize) return;
  TextQueueEntry& e = textQueue[textQueueCount++];
  // Longer strings are cut to 127 characters, leaving room for the terminator written below.
  const size_t n = strnlen(text, kQueuedTextLen - 1);
  std::memcpy(e.text, text, n);
  e.text[n] = 0;
  // The position is stored as given. The queue draws from it directly, so a negative x is not
  // centred as it is in RSYS_DrawText.
  e.x = x;
  e.y = y;
  e.xScale = xScale;
  e.yScale = yScale;
  // Four colours are read, so the caller's array must hold one for each corner.
  std::copy(colours, colours + 4, e.colours);
  e.font = font;
  e.page = page;
  e.blendMode = blendMode;
}

WorldObject* RSYS_CreateTextQueue() {
  // The queue is emptied even if no object turns out to be free.
  textQueueCount = 0;
  return createQueue(RSYS_DrawTextQueue);
}

WorldObject* RSYS_CreateSpriteQueue() {
  spriteQueueCount = 0;
  return createQueue(RSYS_DrawSpriteQueue);
}

void RSYS_DrawTextQueue(WorldObject*) {
  for (uint16_t i = 0; i < textQueueCount; ++i) {
    // Entries are drawn in the order they were queued, so later text lands over earlier text.
    const TextQueueEntry& e = textQueue[i];
    visSetBlendMode(e.blendMode);
    // Kept: queued text advances one pixel past each glyph, not by its share of the height.
    drawGlyphs(e.text, e.x, e.y, e.xScale, e.yScale, e.colours, e.font, e.page, [](float) { return 1.0f; });
  }
  // This also runs when the queue is empty, so whatever is drawn next finds Z writes on.
  zWritesOn();
  textQueueCount = 0;
}

void RSYS_DrawSpriteQueue(WorldObject*) {
  for (uint16_t i = 0; i < spriteQueueCount; ++i) {
    const SpriteQueueEntry& e = spriteQueue[i];
    // The blend mode and alpha come from the entry; RSYS_QueueSprite fills in opaque values for
    // both.
    visSetBlendMode(e.blendMode);
    visDrawRect2D(e.x, e.y, e.width, e.height, e.page, e.glyph->corners, e.alpha);
  }
  zWritesOn();
  spriteQueueCount = 0;
}
