// The light pool and the scene-lighting settings: start values, allocation and release, viewport
// membership by distance from the camera, lighting off and on, changed lights re-sent, the
// colour packing of ambient and fog, the background reaching the clear, and the release.
#include "display/lights.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "core/update.h"
#include "display/d3dfuncs.h"
#include "display/vidctrl.h"
#include "display_fixture.h"
#include "support/recording_device.h"
#include "visual/d3dmesh.h"

namespace {

// Runs the light pool against a RecordingDevice, which can be asked what viewport 2 holds and
// which description a light was last sent. A typical test takes a light, fills its desc, marks it
// changed and calls LGT_Update, the step that moves lights in or out of the viewport and sends
// descriptions. The outcome is then checked on both sides, the pool's own fields and the device's
// record. Draw distance, ring table and camera are globals, so the fixture saves or resets them
// around each test.
class LightTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    startRender();
    device = std::make_unique<RecordingDevice>();
    // viewDistanceSq() overwrites both of these globals, and TearDown puts them back so that later
    // tests cull with their usual distances.
    savedDrawDistance = meshDrawDistance;
    savedRings = meshRingDistSq;
    renderCamera = RenderCamera{};
  }
  void TearDown() override {
    meshDrawDistance = savedDrawDistance;
    meshRingDistSq = savedRings;
    // The recording device goes before the base class takes the display down, the reverse of the
    // order in SetUp.
    device.reset();
    DisplayTest::TearDown();
  }
  // Culls with this squared view distance.
  static void viewDistanceSq(float d2) {
    // The draw distance selects an entry of the ring table, so both must be set together for d2 to
    // become the limit that LGT_Update compares with.
    meshDrawDistance = 5;
    meshRingDistSq[5] = d2;
  }
  // A light of the type at (x, 0, 0) with the range, marked changed.
  static Light* takeLight(uint32_t type, float x, float range) {
    Light* l = LGT_Alloc();
    if (!l) return nullptr;
    l->desc.dltType = type;
    l->desc.dcvColor = D3DCOLORVALUE{1, 1, 1, 1};
    l->desc.dvPosition = D3DVECTOR{x, 0, 0};
    l->desc.dvDirection = D3DVECTOR{0, 0, 1};
    l->desc.dvRange = range;
    // Without this mark an update would have no reason to send a description that was edited after
    // allocation.
    l->changed = 1;
    return l;
  }
  // True when the pool's flag, the device's viewport list and the ACTIVE bit agree that the light
  // is on.
  bool shining(Light* l) const {
    return l->inViewport && device->inViewport2(l->light) && (l->desc.dwFlags & D3DLIGHT_ACTIVE);
  }
  // This is not the negation of shining(): a light on which the three records disagree is neither
  // shining nor dark, so a half-finished move fails either check.
  bool dark(Light* l) const {
    return !l->inViewport && !device->inViewport2(l->light) && !(l->desc.dwFlags & D3DLIGHT_ACTIVE);
  }

  std::unique_ptr<RecordingDevice> device;
  uint32_t savedDrawDistance = 0;
  std::array<float, kMeshRingCount> savedRings{};
};

TEST_F(LightTest, StartsWithThirtyTwoFreeLightsAndTheSettingsOfTheRenderStartUp) {
  const SceneLighting& s = sceneLighting;
  EXPECT_EQ(s.created, 1);
  EXPECT_EQ(s.ambientColour, 0u);
  EXPECT_EQ(s.ambientChanged, 1u);
  EXPECT_EQ(s.fogMode, uint32_t(D3DFOG_NONE));
  EXPECT_EQ(s.fogStart, 0.0f);
  EXPECT_EQ(s.fogEnd, 100.0f);
  EXPECT_EQ(s.fogDensity, 1.0f);
  EXPECT_EQ(s.fogColour, 0u);
  EXPECT_EQ(s.fogChanged, 1u);
  EXPECT_EQ(s.lightingOn, 1);
  EXPECT_EQ(lightsInUse, 0u);
  for (const Light& l : lightPool) {
    EXPECT_NE(l.light, nullptr);
    // D3DLIGHT2 is 80 bytes: size and type 8, colour 16, position and direction 24, seven floats
    // 28, flags 4.
    EXPECT_EQ(l.desc.dwSize, 80u);
    EXPECT_EQ(l.inUse, 0);
  }
  const D3DCOLORVALUE bg = device->background();
  EXPECT_EQ(bg.r + bg.g + bg.b + bg.a, 0.0f) << "viewport 2's background is the black material";
  EXPECT_TRUE(log.contains("Lighting Buffers Created"));
}

TEST_F(LightTest, AllocationStopsAtThirtyTwoAndAFreedLightIsTakenAgain) {
  Light* taken[MAX_LIGHTS];
  // The loop variable is a reference to the pointer, so each allocation is stored in the array.
  for (Light*& l : taken) {
    l = LGT_Alloc();
    ASSERT_NE(l, nullptr);
  }
  EXPECT_EQ(lightsInUse, MAX_LIGHTS);
  EXPECT_EQ(LGT_Alloc(), nullptr);
  // The slot is dirtied before it is freed, so the checks after the next allocation prove that old
  // state does not leak into a reused light.
  taken[7]->changed = 1;
  taken[7]->desc.dwFlags = D3DLIGHT_ACTIVE;
  LGT_Free(taken[7]);
  LGT_Free(taken[7]);  // a second free changes nothing
  EXPECT_EQ(lightsInUse, MAX_LIGHTS - 1);
  Light* again = LGT_Alloc();
  // The other slots are still in use, so the freed one is the sole candidate.
  EXPECT_EQ(again, taken[7]);
  EXPECT_EQ(again->changed, 0);
  EXPECT_EQ(again->desc.dwFlags, 0u);
  LGT_FreeAll();
  EXPECT_EQ(lightsInUse, 0u);
}

TEST_F(LightTest, FreeingTakesALightOutOfTheViewportOnlyWhenItIsThere) {
  Light* in = takeLight(D3DLIGHT_DIRECTIONAL, 0, 0);
  Light* out = takeLight(D3DLIGHT_POINT, 10, 0);
  // The point light gives 10 * 10 - 0 = 100, which is not below 0, while the directional light
  // ignores distance.
  viewDistanceSq(0);  // the point light is out of range
  LGT_Update();
  ASSERT_TRUE(shining(in));
  ASSERT_TRUE(dark(out));
  // The device refuses to delete a light that is not in the viewport, which would be fatal.
  EXPECT_EQ(fatalCode([&] { LGT_Free(out); }), -1);
  LGT_Free(in);
  EXPECT_FALSE(device->inViewport2(in->light));
  EXPECT_EQ(lightsInUse, 0u);
}

// The distance is laid along x from a camera at the origin. A positional light is in while
// distance squared minus range squared is below viewDistanceSq.
struct RangeCase {
  uint32_t type;
  float distance, range, viewDistanceSq;
  bool inViewport;
};
class LightRange : public LightTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(LightRange, ALightIsInTheViewportWhileItsRangeReachesTheViewDistance) {
  const RangeCase c = GetParam();
  viewDistanceSq(c.viewDistanceSq);
  Light* l = takeLight(c.type, c.distance, c.range);
  ASSERT_NE(l, nullptr);
  LGT_Update();
  EXPECT_EQ(l->inViewport, c.inViewport);
  EXPECT_EQ(device->inViewport2(l->light), c.inViewport);
  if (c.inViewport) {
    // This is the device's own copy, so ACTIVE must have been set before the description was sent,
    // not afterwards in the pool alone.
    const D3DLIGHT2 sent = device->lightDesc(l->light);
    EXPECT_EQ(sent.dwFlags & D3DLIGHT_ACTIVE, D3DLIGHT_ACTIVE) << "the description went with ACTIVE set";
    EXPECT_EQ(sent.dvPosition.x, c.distance);
    EXPECT_EQ(l->changed, 0);
  }
}

// The squares are subtracted one from the other; the reach is not squared as a whole. At distance
// 100 with range 10 the edge of the range is 90 away, and 90 * 90 = 8100 would pass a limit of
// 9000, yet the light stays out because 10000 - 100 = 9900.
INSTANTIATE_TEST_SUITE_P(
    Types, LightRange,
    ::testing::Values(RangeCase{D3DLIGHT_POINT, 100, 10, 9000, false},  // 10000 - 100 = 9900
                      RangeCase{D3DLIGHT_POINT, 90, 10, 9000, true},    // 8100 - 100 = 8000
                      RangeCase{D3DLIGHT_POINT, 100, 0, 10000, false},  // equal is out
                      RangeCase{D3DLIGHT_SPOT, 90, 10, 9000, true},
                      RangeCase{D3DLIGHT_PARALLELPOINT, 100, 10, 9000, false},
                      RangeCase{D3DLIGHT_DIRECTIONAL, 1e6f, 0, 0, true},  // always, while lighting is on
                      RangeCase{0, 0, 10, 9000, false}));                 // an unknown type stays out

TEST_F(LightTest, ALightThatLeavesTheRangeIsTakenOutAndComesBackWhenItReturns) {
  viewDistanceSq(9000);
  Light* l = takeLight(D3DLIGHT_POINT, 90, 10);
  LGT_Update();
  ASSERT_TRUE(shining(l));
  // The light has not moved: 90 - (-10) = 100, so the test value rises from 8000 to 9900 and
  // passes the limit of 9000.
  renderCamera.x = -10;  // now 100 away
  LGT_Update();
  EXPECT_TRUE(dark(l));
  EXPECT_EQ(l->changed, 0);
  renderCamera.x = 0;
  // Nobody marked the light changed again, so coming back into range must by itself switch the
  // light on at the device.
  LGT_Update();
  EXPECT_TRUE(shining(l));
  EXPECT_EQ(device->lightDesc(l->light).dwFlags & D3DLIGHT_ACTIVE, D3DLIGHT_ACTIVE);
}

TEST_F(LightTest, LightingOffEmptiesTheViewportAndOnFillsItAgainAtTheNextUpdate) {
  Light* sun = takeLight(D3DLIGHT_DIRECTIONAL, 0, 0);
  // At distance 0 with range 10 the test value is -100, below any limit that is not negative, so
  // this test need not set a view distance.
  Light* lamp = takeLight(D3DLIGHT_POINT, 0, 10);
  LGT_Update();
  ASSERT_TRUE(shining(sun));
  ASSERT_TRUE(shining(lamp));
  // Switching off just records the wish; the viewport is emptied by the next LGT_Update, which the
  // next check relies on.
  LGT_Disable();
  EXPECT_TRUE(shining(sun)) << "nothing changes before the update";
  LGT_Update();
  EXPECT_TRUE(dark(sun));
  EXPECT_TRUE(dark(lamp));
  LGT_Enable();
  LGT_Update();
  EXPECT_TRUE(shining(sun));
  EXPECT_TRUE(shining(lamp));
}

TEST_F(LightTest, AChangedLightIsSentOnlyWhileItIsInTheViewport) {
  Light* sun = takeLight(D3DLIGHT_DIRECTIONAL, 0, 0);
  LGT_Update();
  // The edit is made without setting changed, so the device must still hold the old red of 1.
  sun->desc.dcvColor = D3DCOLORVALUE{0.25f, 0.5f, 0.75f, 1};
  LGT_Update();
  EXPECT_EQ(device->lightDesc(sun->light).dcvColor.r, 1.0f) << "unchanged: not sent";
  sun->changed = 1;
  LGT_Update();
  EXPECT_EQ(device->lightDesc(sun->light).dcvColor.r, 0.25f);
  EXPECT_EQ(sun->changed, 0);

  LGT_Disable();
  LGT_Update();
  // The light is now out of the viewport, so even a marked edit must leave the device with the
  // 0.25 it was sent earlier.
  sun->desc.dcvColor.r = 0.125f;
  sun->changed = 1;
  LGT_Update();
  EXPECT_EQ(device->lightDesc(sun->light).dcvColor.r, 0.25f) << "out of the viewport: not sent";
}

struct ColourCase {
  float r, g, b, a;
  uint32_t packed;
};
class AmbientColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(AmbientColour, FloatsBecomeTruncatedBytesPackedAsARGB) {
  const ColourCase c = GetParam();
  // Cleared first so that the check below proves the setter raised it.
  sceneLighting.ambientChanged = 0;
  LGT_SetAmbientF(c.r, c.g, c.b, c.a);
  EXPECT_EQ(sceneLighting.ambientColour, c.packed);
  EXPECT_EQ(sceneLighting.ambientChanged, 1u);
  LGT_SetFogF(D3DFOG_LINEAR, 1, 2, 0.5f, c.r, c.g, c.b, c.a);
  EXPECT_EQ(sceneLighting.fogColour, c.packed);
}

INSTANTIATE_TEST_SUITE_P(Values, AmbientColour,
                         ::testing::Values(ColourCase{1, 128 / 255.0f, 0, 1, 0xFFFF8000},
                                           ColourCase{0.5f, 0.25f, 0.999f, 0, 0x007F3FFE},
                                           ColourCase{1.5f, -1, NAN, 2, 0xFFFF0000}));  // held to 0..1

// Uses no fixture, so these setters have to work without a display or a light pool.
TEST(SceneLightingSettings, AmbientAndFogBytesArePackedAndMarkedChanged) {
  LGT_SetAmbient(255, 128, 0, 255);
  EXPECT_EQ(sceneLighting.ambientColour, 0xFFFF8000u);
  EXPECT_EQ(sceneLighting.ambientRed, 255);
  EXPECT_EQ(sceneLighting.ambientAlpha, 255);
  sceneLighting.fogChanged = 0;
  LGT_SetFog(D3DFOG_EXP2, 10, 200, 0.25f, 1, 2, 3, 4);
  const SceneLighting& s = sceneLighting;
  EXPECT_EQ(s.fogMode, uint32_t(D3DFOG_EXP2));
  EXPECT_EQ(s.fogStart, 10.0f);
  EXPECT_EQ(s.fogEnd, 200.0f);
  EXPECT_EQ(s.fogDensity, 0.25f);
  // The arguments come as red 1, green 2, blue 3, alpha 4, but alpha is packed into the top byte.
  EXPECT_EQ(s.fogColour, 0x04010203u);
  EXPECT_EQ(s.fogChanged, 1u);
}

TEST_F(LightTest, TheBackgroundColourAndClearFlagsReachTheClear) {
  LGT_SetBackground(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 255, 0, 0, 0);
  EXPECT_EQ(sceneBackground.clearFlags, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  EXPECT_EQ(sceneBackground.red, 255);
  // The comparison is exact, and 255 * 0.00392157f lands slightly above 1, so the same product
  // must be written here; 1.0f would fail.
  EXPECT_EQ(device->background().r, 255 * 0.00392157f);
  D3D_Clear(VidCtrl.clearRect, sceneBackground.clearFlags);
  // Full red in 5-6-5 is 31 << 11 = 0xF800; the blue below is 31 = 0x001F.
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 320, 240), 0xF800);

  LGT_SetBackgroundF(D3DCLEAR_TARGET, 0, 0, 1, 1);
  EXPECT_EQ(sceneBackground.clearFlags, D3DCLEAR_TARGET);
  EXPECT_EQ(sceneBackground.blue, 255);
  EXPECT_EQ(sceneBackground.alpha, 255);
  D3D_Clear(VidCtrl.clearRect, sceneBackground.clearFlags);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 320, 240), 0x001F);
}

TEST_F(LightTest, DestroyingFreesEveryLightAndReleasesTheDeviceObjectsOnce) {
  // One light is left in the viewport on purpose, so the release also has to cope with a light
  // that is still in use and shining.
  Light* sun = takeLight(D3DLIGHT_DIRECTIONAL, 0, 0);
  LGT_Update();
  ASSERT_TRUE(shining(sun));
  LGT_DestroyBuffers();
  EXPECT_EQ(lightsInUse, 0u);
  for (const Light& l : lightPool) EXPECT_EQ(l.light, nullptr);
  EXPECT_EQ(backgroundMaterial, nullptr);
  EXPECT_EQ(LGT_Alloc(), nullptr) << "no light without the pool";
  EXPECT_TRUE(log.contains("Lighting Buffers Destroyed"));
  // The first release has already logged its line, so the log is emptied to show that the second
  // call finds nothing to do.
  log.clear();
  LGT_DestroyBuffers();
  EXPECT_FALSE(log.contains("Lighting Buffers Destroyed"));
}

}  // namespace
