// Eight cars on the start grid of the first generated track, made and placed as the race makes
// and places them, drawn in one frame from behind the grid: every car stands with its wheels
// on the road, the near ones in full detail and those beyond 60 in low detail. With
// CORVANTA_SHOTS naming a folder the frame is kept there as "grid-track1.pcx".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/objects.h"
#include "display/d3dutils.h"
#include "display/lights.h"
#include "display/polybuckets.h"
#include "display/screens.h"
#include "index_map.h"
#include "platform/files.h"
#include "race/cameras.h"
#include "race/geometry.h"
#include "race/world.h"
#include "sim/collision.h"
#include "sim/setup.h"
#include "sim/vehicle.h"
#include "support/testdata.h"
#include "tracks.h"
#include "visual/d3dmesh.h"
#include "visual/meshdraw_fixture.h"
#include "visual/vbl.h"
#include "visual/visual.h"

namespace {

namespace fs = std::filesystem;

const MeshPath* path(const char* name) {
  for (uint32_t i = 0; i < meshSections.header->pathCount; ++i)
    if (std::strcmp(meshSections.paths[i].name, name) == 0) return &meshSections.paths[i];
  return nullptr;
}

const MeshPathPoint& pointOf(const MeshPath* p, uint32_t n) { return meshSections.pathPoints[p->firstPoint + n]; }

uint32_t nearestNode(const MeshPath* lane, float x, float z) {
  uint32_t best = 0;
  float bestDist = 9999999.0f;
  for (uint32_t n = 0; n < lane->pointCount; ++n) {
    const float d = mathFastDist(pointOf(lane, n).x - x, pointOf(lane, n).z - z);
    if (d < bestDist) bestDist = d, best = n;
  }
  return best;
}

class Grid : public MeshWorld {
 protected:
  void SetUp() override {
    MeshWorld::SetUp();
    for (const char* name : {kTrackMeshNames[0], kTrackTextureNames[kTrackTextureOf[0]], kSetupFileName}) copy(name);
    fs::copy(fs::path(testDataDir()) / "obj", root_ / "obj", fs::copy_options::recursive);
    std::memset(carSlots, 0, sizeof carSlots);
    mainCamera = RaceCamera{};
    mirrorCamera = RaceCamera{};
    viewedCar = 0;
  }
  void TearDown() override {
    colRelease();
    mainCamera = RaceCamera{};
    std::memset(SetupTable, 0, sizeof SetupTable);
    setupTableLoaded = 0;
    MeshWorld::TearDown();
  }
  void copy(const std::string& name) const {
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    fs::create_directories((root_ / relative).parent_path());
    fs::copy_file(fs::path(testDataDir()) / relative, root_ / relative, fs::copy_options::overwrite_existing);
  }
  // The track and its visuals as the world load has them, then car i made, placed and put on
  // start point i as the grid placement does.
  void loadWorld() {
    ASSERT_EQ(visLoadVBL("obj\\dry1.VBL"), kRaceVisualCount);
    MESH_Load(kTrackMeshNames[0], kTrackTextureNames[kTrackTextureOf[0]], 1);
    ASSERT_EQ(meshState, MESH_LOADED);
    visBuildMatLists(visCount);
    ASSERT_EQ(sedReadFile(), 1);
    simInitialize();
    colInitialize(128);
    const MeshPath* lane0 = path("RACEPOINT1");
    const MeshPath* lane1 = path("RACEPOINT2");
    ASSERT_NE(lane0, nullptr);
    ASSERT_NE(lane1, nullptr);
    carCount = kMaxCars;
    for (uint8_t i = 0; i < kMaxCars; ++i) {
      const MeshPath* start = path(("STARTPNT" + std::to_string(i + 1)).c_str());
      ASSERT_NE(start, nullptr) << int(i);
      WorldObject* car = OBJ_Alloc();
      ASSERT_NE(car, nullptr);
      car->visible = 1;
      car->transparent = 1;
      car->halfAngle = 0x3000;
      car->visual = 7 * (i % kRaceCarModels);  // every model of the set, in turn
      Vehicle& v = simVehicle(car);
      v.slot = &carSlots[i];
      v.flags = kCarFrontDrive | kCarRearDrive;
      carSlots[i].slotIndex = i;
      carSlots[i].carObject = car;
      simCreateCar(car, i, 0, 1);
      simPlaceCar(car);
      // The grid: the start point, lifted, 1.0 over the road, headed three nodes along lane 0.
      const MeshPathPoint& p = pointOf(start, 0);
      const uint32_t node = nearestNode(lane1, p.x, p.z);
      car->position.x = p.x;
      car->position.z = p.z;
      simLiftCar(car);
      car->position.y = trkHeightAt(p.x, 10.0f, p.z) + 1.0f;
      const MeshPathPoint& ahead = pointOf(lane0, (node + 3) % lane0->pointCount);
      car->angles[ANGLE_YR] = mathHeading(car->position.x, car->position.z, ahead.x, ahead.z);
      car->angles[ANGLE_XR] = car->angles[ANGLE_ZR] = 0;
      visMatrixFromAngles(car->matrix, car->position, car->angles);
      cars[i] = car;
    }
  }
  // The main view behind the last two cars of the grid, looking along it.
  Screen* viewFromBehind() {
    const WorldObject* a = cars[kMaxCars - 2];
    const WorldObject* b = cars[kMaxCars - 1];
    const uint16_t heading = a->angles[ANGLE_YR];
    const float bx = (a->position.x + b->position.x) / 2, bz = (a->position.z + b->position.z) / 2;
    const float back = 14.0f;
    CameraView eye{bx - back * sinTable[heading], std::max(a->position.y, b->position.y) + 4.0f,
                   bz - back * cosTable[heading], 0x0500, heading, 0};
    Screen* s = addView(eye);
    mainCamera.screen = s;
    mainCamera.mode = 1;
    return s;
  }
  // Keeps the frame as "<dir>/<name>.pcx" when CORVANTA_SHOTS names a folder.
  void keepShot(const std::string& name) const {
    const char* dir = std::getenv("CORVANTA_SHOTS");
    if (!dir) return;
    pcxShotNumber = 0;
    PCX_Screenshot();
    fs::copy_file(root_ / "pict0000.pcx", fs::path(dir) / (name + ".pcx"), fs::copy_options::overwrite_existing);
    fs::remove(root_ / "pict0000.pcx");
  }
  WorldObject* cars[kMaxCars] = {};
};

TEST_F(Grid, EightCarsStandOnTheirStartPointsAndAreDrawnFromBehind) {
  loadWorld();
  for (WorldObject* car : cars) {
    const Vehicle& v = simVehicle(car);
    // Each wheel's bottom at rest stands on the road under it.
    for (const Wheel& w : v.wheels) {
      Vec3 bottom;
      MAT_Transform(car->matrix, w.mountPoint.x, w.mountPoint.y - w.restLength, w.mountPoint.z, bottom.x, bottom.y,
                    bottom.z);
      EXPECT_NEAR(bottom.y, trkHeightAt(bottom.x, 10.0f, bottom.z), 0.2f) << car->subtype;
    }
  }
  Screen* view = viewFromBehind();
  meshDrawDistance = 24;
  LGT_SetAmbient(160, 160, 160, 255);
  render();
  int full = 0, low = 0;
  for (WorldObject* car : cars) {
    const Vehicle& v = simVehicle(car);
    const float d = mathFastDist(view->camera.x - car->position.x, view->camera.z - car->position.z);
    if (!(v.drawFlags & 1)) continue;  // outside the view
    if (v.flags & kCarFullDetail) {
      EXPECT_LT(d, 60.0f);
      ++full;
    } else {
      EXPECT_GE(d, 60.0f);
      ++low;
    }
  }
  EXPECT_GE(full, 2);
  EXPECT_GE(low, 1);
  keepShot("grid-track1");
  // And the last car from its side at wheel height, to see its wheels on the road.
  WorldObject* last = cars[kMaxCars - 1];
  const uint16_t h = last->angles[ANGLE_YR];
  const auto side = uint16_t(h + 0x4000);
  view->camera = CameraView{last->position.x + 7 * sinTable[side], last->position.y - 0.2f,
                            last->position.z + 7 * cosTable[side], 0, uint16_t(h - 0x4000), 0};
  render();
  EXPECT_TRUE(simVehicle(last).flags & kCarFullDetail);
  keepShot("grid-track1-side");
}

}  // namespace
