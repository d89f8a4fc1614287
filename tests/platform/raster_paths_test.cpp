// The sets of pixel loops: the AVX2 loops (two rows at a time) and their AVX-512 build must
// leave the colour and depth buffers exactly as the SSE2 baseline does, for every state the
// loops branch on.
#include <tuple>
#include <utility>

#include "raster_test.h"

namespace rastertest {
namespace {

using States = std::vector<std::pair<uint32_t, uint32_t>>;

// One render setup, drawn once by the baseline loops and once by a wide set. The states are
// applied in list order after the texture is bound, so a later entry for the same state wins.
struct PathCase {
  const char* name;
  Format fmt;
  int texW, texH;  // 0: no texture
  States states;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// A target with odd sides, so rows end inside groups of four and the last pass has one row.
struct PathScene : Scene {
  // Both texel vectors are filled whatever the format, and tex then points into one of them and
  // into palette. None of the three may be resized, nor the scene moved, once the lookup holds the
  // address of tex.
  std::vector<uint8_t> t8;
  std::vector<uint16_t> t16;
  std::vector<uint32_t> palette = std::vector<uint32_t>(256);
  Texture tex;

  PathScene(const PathCase& c, Loops loops) : Scene(61, 37) {
    for (int i = 0; i < 256; ++i) palette[i] = (uint32_t(i) * 0x9E3779B1u) & 0xFFFFFF;
    for (int i = 0; i < c.texW * c.texH; ++i) {
      uint32_t v = uint32_t(i) * 2654435761u >> 7;
      t8.push_back(i % 5 == 0 ? 0 : uint8_t(v));  // every fifth texel keyed
      t16.push_back(i % 5 == 0 ? 0 : uint16_t(v));
    }
    // The cast gives both arms of the conditional one pointer type, since uint8_t* and uint16_t*
    // have none in common.
    tex = {c.fmt, c.texW, c.texH, c.texW, c.fmt == Format::Pal8 ? static_cast<const void*>(t8.data()) : t16.data(),
           palette.data(), true};
    // The lookup ignores the handle and returns tex for whatever is asked. It has to be installed
    // before the texture handle is set, because setting a nonzero handle resolves it at once and
    // fails without a lookup.
    p.setTextureLookup([](void* t, uint32_t) { return static_cast<const Texture*>(t); }, &tex);
    if (c.texW) state(D3DRENDERSTATE_TEXTUREHANDLE, 1);
    for (auto [rs, value] : c.states) state(rs, value);
    // Uneven starting colours and depths make blending and the depth test depend on what was there
    // before. They derive from the index alone, so the two scenes of a test start out identical.
    for (size_t i = 0; i < color.size(); ++i) color[i] = uint16_t(i * 7919u);
    // The remainder is taken before the addition, so depths run from 30000 to 49999 and fit in 16
    // bits: index 1000 gives 31000 % 20000 = 11000, hence 41000.
    for (size_t i = 0; i < z.size(); ++i) z[i] = uint16_t(30000 + i * 31u % 20000);
    // Kept rather than asserted, so that the test can skip a set of loops the processor lacks.
    available = useLoops(p, loops);
  }
  bool available;
};

// Overlapping triangles of every size, from slivers to ones past the target, with varying
// depth, 1/w, colours, alpha, specular and texture coordinates beyond one repeat.
std::vector<D3DTLVERTEX> triangles() {
  std::vector<D3DTLVERTEX> v;
  for (uint32_t i = 0; i < 150 * 3; ++i) {
    // The size is chosen per vertex, not per triangle, so one triangle mixes them: vertices 0, 1,
    // 2 get 90, 30, 30 and vertices 3, 4, 5 get 6, 30, 30. The test for 7 comes first, so vertex
    // 21 gets 90 although 3 divides it too.
    float size = i % 7 == 0 ? 90.0f : i % 3 == 0 ? 6.0f : 30.0f;
    float x = 30 + size * jitter(i * 5), y = 18 + size * jitter(i * 5 + 1);
    float rhw = 0.2f + (jitter(i * 5 + 2) + 0.5f);
    // Callers pass k from 3 to 9 and vertices are 11 apart, so no two colour bytes come from the
    // same jitter argument.
    auto byte = [&](uint32_t k) { return uint32_t((jitter(i * 11 + k) + 0.5f) * 255.0f); };
    D3DCOLOR c = byte(3) << 24 | byte(4) << 16 | byte(5) << 8 | byte(6);
    D3DCOLOR s = byte(7) << 16 | byte(8) << 8 | byte(9);
    v.push_back(tl(x, y, 0.5f + jitter(i * 5 + 3), c, 3.0f * jitter(i * 5 + 4), 2.0f * jitter(i), rhw, s));
  }
  return v;
}

class RasterPaths : public ::testing::TestWithParam<std::tuple<PathCase, Loops>> {};

TEST_P(RasterPaths, WideLoopsDrawWhatTheBaselineDraws) {
  const auto& [c, loops] = GetParam();
  PathScene base(c, Loops::Sse2), wide(c, loops);
  if (!wide.available) GTEST_SKIP() << "no " << loopsName(loops) << " on this processor";
  const std::vector<D3DTLVERTEX> v = triangles();
  ASSERT_EQ(base.tris(v), Result::Ok);
  ASSERT_EQ(wide.tris(v), Result::Ok);
  // Equal buffers would prove nothing if little had been drawn. The target has 61 * 37 = 2257
  // pixels, so more than 5000 also means that pixels were drawn over several times.
  EXPECT_GT(base.p.stats().pixels, 5000u);
  // The loop below reads the vectors directly, so the wide pipeline is flushed first and must
  // report no failure.
  ASSERT_EQ(wide.p.flush(), Result::Ok);
  // The first difference ends the test, with the index turned back into a position by the width of
  // 61: index 130 is reported as 8,2.
  for (size_t i = 0; i < base.color.size(); ++i) {
    ASSERT_EQ(base.color[i], wide.color[i]) << "pixel " << i % 61 << "," << i / 61;
    ASSERT_EQ(base.z[i], wide.z[i]) << "depth " << i % 61 << "," << i / 61;
  }
}

const States kAlphaBlend = {{D3DRENDERSTATE_ALPHABLENDENABLE, 1},
                            {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA},
                            {D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA}};

// Takes a by value, so kAlphaBlend itself stays as it is. The entries of b go last and therefore
// override equal states in a.
States with(States a, const States& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Combine pairs each of the 13 setups with both wide sets, which makes 26 tests.
INSTANTIATE_TEST_SUITE_P(
    States, RasterPaths,
    ::testing::Combine(::testing::Values(
        PathCase{"Untextured", Format::Pal8, 0, 0, {}},
        PathCase{"FlatNoPerspective", Format::Pal8, 8, 8,
                 {{D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT}, {D3DRENDERSTATE_TEXTUREPERSPECTIVE, 0}}},
        PathCase{"Pal8Bilinear", Format::Pal8, 16, 8, {{D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR}}},
        PathCase{"Rgb565Nearest", Format::Rgb565, 8, 16, {}},
        PathCase{"Argb1555BilinearBlended", Format::Argb1555, 8, 8,
                 with(kAlphaBlend, {{D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR}})},
        PathCase{"KeyedBilinearSides5x3", Format::Pal8, 5, 3,
                 {{D3DRENDERSTATE_COLORKEYENABLE, 1}, {D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR}}},
        PathCase{"KeyedNearestBlended", Format::Rgb565, 8, 8, with(kAlphaBlend, {{D3DRENDERSTATE_COLORKEYENABLE, 1}})},
        PathCase{"FogSpecularAlphaTest", Format::Pal8, 8, 8,
                 {{D3DRENDERSTATE_FOGENABLE, 1},
                  {D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_EXP},
                  {D3DRENDERSTATE_FOGTABLEDENSITY, 0x3F000000},  // 0.5
                  {D3DRENDERSTATE_FOGCOLOR, 0x00806040},
                  {D3DRENDERSTATE_SPECULARENABLE, 1},
                  {D3DRENDERSTATE_ALPHATESTENABLE, 1},
                  {D3DRENDERSTATE_ALPHAFUNC, D3DCMP_GREATER},
                  {D3DRENDERSTATE_ALPHAREF, 100}}},
        PathCase{"AddBlendDepthGreaterBias", Format::Pal8, 0, 0,
                 {{D3DRENDERSTATE_ALPHABLENDENABLE, 1},
                  {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA},
                  {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE},
                  {D3DRENDERSTATE_ZFUNC, D3DCMP_GREATER},
                  {D3DRENDERSTATE_ZBIAS, 3}}},
        PathCase{"DarkenNoDepthWrite", Format::Argb1555, 8, 8,
                 {{D3DRENDERSTATE_ALPHABLENDENABLE, 1},
                  {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ZERO},
                  {D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCCOLOR},
                  {D3DRENDERSTATE_ZWRITEENABLE, 0}}},
        PathCase{"GenericBlendDecalAlpha", Format::Argb1555, 8, 8,
                 {{D3DRENDERSTATE_ALPHABLENDENABLE, 1},
                  {D3DRENDERSTATE_SRCBLEND, D3DBLEND_DESTCOLOR},
                  {D3DRENDERSTATE_DESTBLEND, D3DBLEND_SRCCOLOR},
                  {D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECALALPHA}}},
        PathCase{"TextureAddNoDepth", Format::Rgb565, 4, 4,
                 {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_ADD}, {D3DRENDERSTATE_ZENABLE, 0}}},
        PathCase{"DecalLinesAndPoints", Format::Pal8, 8, 8,
                 {{D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL}, {D3DRENDERSTATE_FILLMODE, D3DFILL_WIREFRAME}}}),
                       ::testing::Values(Loops::Avx2, Loops::Avx512)),
    [](const auto& info) {
      // Test names must be unique, so the loops' name is appended to the setup's name.
      return std::string(std::get<0>(info.param).name) + loopsName(std::get<1>(info.param));
    });

}  // namespace
}  // namespace rastertest
