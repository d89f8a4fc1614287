// The front-end shell: the attract countdown and its one wipe-out, Escape only in manager
// state 0 with no menu, the wipes' frame counts, the loading screen with any settings and
// nothing left once the front end is shut down.
#include <gtest/gtest.h>

#include "core/input.h"
#include "core/objects.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/text2d.h"
#include "display/screens.h"
#include "frontend/flag.h"
#include "frontend/rmenu.h"
#include "frontend/selectors.h"
#include "frontend/settings.h"
#include "frontend_fixture.h"
#include "race/world.h"
#include "visual/visual_fixture.h"

namespace {

// Walks the active list up to the end node, whose object is null, and knows a wipe-out by its draw
// function, so it also counts one that wipeOutObject does not point to.
int wipeOuts() {
  int n = 0;
  for (ObjectNode* node = activeObjects.head.next; node->object; node = node->next)
    if (node->object->draw == FE_WipeOutDraw) ++n;
  return n;
}

class Shell : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    buildMainScreen();
    pointAt(600, 40);
    tick();  // the pointer's first update sees the move to (600, 40)
    tick();
    wipeOutObject = nullptr;
    attractTimer = kAttractIdle;
    attractMode = 0;
    // Cleared after the two ticks, so the pointer's placing above does not count as a move in the
    // test itself.
    mouseMoved = 0;
  }
  void TearDown() override {
    wipeOutObject = nullptr;
    attractMode = 0;
    FrontEndTest::TearDown();
  }
  Hotspot* manager() const { return FE_Hotspot(hotspotManager); }
};

// The tick of the hook at which the wipe-out starts, with a pointer move seen at moveAt.
struct AttractCase {
  // -1 matches no tick, so the pointer stays still for the whole case.
  int moveAt;
  int wipeAt;
};
class Attract : public Shell, public ::testing::WithParamInterface<AttractCase> {};

TEST_P(Attract, StartsTheWipeOutOnceWhenTheCountdownRunsOut) {
  const AttractCase c = GetParam();
  int startedAt = -1;
  // The 200 ticks from wipeAt on are the starting one, which does not count down, and 199 that do,
  // hence kAttractRace - 199 at the end.
  for (int t = 0; t < c.wipeAt + 200; ++t) {
    if (t == c.moveAt) mouseMoved = 1;
    FE_TickHook();
    if (attractMode && startedAt < 0) {
      startedAt = t;
      EXPECT_EQ(attractTimer, kAttractRace) << "not counted down in the tick it starts";
      EXPECT_EQ(attractCameraTimer, kAttractCamera);
    }
    if (t == c.wipeAt + 100) mouseMoved = 1;  // a move in attract mode resets nothing
  }
  EXPECT_EQ(startedAt, c.wipeAt);
  EXPECT_EQ(attractTimer, kAttractRace - 199);
  EXPECT_EQ(wipeOuts(), 1);
  EXPECT_EQ(manager()->state, kManagerStartPressed) << "the panels take no input under the wipe";
}

// A move restarts the full 1800 ticks: 1000 + 1800 = 2800, and on the last tick before the wipe
// 1799 + 1800 = 3599. A move at tick 0 changes nothing, as the countdown is still full.
INSTANTIATE_TEST_SUITE_P(Idle, Attract,
                         ::testing::Values(AttractCase{-1, 1800}, AttractCase{1000, 2800}, AttractCase{1799, 3599},
                                           AttractCase{0, 1800}));

TEST_F(Shell, CountdownStopsAtZeroWhenTheWipeCannotStart) {
  attractMode = 1;  // an attract race already due: nothing restarts the countdown
  attractTimer = 1;
  // The first tick takes the timer from 1 to 0; the other four must leave it there and not count
  // below zero.
  for (int t = 0; t < 5; ++t) FE_TickHook();
  EXPECT_EQ(attractTimer, 0);
}

TEST_F(Shell, StartRaceAndTheCountdownTogetherGiveOneWipeOut) {
  manager()->state = kManagerStartPressed;
  for (int t = 0; t < 50; ++t) FE_TickHook();
  EXPECT_EQ(wipeOuts(), 1);
  EXPECT_EQ(wipeOutTrigger, kWipeTriggerDone);
  // The second cause arrives while the first wipe-out is still in the list: neither the expired
  // countdown nor a direct call may add another.
  attractTimer = 0;
  FE_TickHook();
  EXPECT_EQ(wipeOuts(), 1);
  EXPECT_EQ(FE_StartWipeOut(), nullptr);
}

TEST_F(Shell, NoObjectForTheWipeOutLeavesAtOnce) {
  // Uses up the object pool, so the wipe-out finds no object to run in.
  while (OBJ_Alloc()) {
  }
  // Null is also the answer when a wipe-out is already running; here the manager must move
  // straight to kManagerLeave, or the screen would wait for a wipe that never comes.
  EXPECT_EQ(FE_StartWipeOut(), nullptr);
  EXPECT_EQ(manager()->state, kManagerLeave);
  FE_TickHook();
  EXPECT_EQ(loopDone.load(), 1u) << "the manager ends the loop";
}

struct EscapeCase {
  const char* name;
  uint8_t managerState;
  int openMenu;  // -1 none
  bool opensExit;
};
class Escape : public Shell, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(Escape, OpensTheExitConfirmationOnlyFromAnIdleMainScreen) {
  const EscapeCase c = GetParam();
  manager()->state = c.managerState;
  if (c.openMenu >= 0) frontEndMenus[c.openMenu]->active = 1;
  KeyState[dik::Escape] = 1;
  FE_TickHook();
  // Only the request is checked, since a menu turns active later, at its owner's update. With the
  // exit menu already active no new request may appear.
  EXPECT_EQ(frontEndMenus[kExitMenu]->openRequest, c.opensExit ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(States, Escape,
                         ::testing::Values(EscapeCase{"Idle", kManagerNormal, -1, true},
                                           EscapeCase{"StartPressed", kManagerStartPressed, -1, false},
                                           EscapeCase{"Leaving", kManagerLeave, -1, false},
                                           EscapeCase{"VehicleMenu", kManagerNormal, kVehicleMenu, false},
                                           EscapeCase{"OptionsMenu", kManagerNormal, kOptionsMenu, false},
                                           EscapeCase{"ExitMenu", kManagerNormal, kExitMenu, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Drawing needs the display.
class ShellDraw : public VisualTest {
 protected:
  void SetUp() override {
    VisualTest::SetUp();
    OBJ_ResetPool();
    SCR_InitScreenAllocation();
    FE_ClearHotspotRing();
    hotspotManager = nullptr;
    wipeOutObject = nullptr;
  }
  void TearDown() override {
    // Runs while the visual world still stands, and a second time after the shutdown test, so
    // FE_Shutdown must cope with a front end that is already gone.
    FE_Shutdown();
    VisualTest::TearDown();
  }
};

TEST_F(ShellDraw, WipeInTakesSixtyThreeFramesAndFreesItself) {
  WorldObject* w = FE_StartWipeIn();
  ASSERT_NE(w, nullptr);
  int frames = 0;
  // The node turns null when the wipe frees its object; the limit of 1000 stops a wipe that never
  // ends.
  while (w->node && frames < 1000) {
    FE_WipeInDraw(w);
    ++frames;
  }
  // 1 set-up, 20 held, 41 for the last strip (30 delayed, 10 narrowing, 1 counted), 1 free.
  EXPECT_EQ(frames, 63);
}

TEST_F(ShellDraw, WipeOutCoversTheScreenInFortySevenFrames) {
  // The wipe-out reports its end through the manager's state, so the ring that holds the manager
  // must exist first.
  FE_CreateHotspotRing();
  WorldObject* w = FE_StartWipeOut();
  ASSERT_NE(w, nullptr);
  int frames = 0;
  while (FE_Hotspot(hotspotManager)->state != kManagerLeave && frames < 1000) {
    FE_WipeOutDraw(w);
    ++frames;
  }
  // 1 set-up, 45 until cell 48 (24 delayed, 20 growing, 1 counted) is full, 1 black frame.
  EXPECT_EQ(frames, 47);
  EXPECT_NE(w->node, nullptr) << "it stays until the front end is shut down";
}

TEST_F(ShellDraw, LoadingScreenTakesAnySettings) {
  // raceSettings is shared by all tests, so the odd values are taken out again at the end.
  const RaceSettings saved = raceSettings;
  for (uint8_t v : {uint8_t(0), uint8_t(3), uint8_t(7), uint8_t(255)}) {
    raceSettings.track = v;
    raceSettings.conditions = v;
    raceSettings.laps = v;
    FE_LoadingScreen();  // out-of-range fields are taken modulo their counts
  }
  raceSettings = saved;
}

TEST_F(ShellDraw, ShutdownLeavesNothingBehind) {
  FE_CreateFrameObject();
  RSYS_CreateSpriteQueue();
  FE_CreateCaptionObject();
  flagBackdrop = flagCreate(2, 9, 7, -22.5f, 16.0f, 30.0f, 1.0f, 0x00FFFFFF);
  FE_CreateHotspotRing();
  FE_InitPanels();
  FE_CreateViewport();
  mousePointer = MOUSE_Create();
  FE_StartWipeIn();
  FE_StartWipeOut();
  // Shows that there was a screen to release, so the null check after the shutdown means
  // something.
  ASSERT_NE(frontEndScreen, nullptr);
  FE_Shutdown();
  // A null object right after the head is the list's end node, so the list is empty.
  EXPECT_EQ(activeObjects.head.next->object, nullptr);
  EXPECT_EQ(activeScreens.head.next->screen, nullptr);
  EXPECT_EQ(hotspotManager, nullptr);
  EXPECT_EQ(mousePointer, nullptr);
  EXPECT_EQ(flagBackdrop, nullptr);
  EXPECT_EQ(frontEndScreen, nullptr);
  EXPECT_EQ(wipeOutObject, nullptr);
  for (MenuContext* m : frontEndMenus) EXPECT_EQ(m, nullptr);
  for (const MenuContext& m : menuContexts) EXPECT_EQ(m.inUse, 0);
  EXPECT_EQ(hotspotRing.first, nullptr);
  EXPECT_EQ(hotspotRing.current, nullptr);
  EXPECT_EQ(hotspotRing.last, nullptr);
  EXPECT_EQ(tickHook, nullptr);
  EXPECT_EQ(inputBuffering.load(), 0);
}

}  // namespace
