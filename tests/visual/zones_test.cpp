// Zones and the zone walk: the zone lookup at the grid's edges, the cone of each heading, the
// line of sight across empty and full zones, the walk's order, draw distance and face marks, the
// render lists' zone test, the cone map, and hostile view-cone files.
#include "visual/zones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cones.h"
#include "console/console.h"
#include "core/input.h"
#include "core/objects.h"
#include "core/update.h"
#include "display/d3dutils.h"
#include "d3dwriter.h"
#include "ddsf.h"
#include "display/polybuckets.h"
#include "display/screen.h"
#include "meshdraw_fixture.h"
#include "trackcheck.h"
#include "tracks.h"
#include "visual/d3dmesh.h"

namespace {

// The edge of a zone in all three directions; the coordinates in the cases below are best read in
// steps of it.
constexpr float kZone = 10;
const char* const kMesh = "meshes\\z.d3d";
const char* const kPages = "meshes\\z.dds";

// Takes four consecutive vertices beginning at first, in the order in which floors() and
// sharedFaces() push them: near left, far left, near right, far right.
MeshFace quad(uint32_t first, Vec3 normal) {
  MeshFace f{};
  f.corners[0] = first, f.corners[1] = first + 1, f.corners[2] = first + 2, f.corners[3] = first + 3;
  f.flags = kFaceQuad;
  f.surface = kSurfaceRoad;
  f.normal = normal;
  return f;
}

// A grid of nx x ny x nz zones of 10 from (0, -5, 0); every zone of the bottom layer holds an
// upward quad over its floor, but those listed as empty.
D3dModel floors(uint32_t nx, uint32_t nz, const std::set<uint32_t>& empty = {}, uint32_t ny = 1) {
  // The vertical range starts at -5, so the floors at y 0 lie in the middle of the bottom layer
  // and not on a zone border.
  D3dModel m;
  m.grid.zonesX = nx, m.grid.zonesY = ny, m.grid.zonesZ = nz;
  m.grid.zoneSizeX = m.grid.zoneSizeY = m.grid.zoneSizeZ = kZone;
  m.grid.worldMinX = 0, m.grid.worldMaxX = kZone * static_cast<float>(nx);
  m.grid.worldMinY = -5, m.grid.worldMaxY = -5 + kZone * static_cast<float>(ny);
  m.grid.worldMinZ = 0, m.grid.worldMaxZ = kZone * static_cast<float>(nz);
  m.zones.assign(size_t{nx} * ny * nz, {});
  for (uint32_t z = 0; z < nz; ++z)
    for (uint32_t x = 0; x < nx; ++x) {
      // Zones are numbered by x, then layer, then z. This is the bottom layer's case of (z * ny +
      // y) * nx + x, so with nx 4 and two layers the zone x 1, z 1 has number 9.
      const uint32_t zone = z * ny * nx + x;
      // An empty zone adds no face, so behind it the face numbers no longer equal the zone
      // numbers.
      if (empty.count(zone)) continue;
      const float x0 = kZone * static_cast<float>(x), z0 = kZone * static_cast<float>(z);
      // Read before the four vertices are pushed, so that it names the first of them.
      const auto first = static_cast<uint32_t>(m.vertices.size());
      for (Vec3 p : {Vec3{x0, 0, z0}, Vec3{x0, 0, z0 + kZone}, Vec3{x0 + kZone, 0, z0},
                     Vec3{x0 + kZone, 0, z0 + kZone}})
        m.vertices.push_back({p, {0, 1, 0}});
      m.zones[zone].push_back(static_cast<uint32_t>(m.faces.size()));
      m.faces.push_back(quad(first, {0, 1, 0}));
    }
  return m;
}

// A page of 4 x 4 texels with one index throughout and a palette of one grey, so that texture
// coordinates cannot change what a face looks like.
std::vector<uint8_t> onePage() {
  DdsfImage image;
  image.width = image.height = 4;
  image.texels.assign(16, 3);
  image.palette.assign(256, DdsfRgb{200, 200, 200});
  return writeDdsf({image});
}

// Every cone the same rings; the last list lies at the end of the file.
std::vector<uint8_t> sameCones(const ViewCone& rings) {
  // With the same rings in each cone the camera's heading has no influence on which zones a walk
  // considers.
  return writeViewCones(std::vector<ViewCone>(kConeCount, rings));
}

// Cameras in the middle of a zone, 5 above the floor.
CameraView above(int32_t zx, int32_t zz, uint16_t heading = 0) {
  // above(2, 2) stands at (25, 5, 25). Heading 0 looks along +z, and 0x4000 along +x.
  return CameraView{
      kZone * (static_cast<float>(zx) + 0.5f), 5.0f, kZone * (static_cast<float>(zz) + 0.5f), 0, heading, 0};
}

// Joins the mesh, the view cones and one race view. A test sets up cones and mesh, calls walk()
// for a frame and then reads the global zoneWalk and the list of drawn zones. Tests that do not
// call cones() use the generated table.
class Zones : public MeshWorld {
 protected:
  void load(const D3dModel& m) {
    put(kMesh, writeD3d(m));
    put(kPages, onePage());
    MESH_LoadLocal(kMesh, kPages, 0);
    // This ends only load() when it fails; the calling test goes on and will report errors that
    // follow from it.
    ASSERT_EQ(meshState, MESH_LOADED);
  }
  // Reloads the view cones from the given table.
  void cones(const std::vector<uint8_t>& file) {
    put(kConeFileName, file);
    MESH_LoadCones();
  }
  // Draws one frame from the camera through the race view.
  void walk(const CameraView& camera) {
    // The view is added on the first walk and then reused, so a test can move the camera between
    // frames without collecting views.
    if (!view_) view_ = addView(camera);
    view_->camera = camera;
    render();
  }
  static std::vector<uint32_t> drawn() {
    // The count can end one above the list's capacity when a walk overflows, so the copy is
    // limited to the entries that exist.
    return std::vector<uint32_t>(drawnZoneList, drawnZoneList + std::min(zoneWalk.drawn, kDrawnZoneMax));
  }
  // The mark that a face has been taken is a flag in the mesh data itself. One left over after a
  // frame would make the face look taken in the next, so the tests ask for none.
  static bool anyFaceMarked() {
    for (uint32_t i = 0; i < meshSections.header->faceCount; ++i)
      if (meshSections.faces[i].flags & kFaceQueued) return true;
    return false;
  }

  Screen* view_ = nullptr;
};

// ---- Zone lookup ----

struct Lookup {
  // The case's name, the point, the number of layers, then the expected zone coordinates and the
  // index, which is -1 off the grid.
  const char* what;
  float x, y, z;
  uint32_t layers;
  int32_t zx, zy, zz, index;
};
// Lets a failed case show its name instead of the bytes of the structure.
void PrintTo(const Lookup& l, std::ostream* os) { *os << l.what; }
class ZoneLookup : public Zones, public ::testing::WithParamInterface<Lookup> {};

// A grid of 4 x 3 zones (by 1 or 2 layers) of 10 from (0, -5, 0).
TEST_P(ZoneLookup, GivesTheZoneAndItsCoordinates) {
  const Lookup& c = GetParam();
  load(floors(4, 3, {}, c.layers));
  // No case expects 99, so a coordinate that the lookup leaves unwritten is noticed.
  int32_t zx = 99, zy = 99, zz = 99;
  EXPECT_EQ(MESH_ZoneOfPoint(c.x, c.y, c.z, zx, zy, zz), c.index);
  EXPECT_EQ(zx, c.zx);
  EXPECT_EQ(zy, c.zy);
  EXPECT_EQ(zz, c.zz);
  // The index function must reach the same answer from the coordinates alone, -1 for those off the
  // grid included.
  EXPECT_EQ(MESH_ZoneIndex(zx, zy, zz), c.index);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// (15, 0, 25) lies in column 1 and row 2, index 2 * 4 + 1 = 9. Half a zone below the minimum is
// -0.5, which is cut to 0 and still counts as inside; a whole zone below is -1. With one layer the
// height is ignored, with two it decides: y 6 is 11 above the minimum, layer 1, index 4 + 1 = 5.
// Values outside 16 bits are held at the limit and a NaN becomes INT16_MIN, so both end off the
// grid.
INSTANTIATE_TEST_SUITE_P(Edges, ZoneLookup,
                         ::testing::Values(Lookup{"inside", 15, 0, 25, 1, 1, 0, 2, 9},
                                           Lookup{"the last zone", 39.9f, 0, 29.9f, 1, 3, 0, 2, 11},
                                           Lookup{"the grid's far edge", 40, 0, 5, 1, 4, 0, 0, -1},
                                           Lookup{"half a zone below the minimum", -5, 0, 5, 1, 0, 0, 0, 0},
                                           Lookup{"a whole zone below it", -10, 0, 5, 1, -1, 0, 0, -1},
                                           Lookup{"far above one layer", 5, 1000, 5, 1, 0, 0, 0, 0},
                                           Lookup{"far below one layer", 5, -1000, 5, 1, 0, 0, 0, 0},
                                           Lookup{"the second of two layers", 15, 6, 5, 2, 1, 1, 0, 5},
                                           Lookup{"above two layers", 15, 16, 5, 2, 1, 2, 0, -1},
                                           Lookup{"beyond 16 bits", 1e9f, 0, 5, 1, INT16_MAX, 0, 0, -1},
                                           Lookup{"not a number", kNaN, 0, 5, 1, INT16_MIN, 0, 0, -1}));

TEST_F(Zones, WithoutAMeshEveryPointIsOffTheGridAndNothingIsDrawn) {
  int32_t zx = 0, zy = 0, zz = 0;
  EXPECT_EQ(MESH_ZoneOfPoint(5, 0, 5, zx, zy, zz), -1);
  EXPECT_EQ(MESH_ZoneIndex(0, 0, 0), -1);
  EXPECT_FALSE(MESH_ZoneVisible(0, 0, 0, 0));
  // A value that no walk without a mesh could produce; finding it unchanged shows that the
  // counters were not even reset.
  zoneWalk.drawn = 7;
  walk(above(0, 0));
  EXPECT_EQ(zoneWalk.drawn, 7u) << "no walk ran";
}

// ---- Cones ----

struct Heading {
  uint16_t heading;
  uint32_t cone;
};
class ConeChoice : public ::testing::TestWithParam<Heading> {};

// Each cone covers 0x400 headings and begins 0x100 before a multiple of that, as (heading + 0x100)
// >> 10 in 16 bits. 0x02FF gives 0x3FF >> 10 = 0 and 0x0300 gives 1, while 0xFF00 wraps round to
// cone 0.
TEST_P(ConeChoice, CoversItsHeadings) { EXPECT_EQ(MESH_ConeOfHeading(GetParam().heading), GetParam().cone); }

INSTANTIATE_TEST_SUITE_P(Headings, ConeChoice,
                         ::testing::Values(Heading{0xFEFF, 63}, Heading{0xFF00, 0}, Heading{0x0000, 0},
                                           Heading{0x02FF, 0}, Heading{0x0300, 1}, Heading{0x7EFF, 31},
                                           Heading{0x7F00, 32}));

// ---- Line of sight ----

struct Sight {
  const char* what;
  // The zone asked about comes first, the camera's zone second, each as x and z.
  int32_t tx, tz, cx, cz;
  bool visible;
};
void PrintTo(const Sight& s, std::ostream* os) { *os << s.what; }
class LineOfSight : public Zones, public ::testing::WithParamInterface<Sight> {};

// An 8 x 8 grid whose zone (4, 4) is empty.
TEST_P(LineOfSight, CrossesOnlyFullZonesOfTheGrid) {
  load(floors(8, 8, {4 * 8 + 4}));
  const Sight& s = GetParam();
  EXPECT_EQ(MESH_ZoneVisible(s.tx, s.tz, s.cx, s.cz), s.visible);
}

// From (3, 3) to (5, 4) the first step has an error of exactly 0. Taken diagonally it lands in the
// hole at (4, 4); straight on it would pass (4, 3), which is full. From (3, 4) to (5, 5) the
// diagonal reaches (4, 5) and misses the hole. The first case also fixes the direction: a line
// begun at the camera would step from (5, 4) to (4, 3) and find the zone visible.
INSTANTIATE_TEST_SUITE_P(Grid, LineOfSight,
                         ::testing::Values(Sight{"its own zone", 2, 2, 2, 2, true},
                                           Sight{"a neighbour", 3, 2, 2, 2, true},
                                           Sight{"across the grid, past the hole", 0, 0, 7, 3, true},
                                           Sight{"along a row through the hole", 3, 4, 6, 4, false},
                                           Sight{"along a diagonal through the hole", 2, 2, 6, 6, false},
                                           Sight{"from the hole", 4, 4, 2, 4, false},
                                           Sight{"to a camera in the hole", 2, 4, 4, 4, false},
                                           Sight{"from off the grid", -1, 3, 2, 3, false},
                                           Sight{"to a camera off the grid", 2, 3, 2, 8, false},
                                           Sight{"far off the grid", 30000, 3, 2, 3, false},
                                           // An error term of exactly 0 takes the diagonal step.
                                           Sight{"a zero error steps into the hole", 3, 3, 5, 4, false},
                                           Sight{"a zero error steps past the hole", 3, 4, 5, 5, true}));

// ---- The walk ----

// Rings of a hand-made cone: ring 0 the camera's zone, then the given rings, then a far ring.
ViewCone rings(std::initializer_list<ConeRing> middle) {
  // A ring is a distance followed by zone offsets in x and z from the camera's zone. The far ring
  // must close the list, since a table that ends without it is a load error.
  ViewCone cone{{0, {{0, 0}}}};
  cone.insert(cone.end(), middle);
  cone.push_back({kConeFarRing, {}});
  return cone;
}

TEST_F(Zones, WalksRingByRingNearestFirstUpToTheDrawDistance) {
  cones(sameCones(rings({{1, {{1, 0}, {0, 1}}}, {2, {{0, 2}, {-2, 2}}}, {3, {{3, 3}}}})));
  load(floors(6, 6));
  meshDrawDistance = 3;
  walk(above(2, 2));
  // The camera's zone is 2 * 6 + 2 = 14. Offsets (1, 0) and (0, 1) give 15 and 20, (0, 2) gives 26
  // and (-2, 2) gives 24, in the order of the cone file. The zone of ring 3, at (5, 5), is missing
  // because the draw distance is an exclusive limit.
  EXPECT_EQ(drawn(), (std::vector<uint32_t>{14, 15, 20, 26, 24})) << "ring 3 lies at the draw distance";
  EXPECT_EQ(zoneWalk.lastRing, 3);
  EXPECT_EQ(zoneWalk.cameraZone, 14);
  EXPECT_EQ(zoneWalk.examined, 5u);
  EXPECT_EQ(zoneWalk.facesListed, 5u);
  // Polygons are counted as triangles, two for a quad, whereas facesListed counts the quad once.
  EXPECT_EQ(zoneWalk.polygonsQueued, 10u) << "five quads";
  EXPECT_EQ(primFramePolygons, 10u);
  meshDrawDistance = 1;
  walk(above(2, 2));
  EXPECT_EQ(drawn(), (std::vector<uint32_t>{14}));
}

TEST_F(Zones, ACameraFarAboveOneLayerStillSeesTheGround) {
  cones(sameCones(rings({{1, {{1, 0}}}})));
  load(floors(6, 6));
  CameraView camera = above(2, 2);
  // In a grid of one layer the height plays no part in finding the camera's zone, so even this
  // camera stands in zone 14. The pitch is a quarter turn downwards, which keeps the floors in
  // view.
  camera.y = 5000;
  camera.pitch = 0x4000;
  walk(camera);
  EXPECT_EQ(drawn(), (std::vector<uint32_t>{14, 15}));
}

TEST_F(Zones, AFirstRingAtTheDrawDistanceDrawsNothing) {
  // The distance is compared before the zones of a ring are looked at, for the first ring too. The
  // ring that stopped the walk is still recorded in lastRing.
  cones(sameCones({{24, {{0, 0}}}, {kConeFarRing, {}}}));
  load(floors(6, 6));
  meshDrawDistance = 24;
  walk(above(2, 2));
  EXPECT_EQ(zoneWalk.drawn, 0u);
  EXPECT_EQ(zoneWalk.lastRing, 24);
}

TEST_F(Zones, ARingThatAddsNoZoneEndsTheWalk) {
  // Ring 1 holds a zone off the grid, the empty zone (3, 2) and a zone behind it; ring 2 would
  // hold visible zones.
  cones(sameCones(rings({{1, {{-9, 0}, {1, 0}, {2, 0}}}, {2, {{0, 2}}}})));
  // Zone 15 at (3, 2) is the hole. It hides (4, 2) behind it, and (-7, 2) is off the grid, so ring
  // 1 adds nothing and the visible zone (2, 4) of ring 2 is never reached.
  load(floors(6, 6, {2 * 6 + 3}));
  walk(above(2, 2));
  EXPECT_EQ(drawn(), (std::vector<uint32_t>{14}));
  EXPECT_EQ(zoneWalk.examined, 1u) << "the others are out of sight";
  EXPECT_EQ(zoneWalk.lastRing, 1);
}

TEST_F(Zones, ACameraAboveTheTopLayerCountsEveryVisibleZoneAsOutside) {
  cones(sameCones(rings({{1, {{1, 0}, {0, 1}}}})));
  load(floors(6, 6, {}, 2));
  CameraView camera = above(2, 2);
  // 55 above the minimum is layer 5 of a grid that has two. The ground position is still on the
  // grid, so zone (2, 2) is seen but counted as outside. As it adds nothing to the drawn list, the
  // walk stops after this ring.
  camera.y = 50;
  walk(camera);
  EXPECT_EQ(zoneWalk.drawn, 0u);
  EXPECT_EQ(zoneWalk.outside, 1u) << "the walk ends with ring 0";
  EXPECT_EQ(zoneWalk.cameraZone, -1);
}

TEST_F(Zones, ACameraOffTheGridDrawsNothing) {
  cones(sameCones(rings({{1, {{1, 0}}}})));
  load(floors(6, 6));
  // x -100 is zone -10. The camera looks along +x towards the grid, so it is its position and not
  // its heading that leaves nothing to draw.
  walk(CameraView{-100, 5, 25, 0, 0x4000, 0});
  EXPECT_EQ(zoneWalk.drawn, 0u);
}

// Three zones in a row: each lists its floor; a long quad is listed in all three; a quad facing
// down is listed in the middle one; a hidden quad in the first.
D3dModel sharedFaces() {
  // The floors are faces 0 to 2. The long quad becomes face 3 at height 1, the one facing down
  // face 4 at height 2 and the hidden one face 5 at height 3.
  D3dModel m = floors(3, 1);
  const auto first = static_cast<uint32_t>(m.vertices.size());
  for (float y : {1.0f, 2.0f, 3.0f})
    for (Vec3 p : {Vec3{0, y, 0}, Vec3{0, y, 10}, Vec3{30, y, 0}, Vec3{30, y, 10}})
      m.vertices.push_back({p, {0, 1, 0}});
  const auto shared = static_cast<uint32_t>(m.faces.size());
  m.faces.push_back(quad(first, {0, 1, 0}));
  m.faces.push_back(quad(first + 4, {0, -1, 0}));
  m.faces.push_back(quad(first + 8, {0, 1, 0}));
  m.faces.back().flags |= kFaceHidden;
  // Listing one face in several zones is what makes the walk's marks necessary: without them it
  // would be queued three times.
  for (uint32_t z = 0; z < 3; ++z) m.zones[z].push_back(shared);
  m.zones[1].push_back(shared + 1);
  m.zones[0].push_back(shared + 2);
  return m;
}

TEST_F(Zones, TakesEachFaceOnceAndQueuesOnlyFrontFacesThatAreNotHidden) {
  cones(sameCones(rings({{1, {{1, 0}}}, {2, {{2, 0}}}})));
  load(sharedFaces());
  // The second frame must repeat the first exactly, which it can only do if the marks were taken
  // off after drawing.
  for (int frame = 0; frame < 2; ++frame) {
    walk(above(0, 0));
    EXPECT_EQ(drawn(), (std::vector<uint32_t>{0, 1, 2})) << frame;
    // Listings are counted here: three floors, the long quad three times, the one facing down and
    // the hidden one make 8. The 8 polygons below are another sum, four quads of two triangles
    // each.
    EXPECT_EQ(zoneWalk.facesListed, 8u) << frame;
    EXPECT_EQ(zoneWalk.polygonsQueued, 8u) << "three floors and the shared quad, once; frame " << frame;
    EXPECT_FALSE(anyFaceMarked()) << frame;
  }
  CameraView below = above(0, 0);
  // Below the floors but still in the bottom layer, which starts at -5. The upward faces now show
  // their backs, and the quad facing down is the only one left.
  below.y = -1.0f;
  walk(below);
  EXPECT_EQ(zoneWalk.polygonsQueued, 2u) << "from below them all only the quad facing down faces the camera";
}

TEST_F(Zones, AWalkThatFillsTheDrawnListUnmarksWhatItTookAndDrawsItAgain) {
  ViewCone square{{0, {{0, 0}}}};
  for (int16_t d = 1; d < 32; ++d) {
    ConeRing ring{d, {}};
    for (int16_t dz = static_cast<int16_t>(-d); dz <= d; ++dz)
      for (int16_t dx = static_cast<int16_t>(-d); dx <= d; ++dx)
        if (std::max(std::abs(dx), std::abs(dz)) == d) ring.offsets.push_back({dx, dz});
    square.push_back(ring);
  }
  square.push_back({kConeFarRing, {}});
  cones(sameCones(square));
  // From zone (32, 32) the rings reach from 1 to 63 in both directions, so they stay on the grid
  // and the walk is limited by the list alone.
  load(floors(64, 64));
  walk(above(32, 32));
  // The count stops one past the capacity, which is how an overflow shows. Up to ring 22 there are
  // 45 * 45 = 2025 zones, so the list of 2048 fills up within ring 23.
  EXPECT_EQ(zoneWalk.drawn, kDrawnZoneMax + 1);
  EXPECT_TRUE(log.contains("Zones drawn exceeds buffer space 2049"));
  EXPECT_FALSE(anyFaceMarked());
  const std::vector<uint32_t> first = drawn();
  const uint32_t queued = zoneWalk.polygonsQueued;
  // A face still marked from the overflowing frame would be skipped here, so equal zones and equal
  // polygon counts show that the early end cleans up too.
  walk(above(32, 32));
  EXPECT_EQ(drawn(), first);
  EXPECT_EQ(zoneWalk.polygonsQueued, queued);
}

// ---- Face flags to drawing modes ----

struct FlagCase {
  const char* what;
  uint8_t flags;
  uint32_t colourKey, shadeMode, blend;  // the device's states after the frame
};
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.what; }
class FaceModes : public Zones, public ::testing::WithParamInterface<FlagCase> {};

// Each face flag sets its own bit of the polygon's mode, which the buckets draw it with.
TEST_P(FaceModes, EachFlagSetsItsOwnModeBit) {
  const FlagCase& c = GetParam();
  D3dModel m = floors(1, 1);
  // Added to the quad flag that the face already carries, which has to stay for the two triangles
  // counted below.
  m.faces[0].flags |= c.flags;
  load(m);
  walk(above(0, 0));
  ASSERT_EQ(zoneWalk.polygonsQueued, 2u);
  // The world holds a single face, so the states read from the device after the frame are those
  // this face was drawn with.
  uint32_t key = 0, shade = 0, blend = 0;
  VidCtrl.lpD3DDev2->getRenderState(D3DRENDERSTATE_COLORKEYENABLE, &key);
  VidCtrl.lpD3DDev2->getRenderState(D3DRENDERSTATE_SHADEMODE, &shade);
  VidCtrl.lpD3DDev2->getRenderState(D3DRENDERSTATE_BLENDENABLE, &blend);
  EXPECT_EQ(key, c.colourKey);
  EXPECT_EQ(shade, c.shadeMode);
  EXPECT_EQ(blend, c.blend);
}

// Each flag is tried alone, which shows that it leaves the other two states as they are, and then
// all together, which shows that none replaces another.
INSTANTIATE_TEST_SUITE_P(
    Flags, FaceModes,
    ::testing::Values(FlagCase{"none", 0, 0, D3DSHADE_GOURAUD, 0},
                      FlagCase{"flat", kFaceFlat, 0, D3DSHADE_FLAT, 0},
                      FlagCase{"colour key", kFaceColourKey, 1, D3DSHADE_GOURAUD, 0},
                      FlagCase{"translucent", kFaceTranslucent, 0, D3DSHADE_GOURAUD, 1},
                      FlagCase{"all three", kFaceFlat | kFaceColourKey | kFaceTranslucent, 1, D3DSHADE_FLAT, 1}));

// ---- The generated cones ----

TEST_F(Zones, TheGeneratedConesSeeTheZonesAheadAndNotThoseBehind) {
  load(floors(21, 21));
  meshDrawDistance = 8;
  walk(above(10, 10, 0x4000));  // looking along +x
  const std::vector<uint32_t> seen = drawn();
  const auto has = [&](int32_t x, int32_t z) {
    // Asking for exactly one entry also catches a zone that was drawn twice.
    return std::count(seen.begin(), seen.end(), static_cast<uint32_t>(z * 21 + x)) == 1;
  };
  // The camera's own zone, (10, 10) in rows of 21, leads the list because ring 0 is walked first.
  EXPECT_EQ(seen.front(), 10u * 21 + 10);
  // All eight neighbours are seen, those behind the camera included, although further back the
  // zone (4, 10) is not.
  for (int32_t dz = -1; dz <= 1; ++dz)
    for (int32_t dx = -1; dx <= 1; ++dx) EXPECT_TRUE(has(10 + dx, 10 + dz)) << dx << " " << dz;
  EXPECT_TRUE(has(17, 10)) << "ahead, at ring 7";
  EXPECT_TRUE(has(16, 16)) << "45 degrees to the side";
  EXPECT_FALSE(has(18, 10)) << "ring 8 is not drawn";
  EXPECT_FALSE(has(4, 10)) << "behind";
  EXPECT_FALSE(has(10, 17)) << "square to the side";
}

// The track validator's walk counts what the game's walk queues: from its heaviest camera on a
// generated circuit the game queues the same polygons over the same zones.
TEST_F(Zones, TheValidatorsHeaviestWalkIsTheGamesWalk) {
  const D3dModel m = buildTrack(trackDescription(4));
  const WalkLoad worst = heaviestWalk(m, kRaceDrawDistance);
  // The lane number is used as an index below, so a negative one has to end the test here.
  ASSERT_GE(worst.lane, 0);
  EXPECT_LE(worst.polygons, kWalkPolygonLimit);
  put(kMesh, writeD3d(m));
  put(kPages, writeDdsf(makeTrackTextures(kTrackLooks[0])));
  MESH_LoadLocal(kMesh, kPages, 0);
  ASSERT_EQ(meshState, MESH_LOADED);
  meshDrawDistance = kRaceDrawDistance;
  const MeshPath& lane = *m.findPath(kLaneNames[worst.lane]);
  const MeshPathPoint& a = m.points[lane.firstPoint + worst.point];
  // The camera looks at the path point two further on. The remainder carries this past the end of
  // the lane, so the last point looks at point 1.
  const MeshPathPoint& b = m.points[lane.firstPoint + (worst.point + 2) % lane.pointCount];
  // x comes first in the arc tangent because heading 0 is +z and a quarter turn is +x. For a step
  // along +x it gives 0.25 turns, which becomes 0x4000; a step along -x gives -0.25, which the
  // mask below turns into 0xC000.
  const double turns = std::atan2(b.x - a.x, b.z - a.z) / 6.283185307179586;
  const auto heading = static_cast<uint16_t>(std::lround(turns * 65536.0) & 0xFFFF);
  // Drawn directly, without a race view. The height of 2.5 and the heading have to match the
  // validator's camera, or the two counts would belong to different walks.
  MESH_Draw(CameraView{a.x, a.y + 2.5f, a.z, 0, heading, 0});
  EXPECT_EQ(zoneWalk.polygonsQueued, worst.polygons);
  EXPECT_EQ(zoneWalk.drawn, worst.zones);
}

// ---- The render lists ----

struct Culled {
  const char* what;
  float x, z;
  uint8_t visible;
  bool listed;
};
void PrintTo(const Culled& c, std::ostream* os) { *os << c.what; }
class RenderListZones : public Zones, public ::testing::WithParamInterface<Culled> {};

// A row of 8 zones with zone 4 empty; the camera in zone 1.
TEST_P(RenderListZones, DropObjectsOutOfSightOfTheCamerasZone) {
  // The camera's zone covers x 10 to 20 and the hole x 40 to 50. The objects at x 35, 45 and 65
  // stand in zones 3, 4 and 6; x 95 lies beyond the row's end at 80.
  load(floors(8, 1, {4}));
  const Culled& c = GetParam();
  WorldObject* o = OBJ_Alloc();
  o->position = {c.x, 0, c.z};
  o->visible = c.visible;
  o->halfAngle = 0xFFFF;
  const CameraView camera = above(1, 0, 0x4000);
  OBJ_BuildRenderLists(&activeObjects, &camera);
  // This is the only object the test makes, so looking at the head of the list is enough. The
  // check does not end the test on failure, so the object is freed either way.
  EXPECT_EQ(renderListOpaque.head.next->object == o, c.listed);
  OBJ_Free(o);
}

// The last but one case repeats the place behind the hole with 0x81 in visible: the object is then
// listed in spite of the blocked line of sight.
INSTANTIATE_TEST_SUITE_P(Row, RenderListZones,
                         ::testing::Values(Culled{"before the hole", 35, 5, 1, true},
                                           Culled{"in the hole", 45, 5, 1, false},
                                           Culled{"behind the hole", 65, 5, 1, false},
                                           Culled{"behind the hole, exempt", 65, 5, 0x81, true},
                                           Culled{"off the grid", 95, 5, 1, false}));

// ---- The cone map ----

uint16_t backPixel(uint32_t x, uint32_t y) {
  // Reads one pixel of the back buffer, with y counted from the buffer's top row. The pitch is in
  // bytes and a pixel has two, hence the half. If the lock fails the result is 0xDEAD. The
  // function locks the buffer itself, so callers must have released their own lock.
  plat::video::SurfaceDesc d;
  d.dwSize = plat::video::kSurfaceDescSize;
  if (VidCtrl.backBuffer->lock(nullptr, &d, plat::video::DDLOCK_WAIT) != DD_OK) return 0xDEAD;
  const uint16_t v = static_cast<const uint16_t*>(d.lpSurface)[size_t(y) * (d.lPitch / 2) + x];
  VidCtrl.backBuffer->unlock();
  return v;
}

uint16_t colour(uint8_t r, uint8_t g, uint8_t b) {
  // Goes through the display's own tables, so the expected value follows whatever channel layout
  // the 16-bit buffer has.
  return static_cast<uint16_t>(VidCtrl.redTable[r] | VidCtrl.greenTable[g] | VidCtrl.blueTable[b]);
}

TEST_F(Zones, TheConeCommandPlotsTheGridTheConeAndTheCamera) {
  // From the camera's zone (3, 1) the offsets lead to (4, 1), to (-6, 1) off the grid and to (5,
  // 2). The hole is at (5, 1).
  cones(sameCones(rings({{1, {{1, 0}, {-9, 0}}}, {2, {{2, 1}}}})));
  load(floors(6, 4, {1 * 6 + 5}));
  const int slot = Con_FindCommand("cone");
  ASSERT_GE(slot, 0);
  EXPECT_EQ(commandTable[slot].handler(1, nullptr), 1);
  ASSERT_EQ(coneDebug, 1);
  KeyState[0x20] = 1;  // D: the rings go to the log
  CameraView camera = above(3, 1);
  camera.y = -3;  // below the floors, which then face away and leave the map alone
  walk(camera);
  // The map's origin is (160 - 3, 120 - 2); its rows count up from the bottom of the buffer.
  const auto at = [](int32_t zx, int32_t zz) { return backPixel(157 + zx, 479 - (118 + zz)); };
  EXPECT_EQ(at(3, 1), colour(0, 0, 255)) << "the camera's zone";
  EXPECT_EQ(at(4, 1), colour(255, 0, 0)) << "a full zone the walk reaches";
  EXPECT_EQ(at(-6, 1), colour(0, 128, 0)) << "off the grid";
  EXPECT_EQ(at(5, 2), colour(255, 0, 0));
  EXPECT_EQ(at(0, 0), colour(128, 128, 128)) << "a full zone outside the cone";
  EXPECT_EQ(at(5, 1), backPixel(0, 0)) << "the empty zone is not plotted";
  EXPECT_TRUE(log.contains("Dist 1"));
  EXPECT_TRUE(log.contains("X -9 Y 0"));
  // Plotting the map adds the top bit to the key's state, so 1 becomes 0x81.
  EXPECT_EQ(KeyState[0x20], 0x81);
  // The command is a switch, and a second call turns the map off. Both coneDebug and the key state
  // are global, so they are put back for the tests that follow.
  cone(1, nullptr);
  EXPECT_EQ(coneDebug, 0);
  KeyState[0x20] = 0;
}

// ---- The line and the software path ----

TEST_F(Zones, ALineIsPlottedBottomUpAndOnlyOnTheScreen) {
  // The line function draws into the locked buffer. The lock has to be released before the first
  // backPixel, which takes its own.
  ASSERT_TRUE(D3D_LockSurface(VidCtrl.backBuffer));
  MESH_DrawLine(-3, 2, 4, 2, 255, 255, 255);     // starts off the left edge
  MESH_DrawLine(10, 10, 13, 13, 255, 0, 0);      // a diagonal
  MESH_DrawLine(20, 20, 26, 23, 0, 255, 0);      // shallow: one row per two columns
  // Rows 480 to 482 do not exist and are left out. Rows 478 and 479 remain, and as y counts
  // upwards they are buffer rows 1 and 0.
  MESH_DrawLine(100, 478, 100, 482, 0, 0, 255);  // runs off the top
  ASSERT_EQ(VidCtrl.backBuffer->unlock(), DD_OK);
  for (int32_t x = 0; x <= 4; ++x) EXPECT_EQ(backPixel(uint32_t(x), 479 - 2), colour(255, 255, 255)) << x;
  EXPECT_NE(backPixel(5, 479 - 2), colour(255, 255, 255)) << "the line ends at its last point";
  for (int32_t k = 0; k <= 3; ++k) EXPECT_EQ(backPixel(uint32_t(10 + k), uint32_t(479 - 10 - k)), colour(255, 0, 0));
  // The line climbs 3 rows over 6 columns, and the row changes on reaching each even column: 20
  // and 21 share row 20, and 22 is the first in row 21.
  const int32_t shallow[7][2] = {{20, 20}, {21, 20}, {22, 21}, {23, 21}, {24, 22}, {25, 22}, {26, 23}};
  for (const auto& p : shallow)
    EXPECT_EQ(backPixel(uint32_t(p[0]), uint32_t(479 - p[1])), colour(0, 255, 0)) << p[0] << "," << p[1];
  EXPECT_EQ(backPixel(100, 0), colour(0, 0, 255)) << "y 479, the top row";
  EXPECT_EQ(backPixel(100, 1), colour(0, 0, 255));
}

struct Projection {
  const char* what;
  Matrix m;
  Vec3 p;
  // The return value equals the depth for a point in front and is -1 for one that cannot be
  // projected.
  float result;
  float x, y, z, rhw;
};
void PrintTo(const Projection& c, std::ostream* os) { *os << c.what; }
class ProjectPoint : public ::testing::TestWithParam<Projection> {};

TEST_P(ProjectPoint, MultipliesByRowsAndDividesByW) {
  const Projection& c = GetParam();
  // The sevens stand for old contents. A point behind the camera or with w 0 must leave them as
  // they are.
  D3DTLVERTEX out{7, 7, 7, 7, 0, 0, 0, 0};
  EXPECT_FLOAT_EQ(MESH_ProjectPoint(c.m, c.p, out), c.result);
  EXPECT_FLOAT_EQ(out.sx, c.x);
  EXPECT_FLOAT_EQ(out.sy, c.y);
  EXPECT_FLOAT_EQ(out.sz, c.z);
  EXPECT_FLOAT_EQ(out.rhw, c.rhw);
}

// w = z: a point 2 ahead lies at half scale; the translation row moves it first.
constexpr Matrix kPerspective{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}}};
// The translation row moves a point by (1, -1, 2) but adds nothing to w, so w remains the z of the
// point before the move.
constexpr Matrix kShifted{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {1, -1, 2, 0}}};

// For (1, 1, 2) w is 2, so x and y become 0.5: 320 + 160 = 480 across and 240 - 120 = 120 down,
// with rhw 1 / 2. The point on the axis has w 4 and rhw 0.25. In the moved case x is 1 / 2 and y
// -1 / 2, giving 480 and 360. Its depth doubles from 0.75 to 1.5 because z has become 4 while w is
// still 2.
INSTANTIATE_TEST_SUITE_P(
    Points, ProjectPoint,
    ::testing::Values(Projection{"ahead", kPerspective, {1, 1, 2}, 0.75f, 480, 120, 0.75f, 0.5f},
                      Projection{"on the axis", kPerspective, {0, 0, 4}, 0.75f, 320, 240, 0.75f, 0.25f},
                      Projection{"translated, w from p alone", kShifted, {0, 0, 2}, 1.5f, 480, 360, 1.5f, 0.5f},
                      Projection{"behind: untouched", kPerspective, {1, 1, -2}, -1.0f, 7, 7, 7, 7},
                      Projection{"w of 0", kPerspective, {1, 1, 0}, -1.0f, 7, 7, 7, 7}));

TEST(TransformPoint, IgnoresTheFourthColumn) {
  // The nines would show up in any result that used the fourth column. With rows multiplied, x is
  // 2 * -1 + 10 = 8, y is 1 + 20 = 21 and z is 3 * 2 + 30 = 36.
  const Matrix m{{{0, 1, 0, 9}, {-1, 0, 0, 9}, {0, 0, 2, 9}, {10, 20, 30, 9}}};
  Vec3 out{};
  MESH_TransformPoint(m, Vec3{1, 2, 3}, out);
  EXPECT_FLOAT_EQ(out.x, 8);
  EXPECT_FLOAT_EQ(out.y, 21);
  EXPECT_FLOAT_EQ(out.z, 36);
}

// The software path walks the same zones, drops faces with a corner behind the camera, draws
// the rest itself, and says once a frame that the matrix call is gone.
TEST_F(Zones, TheSoftwarePathDrawsTheFacesInFrontOfTheCamera) {
  load(floors(8, 8));
  meshDrawDistance = 8;
  const CameraView camera = above(4, 1);
  walk(camera);
  // Copied because the second walk overwrites the global record it is compared with.
  const ZoneWalk hardware = zoneWalk;
  const uint16_t background = colour(16, 32, 64);
  ASSERT_NE(backPixel(320, 470), background) << "the floor fills the bottom of the view";
  softMeshDraw = 1;
  // Emptied after the first walk, so the count of the message below covers the software frame
  // alone.
  log.clear();
  walk(camera);
  // Switched back before the checks, as the switch is global and would otherwise stay on for later
  // tests.
  softMeshDraw = 0;
  EXPECT_EQ(zoneWalk.drawn, hardware.drawn);
  EXPECT_GT(zoneWalk.polygonsQueued, 0u);
  EXPECT_LT(zoneWalk.polygonsQueued, hardware.polygonsQueued) << "the floors around the camera reach behind it";
  // In this path the frame's total must come from the mesh's own drawing, and it has to agree with
  // the walk's count.
  EXPECT_EQ(primFramePolygons, zoneWalk.polygonsQueued);
  EXPECT_NE(backPixel(320, 400), background);
  EXPECT_EQ(backPixel(320, 100), background) << "nothing above the horizon";
  int said = 0;
  for (const std::string& l : log.lines()) said += l == "SetMatrixData() This command is no longer supported d3dmesh";
  EXPECT_EQ(said, 1);
  EXPECT_FALSE(anyFaceMarked());
}

// ---- Hostile cone files ----

// The generated table with one change.
std::vector<uint8_t> edited(const std::function<void(std::vector<uint8_t>&)>& edit) {
  // Starting from a table that loads means that the one edit is the only possible cause of the
  // error.
  std::vector<uint8_t> b = MeshWorld::coneFile();
  edit(b);
  return b;
}

void setU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Lowest byte first, whatever the machine's own order. The vector must already hold the four
  // bytes, as nothing here makes it longer.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
  // The counterpart of setU32. The top byte is widened to unsigned before its shift, because a
  // value of 128 or more would otherwise run into the sign bit of an int.
  return static_cast<uint32_t>(b[at]) | b[at + 1] << 8 | b[at + 2] << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

struct BadCones {
  const char* what;
  // A function and not the bytes themselves, so the table is built when the case runs and not when
  // the cases are registered.
  std::function<std::vector<uint8_t>()> file;
  const char* expected;  // "load error" for the load error naming the file
};
void PrintTo(const BadCones& b, std::ostream* os) { *os << b.what; }
class HostileCones : public Zones, public ::testing::WithParamInterface<BadCones> {};

TEST_P(HostileCones, AreFatalAtStartUp) {
  // Kept in a variable because the file's size is part of the expected load error.
  const std::vector<uint8_t> bytes = GetParam().file();
  const std::string expected = GetParam().expected;
  EXPECT_EQ(fatalText([&] { cones(bytes); }),
            expected == "load error" ? loadError(kConeFileName, bytes.size()) : expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileCones,
    ::testing::Values(
        BadCones{"three bytes",
                 [] {
                   return std::vector<uint8_t>{'V', 'C', 'N'};
                 },
                 "Unsupported view cone data"},
        BadCones{"another version", [] { return edited([](auto& b) { b[kConeVersionAt] = '2'; }); },
                 "Unsupported view cone data"},
        BadCones{"no cone count",
                 [] {
                   // The count field has four bytes and only the first is there. Although that
                   // byte is 64, the cut field must not pass as a count of 64.
                   return std::vector<uint8_t>{'V', 'C', 'N', '1', 64};
                 },
                 "Expecting 64 view cones"},
        BadCones{"63 cones", [] { return edited([](auto& b) { setU32(b, kConeCountAt, 63); }); },
                 "Expecting 64 view cones"},
        BadCones{"the offsets cut short",
                 [] { return edited([](auto& b) { b.resize(kConeHeaderSize - 2); }); }, "load error"},
        BadCones{"a cone past the end",
                 [] {
                   return edited([](auto& b) {
                     // Cone 7's offset is moved to one byte beyond the end of the file; each
                     // offset takes four bytes.
                     setU32(b, kConeOffsetsAt + 4 * 7, static_cast<uint32_t>(b.size()) + 1);
                   });
                 },
                 "load error"},
        BadCones{"a ring of more zones than the file holds",
                 [] {
                   return edited([](auto& b) {
                     const size_t last = u32At(b, kConeOffsetsAt + 4 * 63);
                     // A ring begins with its distance in two bytes, and its number of zones
                     // follows in the next two. This sets the number to 0x7FFF, 32767 zones, in
                     // the last cone, whose list lies at the end of the file.
                     b[last + 2] = 0xFF, b[last + 3] = 0x7F;
                   });
                 },
                 "load error"},
        BadCones{"a list that reaches the end of the file before its far ring",
                 [] { return sameCones({{0, {{0, 0}}}, {1, {{1, 0}}}}); }, "load error"},
        BadCones{"a ring cut inside its distance",
                 [] {
                   return edited([](auto& b) {
                     // Only one byte is left behind this offset, half of the ring's two-byte
                     // distance.
                     setU32(b, kConeOffsetsAt + 4 * 63, static_cast<uint32_t>(b.size()) - 1);
                   });
                 },
                 "load error"}));

TEST_F(Zones, ARingOfNegativeDistanceEndsTheWalk) {
  // The distance is signed. Ring 2 holds the full zone (4, 2), which must stay undrawn because the
  // walk has already ended, and lastRing keeps the -1 that ended it.
  cones(sameCones({{0, {{0, 0}}}, {-1, {{1, 0}}}, {2, {{2, 0}}}, {kConeFarRing, {}}}));
  load(floors(6, 6));
  walk(above(2, 2));
  EXPECT_EQ(drawn(), (std::vector<uint32_t>{14}));
  EXPECT_EQ(zoneWalk.lastRing, -1);
}

}  // namespace
