// Render states by their Direct3D numbers, texture handles through the device's lookup,
// bad draw calls refused before anything is drawn, indexed drawing and the clear.
#include <bit>
#include <numeric>

#include "raster_test.h"

namespace rastertest {
namespace {

// Calls the pipeline's setters and draw functions with good and bad arguments, and checks each
// result against what can be observed afterwards: state fields, pixels, depths or counters. A
// refused render state leaves the sampled fields alone, whereas a refused texture handle also
// unbinds the current texture. Draw calls are checked as a whole before the first pixel, and they
// need a usable target and then a viewport. The last tests compare indexed with plain drawing and
// pin down the edges of the clear and the statistics.
struct BadValue {
  uint32_t state, value;
};

class RasterRefusedStates : public ::testing::TestWithParam<BadValue> {};

TEST_P(RasterRefusedStates, ChangeNothing) {
  Pipeline p;
  // This has to be a copy: a reference, like after below, would follow the change it is meant to
  // reveal.
  State before = p.state();
  EXPECT_FALSE(p.setRenderState(GetParam().state, GetParam().value));
  const State& after = p.state();
  EXPECT_EQ(after.zFunc, before.zFunc);
  EXPECT_EQ(after.cullMode, before.cullMode);
  EXPECT_EQ(after.fillMode, before.fillMode);
  EXPECT_EQ(after.zBias, before.zBias);
  EXPECT_EQ(after.srcBlend, before.srcBlend);
  EXPECT_EQ(after.fogTableStart, before.fogTableStart);
}

// Several values sit just outside their enumeration: comparison functions run from 1 to 8, so 0
// and 9 are tried. The two fog entries are float bit patterns, which must be finite.
INSTANTIATE_TEST_SUITE_P(
    Values, RasterRefusedStates,
    ::testing::Values(BadValue{0, 0}, BadValue{42, 0}, BadValue{51, 1}, BadValue{63, 0}, BadValue{96, 0},
                      BadValue{D3DRENDERSTATE_ZFUNC, 0}, BadValue{D3DRENDERSTATE_ZFUNC, 9},
                      BadValue{D3DRENDERSTATE_CULLMODE, 4}, BadValue{D3DRENDERSTATE_FILLMODE, 0},
                      BadValue{D3DRENDERSTATE_ZBIAS, 17}, BadValue{D3DRENDERSTATE_SRCBLEND, 14},
                      BadValue{D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_MIPNEAREST},
                      BadValue{D3DRENDERSTATE_FOGTABLESTART, 0x7FC00000},   // NaN
                      BadValue{D3DRENDERSTATE_FOGTABLESTART, 0x7F800000}));  // infinity

TEST(RasterRenderStates, TakeTheirValues) {
  Pipeline p;
  EXPECT_TRUE(p.setRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_GREATER));
  // Float states travel as the bits of the float in the 32-bit value, not as a converted integer.
  EXPECT_TRUE(p.setRenderState(D3DRENDERSTATE_FOGTABLEEND, std::bit_cast<uint32_t>(1000.0f)));
  // The top byte is dropped when the colour is stored, so 0xFF727272 reads back as 0x727272.
  EXPECT_TRUE(p.setRenderState(D3DRENDERSTATE_FOGCOLOR, 0xFF727272));
  EXPECT_TRUE(p.setRenderState(D3DRENDERSTATE_ZBIAS, 15));
  EXPECT_TRUE(p.setRenderState(D3DRENDERSTATE_BLENDENABLE, 1));
  EXPECT_EQ(p.state().zFunc, D3DCMP_GREATER);
  EXPECT_EQ(p.state().fogTableEnd, 1000.0f);
  EXPECT_EQ(p.state().fogColor, 0x727272u);
  EXPECT_EQ(p.state().zBias, 15u);
  EXPECT_TRUE(p.state().alphaBlendEnable);
  // States with no effect here are still accepted, as the game sends them.
  for (uint32_t rs : {uint32_t{D3DRENDERSTATE_ANTIALIAS}, uint32_t{D3DRENDERSTATE_DITHERENABLE},
                      uint32_t{D3DRENDERSTATE_PLANEMASK}, uint32_t{D3DRENDERSTATE_TEXTUREADDRESS},
                      D3DRENDERSTATE_STIPPLEPATTERN00 + 5u})
    EXPECT_TRUE(p.setRenderState(rs, 0xFFFFFFFF)) << rs;
}

TEST(RasterTextureHandle, GoesThroughTheDevicesLookup) {
  // The data and both textures are static so that the lookup can name them without a capture; a
  // lambda with captures would not convert to a function pointer.
  static const uint8_t texels[4] = {1, 2, 3, 4};
  static const uint32_t palette[256] = {};
  static const Texture good{Format::Pal8, 2, 2, 2, texels, palette, false};
  static const Texture bad{Format::Pal8, 2, 2, 2, nullptr, palette, false};
  Pipeline p;
  EXPECT_FALSE(p.setRenderState(D3DRENDERSTATE_TEXTUREHANDLE, 7));  // no lookup yet
  p.setTextureLookup(
      [](void*, uint32_t h) -> const Texture* { return h == 7 ? &good : h == 9 ? &bad : nullptr; }, nullptr);
  EXPECT_TRUE(p.setRenderState(D3DRENDERSTATE_TEXTUREHANDLE, 7));
  EXPECT_EQ(p.state().texture, &good);
  // The lookup knows no handle 8. The refusal also drops the texture bound by handle 7, so later
  // draws cannot go on using it.
  EXPECT_FALSE(p.setRenderState(D3DRENDERSTATE_TEXTUREHANDLE, 8));
  EXPECT_EQ(p.state().texture, nullptr);
  EXPECT_FALSE(p.setRenderState(D3DRENDERSTATE_TEXTUREHANDLE, 9));  // a texture without texels
  EXPECT_EQ(p.state().texture, nullptr);
  // Handle 0 means no texture and is accepted, although the lookup would return null for it as it
  // does for 8.
  EXPECT_TRUE(p.setRenderState(D3DRENDERSTATE_TEXTUREHANDLE, 0));
  EXPECT_EQ(p.state().textureHandle, 0u);
}

// Drawn as a fan this would paint a white square, so an untouched target shows that the call was
// refused.
const std::vector<D3DTLVERTEX> kQuad = {tl(2, 2, 0.5f, 0xFFFFFFFF), tl(30, 2, 0.5f, 0xFFFFFFFF),
                                        tl(30, 30, 0.5f, 0xFFFFFFFF), tl(2, 30, 0.5f, 0xFFFFFFFF)};

// The vertex count is passed on as given, whatever the size of kQuad, which has four vertices.
struct CallCase {
  const char* name;
  uint32_t primitive, vertexType, vertexCount;
  std::vector<uint16_t> indices;  // empty: not indexed
  Result expected;
};

class RasterBadCalls : public ::testing::TestWithParam<CallCase> {};

TEST_P(RasterBadCalls, AreRefusedAndDrawNothing) {
  const CallCase& c = GetParam();
  Scene s;
  Result r = c.indices.empty()
                 ? s.p.drawPrimitive(c.primitive, c.vertexType, kQuad.data(), c.vertexCount)
                 : s.p.drawIndexedPrimitive(c.primitive, c.vertexType, kQuad.data(), c.vertexCount,
                                            c.indices.data(), uint32_t(c.indices.size()));
  EXPECT_EQ(r, c.expected);
  EXPECT_EQ(s.countNot(0), 0);
}

// Counts must fill whole primitives: 4 vertices or indices leave one over in a triangle list, 3
// leave one over in a line list, and a fan needs at least 3.
INSTANTIATE_TEST_SUITE_P(
    Calls, RasterBadCalls,
    ::testing::Values(CallCase{"UnknownPrimitive", 0, D3DVT_TLVERTEX, 3, {}, Result::BadPrimitive},
                      CallCase{"Strip", D3DPT_TRIANGLESTRIP, D3DVT_TLVERTEX, 3, {}, Result::BadPrimitive},
                      CallCase{"UnknownVertexType", D3DPT_TRIANGLELIST, 4, 3, {}, Result::BadVertexType},
                      CallCase{"PartialTriangle", D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, 4, {}, Result::BadCount},
                      CallCase{"PartialLine", D3DPT_LINELIST, D3DVT_TLVERTEX, 3, {}, Result::BadCount},
                      CallCase{"ShortFan", D3DPT_TRIANGLEFAN, D3DVT_TLVERTEX, 2, {}, Result::BadCount},
                      // The first triangle is good, but the second names vertex 4 of 4.
                      CallCase{"IndexPastTheEnd", D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, 4, {0, 1, 2, 0, 2, 4},
                               Result::BadIndex},
                      CallCase{"PartialIndexedTriangle", D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, 4, {0, 1, 2, 3},
                               Result::BadCount}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RasterBadCalls, MissingArraysTargetOrViewport) {
  Scene s;
  uint16_t idx[3] = {0, 1, 2};
  EXPECT_EQ(s.p.drawPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, nullptr, 3), Result::BadArgument);
  EXPECT_EQ(s.p.drawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, kQuad.data(), 4, nullptr, 3),
            Result::BadArgument);
  // Only four vertices stand behind this count, so it has to be refused before the array is read.
  EXPECT_EQ(s.p.drawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, kQuad.data(), kMaxVertices + 1, idx, 3),
            Result::BadCount);
  // Zero vertices is a valid call that draws nothing, not a bad count.
  EXPECT_EQ(s.p.drawPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, kQuad.data(), 0), Result::Ok);
  Pipeline bare;
  // This pipeline has neither target nor viewport; the result shows that the target is checked
  // first.
  EXPECT_EQ(bare.drawPrimitive(D3DPT_TRIANGLEFAN, D3DVT_TLVERTEX, kQuad.data(), 4), Result::NoTarget);
  std::vector<uint16_t> colour(64 * 48);
  bare.setTarget({colour.data(), 32, nullptr, 0, 64, 48});  // a pitch shorter than a row
  EXPECT_EQ(bare.drawPrimitive(D3DPT_TRIANGLEFAN, D3DVT_TLVERTEX, kQuad.data(), 4), Result::NoTarget);
  // The depth buffer is optional: with a null one and a sufficient pitch the target passes, and
  // the missing viewport is reported instead.
  bare.setTarget({colour.data(), 64, nullptr, 0, 64, 48});
  EXPECT_EQ(bare.drawPrimitive(D3DPT_TRIANGLEFAN, D3DVT_TLVERTEX, kQuad.data(), 4), Result::NoViewport);
  D3DVECTOR point{};
  ScreenPoint out{};
  EXPECT_EQ(bare.transformVertices({&point, 1}, {&out, 1}), Result::NoViewport);
}

TEST(RasterIndexedDraw, MatchesTheSameTrianglesUnindexed) {
  // A fan of shaded triangles around a centre, once as an indexed list, once expanded.
  std::vector<D3DTLVERTEX> v = {tl(32, 24, 0.4f, 0xFFFFFFFF)};
  // Twelve steps of 30 degrees close the circle. The radii of 30 and 22 around (32, 24) keep the
  // rim inside the 64 by 48 target, and i * 20 reaches at most 220, so neither colour byte
  // overflows.
  for (int i = 0; i < 12; ++i) {
    float a = float(i) * 0.5235988f;
    v.push_back(tl(32 + 30 * std::cos(a), 24 + 22 * std::sin(a), 0.2f + 0.05f * float(i % 5),
                   0xFF000000u | uint32_t(i * 20) << 16 | uint32_t(255 - i * 20)));
  }
  std::vector<uint16_t> idx;
  std::vector<D3DTLVERTEX> expanded;
  // Builds the triangle of centre, rim vertex i and the next one. The remainder wraps the last
  // back to the first: i = 12 gives 0, 12, 1.
  for (uint16_t i = 1; i <= 12; ++i)
    for (uint16_t k : {uint16_t(0), i, uint16_t(i % 12 + 1)}) idx.push_back(k), expanded.push_back(v[k]);
  Scene indexed, plain;
  ASSERT_EQ(indexed.p.drawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, v.data(), uint32_t(v.size()),
                                           idx.data(), uint32_t(idx.size())),
            Result::Ok);
  ASSERT_EQ(plain.tris(expanded), Result::Ok);
  EXPECT_EQ(indexed.pixels(), plain.pixels());
  EXPECT_EQ(indexed.depths(), plain.depths());
  // Two blank scenes would also match. The twelve triangles cover about 12 * 0.5 * 30 * 22 * 0.5 =
  // 1980 pixels, so 1500 leaves room for the edges.
  EXPECT_GT(indexed.countNot(0), 1500);
}

TEST(RasterClear, FillsTheRectangleCutToTheTarget) {
  Scene s;
  // The rectangle is given by its corners, with right and bottom excluded: column 9 is filled and
  // 10 is not. The left edge is cut from -5 to 0 and the bottom from 60 to 48. Flag 1 clears
  // colour and 2 clears depth.
  s.p.clear(-5, 40, 10, 60, 1 | 2, 0xFFF8FCF8, 0.5f);
  EXPECT_EQ(s.at(0, 40), rgb565(0xF8, 0xFC, 0xF8));
  EXPECT_EQ(s.at(9, 47), rgb565(0xF8, 0xFC, 0xF8));
  // 0.5 * 65535 = 32767.5, and the fraction is dropped.
  EXPECT_EQ(s.zAt(9, 47), 32767);
  EXPECT_EQ(s.at(10, 47), 0);
  EXPECT_EQ(s.at(0, 39), 0);
  s.p.clear(0, 0, 64, 48, 2, 0xFFFFFFFF, 1.0f);  // depth only
  EXPECT_EQ(s.zAt(9, 47), 0xFFFF);
  EXPECT_EQ(s.at(20, 20), 0);
}

TEST(RasterStats, CountTrianglesAndCoveredPixels) {
  Scene s;
  ASSERT_EQ(s.rect(0, 0, 10, 10, 0.5f, 0xFFFFFFFF), Result::Ok);
  EXPECT_EQ(s.p.stats().triangles, 2u);
  // The rectangle's two triangles share a diagonal. Exactly 100 pixels for 10 by 10 means that
  // those along it are counted once, neither twice nor left out.
  EXPECT_EQ(s.p.stats().pixels, 100u);
  s.p.resetStats();
  EXPECT_EQ(s.p.stats().pixels, 0u);
}

}  // namespace
}  // namespace rastertest
