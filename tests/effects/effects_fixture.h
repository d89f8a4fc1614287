// The world the effect modules run in without a display: the trig tables, a fresh object pool,
// the console table, a cleared message ring and a Screen of the test's own whose camera the
// test moves.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/maths.h"
#include "core/objects.h"
#include "core/random.h"
#include "display/screen.h"
#include "display/screens.h"
#include "support/exit_trap.h"

class EffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TRIG_Create();
    OBJ_ResetPool();
    OBJ_InitFreeList();
    Con_Initialise();
    messageLines = MessageRing{};
    consoleLine = 0;
    viewRandom = RandomGenerator{};
    screen = Screen{};
    other = Screen{};
    currentScreen = nullptr;
  }
  void TearDown() override {
    OBJ_FreeAll();
    currentScreen = nullptr;
    Con_Close();
    TRIG_Destroy();
  }
  // Runs a console line; the reply is the line it wrote.
  std::string console(const char* line) {
    Con_Execute(line);
    return consoleLines[consoleLine];
  }
  bool messaged(const char* text) const {
    for (const auto& line : messageLines.lines)
      if (std::strcmp(line, text) == 0) return true;
    return false;
  }

  Screen screen{};
  Screen other{};
  LogCapture log;
};
