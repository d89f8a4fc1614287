// The list-menu engine on a made-up 8-row page owned as the in-race menus own theirs (enabled
// and focused, outside the ring): the opening and closing by tick, the key walks and their
// skip rules, the hover rectangles, closing by a margin click or Escape, keys while animating,
// the owner pattern, text entry, sliders and the pulsing highlight.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/objects.h"
#include "data/objrecord.h"
#include "frontend_fixture.h"

namespace {

// With rows 20 high from y 100, row r covers y 100 + 20r up to 120 + 20r: row 3 is 160 to 180. The
// expected positions below are worked out from these constants.
constexpr uint16_t kCentreX = 320, kTopY = 100;
constexpr uint8_t kRowH = 20;
// Packs a slider's state as its row's extra holds it: value in bits 0 to 7, maximum in bits 8 to
// 15, step from bit 16 up. slider(5, 10, 3) is 0x30A05. Value and maximum must each fit a byte or
// they spill into the next field.
constexpr int32_t slider(int value, int maximum, int step) { return value | maximum << 8 | step << 16; }

MenuItem page[8];
MenuItem subPage[8];
// Filled by recordRow and shared by the tests, so SetUp empties it. An empty list at the end of a
// test means no row was carried out.
std::vector<int> handled;  // rows the handler was given
void recordRow(WorldObject*, MenuContext*, int row) { handled.push_back(row); }
void subHandler(WorldObject*, MenuContext*, int) {}

// Tests type into these pages and change their extras, so both are rewritten before each test. The
// row numbers matter: the walk cases count on the blanks at 2 and 7, and other tests on the
// disabled row 4, the text row 5 and the slider row 6.
void fillPages() {
  const MenuItem rows[8] = {{MI_TITLE, "* TITLE *", "", 0},   {MI_ACTION, "FIRST", "", 0},
                            {MI_BLANK, "", "", 0},            {MI_OPTION, "OPTION:", "ON", 20},
                            {MI_DISABLED, "DISABLED", "", 0}, {MI_TEXT, "NAME:", "", 20},
                            {MI_SLIDER, "LEVEL", "", slider(5, 10, 3)}, {MI_BLANK, "", "", 0}};
  std::memcpy(page, rows, sizeof page);
  for (MenuItem& m : subPage) m = MenuItem{MI_ACTION, "SUB", "", 0};
}

class ListMenu : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    fillPages();
    handled.clear();
    owner = OBJ_Alloc();
    Hotspot* h = OBJ_StartRecord<Hotspot>(owner);
    h->enabled = 1;
    h->focused = 1;
    mousePointer = MOUSE_Create();  // newer than the owner: updated first
    // Above the rows, so no row is hovered until a test moves the pointer.
    pointAt(5, 5);
    menu = MNU_Create(kCentreX, kTopY, 8, kColWhiteGrey, page, kRowH, 4, testFont, recordRow);
    // A fatal failure in SetUp makes gtest skip the test body, which uses menu without checking
    // it.
    ASSERT_NE(menu, nullptr);
    // The lambda captures nothing so that it converts to a plain function pointer; that is why
    // active and selection are static. Being static they outlive a test, and both are set again
    // below before the first tick reads them.
    owner->update = [](WorldObject* o) { MNU_RunOwner(o, ListMenu::active, &selection, mousePointer); };
    active = menu;
    selection = -1;
  }
  // Opens the menu and runs ticks until it is open.
  void open() {
    menu->openRequest = 1;
    // ASSERT_TRUE returns from open() alone: after a failure here the calling test still runs on.
    ASSERT_TRUE(tickUntilOpen(menu));
  }
  // The row a keyboard glide heads for.
  int glideRow() const { return (pointer().targetY - kTopY - 7) / kRowH; }
  // The pointer over the middle of a row.
  void overRow(int row) const { pointAt(kCentreX, int16_t(kTopY + row * kRowH + 10)); }
  // The buttons stay down over the following ticks until hold(0), which is the release.
  void hold(uint8_t buttons) { ControlStates[0].mouseButtons = buttons; }

  WorldObject* owner = nullptr;
  MenuContext* menu = nullptr;
  static MenuContext* active;
  static int16_t selection;
};
MenuContext* ListMenu::active = nullptr;
int16_t ListMenu::selection = -1;

TEST_F(ListMenu, CreateMeasuresTheFirstPageAndBoxesIt) {
  uint16_t w = 0, h = 0;
  RSYS_TextExtent("* TITLE *", 1, 1, testFont, &w, &h);
  EXPECT_EQ(menu->width, w) << "the widest label";
  EXPECT_EQ(menu->height, 160);
  EXPECT_EQ(menu->inUse, 1);
  EXPECT_EQ(menu->openRequest, 0);
  EXPECT_EQ(menu->animState, MENU_CLOSED);
  // The panel reaches 15 pixels beyond the rows at the side and 10 below them, so its bottom is at
  // 100 + 160 + 10 = 270. The half width is an integer division, as an odd width would show.
  EXPECT_FLOAT_EQ(menu->panelBox[0].x, float(kCentreX - w / 2 - 15));
  EXPECT_FLOAT_EQ(menu->panelBox[2].y, float(kTopY + 160 + 10));
  EXPECT_EQ(menu->panelBox[1].colour, 0x80FFFFFFu);
}

TEST_F(ListMenu, PoolHoldsTenMenus) {
  // Counts from 1 because SetUp has already taken one context.
  for (int i = 1; i < kMenuContexts; ++i) EXPECT_NE(MNU_Create(0, 0, 1, kColWhiteGrey, page, 20, 4, testFont, nullptr), nullptr);
  EXPECT_EQ(MNU_Create(0, 0, 1, kColWhiteGrey, page, 20, 4, testFont, nullptr), nullptr);
  // A freed slot in the middle of a full pool must be the one handed out next.
  MNU_Free(&menuContexts[3]);
  EXPECT_EQ(MNU_Create(0, 0, 1, kColWhiteGrey, page, 20, 4, testFont, nullptr), &menuContexts[3]);
}

// Fade in over 5 ticks, swing in over 12, open; then swing out and fade out.
TEST_F(ListMenu, OpensAndClosesTickByTick) {
  struct Span {
    int from, to;  // ticks, counted from 1
    uint8_t state;
  };
  // The first tick takes the request with the state already at fade-in. The fade then grows by 0.2
  // a tick from tick 2 and is full on tick 6, the tick the swing starts; the swing lasts 12 ticks,
  // 6 to 17.
  const Span opening[] = {{1, 1, MENU_FADE_IN}, {2, 5, MENU_FADE_IN}, {6, 17, MENU_SWING_IN}, {18, 20, MENU_OPEN}};
  menu->openRequest = 1;
  int firstInput = 0;
  for (int t = 1; t <= 20; ++t) {
    // Pressed afresh each tick. The menu marks a key it has used as 0x81, so the first tick that
    // leaves this mark is the first one that takes input.
    KeyState[dik::Down] = 1;
    frontEndTick();
    if (!firstInput && KeyState[dik::Down] == 0x81) firstInput = t;
    for (const Span& s : opening) {
      if (t >= s.from && t <= s.to) {
        EXPECT_EQ(menu->animState, s.state) << "tick " << t;
      }
    }
    EXPECT_EQ(menu->active, 1);
    EXPECT_EQ(mainScreenLive, 0);
    if (t >= 2 && t <= 6) {
      EXPECT_FLOAT_EQ(menu->fade, 0.2f * float(t - 1)) << "tick " << t;
    }
  }
  EXPECT_EQ(firstInput, 18) << "keys count from the tick the swing ends";
  KeyState[dik::Down] = 0;
  menu->openRequest = 0;
  // The mirror of the opening: 12 ticks of swing after the first, 5 of fade, and closed on tick
  // 19.
  const Span closing[] = {{1, 1, MENU_SWING_OUT}, {2, 13, MENU_SWING_OUT}, {14, 18, MENU_FADE_OUT}, {19, 19, MENU_CLOSED}};
  for (int t = 1; t <= 19; ++t) {
    frontEndTick();
    for (const Span& s : closing) {
      if (t >= s.from && t <= s.to) {
        EXPECT_EQ(menu->animState, s.state) << "closing tick " << t;
      }
    }
  }
  EXPECT_EQ(menu->active, 0);
  EXPECT_EQ(mainScreenLive, 1);
  EXPECT_EQ(FE_Hotspot(owner)->enabled, 0) << "the owner is disabled while swinging out";
}

struct WalkCase {
  const char* name;
  int from;  // current row; -1 none
  uint8_t key;
  int to;  // the row the pointer glides to
};

class KeyWalk : public ListMenu, public ::testing::WithParamInterface<WalkCase> {};

// Follows one key press all the way: the tap only sends the pointer off and clears the current
// row, and the hover sets the row again when the pointer gets there.
TEST_P(KeyWalk, SkipsBlanksAndTitles) {
  const WalkCase& c = GetParam();
  open();
  // Set directly, without moving the pointer, so that a walk can start from a row the hover would
  // not give, such as -1.
  menu->currentRow = int8_t(c.from);
  tap(c.key);
  EXPECT_EQ(KeyState[c.key], 0) << "released after the tap";
  EXPECT_EQ(pointer().glide, 1);
  EXPECT_EQ(glideRow(), c.to);
  EXPECT_EQ(pointer().targetX, kCentreX);
  EXPECT_EQ(menu->currentRow, -1) << "set again once the pointer arrives";
  // The limit of 20 ticks keeps a glide that never arrives from hanging the test. The extra tick
  // lets the hover see the pointer at rest.
  for (int i = 0; i < 20 && pointer().glide; ++i) frontEndTick();
  frontEndTick();
  EXPECT_EQ(menu->currentRow, c.to) << "the hover takes the row the pointer arrived on";
}

// Blanks and titles are passed over, but the first and last rows end the walk whatever their type.
// Down from 1 meets the blank 2 and goes to 3; Down from 6 stops on 7 though it is blank; Up from
// 1 stops on the title at 0. Disabled rows are not skipped.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeyWalk,
    ::testing::Values(WalkCase{"DownFromNoneSkipsTheTitle", -1, dik::Down, 1},
                      WalkCase{"UpToATitleOnRow0", 1, dik::Up, 0}, WalkCase{"UpFromRow0", 0, dik::Up, 0},
                      WalkCase{"UpFromNoneStaysOnThePage", -1, dik::Up, 0},
                      WalkCase{"DownSkipsABlank", 1, dik::Down, 3}, WalkCase{"UpSkipsABlank", 3, dik::Up, 1},
                      WalkCase{"DownOntoADisabledRow", 3, dik::Down, 4},
                      WalkCase{"DownOntoTheLastRowEvenBlank", 6, dik::Down, 7},
                      WalkCase{"DownFromTheLastRow", 7, dik::Down, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// Presses faster than the glide step on from the row the pointer heads for.
TEST_F(ListMenu, KeysDuringAGlideWalkOn) {
  open();
  menu->currentRow = 1;
  tap(dik::Down);
  EXPECT_EQ(glideRow(), 3);
  // The current row is -1 during the glide, so this step can only come from the glide's target: 3
  // to 4, not a new walk from the top.
  tap(dik::Down);
  EXPECT_EQ(glideRow(), 4);
  // From row 4 the three presses go to 3, then past the blank to 1, then to 0.
  tap(dik::Up);
  tap(dik::Up);
  tap(dik::Up);
  EXPECT_EQ(glideRow(), 0);
  tap(dik::Up);
  // glideRow rounds towards zero and would give 0 for any target from 88 to 126, even one above
  // the page, so the height itself is checked.
  EXPECT_GE(pointer().targetY, kTopY) << "never above the page";
}

// The edges belong to no row: y 120, between rows 0 and 1, gives -1, while 119 gives 0 and 121
// gives 1. The left and right edges are left out in the same way.
TEST_F(ListMenu, HoverNeedsThePointerStrictlyInsideARow) {
  open();
  const int half = menu->width / 2;
  struct Case {
    int x, y, row;
  } cases[] = {
      {kCentreX, kTopY + 10, 0},          {kCentreX, kTopY + 19, 0},      {kCentreX, kTopY + 20, -1},
      {kCentreX, kTopY + 21, 1},          {kCentreX, kTopY + 159, 7},     {kCentreX, kTopY + 160, -1},
      {kCentreX - half, kTopY + 30, -1},  {kCentreX - half + 1, kTopY + 30, 1}, {kCentreX + half, kTopY + 30, -1},
      {kCentreX + half - 1, kTopY + 30, 1}, {kCentreX, kTopY, -1},
  };
  for (const Case& c : cases) {
    // Cleared so that a row left from the case before can't pass for a hit.
    menu->currentRow = -1;
    pointAt(int16_t(c.x), int16_t(c.y));
    frontEndTick();
    EXPECT_EQ(menu->currentRow, c.row) << c.x << "," << c.y;
  }
}

TEST_F(ListMenu, AClickInTheMarginClosesToTheFirstPage) {
  open();
  menu->page = subPage;
  menu->handler = subHandler;
  pointAt(int16_t(kCentreX - menu->width / 2 - 5), kTopY + 30);  // inside the panel, beside the rows
  hold(1);
  frontEndTick();
  EXPECT_EQ(menu->openRequest, 0);
  EXPECT_EQ(menu->page, page);
  EXPECT_EQ(menu->handler, recordRow);
  hold(0);
  ASSERT_TRUE(tickUntilClosed(menu));
  EXPECT_TRUE(handled.empty());
}

// Escape closes the whole menu rather than going back a page. The key stays down through the
// closing, and its used mark 0x81 must not count as a new press.
TEST_F(ListMenu, EscapeClosesFromASubPageAndTheNextOpeningStartsOnTheFirst) {
  open();
  menu->page = subPage;
  menu->handler = subHandler;
  KeyState[dik::Escape] = 1;
  frontEndTick();
  EXPECT_EQ(menu->openRequest, 0);
  EXPECT_EQ(KeyState[dik::Escape], 0x81) << "the Escape is used up";
  ASSERT_TRUE(tickUntilClosed(menu));
  EXPECT_EQ(menu->openRequest, 0) << "a held Escape does not reopen";
  KeyState[dik::Escape] = 0;
  open();
  EXPECT_EQ(menu->page, page);
  EXPECT_EQ(menu->handler, recordRow);
}

TEST_F(ListMenu, KeysAreIgnoredWhileTheMenuMoves) {
  auto pressAll = [] {
    for (uint8_t k : {dik::Up, dik::Down, dik::Escape, dik::Return}) KeyState[k] = 1;
  };
  overRow(1);
  menu->openRequest = 1;
  while (menu->animState != MENU_OPEN) {
    pressAll();
    hold(1);
    frontEndTick();
    // On the tick the menu opens its keys already count, so the checks that they are untouched
    // hold only for the ticks before.
    if (menu->animState == MENU_OPEN) break;
    for (uint8_t k : {dik::Up, dik::Down, dik::Escape}) EXPECT_EQ(KeyState[k], 1) << "state " << int(menu->animState);
    EXPECT_EQ(menu->openRequest, 1);
    EXPECT_EQ(pointer().glide, 0);
  }
  hold(0);
  // One tick with nothing pressed separates the two halves, so the closing starts from released
  // keys and buttons.
  std::memset(KeyState, 0, sizeof KeyState);
  frontEndTick();
  menu->openRequest = 0;
  while (menu->animState != MENU_CLOSED) {
    pressAll();
    hold(1);
    frontEndTick();
    EXPECT_EQ(KeyState[dik::Escape], 1);
    EXPECT_EQ(menu->openRequest, 0) << "a press while closing does nothing";
  }
  EXPECT_TRUE(handled.empty());
}

TEST_F(ListMenu, AChoiceIsCarriedOutOnTheRelease) {
  open();
  overRow(4);  // the disabled row: highlighted and chosen all the same
  hold(1);
  // Holding for several ticks still makes one choice, kept in selection until the button comes up.
  for (int i = 0; i < 5; ++i) frontEndTick();
  EXPECT_EQ(menu->currentRow, 4);
  EXPECT_EQ(selection, 4);
  EXPECT_TRUE(handled.empty()) << "nothing while the button is down";
  hold(0);
  frontEndTick();
  EXPECT_EQ(handled, std::vector<int>{4});
  EXPECT_EQ(selection, -1);
  // One more tick shows that the release is not carried out twice.
  frontEndTick();
  EXPECT_EQ(handled.size(), 1u);
}

TEST_F(ListMenu, EnterChoosesTheHoveredRow) {
  open();
  overRow(3);
  // Enter works like the button: the row is chosen while the key is down, and carried out by the
  // time it has been up for a tick.
  KeyState[dik::Return] = 1;
  frontEndTick();
  KeyState[dik::Return] = 0;
  frontEndTick();
  EXPECT_EQ(handled, std::vector<int>{3});
}

// A press dragged off the rows closes the menu; its release runs no row of the first page.
TEST_F(ListMenu, AChoiceDraggedOffTheRowsIsDropped) {
  open();
  // The handler stays recordRow although the page changes, so a row wrongly run on the release
  // would show up in handled.
  menu->page = subPage;
  overRow(1);
  hold(1);
  frontEndTick();
  EXPECT_EQ(selection, 1);
  pointAt(5, 5);
  frontEndTick();
  EXPECT_EQ(menu->openRequest, 0);
  hold(0);
  ASSERT_TRUE(tickUntilClosed(menu));
  EXPECT_TRUE(handled.empty());
}

// A button held through a key walk chooses none of the rows the glide passes.
TEST_F(ListMenu, AHeldButtonDoesNotChooseWhileGliding) {
  open();
  overRow(1);
  hold(1);
  frontEndTick();
  EXPECT_EQ(selection, 1);
  KeyState[dik::Down] = 1;
  frontEndTick();
  // Marked as used, so the held key doesn't start another walk in the loop below.
  KeyState[dik::Down] = 0x81;
  ASSERT_EQ(glideRow(), 3);
  for (int i = 0; i < 20 && pointer().glide; ++i) {
    frontEndTick();
    EXPECT_TRUE(selection == -1 || selection == 1) << "row " << selection << " chosen on the way";
  }
  // Passes for an empty list too: the first choice may be carried out or dropped, but no other row
  // may run.
  for (int row : handled) EXPECT_EQ(row, 1);
}

TEST_F(ListMenu, APendingPageIsShownAtTheNextUpdateAndTakesNoChoice) {
  open();
  overRow(1);
  menu->pendingPage = subPage;
  menu->handler = subHandler;
  // MNU_Update is called directly, with no tick in between to bring in the buttons, so they are
  // set on the pointer itself. The first call only swaps the page and returns -1; the second, with
  // the button still down, returns row 1.
  pointer().buttons = 1;
  EXPECT_EQ(MNU_Update(owner, menu, mousePointer), -1);
  EXPECT_EQ(menu->page, subPage);
  EXPECT_EQ(menu->pendingPage, nullptr);
  EXPECT_EQ(menu->openRequest, 1);
  EXPECT_EQ(MNU_Update(owner, menu, mousePointer), 1);
}

TEST_F(ListMenu, AnUnfocusedOwnerTakesNoInput) {
  open();
  FE_Hotspot(owner)->focused = 0;
  KeyState[dik::Down] = 1;
  frontEndTick();
  EXPECT_EQ(KeyState[dik::Down], 1);
}

// Typed keys go in upper case, Backspace arms its repeat, and the value never outgrows its field.
TEST_F(ListMenu, TextEntryStopsAt34Characters) {
  page[5].extra = -300;  // the value starts far left, so only the field's size stops it
  open();
  overRow(5);
  frontEndTick();
  ASSERT_EQ(menu->currentRow, 5);
  for (int i = 0; i < 40; ++i) {
    currentKeys.newKeyCount = 1;
    currentKeys.newKeys[0] = 0x1E;  // A
    frontEndTick();
  }
  EXPECT_EQ(std::string(page[5].value), std::string(34, 'A'));
  // Keys of one tick are handled in order: Backspace brings 34 characters down to 33 and B fills
  // the place. The other way round B would meet a full field.
  currentKeys.newKeyCount = 2;
  currentKeys.newKeys[0] = dik::Backspace;
  currentKeys.newKeys[1] = 0x30;  // B
  frontEndTick();
  EXPECT_EQ(std::string(page[5].value), std::string(33, 'A') + "B");
  EXPECT_EQ(keyRepeat[dik::Backspace], 4);
}

TEST_F(ListMenu, TextEntryStopsBeforeThePanelEdge) {
  open();
  overRow(5);
  frontEndTick();
  for (int i = 0; i < 40; ++i) {
    currentKeys.newKeyCount = 1;
    currentKeys.newKeys[0] = 0x1E;
    frontEndTick();
  }
  uint16_t w = 0, h = 0;
  RSYS_TextExtent(page[5].value, 1, 1, testFont, &w, &h);
  // The value starts at its row's extra, 20 right of the centre, and may grow while its end is
  // short of this edge. With the edge at 400, the final width would be 60 to 67.
  const int edge = kCentreX + menu->width / 2 - 18;
  EXPECT_GE(kCentreX + 20 + w, edge) << "it grew up to the edge";
  EXPECT_LT(kCentreX + 20 + w - 8, edge) << "and one character at most past it";
}

// A step past a bound stops on it: 8 + 3 gives 10, 2 - 3 gives 0. A negative value would also
// overwrite the maximum and step packed above it, which is why the whole extra is compared. The
// key counts as used even when the value can't move.
TEST_F(ListMenu, SliderStaysWithinItsBounds) {
  struct Case {
    int value, maximum, step;
    uint8_t key;
    int want;
  } cases[] = {{5, 10, 3, dik::Right, 8}, {8, 10, 3, dik::Right, 10}, {10, 10, 3, dik::Right, 10},
               {5, 10, 3, dik::Left, 2},  {2, 10, 3, dik::Left, 0},   {0, 10, 3, dik::Left, 0},
               {0, 0, 1, dik::Right, 0}};
  open();
  overRow(6);
  frontEndTick();
  for (const Case& c : cases) {
    page[6].extra = slider(c.value, c.maximum, c.step);
    KeyState[c.key] = 1;
    frontEndTick();
    EXPECT_EQ(KeyState[c.key], 0x81);
    KeyState[c.key] = 0;
    EXPECT_EQ(page[6].extra, slider(c.want, c.maximum, c.step)) << c.value << " " << int(c.key);
  }
}

// The phase is a 16-bit turn, and the brightness fits 192 + 63 times its sine: 192 at 0, 255 at a
// quarter, 129 at three quarters. For 192 the colours are 0xFFC0C0C0, 0xFFC0C000 and, with green
// at a quarter, 0xFFC03000.
TEST_F(ListMenu, HighlightPulsesWithThePointer) {
  struct Case {
    uint16_t phase;
    uint8_t v;
  } cases[] = {{0, 192}, {0x4000, 255}, {0xC000, 129}};
  for (const Case& c : cases) {
    mousePulsePhase = c.phase;
    MNU_UpdatePulse();
    const uint32_t v = c.v, top = 0xFF000000 | v << 16 | v << 8 | v;
    EXPECT_EQ(menuPulseA[0], top);
    EXPECT_EQ(menuPulseA[1], top);
    EXPECT_EQ(menuPulseA[2], 0xFF000000 | v << 16 | v << 8);
    EXPECT_EQ(menuPulseB[1], top);
    EXPECT_EQ(menuPulseB[3], 0xFF000000 | v << 16 | (v / 4) << 8);
  }
}

}  // namespace
