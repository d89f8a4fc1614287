// Lens flares: the weighted count on a small 16-bit buffer, the scan of a fixture mesh's
// point paths, the sprite's clipping at each edge, and whole frames on the headless display:
// a light behind a wall, one in the open, and one seen in a mirror Screen.
#include "effects/flare.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/objects.h"
#include "display/d3dfuncs.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "effects_fixture.h"
#include "effects_scene.h"
#include "visual/d3dmesh.h"
#include "visual/trackmesh.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

namespace {

// Full red and blue with no green in a 5-6-5 pixel.
constexpr uint16_t kMagenta = 0xF81F;

// One light position in a 16 by 16 buffer, with the markers that are still visible there and the
// brightness they should add up to.
struct CountCase {
  const char* name;
  int32_t x, y;
  std::vector<int> surviving;  // marker indices in the table's order; -1: all nine
  uint16_t brightness;
};
class FlareCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(FlareCount, WeightedSumGivesTheBrightnessAndNoMarkerIsLeft) {
  const CountCase c = GetParam();
  constexpr int32_t kSide = 16;
  // The offsets are the centre, four points 3 pixels away along the axes and four diagonal points
  // 2 pixels away. The indices in surviving refer to this order.
  static const int dx[9] = {0, 3, 0, -3, 0, 2, -2, -2, 2}, dy[9] = {0, 0, 3, 0, -3, 2, 2, -2, -2};
  std::vector<uint16_t> buffer(kSide * kSide, 0x1234);
  // No flare module is initialised here, so the test sets the marker colour and bounds that
  // flrOcclusion works with.
  flrMarkerColour = kMagenta;
  flrSetBounds(0, 0, kSide, kSide);
  std::vector<int> marks = c.surviving;
  if (marks == std::vector<int>{-1}) marks = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  for (int i : marks) {
    const int32_t px = c.x + dx[i], py = c.y + dy[i];
    // Points outside the buffer are left out, which also keeps the write inside the vector. For a
    // light at (0, 0) only markers 0, 1, 2 and 5 are painted, and the expected brightness is 27.
    if (px >= 0 && py >= 0 && px < kSide && py < kSide) buffer[size_t(py * kSide + px)] = kMagenta;
  }
  // The result is not a plain count: the centre alone gives 16, half of the full 32, and markers
  // 0, 1 and 5 together give 25.
  EXPECT_EQ(flrOcclusion(buffer.data(), kSide, c.x, c.y), c.brightness);
  // Counting must also paint the markers over, at the buffer's edges too, or magenta dots would
  // stay in the picture.
  for (uint16_t p : buffer) EXPECT_NE(p, kMagenta);
}

INSTANTIATE_TEST_SUITE_P(
    SmallBuffer, FlareCount,
    ::testing::Values(CountCase{"all", 8, 8, {-1}, 32}, CountCase{"twelve", 8, 8, {0, 1, 5}, 25},
                      CountCase{"none", 8, 8, {}, 0}, CountCase{"centre", 8, 8, {0}, 16},
                      CountCase{"edge", 14, 8, {-1}, 30},  // (3, 0) and (2, ±2) lie past the right edge: 20
                      CountCase{"left", 0, 8, {-1}, 30},   // x = 0 is painted from its right
                      CountCase{"corner", 0, 0, {-1}, 27}),
    [](const auto& info) { return std::string(info.param.name); });

// A small track of four named paths over one shared array of points. Each path takes a run of
// points given by its first index and its count.
class FlareScan : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    // The global mesh sections are saved here and put back in TearDown, because they will point at
    // members of this fixture.
    saved = meshSections;
    std::strcpy(paths[0].name, "FLARE_POST");
    paths[0].firstPoint = 0;
    paths[0].pointCount = 2;
    std::strcpy(paths[1].name, "ROAD");
    paths[1].firstPoint = 2;
    paths[1].pointCount = 1;
    std::strcpy(paths[2].name, "LIGHTS_X");
    paths[2].firstPoint = 3;
    // An empty group. It has the same first index as LIGHT1 but takes no points from it.
    paths[2].pointCount = 0;
    std::strcpy(paths[3].name, "LIGHT1");
    paths[3].firstPoint = 3;
    paths[3].pointCount = 1;
    points[0] = MeshPathPoint{0, 10, 0};
    points[1] = MeshPathPoint{4, 10, 2};
    points[2] = MeshPathPoint{9, 9, 9};
    points[3] = MeshPathPoint{-5, 6, 7};
    header = TrackMesh{};
    header.pathCount = 4;
    meshSections.header = &header;
    meshSections.paths = paths;
    meshSections.pathPoints = points;
    flrInitialize();
    ASSERT_NE(flrHandler, nullptr);
  }
  void TearDown() override {
    // The module is released while the object pool is still alive, since the base TearDown frees
    // every object.
    flrRelease();
    meshSections = saved;
    EffectsTest::TearDown();
  }
  // The flares are the children of the handler object, linked through nextSibling.
  std::vector<WorldObject*> flares() const {
    std::vector<WorldObject*> out;
    for (WorldObject* f = flrHandler->firstChild; f; f = f->nextSibling) out.push_back(f);
    return out;
  }
  MeshSections saved{};
  TrackMesh header{};
  MeshPath paths[4]{};
  MeshPathPoint points[4]{};
};

TEST_F(FlareScan, FlareAndLightPathsBecomeHingedGroups) {
  flrScanLevel(1, 2);
  EXPECT_TRUE(log.contains("+ Object 1 (FLARE_POST) is a group of 2 flares"));
  EXPECT_TRUE(log.contains("+    Average position: +2.000, +10.000, +1.000"));
  // The group's centre is the mean of (0, 10, 0) and (4, 10, 2), which is (2, 10, 1). The first
  // point minus the centre gives the offset (-2, 0, -1).
  EXPECT_TRUE(log.contains("+    Attached Light offset -2.000, +0.000, -1.000"));
  EXPECT_FALSE(log.contains("(ROAD)"));
  // Path numbers in the log start at 1 and count skipped paths too, so this one is 3 although ROAD
  // before it gave no group.
  EXPECT_TRUE(log.contains("+ Object 3 (LIGHTS_X) is a group of 0 flares"));
  EXPECT_TRUE(log.contains("!   Hang on - 0 flares? That's daft!"));
  EXPECT_TRUE(log.contains("+ Object 4 (LIGHT1) is a group of 1 flares"));
  const auto f = flares();
  // Two flares from FLARE_POST, none from LIGHTS_X and one from LIGHT1.
  ASSERT_EQ(f.size(), 3u);
  int white = 0, yellow = 0;
  for (WorldObject* o : f) {
    EXPECT_EQ(o->type, OT_FLARE);
    EXPECT_STREQ(o->kind, "Flare effect");
    EXPECT_EQ(o->visible, 1);
    EXPECT_EQ(o->update, flrFollowHost);
    ASSERT_NE(flrArea(o).host, nullptr);
    EXPECT_EQ(flrArea(o).host->type, OT_HINGE);
    white += o->subtype == 1;
    yellow += o->subtype == 2;
  }
  EXPECT_EQ(white, 2);
  EXPECT_EQ(yellow, 1);
  // An attached flare sits at its host's placement plus its offset.
  for (WorldObject* o : f) {
    flrFollowHost(o);
    // The single yellow flare belongs to LIGHT1. A group of one has its centre on its only point,
    // so the flare ends up at that point's x of -5 and z of 7.
    if (o->subtype == 2) {
      EXPECT_FLOAT_EQ(o->position.x, -5.0f);
      EXPECT_FLOAT_EQ(o->position.z, 7.0f);
      EXPECT_STREQ(flrArea(o).host->name, "Hexy Yellow Flare");
    }
  }
}

TEST_F(FlareScan, ASecondInitialisationAndAReleaseWithoutOneAreRefused) {
  WorldObject* h = flrHandler;
  flrInitialize();
  EXPECT_TRUE(log.contains("! FLARE: Already initialized."));
  EXPECT_EQ(flrHandler, h);
  flrRelease();
  EXPECT_TRUE(log.contains("* FLARE: Released."));
  flrRelease();
  EXPECT_TRUE(log.contains("! FLARE: Released when not initialized."));
  // TearDown releases the module again, so it has to be running when the test ends.
  flrInitialize();
}

TEST_F(FlareScan, ATrackWithoutFlarePathsGetsNoFlares) {
  // Only the count is cleared. The path records stay in place, so the scan has to go by the
  // header's count.
  header.pathCount = 0;
  flrScanLevel(1, 2);
  EXPECT_TRUE(flares().empty());
}

TEST_F(FlareScan, AFlareOnAReusedObjectFollowsItsOwnHostAtOnce) {
  // Every object still holds a last user's area naming a decoy far off.
  WorldObject decoy{};
  const uint16_t still[3] = {0, 0, 0};
  visMatrixFromAngles(decoy.matrix, Vec3{100, 0, 100}, still);
  WorldObject* host = OBJ_Alloc();
  ASSERT_NE(host, nullptr);
  visMatrixFromAngles(host->matrix, Vec3{1, 0, 2}, still);
  // The walk covers the free list between its head and tail sentinels. The host is already
  // allocated by then, so only objects that flrCreate could still take get the decoy.
  for (ObjectNode* n = freeObjects.head.next; n != &freeObjects.tail; n = n->next) flrArea(n->object).host = &decoy;
  const Vec3 offset{3, 0, 4};
  WorldObject* flare = flrCreate(host, &offset, 1);
  ASSERT_NE(flare, nullptr);
  EXPECT_EQ(flrArea(flare).host, host);
  // The position is checked without calling flrFollowHost, so flrCreate itself must place the
  // flare: 1 + 3 = 4 and 2 + 4 = 6. Following the decoy would give 103 and 104.
  EXPECT_FLOAT_EQ(flare->position.x, 4.0f);
  EXPECT_FLOAT_EQ(flare->position.z, 6.0f);
}

TEST_F(FlareScan, WithThePoolOutCreationStopsAndIsLogged) {
  // The loop takes objects until the pool returns null, so the scan finds none left.
  while (OBJ_Alloc()) {
  }
  flrScanLevel(1, 2);
  EXPECT_TRUE(flares().empty());
  EXPECT_TRUE(log.contains("! FLARE: No object for a flare."));
}

// Whole frames with the flare module running on the headless display. The marker colour is checked
// in SetUp because magentaLeft searches for that exact pixel value.
class FlareFrame : public EffectsScene {
 protected:
  void SetUp() override {
    EffectsScene::SetUp();
    flrInitialize();
    ASSERT_NE(flrHandler, nullptr);
    ASSERT_EQ(flrMarkerColour, kMagenta);
  }
  void TearDown() override {
    flrRelease();
    EffectsScene::TearDown();
  }
  // One frame: an optional wall, the markers, the flare pass; the flare's brightness.
  uint16_t frame(WorldObject* flare, bool wall) {
    beginFrame();
    if (wall) {
      visSetBlendMode(VIS_BLEND_OPAQUE);
      // The wall stands at z = 10, between the camera and the lights that the tests place at z =
      // 30.
      const VisPoint3D quad[4] = {
          {-5, -5, 10, 0xFF404040}, {5, -5, 10, 0xFF404040}, {5, 5, 10, 0xFF404040}, {-5, 5, 10, 0xFF404040}};
      visDrawFan3D(quad, 4, nullptr, nullptr);
    }
    D3D_SetViewTransform(viewMatrix);
    // The order matters: the wall is drawn first so that it can hide the markers, and the markers
    // must be in the picture before the flare pass counts them.
    flrDrawMarker(flare);
    flrDrawAll(flrHandler);
    endFrame();
    return flrArea(flare).brightness;
  }
  // Reads the whole 640 by 480 picture, and each pixel call locks and unlocks the back buffer.
  bool magentaLeft() const {
    for (uint32_t y = 0; y < 480; y += 1)
      for (uint32_t x = 0; x < 640; x += 1)
        if (pixel(x, y) == kMagenta) return true;
    return false;
  }
};

TEST_F(FlareFrame, ALightBehindAWallGivesNothingAndOneInTheOpenFullBrightness) {
  const Vec3 at{0, 0, 30};
  WorldObject* flare = flrCreate(nullptr, &at, 1);
  ASSERT_NE(flare, nullptr);
  EXPECT_EQ(frame(flare, true), 0);
  // The same flare is used again without the wall, so the 0 from the first frame must not stick.
  EXPECT_EQ(frame(flare, false), 32);
  EXPECT_EQ(flrArea(flare).flags & 1, 0);
  EXPECT_FALSE(magentaLeft());
}

TEST_F(FlareFrame, AMirrorScreenFindsItsFlaresInItsOwnBounds) {
  Screen mirror{};
  // The mirror covers 240 by 80 pixels from (200, 10), so its left bound is 200 and its bottom
  // bound is 10 + 80 = 90.
  D3D_SetupViewports(&mirror.viewport1, &mirror.viewport2, &mirror.clearRect, 200, 10, 240, 80);
  ASSERT_EQ(VidCtrl.viewport2->setViewport2(&mirror.viewport2), DD_OK);
  mirror.camera = screen.camera;
  currentScreen = &mirror;
  const Vec3 at{0, 0, 30};
  WorldObject* flare = flrCreate(nullptr, &at, 2);
  EXPECT_EQ(frame(flare, false), 32);
  EXPECT_EQ(flrLeft, 200.0f);
  EXPECT_EQ(flrBottom, 90.0f);
  EXPECT_FALSE(magentaLeft());
  ASSERT_EQ(VidCtrl.viewport2->setViewport2(&screen.viewport2), DD_OK);
  // The mirror is a local variable, so the global must stop pointing at it before the test
  // returns.
  currentScreen = &screen;
}

TEST_F(FlareFrame, MarkersOutsideTheViewportLeaveTheFlagClear) {
  const Vec3 at{1000, 0, 10};  // far to the right: projected off the screen
  WorldObject* flare = flrCreate(nullptr, &at, 1);
  beginFrame();
  flrDrawMarker(flare);
  endFrame();
  EXPECT_EQ(flrArea(flare).flags & 1, 0);
  EXPECT_EQ(flrArea(flare).markerX, kFlareNoMarker);
  // Behind the camera the markers may land, but the flare itself is never drawn.
  const Vec3 behind{0, 0, -30};
  WorldObject* back = flrCreate(nullptr, &behind, 1);
  // Clearing the recording means that the triangle count below covers only the flrDrawOne call. It
  // is given 32, the brightness of an unhidden light, so a low brightness cannot be why nothing is
  // drawn.
  device->clear();
  beginFrame();
  flrDrawOne(back, 32);
  endFrame();
  EXPECT_EQ(device->trianglesDrawn(), 0u);
}

// One sprite with its centre at x, y and half its side in h, followed by the corners expected
// after clipping.
struct ClipCase {
  const char* name;
  float x, y, h;
  bool drawn;
  float x0, y0, x1, y1;  // the drawn rectangle
  float u0, v0, u1, v1;  // its texture corners (the full square maps 0..1)
};
class FlareClip : public FlareFrame, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(FlareClip, CutAtEachEdgeWithTheTextureInProportion) {
  const ClipCase c = GetParam();
  flrSetBounds(0, 0, 640, 480);
  const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  // The first vertex is marked with -1. A rejected quad must leave the mark, and no drawn
  // rectangle in the table starts at a negative x.
  visVertexBuffer.screen[0] = D3DTLVERTEX{-1, -1, 0, 0, 0, 0, -1, -1};
  beginFrame();
  flrDrawQuad(c.x, c.y, c.h, uv, 0xFFFFFFFF, 0);
  endFrame();
  const D3DTLVERTEX* v = visVertexBuffer.screen;
  if (!c.drawn) {
    EXPECT_EQ(v[0].sx, -1.0f);
    return;
  }
  // Vertices 0 and 2 are opposite corners, top left and bottom right, so checking these two fixes
  // the whole rectangle and its texture range.
  EXPECT_FLOAT_EQ(v[0].sx, c.x0);
  EXPECT_FLOAT_EQ(v[0].sy, c.y0);
  EXPECT_FLOAT_EQ(v[2].sx, c.x1);
  EXPECT_FLOAT_EQ(v[2].sy, c.y1);
  EXPECT_NEAR(v[0].tu, c.u0, 1e-6f);
  EXPECT_NEAR(v[0].tv, c.v0, 1e-6f);
  EXPECT_NEAR(v[2].tu, c.u1, 1e-6f);
  EXPECT_NEAR(v[2].tv, c.v1, 1e-6f);
}

// In the left case a centre of 5 and half side of 10 span -5 to 15. The 5 pixels cut off are a
// quarter of 20, so u starts at 0.25. In the right case 625 to 645 is cut at 640, which keeps 15
// of 20 and ends u at 0.75. The past cases lie fully outside and touch the border at most: a
// centre of -10 spans -20 to 0, which leaves no width to draw.
INSTANTIATE_TEST_SUITE_P(
    Edges, FlareClip,
    ::testing::Values(ClipCase{"inside", 100, 100, 10, true, 90, 90, 110, 110, 0, 0, 1, 1},
                      ClipCase{"left", 5, 100, 10, true, 0, 90, 15, 110, 0.25f, 0, 1, 1},
                      ClipCase{"top", 100, 0, 10, true, 90, 0, 110, 10, 0, 0.5f, 1, 1},
                      ClipCase{"right", 635, 100, 10, true, 625, 90, 640, 110, 0, 0, 0.75f, 1},
                      ClipCase{"bottom", 100, 475, 10, true, 90, 465, 110, 480, 0, 0, 1, 0.75f},
                      ClipCase{"pastLeft", -10, 100, 10, false, 0, 0, 0, 0, 0, 0, 0, 0},
                      ClipCase{"pastRight", 650, 100, 10, false, 0, 0, 0, 0, 0, 0, 0, 0},
                      ClipCase{"pastTop", 100, -10, 10, false, 0, 0, 0, 0, 0, 0, 0, 0},
                      ClipCase{"pastBottom", 100, 490, 10, false, 0, 0, 0, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
