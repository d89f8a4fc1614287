// The sky backdrop: its object, the quad's texture scroll over a full turn and with the pitch,
// its depth in the two configurations, the lower 80 lines left bare and nearer faces covering
// the sky although it is drawn first.
#include "race/backdrop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/buildcfg.h"
#include "core/objects.h"
#include "display/d3dfuncs.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "race/race_fixture.h"
#include "support/recording_device.h"
#include "visual/texpage.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

namespace {

// Calls bkdDraw against a recording device and checks the result two ways: the corners left in the
// shared vertex buffer give position, texture scroll and depth, and pixels read from the back
// buffer show what ended up visible. The fixture gives the sky and one face page a solid colour
// each, so a single pixel tells which of them won. SetUp clears colour and depth inside an open
// scene before each test, and the depth and bare-line checks rely on that.
constexpr uint16_t kSky565 = 0x001F;   // blue
constexpr uint16_t kFace565 = 0xF800;  // red
constexpr uint8_t kFacePage = 6;

class Backdrop : public TrackWorld {
 protected:
  void SetUp() override {
    TrackWorld::SetUp();
    // SkyDepth points buildConfig at other configurations, so TearDown puts this one back.
    savedConfig_ = buildConfig;
    device = std::make_unique<RecordingDevice>();
    texturePages[kSkyPage].textureHandle = device->solidTexture(kSky565);
    texturePages[kFacePage].textureHandle = device->solidTexture(kFace565);
    VidCtrl.render = VidCtrlRecord::RenderSettings{};
    VidCtrl.render.defaultsPending = 1;
    VidCtrl.render.zEnable = 1;
    VidCtrl.render.specularCache = -1;
    ASSERT_EQ(VidCtrl.lpD3DDev2->beginScene(), DD_OK);
    SCR_DefaultRenderStates();
    // The colour clear is what makes the uncovered lines read as 0, and the depth clear lets the
    // sky quad pass wherever it is drawn.
    D3D_Clear(VidCtrl.clearRect, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    view_ = Screen{};
    currentScreen = &view_;
    // Comes last so that the triangle count starts with the test's own drawing.
    device->clear();
  }
  void TearDown() override {
    // The scene is ended and the texture handles are dropped while the device still exists; only
    // then is it released.
    VidCtrl.lpD3DDev2->endScene();
    texturePages[kSkyPage] = TexturePage{};
    texturePages[kFacePage] = TexturePage{};
    currentScreen = nullptr;
    device->releaseProps();
    device.reset();
    buildConfig = savedConfig_;
    TrackWorld::TearDown();
  }
  // Reads the shared buffer, so it has to be used before another quad is drawn.
  static const D3DTLVERTEX& corner(int i) { return visVertexBuffer.screen[i]; }
  static uint16_t at(uint32_t x, uint32_t y) {
    plat::video::SurfaceDesc d;
    d.dwSize = plat::video::kSurfaceDescSize;
    EXPECT_EQ(VidCtrl.backBuffer->lock(nullptr, &d, plat::video::DDLOCK_WAIT), DD_OK);
    // The pitch is in bytes and a pixel takes two, hence the halving: with a pitch of 1280, row
    // 400 starts at pixel 400 x 640 = 256000.
    const uint16_t v = static_cast<const uint16_t*>(d.lpSurface)[size_t(y) * (d.lPitch / 2) + x];
    VidCtrl.backBuffer->unlock();
    return v;
  }

  std::unique_ptr<RecordingDevice> device;
  Screen view_;
  const BuildConfig* savedConfig_ = nullptr;
};

TEST_F(Backdrop, IsOneObjectDrawnFirstAndNeverCulled) {
  bkdCreate();
  const WorldObject* sky = nullptr;
  for (uint32_t i = 0; i < MAX_OBJECTS && !sky; ++i)
    if (objectPool[i].draw == bkdDraw && objectPool[i].node) sky = &objectPool[i];
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ(sky->renderCategory, RENDER_FIRST);
  EXPECT_EQ(sky->update, nullptr);
  EXPECT_EQ(sky->destroy, nullptr);
  EXPECT_EQ(sky->alive, 1);
  EXPECT_EQ(sky->visible, 1);
  // The object carries the transparent flag although its quad is drawn with blending off, as
  // SkyDepth checks.
  EXPECT_EQ(sky->transparent, 1);
}

// The expected corner follows u = heading / 32768 and v = 0.5 + pitch / 8192, so a full turn
// scrolls two texture widths. For 0x4000 that is 16384 / 32768 = 0.5.
struct ScrollCase {
  const char* name;
  uint16_t heading, pitch;
  float u, v;  // of the top-left corner
};
class SkyScroll : public Backdrop, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(SkyScroll, FollowsTheHeadingAcrossAndThePitchDown) {
  const ScrollCase c = GetParam();
  view_.camera.heading = c.heading;
  view_.camera.pitch = c.pitch;
  bkdDraw(nullptr);
  EXPECT_EQ(device->trianglesDrawn(), 2u);
  const float xs[4] = {0, 640, 640, 0}, ys[4] = {0, 0, 400, 400};
  // The quad shows 0.8 of the texture across 640 pixels and two whole repeats down 400, so one
  // repeat is 800 pixels wide and 200 high.
  const float us[4] = {c.u, c.u + 0.8f, c.u + 0.8f, c.u}, vs[4] = {c.v, c.v, c.v + 2.0f, c.v + 2.0f};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(corner(i).sx, xs[i]);
    EXPECT_EQ(corner(i).sy, ys[i]);
    EXPECT_FLOAT_EQ(corner(i).tu, us[i]);
    EXPECT_FLOAT_EQ(corner(i).tv, vs[i]);
    EXPECT_EQ(corner(i).color, 0xFFFFFFFFu);
  }
}
// The pitch counts as unsigned: 0xF000 gives 0.5 + 61440 / 8192 = 8.0 and not 0.0. On a repeating
// texture the two look the same, because they differ by whole repeats.
INSTANTIATE_TEST_SUITE_P(
    Angles, SkyScroll,
    ::testing::Values(ScrollCase{"Ahead", 0, 0, 0.0f, 0.5f}, ScrollCase{"QuarterTurn", 0x4000, 0, 0.5f, 0.5f},
                      ScrollCase{"HalfTurn", 0x8000, 0, 1.0f, 0.5f},
                      // One step short of the full turn: two widths less one step.
                      ScrollCase{"FullTurn", 0xFFFF, 0, 2.0f - 1.0f / 32768.0f, 0.5f},
                      ScrollCase{"PitchedDown", 0, 0x2000, 0.0f, 1.5f},
                      ScrollCase{"PitchedUp", 0, 0xF000, 0.0f, 0.5f + 0xF000 / 8192.0f}),
    [](const auto& i) { return std::string(i.param.name); });

struct DepthCase {
  const char* name;
  const BuildConfig* config;
  uint8_t attract;
  float depth;
};
class SkyDepth : public Backdrop, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(SkyDepth, LeavesTheLowerLinesBareAndNearerFacesCoverIt) {
  const DepthCase c = GetParam();
  // Both the configuration and the attract flag are set before the draw, which picks its depth
  // from them.
  buildConfig = c.config;
  attractMode = c.attract;
  bkdDraw(nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(corner(i).sz, c.depth);
  EXPECT_EQ(device->renderState(D3DRENDERSTATE_ZWRITEENABLE), 1u) << "Z writes on after the quad";
  EXPECT_EQ(device->renderState(D3DRENDERSTATE_BLENDENABLE), 0u) << "opaque";
  // A face just nearer than the sky, drawn after it, and one just beyond it.
  const VisUV uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const uint32_t white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  // The gap of 0.002 keeps both faces inside the depth range: behind the farthest sky, 0.9975 +
  // 0.002 = 0.9995 is still nearer than 1.0, so it is the sky that hides that face and not the
  // cleared buffer.
  visDrawQuad2D(100, 100, 100, 100, c.depth - 0.002f, kFacePage, uv, white);
  visDrawQuad2D(300, 100, 100, 100, c.depth + 0.002f, kFacePage, uv, white);
  EXPECT_EQ(at(150, 150), kFace565) << "the nearer face covers the sky";
  EXPECT_EQ(at(350, 150), kSky565) << "the sky hides what lies beyond it";
  // Column 500 lies clear of both faces, which end before 200 and 400. Row 399 is the last the sky
  // covers and row 400 the first it leaves alone.
  for (uint32_t y : {0u, 250u, 399u}) EXPECT_EQ(at(500, y), kSky565) << y;
  for (uint32_t y : {400u, 440u, 479u})
    for (uint32_t x : {0u, 320u, 639u}) EXPECT_EQ(at(x, y), 0x0000) << x << "," << y;
}
// Of the four pairings, the wet build with a player is the one that brings the sky nearer, to
// 0.995.
INSTANTIATE_TEST_SUITE_P(
    Configurations, SkyDepth,
    ::testing::Values(DepthCase{"DryPlayer", &kDryBuild, 0, 0.9975f}, DepthCase{"DryAttract", &kDryBuild, 1, 0.9975f},
                      DepthCase{"WetPlayer", &kWetBuild, 0, 0.995f}, DepthCase{"WetAttract", &kWetBuild, 1, 0.9975f}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
