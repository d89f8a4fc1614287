// The blitter: colour fills from 8-bit colours, the clipped fill, sprites and blocks clipped or
// refused at the surfaces' edges, and the blitter's own surfaces with their memory account.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "display/blit.h"
#include "display_fixture.h"

namespace {

namespace dd = plat::video;

// Base for the blitter tests: a built display with a black back buffer, so a pixel of 0 reads as
// not drawn. Surfaces put in surfaces_ are released at the end of the test.
class Blitter : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    buildDisplay();
    BLT_ClrScreen(0, 0, 0);
  }
  void TearDown() override {
    // The surfaces go first, while the display they were created on is still up.
    for (dd::Surface* s : surfaces_) BLT_ReleaseSurface(s);
    DisplayTest::TearDown();
  }
  // A system-memory source of w x h whose pixel (x, y) is 0x100 * y + x + 1, with black
  // (the key) where keyed is set.
  dd::Surface* source(uint32_t w, uint32_t h, bool colourKey, std::vector<bool> keyed = {}) {
    // The last argument asks for system memory when 0 and for video memory when 1.
    dd::Surface* s = BLT_CreateSurface(w, h, colourKey, 0);
    surfaces_.push_back(s);
    std::vector<uint16_t> px(size_t(w) * h);
    // The row goes in the high byte and the column plus one in the low byte, so each pixel of
    // these small sources has its own value. The plus one keeps pixel (0, 0) from being 0, which
    // is the key colour.
    for (uint32_t i = 0; i < px.size(); ++i)
      px[i] = (i < keyed.size() && keyed[i]) ? 0 : uint16_t(0x100 * (i / w) + i % w + 1);
    EXPECT_EQ(BLT_UploadSurface(s, px.data(), w, h), DD_OK);
    return s;
  }
  // Has to stay the same formula as in source(), since the copy tests compare against it.
  static uint16_t expected(int32_t sx, int32_t sy) { return uint16_t(0x100 * sy + sx + 1); }
  // Every back-buffer pixel in the rectangle equals v; outside it, the background b.
  void expectOnly(const dd::Rect& r, uint16_t v, uint16_t b = 0) {
    // All rows are read but only thirteen columns, placed around the left edge, 10, 320 and the
    // right edge. A new case with a vertical edge elsewhere needs its neighbouring columns added
    // here to be checked closely.
    for (uint32_t y = 0; y < 480; y += 1)
      for (uint32_t x : {0u, 1u, 2u, 9u, 10u, 11u, 50u, 100u, 319u, 320u, 321u, 638u, 639u}) {
        const bool in = int32_t(x) >= r.left && int32_t(x) < r.right && int32_t(y) >= r.top && int32_t(y) < r.bottom;
        ASSERT_EQ(pixelAt(VidCtrl.backBuffer, x, y), in ? v : b) << x << "," << y;
      }
  }
  std::vector<dd::Surface*> surfaces_;
};

// ---- Fills ----

struct FillColour {
  uint8_t r, g, b;
  uint16_t pixel;
};
class BlitterFillColour : public Blitter, public ::testing::WithParamInterface<FillColour> {};

TEST_P(BlitterFillColour, GoesThroughTheColourTables) {
  const FillColour& c = GetParam();
  BLT_ClrRect(10, 20, 30, 40, c.r, c.g, c.b);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 10, 20), c.pixel);
  // Right and bottom are exclusive, so (29, 39) is the last pixel of a fill to 30, 40.
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 29, 39), c.pixel);
  BLT_ClrScreen(c.r, c.g, c.b);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 639, 479), c.pixel);
}

// The mixed colour pins the tables' rounding: 0x79E1 is red 15, green 15, blue 1, while plain
// shifts of 128, 64 and 8 would give 16, 16 and 1.
INSTANTIATE_TEST_SUITE_P(Colours, BlitterFillColour,
                         ::testing::Values(FillColour{255, 0, 0, 0xF800}, FillColour{0, 255, 0, 0x07E0},
                                           FillColour{0, 0, 255, 0x001F}, FillColour{255, 255, 255, 0xFFFF},
                                           FillColour{128, 64, 8, 0x79E1}, FillColour{0, 0, 0, 0}));

TEST_F(Blitter, AFiveFiveFiveDisplayFillsWithItsOwnMasks) {
  // SetUp has already built a display from the default profile. It must be released and the new
  // profile set before building again, or the 5-5-5 mode would not be picked up. Full red is then
  // 31 << 10, which is 0x7C00.
  Vid_Release();
  Vid_ClearRecord();
  dd::DeviceProfile p = dd::productionProfile();
  p.cards[0].modes = {dd::ModeProfile{640, 480, dd::rgb555Format(), 0}};
  dd::setProfile(p);
  buildDisplay();
  BLT_ClrScreen(255, 0, 0);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 0, 0), 0x7C00);
}

struct Fill {
  const char* what;
  dd::Rect rect;
  dd::Rect filled;     // what the fill covers; empty when nothing
  const char* logged;  // BLT_ClrRect's refusal, or null
  bool clipped;        // through BLT_ClrRectClipped
};
void PrintTo(const Fill& f, std::ostream* os) { *os << f.what; }
class BlitterFill : public Blitter, public ::testing::WithParamInterface<Fill> {};

TEST_P(BlitterFill, CoversItsRectangleOnly) {
  const Fill& f = GetParam();
  const dd::Rect& r = f.rect;
  if (f.clipped)
    BLT_ClrRectClipped(r.left, r.top, r.right, r.bottom, 255, 255, 255);
  else
    BLT_ClrRect(r.left, r.top, r.right, r.bottom, 255, 255, 255);
  expectOnly(f.filled, 0xFFFF);
  // Only whether logged is null matters here; the text searched for is fixed. A clipped fill that
  // ends up empty must not log, while the unclipped call logs an empty or overhanging rectangle.
  EXPECT_EQ(log.find("Error in BLT_ClrRect") >= 0, f.logged != nullptr);
}

// The unclipped call takes a right edge of 640 but not 641. The clipped one trims instead: (-5,
// -5, 11, 2) becomes (0, 0, 11, 2), and a rectangle whose right edge is 0 leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, BlitterFill,
    ::testing::Values(Fill{"inside, right and bottom exclusive", {10, 10, 321, 20}, {10, 10, 321, 20}, nullptr, false},
                      Fill{"the whole screen", {0, 0, 640, 480}, {0, 0, 640, 480}, nullptr, false},
                      Fill{"past the right edge is refused", {600, 0, 641, 10}, {}, "Error in BLT_ClrRect", false},
                      Fill{"above the top is refused", {0, -1, 10, 10}, {}, "Error in BLT_ClrRect", false},
                      Fill{"empty is refused", {10, 10, 10, 20}, {}, "Error in BLT_ClrRect", false},
                      Fill{"clipped at the right and bottom", {600, 470, 700, 500}, {600, 470, 640, 480}, nullptr, true},
                      Fill{"clipped at the left and top", {-5, -5, 11, 2}, {0, 0, 11, 2}, nullptr, true},
                      Fill{"wholly left", {-20, 0, 0, 10}, {}, nullptr, true},
                      Fill{"wholly below", {0, 480, 10, 490}, {}, nullptr, true}));

// ---- Sprites and blocks ----

struct Sprite {
  const char* what;
  int32_t x, y, sx, sy, w, h;
  dd::Rect drawn;            // destination rectangle drawn
  int32_t fromX, fromY;      // source pixel at drawn's top-left
  bool refused;              // logged as an error
};
void PrintTo(const Sprite& s, std::ostream* os) { *os << s.what; }
class BlitterSprite : public Blitter, public ::testing::WithParamInterface<Sprite> {};

TEST_P(BlitterSprite, IsClippedToTheScreen) {
  const Sprite& c = GetParam();
  dd::Surface* src = source(32, 16, true);
  BLT_Sprite(c.x, c.y, src, c.sx, c.sy, c.w, c.h);
  EXPECT_EQ(log.contains("Error drawing sprite"), c.refused);
  // An empty drawn rectangle means the screen must stay black, whether the sprite was clipped away
  // or refused; the log check above tells those two apart.
  if (c.drawn.right <= c.drawn.left) {
    expectOnly({}, 0);
    return;
  }
  for (int32_t y = c.drawn.top; y < c.drawn.bottom; ++y)
    for (int32_t x = c.drawn.left; x < c.drawn.right; ++x)
      ASSERT_EQ(pixelAt(VidCtrl.backBuffer, uint32_t(x), uint32_t(y)),
                expected(c.fromX + x - c.drawn.left, c.fromY + y - c.drawn.top))
          << x << "," << y;
  // Looks one pixel past each side of the drawn rectangle, which must still be black. When the
  // sprite touches the screen edge there is no such pixel, so the clamp lands inside the sprite
  // and a non-zero value is expected instead.
  const uint32_t left = uint32_t(std::max(c.drawn.left - 1, 0)), right = uint32_t(std::min(c.drawn.right, 639));
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, left, uint32_t(c.drawn.top)) == 0, c.drawn.left > 0);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, right, uint32_t(c.drawn.top)) == 0, c.drawn.right < 640);
}

// Clipping moves the source start along with the destination: x = -3 with width 10 draws columns 0
// to 6 from source column 3. The source rectangle is not trimmed: 28 + 8 = 36 exceeds the 32-pixel
// width, so the whole sprite is refused.
INSTANTIATE_TEST_SUITE_P(
    Places, BlitterSprite,
    ::testing::Values(Sprite{"inside", 100, 50, 2, 1, 10, 5, {100, 50, 110, 55}, 2, 1, false},
                      Sprite{"three columns off the left", -3, 0, 0, 0, 10, 4, {0, 0, 7, 4}, 3, 0, false},
                      Sprite{"off the top", 5, -2, 0, 0, 8, 6, {5, 0, 13, 4}, 0, 2, false},
                      Sprite{"past the right edge", 635, 10, 0, 0, 10, 4, {635, 10, 640, 14}, 0, 0, false},
                      Sprite{"past the bottom", 10, 478, 0, 0, 4, 10, {10, 478, 14, 480}, 0, 0, false},
                      Sprite{"wholly left", -10, 0, 0, 0, 10, 4, {}, 0, 0, false},
                      Sprite{"wholly right", 640, 0, 0, 0, 10, 4, {}, 0, 0, false},
                      Sprite{"a source rectangle past its surface", 10, 10, 28, 0, 8, 4, {}, 0, 0, true},
                      Sprite{"a source rectangle above its surface", 10, 10, 0, -1, 8, 4, {}, 0, 0, true}));

// The block clipped to the screen cuts as the sprite does but copies the key colour too.
TEST_P(BlitterSprite, AClippedBlockCutsTheSameWay) {
  const Sprite& c = GetParam();
  dd::Surface* src = source(32, 16, true, std::vector<bool>(32 * 16, false));
  // Being clipped away entirely still counts as success and returns 1; only a bad source rectangle
  // returns 0.
  const int done = BLT_BlockClipped(c.x, c.y, src, c.sx, c.sy, c.w, c.h);
  EXPECT_EQ(done, c.refused ? 0 : 1);
  EXPECT_EQ(log.contains("Error drawing block"), c.refused);
  for (int32_t y = c.drawn.top; y < c.drawn.bottom; ++y)
    for (int32_t x = c.drawn.left; x < c.drawn.right; ++x)
      ASSERT_EQ(pixelAt(VidCtrl.backBuffer, uint32_t(x), uint32_t(y)),
                expected(c.fromX + x - c.drawn.left, c.fromY + y - c.drawn.top))
          << x << "," << y;
  if (c.drawn.right <= c.drawn.left) expectOnly({}, 0);
}

TEST_F(Blitter, ClippedAndTargetedCopiesKeepOrCoverTheKeyedPixels) {
  // One keyed black pixel followed by one ordinary pixel of value 2. The green back buffer and the
  // patterned target make a copied black pixel distinguishable from a skipped one.
  dd::Surface* src = source(2, 1, true, {true, false});
  dd::Surface* target = source(8, 8, false);
  BLT_ClrScreen(0, 255, 0);
  EXPECT_EQ(BLT_BlockClipped(0, 0, src, 0, 0, 2, 1), 1);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 0, 0), 0) << "no key: the black pixel is copied";
  EXPECT_EQ(BLT_BlockTo(target, 3, 2, src, 0, 0, 2, 1), 1);
  EXPECT_EQ(pixelAt(target, 3, 2), 0);
  EXPECT_EQ(pixelAt(target, 4, 2), expected(1, 0));
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 3, 2), 0x07E0) << "the back buffer is left alone";
  EXPECT_EQ(BLT_SpriteTo(target, 0, 5, src, 0, 0, 2, 1), DD_OK);
  EXPECT_EQ(pixelAt(target, 0, 5), expected(0, 5)) << "keyed: the target's pixel stays";
  EXPECT_EQ(pixelAt(target, 1, 5), expected(1, 0));
}

TEST_F(Blitter, CopiesOntoAGivenSurfaceReportTheirFailures) {
  dd::Surface* src = source(8, 8, false);
  dd::Surface* target = source(8, 8, false);
  EXPECT_EQ(BLT_BlockTo(target, 4, 0, src, 0, 0, 8, 8), 0) << "not clipped: past the target's edge";
  EXPECT_TRUE(log.contains("Error drawing block TO "));
  EXPECT_EQ(BLT_BlockTo(nullptr, 0, 0, src, 0, 0, 8, 8), 0);
  // The sprite is clipped to 640 x 480 and not to the target's own size, so x = 640 leaves nothing
  // to draw. At x = 4 nothing is trimmed, 4 + 8 = 12 passes the 8-pixel target, and the copy
  // itself fails.
  EXPECT_EQ(BLT_SpriteTo(target, 640, 0, src, 0, 0, 8, 8), DD_OK) << "wholly off 640 x 480: nothing";
  // Checked before the failing call below, because the log keeps its earlier messages.
  EXPECT_FALSE(log.contains("Error drawing sprite to"));
  EXPECT_NE(BLT_SpriteTo(target, 4, 0, src, 0, 0, 8, 8), DD_OK) << "within the screen but past the target";
  EXPECT_TRUE(log.contains("Error drawing sprite to"));
}

TEST_F(Blitter, ASpriteLeavesItsKeyedPixelsAndABlockDoesNot) {
  dd::Surface* src = source(2, 1, true, {true, false});
  BLT_ClrScreen(0, 255, 0);
  BLT_Sprite(0, 0, src, 0, 0, 2, 1);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 0, 0), 0x07E0);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 1, 0), expected(1, 0));
  EXPECT_EQ(BLT_Block(0, 1, src, 0, 0, 2, 1), 1);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 0, 1), 0);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 1, 1), expected(1, 0));
}

TEST_F(Blitter, ABlockIsNotClippedButRefused) {
  dd::Surface* src = source(8, 8, false);
  // 636 + 8 = 644 is past the screen's 640, and no part of the block is drawn, not even the four
  // columns that would fit.
  EXPECT_EQ(BLT_Block(636, 0, src, 0, 0, 8, 8), 0);
  EXPECT_TRUE(log.contains("Error drawing block"));
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 636, 0), 0);
  // Cleared so that the second check cannot be satisfied by the first refusal's message.
  log.clear();
  EXPECT_EQ(BLT_Block(0, 0, src, 4, 4, 8, 8), 0) << "the source rectangle leaves its surface";
  EXPECT_TRUE(log.contains("Error drawing block"));
}

TEST_F(Blitter, ALostBackBufferDrawsNothingAndBlocksSaySoQuietly) {
  dd::Surface* src = source(8, 8, false);
  dd::loseSurfaces();
  // A block answers 0 as for any failure and a sprite hands back the surface-lost code. Neither
  // logs it, while the screen clear below does.
  EXPECT_EQ(BLT_Block(0, 0, src, 0, 0, 8, 8), 0);
  EXPECT_EQ(BLT_Sprite(0, 0, src, 0, 0, 8, 8), DDERR_SURFACELOST);
  EXPECT_FALSE(log.contains("Error drawing"));
  BLT_ClrScreen(255, 255, 255);
  EXPECT_TRUE(log.contains("Error in BLT_ClrScreen 450")) << "the low 16 bits of DDERR_SURFACELOST";
}

// ---- The blitter's surfaces ----

TEST_F(Blitter, SurfacesAreCountedInTheMemoryTheyTook) {
  // The counters may already hold other surfaces, so the tests compare differences. At two bytes a
  // pixel, 64 x 32 adds 4096 bytes to video and 16 x 16 adds 512 to system memory.
  const uint32_t video = bltVideoBytes, system = bltSystemBytes;
  dd::Surface* v = BLT_CreateSurface(64, 32, 1, 1);
  dd::Surface* s = BLT_CreateSurface(16, 16, 0, 0);
  // Handed over before the assertions, so TearDown releases them even if one of those ends the
  // test early.
  surfaces_ = {v, s};
  ASSERT_NE(v, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(bltVideoBytes - video, 64u * 32 * 2);
  EXPECT_EQ(bltSystemBytes - system, 16u * 16 * 2);
  // Starts at 1 so that the zeros checked below must have been written by getColorKey.
  dd::ColorKey key{1, 1};
  ASSERT_EQ(v->getColorKey(dd::DDCKEY_SRCBLT, &key), DD_OK);
  EXPECT_EQ(key.dwColorSpaceLowValue, 0u);
  EXPECT_EQ(key.dwColorSpaceHighValue, 0u);
  EXPECT_NE(s->getColorKey(dd::DDCKEY_SRCBLT, &key), DD_OK);
  EXPECT_TRUE(log.contains("Transparency set on surface"));
  EXPECT_TRUE(log.contains("System Memory Used"));
}

TEST_F(Blitter, ShortVideoMemoryFallsBackToSystemMemory) {
  Vid_Release();
  Vid_ClearRecord();
  dd::DeviceProfile p = dd::productionProfile();
  p.cards[0].videoMemory = 3u << 20;  // the display chain and its Z-buffer, little else
  dd::setProfile(p);
  buildDisplay();
  const uint32_t video = bltVideoBytes, system = bltSystemBytes;
  // Needs 2097152 bytes. Of the card's 3145728, the front and back buffers alone take 1228800 and
  // leave at most 1916928, so video memory cannot hold it and the surface is charged to system
  // memory instead.
  dd::Surface* s = BLT_CreateSurface(1024, 1024, 0, 1);
  surfaces_ = {s};
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(log.contains("*** Warning: Insufficient memory to create a surface of 1024 by 1024 in video memory"));
  EXPECT_EQ(bltVideoBytes, video);
  EXPECT_EQ(bltSystemBytes - system, 1024u * 1024 * 2);
}

TEST_F(Blitter, ASurfaceThatCannotBeMadeIsNull) {
  EXPECT_EQ(BLT_CreateSurface(0, 16, 0, 0), nullptr);
  EXPECT_TRUE(log.contains("Surface Create failed"));
}

TEST_F(Blitter, ReleaseAnswersTheCountLeft) {
  // Not put in surfaces_, because the test drops both references itself and TearDown would release
  // the surface once more. The first release leaves one reference and logs it as a failure; the
  // second leaves none.
  dd::Surface* s = BLT_CreateSurface(4, 4, 0, 0);
  s->addRef();
  EXPECT_EQ(BLT_ReleaseSurface(s), 1u);
  EXPECT_TRUE(log.contains("Failed to release blitter surface 1"));
  EXPECT_EQ(BLT_ReleaseSurface(s), 0u);
}

TEST_F(Blitter, AnUploadLargerThanItsSurfaceIsRefused) {
  dd::Surface* s = source(4, 4, false);
  // Twenty pixels are enough for both 5 x 4 and 4 x 5, so either call is refused for its size
  // against the 4 x 4 surface. A smaller upload is accepted and changes just the top-left corner.
  const std::vector<uint16_t> big(5 * 4, 0xABCD);
  EXPECT_EQ(BLT_UploadSurface(s, big.data(), 5, 4), DDERR_INVALIDRECT);
  EXPECT_EQ(BLT_UploadSurface(s, big.data(), 4, 5), DDERR_INVALIDRECT);
  EXPECT_EQ(pixelAt(s, 0, 0), expected(0, 0)) << "nothing was copied";
  EXPECT_EQ(BLT_UploadSurface(s, big.data(), 2, 2), DD_OK);
  EXPECT_EQ(pixelAt(s, 1, 1), 0xABCD);
  EXPECT_EQ(pixelAt(s, 2, 2), expected(2, 2));
}

}  // namespace
