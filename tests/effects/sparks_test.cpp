// Sparks: the emission cases (per-request and per-call limits, a full table), the 26-tick life
// and the lowering of sparkTop, the alpha clamp and the head bar at eight headings.
#include "effects/sparks.h"

#include <cmath>
#include <cstring>

#include "effects_fixture.h"
#include "race/world.h"

namespace {

// Each test starts from an empty spark table and one car with four corners, so the counts and
// positions it expects can be worked out from these values alone.
class Sparks : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    std::memset(sparks, 0, sizeof sparks);
    sparkTop = 0;
    slot = CarSlot{};
    car = OBJ_Alloc();
    car->position = Vec3{10, 1, 20};
    car->velocity = Vec3{0.5f, 0, 0};
    slot.carObject = car;
    // Corner i is offset by (i, 0, -i), so a spark's start position tells which corner it came
    // from.
    for (int i = 0; i < 4; ++i) slot.corners[i] = CarCorner{float(i), 0, -float(i), 0};
  }
  // The spark table and sparkTop are globals, so they are cleared again here; a spark left alive
  // would change the counts of a later test.
  void TearDown() override {
    std::memset(sparks, 0, sizeof sparks);
    sparkTop = 0;
    EffectsTest::TearDown();
  }
  void hits(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    const uint16_t h[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) slot.corners[i].hits = h[i];
  }
  CarSlot slot{};
  WorldObject* car = nullptr;
};

struct EmitCase {
  uint16_t top;         // sparkTop before (entries below it alive)
  uint16_t hits[4];
  int emitted;
  uint16_t hitsAfter[4];
};
class SparkEmission : public Sparks, public ::testing::WithParamInterface<EmitCase> {};

TEST_P(SparkEmission, RequestsAndLimits) {
  const EmitCase c = GetParam();
  // Every entry below the top is made alive, so the live count equals sparkTop before the call and
  // both must grow by the same amount.
  for (int i = 0; i < c.top; ++i) sparks[i].life = 200;
  sparkTop = c.top;
  hits(c.hits[0], c.hits[1], c.hits[2], c.hits[3]);
  sparkEmit(&slot);
  EXPECT_EQ(sparkTop, c.top + c.emitted);
  EXPECT_EQ(sparkLiveCount(), c.top + c.emitted);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(slot.corners[i].hits, c.hitsAfter[i]) << "corner " << i;
}

// Corners are served in order, three sparks to a request. With the top at 62 only two of the 64
// entries are free: corner 0 gets two sparks and still loses its request, while corner 1 keeps its
// own.
INSTANTIATE_TEST_SUITE_P(
    Table, SparkEmission,
    ::testing::Values(EmitCase{0, {2, 0, 0, 0}, 6, {0, 0, 0, 0}},  // two requests, three sparks each
                      EmitCase{0, {1, 1, 1, 1}, 8, {0, 0, 0, 1}},  // 3, 3 and 2: the per-call limit
                      EmitCase{64, {1, 1, 0, 0}, 0, {1, 1, 0, 0}},  // a full table takes no hit
                      EmitCase{62, {1, 1, 0, 0}, 2, {0, 1, 0, 0}},  // the request in progress is taken
                      EmitCase{0, {0, 0, 0, 0}, 0, {0, 0, 0, 0}}));

TEST_F(Sparks, ASparkStartsAtItsCornerAndRises) {
  hits(0, 1, 0, 0);
  sparkEmit(&slot);
  const Spark& s = sparks[0];
  // Corner 1 lies at (1, 0, -1) from a car at (10, 1, 20), which gives 11 and 19; the spark starts
  // 0.2 above the corner.
  EXPECT_FLOAT_EQ(s.pos.x, 11.0f);
  EXPECT_FLOAT_EQ(s.pos.y, 1.2f);
  EXPECT_FLOAT_EQ(s.pos.z, 19.0f);
  EXPECT_NEAR(s.vel.x, 0.5f, 0.025f);
  EXPECT_GE(s.vel.y, 0.0f);
  EXPECT_LT(s.vel.y, 0.34f);
  EXPECT_EQ(s.life, 255);
}

// A life of 255 over 26 ticks fits a loss of 10 a tick: 25 ticks leave 5 and the next one ends it.
// The limit of 100 keeps the loop finite if a spark stays alive.
TEST_F(Sparks, ASparkLives26TicksAndTheTopFallsBehindIt) {
  hits(1, 0, 0, 0);
  sparkEmit(&slot);
  ASSERT_EQ(sparkTop, 3);
  int ticks = 0;
  while (sparkLiveCount() > 0 && ticks < 100) {
    sparkUpdate();
    ++ticks;
  }
  EXPECT_EQ(ticks, 26);
  EXPECT_EQ(sparkTop, 0);
}

TEST_F(Sparks, TheTopStaysAboveALiveSparkAndFreeEntriesBelowAreReused) {
  hits(1, 0, 0, 0);
  sparkEmit(&slot);
  sparks[0].life = 5;  // dies at the next tick
  sparkUpdate();
  EXPECT_EQ(sparks[0].life, 0);
  EXPECT_EQ(sparkTop, 3);
  hits(1, 0, 0, 0);
  sparkEmit(&slot);
  EXPECT_EQ(sparks[0].life, 255);
  // Entries 1 and 2 are still alive, so the new sparks take entry 0 and two entries above the old
  // top: 2 + 3 = 5.
  EXPECT_EQ(sparkLiveCount(), 5);
}

// The alpha is twice the life, held at 255: 128 would give 256 and is clamped, 127 gives 254.
TEST(SparkAlpha, ClampedTo255UntilTheLifeFallsBelow128) {
  EXPECT_EQ(sparkAlpha(255), 255);
  EXPECT_EQ(sparkAlpha(128), 255);
  EXPECT_EQ(sparkAlpha(127), 254);
  EXPECT_EQ(sparkAlpha(15), 30);
}

class SparkBar : public Sparks, public ::testing::WithParamInterface<int> {};

TEST_P(SparkBar, LiesAcrossTheMotionAtEveryHeading) {
  const float a = float(GetParam()) * 3.14159265f / 4.0f;
  car->velocity = Vec3{2.0f * std::sin(a), 0, 2.0f * std::cos(a)};  // far above the scatter
  hits(1, 0, 0, 0);
  sparkEmit(&slot);
  for (int i = 0; i < 3; ++i) {
    const Spark& s = sparks[i];
    const float speed = std::hypot(s.vel.x, s.vel.z);
    // The dot product divided by the speed is the part of the bar that lies along the motion; zero
    // means the bar is at right angles to it.
    const float along = (s.barX * s.vel.x + s.barZ * s.vel.z) / speed;
    EXPECT_NEAR(along, 0.0f, 1e-3f) << "heading step " << GetParam();
    EXPECT_NEAR(std::hypot(s.barX, s.barZ), 0.03f, 1e-4f);
  }
}

INSTANTIATE_TEST_SUITE_P(EightHeadings, SparkBar, ::testing::Range(0, 8));

TEST_F(Sparks, EmissionDrawsFromTheViewGeneratorOnly) {
  const uint32_t before = simRandom.state;
  // The copy has to be taken before the emission, so that stepping it by hand gives the state the
  // real generator should reach.
  RandomGenerator expect = viewRandom;
  hits(1, 0, 0, 0);
  sparkEmit(&slot);
  for (int i = 0; i < 3 * 4; ++i) expect.next();  // three values and one dropped per spark
  EXPECT_EQ(viewRandom.state, expect.state);
  EXPECT_EQ(simRandom.state, before);
}

}  // namespace
