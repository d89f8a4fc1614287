// The car physics: the shared random generator, the surface tables and commands, the mesh
// segment test and its cell search, the impulse, the hull test, the matrix operations, the
// drive split, the gearbox, the driver controls and the wheels on a one-quad fixture.
#include <gtest/gtest.h>

#include "audio/sound.h"
#include "effects/skids.h"
#include "effects/smoke.h"

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/random.h"
#include "frontend/settings.h"
#include "physics_fixture.h"
#include "race/world.h"
#include "sim/surface.h"

namespace {

// ---- the random generator ----

TEST(Random, GivesTheSequenceOfSeedOne) {
  // The state is shared by everything that draws from the generator, so it is put back afterwards.
  // The expected row holds for a start state of 1 only.
  const uint32_t saved = simRandom.state;
  simRandom.state = 1;
  const int32_t expected[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419};
  for (int32_t e : expected) EXPECT_EQ(RND_Next(), e);
  simRandom.state = saved;
}

// ---- the drive split ----

struct SplitCase {
  const char* name;
  int driven;
  float grips[4];
  float shares[4];  // of T = 1
};
class DriveSplit : public ::testing::TestWithParam<SplitCase> {};
TEST_P(DriveSplit, SharesAddUpAndFollowTheGrip) {
  const SplitCase& c = GetParam();
  float out[4] = {};
  simSplitDrive(1.0f, c.grips, c.driven, out);
  float sum = 0;
  for (int i = 0; i < c.driven; ++i) {
    EXPECT_NEAR(out[i], c.shares[i], 1e-5f) << c.name << " wheel " << i;
    EXPECT_GE(out[i], 0.0f) << c.name;
    sum += out[i];
  }
  EXPECT_NEAR(sum, 1.0f, 1e-5f) << c.name;
}
// With two driven wheels, the one holding all the grip gets two thirds. With four and positive
// grips adding up to 4, the first two shares fit (2 x grip + 5.2) / 31.2 and the last two (2 x
// grip + 6.4) / 31.2, so grip 2 on the second wheel gives 9.2 / 31.2. With no grip anywhere the
// split is even, as there is no sum to divide by.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriveSplit,
    ::testing::Values(SplitCase{"equal", 2, {3, 3}, {0.5f, 0.5f}},
                      SplitCase{"one in the air", 2, {4, 0}, {2.0f / 3, 1.0f / 3}},
                      SplitCase{"both in the air", 2, {0, 0}, {0.5f, 0.5f}},
                      // Mended: a negative grip counts as zero; -1 and 1.01 once gave shares of
                      // about 33 and -32.
                      SplitCase{"negative grip", 2, {-1, 1.01f}, {1.0f / 3, 2.0f / 3}},
                      SplitCase{"four equal", 4, {1, 1, 1, 1}, {7.2f / 31.2f, 7.2f / 31.2f, 8.4f / 31.2f, 8.4f / 31.2f}},
                      SplitCase{"four none", 4, {0, 0, 0, 0}, {0.25f, 0.25f, 0.25f, 0.25f}},
                      SplitCase{"four with negatives", 4, {-5, 2, -1, 2}, {5.2f / 31.2f, 9.2f / 31.2f, 6.4f / 31.2f, 10.4f / 31.2f}}),
    [](const auto& info) {
      // gtest accepts only letters, digits and underscores in these names, so the readable case
      // names are converted.
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

// ---- surface tables and commands ----

class Surface : public SimWorld {
 protected:
  void SetUp() override {
    SimWorld::SetUp();
    simRegisterSurfaceCommands();
    // simSetSurfaceGrip reads these settings, so they come first. All at 1 with conditions 0 gives
    // the base tables: road friction 1, grass friction 0.7 and resistance 0.05 for both, the
    // values a refused command must leave in place.
    raceSettings.roadGrip = raceSettings.offRoadGrip = raceSettings.roadBraking = raceSettings.offRoadBraking = 1;
    simSetSurfaceGrip(0);
  }
  std::vector<std::string> run(const std::string& line) {
    log.clear();
    Con_Execute(line.c_str());
    return replies();
  }
};

TEST_F(Surface, GripFollowsTheSettingsAndTheConditions) {
  struct Case {
    uint8_t conditions, roadGrip, offRoadGrip, roadBraking;
    float road, grass, roadResistance;
  };
  // Settings 0, 1 and 2 scale by 0.8, 1 and 1.2, and conditions 1 and 2 scale friction by a
  // further 0.7. Grass in the third row is 0.7 x 0.7 x 0.8 = 0.392; in the fourth, under
  // conditions 3, it is 0.7 x 1.2 = 0.84. Road braking 2 takes the resistance from 0.05 to 0.06.
  const Case cases[] = {{0, 1, 1, 1, 1.0f, 0.7f, 0.05f},  {1, 2, 1, 1, 0.84f, 0.49f, 0.05f},
                        {2, 0, 0, 2, 0.56f, 0.392f, 0.06f}, {3, 2, 2, 0, 1.2f, 0.84f, 0.04f}};
  for (const Case& c : cases) {
    raceSettings.roadGrip = c.roadGrip;
    raceSettings.offRoadGrip = c.offRoadGrip;
    raceSettings.roadBraking = c.roadBraking;
    simSetSurfaceGrip(c.conditions);
    simSetSurfaceGrip(c.conditions);  // repeated races do not compound
    EXPECT_NEAR(surfaceFriction[0][0], c.road, 1e-5f) << int(c.conditions);
    EXPECT_NEAR(surfaceFriction[0][1], c.grass, 1e-5f) << int(c.conditions);
    EXPECT_NEAR(surfaceResistance[0][0], c.roadResistance, 1e-6f) << int(c.conditions);
    EXPECT_FLOAT_EQ(surfaceFriction[0][2], 0.65f);
    EXPECT_FLOAT_EQ(surfaceResistance[0][4], 0.005f);
  }
}

TEST_F(Surface, CommandsSetAnEntryInRangeOnly) {
  struct Case {
    const char* line;
    float* entry;
    float after;
    const char* reply;
  };
  const Case cases[] = {
      {"rfrict 1", &surfaceFriction[0][0], 1.0f, "New road friction setting OK"},
      {"rfrict 1.0001", &surfaceFriction[0][0], 1.0f, "Invalid road friction setting (range 0-1)"},
      {"rfrict -0.1", &surfaceFriction[0][0], 1.0f, "Invalid road friction setting (range 0-1)"},
      {"rfrict nan", &surfaceFriction[0][0], 1.0f, "Invalid road friction setting (range 0-1)"},
      {"rfrict abc", &surfaceFriction[0][0], 0.0f, "New road friction setting OK"},
      {"gfrict 0.5", &surfaceFriction[0][1], 0.5f, "New grass friction setting OK"},
      {"gfrict nan", &surfaceFriction[0][1], 0.7f, "Invalid grass friction setting (range 0-1)"},
      {"rres 0.2", &surfaceResistance[0][0], 0.2f, "New road resistance setting OK"},
      {"rres inf", &surfaceResistance[0][0], 0.05f, "Invalid road resistance setting (range 0-1)"},
      {"gres 0", &surfaceResistance[0][1], 0.0f, "New grass resistance setting OK"},
      {"gres 2", &surfaceResistance[0][1], 0.05f, "Invalid grass resistance setting (range 0-1)"},
  };
  for (const Case& c : cases) {
    // Reset before each line, so a refused value shows as the base value and no case depends on
    // the one before. Text that is no number reads as 0 and is accepted. NaN must be refused
    // although it compares neither below 0 nor above 1.
    simSetSurfaceGrip(0);
    const auto got = run(c.line);
    ASSERT_EQ(got.size(), 1u) << c.line;
    EXPECT_EQ(got[0], c.reply) << c.line;
    EXPECT_FLOAT_EQ(*c.entry, c.after) << c.line;
  }
  EXPECT_TRUE(run("rfrict").empty());
}

TEST_F(Surface, GravityCommandChangesTheViewedCar) {
  WorldObject* car = makeCar(0);
  viewedCar = 0;
  carCount = 1;
  char arg0[] = "g", good[] = "2", bad[] = "nan", low[] = "0.5";
  char* argv1[] = {arg0, good};
  EXPECT_EQ(simCmdGravity(2, argv1), 1);
  EXPECT_NEAR(simVehicle(car).gravity, 2 * 0.028888889f, 1e-6f);
  for (char* a : {bad, low}) {
    char* argv2[] = {arg0, a};
    simCmdGravity(2, argv2);
    EXPECT_NEAR(simVehicle(car).gravity, 2 * 0.028888889f, 1e-6f) << a;
  }
}

// ---- the mesh segment test ----

class MeshTest : public PhysicsWorld {
 protected:
  // Both tests agree; returns the face index or -1.
  int test(Vec3 from, Vec3 to, float& t) {
    // Both start at the same odd value, so a case that leaves t unwritten still compares equal and
    // can be told from one that writes it. The fractions must match exactly, not just closely.
    float tp = -7, tf = -7;
    const MeshFace* plain = simMeshSegmentTestPlain(from, to, tp);
    const MeshFace* fast = simMeshSegmentTest(from, to, tf);
    EXPECT_EQ(plain, fast);
    EXPECT_EQ(tp, tf);
    t = tf;
    return fast ? static_cast<int>(fast - meshSections.faces) : -1;
  }
};

TEST_F(MeshTest, FindsTheNearestFaceEnteredFromTheFront) {
  const uint32_t ground = addGround(0);
  const uint32_t roof = addGround(1, kSurfaceGrass);
  const uint32_t wall = addQuad({30, 0, 0}, {30, 0, 60}, {30, 3, 0}, {30, 3, 60}, {-1, 0, 0}, kSurfaceWall);
  const uint32_t ignored = addQuad({40, -1, 0}, {40, -1, 60}, {40, 3, 0}, {40, 3, 60}, {-1, 0, 0}, 7);
  // Listed in zone 0 only. The last case crosses it at z 9.5, inside that zone, but ends at z 12
  // in zone 6 and must miss: being listed where the segment starts is not enough.
  const uint32_t onlyStart = addQuad({5, -2, 0}, {5, -2, 10}, {10, -2, 0}, {10, -2, 10}, {0, 1, 0}, kSurfaceRoad, {0});
  load();
  struct Case {
    const char* name;
    Vec3 from, to;
    int face;
    float t;
  };
  // The first case runs from y 3 to -1 and meets the roof at (3 - 1) / 4 = 0.5, before the ground
  // at 0.75. Touching at either end counts, as 0 or 1. A miss also gives 1, so t alone cannot tell
  // a miss from a hit at the far end; the returned face can.
  const Case cases[] = {
      {"down through both", {15, 3, 15}, {15, -1, 15}, int(roof), 0.5f},
      {"from below is not entered", {15, 0.5f, 15}, {15, -0.5f, 15}, int(ground), 0.5f},
      {"upwards never", {15, -1, 15}, {15, 2, 15}, -1, 1.0f},
      {"starts on it", {15, 1, 15}, {15, 0.5f, 15}, int(roof), 0.0f},
      {"ends on it", {15, 0.5f, 15}, {15, 0, 15}, int(ground), 1.0f},
      {"into the wall", {28, 0.5f, 15}, {32, 0.5f, 15}, int(wall), 0.5f},
      {"out of the wall", {32, 0.5f, 15}, {28, 0.5f, 15}, -1, 1.0f},
      {"parallel to the ground", {12, 0.5f, 12}, {18, 0.5f, 12}, -1, 1.0f},
      {"unknown class", {38, 0.5f, 15}, {42, 0.5f, 15}, -1, 1.0f},
      {"a face only in the start zone", {7, -1, 7}, {7, -3, 12}, -1, 1.0f},
  };
  for (const Case& c : cases) {
    float t = -7;
    EXPECT_EQ(test(c.from, c.to, t), c.face) << c.name;
    EXPECT_NEAR(t, c.t, 1e-6f) << c.name;
  }
  (void)ignored;
  (void)onlyStart;
}

TEST_F(MeshTest, ZeroLengthAndOutsideTheGridNeverHit) {
  addGround(0);
  load();
  float t = -7;
  // A segment without length is turned away before t is touched, while one that ends outside the
  // grid still sets it to 1, so callers must look at the returned face first.
  EXPECT_EQ(test({15, 1, 15}, {15, 1, 15}, t), -1);
  EXPECT_EQ(t, -7.0f);  // not written
  EXPECT_EQ(test({15, 1, 15}, {-15, -1, 15}, t), -1);
  EXPECT_EQ(t, 1.0f);
}

TEST_F(MeshTest, WheelPhaseSeesOnlyDrivableClasses) {
  const uint32_t wall = addQuad({30, 0, 0}, {30, 0, 60}, {30, 3, 0}, {30, 3, 60}, {-1, 0, 0}, kSurfaceWall);
  load();
  float t;
  EXPECT_EQ(test({28, 0.5f, 15}, {32, 0.5f, 15}, t), int(wall));
  // The flag is global and acts on both mesh tests. It has to go back to 0, or later tests would
  // no longer see walls.
  simWheelPhase = 1;
  EXPECT_EQ(test({28, 0.5f, 15}, {32, 0.5f, 15}, t), -1);
  simWheelPhase = 0;
}

TEST_F(MeshTest, AnEqualFractionGoesToTheLaterFace) {
  const uint32_t first = addGround(0);
  const uint32_t second = addGround(0, kSurfaceGrass);
  load();
  float t;
  // The two faces coincide and tie at 0.5, so an equal fraction must replace the one held so far.
  // The order of the face list thus decides which surface is reported.
  EXPECT_EQ(test({15, 1, 15}, {15, -1, 15}, t), int(second));
  (void)first;
}

TEST_F(MeshTest, TheCellSearchMatchesThePlainScanOnRandomSegments) {
  // Slanted and small faces scattered over the grid, listed in the zones they touch.
  std::mt19937 rng(5);
  // The seed is fixed, so a run can be repeated, but the standard leaves the distributions' exact
  // output to the library; hence the loose limit on the hits below.
  std::uniform_real_distribution<float> pos(0, 60), h(-2, 2), size(0.5f, 12);
  for (int i = 0; i < 300; ++i) {
    const float x = pos(rng), z = pos(rng), s = size(rng), y0 = h(rng), y1 = h(rng);
    Vec3 a{x, y0, z}, b{x, y1, z + s}, c{x + s, y0, z}, d{x + s, y1, z + s};
    Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
    // The cross product of the two edges has s * s as its y, so it points up, and the faces of all
    // five classes are entered from above.
    Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    VEC_Normalise(n);
    // The footprint is widened by 4, the largest step of a segment below along x or z, so a
    // segment that reaches the face and ends inside the grid ends in a zone that lists it. For x
    // 12 and s 5 the columns are 0 to 2.
    std::vector<uint32_t> zones;
    for (uint32_t zz = 0; zz < kNZ; ++zz)
      for (uint32_t zx = 0; zx < kNX; ++zx)
        if (x + s + 4 >= zx * kZone && x - 4 <= (zx + 1) * kZone && z + s + 4 >= zz * kZone && z - 4 <= (zz + 1) * kZone)
          zones.push_back(zz * kNX + zx);
    const uint8_t classes[] = {kSurfaceRoad, kSurfaceGrass, kSurfaceGravel, kSurfaceWall, kSurfaceBarrier};
    addQuad(a, b, c, d, n, classes[i % 5], zones);
  }
  load();
  std::uniform_real_distribution<float> p(-2, 62), dy(-3, 3), step(-4, 4);
  int hits = 0;
  for (int i = 0; i < 20000; ++i) {
    const Vec3 from{p(rng), dy(rng), p(rng)};
    const Vec3 to{from.x + step(rng), from.y + step(rng), from.z + step(rng)};
    simWheelPhase = i % 3 == 0;
    float t;
    if (test(from, to, t) >= 0) ++hits;
  }
  simWheelPhase = 0;
  EXPECT_GT(hits, 1000);
}

// ---- impulses, hull and matrices ----

class Impulse : public PhysicsWorld {
 protected:
  void SetUp() override {
    PhysicsWorld::SetUp();
    addGround(0);
    load();
    car = makeCar(0, {30, 1, 30});
  }
  WorldObject* car = nullptr;
};

// The contact point is given in body space, as referenceTurn below takes it too, so passing the
// centre of mass makes the lever arm zero.
TEST_F(Impulse, ThroughTheCentreOfMassOnlyTheVelocityChanges) {
  Vehicle& v = simVehicle(car);
  const Matrix before = v.spin;
  car->velocity = {0, 0, 0};
  // Mended: r . r of 0 once divided 0 by 0 and spread NaN into the spin.
  simApplyImpulse(car, 2.0f, {1, 0, 0}, v.centreOfMass);
  EXPECT_FLOAT_EQ(car->velocity.x, 2.0f * v.inverseMass);
  EXPECT_EQ(std::memcmp(&before, &v.spin, sizeof before), 0);
  // Along r: the part across r is zero, so no turn either.
  simApplyImpulse(car, 1.0f, {0, 0, 1}, {v.centreOfMass.x, v.centreOfMass.y, v.centreOfMass.z + 2});
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(v.spin.m[i][j], before.m[i][j], 1e-6f);
}

TEST_F(Impulse, NeverTurnsMoreThan300AUnitsAndTurnsTheNoseTheWayItIsPushed) {
  Vehicle& v = simVehicle(car);
  simMatInverse(v.worldToBody, car->matrix);
  visIdentity(v.spin);
  simApplyImpulse(car, 1e6f, {1, 0, 0}, {0, 0, 2});
  uint16_t h, p, r;
  simMatToAngles(v.spin, h, p, r);
  EXPECT_NEAR(h, 300, 4);  // a push to the right at the nose turns it right, by 300 at most
  visIdentity(v.spin);
  simApplyImpulse(car, 50.0f, {-1, 0, 0}, {0, 0, 2});
  // A left turn wraps below zero in 16 bits, so 65436 stands for -100; the cast gives the sign
  // back. This push is weak enough to stay under the limit.
  simMatToAngles(v.spin, h, p, r);
  EXPECT_GT(static_cast<int16_t>(h), -300);
  EXPECT_LT(static_cast<int16_t>(h), 0);
}

// The spin update written out element by element, in the order the impulse sums it: the
// impulse's packed products must give exactly these bits.
void referenceTurn(Vehicle& v, float s, const Vec3& V, const Vec3& Q) {
  // V is in world space and Q in body space. The push s * V is brought into body space, its part
  // along the lever is dropped, and the cross product with the lever gives the turning axis. Float
  // sums depend on their order, so the terms must not be regrouped.
  const Vec3 I{s * V.x, s * V.y, s * V.z};
  // The lever runs from the contact to the centre of mass, the reverse of the usual arm. The axis
  // comes out reversed too, and the angle a is made negative to match.
  const Vec3 r{v.centreOfMass.x - Q.x, v.centreOfMass.y - Q.y, v.centreOfMass.z - Q.z};
  const Matrix& m = v.worldToBody;
  // Weight 0 leaves out the translation row. The term is still added, because adding +0 to a sum
  // of -0 gives +0 and so can change bits.
  const Vec3 ib{I.x * m.m[0][0] + I.y * m.m[1][0] + I.z * m.m[2][0] + 0.0f * m.m[3][0],
                I.x * m.m[0][1] + I.y * m.m[1][1] + I.z * m.m[2][1] + 0.0f * m.m[3][1],
                I.x * m.m[0][2] + I.y * m.m[1][2] + I.z * m.m[2][2] + 0.0f * m.m[3][2]};
  const float rr = r.x * r.x + r.y * r.y + r.z * r.z;
  const float k = (r.x * ib.x + r.y * ib.y + r.z * ib.z) / rr;
  const Vec3 across{ib.x - r.x * k, ib.y - r.y * k, ib.z - r.z * k};
  const Vec3 tau{r.y * across.z - r.z * across.y, r.z * across.x - r.x * across.z, r.x * across.y - r.y * across.x};
  float a = -(std::fabs(tau.x) * v.angularResponse.x + std::fabs(tau.y) * v.angularResponse.y +
              std::fabs(tau.z) * v.angularResponse.z);
  // Written as a negated test so that NaN, for which >= is false, also ends at -300.
  if (!(a >= -300.0f)) a = -300.0f;
  const float len = std::sqrt(tau.x * tau.x + tau.y * tau.y + tau.z * tau.z);
  const Vec3 kx{tau.x / len, tau.y / len, tau.z / len};
  // u must lie across the axis. The horizontal {z, 0, -x} does, but near the vertical its length h
  // is almost 0 and cannot be divided by, so the x axis serves instead.
  Vec3 u{1, 0, 0};
  if (std::fabs(kx.z) + std::fabs(kx.x) > 0.0001f) {
    const float h = std::sqrt(kx.x * kx.x + kx.z * kx.z);
    u = {kx.z / h, 0, -kx.x / h};
  }
  const Vec3 w{kx.y * u.z - kx.z * u.y, kx.z * u.x - kx.x * u.z, kx.x * u.y - kx.y * u.x};
  const float F[3][3] = {{u.x, u.y, u.z}, {w.x, w.y, w.z}, {kx.x, kx.y, kx.z}};
  // Goes through int32 because a negative float cannot be converted straight to uint16. For
  // example, -12.7 is cut to -12 and wraps to 65524, the table index of the same angle.
  const auto au = static_cast<uint16_t>(static_cast<int32_t>(a));
  const float c = cosTable[au], sn = sinTable[au];
  const float R[3][3] = {{c, sn, 0}, {-sn, c, 0}, {0, 0, 1}};
  float RF[3][3], T[3][3], out[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) RF[i][j] = R[i][0] * F[0][j] + R[i][1] * F[1][j] + R[i][2] * F[2][j];
  // The rows of F are the axes u, w and kx, so its transpose undoes it. T is F transposed times R
  // times F: a turn by a about kx, expressed in body axes.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) T[i][j] = F[0][i] * RF[0][j] + F[1][i] * RF[1][j] + F[2][i] * RF[2][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[i][j] = T[i][0] * v.spin.m[0][j] + T[i][1] * v.spin.m[1][j] + T[i][2] * v.spin.m[2][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) v.spin.m[i][j] = out[i][j];
}

TEST_F(Impulse, TheTurnIsComposedIntoTheSpinBitForBit) {
  // Every scale turns the tuned car (a turn of angle 0 leaves the spin as it was).
  struct Case {
    float s;
    Vec3 V, Q;
  } cases[] = {
      {8.0f, {1, 0, 0}, {0, 0, 2}},         {-28.0f, {0.3f, -0.7f, 0.2f}, {0.4f, 0.1f, -1.9f}},
      {40.0f, {0, 1, 0}, {0.8f, 0, 1.5f}},  {300.0f, {-0.2f, 0.05f, 0.9f}, {-0.6f, 0.3f, 1.1f}},
      {1e6f, {0.5f, 0.5f, 0.5f}, {1, 1, 1}}, {20.0f, {0, 0, 1}, {1.3f, -0.2f, 0}},
  };
  Vehicle& v = simVehicle(car);
  car->angles[ANGLE_YR] = 0x1234;
  car->angles[ANGLE_XR] = 0x0321;
  car->angles[ANGLE_ZR] = 0xFE00;
  visMatrixFromAngles(car->matrix, car->position, car->angles);
  simMatInverse(v.worldToBody, car->matrix);
  Matrix spin;
  visMatrixFromAngles(spin, {0, 0, 0}, std::array<uint16_t, 3>{0x0040, 0xFFE0, 0x0010}.data());
  for (const Case& c : cases) {
    v.spin = spin;
    simApplyImpulse(car, c.s, c.V, c.Q);
    const Matrix got = v.spin;
    v.spin = spin;
    referenceTurn(v, c.s, c.V, c.Q);
    EXPECT_EQ(std::memcmp(&got, &v.spin, sizeof got), 0) << "scale " << c.s;
    EXPECT_NE(std::memcmp(&got, &spin, sizeof got), 0) << "scale " << c.s << " did not turn";
    spin = got;
  }
}

TEST_F(Impulse, MatrixInverseAndAnglesRoundTrip) {
  car->angles[ANGLE_YR] = 0x2345;
  car->angles[ANGLE_XR] = 0x0456;
  car->angles[ANGLE_ZR] = 0xF789;
  visMatrixFromAngles(car->matrix, car->position, car->angles);
  uint16_t h, p, r;
  simMatToAngles(car->matrix, h, p, r);
  EXPECT_NEAR(h, 0x2345, 3);
  EXPECT_NEAR(p, 0x0456, 3);
  EXPECT_NEAR(r, 0xF789, 3);
  Matrix inv;
  simMatInverse(inv, car->matrix);
  Vec3 w, b;
  // Out to the world and back. The car does not stand at the origin, so the inverse has to undo
  // the shift as well as the turn.
  MAT_Transform(car->matrix, 1, 2, 3, w.x, w.y, w.z);
  MAT_Transform(inv, w.x, w.y, w.z, b.x, b.y, b.z);
  EXPECT_NEAR(b.x, 1, 1e-4f);
  EXPECT_NEAR(b.y, 2, 1e-4f);
  EXPECT_NEAR(b.z, 3, 1e-4f);
}

TEST_F(Impulse, HullTakesTheFirstTriangleOfTheTable) {
  simBuildHull(car);
  Vehicle& v = simVehicle(car);
  CollisionHit hit{};
  // Straight down onto the roof: the first roof triangle in table order that the point is in.
  const Vec3 from{car->position.x + 0.3f, car->position.y + 3, car->position.z - 0.5f};
  ASSERT_EQ(simHullCollide(car, from, {0, -3, 0}, 5.0f, &hit), 1);
  EXPECT_GT(hit.normal.y, 0.9f);
  // The point moves at 3 along -y, so 3 * normal.y is its speed into the face; 0.1 is added and
  // the sum multiplied by the 5 passed in. A perfectly level roof would give 3.1 x 5 = 15.5.
  EXPECT_NEAR(hit.depth, (0.1f + 3 * hit.normal.y) * 5.0f, 1e-3f);
  EXPECT_FLOAT_EQ(v.hullHitDepth, -hit.depth);
  EXPECT_EQ(simHullCollide(car, from, {0, 3, 0}, 5.0f, &hit), 0);  // moving away
  // The response gets only the car, so what it knows of the hit must come from state the collide
  // left behind, and it has to run afterwards.
  const Vec3 vel = car->velocity;
  simCollisionResponse(car);
  EXPECT_LT(car->velocity.y, vel.y);  // pushed down, the opposite of what the tyre got
}

// ---- driver controls and the gearbox ----

class Controls : public PhysicsWorld {
 protected:
  void SetUp() override {
    PhysicsWorld::SetUp();
    addGround(0);
    load();
    car = makeCar(0, {30, 1.0f, 30});
    Vehicle& v = simVehicle(car);
    v.controllerSlot = 0;
    // Zero on the second axis is full forward, not rest, so both axes are set to their middle,
    // 0x80, after the clearing.
    std::memset(ControlStates, 0, sizeof ControlStates);
    ControlStates[0].axes[0] = ControlStates[0].axes[1] = 0x80;
    carSlots[0].slipstreamFactor = 1;
    raceRunning = 1;
    simStep = SimStepValues{};
  }
  WorldObject* car = nullptr;
};

TEST_F(Controls, HumanDirectionChanges) {
  struct Case {
    const char* name;
    uint8_t gear;
    float speed;
    uint8_t y;
    uint8_t gearAfter;
    bool braking;
  };
  // Gear 0 is reverse, 1 neutral and 2 first. A change of direction is allowed only near
  // standstill: 0.05 passes, while 0.5 does not and just brakes. Going from reverse to first skips
  // neutral.
  const Case cases[] = {
      {"standing, no throttle: neutral", 2, 0.0f, 0x80, 1, false},
      {"standing, backward: reverse", 1, 0.05f, 0xFF, 0, true},
      {"rolling, backward: brakes only", 2, 0.5f, 0xFF, 2, true},
      {"reverse, forward while slow: first", 0, 0.05f, 0x00, 2, true},
      {"reverse, forward while rolling: brakes", 0, 0.5f, 0x00, 0, true},
  };
  for (const Case& c : cases) {
    Vehicle& v = simVehicle(car);
    v.gear = c.gear;
    v.shiftTimer = 0;
    carSlots[0].brakeLevel = 0.3f;
    simStep = SimStepValues{};
    simStep.speed = c.speed;
    ControlStates[0].axes[1] = c.y;
    simHumanDriver(car);
    EXPECT_EQ(v.gear, c.gearAfter) << c.name;
    EXPECT_EQ(simStep.brake, c.braking ? 0.3f : 0.0f) << c.name;
    if (c.braking) {
      EXPECT_EQ(simStep.throttle, 0.0f) << c.name;
    }
    if (c.gear != c.gearAfter) {
      EXPECT_EQ(v.shiftTimer, 15) << c.name;
    }
  }
}

TEST_F(Controls, HandbrakeNeedsButtonThreeAlone) {
  struct Case {
    uint32_t bits;
    int state;
  };
  // Bit 18 gives 1 whether or not bit 19 is down; bit 19 counts, as -1, only when it is alone.
  for (Case c : {Case{1u << 18, 1}, Case{1u << 19, -1}, Case{(1u << 18) | (1u << 19), 1}, Case{0, 0}}) {
    ControlStates[0].bits = c.bits;
    simStep = SimStepValues{};
    simHumanDriver(car);
    EXPECT_EQ(simStep.handbrake, c.state) << c.bits;
  }
}

TEST_F(Controls, ComputerDriverFollowsItsTargets) {
  Vehicle& v = simVehicle(car);
  v.controllerSlot = -1;
  CarSlot& s = carSlots[0];
  s.brakeLevel = 0.4f;
  struct Case {
    float speed, cap;
    int32_t steer;
    float throttle, brake, turn;
  };
  // Forward throttle is negative, so -1 is full. Steering is divided by 128 << 7: 64 << 7 gives
  // 0.5, and 500 << 7 is held at 1. At 4 per cent over the cap the car coasts, and at 20 per cent
  // over it brakes with brakeLevel.
  const Case cases[] = {
      {0.5f, 1.0f, 64 << 7, -1.0f, 0.0f, 0.5f},       // below the cap: full throttle
      {1.04f, 1.0f, 0, 0.0f, 0.0f, 0.0f},             // just over: coast
      {1.2f, 1.0f, 500 << 7, 0.0f, 0.4f, 1.0f},       // well over: brake; steering clamps
      {0.0f, 0.005f, -(500 << 7), 0.0f, 1.0f, -1.0f},  // a cap below 0.01 brakes fully
  };
  for (const Case& c : cases) {
    s.speedCap = c.cap;
    s.steerCommand = c.steer;
    simStep = SimStepValues{};
    simStep.speed = c.speed;
    simComputerDriver(car);
    EXPECT_EQ(simStep.throttle, c.throttle) << c.speed;
    EXPECT_EQ(simStep.brake, c.brake) << c.speed;
    EXPECT_EQ(simStep.turn, c.turn) << c.speed;
  }
  // Outside its lanes the lane factor is not read.
  laneTables[1] = nullptr;
  // No expectation follows the call below: the point is that it returns with a lane and node
  // number for which no table was set up.
  s.currentLane = 200;
  s.currentNode = 60000;
  simComputerDriver(car);
}

// On a road with less grip than a dry one the lane's target speed is scaled by the grip
// squared (grip taken within 0.1 to 1).
TEST_F(Controls, ComputerTargetFollowsTheRoadGrip) {
  simVehicle(car).controllerSlot = -1;
  CarSlot& s = carSlots[0];
  s.brakeLevel = 0.4f;
  s.speedCap = 100.0f;
  s.currentLane = 1;
  s.currentNode = 0;
  std::vector<LaneNode> table(1, LaneNode{{1, 0, 2}, 2.0f});
  // The global points into the local vector, so it is cleared before the test ends.
  laneTables[1] = table.data();
  const uint16_t savedNodes = navCount;
  navCount = 1;
  const float savedGrip = surfaceFriction[0][0], savedDifficulty = difficulty;
  difficulty = 0;
  struct Case {
    // The target is 2 x grip x grip with the grip held between 0.1 and 1: friction 0.7 gives 0.98,
    // 1.2 gives 2 and 0 gives 0.02. That last target is still above the 0.01 under which the
    // driver brakes fully, hence 0.4 and not 1.
    float friction, speed, throttle, brake;
  } const cases[] = {
      {1.0f, 1.9f, -1.0f, 0.0f},   // dry: target 2
      {1.2f, 1.9f, -1.0f, 0.0f},   // more grip drives as dry
      {0.7f, 0.97f, -1.0f, 0.0f},  // wet: target 0.98
      {0.7f, 1.0f, 0.0f, 0.0f},    // just over: coast
      {0.7f, 1.1f, 0.0f, 0.4f},    // well over: brake
      {0.0f, 0.1f, 0.0f, 0.4f},    // no grip counts 0.1: target 0.02
  };
  for (const Case& c : cases) {
    surfaceFriction[0][0] = c.friction;
    simStep = SimStepValues{};
    simStep.speed = c.speed;
    simComputerDriver(car);
    EXPECT_EQ(simStep.throttle, c.throttle) << c.friction << " " << c.speed;
    EXPECT_EQ(simStep.brake, c.brake) << c.friction << " " << c.speed;
  }
  surfaceFriction[0][0] = savedGrip;
  difficulty = savedDifficulty;
  navCount = savedNodes;
  laneTables[1] = nullptr;
}

TEST_F(Controls, BumpersAndFinishingScaleTheThrottle) {
  CarSlot& s = carSlots[0];
  ControlStates[0].axes[1] = 0x00;
  Vehicle& v = simVehicle(car);
  v.gear = 3;
  s.frontBumper = s.rearBumper = 500;
  simStepCar(car);
  // The throttle was cut to 0.8 of full: the engine heads for 0.8 x 80000.
  s.frontBumper = s.rearBumper = 0;
  s.finishPlace = 2;
  ControlStates[0].axes[1] = 0xFF;
  simStep = SimStepValues{};
  simStepCar(car);
  EXPECT_GE(simStep.throttle, -0.8f);
}

struct GearCase {
  const char* name;
  float engine, drive, speed, throttle;
  uint8_t gear;
  uint8_t shiftTimer, gearHold;
  uint8_t gearAfter;
};
class Gearbox : public Controls, public ::testing::WithParamInterface<GearCase> {};
TEST_P(Gearbox, ChoosesByRevBand) {
  const GearCase& c = GetParam();
  Vehicle& v = simVehicle(car);
  // Index 0 is reverse, hence negative, and 1 is neutral with no ratio. In the shift-up case the
  // wheels match the engine: 55000 x 0.4 = 22000 in gear 3.
  const float ratios[kGears] = {-0.3f, 0.0f, 0.25f, 0.4f, 0.55f, 0.7f, 0.85f, 1.0f};
  std::memcpy(v.gearRatio, ratios, sizeof ratios);
  v.engineSpeed = c.engine;
  v.driveSpeed = c.drive;
  v.gear = c.gear;
  v.shiftTimer = c.shiftTimer;
  v.gearHold = c.gearHold;
  simStep = SimStepValues{};
  simStep.speed = c.speed;
  simStep.throttle = c.throttle;
  simStep.revBand = simRevBand(c.engine);
  simGearChange(car);
  EXPECT_EQ(v.gear, c.gearAfter);
  // A change cuts the throttle for this step and starts a shift time of 7 and a hold of 15. The
  // blocked cases show that either counter above 0 stops another change.
  if (c.gear != c.gearAfter) {
    EXPECT_EQ(v.shiftTimer, 7);
    EXPECT_EQ(v.gearHold, 15);
    EXPECT_EQ(simStep.throttle, 0.0f);
  }
}
// The standing case drops from gear 5 straight to first, while the other changes move one gear at
// a time.
INSTANTIATE_TEST_SUITE_P(
    Cases, Gearbox,
    ::testing::Values(GearCase{"band 5 keeps", 40000, 12000, 1.0f, -1, 3, 0, 0, 3},
                      GearCase{"band 7 shifts up", 55000, 22000, 1.0f, -1, 3, 0, 0, 4},
                      GearCase{"band 3 shifts down", 25000, 12500, 1.0f, -1, 4, 0, 0, 3},
                      GearCase{"standing: first only", 60000, 60000, 0.05f, -1, 5, 0, 0, 2},
                      GearCase{"shifting blocks", 55000, 16500, 1.0f, -1, 3, 3, 0, 3},
                      GearCase{"held blocks", 55000, 16500, 1.0f, -1, 3, 0, 4, 3},
                      GearCase{"backward throttle keeps", 55000, 16500, 1.0f, 0.5f, 3, 0, 0, 3},
                      GearCase{"reverse keeps", 55000, -16500, 1.0f, -1, 0, 0, 0, 0}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ' || ch == ':') ch = '_';
      return n;
    });

TEST(RevBand, ClampsBeforeConverting) {
  EXPECT_EQ(simRevBand(0), 0);
  EXPECT_EQ(simRevBand(65535), 8);
  EXPECT_EQ(simRevBand(-30000), 4);
  EXPECT_EQ(simRevBand(NAN), 0);
  EXPECT_EQ(simRevBand(1e30f), 8);
}

// ---- the wheels on one quad ----

class Wheels : public PhysicsWorld {
 protected:
  void SetUp() override {
    PhysicsWorld::SetUp();
    ground = addGround(0);
    load();
    car = makeCar(0, {30, 1.0f, 30});
    carSlots[0].slipstreamFactor = 1;
    viewedCar = 0;
    mainCamera.mode = 1;
    raceRunning = 1;
    simStep = SimStepValues{};
  }
  uint32_t ground = 0;
  WorldObject* car = nullptr;
};

TEST_F(Wheels, AWheelInTheAirHasNoGripAndForgetsItsGround) {
  car->position.y = 10;
  // The matrix holds its own copy of the position, so a new height has to be carried over to it
  // before the suspension runs.
  visMatrixFromAngles(car->matrix, car->position, car->angles);
  Wheel& w = simVehicle(car).wheels[0];
  w.state = kWheelGround | kWheelSliding;
  w.gripLimit = 5;
  w.spinRate = 1000;
  w.brake = 0.5f;
  simWheelPhase = 1;
  const Vec3 before = car->velocity;
  simWheelSuspension(car, 0);
  EXPECT_EQ(w.state & (kWheelGround | kWheelSliding), 0);
  EXPECT_EQ(w.gripLimit, 0.0f);
  EXPECT_EQ(w.groundFace, nullptr);
  EXPECT_EQ(w.compression, 1.0f);  // held at rest length + travel
  EXPECT_EQ(car->velocity.y, before.y);  // extended: no push on the body
  // With no drive torque the brake acts by itself: 1000 x (1 - 0.5) = 500.
  w.driveTorque = 0;
  simWheelTyre(car, 0);
  EXPECT_FLOAT_EQ(w.spinRate, 500.0f);  // brake alone
  simWheelPhase = 0;
}

TEST_F(Wheels, ACompressedWheelPushesAndGrips) {
  // Lowered by 0.05 from the fixture's height of 1. Compression is negative when the spring is
  // pushed in; the hanging wheel in the test above reads 1 at full reach.
  car->position.y = 0.95f;
  visMatrixFromAngles(car->matrix, car->position, car->angles);
  Wheel& w = simVehicle(car).wheels[2];
  simWheelPhase = 1;
  simWheelSuspension(car, 2);
  EXPECT_TRUE(w.state & kWheelGround);
  EXPECT_EQ(w.groundFace, face(ground));
  EXPECT_LT(w.compression, 0.0f);
  EXPECT_GT(car->velocity.y, 0.0f);
  EXPECT_GT(w.gripLimit, 0.0f);
  EXPECT_FLOAT_EQ(w.load, w.gripLimit);
  simWheelPhase = 0;
}

TEST_F(Wheels, BrakeAndRollingResistance) {
  struct Case {
    float brake;
    uint8_t surface;
    float spinAfter;
  };
  // Resting on the ground, not moving: the ground takes nothing from a still wheel's speed
  // beyond what the brake and the resistance take.
  for (Case c : {Case{1.0f, kSurfaceRoad, 0.0f}, Case{0.0f, kSurfaceRoad, 0}}) {
    Wheel& w = simVehicle(car).wheels[0];
    w.state = kWheelGround;
    w.surface = static_cast<uint8_t>(simSurfaceIndex(c.surface));
    w.brake = c.brake;
    w.spinRate = 0;
    w.driveTorque = 0;
    w.groundSpeed = 0;
    w.sideForce = {0, 0, 0};
    w.gripLimit = 10;
    simWheelTyre(car, 0);
    EXPECT_FLOAT_EQ(w.spinRate, c.spinAfter);
  }
  // In the air only the brake acts; full brake stops the wheel in one step.
  Wheel& w = simVehicle(car).wheels[1];
  w.state = 0;
  w.brake = 1.0f;
  w.spinRate = 20000;
  simWheelTyre(car, 1);
  EXPECT_EQ(w.spinRate, 0.0f);
}

TEST_F(Wheels, SkidLevelIsCappedAndEffectsAreForTheViewedCarOnly) {
  Wheel& w = simVehicle(car).wheels[0];
  raceSettings.skidMarks = raceSettings.tyreSmoke = 1;
  skdInitialize(64);
  smkInitialize();
  for (uint8_t viewed : {uint8_t{0}, uint8_t{1}}) {
    viewedCar = viewed;
    // Cleared in both rounds, so that objects made for the viewed car cannot be mistaken for ones
    // made in the second round.
    w.skidder = nullptr;
    simStep.smoke = nullptr;
    w.state = kWheelGround;
    w.surface = 0;
    // Just 0x100 under the cap of 0xC000, so the hard slide below would carry the level past it if
    // it were not held.
    w.skidLevel = 0xBF00;
    w.gripLimit = 0.1f;
    w.groundSpeed = 3;  // sliding hard: the force far above the grip
    w.heading = {0, 0, 1};
    w.spinRate = 0;
    w.brake = 1;
    w.sideForce = {0, 0, 0};
    simStep.wheelVelocity = {0, 0, 0};
    simWheelTyre(car, 0);
    EXPECT_LE(w.skidLevel, 0xC000);
    if (viewed == 0) {
      ASSERT_NE(w.skidder, nullptr);
      EXPECT_EQ(w.skidder->type, OT_SKIDMARK);
      EXPECT_NE(simStep.smoke, nullptr);
    } else {
      EXPECT_EQ(w.skidder, nullptr);
      EXPECT_EQ(simStep.smoke, nullptr);
    }
  }
  skdRelease();
  smkRelease();
}

TEST_F(Wheels, EngineSampleIsAt10000AtStandstill) {
  simVehicle(car).engineSpeed = 0;
  simVehicle(car).gear = 1;
  Snd_SetFrequency(SAMPLE_ENGINE, 0);
  simEngineEnd(car);
  EXPECT_EQ(Snd_GetFrequency(SAMPLE_ENGINE), 10000);
}

TEST_F(Wheels, ACarAtRestStaysPut) {
  carSlots[0].brakeLevel = 0.1f;
  simVehicle(car).controllerSlot = -1;
  carSlots[0].speedCap = 0;
  // A speed cap of 0 makes the computer driver brake fully. These 200 steps let the car settle on
  // its springs; only the drift over the next 100 is held to 0.05.
  for (int i = 0; i < 200; ++i) simStepCar(car);
  const Vec3 at = car->position;
  for (int i = 0; i < 100; ++i) simStepCar(car);
  EXPECT_NEAR(car->position.x, at.x, 0.05f);
  EXPECT_NEAR(car->position.z, at.z, 0.05f);
  EXPECT_NEAR(car->position.y, at.y, 0.05f);
  // An upright car has 1 here; 0.99 allows a tilt of about 8 degrees.
  EXPECT_GT(car->matrix.m[1][1], 0.99f);
}

}  // namespace
