// The Screen pool and the render start-up: the order screens are taken and drawn in, the pool's
// limits, viewports and projection sent only on a change, the default render states in their
// order, the tick and render passes, the view rotations and the start-up values.
#include "display/screens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/maths.h"
#include "core/objects.h"
#include "display/d3dfuncs.h"
#include "display_fixture.h"

namespace {

namespace d3d = plat::device3d;

// The callbacks are plain function pointers and carry no state, so they report here through a
// shared log. Each entry holds the callback's name and the screen's index in the pool, found as s
// - screens: for &screens[31] the render callback adds "render 31". The order of the entries is
// the order of the calls.
std::vector<std::string> calls;
void cameraCb(Screen* s) { calls.push_back("camera " + std::to_string(s - screens)); }
void preCb(Screen* s) { calls.push_back("pre " + std::to_string(s - screens)); }
void renderCb(Screen* s) { calls.push_back("render " + std::to_string(s - screens)); }
void postCb(Screen* s) { calls.push_back("post " + std::to_string(s - screens)); }

class ScreensTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    // The log is shared by the whole file and outlives a test, so it is emptied before the pool is
    // set up again.
    calls.clear();
    startRender();
  }
  // A record counts when both its op and its a match. The viewport checks pass 1 or 2 as a, and
  // the projection checks pass the transform state, so a view or world transform would not be
  // counted.
  int count(d3d::CallRecord::Op op, uint32_t a) const {
    int n = 0;
    for (const auto& r : journal) n += r.op == op && r.a == a;
    return n;
  }
  // Takes a screen and gives it the logging render callback, so that a render pass leaves one
  // entry for it. A full pool gives null, which is passed on; the callers here take one to three
  // screens from a fresh pool of 32.
  Screen* drawn(uint8_t atEnd) {
    Screen* s = SCR_Alloc(atEnd);
    if (s) s->renderCallback = renderCb;
    return s;
  }
};

TEST_F(ScreensTest, TheRenderStartUpLeavesItsSettingsAndTheWholeDisplayViewports) {
  const VidCtrlRecord::RenderSettings& r = VidCtrl.render;
  EXPECT_EQ(r.defaultsPending, 1u);
  EXPECT_EQ(r.bilinearFiltering, 1u);
  EXPECT_EQ(r.perspectiveCorrection, 1u);
  EXPECT_EQ(r.gouraudShading, 1u);
  EXPECT_EQ(r.zEnable, 1u);
  EXPECT_EQ(r.fogEnable, 0u);
  EXPECT_EQ(r.specularEnable, 0u);
  EXPECT_EQ(r.shadingModeCache, 1u);
  // -1 equals neither 0 nor 1, so the first comparison with a real specular setting finds a
  // difference.
  EXPECT_EQ(r.specularCache, -1);
  EXPECT_EQ(r.alphaBlendCache, 1u);
  EXPECT_EQ(r.colorKeyCache, 0u);
  EXPECT_EQ(r.textureHandleCache, 0u);
  EXPECT_EQ(transparencySortMode, 1);
  EXPECT_EQ(VidCtrl.ebDesc.dwSize, 20u);
  EXPECT_EQ(VidCtrl.ebData.dwSize, 48u);
  // clearRect is a pointer and starts at the rectangle inside VidCtrl. Rendering a screen with
  // viewports of its own moves it to that screen's rectangle.
  EXPECT_EQ(VidCtrl.clearRect, &VidCtrl.startupClearRect);
  EXPECT_EQ(VidCtrl.startupClearRect.x2, 640);
  EXPECT_EQ(VidCtrl.startupClearRect.y2, 480);
  D3DVIEWPORT2 v2;
  ASSERT_EQ(VidCtrl.viewport2->getViewport2(&v2), DD_OK);
  EXPECT_EQ(v2.dwWidth, 640u);
  EXPECT_TRUE(log.contains("Initialising Screen Allocation"));
}

TEST_F(ScreensTest, AFreshPoolGivesTheLastScreenFirstAndRefusesTheThirtyThird) {
  EXPECT_EQ(SCR_Alloc(0), &screens[31]);
  EXPECT_EQ(SCR_Alloc(0), &screens[30]);
  // Two screens are already taken, so the loop starts at 2 and takes the other 30. The atEnd
  // argument chooses the place in the active list and has no bearing on how many can be taken.
  for (int i = 2; i < MAX_SCREENS; ++i) ASSERT_NE(SCR_Alloc(1), nullptr);
  EXPECT_EQ(SCR_Alloc(1), nullptr);
  // The free list works as a stack: index 7 goes on top and comes off at the next call.
  SCR_Free(&screens[7]);
  EXPECT_EQ(SCR_Alloc(0), &screens[7]) << "a freed screen is the next taken";
}

TEST_F(ScreensTest, ScreensAreDrawnInTheirListOrder) {
  Screen* main = drawn(0);
  // A zero argument puts a screen at the front of the active list and a nonzero one at the end.
  // Taking main, mirror, later with 0, 1, 0 gives main, then main mirror, then later main mirror.
  Screen* mirror = drawn(1);
  Screen* later = drawn(0);
  SCR_RenderAll(&activeScreens);
  const auto index = [](Screen* s) { return std::to_string(s - screens); };
  EXPECT_EQ(calls, (std::vector<std::string>{"render " + index(later), "render " + index(main),
                                             "render " + index(mirror)}));
  // The pass leaves currentScreen on the last screen it drew and does not reset it to null.
  EXPECT_EQ(currentScreen, mirror);
  calls.clear();
  SCR_Free(main);
  SCR_RenderAll(&activeScreens);
  EXPECT_EQ(calls, (std::vector<std::string>{"render " + index(later), "render " + index(mirror)}));
}

TEST_F(ScreensTest, FreeingAScreenNeverTakenDoesNothing) {
  drawn(0);
  // A fresh pool hands out index 31 first, so index 3 is still free here. Putting it on the free
  // list a second time would make it the next screen taken, in place of 30.
  SCR_Free(&screens[3]);
  SCR_RenderAll(&activeScreens);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(SCR_Alloc(0), &screens[30]) << "the free list is as it was";
}

TEST_F(ScreensTest, ViewportsAndProjectionAreSentOnlyWhenTheyChange) {
  Screen* s = drawn(0);
  D3D_SetupViewports(&s->viewport1, &s->viewport2, &s->clearRect, 0, 0, 640, 480);
  // The journal is attached after the viewports are set up, so the counts below cover the render
  // passes alone.
  d3d::setJournal(&journal);
  SCR_RenderAll(&activeScreens);
  SCR_RenderAll(&activeScreens);
  // Two passes with one send show that the second pass found nothing new for this screen.
  EXPECT_EQ(count(d3d::CallRecord::SetViewport, 1), 1);
  EXPECT_EQ(count(d3d::CallRecord::SetViewport, 2), 1);
  EXPECT_EQ(count(d3d::CallRecord::SetTransform, D3DTRANSFORMSTATE_PROJECTION), 1);
  EXPECT_EQ(VidCtrl.clearRect, &s->clearRect);

  journal.clear();
  // The flag forces a send although the matrix has the same values; code that edits the projection
  // in place has to raise it. It leaves the viewports alone and is cleared by the pass that acts
  // on it.
  s->projectionChanged = 1;
  SCR_RenderAll(&activeScreens);
  EXPECT_EQ(count(d3d::CallRecord::SetTransform, D3DTRANSFORMSTATE_PROJECTION), 1)
      << "the same matrix is sent again when flagged";
  EXPECT_EQ(count(d3d::CallRecord::SetViewport, 2), 0);
  EXPECT_EQ(s->projectionChanged, 0);

  journal.clear();
  // One flag covers both viewports, so each of the two is sent once more.
  s->viewportsChanged = 1;
  SCR_RenderAll(&activeScreens);
  EXPECT_EQ(count(d3d::CallRecord::SetViewport, 1), 1);
  EXPECT_EQ(count(d3d::CallRecord::SetViewport, 2), 1);
}

TEST_F(ScreensTest, TwoScreensSwitchViewportsAtEachOther) {
  Screen* a = drawn(0);
  Screen* b = drawn(1);
  D3D_SetupViewports(&a->viewport1, &a->viewport2, &a->clearRect, 0, 0, 640, 480);
  D3D_SetupViewports(&b->viewport1, &b->viewport2, &b->clearRect, 240, 10, 160, 60);
  d3d::setJournal(&journal);
  SCR_RenderAll(&activeScreens);
  SCR_RenderAll(&activeScreens);
  // With two screens the last viewports sent belong to the other screen each time, so every draw
  // sends its own again: 2 screens in 2 passes make 4. The projection follows the same rule.
  EXPECT_EQ(count(d3d::CallRecord::SetViewport, 2), 4);
  EXPECT_EQ(count(d3d::CallRecord::SetTransform, D3DTRANSFORMSTATE_PROJECTION), 4);
  D3DVIEWPORT2 v2;
  ASSERT_EQ(VidCtrl.viewport2->getViewport2(&v2), DD_OK);
  // The second screen was taken with atEnd set, so it is drawn last and its left edge of 240 is
  // what stays on the device.
  EXPECT_EQ(v2.dwX, 240u);
}

TEST_F(ScreensTest, TheDefaultRenderStatesGoInTheirOrderWhenPending) {
  // These three settings differ from the start-up values, so the expected list shows that the
  // states are read from VidCtrl.render: nearest filtering, flat shading and fog on.
  VidCtrl.render.bilinearFiltering = 0;
  VidCtrl.render.gouraudShading = 0;
  VidCtrl.render.fogEnable = 1;
  d3d::setJournal(&journal);
  EXPECT_EQ(SCR_DefaultRenderStates(), 1);
  std::vector<std::pair<uint32_t, uint32_t>> sent;
  // The journal also records other operations and other objects, so only render states sent to the
  // device are kept, in the order they were sent.
  for (const auto& r : journal)
    if (r.op == d3d::CallRecord::SetRenderState && r.object == VidCtrl.lpD3DDev2) sent.emplace_back(r.a, r.b);
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{22, D3DCULL_CCW},
                                                               {23, D3DCMP_LESSEQUAL},
                                                               {7, 1},
                                                               {14, 1},
                                                               {8, D3DFILL_SOLID},
                                                               {5, 0},
                                                               {6, 0},
                                                               {4, 1},
                                                               {17, D3DFILTER_NEAREST},
                                                               {2, D3DANTIALIAS_NONE},
                                                               {26, 0},
                                                               {28, 1},
                                                               {9, D3DSHADE_FLAT},
                                                               {13, 0xFFFFFFFF},
                                                               {27, 0}};
  EXPECT_EQ(sent, expected);
  // Sending the defaults clears the pending mark, which is why the second call below adds nothing
  // to the journal.
  EXPECT_EQ(VidCtrl.render.defaultsPending, 0u);
  journal.clear();
  SCR_DefaultRenderStates();
  EXPECT_TRUE(journal.empty()) << "nothing is sent until the defaults are pending again";
}

TEST_F(ScreensTest, TickCamerasRunInTheTickPassAndTheOthersAtRenderTime) {
  // Both go to the end of the list, so ticked comes before rendered in both passes.
  Screen* ticked = SCR_Alloc(1);
  Screen* rendered = SCR_Alloc(1);
  for (Screen* s : {ticked, rendered}) {
    s->cameraCallback = cameraCb;
    s->preRenderCallback = preCb;
    s->renderCallback = renderCb;
    s->postRenderCallback = postCb;
  }
  ticked->tickCamera = 1;
  const std::string t = std::to_string(ticked - screens), r = std::to_string(rendered - screens);
  // The walk runs the camera callback of the screen marked tickCamera and leaves the other
  // callbacks to rendering. Without the mark a screen's camera runs just before its own pre-render
  // callback, so no camera callback runs twice.
  SCR_WalkCallbacks(&activeScreens);
  EXPECT_EQ(calls, (std::vector<std::string>{"camera " + t}));
  calls.clear();
  SCR_RenderAll(&activeScreens);
  EXPECT_EQ(calls, (std::vector<std::string>{"pre " + t, "render " + t, "post " + t, "camera " + r,
                                             "pre " + r, "render " + r, "post " + r}));
}

TEST_F(ScreensTest, ATakenScreenLosesItsCallbacksAndGetsTheDefaultProjection) {
  Screen* s = SCR_Alloc(0);
  s->renderCallback = renderCb;
  s->camera.x = 12.0f;
  SCR_Free(s);
  Screen* again = SCR_Alloc(0);
  // The freed screen is the next one taken, so the checks below look at the same memory before and
  // after.
  ASSERT_EQ(again, s);
  EXPECT_EQ(again->renderCallback, nullptr);
  EXPECT_EQ(again->camera.x, 12.0f) << "the camera keeps what it held";
  Matrix expected;
  D3D_SetProjection(&expected, 1.0f, 5000.0f, 0x4000);
  // This compares bits and not near values, so the expected matrix has to come from the same
  // function with the same arguments.
  EXPECT_EQ(std::memcmp(again->projection.m, expected.m, sizeof expected.m), 0);
}

TEST_F(ScreensTest, TheViewAnglesBuildRotationsAboutYZAndX) {
  // The arguments are the x, y and z angles, while the results are stored as y in 0, z in 1 and x
  // in 2. 0x4000 is a quarter turn, with sine 1 and cosine 0, so a wrong sign or a swapped row
  // shows at once.
  SCR_SetViewAngles(0x4000, 0, 0);
  EXPECT_NEAR(screenViewRotations[2].m[1][2], 1.0f, 1e-6) << "x by a quarter turn: row 1 is (0, cos, sin, 0)";
  EXPECT_NEAR(screenViewRotations[2].m[2][1], -1.0f, 1e-6);
  // The y angle is zero here, so its cosine entry is 1.
  EXPECT_NEAR(screenViewRotations[0].m[0][0], 1.0f, 1e-6);
  SCR_SetViewAngles(0, 0x4000, 0x4000);
  EXPECT_NEAR(screenViewRotations[0].m[0][2], -1.0f, 1e-6) << "y: row 0 is (cos, 0, -sin, 0)";
  EXPECT_NEAR(screenViewRotations[0].m[2][0], 1.0f, 1e-6);
  EXPECT_NEAR(screenViewRotations[1].m[0][1], 1.0f, 1e-6) << "z: row 0 is (cos, sin, 0, 0)";
  EXPECT_NEAR(screenViewRotations[1].m[1][0], -1.0f, 1e-6);
  EXPECT_EQ(screenViewRotations[1].m[3][3], 1.0f);
}

}  // namespace
