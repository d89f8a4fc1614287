// Particle bounce against the track mesh: a particle in bounce mode whose step passes through a
// face from its front ends 0.05 in front of the hit point, its velocity changed along the face's
// normal by the bounce factor; without the mode, past a face's back or with nothing in the way
// it moves its whole step.
#include <cmath>
#include <vector>

#include "effects/prt.h"
#include "sim/physics_fixture.h"

namespace {

class Bounce : public PhysicsWorld {
 protected:
  void SetUp() override {
    PhysicsWorld::SetUp();
    addGround(0);
    addQuad({30, 0, 0}, {30, 0, 60}, {30, 3, 0}, {30, 3, 60}, {-1, 0, 0}, kSurfaceWall);
    load();
    ASSERT_EQ(meshState, MESH_LOADED);
    ASSERT_EQ(prtInitialize(4), 1);
  }
  void TearDown() override {
    prtRelease();
    PhysicsWorld::TearDown();
  }
};

struct BounceCase {
  const char* name;
  uint16_t flags;
  float bounce;
  Vec3 pos, vel, wantPos, wantVel;
};

TEST_F(Bounce, AStepThroughAFaceEndsInFrontOfItWithTheVelocityBounced) {
  const BounceCase cases[] = {
      // Down through the road halfway along the step: back up at 0.05, the fall turned round.
      {"road, factor -2", kPrtBounce, -2.0f, {15, 0.5f, 15}, {0.2f, -1, 0}, {15.1f, 0.05f, 15}, {0.2f, 1, 0}},
      // A factor of -1 takes the whole motion along the normal away.
      {"road, factor -1", kPrtBounce, -1.0f, {15, 0.5f, 15}, {0.2f, -1, 0}, {15.1f, 0.05f, 15}, {0.2f, 0, 0}},
      // Into the wall (normal -x) a quarter along the step.
      {"wall, factor -1.5", kPrtBounce, -1.5f, {29.5f, 1, 5}, {2, 0, 0.4f}, {29.95f, 1, 5.1f}, {-1, 0, 0.4f}},
      // Without the mode the particle passes through.
      {"no bounce mode", 0, -2.0f, {15, 0.5f, 15}, {0.2f, -1, 0}, {15.2f, -0.5f, 15}, {0.2f, -1, 0}},
      // Nothing in the way.
      {"open air", kPrtBounce, -2.0f, {15, 2, 15}, {0.2f, -1, 0}, {15.2f, 1, 15}, {0.2f, -1, 0}},
      // Up through the road from below: only a face's front side stops it.
      {"road from below", kPrtBounce, -2.0f, {15, -0.5f, 15}, {0, 1, 0}, {15, 0.5f, 15}, {0, 1, 0}},
  };
  for (const BounceCase& c : cases) {
    Particle* p = prtPop();
    ASSERT_NE(p, nullptr);
    *p = Particle{};
    p->flags = c.flags;
    p->bounce = c.bounce;
    p->pos = c.pos;
    p->vel = c.vel;
    p->life = 3;
    Particle* chain = p;
    prtUpdate(chain, &chain);
    EXPECT_NEAR(p->pos.x, c.wantPos.x, 1e-5f) << c.name;
    EXPECT_NEAR(p->pos.y, c.wantPos.y, 1e-5f) << c.name;
    EXPECT_NEAR(p->pos.z, c.wantPos.z, 1e-5f) << c.name;
    EXPECT_NEAR(p->vel.x, c.wantVel.x, 1e-5f) << c.name;
    EXPECT_NEAR(p->vel.y, c.wantVel.y, 1e-5f) << c.name;
    EXPECT_NEAR(p->vel.z, c.wantVel.z, 1e-5f) << c.name;
    EXPECT_EQ(p->life, 2) << c.name;
    prtFreeChain(chain);
  }
}

// A bouncing particle dropped onto the road under a steady pull never falls through it, and
// with a factor between -1 and -2 each bounce rises lower than the one before, until it rests
// on the road.
TEST_F(Bounce, ADroppedParticleStaysAboveTheRoadAndBouncesLower) {
  Particle* p = prtPop();
  *p = Particle{};
  p->flags = kPrtBounce;
  p->bounce = -1.5f;
  p->pos = Vec3{20, 2, 20};
  p->accel = Vec3{0, -0.05f, 0};
  p->life = 200;
  Particle* chain = p;
  std::vector<float> apexes;
  for (int i = 0; i < 150 && chain; ++i) {
    const float before = p->vel.y;
    prtUpdate(chain, &chain);
    ASSERT_TRUE(std::isfinite(p->pos.y)) << "tick " << i;
    ASSERT_GE(p->pos.y, 0.0f) << "tick " << i;
    if (before > 0 && p->vel.y <= 0) apexes.push_back(p->pos.y);
  }
  // The first bounces; once they are smaller than the 0.05 lift off the face the particle
  // settles just above it.
  ASSERT_GE(apexes.size(), 3u);
  EXPECT_LT(apexes[0], 2.0f);
  for (size_t i = 1; i < apexes.size() && apexes[i - 1] > 0.2f; ++i)
    EXPECT_LT(apexes[i], apexes[i - 1]) << "bounce " << i;
  EXPECT_LT(apexes.back(), 0.1f);
}

}  // namespace
