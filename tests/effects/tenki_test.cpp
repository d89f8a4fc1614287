// Weather droplets: the pool's life cycle and its log lines, the box that follows the camera,
// re-scatter and falling out, the spawn caps, the console commands and the own-Screen rule.
#include "effects/tenki.h"

#include <algorithm>
#include <cmath>

#include "effects_fixture.h"

namespace {

// Each test gets a pool of 200 droplets, set to rain, and one weather handler on the fixture's
// screen. The pool, the intensity and the snow choice are globals, so tests set the ones they
// depend on.
class Tenki : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    tenkiYuki = 0;
    tenkiInitialize(200);
    handler = tenkiCreateHandler(&screen);
    ASSERT_NE(handler, nullptr);
  }
  // The droplets go back to the free list before the pool itself is released. A test that releases
  // the pool has to build a new one before it ends, because this runs after it.
  void TearDown() override {
    tenkiFlush(handler);
    tenkiRelease();
    EffectsTest::TearDown();
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) tenkiUpdate(handler);
  }
  TenkiHandler& area() { return tenkiArea(handler); }
  // Counts by walking the list, so that dropCount can be checked against something it is not
  // derived from.
  int listed() {
    int n = 0;
    for (const Droplet* d = area().drops; d; d = d->next) ++n;
    return n;
  }
  WorldObject* handler = nullptr;
};

TEST_F(Tenki, InitialisationChainsThePoolAndRefusesASecondOne) {
  EXPECT_TRUE(log.contains("+ TENKI: Module initialization."));
  EXPECT_EQ(tenkiFreeList, &tenkiShizukuPool[0]);
  EXPECT_EQ(tenkiShizukuPool[0].next, &tenkiShizukuPool[1]);
  EXPECT_EQ(tenkiShizukuPool[199].next, nullptr);
  EXPECT_EQ(tenkiFreeCount(), 200);
  Droplet* pool = tenkiShizukuPool;
  // A marker value: if the refused second call still reset the settings, the 77 would be gone. The
  // pool pointer is kept for the same purpose.
  tenkiHageshisa = 77;
  tenkiInitialize(50);
  EXPECT_TRUE(log.contains("! TENKI: Attempted multiple initialization."));
  EXPECT_EQ(tenkiShizukuPool, pool);
  EXPECT_EQ(tenkiHageshisa, 77);
  EXPECT_GE(Con_FindCommand("WEATHER"), 0);
  EXPECT_GE(Con_FindCommand("NDROPS"), 0);
  EXPECT_STREQ(handler->kind, "Weather Handler");
  EXPECT_STREQ(handler->name, "It's raining!");
  EXPECT_EQ(handler->type, OT_WEATHER);
}

TEST_F(Tenki, ReleaseWithoutPoolOnlyComplains) {
  tenkiFlush(handler);
  tenkiRelease();
  EXPECT_EQ(tenkiShizukuPool, nullptr);
  // Emptied so that the message found below can only come from the second release.
  log.clear();
  tenkiRelease();
  EXPECT_TRUE(log.contains("! TENKI: Released when uninitialized."));
  tenkiInitialize(200);  // for the teardown
}

TEST_F(Tenki, DryIntensitySpawnsNothingAndOnlyMovesTheBox) {
  tenkiHageshisa = 0;
  screen.camera = CameraView{10, 2, 20, 0, 0x4000, 0};
  ticks(50);
  EXPECT_EQ(area().dropCount, 0);
  EXPECT_EQ(area().drops, nullptr);
  // Box centre 22.5 ahead (+x at heading 0x4000) and 7.5 up; the position is the centre before
  // the lead, and a camera at rest gives no velocity.
  EXPECT_NEAR(handler->position.x, 32.5f, 1e-4f);
  EXPECT_NEAR(handler->position.y, 9.5f, 1e-4f);
  EXPECT_NEAR(handler->position.z, 20.0f, 1e-4f);
  EXPECT_NEAR(handler->velocity.x, 0.0f, 1e-4f);
}

TEST_F(Tenki, ACameraJumpLeavesTheVelocityZeroForThatTick) {
  // The first tick gives the box a place to measure from; the velocity is how far it moved since
  // the tick before.
  tenkiUpdate(handler);
  screen.camera.z += 1.0f;  // a small move: the box leads by it
  tenkiUpdate(handler);
  EXPECT_NEAR(handler->velocity.z, 1.0f, 1e-5f);
  screen.camera.z += 3.0f;  // 9 > 8 squared: a jump
  tenkiUpdate(handler);
  // The check is for exactly zero: a jump is not scaled down or limited but gives no velocity at
  // all, so the box does not lead by it.
  EXPECT_EQ(handler->velocity.z, 0.0f);
}

struct CapCase {
  uint8_t snow;
  int32_t intensity;
  int ticks;
  int32_t expected;  // -1: at least one, below the pool
};
class TenkiCaps : public Tenki, public ::testing::WithParamInterface<CapCase> {};

// Two rules are checked after every tick: dropCount matches the list, and listed plus free
// droplets make 200. A droplet that was lost, or was in both lists, would break one of them.
TEST_P(TenkiCaps, SpawningStopsAtTheIntensityOrThePool) {
  const CapCase c = GetParam();
  tenkiYuki = c.snow;
  tenkiHageshisa = c.intensity;
  int32_t most = 0;
  for (int i = 0; i < c.ticks; ++i) {
    tenkiUpdate(handler);
    EXPECT_EQ(area().dropCount, listed());
    EXPECT_EQ(area().dropCount + tenkiFreeCount(), 200);
    // The peak is kept rather than the last count, because droplets fall out while others are
    // spawned.
    most = std::max(most, area().dropCount);
  }
  if (c.expected >= 0) EXPECT_EQ(most, c.expected);
  else EXPECT_GT(most, 0);
  // The lower of the two limits holds: intensity 100 allows 100 droplets, while 1000 allows only
  // the 200 in the pool.
  EXPECT_LE(most, std::min(c.intensity, 200));
}

// Snow at intensity 1000 has to fill the pool within 150 ticks. Rain falls out much sooner, so its
// cases only ask for at least one droplet and for the cap to hold. The last case shows that a
// single tick already spawns.
INSTANTIATE_TEST_SUITE_P(Weather, TenkiCaps,
                         ::testing::Values(CapCase{0, 0, 100, 0}, CapCase{1, 0, 100, 0},
                                           CapCase{1, 1000, 150, 200}, CapCase{0, 1000, 100, -1}, CapCase{0, 100, 200, -1},
                                           CapCase{1, 1000, 1, -1}));

TEST_F(Tenki, AFullPoolResumesSpawningAsDropsFallOut) {
  tenkiYuki = 1;  // flakes live long enough to fill the pool
  tenkiHageshisa = 1000;
  ticks(150);
  // The count may be a little under 200, since flakes can already have fallen out by this tick.
  ASSERT_GE(area().dropCount, 195);
  // Flakes fall out at the box's floor and new ones take their entries.
  int freed = 0, refilled = 0;
  for (int i = 0; i < 100; ++i) {
    const int32_t before = area().dropCount;
    tenkiUpdate(handler);
    EXPECT_EQ(area().dropCount + tenkiFreeCount(), 200);
    EXPECT_LE(area().dropCount, 200);
    // A free entry at the end of a tick shows that flakes have left; a count that rises again
    // shows that their entries were used for new ones.
    if (tenkiFreeCount() > 0) ++freed;
    if (area().dropCount > before || (before < 200 && area().dropCount == 200)) ++refilled;
  }
  EXPECT_GT(freed, 0);
  EXPECT_GT(refilled, 0);
}

TEST_F(Tenki, DropletsLeftBehindAreThrownBackIntoTheBox) {
  tenkiHageshisa = 50;
  ticks(3);
  ASSERT_GT(area().dropCount, 0);
  // With the intensity at zero nothing new is spawned, so the droplets examined after the jump are
  // the ones that were left behind.
  tenkiHageshisa = 0;
  // A jump: the box moves 200 units; every droplet is re-scattered within the box.
  screen.camera.x += 200.0f;
  tenkiUpdate(handler);
  const Vec3 c = handler->position;  // no lead after a jump
  for (const Droplet* d = area().drops; d; d = d->next) {
    EXPECT_LE(std::fabs(d->pos.x - c.x), 30.0f);
    EXPECT_LE(std::fabs(d->pos.y - c.y), 15.0f);
    EXPECT_LE(std::fabs(d->pos.z - c.z), 30.0f);
  }
  // The loop above passes on an empty list, so this makes sure that the droplets were moved and
  // not simply freed.
  EXPECT_GT(area().dropCount, 0);
}

TEST_F(Tenki, SnowFallsSlowAndRainFast) {
  for (uint8_t snow : {0, 1}) {
    tenkiYuki = snow;
    tenkiSpawnDrop(handler, Vec3{0, 0, 0});
    // A new droplet goes to the head of the list. On the second pass this is therefore the flake,
    // although the raindrop from the first pass is still listed.
    const Droplet* d = area().drops;
    if (snow) {
      EXPECT_LE(d->vel.y, -0.125f);
      EXPECT_GE(d->vel.y, -0.25f);
    } else {
      EXPECT_LE(d->vel.y, -2.0f);
      EXPECT_GE(d->vel.y, -4.0f);
    }
    EXPECT_GE(d->pos.y, 1.875f);
    EXPECT_LE(d->pos.y, 3.75f);
  }
}

// The update picks the draw function from tenkiYuki, so a change of weather shows from the next
// tick on.
TEST_F(Tenki, TheDrawFollowsTheSnowChoice) {
  tenkiYuki = 1;
  tenkiUpdate(handler);
  EXPECT_EQ(handler->draw, tenkiDrawSnow);
  tenkiYuki = 0;
  tenkiUpdate(handler);
  EXPECT_EQ(handler->draw, tenkiDrawRain);
}

TEST_F(Tenki, DrawsOnlyInItsOwnScreen) {
  tenkiHageshisa = 100;
  ticks(5);
  // No display here: a draw in another Screen must return before touching the device.
  currentScreen = &other;
  tenkiDrawRain(handler);
  tenkiDrawSnow(handler);
  // There is nothing to compare here: getting past both draws is the test.
  SUCCEED();
}

// Weather must not use up values of the simulation's generator, or turning it on would change the
// sequence that the simulation sees.
TEST_F(Tenki, TheDropletsDrawFromTheViewGenerator) {
  const RandomGenerator before = simRandom;
  tenkiHageshisa = 200;
  ticks(20);
  EXPECT_EQ(simRandom.state, before.state);
  EXPECT_NE(viewRandom.state, 1u);
}

// One console line with the settings before and after it. The reply reports the setting in force
// after the command, so a refused value is answered with the old one.
struct CommandCase {
  const char* line;
  uint8_t snowBefore;
  int32_t intensityBefore;
  uint8_t snowAfter;
  int32_t intensityAfter;
  const char* reply;
};
class TenkiCommands : public Tenki, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(TenkiCommands, ChangeAndReply) {
  const CommandCase c = GetParam();
  tenkiYuki = c.snowBefore;
  tenkiHageshisa = c.intensityBefore;
  EXPECT_EQ(console(c.line), c.reply);
  EXPECT_EQ(tenkiYuki, c.snowAfter);
  EXPECT_EQ(tenkiHageshisa, c.intensityAfter);
}

// An unknown word or a missing argument leaves the setting alone. Sleet counts as snow, in either
// case of the first letter. NDROPS accepts 1024 but not 1025 or -1, and reads numbers with C
// prefixes: 0x100 is 256 and 010 is octal 8. Text that is no number keeps the 200 instead of
// turning into 0.
INSTANTIATE_TEST_SUITE_P(
    Console, TenkiCommands,
    ::testing::Values(CommandCase{"WEATHER snow", 0, 0, 1, 0, "Hai, Yuki wa erabimasu"},
                      CommandCase{"WEATHER Sleet", 0, 0, 1, 0, "Hai, Yuki wa erabimasu"},
                      CommandCase{"WEATHER rain", 1, 0, 0, 0, "Hai, Yuki wa erabimasen"},
                      CommandCase{"WEATHER x", 1, 0, 1, 0, "Hai, Yuki wa erabimasu"},
                      CommandCase{"WEATHER", 0, 0, 0, 0, "Hai, Yuki wa erabimasen"},
                      CommandCase{"NDROPS 1025", 0, 200, 0, 200, "Hai, Hageshisa wa 200 desu"},
                      CommandCase{"NDROPS 1024", 0, 200, 0, 1024, "Hai, Hageshisa wa 1024 desu"},
                      CommandCase{"NDROPS 0x100", 0, 200, 0, 256, "Hai, Hageshisa wa 256 desu"},
                      CommandCase{"NDROPS 010", 0, 200, 0, 8, "Hai, Hageshisa wa 8 desu"},
                      CommandCase{"NDROPS -1", 0, 200, 0, 200, "Hai, Hageshisa wa 200 desu"},
                      CommandCase{"NDROPS x", 0, 200, 0, 200, "Hai, Hageshisa wa 200 desu"},
                      CommandCase{"NDROPS", 0, 37, 0, 37, "Hai, Hageshisa wa 37 desu"}));

}  // namespace
