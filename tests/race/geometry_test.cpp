// The track geometry helpers: the plane distance, headings and angle differences, the cross
// product, the rotation by three angles and the placement before a view, the half extents of
// a visual, and the track height over a small fixture mesh.
#include "race/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "d3dwriter.h"
#include "data/worldobject.h"
#include "ddsf.h"
#include "display/screen.h"
#include "visual/d3dmesh.h"
#include "sim/sim_fixture.h"
#include "visual/visual.h"

namespace {

class Trig : public ::testing::Test {
 protected:
  void SetUp() override { TRIG_Create(); }
  void TearDown() override { TRIG_Destroy(); }
};

TEST(FastDist, IsTheOctagonalDistance) {
  EXPECT_FLOAT_EQ(mathFastDist(3, 4), 7 - 0.414f * 3);
  EXPECT_FLOAT_EQ(mathFastDist(-3, 4), mathFastDist(3, -4));
  EXPECT_FLOAT_EQ(mathFastDist(0, -60), 60);
}

struct DiffCase {
  int32_t a, b, diff;
};
class AngleDiff : public ::testing::TestWithParam<DiffCase> {};
TEST_P(AngleDiff, WrapsIntoHalfATurnBothEndsIncluded) {
  EXPECT_EQ(mathAngleDiff(GetParam().a, GetParam().b), GetParam().diff);
}
INSTANTIATE_TEST_SUITE_P(Cases, AngleDiff,
                         ::testing::Values(DiffCase{0xF000, 0x1000, 0x2000}, DiffCase{0, 0x8000, 0x8000},
                                           DiffCase{0x8000, 0, -0x8000}, DiffCase{0x1000, 0xF000, -0x2000},
                                           DiffCase{0, 0x8001, -0x7FFF}, DiffCase{0x8001, 0, 0x7FFF},
                                           DiffCase{0x1234, 0x1234, 0}),
                         [](const auto& info) {
                           char name[32];
                           std::snprintf(name, sizeof name, "From%04XTo%04X", unsigned(info.param.a),
                                         unsigned(info.param.b));
                           return std::string(name);
                         });

TEST_F(Trig, HeadingsFaceAlongPlusZThenPlusX) {
  EXPECT_EQ(mathHeading(1, 1, 1, 5), 0x0000);
  EXPECT_EQ(mathHeading(1, 1, 5, 1), 0x4000);
  EXPECT_EQ(mathHeading(1, 1, 1, -5), 0x8000);
  EXPECT_EQ(mathHeading(1, 1, -5, 1), 0xC000);
  EXPECT_EQ(mathHeading(0, 0, 2, 2), 0x2000);
}

TEST(Cross, IsTheRightHandedProductAndMayWriteOverItsInput) {
  float a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, out[3];
  mathCross(a, b, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 1);
  float c[3] = {2, 3, 4}, d[3] = {5, 6, 7};
  mathCross(c, d, c);
  EXPECT_EQ(c[0], 3 * 7 - 4 * 6);
  EXPECT_EQ(c[1], 4 * 5 - 2 * 7);
  EXPECT_EQ(c[2], 2 * 6 - 3 * 5);
}

TEST_F(Trig, SinCosReadsTheTables) {
  float s, c;
  mathSinCos(0x4000, s, c);
  EXPECT_EQ(s, sinTable[0x4000]);
  EXPECT_EQ(c, cosTable[0x4000]);
  EXPECT_NEAR(s, 1, 1e-6f);
}

struct RotateCase {
  const char* name;
  uint16_t pitch, heading, roll;
  Vec3 in, out;
};
class Rotate : public Trig, public ::testing::WithParamInterface<RotateCase> {};
TEST_P(Rotate, TurnsByRollThenPitchThenHeading) {
  const RotateCase& c = GetParam();
  float x = c.in.x, y = c.in.y, z = c.in.z;
  geoRotateByAngles(x, y, z, c.pitch, c.heading, c.roll);
  EXPECT_NEAR(x, c.out.x, 1e-5f);
  EXPECT_NEAR(y, c.out.y, 1e-5f);
  EXPECT_NEAR(z, c.out.z, 1e-5f);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Rotate,
    ::testing::Values(RotateCase{"None", 0, 0, 0, {1, 2, 3}, {1, 2, 3}},
                      RotateCase{"HeadingQuarter", 0, 0x4000, 0, {0, 0, 1}, {1, 0, 0}},
                      RotateCase{"HeadingHalf", 0, 0x8000, 0, {1, 2, 3}, {-1, 2, -3}},
                      RotateCase{"PitchQuarter", 0x4000, 0, 0, {0, 0, 1}, {0, -1, 0}},
                      RotateCase{"RollQuarter", 0, 0, 0x4000, {1, 0, 0}, {0, 1, 0}},
                      // Roll first: x becomes y, which the pitch turns into z, which the heading
                      // turns into x; in another order it would end elsewhere.
                      RotateCase{"AllThreeInOrder", 0x4000, 0x4000, 0x4000, {1, 0, 0}, {1, 0, 0}},
                      // Minus a heading brings a world offset into the frame of that heading.
                      RotateCase{"MinusHeading", 0, 0xC000, 0, {1, 0, 0}, {0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Trig, PlaceOffsetPutsTheObjectBeforeTheView) {
  WorldObject o{};
  const CameraView view{10, 20, 30, 0, 0x4000, 0};
  geoPlaceOffset(&o, view, 0, 1, 5);
  EXPECT_NEAR(o.position.x, 15, 1e-5f);
  EXPECT_NEAR(o.position.y, 21, 1e-5f);
  EXPECT_NEAR(o.position.z, 30, 1e-5f);
}

// ---- half extents ----

class Extent : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCount = visCount;
    saved = visuals[0];
    visCount = 1;
    visuals[0].vertices = entries.data();
    visuals[0].vertexCount = uint16_t(entries.size());
  }
  void TearDown() override {
    visuals[0] = saved;
    visCount = savedCount;
  }
  // Corners at x 2 to 6, y -1 to 3, z -8 to -2, and a normal entry far out that is not counted.
  std::vector<VisVertex> entries = {{2, -1, -8, 0, 0, 3, 0},
                                    {6, 3, -2, 0, 0, 3, 0},
                                    {4, 0, -5, 0, 0, 3, 0},
                                    {100, 100, 100, 0, 0, kNormalEntry, 0}};
  Visual saved{};
  uint16_t savedCount = 0;
};

TEST_F(Extent, CountsTheOriginInAndSkipsNormals) {
  EXPECT_FLOAT_EQ(geoExtentX(0), 3);    // 0..6: a visual wholly at positive x gets half its maximum
  EXPECT_FLOAT_EQ(geoExtentY(0), 2);    // -1..3
  EXPECT_FLOAT_EQ(geoExtentZ(0), 4);    // -8..0
  EXPECT_FLOAT_EQ(geoExtentX(1), 0);    // past the loaded visuals
  EXPECT_FLOAT_EQ(geoExtentX(kNoVisual), 0);
}

// ---- track height ----

// Zones of 10 over x 0..30, z 0..20 (3 x 2). Zone 0: a slope rising 0.5 along x. Zone 1: a
// floor at 0 with a bridge deck at 5 over it and a wall. Zone 2: a triangle at 2. Zones 3 and
// 4: a deck at 20000 (above the kept heights) in 3; 4 and 5 hold nothing.
D3dModel heights() {
  D3dModel m;
  m.grid.zonesX = 3, m.grid.zonesY = 1, m.grid.zonesZ = 2;
  m.grid.zoneSizeX = m.grid.zoneSizeY = m.grid.zoneSizeZ = 10;
  m.grid.worldMinX = 0, m.grid.worldMaxX = 30;
  m.grid.worldMinY = -5, m.grid.worldMaxY = 5;
  m.grid.worldMinZ = 0, m.grid.worldMaxZ = 20;
  m.zones.assign(6, {});
  auto quad = [&m](float x0, float z0, float y0, float y1, Vec3 n, uint32_t zone) {
    const auto first = uint32_t(m.vertices.size());
    for (Vec3 p : {Vec3{x0, y0, z0}, Vec3{x0, y0, z0 + 10}, Vec3{x0 + 10, y1, z0}, Vec3{x0 + 10, y1, z0 + 10}})
      m.vertices.push_back({p, n});
    MeshFace f{};
    f.corners[0] = first, f.corners[1] = first + 1, f.corners[2] = first + 2, f.corners[3] = first + 3;
    f.flags = kFaceQuad;
    f.surface = kSurfaceRoad;
    f.normal = n;
    m.zones[zone].push_back(uint32_t(m.faces.size()));
    m.faces.push_back(f);
  };
  const float len = std::sqrt(1.25f);
  quad(0, 0, 0, 5, {-0.5f / len, 1 / len, 0}, 0);  // y = 0.5 x
  quad(10, 0, 5, 5, {0, 1, 0}, 1);                  // the deck first: the lower face must still win
  quad(10, 0, 0, 0, {0, 1, 0}, 1);
  quad(10, 0, -3, -3, {0.8f, 0.6f, 0}, 1);  // a wall: steeper than the test takes, and lowest
  {
    const auto first = uint32_t(m.vertices.size());
    for (Vec3 p : {Vec3{20, 2, 0}, Vec3{20, 2, 10}, Vec3{30, 2, 0}}) m.vertices.push_back({p, {0, 1, 0}});
    MeshFace f{};
    f.corners[0] = first, f.corners[1] = first + 1, f.corners[2] = first + 2;
    f.surface = kSurfaceRoad;
    f.normal = {0, 1, 0};
    m.zones[2].push_back(uint32_t(m.faces.size()));
    m.faces.push_back(f);
  }
  quad(0, 10, 20000, 20000, {0, 1, 0}, 3);
  return m;
}

class TrackHeight : public SimWorld {
 protected:
  void SetUp() override {
    SimWorld::SetUp();
    loadMesh(heights());
  }
  void TearDown() override {
    MESH_Unload();
    SimWorld::TearDown();
  }
};

struct HeightCase {
  const char* name;
  float x, z, height;
};
class TrackHeightAt : public TrackHeight, public ::testing::WithParamInterface<HeightCase> {};
TEST_P(TrackHeightAt, GivesTheLowestFlatFaceUnderThePoint) {
  EXPECT_NEAR(trkHeightAt(GetParam().x, -77.0f, GetParam().z), GetParam().height, 1e-4f);
}
INSTANTIATE_TEST_SUITE_P(Cases, TrackHeightAt,
                         ::testing::Values(HeightCase{"Slope", 4, 5, 2}, HeightCase{"SlopeFarSide", 9, 1, 4.5f},
                                           HeightCase{"UnderTheBridgeWallIgnored", 15, 5, 0},
                                           HeightCase{"OnAnEdge", 10, 5, 0}, HeightCase{"OnACorner", 10, 0, 0},
                                           HeightCase{"InsideTheTriangle", 22, 3, 2},
                                           HeightCase{"OutsideTheTriangle", 28, 8, -77},
                                           HeightCase{"TooHighToKeep", 5, 15, -77},
                                           HeightCase{"EmptyZone", 15, 15, -77},
                                           HeightCase{"OutsideTheGridX", 35, 5, -77},
                                           HeightCase{"OutsideTheGridZ", 5, -12, -77}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrackHeightNoMesh, GivesTheFallback) { EXPECT_EQ(trkHeightAt(1, 10.0f, 1), 10.0f); }

}  // namespace
