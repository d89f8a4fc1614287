// The hot-spot ring and the main-screen panels: the ring the panel table builds, Tab and
// Shift+Tab with their glides, the focus while a menu is open, START RACE, the menu panels
// acting on release, the exit confirmation by keys, and the ring functions on an empty ring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/input.h"
#include "core/objects.h"
#include "core/shell.h"
#include "frontend/settings.h"
#include "frontend_fixture.h"

namespace {

// Ring positions after the panel table.
enum Member {
  // These values index the members vector, so their order has to match the order in which the
  // panels join the ring.
  EXIT,
  START,
  OPTIONS,
  OPTIONS_MENU,
  VEHICLE,
  VEHICLE_MENU,
  CLASS_MODEL,
  CLASS_PREV,
  CLASS_NEXT,
  TRACK_MODEL,
  TRACK_PREV,
  TRACK_NEXT,
  kMembers
};

class MainScreen : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    buildMainScreen();
    members = ringMembers();
    // Checked before anything else, because every test indexes members with the enum.
    ASSERT_EQ(members.size(), size_t(kMembers));
    pointAt(600, 40);  // over nothing
  }
  Hotspot* spot(Member m) const { return FE_Hotspot(members[m]); }
  // The pointer over the middle of a member's rectangle.
  void over(Member m) const {
    // For VEHICLE, 70 to 170 by 340 to 440, this is (120, 390).
    const Hotspot* h = spot(m);
    pointAt(int16_t((h->x0 + h->x1) / 2), int16_t((h->y0 + h->y1) / 2));
  }
  // The button stays down over the following ticks until hold(0) releases it.
  void hold(uint8_t buttons) { ControlStates[0].mouseButtons = buttons; }
  // Waits out a glide.
  void settle() {
    for (int i = 0; i < 30 && pointer().glide; ++i) frontEndTick();
  }
  std::vector<WorldObject*> members;
};

// The enabled flags in ring order with no menu open. The exit panel, the two menu owners and the
// two models are off, which leaves seven panels for Tab to visit.
const std::vector<uint8_t> kStartFlags = {0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1};

TEST_F(MainScreen, PanelTableBuildsTheRingInOrder) {
  EXPECT_EQ(hotspotCount, kMembers);
  EXPECT_EQ(ringEnabled(), kStartFlags);
  struct Rect {
    uint16_t x0, y0, x1, y1;
  } rects[kMembers] = {{210, 220, 410, 320}, {475, 345, 525, 435}, {260, 330, 380, 450},
                       {260, 330, 380, 450}, {70, 340, 170, 440},  {70, 340, 170, 440},
                       {85, 105, 115, 135},  {35, 105, 65, 135},   {85, 105, 115, 135},
                       {240, 304, 517, 416}, {355, 105, 385, 135}, {405, 105, 435, 135}};
  for (int m = 0; m < kMembers; ++m) {
    const Hotspot* h = spot(Member(m));
    EXPECT_EQ(h->x0, rects[m].x0) << m;
    EXPECT_EQ(h->y1, rects[m].y1) << m;
    // Going back and then forward has to lead to the same member, at the ends of the ring too.
    EXPECT_EQ(FE_Hotspot(h->prev)->next, members[m]) << "the links agree";
    EXPECT_EQ(members[m]->type, OT_HOTSPOT);
  }
  EXPECT_EQ(members[OPTIONS_MENU]->parent, members[OPTIONS]) << "a menu owner is its panel's child";
  EXPECT_EQ(members[VEHICLE]->parent, hotspotManager);
  EXPECT_EQ(hotspotRing.current, members[EXIT]);
  for (MenuContext* m : frontEndMenus) ASSERT_NE(m, nullptr);
  EXPECT_EQ(frontEndMenus[kExitMenu]->rowCount, 5);
  EXPECT_EQ(frontEndMenus[kVehicleMenu]->topY, 290);
}

TEST_F(MainScreen, APanelThatCannotBeMadeIsLoggedAndSkipped) {
  clearMainScreen();
  // Two objects are left: one for the ring's manager and one for the first panel. The other three
  // panels each fail and log a line, and a failure does not stop the ones after it.
  for (int i = 0; i < MAX_OBJECTS - 2; ++i) ASSERT_NE(OBJ_Alloc(), nullptr);
  FE_CreateHotspotRing();
  FE_InitPanels();  // one object left: the exit confirmation gets it
  EXPECT_EQ(hotspotCount, 1);
  for (const char* line : {"Menu INIT Failed [1] ", "Menu INIT Failed [2] ", "Menu INIT Failed [3] "})
    EXPECT_TRUE(log.contains(line)) << line;
}

struct FocusCase {
  const char* name;
  std::vector<uint8_t> keys;  // pressed in turn; LShift before a key means Shift+Tab
  std::vector<Member> focus;  // the focus after each
};

class FocusWalk : public MainScreen, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(FocusWalk, MovesRoundTheEnabledPanelsAndGlidesThere) {
  const FocusCase& c = GetParam();
  size_t step = 0;
  for (size_t i = 0; i < c.keys.size(); ++i) {
    // Shift is no step of its own: it is held while the key after it is tapped, and i moves past
    // both. The focus list therefore has one entry for each Tab or arrow.
    const bool shifted = c.keys[i] == dik::LShift;
    if (shifted) KeyState[dik::LShift] = 1;
    const uint8_t key = shifted ? c.keys[++i] : c.keys[i];
    tap(key);
    KeyState[dik::LShift] = 0;
    const Member want = c.focus[step++];
    EXPECT_EQ(hotspotFocus, spot(want)) << "after key " << i;
    EXPECT_EQ(hotspotRing.current, members[want]);
    const Hotspot* h = spot(want);
    // The pointer glides to the middle of the panel: for START, 475 + 25 = 500 and 345 + 45 = 390.
    EXPECT_EQ(pointer().targetX, h->x0 + (h->x1 - h->x0) / 2);
    EXPECT_EQ(pointer().targetY, h->y0 + (h->y1 - h->y0) / 2);
    EXPECT_EQ(pointer().glide, 1);
    // The glide is waited out so that each key starts with the pointer at rest on the last panel.
    settle();
  }
}

// The walk starts from EXIT, which is current but disabled. Tab skips disabled members, as from
// OPTIONS over OPTIONS_MENU to VEHICLE, and wraps from TRACK_NEXT to START; Shift+Tab wraps at
// once to TRACK_NEXT. Right and Down go forward, Left and Up go back.
INSTANTIATE_TEST_SUITE_P(
    Keys, FocusWalk,
    ::testing::Values(FocusCase{"Tab", {dik::Tab, dik::Tab, dik::Tab, dik::Tab, dik::Tab, dik::Tab, dik::Tab, dik::Tab},
                                {START, OPTIONS, VEHICLE, CLASS_PREV, CLASS_NEXT, TRACK_PREV, TRACK_NEXT, START}},
                      FocusCase{"ShiftTab",
                                {dik::LShift, dik::Tab, dik::LShift, dik::Tab, dik::LShift, dik::Tab},
                                {TRACK_NEXT, TRACK_PREV, CLASS_NEXT}},
                      FocusCase{"Arrows", {dik::Right, dik::Down, dik::Left, dik::Up}, {START, OPTIONS, START, TRACK_NEXT}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainScreen, KeysMovingTheFocusAreUsedUp) {
  KeyState[dik::Tab] = 1;
  frontEndTick();
  // One Tab press marks all three forward keys, so none of them can move the focus a second time
  // while it is held.
  for (uint8_t k : {dik::Tab, dik::Down, dik::Right}) EXPECT_EQ(KeyState[k] & 0x80, 0x80) << int(k);
}

// START RACE arms only for class 0 on track 0; otherwise it cycles idle, hover, leaving.
TEST_F(MainScreen, StartRaceRefusesAnythingButTheFirstClassAndTrack) {
  struct Case {
    uint8_t carClass, track;
  } cases[] = {{1, 0}, {0, 1}, {5, 3}};
  for (const Case& c : cases) {
    raceSettings.carClass = c.carClass;
    raceSettings.track = c.track;
    over(START);
    hold(1);
    std::vector<uint8_t> states;
    // Nine ticks make three full rounds of 1, 5, 0. The panel does not reach the armed state, so
    // the button held down all the while has nothing to act on.
    for (int i = 0; i < 9; ++i) {
      frontEndTick();
      states.push_back(spot(START)->state);
    }
    EXPECT_EQ(states, (std::vector<uint8_t>{1, 5, 0, 1, 5, 0, 1, 5, 0})) << int(c.carClass) << "," << int(c.track);
    EXPECT_EQ(FE_Hotspot(hotspotManager)->state, kManagerNormal);
    // The button is let go and the pointer moved away for a tick, so the next case begins with an
    // idle panel.
    hold(0);
    pointAt(600, 40);
    frontEndTick();
  }
}

// Each tick moves the panel one state on, from hover to armed to pressed. Unlike the menu panels
// it acts while the button is still down, and it turns off the whole ring so that nothing else can
// be chosen.
TEST_F(MainScreen, StartRaceActsOnThePress) {
  over(START);
  frontEndTick();
  EXPECT_EQ(spot(START)->state, HS_HOVER);
  frontEndTick();
  EXPECT_EQ(spot(START)->state, HS_ARMED);
  EXPECT_EQ(hotspotFocus, spot(START));
  hold(1);
  frontEndTick();
  EXPECT_EQ(spot(START)->state, HS_PRESSED);
  EXPECT_EQ(FE_Hotspot(hotspotManager)->state, kManagerStartPressed);
  EXPECT_EQ(ringEnabled(), std::vector<uint8_t>(kMembers, 0));
  hold(0);
  for (int i = 0; i < 5; ++i) frontEndTick();
  EXPECT_EQ(spot(START)->state, HS_PRESSED) << "stays pressed";
  // The Escape step needs the manager in its normal state, which the press has ended.
  KeyState[dik::Escape] = 1;
  frontEndTick();
  EXPECT_EQ(frontEndMenus[kExitMenu]->openRequest, 0) << "no exit confirmation after START RACE";
}

// The panel is what the user clicks; the owner has the same rectangle and is the one enabled while
// the menu is open.
struct MenuPanelCase {
  const char* name;
  Member panel, owner;
  int menu;
};

class MenuPanel : public MainScreen, public ::testing::WithParamInterface<MenuPanelCase> {};

// Follows one menu from click to close: two ticks to arm, a press that only holds, a release that
// asks for the menu, then the fade. While it is open the main screen is not live and only the
// owner is enabled.
TEST_P(MenuPanel, OpensItsMenuOnTheRelease) {
  const MenuPanelCase& c = GetParam();
  MenuContext* m = frontEndMenus[c.menu];
  over(c.panel);
  frontEndTick();
  frontEndTick();
  EXPECT_EQ(spot(c.panel)->state, HS_ARMED);
  EXPECT_EQ(hotspotFocus, nullptr) << "the menu panels do not take the focus";
  hold(1);
  for (int i = 0; i < 4; ++i) frontEndTick();
  EXPECT_EQ(spot(c.panel)->state, HS_PRESSED);
  EXPECT_EQ(m->openRequest, 0) << "nothing while the button is down";
  hold(0);
  frontEndTick();
  EXPECT_EQ(m->openRequest, 1);
  EXPECT_EQ(spot(c.panel)->state, HS_ARMED);
  ASSERT_TRUE(tickUntilOpen(m));
  EXPECT_EQ(mainScreenLive, 0);
  std::vector<uint8_t> onlyOwner(kMembers, 0);
  onlyOwner[c.owner] = 1;
  EXPECT_EQ(ringEnabled(), onlyOwner);
  EXPECT_EQ(hotspotFocus, spot(c.owner)) << "the owner took the focus at the end of the fade";
  // With the menu open Tab finds only the owner: focus and pointer stay put.
  const PointerRecord before = pointer();
  tap(dik::Tab);
  EXPECT_EQ(hotspotFocus, spot(c.owner));
  EXPECT_EQ(pointer().glide, 0);
  EXPECT_EQ(pointer().x, before.x);
  EXPECT_EQ(pointer().y, before.y);
  // Escape closes it and the panels come back.
  tap(dik::Escape);
  ASSERT_TRUE(tickUntilClosed(m));
  EXPECT_EQ(ringEnabled(), kStartFlags);
  EXPECT_EQ(mainScreenLive, 1);
  // The same Escape that closes this menu must not bring up the exit confirmation; the Escape step
  // does nothing while a menu is active.
  EXPECT_EQ(frontEndMenus[kExitMenu]->openRequest, 0);
}

INSTANTIATE_TEST_SUITE_P(Panels, MenuPanel,
                         ::testing::Values(MenuPanelCase{"VehicleSetup", VEHICLE, VEHICLE_MENU, kVehicleMenu},
                                           MenuPanelCase{"GameOptions", OPTIONS, OPTIONS_MENU, kOptionsMenu}),
                         [](const auto& info) { return std::string(info.param.name); });

class ExitConfirmation : public MainScreen {
 protected:
  // Opens it with Escape, the pointer away from its rectangle.
  void openExit() {
    tap(dik::Escape);
    ASSERT_TRUE(tickUntilOpen(exitMenu()));
    EXPECT_EQ(hotspotFocus, spot(EXIT)) << "the owner takes the keys wherever the pointer is";
  }
  static MenuContext* exitMenu() { return frontEndMenus[kExitMenu]; }
  // Return is pressed for one tick, and a second tick runs before the result is checked.
  void enter() {
    tap(dik::Return);
    frontEndTick();
  }
};

// Row 0 is the title and row 1 is blank, so one Down leads to row 2, YES. The tick after the glide
// lets the menu take up the row before it is checked.
TEST_F(ExitConfirmation, YesByKeysEndsTheLoopAndQuits) {
  openExit();
  tap(dik::Down);  // skips the title and the blank to YES
  settle();
  frontEndTick();
  ASSERT_EQ(exitMenu()->currentRow, 2);
  EXPECT_EQ(loopDone.load(), 0u);
  enter();
  EXPECT_EQ(loopDone.load(), 1u);
  EXPECT_EQ(quitGame, 1);
}

TEST_F(ExitConfirmation, NoByKeysBringsThePanelsBackAtOnce) {
  openExit();
  tap(dik::Down);
  // No settle before this key: a Down that arrives while the pointer is still gliding must count
  // from the new row and not be lost.
  tap(dik::Down);  // during the glide: on to NO
  settle();
  frontEndTick();
  ASSERT_EQ(exitMenu()->currentRow, 3);
  enter();
  EXPECT_EQ(loopDone.load(), 0u);
  EXPECT_EQ(quitGame, 0);
  EXPECT_EQ(exitMenu()->openRequest, 0);
  // The request is already off, but the menu stays active until its closing animation ends. The
  // panels do not wait for that.
  EXPECT_EQ(exitMenu()->active, 1) << "still closing";
  std::vector<uint8_t> back = kStartFlags;
  EXPECT_EQ(ringEnabled(), back) << "restored before the menu has closed";
  ASSERT_TRUE(tickUntilClosed(exitMenu()));
  EXPECT_EQ(ringEnabled(), kStartFlags);
}

TEST_F(ExitConfirmation, OtherRowsDoNothing) {
  openExit();
  // The title, the blank and the last row; only 2 and 3 are choices. The handler is called
  // directly, so no key or pointer has to reach these rows.
  for (int row : {0, 1, 4}) FE_ExitHandler(members[EXIT], exitMenu(), row);
  EXPECT_EQ(exitMenu()->openRequest, 1);
  EXPECT_EQ(loopDone.load(), 0u);
  EXPECT_EQ(quitGame, 0);
}

// Escape closes the confirmation; held on, it neither reopens it nor opens anything else.
TEST_F(ExitConfirmation, HeldEscapeDoesNotReopenIt) {
  openExit();
  // Set once and not released. The first tick uses the press to close the menu and marks the key,
  // and 60 ticks outlast the closing. If the key read 1 again after that, the Escape step would
  // open the confirmation once more.
  KeyState[dik::Escape] = 1;
  for (int i = 0; i < 60; ++i) {
    frontEndTick();
    EXPECT_NE(KeyState[dik::Escape], 1) << "tick " << i;
  }
  EXPECT_EQ(exitMenu()->animState, MENU_CLOSED);
  EXPECT_EQ(ringEnabled(), kStartFlags);
}

// While the confirmation closes after NO, the restored panels cannot open a second menu.
TEST_F(ExitConfirmation, NoSecondMenuWhileOneCloses) {
  openExit();
  // Row 3 is NO. It enables the panels again at once, so for the rest of the closing they could be
  // clicked while a menu is still active.
  FE_ExitHandler(members[EXIT], exitMenu(), 3);
  // The same ticks and clicks open the vehicle menu, or start the race, when no menu is active;
  // here neither may have an effect.
  over(VEHICLE);
  frontEndTick();
  frontEndTick();
  hold(1);
  frontEndTick();
  hold(0);
  frontEndTick();
  EXPECT_EQ(frontEndMenus[kVehicleMenu]->openRequest, 0);
  over(START);
  frontEndTick();
  frontEndTick();
  hold(1);
  frontEndTick();
  EXPECT_EQ(FE_Hotspot(hotspotManager)->state, kManagerNormal);
  hold(0);
  ASSERT_TRUE(tickUntilClosed(exitMenu()));
  EXPECT_EQ(ringEnabled(), kStartFlags);
}

TEST_F(FrontEndTest, RingFunctionsDoNothingOnAnEmptyRing) {
  FE_ClearHotspotRing();
  // A hot spot that belongs to no ring: with the ring empty, even a valid one must not get the
  // focus.
  Hotspot loose{};
  FE_SetFocus(&loose);
  EXPECT_EQ(loose.focused, 0);
  EXPECT_EQ(hotspotFocus, nullptr);
  EXPECT_EQ(FE_FocusNext(), nullptr);
  FE_EnableAllHotspots(1);
  FE_SaveRestoreHotspots(1);
  FE_SaveRestoreHotspots(0);
  EXPECT_EQ(hotspotRing.current, nullptr);
  // A manager alone does not fill the ring. Its update gets a forward and a backward key, and
  // neither may make it follow a null first member.
  WorldObject* manager = FE_CreateHotspotRing();
  ASSERT_NE(manager, nullptr);
  KeyState[dik::Tab] = 1;
  KeyState[dik::Left] = 1;
  FE_HotspotRingUpdate(manager);
  EXPECT_EQ(hotspotRing.first, nullptr);
}

TEST_F(FrontEndTest, ClearingTheRingDropsTheFocus) {
  buildMainScreen();
  // The first member is EXIT, so the one after it is START.
  FE_SetFocus(FE_Hotspot(FE_Hotspot(hotspotRing.first)->next));  // START RACE
  ASSERT_NE(hotspotFocus, nullptr);
  // The focus points at a ring member, so it has to go together with the ring.
  FE_ClearHotspotRing();
  EXPECT_EQ(hotspotFocus, nullptr);
}

TEST_F(FrontEndTest, ManagerInState100EndsTheLoop) {
  buildMainScreen();
  FE_Hotspot(hotspotManager)->state = kManagerLeave;
  // The Tab shows whether the manager goes on to its key handling: a key that had been looked at
  // and used would have the 0x80 bit set.
  KeyState[dik::Tab] = 1;
  frontEndTick();
  EXPECT_EQ(loopDone.load(), 1u);
  EXPECT_EQ(KeyState[dik::Tab], 1) << "nothing else happens";
}

}  // namespace
