// Car shadows and lights on the headless display: the glow fade by angle, the order of a
// beam's two glows, the spot light's life and update, the shadow's vertices, the glows drawn
// per set-up class and light state, and a car hidden in the frame.
#include "effects/shade.h"

#include <cmath>
#include <cstring>

#include "core/objects.h"
#include "display/lights.h"
#include "effects/conditions.h"
#include "effects/flare.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "effects/sparks.h"
#include "effects_scene.h"
#include "race/world.h"
#include "sim/vehicle.h"
#include "visual/visdraw.h"

namespace {

struct FadeCase {
  uint16_t carHeading, cameraHeading;
  bool forward;
  uint8_t alpha;
};
class GlowFade : public ::testing::TestWithParam<FadeCase> {
 protected:
  void SetUp() override { TRIG_Create(); }
  void TearDown() override { TRIG_Destroy(); }
};

TEST_P(GlowFade, FullFacingTheLightAndGoneAtNinetyDegrees) {
  const FadeCase c = GetParam();
  EXPECT_EQ(carLightFade(0xFF, c.carHeading, c.cameraHeading, c.forward), c.alpha);
}

INSTANTIATE_TEST_SUITE_P(
    Angles, GlowFade,
    ::testing::Values(FadeCase{0, 0x8000, true, 255},    // looking into the headlights
                      FadeCase{0, 0, true, 0},           // a headlight from behind
                      FadeCase{0, 0, false, 255},        // a tail light from behind
                      FadeCase{0, 0x8000, false, 0},     // a tail light from in front
                      FadeCase{0, 0x4000, false, 0},     // side on
                      FadeCase{0x1000, 0xF000, false, 180},  // 45 degrees: 255 x 0.707
                      FadeCase{0xF000, 0x1000, false, 180}));

class Shade : public EffectsScene {
 protected:
  void SetUp() override {
    EffectsScene::SetUp();
    std::memset(carSlots, 0, sizeof carSlots);
    std::memset(sparks, 0, sizeof sparks);
    sparkTop = 0;
    vehicleHandler = OBJ_Alloc();
    car = OBJ_AllocChild(vehicleHandler);
    car->type = OT_VEHICLE;
    car->position = Vec3{0, 0, 10};
    std::memset(car->typeArea, 0, sizeof(Vehicle));
    slot = &carSlots[0];
    slot->carObject = car;
    slot->halfWidth = 1.0f;
    slot->halfLength = 2.0f;
    slot->halfHeight = 0.6f;
    const float cx[4] = {-1, 1, 1, -1}, cz[4] = {-2, -2, 2, 2};
    for (int i = 0; i < 4; ++i) slot->corners[i] = CarCorner{cx[i], 0, cz[i], 0};
    simVehicle(car).slot = slot;
    carCount = 1;
    viewedCar = 0;
    shdInitialize(Vec3{0, 5.0f, 1.0f}, 6.0f, 1000.0f);
    ASSERT_NE(shdHandler, nullptr);
  }
  void TearDown() override {
    carLightRelease(slot);
    std::memset(carSlots, 0, sizeof carSlots);
    carCount = 0;
    vehicleHandler = nullptr;
    shdHandler = nullptr;
    sparkTop = 0;
    EffectsScene::TearDown();
  }
  // Glows drawn by one pass: each glow sets the world transform once.
  int glowsDrawn() {
    device->clear();
    beginFrame();
    device->clear();
    simVehicle(car).drawFlags = kCarDrawn | kCarDrawnShadow;
    shdDraw(shdHandler);
    endFrame();
    // One world transform for the shadow, one per glow, one per spark.
    return device->transformsSet(D3DTRANSFORMSTATE_WORLD);
  }
  WorldObject* car = nullptr;
  CarSlot* slot = nullptr;
};

TEST_F(Shade, TheHandlerKeepsTheDirectionNormalised) {
  const ShadeHandler& h = *reinterpret_cast<const ShadeHandler*>(shdHandler->typeArea);
  EXPECT_NEAR(h.direction.y, 5.0f / std::sqrt(26.0f), 1e-6f);
  EXPECT_FLOAT_EQ(h.a, 6.0f);
  EXPECT_EQ(shdHandler->renderCategory, RENDER_LAST);
  EXPECT_EQ(shdHandler->subtype, 0x403);
}

TEST_F(Shade, ASpotLightIsCreatedOnceFollowsTheCarAndIsReleased) {
  const uint32_t before = lightsInUse;
  carLightCreate(slot);
  Light* l = slot->carLight;
  ASSERT_NE(l, nullptr);
  carLightCreate(slot);
  EXPECT_EQ(slot->carLight, l);
  EXPECT_EQ(lightsInUse, before + 1);
  EXPECT_EQ(l->desc.dltType, uint32_t(D3DLIGHT_SPOT));
  EXPECT_FLOAT_EQ(l->desc.dcvColor.r, 10.0f);
  EXPECT_FLOAT_EQ(l->desc.dvRange, 50.0f);
  EXPECT_FLOAT_EQ(l->desc.dvAttenuation1, 1.0f);
  EXPECT_FLOAT_EQ(l->desc.dvTheta, 1.5f);
  car->angles[ANGLE_YR] = 0x4000;
  car->angles[ANGLE_XR] = 0;
  l->changed = 0;
  carLightUpdate(slot);
  EXPECT_NEAR(l->desc.dvDirection.x, 1.0f, 1e-6f);
  EXPECT_NEAR(l->desc.dvDirection.y, -1.0f, 1e-6f);  // sine(-0x4000)
  EXPECT_NEAR(l->desc.dvPosition.x, 10.0f, 1e-5f);
  EXPECT_NEAR(l->desc.dvPosition.y, 15.0f, 1e-5f);
  EXPECT_NEAR(l->desc.dvPosition.z, 10.0f, 1e-5f);
  EXPECT_EQ(l->changed, 1);
  carLightRelease(slot);
  EXPECT_EQ(slot->carLight, nullptr);
  EXPECT_EQ(lightsInUse, before);
  carLightRelease(slot);  // none: nothing
}

TEST_F(Shade, WithEveryLightTakenTheCarGoesWithoutAndItIsLogged) {
  while (LGT_Alloc()) {
  }
  carLightCreate(slot);
  EXPECT_EQ(slot->carLight, nullptr);
  EXPECT_TRUE(log.contains("! SHADE: No light for car 0."));
  LGT_FreeAll();
}

TEST_F(Shade, ADryRaceAfterANightRaceHasNoCarLights) {
  carSlots[1].slotIndex = 1;
  carCount = 2;
  RC_Night();
  EXPECT_NE(carSlots[0].carLight, nullptr);
  EXPECT_NE(carSlots[1].carLight, nullptr);
  flrRelease();
  const uint32_t inUse = lightsInUse;
  RC_Dry();
  EXPECT_EQ(carSlots[0].carLight, nullptr);
  EXPECT_EQ(carSlots[1].carLight, nullptr);
  EXPECT_EQ(lightsInUse, inUse - 2);
  flrRelease();
  carCount = 1;
}

TEST_F(Shade, TheShadowLiesOnTheGroundUnderTheCornersInOrder2310) {
  car->position = Vec3{5, 1.5f, 10};
  beginFrame();
  carDrawShadow(car);
  endFrame();
  const int order[4] = {2, 3, 1, 0};
  const float u[4] = {243, 243, 176, 176}, v[4] = {3, 37, 37, 3};
  for (int i = 0; i < 4; ++i) {
    const D3DLVERTEX& p = visVertexBuffer.lit[i];
    EXPECT_FLOAT_EQ(p.x, slot->corners[order[i]].x);
    EXPECT_FLOAT_EQ(p.z, slot->corners[order[i]].z);
    EXPECT_FLOAT_EQ(p.y, 1.5f + 0.04f);  // no track: the car's own height
    EXPECT_EQ(p.color >> 24, 0u);
    EXPECT_FLOAT_EQ(p.tu, u[i] / 256);
    EXPECT_FLOAT_EQ(p.tv, v[i] / 256);
  }
}

TEST_F(Shade, TheFartherGlowOfABeamIsDrawnFirst) {
  // The camera to the car's right: the right-hand glow (x = -halfWidth x a) is the farther.
  look(CameraView{20, 0, 10, 0, 0xC000, 0});
  beginFrame();
  carLightBeam(slot, 0xFFFF0000u, 0.6f, 0.2f, -1.0f, 0.2f, 0);
  D3DMATRIX world;
  ASSERT_EQ(VidCtrl.lpD3DDev2->getTransform(D3DTRANSFORMSTATE_WORLD, &world), DD_OK);
  endFrame();
  EXPECT_NEAR(world.m[3][0], 0.6f, 1e-5f);  // the nearer one last
  EXPECT_NEAR(world.m[3][2], 10.0f - 2.0f, 1e-5f);
  look(CameraView{-20, 0, 10, 0, 0x4000, 0});
  beginFrame();
  carLightBeam(slot, 0xFFFF0000u, 0.6f, 0.2f, -1.0f, 0.2f, 0);
  ASSERT_EQ(VidCtrl.lpD3DDev2->getTransform(D3DTRANSFORMSTATE_WORLD, &world), DD_OK);
  endFrame();
  EXPECT_NEAR(world.m[3][0], -0.6f, 1e-5f);
}

struct ClassCase {
  uint8_t setupClass;
  bool lights;
  uint8_t brake;
  int glows;  // left and right per beam call
};
class ShadeGlows : public Shade, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ShadeGlows, PerClassAndLightState) {
  const ClassCase c = GetParam();
  slot->setupClass = c.setupClass;
  slot->brakeTimer = c.brake;
  if (c.lights) carLightCreate(slot);
  viewedCar = 7;  // no sparks in this count
  EXPECT_EQ(glowsDrawn(), 1 + c.glows);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, ShadeGlows,
    ::testing::Values(ClassCase{0, false, 0, 0},   // dry, not braking: nothing
                      ClassCase{0, false, 5, 2},   // dry, braking: one brake beam
                      ClassCase{1, false, 5, 4},
                      ClassCase{0, true, 0, 6},    // headlights (two beams) and tail lights
                      ClassCase{1, true, 0, 8},
                      ClassCase{0, true, 3, 6},    // headlights and brake lights
                      ClassCase{1, true, 3, 8},
                      ClassCase{2, true, 3, 0}));  // no layout for another class

TEST_F(Shade, TheViewedCarDrawsItsSparksAndAHiddenCarNothing) {
  slot->corners[0].hits = 1;
  car->velocity = Vec3{0.1f, 0, 0};
  sparkEmit(slot);
  ASSERT_EQ(sparkLiveCount(), 3);
  EXPECT_EQ(glowsDrawn(), 1 + 3);
  EXPECT_EQ(simVehicle(car).drawFlags, 0);
  // Not drawn this frame (the own car in the in-car view): no shadow, glows or sparks.
  slot->brakeTimer = 5;
  device->clear();
  beginFrame();
  device->clear();
  simVehicle(car).drawFlags = 0;
  shdDraw(shdHandler);
  endFrame();
  EXPECT_EQ(device->transformsSet(D3DTRANSFORMSTATE_WORLD), 0);
}

}  // namespace
