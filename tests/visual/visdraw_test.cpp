// Visual drawing on the headless display: batches, shared vertices and the batch stamp, draw
// masks and group bits, node callbacks and placement, the states a draw leaves; then the
// immediate primitives' vertices, placement and states on a recording device.
#include "visual/visdraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/maths.h"
#include "display/d3dfuncs.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "support/recording_device.h"
#include "visual/texpage.h"
#include "console/ctrlpanel.h"
#include "visual/visual.h"
#include "visual_fixture.h"

namespace {

using StateSet = RecordingDevice::StateSet;

// The slot in texturePages that the tests borrow. SetUp gives it a one-colour texture and TearDown
// puts an empty page back.
constexpr uint8_t kPage = 4;
constexpr uint16_t kRed565 = 0xF800;
// Corners run top left, top right, bottom right, bottom left, the order in which the rectangles
// are checked. Neighbouring corners differ in one coordinate, so a swapped or mirrored pair shows
// up in the buffer checks.
constexpr VisUV kUV[4] = {{0.1f, 0.2f}, {0.3f, 0.2f}, {0.3f, 0.4f}, {0.1f, 0.4f}};
// The four alphas differ as well as the colours, so a primitive that mixes up corners or drops the
// per-corner alpha fails the comparison.
constexpr uint32_t kColours[4] = {0xFF112233, 0x80445566, 0x40778899, 0x20AABBCC};

// The display with its viewports, inside a scene, the render defaults sent, and one page.
class VisDraw : public VisualTest {
 protected:
  // The order matters: the texture needs the device, the render defaults go out once the scene is
  // open and the settings are reset, and the recorder is emptied at the very end so that a test
  // sees just its own draws and states.
  void SetUp() override {
    VisualTest::SetUp();
    D3D_CreateViewports(&VidCtrl.viewport1Desc, &VidCtrl.viewport1, &VidCtrl.viewport2Desc, &VidCtrl.viewport2,
                        &VidCtrl.startupClearRect, &VidCtrl.clearRect, 0, 0, 640, 480);
    device = std::make_unique<RecordingDevice>();
    texturePages[kPage].textureHandle = device->solidTexture(kRed565);
    // The settings are global and hold the state caches. Starting from a fresh record keeps one
    // test's cached shading, key or texture from suppressing a state that the next test expects to
    // be sent.
    VidCtrl.render = VidCtrlRecord::RenderSettings{};
    VidCtrl.render.defaultsPending = 1;
    VidCtrl.render.zEnable = 1;
    // Minus one marks the specular state as never sent, and visSetRenderStates leaves such a state
    // alone. A test that wants it sent first puts a real value here.
    VidCtrl.render.specularCache = -1;
    ASSERT_EQ(VidCtrl.lpD3DDev2->beginScene(), DD_OK);
    SCR_DefaultRenderStates();
    Matrix projection;
    // The angle 0x4000 is a quarter of the 0x10000 full turn and spans the 640 pixels of width. A
    // point at depth z therefore lands at 320 + 320x/z across and 240 - 320y/z down, which is
    // where the pixel positions in the placement tests come from.
    D3D_SetProjection(&projection, 1.0f, 5000.0f, 0x4000);
    VIEW_Set(CameraView{});
    D3D_Clear(VidCtrl.clearRect, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    currentScreen = nullptr;
    device->clear();
  }
  // Ends the scene that SetUp began, so a test that ends it midway has to begin it again before it
  // returns. The page is emptied before the device goes, since its handle came from that device,
  // and currentScreen is cleared because a test may have pointed it at a local variable.
  void TearDown() override {
    VidCtrl.lpD3DDev2->endScene();
    texturePages[kPage] = TexturePage{};
    currentScreen = nullptr;
    device.reset();
    VisualTest::TearDown();
  }
  static const D3DTLVERTEX& screen(int i) { return visVertexBuffer.screen[i]; }
  static const D3DLVERTEX& lit(int i) { return visVertexBuffer.lit[i]; }
  // Reads the matrix back from the device, so it shows the placement of whatever was positioned
  // last, not of a chosen node.
  D3DMATRIX world() const {
    D3DMATRIX m;
    EXPECT_EQ(VidCtrl.lpD3DDev2->getTransform(D3DTRANSFORMSTATE_WORLD, &m), DD_OK);
    return m;
  }
  static void expectMatrix(const D3DMATRIX& got, const Matrix& want) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(got.m[r][c], want.m[r][c]) << r << "," << c;
  }
  // The states the primitive left, as the caches hold them and the device has them.
  void expectStates(uint32_t shade, uint32_t key, uint32_t texture) const {
    // The cache and the device are compared with the same expected value. If they drifted apart, a
    // later primitive would skip a state change that the device still needs, and checking just one
    // side would miss it.
    const VidCtrlRecord::RenderSettings& r = VidCtrl.render;
    EXPECT_EQ(r.shadingModeCache, shade);
    EXPECT_EQ(r.colorKeyCache, key);
    EXPECT_EQ(r.textureHandleCache, texture);
    EXPECT_EQ(device->renderState(D3DRENDERSTATE_SHADEMODE), shade);
    EXPECT_EQ(device->renderState(D3DRENDERSTATE_COLORKEYENABLE), key);
    EXPECT_EQ(device->renderState(D3DRENDERSTATE_TEXTUREHANDLE), texture);
  }
  uint32_t page() const { return texturePages[kPage].textureHandle; }

  std::unique_ptr<RecordingDevice> device;
};

// ---- the visual draw ----

// Hand-built nodes: entry 0 of every node is the normal toward the camera, the corners link to it.
VisVertex corner(float x, float y, float z) { return VisVertex{x, y, z, 0.25f, 0.75f, 0, 0}; }
// The group lands in the second byte of the number, the byte that visDrawMask is tested against:
// group 0x06 becomes 0x0600. Corners are entry numbers within the node, and since entry 0 is the
// normal they start at 1.
VisPolygon triangle(uint16_t a, uint16_t b, uint16_t c, uint8_t material, uint8_t group = 0) {
  VisPolygon p{};
  p.corners[0] = a;
  p.corners[1] = b;
  p.corners[2] = c;
  p.material = material;
  p.number = uint32_t(group) << 8;
  return p;
}

// The fixture for drawing node trees. It adds helpers that build nodes straight into the global
// pools, and a base matrix at the identity, so that a node's coordinates are also world
// coordinates unless a test places it elsewhere.
class VisualDraw : public VisDraw {
 protected:
  void SetUp() override {
    VisDraw::SetUp();
    // With culling off, the winding of the hand-built triangles does not matter, nor does the way
    // a turned marker faces. It comes after the base SetUp, which sends the render defaults.
    VidCtrl.lpD3DDev2->setRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    visDrawMask = 0;
    visIdentity(base);
    device->clear();
  }
  void TearDown() override {
    visDrawMask = 0;
    VisDraw::TearDown();
  }
  // A bright material (self-lit, so no light is needed) with the flags; its index.
  uint8_t material(uint8_t flags = 0, uint32_t texture = 0) {
    // Full white emission makes an untextured triangle come out as 0xFFFF in the back buffer,
    // which the pixel checks rely on. The material is appended to the global table, and its index
    // is what a triangle stores.
    D3DMATERIAL d{};
    d.dwSize = plat::device3d::kMaterialSize;
    d.diffuse = D3DCOLORVALUE{1, 1, 1, 1};
    d.emissive = D3DCOLORVALUE{1, 1, 1, 1};
    visMaterials[visMaterialCount] = VisMaterial{nullptr, device->material(d), texture, 0x00FFFFFF, flags, 255};
    return visMaterialCount++;
  }
  // Appends one node to the shared pools and hangs it under the parent. The corners are taken by
  // value because the normal is inserted in front of them, which moves the caller's first corner
  // to entry 1. With empty lists the node still has its normal entry but no triangles, which makes
  // a pure placement node.
  static uint16_t node(uint16_t parent, std::vector<VisVertex> corners, const std::vector<VisPolygon>& triangles) {
    corners.insert(corners.begin(), VisVertex{0, 0, -1, 0, 0, kNormalEntry, 0});
    // Each corner takes its normal from entry 0, (0, 0, -1). A test that needs a broken link
    // overwrites it after the node is built.
    for (size_t i = 1; i < corners.size(); ++i) corners[i].link = 0;
    const uint16_t i = visAllocVisual(parent);
    Visual& v = visuals[i];
    v.vertices = visVertexPool + visVertexCursor;
    std::copy(corners.begin(), corners.end(), v.vertices);
    visVertexCursor += uint32_t(corners.size());
    v.polygons = visPolygonPool + visPolygonCursor;
    std::copy(triangles.begin(), triangles.end(), v.polygons);
    visPolygonCursor += uint32_t(triangles.size());
    v.vertexCount = uint16_t(corners.size());
    v.triangleCount = uint16_t(triangles.size());
    // visDrawAt refuses indices from visCount upward, so a node that was allocated but not counted
    // would draw nothing.
    ++visCount;
    return i;
  }
  // A small triangle around the node's origin in its own y, z plane (seen from the camera once
  // the node is turned a quarter round), drawn with material m.
  static uint16_t marker(uint16_t parent, uint8_t m) {
    return node(parent, {corner(0, -0.3f, -0.3f), corner(0, 0.3f, 0), corner(0, -0.3f, 0.3f)}, {triangle(1, 2, 3, m)});
  }
  // Angles are 16-bit with 0x10000 as the full turn, so a heading of 0x4000 is a quarter turn. It
  // carries the node's z axis onto the world's x axis.
  static Matrix placedAt(float x, float y, float z, uint16_t heading = 0) {
    Matrix m;
    const uint16_t angles[3] = {heading, 0, 0};
    visMatrixFromAngles(m, Vec3{x, y, z}, angles);
    return m;
  }
  // Batches drawn by a draw that advanced the visual's stamp from `before`: one step per batch
  // boundary (the first triangle's included) and one at the end.
  static int batchesSince(uint16_t visual, uint16_t before) {
    // The subtraction is cut back to 16 bits so that it also holds when the stamp wraps past
    // 0xFFFF. One batch moves the stamp two steps, giving 2 - 1 = 1; three batches move it four
    // steps, giving 3.
    return uint16_t(visuals[visual].batchStamp - before) / kVisStampStep - 1;
  }
  static uint16_t at(uint32_t x, uint32_t y) {
    plat::video::SurfaceDesc d;
    d.dwSize = plat::video::kSurfaceDescSize;
    EXPECT_EQ(VidCtrl.backBuffer->lock(nullptr, &d, plat::video::DDLOCK_WAIT), DD_OK);
    // The pitch is in bytes and may exceed the visible width, so it is halved to count 16-bit
    // pixels before it is multiplied by the row.
    const uint16_t v = static_cast<const uint16_t*>(d.lpSurface)[size_t(y) * (d.lPitch / 2) + x];
    VidCtrl.backBuffer->unlock();
    return v;
  }

  Matrix base;
};

// Batch vertices are numbered by first use. The first triangle sends entries 1, 2, 3 as vertices
// 0, 1, 2; the second finds 1 and 3 already there and adds entry 4 as vertex 3. Six indices thus
// need four vertices, and the last one is the corner (-1, -1, 10).
TEST_F(VisualDraw, TrianglesOfOneStateShareABatchAndTheirCorners) {
  const uint8_t m = material();
  const uint16_t v = node(kNoVisual, {corner(-1, 1, 10), corner(1, 1, 10), corner(1, -1, 10), corner(-1, -1, 10)},
                          {triangle(1, 2, 3, m), triangle(1, 3, 4, m)});
  const uint16_t before = visuals[v].batchStamp;
  EXPECT_EQ(visDrawAt(v, base, kVisAllGroups), 2);
  EXPECT_EQ(batchesSince(v, before), 1);
  EXPECT_EQ(device->trianglesDrawn(), 2u);
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(visIndexBuffer[i], indices[i]);
  const D3DVERTEX& last = visVertexBuffer.plain[3];
  EXPECT_EQ(last.x, -1.0f);
  EXPECT_EQ(last.y, -1.0f);
  EXPECT_EQ(last.nz, -1.0f) << "the normal of the linked entry";
  EXPECT_EQ(last.tu, 0.25f);
  EXPECT_EQ(last.tv, 0.75f);
  EXPECT_EQ(device->lightState(D3DLIGHTSTATE_MATERIAL), visMaterials[m].handle);
}

// The three materials have equal colours, flags and texture, so the handle alone has to force a
// new batch. Merging them would draw all three triangles with one material.
TEST_F(VisualDraw, MaterialsDifferingOnlyInTheirHandleDrawInThreeBatches) {
  const uint8_t a = material(), b = material(), c = material();
  const uint16_t v = node(kNoVisual, {corner(-1, 1, 10), corner(1, 1, 10), corner(1, -1, 10)},
                          {triangle(1, 2, 3, a), triangle(1, 2, 3, b), triangle(1, 2, 3, c)});
  const uint16_t before = visuals[v].batchStamp;
  visDrawAt(v, base, kVisAllGroups);
  EXPECT_EQ(batchesSince(v, before), 3);
  EXPECT_EQ(device->trianglesDrawn(), 3u);
  EXPECT_EQ(visIndexBuffer[0], 0) << "each batch sends the shared corners again";
  EXPECT_EQ(device->lightState(D3DLIGHTSTATE_MATERIAL), visMaterials[c].handle);
}

// 400 triangles without shared corners need 1200 vertices. The first batch takes 340 triangles,
// vertices 0 to 1019, and the remaining 60 go into a second batch that numbers from 0 again.
TEST_F(VisualDraw, ABatchEndsBefore1020Vertices) {
  const uint8_t m = material();
  std::vector<VisVertex> corners;
  std::vector<VisPolygon> triangles;
  for (uint16_t t = 0; t < 400; ++t) {
    // A 20 by 20 grid with a spacing of 0.05 and triangles 0.04 wide, so none of them overlap and
    // all stay near the middle of the view.
    const float x = float(t % 20) * 0.05f - 0.5f, y = float(t / 20) * 0.05f - 0.5f;
    for (int k = 0; k < 3; ++k) corners.push_back(corner(x + (k == 1 ? 0.04f : 0), y + (k == 2 ? 0.04f : 0), 10));
    triangles.push_back(triangle(uint16_t(1 + 3 * t), uint16_t(2 + 3 * t), uint16_t(3 + 3 * t), m));
  }
  const uint16_t v = node(kNoVisual, corners, triangles);
  const uint16_t before = visuals[v].batchStamp;
  visDrawAt(v, base, kVisAllGroups);
  EXPECT_EQ(batchesSince(v, before), 2);
  // A tag holds the batch stamp in its upper bits and the vertex number under kVisTagIndexMask.
  // Triangle 339, counted from 0, ends at entry 3 * 339 + 3 = 1020, which is vertex 1019; entry
  // 1021 opens the next batch.
  EXPECT_EQ(visuals[v].vertices[3 * 339 + 3].tag & kVisTagIndexMask, 1019) << "the first batch's last vertex";
  EXPECT_EQ(visuals[v].vertices[3 * 340 + 1].tag & kVisTagIndexMask, 0) << "the 341st triangle starts the second";
  EXPECT_EQ(device->trianglesDrawn(), 400u);
}

// Tags left by earlier draws that carry the stamp again after it has come round: in the first
// case they name vertices past the batch, in the second a vertex the batch made from another
// entry. Either way the corners are sent afresh.
struct StaleCase {
  // Also becomes the suffix of the test's name through the generator in the instantiation, so
  // names must be unique within a table and made of letters, digits or underscores.
  const char* name;
  // The vertex numbers planted in the tags of entries 4, 5 and 6, the corners of the second
  // triangle.
  uint16_t staleNumbers[3];
};
// Lets the test framework print a case by its name instead of dumping the raw bytes of the struct.
void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }
class StaleTags : public VisualDraw, public ::testing::WithParamInterface<StaleCase> {};

// When the second triangle is reached, the batch holds three vertices made from entries 1, 2 and
// 3. Numbers 7, 8, 9 fail because they are not below that count. Numbers 0, 1, 2 are in range but
// belong to other entries, so matching the stamp and the range is not enough: the vertex must also
// have come from the same entry.
TEST_P(StaleTags, NeverJoinStrayVertices) {
  const StaleCase c = GetParam();
  const uint8_t m = material();
  const uint16_t v = node(kNoVisual,
                          {corner(-1, 1, 10), corner(1, 1, 10), corner(1, -1, 10), corner(-2, 2, 10),
                           corner(2, 2, 10), corner(2, -2, 10)},
                          {triangle(1, 2, 3, m), triangle(4, 5, 6, m)});
  // The stamp of the batch the triangles will join: one boundary after the visual's own.
  const uint16_t stamp = uint16_t(visuals[v].batchStamp + kVisStampStep);
  // The stamp is or-ed with the number, which works because the numbers fit in the index bits
  // below one stamp step.
  for (int k = 0; k < 3; ++k) visuals[v].vertices[4 + k].tag = uint16_t(stamp | c.staleNumbers[k]);
  visDrawAt(v, base, kVisAllGroups);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(visIndexBuffer[i], i);
  // Entry 6 is (2, -2, 10). Had the stale tag 2 been believed, the second triangle would have
  // reused the first one's corner at x = 1.
  EXPECT_EQ(visVertexBuffer.plain[5].x, 2.0f);
  EXPECT_EQ(device->trianglesDrawn(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Stamps, StaleTags,
                         ::testing::Values(StaleCase{"PastTheBatch", {7, 8, 9}},
                                           StaleCase{"AnotherEntrysVertex", {0, 1, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Which triangles of a root with one named child (group bit 4) and a grandchild are drawn,
// by the caller's group mask and visDrawMask.
struct MaskCase {
  const char* name;
  uint32_t groupMask;
  uint8_t drawMask;
  uint64_t triangles;
};
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }
class DrawMasks : public VisualDraw, public ::testing::WithParamInterface<MaskCase> {};

// The tree holds five triangles: two in the root, one of them in group 0x02; one in the named
// child; two in the grandchild, one of them in group 0x06. The group mask drops whole subtrees,
// while visDrawMask drops single triangles wherever they are.
TEST_P(DrawMasks, SkipGroupsAndTriangles) {
  const MaskCase c = GetParam();
  const uint8_t m = material();
  const std::vector<VisVertex> corners = {corner(-1, 1, 10), corner(1, 1, 10), corner(1, -1, 10)};
  const uint16_t root = node(kNoVisual, corners, {triangle(1, 2, 3, m), triangle(1, 2, 3, m, 0x02)});
  const uint16_t named = node(root, corners, {triangle(1, 2, 3, m)});
  visuals[named].groupBits = 1u << 4;
  node(named, corners, {triangle(1, 2, 3, m), triangle(1, 2, 3, m, 0x06)});
  visDrawMask = c.drawMask;
  visDrawAt(root, base, c.groupMask);
  EXPECT_EQ(device->trianglesDrawn(), c.triangles);
}

// A mask without bit 4 skips the named child and, with it, the grandchild: 5 - 1 - 2 = 2. Draw
// mask 0x02 meets both 0x02 and 0x06 and leaves 3, while 0x04 meets just 0x06 and leaves 4, so one
// common bit is enough to drop a triangle.
INSTANTIATE_TEST_SUITE_P(
    Masks, DrawMasks,
    ::testing::Values(MaskCase{"EverythingForObjects", kVisAllGroups, 0, 5},
                      MaskCase{"TheGroupsBit", 1u << 4, 0, 5},
                      MaskCase{"AnotherGroupSkipsTheNamedChildAndItsSubtree", 0x0F, 0, 2},
                      MaskCase{"OnlyTheHighBitsSkipToo", 0x10000 | 0x0F, 0, 2},
                      MaskCase{"TheDrawMaskLeavesOutTrianglesOfItsBits", kVisAllGroups, 0x02, 3},
                      MaskCase{"TheDrawMaskOnAnyBitOfTheGroupByte", kVisAllGroups, 0x04, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Where a node turned a quarter round and set 10 ahead lands on the screen, by what its callback
// gives: an offset moves it in its own frame (its z along the world's x).
struct CallbackState {
  uint16_t visual = 0xFFFF;
  void* userData = nullptr;
  bool zeroed = false;
  float offset[3] = {0, 0, 0};
  uint16_t angles[3] = {0, 0, 0};
} callbackState;

// Plays the part of a node's callback: it notes what it was handed, then writes the offset and
// angles the test prepared. The zero check has to come before the writes, because the same arrays
// carry the values in and out.
int recordingCallback(uint16_t visual, void* userData, float offset[3], uint16_t angles[3]) {
  callbackState.visual = visual;
  callbackState.userData = userData;
  callbackState.zeroed = offset[0] == 0 && offset[1] == 0 && offset[2] == 0 && !angles[0] && !angles[1] && !angles[2];
  for (int k = 0; k < 3; ++k) {
    offset[k] = callbackState.offset[k];
    angles[k] = callbackState.angles[k];
  }
  return 0;
}

struct PlaceCase {
  const char* name;
  bool callback;
  float offset[3];
  uint16_t angles[3];
  uint32_t x, y;  // where the marker shows
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }
class NodePlacement : public VisualDraw, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(NodePlacement, FollowsTheLocalMatrixAndTheCallback) {
  const PlaceCase c = GetParam();
  const uint8_t m = material();
  // The root has no triangles of its own, so the count and the pixels checked below come from the
  // marker alone.
  const uint16_t root = node(kNoVisual, {}, {});
  const uint16_t child = marker(root, m);
  visuals[child].local = placedAt(0, 0, 10, 0x4000);
  int userData = 0;
  // The record is global because the callback is a plain function. Resetting it keeps the visual
  // and user data of an earlier case from satisfying the checks.
  callbackState = CallbackState{};
  std::copy(std::begin(c.offset), std::end(c.offset), callbackState.offset);
  std::copy(std::begin(c.angles), std::end(c.angles), callbackState.angles);
  if (c.callback) {
    visSetCallback(child, recordingCallback);
    visSetUserData(child, &userData);
  }
  visDrawAt(root, base, kVisAllGroups);
  EXPECT_EQ(device->trianglesDrawn(), 1u);
  EXPECT_EQ(at(c.x, c.y), 0xFFFF);
  // The mirrored pixel must stay black, which catches an offset applied with the wrong sign. For a
  // marker at the centre the mirror is the same pixel, 640 - 320 = 320, so it is expected white.
  EXPECT_EQ(at(640 - c.x, c.y), c.x == 320 ? 0xFFFF : 0x0000);
  if (c.callback) {
    EXPECT_EQ(callbackState.visual, child);
    EXPECT_EQ(callbackState.userData, &userData);
    EXPECT_TRUE(callbackState.zeroed) << "the outputs are cleared before the call";
  }
}

// An offset of 3 along the turned node's z moves it 3 along the world's x at depth 10: 320 + 320 *
// 3 / 10 = 416. An offset of 2 upward gives 240 - 320 * 2 / 10 = 176. The marker reaches about 10
// pixels from its centre, so the positions cannot be confused.
INSTANTIATE_TEST_SUITE_P(
    Nodes, NodePlacement,
    ::testing::Values(PlaceCase{"NoCallback", false, {0, 0, 0}, {0, 0, 0}, 320, 240},
                      PlaceCase{"ACallbackOfZeros", true, {0, 0, 0}, {0, 0, 0}, 320, 240},
                      PlaceCase{"AnOffsetInTheNodesOwnFrame", true, {0, 0, 3}, {0, 0, 0}, 416, 240},
                      PlaceCase{"AnOffsetUpward", true, {0, 2, 0}, {0, 0, 0}, 320, 176}),
    [](const auto& info) { return std::string(info.param.name); });

// Were the matrices chained, the child's shift of 5 would put the grandchild at 320 + 320 * 5 / 10
// = 480. It shows at the centre instead, so local matrices are relative to the base passed to the
// draw and not to the parent.
TEST_F(VisualDraw, NodesArePlacedFromTheBaseOnlyAndTheRootLast) {
  const uint8_t m = material();
  const uint16_t root = node(kNoVisual, {}, {});
  const uint16_t child = node(root, {}, {});
  visuals[child].local = placedAt(5, 0, 0);
  const uint16_t grandchild = marker(child, m);
  visuals[grandchild].local = placedAt(0, 0, 10, 0x4000);
  visDrawAt(root, placedAt(0, 0, 0), kVisAllGroups);
  EXPECT_EQ(at(320, 240), 0xFFFF) << "the child's local matrix does not carry over to its own children";
  // Row 3 holds the translation. The grandchild would have left a z of 10 there, so 0 shows that
  // the root was placed after its descendants, even though it has nothing to draw.
  D3DMATRIX w = world();
  EXPECT_EQ(w.m[3][2], 0.0f) << "the root, drawn last, at the base";
}

// The parent's callback runs before its children are drawn, and its own triangles come after them.
// By then the child without a callback has cleared the shared node matrix, so the offset of 3,
// which would have put the marker at 416, is lost.
TEST_F(VisualDraw, ANodesChildrenLeaveTheirNodeMatrixToIt) {
  const uint8_t m = material();
  const uint16_t root = node(kNoVisual, {}, {});
  const uint16_t parent = marker(root, m);
  visuals[parent].local = placedAt(0, 0, 10, 0x4000);
  node(parent, {}, {});  // a child without callback clears the node matrix
  callbackState = CallbackState{};
  callbackState.offset[2] = 3;
  visSetCallback(parent, recordingCallback);
  visDrawAt(root, base, kVisAllGroups);
  EXPECT_EQ(at(320, 240), 0xFFFF) << "drawn without its own offset";
  EXPECT_EQ(at(416, 240), 0x0000);
}

// The first index past the count and the no-visual marker are both turned away before anything
// reaches the device.
TEST_F(VisualDraw, AnIndexPastTheLoadedVisualsDrawsNothing) {
  EXPECT_EQ(visDrawAt(uint16_t(visCount), base, kVisAllGroups), 0);
  EXPECT_EQ(visDrawAt(kNoVisual, base, kVisAllGroups), 0);
  EXPECT_EQ(device->trianglesDrawn(), 0u);
}

// The node has four entries, so corner 40 is out of range and costs the whole triangle, as does
// the missing material. A bad normal link is milder: the corner is kept and its normal becomes
// zero, seen in batch vertex 1, which is entry 2.
TEST_F(VisualDraw, ATriangleWithABadMaterialOrCornerIsLeftOut) {
  const uint8_t m = material();
  const uint16_t v = node(kNoVisual, {corner(-1, 1, 10), corner(1, 1, 10), corner(1, -1, 10)},
                          {triangle(1, 2, 3, kNoMaterial), triangle(1, 2, 40, m), triangle(1, 2, 3, m)});
  visuals[v].vertices[2].link = 500;  // a corner whose normal lies past the node: no normal
  visDrawAt(v, base, kVisAllGroups);
  EXPECT_EQ(device->trianglesDrawn(), 1u);
  EXPECT_EQ(visVertexBuffer.plain[1].nz, 0.0f);
}

// The states a draw goes through and leaves: back at blend mode 0, U wrapping and depth bias
// off, the caches as the device has them.
struct EndCase {
  const char* name;
  uint8_t flags;
  // The first value of each state sent during the draw, with 0 standing also for a state that was
  // not sent at all.
  uint32_t blendSeen, wrapSeen, biasSeen;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
class DrawStates : public VisualDraw, public ::testing::WithParamInterface<EndCase> {};

// Looks at the draw from two sides: the first value recorded for each state shows what the
// material asked for, and the device's final value shows that it was undone. The texture, key,
// shading and specular states are not reset but have to agree with their caches, because the next
// primitive decides from those what to send.
TEST_P(DrawStates, EndAtTheDefaults) {
  const EndCase c = GetParam();
  const uint8_t m = material(c.flags, page());
  const uint16_t v = node(kNoVisual, {corner(-1, 1, 10), corner(1, 1, 10), corner(1, -1, 10)}, {triangle(1, 2, 3, m)});
  visDrawAt(v, base, kVisAllGroups);
  const std::vector<uint32_t> blend = device->sent(D3DRENDERSTATE_BLENDENABLE);
  EXPECT_EQ(blend.empty() ? 0u : blend.front(), c.blendSeen);
  const std::vector<uint32_t> wrap = device->sent(D3DRENDERSTATE_WRAPU);
  EXPECT_EQ(wrap.empty() ? 0u : wrap.front(), c.wrapSeen);
  const std::vector<uint32_t> bias = device->sent(D3DRENDERSTATE_ZBIAS);
  EXPECT_EQ(bias.empty() ? 0u : bias.front(), c.biasSeen);
  EXPECT_EQ(device->renderState(D3DRENDERSTATE_BLENDENABLE), 0u);
  EXPECT_EQ(device->renderState(D3DRENDERSTATE_WRAPU), 0u);
  EXPECT_EQ(device->renderState(D3DRENDERSTATE_ZBIAS), 0u);
  EXPECT_EQ(device->renderState(D3DRENDERSTATE_ZWRITEENABLE), 1u);
  const VidCtrlRecord::RenderSettings& r = VidCtrl.render;
  EXPECT_EQ(r.alphaBlendCache, uint32_t(VIS_BLEND_OPAQUE));
  EXPECT_EQ(r.textureHandleCache, device->renderState(D3DRENDERSTATE_TEXTUREHANDLE));
  EXPECT_EQ(r.textureHandleCache, page());
  EXPECT_EQ(r.colorKeyCache, device->renderState(D3DRENDERSTATE_COLORKEYENABLE));
  EXPECT_EQ(r.shadingModeCache, device->renderState(D3DRENDERSTATE_SHADEMODE));
  // The cache is signed so that it can hold -1 for never sent; the cast lets it be compared with
  // the device's unsigned value.
  EXPECT_EQ(uint32_t(r.specularCache), device->renderState(D3DRENDERSTATE_SPECULARENABLE));
}

// A translucent material blends even in opaque mode and is drawn with a depth bias of 15, while
// additive blending alone brings no bias. U wrapping belongs to environment mapping.
INSTANTIATE_TEST_SUITE_P(
    Flags, DrawStates,
    ::testing::Values(EndCase{"Plain", 0, 0, 0, 0},
                      EndCase{"Additive", VIS_BLEND_ADDITIVE, 1, 0, 0},
                      EndCase{"TranslucentAlpha", VIS_TRANSLUCENT | VIS_BLEND_ALPHA, 1, 0, 15},
                      EndCase{"TranslucentOpaqueMode", VIS_TRANSLUCENT, 1, 0, 15},
                      EndCase{"EnvironmentMapped", VIS_ENVMAP | VIS_SMOOTH, 0, 1, 0},
                      EndCase{"SpecularKeyed", VIS_SPECULAR | VIS_COLOURKEY, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The corners' own UV of 0.25, 0.75 must be replaced. The base turns the normal by a quarter, so
// the lookup depends on the world direction: a heading of 0xC000 gives u = 0.5 + 0.75 = 1.25, and
// a level normal gives v = 0.5.
TEST_F(VisualDraw, EnvironmentMappedCornersTakeTheirUVFromTheTurnedNormal) {
  const uint8_t m = material(VIS_ENVMAP);
  const uint16_t v = node(kNoVisual, {corner(-1, 1, 10), corner(1, 1, 10), corner(1, -1, 10)}, {triangle(1, 2, 3, m)});
  visDrawAt(v, placedAt(0, 0, 0, 0x4000), kVisAllGroups);  // the normal (0, 0, -1) turns to (-1, 0, 0)
  const VisUV want = visEnvMapUV(Vec3{-1, 0, 0});
  EXPECT_FLOAT_EQ(visVertexBuffer.plain[0].tu, want.u);
  EXPECT_FLOAT_EQ(visVertexBuffer.plain[0].tv, 0.5f);
  EXPECT_FLOAT_EQ(want.u, 0.5f + 0xC000 / 65536.0f);
}

// Two materials make two batches, and both fail outside the scene. The message ring must still
// advance by a single line, so the failure is reported per draw and not per batch.
TEST_F(VisualDraw, AFailedDrawShowsOopsOnce) {
  overlayTextOn = 1;
  messageLines = MessageRing{};
  const uint8_t a = material(), b = material();
  const uint16_t v = node(kNoVisual, {corner(-1, 1, 10), corner(1, 1, 10), corner(1, -1, 10)},
                          {triangle(1, 2, 3, a), triangle(1, 2, 3, b)});
  VidCtrl.lpD3DDev2->endScene();  // drawing outside a scene fails
  visDrawAt(v, base, kVisAllGroups);
  // Reopened because TearDown ends the scene once more.
  VidCtrl.lpD3DDev2->beginScene();
  EXPECT_STREQ(messageLines.lines[0], "Oops!");
  EXPECT_EQ(messageLines.write, 1);
}

// The textured screen rectangles, alike but for depth, colours and shading.
struct RectCase {
  const char* name;
  // A plain function pointer suffices because the lambdas in the table capture nothing. It hides
  // the differing parameter lists, so one test can check all four primitives.
  void (*draw)();
  float z;
  bool shaded;  // four corner colours, Gouraud; else white with alpha 0x80, flat
};
void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }
class ScreenRects : public VisDraw, public ::testing::WithParamInterface<RectCase> {};

// The arguments are a corner and a size, so 10, 20, 100, 50 spans x from 10 to 110 and y from 20
// to 70. The flat variants take just an alpha: 0x80 becomes the colour 0x80FFFFFF at each corner.
TEST_P(ScreenRects, HaveTheirFourCornersInFanOrder) {
  const RectCase c = GetParam();
  c.draw();
  EXPECT_EQ(device->trianglesDrawn(), 2u);
  const float xs[4] = {10, 110, 110, 10}, ys[4] = {20, 20, 70, 70};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(screen(i).sx, xs[i]);
    EXPECT_EQ(screen(i).sy, ys[i]);
    EXPECT_EQ(screen(i).sz, c.z);
    EXPECT_EQ(screen(i).rhw, 1.0f);
    EXPECT_EQ(screen(i).color, c.shaded ? kColours[i] : 0x80FFFFFFu);
    EXPECT_EQ(screen(i).specular, 0u);
    EXPECT_EQ(screen(i).tu, kUV[i].u);
    EXPECT_EQ(screen(i).tv, kUV[i].v);
  }
  expectStates(c.shaded ? D3DSHADE_GOURAUD : D3DSHADE_FLAT, 1, page());
}

INSTANTIATE_TEST_SUITE_P(
    Primitives, ScreenRects,
    ::testing::Values(
        RectCase{"Rect2D", [] { visDrawRect2D(10, 20, 100, 50, kPage, kUV, 0x80); }, 0, false},
        RectCase{"Rect2DShaded", [] { visDrawRect2DShaded(10, 20, 100, 50, kPage, kUV, kColours); }, 0, true},
        RectCase{"Quad2D", [] { visDrawQuad2D(10, 20, 100, 50, 0.5f, kPage, kUV, kColours); }, 0.5f, true},
        RectCase{"Quad2DB", [] { visDrawQuad2DB(10, 20, 100, 50, 0.25f, kPage, kUV, 0x80); }, 0.25f, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The rectangle drawn first leaves the key and texture on, so the fan has to turn them off itself;
// without it the expected zeros could be left over from SetUp. A fan of n points makes n - 2
// triangles, hence 3 for each fan of five.
TEST_F(VisDraw, AScreenFanIsUntexturedAndGouraudOnlyWhenItsColoursDiffer) {
  visDrawRect2D(0, 0, 10, 10, kPage, kUV, 0xFF);  // the key and texture on
  VisPoint2D fan[5] = {{100, 100, 0xFF00FF00}, {150, 100, 0xFF00FF00}, {150, 150, 0xFF00FF00},
                       {100, 150, 0xFF00FF00}, {90, 125, 0xFF00FF00}};
  visDrawFan2D(fan, 5);
  expectStates(D3DSHADE_FLAT, 0, 0);
  EXPECT_EQ(screen(4).sx, 90.0f);
  EXPECT_EQ(screen(4).sy, 125.0f);
  EXPECT_EQ(screen(4).sz, 0.0f);
  EXPECT_EQ(screen(4).rhw, 1.0f);
  // A difference of one in the blue of a single point is enough to require Gouraud shading, so the
  // comparison covers the fan's points beyond the first and is exact.
  fan[3].colour = 0xFF00FF01;
  visDrawFan2D(fan, 5);
  expectStates(D3DSHADE_GOURAUD, 0, 0);
  EXPECT_EQ(device->trianglesDrawn(), 2u + 3u + 3u);
}

// The two primitives nothing calls: a fan at its points' own depths that sends no state, and a
// flat rectangle that leaves the colour key as it was.
TEST_F(VisDraw, TheDeepScreenFanKeepsTheStatesAndTheRectangleCKeepsTheKey) {
  visDrawRect2D(0, 0, 10, 10, kPage, kUV, 0xFF);  // key, flat and texture on
  // Forgets the rectangle's states and triangles so that the empty list below speaks for the fan
  // alone.
  device->clear();
  const VisPoint3D fan[4] = {{100, 100, 0.25f, 0xFF00FF00}, {150, 100, 0.5f, 0xFF0000FF},
                             {150, 150, 0.75f, 0xFF00FF00}, {100, 150, 0.125f, 0xFF00FF00}};
  visDrawFan2DB(fan, 4);
  EXPECT_EQ(device->trianglesDrawn(), 2u);
  EXPECT_TRUE(device->states().empty()) << "no state of its own, though its colours differ";
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(screen(i).sx, fan[i].x);
    EXPECT_EQ(screen(i).sz, fan[i].z);
    EXPECT_EQ(screen(i).rhw, 1.0f);
    EXPECT_EQ(screen(i).color, fan[i].colour);
  }
  for (uint32_t key : {0u, 1u}) {
    SCOPED_TRACE(key);
    // Starts from the opposite shading and no texture, so that the rectangle has to change both,
    // while the key is tried at 0 and at 1 to show that neither value is forced.
    visSetRenderStates(D3DSHADE_GOURAUD, key, 0);
    visDrawQuad2DC(10, 20, 100, 50, kPage, kUV, 0x80);
    expectStates(D3DSHADE_FLAT, key, page());
    const float xs[4] = {10, 110, 110, 10}, ys[4] = {20, 20, 70, 70};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(screen(i).sx, xs[i]);
      EXPECT_EQ(screen(i).sy, ys[i]);
      EXPECT_EQ(screen(i).sz, 0.0f);
      EXPECT_EQ(screen(i).color, 0x80FFFFFFu);
      EXPECT_EQ(screen(i).tu, kUV[i].u);
    }
  }
}

// Covers both ends: one vertex more than the buffer holds, and too few points for a triangle, 2
// and 0. The count is checked before any state is sent, so a refused fan leaves the caches and the
// device as they were.
TEST_F(VisDraw, AFanThatDoesNotFitTheBufferIsNotDrawn) {
  std::vector<VisPoint2D> flat(kVisBufferVertices + 1, VisPoint2D{320, 240, 0xFFFFFFFF});
  std::vector<VisPoint3D> deep(kVisBufferVertices + 1, VisPoint3D{0, 0, 10, 0xFFFFFFFF});
  visDrawFan2D(flat.data(), kVisBufferVertices + 1);
  visDrawFan2D(flat.data(), 2);
  visDrawFan3D(deep.data(), kVisBufferVertices + 1, nullptr, nullptr);
  visDrawFan3DB(deep.data(), nullptr, 0, nullptr, nullptr, 0);
  EXPECT_EQ(device->trianglesDrawn(), 0u);
  EXPECT_TRUE(device->states().empty());
}

// Null for position and angles means the identity. The vertices stay in the fan's own coordinates
// in the buffer, and the placement goes into the world matrix alone, so the two are checked
// separately.
TEST_F(VisDraw, AWorldFanIsPlacedByItsAnglesOrAtTheIdentity) {
  const VisPoint3D points[4] = {{-1, 1, 0, 0xFF808080}, {1, 1, 0, 0xFF808080}, {1, -1, 0, 0xFF808080},
                                {-1, -1, 0, 0xFF808080}};
  visDrawFan3D(points, 4, nullptr, nullptr);
  Matrix identity;
  visIdentity(identity);
  expectMatrix(world(), identity);
  expectStates(D3DSHADE_FLAT, 0, 0);  // four points of one colour
  EXPECT_EQ(lit(3).x, -1.0f);
  EXPECT_EQ(lit(3).color, 0xFF808080u);
  EXPECT_EQ(lit(3).specular, 0u);

  const Vec3 at{1, 2, 3};
  // Three different angles, so that exchanging two of them would give another matrix.
  const uint16_t angles[3] = {0x1000, 0x0800, 0x0400};
  const VisUV uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // This fan takes a texture handle, unlike the rectangles, which take a page number. With a
  // texture the colour key goes on; the untextured fan above leaves it off.
  visDrawFan3DB(points, uv, 4, &at, angles, page());
  Matrix placed;
  visMatrixFromAngles(placed, at, angles);
  expectMatrix(world(), placed);
  expectStates(D3DSHADE_FLAT, 1, page());
  EXPECT_EQ(lit(2).tu, 1.0f);
  EXPECT_EQ(lit(2).tv, 1.0f);
}

// A camera-facing quad ahead of a camera turned to +x is drawn whole, and turned with the
// camera's angles.
struct FacingCase {
  const char* name;
  bool coloured;
  uint32_t shade;
};
void PrintTo(const FacingCase& c, std::ostream* os) { *os << c.name; }
class FacingQuads : public VisDraw, public ::testing::WithParamInterface<FacingCase> {};

// The quad takes its angles from the camera of currentScreen, while VIEW_Set gives the device the
// same view, and the two must agree for the quad to face the viewer. This fixture does not turn
// culling off, so a quad facing away would lose its triangles.
TEST_P(FacingQuads, FaceTheCurrentCamera) {
  const FacingCase c = GetParam();
  Screen view{};
  view.camera = CameraView{0, 0, 0, 0x0400, 0x4000, 0x0200};
  currentScreen = &view;
  VIEW_Set(view.camera);
  const Vec3 ahead{10, 0, 0};
  const uint32_t rgb[4] = {0x112233, 0x445566, 0x778899, 0xAABBCC};
  if (c.coloured)
    visDrawQuad3DB(ahead, 1.5f, 0.5f, kPage, kUV, rgb, 0x40);
  else
    visDrawQuad3D(ahead, 1.5f, 0.5f, kPage, kUV, 0x40);
  EXPECT_EQ(device->trianglesDrawn(), 2u) << "turned toward the camera, so not culled";
  // The rotation takes the heading first, while the camera record stores 0x0400 ahead of the
  // heading 0x4000, so the first two angles change places here.
  const uint16_t angles[3] = {0x4000, 0x0400, 0x0200};
  Matrix placed;
  visMatrixFromAngles(placed, ahead, angles);
  expectMatrix(world(), placed);
  // The two sizes are half extents: 1.5 and 0.5 give a quad 3 wide and 1 high around its centre.
  const float xs[4] = {-1.5f, 1.5f, 1.5f, -1.5f}, ys[4] = {0.5f, 0.5f, -0.5f, -0.5f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lit(i).x, xs[i]);
    EXPECT_EQ(lit(i).y, ys[i]);
    EXPECT_EQ(lit(i).z, 0.0f);
    // The corner colours carry no alpha of their own; the separate alpha is shifted into the top
    // byte, so 0x40 with 0x112233 gives 0x40112233.
    EXPECT_EQ(lit(i).color, c.coloured ? 0x40000000u | rgb[i] : 0x40FFFFFFu);
    EXPECT_EQ(lit(i).tu, kUV[i].u);
  }
  expectStates(c.shade, 1, page());
}

INSTANTIATE_TEST_SUITE_P(Primitives, FacingQuads,
                         ::testing::Values(FacingCase{"Quad3D", false, D3DSHADE_FLAT},
                                           FacingCase{"Quad3DB", true, D3DSHADE_GOURAUD}),
                         [](const auto& info) { return std::string(info.param.name); });

// The lists compare the order and the number of states as well as their values. The device and the
// specular cache are set to 1 together, since changing one alone would leave them disagreeing.
// Nothing is drawn, so 77 serves merely as a handle value to trace.
TEST_F(VisDraw, RenderStatesAreSentOnlyWhereTheyDifferFromTheCache) {
  VidCtrl.lpD3DDev2->setRenderState(D3DRENDERSTATE_SPECULARENABLE, 1);
  VidCtrl.render.specularCache = 1;
  device->clear();
  visSetRenderStates(D3DSHADE_GOURAUD, 1, 77);
  EXPECT_EQ(device->states(), (std::vector<StateSet>{{D3DRENDERSTATE_SPECULARENABLE, 0},
                                                     {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
                                                     {D3DRENDERSTATE_COLORKEYENABLE, 1},
                                                     {D3DRENDERSTATE_TEXTUREHANDLE, 77}}));
  EXPECT_EQ(VidCtrl.render.specularCache, 0);
  device->clear();
  visSetRenderStates(D3DSHADE_GOURAUD, 1, 77);
  // The call before this one repeats the cached values and must send nothing, so the single entry
  // expected below comes from the changed key.
  visSetRenderStates(D3DSHADE_GOURAUD, 0, 77);
  EXPECT_EQ(device->states(), (std::vector<StateSet>{{D3DRENDERSTATE_COLORKEYENABLE, 0}}));
  VidCtrl.render.specularCache = -1;  // never sent: left alone
  device->clear();
  visSetRenderStates(D3DSHADE_GOURAUD, 0, 77);
  EXPECT_TRUE(device->states().empty());
}

// Checks real pixels instead of the vertex buffer: a point inside the red rectangle, one inside
// the blue fan, and one in the gap between them that has to keep the cleared black.
TEST_F(VisDraw, ATexturedRectangleAndAFanReachTheBackBuffer) {
  visDrawRect2D(100, 100, 20, 20, kPage, kUV, 0xFF);
  const VisPoint2D fan[4] = {{200, 100, 0xFF0000FF}, {220, 100, 0xFF0000FF}, {220, 120, 0xFF0000FF},
                             {200, 120, 0xFF0000FF}};
  visDrawFan2D(fan, 4);
  auto at = [](uint32_t x, uint32_t y) {
    plat::video::SurfaceDesc d;
    d.dwSize = plat::video::kSurfaceDescSize;
    EXPECT_EQ(VidCtrl.backBuffer->lock(nullptr, &d, plat::video::DDLOCK_WAIT), DD_OK);
    const uint16_t v = static_cast<const uint16_t*>(d.lpSurface)[size_t(y) * (d.lPitch / 2) + x];
    VidCtrl.backBuffer->unlock();
    return v;
  };
  EXPECT_EQ(at(110, 110), kRed565);
  EXPECT_EQ(at(210, 110), VidCtrl.blueTable[255]);
  EXPECT_EQ(at(150, 110), 0x0000);
}

// A row of shaded rectangles sent as one list draws the very pixels of one call per
// rectangle, in the same order (they overlap under alpha blending), across the split into
// calls that the index buffer forces.
TEST_F(VisDraw, RectanglesInOneListDrawAsOneCallEach) {
  std::vector<VisRect2D> rects;
  // The quarter-pixel steps and the width of 24.5 put edges between pixels, where a difference in
  // rounding would show. The largest x is below 600 + 24.5 and the largest y below 440 + 18, so
  // the rectangles stay on the 640 by 480 screen.
  for (int i = 0; i < 200; ++i)
    rects.push_back(VisRect2D{float(i * 37 % 600) + 0.25f * float(i % 4), float(i * 23 % 440), 24.5f, 18, kUV});
  auto shot = [] {
    plat::video::SurfaceDesc d;
    d.dwSize = plat::video::kSurfaceDescSize;
    EXPECT_EQ(VidCtrl.backBuffer->lock(nullptr, &d, plat::video::DDLOCK_WAIT), DD_OK);
    const auto* p = static_cast<const uint16_t*>(d.lpSurface);
    std::vector<uint16_t> pixels;
    // Copies just the 640 visible pixels of a row, leaving out any padding that the pitch adds,
    // whose contents would make the comparison unreliable.
    for (size_t y = 0; y < 480; ++y) pixels.insert(pixels.end(), p + y * (d.lPitch / 2), p + y * (d.lPitch / 2) + 640);
    VidCtrl.backBuffer->unlock();
    return pixels;
  };
  visSetBlendMode(VIS_BLEND_ALPHA);
  visDrawRects2DShaded(rects.data(), uint32_t(rects.size()), kPage, kColours);
  const auto draws = device->draws();
  // A rectangle takes 4 vertices and 6 indices. The first call carries 170 of them, 1020 indices,
  // and the remaining 30 go in a second call.
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0], (RecordingDevice::Draw{4 * 170, 6 * 170}));
  EXPECT_EQ(draws[1], (RecordingDevice::Draw{4 * 30, 6 * 30}));
  expectStates(D3DSHADE_GOURAUD, 1, page());
  VidCtrl.lpD3DDev2->endScene();
  const auto listed = shot();
  VidCtrl.lpD3DDev2->beginScene();
  // The second pass must start from the same black picture and depth as the first, because
  // blending over the earlier result would change the pixels.
  D3D_Clear(VidCtrl.clearRect, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  for (const VisRect2D& r : rects) visDrawRect2DShaded(r.x, r.y, r.w, r.h, kPage, r.uv, kColours);
  VidCtrl.lpD3DDev2->endScene();
  const auto single = shot();
  VidCtrl.lpD3DDev2->beginScene();
  // Guards the comparison after it: two blank pictures would also be equal, so at least one pixel
  // must be other than black.
  EXPECT_NE(std::count(listed.begin(), listed.end(), uint16_t(0)), std::ptrdiff_t(listed.size()));
  EXPECT_TRUE(listed == single);
  device->clear();
  visDrawRects2DShaded(rects.data(), 0, kPage, kColours);
  EXPECT_TRUE(device->draws().empty());
}

}  // namespace
