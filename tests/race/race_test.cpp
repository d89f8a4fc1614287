// One race: the set-up and teardown orders, the running choices from race to race, who drives
// each car, the mirror, the attract timer and its camera cycle, Escape, the race's console
// commands and the draw distance of the two configurations. Races are set up on the generated
// tracks 1 and 3 and ticked by calling the race tick directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

#include "console/console.h"
#include "core/buildcfg.h"
#include "core/input.h"
#include "core/pause.h"
#include "frontend/racemenu.h"
#include "frontend/rmenu.h"
#include "core/shell.h"
#include "display/d3dfuncs.h"
#include "display/screens.h"
#include "race/geometry.h"
#include "race/cameras.h"
#include "race/drivers.h"
#include "race/race_fixture.h"
#include "visual/d3dmesh.h"

namespace {

class Race : public TrackWorld {
 protected:
  void SetUp() override {
    TrackWorld::SetUp();
    for (int track : {0, 2}) {
      copyData(kTrackMeshNames[track]);
      copyData(kTrackTextureNames[kTrackTextureOf[track]]);
    }
    copyData(kSetupFileName);
    savedConfig_ = buildConfig;
    buildConfig = &kDryBuild;
    std::memset(KeyState, 0, sizeof KeyState);
  }
  void TearDown() override {
    buildConfig = savedConfig_;
    pauseMenu = nullptr;
    consoleOpen = 0;
    std::memset(KeyState, 0, sizeof KeyState);
    TrackWorld::TearDown();
  }
  // An attract race as the front end's idle countdown leaves it, or a player race as START
  // RACE leaves it (car 0 on the keyboard), then the race's set-up.
  void setUp(bool player) {
    attractMode = player ? 0 : 1;
    attractTimer = player ? 0 : 3600;
    attractCameraTimer = player ? 0 : 450;
    std::snprintf(raceSettings.playerName, sizeof raceSettings.playerName, "PLAYER 1");
    startRaceSetup();
  }
  // The index of the first line equal to text at or after from; -1 when none.
  int line(const std::string& text, int from = 0) const {
    const auto& lines = log.lines();
    for (int i = from; i < int(lines.size()); ++i)
      if (lines[i] == text) return i;
    return -1;
  }
  // Ticks until the race asks to end, at most limit ticks; the ticks run.
  int tickUntilDone(int limit) {
    loopDone = 0;
    for (int t = 1; t <= limit; ++t) {
      startRaceTick();
      if (loopDone.load()) return t;
    }
    return -1;
  }
  const BuildConfig* savedConfig_ = nullptr;
};

TEST_F(Race, SetsUpAndTearsDownInOrder) {
  setUp(false);
  EXPECT_TRUE(raceWorldLoaded);
  EXPECT_NE(mainCamera.screen, nullptr);
  EXPECT_NE(mirrorCamera.screen, nullptr);
  // The mirror's preset leaves it running the chase looking backward.
  EXPECT_EQ(mirrorCamera.mode, kCamChase);
  EXPECT_EQ(mirrorCamera.headingOffset, 0x8000);
  EXPECT_EQ(mainCamera.screen->renderCallback, Upd_RenderView);
  EXPECT_EQ(mirrorCamera.screen->clearRect.x2, 400);
  EXPECT_GE(Con_FindCommand("frate"), 0);
  EXPECT_GE(Con_FindCommand("recspeed"), 0);
  ASSERT_NE(sunLight, nullptr);
  EXPECT_EQ(sunLight->changed, 1);
  EXPECT_FLOAT_EQ(sunLight->desc.dvRange, 1500.0f);
  // The world load's steps in their order.
  const int lanebase = log.find("lanebase 0 = ");
  const int car0 = line("Initialising car 0..");
  EXPECT_GE(lanebase, 0);
  EXPECT_GT(car0, lanebase);
  EXPECT_GT(line("Initialising car 1.."), car0);
  log.clear();
  startRaceTeardown();
  // The result lines, then "1" to "16" in order.
  const int result0 = log.find("Result car 0 PLAYER 1: laps");
  const int result1 = log.find("Result car 1 ");
  EXPECT_EQ(result0, 0);
  EXPECT_EQ(result1, 1);
  int at = result1;
  for (const char* step : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "10a", "11", "12", "13", "14",
                           "15", "16"}) {
    const int next = line(step, at + 1);
    EXPECT_GT(next, at) << step;
    at = next;
  }
  EXPECT_EQ(mainCamera.screen, nullptr);
  EXPECT_EQ(mirrorCamera.screen, nullptr);
  EXPECT_EQ(sunLight, nullptr);
  EXPECT_NE(meshState, MESH_LOADED);
  for (LaneNode* table : laneTables) EXPECT_EQ(table, nullptr);
}

TEST_F(Race, RunningChoicesOverEightRaces) {
  struct Expect {
    bool player;
    uint8_t carChoice, track, conditions;
  };
  raceSettings.carClass = 1;
  raceSettings.track = 0;
  raceSettings.conditions = 2;
  const Expect races[8] = {
      {false, 2, 0, 0}, {false, 3, 2, 1}, {false, 2, 0, 2}, {false, 3, 2, 3},
      {true, 1, 0, 2},  // the player's settings, whatever the rotation had come to
      {false, 2, 2, 1}, // after EXIT the next attract race runs in rain
      {false, 3, 0, 2}, {false, 2, 2, 3},
  };
  for (int r = 0; r < 8; ++r) {
    const Expect& e = races[r];
    setUp(e.player);
    EXPECT_EQ(raceCarChoice, e.carChoice) << r;
    EXPECT_EQ(raceTrack, e.track) << r;
    EXPECT_EQ(raceConditions, e.conditions) << r;
    if (e.player) {
      KeyState[dik::Escape] = 1;  // the pause menu, then its EXIT
      EXPECT_EQ(tickUntilDone(1), -1);
      ASSERT_NE(pauseMenu, nullptr);
      RaceMenu_PauseHandler(nullptr, pauseMenu, 0);
      EXPECT_EQ(tickUntilDone(1), 1);
    }
    startRaceTeardown();
  }
}

TEST_F(Race, AClassAboveFiveEndsTheRaceAfterSetUp) {
  raceSettings.carClass = 6;
  setUp(true);
  EXPECT_FALSE(raceWorldLoaded);
  EXPECT_EQ(laneTables[0], nullptr);
  log.clear();
  startRacePump();  // returns at once
  EXPECT_EQ(line("Shit happens"), 0);
  EXPECT_EQ(line("0"), 1);
  EXPECT_EQ(inputBuffering.load(), 0);
  startRaceTeardown();
  EXPECT_EQ(mainCamera.screen, nullptr);
}

struct DriverCase {
  const char* name;
  uint8_t isComputer, laneMode, pitStep, attract, autopilot, finishPlace;
  int8_t controller;
};
class Drivers : public Race, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(Drivers, TheControllerFollowsWhoDrives) {
  const DriverCase c = GetParam();
  setUp(true);
  CarSlot& s = carSlots[0];
  s.isComputer = c.isComputer;
  s.laneMode = c.laneMode;
  s.pitStep = c.pitStep;
  s.finishPlace = c.finishPlace;
  attractMode = c.attract;
  autopilot = c.autopilot;
  startRaceTick();
  EXPECT_EQ(simVehicle(s.carObject).controllerSlot, c.controller);
  EXPECT_EQ(setupEditRecord, s.setupClass + (c.autopilot ? kSetupComputerBase : 0));
  attractMode = autopilot = 0;
  startRaceTeardown();
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Drivers,
    ::testing::Values(DriverCase{"Player", 0, 0, 0, 0, 0, 0, 0}, DriverCase{"Computer", 1, 0, 0, 0, 0, 0, -1},
                      DriverCase{"PitLaneEarly", 0, 5, 4, 0, 0, 0, -1}, DriverCase{"PitLaneLeaving", 0, 5, 5, 0, 0, 0, 0},
                      DriverCase{"Overtaking", 0, 2, 0, 0, 0, 0, 0}, DriverCase{"Attract", 0, 0, 0, 1, 0, 0, -1},
                      DriverCase{"Autopilot", 0, 0, 0, 0, 1, 0, -1}, DriverCase{"Finished", 0, 0, 0, 0, 0, 3, -1}),
    [](const auto& i) { return std::string(i.param.name); });

struct MirrorCase {
  const char* name;
  uint8_t rearView, gear;
  bool drawn;
};
class Mirror : public Race, public ::testing::WithParamInterface<MirrorCase> {};

TEST_P(Mirror, IsDrawnByRearViewAndGear) {
  const MirrorCase c = GetParam();
  raceSettings.rearView = c.rearView;
  setUp(true);
  simVehicle(carSlots[0].carObject).gear = c.gear;
  // The car step keeps reverse only while the player holds back at a standstill in a running race.
  const ControlState held = ControlStates[0];
  if (c.gear == 0) {
    raceRunning = 1;
    ControlStates[0].axes[1] = 0xFF;
  }
  startRaceTick();
  EXPECT_EQ(mirrorCamera.screen->renderCallback != nullptr, c.drawn);
  ControlStates[0] = held;
  startRaceTeardown();
}
INSTANTIATE_TEST_SUITE_P(Settings, Mirror,
                         ::testing::Values(MirrorCase{"Off", 0, 0, false}, MirrorCase{"On", 1, 2, true},
                                           MirrorCase{"InReverse", 2, 0, true},
                                           MirrorCase{"InFirstGear", 2, 2, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// The mirror of a player race: its preset takes the previous race's field of view, and in
// reverse on the grid it looks back along the car from in front of it.
TEST_F(Race, TheMirrorLooksBackFromInFrontOfTheReversingCar) {
  raceSettings.rearView = 2;
  raceSettings.focalLength = 1;  // FISH-EYE: 0x4800 from this race's world load on
  defaultFov = 0x3800;
  setUp(true);
  Matrix narrow;
  D3D_SetProjection(&narrow, 1.0f, 5000.0f, 0x3800);
  EXPECT_EQ(std::memcmp(&narrow, &mirrorCamera.screen->projection, sizeof narrow), 0);
  EXPECT_EQ(defaultFov, 0x4800);
  raceRunning = 1;
  const ControlState held = ControlStates[0];
  ControlStates[0].axes[1] = 0xFF;
  simVehicle(carSlots[0].carObject).gear = 0;
  for (int t = 0; t < 60; ++t) startRaceTick();
  ControlStates[0] = held;
  ASSERT_EQ(mirrorCamera.screen->renderCallback, Upd_RenderView);
  const WorldObject* car = carSlots[0].carObject;
  const CameraView& m = mirrorCamera.screen->camera;
  EXPECT_NEAR(mathAngleDiff(car->angles[ANGLE_YR] + 0x8000, m.heading), 0, 0x100);
  // In front of the car: the forward direction points from the car to the mirror's eye.
  const float ahead = (m.x - car->position.x) * car->matrix.m[2][0] + (m.z - car->position.z) * car->matrix.m[2][2];
  EXPECT_NEAR(ahead, 10.0f + 2.0f, 0.5f);  // the distance 10.0 of FISH-EYE, and 2.0 for IN-FRONT
  startRaceTeardown();
  setUp(true);
  Matrix wide;
  D3D_SetProjection(&wide, 1.0f, 5000.0f, 0x4800);
  EXPECT_EQ(std::memcmp(&wide, &mirrorCamera.screen->projection, sizeof wide), 0) << "the next race's mirror";
  startRaceTeardown();
}

TEST_F(Race, TheAttractTimerEndsTheRaceAndCyclesTheCameras) {
  raceSettings.cameraType = 0;  // DIRECTION: mode 1
  setUp(false);
  EXPECT_EQ(mainCamera.mode, 1);
  attractTimer = 3600;
  for (int t = 1; t <= 450; ++t) startRaceTick();
  EXPECT_EQ(mainCamera.mode, 1);
  startRaceTick();  // the 451st
  EXPECT_EQ(mainCamera.mode, 7);
  const uint8_t cycle[] = {3, 8, 9, 4, 1};
  for (uint8_t mode : cycle) {
    const uint8_t before = mainCamera.mode;
    for (int t = 0; t < 240; ++t) startRaceTick();
    EXPECT_EQ(mainCamera.mode, before);
    startRaceTick();  // every 241 ticks
    EXPECT_EQ(mainCamera.mode, mode);
  }
  attractTimer = 3;
  EXPECT_EQ(tickUntilDone(10), 4);
  startRaceTeardown();
}

TEST_F(Race, OnTrackThreeTheCycleSkipsTheZoomedTracksideView) {
  raceCarChoice = 1;
  raceTrack = 2;
  setUp(false);
  camSetMode(&mainCamera, 9);
  attractTimer = 1000;
  attractCameraTimer = 0;
  startRaceTick();
  EXPECT_EQ(mainCamera.mode, 1);
  startRaceTeardown();
}

TEST_F(Race, EscapeEndsAnAttractRaceAndPausesAPlayerRace) {
  setUp(false);
  KeyState[dik::Escape] = 1;
  EXPECT_EQ(tickUntilDone(1), 1);
  EXPECT_EQ(KeyState[dik::Escape], 0x81);  // handled
  startRaceTeardown();

  raceConditions = 3;
  setUp(true);
  // With the console open or the pause menu up, Escape does nothing here.
  consoleOpen = 1;
  KeyState[dik::Escape] = 1;
  EXPECT_EQ(tickUntilDone(3), -1);
  consoleOpen = 0;
  MenuContext menu{};
  pauseMenu = &menu;
  EXPECT_EQ(tickUntilDone(3), -1);
  EXPECT_EQ(endRaceRequest, 0);
  pauseMenu = nullptr;
  // The pause menu opens and pauses; its EXIT ends the race at the next tick.
  EXPECT_EQ(tickUntilDone(1), -1);
  ASSERT_NE(pauseMenu, nullptr);
  EXPECT_EQ(paused.load(), 1);
  RaceMenu_PauseHandler(nullptr, pauseMenu, 0);
  EXPECT_EQ(tickUntilDone(3), 1);
  EXPECT_EQ(raceConditions, 0);
  startRaceTeardown();
  EXPECT_EQ(pauseMenu, nullptr);
  EXPECT_EQ(paused.load(), 0);
  EXPECT_EQ(raceConditions, 1);
}

// While paused the drivers stand still with their cars: a stop in the bay and a lane change
// take up where they were when the game resumes.
TEST_F(Race, PausedTicksRunNoDriver) {
  setUp(false);
  ASSERT_TRUE(lanesReady);
  raceRunning = 1;
  CarSlot& bay = carSlots[1];
  bay.laneMode = kLaneModePit;
  bay.pitStep = 4;
  bay.pitTimer = 50;
  CarSlot& passing = carSlots[0];
  aiSetLane(&passing, 2, kLaneModeOvertake, 0.01f);
  paused = 1;
  tickUntilDone(10);
  EXPECT_EQ(bay.pitStep, 4);
  EXPECT_EQ(bay.pitTimer, 50);
  EXPECT_FLOAT_EQ(passing.laneBlend, 1.0f);
  paused = 0;
  tickUntilDone(1);
  EXPECT_EQ(bay.pitTimer, 49);
  EXPECT_FLOAT_EQ(passing.laneBlend, 0.99f);
  startRaceTeardown();
}

struct CommandCase {
  const char* line;
  const char* reply;  // null: none
  uint8_t frameRate;
  float difficulty;
};
class RaceCommands : public Race, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(RaceCommands, SetTheirValueOrRefuse) {
  const CommandCase c = GetParam();
  setUp(true);
  targetFrameRate = 30;
  difficulty = 0.5f;
  log.clear();
  EXPECT_EQ(Con_Execute(c.line), 1);
  const std::vector<std::string> r = replies();
  if (c.reply) {
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], c.reply);
  } else {
    EXPECT_TRUE(r.empty());
  }
  EXPECT_EQ(targetFrameRate, c.frameRate);
  EXPECT_NEAR(difficulty, c.difficulty, 1e-6f);
  startRaceTeardown();
}
INSTANTIATE_TEST_SUITE_P(
    Lines, RaceCommands,
    ::testing::Values(CommandCase{"frate 5", "New frame rate OK", 5, 0.5f},
                      CommandCase{"frate 30", "New frame rate OK", 30, 0.5f},
                      CommandCase{"frate 31", "Invalid frame rate (range 5-30)", 30, 0.5f},
                      CommandCase{"frate fast", "Invalid frame rate (range 5-30)", 30, 0.5f},
                      CommandCase{"frate", nullptr, 30, 0.5f},
                      CommandCase{"diff 10", "New difficulty setting OK", 30, 0.0f},
                      CommandCase{"diff 1", "New difficulty setting OK", 30, 0.36f},
                      CommandCase{"diff 0", "Invalid difficulty setting (range 1-10)", 30, 0.5f},
                      CommandCase{"diff 11", "Invalid difficulty setting (range 1-10)", 30, 0.5f},
                      CommandCase{"diff -1", "Invalid difficulty setting (range 1-10)", 30, 0.5f},
                      CommandCase{"diff", nullptr, 30, 0.5f}));

TEST_F(Race, TheWetConfigurationDrawsLessInAPlayerRace) {
  buildConfig = &kWetBuild;
  setUp(true);
  EXPECT_EQ(meshDrawDistance, 12u);
  startRaceTeardown();
  setUp(false);
  EXPECT_EQ(meshDrawDistance, 24u);
  startRaceTeardown();
  buildConfig = &kDryBuild;
  setUp(true);
  EXPECT_EQ(meshDrawDistance, 24u);
  startRaceTeardown();
}

TEST_F(Race, TheHudCountdownStartsTheRaceBelow90) {
  setUp(true);
  int ticks = 0;
  while (!raceRunning && ticks < 400) {
    startRaceTick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 211);  // 300 down to 89
  EXPECT_EQ(startCountdown, 89);
  startRaceTeardown();
}

TEST_F(Race, TheUncalledRoutinesHandTheCarOverAndAdaptTheDrawDistance) {
  setUp(true);
  EXPECT_EQ(carSlots[0].isComputer, 0);
  EXPECT_EQ(startToggleAutopilot(), 1);
  EXPECT_EQ(autopilot, 1);
  EXPECT_EQ(carSlots[0].isComputer, 1);
  startToggleAutopilot();
  EXPECT_EQ(carSlots[0].isComputer, 0);
  startSelectCar(1);
  EXPECT_EQ(viewedCar, 1);
  EXPECT_EQ(carSlots[0].isComputer, 1);
  EXPECT_EQ(carSlots[1].isComputer, 0);
  mirrorCamera.screen->renderCallback = nullptr;
  startToggleMirror();
  EXPECT_EQ(mirrorCamera.screen->renderCallback, Upd_RenderView);
  camSetMode(&mainCamera, 1);
  targetFrameRate = 30;
  meshDrawDistance = 15;
  framesPerSecond = 20;
  startAdaptDrawDistance();
  EXPECT_EQ(meshDrawDistance, 14u);
  framesPerSecond = 33;
  startAdaptDrawDistance();
  EXPECT_EQ(meshDrawDistance, 15u);
  camSetMode(&mainCamera, 4);
  startAdaptDrawDistance();
  EXPECT_EQ(meshDrawDistance, 24u);
  startSetUnreadFlag();
  EXPECT_EQ(startUnreadFlag, 1);
  startClearUnreadFlag();
  EXPECT_EQ(startUnreadFlag, 0);
  autopilot = 0;
  startRaceTeardown();
}

}  // namespace
