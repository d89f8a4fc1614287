/*
 * Sets up and tears down what a display test needs around the display itself. endHeadless releases
 * the display and then runs finishHeadless, which counts live objects before the window and the
 * platform go.
 */
#include "support/headless_display.h"

#include <gtest/gtest.h>

#include "core/memory.h"
#include "core/shell.h"
#include "display/vidctrl.h"
#include "platform/device3d.h"
#include "platform/platform.h"
#include "platform/video.h"
#include "platform/video_profile.h"
#include "platform/window.h"

void startHeadless(const std::string& dataDir, const char* windowClass) {
  // A failed ASSERT leaves this function alone, so the caller has to check for it.
  ASSERT_TRUE(startHeadlessPlatform(dataDir, windowClass));
  mainWindow = plat::window::createWindow(windowClass, "Corvanta", 0, 0, 640, 480);
  ASSERT_NE(mainWindow, 0u);
  SYS_BeginLife();
  MEM_Init();
  Vid_ClearRecord();
}

void endHeadless() {
  VidCtrl.initialised = 1;  // a display left half-built by a fatal stop is released too
  Vid_Release();
  finishHeadless();
}

void finishHeadless() {
  EXPECT_EQ(plat::video::liveSurfaces(), 0);
  EXPECT_EQ(plat::video::liveDirectDraws(), 0);
  EXPECT_EQ(plat::device3d::liveObjects(), 0);
  if (mainWindow) plat::window::destroyWindow(mainWindow);
  mainWindow = 0;
  plat::video::resetProfile();
  plat::shutdown();
}
