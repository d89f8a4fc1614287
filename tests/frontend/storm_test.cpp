// Hostile input for 20 000 ticks: keys pressed and released every tick, every key at once,
// clicks on a 16-pixel grid over the screen whatever the menus are doing, and random mixes,
// all through the keyboard scan the tick pump uses. Every tick the main screen must hold: at
// most one menu active, the panels' flags back once the menus have closed, the focus on an
// enabled member or none, the pointer inside its clamp, no value longer than its field.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/objects.h"
#include "core/shell.h"
#include "data/objrecord.h"
#include "frontend/pages.h"
#include "frontend/rmenu.h"
#include "frontend/settings.h"
#include "frontend_fixture.h"
#include "storm.h"

namespace {

constexpr int kTicks = 20000;
const std::vector<uint8_t> kStartFlags = {0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1};

class FrontEndStorm : public FrontEndTest {
 protected:
  void scan(const uint8_t raw[256]) { INP_ScanKeys(KeyState, raw, currentKeys); }
  uint8_t raw[256] = {};
};

TEST_F(FrontEndStorm, MainScreenHoldsTogether) {
  FE_SetDefaultValues();  // the option pages' texts start as the defaults
  buildMainScreen();
  Storm storm(1);
  int opened = 0, rebuilt = 0, quits = 0;
  uint8_t lastExitState = 0;
  for (int t = 0; t < kTicks; ++t) {
    raceSettings.carClass = (t / 3000) % 2;  // START RACE refuses, then may start
    storm.next(t, raw, ControlStates[0], &pointer());
    scan(raw);
    frontEndTick();
    // A menu counts from its open request on: it turns active at its owner's next update.
    int active = 0;
    for (const MenuContext* m : frontEndMenus) active += m->active || m->openRequest;
    ASSERT_LE(active, 1) << "tick " << t;
    const uint8_t manager = FE_Hotspot(hotspotManager)->state;
    if (active == 0 && manager == kManagerNormal) {
      ASSERT_EQ(ringEnabled(), kStartFlags) << "tick " << t;
    }
    ASSERT_TRUE(hotspotFocus == nullptr || hotspotFocus->enabled) << "tick " << t;
    ASSERT_LT(raceSettings.track, 4) << "tick " << t;
    std::string bad;
    ASSERT_TRUE(rowTextsMatch(&bad)) << "tick " << t << ": " << bad;
    ASSERT_LE(wipeOutObjects(), 1) << "tick " << t;
    const PointerRecord& p = pointer();
    ASSERT_TRUE(p.x >= 0 && p.x <= 610 && p.y >= 0 && p.y <= 450) << "tick " << t << ": " << p.x << "," << p.y;
    for (const MenuContext* m : frontEndMenus)
      for (int row = 0; row < m->rowCount; ++row) ASSERT_LE(std::strlen(m->page[row].value), 34u);
    const uint8_t exitState = frontEndMenus[kExitMenu]->animState;
    opened += exitState == MENU_OPEN && lastExitState != MENU_OPEN;
    lastExitState = exitState;
    if (loopDone.load()) {  // YES: the game would end here; carry on with the same screen
      ASSERT_EQ(quitGame, 1);
      ++quits;
      loopDone = 0;
      quitGame = 0;
    }
    if (manager == kManagerStartPressed) {  // the race would start: a fresh main screen
      frontEndTick();  // the class model, updated before START RACE, starts the wipe-out now
      ASSERT_EQ(wipeOutObjects(), 1) << "tick " << t;
      ASSERT_EQ(ringEnabled(), std::vector<uint8_t>(kStartFlags.size(), 0)) << "tick " << t;
      clearMainScreen();
      buildMainScreen();
      ++rebuilt;
    }
  }
  // The storm reached what it was meant to shake.
  EXPECT_GT(opened, 10);
  EXPECT_GT(rebuilt, 0);
  EXPECT_GT(quits, 0);
}

// A menu with a text row and a slider under the same storm, reopened whenever it has closed.
MenuItem stormPage[6] = {{MI_TITLE, "STORM", "", 0},        {MI_TEXT, "NAME:", "", 20},
                         {MI_TEXT2, "", "", 0},             {MI_SLIDER, "LEVEL", "", 5 | 9 << 8 | 4 << 16},
                         {MI_OPTION, "OPTION:", "ON", 20}, {MI_ACTION, "BACK", "", 0}};
MenuContext* stormMenu = nullptr;
int16_t stormSelection = -1;
int chosen = 0;

TEST_F(FrontEndStorm, TextAndSliderRowsStayInTheirFields) {
  WorldObject* owner = OBJ_Alloc();
  Hotspot* h = OBJ_StartRecord<Hotspot>(owner);
  h->enabled = h->focused = 1;
  mousePointer = MOUSE_Create();
  stormMenu = MNU_Create(320, 100, 6, kColWhiteGrey, stormPage, 20, 4, testFont,
                         [](WorldObject*, MenuContext*, int) { ++chosen; });
  owner->update = [](WorldObject* o) {
    if (stormMenu->animState == MENU_CLOSED) stormMenu->openRequest = 1;
    MNU_RunOwner(o, stormMenu, &stormSelection, mousePointer);
  };
  Storm storm(7);
  int longest = 0;
  for (int t = 0; t < kTicks; ++t) {
    storm.next(t, raw, ControlStates[0], &pointer());
    scan(raw);
    tick();
    for (const MenuItem& row : stormPage) {
      const int n = int(std::strlen(row.value));
      ASSERT_LE(n, 34) << "tick " << t;
      longest = std::max(longest, n);
    }
    const int value = stormPage[3].extra & 0xFF, maximum = (stormPage[3].extra >> 8) & 0xFF;
    ASSERT_LE(value, maximum) << "tick " << t;
    ASSERT_GE(stormSelection, -1);
    ASSERT_LT(stormSelection, 6);
  }
  EXPECT_GT(longest, 0) << "the storm typed something";
  EXPECT_GT(chosen, 0);
}

}  // namespace
