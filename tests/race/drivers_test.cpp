// The drivers on a small ring of lanes: the node step (nearest node and lane, target node, lap
// counting, the lap that starts from lap 0), the finish with 1, 2 and 8 cars, the pit decision
// at its thresholds, a computer car's walk through the five pit steps with the camera
// hand-offs, the player's car taken at the pit entry, and overtaking with free and blocked
// lanes.
#include "race/drivers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "race/lanes_fixture.h"
#include "race/cameras.h"
#include "sim/surface.h"
#include "sim/vehicle.h"

namespace {

// ---- Node step ----

struct NearestCase {
  const char* name;
  bool player;
  uint8_t lane;       // the car's lane before the step
  float radius;       // where the car stands
  float node;         // and at which (fractional) node
  uint16_t from;      // currentNode before the step
  uint8_t wantLane;
  uint16_t wantNode;
};
class NodeStep : public Lanes, public ::testing::WithParamInterface<NearestCase> {};
TEST_P(NodeStep, TakesTheNearestOfItsNeighbours) {
  const NearestCase& c = GetParam();
  put(0, c.lane, c.from);
  const float a = 6.2831853f * c.node / kNodes;
  objects_[0].position = {c.radius * std::sin(a), 0.0f, c.radius * std::cos(a)};
  raceNodeStep(&carSlots[0], c.player);
  EXPECT_EQ(carSlots[0].currentLane, c.wantLane);
  EXPECT_EQ(carSlots[0].currentNode, c.wantNode);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeStep,
    ::testing::Values(NearestCase{"Ahead", false, 1, 100, 5.4f, 5, 1, 5}, NearestCase{"OneOn", false, 1, 100, 5.6f, 5, 1, 6},
                      NearestCase{"OneBack", false, 1, 100, 4.4f, 5, 1, 4},
                      // Three nodes on is out of reach: the neighbour nearest it is taken.
                      NearestCase{"FarAhead", false, 1, 100, 8.0f, 5, 1, 6},
                      NearestCase{"WrapsBack", false, 1, 100, 31.2f, 0, 1, 31},
                      NearestCase{"WrapsOn", false, 1, 100, 0.2f, 31, 1, 0},
                      // A computer car keeps its lane wherever it stands.
                      NearestCase{"ComputerKeepsItsLane", false, 1, 124, 5.0f, 5, 1, 5},
                      NearestCase{"PlayerOnLaneTwo", true, 1, 105, 5.0f, 5, 2, 5},
                      NearestCase{"PlayerOnThePitLane", true, 1, 124, 5.0f, 5, 4, 5},
                      // Lane 3 is never a player's lane, and of two at the same distance the
                      // first in the order 0, 1, 2, 4 is kept.
                      NearestCase{"PlayerNeverOnLaneThree", true, 1, 112, 5.0f, 5, 2, 5},
                      NearestCase{"PlayerBetweenTwoLanes", true, 2, 97, 0.0f, 0, 0, 0}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(Lanes, CountsNodesAsTheTargetReachesThem) {
  put(0, 1, 10);
  carSlots[0].countedNode = 12;  // the target node while slow
  raceNodeStep(&carSlots[0], false);
  EXPECT_EQ(carSlots[0].countedNode, 13);
  // Faster than 1 the target is a node further on: counted node + 1 is reached too.
  carSlots[0].speed = 1.5f;
  raceNodeStep(&carSlots[0], false);
  EXPECT_EQ(carSlots[0].countedNode, 14);
  // Beyond counted node + 1 nothing is counted.
  carSlots[0].countedNode = 11;
  carSlots[0].speed = 1.5f;
  raceNodeStep(&carSlots[0], false);
  EXPECT_EQ(carSlots[0].countedNode, 11);
}

struct WrapCase {
  const char* name;
  int8_t lap;
  int8_t wantLap;
  uint8_t wantDone;
};
class LapWrap : public Lanes, public ::testing::WithParamInterface<WrapCase> {};
TEST_P(LapWrap, CountsALapAtTheLine) {
  beforeLine(0, GetParam().lap);
  raceNodeStep(&carSlots[0], false);
  EXPECT_EQ(carSlots[0].countedNode, 0);
  EXPECT_EQ(carSlots[0].lapCount, GetParam().wantLap);
  EXPECT_EQ(carSlots[0].lapDone, GetParam().wantDone);
  EXPECT_EQ(carSlots[0].finishPlace, 0);
}
INSTANTIATE_TEST_SUITE_P(Laps, LapWrap,
                         ::testing::Values(WrapCase{"LapZeroStartsLapOneAndCompletesNone", 0, 1, 0},
                                           WrapCase{"LapOneCompletesALap", 1, 2, 1},
                                           WrapCase{"TheLastLapButOne", 2, 3, 1}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Lanes, TheProgressKeyGrowsAlongTheLap) {
  put(0, 1, 10);
  put(1, 1, 10);
  objects_[1].position.x += 0.5f;  // a little further from the target point
  raceNodeStep(&carSlots[0], false);
  raceNodeStep(&carSlots[1], false);
  EXPECT_GT(carSlots[0].progressKey, carSlots[1].progressKey);
  EXPECT_EQ(carSlots[0].progressKey >> 25, 1u);
  EXPECT_EQ((carSlots[0].progressKey >> 16) & 0x1FF, carSlots[0].countedNode);
}

// ---- Finishing ----

struct FinishCase {
  const char* name;
  uint8_t cars;
  std::vector<uint8_t> order;  // cars crossing the line on their last lap, in turn
};
class Finishing : public Lanes, public ::testing::WithParamInterface<FinishCase> {};
TEST_P(Finishing, EndsTheRaceWhenAllButOneHaveFinished) {
  const FinishCase& c = GetParam();
  carCount = c.cars;
  for (uint8_t i = 0; i < c.cars; ++i) put(i, 1, 20);
  for (size_t k = 0; k < c.order.size(); ++k) {
    const uint8_t car = c.order[k];
    EXPECT_NE(mainCamera.mode, kCamTrackside) << "over before finisher " << k;
    beforeLine(car, 3);
    raceNodeStep(&carSlots[car], false);
    EXPECT_EQ(carSlots[car].finishPlace, k + 1);
    EXPECT_EQ(carSlots[car].lapCount, 4);
  }
  EXPECT_EQ(mainCamera.mode, kCamTrackside);  // the race-over camera
  for (uint8_t i = 0; i < c.cars; ++i) {
    bool finished = false;
    for (uint8_t f : c.order) finished |= f == i;
    if (finished) continue;
    EXPECT_EQ(carSlots[i].finishPlace, c.cars) << "car " << int(i);
    EXPECT_EQ(carSlots[i].totalTime, kDidNotFinish) << "car " << int(i);
  }
}
INSTANTIATE_TEST_SUITE_P(Races, Finishing,
                         ::testing::Values(FinishCase{"OneCar", 1, {0}}, FinishCase{"TwoCars", 2, {1}},
                                           FinishCase{"EightCars", 8, {3, 0, 7, 1, 6, 2, 4}}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Lanes, AFinishedCarCountsNoMoreLaps) {
  carCount = 3;
  beforeLine(0, 3);
  raceNodeStep(&carSlots[0], false);
  ASSERT_EQ(carSlots[0].finishPlace, 1);
  beforeLine(0, 4);
  carSlots[0].lapDone = 0;
  raceNodeStep(&carSlots[0], false);
  EXPECT_EQ(carSlots[0].lapCount, 4);
  EXPECT_EQ(carSlots[0].lapDone, 0);
  EXPECT_EQ(finishOrder, 1);
}

TEST_F(Lanes, ThePlayersFinishHandsItAndTheLastCarToTheComputer) {
  carSlots[0].isComputer = 0;
  simVehicle(&objects_[0]).controllerSlot = 0;
  simVehicle(&objects_[1]).controllerSlot = 0;  // as if the player's slot drove it too
  put(1, 1, 20);
  beforeLine(0, 3);
  raceTrackHuman(&carSlots[0]);
  EXPECT_EQ(carSlots[0].finishPlace, 1);
  EXPECT_EQ(simVehicle(&objects_[0]).controllerSlot, -1);
  EXPECT_EQ(simVehicle(&objects_[1]).controllerSlot, -1);
  EXPECT_EQ(carSlots[1].finishPlace, 2);
}

// ---- Pit stops ----

struct PitCase {
  const char* name;
  float wear;
  uint16_t rear, front;
  uint16_t node;
  bool pits;
};
class PitDecision : public Lanes, public ::testing::WithParamInterface<PitCase> {};
TEST_P(PitDecision, CallsAtOnlyAboveTheThresholdsInTheWindow) {
  const PitCase& c = GetParam();
  put(1, 1, c.node);
  carSlots[1].tyreWear = c.wear;
  carSlots[1].rearBumper = c.rear;
  carSlots[1].frontBumper = c.front;
  aiDriveCar(&carSlots[1]);
  EXPECT_EQ(carSlots[1].pitStep, c.pits ? 1 : 0);
  EXPECT_EQ(carSlots[1].laneMode, c.pits ? kLaneModePit : kLaneModeNone);
  if (c.pits) {
    EXPECT_EQ(carSlots[1].currentLane, kLanePitWay);
    EXPECT_EQ(carSlots[1].previousLane, 1);
  }
}
INSTANTIATE_TEST_SUITE_P(
    Thresholds, PitDecision,
    ::testing::Values(PitCase{"ExactlyTheWearAndDamage", 0.2f, 100, 100, 2, false},
                      PitCase{"WornTyres", 0.2001f, 0, 0, 2, true}, PitCase{"Damage", 0.0f, 150, 51, 2, true},
                      PitCase{"AtTheWindowStart", 0.3f, 0, 0, 1, true}, PitCase{"AtTheWindowEnd", 0.3f, 0, 0, 3, true},
                      PitCase{"BeforeTheWindow", 0.3f, 0, 0, 0, false},
                      PitCase{"AfterTheWindow", 0.3f, 250, 250, 4, false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(Lanes, NoPitStopsWithoutAllLanesOrOnceFinished) {
  put(1, 1, 2);
  carSlots[1].tyreWear = 0.5f;
  lanesReady = 0;
  aiDriveCar(&carSlots[1]);
  EXPECT_EQ(carSlots[1].pitStep, 0);
  lanesReady = 1;
  carSlots[1].finishPlace = 1;
  aiDriveCar(&carSlots[1]);
  EXPECT_EQ(carSlots[1].pitStep, 0);
}

class PitWalk : public Lanes {
 protected:
  // Car i moved to `lane`'s point at `node` mid-stop (its stop state kept), then driven once.
  void driveAt(uint8_t i, uint8_t lane, uint16_t node) {
    CarSlot& s = carSlots[i];
    const MeshPathPoint p = ringPoint(kRadius[lane], node);
    objects_[i].position = {p.x, 0.0f, p.z};
    s.currentNode = node;
    aiDriveCar(&s);
  }
  void driveToBay(uint8_t i) {
    const MeshPathPoint& bay = meshSections.pathPoints[pitBayPoints[i]];
    objects_[i].position = {bay.x, 0.0f, bay.z};
    carSlots[i].currentNode = static_cast<uint16_t>(kBayNode + i);
    aiDriveCar(&carSlots[i]);
  }
};

TEST_F(PitWalk, AComputerCarWalksTheFiveStepsAndStands100Ticks) {
  viewedCar = 1;  // the cameras follow the car that stops
  put(1, 1, 2);
  carSlots[1].tyreWear = 0.3f;
  carSlots[1].frontBumper = 120;
  carSlots[1].rearBumper = 90;
  carSlots[1].bumperMask = 0x00F0;
  aiDriveCar(&carSlots[1]);
  ASSERT_EQ(carSlots[1].pitStep, 1);

  driveAt(1, kLanePitWay, kEntryNode);  // within 20 of the entry
  EXPECT_EQ(carSlots[1].pitStep, 2);
  EXPECT_EQ(mainCamera.mode, 6);
  EXPECT_EQ(mainCamera.prevMode, 1);

  driveAt(1, kLanePitWay, kBayNode - 1);  // within 80 of the bay, not 40
  EXPECT_EQ(carSlots[1].pitStep, 2);
  EXPECT_EQ(carSlots[1].currentLane, kLanePit);
  EXPECT_EQ(carSlots[1].previousLane, kLanePitWay);
  EXPECT_FLOAT_EQ(carSlots[1].speedCap, 1.0f);
  EXPECT_EQ(simVehicle(&objects_[1]).spinAngles[0], 0);

  driveAt(1, kLanePit, kBayNode);  // within 40
  EXPECT_EQ(carSlots[1].pitStep, 3);
  driveToBay(1);
  EXPECT_EQ(carSlots[1].pitStep, 4);
  EXPECT_EQ(carSlots[1].pitTimer, kPitStandTicks);
  EXPECT_FLOAT_EQ(carSlots[1].speedCap, 0.2f);

  int standing = 0;
  while (carSlots[1].pitStep == 4 && standing < 1000) {
    driveToBay(1);
    ++standing;
    if (carSlots[1].pitStep == 4) {
      EXPECT_FLOAT_EQ(carSlots[1].speedCap, 0.0f);
      EXPECT_FLOAT_EQ(carSlots[1].tyreWear, 0.3f);
    }
  }
  EXPECT_EQ(standing, 100);
  EXPECT_EQ(carSlots[1].pitStep, 5);
  EXPECT_EQ(carSlots[1].tyreWear, 0.0f);
  EXPECT_EQ(carSlots[1].frontBumper + carSlots[1].rearBumper, 0);
  EXPECT_EQ(carSlots[1].bumperMask, 0xFFFF);
  EXPECT_EQ(carSlots[1].laneMode, kLaneModePit);
  EXPECT_EQ(mainCamera.mode, 6);

  driveAt(1, kLanePit, kPitEnd - 1);  // not yet in the exit window
  EXPECT_EQ(carSlots[1].pitStep, 5);
  driveAt(1, kLanePit, kPitEnd);
  EXPECT_EQ(carSlots[1].pitStep, 0);
  EXPECT_EQ(carSlots[1].laneMode, kLaneModeNone);
  // Back on the racing lanes: the middle lane's best choice here is lane 1 itself.
  EXPECT_EQ(carSlots[1].currentLane, 1);
  EXPECT_EQ(mainCamera.mode, 1);
}

TEST_F(PitWalk, TheExitTakesTheBestFreeLane) {
  put(1, kLanePit, kPitEnd);
  carSlots[1].laneMode = kLaneModePit;
  carSlots[1].pitStep = 5;
  put(0, 1, kPitEnd);  // lane 1 is taken at the exit node, lane 0 is next in the record
  carSlots[1].currentNode = kPitEnd;
  carSlots[0].currentNode = kPitEnd;
  aiDriveCar(&carSlots[1]);
  EXPECT_EQ(carSlots[1].pitStep, 0);
  EXPECT_EQ(carSlots[1].currentLane, 0);
  EXPECT_EQ(carSlots[1].previousLane, 1);
  EXPECT_EQ(carSlots[1].laneMode, kLaneModeCentre);
  EXPECT_FLOAT_EQ(carSlots[1].laneBlendRate, kReturnRate);
}

TEST_F(PitWalk, ARaceEndingDuringTheViewedCarsStopKeepsTheRaceOverCamera) {
  viewedCar = 1;
  put(1, kLanePitWay, kEntryNode);
  carSlots[1].laneMode = kLaneModePit;
  carSlots[1].pitStep = 1;
  aiDriveCar(&carSlots[1]);
  ASSERT_EQ(mainCamera.mode, 6);
  camSetMode(&mainCamera, kCamTrackside);  // the race is over meanwhile
  carSlots[1].pitStep = 5;
  put(1, kLanePit, kPitEnd);
  carSlots[1].laneMode = kLaneModePit;
  aiDriveCar(&carSlots[1]);
  EXPECT_EQ(carSlots[1].pitStep, 0);
  EXPECT_EQ(mainCamera.mode, kCamTrackside);
}

TEST_F(PitWalk, ThePlayersCarIsTakenAtTheEntryAndGivenBackInTheBay) {
  carSlots[0].isComputer = 0;
  simVehicle(&objects_[0]).controllerSlot = 0;
  put(0, 2, kEntryNode);  // lane 2 passes 12 from the entry point on lane 5
  raceTrackHuman(&carSlots[0]);
  EXPECT_EQ(simVehicle(&objects_[0]).controllerSlot, -1);
  EXPECT_EQ(carSlots[0].pitStep, 2);
  EXPECT_EQ(carSlots[0].currentLane, kLanePitWay);
  EXPECT_EQ(carSlots[0].laneMode, kLaneModePit);
  EXPECT_EQ(mainCamera.mode, 6);

  // The race tick drives it as a computer car until its stop ends in the bay.
  carSlots[0].pitStep = 4;
  carSlots[0].pitTimer = 1;
  aiDriveCar(&carSlots[0]);
  EXPECT_EQ(carSlots[0].pitStep, 0);
  EXPECT_EQ(carSlots[0].laneMode, kLaneModeNone);
  EXPECT_EQ(mainCamera.mode, 1);
}

TEST_F(Lanes, APlayerFarFromTheEntryOrWithoutLanesIsNotTaken) {
  carSlots[0].isComputer = 0;
  simVehicle(&objects_[0]).controllerSlot = 0;
  put(0, 2, kEntryNode + 3);
  raceTrackHuman(&carSlots[0]);
  EXPECT_EQ(carSlots[0].pitStep, 0);
  put(0, 2, kEntryNode);
  lanesReady = 0;
  raceTrackHuman(&carSlots[0]);
  EXPECT_EQ(carSlots[0].pitStep, 0);
  EXPECT_EQ(simVehicle(&objects_[0]).controllerSlot, 0);
}

// ---- Overtaking ----

class Overtaking : public Lanes {
 protected:
  // Car 0 closing on car 1, which is ahead in the race and slower, on the same lane.
  void SetUp() override {
    Lanes::SetUp();
    carCount = 4;
    put(0, 1, 5, 2.0f);
    put(1, 1, 6, 1.0f);
    carSlots[0].racePosition = 2;
    carSlots[1].racePosition = 1;
    put(2, 3, 20);
    put(3, 3, 24);
    carSlots[2].racePosition = 3;
    carSlots[3].racePosition = 4;
  }
};

TEST_F(Overtaking, MovesToTheFirstFreeLaneOfItsPreferences) {
  aiDriveCar(&carSlots[0]);
  EXPECT_EQ(carSlots[0].currentLane, 0);  // the record (1, 0, 2): its own lane is skipped
  EXPECT_EQ(carSlots[0].previousLane, 1);
  EXPECT_EQ(carSlots[0].laneMode, kLaneModeOvertake);
  EXPECT_FLOAT_EQ(carSlots[0].laneBlendRate, 0.01f / 1.5f);
}

TEST_F(Overtaking, TakesTheNextLaneWhenTheFirstIsTaken) {
  put(2, 0, 5);
  aiDriveCar(&carSlots[0]);
  EXPECT_EQ(carSlots[0].currentLane, 2);
}

TEST_F(Overtaking, StaysWhenEveryOtherLaneHasACarAtItsNode) {
  put(2, 0, 5);
  put(3, 2, 5);
  aiDriveCar(&carSlots[0]);
  EXPECT_EQ(carSlots[0].currentLane, 1);
  EXPECT_EQ(carSlots[0].laneMode, kLaneModeNone);
}

struct NoPassCase {
  const char* name;
  float speed;     // car 0's
  uint8_t lane;    // car 1's
  uint8_t position;  // car 0's
  uint16_t node;   // car 1's
};
class NoPass : public Overtaking, public ::testing::WithParamInterface<NoPassCase> {};
TEST_P(NoPass, KeepsItsLane) {
  const NoPassCase& c = GetParam();
  put(1, c.lane, c.node, 1.0f);
  carSlots[0].speed = c.speed;
  carSlots[0].racePosition = c.position;
  aiDriveCar(&carSlots[0]);
  EXPECT_EQ(carSlots[0].currentLane, 1);
  EXPECT_EQ(carSlots[0].laneMode, kLaneModeNone);
}
INSTANTIATE_TEST_SUITE_P(Cases, NoPass,
                         ::testing::Values(NoPassCase{"NotFaster", 1.0f, 1, 2, 6}, NoPassCase{"OnAnotherLane", 2.0f, 0, 2, 6},
                                           NoPassCase{"AheadInTheRace", 2.0f, 1, 1, 6},
                                           // 11 nodes on: about 180 / (1.0 + 0.5), above 60 ticks.
                                           NoPassCase{"TooFarAhead", 2.0f, 1, 2, 16}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Overtaking, ChangesLaneOnceATick) {
  // Car 2, slower and ahead, already follows lane 0: the scan would take car 0 on to lane 2
  // and start that blend from lane 0.
  put(2, 0, 7, 1.0f);
  carSlots[2].racePosition = 1;
  carSlots[1].racePosition = 2;
  carSlots[0].racePosition = 3;
  aiDriveCar(&carSlots[0]);
  EXPECT_EQ(carSlots[0].currentLane, 0);
  EXPECT_EQ(carSlots[0].previousLane, 1);
}

TEST_F(Lanes, ReturnsToTheMiddleLaneWhenItIsFree) {
  put(0, 2, 10);
  aiDriveCar(&carSlots[0]);
  EXPECT_EQ(carSlots[0].currentLane, 1);
  EXPECT_EQ(carSlots[0].previousLane, 2);
  EXPECT_EQ(carSlots[0].laneMode, kLaneModeCentre);
  EXPECT_FLOAT_EQ(carSlots[0].laneBlendRate, kReturnRate);
  put(0, 2, 10);
  put(1, 1, 10);
  aiDriveCar(&carSlots[0]);
  EXPECT_EQ(carSlots[0].currentLane, 2);
}

TEST_F(Lanes, TheBlendRunsOutAndEndsTheChangeButNotAPitLane) {
  put(0, 1, 10);
  aiSetLane(&carSlots[0], 0, kLaneModeOvertake, 0.4f);
  for (int t = 0; t < 2; ++t) aiDriveCar(&carSlots[0]);
  EXPECT_EQ(carSlots[0].laneMode, kLaneModeOvertake);
  aiDriveCar(&carSlots[0]);
  // Ended in the third tick, and at once on the way back to the middle lane.
  EXPECT_EQ(carSlots[0].laneMode, kLaneModeCentre);
  EXPECT_EQ(carSlots[0].previousLane, 0);
  EXPECT_EQ(carSlots[0].currentLane, 1);
  put(1, 1, 14);
  aiSetLane(&carSlots[1], kLanePitWay, kLaneModePit, 1.0f);
  carSlots[1].pitStep = 5;
  for (int t = 0; t < 3; ++t) aiDriveCar(&carSlots[1]);
  EXPECT_EQ(carSlots[1].laneMode, kLaneModePit);
}

TEST_F(Lanes, SteersTowardTheBlendOfItsLanes) {
  // Facing along lane 1, a change to lane 0 (inside the ring) turns the car further in.
  put(0, 1, 10);
  aiSetLane(&carSlots[0], 0, kLaneModeOvertake, 0.0f);
  carSlots[0].laneBlend = 0.0f;
  aiDriveCar(&carSlots[0]);
  const int32_t inside = carSlots[0].steerCommand;
  put(1, 1, 10);
  aiDriveCar(&carSlots[1]);
  const int32_t along = carSlots[1].steerCommand;
  EXPECT_GT(along, 0);  // the ring turns right
  EXPECT_GT(inside, along);
  EXPECT_FLOAT_EQ(carSlots[0].speedCap, 100.0f);
}

// On less grip than a dry road the yaw-rate term of the steering grows by 1 / grip (at least
// 0.1); more grip than dry counts as dry.
TEST_F(Lanes, SteeringDampsTheYawMoreOnLessGrip) {
  const float saved = surfaceFriction[0][0];
  struct Case {
    float friction;
    int32_t damping;  // 8 x the heading rate / grip
  } const cases[] = {{1.0f, 8 * 700}, {1.2f, 8 * 700}, {0.7f, 8000}, {0.5f, 11200}, {0.0f, 56000}};
  for (const Case& c : cases) {
    put(0, 1, 10);
    carSlots[0].steerCommand = 0;
    simVehicle(carSlots[0].carObject).spinAngles[0] = 0;
    surfaceFriction[0][0] = c.friction;
    aiDriveCar(&carSlots[0]);
    const int32_t still = carSlots[0].steerCommand;  // (e - 0) >> 3
    put(0, 1, 10);
    carSlots[0].steerCommand = 0;
    simVehicle(carSlots[0].carObject).spinAngles[0] = 700;
    aiDriveCar(&carSlots[0]);
    // Both from a command of 0 at the same heading error: the difference is the damping / 8.
    EXPECT_EQ(still - carSlots[0].steerCommand, c.damping / 8) << c.friction;
  }
  surfaceFriction[0][0] = saved;
}

}  // namespace
