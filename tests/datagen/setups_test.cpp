// The generated set-up file against the game's reader and the race cars: every record passes
// the reader's check, the wheels stand where the record puts them, and each body lies inside
// the car hull the simulation tests.
#include "setups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "index_map.h"
#include "models.h"
#include "sim/setup.h"
#include "sim/vehicle.h"

namespace {

const uint8_t* recordOf(const std::vector<uint8_t>& file, uint32_t r) { return file.data() + r * kSetupRecordSize; }

TEST(SetupFile, IsWholeAndEveryRecordPassesTheReadersCheck) {
  const std::vector<uint8_t> file = makeSetupFile();
  ASSERT_EQ(file.size(), kSetupFileSize);
  for (uint32_t r = 0; r < kSetupRecords; ++r) {
    const SetupField* bad = sedCheckRecord(recordOf(file, r));
    EXPECT_EQ(bad, nullptr) << "record " << r << ": " << (bad ? bad->name : "");
  }
}

TEST(SetupFile, RecordsRepeatTheTwoClassesByTurns) {
  const std::vector<uint8_t> file = makeSetupFile();
  auto same = [&](uint32_t a, uint32_t b) {
    return std::equal(recordOf(file, a), recordOf(file, a) + kSetupRecordSize, recordOf(file, b));
  };
  EXPECT_FALSE(same(0, 1));
  for (uint32_t r = 2; r < kSetupComputerBase; ++r) EXPECT_TRUE(same(r, r % 2)) << r;
  for (uint32_t r = kSetupComputerBase + 2; r < kSetupRecords; ++r)
    EXPECT_TRUE(same(r, kSetupComputerBase + (r - kSetupComputerBase) % 2)) << r;
}

TEST(SetupFile, GearRatiosRunFromReverseThroughNeutralUpward) {
  const std::vector<uint8_t> file = makeSetupFile();
  for (uint32_t r : {0u, 1u, 9u, 10u}) {
    const uint8_t* rec = recordOf(file, r);
    EXPECT_LT(sedGetF32(rec, kSetupGearRatio), 0.0f) << r;
    EXPECT_EQ(sedGetF32(rec, kSetupGearRatio + 4), 0.0f) << r;
    for (uint32_t g = 3; g < kSetupCurveEntries; ++g)
      EXPECT_GT(sedGetF32(rec, kSetupGearRatio + 4 * g), sedGetF32(rec, kSetupGearRatio + 4 * (g - 1))) << r << " " << g;
    for (uint32_t i = 0; i < kSetupCurveEntries; ++i) {
      const float b = sedGetF32(rec, kSetupBandResponse + 4 * i);
      EXPECT_GT(b, 0.0f);
      EXPECT_LT(b, 1.0f);
    }
  }
}

class RaceCar : public ::testing::TestWithParam<int> {};

// Nodes 3 to 6 are wheels 2, 3, 0, 1: rear right, rear left, front right, front left.
TEST_P(RaceCar, WheelNodesStandOnTheirRecordsMountsWithItsRadius) {
  const int model = GetParam();
  const std::vector<uint8_t> file = makeSetupFile();
  const ModelFile car = raceCarModel(model, Conditions::Dry);
  const uint32_t setupClass = static_cast<uint32_t>(model / 2);
  for (uint32_t r : {setupClass, setupClass + kSetupComputerBase}) {
    const uint8_t* rec = recordOf(file, r);
    struct Node {
      int kid;
      uint32_t group;
      float side;
    };
    for (const Node n : {Node{2, kSetupRearWheels, 1}, Node{3, kSetupRearWheels, -1}, Node{4, kSetupFrontWheels, 1},
                         Node{5, kSetupFrontWheels, -1}}) {
      const ObdNode& wheel = car.file.root.kids[size_t(n.kid)];
      EXPECT_NEAR(wheel.matrix[9], n.side * sedGetF32(rec, n.group + kWsLateralOffset), 0.1f) << model << " " << n.kid;
      EXPECT_NEAR(wheel.matrix[11], sedGetF32(rec, n.group + kWsLongitudinalOffset), 0.1f) << model << " " << n.kid;
      EXPECT_EQ(wheel.matrix[10], 0.0f);  // the wheel callback gives the height
      PointBox e;
      for (const Vec3& p : wheel.positions) e.add(p);
      const float radius = sedGetF32(rec, n.group + kWsRadius);
      EXPECT_NEAR((e.hi.y - e.lo.y) / 2, radius, 0.01f) << model << " " << n.kid;
      // At rest the wheel touches the ground a rest length below the mount: where the grid
      // puts the road under a car.
      EXPECT_NEAR(sedGetF32(rec, n.group + kWsMountHeight) - sedGetF32(rec, n.group + kWsRestLength), kRaceGroundY,
                  1e-5f);
    }
  }
}

TEST_P(RaceCar, BodyAndBumpersLieInsideTheHull) {
  const ModelFile car = raceCarModel(GetParam(), Conditions::Dry);
  const PointBox hull = hullBox();
  PointBox body;
  for (const Vec3& p : car.file.root.positions) body.add(p);
  for (int k = 0; k < 2; ++k)
    for (const Vec3& p : car.file.root.kids[size_t(k)].positions) body.add(p);
  EXPECT_GE(body.lo.x, hull.lo.x);
  EXPECT_LE(body.hi.x, hull.hi.x);
  EXPECT_GE(body.lo.y, hull.lo.y);
  EXPECT_LE(body.hi.y, hull.hi.y);
  EXPECT_GE(body.lo.z, hull.lo.z);
  EXPECT_LE(body.hi.z, hull.hi.z);
  // And it fills the hull's box, so a wall meets the body where it is drawn.
  EXPECT_GT(body.hi.x - body.lo.x, hull.hi.x - hull.lo.x - 0.05f);
  EXPECT_GT(body.hi.z - body.lo.z, hull.hi.z - hull.lo.z - 0.05f);
}

TEST_P(RaceCar, FarCarLiesInsideTheHullAcrossAndAlongWithWheelsOnTheGround) {
  const ModelFile far = lowDetailCar(GetParam(), Conditions::Dry);
  const PointBox hull = hullBox();
  PointBox e;
  for (const Vec3& p : far.file.root.positions) e.add(p);
  EXPECT_GE(e.lo.x, hull.lo.x);
  EXPECT_LE(e.hi.x, hull.hi.x);
  EXPECT_GE(e.lo.z, hull.lo.z);
  EXPECT_LE(e.hi.z, hull.hi.z);
  EXPECT_LE(e.hi.y, hull.hi.y);
  EXPECT_NEAR(e.lo.y, kRaceGroundY, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Models, RaceCar, ::testing::Range(0, kRaceCarModels));

}  // namespace
