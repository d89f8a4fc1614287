/*
 * Brings up and takes down the headless world around each display test, and gives tests the means
 * to build the display, set a background and read pixels. Tests pick how far to go: buildDisplay
 * alone, or startRender, which adds the render start-up. TearDown frees what either may have left
 * before endHeadless closes the platform.
 */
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
#include "visual/zones.h"

void DisplayTest::SetUp() {
  // The render start-up loads the debug font from the data set.
  ASSERT_NO_FATAL_FAILURE(startHeadless(testDataDir(), "DisplayTest"));
  plat::video::resetSwitches();
  sceneBackground = SceneBackground{};
}

void DisplayTest::TearDown() {
  // Detached first, so the releases below are not recorded.
  plat::device3d::setJournal(nullptr);
  if (background_) background_->release();
  background_ = nullptr;
  LGT_DestroyBuffers();
  EB_DestroyStatic();
  CP_Shutdown();  // the render start-up's debug font and its surface
  MESH_FreeCones();  // and its view cones
  TRIG_Destroy();
  endHeadless();
}

void DisplayTest::buildDisplay() { buildHeadlessDisplay(); }

void DisplayTest::startRender() {
  buildDisplay();
  SCR_Startup();
}

uint16_t DisplayTest::pixelAt(plat::video::Surface* s, uint32_t x, uint32_t y) {
  plat::video::SurfaceDesc d;
  d.dwSize = plat::video::kSurfaceDescSize;
  if (s->lock(nullptr, &d, plat::video::DDLOCK_WAIT) != DD_OK) return 0xDEAD;
  // The pitch counts bytes, so it is halved to step in 16-bit pixels: with 1280, (105, 110) is
  // element 110 * 640 + 105 = 70505.
  const uint16_t v = static_cast<const uint16_t*>(d.lpSurface)[size_t(y) * (d.lPitch / 2) + x];
  s->unlock();
  return v;
}

// Call once per test, after startRender: background_ keeps one material for TearDown to release.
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
