// A ".TDT" glyph font as the front end's defaults load the six fonts (the fuzzed file in the
// main font's place), then its first use: every character measured and drawn through the text
// queue, and glyphs drawn through the sprite queue, in one frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/objects.h"
#include "display/text2d.h"
#include "world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> good = fuzz::take(kFontFiles[FONT_MAIN]);
  fuzz::put(kFontFiles[FONT_MAIN], data, size);
  fuzz::run([] {
    RSYS_LoadFonts();
    const FontGlyph* font = rsysFonts[FONT_MAIN];
    char text[kQueuedTextLen];
    for (int i = 0; i < kQueuedTextLen - 1; ++i) text[i] = static_cast<char>(1 + i * 2);
    text[kQueuedTextLen - 1] = 0;
    uint16_t width = 0, height = 0;
    RSYS_TextExtent(text, 1.0f, 1.0f, font, &width, &height);
    const uint32_t colours[4] = {0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    WorldObject* texts = RSYS_CreateTextQueue();
    WorldObject* sprites = RSYS_CreateSpriteQueue();
    RSYS_QueueText(text, -1.0f, 100.0f, 1.0f, 2.0f, colours, font, 0, 0);
    RSYS_QueueText(text + 64, 10.0f, 10.0f, 0.5f, 0.5f, colours, font, 0, 0);
    if (font)
      for (int g = 0; g < kSpriteQueueSize; ++g) RSYS_QueueSprite(float(g * 12), 200.0f, &font[g * 5], 0);
    fuzz::drawView(CameraView{0, 0, 0, 0, 0, 0});
    if (texts) OBJ_Free(texts);
    if (sprites) OBJ_Free(sprites);
  });
  fuzz::put(kFontFiles[FONT_MAIN], good);
  return 0;
}
