// Tyre walls, cones and bumpers in a whole race on the generated first circuit: the walls and
// cones the set-up makes from the track's paths, the bumper callbacks on the loaded visual set,
// and the player's car sent straight at a wall, hard and gently, and the broken wall drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/buildcfg.h"
#include "core/input.h"
#include "display/d3dutils.h"
#include "display/lights.h"
#include "display/polybuckets.h"
#include "display/screens.h"
#include "race/cameras.h"
#include "race/contact.h"
#include "race/geometry.h"
#include "race/race_fixture.h"
#include "sim/collision.h"
#include "sim/tyrewalls.h"
#include "visual/d3dmesh.h"
#include "visual/visual.h"

namespace {

class WallsInRace : public TrackWorld {
 protected:
  void SetUp() override {
    TrackWorld::SetUp();
    copyFirstCircuit();
    savedConfig_ = buildConfig;
    buildConfig = &kDryBuild;
    std::memset(KeyState, 0, sizeof KeyState);
    // A player race on the first circuit, as START RACE leaves it.
    attractMode = 0;
    raceSettings.track = 0;
    raceSettings.durability = 1;
    startRaceSetup();
  }
  void TearDown() override {
    startRaceTeardown();
    buildConfig = savedConfig_;
    TrackWorld::TearDown();
  }
  // Car 0 set `back` in front of the wall and let settle on its wheels, then sent at the
  // wall's middle at `speed` a tick with the race on.
  void aimAt(const WorldObject* wall, float speed, float back = 12) {
    const uint16_t h = wall->angles[ANGLE_YR];
    const float s = sinTable[h], c = cosTable[h];  // the wall's front faces look along (-s, -c)
    WorldObject* car = carSlots[0].carObject;
    const float x = wall->position.x - back * s, z = wall->position.z - back * c;
    car->position = {x, trkHeightAt(x, 10.0f, z) + 1.0f, z};
    car->angles[ANGLE_YR] = mathHeading(x, z, wall->position.x, wall->position.z);
    simLiftCar(car);
    car->velocity = {0, 0, 0};
    // Held as on the grid until it stands on its wheels, then off.
    raceRunning = 0;
    startCountdown = 100000;
    for (int t = 0; t < 300; ++t) startRaceTick();
    startCountdown = 0;
    raceRunning = 1;
    car->velocity = {speed * s, 0, speed * c};
  }
  // Keeps the last frame as "<dir>/<name>.pcx" when CORVANTA_SHOTS names a folder.
  void keepShot(const std::string& name) const {
    const char* dir = std::getenv("CORVANTA_SHOTS");
    if (!dir) return;
    pcxShotNumber = 0;
    PCX_Screenshot();
    std::filesystem::copy_file(root_ / "pict0000.pcx", std::filesystem::path(dir) / (name + ".pcx"),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(root_ / "pict0000.pcx");
  }
  const BuildConfig* savedConfig_ = nullptr;
};

TEST_F(WallsInRace, WallsAndConesStandWhereTheTrackPutsThem) {
  const auto walls = objectsOfType(OT_TYREWALL);
  ASSERT_EQ(walls.size(), 3u);
  for (const WorldObject* w : walls) {
    EXPECT_EQ(w->subtype, TYREWALL_INTACT);
    EXPECT_NE(colNodeOf(const_cast<WorldObject*>(w)), nullptr);
    // On the ground beside the road.
    EXPECT_NEAR(w->position.y, trkHeightAt(w->position.x, w->position.y, w->position.z), 0.5f);
  }
  ASSERT_GT(coneCount, 0u);
  ASSERT_EQ(debrisCount, coneCount);
  for (uint32_t k = 0; k < coneCount; ++k) {
    const WorldObject* o = debrisSlots[k].carObject;
    const MeshPathPoint& p = meshSections.pathPoints[coneFirst + k];
    EXPECT_EQ(o->visual, kConeVisual);
    EXPECT_EQ(o->position.x, p.x);
    EXPECT_EQ(o->position.z, p.z);
    EXPECT_GT(debrisSlots[k].halfWidth, 0.0f) << "the cone visual's extent";
  }
  // A reset places the cones again, no more.
  raceReset();
  EXPECT_EQ(debrisCount, coneCount);
  for (uint8_t i = 0; i < carCount; ++i) {
    const int32_t v = carSlots[i].carObject->visual;
    EXPECT_EQ(visuals[v + 1].callback, carBumperAngleA) << int(i);
    EXPECT_EQ(visuals[v + 2].callback, carBumperAngleB) << int(i);
  }
}

struct HitCase {
  float speed;
  bool breaks;
};

class WallHits : public WallsInRace, public ::testing::WithParamInterface<HitCase> {};

// With the set-up mass a bay breaks under a hit straight in at racing speed (about 0.9 a tick
// or more); a touch only pushes the car back. The car starts about ten ticks from the wall.
TEST_P(WallHits, AHardHitBreaksTyresLooseAndASlowerOneDoesNot) {
  const HitCase c = GetParam();
  WorldObject* wall = objectsOfType(OT_TYREWALL).at(0);
  aimAt(wall, c.speed, std::max(4.0f, 10 * c.speed));
  float deepest = 0;
  for (int t = 0; t < 40; ++t) {
    startRaceTick();
    deepest = std::max(deepest, tyrWall(wall).hitDepth);
  }
  EXPECT_GT(deepest, 0.0f) << "the car reached the wall";
  if (c.breaks) {
    EXPECT_NE(wall->subtype, TYREWALL_INTACT);
    EXPECT_GE(objectsOfType(OT_KINETIC).size(), 2u);
  } else {
    EXPECT_EQ(wall->subtype, TYREWALL_INTACT);
    EXPECT_TRUE(objectsOfType(OT_KINETIC).empty());
  }
  for (const WorldObject* t : objectsOfType(OT_KINETIC)) {
    EXPECT_TRUE(std::isfinite(t->position.x) && std::isfinite(t->position.y) && std::isfinite(t->position.z));
    EXPECT_LT(std::sqrt(t->velocity.x * t->velocity.x + t->velocity.z * t->velocity.z), c.speed + 0.6f);
  }
}

// The broken wall, its loose tyres and the car, drawn by the race's main view from the road.
TEST_F(WallsInRace, BrokenWallAndLooseTyresAreDrawn) {
  WorldObject* wall = objectsOfType(OT_TYREWALL).at(0);
  aimAt(wall, 1.2f);
  for (int t = 0; t < 16; ++t) startRaceTick();
  ASSERT_NE(wall->subtype, TYREWALL_INTACT);
  const auto tyres = objectsOfType(OT_KINETIC);
  ASSERT_FALSE(tyres.empty());
  const uint16_t h = wall->angles[ANGLE_YR];
  const float s = sinTable[h], c = cosTable[h];
  mainCamera.screen->camera = CameraView{wall->position.x - 16 * s, wall->position.y + 4.0f, wall->position.z - 16 * c,
                                         0x0600, h, 0};
  render();
  uint32_t drawn = 0;
  for (const ObjectList* list : {&renderListOpaque, &renderListSorted})
    for (const ObjectNode* n = list->head.next; n->object; n = n->next)
      if (n->object == wall || n->object->type == OT_KINETIC) ++drawn;
  EXPECT_GE(drawn, 2u) << "the wall and its tyres are in the view's render lists";
  keepShot("tyrewall_broken");
}

INSTANTIATE_TEST_SUITE_P(Speeds, WallHits,
                         ::testing::Values(HitCase{0.3f, false}, HitCase{0.6f, false}, HitCase{1.2f, true},
                                           HitCase{1.9f, true}));

}  // namespace
