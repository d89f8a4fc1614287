// The waving flag: its grid and the layer of every cell, the wave's depth and shading at chosen
// phases, the shade function, and the render states of its one indexed draw on a recording
// device.
#include "frontend/flag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../visual/visual_fixture.h"
#include "core/maths.h"
#include "core/objects.h"
#include "display/d3dfuncs.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "support/exit_trap.h"
#include "support/recording_device.h"
#include "visual/texpage.h"

namespace {

// A layer is a full grid of 9 x 7 = 63 vertices. The flag has two of them, one for each colour of
// its chequered pattern.
constexpr int kColumns = 9, kRows = 7, kLayer = kColumns * kRows;

class Flag : public ::testing::Test {
 protected:
  // The trig tables come first because the wave reads its sines from them. The phase is a global
  // that would otherwise carry on from the test before, and the wave cases count their ticks from
  // zero.
  void SetUp() override {
    TRIG_Create();
    OBJ_ResetPool();
    flagWavePhase = 0;
    flag = flagCreate(2, kColumns, kRows, -22.5f, 16.0f, 30.0f, 1.0f, 0x00FFFFFF);
    f = flagRecord(flag);
  }
  void TearDown() override {
    OBJ_FreeAll();
    TRIG_Destroy();
  }
  // Vertices are stored layer by layer and row by row: layer 1, column 2, row 3 is 63 + 27 + 2 =
  // 92.
  const D3DLVERTEX& vertex(int layer, int c, int r) const { return f->vertices[layer * kLayer + r * kColumns + c]; }
  WorldObject* flag = nullptr;
  FlagRecord* f = nullptr;
  LogCapture log;
};

// Two layers of 63 give 126 vertices. The 8 x 6 = 48 cells have two triangles each, so 96
// triangles and 288 indices; an index of 126 or more would read past the vertices.
TEST_F(Flag, TheFrontEndFlagHas126Vertices96Triangles288Indices) {
  EXPECT_EQ(f->vertexCount, 126);
  EXPECT_EQ(f->triangleCount, 96);
  for (int i = 0; i < 288; ++i) EXPECT_LT(f->indices[i], 126) << i;
  EXPECT_EQ(flag->renderCategory, RENDER_FIRST);
  EXPECT_EQ(flag->halfAngle, 0x2800);
  EXPECT_TRUE(flag->transparent);
  EXPECT_FLOAT_EQ(flag->position.z, 30.0f);
}

TEST_F(Flag, VerticesStartOnTheGridWithTheirLayerColours) {
  // No update has run yet, so the grid is flat at the depth it was created with, and layer 1 still
  // has the caller's colour with its zero alpha. Columns run right from -22.5 to 21.5 and rows run
  // down from 16 to -17.
  for (int layer = 0; layer < 2; ++layer)
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) {
        const D3DLVERTEX& v = vertex(layer, c, r);
        EXPECT_FLOAT_EQ(v.x, -22.5f + 5.5f * float(c));
        EXPECT_FLOAT_EQ(v.y, 16.0f - 5.5f * float(r));
        EXPECT_FLOAT_EQ(v.z, 30.0f);
        EXPECT_FLOAT_EQ(v.tu, 0.5f * float(c));
        EXPECT_FLOAT_EQ(v.tv, 0.5f * float(r));
        EXPECT_EQ(v.color, layer == 0 ? 0xFF888888u : 0x00FFFFFFu);
        EXPECT_EQ(v.specular, 0u);
      }
}

// Cell (c, r) takes layer 1 when c + r is odd; its triangles are A B C and A C D.
TEST_F(Flag, CellsAlternateBetweenTheLayersRowByRow) {
  const uint16_t* idx = f->indices;
  for (int r = 0; r + 1 < kRows; ++r)
    for (int c = 0; c + 1 < kColumns; ++c) {
      // The base is 0 or 63, which selects the layer. Cell (1, 0) is odd, so a = 63 + 9 + 1 = 73,
      // b = 64, cc = 65 and d = 74.
      const int base = (c + r) % 2 * kLayer;
      const uint16_t a = uint16_t(base + (r + 1) * kColumns + c), b = uint16_t(base + r * kColumns + c),
                     cc = uint16_t(b + 1), d = uint16_t(a + 1);
      const uint16_t want[6] = {a, b, cc, a, cc, d};
      for (int k = 0; k < 6; ++k) EXPECT_EQ(idx[k], want[k]) << "cell " << c << "," << r;
      idx += 6;
    }
  EXPECT_LT(f->indices[0], kLayer) << "the corner cell is grey";
  EXPECT_GE(f->indices[6], kLayer) << "(1, 0) is white";
  // A row has 8 cells of 6 indices, so entry 48 begins the second row. Its first cell is white
  // where the one above it is grey: the pattern shifts by one cell from row to row.
  EXPECT_GE(f->indices[6 * (kColumns - 1)], kLayer) << "(0, 1) is white";
}

// The depth is 20 - 5 sin(angle), so it runs from 15 to 25.
struct WaveCase {
  int ticks, layer, c, r;
  float z;
  uint32_t colour;  // 0: not checked
};

class Wave : public Flag, public ::testing::WithParamInterface<WaveCase> {};

// After n ticks vertex (c, r) stands at angle n x 0x200 + 0x1800 (c + r).
TEST_P(Wave, DepthAndShadeFollowTheSine) {
  const WaveCase& w = GetParam();
  // The phase moves on with each update, so a chosen angle is reached by running that many ticks.
  for (int i = 0; i < w.ticks; ++i) flagUpdate(flag);
  const D3DLVERTEX& v = vertex(w.layer, w.c, w.r);
  EXPECT_NEAR(v.z, w.z, 1e-4f);
  if (w.colour) {
    EXPECT_EQ(v.color, w.colour);
  }
}

// The shade reads the sine 0x1800 ahead of the depth. After 72 ticks vertex (1, 0) is at 0x9000 +
// 0x1800 = 0xA800 and its shade at 0xC000. The last case has been shaded 148 times and is still
// full white, which holds only if each tick starts from the unshaded colour and not from the
// vertex's last one.
INSTANTIATE_TEST_SUITE_P(
    Phases, Wave,
    ::testing::Values(
        // Angle 0x2800: the shade reads sin(0x4000) = 1, so the colours stay as they are.
        WaveCase{20, 0, 0, 0, 20.0f - 5.0f * std::sin(float(M_PI) * 0.3125f), 0xFF888888},
        WaveCase{20, 1, 0, 0, 20.0f - 5.0f * std::sin(float(M_PI) * 0.3125f), 0xFFFFFFFF},
        // Angle 0xA800: the shade reads sin(0xC000) = -1, a factor of 0.4.
        WaveCase{72, 1, 1, 0, 20.0f - 5.0f * std::sin(float(M_PI) * 1.3125f), 0xFF666666},
        WaveCase{72, 0, 0, 1, 20.0f - 5.0f * std::sin(float(M_PI) * 1.3125f), 0xFF363636},
        WaveCase{32, 0, 0, 0, 15.0f, 0}, WaveCase{96, 1, 0, 0, 25.0f, 0},
        // The wave repeats every 128 ticks.
        WaveCase{148, 1, 0, 0, 20.0f - 5.0f * std::sin(float(M_PI) * 0.3125f), 0xFFFFFFFF}));

TEST_F(Flag, OpacityGivesTheVertexAlpha) {
  // The flag from SetUp is freed, and both pointers are set again below because they referred to
  // it.
  OBJ_FreeAll();
  flag = flagCreate(2, 3, 2, 0, 0, 0, 0.5f, 0x00FFFFFF);
  f = flagRecord(flag);
  flagUpdate(flag);
  // Half opacity gives 127.5, rounded up to 128. The alpha comes from the opacity alone: the
  // colour passed in has none.
  for (int i = 0; i < f->vertexCount; ++i) EXPECT_EQ(f->vertices[i].color >> 24, 128u) << i;
}

// The factor is 0.7 + 0.3 s and each channel is rounded. With s = 0, 0xFF gives 178.5, which
// becomes 179 (0xB3), and 0x80 gives 89.6, which becomes 90 (0x5A).
TEST(FlagShade, ScalesEachChannelAndDropsTheAlpha) {
  struct Case {
    uint32_t colour;
    float s;
    uint32_t want;
  } cases[] = {{0xFF888888, 1.0f, 0x888888}, {0xFFFFFFFF, -1.0f, 0x666666}, {0x00FF8000, 0.0f, 0xB35A00},
               {0xFF102030, 0.5f, 0x0E1B29}};
  for (const Case& c : cases) EXPECT_EQ(flagShade(c.colour, c.s), c.want) << std::hex << c.colour << " " << c.s;
}

TEST(FlagFatal, NoFreeObjectIsFatal) {
  TRIG_Create();
  OBJ_ResetPool();
  LogCapture log;
  // Takes every object in the pool, so that the one flagCreate asks for cannot be had.
  while (OBJ_Alloc()) {
  }
  EXPECT_EQ(fatalText([] { flagCreate(2, 9, 7, 0, 0, 0, 1.0f, 0); }), "Failed to allocate \"Flag Layer\" object");
  // The objects taken above were not kept anywhere; resetting the pool gives them back.
  OBJ_ResetPool();
  TRIG_Destroy();
}

// ---- drawing ----

using StateSet = RecordingDevice::StateSet;

class FlagDraw : public VisualTest {
 protected:
  void SetUp() override {
    VisualTest::SetUp();
    D3D_CreateViewports(&VidCtrl.viewport1Desc, &VidCtrl.viewport1, &VidCtrl.viewport2Desc, &VidCtrl.viewport2,
                        &VidCtrl.startupClearRect, &VidCtrl.clearRect, 0, 0, 640, 480);
    device = std::make_unique<RecordingDevice>();
    texturePages[2].textureHandle = device->solidTexture(0xF800);
    VidCtrl.render = VidCtrlRecord::RenderSettings{};
    VidCtrl.render.specularCache = -1;
    ASSERT_EQ(VidCtrl.lpD3DDev2->beginScene(), DD_OK);
    Matrix projection;
    D3D_SetProjection(&projection, 1.0f, 5000.0f, 0x238C);
    OBJ_ResetPool();
    // Clears what the setup itself sent, so that recordings start empty.
    device->clear();
  }
  // The flag is freed and the scene ended while the recording device still exists; only then is it
  // destroyed, before the base class cleans up.
  void TearDown() override {
    OBJ_FreeAll();
    VidCtrl.lpD3DDev2->endScene();
    texturePages[2] = TexturePage{};
    device.reset();
    VisualTest::TearDown();
  }
  std::unique_ptr<RecordingDevice> device;
};

// The two cases cover both sides of each choice: opaque without bilinear filtering, and half
// transparent with it. The lists are compared whole, so an extra state or a changed order fails as
// well.
TEST_F(FlagDraw, SendsItsStatesInOrderAndLeavesItsView) {
  struct Case {
    float opacity;
    uint32_t bilinear;
  } cases[] = {{1.0f, 0}, {0.5f, 1}};
  for (const Case& c : cases) {
    OBJ_FreeAll();
    WorldObject* flag = flagCreate(2, 9, 7, -22.5f, 16.0f, 30.0f, c.opacity, 0x00FFFFFF);
    flagUpdate(flag);
    VidCtrl.render.bilinearFiltering = c.bilinear;
    VidCtrl.render.colorKeyCache = 1;
    // Comes after the update and just before the draw, so only what flagRender sends is recorded.
    device->clear();
    flagRender(flag);
    const uint32_t page = texturePages[2].textureHandle;
    const bool blended = c.opacity != 1.0f;
    std::vector<StateSet> want = {{D3DRENDERSTATE_ZWRITEENABLE, 1}, {D3DRENDERSTATE_TEXTUREHANDLE, page},
                                  {D3DRENDERSTATE_WRAPU, 0},        {D3DRENDERSTATE_WRAPV, 0}};
    // With filtering off, the flag switches magnification to linear for its own draw and back to
    // nearest afterwards. With it on, neither state is sent.
    if (!c.bilinear) want.push_back({D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR});
    want.push_back({D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD});
    want.push_back({D3DRENDERSTATE_BLENDENABLE, blended ? 1u : 0u});
    want.push_back({D3DRENDERSTATE_SRCBLEND, blended ? uint32_t(D3DBLEND_SRCALPHA) : uint32_t(D3DBLEND_ONE)});
    want.push_back({D3DRENDERSTATE_DESTBLEND, blended ? uint32_t(D3DBLEND_INVSRCALPHA) : uint32_t(D3DBLEND_ZERO)});
    if (!c.bilinear) want.push_back({D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_NEAREST});
    EXPECT_EQ(device->states(), want) << "opacity " << c.opacity;
    EXPECT_GT(device->trianglesDrawn(), 0u);
    // The caches have to agree with what the device was last sent, since a later draw that trusts
    // a stale one would leave out a state it needs.
    EXPECT_EQ(VidCtrl.render.textureHandleCache, page);
    EXPECT_EQ(VidCtrl.render.shadingModeCache, uint32_t(D3DSHADE_GOURAUD));
    EXPECT_EQ(VidCtrl.render.alphaBlendCache, blended ? 1u : 0u);
    EXPECT_EQ(VidCtrl.render.colorKeyCache, 1u) << "the colour key is left as it was";
    D3DMATRIX view, world;
    ASSERT_EQ(VidCtrl.lpD3DDev2->getTransform(D3DTRANSFORMSTATE_VIEW, &view), DD_OK);
    ASSERT_EQ(VidCtrl.lpD3DDev2->getTransform(D3DTRANSFORMSTATE_WORLD, &world), DD_OK);
    // A tilt about the x axis, with cosine 0.819 and sine 0.574 (about 35 degrees), and a shift of
    // (0, 4, 20). The flag leaves this view set, and the world matrix is the identity.
    const float wantView[4][4] = {{1, 0, 0, 0}, {0, 0.819f, -0.574f, 0}, {0, 0.574f, 0.819f, 0}, {0, 4, 20, 1}};
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(view.m[r][k], wantView[r][k]);
        EXPECT_FLOAT_EQ(world.m[r][k], r == k ? 1.0f : 0.0f);
      }
  }
}

}  // namespace
