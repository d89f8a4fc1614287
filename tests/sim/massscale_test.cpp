// A heavier set-up with its springs, dampers and wheel inertias scaled by the same power of two
// and its turn per unit of torque divided by it drives bit for bit as the light one: the same
// path, wheel spin, skid levels and skid marks. The shipped records are the light car's (mass
// 110) scaled by 8.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/random.h"
#include "effects/skids.h"
#include "effects/smoke.h"
#include "frontend/settings.h"
#include "physics_fixture.h"
#include "setups.h"

namespace {

constexpr uint32_t kHeavy = 9, kLight = 10;

// The values of a computer record with its mass and every force of it divided by k.
SetupValues lightened(float k) {
  SetupValues v = classSetup(0, true);
  v.mass /= k;
  for (WheelSetupValues* w : {&v.front, &v.rear}) {
    w->spring /= k;
    w->damper /= k;
    w->inertia /= k;
  }
  for (float& a : v.angularResponse) a *= k;
  return v;
}

struct Tick {
  Vec3 position, velocity;
  float spin[3][3];
  float engineSpeed;
  float spinRate[4];
  uint16_t skidLevel[4];
  bool marking[4];
};

class MassScale : public PhysicsWorld {
 protected:
  void SetUp() override {
    PhysicsWorld::SetUp();
    addGround(0);
    load();
    raceRunning = 1;
    viewedCar = 0;
    mainCamera.mode = 1;
    saved = raceSettings;
    raceSettings.skidMarks = 1;
    raceSettings.tyreSmoke = 1;
  }
  void TearDown() override {
    raceSettings = saved;
    raceRunning = 0;
    PhysicsWorld::TearDown();
  }
  RaceSettings saved{};

  // Car 0 with record r: settled, sent rolling at 1.6 a tick and braked hard (the wheels lock and
  // mark the road), then full throttle on full lock.
  std::vector<Tick> drive(uint32_t r) {
    skdInitialize(64);
    smkInitialize();
    simRandom.state = 7;
    WorldObject* car = makeCar(0, {30, 1, 4});
    sedApplySetup(car, r);
    Vehicle& v = simVehicle(car);
    v.controllerSlot = -1;
    CarSlot& s = carSlots[0];
    s.slipstreamFactor = 1;
    s.laneMode = 5;
    s.brakeLevel = 0.5f;
    std::vector<Tick> trace;
    for (int i = 0; i < 75; ++i) {
      if (i == 30) car->velocity = {0, 0, 1.6f};
      s.speedCap = i < 50 ? 0 : 3.0f;
      s.steerCommand = i < 50 ? 0 : (128 << 7);
      s.slipstreamFactor = 1;
      simStepCar(car);
      Tick t{};
      t.position = car->position;
      t.velocity = car->velocity;
      std::memcpy(t.spin, v.spin.m, sizeof t.spin);
      t.engineSpeed = v.engineSpeed;
      for (int w = 0; w < 4; ++w) {
        t.spinRate[w] = v.wheels[w].spinRate;
        t.skidLevel[w] = v.wheels[w].skidLevel;
        t.marking[w] = v.wheels[w].skidder != nullptr;
      }
      trace.push_back(t);
    }
    colRemoveObject(car);
    OBJ_Free(car);
    skdRelease();
    smkRelease();
    return trace;
  }
};

TEST_F(MassScale, TheShippedRecordIsTheLightCarScaled) {
  const SetupValues heavy = classSetup(0, true), light = lightened(8);
  EXPECT_EQ(light.mass, 110.0f);
  EXPECT_EQ(heavy.mass, 880.0f);
  EXPECT_EQ(heavy.rear.spring, 8 * light.rear.spring);
  EXPECT_EQ(heavy.front.inertia, 8 * light.front.inertia);
  EXPECT_EQ(heavy.gearTorque[2], light.gearTorque[2]);  // torque acts through the inertia
}

TEST_F(MassScale, AHeavierCarScaledAlikeDrivesAndSkidsTheSame) {
  const std::vector<uint8_t> light = writeSetupRecord(lightened(8));
  std::memcpy(SetupTable[kLight], light.data(), light.size());
  const std::vector<Tick> a = drive(kHeavy), b = drive(kLight);
  ASSERT_EQ(a.size(), b.size());
  int marked = 0, moved = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(std::memcmp(&a[i].position, &b[i].position, sizeof(Vec3)), 0) << "tick " << i;
    ASSERT_EQ(std::memcmp(&a[i].velocity, &b[i].velocity, sizeof(Vec3)), 0) << "tick " << i;
    ASSERT_EQ(std::memcmp(a[i].spin, b[i].spin, sizeof a[i].spin), 0) << "tick " << i;
    ASSERT_EQ(a[i].engineSpeed, b[i].engineSpeed) << "tick " << i;
    for (int w = 0; w < 4; ++w) {
      ASSERT_EQ(a[i].spinRate[w], b[i].spinRate[w]) << "tick " << i << " wheel " << w;
      ASSERT_EQ(a[i].skidLevel[w], b[i].skidLevel[w]) << "tick " << i << " wheel " << w;
      ASSERT_EQ(a[i].marking[w], b[i].marking[w]) << "tick " << i << " wheel " << w;
      marked += a[i].marking[w];
    }
    const Vec3& u = a[i].velocity;
    moved += u.x * u.x + u.z * u.z > 0.01f;
  }
  // The run is one that slides and skids, not one at rest.
  EXPECT_GT(moved, 40);
  EXPECT_GT(marked, 0);
  EXPECT_GT(a.back().position.y, 0.5f) << "still on the ground";
}

}  // namespace
