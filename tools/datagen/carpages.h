// The texture pages of the visual sets, painted here, and the layout the models and the game
// read them by: car liveries, the heads-up display's sprites and the car shadow, the effect
// sprites, the skies of each condition, trackside and backdrop art, the menu sheets and the
// chequered flag. The glyph atlas of the fonts and the set-up editor's captions are pages of
// their own whose contents belong to the 2D text layer and the set-up editor.
#pragma once
#include <string>

#include "models.h"
#include "texwriter.h"

// Page names: each is "obj\pages\NAME.TEX" in the list files and NAME in the visuals files.
constexpr const char* kPageCaptions = "CAPTIONS";
constexpr const char* kPageHud = "HUD";
constexpr const char* kPageFonts = "FONTS";
constexpr const char* kPageEffects = "EFFECTS";
constexpr const char* kPageTrackside = "TRACKSIDE";
constexpr const char* kPageMenuGfx1 = "MENUGFX1";
constexpr const char* kPageMenuGfx2 = "MENUGFX2";
constexpr const char* kPageFlag = "FLAG";
constexpr const char* kPageBackdrop = "BACKDROP";
constexpr int kCarPages = 3;
extern const char* const kCarPageNames[kCarPages];  // "CARS1" to "CARS3"
// The sky page of each condition, by Conditions order.
extern const char* const kSkyPageNames[4];
std::string pageFileName(const std::string& page);

// Car liveries: design d on page d / 2, in the upper half for even d, the lower half for odd.
struct Livery {
  uint32_t body, stripe, trim, number;  // colours 0xRRGGBB
  const char* numberText;
  TexRect side;    // the lower body's flank, seen from either side, so its art is even end to end
  TexRect bonnet;  // seen from above, front at the top
  TexRect tail;    // the rear panel with its lamps
  TexRect nose;    // the front panel with its lamps
};
Livery liveryOf(int design);
const char* liveryPageOf(int design);

// Trackside art.
constexpr TexRect kCrowdRect{0, 0, 255, 63};
constexpr TexRect kSponsorRects[3] = {{0, 64, 255, 111}, {0, 112, 255, 159}, {0, 160, 127, 207}};
constexpr TexRect kDistanceBoardRects[3] = {{128, 160, 169, 207}, {170, 160, 211, 207}, {212, 160, 253, 207}};
// Backdrop art.
constexpr TexRect kBackdropPanelRect{0, 0, 127, 127};  // chequered panel
constexpr TexRect kBackdropBannerRect{0, 128, 255, 191};
constexpr TexRect kBackdropMetalRect{128, 0, 255, 127};

// Menu sheets: glyph rectangles (left, top, right, bottom in texels) for the glyph tables of
// "Fonts\menugfx1.TDT" and "Fonts\menugfx2.TDT".
struct GlyphRect {
  int left, top, right, bottom;
};
// 0, 1 left arrow (idle, lit); 2, 3 right arrow; 4, 5 vehicle set-up panel (idle, lit);
// 6 the "not available" sign.
constexpr GlyphRect kMenuGfx1Glyphs[7] = {{0, 0, 30, 30},   {32, 0, 62, 30},    {64, 0, 94, 30},   {96, 0, 126, 30},
                                          {0, 32, 96, 128}, {96, 32, 192, 128}, {0, 132, 128, 196}};
// 0, 1 game options panel (idle, lit); 2 the start lights' housing.
constexpr GlyphRect kMenuGfx2Glyphs[3] = {{0, 0, 112, 112}, {112, 0, 224, 112}, {0, 116, 56, 212}};

TexImage hudPage();
TexImage effectsPage();
TexImage skyPage(Conditions c);
TexImage carPage(int index);
TexImage tracksidePage();
TexImage backdropPage();
TexImage flagPage();
TexImage menuGfx1Page();
TexImage menuGfx2Page();
// The glyph atlas of the text fonts (race pages 2 and 6, menu pages 4 and 6).
TexImage fontAtlasPage();

// The set-up editor's captions (race page 0): 67 texel rectangles, the label images at the
// editor's caption table and the value glyphs 0-9, point, plus and minus (captions 50-62) as
// 8 x 12 cells at x 8 to 104 on row 177.
constexpr int kCaptionCount = 67, kCaptionGlyph0 = 50;
struct CaptionRect {
  int x, y, width, height;
};
CaptionRect captionRect(int index);
const char* captionText(int index);
TexImage captionsPage();
