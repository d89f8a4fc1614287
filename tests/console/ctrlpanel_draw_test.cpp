// The control panel's drawing: text in the generated debug font lands on its character cells of
// the back buffer (the key leaves the background), newlines, tabs, blanks and codes without a
// glyph, clipping at the screen's edges, the per-frame overlay with its text slots, message
// lines and console, and the font's surface released once.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/pause.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/blit.h"
#include "display/vidctrl.h"
#include "platform/platform.h"
#include "platform/video.h"
#include "platform/video_profile.h"
#include "platform/window.h"
#include "support/exit_trap.h"
#include "support/testdata.h"

namespace {

namespace dd = plat::video;

// With 8-pixel cells the screen holds 640 / 8 = 80 columns and 480 / 8 = 60 rows, so the last cell
// is column 79, row 59.
constexpr int kWidth = 640, kHeight = 480, kCell = 8;
// Blue fills the low five bits in both 5-6-5 and 5-5-5, so this one value holds for either display
// format.
constexpr uint16_t kBlue = 0x001F;  // the background every test starts from
constexpr uint16_t kWhite565 = 0xFFFF;

intptr_t quietProc(plat::window::Handle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return plat::window::defWindowProc(w, m, wp, lp);
}

// Whether the loaded font's glyph of c has ink at (x, y).
bool ink(uint8_t c, int x, int y) {
  // c must not lie below the first glyph's code: g is unsigned, so a smaller code would wrap to a
  // huge index far outside the texels.
  const uint32_t g = c - kDebugFontFirstChar;
  // The sheet is a grid, so the remainder picks the glyph's column and the quotient its row, each
  // scaled to texels.
  const uint32_t left = g % kDebugFontColumns * kDebugFontGlyphSize;
  const uint32_t top = g / kDebugFontColumns * kDebugFontGlyphSize;
  return fontImage.texels[(top + uint32_t(y)) * fontImage.width + left + uint32_t(x)] != 0;
}

// A whole screen as it should look: a background, filled boxes and glyphs stamped on cells
// (cells off the screen are dropped).
class Picture {
 public:
  explicit Picture(uint16_t background, uint16_t inkColour = kWhite565)
      : pixels_(size_t(kWidth) * kHeight, background), ink_(inkColour) {}
  // The bounds are pixel rows, with bottom left out. Calls paint in order, so a box has to come
  // before the text that stands on it.
  Picture& box(int top, int bottom, uint16_t colour) {
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < kWidth; ++x) pixels_[size_t(y) * kWidth + x] = colour;
    return *this;
  }
  // Gives each byte its own column and treats no code specially, so a test with newlines or tabs
  // must place the pieces itself.
  Picture& text(int column, int row, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) glyph(column + int(i), row, uint8_t(s[i]));
    return *this;
  }
  Picture& glyph(int column, int row, uint8_t c) {
    // Without this check column 80 would wrap onto the left edge one pixel line lower, and a
    // negative cell could index outside the vector.
    if (column < 0 || row < 0 || column >= kWidth / kCell || row >= kHeight / kCell) return *this;
    // Only inked texels are written, so a box or the background shows through the rest of the
    // cell, as the font's key demands of the real drawing.
    for (int y = 0; y < kCell; ++y)
      for (int x = 0; x < kCell; ++x)
        if (ink(c, x, y)) pixels_[size_t(row * kCell + y) * kWidth + size_t(column * kCell + x)] = ink_;
    return *this;
  }
  const std::vector<uint16_t>& pixels() const { return pixels_; }

 private:
  std::vector<uint16_t> pixels_;
  uint16_t ink_;
};

struct Cell {
  int column, row;
  char c;
};

// A 640x480 display in one 16-bit format, the command processor and the control panel started
// over the generated data, and the back buffer painted blue.
class PanelDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::shutdown();
    plat::Options o;
    o.headless = true;
    o.dataDir = testDataDir();
    ASSERT_TRUE(plat::init(o));
    dd::resetSwitches();
    dd::DeviceProfile p = dd::productionProfile();
    // One mode is left, and its pixel format comes from displayFormat(), so a derived fixture
    // changes the display by overriding that alone. The profile is installed before the cards are
    // enumerated.
    p.cards[0].modes = {dd::ModeProfile{kWidth, kHeight, displayFormat(), 0}};
    dd::setProfile(p);
    ASSERT_TRUE(plat::window::registerClass({"PanelDraw", quietProc}));
    mainWindow = plat::window::createWindow("PanelDraw", "Corvanta", 0, 0, kWidth, kHeight);
    MEM_Init();
    Vid_ClearRecord();
    Vid_EnumCards();
    // The overlay only blits, so any driver will do.
    Vid_ScoreDrivers(VidCtrl.cards, VidCtrl.cardCount, &VidCtrl.chosenCard, &VidCtrl.chosenDriver, 0, 0, 0, 0, 0,
                     0);
    // Uses the card and driver that the scoring above wrote through its pointers, so the two calls
    // cannot be swapped.
    Vid_Init(VidCtrl.cards, VidCtrl.chosenCard, VidCtrl.chosenDriver, kWidth, kHeight, 16);
    Con_Initialise();
    // The panel starts after the display because its font becomes a surface in the display's own
    // pixel format.
    CP_Init();
    consoleOpen = 0;
    overlayTextOn = 1;
    // Full blue comes out as kBlue, which the expected pictures use as their background.
    BLT_ClrScreen(0, 0, 255);
  }
  void TearDown() override {
    consoleOpen = 0;
    overlayTextOn = 1;
    // The panel lets go of its font surface before the display is released; the count of zero
    // below then shows that neither of them left a surface behind.
    CP_Shutdown();
    Vid_Release();
    EXPECT_EQ(dd::liveSurfaces(), 0);
    plat::window::destroyWindow(mainWindow);
    mainWindow = 0;
    dd::resetProfile();
    plat::shutdown();
  }
  virtual dd::PixelFormat displayFormat() const { return dd::rgb565Format(); }

  // Copies a surface into a tightly packed vector. The default argument is evaluated at each call,
  // so it names the back buffer of the moment.
  static std::vector<uint16_t> screen(dd::Surface* s = VidCtrl.backBuffer) {
    dd::SurfaceDesc d;
    d.dwSize = dd::kSurfaceDescSize;
    std::vector<uint16_t> out;
    // A failed lock gives an empty vector, which expectScreen catches by its size before it
    // indexes anything.
    if (s->lock(nullptr, &d, dd::DDLOCK_WAIT) != DD_OK) return out;
    for (int y = 0; y < kHeight; ++y) {
      // The pitch counts bytes and may exceed the 1280 bytes of 640 pixels, so the row is found on
      // a byte pointer and cast afterwards.
      const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch);
      out.insert(out.end(), row, row + kWidth);
    }
    s->unlock();
    return out;
  }
  // The back buffer (rows top..bottom) equals the picture; reports the first pixel that differs.
  static void expectScreen(const Picture& want, int top = 0, int bottom = kHeight,
                           dd::Surface* s = VidCtrl.backBuffer) {
    const std::vector<uint16_t> got = screen(s);
    ASSERT_EQ(got.size(), want.pixels().size());
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const size_t i = size_t(y) * kWidth + x;
        // ASSERT leaves this helper at the first difference, so a misplaced glyph gives one
        // message and not one per pixel. The calling test still runs on.
        ASSERT_EQ(got[i], want.pixels()[i]) << "at " << x << "," << y;
      }
  }
  // Each call locks and copies the whole surface, so comparisons of a full picture go through
  // expectScreen, which copies once.
  static uint16_t pixel(int x, int y) { return screen()[size_t(y) * kWidth + x]; }

  // As members these two are built before SetUp runs and destroyed after TearDown, so they span
  // the panel's start and release as well.
  ExitTrap trap;
  LogCapture log;
};

// ---- Text on its cells ----

TEST_F(PanelDraw, AGlyphIsTheGeneratedFontsShape) {
  // Cell (5, 5) begins at pixel (40, 40), and the second glyph fills x 48 to 55 beside it.
  CP_DrawString(5, 5, "A\x7F");
  // 'A' opens with "..###..." and has its bar ".#####.." on its fourth line.
  EXPECT_EQ(pixel(40, 40), kBlue) << "the key leaves the background";
  // The top line "..###..." puts ink on x 42 to 44, so 42 and 44 are its ends and 45 is background
  // again.
  EXPECT_EQ(pixel(42, 40), kWhite565);
  EXPECT_EQ(pixel(44, 40), kWhite565);
  EXPECT_EQ(pixel(45, 40), kBlue);
  // The fourth line is y = 40 + 3, and its bar covers x 41 to 45.
  EXPECT_EQ(pixel(41, 43), kWhite565);
  EXPECT_EQ(pixel(46, 43), kBlue);
  for (int y = 40; y < 48; ++y)
    for (int x = 48; x < 56; ++x) ASSERT_EQ(pixel(x, y), kWhite565) << "the cursor is a solid block";
  EXPECT_EQ(pixel(56, 40), kBlue);
}

// One string with its start cell and the glyphs expected from it. A blank leaves no ink, so its
// cell is not listed in drawn.
struct Layout {
  const char* what;
  int column, row;
  const char* text;
  std::vector<Cell> drawn;
};
// googletest finds this by argument-dependent lookup and names a failing case by its text instead
// of dumping the bytes of the struct.
void PrintTo(const Layout& l, std::ostream* os) { *os << l.what; }
class PanelLayout : public PanelDraw, public ::testing::WithParamInterface<Layout> {};

// The whole screen is compared, so a stray glyph fails as surely as a missing one. The log check
// adds that clipped text is dropped quietly and not handed on as a failing blit.
TEST_P(PanelLayout, PutsEachGlyphOnItsCellAndNothingElse) {
  const Layout& c = GetParam();
  CP_DrawString(c.column, c.row, c.text);
  Picture want(kBlue);
  for (const Cell& cell : c.drawn) want.glyph(cell.column, cell.row, uint8_t(cell.c));
  expectScreen(want);
  EXPECT_FALSE(log.contains("Error drawing sprite"));
}

// In "a\tb" the a leaves the column at 1 and the tab adds three, so b lands on 4. In "x y\xC8z"
// the blank and the high code take columns 1 and 3. The control codes in "p\x01\x1B\rq" take none,
// so q follows p directly. From row -1 the a is lost and the newline brings b down to row 0. The
// last case starts at the ends of the 32-bit range, where stepping the column or row must not
// bring text onto the screen.
INSTANTIATE_TEST_SUITE_P(
    Strings, PanelLayout,
    ::testing::Values(
        Layout{"a line of text", 10, 20, "Lap 3/5", {{10, 20, 'L'}, {11, 20, 'a'}, {12, 20, 'p'}, {14, 20, '3'},
                                                      {15, 20, '/'}, {16, 20, '5'}}},
        Layout{"the first cell", 0, 0, "g", {{0, 0, 'g'}}},
        Layout{"the last cell", 79, 59, "g", {{79, 59, 'g'}}},
        Layout{"a newline goes back to the start column", 2, 3, "ab\ncd",
               {{2, 3, 'a'}, {3, 3, 'b'}, {2, 4, 'c'}, {3, 4, 'd'}}},
        Layout{"a tab moves three cells", 0, 1, "a\tb", {{0, 1, 'a'}, {4, 1, 'b'}}},
        Layout{"blanks and high codes move one cell", 0, 2, "x y\xC8z", {{0, 2, 'x'}, {2, 2, 'y'}, {4, 2, 'z'}}},
        Layout{"codes without a glyph are skipped", 0, 3, "p\x01\x1B\rq", {{0, 3, 'p'}, {1, 3, 'q'}}},
        Layout{"past the right edge", 78, 5, "abcd", {{78, 5, 'a'}, {79, 5, 'b'}}},
        Layout{"below the bottom", 0, 59, "a\nb", {{0, 59, 'a'}}},
        Layout{"a row above the screen comes down", 0, -1, "a\nb", {{0, 0, 'b'}}},
        Layout{"left of the screen", -2, 7, "abc", {{0, 7, 'c'}}},
        Layout{"far off in both directions", INT32_MAX, INT32_MIN, "abc\n\t\td", {}}));

struct Format {
  const char* what;
  dd::PixelFormat (*format)();
  uint16_t white;
};
void PrintTo(const Format& f, std::ostream* os) { *os << f.what; }
// The base SetUp calls the override, which can read the parameter because googletest sets it
// before the fixture is built.
class PanelFormat : public PanelDraw, public ::testing::WithParamInterface<Format> {
 protected:
  dd::PixelFormat displayFormat() const override { return GetParam().format(); }
};

TEST_P(PanelFormat, TheFontIsInTheDisplaysOwnFormat) {
  CP_DrawString(0, 0, "A");
  // Pixel (2, 0) is the first inked one of the A. White sets each colour bit, and 5-5-5 leaves the
  // top bit unused, hence 0x7FFF.
  EXPECT_EQ(pixel(2, 0), GetParam().white);
  EXPECT_EQ(pixel(0, 0), kBlue);
  EXPECT_FALSE(log.contains("Error drawing sprite"));
}

INSTANTIATE_TEST_SUITE_P(Displays, PanelFormat,
                         ::testing::Values(Format{"565", dd::rgb565Format, 0xFFFF},
                                           Format{"555", dd::rgb555Format, 0x7FFF}));

// ---- The overlay of each frame ----

TEST_F(PanelDraw, TextAtIsDrawnInOneFrameAndTimedTextForItsFrames) {
  // The counts start at 1 and 2 and each draw spends one. The first draw shows both texts, the
  // second only the timed one, and the third nothing.
  CP_TextAt(3, 4, "once");
  CP_TextAtTimed(0, 30, 2, "twice %d", 2);
  CP_Draw();
  expectScreen(Picture(kBlue).text(3, 4, "once").text(0, 30, "twice 2"));
  // CP_Draw only adds to the back buffer, so the old text must be wiped or it would still be there
  // in the next comparison.
  BLT_ClrScreen(0, 0, 255);
  CP_Draw();
  expectScreen(Picture(kBlue).text(0, 30, "twice 2"));
  BLT_ClrScreen(0, 0, 255);
  CP_Draw();
  expectScreen(Picture(kBlue));
}

TEST_F(PanelDraw, WithTheOverlayTextOffSlotsRunOutUnseen) {
  // Both texts are stored while the overlay is on, because with it off they would not be kept at
  // all and there would be no count to watch.
  CP_TextAtTimed(1, 1, 2, "hidden");
  CP_Message("hidden too");
  overlayTextOn = 0;
  CP_Draw();
  expectScreen(Picture(kBlue));
  EXPECT_EQ(textSlots[0].frames, 1) << "the frame is spent all the same";
}

TEST_F(PanelDraw, MessagesFillRowsTenToNineteenOldestFirst) {
  CP_Message("first");
  CP_Message("second");
  CP_Draw();
  expectScreen(Picture(kBlue).text(0, 10, "first").text(0, 11, "second"));
  // Nine more make eleven messages for ten lines, so "first" drops out and "second" moves up to
  // row 10.
  for (int i = 3; i <= 11; ++i) CP_Message("message %d", i);
  BLT_ClrScreen(0, 0, 255);
  CP_Draw();
  Picture want(kBlue);
  want.text(0, 10, "second");
  // Message 3 is the second oldest left and sits on row 11, which is 8 + 3; message 11 ends on row
  // 19.
  for (int i = 3; i <= 11; ++i) want.text(0, 8 + i, "message " + std::to_string(i));
  expectScreen(want);
}

// inputLine is the index of the line being typed on, and so also the number of older lines above
// it.
struct Console {
  const char* what;
  uint8_t inputLine;
  uint8_t textOn;
};
void PrintTo(const Console& c, std::ostream* os) { *os << c.what; }
class PanelConsole : public PanelDraw, public ::testing::WithParamInterface<Console> {};

TEST_P(PanelConsole, SitsInABlackBoxAtTheFootWithItsCursor) {
  const Console& c = GetParam();
  // With the full store visible, an input line as far down as 59 is allowed.
  visibleLines = kConsoleLines;
  for (int i = 0; i < c.inputLine; ++i) std::snprintf(consoleLines[i], kConsoleLineLen, "line %d", i);
  consoleLine = c.inputLine;
  // Writes to the line that consoleLine names, so the index is set first. The prompt goes in
  // front, which makes the line ">ab" and puts the cursor on column 3.
  CP_SetInputLine("ab");
  consoleOpen = 1;
  overlayTextOn = c.textOn;
  CP_Draw();
  // The input line sits on row 59 and the older ones stack above it. With inputLine 3 the box
  // starts at row 56, pixel 448, which leaves 32 pixel rows.
  const int top = 59 - c.inputLine;
  Picture want(kBlue);
  want.box(top * kCell, kHeight, 0);
  for (int i = 0; i < c.inputLine; ++i) want.text(0, top + i, "line " + std::to_string(i));
  want.text(0, 59, ">ab").glyph(3, 59, kConsoleCursorChar);
  expectScreen(want);
}

INSTANTIATE_TEST_SUITE_P(InputLines, PanelConsole,
                         ::testing::Values(Console{"only the input line", 0, 1},
                                           Console{"input line 3: the bottom 32 rows", 3, 1},
                                           Console{"shown with the overlay text off", 3, 0},
                                           Console{"the whole screen", 59, 1}));

TEST_F(PanelDraw, AConsoleLineWithoutATerminatorStopsAtItsEnd) {
  visibleLines = kConsoleLines;
  consoleLine = kConsoleLines - 1;
  // Fills the line to its last byte with no terminating zero, so the drawing has to stop by
  // length; 80 characters reach the screen.
  std::memset(consoleLines[consoleLine], 'x', kConsoleLineLen);
  consoleCursor = 1;
  consoleOpen = 1;
  CP_Draw();
  Picture want(kBlue);
  want.box(0, kHeight, 0).text(0, 0, ">").text(0, 59, std::string(80, 'x')).glyph(1, 59, kConsoleCursorChar);
  expectScreen(want);
}

TEST_F(PanelDraw, TheFrameFunctionDrawsTheOverlay) {
  INP_ResetRing();
  appActive = 1;
  inputBuffering = 1;
  paused = 0;
  CP_TextAt(0, 30, "overlay");
  // The timer callback is called by hand, so the frame has its tick without a running timer.
  Upd_TimerTick(0, 0, 0, 0, 0);
  Upd_Frame();
  inputBuffering = 0;
  appActive = 0;
  // The frame ends on the primary surface, so that one is read. Only pixel rows 240 to 247, the
  // text's own row, are compared.
  expectScreen(Picture(kBlue).text(0, 30, "overlay"), 30 * kCell, 31 * kCell, VidCtrl.primary);
}

// ---- Release ----

TEST_F(PanelDraw, ShutdownReleasesTheFontSurfaceOnceAndDrawsNothingAfter) {
  dd::Surface* font = fontTexture.systemSurface;
  ASSERT_NE(font, nullptr);
  const int live = dd::liveSurfaces();
  font->addRef();  // a reference that is not the panel's
  // The extra reference keeps the surface alive through the first call. If the second call
  // released it again, the count would reach zero and the live surfaces would drop too early.
  CP_Shutdown();
  CP_Shutdown();
  // The outer search starts one past the first hit, so -1 means the line was not logged a second
  // time.
  EXPECT_EQ(log.find("Debug Font Source Surface Released", log.find("Debug Font Source Surface Released") + 1),
            -1);
  EXPECT_EQ(dd::liveSurfaces(), live) << "the other reference still holds the surface";
  EXPECT_EQ(font->release(), 0u);
  EXPECT_EQ(dd::liveSurfaces(), live - 1);
  CP_TextAt(0, 0, "gone");
  // Even an open console must leave the screen blue now, because no font is left to draw it with.
  consoleOpen = 1;
  CP_Draw();
  CP_DrawString(1, 1, "gone");
  expectScreen(Picture(kBlue));
}

}  // namespace
