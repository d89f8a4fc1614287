// The track world: the five generated meshes load as worlds, and on a fixture mesh (the short
// club circuit with its racing lanes replaced by circles) the lane preferences, speed factors,
// lane spread, car models, the grid's first lap and the reset are what the race relies on; a
// world with broken paths is refused by name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "core/objects.h"
#include "frontend/settings.h"
#include "race/geometry.h"
#include "race/start.h"
#include "race/world.h"
#include "race/race_fixture.h"
#include "support/testdata.h"
#include "tracks.h"
#include "visual/vbl.h"

namespace {

namespace fs = std::filesystem;

constexpr float kPi = 3.14159265f;
constexpr uint32_t kCircleNodes = 64;

// The club circuit, built once.
const D3dModel& club() {
  static const D3dModel model = buildTrack(trackDescription(4));
  return model;
}

MeshPath* pathNamed(D3dModel& m, const char* name) { return m.findPath(name); }

// The club circuit with lanes 0, 1, 2 on circles of radius r0, 10, r2 about lane 1's first
// point, `nodes` points each, counter-clockwise, starting on the +x axis; the other three lanes
// follow lane 1 and the start points sit by 2/64 and 48/64 of the turn. On 16 nodes the bend is
// tight enough for the inside lane to lie nearest ahead.
D3dModel circleWorld(float r0, float r2, uint32_t nodes = kCircleNodes) {
  D3dModel m = club();
  const float cx = m.points[pathNamed(m, "RACEPOINT2")->firstPoint].x;
  const float cz = m.points[pathNamed(m, "RACEPOINT2")->firstPoint].z;
  const float radius[6] = {r0, 10.0f, r2, 10.0f, 10.0f, 10.0f};
  for (int lane = 0; lane < kLaneSlots; ++lane) {
    MeshPath* p = pathNamed(m, laneNames[lane]);
    std::vector<MeshPathPoint> pts;
    for (uint32_t n = 0; n < nodes; ++n) {
      const float a = 2 * kPi * float(n) / float(nodes);
      pts.push_back({cx + radius[lane] * std::cos(a), 0, cz + radius[lane] * std::sin(a)});
    }
    m.addPath(std::string(laneNames[lane]) + "#", pts);
    p = pathNamed(m, laneNames[lane]);
    p->name[0] = 'x';  // the old lane is no longer found
    std::snprintf(m.paths.back().name, sizeof m.paths.back().name, "%s", laneNames[lane]);
  }
  const auto at = [&](uint32_t n) {
    const float a = 2 * kPi * float(n) / kCircleNodes;
    return MeshPathPoint{cx + 10 * std::cos(a), 0, cz + 10 * std::sin(a)};
  };
  m.points[pathNamed(m, "STARTPNT1")->firstPoint] = at(2);
  m.points[pathNamed(m, "STARTPNT2")->firstPoint] = at(48);
  return m;
}

// ---- All five generated meshes ----

class GeneratedWorld : public TrackWorld, public ::testing::WithParamInterface<int> {};

TEST_P(GeneratedWorld, LoadsWithEveryLaneAndMarker) {
  const int track = GetParam();
  copyData(kTrackMeshNames[track]);
  copyData(kTrackTextureNames[kTrackTextureOf[track]]);
  load(track, 2, kMaxCars);
  EXPECT_EQ(lanesReady, 1);
  EXPECT_GE(navCount, kMinNodes);
  EXPECT_LE(navCount, kMaxNodes);
  EXPECT_FALSE(log.contains("Invalid lane allocation!!!"));
  EXPECT_NE(coneFirst, 0u);
  EXPECT_NE(camlaneFirst, 0u);
  EXPECT_LT(pitChanceStartNode, pitChanceEndNode);
  for (uint8_t lane = 3; lane < kLaneSlots; ++lane)
    EXPECT_EQ(std::memcmp(laneTables[lane], laneTables[kLaneMiddle], sizeof(LaneNode) * navCount), 0);
  for (uint8_t i = 0; i < kMaxCars; ++i) {
    const CarSlot& s = carSlots[i];
    EXPECT_EQ(s.currentLane, i % 2 ? 2 : 0);
    EXPECT_EQ(s.recordKind, kRecordCar);
    EXPECT_GT(s.halfWidth, 0.3f);
    EXPECT_EQ(s.isComputer, i == 0 ? 0 : 1);
  }
  for (uint32_t n = 0; n < navCount; ++n)
    for (uint8_t lane = 0; lane < 3; ++lane) {
      EXPECT_GE(laneTables[lane][n].speedFactor, 1.0f);
      EXPECT_LE(laneTables[lane][n].speedFactor, 4.0f);
    }
}
INSTANTIATE_TEST_SUITE_P(Tracks, GeneratedWorld, ::testing::Range(0, 5));

// ---- The fixture circle ----

struct BendCase {
  const char* name;
  float r0, r2;
  uint8_t inner;  // the lane inside the bend
};
class Bends : public TrackWorld, public ::testing::WithParamInterface<BendCase> {};

TEST_P(Bends, TheMiddleLanePrefersTheInsideLane) {
  const BendCase c = GetParam();
  putTrack(circleWorld(c.r0, c.r2, 16), 0);
  load(0, 2);
  for (uint32_t n = 0; n < navCount; ++n) {
    EXPECT_EQ(laneTables[kLaneMiddle][n].lanes[0], c.inner) << n;
    EXPECT_EQ(laneTables[kLaneMiddle][n].lanes[2], 2 - c.inner) << n;
    EXPECT_EQ(laneTables[c.inner][n].lanes[0], c.inner) << n;
    EXPECT_EQ(laneTables[2 - c.inner][n].lanes[0], kLaneMiddle) << n;
  }
  EXPECT_FALSE(log.contains("Invalid lane allocation!!!"));
}
INSTANTIATE_TEST_SUITE_P(BothWays, Bends,
                         ::testing::Values(BendCase{"Lane0Inside", 5.0f, 15.0f, 0},
                                           BendCase{"Lane2Inside", 15.0f, 5.0f, 2}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(TrackWorld, ANanLanePointGivesTheInvalidAllocation) {
  D3dModel m = circleWorld(5.0f, 15.0f);
  m.points[pathNamed(m, "RACEPOINT1")->firstPoint + 10].x = std::nanf("");
  putTrack(m, 0);
  load(0, 2);
  EXPECT_TRUE(log.contains("Invalid lane allocation!!!"));
  // Node 6 reads lane 0's node 10.
  EXPECT_EQ(laneTables[kLaneMiddle][6].lanes[0], 1);
  EXPECT_EQ(laneTables[kLaneMiddle][6].lanes[1], 1);
  EXPECT_EQ(laneTables[kLaneMiddle][6].lanes[2], 1);
}

TEST_F(TrackWorld, SpeedFactorsFollowTheTurnAndRecspeed) {
  // Track 1 asks for the most braking (base 0, divisor 1000): 4 - 3.072 is below the floor.
  putTrack(circleWorld(5.0f, 15.0f), 0);
  load(0, 2);
  EXPECT_FLOAT_EQ(laneTables[1][0].speedFactor, 1.0f);
  // Track 4 keeps base 30. Three nodes of a 64-node circle turn 3072 angle units: 4 - 3072 / 2800.
  putTrack(circleWorld(5.0f, 15.0f), 3);
  load(3, 2);
  const float base = 4.0f - 3072.0f / 2800.0f;
  EXPECT_NEAR(laneTables[1][0].speedFactor, base, 0.01f);
  EXPECT_NEAR(laneTables[4][0].speedFactor, base, 0.01f);  // the copy follows
  Con_AddCommand("recspeed", raceRecSpeed);
  log.clear();
  for (const char* bad : {"recspeed 101", "recspeed -1", "recspeed"}) {
    Con_Execute(bad);
    EXPECT_NEAR(laneTables[1][0].speedFactor, base, 0.01f) << bad;
  }
  EXPECT_TRUE(replies().empty());
  Con_Execute("recspeed 0");  // divisor 1000: 4 - 3.072 is below the floor
  EXPECT_FLOAT_EQ(laneTables[1][0].speedFactor, 1.0f);
  EXPECT_FLOAT_EQ(laneTables[3][0].speedFactor, 1.0f);
  Con_Execute("recspeed 100");
  EXPECT_NEAR(laneTables[1][0].speedFactor, 4.0f - 3072.0f / 7000.0f, 0.01f);
  EXPECT_TRUE(replies().empty());
}

TEST_F(TrackWorld, StraightLanesGiveFullSpeed) {
  D3dModel m = circleWorld(5.0f, 15.0f);
  // Lane 1's nodes 0 to 20 on a straight line.
  MeshPath* p = pathNamed(m, "RACEPOINT2");
  for (uint32_t n = 0; n <= 20; ++n) m.points[p->firstPoint + n] = {float(n) * 8, 0, 0};
  putTrack(m, 0);
  load(0, 2);
  for (uint32_t n = 0; n + 8 <= 20; ++n) EXPECT_FLOAT_EQ(laneTables[1][n].speedFactor, 4.0f) << n;
}

TEST_F(TrackWorld, SpreadZeroPutsTheRacingLanesOnTheMiddleLane) {
  putTrack(circleWorld(5.0f, 15.0f), 1);  // track index 1 has spread 0
  load(1, 2);
  EXPECT_EQ(laneSpread, 0);
  for (uint32_t n = 0; n < navCount; ++n)
    for (uint8_t lane : {0, 2}) {
      EXPECT_FLOAT_EQ(lanePoint(lane, n).x, lanePoint(1, n).x);
      EXPECT_FLOAT_EQ(lanePoint(lane, n).z, lanePoint(1, n).z);
    }
}

TEST_F(TrackWorld, TheGridStartsALapNearTheEndInLapZero) {
  putTrack(circleWorld(5.0f, 15.0f), 0);
  load(0, 2);
  EXPECT_EQ(carSlots[0].currentNode, 2);
  EXPECT_EQ(carSlots[0].countedNode, 7);
  EXPECT_EQ(carSlots[0].lapCount, 1);
  EXPECT_EQ(carSlots[1].currentNode, 48);
  EXPECT_EQ(carSlots[1].lapCount, 0);
  EXPECT_EQ(carSlots[0].bumperMask, 0xFFFF);
  EXPECT_STREQ(carSlots[0].driverName, "PLAYER 1");
  EXPECT_STREQ(carSlots[1].driverName, defaultDriverNames[1]);
}

TEST_F(TrackWorld, TwoResetsGiveTheSameGrid) {
  putTrack(circleWorld(5.0f, 15.0f), 0);
  load(0, 2);
  WorldObject* car = carSlots[1].carObject;
  const Vec3 at = car->position;
  const uint16_t heading = car->angles[ANGLE_YR];
  car->position.x += 30;
  car->angles[ANGLE_YR] += 0x1000;
  carSlots[1].lapTime = carSlots[1].totalTime = 500;
  carSlots[1].currentLane = kLanePit;  // a car in the pit lane heads along the middle lane again
  carSlots[1].bestLap = 400;
  raceReset();
  const Vec3 first = car->position;
  raceReset();
  EXPECT_FLOAT_EQ(car->position.x, first.x);
  EXPECT_FLOAT_EQ(car->position.x, at.x);
  EXPECT_FLOAT_EQ(car->position.z, at.z);
  EXPECT_NEAR(int(car->angles[ANGLE_YR]), int(heading), 0x400);
  EXPECT_EQ(carSlots[1].lapTime, 0u);
  EXPECT_EQ(carSlots[1].totalTime, 0u);
  EXPECT_EQ(carSlots[1].bestLap, 400u);  // Kept: only the load clears it
  EXPECT_EQ(startCountdown, 300);
  EXPECT_EQ(raceRunning, 0);
}

struct ModelCase {
  const char* name;
  uint8_t competition, model;
  uint8_t models[3];
};
class CarModels : public TrackWorld, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(CarModels, FollowTheCompetition) {
  const ModelCase c = GetParam();
  raceSettings.competition = c.competition;
  D3dModel m = circleWorld(5.0f, 15.0f);
  m.points[m.findPath("STARTPNT3")->firstPoint] = m.points[m.findPath("STARTPNT1")->firstPoint];
  putTrack(m, 0);
  load(0, c.model, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(carSlots[i].carObject->visual, 7 * c.models[i]) << i;
    EXPECT_EQ(carSlots[i].setupClass, c.models[i] / 2) << i;
  }
  EXPECT_EQ(raceClass, (c.competition + 1) % 2);  // the next attract race takes the other
}
INSTANTIATE_TEST_SUITE_P(Races, CarModels,
                         ::testing::Values(ModelCase{"Class2", 0, 2, {2, 3, 2}}, ModelCase{"Class1", 0, 1, {1, 0, 1}},
                                           ModelCase{"Open1", 1, 1, {1, 3, 3}}, ModelCase{"Open2", 1, 2, {2, 0, 0}}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- Broken worlds ----

struct BrokenWorld {
  const char* name;
  std::function<void(D3dModel&)> edit;
  const char* fault;
};
class BrokenWorlds : public TrackWorld, public ::testing::WithParamInterface<BrokenWorld> {};

TEST_P(BrokenWorlds, AreRefusedByName) {
  D3dModel m = club();
  GetParam().edit(m);
  putTrack(m, 0);
  ExitTrap trap;
  try {
    load(0, 2);
    ADD_FAILURE() << "loaded";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 1);
    EXPECT_NE(trap.boxText().find(std::string("Bad track meshes\\track1.d3d: ") + GetParam().fault),
              std::string::npos)
        << trap.boxText();
  }
}
INSTANTIATE_TEST_SUITE_P(
    Paths, BrokenWorlds,
    ::testing::Values(
        BrokenWorld{"NoLane0", [](D3dModel& m) { m.findPath("RACEPOINT1")->name[0] = 'x'; }, "no RACEPOINT1"},
        BrokenWorld{"NoLane1", [](D3dModel& m) { m.findPath("RACEPOINT2")->name[0] = 'x'; }, "no RACEPOINT2"},
        BrokenWorld{"ShortLane", [](D3dModel& m) { m.findPath("PITLANE2")->pointCount -= 1; }, "PITLANE2 has"},
        BrokenWorld{"TooFewNodes",
                    [](D3dModel& m) {
                      for (const char* lane : laneNames) m.findPath(lane)->pointCount = 15;
                    },
                    "RACEPOINT1 has 15 points (16 to 512)"},
        BrokenWorld{"NoStartPoint", [](D3dModel& m) { m.findPath("STARTPNT2")->name[0] = 'x'; }, "no STARTPNT2"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(TrackWorld, AMissingPitMarkerOrLaneTurnsThePitStopsOff) {
  for (const char* name : {"PITBAY3", "PITEND", "RACEPOINT4"}) {
    D3dModel m = club();
    m.findPath(name)->name[0] = 'x';
    putTrack(m, 0);
    load(0, 2);
    EXPECT_EQ(lanesReady, 0) << name;
    raceReleaseWorld();
    OBJ_FreeAll();
    colRelease();
  }
  EXPECT_TRUE(log.contains("no PITBAY3: pit stops off"));
  EXPECT_EQ(laneSlots[3], laneSlots[kLaneMiddle]);
}

TEST_F(TrackWorld, WithoutAFreeObjectTheCarsAreFatal) {
  while (OBJ_Alloc()) {
  }
  ExitTrap trap;
  raceSettings.vehicleCount = 2;
  EXPECT_THROW(carAllocObjects(), ProcessExit);
  EXPECT_NE(trap.boxText().find("Failed to allocate an object"), std::string::npos);
}

}  // namespace
