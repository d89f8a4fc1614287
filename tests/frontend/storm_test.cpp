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

namespace {

constexpr int kTicks = 20000;
const std::vector<uint8_t> kStartFlags = {0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 1};
constexpr uint8_t kStormKeys[] = {dik::Up,    dik::Down,      dik::Left, dik::Right, dik::Tab, dik::LShift,
                                  dik::Return, dik::Escape,   dik::Backspace, 0x1E /* A */, 0x02 /* 1 */,
                                  dik::Space, 0x0C /* - */};

// Raw key and mouse input for one tick of the storm.
class Storm {
 public:
  explicit Storm(uint32_t seed) : rng_(seed) {}
  // Fills the raw keys and the mouse for tick t; may place the pointer for a grid click.
  void next(int t, uint8_t raw[256], ControlState& mouse, PointerRecord* pointer) {
    mouse.mouseDx = mouse.mouseDy = 0;
    switch ((t / 250) % 4) {
      case 0:  // every storm key flips every tick, neighbours out of step
        std::memset(raw, 0, 256);
        for (size_t i = 0; i < std::size(kStormKeys); ++i) raw[kStormKeys[i]] = (t + int(i)) % 2 ? 0x80 : 0;
        mouse.mouseButtons = uint8_t(t % 2);
        break;
      case 1:  // every key at once, three ticks down and three up
        std::memset(raw, t % 6 < 3 ? 0x80 : 0, 256);
        mouse.mouseButtons = t % 6 < 3 ? 3 : 0;
        break;
      case 2: {  // clicks on a 16-pixel grid, with Escape now and then to open the confirmation
        std::memset(raw, 0, 256);
        const int g = (t / 4 * 7) % (40 * 30);  // four ticks a point: arrive, hover, press, release
        const bool onStart = t / 4 % 25 == 0;  // START RACE now and then, so races start too
        if (pointer && !pointer->glide) {
          pointer->x = int16_t(onStart ? 500 : g % 40 * 16);
          pointer->y = int16_t(onStart ? 390 : g / 40 * 16);
        }
        mouse.mouseButtons = t % 4 == 2 ? 1 : 0;
        if (t % 151 == 0) raw[dik::Escape] = 0x80;
        if (t % 23 == 0) raw[dik::Return] = 0x80;
        break;
      }
      default: {  // random keys, motion and buttons
        std::memset(raw, 0, 256);
        for (uint8_t k : kStormKeys) raw[k] = rng_() % 3 == 0 ? 0x80 : 0;
        mouse.mouseDx = int8_t(int(rng_() % 81) - 40);
        mouse.mouseDy = int8_t(int(rng_() % 81) - 40);
        mouse.mouseButtons = uint8_t(rng_() % 4);
        break;
      }
    }
  }

 private:
  std::mt19937 rng_;
};

// Every option row's text shows its field's value (or the restore text of that value).
bool rowTextsMatch(std::string* bad) {
  const auto* settings = reinterpret_cast<const uint8_t*>(&raceSettings);
  for (int page = 0; page < PG_COUNT; ++page) {
    int count = 0;
    const RestoreEntry* restore = FE_PageRestore(page, &count);
    for (int row = 0; row < kPageRows; ++row) {
      const RowAction& a = kPageActions[page][row];
      if (a.kind != RA_CYCLE && a.kind != RA_COUNT_UP && a.kind != RA_CONDITIONS) continue;
      const uint8_t v = settings[a.field];
      const std::string shown = frontEndPages[page][row].value;
      bool ok = a.kind == RA_COUNT_UP ? shown == std::to_string(v) : v < a.count && shown == a.texts[v];
      for (int e = 0; e < count; ++e)
        if (restore[e].row == row && restore[e].value == v && shown == restore[e].text) ok = true;
      if (!ok) {
        *bad = std::to_string(page) + ":" + std::to_string(row) + " shows " + shown;
        return false;
      }
    }
  }
  return true;
}

int wipeOutObjects() {
  int n = 0;
  for (ObjectNode* node = activeObjects.head.next; node->object; node = node->next)
    n += node->object->draw == FE_WipeOutDraw;
  return n;
}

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
