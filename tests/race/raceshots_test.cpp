// Whole race frames on generated track 1, drawn as the race draws them (every screen, the
// effects, the overlay), each kept as a PCX picture (in the temporary folder, and in the folder
// CORVANTA_SHOTS names when it is set) and checked for what it must hold:
// - the pit crew display at a stop of an attract race's viewed car, sent in by worn tyres;
// - a player race whose car is driven hard into the wall ahead of the grid, braking: the frame
//   drawn again without each effect in turn, so the pixels each effect adds are found.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/buildcfg.h"
#include "core/input.h"
#include "display/d3dfuncs.h"
#include "display/d3dutils.h"
#include "display/lights.h"
#include "display/screens.h"
#include "display/text2d.h"
#include "display/vidctrl.h"
#include "effects/shade.h"
#include "effects/skids.h"
#include "effects/smoke.h"
#include "effects/sparks.h"
#include "frontend/rmenu.h"
#include "frontend/settings.h"
#include "race/cameras.h"
#include "race/drivers.h"
#include "race/geometry.h"
#include "race/hud.h"
#include "race/pits.h"
#include "race/race_fixture.h"
#include "sim/contact.h"
#include "sim/setup.h"
#include "sim/simstep.h"
#include "sim/vehicle.h"
#include "visual/visual.h"

namespace {

namespace fs = std::filesystem;
using Shot = std::vector<uint16_t>;

// The red, green and blue of a 565 pixel, 0 to 31 each (green halved).
std::array<int, 3> rgb(uint16_t v) { return {v >> 11, (v >> 6) & 31, v & 31}; }

class RaceShots : public TrackWorld {
 protected:
  void SetUp() override {
    TrackWorld::SetUp();
    copyFirstCircuit();
    for (const char* f : kFontFiles) copyData(f);
    savedConfig_ = buildConfig;
    buildConfig = &kDryBuild;
    // The program's settings and the generated set-up file, as the game starts with them.
    FE_SetDefaultValues();
    ASSERT_EQ(sedReadFile(), 1);
    std::memset(KeyState, 0, sizeof KeyState);
    std::memset(ControlStates, 0, sizeof ControlStates);
    ControlStates[0].axes[0] = ControlStates[0].axes[1] = 0x80;  // the idle player
    std::memset(sparks, 0, sizeof sparks);
    sparkTop = 0;
    raceTrack = 0;
    raceConditions = 0;
  }
  void TearDown() override {
    currentScreen = nullptr;
    if (raceSet_) startRaceTeardown();
    std::memset(ControlStates, 0, sizeof ControlStates);
    attractMode = 0;
    buildConfig = savedConfig_;
    TrackWorld::TearDown();
  }
  void setUpRace() {
    RSYS_LoadFonts();
    startRaceSetup();
    raceSet_ = true;
  }
  // Race ticks until the start (the countdown from 90 to 89 sets raceRunning).
  void tickToTheStart() {
    for (int t = 0; t < 400 && !raceRunning; ++t) startRaceTick();
    ASSERT_TRUE(raceRunning);
  }
  // Every screen drawn as the frame draws them; the back buffer read back.
  Shot render() {
    SCR_RenderAll(&activeScreens);
    const auto* p = static_cast<const uint16_t*>(D3D_LockSurface(VidCtrl.backBuffer));
    Shot shot(p, p + 640 * 480);
    VidCtrl.backBuffer->unlock();
    return shot;
  }
  void keep(const Shot& shot, const std::string& name) const {
    const std::string file = name + ".pcx";
    PCX_Save(shot.data(), 640, 480, file.c_str());
    std::error_code ec;
    fs::copy_file(root_ / file, fs::temp_directory_path() / file, fs::copy_options::overwrite_existing, ec);
    if (const char* dir = std::getenv("CORVANTA_SHOTS"))
      fs::copy_file(root_ / file, fs::path(dir) / file, fs::copy_options::overwrite_existing, ec);
  }
  const BuildConfig* savedConfig_ = nullptr;
  bool raceSet_ = false;
};

// ---- The pit crew display in an attract race ----

TEST_F(RaceShots, AnAttractRaceStopOfTheViewedCarShowsThePitCrewDisplay) {
  attractMode = 1;
  attractTimer = kAttractRace;
  attractCameraTimer = kAttractCamera;
  raceSettings.vehicleCount = 8;
  setUpRace();
  tickToTheStart();
  CarSlot& car = carSlots[viewedCar];
  ASSERT_TRUE(car.isComputer) << "every car is driven by the computer in an attract race";
  // Tyres worn past the drivers' limit: the car comes in at the next pit entry.
  car.tyreWear = kPitTyreWear + 0.05f;
  int t = 0;
  for (; t < 3000 && !pitsObject; ++t) startRaceTick();
  ASSERT_NE(pitsObject, nullptr) << "the viewed car stopped in its bay within " << t << " ticks";
  EXPECT_EQ(car.pitStep, 4);
  EXPECT_EQ(mainCamera.mode, kCamPitBay);
  // Forty ticks into the stop: the tyres are being changed, the clock has run.
  for (int k = 0; k < 40; ++k) startRaceTick();
  ASSERT_NE(pitsObject, nullptr);
  EXPECT_EQ(pitChanging, 1);
  EXPECT_GT(pitClock, 1.0f);
  EXPECT_GT(car.tyreWear, 0.0f);
  EXPECT_EQ(mirrorCamera.screen->renderCallback, nullptr) << "the mirror is off for the stop";
  const Shot shot = render();
  keep(shot, "attract-pitstop");

  // The two panels' title bands run from blue at their left ends to red at their right ends.
  for (int x0 : {66, 346}) {
    const auto left = rgb(shot[75 * 640 + size_t(x0)]), right = rgb(shot[75 * 640 + size_t(x0 + 228)]);
    EXPECT_GT(left[2] - left[0], right[2] - right[0]) << x0;
    EXPECT_GT(right[0], left[0]) << x0;
  }
  // The attract race's "DEMO" caption (about x 300 to 345, y 420 to 432) is not drawn under the
  // display: the darkened scene there has no light pixel.
  int light = 0;
  for (int y = 418; y < 434; ++y)
    for (int x = 296; x < 348; ++x) {
      const auto c = rgb(shot[size_t(y) * 640 + size_t(x)]);
      light += c[0] > 20 && c[1] > 20 && c[2] > 20;
    }
  EXPECT_EQ(light, 0);
  // The tyre model turns in the right panel, tinted by the wear left (green while little is
  // left): some of its pixels are strongly green.
  int green = 0;
  for (int y = 180; y < 300; ++y)
    for (int x = 400; x < 520; ++x) {
      const auto c = rgb(shot[size_t(y) * 640 + size_t(x)]);
      green += c[1] > 2 * c[0] + 4 && c[1] > 2 * c[2] + 4;
    }
  EXPECT_GT(green, 20);

  // The stop ends: the car is released with new tyres and the race view is back.
  for (int k = 0; k < 1000 && pitsObject; ++k) startRaceTick();
  EXPECT_EQ(pitsObject, nullptr);
  EXPECT_EQ(car.tyreWear, 0.0f);
}

// ---- A player race driven into the wall ----

// The first standing wall or barrier face along the line from `from` at heading h, followed
// at a little above the ground (past the grid and its pit wall); the point hit and the face's
// normal, or false when none is found within `range`. Only a face more than 1 high counts:
// the low edges of the verges are driven over.
float faceHeight(const MeshFace& f) {
  const int corners = f.corners[3] != 0 ? 4 : 3;
  float lo = INFINITY, hi = -INFINITY;
  for (int i = 0; i < corners; ++i) {
    const float y = meshSections.vertices[f.corners[i]].position.y;
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  }
  return hi - lo;
}

bool wallAhead(Vec3 from, uint16_t h, float range, Vec3& hit, Vec3& normal) {
  const float s = sinTable[h], c = cosTable[h];
  Vec3 last{from.x, trkHeightAt(from.x, from.y, from.z) + 0.6f, from.z};
  for (float d = 1.0f; d <= range; d += 1.0f) {
    const float x = from.x + d * s, z = from.z + d * c;
    // Down slopes are followed, but no climb of more than 0.25 a unit: a wall's top is no road.
    const Vec3 next{x, std::min(trkHeightAt(x, last.y, z) + 0.6f, last.y + 0.25f), z};
    float t = 1.0f;
    const MeshFace* face = simMeshSegmentTestPlain(last, next, t);
    if (face && (face->surface == kSurfaceWall || face->surface == kSurfaceBarrier) &&
        std::fabs(face->normal.y) < 0.3f && d > 40.0f && faceHeight(*face) > 1.0f) {
      hit = Vec3{last.x + (next.x - last.x) * t, last.y + (next.y - last.y) * t, last.z + (next.z - last.z) * t};
      normal = face->normal;
      return true;
    }
    last = next;
  }
  return false;
}

// Pixels that differ between two frames, and how many of them are brighter, redder or darker
// in the first.
struct Difference {
  int changed = 0, brighter = 0, redder = 0, darker = 0;
};
Difference compare(const Shot& with, const Shot& without) {
  Difference d;
  for (size_t i = 0; i < with.size(); ++i) {
    if (with[i] == without[i]) continue;
    ++d.changed;
    const auto a = rgb(with[i]), b = rgb(without[i]);
    const int sumA = a[0] + a[1] + a[2], sumB = b[0] + b[1] + b[2];
    d.brighter += sumA > sumB;
    d.darker += sumA < sumB;
    d.redder += a[0] - b[0] > (a[1] - b[1]) + 2 && a[0] > b[0];
  }
  return d;
}

TEST_F(RaceShots, APlayerRaceDrivenHardIntoTheWallShowsItsEffects) {
  attractMode = 0;
  raceSettings.track = 0;
  raceSettings.conditions = 0;
  raceSettings.tyreSmoke = 1;
  raceSettings.skidMarks = 1;  // the VISUAL FX option (off by default)
  setUpRace();
  tickToTheStart();
  ASSERT_EQ(viewedCar, 0);
  ASSERT_EQ(mainCamera.mode, kCamChase);
  WorldObject* car = carSlots[0].carObject;
  const uint16_t h = car->angles[ANGLE_YR];
  Vec3 wall{}, n{};
  ASSERT_TRUE(wallAhead(car->position, h, 2000.0f, wall, n)) << "a wall ahead of the grid";
  // The normal turned to the side the line came from.
  if (n.x * sinTable[h] + n.z * cosTable[h] > 0) n = Vec3{-n.x, -n.y, -n.z};

  // The car set off the wall, 8 out and 10 back along the line, let settle on its wheels,
  // then sent sliding at the wall at about 100 mph (1.7 a tick), braking hard all the way in:
  // the tyres smoke and mark the ground, and the hit throws sparks.
  const float x = wall.x + 8 * n.x - 10 * sinTable[h], z = wall.z + 8 * n.z - 10 * cosTable[h];
  const float dx = wall.x - x, dz = wall.z - z, len = std::sqrt(dx * dx + dz * dz);
  car->position = {x, trkHeightAt(x, wall.y, z) + 1.0f, z};
  // Facing the wall: heading a faces (sine a, cosine a).
  uint16_t aim = mathHeading(x, z, wall.x, wall.z);
  if (sinTable[aim] * dx + cosTable[aim] * dz < 0) aim = static_cast<uint16_t>(aim + 0x8000);
  car->angles[ANGLE_YR] = aim;
  simLiftCar(car);
  // Held as on the grid until it stands on its wheels.
  raceRunning = 0;
  startCountdown = 100000;
  for (int t = 0; t < 300; ++t) startRaceTick();
  startCountdown = 0;
  raceRunning = 1;
  // Sliding in: the body turned 30 degrees off the way it goes, so the tyres scrub sideways.
  car->angles[ANGLE_YR] = static_cast<uint16_t>(aim + 0x1555);
  visMatrixFromAngles(car->matrix, car->position, car->angles);
  car->velocity = {1.7f * dx / len, 0, 1.7f * dz / len};
  ControlStates[0].axes[0] = 0x80;
  ControlStates[0].axes[1] = 0xFF;  // the brake
  const uint32_t wallHitsBefore = simProbeWallHits[0];
  bool hitWall = false;
  int sparksSeen = 0;
  for (int t = 0; t < 40 && !(hitWall && sparksSeen > 0); ++t) {
    startRaceTick();
    hitWall = simProbeWallHits[0] > wallHitsBefore;
    sparksSeen = sparkLiveCount();
  }
  ASSERT_TRUE(hitWall) << "the car reached the wall";
  ASSERT_GT(sparksSeen, 0);
  ASSERT_GT(carSlots[0].brakeTimer, 0);
  // A few ticks on: the sparks fly, the smoke rises.
  for (int t = 0; t < 4; ++t) startRaceTick();

  const Shot all = render();
  keep(all, "player-wall");
  EXPECT_EQ(render(), all) << "the same frame draws the same pixels";

  // Each effect taken away in turn, the frame drawn again: the pixels it added.
  // Without the sparks: theirs were brighter.
  std::memset(sparks, 0, sizeof sparks);
  const Shot noSparks = render();
  const Difference sparkPixels = compare(all, noSparks);
  EXPECT_GT(sparkPixels.changed, 0) << "sparks drawn";
  EXPECT_GT(sparkPixels.brighter, sparkPixels.darker);

  // Without the brake lights: theirs were redder.
  carSlots[0].brakeTimer = 0;
  const Shot noBrake = render();
  const Difference brakePixels = compare(noSparks, noBrake);
  EXPECT_GT(brakePixels.redder, 20) << "brake glows drawn";

  // Without the skid marks: theirs were darker.
  skdScram();
  const Shot noSkids = render();
  const Difference skidPixels = compare(noBrake, noSkids);
  EXPECT_GT(skidPixels.darker, 50) << "skid marks drawn";

  // Without the smoke and dust: theirs were lighter.
  smkScram();
  const Shot noSmoke = render();
  const Difference smokePixels = compare(noSkids, noSmoke);
  EXPECT_GT(smokePixels.brighter, 20) << "smoke or dust drawn";
  keep(noSmoke, "player-wall-bare");
}

}  // namespace
