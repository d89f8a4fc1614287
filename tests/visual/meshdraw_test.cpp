// Drawing the track mesh: faces through the polygon buckets into the back buffer, the race
// view's render lists around the mesh, the commands the start-up registers, and the five
// generated meshes loaded and drawn from their start lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "core/maths.h"
#include "core/objects.h"
#include "d3dwriter.h"
#include "ddsf.h"
#include "display/d3dutils.h"
#include "display/lights.h"
#include "display/polybuckets.h"
#include "meshdraw_fixture.h"
#include "platform/device3d_internal.h"
#include "support/testdata.h"
#include "tracks.h"
#include "tracktex.h"
#include "visual/d3dmesh.h"
#include "visual/zones.h"

namespace {

namespace fs = std::filesystem;

// The backslashes are the game's own form of a path. put() turns them into slashes when it writes
// the file below the data root, while the loader gets the name as it stands.
const char* const kMesh = "meshes\\f.d3d";
const char* const kPages = "meshes\\f.dds";
// The fixture's background colour (16, 32, 64) as the display's colour tables give it.
uint16_t background() { return uint16_t(VidCtrl.redTable[16] | VidCtrl.greenTable[32] | VidCtrl.blueTable[64]); }

// A floor of 5 x 5 zones of 20 from (-50, 0, -50), one upward quad a zone on page 0, a page of
// one grey.
D3dModel floor() {
  D3dModel m;
  // Five zones of 20 span exactly the 100 units from -50 to 50, so the grid sizes and the world
  // bounds must change together.
  m.grid.zonesX = 5, m.grid.zonesY = 1, m.grid.zonesZ = 5;
  m.grid.zoneSizeX = m.grid.zoneSizeY = m.grid.zoneSizeZ = 20;
  m.grid.worldMinX = -50, m.grid.worldMaxX = 50, m.grid.worldMinY = -10, m.grid.worldMaxY = 10;
  m.grid.worldMinZ = -50, m.grid.worldMaxZ = 50;
  for (uint32_t z = 0; z < 5; ++z)
    for (uint32_t x = 0; x < 5; ++x) {
      // Zones run with x fastest. For x = 3, z = 1 the quad starts at (10, 0, -30), is zone and
      // face 8, and owns vertices 32 to 35.
      const float x0 = -50 + 20.0f * static_cast<float>(x), z0 = -50 + 20.0f * static_cast<float>(z);
      const auto first = static_cast<uint32_t>(m.vertices.size());
      // The corners go near left, far left, near right, far right, not round the edge. The texture
      // coordinates below follow the same order, with u growing along x and v along z.
      for (Vec3 p : {Vec3{x0, 0, z0}, Vec3{x0, 0, z0 + 20}, Vec3{x0 + 20, 0, z0}, Vec3{x0 + 20, 0, z0 + 20}})
        m.vertices.push_back({p, {0, 1, 0}});
      MeshFace f{};
      for (uint32_t k = 0; k < 4; ++k) f.corners[k] = first + k;
      f.flags = kFaceQuad;
      f.normal = {0, 1, 0};
      const float uv[8] = {0, 0, 0, 1, 1, 0, 1, 1};
      std::memcpy(f.uv, uv, sizeof uv);
      // The zone records the index of its first face, so it has to be pushed before the face
      // itself.
      m.zones.push_back({static_cast<uint32_t>(m.faces.size())});
      m.faces.push_back(f);
    }
  return m;
}

std::vector<uint8_t> greyPage() {
  DdsfImage image;
  image.width = image.height = 8;
  // All 64 texels use palette entry 5, the only one that is not black, so a wrong palette lookup
  // would show up as black.
  image.texels.assign(64, 5);
  image.palette.assign(256, DdsfRgb{0, 0, 0});
  image.palette[5] = {160, 160, 160};
  return writeDdsf({image});
}

uint16_t pixel(uint32_t x, uint32_t y) {
  plat::video::SurfaceDesc d;
  d.dwSize = plat::video::kSurfaceDescSize;
  if (VidCtrl.backBuffer->lock(nullptr, &d, plat::video::DDLOCK_WAIT) != DD_OK) return 0xDEAD;
  // The pitch is in bytes and a pixel has two, hence the halving. With a pitch of 1280, pixel
  // (320, 400) is word 400 * 640 + 320 = 256320.
  const uint16_t v = static_cast<const uint16_t*>(d.lpSurface)[size_t(y) * (d.lPitch / 2) + x];
  VidCtrl.backBuffer->unlock();
  return v;
}

// The share of the back buffer's pixels that the frame drew over the background.
double drawnShare() {
  uint32_t drawn = 0;
  // Every fourth pixel of every fourth row is sampled, 160 x 120 = 19200 in all. A pixel drawn in
  // exactly the background colour counts as not drawn.
  for (uint32_t y = 0; y < 480; y += 4)
    for (uint32_t x = 0; x < 640; x += 4) drawn += pixel(x, y) != background();
  return drawn / (160.0 * 120.0);
}

class MeshDraw : public MeshWorld {
 protected:
  // Both files must be on disk before the load. Full ambient light lets the tests compare the
  // floor with the page's own grey.
  void loadFloor() {
    put(kMesh, writeD3d(floor()));
    put(kPages, greyPage());
    MESH_LoadLocal(kMesh, kPages, 0);
    LGT_SetAmbient(255, 255, 255, 255);
  }
};

TEST_F(MeshDraw, TheStartUpRegistersTheMeshCommands) {
  for (const char* name : {"ToggleWire", "Mesh_Info", "cone"}) EXPECT_GE(Con_FindCommand(name), 0) << name;
  EXPECT_EQ(meshState, MESH_READY);
  EXPECT_NE(viewCones.block, nullptr);
}

TEST_F(MeshDraw, DrawsTheFloorBelowTheHorizonInItsPageColour) {
  loadFloor();
  // The camera stands 5 above the first row of zones and looks level along +z, which puts the
  // horizon near row 240, between the two rows probed below.
  addView(CameraView{0, 5, -45, 0, 0, 0});
  render();
  const uint16_t floorColour = pixel(320, 400);
  EXPECT_NE(floorColour, background());
  // The mask keeps the top five bits of the pixel, so only red is compared.
  EXPECT_EQ(floorColour & 0xF800, VidCtrl.redTable[160]) << "grey, at full ambient light";
  EXPECT_EQ(pixel(320, 100), background()) << "nothing above the horizon";
  EXPECT_EQ(zoneWalk.drawn, 25u);
}

TEST_F(MeshDraw, FacesSeenFromBehindAreNotDrawn) {
  loadFloor();
  // From 5 below the floor the upward normals point away from the camera, so no face may even
  // reach the buckets.
  addView(CameraView{0, -5, -45, 0, 0, 0});
  render();
  EXPECT_EQ(zoneWalk.polygonsQueued, 0u);
  EXPECT_EQ(drawnShare(), 0.0);
}

TEST_F(MeshDraw, AWireframeFloorLeavesMostOfItsPixels) {
  loadFloor();
  addView(CameraView{0, 5, -45, 0, 0, 0});
  render();
  const double solid = drawnShare();
  ToggleWire(1, nullptr);
  render();
  EXPECT_LT(drawnShare(), solid / 4);
  // The second toggle puts the switch back as the test found it.
  ToggleWire(1, nullptr);
}

// ---- The render lists around the mesh ----

std::vector<int> drawOrder;
// Stands in for an object's draw routine and logs its subtype. placeObjects() empties the log, so
// one render afterwards leaves that frame's order alone.
void recordDraw(WorldObject* o) { drawOrder.push_back(static_cast<int>(o->subtype)); }

class RenderOrder : public MeshDraw {
 protected:
  // One object of each list, in front of a camera at (0, 5, -45) looking along +z.
  void placeObjects() {
    for (int k = 0; k < 4; ++k) {
      WorldObject* o = OBJ_Alloc();
      o->draw = recordDraw;
      o->subtype = static_cast<uint16_t>(k);
      o->position = {0, 1, -20.0f + static_cast<float>(k)};
      // Object 0 goes in the first list, 1 in the culled list as opaque, 2 in the culled list as
      // transparent and 3 in the last list, so the subtypes count up in the expected drawing
      // order.
      o->renderCategory = k == 0 ? RENDER_FIRST : k == 3 ? RENDER_LAST : RENDER_CULLED;
      o->transparent = k == 2;
    }
    drawOrder.clear();
  }
  // The objects are freed first, because the base class ends with release-all and the check that
  // no memory block is left.
  void TearDown() override {
    OBJ_FreeAll();
    MeshDraw::TearDown();
  }
};

TEST_F(RenderOrder, TheRaceViewDrawsTheFirstListTheMeshWithTheMiddleListsThenTheLast) {
  loadFloor();
  placeObjects();
  addView(CameraView{0, 5, -45, 0, 0, 0});
  render();
  EXPECT_EQ(drawOrder, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(RenderOrder, WithoutAMeshTheRaceViewDrawsOnlyTheFirstAndLastLists) {
  placeObjects();
  addView(CameraView{0, 5, -45, 0, 0, 0});
  render();
  EXPECT_EQ(drawOrder, (std::vector<int>{0, 3}));
}

TEST_F(RenderOrder, TheFrontEndViewDrawsAllFourLists) {
  placeObjects();
  // The callback is only read when the view is rendered, so it can be swapped after addView() has
  // set the race view's.
  addView(CameraView{0, 5, -45, 0, 0, 0})->renderCallback = Upd_RenderViewNoMesh;
  render();
  EXPECT_EQ(drawOrder, (std::vector<int>{0, 1, 2, 3}));
}

// ---- The generated tracks ----

class GeneratedTrack : public MeshWorld, public ::testing::WithParamInterface<int> {
 protected:
  void loadTrack(uint8_t lights) {
    const int t = GetParam();
    // The texture file is looked up through kTrackTextureOf, not by the track number. Both files
    // are copied into the test's data root, where the loader reads them.
    for (const char* name : {kTrackMeshNames[t], kTrackTextureNames[kTrackTextureOf[t]]}) {
      std::string relative = name;
      std::replace(relative.begin(), relative.end(), '\\', '/');
      fs::create_directories((root_ / relative).parent_path());
      fs::copy_file(fs::path(testDataDir()) / relative, root_ / relative,
                    fs::copy_options::overwrite_existing);
    }
    MESH_Load(kTrackMeshNames[t], kTrackTextureNames[kTrackTextureOf[t]], lights);
    ASSERT_EQ(meshState, MESH_LOADED);
  }
  // Needs a loaded mesh. The match is exact, including case, and an unknown name gives null.
  static const MeshPath* path(const char* name) {
    for (uint32_t i = 0; i < meshSections.header->pathCount; ++i)
      if (std::strcmp(meshSections.paths[i].name, name) == 0) return &meshSections.paths[i];
    return nullptr;
  }
  // A camera `height` above node 0 of the middle racing lane, looking along it to node 2 and
  // down at the road `ahead` in front.
  static CameraView onTheStartLine(float height, float ahead) {
    const MeshPath* lane = path("RACEPOINT2");
    const MeshPathPoint& a = meshSections.pathPoints[lane->firstPoint];
    const MeshPathPoint& b = meshSections.pathPoints[lane->firstPoint + 2];
    // Atan2(dx, dz) measures the heading from +z, so a lane running along +z gives 0. The pitch
    // comes from height over distance: 2.5 over 40 looks down about 3.6 degrees, 30 over 60 about
    // 27.
    return CameraView{a.x, a.y + height, a.z, TRIG_Atan2(height, ahead), TRIG_Atan2(b.x - a.x, b.z - a.z), 0};
  }
  // Keeps the frame as "<dir>/<name>.pcx" when CORVANTA_SHOTS names a folder.
  void keepShot(const std::string& name) {
    const char* dir = std::getenv("CORVANTA_SHOTS");
    if (!dir) return;
    // Resetting the counter makes the next shot pict0000.pcx, the name copied and then removed
    // below.
    pcxShotNumber = 0;
    PCX_Screenshot();
    fs::copy_file(root_ / "pict0000.pcx", fs::path(dir) / (name + ".pcx"),
                  fs::copy_options::overwrite_existing);
    fs::remove(root_ / "pict0000.pcx");
  }
};

TEST_P(GeneratedTrack, LoadsWithItsPagesLanesAndFullZones) {
  loadTrack(0);
  const TrackMesh& h = *meshSections.header;
  EXPECT_EQ(h.zonesY, 1u);
  EXPECT_EQ(meshTextureCount, kTrackPageCount);
  EXPECT_EQ(meshZoneSize, h.zoneSizeX);
  EXPECT_EQ(meshStats.emptyZones, 0u);
  const uint32_t nodes = path("RACEPOINT1")->pointCount;
  EXPECT_GE(nodes, 16u);
  EXPECT_LE(nodes, kMaxLaneNodes);
  for (const char* lane : {"RACEPOINT2", "RACEPOINT3", "RACEPOINT4", "PITLANE1", "PITLANE2"})
    EXPECT_EQ(path(lane)->pointCount, nodes) << lane;
  for (const char* marker : {"PITENTRY", "PITCHANCE1", "PITCHANCE2", "PITEND", "PITRADIUS", "PITBAY1",
                             "PITBAY8", "STARTPNT1", "STARTPNT8", "camlane", "cone48"})
    ASSERT_NE(path(marker), nullptr) << marker;
  EXPECT_EQ(h.placementCount, GetParam() == 2 ? 10u : 0u);
}

TEST_P(GeneratedTrack, IsDrawnFromItsStartLineAndFromAboveIt) {
  loadTrack(1);
  meshDrawDistance = 24;
  const std::string name = "track" + std::to_string(GetParam() + 1);
  Screen* view = addView(onTheStartLine(2.5f, 40.0f));
  render();
  keepShot(name + "-start");
  EXPECT_GT(zoneWalk.drawn, 50u);
  EXPECT_GT(primFramePolygons, 500u);
  EXPECT_NE(pixel(320, 470), background()) << "the road at the bottom of the picture";
  EXPECT_GT(drawnShare(), 0.4);
  EXPECT_LT(drawnShare(), 1.0) << "some sky is left";
  // The same view is reused with only its camera moved. The steeper look down fills more of the
  // picture with ground, hence the higher share expected.
  view->camera = onTheStartLine(30.0f, 60.0f);
  render();
  keepShot(name + "-above");
  EXPECT_GT(drawnShare(), 0.6);
}

// Every pixel and depth of a surface, row by row.
std::vector<uint16_t> surfaceWords(plat::video::Surface* s) {
  plat::video::SurfaceDesc d;
  d.dwSize = plat::video::kSurfaceDescSize;
  std::vector<uint16_t> words;
  if (s->lock(nullptr, &d, plat::video::DDLOCK_WAIT) != DD_OK) return words;
  for (uint32_t y = 0; y < d.dwHeight; ++y) {
    // Only the visible width of each row is copied, so padding between rows cannot make two equal
    // frames differ. A failed lock gives an empty vector.
    const auto* row = static_cast<const uint16_t*>(d.lpSurface) + size_t(y) * (d.lPitch / 2);
    words.insert(words.end(), row, row + d.dwWidth);
  }
  s->unlock();
  return words;
}

TEST_P(GeneratedTrack, IsDrawnAlikeOnAnyNumberOfThreadsFromSixteenCameras) {
  loadTrack(1);
  meshDrawDistance = 24;
  const MeshPath* lane = path("RACEPOINT2");
  Screen* view = addView(onTheStartLine(2.5f, 40.0f));
  const auto drawOn = [&](int threads) {
    // Both devices get the thread count, so it holds whichever of them draws the frame.
    for (plat::device3d::Device* d : {VidCtrl.lpD3DDev, VidCtrl.lpD3DDev2}) d->object()->pipeline.setThreads(threads);
    render();
    return std::pair{surfaceWords(VidCtrl.backBuffer), surfaceWords(VidCtrl.zBuffer)};
  };
  for (uint32_t c = 0; c < 16; ++c) {
    // Spreads the cameras evenly along the lane: with 100 nodes, camera 5 stands at node 31. As c
    // stays below 16, n stays below the node count.
    const uint32_t n = lane->pointCount * c / 16;
    const MeshPathPoint& a = meshSections.pathPoints[lane->firstPoint + n];
    // The node looked at wraps round the end of the lane: with 16 nodes, the last camera at node
    // 15 looks at node 1.
    const MeshPathPoint& b = meshSections.pathPoints[lane->firstPoint + (n + 2) % lane->pointCount];
    view->camera = CameraView{a.x, a.y + 2.5f, a.z, TRIG_Atan2(2.5f, 40.0f), TRIG_Atan2(b.x - a.x, b.z - a.z), 0};
    const auto one = drawOn(1);
    // Rules out an empty colour copy, which would otherwise compare equal to another empty one.
    ASSERT_EQ(one.first.size(), 640u * 480u);
    EXPECT_GT(drawnShare(), 0.3) << "camera " << c;
    for (int threads : {2, 3, 8}) {
      const auto many = drawOn(threads);
      EXPECT_TRUE(many.first == one.first) << "colour, camera " << c << ", " << threads << " threads";
      EXPECT_TRUE(many.second == one.second) << "depth, camera " << c << ", " << threads << " threads";
    }
  }
}

// The range leaves out its end, so the parameter runs from 0 to kTrackCount - 1 and can index the
// track tables directly.
INSTANTIATE_TEST_SUITE_P(Tracks, GeneratedTrack, ::testing::Range(0, kTrackCount));

}  // namespace
