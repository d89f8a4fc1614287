// Tyre walls and flying tyres on a flat 60 x 60 ground: walls from the named paths, which face
// a segment hits in each state, the break depth and the bays knocked out, the tyres' draws from
// the seeded generator, their life, fall, bounce and rest, and the pushes through their test.
#include "sim/tyrewalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/random.h"
#include "physics_fixture.h"

namespace {

// The list ends in a node without a successor, which carries no candidate and is not compared. On
// an empty list the first node is that end node, so the loop does not run.
bool inCandidates(const WorldObject* o) {
  for (CollisionNode* c = collisionCandidates.first(); c->next; c = c->next)
    if (c->object == o) return true;
  return false;
}

class TyreWalls : public PhysicsWorld {
 protected:
  // The ground goes into the model before start() loads it. The fixed seed makes the tyres' random
  // draws the same in each run.
  void SetUp() override {
    PhysicsWorld::SetUp();
    addGround(0);
    simRandom.state = 1;
  }
  // Paths have to be added to the model before this call, and walls allocated after it: loading
  // takes in the model, and the walls enter the candidate list that colInitialize() sets up.
  void start() {
    load();
    colInitialize(64);
  }
  // A wall at (30, 0, 30) with heading 0: the path's last point lies along +x, so wall space is
  // world space moved there.
  WorldObject* wallAtCentre(uint16_t state = TYREWALL_INTACT) {
    // The wall stands at the last point but one and faces by the step to the last, here (30, 30)
    // and 2 units along +x.
    model.addPath("TYRE1", {{30, 0, 30}, {32, 0, 30}});
    start();
    tyrAllocWalls();
    const auto walls = objectsOfType(OT_TYREWALL);
    // EXPECT is used because gtest's ASSERT needs a function returning void. Callers get null when
    // no wall was made and must check for it.
    EXPECT_EQ(walls.size(), 1u);
    if (walls.empty()) return nullptr;
    // The update has to follow the change of state, because it rebuilds the outline that the
    // segment test works on.
    walls[0]->subtype = state;
    tyrWallUpdate(walls[0]);
    return walls[0];
  }
};

// The name must begin with TIRE or TYRE in any mix of cases; a match further in, as in XTYRE, does
// not count.
TEST_F(TyreWalls, ComeFromTireAndTyrePathsOfTwoPointsOrMore) {
  struct Path {
    const char* name;
    std::vector<MeshPathPoint> points;
    bool wall;
  };
  // Headings follow from the last step: +x is 0x0000, -x is 0x8000 and +z is 0xC000. For tire_far
  // the step from (40, 20) to (38, 20) counts, so the wall stands at (40, 20) and its first point
  // plays no part.
  const std::vector<Path> paths = {
      {"TYRE1", {{10, 0, 10}, {10, 0, 12}}, true},
      {"tire_far", {{0, 0, 0}, {40, 0, 20}, {38, 0, 20}}, true},  // the last two points count
      {"TyReX", {{20, 0, 20}, {22, 0, 20}}, true},
      {"TIRE", {{15, 0, 15}}, false},  // one point: no heading
      {"TRE1", {{25, 0, 25}, {25, 0, 27}}, false},
      {"XTYRE", {{26, 0, 26}, {26, 0, 28}}, false},
  };
  for (const Path& p : paths) model.addPath(p.name, p.points);
  start();
  tyrAllocWalls();
  EXPECT_TRUE(messaged("+ TyreWall allocation"));
  EXPECT_TRUE(messaged("  Zone Width: +10.000"));
  const auto walls = objectsOfType(OT_TYREWALL);
  ASSERT_EQ(walls.size(), 3u);
  struct Expect {
    Vec3 at;
    uint16_t heading;
  };
  // Newest first: TyReX, tire_far, TYRE1.
  const Expect expected[3] = {{{20, 0, 20}, 0x0000}, {{40, 0, 20}, 0x8000}, {{10, 0, 10}, 0xC000}};
  for (int i = 0; i < 3; ++i) {
    const WorldObject* w = walls[i];
    EXPECT_FLOAT_EQ(w->position.x, expected[i].at.x) << i;
    EXPECT_FLOAT_EQ(w->position.z, expected[i].at.z) << i;
    EXPECT_EQ(w->angles[ANGLE_YR], expected[i].heading) << i;
    EXPECT_EQ(w->subtype, TYREWALL_INTACT);
    EXPECT_EQ(w->visual, kTyreWallVisual);
    EXPECT_STREQ(w->kind, "Tyrewall");
    EXPECT_STREQ(w->name, "Intact");
    EXPECT_TRUE(inCandidates(w)) << i;
  }
}

// The empty candidate list matters as much as the missing wall: an entry without an object would
// be met by each later query.
TEST_F(TyreWalls, NoFreeObjectMakesNoWall) {
  model.addPath("TYRE1", {{10, 0, 10}, {10, 0, 12}});
  start();
  withNoFreeObject(tyrAllocWalls);
  EXPECT_TRUE(objectsOfType(OT_TYREWALL).empty());
  EXPECT_TRUE(collisionCandidates.empty());
}

TEST_F(TyreWalls, OutlineAndVisualFollowTheState) {
  model.addPath("TYRE1", {{30, 0, 30}, {30, 0, 28}});  // heading 0x4000: wall x runs along -z
  start();
  tyrAllocWalls();
  WorldObject* w = objectsOfType(OT_TYREWALL).at(0);
  ASSERT_EQ(w->angles[ANGLE_YR], 0x4000);
  struct Case {
    uint16_t state;
    int32_t visual;
    float leftX, rightX;  // wall-space x of points 0 and 5
  };
  for (const Case c : {Case{3, 43, -1.8f, 1.8f}, Case{2, 44, -0.6f, 1.8f}, Case{1, 45, -1.8f, 0.6f},
                       Case{0, 46, -1.8f, 1.8f}}) {
    w->subtype = c.state;
    // Set afresh for each state, so the check at the end of the loop sees one update taking the
    // flash from 2 to 1.
    tyrWall(w).hitFlash[2] = 2;
    tyrWallUpdate(w);
    EXPECT_EQ(w->visual, c.visual) << c.state;
    // Heading 0x4000: wall (x, z) lies at world (30 + z, 30 - x).
    const Vec3* o = tyrWall(w).outline;
    // Point 0 of an intact wall is (-1.8, 1.8) in wall space, which this heading puts at world x
    // 31.8, z 31.8.
    EXPECT_NEAR(o[0].z, 30 - c.leftX, 1e-5) << c.state;
    EXPECT_NEAR(o[0].x, 30 + 1.8f, 1e-5) << c.state;
    EXPECT_NEAR(o[5].z, 30 - c.rightX, 1e-5) << c.state;
    EXPECT_NEAR(o[6].y, 0, 1e-6);
    EXPECT_NEAR(o[0].y, 2, 1e-6);
    EXPECT_NEAR(o[13].x, -1, 1e-6) << "the front's normal turned with the wall";
    EXPECT_EQ(tyrWall(w).hitFlash[2], 1);
  }
}

// One segment against a wall in a given state. When face is -1 the bay and fraction are not looked
// at.
struct FaceCase {
  const char* what;
  uint16_t state;
  Vec3 from, motion;  // wall space
  int face;           // -1: no hit
  uint32_t bay;
  float fraction;
};

class WallFaces : public TyreWalls, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(WallFaces, HitInOrderWithTheirBay) {
  const FaceCase c = GetParam();
  WorldObject* w = wallAtCentre(c.state);
  ASSERT_NE(w, nullptr);
  // The wall has heading 0 and stands at (30, 0, 30), so moving a point to world space takes an
  // addition and the motion needs no change.
  const Vec3 from{30 + c.from.x, c.from.y, 30 + c.from.z};
  CollisionHit hit{};
  const int got = tyrWallTest(w, from, c.motion, 100.0f, &hit);
  if (c.face < 0) {
    EXPECT_EQ(got, 0);
    return;
  }
  ASSERT_EQ(got, 1);
  const TyreWall& t = tyrWall(w);
  // A hit sets the flash of the struck face to 31 and leaves the others at 0, which tells which
  // face won when a segment could meet more than one.
  EXPECT_EQ(t.hitFlash[c.face], 31);
  for (int f = 0; f < kTyreWallFaces; ++f)
    if (f != c.face) {
      EXPECT_EQ(t.hitFlash[f], 0) << f;
    }
  EXPECT_EQ(t.hitBay, c.bay);
  EXPECT_NEAR(hit.fraction, c.fraction, 1e-5);
  EXPECT_NEAR(hit.point.x, from.x + c.fraction * c.motion.x, 1e-4);
  EXPECT_NEAR(hit.point.z, from.z + c.fraction * c.motion.z, 1e-4);
  // Motion along the normal, negative when heading into the face. Its size is the speed straight
  // at the wall, so sliding along it adds nothing to the depth.
  const float nd = hit.normal.x * c.motion.x + hit.normal.z * c.motion.z;
  EXPECT_LT(nd, 0);
  // 120 is the passed scale of 100 times 1.2. For a motion of 2 straight in, the depth is (0.05 +
  // 2) * 120 = 246.
  EXPECT_NEAR(hit.depth, (0.05f - nd) * 120.0f, 1e-3);
  EXPECT_FLOAT_EQ(t.hitDepth, hit.depth);
}

// The front lies at z -0.6 and the ends at x -1.8 and 1.8. From z -2 with a motion of 2 the front
// is met at 1.4 / 2 = 0.7; from x -3 the left end is met at 1.2 / 2 = 0.6. With the left bay gone
// that end moves to -0.6, so a motion of 4 meets it at 2.4 / 4 = 0.6 and the hit counts for the
// middle bay.
INSTANTIATE_TEST_SUITE_P(
    States, WallFaces,
    ::testing::Values(FaceCase{"middle", 3, {0, 1, -2}, {0, 0, 2}, 2, kBayMiddle, 0.7f},
                      FaceCase{"left front", 3, {-1.2f, 1, -2}, {0, 0, 2}, 1, kBayLeft, 0.7f},
                      FaceCase{"right front", 3, {1.2f, 1, -1.6f}, {0, 0, 2}, 3, kBayRight, 0.5f},
                      FaceCase{"left side", 3, {-3, 1, 1}, {2, 0, 0}, 0, kBayLeft, 0.6f},
                      FaceCase{"right side", 3, {3, 1, 1}, {-2, 0, 0}, 4, kBayRight, 0.6f},
                      FaceCase{"from behind", 3, {0, 1, 1}, {0, 0, -2}, -1, 0, 0},
                      FaceCase{"over the top", 3, {0, 2.5f, -2}, {0, 0, 2}, -1, 0, 0},
                      FaceCase{"short of it", 3, {0, 1, -2}, {0, 0, 1}, -1, 0, 0},
                      FaceCase{"left bay gone", 2, {-1.2f, 1, -2}, {0, 0, 2}, -1, 0, 0},
                      FaceCase{"left side of a left-gone wall", 2, {-3, 1, 1}, {4, 0, 0}, 0, kBayMiddle, 0.6f},
                      FaceCase{"right front of a left-gone wall", 2, {1.2f, 1, -2}, {0, 0, 2}, 3, kBayRight, 0.7f},
                      FaceCase{"middle of a left-gone wall", 2, {0, 1, -2}, {0, 0, 2}, 2, kBayMiddle, 0.7f},
                      FaceCase{"middle of a right-gone wall", 1, {0, 1, -2}, {0, 0, 2}, 2, kBayMiddle, 0.7f},
                      FaceCase{"right bay gone", 1, {1.2f, 1, -2}, {0, 0, 2}, -1, 0, 0},
                      FaceCase{"right side of a right-gone wall", 1, {3, 1, 1}, {-4, 0, 0}, 4, kBayMiddle, 0.6f},
                      FaceCase{"destroyed", 0, {0, 1, -2}, {0, 0, 2}, -1, 0, 0}),
    [](const auto& info) {
      // gtest accepts letters, digits and underscores in a test name, so other characters are
      // replaced. Two descriptions must not become equal by this.
      std::string s = info.param.what;
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

// A recorded hit and its outcome: the state afterwards and the number of tyres thrown.
struct BreakCase {
  uint16_t state;
  uint32_t bay;
  float depth;
  uint16_t after;
  size_t tyres;
};

class WallBreaks : public TyreWalls, public ::testing::WithParamInterface<BreakCase> {};

// The depth and bay that tyrWallTest() would store are written straight into the wall, so the
// response is tested apart from the geometry.
TEST_P(WallBreaks, KnockOutBaysAboveTheBreakDepth) {
  const BreakCase c = GetParam();
  WorldObject* w = wallAtCentre(c.state);
  ASSERT_NE(w, nullptr);
  tyrWall(w).hitDepth = c.depth;
  tyrWall(w).hitBay = c.bay;
  tyrWallResponse(w);
  EXPECT_EQ(w->subtype, c.after);
  const auto tyres = objectsOfType(OT_KINETIC);
  ASSERT_EQ(tyres.size(), c.tyres);
  for (size_t i = 0; i < tyres.size(); ++i) {
    // Newest first, each pair a variant 1 at 1.5 above the wall over a variant 0 at 1.0.
    const bool upper = i % 2 == 0;
    // The tyres start at the wall's own x whichever bay was hit, one at height 1.5 and one at 1.0
    // for each pair.
    EXPECT_EQ(tyres[i]->visual, kFlyingTyreVisual + (upper ? 1 : 0));
    EXPECT_FLOAT_EQ(tyres[i]->position.y, upper ? 1.5f : 1.0f);
    EXPECT_FLOAT_EQ(tyres[i]->position.x, 30);
    EXPECT_TRUE(inCandidates(tyres[i]));
  }
}

// The limit is strict: 10000 holds and 10001 breaks. An outer bay lost from an intact wall changes
// the state to 2 or 1 and throws one pair. Losing the middle, or the second outer bay, destroys
// the wall; the latter throws two pairs, four tyres.
INSTANTIATE_TEST_SUITE_P(Bays, WallBreaks,
                         ::testing::Values(BreakCase{3, kBayMiddle, 10000.0f, 3, 0},  // the break depth holds
                                           BreakCase{3, kBayMiddle, 10001.0f, 0, 2},
                                           BreakCase{3, kBayLeft, 10001.0f, 2, 2},
                                           BreakCase{3, kBayRight, 10001.0f, 1, 2},
                                           BreakCase{2, kBayRight, 10001.0f, 0, 4},
                                           BreakCase{1, kBayLeft, 10001.0f, 0, 4},
                                           BreakCase{1, kBayRight, 9000.0f, 1, 0}));

TEST_F(TyreWalls, LeftThenRightDestroysAndIsThenPassedThrough) {
  WorldObject* w = wallAtCentre();
  ASSERT_NE(w, nullptr);
  CollisionHit hit{};
  // Solves the depth formula for the scale: (0.05 + 2) * 1.2 * scale = 20000 gives about 8130.
  const float hard = 20000.0f / (2.05f * 1.2f);  // depth 20000 for a 2-unit motion straight in
  // x 28.8 is -1.2 in wall space, in the left bay; the second blow at 31.2 is in the right one.
  // The test must come before the response, which acts on the bay and depth the test leaves in the
  // wall.
  ASSERT_EQ(tyrWallTest(w, {28.8f, 1, 28}, {0, 0, 2}, hard, &hit), 1);
  tyrWallResponse(w);
  EXPECT_EQ(w->subtype, TYREWALL_LEFT_GONE);
  EXPECT_EQ(objectsOfType(OT_KINETIC).size(), 2u);
  // Brings the outline in line with the new state before the next segment is tried.
  tyrWallUpdate(w);
  ASSERT_EQ(tyrWallTest(w, {31.2f, 1, 28}, {0, 0, 2}, hard, &hit), 1);
  tyrWallResponse(w);
  EXPECT_EQ(w->subtype, TYREWALL_DESTROYED);
  // Two tyres from the first blow and four from the second, all still alive because nothing has
  // updated them in between.
  EXPECT_EQ(objectsOfType(OT_KINETIC).size(), 6u);
  tyrWallUpdate(w);
  EXPECT_EQ(w->visual, 46);
  EXPECT_EQ(tyrWallTest(w, {30, 1, 28}, {0, 0, 2}, hard, &hit), 0);
}

struct WeightCase {
  float speed;
  bool breaks;
};

class CarWeight : public TyreWalls, public ::testing::WithParamInterface<WeightCase> {};

// With a car's own mass (the set-up's 880, so 8800) as the scale, a probe moving straight in
// breaks the middle bay from about 0.9 a tick; slower hits only push the probe back.
TEST_P(CarWeight, BreaksOnlyAHardHit) {
  // The depth is (0.05 + speed) * 1.2 * 8800: a speed of 0.8 gives 8976 and 1.0 gives 11088, on
  // either side of the limit of 10000, which is crossed near 0.897.
  const WeightCase c = GetParam();
  WorldObject* w = wallAtCentre();
  ASSERT_NE(w, nullptr);
  WorldObject* car = makeCar(0, {30, 0.5f, 27});
  const float mass = simVehicle(car).mass;
  // The segment ends 0.2 behind the front at z 29.4 for each speed; even the slowest, 0.3, starts
  // at 29.3 and so crosses it. The query runs both the wall's test and its response, which is why
  // the state can be checked straight after.
  CollisionHit* hit = colQuery(car, {30, 1, 29.6f - c.speed}, {30, 1, 29.6f}, mass);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->node->object, w);
  EXPECT_EQ(hit->depth > kTyreWallBreakDepth, c.breaks) << "depth " << hit->depth;
  EXPECT_EQ(w->subtype, c.breaks ? TYREWALL_DESTROYED : TYREWALL_INTACT);
  // x 30 is the middle bay, so a break destroys the wall at once and throws one pair.
  EXPECT_EQ(objectsOfType(OT_KINETIC).size(), c.breaks ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Speeds, CarWeight,
                         ::testing::Values(WeightCase{0.3f, false}, WeightCase{0.8f, false}, WeightCase{1.0f, true},
                                           WeightCase{1.2f, true}));

struct DriveInCase {
  const char* name;
  float speed;
  uint16_t angle;  // of the car's motion from straight at the wall
  bool breaks;
};

class DrivenIn : public TyreWalls, public ::testing::WithParamInterface<DriveInCase> {};

// A whole car, settled on its wheels in front of the wall and let roll into it: a hit at racing
// speed, square on or at an angle, knocks out a bay and sends tyres flying; a touch, or a
// glancing blow whose speed into the wall is a touch's, leaves the wall standing and the car
// in front of it.
TEST_P(DrivenIn, RacingSpeedBreaksABayATouchDoesNot) {
  const DriveInCase c = GetParam();
  WorldObject* w = wallAtCentre();
  ASSERT_NE(w, nullptr);
  WorldObject* car = makeCar(0, {30, 1, 24});
  Vehicle& v = simVehicle(car);
  v.controllerSlot = -1;
  raceRunning = 1;
  carSlots[0].slipstreamFactor = 1;
  carSlots[0].speedCap = 0;
  // Lets the suspension come to rest first, so that the motion given below is the car's main
  // movement. The wall must still be whole, or a later break would prove nothing.
  for (int i = 0; i < 100; ++i) simStepCar(car);
  ASSERT_EQ(w->subtype, TYREWALL_INTACT);
  // Splits the speed into a part along the wall and a part into it. A full turn is 0x10000, so
  // 0x1555 is 30 degrees and leaves 1.2 * 0.866 = 1.04 going in, while 0x3000 is 67.5 degrees and
  // leaves 0.46.
  const float along = sinTable[c.angle], in = cosTable[c.angle];
  // Start where the nose is one tick's motion from the wall's face (z 29.4).
  float nose = -1e9f;
  // The nose is the foremost body probe, measured after settling, as its distance from the car's
  // position depends on the body's shape and attitude.
  for (int p = 0; p < kBodyProbes; ++p) nose = std::max(nose, v.probeTrail[p].z);
  // The extra 0.05 keeps the first step just short of the face: at 1.2 square on, the nose starts
  // at 28.15 and would reach 29.35.
  const float start = 29.4f - c.speed * in - 0.05f;
  car->position.z += start - nose;
  // Position, matrix and probe trail have to move together. A trail left at the old place would
  // disagree with the body by the whole shift, and the step would see a movement that never took
  // place.
  visMatrixFromAngles(car->matrix, car->position, car->angles);
  for (int p = 0; p < kBodyProbes; ++p) v.probeTrail[p].z += start - nose;
  car->velocity = {c.speed * along, 0, c.speed * in};
  for (int i = 0; i < 20; ++i) simStepCar(car);
  EXPECT_EQ(w->subtype != TYREWALL_INTACT, c.breaks) << "state " << w->subtype;
  EXPECT_EQ(objectsOfType(OT_KINETIC).empty(), !c.breaks);
  // A wall that stood must also have stopped the car: its centre stays in front of the face, and
  // its speed into the wall is down to a trace.
  if (!c.breaks) {
    EXPECT_LT(car->position.z, 29.4f) << "through the wall";
    EXPECT_LE(car->velocity.z, 0.05f) << "still moving into it";
  }
  raceRunning = 0;
}

// The angled cases share the speed 1.2 and differ in how much of it goes into the wall: 1.04 at 30
// degrees is enough to break a bay, 0.46 at 67.5 degrees is not.
INSTANTIATE_TEST_SUITE_P(
    Hits, DrivenIn,
    ::testing::Values(DriveInCase{"SquareAtRacingSpeed", 1.2f, 0, true}, DriveInCase{"AngledAtRacingSpeed", 1.2f, 0x1555, true},
                      DriveInCase{"FastSquare", 1.9f, 0, true}, DriveInCase{"SquareTouch", 0.3f, 0, false},
                      DriveInCase{"Glancing", 1.2f, 0x3000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A second generator with the same seed replays the draws, so their order counts: x, y and z
// velocity, heading rate, pitch rate, life. Swapping two calls in the spawn would give other
// values, and an extra one would leave the states unequal.
TEST_F(TyreWalls, SpawnDrawsFromTheSimulationGenerator) {
  start();
  for (uint32_t seed : {1u, 12345u, 0xDEADBEEFu}) {
    simRandom.state = seed;
    RandomGenerator g{seed};
    const float vx = static_cast<float>(g.next() - 0x4000) * 0.00003f;
    // The added offset keeps the tyre moving upward: a draw of 0 gives 0.16384. The sideways parts
    // subtract it instead, so they can point either way.
    const float vy = static_cast<float>(g.next() + 0x4000) * 0.00001f;
    const float vz = static_cast<float>(g.next() - 0x4000) * 0.00003f;
    // Cut toward zero before narrowing, so a draw of 0 gives -1638, not -1639.
    const auto hr = static_cast<int16_t>(std::trunc(static_cast<float>(g.next() - 0x4000) * 0.1f));
    const auto pr = static_cast<int16_t>(std::trunc(static_cast<float>(g.next() - 0x4000) * 0.1f));
    // A draw of 0 gives 0x8000 >> 7 = 256, and 0x7FFF gives 511.
    const int32_t life = (g.next() + 0x8000) >> 7;
    tyrSpawnKinetic(20, 3, 20, 1);
    WorldObject* t = objectsOfType(OT_KINETIC).at(0);
    EXPECT_FLOAT_EQ(t->velocity.x, vx);
    EXPECT_FLOAT_EQ(t->velocity.y, vy);
    EXPECT_FLOAT_EQ(t->velocity.z, vz);
    EXPECT_EQ(tyrTyre(t).headingRate, hr);
    EXPECT_EQ(tyrTyre(t).pitchRate, pr);
    EXPECT_EQ(tyrTyre(t).life, life);
    EXPECT_EQ(simRandom.state, g.state) << "six draws, no more";
    EXPECT_STREQ(t->kind, "Kinetic object");
    EXPECT_STREQ(t->name, "Tyre");
    EXPECT_EQ(t->visual, 48);
    // Taken out of the candidates before being freed, so that the list does not keep a freed
    // object. Clearing up each round also leaves the next tyre as the one live kinetic object.
    colRemoveObject(t);
    OBJ_Free(t);
  }
  // Over many draws the life stays within 256..511 and reaches both ends' neighbourhood.
  int32_t lo = 1 << 30, hi = 0;
  for (int i = 0; i < 3000; ++i) {
    tyrSpawnKinetic(20, 3, 20, 0);
    WorldObject* t = objectsOfType(OT_KINETIC).at(0);
    lo = std::min(lo, tyrTyre(t).life);
    hi = std::max(hi, tyrTyre(t).life);
    colRemoveObject(t);
    OBJ_Free(t);
  }
  EXPECT_GE(lo, 256);
  EXPECT_LE(hi, 511);
  EXPECT_LT(lo, 260);
  EXPECT_GT(hi, 507);
}

// The unchanged generator state shows that the object is obtained before anything is drawn, so a
// full pool does not shift the random sequence for what follows.
TEST_F(TyreWalls, SpawnWithoutAFreeObjectDoesNothing) {
  start();
  const uint32_t state = simRandom.state;
  withNoFreeObject([] { tyrSpawnKinetic(20, 3, 20, 0); });
  EXPECT_TRUE(objectsOfType(OT_KINETIC).empty());
  EXPECT_EQ(simRandom.state, state);
}

class TyreLife : public TyreWalls, public ::testing::WithParamInterface<int32_t> {};

// A tyre is still alive when its life reaches 0 and goes on the update after that, so 256 lasts
// 257 updates. The cap of 1000 ends the loop should a tyre never die.
TEST_P(TyreLife, LastsLifePlusOneUpdates) {
  start();
  tyrSpawnKinetic(20, 3, 20, 0);
  WorldObject* t = objectsOfType(OT_KINETIC).at(0);
  tyrTyre(t).life = GetParam();
  int updates = 0;
  while (t->alive && updates < 1000) {
    tyrKineticUpdate(t);
    ++updates;
  }
  EXPECT_EQ(updates, GetParam() + 1);
  EXPECT_FALSE(inCandidates(t));
  EXPECT_TRUE(collisionCandidates.empty());
}

INSTANTIATE_TEST_SUITE_P(Ends, TyreLife, ::testing::Values(256, 511));

// The spawn's random velocity is cleared so that the fall is straight down, and a life of 400
// outlasts the 300 updates.
TEST_F(TyreWalls, TyreFallsAndBouncesOffTheGround) {
  start();
  tyrSpawnKinetic(20, 1, 20, 0);
  WorldObject* t = objectsOfType(OT_KINETIC).at(0);
  t->velocity = {0, 0, 0};
  tyrTyre(t).life = 400;
  float lowest = 10;
  int bounces = 0;
  for (int i = 0; i < 300; ++i) {
    const float before = t->velocity.y;
    tyrKineticUpdate(t);
    lowest = std::min(lowest, t->position.y);
    // Looks for a change from falling to rising within one update. Gravity of 0.03 goes on first:
    // a speed of -0.27 becomes -0.30 and comes back as 0.18. The tyre is also laid flat, with both
    // angles at 0.
    if (before < -0.05f && t->velocity.y > 0) {
      ++bounces;
      // The part into the ground comes back at 0.6 (gravity added before the bounce).
      EXPECT_NEAR(t->velocity.y, -0.6f * (before - 0.03f), 1e-4);
      EXPECT_EQ(t->angles[ANGLE_YR], 0);
      EXPECT_EQ(t->angles[ANGLE_XR], 0);
    }
  }
  EXPECT_GE(bounces, 1);
  EXPECT_GE(lowest, 0.0f);
  EXPECT_LT(lowest, 0.05f);
}

TEST_F(TyreWalls, TyreAtRestStaysButItsLifeRunsDown) {
  start();
  // The height of 0.01 is less than the drop of 0.0166, so the very first update meets the ground.
  tyrSpawnKinetic(20, 0.01f, 20, 0);
  WorldObject* t = objectsOfType(OT_KINETIC).at(0);
  // Falling 0.0166 into the ground bounces it back at 0.00996: squared below 0.0001.
  t->velocity = {0, 0.0134f, 0};
  tyrTyre(t).life = 100;
  tyrKineticUpdate(t);
  EXPECT_EQ(t->velocity.x, 0);
  EXPECT_EQ(t->velocity.y, 0);
  EXPECT_EQ(t->velocity.z, 0);
  // The tyre stays at its old height and is not left at the point of contact, so a resting tyre
  // does not creep into the ground.
  EXPECT_FLOAT_EQ(t->position.y, 0.01f);
  EXPECT_EQ(tyrTyre(t).life, 99);
}

// The closest approach is found by projecting the centre on the segment: from x 19 with a motion
// of 4, (20 - 19) / 4 = 0.25. A result outside the segment is no hit, and neither is a zero
// motion, for which the division has no answer.
TEST_F(TyreWalls, TyreTestFindsSegmentsPassingItsCentre) {
  start();
  tyrSpawnKinetic(20, 1, 20, 0);
  WorldObject* t = objectsOfType(OT_KINETIC).at(0);
  t->velocity = {0.01f, 0.02f, 0.03f};
  struct Case {
    Vec3 from, motion;
    bool hit;
    float fraction;
  };
  const Case cases[] = {
      {{19, 1, 20}, {4, 0, 0}, true, 0.25f},
      {{19, 1.3f, 20}, {4, 0, 0}, true, 0.25f},   // 0.3 off: 0.09 below 0.1
      {{19, 1.4f, 20}, {4, 0, 0}, false, 0},      // 0.4 off
      {{21, 1, 20}, {4, 0, 0}, false, 0},         // the centre lies behind
      {{15, 1, 20}, {4, 0, 0}, false, 0},         // and ahead, out of reach
      {{20, 1, 20}, {0, 0, 0}, false, 0},         // no motion
  };
  for (const Case& c : cases) {
    CollisionHit hit{};
    ASSERT_EQ(tyrKineticTest(t, c.from, c.motion, 5.0f, &hit), c.hit ? 1 : 0) << c.from.y << " " << c.from.x;
    if (!c.hit) continue;
    EXPECT_FLOAT_EQ(hit.fraction, c.fraction);
    EXPECT_FLOAT_EQ(hit.depth, 1.0f);
    // The normal of a tyre hit carries the tyre's own velocity, not a surface direction, so code
    // using it must not expect unit length.
    EXPECT_FLOAT_EQ(hit.normal.z, 0.03f);
    EXPECT_FLOAT_EQ(hit.point.x, 20);
  }
}

// The push is speed * (0.005 + 0.1) * scale, capped at speed + 0.5. The first case gives 0.2 *
// 0.105 * 5 = 0.105 and stays under its cap of 0.7; the second would give 231 and is held to 2.5.
TEST_F(TyreWalls, PushedTyreMovesAtMostHalfAUnitFasterThanItsPusher) {
  start();
  tyrSpawnKinetic(20, 1, 20, 0);
  WorldObject* t = objectsOfType(OT_KINETIC).at(0);
  struct Case {
    float pusherSpeed, scale, expected;  // the tyre's speed after the push, from rest
  };
  // Another tyre's gentle push keeps its size; a car's (scale = its mass) is limited.
  for (const Case c : {Case{0.2f, 5.0f, 0.2f * (0.005f + 0.1f) * 5.0f}, Case{2.0f, 1100.0f, 2.5f},
                       Case{3.5f, 25000.0f, 4.0f}}) {
    t->velocity = {0, 0, 0};
    CollisionHit hit{};
    // The segment starts half its motion before the centre, so each speed meets the tyre midway.
    // The response relies on what this test has just stored, so the two calls belong together in
    // this order.
    ASSERT_EQ(tyrKineticTest(t, {20 - c.pusherSpeed / 2, 1, 20}, {c.pusherSpeed, 0, 0}, c.scale, &hit), 1);
    tyrKineticResponse(t);
    EXPECT_NEAR(t->velocity.x, c.expected, 1e-4) << c.scale;
    EXPECT_EQ(t->velocity.z, 0);
  }
}

}  // namespace
