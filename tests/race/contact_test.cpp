// Car contact, bumpers and debris on a flat 60 x 60 ground with one wall: body corners, the
// push between two cars and its symmetry, the pairs of a tick, slipstream and speed caps (and
// the pit driver's caps they leave alone), the crash sound's volume and cool-down, bumper
// damage by durability, the pieces and their pool, pieces against cars and walls, and the
// bumper-angle callbacks.
#include "race/contact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "core/random.h"
#include "frontend/settings.h"
#include "race/geometry.h"
#include "sim/physics_fixture.h"
#include "sounds.h"

namespace {

// Used for each car the tests place; the body corners reach 0.3 further out than this half width,
// so the corners of a car at x = 10 with heading 0 lie at 8.7 and 11.3 across.
constexpr float kHalfWidth = 1.0f, kHalfLength = 2.0f;

class Contact : public PhysicsWorld {
 protected:
  // The debris records, the pool's count and cursor and the settings are globals that outlive a
  // test, so they are cleared here. The fixed seed makes the random draws repeatable from run to
  // run.
  void SetUp() override {
    PhysicsWorld::SetUp();
    addGround(0);
    std::memset(debrisSlots, 0, sizeof debrisSlots);
    debrisCount = debrisCursor = 0;
    std::memset(&raceSettings, 0, sizeof raceSettings);
    simRandom.state = 1;
    WavSound crash;
    crash.samples.assign(22050, 1000);  // a second: still playing when looked at
    put("sound\\crash.wav", writeWav(crash));
  }
  // The count and cursor go back to 0 before the base class takes the world down, so that no later
  // test counts records whose objects belonged to this world.
  void TearDown() override {
    Snd_Shutdown();
    debrisCount = debrisCursor = 0;
    PhysicsWorld::TearDown();
  }
  // Path points and walls must be added to the model before this call, as the tests below do. A
  // failed ASSERT here ends this helper and not the test that called it.
  void start() {
    load();
    Snd_Init();
    ASSERT_EQ(Snd_LoadSample("sound\\crash.wav", SAMPLE_CRASH), 1);
  }
  // Car i at (x, z) with the heading and velocity, its record as the race leaves it.
  static CarSlot& car(uint8_t i, float x, float z, uint16_t heading = 0, Vec3 velocity = {}) {
    // The object is allocated on first use and reused after that, so a second call with the same
    // number moves the car. Corner hits, contact flag and mask, crash cool-down, pit step and
    // bumper damage are left as they were; a test that loops has to clear what it depends on,
    // mostly through carUpdateBumpers.
    CarSlot& s = carSlots[i];
    if (!s.carObject) {
      s.carObject = OBJ_Alloc();
      simVehicle(s.carObject).slot = &s;
    }
    s.slotIndex = i;
    s.recordKind = kRecordCar;
    s.halfWidth = kHalfWidth;
    s.halfLength = kHalfLength;
    s.speedCap = 100.0f;
    s.slipstreamFactor = 1.0f;
    // All bits set means that nothing has come off; the bumper tests see bit 0 cleared for the
    // rear and bit 1 for the front.
    s.bumperMask = 0xFFFF;
    WorldObject* o = s.carObject;
    o->position = {x, 0, z};
    o->angles[ANGLE_YR] = heading;
    o->velocity = velocity;
    // Kept in step with the horizontal velocity, because the slipstream and speed-cap tests
    // describe the car ahead by its speed.
    s.speed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    // The count grows to take in the highest number used and is not lowered here, so a test that
    // wants fewer cars sets carCount itself.
    if (carCount <= i) carCount = static_cast<uint8_t>(i + 1);
    return s;
  }
  static Vec3 velocityOf(uint8_t i) { return carSlots[i].carObject->velocity; }
  // The sum tells whether a car was hit at all, whichever corner took it. A light contact can
  // still leave 0, since a push adds the whole part of 10 times its strength.
  static uint32_t hitsOf(uint8_t i) {
    uint32_t n = 0;
    for (const CarCorner& c : carSlots[i].corners) n += c.hits;
    return n;
  }
  static bool crashPlaying() { return (Snd_GetStatus(SAMPLE_CRASH) & 1) != 0; }
};

TEST_F(Contact, CornersTurnWithTheHeading) {
  struct Case {
    uint16_t heading;
    float x[4], z[4];
  };
  // The margin is added across the car and not along it: 1.3 to the side, 2.0 to front and back.
  const float w = kHalfWidth + 0.3f, l = kHalfLength;
  // At heading 0 the car faces +z and the corners run back left, back right, front left, front
  // right. A quarter turn takes (x, z) to (z, -x), so corner 0 goes from (-1.3, -2) to (-2, 1.3).
  // The values are offsets from the car's position: the car stands at (10, 10), yet they lie
  // around 0.
  const Case cases[] = {
      {0x0000, {-w, w, -w, w}, {-l, -l, l, l}},
      {0x4000, {-l, -l, l, l}, {w, -w, w, -w}},  // facing +x: the front corners at +x
      {0x8000, {w, -w, w, -w}, {l, l, -l, -l}},
  };
  for (const Case& c : cases) {
    car(0, 10, 10, c.heading);
    carUpdateCorners();
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(carSlots[0].corners[k].x, c.x[k], 1e-5) << c.heading << " corner " << k;
      EXPECT_NEAR(carSlots[0].corners[k].z, c.z[k], 1e-5) << c.heading << " corner " << k;
      EXPECT_EQ(carSlots[0].corners[k].y, 0);
    }
  }
}

struct PairCase {
  const char* what;
  Vec3 at0, at1;
  uint16_t heading0, heading1;
  Vec3 v0, v1;
  bool mirrored;  // the layout looks the same from either car
};

class CarPairs : public Contact, public ::testing::WithParamInterface<PairCase> {};

// The push of a pair conserves the pair's motion, is handled once a tick, marks both cars, and
// comes out the same with the two cars' numbers exchanged.
TEST_P(CarPairs, PushIsSymmetric) {
  const PairCase c = GetParam();
  start();
  Vec3 after[2][2];
  uint32_t hits[2][2];
  // The second round puts the same layout down with the slot numbers exchanged. Results are stored
  // by place in the layout, not by slot, so after[0][k] and after[1][k] describe the same body.
  for (int swap = 0; swap < 2; ++swap) {
    car(swap ? 1 : 0, c.at0.x, c.at0.z, c.heading0, c.v0);
    car(swap ? 0 : 1, c.at1.x, c.at1.z, c.heading1, c.v1);
    carUpdateCorners();
    // Both cars make their pass, as in a tick. The second pass has to find the pair marked and
    // leave it alone, or the push would be applied twice.
    for (uint8_t i = 0; i < 2; ++i) carCollideCars(&carSlots[i]);
    for (int k = 0; k < 2; ++k) {
      const uint8_t i = static_cast<uint8_t>(swap ? 1 - k : k);
      after[swap][k] = velocityOf(i);
      hits[swap][k] = hitsOf(i);
      EXPECT_EQ(carSlots[i].contactFlag, 1) << c.what;
      // The mask holds one bit per other car, at that car's number: car 0 shows 2 after touching
      // car 1, and car 1 shows 1.
      EXPECT_EQ(carSlots[i].contactMask, 1u << (1 - i)) << c.what;
    }
    // The two cars weigh the same in a push, so the plain sum of their velocities must stay put.
    EXPECT_NEAR(after[swap][0].x + after[swap][1].x, c.v0.x + c.v1.x, 1e-5) << c.what;
    EXPECT_NEAR(after[swap][0].z + after[swap][1].z, c.v0.z + c.v1.z, 1e-5) << c.what;
    EXPECT_GT(hits[swap][0], 0u) << c.what;
    // Clears the contact marks and hits; without it the second round would find the pair already
    // handled and push nothing.
    carUpdateBumpers();
  }
  // The loop body is skipped for a layout that is not mirrored; the crossing cars are held to the
  // sums and marks above, not to equal results under exchanged numbers.
  for (int k = 0; k < 2 && c.mirrored; ++k) {
    EXPECT_NEAR(after[0][k].x, after[1][k].x, 1e-6) << c.what;
    EXPECT_NEAR(after[0][k].z, after[1][k].z, 1e-6) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CarPairs,
                         ::testing::Values(PairCase{"side_by_side", {10, 0, 10}, {12.3f, 0, 10}, 0, 0, {0.5f, 0, 1}, {-0.5f, 0, 1}, true},
                                           PairCase{"nose_to_tail", {10, 0, 10}, {10.5f, 0, 13.9f}, 0, 0, {0, 0, 2}, {0, 0, 1}, true},
                                           PairCase{"crossing", {20, 0, 20}, {21.5f, 0, 22}, 0, 0x4000, {0, 0, 1.5f}, {1, 0, 0}, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Contact, SideBySidePushIsTheFormula) {
  start();
  car(0, 10, 10, 0, {0.5f, 0, 0});
  car(1, 12.3f, 10, 0, {-0.5f, 0, 0});
  carUpdateCorners();
  carCollideCars(&carSlots[0]);
  // B's corners 0 and 2 lie inside A: the first pushes with m = 0.4 x 1.0, the second with
  // 0.4 x the difference left (0.2); toward B, heading 0x4000.
  EXPECT_NEAR(velocityOf(0).x, 0.5f - 0.4f - 0.08f, 1e-5);
  // Each push is taken from one car and given to the other, so the difference falls by twice its
  // size: 1.0 - 0.8 leaves 0.2 for the second corner. The cars end at 0.02 and -0.02.
  EXPECT_NEAR(velocityOf(1).x, -0.5f + 0.4f + 0.08f, 1e-5);
  // Hits are the whole part of 10 times the push: 10 x 0.4 gives 4.
  EXPECT_EQ(carSlots[1].corners[0].hits, 4);
  EXPECT_EQ(carSlots[1].corners[2].hits, 0);  // int(10 x 0.08)
  // A's hits go to its corners nearest each contact point: 1 (back right) and 3 (front right).
  EXPECT_EQ(carSlots[0].corners[1].hits, 4);
  EXPECT_EQ(carSlots[0].corners[3].hits, 0);
  const Vec3 held = velocityOf(1);
  carCollideCars(&carSlots[1]);  // the pair was handled this tick
  EXPECT_EQ(velocityOf(1).x, held.x);
}

TEST_F(Contact, PassGoesOnPastAPairAlreadyHandled) {
  start();
  // Car 1 touches car 0 on its left and car 2 on its right.
  car(0, 7.7f, 10, 0, {0.5f, 0, 0});
  car(1, 10, 10, 0, {0, 0, 0});
  car(2, 12.3f, 10, 0, {-0.5f, 0, 0});
  carUpdateCorners();
  carCollideCars(&carSlots[0]);
  ASSERT_EQ(carSlots[1].contactMask, 1u);
  ASSERT_EQ(hitsOf(2), 0u);
  // Car 1 meets car 0 first, and that pair is done. The pass must skip it and carry on; if it
  // stopped there, car 2 would stay untouched, as the two ASSERTs above found it.
  carCollideCars(&carSlots[1]);
  EXPECT_EQ(carSlots[2].contactMask, 1u << 1) << "car 1's pass reached car 2";
  EXPECT_GT(velocityOf(2).x, -0.5f);
  EXPECT_GT(hitsOf(2), 0u);
}

TEST_F(Contact, SlipstreamBehindACarNeverBelowZero) {
  start();
  struct Case {
    float aheadSpeed, factor;
  };
  // At this gap the values fit 1 - 0.3 x the leader's speed: 0.5 gives 0.85 and 3.0 gives 0.1,
  // while 4.0 would give -0.2 and is held at 0.
  for (const Case c : {Case{0.5f, 0.85f}, Case{3.0f, 0.1f}, Case{4.0f, 0.0f}}) {
    car(0, 30, 10, 0, {0, 0, 0.2f});
    car(1, 31.2f, 25, 0, {0, 0, c.aheadSpeed});  // 15 ahead, a back corner inside the width
    // The leader's back left corner lies at x = 31.2 - 1.3 = 29.9, within the follower's width
    // around 30; the back right one, at 32.5, is outside.
    carUpdateCorners();
    carCollideCars(&carSlots[0]);
    EXPECT_NEAR(carSlots[0].slipstreamFactor, c.factor, 1e-6) << c.aheadSpeed;
    carCollideCars(&carSlots[1]);
    EXPECT_EQ(carSlots[1].slipstreamFactor, 1.0f) << "nothing ahead of the leader";
    carUpdateBumpers();
  }
}

struct CapCase {
  const char* what;
  uint8_t pitStep;
  float capBefore, aheadSpeed, capAfter;
};

class SpeedCaps : public Contact, public ::testing::WithParamInterface<CapCase> {};

TEST_P(SpeedCaps, BehindACarAndBeforeDebris) {
  const CapCase c = GetParam();
  model.addPath("cone48", {{30, 0, 15}});
  start();
  CarSlot& a = car(0, 30, 10, 0, {0, 0, 0.05f});
  a.pitStep = c.pitStep;
  a.speedCap = c.capBefore;
  car(1, 31.2f, 17, 0, {0, 0, c.aheadSpeed});
  carUpdateCorners();
  carCollideCars(&a);
  EXPECT_NEAR(a.speedCap, c.capAfter, 1e-6);
  // A piece ahead caps at 1.0, under the same rule for the pit driver's caps.
  carCount = 1;
  // The first half has overwritten the cap, so the starting value is put back before the debris
  // pass.
  a.speedCap = c.capBefore;
  debAddCone(0);
  ASSERT_EQ(debrisCount, 1);
  carCollideDebris(&a);
  const bool pit = c.pitStep >= 2 && c.pitStep <= 4;
  // For a pit driver the lower of the old cap and 1.0 holds: 0.2 stays 0.2, and 1.0 comes out as
  // 1.0 either way. In the remaining steps the piece sets 1.0 outright.
  EXPECT_NEAR(a.speedCap, pit && c.capBefore < 1.0f ? c.capBefore : 1.0f, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Caps, SpeedCaps,
    ::testing::Values(CapCase{"racing", 0, 100.0f, 1.0f, 0.99f}, CapCase{"slow_car_ahead", 0, 100.0f, 0.05f, 0.1f},
                      CapCase{"lane_change_raises", 5, 0.2f, 1.0f, 0.99f},
                      CapCase{"pit_way_lowered", 2, 1.0f, 0.5f, 0.49f}, CapCase{"bay_approach_kept", 3, 0.2f, 1.0f, 0.2f},
                      CapCase{"standing_in_bay", 4, 0.0f, 1.0f, 0.0f}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Contact, CrashSoundByContactWithCooldown) {
  start();
  struct Case {
    float closing;  // velocity difference across
    int32_t volume;
  };
  // m = 0.4 x the difference; volume 100 m - 2000, at most 0.
  for (const Case c : {Case{1.0f, -1960}, Case{10.0f, -1600}, Case{60.0f, 0}}) {
    car(0, 10, 10, 0, {c.closing, 0, 0});
    car(1, 12.3f, 10, 0, {0, 0, 0});
    viewedCar = 0;
    // car() does not reset the cool-down, and what the previous case left of it would silence this
    // one.
    carSlots[0].crashCooldown = 0;
    Snd_Stop(SAMPLE_CRASH);
    carUpdateCorners();
    carCollideCars(&carSlots[0]);
    EXPECT_TRUE(crashPlaying()) << c.closing;
    // The volume is that of the first corner's push: a difference of 1 gives m = 0.4 and 40 - 2000
    // = -1960. The second corner's weaker push, 0.08, would give -1992, so it must not replace the
    // first. At 60, m = 24 gives 400, which is cut to 0.
    EXPECT_EQ(Snd_GetVolume(SAMPLE_CRASH), c.volume) << c.closing;
    EXPECT_EQ(carSlots[0].crashCooldown, kCrashCooldown);
    carUpdateBumpers();
  }
  // Touching every tick: a sound at ticks 0, 15 and 30 only.
  carSlots[0].crashCooldown = 0;
  std::vector<int> played;
  for (int tick = 0; tick < 40; ++tick) {
    car(0, 10, 10, 0, {1, 0, 0});
    car(1, 12.3f, 10, 0, {0, 0, 0});
    // Stopping the sample each tick makes crashPlaying() report a start in this tick and not the
    // one-second sample still running from an earlier one.
    Snd_Stop(SAMPLE_CRASH);
    carUpdateCorners();
    carCollideCars(&carSlots[0]);
    if (crashPlaying()) played.push_back(tick);
    // Takes one off the cool-down and clears the pair's mark, so the cars can touch again next
    // tick. A sound at tick 0 therefore lets the next one through at tick 15.
    carUpdateBumpers();
  }
  EXPECT_EQ(played, (std::vector<int>{0, 15, 30}));
  // Only the viewed car's own pass sounds.
  viewedCar = 1;
  // With both cool-downs at 0, the silence below can come only from car 0 not being the viewed
  // car.
  carSlots[0].crashCooldown = carSlots[1].crashCooldown = 0;
  car(0, 10, 10, 0, {1, 0, 0});
  car(1, 12.3f, 10, 0, {0, 0, 0});
  Snd_Stop(SAMPLE_CRASH);
  carUpdateCorners();
  carCollideCars(&carSlots[0]);
  EXPECT_FALSE(crashPlaying());
  viewedCar = 0;
}

TEST_F(Contact, DamageByDurabilityAndTheTickCleared) {
  start();
  struct Case {
    uint8_t durability;
    uint16_t rear, front;
  };
  // Corners 0 and 1 feed the rear bumper and 2 and 3 the front, and the sum is multiplied by the
  // durability setting: 10 + 20 = 30 at 1 and 60 at 2, while 0 turns damage off. The hits are
  // cleared at all three settings.
  for (const Case c : {Case{0, 0, 0}, Case{1, 30, 70}, Case{2, 60, 140}}) {
    raceSettings.durability = c.durability;
    CarSlot& s = car(0, 10, 10);
    s.rearBumper = s.frontBumper = 0;
    s.corners[0].hits = 10, s.corners[1].hits = 20, s.corners[2].hits = 30, s.corners[3].hits = 40;
    s.contactFlag = 1;
    s.contactMask = 6;
    s.crashCooldown = 3;
    carUpdateBumpers();
    EXPECT_EQ(s.rearBumper, c.rear) << int(c.durability);
    EXPECT_EQ(s.frontBumper, c.front) << int(c.durability);
    EXPECT_EQ(hitsOf(0), 0u);
    EXPECT_EQ(s.contactFlag, 0);
    EXPECT_EQ(s.contactMask, 0);
    EXPECT_EQ(s.crashCooldown, 2);
  }
}

TEST_F(Contact, BumperComesOffAt300OnceAndDamageStopsAt500) {
  start();
  raceSettings.durability = 1;
  CarSlot& s = car(0, 12, 14, 0x1234);
  s.carObject->visual = 7;
  s.rearBumper = 0;
  debAddBumper(&s, 0, s.rearBumper, 299);
  EXPECT_EQ(s.rearBumper, 299);
  EXPECT_EQ(s.bumperMask, 0xFFFF);
  EXPECT_EQ(debrisCount, 0);
  // A copy of the generator, taken just before the call that sheds the bumper, predicts its draws.
  // The order matters: x velocity, z velocity, then spin. A further draw or a changed order in
  // debAddBumper breaks the exact comparisons below.
  RandomGenerator g = simRandom;
  const float vx = static_cast<float>(128 - (g.next() & 255)) / 1024.0f;
  const float vz = static_cast<float>(128 - (g.next() & 255)) / 1024.0f;
  const auto spin = static_cast<int16_t>((g.next() - 0x4000) >> 5);
  log.clear();
  debAddBumper(&s, 0, s.rearBumper, 1);
  EXPECT_EQ(s.rearBumper, 300);
  EXPECT_EQ(s.bumperMask, 0xFFFE);
  ASSERT_EQ(debrisCount, 1);
  const CarSlot& piece = debrisSlots[0];
  WorldObject* o = piece.carObject;
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(log.contains("bumper Allocated : "));
  EXPECT_EQ(piece.recordKind, kRecordDebris);
  // The object leads back to its debris record, not to the car it fell from.
  EXPECT_EQ(simVehicle(o).slot, &piece);
  // The piece's visual follows from the car's own: 7 + 1 for the rear bumper, and 7 + 2 for the
  // front one further down.
  EXPECT_EQ(o->visual, 8);
  EXPECT_EQ(o->angles[ANGLE_YR], 0x1234);
  EXPECT_EQ(o->position.x, 12);
  EXPECT_EQ(o->position.z, 14);
  EXPECT_EQ(o->velocity.x, vx);
  EXPECT_EQ(o->velocity.z, vz);
  EXPECT_EQ(piece.spin, spin);
  EXPECT_EQ(o->update, debMove);
  EXPECT_EQ(o->draw, debDraw);
  // The damage is still past 300, but the cleared mask bit keeps a second piece from being made.
  debAddBumper(&s, 0, s.rearBumper, 150);
  EXPECT_EQ(s.rearBumper, 450);
  debAddBumper(&s, 0, s.rearBumper, 60000);
  EXPECT_EQ(s.rearBumper, kDamageCeiling);
  EXPECT_EQ(debrisCount, 1) << "only once";
  // The front bumper under FRAIL: 150 hits reach 300.
  raceSettings.durability = 2;
  carUpdateBumpers();
  // 75 + 75 = 150 hits, doubled by the setting, reach 300 in one tick. This goes through
  // carUpdateBumpers, which shows that ordinary hits shed a bumper just as the direct calls do.
  s.corners[2].hits = 75, s.corners[3].hits = 75;
  carUpdateBumpers();
  EXPECT_EQ(s.frontBumper, 300);
  EXPECT_EQ(s.bumperMask, 0xFFFC);
  ASSERT_EQ(debrisCount, 2);
  EXPECT_EQ(debrisSlots[1].carObject->visual, 9);
}

TEST_F(Contact, NoFreeObjectKeepsTheDamageAndTheClearedBit) {
  start();
  raceSettings.durability = 1;
  CarSlot& s = car(0, 10, 10);
  // Losing the bumper does not depend on getting an object: the damage counts and the bit is
  // cleared, though no piece appears and no debris record is used up.
  withNoFreeObject([&s] { debAddBumper(&s, 1, s.frontBumper, 320); });
  EXPECT_EQ(s.frontBumper, 320);
  EXPECT_EQ(s.bumperMask, 0xFFFD);
  EXPECT_EQ(debrisCount, 0);
}

TEST_F(Contact, FullPoolReusesRecordsInTurn) {
  model.addPath("cone48", {{10, 0, 10}, {20, 0, 20}, {30, 0, 30}});
  start();
  for (int i = 0; i < kDebrisSlots; ++i) debAddCone(static_cast<uint32_t>(i % 3));
  ASSERT_EQ(debrisCount, kDebrisSlots);
  // The cursor stays at 0 while the pool fills and starts to move with the first piece that has to
  // replace another.
  EXPECT_EQ(debrisCursor, 0);
  WorldObject* first = debrisSlots[0].carObject;
  WorldObject* second = debrisSlots[1].carObject;
  // Moved away from its path point, so that x = 40 below can only have come from the bumper.
  debrisSlots[0].carObject->position = {1, 1, 1};
  raceSettings.durability = 1;
  CarSlot& s = car(0, 40, 40);
  s.carObject->visual = 0;
  debAddBumper(&s, 0, s.rearBumper, 300);  // the 401st piece
  EXPECT_EQ(debrisCount, kDebrisSlots);
  EXPECT_EQ(debrisCursor, 1);
  EXPECT_EQ(debrisSlots[0].carObject, first);
  EXPECT_EQ(first->position.x, 40) << "record 0 and its object now hold the bumper";
  EXPECT_EQ(first->visual, 1);
  debAddCone(2);  // the 402nd
  EXPECT_EQ(debrisCursor, 2);
  EXPECT_EQ(debrisSlots[1].carObject, second);
  EXPECT_EQ(second->position.x, 30);
  EXPECT_EQ(second->visual, kConeVisual);
  // Round the pool: the cursor wraps to 0.
  for (int i = 2; i < kDebrisSlots; ++i) debAddCone(0);
  // The cursor stood at 2; one more cone for each remaining record takes it to the end of the pool
  // and back to 0.
  EXPECT_EQ(debrisCursor, 0);
}

TEST_F(Contact, ConeStandsOnItsPathPoint) {
  model.addPath("cone48", {{10, 5, 10}, {20, 5, 20}});
  start();
  log.clear();
  // Point 1 is placed first to show that records fill in the order of the calls, not by point
  // number.
  debAddCone(1);
  debAddCone(0);
  debAddCone(99);  // no such point
  ASSERT_EQ(debrisCount, 2);
  WorldObject* a = debrisSlots[0].carObject;
  EXPECT_EQ(a->visual, kConeVisual);
  EXPECT_EQ(a->position.x, 20);
  EXPECT_EQ(a->position.z, 20);
  EXPECT_FLOAT_EQ(a->position.y, 0) << "on the ground, not at the point's height";
  EXPECT_EQ(a->velocity.x, 0);
  EXPECT_EQ(debrisSlots[0].spin, 0);
  EXPECT_TRUE(log.contains("cone Allocated : "));
}

TEST_F(Contact, PieceSlidesSpinsDownAndRests) {
  model.addPath("cone48", {{10, 0, 10}});
  start();
  debAddCone(0);
  CarSlot& r = debrisSlots[0];
  WorldObject* o = r.carObject;
  o->velocity = {1.0f, 0, -0.05f};
  r.spin = 1000;
  // A move turns the piece by its spin, then takes a twentieth off the spin: 1000, 950, then 902
  // from 902.5. Velocity first loses a tenth, 1.0 to 0.9, which carries the piece to 10.9; after
  // that it is limited to 0.2. The z velocity, at -0.045, is under the limit and is kept.
  debMove(o);
  EXPECT_EQ(o->angles[ANGLE_YR], 1000);
  EXPECT_EQ(r.spin, 950);
  EXPECT_NEAR(o->position.x, 10.9f, 1e-5) << "the move before the limit";
  EXPECT_FLOAT_EQ(o->velocity.x, 0.2f);
  EXPECT_FLOAT_EQ(o->velocity.z, -0.045f);
  debMove(o);
  EXPECT_EQ(r.spin, 902);
  int ticks = 0;
  Vec3 last = o->position;
  // From 0.2, losing a tenth a tick, the velocity drops below 0.01 after about 29 moves, where the
  // piece stops. The bound of 200 keeps the loop finite should it never rest.
  while (ticks < 200) {
    debMove(o);
    ++ticks;
    if (o->position.x == last.x && o->position.z == last.z) break;
    last = o->position;
  }
  EXPECT_LT(ticks, 200);
  EXPECT_LT(std::fabs(o->velocity.x), 0.01f);
  EXPECT_LT(std::fabs(o->velocity.z), 0.01f);
  const uint16_t heading = o->angles[ANGLE_YR];
  debMove(o);
  EXPECT_EQ(o->angles[ANGLE_YR], heading) << "a resting piece does not turn";
}

TEST_F(Contact, PieceBouncesOffAWall) {
  // The wall stands at x = 35 along the whole ground, its normal pointing back towards the cone.
  addQuad({35, -1, 0}, {35, -1, 60}, {35, 3, 0}, {35, 3, 60}, {-1, 0, 0}, kSurfaceWall);
  model.addPath("cone48", {{34.9f, 0, 30}});
  start();
  debAddCone(0);
  WorldObject* o = debrisSlots[0].carObject;
  o->velocity = {0.15f, 0, 0.02f};
  debMove(o);
  // The usual loss of a tenth comes with the bounce: 0.15 becomes 0.135 and turns round, while
  // 0.02 along the wall becomes 0.018 and keeps its direction. Without the wall the piece would
  // have reached 35.035.
  EXPECT_NEAR(o->velocity.x, -0.135f, 1e-5);
  EXPECT_NEAR(o->velocity.z, 0.018f, 1e-6);
  EXPECT_NEAR(o->position.x, 34.8f, 1e-4) << "0.2 off the wall";
  for (int i = 0; i < 50; ++i) debMove(o);
  EXPECT_LT(o->position.x, 35.0f);
}

TEST_F(Contact, CarPushesAndSpinsAPiece) {
  model.addPath("cone48", {{30, 0, 22}});
  start();
  struct Case {
    float carX;
    int spinSign;  // only one back corner of the piece inside the car's width
  };
  // The piece's back corners lie at x = 29.5 and 30.5. A car at 30 covers both and their turns
  // cancel; at 31.4 it covers from 30.4 and takes only the right one, at 28.6 up to 29.6 and only
  // the left.
  for (const Case c : {Case{30, 0}, Case{31.4f, -1}, Case{28.6f, 1}}) {
    // Emptying the pool makes the next cone take record 0 again, so each case starts with a piece
    // at rest.
    debrisCount = 0;
    debAddCone(0);
    CarSlot& e = debrisSlots[0];
    e.halfWidth = e.halfLength = 0.5f;
    CarSlot& a = car(0, c.carX, 20, 0, {0, 0, 1});
    a.crashCooldown = 0;
    viewedCar = 0;
    carCollideDebris(&a);
    const float pushed = e.carObject->velocity.z;
    EXPECT_GT(pushed, 0) << c.carX;
    EXPECT_LT(velocityOf(0).z, 1.0f);
    // The car gives up an eighth of what the piece gains, 0.05 / 0.4, so unlike a push between
    // cars the sum of the velocities is not kept.
    EXPECT_NEAR(1.0f - velocityOf(0).z, pushed / 8.0f, 1e-5) << "0.05 against 0.4";
    EXPECT_EQ(c.spinSign > 0 ? e.spin > 0 : c.spinSign < 0 ? e.spin < 0 : e.spin == 0, true) << c.carX << " " << e.spin;
    // Debris slows a car and sounds the crash but leaves no hits and no contact flag, so it does
    // not wear the bumpers.
    EXPECT_EQ(hitsOf(0), 0u);
    EXPECT_EQ(a.contactFlag, 0);
    EXPECT_EQ(a.speedCap, 1.0f) << "the front corners lie ahead";
    EXPECT_TRUE(crashPlaying());
    Snd_Stop(SAMPLE_CRASH);
  }
}

TEST_F(Contact, PieceSpinSaturates) {
  model.addPath("cone48", {{30, 0, 22}});
  start();
  debAddCone(0);
  CarSlot& e = debrisSlots[0];
  e.halfWidth = e.halfLength = 0.5f;
  for (const int16_t start : {int16_t{32700}, int16_t{-32700}}) {
    e.spin = start;
    e.carObject->velocity = {0, 0, 0};
    // Corner 0 only (turns the spin up) or corner 1 only (down), hit at 3 a tick.
    CarSlot& a = car(0, start > 0 ? 28.6f : 31.4f, 20, 0, {0, 0, 3});
    carCollideDebris(&a);
    // The spin stops at the ends of the 16-bit range. Wrapping round would turn a fast spin into
    // one the other way; from 32700 a gain of 68 would already do so.
    EXPECT_EQ(e.spin, start > 0 ? 32767 : -32768);
  }
}

TEST_F(Contact, BumperCallbacksHangByTheDamage) {
  start();
  CarSlot& s = car(0, 10, 10);
  s.rearBumper = 300;
  s.frontBumper = 500;
  uint16_t angles[3] = {0, 0, 0};
  float offset[3] = {0, 0, 0};
  EXPECT_EQ(carBumperAngleA(1, s.carObject, offset, angles), 0);
  // The angle is 16 times the damage, 300 x 16 = 4800 for the rear bumper and 500 x 16 = 8000 for
  // the front.
  EXPECT_EQ(angles[1], 4800);
  EXPECT_EQ(carBumperAngleB(2, s.carObject, offset, angles), 0);
  // The same array is passed again: the second callback replaces the 4800 and does not add to it.
  EXPECT_EQ(angles[1], 8000);
  EXPECT_EQ(angles[0], 0);
  EXPECT_EQ(angles[2], 0);
  uint16_t none[3] = {0, 0, 0};
  // With no object there is no car to read damage from; the callback still returns 0 and leaves
  // the angles as they were.
  EXPECT_EQ(carBumperAngleA(1, nullptr, offset, none), 0);
  EXPECT_EQ(none[1], 0);
}

}  // namespace
