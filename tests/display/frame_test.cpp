// The frame with the display: a frame that ran a tick draws every screen (both devices in a
// scene, the clear, the default states) and flips; a frame without a tick neither draws nor
// flips; a lost display is skipped while inactive and restored once active.
#include <gtest/gtest.h>

#include "core/input.h"
#include "core/pause.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/d3dfuncs.h"
#include "display/screens.h"
#include "display_fixture.h"
#include "platform/video.h"

namespace {

namespace dd = plat::video;
namespace d3d = plat::device3d;

// Drives Upd_Frame by hand and judges each frame by what reached the display: the flip count, the
// journal of device calls, the log, and pixels read back from the surfaces. The fixture sets up
// one 640 by 480 screen with a green background, so a frame that was drawn shows by its colour.
// The timer callback is called directly through sample(), so each test decides whether a tick is
// waiting when the frame runs.
class FrameTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    startRender();
    appActive = 1;
    inputBuffering = 1;
    paused = 0;
    screen = SCR_Alloc(0);
    ASSERT_NE(screen, nullptr);
    D3D_SetupViewports(&screen->viewport1, &screen->viewport2, &screen->clearRect, 0, 0, 640, 480);
    screen->renderCallback = Upd_RenderViewNoMesh;
    // Full green in 5-6-5 pixels is 63 << 5 = 0x07E0, the value the pixel checks look for.
    setBackground(0.0f, 1.0f, 0.0f);
    sceneBackground.clearFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
  }
  void TearDown() override {
    inputBuffering = 0;
    appActive = 0;
    DisplayTest::TearDown();
  }
  static void sample() { Upd_TimerTick(0, 0, 0, 0, 0); }
  int count(d3d::CallRecord::Op op) const {
    int n = 0;
    for (const auto& r : journal) n += r.op == op;
    return n;
  }
  Screen* screen = nullptr;
};

TEST_F(FrameTest, AFrameWithATickClearsEveryScreenAndFlips) {
  // Attached after SetUp has built the display, so the counts below cover this one frame and not
  // the start-up.
  d3d::setJournal(&journal);
  const uint64_t flips = dd::flipCount();
  sample();
  Upd_Frame();
  EXPECT_EQ(dd::flipCount(), flips + 1);
  EXPECT_EQ(pixelAt(VidCtrl.primary, 320, 240), 0x07E0) << "the cleared back buffer is now in front";
  EXPECT_EQ(count(d3d::CallRecord::BeginScene), 2);
  EXPECT_EQ(count(d3d::CallRecord::EndScene), 2);
  EXPECT_EQ(count(d3d::CallRecord::Clear), 1);
  EXPECT_EQ(VidCtrl.render.defaultsPending, 0u);
  EXPECT_EQ(currentScreen, screen);
}

TEST_F(FrameTest, AFrameWithoutATickNeitherDrawsNorFlips) {
  d3d::setJournal(&journal);
  const uint64_t flips = dd::flipCount();
  Upd_Frame();
  EXPECT_EQ(dd::flipCount(), flips);
  EXPECT_TRUE(journal.empty());
}

TEST_F(FrameTest, ALostDisplayWaitsWhileInactiveAndIsRestoredOnceActive) {
  const uint64_t flips = dd::flipCount();
  dd::loseSurfaces();
  appActive = 0;
  sample();
  Upd_Frame();
  EXPECT_EQ(dd::flipCount(), flips);
  EXPECT_EQ(VidCtrl.primary->isLost(), DDERR_SURFACELOST);
  appActive = 1;
  sample();
  Upd_Frame();
  EXPECT_TRUE(log.contains("Attempting to Restore lost surfaces"));
  // The log positions are compared to prove the order of the restores, not just that each line was
  // written; the first check also proves that the video line is there at all.
  const int video = log.find("Video surface restored");
  const int mesh = log.find("Mesh Surfaces Restored");
  const int visuals = log.find("VIS Surfaces Restored");
  EXPECT_GE(video, 0);
  EXPECT_GT(mesh, video) << "the display, then the mesh's pages, then the visuals' pages";
  EXPECT_GT(visuals, mesh);
  EXPECT_EQ(VidCtrl.primary->isLost(), DD_OK);
  EXPECT_EQ(dd::flipCount(), flips + 1);
  EXPECT_EQ(pixelAt(VidCtrl.primary, 0, 0), 0x07E0);
}

TEST_F(FrameTest, AFailedRestoreSkipsTheFrame) {
  const uint64_t flips = dd::flipCount();
  dd::loseSurfaces();
  // appActive is still 1 from SetUp, so being inactive cannot explain the missing flip here; the
  // failed restore has to.
  dd::failNextRestore();
  sample();
  Upd_Frame();
  EXPECT_EQ(dd::flipCount(), flips);
  EXPECT_FALSE(log.contains("Video surface restored"));
}

}  // namespace
