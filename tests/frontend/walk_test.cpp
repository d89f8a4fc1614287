// The whole program headless, worked by a --script file of tests/frontend/walks: the keys
// picture, the main screen, the set-up and option pages, the class selector, START RACE
// refusing an unavailable class, a race with its pause menu, the exit confirmation with NO and
// then YES, which ends the program through its normal exit. Every F12 of the walk must leave its screenshot, the pages'
// choices must be in the race settings, and the memory watcher must find everything released.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "audio/sound.h"
#include "core/input.h"
#include "core/objects.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/vidctrl.h"
#include "frontend/hotspots.h"
#include "frontend/rmenu.h"
#include "frontend/settings.h"
#include "platform/platform.h"
#include "support/exit_trap.h"
#include "support/testdata.h"

namespace fs = std::filesystem;

namespace {

class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("corvanta-walk-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(std::random_device{}()));
    fs::remove_all(root);
    fs::copy(testDataDir(), root, fs::copy_options::recursive);
    for (const auto& e : fs::directory_iterator(root))
      if (e.path().filename().string().rfind("pict", 0) == 0) fs::remove(e.path());
  }
  void TearDown() override {
    // A walk ends in the game's exit, which leaves the objects to the process's end; the next
    // walk in this process starts a fresh pool, so their own allocations (the flag's arrays) are
    // given back here first.
    OBJ_FreeAll();
    Int_Remove();
    INP_Release();
    Snd_Shutdown();
    Vid_Release();
    plat::shutdown();
    fs::remove_all(root);
  }
  int run(const std::string& script, int64_t ticks) {
    plat::shutdown();
    timerId = 0;
    plat::Options o;
    o.headless = true;
    o.ticks = ticks;
    o.dataDir = root.string();
    o.script = (fs::path(__FILE__).parent_path() / "walks" / script).string();
    EXPECT_TRUE(fs::exists(o.script)) << o.script;
    EXPECT_TRUE(plat::init(o));
    SYS_BeginLife();
    try {
      return WinMain(1, 0, "", 0);
    } catch (const ProcessExit& e) {
      return e.code;
    }
  }
  // Screenshots in the data folder; their numbers go on from the last one the process took.
  int shots() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(root)) {
      const std::string name = e.path().filename().string();
      n += name.rfind("pict", 0) == 0 && e.path().extension() == ".pcx";
    }
    return n;
  }
  fs::path root;
  ExitTrap trap;
  LogCapture log;
};

struct WalkCase {
  const char* script;
  int shots;
  uint8_t drag, laps, conditions, carClass;
};
class Walks : public Walk, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(Walks, EndByYesWithTheChoicesMade) {
  const WalkCase c = GetParam();
  quitGame = 0;
  showKeysPicture = 1;  // each walk starts as a fresh program, with the key-help picture
  // YES comes before tick 620; the tick limit only stops a walk gone astray.
  EXPECT_EQ(run(c.script, 1000), 0);
  EXPECT_EQ(quitGame, 1) << "ended by YES, not by the tick limit";
  EXPECT_EQ(shots(), c.shots);
  EXPECT_EQ(raceSettings.drag, c.drag) << "2: DRAG 110%";
  EXPECT_EQ(raceSettings.laps, c.laps);
  EXPECT_EQ(raceSettings.conditions, c.conditions);
  EXPECT_EQ(raceSettings.carClass, c.carClass);
  EXPECT_STREQ(raceSettings.playerName, "PLAYER 1");
  EXPECT_TRUE(log.contains("All memory released"));
}

INSTANTIATE_TEST_SUITE_P(Scripts, Walks,
                         ::testing::Values(WalkCase{"mouse.txt", 6, 2, 1, 1, 5}, WalkCase{"keys.txt", 2, 2, 5, 0, 0}),
                         [](const auto& info) { return std::string(info.param.script).substr(0, 4); });

// START RACE, the pause menu over the race (FOCAL LENGTH to NORMAL, RETURN TO GAME), the pause
// menu again and its EXIT, then YES on the main screen.
TEST_F(Walk, ARaceLeftThroughThePauseMenu) {
  quitGame = 0;
  showKeysPicture = 1;
  raceSettings.focalLength = 1;
  EXPECT_EQ(run("race.txt", 1800), 0);
  EXPECT_EQ(quitGame, 1) << "ended by YES, not by the tick limit";
  EXPECT_EQ(shots(), 3);
  EXPECT_EQ(raceSettings.focalLength, 0) << "FOCAL LENGTH: NORMAL";
  EXPECT_TRUE(log.contains("Pause Mode Initialised"));
  EXPECT_TRUE(log.contains("Result car 0 PLAYER 1: laps ")) << "the race was torn down with its results";
  EXPECT_TRUE(log.contains("All memory released"));
}

}  // namespace
