// Transforms and viewports: both description kinds mapped to pixels, the non-square mirror
// window, clip flags, the transform order, and transformVertices agreeing with drawing.
#include <cmath>

#include "raster_test.h"

namespace rastertest {
namespace {

// Wraps a single point and a single result as one-element ranges. A refused call is reported
// without stopping the test, and the caller then gets whatever is in out, which starts zeroed.
ScreenPoint mapOne(Pipeline& p, D3DVECTOR v) {
  ScreenPoint out{};
  EXPECT_EQ(p.transformVertices({&v, 1}, {&out, 1}), Result::Ok);
  return out;
}

struct MapCase {
  D3DVECTOR clip;  // with identity transforms, clip space is model space (w = 1)
  float sx, sy, sz;
};

// Suits only transforms that leave w at 1, because rhw is compared exactly with 1. The pixel
// tolerance is a thousandth and the depth tolerance a millionth, since depth spans only 0 to 1.
void expectMaps(Pipeline& p, const MapCase& c) {
  ScreenPoint s = mapOne(p, c.clip);
  EXPECT_NEAR(s.sx, c.sx, 1e-3) << c.clip.x << "," << c.clip.y;
  EXPECT_NEAR(s.sy, c.sy, 1e-3) << c.clip.x << "," << c.clip.y;
  EXPECT_NEAR(s.sz, c.sz, 1e-6);
  EXPECT_EQ(s.rhw, 1.0f);
}

TEST(RasterViewport2, FullScreenClipWindowCarriesTheAspectInY) {
  Pipeline p;
  ASSERT_TRUE(p.setViewport2(viewport2(0, 0, 640, 480)));
  // Both axes come out at 320 pixels per unit, with y pointing up: y = -0.375 gives 240 + 0.375 *
  // 320 = 360, and the top row is reached at 0.75, not at 1.
  for (const MapCase& c : {MapCase{{0, 0, 0.5f}, 320, 240, 0.5f}, MapCase{{1, 0.75f, 0}, 640, 0, 0},
                           MapCase{{-1, -0.75f, 1}, 0, 480, 1}, MapCase{{0.5f, -0.375f, 0.25f}, 480, 360, 0.25f}})
    expectMaps(p, c);
}

TEST(RasterViewport2, TheMirrorWindowIsNotSquare) {
  // 160 x 60 at (240, 10): x from -1 to 1, y from 0.375 down to -0.375.
  Pipeline p;
  // The clip window follows the shape of the rectangle: 60 / 160 = 0.375 is the top edge and twice
  // that the height. One unit is then 80 pixels, so the origin lands at 240 + 80 = 320 and 10 + 30
  // = 40.
  D3DVIEWPORT2 vp = viewport2(240, 10, 160, 60);
  EXPECT_FLOAT_EQ(vp.dvClipY, 0.375f);
  EXPECT_FLOAT_EQ(vp.dvClipHeight, 0.75f);
  ASSERT_TRUE(p.setViewport2(vp));
  for (const MapCase& c : {MapCase{{-1, 0.375f, 0}, 240, 10, 0}, MapCase{{1, -0.375f, 0}, 400, 70, 0},
                           MapCase{{0, 0, 0}, 320, 40, 0}})
    expectMaps(p, c);
}

TEST(RasterViewport1, ScalesFromTheCentreByTheDescription) {
  // The game's version-1 description of 640 x 480: scale x 640 x 0.384615, y 240, max 1.3, 1.
  Pipeline p;
  D3DVIEWPORT vp{44, 0, 0, 640, 480, 640 * 0.384615f, 240, 1.3f, 1.0f, 0, 1};
  ASSERT_TRUE(p.setViewport(vp));
  expectMaps(p, {{0, 0, 0.5f}, 320, 240, 0.5f});
  expectMaps(p, {{1, -1, 0}, 320 + 246.1536f, 480, 0});
  // The right-hand limit is the description's maximum of 1.3, not 1. These two points straddle it:
  // 1.3 * 246.15 is 320 pixels, exactly half the width.
  EXPECT_EQ(mapOne(p, {1.29f, 0, 0.5f}).clip, 0u);
  EXPECT_EQ(mapOne(p, {1.31f, 0, 0.5f}).clip, D3DCLIP_RIGHT);
}

TEST(RasterViewport, BadDescriptionsAreRefusedAndKeepTheOld) {
  Pipeline p;
  ASSERT_TRUE(p.setViewport2(viewport2(0, 0, 64, 48)));
  // The first entry has no pixel width. The other three start out valid and get one spoiled field
  // each, so every refusal has a single cause.
  D3DVIEWPORT2 bad[] = {viewport2(0, 0, 0, 48), viewport2(0, 0, 64, 48), viewport2(0, 0, 64, 48),
                        viewport2(0, 0, 64, 48)};
  bad[1].dvClipWidth = 0;
  bad[2].dvMaxZ = bad[2].dvMinZ;
  bad[3].dvClipX = std::nanf("");
  for (const D3DVIEWPORT2& vp : bad) EXPECT_FALSE(p.setViewport2(vp));
  // Here the x scale is 0 and the rest is usable.
  D3DVIEWPORT v1{44, 0, 0, 64, 48, 0, 24, 1.3f, 1, 0, 1};
  EXPECT_FALSE(p.setViewport(v1));
  // The centre still maps to (32, 24), so none of the refused calls replaced the viewport set at
  // the start.
  expectMaps(p, {{0, 0, 0.5f}, 32, 24, 0.5f});
}

struct FlagCase {
  D3DVECTOR clip;
  uint32_t flags;
};

class RasterClipFlags : public ::testing::TestWithParam<FlagCase> {};

// Compares the whole flag word, so a surplus flag fails as well as a missing one. With w = 1 the
// limits are 1 in x, 0.75 in y and 0 to 1 in z, which is why 0.76 is already above the top.
TEST_P(RasterClipFlags, NameThePlanesAPointLiesOutside) {
  Pipeline p;
  ASSERT_TRUE(p.setViewport2(viewport2(0, 0, 640, 480)));
  EXPECT_EQ(mapOne(p, GetParam().clip).clip, GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(Planes, RasterClipFlags,
                         ::testing::Values(FlagCase{{0, 0, 0.5f}, 0}, FlagCase{{-1.01f, 0, 0.5f}, D3DCLIP_LEFT},
                                           FlagCase{{1.01f, 0, 0.5f}, D3DCLIP_RIGHT},
                                           FlagCase{{0, 0.76f, 0.5f}, D3DCLIP_TOP},
                                           FlagCase{{0, -0.76f, 0.5f}, D3DCLIP_BOTTOM},
                                           FlagCase{{0, 0, -0.01f}, D3DCLIP_FRONT},
                                           FlagCase{{0, 0, 1.01f}, D3DCLIP_BACK},
                                           FlagCase{{2, 2, 2}, D3DCLIP_RIGHT | D3DCLIP_TOP | D3DCLIP_BACK}));

TEST(RasterClipFlags, APointBehindTheEyeIsFlaggedAndStaysFinite) {
  Pipeline p;
  ASSERT_TRUE(p.setViewport2(viewport2(0, 0, 640, 480)));
  ASSERT_TRUE(p.setTransform(D3DTRANSFORMSTATE_PROJECTION, projection(1, 5000)));
  // At z = 0 the projected w is 0, and at -10 it is negative, so a plain division by w would give
  // an infinite or mirrored position. Only the front bit is tested because other planes may be
  // flagged too.
  for (float z : {-10.0f, 0.0f}) {
    ScreenPoint s = mapOne(p, {3, 2, z});
    EXPECT_TRUE(s.clip & D3DCLIP_FRONT) << z;
    EXPECT_TRUE(std::isfinite(s.sx) && std::isfinite(s.sy) && std::isfinite(s.rhw)) << z;
  }
}

TEST(RasterProjection, MapsNearToZeroAndFarToOne) {
  Pipeline p;
  ASSERT_TRUE(p.setViewport2(viewport2(0, 0, 640, 480)));
  ASSERT_TRUE(p.setTransform(D3DTRANSFORMSTATE_PROJECTION, projection(1, 5000)));
  EXPECT_NEAR(mapOne(p, {0, 0, 1}).sz, 0.0f, 1e-6);
  EXPECT_NEAR(mapOne(p, {0, 0, 5000}).sz, 1.0f, 1e-5);
  // A quarter-turn field of view: 45 degrees to the side is the screen's edge.
  EXPECT_NEAR(mapOne(p, {10, 0, 10}).sx, 640.0f, 1e-3);
  // The projection's w is z times the sine of 45 degrees rather than z itself: at depth 10 it is
  // about 7.071, so rhw is about 0.1414.
  EXPECT_NEAR(mapOne(p, {0, 0, 10}).rhw, 1.0f / (10 * std::sin(0.7853982f)), 1e-6);
}

TEST(RasterTransforms, MultiplyAppliesTheNewMatrixFirst) {
  Pipeline p;
  ASSERT_TRUE(p.setViewport2(viewport2(0, 0, 64, 64)));  // x/w 1 lands 32 pixels right
  // Vectors are rows, so the translation sits in row 3. The opposite order would give (0.25 +
  // 0.25) * 2 = 1 and pixel 64 instead of 56, so the check tells the two apart.
  D3DMATRIX move = identity(), scale = identity();
  move.m[3][0] = 0.25f;
  scale.m[0][0] = 2.0f;
  ASSERT_TRUE(p.setTransform(D3DTRANSFORMSTATE_WORLD, move));
  ASSERT_TRUE(p.multiplyTransform(D3DTRANSFORMSTATE_WORLD, scale));
  // Scaled first, then moved: 0.25 -> 0.5 -> 0.75.
  EXPECT_NEAR(mapOne(p, {0.25f, 0, 0.5f}).sx, 32 + 0.75f * 32, 1e-4);
  // Neither 4 nor 0 names the world, view or projection matrix, which are 1 to 3.
  EXPECT_FALSE(p.setTransform(4, identity()));
  EXPECT_FALSE(p.multiplyTransform(0, identity()));
}

// The view must act after the world: turning first would leave the origin in place, and the move
// would then put it at (32, 24) instead of (24, 32).
TEST(RasterTransforms, WorldViewProjectionCompose) {
  Pipeline p;
  ASSERT_TRUE(p.setViewport2(viewport2(0, 0, 64, 64)));
  D3DMATRIX world = identity(), view = identity();
  world.m[3][1] = 0.25f;  // up a quarter
  view.m[0][0] = view.m[1][1] = 0, view.m[0][1] = 1, view.m[1][0] = -1;  // a quarter turn about z
  ASSERT_TRUE(p.setTransform(D3DTRANSFORMSTATE_WORLD, world));
  ASSERT_TRUE(p.setTransform(D3DTRANSFORMSTATE_VIEW, view));
  // (0, 0.25) turned to (-0.25, 0): left of centre.
  ScreenPoint s = mapOne(p, {0, 0, 0.5f});
  EXPECT_NEAR(s.sx, 32 - 8, 1e-4);
  EXPECT_NEAR(s.sy, 32, 1e-4);
}

TEST(RasterTransformVertices, AgreesWithTheDrawnPixelAndDepth) {
  Scene s(160, 120);
  ASSERT_TRUE(s.p.setTransform(D3DTRANSFORMSTATE_PROJECTION, projection(1, 5000)));
  D3DMATRIX view = identity();
  float a = 0.3f;
  view.m[0][0] = std::cos(a), view.m[0][2] = -std::sin(a), view.m[2][0] = std::sin(a), view.m[2][2] = std::cos(a);
  view.m[3][0] = 1.5f, view.m[3][2] = 4.0f;
  ASSERT_TRUE(s.p.setTransform(D3DTRANSFORMSTATE_VIEW, view));
  // The second draw below lands at the depth the first one stored, so the depth test has to let
  // equal values through.
  s.state(D3DRENDERSTATE_ZFUNC, D3DCMP_ALWAYS);
  int seen = 0;
  for (uint32_t i = 0; i < 60; ++i) {
    D3DVECTOR v{40 * jitter(i), 30 * jitter(i + 100), 50 + 40 * jitter(i + 200)};
    ScreenPoint sp = mapOne(s.p, v);
    // A point outside the view draws no pixel to compare with.
    if (sp.clip) continue;
    ++seen;
    D3DLVERTEX pt = lv(v.x, v.y, v.z, 0xFFFFFFFF);
    s.fill(0);
    ASSERT_EQ(s.p.drawPrimitive(D3DPT_POINTLIST, D3DVT_LVERTEX, &pt, 1), Result::Ok);
    // Pixel centres lie on whole coordinates, so a point goes to the nearest one: 10.4 to 10, and
    // 10.5 to 11.
    int x = int(std::floor(sp.sx + 0.5f)), y = int(std::floor(sp.sy + 0.5f));
    ASSERT_EQ(s.at(x, y), 0xFFFF) << i;
    // Stored depth is cut down, not rounded: 0.5 * 65535 = 32767.5 is kept as 32767.
    EXPECT_EQ(s.zAt(x, y), uint16_t(sp.sz * 65535.0f)) << i;
    // Clearing the expected pixel lets the count prove that no other was touched, and it also
    // makes the next draw write the pixel again to pass.
    s.color[size_t(y) * s.width + x] = 0;
    ASSERT_EQ(s.countNot(0), 0) << i;  // and nothing else
    // The same point handed over pre-transformed, as the lens flares do, lands there too.
    D3DTLVERTEX t = tl(sp.sx, sp.sy, sp.sz, 0xFFFFFFFF, 0, 0, sp.rhw);
    ASSERT_EQ(s.p.drawPrimitive(D3DPT_POINTLIST, D3DVT_TLVERTEX, &t, 1), Result::Ok);
    EXPECT_EQ(s.at(x, y), 0xFFFF) << i;
  }
  // Keeps the test from passing on skipped points alone: more than 40 of the 60 must have been
  // drawn and compared.
  EXPECT_GT(seen, 40);
}

// Two points with room for one result must be refused as a whole by the return value, not reported
// as a partial success.
TEST(RasterTransformVertices, RefusesAShortOutput) {
  Pipeline p;
  D3DVECTOR in[2] = {};
  ScreenPoint out[1];
  EXPECT_EQ(p.transformVertices(in, out), Result::BadArgument);
}

}  // namespace
}  // namespace rastertest
