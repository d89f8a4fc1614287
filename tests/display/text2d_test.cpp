// The 2D text and sprite layer on the headless display: text extents, centring and spacing,
// the glyph rectangles sent to the device, shadowed text through the blend modes, sprites and
// their sizes, the two queues and their objects, missing fonts, and the render-state caches.
#include "display/text2d.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/objects.h"
#include "display/d3dfuncs.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "display_fixture.h"
#include "support/recording_device.h"
#include "tdt.h"
#include "visual/texpage.h"
#include "visual/visual.h"

namespace {

using StateSet = RecordingDevice::StateSet;

// The slot in texturePages that these tests borrow. SetUp puts a solid white texture there and
// TearDown empties it, as the table is shared with other tests.
constexpr uint8_t kPage = 2;
constexpr uint16_t kWhite565 = 0xFFFF;
// Four different colours, so that a corner given its neighbour's colour is noticed.
constexpr uint32_t kCorners[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
constexpr uint32_t kRed[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};

// A test font: A 10 x 16, B 20 x 16, the space 5 x 16, W 30 x 32 and C 98 x 100.
std::unique_ptr<FontGlyph[]> testFont() {
  // Each box is left, top, right, bottom in texels: W runs from 48 to 78 and from 0 to 32, so it
  // is 30 x 32. The bytes from writeTdt last only until the return expression ends.
  TdtTable t{};
  t['A'] = {0, 0, 10, 16};
  t['B'] = {16, 0, 36, 16};
  t[' '] = {40, 0, 45, 16};
  t['W'] = {48, 0, 78, 32};
  t['C'] = {100, 100, 198, 200};
  return RSYS_BuildGlyphs(writeTdt(t).data());
}

// These split a 5-6-5 pixel into its fields without scaling them to 8 bits: 0xFFFF gives 31, 63
// and 31, so green has twice the range of the other two.
uint16_t red(uint16_t p) { return p >> 11; }
uint16_t green(uint16_t p) { return (p >> 5) & 63; }
uint16_t blue(uint16_t p) { return p & 31; }

class TextLayer : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    startRender();
    device = std::make_unique<RecordingDevice>();
    texturePages[kPage].textureHandle = device->solidTexture(kWhite565, true);
    font = testFont();
    ASSERT_NE(font, nullptr);
    // The scene stays open for the whole test, since the text and sprite calls draw straight away.
    // TearDown closes it.
    ASSERT_EQ(VidCtrl.lpD3DDev2->beginScene(), DD_OK);
    D3D_Clear(VidCtrl.clearRect, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    // Sending the defaults first gives the caches and the device a common starting point, on which
    // the cache checks rely.
    SCR_DefaultRenderStates();
    // The queues are globals, so entries left by an earlier test would still be counted without
    // this.
    textQueueCount = spriteQueueCount = 0;
    // Cleared last, so the draws and states recorded in a test are its own and not those of the
    // set-up.
    device->clear();
  }
  void TearDown() override {
    // Undoes SetUp from the inside out: the scene ends while the device still exists, the borrowed
    // page is emptied, and the recorder goes before the base class takes down the display.
    VidCtrl.lpD3DDev2->endScene();
    texturePages[kPage] = TexturePage{};
    device.reset();
    DisplayTest::TearDown();
  }
  static const D3DTLVERTEX& vertex(int i) { return visVertexBuffer.screen[i]; }
  // Corner i of the last rectangle of the last draw: a line of text goes as one list.
  const D3DTLVERTEX& lastGlyph(int i) const {
    // A rectangle takes four vertices, so the last one begins four from the end. "AB" is drawn
    // with 8 vertices, which puts corner 0 of B at index 4. With no draw recorded the index is
    // used as it stands.
    const auto draws = device->draws();
    return vertex(draws.empty() ? i : int(draws.back().vertices) - 4 + i);
  }
  // The cache contract: every shared cache says what the device holds.
  void expectCachesMatchDevice() const {
    const VidCtrlRecord::RenderSettings& r = VidCtrl.render;
    EXPECT_EQ(r.colorKeyCache, device->renderState(D3DRENDERSTATE_COLORKEYENABLE));
    // The cache holds a blend mode while the device state is just on or off, so the two are
    // compared as flags. The other caches hold the same value as the device.
    EXPECT_EQ(r.alphaBlendCache != 0, device->renderState(D3DRENDERSTATE_BLENDENABLE) != 0);
    EXPECT_EQ(r.shadingModeCache, device->renderState(D3DRENDERSTATE_SHADEMODE));
    EXPECT_EQ(r.textureHandleCache, device->renderState(D3DRENDERSTATE_TEXTUREHANDLE));
  }

  std::unique_ptr<RecordingDevice> device;
  std::unique_ptr<FontGlyph[]> font;
};

struct ExtentCase {
  const char* text;
  float xScale, yScale;
  uint16_t width, height;
};
class TextExtent : public TextLayer, public ::testing::WithParamInterface<ExtentCase> {};

TEST_P(TextExtent, SumsWidthsAndSpacingAndTakesTheTallestGlyph) {
  const ExtentCase c = GetParam();
  // Both start at a value no case expects, so the empty string shows that zeros are really
  // written.
  uint16_t w = 999, h = 999;
  RSYS_TextExtent(c.text, c.xScale, c.yScale, font.get(), &w, &h);
  EXPECT_EQ(w, c.width);
  EXPECT_EQ(h, c.height);
}

// Each glyph adds a fiftieth of its scaled height to the width, and the fraction is dropped at the
// end. "A B" is 35 + 3 x 0.32 = 35.96, so 35. Doubling the x scale doubles the glyphs and not the
// gap: 60.64 gives 60. The height is the tallest scaled glyph plus 1, so 16 gives 17, yet an empty
// string gives 0.
INSTANTIATE_TEST_SUITE_P(Strings, TextExtent,
                         ::testing::Values(ExtentCase{"AB", 1, 1, 30, 17},   // 30 + 0.64
                                           ExtentCase{"", 1, 1, 0, 0},
                                           ExtentCase{"A B", 1, 1, 35, 17},  // a space counts like a glyph
                                           ExtentCase{"AB", 2, 1, 60, 17},
                                           ExtentCase{"AB", 1, 2, 31, 33},   // 30 + 1.28
                                           ExtentCase{"AW", 1, 1, 40, 33},   // 40 + 0.32 + 0.64
                                           ExtentCase{"C", 1, 1, 100, 101}));

TEST_F(TextLayer, AGlyphIsARectangleOfItsTexelsInTheCornerColours) {
  RSYS_DrawText("B", 100, 50, 2, 0.5f, kCorners, font.get(), kPage, VIS_BLEND_ALPHA);
  EXPECT_EQ(device->trianglesDrawn(), 2u);
  // B is 20 x 16 texels, so scales 2 and 0.5 make it 40 x 8 pixels from (100, 50). Corners run
  // clockwise from the top left, and the colours and texels follow the same order.
  const float xs[4] = {100, 140, 140, 100}, ys[4] = {50, 50, 58, 58};
  const float us[4] = {16, 36, 36, 16}, vs[4] = {0, 0, 16, 16};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vertex(i).sx, xs[i]);
    EXPECT_EQ(vertex(i).sy, ys[i]);
    EXPECT_EQ(vertex(i).sz, 0.0f);
    EXPECT_EQ(vertex(i).rhw, 1.0f);
    EXPECT_EQ(vertex(i).color, kCorners[i]);
    EXPECT_EQ(vertex(i).specular, 0u);
    // Vertex coordinates are fractions of a page 256 texels wide and high, so u = 36 becomes 36 /
    // 256.
    EXPECT_EQ(vertex(i).tu, us[i] / 256);
    EXPECT_EQ(vertex(i).tv, vs[i] / 256);
  }
  EXPECT_EQ(VidCtrl.render.shadingModeCache, uint32_t(D3DSHADE_GOURAUD));
  EXPECT_EQ(VidCtrl.render.colorKeyCache, 1u);
  EXPECT_EQ(VidCtrl.render.textureHandleCache, texturePages[kPage].textureHandle);
  // The cache keeps the blend mode itself, while the device merely sees blending switched on.
  EXPECT_EQ(VidCtrl.render.alphaBlendCache, uint32_t(VIS_BLEND_ALPHA));
  expectCachesMatchDevice();
}

// Where a string's last glyph lands: the start, centring and spacing.
using DrawFn = void (*)(const char*, float, float, float, float, const uint32_t*, const FontGlyph*, uint8_t,
                        uint8_t);
struct PlaceCase {
  const char* name;
  DrawFn draw;
  const char* text;
  float x;
  float lastGlyphX;
};
// Makes the test framework print the case by name in its messages.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }
class TextPlacement : public TextLayer, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(TextPlacement, StartsWhereItsCallSays) {
  const PlaceCase c = GetParam();
  c.draw(c.text, c.x, 10, 1, 1, kCorners, font.get(), kPage, VIS_BLEND_OPAQUE);
  // The gap after a glyph is a fraction such as 0.32, so the sum is compared with a float
  // tolerance and not exactly.
  EXPECT_FLOAT_EQ(lastGlyph(0).sx, c.lastGlyphX);
}

// C measures 98 + 2 = 100, so on the 640-wide screen it starts at (640 - 100) / 2 = 270 for every
// negative x, and centred on 400 it starts at 350. "AB" measures 30, so centred on 100 it starts
// at 85, and B follows after A's 10 pixels and 0.32 gap. In "A B" the space adds 5.32 to A's
// 10.32, which makes 15.64.
INSTANTIATE_TEST_SUITE_P(
    Calls, TextPlacement,
    ::testing::Values(PlaceCase{"NegativeXCentresOnTheScreen", RSYS_DrawText, "C", -1, 270},  // 100 wide
                      PlaceCase{"AnyNegativeX", RSYS_DrawText, "C", -50, 270},
                      PlaceCase{"ZeroIsTheLeftEdge", RSYS_DrawText, "C", 0, 0},
                      PlaceCase{"CentredOnX", RSYS_DrawText2, "C", 400, 350},
                      PlaceCase{"CentredByTheWholeHalf", RSYS_DrawText2, "AB", 100, 85 + 10.32f},  // 30 / 2
                      PlaceCase{"EachGlyphAdvancesByAFiftiethOfItsHeight", RSYS_DrawText, "AB", 7, 17.32f},
                      PlaceCase{"ASpaceAdvances", RSYS_DrawText, "A B", 0, 15.64f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextLayer, ASpaceAdvancesWithoutDrawing) {
  RSYS_DrawText("A B", 0, 0, 1, 1, kCorners, font.get(), kPage, VIS_BLEND_OPAQUE);
  EXPECT_EQ(device->trianglesDrawn(), 4u);
  RSYS_DrawText("   ", 0, 0, 1, 1, kCorners, font.get(), kPage, VIS_BLEND_OPAQUE);
  // The count runs on from the first string, so still 4 means that the spaces added nothing.
  EXPECT_EQ(device->trianglesDrawn(), 4u);
}

TEST_F(TextLayer, ShadowedTextDarkensTwiceThenAddsItsColour) {
  setBackground(0.5f, 0.5f, 0.5f);
  // SetUp has already cleared the target, so the new grey takes effect only with another clear.
  // The recorder is then emptied to leave the text's own draws.
  D3D_Clear(VidCtrl.clearRect, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  device->clear();
  RSYS_DrawTextShadowed("A", 100, 100, 1, 1, kRed, font.get(), kPage, 0, 2.0f);
  // Two shadow passes and one coloured pass, at two triangles for each glyph.
  EXPECT_EQ(device->trianglesDrawn(), 6u);
  EXPECT_EQ(device->sent(D3DRENDERSTATE_DESTBLEND), (std::vector<uint32_t>{D3DBLEND_INVSRCCOLOR, D3DBLEND_ONE}))
      << "darkening once for both shadow passes, then additive";
  EXPECT_EQ(vertex(0).color, kRed[0]);
  // This point lies inside the glyph, which covers 100 to 110 across and 100 to 116 down. The
  // shadow passes took the grey to black there, so adding red leaves pure red; over undarkened
  // grey some green would remain.
  const uint16_t glyph = pixelAt(VidCtrl.backBuffer, 105, 108);
  EXPECT_EQ(red(glyph), 31);
  EXPECT_EQ(green(glyph), 0);
  EXPECT_EQ(blue(glyph), 0);
  // (111, 117) is past the glyph's own right and bottom edges but within the shadow's offset of 2,
  // so it is darkened and gets no colour.
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 111, 117), 0x0000) << "the shadow below and right of the glyph";
  const uint16_t outside = pixelAt(VidCtrl.backBuffer, 130, 130);
  // Half grey is about 31 of 63 in green. The range leaves room for rounding while ruling out both
  // a darkened and a brightened background.
  EXPECT_GT(green(outside), 20);
  EXPECT_LT(green(outside), 43);
  expectCachesMatchDevice();
}

TEST_F(TextLayer, ShadowedTextCentresEveryPassOnX) {
  RSYS_DrawTextShadowed2("C", 400, 0, 1, 1, kCorners, font.get(), kPage, 0, 4.0f);
  EXPECT_EQ(device->trianglesDrawn(), 6u);
  // C measures 100, so centring on 400 starts it at 350. The offset of 4 must not remain in the
  // last pass.
  EXPECT_EQ(vertex(0).sx, 350.0f) << "the last pass, unshifted";
}

struct SpriteCase {
  const char* name;
  int16_t width, height;  // -1: the unsized call
  float x, y, w, h;
};
void PrintTo(const SpriteCase& c, std::ostream* os) { *os << c.name; }
class Sprites : public TextLayer, public ::testing::WithParamInterface<SpriteCase> {};

TEST_P(Sprites, AreOpaqueWhiteRectanglesCentredOnTheirPoint) {
  const SpriteCase c = GetParam();
  // A cache that disagrees with the wanted mode forces the opaque state to be sent, which the
  // check on BLENDENABLE then sees exactly once.
  VidCtrl.render.alphaBlendCache = VIS_BLEND_ADDITIVE;
  if (c.width < 0)
    RSYS_DrawSprite(101, 101, &font['B'], kPage);
  else
    RSYS_DrawSpriteSized(101, 101, c.width, c.height, &font['B'], kPage);
  EXPECT_EQ(VidCtrl.render.alphaBlendCache, uint32_t(VIS_BLEND_OPAQUE));
  EXPECT_EQ(device->sent(D3DRENDERSTATE_BLENDENABLE), (std::vector<uint32_t>{0}));
  EXPECT_EQ(vertex(0).sx, c.x);
  EXPECT_EQ(vertex(0).sy, c.y);
  EXPECT_EQ(vertex(2).sx, c.x + c.w);
  EXPECT_EQ(vertex(2).sy, c.y + c.h);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(vertex(i).color, 0xFFFFFFFFu);
  // The texture corner is that of the whole glyph at every size, so a sized sprite is scaled and
  // not cropped.
  EXPECT_EQ(vertex(2).tu, font['B'].corners[kGlyphBottomRight].u);
  // All four corners share one colour, so flat shading is enough, unlike text with its four corner
  // colours.
  EXPECT_EQ(VidCtrl.render.shadingModeCache, uint32_t(D3DSHADE_FLAT));
  EXPECT_EQ(device->trianglesDrawn(), 2u);
}

// The point (101, 101) is the centre and half the size is taken in whole pixels. B is 20 x 16, so
// it starts at 101 - 10 = 91 and 101 - 8 = 93. Width 40 starts at 81, height 8 at 97. Sizes 21 and
// 9 halve to 10 and 4, giving 91 and 97. A zero takes that one dimension from the glyph.
INSTANTIATE_TEST_SUITE_P(Sizes, Sprites,
                         ::testing::Values(SpriteCase{"OwnSize", -1, -1, 91, 93, 20, 16},
                                           SpriteCase{"ZeroTakesTheGlyphsSize", 0, 0, 91, 93, 20, 16},
                                           SpriteCase{"Stretched", 40, 0, 81, 93, 40, 16},
                                           SpriteCase{"Squashed", 0, 8, 91, 97, 20, 8},
                                           SpriteCase{"OddSizesHalveToWholePixels", 21, 9, 91, 97, 21, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextLayer, AMissingFontOrGlyphDrawsAndQueuesNothing) {
  uint16_t w = 7, h = 7;
  RSYS_TextExtent("AB", 1, 1, nullptr, &w, &h);
  // The outputs are set to zero even without a font, so a caller can use them without a check.
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  RSYS_DrawText("AB", 10, 10, 1, 1, kCorners, nullptr, kPage, VIS_BLEND_ALPHA);
  RSYS_DrawText2("AB", 10, 10, 1, 1, kCorners, nullptr, kPage, VIS_BLEND_ALPHA);
  RSYS_DrawTextShadowed("AB", 10, 10, 1, 1, kCorners, nullptr, kPage, 0, 2);
  RSYS_DrawTextShadowed2("AB", 10, 10, 1, 1, kCorners, nullptr, kPage, 0, 2);
  // Here the font is present and the corner colours are missing, which is refused in the same way.
  RSYS_DrawText("AB", 10, 10, 1, 1, nullptr, font.get(), kPage, VIS_BLEND_ALPHA);
  RSYS_DrawSprite(10, 10, nullptr, kPage);
  RSYS_DrawSpriteSized(10, 10, 0, 0, nullptr, kPage);
  RSYS_QueueText("AB", 10, 10, 1, 1, kCorners, nullptr, kPage, 0);
  RSYS_QueueSprite(10, 10, nullptr, kPage);
  EXPECT_EQ(device->trianglesDrawn(), 0u);
  // No render state was sent either, so a refused call returns before it touches the device or its
  // caches.
  EXPECT_TRUE(device->states().empty());
  EXPECT_EQ(textQueueCount, 0);
  EXPECT_EQ(spriteQueueCount, 0);
}

TEST_F(TextLayer, TheSpriteQueueHoldsFiftyAndItsDrawEmptiesIt) {
  for (int i = 0; i < kSpriteQueueSize + 1; ++i) RSYS_QueueSprite(float(100 + i), 100, &font['A'], kPage);
  EXPECT_EQ(spriteQueueCount, kSpriteQueueSize) << "the 51st is dropped";
  const SpriteQueueEntry& last = spriteQueue[kSpriteQueueSize - 1];
  // The last entry kept is the 50th, queued at x = 100 + 49. A is 10 x 16, and the queue stores
  // the top left corner, so the entry holds 144 and 92.
  EXPECT_EQ(last.x, 149.0f - 5);
  EXPECT_EQ(last.y, 100.0f - 8);
  EXPECT_EQ(last.alpha, 255);
  EXPECT_EQ(last.blendMode, VIS_BLEND_OPAQUE);
  RSYS_DrawSpriteQueue(nullptr);
  EXPECT_EQ(device->trianglesDrawn(), 2u * kSpriteQueueSize);
  // The sprites reuse the same four vertices, so after the draw they hold the last sprite.
  EXPECT_EQ(vertex(0).sx, 144.0f);
  ASSERT_FALSE(device->states().empty());
  // The last state sent turns depth writes on again, for whatever is drawn after the queue.
  EXPECT_EQ(device->states().back(), (StateSet{D3DRENDERSTATE_ZWRITEENABLE, 1}));
  EXPECT_EQ(spriteQueueCount, 0);
  device->clear();
  RSYS_DrawSpriteQueue(nullptr);
  EXPECT_EQ(device->trianglesDrawn(), 0u) << "drawn once";
}

TEST_F(TextLayer, TheTextQueueKeepsItsOwnCopiesAndAdvancesOnePixelPastEachGlyph) {
  uint32_t colours[4] = {kCorners[0], kCorners[1], kCorners[2], kCorners[3]};
  RSYS_QueueText("AB", 10, 20, 1, 1, colours, font.get(), kPage, VIS_BLEND_ALPHA);
  const std::string longText(200, 'A');
  RSYS_QueueText(longText.c_str(), 0, 0, 1, 1, colours, font.get(), kPage, VIS_BLEND_ALPHA);
  // The text is cut to one less than the buffer, which leaves room for the terminator.
  EXPECT_EQ(std::string(textQueue[1].text), longText.substr(0, kQueuedTextLen - 1));
  // Two entries are in already, so this goes on past the limit, and the extra calls are dropped.
  // An empty string still takes an entry.
  for (int i = 2; i < kTextQueueSize + 5; ++i) RSYS_QueueText("", 0, 0, 1, 1, colours, font.get(), kPage, 0);
  EXPECT_EQ(textQueueCount, kTextQueueSize);
  colours[0] = 0;  // the caller's colours may change once queued
  // Lowering the count leaves only the first entry, "AB", to be drawn.
  textQueueCount = 1;
  RSYS_DrawTextQueue(nullptr);
  EXPECT_EQ(device->trianglesDrawn(), 4u);
  // Queued text steps a whole pixel after each glyph, where text drawn directly steps a fiftieth
  // of the height: B is at 21 here and would be at 20.32 there.
  EXPECT_EQ(lastGlyph(0).sx, 21.0f) << "10 + A's 10 + 1";
  EXPECT_EQ(lastGlyph(0).color, kCorners[0]);
  EXPECT_EQ(VidCtrl.render.alphaBlendCache, uint32_t(VIS_BLEND_ALPHA));
  EXPECT_EQ(device->states().back(), (StateSet{D3DRENDERSTATE_ZWRITEENABLE, 1}));
  EXPECT_EQ(textQueueCount, 0);
}

TEST_F(TextLayer, QueueObjectsAreDrawnLastAndStartEmpty) {
  // These two entries are queued before the objects exist, to show that creating each object
  // empties its queue.
  RSYS_QueueSprite(10, 10, &font['A'], kPage);
  RSYS_QueueText("A", 10, 10, 1, 1, kCorners, font.get(), kPage, 0);
  WorldObject* text = RSYS_CreateTextQueue();
  WorldObject* sprites = RSYS_CreateSpriteQueue();
  ASSERT_NE(text, nullptr);
  ASSERT_NE(sprites, nullptr);
  EXPECT_EQ(textQueueCount, 0);
  EXPECT_EQ(spriteQueueCount, 0);
  for (WorldObject* o : {text, sprites}) {
    EXPECT_EQ(o->type, OT_QUEUE);
    EXPECT_EQ(o->renderCategory, RENDER_LAST);
  }
  // The queue is drawn through the object's draw pointer, so the queue functions take an object
  // argument. The tests above pass null for it.
  EXPECT_EQ(text->draw, RSYS_DrawTextQueue);
  EXPECT_EQ(sprites->draw, RSYS_DrawSpriteQueue);
  // Uses up the object pool, so that both creators meet a failed allocation and have to return
  // null.
  while (OBJ_Alloc()) {
  }
  EXPECT_EQ(RSYS_CreateTextQueue(), nullptr);
  EXPECT_EQ(RSYS_CreateSpriteQueue(), nullptr);
  OBJ_FreeAll();
}

TEST_F(TextLayer, CachedStatesAreSentOnlyOnAChangeAndFollowARestoredPage) {
  // Device and cache are set together so that they agree. The text then has to turn specular off
  // itself, and does so once for its two glyphs.
  VidCtrl.lpD3DDev2->setRenderState(D3DRENDERSTATE_SPECULARENABLE, 1);
  VidCtrl.render.specularCache = 1;
  device->clear();
  RSYS_DrawText("AB", 10, 10, 1, 1, kCorners, font.get(), kPage, VIS_BLEND_ALPHA);
  EXPECT_EQ(device->sent(D3DRENDERSTATE_SPECULARENABLE), (std::vector<uint32_t>{0}));
  EXPECT_EQ(VidCtrl.render.specularCache, 0);
  // A sprite wants flat shading and no blending where the text had smooth shading and alpha, so
  // the caches have to follow a real change here.
  RSYS_DrawSprite(100, 100, &font['A'], kPage);
  expectCachesMatchDevice();

  device->clear();
  RSYS_DrawSprite(200, 100, &font['A'], kPage);
  EXPECT_TRUE(device->states().empty()) << "nothing differs from the caches";

  // A surface restore gives the page a new texture handle; the next draw takes it.
  texturePages[kPage].textureHandle = device->solidTexture(kWhite565, true);
  // The cache still holds the old handle, so the new one differs and is sent, and it is the only
  // texture handle sent.
  RSYS_DrawSprite(200, 100, &font['A'], kPage);
  EXPECT_EQ(device->sent(D3DRENDERSTATE_TEXTUREHANDLE), (std::vector<uint32_t>{texturePages[kPage].textureHandle}));
  expectCachesMatchDevice();
}

TEST_F(TextLayer, APagePastTheTableDrawsUntextured) {
  // 200 is past the end of the page table. The sprite is still drawn, but with texture handle 0
  // and without reading beyond the table.
  RSYS_DrawSprite(100, 100, &font['A'], 200);
  EXPECT_EQ(device->renderState(D3DRENDERSTATE_TEXTUREHANDLE), 0u);
  EXPECT_EQ(device->trianglesDrawn(), 2u);
}

}  // namespace
