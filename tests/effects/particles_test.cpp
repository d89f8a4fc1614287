// The particle pool and the smoke module: pool order and exhaustion, the release without
// initialisation, the pointer check, the life of 101 moves, systems that free themselves, the
// emitters' target checks, sprite size and alpha by life, and the queue's order and bound.
#include <cstdint>

#include "effects/prt.h"
#include "effects/smoke.h"
#include "effects_fixture.h"

namespace {

// Checks a pool of 128 particles and the smoke systems that take particles from it. An emitter
// puts a particle at the head of a system's chain, updates age the chain and give dead particles
// back, and drawing puts the chain on a queue that the handler then empties. The fixture sets up
// the pool before the smoke module and releases them in reverse, because the systems hold
// particles of the pool.
class Particles : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    ASSERT_EQ(prtInitialize(128), 1);
    smkInitialize();
    ASSERT_NE(smkHandler, nullptr);
  }
  void TearDown() override {
    smkRelease();
    if (prtCount) prtRelease();
    EffectsTest::TearDown();
  }
  static int chainLength(WorldObject* s) {
    int n = 0;
    for (const Particle* p = smkArea(s).chain; p; p = p->next) ++n;
    return n;
  }
  int queued() const {
    int n = 0;
    for (const SmokeQueueEntry* e = smkQueueHead; e; e = e->next) ++n;
    return n;
  }
};

TEST_F(Particles, ThePoolHandsOutTheLastParticleFirst) {
  EXPECT_TRUE(log.contains("+ Particle systems Initialization - 128 particles"));
  EXPECT_TRUE(log.contains("  + Particle buffer at "));
  EXPECT_EQ(prtPop(), &prtPool[127]);
  EXPECT_EQ(prtPop(), &prtPool[126]);
  EXPECT_EQ(prtFreeCount(), 126);
}

TEST_F(Particles, AFullPoolDropsEmissionsSilently) {
  WorldObject* ref = nullptr;
  ref = smkCreateSystem(Vec3{}, Vec3{}, &ref);
  for (int i = 0; i < 128; ++i) smkSmokes(ref, Vec3{}, Vec3{});
  EXPECT_EQ(prtFreeList, nullptr);
  // The ring and the log are emptied here, so whatever they hold afterwards can only come from the
  // two emissions into the full pool.
  messageLines = MessageRing{};
  log.clear();
  smkSmokes(ref, Vec3{}, Vec3{});
  smkDusts(ref, Vec3{}, Vec3{});
  EXPECT_EQ(chainLength(ref), 128);
  EXPECT_EQ(messageLines.write, 0u);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Particles, ReleaseWithoutInitialisationOnlyLogs) {
  prtRelease();
  log.clear();
  prtRelease();
  EXPECT_TRUE(log.contains("? Particle release without successful initialization."));
  // A count of 0 is reported as an allocation failure and leaves prtCount at 0, which also makes
  // TearDown skip its own release.
  EXPECT_EQ(prtInitialize(0), 0);
  EXPECT_TRUE(log.contains("! Memory allocation failure in prtInitialize()"));
  EXPECT_EQ(prtCount, 0);
}

TEST_F(Particles, PointersOutsideThePoolAreReportedNotFollowed) {
  Particle stranger{};
  Particle* link = &stranger;
  prtFree(&stranger, &link);
  EXPECT_TRUE(messaged("PX Pointer Violation!"));
  EXPECT_TRUE(log.contains("! Particle deallocator given invalid pointer"));
  EXPECT_EQ(link, nullptr);
  const int32_t before = prtFreeCount();
  // Just past the pool's end and just before its start.
  EXPECT_FALSE(prtValid(prtPool + prtCount));
  EXPECT_FALSE(prtValid(reinterpret_cast<const Particle*>(reinterpret_cast<uintptr_t>(prtPool) - 1)));
  EXPECT_TRUE(prtValid(prtPool + prtCount - 1));
  // A chain whose second link leaves the pool: the tick stops there.
  Particle* p = prtPop();
  // With life left, this particle survives the tick and stays out of the pool, so the free count
  // ends one below the value taken before the pop; the stranger is not added to it.
  p->life = 5;
  p->flags = 0;
  p->next = &stranger;
  Particle* chain = p;
  prtUpdate(chain, &chain);
  EXPECT_TRUE(messaged("PU Pointer Violation!"));
  EXPECT_TRUE(log.contains("! Particle subsystem given invalid pointer"));
  EXPECT_EQ(prtFreeCount(), before - 1);
}

// The tick at life 0 still moves the particle before freeing it, so lives 100 down to 0 give 101
// moves of one unit each. The position can be read after the free because the pool's memory stays
// allocated.
TEST_F(Particles, AParticleOfLife100MovesAHundredAndOneTimes) {
  Particle* p = prtPop();
  *p = Particle{};
  p->vel = Vec3{1, 0, 0};
  p->life = 100;
  Particle* chain = p;
  int moves = 0;
  while (chain) {
    prtUpdate(chain, &chain);
    ++moves;
  }
  EXPECT_EQ(moves, 101);
  EXPECT_FLOAT_EQ(p->pos.x, 101.0f);
  EXPECT_EQ(prtFreeCount(), 128);
}

TEST_F(Particles, AttractorModeAveragesThisAndLastTicksPull) {
  Particle* p = prtPop();
  *p = Particle{};
  p->flags = kPrtAttractor;
  p->accel = Vec3{2, 0, 0};  // the point attracted to
  p->attraction = 4.0f;
  p->life = 10;
  Particle* chain = p;
  prtUpdate(chain, &chain);
  // d = (2, 0, 0), a = d x 4 / 4 = (2, 0, 0); v = (a + 0) / 2.
  EXPECT_FLOAT_EQ(p->vel.x, 1.0f);
  EXPECT_FLOAT_EQ(p->lastAccel.x, 2.0f);
  EXPECT_FLOAT_EQ(p->pos.x, 1.0f);
}

TEST_F(Particles, ASystemWhoseLastParticleDiesFreesItselfAndClearsItsOwner) {
  WorldObject* ref = nullptr;
  ref = smkCreateSystem(Vec3{0, 0, 0}, Vec3{1, 5, 2}, &ref);
  WorldObject* system = ref;
  EXPECT_EQ(system->velocity.y, 0.0f);
  smkSmokes(system, Vec3{}, Vec3{});
  // Smoke starts with life 100, so the 101st update removes the particle. The system outlives that
  // update with an empty chain; the next one frees it and clears ref through the address given at
  // creation.
  for (int i = 0; i < 101; ++i) smkSystemUpdate(system);
  EXPECT_EQ(smkArea(system).chain, nullptr);
  EXPECT_EQ(ref, system);
  smkSystemUpdate(system);
  EXPECT_EQ(ref, nullptr);
  EXPECT_FALSE(system->alive);
  EXPECT_EQ(prtFreeCount(), 128);
}

struct TargetCase {
  int emitter;  // 0 smokes, 1 dusts, 2 gravels
  const char* nullMessage;
  const char* wrongMessage;
  const char* wrongLog;
};
class EmitterTargets : public Particles, public ::testing::WithParamInterface<TargetCase> {};

void emitWith(int emitter, WorldObject* s) {
  if (emitter == 0) smkSmokes(s, Vec3{}, Vec3{});
  if (emitter == 1) smkDusts(s, Vec3{}, Vec3{});
  if (emitter == 2) smkGravels(s, Vec3{}, Vec3{}, 0.1f);
}

TEST_P(EmitterTargets, NullAndForeignTargetsAreReported) {
  const TargetCase c = GetParam();
  emitWith(c.emitter, nullptr);
  EXPECT_TRUE(messaged(c.nullMessage));
  WorldObject* ref = nullptr;
  ref = smkCreateSystem(Vec3{}, Vec3{}, &ref);
  // Only the subtype changes, so the object keeps its kind and name, and the log line prints them
  // beside 0402.
  ref->subtype = 2;
  emitWith(c.emitter, ref);
  EXPECT_TRUE(messaged(c.wrongMessage));
  EXPECT_TRUE(log.contains(c.wrongLog));
  EXPECT_EQ(prtFreeCount(), 128);
}

INSTANTIATE_TEST_SUITE_P(
    Smoke, EmitterTargets,
    ::testing::Values(
        TargetCase{0, "! Smokes to null pointer!", "! Smokes to non-smoke object!",
                   "! Smokes to type 0402 object: Particle System (Smoke)."},
        TargetCase{1, "! Dusts to null pointer!", "! Dusts to non-smoke object!",
                   "! Dusts to type 0402 object: Particle System (Smoke)."},
        TargetCase{2, "! Gravels to null pointer!", "! Gravels to non-smoke object!",
                   "! Gravels to type 0402 object: Particle System (Smoke)."}));

TEST_F(Particles, EmittersSetKindAccelerationAndVelocity) {
  WorldObject* ref = nullptr;
  ref = smkCreateSystem(Vec3{}, Vec3{}, &ref);
  const Vec3 vel{1.0f, 0.5f, -2.0f};
  smkSmokes(ref, Vec3{3, 4, 5}, vel);
  const Particle& smoke = *smkArea(ref).chain;
  EXPECT_EQ(smoke.flags & kPrtKindMask, kPrtSmoke);
  EXPECT_EQ(smoke.life, 100);
  EXPECT_FLOAT_EQ(smoke.accel.x, -0.04f);
  // The emitter does not pass vel.y on: 0.5 goes in, and the smoke rises at 0.1 with no vertical
  // acceleration.
  EXPECT_FLOAT_EQ(smoke.accel.y, 0.0f);
  EXPECT_FLOAT_EQ(smoke.vel.y, 0.1f);
  // The x velocity gets a random offset, for which the test allows 128 x 0.0003 = 0.0384 either
  // way.
  EXPECT_NEAR(smoke.vel.x, 1.0f, 128 * 0.0003f);
  EXPECT_FLOAT_EQ(smoke.pos.y, 4.0f);
  smkDusts(ref, Vec3{}, vel);
  const Particle& dust = *smkArea(ref).chain;
  EXPECT_EQ(dust.flags & kPrtKindMask, kPrtDust);
  EXPECT_FLOAT_EQ(dust.accel.y, -0.01f);
  // New particles go in at the chain's head. The reference to the smoke stays valid because
  // emitting relinks pool entries and does not move them.
  EXPECT_EQ(dust.next, &smoke);
  // Three view-generator draws per particle, none from the simulation's.
  const uint32_t simBefore = simRandom.state;
  // A copy taken before the emission; stepped three times, it must land on the state the real
  // generator has reached.
  RandomGenerator expect = viewRandom;
  smkGravels(ref, Vec3{}, vel, 0.3f);
  for (int i = 0; i < 3; ++i) expect.next();
  EXPECT_EQ(viewRandom.state, expect.state);
  EXPECT_EQ(simRandom.state, simBefore);
  EXPECT_FLOAT_EQ(smkArea(ref).chain->vel.y, 0.3f);
}

struct SpriteCase {
  uint16_t kind;
  uint16_t life;
  float size;
  uint8_t alpha;
};
class SmokeSprites : public ::testing::TestWithParam<SpriteCase> {};

TEST_P(SmokeSprites, SizeAndAlphaFollowTheLife) {
  const SpriteCase c = GetParam();
  Particle p{};
  p.flags = c.kind;
  p.life = c.life;
  EXPECT_NEAR(smkSpriteSize(p), c.size, 1e-5f);
  EXPECT_EQ(smkSpriteAlpha(p), c.alpha);
}

// Smoke and dust fit a size of 1.5 - 0.001 x life and an alpha of life / 8 rounded down: life 50
// gives 1.45 and 6. Kind one fits 1 - 0.006 x life and life / 4, with life held at 255: 300 gives
// 255 / 4 = 63 and a size of -0.53.
INSTANTIATE_TEST_SUITE_P(Smoke, SmokeSprites,
                         ::testing::Values(SpriteCase{kPrtSmoke, 100, 1.4f, 12}, SpriteCase{kPrtSmoke, 0, 1.5f, 0},
                                           SpriteCase{kPrtDust, 50, 1.45f, 6}, SpriteCase{kPrtGravel, 80, 0.2f, 0},
                                           SpriteCase{kPrtKindOne, 100, 0.4f, 25},
                                           SpriteCase{kPrtKindOne, 300, 1.0f - 0.006f * 255, 63}));

TEST_F(Particles, TheQueueTakesTheLastQueuedFirstAndStopsAtThePoolSize) {
  WorldObject* ref = nullptr;
  ref = smkCreateSystem(Vec3{}, Vec3{}, &ref);
  for (int i = 0; i < 3; ++i) smkSmokes(ref, Vec3{float(i), 0, 0}, Vec3{});
  smkSystemDraw(ref);
  ASSERT_EQ(queued(), 3);
  // The chain is newest first (x = 2, 1, 0); the head of the queue is the last queued (x = 0).
  EXPECT_FLOAT_EQ(smkQueueHead->particle->pos.x, 0.0f);
  EXPECT_FLOAT_EQ(smkQueueHead->next->next->particle->pos.x, 2.0f);
  for (int i = 0; i < 125; ++i) smkSmokes(ref, Vec3{}, Vec3{});
  // Nothing has emptied the queue since the first draw, so its 3 entries still count: this draw
  // offers 128 more, and the bound lets in 125 of them.
  smkSystemDraw(ref);  // queued twice in one pass: 256 asked, 128 taken
  EXPECT_EQ(smkQueueCount, 128);
  EXPECT_EQ(queued(), 128);
  smkHandler->visible = 0;
  smkDrawQueued(smkHandler);  // hidden: emptied, nothing drawn
  EXPECT_EQ(smkQueueHead, nullptr);
  EXPECT_EQ(smkQueueCount, 0);
  smkSystemDraw(ref);
  EXPECT_EQ(smkQueueCount, 0);
}

TEST_F(Particles, ScramFreesEverySystemAndItsParticles) {
  WorldObject* a = nullptr;
  WorldObject* b = nullptr;
  a = smkCreateSystem(Vec3{}, Vec3{}, &a);
  b = smkCreateSystem(Vec3{}, Vec3{}, &b);
  // Ten particles in each system leave 108 free; the scram must bring back all 20 and clear both
  // owners, while the handler itself stays.
  for (int i = 0; i < 10; ++i) smkDusts(a, Vec3{}, Vec3{}), smkSmokes(b, Vec3{}, Vec3{});
  smkScram();
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(prtFreeCount(), 128);
  EXPECT_EQ(smkHandler->firstChild, nullptr);
  EXPECT_TRUE(log.contains("+ SMOKE: Scrammed"));
}

TEST_F(Particles, WithoutAHandlerThereIsNoSystem) {
  // TearDown releases the smoke module again, so smkRelease has to accept a call after the module
  // is already released.
  smkRelease();
  WorldObject* ref = nullptr;
  EXPECT_EQ(smkCreateSystem(Vec3{}, Vec3{}, &ref), nullptr);
}

}  // namespace
