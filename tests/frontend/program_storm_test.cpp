// The storm through the whole game: the real front end built as the game builds it and drawn
// every tick (so its wipes run), left by START RACE or the attract countdown through its
// wipe-out and loading screen into a race, the race worked with its pause and race-over menus
// and the set-up editor (shown, hidden and saved through the console as a developer would),
// left again by EXIT or a tick budget, and back into a fresh front end; YES on the exit
// confirmation starts a fresh front end as a new run of the game would; a front end the storm
// has not left in 1500 ticks is left alone until its attract race starts. The wipes are drawn every
// tick, the whole frame every sixteenth. The input is the
// storms' mix of raw keys, repeats and clicks anywhere, through the keyboard scan the tick pump
// uses. Every tick: at most one list menu, the option texts matching the settings, the pointer
// inside its clamp, at most one wipe-out, the editor's fields in range, and the pause key's
// state and the sounds it pauses in step whenever no pause menu is open.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "console/console.h"
#include "core/input.h"
#include "core/pause.h"
#include "core/update.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "frontend/hotspots.h"
#include "frontend/mousepointer.h"
#include "frontend/racemenu.h"
#include "frontend/rmenu.h"
#include "net/lockstep.h"
#include "race/cameras.h"
#include "race/race_fixture.h"
#include "sim/seditor.h"
#include "storm.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTicksPerSeed = 5000;   // four seeds: 20 000 ticks in all
constexpr int kRaceBudget = 900;      // a race still running then is left as EXIT leaves it
constexpr int kFrontEndStorm = 1500;  // then the input goes quiet, so the attract race is due
constexpr int kFrontEndBudget = 3600; // a front end quiet for 2100 ticks and never left is a fault
constexpr int kDrawEvery = 16;        // a whole frame every sixteenth tick, menus and editor too

// The storm's keys and the set-up editor's, and P, the pause key.
std::vector<uint8_t> raceKeys() {
  std::vector<uint8_t> keys = kStormKeys;
  for (uint8_t k : {kKeyNextRow, kKeyPrevRow, kKeyNextSection, kKeyIncrement, dik::P}) keys.push_back(k);
  return keys;
}

class ProgramStorm : public TrackWorld, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    TrackWorld::SetUp();
    fs::copy(testDataDir(), root_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::memset(KeyState, 0, sizeof KeyState);
    for (ControlState& s : ControlStates) s = ControlState{};
    consoleOpen = 0;
    paused = 0;
    quitGame = 0;
    loopDone = 0;
    attractMode = 0;
    showKeysPicture = 0;
    netEnabled = 0;
    Snd_Init();
    FE_SetDefaults();
  }
  void TearDown() override {
    if (mainCamera.screen) startRaceTeardown();
    FE_Shutdown();
    Snd_Shutdown();
    std::memset(KeyState, 0, sizeof KeyState);
    paused = 0;
    loopDone = 0;
    quitGame = 0;
    TrackWorld::TearDown();
  }
  void input(Storm& storm, int t, PointerRecord* pointer) {
    storm.next(t, raw_, ControlStates[0], pointer);
    INP_ScanKeys(KeyState, raw_, currentKeys);
  }
  uint8_t raw_[256] = {};
};

// The wipes are drawn every tick, as a frame a tick draws them (they run in their drawing); the
// rest of the frame only every kDrawEvery ticks, to keep the storm's time in bounds.
void drawWipes() {
  std::vector<WorldObject*> wipes;
  for (ObjectNode* n = activeObjects.head.next; n && n->object; n = n->next)
    if (n->object->draw == FE_WipeInDraw || n->object->draw == FE_WipeOutDraw) wipes.push_back(n->object);
  for (WorldObject* o : wipes) o->draw(o);
}

// The front end's checks of one tick; false once one has failed.
bool frontEndHolds(int t) {
  int active = 0;
  for (const MenuContext* m : frontEndMenus) active += m && (m->active || m->openRequest);
  EXPECT_LE(active, 1) << "tick " << t;
  std::string bad;
  EXPECT_TRUE(rowTextsMatch(&bad)) << "tick " << t << ": " << bad;
  EXPECT_LE(wipeOutObjects(), 1) << "tick " << t;
  EXPECT_LT(raceSettings.carClass, 6) << "tick " << t;
  EXPECT_LT(raceSettings.track, 4) << "tick " << t;
  if (mousePointer) {
    const PointerRecord& p = *MOUSE_Record(mousePointer);
    EXPECT_TRUE(p.x >= 0 && p.x <= 610 && p.y >= 0 && p.y <= 450) << "tick " << t << ": " << p.x << "," << p.y;
  }
  for (const MenuContext* m : frontEndMenus) {
    if (!m) continue;
    for (int row = 0; row < m->rowCount; ++row) EXPECT_LE(std::strlen(m->page[row].value), 34u) << "tick " << t;
  }
  return !::testing::Test::HasFailure();
}

// The race's checks of one tick.
bool raceHolds(int t) {
  int inUse = 0;
  for (const MenuContext& m : menuContexts) inUse += m.inUse;
  EXPECT_LE(inUse, 1) << "tick " << t;
  EXPECT_FALSE(pauseMenu && raceOverMenu) << "tick " << t;
  // (Under the pause menu the P key still toggles the pause; once it has gone, the pause and the
  // sounds the key paused must agree.)
  if (!pauseMenu) {
    EXPECT_EQ(paused.load() & 1, soundPaused) << "tick " << t << ": the pause and its sounds";
  }
  MenuItem fx[kPauseRows], camera[kPauseRows];
  std::memcpy(fx, visualFxPage, sizeof fx);
  std::memcpy(camera, cameraPage, sizeof camera);
  RaceMenu_ShowSettings();
  for (int row = 0; row < kPauseRows; ++row) {
    EXPECT_STREQ(fx[row].value, visualFxPage[row].value) << "tick " << t;
    EXPECT_STREQ(camera[row].value, cameraPage[row].value) << "tick " << t;
  }
  if (sedCurrentEditor()) {
    EXPECT_LT(selectedRow, editorRowCount) << "tick " << t;
    EXPECT_LT(setupEditRecord, kSetupRecords) << "tick " << t;
    EXPECT_TRUE(editorScroll >= 0 && editorScroll <= maxScroll) << "tick " << t << ": " << editorScroll;
  }
  return !::testing::Test::HasFailure();
}

TEST_P(ProgramStorm, FrontEndsRacesMenusAndTheEditorHoldTogether) {
  Storm frontEndStorm(GetParam()), raceStorm(GetParam() * 7919u, raceKeys());
  int t = 0, frontEnds = 0, races = 0, attractRaces = 0, quits = 0, editorShown = 0, saves = 0;
  while (t < kTicksPerSeed) {
    // A front end, as FE_Start builds it, pumped as its loop pumps it.
    Snd_LoadSampleList(gameSampleList, SAMPLE_ENGINE);
    FE_BuildMainScreen();
    ++frontEnds;
    loopDone = 0;
    int wipeOuts = 0;
    for (int f = 0; !loopDone.load(); ++f, ++t) {
      ASSERT_LT(f, kFrontEndBudget) << "the front end is never left";
      const bool hadWipeOut = wipeOutObject != nullptr;
      if (f < kFrontEndStorm) {
        input(frontEndStorm, t, mousePointer ? MOUSE_Record(mousePointer) : nullptr);
      } else {  // no key, no motion, no button: the attract countdown runs out
        std::memset(raw_, 0, sizeof raw_);
        ControlStates[0].mouseDx = ControlStates[0].mouseDy = 0;
        ControlStates[0].mouseButtons = 0;
        INP_ScanKeys(KeyState, raw_, currentKeys);
      }
      FE_TickHook();
      if (f % kDrawEvery == 0)
        SCR_RenderAll(&activeScreens);
      else
        drawWipes();
      wipeOuts += !hadWipeOut && wipeOutObject != nullptr;
      ASSERT_TRUE(frontEndHolds(t));
    }
    EXPECT_LE(wipeOuts, 1);
    if (quitGame) {  // YES: a fresh run of the game
      ++quits;
      quitGame = 0;
      FE_Shutdown();
      Snd_FreeAll();
      continue;
    }
    EXPECT_EQ(wipeOuts, 1) << "a race is reached through the wipe-out";
    FE_LoadingScreen();
    FE_Shutdown();

    // The race, as the game main runs it, with the editor worked through the console.
    const bool attract = attractMode != 0;
    attractRaces += attract;
    ++races;
    startRaceSetup();
    ASSERT_NE(sedCurrentEditor(), nullptr);
    loopDone = 0;
    for (int r = 0; !loopDone.load(); ++r, ++t) {
      if (r == kRaceBudget) endRaceRequest = 1;
      ASSERT_LT(r, kRaceBudget + 100) << "the race is never left";
      input(raceStorm, t, nullptr);
      std::mt19937& random = raceStorm.random();
      if (random() % 120 == 0) {
        Con_Execute("sedActive");
        editorShown += sedCurrentEditor() && sedCurrentEditor()->visible;
      }
      if (random() % 700 == 0) {
        Con_Execute("sedSave");
        ++saves;
      }
      startRaceTick();
      if (r % kDrawEvery == 0) SCR_RenderAll(&activeScreens);
      ASSERT_TRUE(raceHolds(t));
    }
    endRaceRequest = 0;
    startRaceTeardown();
  }
  // The storm reached what it was meant to shake.
  EXPECT_GT(frontEnds, 1);
  EXPECT_GT(races, 0);
  EXPECT_GT(editorShown, 0);
  RecordProperty("frontEnds", frontEnds);
  RecordProperty("races", races);
  RecordProperty("attractRaces", attractRaces);
  RecordProperty("quits", quits);
  RecordProperty("saves", saves);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ProgramStorm, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
