// The in-race menus over a player race on the generated track 1: the pause menu and its pages,
// the race-over menu, Escape, restarts, the teardown with a menu open, the mirror and the
// network rules. The menus are worked through their handlers, the keys and the pointer of
// controller slot 0; the race is ticked by calling the race tick directly.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "audio/sound.h"
#include "core/input.h"
#include "core/pause.h"
#include "core/update.h"
#include "display/screen.h"
#include "display/d3dfuncs.h"
#include "display/d3dutils.h"
#include "display/screens.h"
#include "display/text2d.h"
#include "display/vidctrl.h"
#include "effects/skids.h"
#include "effects/smoke.h"
#include "frontend/hotspots.h"
#include "frontend/mousepointer.h"
#include "frontend/racemenu.h"
#include "net/lockstep.h"
#include "net/messages.h"
#include "race/cameras.h"
#include "race/race_fixture.h"
#include "support/shots.h"
#include "visual/visdraw.h"

namespace {

class RaceMenus : public TrackWorld {
 protected:
  void SetUp() override {
    TrackWorld::SetUp();
    copyFirstCircuit();
    copyData("sound\\engine.wav");
    FE_SetDefaultValues();
    raceSettings.vehicleCount = 2;
    std::memset(KeyState, 0, sizeof KeyState);
    for (ControlState& s : ControlStates) s = ControlState{};
    constexpr float kW = 8.0f / 256.0f, kH = 16.0f / 256.0f;
    for (FontGlyph& g : font_) g = FontGlyph{{{0, 0}, {kW, 0}, {kW, kH}, {0, kH}}};
    savedFont_ = rsysFonts[FONT_MAIN];
    rsysFonts[FONT_MAIN] = font_;
    paused = 0;
    attractMode = 0;
    startRaceSetup();
    Snd_Init();
    ASSERT_EQ(Snd_LoadSample("sound\\engine.wav", SAMPLE_ENGINE), 1);
    Snd_Play(SAMPLE_ENGINE, 0, 0, 0, -1, 1);
  }
  void TearDown() override {
    if (mainCamera.screen) startRaceTeardown();
    Snd_Shutdown();
    netEnabled = 0;
    Net_ResetMessages();
    paused = 0;
    // A test that loaded the fonts itself freed the saved table: its own stays.
    if (rsysFonts[FONT_MAIN] == font_) rsysFonts[FONT_MAIN] = savedFont_;
    std::memset(KeyState, 0, sizeof KeyState);
    TrackWorld::TearDown();
  }
  // One race tick with a fresh key press, released after it.
  void tap(uint8_t key) {
    KeyState[key] = 1;
    startRaceTick();
    KeyState[key] = 0;
  }
  // Race ticks until the menu is fully open; false after 40.
  static bool tickUntilOpen(const MenuContext* m) {
    for (int t = 0; t < 40; ++t) {
      if (m->animState == MENU_OPEN) return true;
      startRaceTick();
    }
    return m->animState == MENU_OPEN;
  }
  // Race ticks until the menu has gone (its owner freed); false after 40.
  static bool tickUntilGone(MenuContext* const& menu) {
    for (int t = 0; t < 40 && menu; ++t) startRaceTick();
    return menu == nullptr;
  }
  static bool engineRunning() { return (Snd_GetStatus(SAMPLE_ENGINE) & 1) != 0; }
  MenuContext* openPause() {
    tap(dik::Escape);
    EXPECT_NE(pauseMenu, nullptr);
    if (pauseMenu) {
      EXPECT_TRUE(tickUntilOpen(pauseMenu));
    }
    return pauseMenu;
  }
  static std::string value(const MenuItem* page, int row) { return page[row].value; }

  FontGlyph font_[kTdtGlyphs] = {};
  FontGlyph* savedFont_ = nullptr;
};

TEST_F(RaceMenus, EscapeOpensThePausedMenuWithItsOwnQuietPointer) {
  ASSERT_TRUE(engineRunning());
  tap(dik::Escape);
  ASSERT_NE(pauseMenu, nullptr);
  EXPECT_EQ(paused.load(), 1);
  EXPECT_FALSE(engineRunning());
  EXPECT_EQ(pauseMenu->page, pausePage);
  EXPECT_EQ(pauseMenu->rowCount, kPauseRows);
  EXPECT_EQ(pauseMenu->centreX, 320);
  EXPECT_EQ(pauseMenu->topY, 180);
  EXPECT_EQ(pauseMenu->texturePage, 2);
  // The padded EXIT is the widest label of the three pages and sets the width.
  uint16_t w = 0, h = 0;
  RSYS_TextExtent(pausePage[0].label, 1.0f, 1.0f, font_, &w, &h);
  EXPECT_EQ(pauseMenu->width, w);
  for (const MenuItem* page : {pausePage, visualFxPage, cameraPage})
    for (int row = page == pausePage ? 1 : 0; row < kPauseRows; ++row) {
      uint16_t lw = 0;
      RSYS_TextExtent(page[row].label, 1.0f, 1.0f, font_, &lw, &h);
      EXPECT_LT(lw, w) << page[row].label;
    }
  WorldObject* pointer = RaceMenu_Pointer(pauseMenu);
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(mousePointer, pointer);
  EXPECT_EQ(MOUSE_Record(pointer)->flags, 0);
  EXPECT_EQ(MOUSE_Record(pointer)->x, 320);
  EXPECT_EQ(MOUSE_Record(pointer)->y, 190);
  EXPECT_EQ(pointer->runWhilePaused, 1);
  // The cars stand still under the menu; the menu opens.
  const Vec3 before = carSlots[0].carObject->position;
  EXPECT_TRUE(tickUntilOpen(pauseMenu));
  EXPECT_EQ(std::memcmp(&before, &carSlots[0].carObject->position, sizeof before), 0);
  const int countdown = startCountdown;
  startRaceTick();
  EXPECT_EQ(startCountdown, countdown);
}

// Escape on the open menu closes it; until it has gone no second menu opens, and once it has the
// race resumes with the engine running again.
TEST_F(RaceMenus, EscapeClosesThePauseMenuAndResumesOnceItHasGone) {
  MenuContext* menu = openPause();
  ASSERT_NE(menu, nullptr);
  tap(dik::Escape);
  EXPECT_EQ(menu->openRequest, 0);
  tap(dik::Escape);  // closing: the race tick leaves it alone
  EXPECT_EQ(pauseMenu, menu);
  EXPECT_EQ(paused.load(), 1);
  int contexts = 0;
  for (const MenuContext& m : menuContexts) contexts += m.inUse;
  EXPECT_EQ(contexts, 1);
  ASSERT_TRUE(tickUntilGone(pauseMenu));
  EXPECT_EQ(paused.load(), 0);
  EXPECT_TRUE(engineRunning());
  EXPECT_EQ(mousePointer, nullptr);
  EXPECT_FALSE(menu->inUse);
  // The next Escape opens a fresh one.
  tap(dik::Escape);
  EXPECT_NE(pauseMenu, nullptr);
}

// Each row of the pause page, chosen by the pointer: where it goes and what it leaves.
struct PauseRowCase {
  int row;
  const MenuItem* page;  // the page shown after the choice (null: the menu closes)
  bool endsRace;
};
class PauseRows : public RaceMenus, public ::testing::WithParamInterface<PauseRowCase> {};

TEST_P(PauseRows, ThePointerChoosesARow) {
  const PauseRowCase& c = GetParam();
  MenuContext* menu = openPause();
  ASSERT_NE(menu, nullptr);
  PointerRecord* p = MOUSE_Record(RaceMenu_Pointer(menu));
  p->x = 320;
  p->y = static_cast<int16_t>(180 + c.row * 20 + 10);
  loopDone = 0;
  ControlStates[0].mouseButtons = 1;
  startRaceTick();
  ControlStates[0].mouseButtons = 0;
  startRaceTick();  // released: the handler runs (and an EXIT ends the race at once)
  startRaceTick();  // the pending page is taken
  if (c.page) {
    EXPECT_EQ(menu->page, c.page);
    EXPECT_EQ(menu->openRequest, 1);
  } else {
    EXPECT_EQ(menu->openRequest, 0);
  }
  EXPECT_EQ(raceConditions == 0, c.endsRace || raceSettings.conditions == 0);
  EXPECT_EQ(loopDone.load() != 0, c.endsRace);
  if (c.endsRace) {
    EXPECT_EQ(pauseMenu, menu);  // the menu stays until the teardown
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PauseRows,
                         ::testing::Values(PauseRowCase{0, pausePage, true}, PauseRowCase{1, nullptr, false},
                                           PauseRowCase{2, pausePage, false}, PauseRowCase{3, cameraPage, false},
                                           PauseRowCase{4, visualFxPage, false}, PauseRowCase{8, nullptr, false}));

TEST_F(RaceMenus, AClickOutsideTheRowsClosesTheMenu) {
  MenuContext* menu = openPause();
  ASSERT_NE(menu, nullptr);
  PointerRecord* p = MOUSE_Record(RaceMenu_Pointer(menu));
  p->x = 20;
  p->y = 20;
  ControlStates[0].mouseButtons = 1;
  startRaceTick();
  ControlStates[0].mouseButtons = 0;
  EXPECT_EQ(menu->openRequest, 0);
  EXPECT_TRUE(tickUntilGone(pauseMenu));
  EXPECT_EQ(paused.load(), 0);
}

// The keys: Down walks the pointer to a row, Return chooses it; VISUAL FX, then BACK.
TEST_F(RaceMenus, TheKeysWalkToVisualFxAndBack) {
  MenuContext* menu = openPause();
  ASSERT_NE(menu, nullptr);
  auto walkTo = [&](int row) {
    for (int n = 0; n < 12 && menu->currentRow != row; ++n) {
      if (menu->currentRow < row) tap(dik::Down);
      // The glide lands and the hover takes the row; a gliding pointer ignores Return.
      for (int t = 0; t < 40 && MOUSE_Record(RaceMenu_Pointer(menu))->glide; ++t) startRaceTick();
      startRaceTick();
    }
    return menu->currentRow == row;
  };
  ASSERT_TRUE(walkTo(4));  // the blank row 2 is skipped
  tap(dik::Return);
  startRaceTick();
  startRaceTick();
  EXPECT_EQ(menu->page, visualFxPage);
  ASSERT_TRUE(walkTo(8));
  tap(dik::Return);
  startRaceTick();
  startRaceTick();
  EXPECT_EQ(menu->page, pausePage);
}

// Every option row: the field it cycles, its texts in turn, and that no other row or field moves.
struct OptionCase {
  MenuItem* page;
  MenuHandler handler;
  int row;
  uint8_t RaceSettings::*field;
  std::vector<std::string> texts;  // from the default on, round to it
};
class OptionRows : public RaceMenus, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionRows, EachChoiceCyclesOneFieldAndItsText) {
  const OptionCase& c = GetParam();
  ASSERT_NE(openPause(), nullptr);
  const RaceSettings before = raceSettings;
  MenuItem pageBefore[kPauseRows];
  std::memcpy(pageBefore, c.page, sizeof pageBefore);
  EXPECT_EQ(value(c.page, c.row), c.texts[0]);
  const size_t n = c.texts.size();
  for (size_t i = 1; i <= n; ++i) {
    c.handler(nullptr, pauseMenu, c.row);
    EXPECT_EQ(value(c.page, c.row), c.texts[i % n]) << i;
    EXPECT_EQ(raceSettings.*c.field, (before.*c.field + i) % n) << i;
  }
  RaceSettings expected = before;
  EXPECT_EQ(std::memcmp(&expected, &raceSettings, sizeof expected), 0);
  for (int row = 0; row < kPauseRows; ++row) {
    EXPECT_STREQ(c.page[row].value, pageBefore[row].value) << row;
    EXPECT_STREQ(c.page[row].label, pageBefore[row].label) << row;
  }
  // One step alone changes that row and field only.
  c.handler(nullptr, pauseMenu, c.row);
  EXPECT_EQ(value(c.page, c.row), c.texts[1]);
  for (int row = 0; row < kPauseRows; ++row)
    if (row != c.row) {
      EXPECT_STREQ(c.page[row].value, pageBefore[row].value) << row;
    }
  RaceSettings now = raceSettings;
  now.*c.field = expected.*c.field = 0;
  EXPECT_EQ(std::memcmp(&expected, &now, sizeof now), 0);
}

std::vector<OptionCase> optionCases() {
  using RS = RaceSettings;
  return {
      {visualFxPage, RaceMenu_VisualFxHandler, 2, &RS::tyreSmoke, {"ON", "OFF"}},
      {visualFxPage, RaceMenu_VisualFxHandler, 3, &RS::skidMarks, {"OFF", "ON"}},
      {visualFxPage, RaceMenu_VisualFxHandler, 4, &RS::fogging, {"ON", "OFF"}},
      {cameraPage, RaceMenu_CameraHandler, 1, &RS::cameraType, {"DIRECTION", "MOTION", "FIRST PERSON"}},
      {cameraPage, RaceMenu_CameraHandler, 2, &RS::cameraDistance, {"NEAR", "MEDIUM", "FAR"}},
      {cameraPage, RaceMenu_CameraHandler, 3, &RS::cameraHeight, {"LOW", "MEDIUM", "HIGH"}},
      {cameraPage, RaceMenu_CameraHandler, 4, &RS::cameraMovement, {"SHORT DELAY", "LONG DELAY", "NO DELAY"}},
      {cameraPage, RaceMenu_CameraHandler, 5, &RS::rearView, {"ON IN REV GEAR", "OFF", "ON"}},
      {cameraPage, RaceMenu_CameraHandler, 6, &RS::focalLength, {"FISH-EYE", "NORMAL"}},
      {cameraPage, RaceMenu_CameraHandler, 7, &RS::cameraPivot, {"CENTRE", "IN-FRONT"}},
  };
}
INSTANTIATE_TEST_SUITE_P(Rows, OptionRows, ::testing::ValuesIn(optionCases()));

// The three default values above are cycled from their own start; the texts always follow the
// field, also when the field was left out of range.
TEST_F(RaceMenus, ThePagesShowTheSettingsTheyOpenWith) {
  raceSettings.cameraType = 2;
  raceSettings.tyreSmoke = 0;
  raceSettings.rearView = 7;  // out of range: 7 mod 3 is ON
  ASSERT_NE(openPause(), nullptr);
  EXPECT_EQ(value(cameraPage, 1), "FIRST PERSON");
  EXPECT_EQ(value(visualFxPage, 2), "OFF");
  EXPECT_EQ(value(cameraPage, 5), "ON");
  RaceMenu_CameraHandler(nullptr, pauseMenu, 5);
  EXPECT_EQ(raceSettings.rearView, 2);
  EXPECT_EQ(value(cameraPage, 5), "ON IN REV GEAR");
}

TEST_F(RaceMenus, TheCameraRowsDriveTheMainCamera) {
  ASSERT_NE(openPause(), nullptr);
  MenuContext* m = pauseMenu;
  Screen* main = mainCamera.screen;
  ASSERT_NE(main, nullptr);
  // CAMERA TYPE: MOTION 2, FIRST PERSON 0, DIRECTION 1.
  for (uint8_t mode : {2, 0, 1}) {
    RaceMenu_CameraHandler(nullptr, m, 1);
    EXPECT_EQ(mainCamera.mode, mode);
  }
  // Distance and height set the preset again, but not under FIRST PERSON.
  mainCamera.prevMode = 99;
  RaceMenu_CameraHandler(nullptr, m, 2);
  EXPECT_EQ(mainCamera.mode, 1);
  EXPECT_EQ(mainCamera.prevMode, 1);
  raceSettings.cameraType = 2;
  camSetMode(&mainCamera, 0);
  mainCamera.prevMode = 99;
  RaceMenu_CameraHandler(nullptr, m, 2);
  RaceMenu_CameraHandler(nullptr, m, 3);
  EXPECT_EQ(mainCamera.mode, 0);
  EXPECT_EQ(mainCamera.prevMode, 99);
  EXPECT_EQ(raceSettings.cameraDistance, 2);
  EXPECT_EQ(raceSettings.cameraHeight, 1);
  // CAMERA MOVEMENT: SHORT to LONG 4, to NO DELAY 2, to SHORT keeps 2 until the mode changes.
  main->chaseShift = 3;
  RaceMenu_CameraHandler(nullptr, m, 4);
  EXPECT_EQ(main->chaseShift, 4u);
  RaceMenu_CameraHandler(nullptr, m, 4);
  EXPECT_EQ(main->chaseShift, 2u);
  RaceMenu_CameraHandler(nullptr, m, 4);
  EXPECT_EQ(raceSettings.cameraMovement, 1);
  EXPECT_EQ(main->chaseShift, 2u);
  // REAR VIEW: OFF none, ON the race's view, ON IN REV GEAR none (the race tick switches it).
  for (bool drawn : {false, true, false}) {
    mirrorCamera.screen->renderCallback = Upd_RenderViewNoMesh;
    RaceMenu_CameraHandler(nullptr, m, 5);
    EXPECT_EQ(mirrorCamera.screen->renderCallback, drawn ? Upd_RenderView : nullptr);
  }
  // FOCAL LENGTH: NORMAL 0x3800, FISH-EYE 0x4800, each a new projection and the mode again.
  for (uint16_t fov : {0x3800, 0x4800}) {
    main->projectionChanged = 0;
    mainCamera.prevMode = 99;
    Matrix expected;
    D3D_SetProjection(&expected, 1.0f, 5000.0f, fov);
    RaceMenu_CameraHandler(nullptr, m, 6);
    EXPECT_EQ(defaultFov, fov);
    EXPECT_EQ(main->projectionChanged, 1);
    EXPECT_EQ(std::memcmp(&expected, &main->projection, sizeof expected), 0);
    EXPECT_EQ(mainCamera.prevMode, mainCamera.mode);
  }
}

TEST_F(RaceMenus, SmokeAndSkidMarksAreWipedWhenTurnedOn) {
  ASSERT_NE(openPause(), nullptr);
  struct Step {
    int row;
    const char* wiped;  // the log line of the wipe, or null
  };
  // TYRE SMOKE off (no wipe), on (wiped); SKIDMARKS on (wiped), off (no wipe).
  for (const Step& s : {Step{2, nullptr}, Step{2, "+ SMOKE: Scramming"}, Step{3, "+ SKIDS: Scramming"}, Step{3, nullptr}}) {
    log.clear();
    RaceMenu_VisualFxHandler(nullptr, pauseMenu, s.row);
    EXPECT_EQ(log.contains("+ SMOKE: Scramming"), s.wiped && std::string(s.wiped).find("SMOKE") != std::string::npos);
    EXPECT_EQ(log.contains("+ SKIDS: Scramming"), s.wiped && std::string(s.wiped).find("SKIDS") != std::string::npos);
  }
}

// FOGGING switches the display's fog only in rain and snow.
struct FogCase {
  uint8_t conditions;
  bool switches;
};
class Fogging : public RaceMenus, public ::testing::WithParamInterface<FogCase> {};

TEST_P(Fogging, SwitchesTheFogInRainAndSnowOnly) {
  ASSERT_NE(openPause(), nullptr);
  raceSettings.conditions = GetParam().conditions;
  VidCtrl.render.fogEnable = 7;
  VidCtrl.render.defaultsPending = 0;
  RaceMenu_VisualFxHandler(nullptr, pauseMenu, 4);
  EXPECT_EQ(raceSettings.fogging, 0);
  EXPECT_EQ(VidCtrl.render.fogEnable, GetParam().switches ? 0u : 7u);
  EXPECT_EQ(VidCtrl.render.defaultsPending, GetParam().switches ? 1u : 0u);
}
INSTANTIATE_TEST_SUITE_P(Conditions, Fogging,
                         ::testing::Values(FogCase{0, false}, FogCase{1, true}, FogCase{2, true}, FogCase{3, false}));

TEST_F(RaceMenus, RestartPutsTheRaceBackOnTheGridAndResumes) {
  for (int t = 0; t < 400; ++t) startRaceTick();
  ASSERT_LT(startCountdown, 300);
  MenuContext* menu = openPause();
  ASSERT_NE(menu, nullptr);
  carSlots[0].carObject->position.x += 50.0f;
  carSlots[0].lapCount = 3;
  RaceMenu_PauseHandler(nullptr, menu, 1);
  EXPECT_EQ(startCountdown, 300);
  EXPECT_EQ(raceRunning, 0);
  EXPECT_EQ(carSlots[0].lapCount, carSlots[1].lapCount);
  EXPECT_EQ(menu->openRequest, 0);
  ASSERT_TRUE(tickUntilGone(pauseMenu));
  EXPECT_EQ(paused.load(), 0);
  EXPECT_TRUE(engineRunning());
}

// The teardown stops the engine (its step "1") and later frees every object ("10a"): the
// menu's owner goes with them and leaves the engine stopped.
TEST_F(RaceMenus, TheTeardownFreesAnOpenMenuAndLeavesTheEngineStopped) {
  MenuContext* menu = openPause();
  ASSERT_NE(menu, nullptr);
  RaceMenu_PauseHandler(nullptr, menu, 0);
  startRaceTick();
  Snd_Stop(SAMPLE_ENGINE);
  OBJ_FreeAll();
  EXPECT_EQ(pauseMenu, nullptr);
  EXPECT_EQ(paused.load(), 0);
  EXPECT_FALSE(menu->inUse);
  EXPECT_EQ(mousePointer, nullptr);
  EXPECT_FALSE(engineRunning());
  startRaceTeardown();
  EXPECT_EQ(pauseMenu, nullptr);
}

TEST_F(RaceMenus, TheRaceOverMenuRunsOnWithoutPausing) {
  RaceMenu_OpenRaceOver();
  ASSERT_NE(raceOverMenu, nullptr);
  EXPECT_EQ(paused.load(), 0);
  EXPECT_FALSE(engineRunning());
  EXPECT_EQ(raceOverMenu->centreX, 310);
  EXPECT_EQ(raceOverMenu->topY, 350);
  EXPECT_EQ(raceOverMenu->rowCount, kRaceOverRows);
  EXPECT_EQ(MOUSE_Record(RaceMenu_Pointer(raceOverMenu))->y, 360);
  // The cars go on under it, and Escape opens no pause menu on top.
  const int countdown = startCountdown;
  ASSERT_TRUE(tickUntilOpen(raceOverMenu));
  EXPECT_LT(startCountdown, countdown);
  RaceMenu_OpenRaceOver();
  int contexts = 0;
  for (const MenuContext& m : menuContexts) contexts += m.inUse;
  EXPECT_EQ(contexts, 1);
  // Escape closes it as any list menu, with no pause menu opened in its place.
  tap(dik::Escape);
  EXPECT_EQ(pauseMenu, nullptr);
  EXPECT_EQ(raceOverMenu->openRequest, 0);
  ASSERT_TRUE(tickUntilGone(raceOverMenu));
  EXPECT_EQ(pauseMenu, nullptr);
  EXPECT_TRUE(engineRunning());
}

struct RaceOverCase {
  int row;
  bool endsRace;
};
class RaceOverRows : public RaceMenus, public ::testing::WithParamInterface<RaceOverCase> {};

TEST_P(RaceOverRows, ExitToMenuOrRaceAgain) {
  for (int t = 0; t < 400; ++t) startRaceTick();
  raceConditions = 2;
  RaceMenu_OpenRaceOver();
  ASSERT_NE(raceOverMenu, nullptr);
  ASSERT_TRUE(tickUntilOpen(raceOverMenu));
  PointerRecord* p = MOUSE_Record(RaceMenu_Pointer(raceOverMenu));
  p->x = 310;
  p->y = static_cast<int16_t>(350 + GetParam().row * 20 + 10);
  KeyState[dik::Return] = 1;
  startRaceTick();
  KeyState[dik::Return] = 0;
  loopDone = 0;
  startRaceTick();
  startRaceTick();
  EXPECT_EQ(loopDone.load() != 0, GetParam().endsRace);
  EXPECT_EQ(raceConditions, 2);  // only the pause menu's EXIT clears it
  if (GetParam().endsRace) {
    EXPECT_NE(raceOverMenu, nullptr);
  } else {
    EXPECT_GE(startCountdown, 290);
    EXPECT_TRUE(tickUntilGone(raceOverMenu));
  }
}
INSTANTIATE_TEST_SUITE_P(Rows, RaceOverRows, ::testing::Values(RaceOverCase{0, true}, RaceOverCase{1, false}));

TEST_F(RaceMenus, TheMenusAreNotDrawnIntoTheMirror) {
  MenuContext* menu = openPause();
  ASSERT_NE(menu, nullptr);
  WorldObject* owner = nullptr;
  for (WorldObject& o : objectPool)
    if (o.node && o.update == RaceMenu_PauseUpdate) owner = &o;
  ASSERT_NE(owner, nullptr);
  Screen* saved = currentScreen;
  for (Screen* s : {mirrorCamera.screen, mainCamera.screen}) {
    currentScreen = s;
    visVertexBuffer.screen[0].sx = -1.0f;
    RaceMenu_PauseRender(owner);
    // The panel's fill is the first thing the menu draws, from its top left corner.
    if (s == mirrorCamera.screen)
      EXPECT_EQ(visVertexBuffer.screen[0].sx, -1.0f);
    else
      EXPECT_NE(visVertexBuffer.screen[0].sx, -1.0f);
  }
  currentScreen = saved;
}

// A network race: the menus never pause or silence one machine, a restart is refused and
// leaving goes to every machine through the exit message.
TEST_F(RaceMenus, ANetworkRaceIsNeverPausedOnOneMachine) {
  netEnabled = 1;
  Net_ResetMessages();
  tap(dik::Escape);
  ASSERT_NE(pauseMenu, nullptr);
  EXPECT_EQ(paused.load(), 0);
  EXPECT_TRUE(engineRunning());
  ASSERT_TRUE(tickUntilOpen(pauseMenu));
  for (int t = 0; t < 300; ++t) startRaceTick();
  const int countdown = startCountdown;
  RaceMenu_PauseHandler(nullptr, pauseMenu, 1);  // RE-START RACE: nothing
  EXPECT_EQ(startCountdown, countdown);
  EXPECT_EQ(pauseMenu->openRequest, 1);
  const uint8_t posted = clientMessages.writeIndex.load();
  RaceMenu_PauseHandler(nullptr, pauseMenu, 0);  // EXIT: asks every machine
  EXPECT_EQ(endRaceRequest, 0);
  EXPECT_EQ(clientMessages.writeIndex.load(), uint8_t(posted + 1));
  EXPECT_EQ(clientMessages.entries[posted][0], GM_LOOP_EXIT_REQUEST);
  // A pause all machines took stays while the menu closes.
  paused = 1;
  RaceMenu_PauseHandler(nullptr, pauseMenu, 8);
  ASSERT_TRUE(tickUntilGone(pauseMenu));
  EXPECT_EQ(paused.load(), 1);
  paused = 0;
  // The race-over menu: RACE AGAIN refused, EXIT TO MENU asks every machine.
  RaceMenu_OpenRaceOver();
  ASSERT_NE(raceOverMenu, nullptr);
  RaceMenu_RaceOverHandler(nullptr, raceOverMenu, 1);
  EXPECT_EQ(raceOverMenu->openRequest, 1);
  EXPECT_EQ(startCountdown, countdown);
  RaceMenu_RaceOverHandler(nullptr, raceOverMenu, 0);
  EXPECT_EQ(endRaceRequest, 0);
  EXPECT_EQ(clientMessages.writeIndex.load(), uint8_t(posted + 2));
}

// The player's car finishes while the pause menu is open (in a network race the race runs on
// beneath it): the pause menu closes first and the race-over menu follows, never both at once.
class RaceEndsUnderThePauseMenu : public RaceMenus, public ::testing::WithParamInterface<bool> {};

TEST_P(RaceEndsUnderThePauseMenu, TheRaceOverMenuFollowsThePauseMenu) {
  netEnabled = GetParam() ? 1 : 0;
  Net_ResetMessages();
  ASSERT_NE(openPause(), nullptr);
  RaceMenu_OpenRaceOver();
  EXPECT_EQ(raceOverMenu, nullptr) << "not over the pause menu";
  ASSERT_NE(pauseMenu, nullptr);
  EXPECT_EQ(pauseMenu->openRequest, 0) << "the pause menu closes";
  for (int t = 0; t < 60 && !raceOverMenu; ++t) {
    startRaceTick();
    int inUse = 0;
    for (const MenuContext& m : menuContexts) inUse += m.inUse;
    ASSERT_LE(inUse, 1) << t;
    ASSERT_FALSE(pauseMenu && raceOverMenu) << t;
  }
  EXPECT_EQ(pauseMenu, nullptr);
  ASSERT_NE(raceOverMenu, nullptr);
  EXPECT_TRUE(tickUntilOpen(raceOverMenu));
  EXPECT_EQ(paused.load(), 0);
  EXPECT_EQ(mousePointer, RaceMenu_Pointer(raceOverMenu));
  EXPECT_NE(mousePointer, nullptr);
}

TEST_F(RaceMenus, ARaceOverMenuStillToComeGoesWithTheTeardown) {
  netEnabled = 1;
  ASSERT_NE(openPause(), nullptr);
  RaceMenu_OpenRaceOver();
  startRaceTeardown();
  EXPECT_EQ(pauseMenu, nullptr);
  netEnabled = 0;
  startRaceSetup();
  ASSERT_NE(openPause(), nullptr);
  RaceMenu_PauseHandler(nullptr, pauseMenu, 8);  // RETURN TO GAME
  ASSERT_TRUE(tickUntilGone(pauseMenu));
  EXPECT_EQ(raceOverMenu, nullptr) << "the last race's end opens nothing in this one";
}

INSTANTIATE_TEST_SUITE_P(Races, RaceEndsUnderThePauseMenu, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Network" : "Local"); });

// A game paused with P and then left through the pause menu resumes as P would resume it: the
// sounds the key paused play again and the next press pauses. Left by RETURN TO GAME or by the
// race's teardown (EXIT), the key's pause never carries over.
class KeyPauseThenMenu : public RaceMenus, public ::testing::WithParamInterface<bool> {};

TEST_P(KeyPauseThenMenu, LeavesTheKeysPauseAsTheKeyWould) {
  const bool byTeardown = GetParam();
  for (int t = 0; t < 5; ++t) startRaceTick();
  ASSERT_TRUE(engineRunning());
  tap(dik::P);
  ASSERT_EQ(paused.load(), 1);
  ASSERT_EQ(soundPaused, 1);
  EXPECT_FALSE(engineRunning());
  MenuContext* menu = openPause();
  ASSERT_NE(menu, nullptr);
  if (byTeardown) {
    startRaceTeardown();
    EXPECT_EQ(soundPaused, 0);
    EXPECT_EQ(paused.load(), 0);
    return;
  }
  RaceMenu_PauseHandler(nullptr, menu, 8);  // RETURN TO GAME
  ASSERT_TRUE(tickUntilGone(pauseMenu));
  EXPECT_EQ(paused.load(), 0);
  EXPECT_EQ(soundPaused, 0);
  EXPECT_TRUE(engineRunning());
  tap(dik::P);
  EXPECT_EQ(paused.load(), 1) << "the next press pauses";
  EXPECT_EQ(soundPaused, 1);
  EXPECT_FALSE(engineRunning());
  tap(dik::P);
  EXPECT_EQ(paused.load(), 0);
  EXPECT_TRUE(engineRunning());
}

INSTANTIATE_TEST_SUITE_P(Ways, KeyPauseThenMenu, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Teardown" : "ReturnToGame"); });

// The race-over menu over the race as the game draws it, with the generated fonts: the panel
// darkens the race behind it and the rows are drawn on it. The picture is kept for a look in
// the temporary folder as corvanta-race-over.pcx.
TEST_F(RaceMenus, TheRaceOverMenuOverTheRace) {
  pcxShotNumber = 0;
  std::filesystem::copy(std::filesystem::path(testDataDir()) / "Fonts", root_ / "Fonts",
                        std::filesystem::copy_options::recursive);
  RSYS_LoadFonts();
  ASSERT_NE(rsysFonts[FONT_MAIN], nullptr);
  for (int t = 0; t < 5; ++t) startRaceTick();
  SCR_RenderAll(&activeScreens);
  PCX_Screenshot();
  RaceMenu_OpenRaceOver();
  ASSERT_NE(raceOverMenu, nullptr);
  ASSERT_TRUE(tickUntilOpen(raceOverMenu));
  SCR_RenderAll(&activeScreens);
  PCX_Screenshot();
  const auto before = readShotPixels(root_ / "pict0000.pcx"), after = readShotPixels(root_ / "pict0001.pcx");
  ASSERT_EQ(before.size(), 640u * 480u);
  ASSERT_EQ(after.size(), before.size());
  // Inside the panel (rows at y 350 to 390 round x 310) the picture changes; far from it, not.
  int changedInside = 0, changedOutside = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool differs = before[size_t(y) * 640 + x] != after[size_t(y) * 640 + x];
      if (x > 240 && x < 380 && y > 345 && y < 395) changedInside += differs;
      if (y < 300) changedOutside += differs;
    }
  EXPECT_GT(changedInside, 1000);
  EXPECT_EQ(changedOutside, 0);
  std::filesystem::copy_file(root_ / "pict0001.pcx", std::filesystem::temp_directory_path() / "corvanta-race-over.pcx",
                             std::filesystem::copy_options::overwrite_existing);
}

// A storm of random keys, clicks and moves through both menus and their pages, with races
// restarted, left and set up again. Every tick: at most one in-race menu, the game paused
// exactly while the pause menu exists, and the option texts showing the settings.
TEST_F(RaceMenus, AStormOfInputKeepsTheMenusConsistent) {
  std::mt19937 random(24);
  const uint8_t keys[] = {dik::Escape, dik::Up, dik::Down, dik::Return, dik::Left, dik::Right};
  int races = 1, opened = 0, pages = 0;
  for (int t = 0; t < 4000; ++t) {
    std::memset(KeyState, 0, sizeof KeyState);
    if (random() % 4 == 0) KeyState[keys[random() % std::size(keys)]] = 1;
    ControlState& mouse = ControlStates[0];
    mouse.mouseDx = static_cast<int8_t>(int(random() % 41) - 20);
    mouse.mouseDy = static_cast<int8_t>(int(random() % 41) - 20);
    mouse.mouseButtons = random() % 6 == 0 ? 1 : 0;
    // A race ends only while it runs, so never under the pause menu.
    if (!pauseMenu && random() % 300 == 0) RaceMenu_OpenRaceOver();
    loopDone = 0;
    startRaceTick();
    if (loopDone.load()) {  // EXIT: the next race
      startRaceTeardown();
      startRaceSetup();
      ++races;
    }
    int inUse = 0;
    for (const MenuContext& m : menuContexts) inUse += m.inUse;
    ASSERT_LE(inUse, 1) << t;
    ASSERT_FALSE(pauseMenu && raceOverMenu) << t;
    ASSERT_EQ(paused.load(), pauseMenu ? 1 : 0) << t;
    opened += pauseMenu && pauseMenu->animState == MENU_OPEN;
    pages += pauseMenu && pauseMenu->page != pausePage;
    MenuItem fx[kPauseRows], camera[kPauseRows];
    std::memcpy(fx, visualFxPage, sizeof fx);
    std::memcpy(camera, cameraPage, sizeof camera);
    RaceMenu_ShowSettings();
    for (int row = 0; row < kPauseRows; ++row) {
      ASSERT_STREQ(fx[row].value, visualFxPage[row].value) << t;
      ASSERT_STREQ(camera[row].value, cameraPage[row].value) << t;
    }
  }
  EXPECT_GT(races, 1);
  EXPECT_GT(opened, 100);
  EXPECT_GT(pages, 20);
}

}  // namespace
