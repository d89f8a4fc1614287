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

namespace {
intptr_t quietProc(plat::window::Handle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return plat::window::defWindowProc(w, m, wp, lp);
}
}  // namespace

void startHeadless(const std::string& dataDir, const char* windowClass) {
  plat::shutdown();
  plat::Options o;
  o.headless = true;
  o.dataDir = dataDir;
  ASSERT_TRUE(plat::init(o));
  plat::video::resetProfile();
  ASSERT_TRUE(plat::window::registerClass({windowClass, quietProc}));
  mainWindow = plat::window::createWindow(windowClass, "Corvanta", 0, 0, 640, 480);
  ASSERT_NE(mainWindow, 0u);
  SYS_BeginLife();
  MEM_Init();
  Vid_ClearRecord();
}

void buildHeadlessDisplay() {
  Vid_EnumCards();
  Vid_ScoreDrivers(VidCtrl.cards, VidCtrl.cardCount, &VidCtrl.chosenCard, &VidCtrl.chosenDriver, kCardCaps,
                   kPaletteCaps, kLightingCaps, kTextureCaps, kFilterCaps, kShadingCaps);
  Vid_Init(VidCtrl.cards, VidCtrl.chosenCard, VidCtrl.chosenDriver, 640, 480, 16);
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
