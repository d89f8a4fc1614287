// The game main over the whole program, headless and worked by a --script file: quitting from
// the first front end, and a pass through an attract race and back. The log shows what ran and
// in which order; the tick count at the end shows which pictures waited for their key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/hotspots.h"
#include "frontend/rmenu.h"
#include "platform/timer.h"
#include "support/exit_trap.h"
#include "support/program.h"
#include "support/testdata.h"

namespace {

class GameMain : public ::testing::Test {
 protected:
  void SetUp() override {
    scriptPath = std::filesystem::temp_directory_path() /
                 ("corvanta_gamemain_" + std::to_string(::getpid()) + ".txt");
    quitGame = 0;
    showKeysPicture = 0;
  }
  void TearDown() override {
    endProgram();
    std::filesystem::remove(scriptPath);
  }
  int run(int64_t ticks, const std::string& script) {
    std::ofstream(scriptPath) << script;
    return runProgram({ticks, testDataDir(), scriptPath.string(), ""});
  }
  // Escape opens the exit confirmation, Down moves onto YES, Return takes it; then Space ends
  // the credits and again the ending. Ticks from `at`.
  static std::string quitAt(int at) {
    std::string s;
    const auto press = [&](int tick, const char* key) {
      s += std::to_string(at + tick) + " down " + key + "\n" + std::to_string(at + tick + 1) + " up " + key + "\n";
    };
    press(0, "Escape");
    press(30, "Down");
    press(50, "Return");
    press(kCreditsKey, "Space");
    press(kEndingKey, "Space");
    return s;
  }
  int count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : log.lines()) n += line.find(text) != std::string::npos;
    return n;
  }
  // Index of the first line that is exactly text, at or after from; -1 when none.
  int line(const std::string& text, int from = 0) const {
    const auto& lines = log.lines();
    for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i)
      if (lines[i] == text) return static_cast<int>(i);
    return -1;
  }
  static constexpr int kCreditsKey = 90, kEndingKey = 120;
  std::filesystem::path scriptPath;
  ExitTrap trap;
  LogCapture log;
};

TEST_F(GameMain, QuittingFromTheFirstFrontEndSkipsEveryRace) {
  constexpr int kQuit = 300;
  ASSERT_EQ(run(1500, quitAt(kQuit)), 0);
  EXPECT_EQ(quitGame, 1);
  EXPECT_EQ(count("Loading into sample 1 sample sound\\engine.wav"), 1);
  EXPECT_EQ(count("Loading into sample 8 sample sound\\winner.wav"), 1);
  EXPECT_EQ(count("Initialising car"), 0) << "no race was set up";
  // The credits waited for the first Space and the ending for the second: the program ended
  // right after it, long before either picture's own time-out.
  const uint64_t ended = plat::timer::periodsDelivered();
  EXPECT_GE(ended, uint64_t(kQuit + kEndingKey));
  EXPECT_LT(ended, uint64_t(kQuit + kEndingKey + 30));
  EXPECT_TRUE(log.contains("All memory released"));
}

TEST_F(GameMain, EveryPassLoadsTheSamplesAgainAfterTheRaceFreedThem) {
  // Idle in the front end until attract mode starts a race, Escape ends it, then quit from the
  // second front end.
  constexpr int kAttractOver = 1800 + 200, kQuit = kAttractOver + 200;
  const std::string escape = std::to_string(kAttractOver) + " down Escape\n" + std::to_string(kAttractOver + 1) + " up Escape\n";
  ASSERT_EQ(run(6000, escape + quitAt(kQuit)), 0);
  EXPECT_EQ(quitGame, 1);
  EXPECT_EQ(count("Initialising car 0"), 1) << "one race";
  const int freed = line("15");
  const int over = line("16", freed);
  ASSERT_GE(over, 0) << "the race was torn down";
  const int first = log.find("Loading into sample 1 sample sound\\engine.wav");
  ASSERT_GE(first, 0);
  EXPECT_LT(first, freed);
  const int again = log.find("Loading into sample 1 sample sound\\engine.wav", over);
  EXPECT_GT(again, over) << "the second front end has its samples again";
  EXPECT_GT(log.find("Loading into sample 8 sample sound\\winner.wav", again), again);
  EXPECT_EQ(count("Loading into sample 1 sample sound\\engine.wav"), 2);
  EXPECT_TRUE(log.contains("All memory released"));
}

}  // namespace
