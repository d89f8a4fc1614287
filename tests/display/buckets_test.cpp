// The polygon bucket renderer on the headless display: the flush's fixed state set and the
// settings sent only on a change, the states of each mode, bucket order and the translucent
// bucket last, last-in-first-out within a bucket, translucent polygons with their own states,
// the pool limit and the sink, batches across the 2048-entry limit, refused polygons, the
// wireframe toggle, the render-state caches against the device, pre-transformed corners, and
// a whole frame of bucketed polygons with lights and fog.
#include "display/polybuckets.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cctype>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/pause.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/d3dfuncs.h"
#include "display/lights.h"
#include "display/screens.h"
#include "display/texture.h"
#include "display/vidctrl.h"
#include "display_fixture.h"
#include "support/recording_device.h"
#include "visual/d3dmesh.h"

namespace {

using StateSet = RecordingDevice::StateSet;

constexpr uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kWhite = 0xFFFF;
// The values double as texture indices and so decide the drawing order of buckets within a mode.
// kPages is the count and has to stay last.
enum Page : uint32_t { Red, Green, Blue, White, KeyedBlack, kPages };
constexpr uint32_t kFixedFrameStates = 8;  // WRAPU to the shading mode
constexpr float kZ = 10.0f;
constexpr Vec3 kTowardCamera{0, 0, -1};

// These split a 5-6-5 pixel into its fields: red and blue run from 0 to 31, green from 0 to 63.
uint16_t red(uint16_t p) { return p >> 11; }
uint16_t green(uint16_t p) { return (p >> 5) & 63; }
uint16_t blue(uint16_t p) { return p & 31; }

// Base for the bucket tests: an open scene on the headless display, solid-colour texture pages,
// and a mesh that face() extends as a test goes. A recording device keeps the states and draws
// sent, so tests can check both the calls and the resulting pixels.
class BucketTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    startRender();
    device = std::make_unique<RecordingDevice>();
    const uint16_t colours[kPages] = {kRed, kGreen, kBlue, kWhite, 0};
    for (uint32_t i = 0; i < kPages; ++i)
      pages[i].textureHandle = device->solidTexture(colours[i], i == KeyedBlack);
    Prim_SetTexturePages(pages, kPages);
    D3DMATERIAL m{};
    m.dwSize = plat::device3d::kMaterialSize;
    // The diffuse alpha of 0.5 is what makes translucent polygons blend half and half.
    m.diffuse = D3DCOLORVALUE{1, 1, 1, 0.5f};
    m.ambient = D3DCOLORVALUE{1, 1, 1, 1};
    meshMaterial.handle = device->material(m);
    // meshSections keeps the raw data pointer taken below, so the vector must not reallocate.
    // face() adds four vertices a call, which leaves room for 4096 faces in a test.
    vertices.reserve(16384);
    meshSections.header = &header;
    meshSections.vertices = vertices.data();
    LGT_SetAmbient(255, 255, 255, 255);  // every face shows its texture's own colour
    // Opening the scene sets transforms and states of its own. The triangle count and the
    // recording are reset after it, so each test starts from an empty record.
    beginScene();
    primFramePolygons = 0;
    device->clear();
  }
  void TearDown() override {
    // A scene may still be open here, as most tests leave it; BucketFrame closes its own. The mesh
    // and page globals are then reset before the fixture's storage they refer to goes away.
    if (inScene) endScene();
    meshSections = MeshSections{};
    meshMaterial = MeshMaterial{};
    Prim_SetTexturePages(nullptr, 0);
    device.reset();
    DisplayTest::TearDown();
  }
  void beginScene() {
    ASSERT_EQ(VidCtrl.lpD3DDev2->beginScene(), DD_OK);
    inScene = true;
    const D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    VidCtrl.lpD3DDev2->setTransform(D3DTRANSFORMSTATE_VIEW, &identity);
    Matrix projection;
    D3D_SetProjection(&projection, 1.0f, 5000.0f, 0x4000);  // as every screen starts
    D3D_Clear(VidCtrl.clearRect, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    SCR_DefaultRenderStates();
  }
  void endScene() {
    ASSERT_EQ(VidCtrl.lpD3DDev2->endScene(), DD_OK);
    inScene = false;
  }

  // A face centred on screen pixel (sx, sy), 2 x half pixels wide, at depth z: a quad whose
  // corners 0 to 3 are top left, top right, bottom left, bottom right, or the triangle of the
  // first, second and fourth. Every corner takes the normal.
  const MeshFace& face(float sx, float sy, float z = kZ, bool quad = true, Vec3 normal = kTowardCamera,
                       float half = 16) {
    // Undoes the projection: at depth z one pixel spans z / 320 units, so at z = 10 screen x 440
    // becomes 120 / 32 = 3.75. Half sizes scale the same way and faces keep their pixel size at
    // any depth. Screen y runs down and world y up, hence the swapped subtraction.
    const float k = z / 320.0f, x = (sx - 320) * k, y = (240 - sy) * k, h = half * k;
    const uint32_t b = static_cast<uint32_t>(vertices.size());
    const float xy[4][2] = {{x - h, y + h}, {x + h, y + h}, {x - h, y - h}, {x + h, y - h}};
    for (const auto& c : xy) vertices.push_back(MeshVertex{{c[0], c[1], z}, normal});
    // Kept in step with the vector, since the header's count is the mesh's own record of how many
    // vertices a corner may refer to.
    header.vertexCount = static_cast<uint32_t>(vertices.size());
    MeshFace f{};
    f.flags = quad ? kFaceQuad : 0;
    // A triangle skips the bottom-left vertex, which is still stored, and repeats the last one in
    // the unused fourth slot. It therefore covers the upper right half of the square.
    const uint32_t corners[4] = {b, b + 1, quad ? b + 2 : b + 3, b + 3};
    std::copy(std::begin(corners), std::end(corners), f.corners);
    f.normal = normal;
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    std::copy(std::begin(uv), std::end(uv), f.uv);
    // The deque keeps references to earlier faces valid as it grows. Queued polygons hold such
    // pointers until the flush, so a vector would not do here.
    return faces.emplace_back(f);
  }
  // Queues one polygon for the next flush. The face is kept by address and must outlive that
  // flush; the returned polygon belongs to the pool, which the flush empties.
  static PrimPolygon* queue(const MeshFace& f, uint32_t page, uint32_t mode) {
    PrimPolygon* p = Prim_AllocPolygon();
    p->face = &f;
    p->cornerCount = (f.flags & kFaceQuad) ? 4 : 3;
    p->textureIndex = page;
    p->mode = mode;
    Prim_AddPolygon(p);
    return p;
  }
  static uint16_t at(uint32_t x, uint32_t y) { return pixelAt(VidCtrl.backBuffer, x, y); }
  uint32_t handle(Page p) const { return pages[p].textureHandle; }
  // The cache contract: every shared cache and the fill mode say what the device holds.
  void expectCachesMatchDevice() const {
    // Tests call this after a flush. If a cache disagreed with the device, a later change could be
    // skipped as already set and polygons would be drawn with the wrong state.
    const VidCtrlRecord::RenderSettings& r = VidCtrl.render;
    EXPECT_EQ(r.colorKeyCache, device->renderState(D3DRENDERSTATE_COLORKEYENABLE));
    EXPECT_EQ(r.alphaBlendCache, device->renderState(D3DRENDERSTATE_BLENDENABLE));
    EXPECT_EQ(r.shadingModeCache, device->renderState(D3DRENDERSTATE_SHADEMODE));
    EXPECT_EQ(r.textureHandleCache, device->renderState(D3DRENDERSTATE_TEXTUREHANDLE));
    EXPECT_EQ(uint32_t(r.specularCache), device->renderState(D3DRENDERSTATE_SPECULARENABLE));
    EXPECT_EQ(primFillMode, device->renderState(D3DRENDERSTATE_FILLMODE));
  }
  // A white directional light along +z: faces turned toward the camera are fully lit.
  static Light* sunAlongZ() {
    Light* l = LGT_Alloc();
    l->desc.dltType = D3DLIGHT_DIRECTIONAL;
    l->desc.dcvColor = D3DCOLORVALUE{1, 1, 1, 1};
    l->desc.dvDirection = D3DVECTOR{0, 0, 1};
    // Marks the light for the next LGT_Update. Tests that flush directly have to call that
    // themselves; BucketFrame's render callback does it each frame.
    l->changed = 1;
    return l;
  }

  std::unique_ptr<RecordingDevice> device;
  TextureSurface pages[kPages]{};
  TrackMesh header{};
  std::vector<MeshVertex> vertices;
  std::deque<MeshFace> faces;
  bool inScene = false;
};

struct FrameCase {
  uint32_t gouraudShading;
  uint32_t shadeMode;
};
class FrameStates : public BucketTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameStates, AFlushSendsItsFixedSetAndTheChangedSettingsOnce) {
  const FrameCase c = GetParam();
  VidCtrl.render.gouraudShading = c.gouraudShading;
  // Four different values show the byte order: the last argument goes to the top byte, so ambient
  // 1, 2, 3, 4 is sent as 0x04010203 and the fog colour 9, 8, 7, 6 as 0x06090807.
  LGT_SetAmbient(1, 2, 3, 4);
  LGT_SetFog(D3DFOG_LINEAR, 5, 50, 0.5f, 9, 8, 7, 6);
  Prim_Flush(0);
  const std::vector<StateSet> fixed = {{D3DRENDERSTATE_WRAPU, 0},
                                       {D3DRENDERSTATE_WRAPV, 0},
                                       {D3DRENDERSTATE_BLENDENABLE, 0},
                                       {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE},
                                       {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO},
                                       {D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE},
                                       {D3DRENDERSTATE_COLORKEYENABLE, 0},
                                       {D3DRENDERSTATE_SHADEMODE, c.shadeMode}};
  ASSERT_EQ(fixed.size(), kFixedFrameStates);
  // The whole sequence is compared, order included: specular first as a changed setting, then the
  // eight fixed states, then the five fog states. The second flush must send the eight alone.
  std::vector<StateSet> first = {{D3DRENDERSTATE_SPECULARENABLE, 0}};
  first.insert(first.end(), fixed.begin(), fixed.end());
  const std::vector<StateSet> fog = {{D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_LINEAR},
                                     {D3DRENDERSTATE_FOGTABLESTART, std::bit_cast<uint32_t>(5.0f)},
                                     {D3DRENDERSTATE_FOGTABLEEND, std::bit_cast<uint32_t>(50.0f)},
                                     {D3DRENDERSTATE_FOGCOLOR, 0x06090807},
                                     {D3DRENDERSTATE_FOGTABLEDENSITY, std::bit_cast<uint32_t>(0.5f)}};
  first.insert(first.end(), fog.begin(), fog.end());
  EXPECT_EQ(device->states(), first);
  EXPECT_EQ(device->lightState(D3DLIGHTSTATE_AMBIENT), 0x04010203u);
  EXPECT_EQ(device->lightState(D3DLIGHTSTATE_MATERIAL), meshMaterial.handle);
  EXPECT_EQ(device->transformsSet(D3DTRANSFORMSTATE_WORLD), 1);
  // The flush clears these marks once the values are sent, which is why the second flush leaves
  // both out.
  EXPECT_EQ(sceneLighting.ambientChanged, 0u);
  EXPECT_EQ(sceneLighting.fogChanged, 0u);
  expectCachesMatchDevice();

  // Unchanged settings are not sent again: the ambient another path left stays.
  VidCtrl.lpD3DDev2->setLightState(D3DLIGHTSTATE_AMBIENT, 0x11111111);
  // Clearing empties the list of recorded states but not the values the device holds, so the
  // ambient set just above can still be read back after the flush.
  device->clear();
  Prim_Flush(0);
  EXPECT_EQ(device->states(), fixed);
  EXPECT_EQ(device->lightState(D3DLIGHTSTATE_AMBIENT), 0x11111111u);
}

INSTANTIATE_TEST_SUITE_P(Shading, FrameStates,
                         ::testing::Values(FrameCase{1, D3DSHADE_GOURAUD}, FrameCase{0, D3DSHADE_FLAT}));

// The real handle exists only once SetUp has made the textures, while the case list is written
// without it. The test swaps this value for the green page's handle before comparing.
constexpr uint32_t kTexture = 0xFFFFFFFF;  // stands for the page's handle in a case
struct ModeCase {
  const char* name;
  uint32_t mode;
  std::vector<StateSet> states;  // after the fixed frame states
};
class PolygonStates : public BucketTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(PolygonStates, EachModeSwitchesColourKeyShadingAndBlendingOnlyWhereTheyDiffer) {
  const ModeCase& c = GetParam();
  Prim_Flush(0);  // the first flush's settings are out of the way
  device->clear();
  queue(face(320, 240), Green, c.mode);
  Prim_Flush(0);
  const std::vector<StateSet> all = device->states();
  // Has to stop the test when it fails, because the slice below starts eight entries in and would
  // otherwise run past the end.
  ASSERT_GE(all.size(), kFixedFrameStates);
  std::vector<StateSet> wanted = c.states;
  for (StateSet& s : wanted)
    if (s.value == kTexture) s.value = handle(Green);
  EXPECT_EQ(std::vector<StateSet>(all.begin() + kFixedFrameStates, all.end()), wanted);
  EXPECT_EQ(VidCtrl.render.textureHandleCache, handle(Green));
  expectCachesMatchDevice();
  EXPECT_EQ(device->trianglesDrawn(), 2u);
}

constexpr StateSet kKeyOn{D3DRENDERSTATE_COLORKEYENABLE, 1};
constexpr StateSet kFlat{D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT};
constexpr StateSet kTex{D3DRENDERSTATE_TEXTUREHANDLE, kTexture};
// With the material's alpha of 0.5 these factors give half the polygon's colour plus half of what
// is already there.
const std::vector<StateSet> kBlendOn = {{D3DRENDERSTATE_BLENDENABLE, 1},
                                        {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA},
                                        {D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA}};
std::vector<StateSet> join(std::vector<StateSet> a, const std::vector<StateSet>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The fixed states have already turned the key off and set Gouraud shading, so a mode sends just
// its differences: flat modes send the shading and keyed modes the key. Opaque ones send no blend
// state. In translucent modes the blend states follow the texture.
INSTANTIATE_TEST_SUITE_P(
    Modes, PolygonStates,
    ::testing::Values(ModeCase{"Flat", 0, {kFlat, kTex}},
                      ModeCase{"KeyedFlat", PRIM_COLORKEY, {kKeyOn, kFlat, kTex}},
                      ModeCase{"Gouraud", PRIM_GOURAUD, {kTex}},
                      ModeCase{"KeyedGouraud", PRIM_COLORKEY | PRIM_GOURAUD, {kKeyOn, kTex}},
                      ModeCase{"TranslucentFlat", PRIM_TRANSLUCENT, join({kFlat, kTex}, kBlendOn)},
                      ModeCase{"TranslucentKeyedGouraud", PRIM_TRANSLUCENT | PRIM_COLORKEY | PRIM_GOURAUD,
                               join({kKeyOn, kTex}, kBlendOn)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BucketTest, BucketsAreDrawnByModeThenTextureWithTheTranslucentOneLast) {
  // Queued out of drawing order on purpose. Mode 0 comes first with Green before Blue, then Red in
  // Gouraud, then keyed Green, and the translucent Red queued first is drawn last. Five quads make
  // the ten triangles counted below.
  queue(face(100, 100), Red, PRIM_TRANSLUCENT);
  queue(face(200, 100), Green, PRIM_COLORKEY | PRIM_GOURAUD);
  queue(face(300, 100), Blue, 0);
  queue(face(400, 100), Green, 0);
  queue(face(500, 100), Red, PRIM_GOURAUD);
  Prim_Flush(0);
  EXPECT_EQ(device->sent(D3DRENDERSTATE_TEXTUREHANDLE),
            (std::vector<uint32_t>{handle(Green), handle(Blue), handle(Red), handle(Green), handle(Red)}));
  // The 0 is the flush's own fixed state and the 1 the switch for the translucent bucket.
  EXPECT_EQ(device->sent(D3DRENDERSTATE_BLENDENABLE), (std::vector<uint32_t>{0, 1}))
      << "one switch on, for the last bucket";
  EXPECT_EQ(at(200, 100), kGreen);
  EXPECT_EQ(at(300, 100), kBlue);
  EXPECT_EQ(at(400, 100), kGreen);
  EXPECT_EQ(at(500, 100), kRed);
  EXPECT_EQ(primFramePolygons, 10u);
  expectCachesMatchDevice();
}

TEST_F(BucketTest, ATranslucentPolygonIsDrawnOverAnOpaqueOneQueuedAfterIt) {
  queue(face(320, 240), Red, PRIM_TRANSLUCENT);  // the lowest texture index
  queue(face(320, 240), White, 0);               // same place and depth
  Prim_Flush(0);
  const uint16_t p = at(320, 240);
  EXPECT_EQ(red(p), 31) << "red over white keeps the red";
  // Full green is 63, so an even blend leaves about 31. White drawn over the red would give 63,
  // and unblended red would give 0.
  EXPECT_GT(green(p), 20);
  EXPECT_LT(green(p), 43) << "half the white's green: blended over it, not under it";
}

TEST_F(BucketTest, ABucketIsDrawnLastQueuedFirstWithOneStateSetUp) {
  // Flat faces take the face normal: the one turned toward the light is white, the other black.
  LGT_SetAmbient(0, 0, 0, 0);
  sunAlongZ();
  LGT_Update();
  const MeshFace& lit = face(320, 240, kZ, true, kTowardCamera);
  const MeshFace& unlit = face(320, 240, kZ, true, Vec3{0, 0, 1});
  queue(lit, White, 0);
  queue(unlit, White, 0);
  Prim_Flush(0);
  EXPECT_EQ(at(320, 240), kWhite) << "the unlit face was drawn first, the lit one over it";
  EXPECT_EQ(device->sent(D3DRENDERSTATE_TEXTUREHANDLE).size(), 1u);

  // The same faces in the other order must turn the result round, which shows that queue order
  // decides and not which face is brighter. The depth buffer is not cleared in between, so equal
  // depth has to pass here too.
  queue(unlit, White, 0);
  queue(lit, White, 0);
  Prim_Flush(0);
  EXPECT_EQ(at(320, 240), 0x0000);
}

// A flat face lights every corner with its face normal; any other face with its vertices' own.
TEST_F(BucketTest, AFlatFaceIsLitByItsFaceNormal) {
  LGT_SetAmbient(0, 0, 0, 0);
  sunAlongZ();
  LGT_Update();
  // face() gives the vertices and the face the same normal, and turning the face normal afterwards
  // sets the two against each other. The cast is allowed because the deque's elements are not
  // const.
  MeshFace& flat = const_cast<MeshFace&>(face(200, 240, kZ, true, Vec3{0, 0, 1}));  // vertices turned away
  flat.normal = kTowardCamera;
  flat.flags |= kFaceFlat;
  MeshFace& smooth = const_cast<MeshFace&>(face(440, 240, kZ, true, Vec3{0, 0, 1}));
  smooth.normal = kTowardCamera;
  queue(flat, White, 0);
  queue(smooth, White, PRIM_GOURAUD);
  Prim_Flush(0);
  EXPECT_EQ(at(200, 240), kWhite) << "the face normal faces the light";
  EXPECT_EQ(at(440, 240), 0x0000) << "the vertex normals face away from it";
}

TEST_F(BucketTest, TranslucentPolygonsKeepTheirOwnTextureAndMode) {
  queue(face(200, 240), Red, PRIM_TRANSLUCENT);
  queue(face(320, 240), KeyedBlack, PRIM_TRANSLUCENT | PRIM_COLORKEY);
  queue(face(440, 240), Blue, PRIM_TRANSLUCENT);
  // Clearing after queueing is fine, since nothing is drawn before the flush. The white background
  // makes the halves visible: red over white leaves blue at about 15 of 31.
  LGT_SetBackground(D3DCLEAR_TARGET, 255, 255, 255, 255);  // over white
  D3D_Clear(VidCtrl.clearRect, D3DCLEAR_TARGET);
  Prim_Flush(0);
  const uint16_t r = at(200, 240), b = at(440, 240);
  EXPECT_EQ(red(r), 31);
  EXPECT_LT(blue(r), 20) << "half red over white";
  EXPECT_EQ(blue(b), 31);
  EXPECT_LT(red(b), 20) << "half blue over white";
  EXPECT_EQ(at(320, 240), kWhite) << "the keyed texture is transparent: drawn with the key on";
  // The shared translucent bucket is drawn last queued first, with the texture switched for each
  // polygon instead of once for the bucket.
  EXPECT_EQ(device->sent(D3DRENDERSTATE_TEXTUREHANDLE),
            (std::vector<uint32_t>{handle(Blue), handle(KeyedBlack), handle(Red)}));
  // The keyed quad is still submitted and counted; its pixels are dropped by the colour key, not
  // by the renderer.
  EXPECT_EQ(device->trianglesDrawn(), 6u);
  expectCachesMatchDevice();
}

TEST_F(BucketTest, ThePoolHolds8192PolygonsAFrameAndTheSinkIsNeverDrawn) {
  // Takes all but one polygon of the pool, so the next call gets the last real one and the calls
  // after it share the sink. Polygons that are allocated but not added are not drawn.
  for (uint32_t i = 0; i + 1 < kPrimPoolSize; ++i) Prim_AllocPolygon();
  PrimPolygon* last = Prim_AllocPolygon();
  PrimPolygon* sink = Prim_AllocPolygon();
  EXPECT_NE(last, sink);
  EXPECT_EQ(Prim_AllocPolygon(), sink);
  // Filled in like a valid polygon, so that being the sink is what keeps it off the screen and not
  // a missing face.
  sink->face = &face(320, 240);
  sink->cornerCount = 4;
  Prim_AddPolygon(sink);
  Prim_Flush(0);
  EXPECT_EQ(device->trianglesDrawn(), 0u);
  EXPECT_EQ(at(320, 240), 0x0000);

  PrimPolygon* fresh = queue(faces.back(), Green, 0);
  EXPECT_NE(fresh, sink) << "the flush freed the pool";
  Prim_Flush(0);
  EXPECT_EQ(at(320, 240), kGreen);
}

struct BatchCase {
  uint32_t triangles, quads;
};
class Batches : public BucketTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(Batches, EveryPolygonOfABucketIsDrawnAcrossTheBatchLimit) {
  const BatchCase c = GetParam();
  const MeshFace& tri = face(200, 240, kZ, false);
  const MeshFace& quad = face(440, 240);
  for (uint32_t i = 0; i < c.triangles; ++i) queue(tri, Green, 0);
  for (uint32_t i = 0; i < c.quads; ++i) queue(quad, Green, 0);
  Prim_Flush(0);
  // A quad counts as two triangles. The 1500 and 1500 case therefore expects 4500 from 3000
  // polygons, which stays within the pool.
  const uint32_t expected = c.triangles + 2 * c.quads;
  EXPECT_EQ(device->trianglesDrawn(), expected);
  EXPECT_EQ(primFramePolygons, expected);
  // The triangle covers the half above its falling diagonal, so the sample is five pixels right of
  // the centre and five above it, clear of that edge.
  EXPECT_EQ(at(205, 235), c.triangles ? kGreen : 0);
  EXPECT_EQ(at(440, 250), c.quads ? kGreen : 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Batches,
                         ::testing::Values(BatchCase{0, 341},    // 2046 indices: one batch
                                           BatchCase{0, 342},    // the 342nd quad starts a second
                                           BatchCase{682, 1},    // a quad at 2046 vertices
                                           BatchCase{2045, 0},   // triangles up to the limit
                                           BatchCase{1500, 1500}));

// Where a bucket's batches split: the polygon that would bring the indices (or vertices) to
// 2048 starts a new draw. The triangles are queued last, so they are drawn first.
struct SplitCase {
  uint32_t triangles, quads;
  // Each draw is a vertex count followed by an index count. They are equal for triangles and
  // differ for quads, which take 4 vertices and 6 indices.
  std::vector<RecordingDevice::Draw> draws;
};
class BatchSplits : public BucketTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(BatchSplits, StartANewDrawAtThePolygonThatWouldReach2048) {
  const SplitCase& c = GetParam();
  const MeshFace& tri = face(200, 240, kZ, false);
  const MeshFace& quad = face(440, 240);
  for (uint32_t i = 0; i < c.quads; ++i) queue(quad, Green, 0);
  for (uint32_t i = 0; i < c.triangles; ++i) queue(tri, Green, 0);
  Prim_Flush(0);
  EXPECT_EQ(device->draws(), c.draws);
}

// 682 triangles fill 2046 of each, and one more would make 2049, so it starts a draw of its own.
// 680 triangles and a quad give 2044 vertices and 2046 indices, still one draw; with 681 the
// indices would reach 2043 + 6 = 2049 and the quad is split off.
INSTANTIATE_TEST_SUITE_P(Edges, BatchSplits,
                         ::testing::Values(SplitCase{682, 0, {{2046, 2046}}}, SplitCase{683, 0, {{2046, 2046}, {3, 3}}},
                                           SplitCase{0, 341, {{1364, 2046}}}, SplitCase{0, 342, {{1364, 2046}, {4, 6}}},
                                           SplitCase{680, 1, {{2044, 2046}}},
                                           SplitCase{681, 1, {{2043, 2043}, {4, 6}}}));

// Prim_DrawPolygon appends straight to the batch, which is drawn once full.
TEST_F(BucketTest, DrawPolygonAppendsToTheBatchAndCountsItsTriangles) {
  Prim_Flush(0);  // the batch takes mesh vertices
  device->clear();
  primFramePolygons = 0;
  PrimPolygon tri{};
  tri.face = &face(200, 240, kZ, false);
  tri.cornerCount = 3;
  tri.mode = PRIM_TRANSLUCENT | PRIM_COLORKEY;
  // 682 triangles fill the batch to 2046. The 683rd forces those out and waits in the batch
  // itself, so the triangle count already says 683 while the recorded draw holds 682.
  for (int i = 0; i < 683; ++i) Prim_DrawPolygon(&tri);
  EXPECT_EQ(primFramePolygons, 683u);
  EXPECT_EQ(device->draws(), (std::vector<RecordingDevice::Draw>{{2046, 2046}})) << "full at the 683rd";
  EXPECT_TRUE(device->sent(D3DRENDERSTATE_BLENDENABLE).empty()) << "drawn as mode 0: no state of its own";
  PrimPolygon quad{};
  quad.face = &face(440, 240);
  quad.cornerCount = 4;
  Prim_DrawPolygon(&quad);
  EXPECT_EQ(primFramePolygons, 685u);
  // Neither a polygon without a face nor a null pointer may add to the count, which stays at 683 +
  // 2 = 685.
  PrimPolygon none{};
  Prim_DrawPolygon(&none);
  Prim_DrawPolygon(nullptr);
  EXPECT_TRUE(log.contains("NULL polygon in the list"));
  EXPECT_EQ(primFramePolygons, 685u);
}

struct RefusedCase {
  const char* what;
  void (*spoil)(PrimPolygon& p);
};
class RefusedPolygons : public BucketTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedPolygons, AreNeitherDrawnNorHarmful) {
  PrimPolygon* p = Prim_AllocPolygon();
  // Everything is valid before the spoiling, so the one changed field accounts for the polygon not
  // being drawn.
  p->face = &face(320, 240);
  p->cornerCount = 4;
  p->textureIndex = Green;
  GetParam().spoil(*p);
  Prim_AddPolygon(p);
  Prim_Flush(0);
  EXPECT_EQ(device->trianglesDrawn(), 0u);
  EXPECT_EQ(at(320, 240), 0x0000);
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, RefusedPolygons,
    ::testing::Values(RefusedCase{"no face", [](PrimPolygon& p) { p.face = nullptr; }},
                      RefusedCase{"a corner past the vertices",
                                  [](PrimPolygon& p) { const_cast<MeshFace*>(p.face)->corners[3] = 99999; }},
                      RefusedCase{"two corners", [](PrimPolygon& p) { p.cornerCount = 2; }},
                      RefusedCase{"texture 256", [](PrimPolygon& p) { p.textureIndex = 256; }},
                      RefusedCase{"mode 4", [](PrimPolygon& p) { p.mode = 4; }}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so the other characters are
      // dropped and "no face" becomes "noface". Two descriptions that differ only in spaces or
      // punctuation would collide.
      std::string name;
      for (const char* c = info.param.what; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

TEST_F(BucketTest, APolygonQueuedTwiceEndsItsBucketInsteadOfLooping) {
  PrimPolygon* p = queue(face(320, 240), Green, 0);
  // The polygon is already the head of its bucket, so linking it in again makes it its own
  // successor. The flush has to notice this, log it and stop, having still drawn the polygon.
  Prim_AddPolygon(p);  // now it follows itself
  Prim_Flush(0);
  EXPECT_TRUE(log.contains("it's gone wrong"));
  EXPECT_EQ(at(320, 240), kGreen);
}

TEST_F(BucketTest, ToggleWireIsSentAtTheNextFlushAndSurvivesTheDefaultStates) {
  EXPECT_EQ(ToggleWire(0, nullptr), 1);
  // The toggle records what is wanted and leaves the device alone; the next flush compares that
  // with the current fill mode and sends the difference.
  EXPECT_TRUE(device->sent(D3DRENDERSTATE_FILLMODE).empty());
  Prim_Flush(0);
  EXPECT_EQ(device->sent(D3DRENDERSTATE_FILLMODE), std::vector<uint32_t>{D3DFILL_WIREFRAME});
  device->clear();
  Prim_Flush(0);
  EXPECT_TRUE(device->sent(D3DRENDERSTATE_FILLMODE).empty()) << "unchanged: not sent";

  // This puts the device and primFillMode back to solid while the wish for wireframe stays, so the
  // following flush sends wireframe again.
  VidCtrl.render.defaultsPending = 1;  // the defaults put solid fill back
  SCR_DefaultRenderStates();
  expectCachesMatchDevice();
  device->clear();
  Prim_Flush(0);
  EXPECT_EQ(device->sent(D3DRENDERSTATE_FILLMODE), std::vector<uint32_t>{D3DFILL_WIREFRAME});

  EXPECT_EQ(ToggleWire(0, nullptr), 1);
  device->clear();
  Prim_Flush(0);
  EXPECT_EQ(device->sent(D3DRENDERSTATE_FILLMODE), std::vector<uint32_t>{D3DFILL_SOLID});
  expectCachesMatchDevice();
}

TEST_F(BucketTest, TheFirstBucketOfAFrameSendsItsTextureWhateverWasDrawnBetween) {
  queue(face(320, 240), Red, 0);
  Prim_Flush(0);
  // Another module draws with its own texture and keeps the shared cache true.
  VidCtrl.lpD3DDev2->setRenderState(D3DRENDERSTATE_TEXTUREHANDLE, handle(Blue));
  VidCtrl.render.textureHandleCache = handle(Blue);
  device->clear();
  // The texture is the one of the previous flush, but the device now holds blue. A renderer that
  // remembered its own last texture across flushes would skip the change and draw the face blue.
  queue(face(320, 240), Red, 0);
  Prim_Flush(0);
  EXPECT_EQ(device->sent(D3DRENDERSTATE_TEXTUREHANDLE), std::vector<uint32_t>{handle(Red)});
  EXPECT_EQ(at(320, 240), kRed);
  expectCachesMatchDevice();
}

TEST_F(BucketTest, PreTransformedPolygonsAreDrawnAtTheirOwnCorners) {
  // No face is set, which an ordinary flush would refuse. Flush(1) takes the screen-space corners
  // stored in the polygon instead, so the mesh plays no part.
  PrimPolygon* p = Prim_AllocPolygon();
  const float corners[4][2] = {{100, 100}, {164, 100}, {100, 164}, {164, 164}};
  for (int k = 0; k < 4; ++k)
    p->corners[k] = D3DTLVERTEX{corners[k][0], corners[k][1], 0.5f, 1.0f, 0xFFFFFFFF, 0, 0, 0};
  p->cornerCount = 4;
  p->textureIndex = Blue;
  Prim_AddPolygon(p);
  Prim_Flush(1);
  // The quad spans 100 to 164 both ways; (132, 132) is its centre and x = 200 lies outside it.
  EXPECT_EQ(at(132, 132), kBlue);
  EXPECT_EQ(at(200, 132), 0x0000);
  EXPECT_EQ(device->trianglesDrawn(), 2u);
}

// ---- A whole headless frame: screens, the render pass, lights and fog, the flip. ----

class BucketFrame : public BucketTest {
 protected:
  void SetUp() override {
    BucketTest::SetUp();
    // The base leaves a scene open for tests that flush directly. Here the render callback opens
    // and closes one each frame, so this one is ended first.
    endScene();
    // The render callback is a plain function that receives just the screen, so it reaches the
    // fixture through this pointer.
    frame = this;
    appActive = 1;
    inputBuffering = 1;
    paused = 0;
    Screen* s = SCR_Alloc(0);
    ASSERT_NE(s, nullptr);
    D3D_SetupViewports(&s->viewport1, &s->viewport2, &s->clearRect, 0, 0, 640, 480);
    s->renderCallback = drawScene;
    // These are globals that the test changes; TearDown puts them back so later tests see the
    // usual view distance.
    savedDrawDistance = meshDrawDistance;
    savedRings = meshRingDistSq;
  }
  void TearDown() override {
    meshDrawDistance = savedDrawDistance;
    meshRingDistSq = savedRings;
    inputBuffering = 0;
    appActive = 0;
    frame = nullptr;
    BucketTest::TearDown();
  }
  // The race view's render callback with the track drawn through the buckets.
  static void drawScene(Screen* s) {
    ASSERT_EQ(VidCtrl.lpD3DDev->beginScene(), DD_OK);
    frame->beginScene();
    renderCamera = RenderCamera{s->camera.x, s->camera.y, s->camera.z, 0, 0, 0};
    LGT_Update();
    // The flush empties the pool, so the polygons are queued anew each frame from the scene list.
    for (const auto& [f, page, mode] : frame->scene) queue(*f, page, mode);
    Prim_Flush(0);
    frame->endScene();
    ASSERT_EQ(VidCtrl.lpD3DDev->endScene(), DD_OK);
  }
  // Runs one pass of the game's own update, which calls drawScene through the screen and flips.
  // Results are therefore read from the primary surface and not from the back buffer.
  void runFrame() {
    Upd_TimerTick(0, 0, 0, 0, 0);
    Upd_Frame();
  }
  static uint16_t shown(uint32_t x, uint32_t y) { return pixelAt(VidCtrl.primary, x, y); }

  static inline BucketFrame* frame = nullptr;
  struct Queued {
    const MeshFace* face;
    uint32_t page, mode;
  };
  std::vector<Queued> scene;
  uint32_t savedDrawDistance = 0;
  std::array<float, kMeshRingCount> savedRings{};
};

TEST_F(BucketFrame, AFrameOfBucketedPolygonsIsLitAndFogged) {
  LGT_SetAmbient(64, 64, 64, 255);
  LGT_SetBackground(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0, 0, 0);
  // Blue fog from depth 0 to 40: faces at depth 10 are 10 / 40, a quarter, fogged, and the one at
  // 80 is past the end and wholly blue.
  LGT_SetFog(D3DFOG_LINEAR, 0, 40, 1, 0, 0, 255, 0);
  VidCtrl.render.fogEnable = 1;
  // Makes the next SCR_DefaultRenderStates send the states again, so that the fog switch set above
  // reaches the device.
  VidCtrl.render.defaultsPending = 1;
  sunAlongZ();
  // A red lamp right under the face turned down; out of reach of the view distance at first.
  Light* lamp = LGT_Alloc();
  lamp->desc.dltType = D3DLIGHT_POINT;
  lamp->desc.dcvColor = D3DCOLORVALUE{1, 0, 0, 1};
  // Straight below the centre of the face at screen x 440, which is 3.75 units to the right at
  // depth 10. That face looks down and away from the sun, so the lamp can light it where the sun
  // cannot.
  lamp->desc.dvPosition = D3DVECTOR{(440 - 320) * kZ / 320, -3, kZ};
  lamp->desc.dvRange = 5;
  lamp->desc.dvAttenuation0 = 1;
  lamp->changed = 1;
  meshDrawDistance = 5;
  // Entry 5 belongs to the draw distance of 5 set above, so the two have to be changed together.
  // The sum is the lamp's squared distance from the camera less its squared range, about 98.
  meshRingDistSq[5] = 50;  // the lamp: 14.1 + 9 + 100 - 25 is not below 50

  scene = {{&face(200, 240), White, 0},                                          // lit by the sun
           {&face(440, 240, kZ, true, Vec3{0, -1, 0}), White, PRIM_GOURAUD},     // ambient only
           {&face(320, 120, 80), Green, 0},                                      // past the fog's end
           {&face(320, 360), Red, PRIM_TRANSLUCENT}};
  runFrame();
  const uint16_t sunlit = shown(200, 240), shaded = shown(440, 240);
  EXPECT_EQ(shown(320, 120), kBlue) << "wholly fogged";
  EXPECT_EQ(blue(sunlit), 31);
  // White keeps three quarters of its red, about 23 of 31, while blue stays full because the fog
  // adds back what it takes away.
  EXPECT_GT(red(sunlit), 18) << "white, a quarter fogged";
  EXPECT_LT(red(sunlit), 28);
  // Ambient 64 of 255 gives a red of about 8, and a quarter of fog brings it to about 6.
  EXPECT_LT(red(shaded), 9) << "ambient only: the lamp is out of the viewport";
  EXPECT_LT(red(shaded) + 8, red(sunlit));
  EXPECT_EQ(shown(10, 10), 0x0000) << "the background";
  // Red at half strength over black, further dimmed by the fog: clearly present but well below
  // full.
  const uint16_t glass = shown(320, 360);
  EXPECT_GT(red(glass), 4);
  EXPECT_LT(red(glass), 31);

  // 98 is below 200, so the same lamp now counts as in view without having been moved or marked as
  // changed.
  meshRingDistSq[5] = 200;  // now the lamp reaches the view distance
  runFrame();
  EXPECT_TRUE(lamp->inViewport);
  // Compared with the same pixel of the first frame, so the added red can come only from the lamp.
  EXPECT_GT(red(shown(440, 240)), red(shaded) + 6) << "the lamp lights the face above it";
  EXPECT_EQ(shown(320, 120), kBlue);
}

}  // namespace
