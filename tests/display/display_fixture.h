// The smallest world the display modules run in: the headless platform, the game window, the
// memory watcher and a cleared VidCtrl; optionally the display built as the shell builds it and
// the render start-up. Whatever a test leaves (even after a fatal stop) is released at the end,
// and the end checks that no video or 3D object outlives it.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "display/vidctrl.h"
#include "platform/device3d.h"
#include "platform/video_profile.h"
#include "support/exit_trap.h"
#include "support/headless_display.h"

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Enumerates, scores with the shell's wanted capabilities and builds the display.
  void buildDisplay();
  // buildDisplay, then the render start-up.
  void startRender();
  // Runs f, expecting it to end the program through the fatal path; returns the exit code.
  template <typename F>
  int fatalCode(F f) {
    try {
      f();
    } catch (const ProcessExit& e) {
      return e.code;
    }
    return -1;
  }
  // The pixel at (x, y) of a 16-bit surface.
  static uint16_t pixelAt(plat::video::Surface* s, uint32_t x, uint32_t y);
  // A material of the given colour, made the background of viewport 2 (the scene lighting's
  // job once it exists).
  void setBackground(float red, float green, float blue);

  ExitTrap trap;
  LogCapture log;
  std::vector<plat::device3d::CallRecord> journal;

 private:
  plat::device3d::Material* background_ = nullptr;
};
