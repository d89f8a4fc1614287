// Viewports, projection and the static execute buffers: the viewport maths, the projection
// matrix, the clear of the current rectangle, the Z-bufferless clear's execute-buffer bytes,
// the alternating buffers and the DirectX failure convention.
#include "display/d3dfuncs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/maths.h"
#include "display_fixture.h"

namespace {

namespace dd = plat::video;
namespace d3d = plat::device3d;

// Checks the display's Direct3D helpers by what they leave behind: filled structures, bytes in an
// execute buffer, log lines and pixels. The viewport cases need no device and work on plain
// structures; the fixture tests build a headless display, often paint the back buffer a marker
// colour, run a helper inside a scene and read single pixels back. VidCtrl is the state shared by
// test and helper, holding the devices, surfaces, clear rectangle and static buffers. The display
// must therefore be built first, and a changed device profile must be set before that.
struct ViewportCase {
  uint32_t x, y, w, h;
  float scaleX, scaleY, clipY, clipHeight;
  D3DRECT rect;
};

class ViewportMaths : public ::testing::TestWithParam<ViewportCase> {};

TEST_P(ViewportMaths, DescribeTheRectangleForBothDevices) {
  const ViewportCase c = GetParam();
  D3DVIEWPORT v1;
  D3DVIEWPORT2 v2;
  D3DRECT r;
  D3D_SetupViewports(&v1, &v2, &r, c.x, c.y, c.w, c.h);
  // Both structures are eleven 4-byte fields, hence 44 twice; the size alone does not tell the two
  // forms apart.
  EXPECT_EQ(v1.dwSize, 44u);
  EXPECT_EQ(v1.dwX, c.x);
  EXPECT_EQ(v1.dwHeight, c.h);
  // The table's 246.1536 is a rounded 320 / 1.3 = 246.1538, so this needs a tolerance rather than
  // the few-ulp match used for scaleY.
  EXPECT_NEAR(v1.dvScaleX, c.scaleX, 1e-3);
  EXPECT_FLOAT_EQ(v1.dvScaleY, c.scaleY);
  EXPECT_NEAR(v1.dvMaxX, 1.3f, 1e-5);
  EXPECT_FLOAT_EQ(v1.dvMaxY, 1.0f);
  EXPECT_FLOAT_EQ(v1.dvMaxZ, 100.0f);
  EXPECT_EQ(v2.dwSize, 44u);
  EXPECT_EQ(v2.dwWidth, c.w);
  EXPECT_FLOAT_EQ(v2.dvClipX, -1.0f);
  // The clip window is centred on zero: for 640 x 480 it starts at 0.75 and is 1.5 high, so it
  // spans 0.75 to -0.75 against -1 to 1 across, keeping the screen's shape.
  EXPECT_FLOAT_EQ(v2.dvClipY, c.clipY);
  EXPECT_FLOAT_EQ(v2.dvClipWidth, 2.0f);
  EXPECT_FLOAT_EQ(v2.dvClipHeight, c.clipHeight);
  EXPECT_FLOAT_EQ(v2.dvMaxZ, 1.0f);
  EXPECT_EQ(r.x1, c.rect.x1);
  EXPECT_EQ(r.y1, c.rect.y1);
  EXPECT_EQ(r.x2, c.rect.x2);
  EXPECT_EQ(r.y2, c.rect.y2);
}

// Expected values follow from the size: scaleY is h / 2, scaleX is w / 2 / 1.3, clipY is h / w and
// clipHeight twice that. The second case has a non-zero origin, which shows that the rectangle
// holds corners: 240 + 160 gives x2 = 400, and 10 + 60 gives y2 = 70.
INSTANTIATE_TEST_SUITE_P(
    Screens, ViewportMaths,
    ::testing::Values(ViewportCase{0, 0, 640, 480, 246.1536f, 240, 0.75f, 1.5f, {0, 0, 640, 480}},
                      ViewportCase{240, 10, 160, 60, 61.5384f, 30, 0.375f, 0.75f, {240, 10, 400, 70}}));

class D3DFuncsTest : public DisplayTest {
 protected:
  // Paints the back buffer one colour so that cleared areas stand out.
  void paintBackBuffer(uint16_t color) {
    dd::BltFx fx;
    fx.dwSize = dd::kBltFxSize;
    fx.dwFillColor = color;
    ASSERT_EQ(VidCtrl.backBuffer->blt(nullptr, nullptr, nullptr, dd::DDBLT_COLORFILL, &fx), DD_OK);
  }
  // The raster capability has to be in the profile before startRender, because building the
  // display enumerates the drivers. The closing assert proves that this driver was the one chosen
  // and its capability noticed; without it a test could pass on the ordinary clear path.
  void zBufferlessDisplay() {
    dd::DeviceProfile p = dd::productionProfile();
    p.cards[0].drivers[2].hardware.dpcTriCaps.dwRasterCaps |= D3DPRASTERCAPS_ZBUFFERLESSHSR;
    dd::setProfile(p);
    startRender();
    ASSERT_EQ(VidCtrl.zBufferlessHsr, 1u);
  }
  // Counts Execute records by adding each comparison as 0 or 1. The journal stays empty until a
  // test hands it to setJournal, so a zero means something only after that call.
  int executes() const {
    int n = 0;
    for (const auto& r : journal) n += r.op == d3d::CallRecord::Execute;
    return n;
  }
  // Runs a clear inside a scene, as the render callbacks do.
  void clearInScene(const D3DRECT& r, uint32_t flags) {
    ASSERT_EQ(VidCtrl.lpD3DDev->beginScene(), DD_OK);
    D3D_Clear(&r, flags);
    ASSERT_EQ(VidCtrl.lpD3DDev->endScene(), DD_OK);
  }
};

TEST_F(D3DFuncsTest, TheProjectionOfAQuarterTurnIsSentToTheDevice) {
  startRender();
  Matrix m;
  // Angles are 16-bit with 0x4000 a quarter turn; the matrix uses half of it, so sine and cosine
  // are taken at 45 degrees.
  D3D_SetProjection(&m, 1.0f, 5000.0f, 0x4000);
  const float c45 = std::cos(std::numbers::pi_v<float> / 4), s45 = std::sin(std::numbers::pi_v<float> / 4);
  EXPECT_NEAR(m.m[0][0], c45, 1e-5);
  EXPECT_NEAR(m.m[1][1], c45, 1e-5);
  // With near 1 and far 5000 this is 0.70711 / 0.9998 = 0.70725. The near distance of 1 is also
  // why m[3][2] is simply the negative of this term.
  EXPECT_NEAR(m.m[2][2], s45 / (1.0f - 1.0f / 5000.0f), 1e-5);
  EXPECT_NEAR(m.m[2][3], s45, 1e-5);
  EXPECT_NEAR(m.m[3][2], -m.m[2][2], 1e-6);
  EXPECT_EQ(m.m[3][3], 0.0f);
  EXPECT_EQ(m.m[0][1], 0.0f);
  D3DMATRIX sent;
  ASSERT_EQ(VidCtrl.lpD3DDev2->getTransform(D3DTRANSFORMSTATE_PROJECTION, &sent), DD_OK);
  // Compared bit for bit: the device must hold the very matrix handed back to the caller, not one
  // computed again.
  EXPECT_EQ(std::memcmp(sent.m, m.m, sizeof sent.m), 0);
}

TEST_F(D3DFuncsTest, TheStaticBuffersAlternateAndAreLimitedToThirtyTwo) {
  startRender();
  EXPECT_EQ(VidCtrl.staticCount, 2u);
  EXPECT_EQ(EB_Next()->index, 0u);
  EXPECT_EQ(EB_Next()->index, 1u);
  EXPECT_EQ(EB_Next()->index, 0u);
  // The object count is taken before the refused request, so equality afterwards shows that 33
  // buffers were rejected before anything was created or the existing pair destroyed.
  const int objects = d3d::liveObjects();
  EXPECT_EQ(EB_CreateStatic(33), 0);
  EXPECT_EQ(VidCtrl.staticCount, 2u);
  EXPECT_EQ(d3d::liveObjects(), objects);
  EXPECT_EQ(EB_DestroyStatic(), 1);
  EXPECT_EQ(VidCtrl.staticCount, 0u);
  EXPECT_EQ(VidCtrl.staticBuffers[0].buffer, nullptr);
  EXPECT_TRUE(log.contains("2 Static Execute Buffers Destroyed"));
}

TEST_F(D3DFuncsTest, TheClearTakesTheCurrentRectangleNotTheOnePassed) {
  startRender();
  setBackground(0.0f, 0.0f, 1.0f);
  paintBackBuffer(0xFFFF);
  const D3DRECT current{100, 100, 110, 120}, passed{0, 0, 50, 50};
  // The helper reads its area through this pointer, so the rectangle must stay alive until the
  // clear has run.
  VidCtrl.clearRect = &current;
  clearInScene(passed, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 105, 110), 0x001F);
  EXPECT_EQ(pixelAt(VidCtrl.zBuffer, 105, 110), 0xFFFF);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 10, 10), 0xFFFF);
  // x2 is exclusive: columns 100 to 109 are cleared, so column 110 keeps the white paint although
  // its row lies inside.
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 110, 110), 0xFFFF);
}

// The stream the Z-bufferless clear writes behind its four vertices.
std::vector<uint8_t> quadInstructions() {
  // clang-format off
  return {
      0x08, 0x08, 0x05, 0x00,                          // STATERENDER, 8 bytes, 5 states
      0x01, 0, 0, 0, 0x00, 0, 0, 0,                    // TEXTUREHANDLE 0
      0x1B, 0, 0, 0, 0x00, 0, 0, 0,                    // BLENDENABLE 0
      0x13, 0, 0, 0, 0x02, 0, 0, 0,                    // SRCBLEND ONE
      0x14, 0, 0, 0, 0x01, 0, 0, 0,                    // DESTBLEND ZERO
      0x09, 0, 0, 0, 0x02, 0, 0, 0,                    // SHADEMODE GOURAUD
      0x09, 0x10, 0x01, 0x00,                          // PROCESSVERTICES, 16 bytes, 1
      0x02, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0,  // COPY from 0 to 0, 4 vertices
      0x03, 0x08, 0x02, 0x00,                          // TRIANGLE, 8 bytes, 2
      0, 0, 1, 0, 2, 0, 0x00, 0x07,                    // 0 1 2, edges enabled
      0, 0, 2, 0, 3, 0, 0x00, 0x07,                    // 0 2 3
      0x0B, 0x08, 0x00, 0x00,                          // EXIT
  };
  // clang-format on
}

// Builds the expected 32-byte vertices: x, y, z 1, rhw 0, colour, specular 0, u 0, v 0. Corners
// run from top left through top right and bottom right to bottom left, the order the triangles 0 1
// 2 and 0 2 3 rely on. Words go low byte first, so 0x80FF0000 becomes 00 00 FF 80.
std::vector<uint8_t> quadVertices(const D3DRECT& r, uint32_t color) {
  std::vector<uint8_t> out;
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  const auto f32 = [&](float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  };
  const int32_t corners[4][2] = {{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}};
  for (const auto& c : corners)
    f32(float(c[0])), f32(float(c[1])), f32(1.0f), f32(0.0f), u32(color), u32(0), f32(0), f32(0);
  return out;
}

TEST_F(D3DFuncsTest, AZBufferlessDeviceClearsWithABackgroundQuad) {
  zBufferlessDisplay();
  sceneBackground = SceneBackground{3, 0xFF, 0x80, 0x00, 0x00};  // red, alpha, green, blue
  // Blending is on at the drawing face, and the cache says so.
  ASSERT_EQ(VidCtrl.lpD3DDev2->setRenderState(D3DRENDERSTATE_BLENDENABLE, 1), DD_OK);
  // The state above was set directly on the device, so the cache is brought into line by hand; the
  // later comparison needs both to start at 1.
  VidCtrl.render.alphaBlendCache = 1;
  paintBackBuffer(0x07E0);
  const D3DRECT r{20, 30, 60, 50};
  clearInScene(r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  // Full red despite the background's alpha of 0x80: the quad switches blending off and replaces
  // the green instead of mixing with it.
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 40, 40), 0xF800);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 19, 40), 0x07E0);
  // The quad's states went to the execute-buffer face only: the drawing face and its cache agree.
  uint32_t blend = 0;
  ASSERT_EQ(VidCtrl.lpD3DDev2->getRenderState(D3DRENDERSTATE_BLENDENABLE, &blend), DD_OK);
  EXPECT_EQ(blend, 1u);
  EXPECT_EQ(VidCtrl.render.alphaBlendCache, blend);

  D3DEXECUTEDATA data{};
  ASSERT_EQ(VidCtrl.staticBuffers[0].buffer->getExecuteData(&data), DD_OK);
  EXPECT_EQ(data.dwVertexCount, 4u);
  EXPECT_EQ(data.dwInstructionOffset, 128u);
  EXPECT_EQ(data.dwInstructionLength, quadInstructions().size());
  D3DEXECUTEBUFFERDESC desc{d3d::kExecuteBufferDescSize, 0, 0, 0, nullptr};
  ASSERT_EQ(VidCtrl.staticBuffers[0].buffer->lock(&desc), DD_OK);
  const auto* bytes = static_cast<const uint8_t*>(desc.lpData);
  // Both parts are copied while the buffer is locked, since the pointer is good only until unlock.
  // The split at 128 is four vertices of 32 bytes.
  const std::vector<uint8_t> vertices(bytes, bytes + 128),
      code(bytes + 128, bytes + 128 + quadInstructions().size());
  VidCtrl.staticBuffers[0].buffer->unlock();
  EXPECT_EQ(vertices, quadVertices(r, 0x80FF0000));
  EXPECT_EQ(code, quadInstructions());
}

TEST_F(D3DFuncsTest, AZBufferlessClearOfTheZBufferAloneDrawsNothing) {
  zBufferlessDisplay();
  paintBackBuffer(0x07E0);
  // Attached after start-up, so only the clear's own work is counted.
  d3d::setJournal(&journal);
  clearInScene(D3DRECT{0, 0, 640, 480}, D3DCLEAR_ZBUFFER);
  EXPECT_EQ(executes(), 0);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 320, 240), 0x07E0);
  EXPECT_EQ(EB_Next()->index, 0u) << "no buffer was taken";
}

TEST_F(D3DFuncsTest, AFailedBufferStepEndsTheProgramByTheConvention) {
  startRender();
  D3DEXECUTEBUFFERDESC desc{d3d::kExecuteBufferDescSize, 0, 0, 0, nullptr};
  ASSERT_EQ(VidCtrl.staticBuffers[0].buffer->lock(&desc), DD_OK);
  // The lock already held makes this second one fail. fatalCode gives -1 if the call returns
  // normally, so 1 shows the fatal path ran. The log's 714 is the low word of 887602ca, 0x02CA.
  EXPECT_EQ(fatalCode([] { EB_Lock(&VidCtrl.staticBuffers[0]); }), 1);
  EXPECT_TRUE(log.contains("Failed to lock the execute buffer"));
  EXPECT_TRUE(log.contains("FATAL ERROR on line 566 in file d3dfuncs {Error Code- [887602ca] [714]}"));
  EXPECT_EQ(trap.boxText(), "Error Message:\nD3DERR_EXECUTE_LOCKED");
}

TEST_F(D3DFuncsTest, TheSurfaceLockFillsTheScratchDescription) {
  buildDisplay();
  void* p = D3D_LockSurface(VidCtrl.backBuffer);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(VidCtrl.scratchDesc.lpSurface, p);
  // The pitch is in bytes: 640 pixels of 2 bytes.
  EXPECT_EQ(VidCtrl.scratchDesc.lPitch, 1280);
  EXPECT_EQ(VidCtrl.scratchDesc.dwHeight, 480u);
  EXPECT_EQ(VidCtrl.backBuffer->unlock(), DD_OK);
}

TEST_F(D3DFuncsTest, ReleasedViewportsAreClearedSoASecondReleaseFindsNothing) {
  startRender();
  ASSERT_NE(VidCtrl.viewport1, nullptr);
  EXPECT_EQ(D3D_ReleaseViewports(VidCtrl.viewport1, VidCtrl.viewport2), 1);
  EXPECT_EQ(VidCtrl.viewport1, nullptr);
  EXPECT_EQ(VidCtrl.viewport2, nullptr);
  // Emptied so that the last check sees only what the second release logs.
  log.clear();
  EXPECT_EQ(D3D_ReleaseViewports(VidCtrl.viewport1, VidCtrl.viewport2), 1);
  EXPECT_FALSE(log.contains("Viewport released"));
}

}  // namespace

// Untextured, unblended colours drawn through the game's device land in the back buffer as
// the display's colour tables give them, every level of every channel, flat and Gouraud, and
// so does the background clear.
TEST_F(D3DFuncsTest, DrawnColoursLandAsTheColourTablesGiveThem) {
  startRender();
  plat::device3d::Device* dev = VidCtrl.lpD3DDev2;
  const auto expected = [](uint32_t r, uint32_t g, uint32_t b) {
    return uint16_t(VidCtrl.redTable[r] | VidCtrl.greenTable[g] | VidCtrl.blueTable[b]);
  };
  for (uint32_t shade : {D3DSHADE_FLAT, D3DSHADE_GOURAUD}) {
    const std::pair<uint32_t, uint32_t> states[] = {
        {D3DRENDERSTATE_TEXTUREHANDLE, 0}, {D3DRENDERSTATE_ZENABLE, 0}, {D3DRENDERSTATE_CULLMODE, D3DCULL_NONE},
        {D3DRENDERSTATE_ALPHABLENDENABLE, 0}, {D3DRENDERSTATE_FOGENABLE, 0}, {D3DRENDERSTATE_SHADEMODE, shade}};
    for (auto [state, value] : states) ASSERT_EQ(dev->setRenderState(state, value), DD_OK);
    ASSERT_EQ(dev->beginScene(), DD_OK);
    for (uint32_t level = 0; level < 256; ++level) {
      // A 4 x 4 square a level, 32 to a row.
      const float x = float(level % 32 * 4), y = float(level / 32 * 4);
      // Red climbs, green falls and blue is a permutation by exclusive or, so 256 squares take
      // every channel through every level. Level 33 gives 0xFF21DE7B, drawn at (4, 4) and sampled
      // at (5, 6), inside the square's edges.
      const D3DCOLOR c = 0xFF000000u | level << 16 | (255 - level) << 8 | (level ^ 0x5A);
      const D3DTLVERTEX quad[4] = {{x, y, 0.5f, 1, c, 0, 0, 0}, {x + 4, y, 0.5f, 1, c, 0, 0, 0},
                                   {x + 4, y + 4, 0.5f, 1, c, 0, 0, 0}, {x, y + 4, 0.5f, 1, c, 0, 0, 0}};
      ASSERT_EQ(dev->drawPrimitive(D3DPT_TRIANGLEFAN, D3DVT_TLVERTEX, quad, 4, 0), DD_OK);
    }
    ASSERT_EQ(dev->endScene(), DD_OK);
    for (uint32_t level = 0; level < 256; ++level)
      ASSERT_EQ(pixelAt(VidCtrl.backBuffer, level % 32 * 4 + 1, level / 32 * 4 + 2),
                expected(level, 255 - level, level ^ 0x5A))
          << "level " << level << " shade " << shade;
  }
  setBackground(0.5f, 1.0f, 0.25f);
  clearInScene(D3DRECT{0, 0, 640, 480}, D3DCLEAR_TARGET);
  // The background material's colour as the device packs it: 128, 255 and 64 (rounded).
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 320, 240), expected(128, 255, 64));
}
