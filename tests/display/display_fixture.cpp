#include "display_fixture.h"

#include "console/ctrlpanel.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/shell.h"
#include "display/d3dfuncs.h"
#include "display/lights.h"
#include "display/screens.h"
#include "platform/platform.h"
#include "platform/video.h"
#include "platform/window.h"
#include "support/testdata.h"

namespace {
intptr_t quietProc(plat::window::Handle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return plat::window::defWindowProc(w, m, wp, lp);
}
}  // namespace

void DisplayTest::SetUp() {
  plat::shutdown();
  plat::Options o;
  o.headless = true;
  o.dataDir = testDataDir();  // the render start-up loads the debug font
  ASSERT_TRUE(plat::init(o));
  plat::video::resetProfile();
  plat::video::resetSwitches();
  ASSERT_TRUE(plat::window::registerClass({"DisplayTest", quietProc}));
  mainWindow = plat::window::createWindow("DisplayTest", "Corvanta", 0, 0, 640, 480);
  ASSERT_NE(mainWindow, 0u);
  SYS_BeginLife();
  MEM_Init();
  Vid_ClearRecord();
  sceneBackground = SceneBackground{};
}

void DisplayTest::TearDown() {
  plat::device3d::setJournal(nullptr);
  if (background_) background_->release();
  background_ = nullptr;
  LGT_DestroyBuffers();
  EB_DestroyStatic();
  CP_Shutdown();  // the render start-up's debug font and its surface
  TRIG_Destroy();
  VidCtrl.initialised = 1;  // a display left half-built by a fatal stop is released too
  Vid_Release();
  EXPECT_EQ(plat::video::liveSurfaces(), 0);
  EXPECT_EQ(plat::video::liveDirectDraws(), 0);
  EXPECT_EQ(plat::device3d::liveObjects(), 0);
  if (mainWindow) plat::window::destroyWindow(mainWindow);
  mainWindow = 0;
  plat::video::resetProfile();
  plat::shutdown();
}

void DisplayTest::buildDisplay() {
  Vid_EnumCards();
  Vid_ScoreDrivers(VidCtrl.cards, VidCtrl.cardCount, &VidCtrl.chosenCard, &VidCtrl.chosenDriver, kCardCaps,
                   kPaletteCaps, kLightingCaps, kTextureCaps, kFilterCaps, kShadingCaps);
  Vid_Init(VidCtrl.cards, VidCtrl.chosenCard, VidCtrl.chosenDriver, 640, 480, 16);
}

void DisplayTest::startRender() {
  buildDisplay();
  SCR_Startup();
}

uint16_t DisplayTest::pixelAt(plat::video::Surface* s, uint32_t x, uint32_t y) {
  plat::video::SurfaceDesc d;
  d.dwSize = plat::video::kSurfaceDescSize;
  if (s->lock(nullptr, &d, plat::video::DDLOCK_WAIT) != DD_OK) return 0xDEAD;
  const uint16_t v = static_cast<const uint16_t*>(d.lpSurface)[size_t(y) * (d.lPitch / 2) + x];
  s->unlock();
  return v;
}

void DisplayTest::setBackground(float red, float green, float blue) {
  ASSERT_EQ(VidCtrl.lpD3D->createMaterial(&background_), DD_OK);
  D3DMATERIAL m{};
  m.dwSize = plat::device3d::kMaterialSize;
  m.diffuse = D3DCOLORVALUE{red, green, blue, 1.0f};
  ASSERT_EQ(background_->setMaterial(&m), DD_OK);
  uint32_t handle = 0;
  ASSERT_EQ(background_->getHandle(VidCtrl.lpD3DDev, &handle), DD_OK);
  ASSERT_EQ(VidCtrl.viewport2->setBackground(handle), DD_OK);
}
