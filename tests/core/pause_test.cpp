// Pause mode: the key toggles once per press, not while the console is open, and the
// callbacks follow each change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "core/input.h"
#include "core/pause.h"

namespace {

std::vector<std::string> calls;
void onPause() { calls.push_back("pause"); }
void onResume() { calls.push_back("resume"); }

class Pause : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    consoleOpen = 0;
    press(false);
    Pause_Init(dik::P, onPause, onResume);
  }
  void TearDown() override {
    Pause_Release();
    pauseEnabled = 0;
    paused = 0;
    consoleOpen = 0;
    press(false);
  }
  // One tick: the key scan with P held or not, then the tick's pause poll.
  static void press(bool held) {
    uint8_t raw[256] = {};
    raw[dik::P] = held ? 0x80 : 0;
    KeySnapshot snap{};
    INP_ScanKeys(KeyState, raw, snap);
    Pause_Poll();
  }
};

TEST_F(Pause, HoldingTheKeyTogglesOnceAndANewPressTogglesBack) {
  press(true);
  EXPECT_EQ(paused.load(), 1);
  press(true);
  press(true);
  EXPECT_EQ(paused.load(), 1) << "held: no second toggle";
  EXPECT_EQ(KeyState[dik::P], 0x81) << "the press is marked handled";
  press(false);
  press(true);
  EXPECT_EQ(paused.load(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"pause", "resume"}));
}

TEST_F(Pause, TheKeyDoesNothingWhileTheConsoleIsOpen) {
  consoleOpen = 1;
  press(true);
  EXPECT_EQ(paused.load(), 0);
  EXPECT_EQ(KeyState[dik::P], 1) << "left for the console";
  EXPECT_TRUE(calls.empty());
}

TEST_F(Pause, NothingBeforeInitialisation) {
  Pause_Release();
  press(true);
  EXPECT_EQ(paused.load(), 0);
}

TEST_F(Pause, InitClearsPausedAndReleaseResumes) {
  press(true);
  ASSERT_EQ(paused.load(), 1);
  Pause_Release();
  EXPECT_EQ(paused.load(), 0);
  EXPECT_EQ(calls.back(), "resume");
  Pause_Init(dik::P, nullptr, nullptr);
  paused = 1;  // the pause menu sets it directly
  Pause_Init(dik::P, nullptr, nullptr);
  EXPECT_EQ(paused.load(), 0) << "every race start begins unpaused";
}

TEST_F(Pause, TogglingWithoutCallbacksOnlyFlipsTheFlag) {
  Pause_Init(dik::P, nullptr, nullptr);
  Pause_Toggle();
  EXPECT_EQ(paused.load(), 1);
  Pause_Toggle();
  EXPECT_EQ(paused.load(), 0);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
