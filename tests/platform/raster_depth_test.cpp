// Depth: the z mapping into the 16-bit buffer, compare functions, bias, the enable and write
// states, and clipping at the near and far planes.
#include "raster_test.h"

namespace rastertest {
namespace {

// The same two colours in both forms: as passed to the vertices, and as read back from the 565
// buffer.
constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00;
constexpr uint16_t kRed565 = 0xF800, kGreen565 = 0x07E0;

struct ZCase {
  float sz;
  uint16_t z;
};

class RasterDepthMapping : public ::testing::TestWithParam<ZCase> {};

TEST_P(RasterDepthMapping, ScreenDepthTimes65535) {
  Scene s;
  ASSERT_EQ(s.rect(0, 0, 64, 48, GetParam().sz, kRed), Result::Ok);
  EXPECT_EQ(s.zAt(0, 0), GetParam().z);
  EXPECT_EQ(s.zAt(63, 47), GetParam().z);
}

// The product is truncated, not rounded: 0.25 * 65535 = 16383.75 is stored as 16383, and 0.5 gives
// 32767. Depths outside 0..1 are held to the ends, so 1.5 and -0.5 are still drawn, at 65535 and
// 0.
INSTANTIATE_TEST_SUITE_P(Depths, RasterDepthMapping,
                         ::testing::Values(ZCase{0.0f, 0}, ZCase{0.25f, 16383}, ZCase{0.5f, 32767},
                                           ZCase{0.9975f, 65371}, ZCase{1.0f, 65535},
                                           ZCase{1.5f, 65535}, ZCase{-0.5f, 0}));

TEST(RasterDepthOrder, TheNearerFaceWinsInEitherOrder) {
  for (bool nearFirst : {true, false}) {
    Scene s;
    // A failed ASSERT inside a lambda leaves the lambda alone, so the test would carry on to the
    // pixel checks.
    auto drawNear = [&] { ASSERT_EQ(s.rect(10, 10, 40, 40, 0.3f, kRed), Result::Ok); };
    auto drawFar = [&] { ASSERT_EQ(s.rect(20, 20, 50, 45, 0.6f, kGreen), Result::Ok); };
    if (nearFirst) drawNear(), drawFar();
    else drawFar(), drawNear();
    // Pixel (30, 30) lies in both quads, while (45, 42) lies in the far one alone and shows that
    // it was drawn.
    EXPECT_EQ(s.at(30, 30), kRed565) << nearFirst;
    EXPECT_EQ(s.at(45, 42), kGreen565) << nearFirst;
    EXPECT_EQ(s.zAt(30, 30), 19660) << nearFirst;  // 0.3 x 65535
  }
}

// The buffer holds 32767; a quad arrives one step nearer, equal, or one step further.
struct FuncCase {
  uint32_t func;
  bool nearer, equal, further;
};

class RasterDepthFunc : public ::testing::TestWithParam<FuncCase> {};

TEST_P(RasterDepthFunc, ComparesIncomingWithStored) {
  const FuncCase& c = GetParam();
  // The outer depths aim at the middle of a step, so float rounding cannot push them into a
  // neighbour: they truncate to 32766 and 32768, on either side of the stored 32767.
  const float depths[3] = {32766.5f / 65535.0f, 0.5f, 32768.5f / 65535.0f};
  const bool drawn[3] = {c.nearer, c.equal, c.further};
  for (int i = 0; i < 3; ++i) {
    // Each depth needs a new scene, since a quad that passes may overwrite the stored 32767.
    Scene s;
    s.p.clear(0, 0, 64, 48, 2, 0, 0.5f);
    ASSERT_EQ(s.zAt(5, 5), 32767);
    s.state(D3DRENDERSTATE_ZFUNC, c.func);
    ASSERT_EQ(s.rect(0, 0, 64, 48, depths[i], kRed), Result::Ok);
    EXPECT_EQ(s.at(5, 5) == kRed565, drawn[i]) << "case " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Funcs, RasterDepthFunc,
                         ::testing::Values(FuncCase{D3DCMP_NEVER, false, false, false},
                                           FuncCase{D3DCMP_LESS, true, false, false},
                                           FuncCase{D3DCMP_EQUAL, false, true, false},
                                           FuncCase{D3DCMP_LESSEQUAL, true, true, false},
                                           FuncCase{D3DCMP_GREATER, false, false, true},
                                           FuncCase{D3DCMP_NOTEQUAL, true, false, true},
                                           FuncCase{D3DCMP_GREATEREQUAL, false, true, true},
                                           FuncCase{D3DCMP_ALWAYS, true, true, true}));

TEST(RasterDepthBias, MovesACoplanarFaceNearerByWholeSteps) {
  struct Case {
    uint32_t bias;
    bool drawn;
    uint16_t z;
  };
  for (Case c : {Case{0, false, 32767}, Case{1, true, 32766}, Case{16, true, 32751}}) {
    Scene s;
    ASSERT_EQ(s.rect(0, 0, 64, 48, 0.5f, kRed), Result::Ok);
    // LESS rejects an equal depth, so the second quad shows only if the bias moved it. A bias of
    // 16 takes 32767 to 32751, and that biased value is also what the buffer keeps. The state is
    // set after the red quad, which stays unbiased.
    s.state(D3DRENDERSTATE_ZFUNC, D3DCMP_LESS);
    s.state(D3DRENDERSTATE_ZBIAS, c.bias);
    ASSERT_EQ(s.rect(0, 0, 64, 48, 0.5f, kGreen), Result::Ok);
    EXPECT_EQ(s.at(3, 3) == kGreen565, c.drawn) << c.bias;
    EXPECT_EQ(s.zAt(3, 3), c.z) << c.bias;
  }
}

TEST(RasterDepthBias, AHigherBiasStaysInFrontOfALaterUnbiasedFace) {
  Scene s;
  s.state(D3DRENDERSTATE_ZBIAS, 15);  // as the translucent faces use
  ASSERT_EQ(s.rect(0, 0, 64, 48, 0.5f, kRed), Result::Ok);
  s.state(D3DRENDERSTATE_ZBIAS, 0);
  // The red quad stored 32767 - 15 = 32752, so this one, at 32767, is further away and fails
  // everywhere.
  ASSERT_EQ(s.rect(0, 0, 64, 48, 0.5f, kGreen), Result::Ok);
  EXPECT_EQ(s.count(kRed565), 64 * 48);
}

TEST(RasterDepthBias, StopsAtTheNearEnd) {
  Scene s;
  s.state(D3DRENDERSTATE_ZBIAS, 5);
  ASSERT_EQ(s.rect(0, 0, 64, 48, 0.00001f, kRed), Result::Ok);
  // The depth already truncates to 0, so taking 5 more steps off must stop there. Wrapping in 16
  // bits would store 65531, almost the far end.
  EXPECT_EQ(s.zAt(10, 10), 0);
}

TEST(RasterDepthStates, EnableAndWriteMask) {
  // Over a red quad at 0.3: a green one nearer (0.2), then a blue one further (0.6).
  struct Case {
    bool zEnable, zWrite;
    uint16_t colourAfter, zAfter;
  };
  // With both states on, green stores 13107 and blue, at 39321, fails. With writes off, green
  // shows but 19660 stays, which still stops blue. With the test off, both are drawn and blue ends
  // on top, and the depth is not written even though the write state is on.
  for (Case c : {Case{true, true, kGreen565, 13107}, Case{true, false, kGreen565, 19660},
                 Case{false, true, 0x001F, 19660}}) {
    Scene s;
    ASSERT_EQ(s.rect(0, 0, 64, 48, 0.3f, kRed), Result::Ok);
    s.state(D3DRENDERSTATE_ZENABLE, c.zEnable);
    s.state(D3DRENDERSTATE_ZWRITEENABLE, c.zWrite);
    ASSERT_EQ(s.rect(0, 0, 64, 48, 0.2f, kGreen), Result::Ok);
    ASSERT_EQ(s.rect(0, 0, 64, 48, 0.6f, 0xFF0000FF), Result::Ok);
    EXPECT_EQ(s.at(7, 7), c.colourAfter) << c.zEnable << c.zWrite;
    EXPECT_EQ(s.zAt(7, 7), c.zAfter) << c.zEnable << c.zWrite;
  }
}

TEST(RasterDepthStates, ATargetWithoutZBufferDrawsInOrder) {
  Scene s(64, 48, false);
  ASSERT_EQ(s.rect(0, 0, 64, 48, 0.3f, kRed), Result::Ok);
  // With no stored depth to compare, the later quad replaces the nearer one.
  ASSERT_EQ(s.rect(0, 0, 64, 48, 0.6f, kGreen), Result::Ok);
  EXPECT_EQ(s.count(kGreen565), 64 * 48);
}

// Perspective as the game sets it (near 1, a quarter-turn field of view); the viewport
// shows y/w from -0.75 to 0.75 over 48 rows, so depth d at height y lands on row
// 24 - 32 y / d.
struct PerspectiveScene : Scene {
  explicit PerspectiveScene(float farZ = 5000.0f) {
    EXPECT_TRUE(p.setTransform(D3DTRANSFORMSTATE_PROJECTION, projection(1.0f, farZ)));
  }
  // Corners must run round the outline, because the quad is split along the diagonal from a to c.
  Result quad(D3DLVERTEX a, D3DLVERTEX b, D3DLVERTEX c, D3DLVERTEX d) { return tris({a, b, c, a, c, d}); }
  bool rowFull(int y) {
    for (int x = 0; x < width; ++x)
      if (at(x, y) == 0) return false;
    return true;
  }
  bool rowEmpty(int y) {
    for (int x = 0; x < width; ++x)
      if (at(x, y) != 0) return false;
    return true;
  }
};

TEST(RasterNearPlane, AFloorRunningBehindTheEyeEndsAtTheNearPlane) {
  PerspectiveScene s;
  const float y = -0.52f;  // at the near plane (d = 1) the floor reaches row 40.64
  // The floor lands on row 24 + 16.64 / d: its far edge at depth 20 gives 24.83, so row 25 is the
  // first covered, and depth 1 gives 40.64, so row 40 is the last. The corners at depth -5 must be
  // clipped before the divide, which would otherwise throw them above the horizon.
  ASSERT_EQ(s.quad(lv(-30, y, -5, kRed), lv(-30, y, 20, kRed), lv(30, y, 20, kRed), lv(30, y, -5, kRed)),
            Result::Ok);
  for (int row = 0; row <= 24; ++row) EXPECT_TRUE(s.rowEmpty(row)) << row;
  for (int row = 25; row <= 40; ++row) EXPECT_TRUE(s.rowFull(row)) << row;
  for (int row = 41; row < 48; ++row) EXPECT_TRUE(s.rowEmpty(row)) << row;
}

TEST(RasterNearPlane, ATriangleWhollyBehindTheEyeDrawsNothing) {
  PerspectiveScene s;
  ASSERT_EQ(s.tris({lv(-1, -1, -2, kRed), lv(0, 1, -2, kRed), lv(1, -1, -0.5f, kRed)}), Result::Ok);
  EXPECT_EQ(s.countNot(0), 0);
  // A triangle removed whole by clipping must not be counted as drawn either.
  EXPECT_EQ(s.p.stats().triangles, 0u);
}

TEST(RasterFarPlane, CutsAWallWhereItPassesTheFarDistance) {
  PerspectiveScene s(50.0f);
  // Depth 50 + x / 2: the half with x < 0 is nearer than 50, from column 16 to column 31.
  ASSERT_EQ(s.quad(lv(-20, -100, 40, kRed), lv(-20, 100, 40, kRed), lv(20, 100, 60, kRed),
                   lv(20, -100, 60, kRed)),
            Result::Ok);
  for (int x = 0; x < 64; ++x) EXPECT_EQ(s.at(x, 24) == kRed565, x >= 16 && x < 32) << x;
  // Column 31 sees the wall at a depth of about 49.2, just short of the far plane, so its value is
  // near 65535.
  EXPECT_GT(s.zAt(31, 24), 65000);
}

TEST(RasterSkyDepth, NearerFacesCoverTheBackdropDrawnFirst) {
  // The backdrop sits at screen depth 0.9975: about 370 units away with near 1, far 5000.
  for (auto [depth, covers] : {std::pair{300.0f, true}, {450.0f, false}}) {
    PerspectiveScene s;
    ASSERT_EQ(s.rect(0, 0, 64, 48, 0.9975f, kGreen), Result::Ok);
    // The quad reaches 3.2 pixels either side of the centre at both depths, so (32, 24) is inside
    // it each time.
    float h = depth * 0.1f;
    ASSERT_EQ(s.quad(lv(-h, -h, depth, kRed), lv(-h, h, depth, kRed), lv(h, h, depth, kRed),
                     lv(h, -h, depth, kRed)),
              Result::Ok);
    EXPECT_EQ(s.at(32, 24) == kRed565, covers) << depth;
  }
}

}  // namespace
}  // namespace rastertest
