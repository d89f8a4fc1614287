// Coverage: the shared fill rule, rectangles, points, lines, culling, fill and shade modes,
// and the exact-colour rule.
#include <algorithm>

#include "raster_test.h"

namespace rastertest {
namespace {

// A lattice of (cols + 1) x (rows + 1) points over [x0, x1] x [y0, y1], interior points moved
// by up to `wobble` pixels, each cell cut into two triangles along alternating diagonals and
// with alternating winding.
std::vector<D3DTLVERTEX> latticeMesh(float x0, float y0, float x1, float y1, int cols, int rows,
                                     float wobble, D3DCOLOR c) {
  auto pt = [&](int i, int j) {
    float x = x0 + (x1 - x0) * float(i) / float(cols), y = y0 + (y1 - y0) * float(j) / float(rows);
    // Points on the outline stay put, so the mesh still fills exactly the given rectangle and its
    // area can be counted.
    if (i > 0 && i < cols && j > 0 && j < rows) {
      // The offset is keyed by the point's own indices, because up to four cells compute the same
      // corner separately. They must all get the same position, or the mesh would tear.
      x += wobble * jitter(uint32_t(i * 977 + j * 131));
      y += wobble * jitter(uint32_t(i * 313 + j * 719 + 7));
    }
    return tl(x, y, 0.5f, c);
  };
  std::vector<D3DTLVERTEX> v;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      D3DTLVERTEX a = pt(i, j), b = pt(i + 1, j), d = pt(i, j + 1), e = pt(i + 1, j + 1);
      // Odd cells are cut from a to e and even ones from b to d, so shared edges meet in varied
      // directions.
      bool flip = (i + j) % 2;
      std::vector<D3DTLVERTEX> t = flip ? std::vector{a, b, e, a, e, d} : std::vector{a, b, d, b, e, d};
      if (i % 3 == 0) std::swap(t[1], t[2]), std::swap(t[4], t[5]);  // the other winding
      v.insert(v.end(), t.begin(), t.end());
    }
  return v;
}

struct LatticeCase {
  const char* name;
  float x0, y0, x1, y1;
  int cols, rows;
  float wobble;
};

class RasterFillRule : public ::testing::TestWithParam<LatticeCase> {};

TEST_P(RasterFillRule, AdditiveMeshCoversEveryPixelOnce) {
  const LatticeCase& c = GetParam();
  Scene s;
  s.countCoverage();
  ASSERT_EQ(s.tris(latticeMesh(c.x0, c.y0, c.x1, c.y1, c.cols, c.rows, c.wobble, Scene::kCoverColour)),
            Result::Ok);
  // Each covering triangle adds one step of blue. A pixel hit once reads 8, a gap leaves 0 and a
  // doubled edge reads more, so either error lowers the count.
  EXPECT_EQ(s.count(rgb565(0, 0, 8)), s.width * s.height);
}

// Each rectangle contains the pixel centres 0..63 by 0..47, since the test expects the whole
// target to be covered.
INSTANTIATE_TEST_SUITE_P(
    Lattices, RasterFillRule,
    ::testing::Values(
        // Vertices on pixel centres, on half pixels and scattered; meshes past the edges, and
        // a few huge cells reaching far past the screen, whose edge set-up meets large values.
        LatticeCase{"Centres", 0, 0, 64, 48, 16, 12, 0.0f},
        LatticeCase{"HalfPixels", -0.5f, -0.5f, 63.5f, 47.5f, 32, 24, 0.0f},
        LatticeCase{"Scattered", -3.3f, -2.7f, 66.1f, 51.4f, 23, 17, 2.0f},
        LatticeCase{"Slivers", -1.0f, -1.0f, 65.0f, 49.0f, 61, 3, 0.9f},
        LatticeCase{"FarPastTheScreen", -30000.3f, -20000.7f, 30064.1f, 20048.9f, 3, 2, 3000.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RasterFillRule, ClippedMeshMeetsAtTheClipEdges) {
  // A transformed mesh reaching well past the clip window: clipping adds vertices on shared
  // edges, which must still meet exactly.
  Scene s;
  s.countCoverage();
  std::vector<D3DLVERTEX> v;
  const int n = 9;
  auto pt = [&](int i, int j) {
    // The comparison yields 0 or 1 and cancels the offset in the first and last columns, as the
    // next line does for rows, so the outline stays beyond the window.
    float x = -1.7f + 3.4f * float(i) / n + 0.15f * jitter(uint32_t(i * 31 + j)) * (i % n != 0);
    float y = -1.3f + 2.6f * float(j) / n + 0.15f * jitter(uint32_t(j * 37 + i)) * (j % n != 0);
    return lv(x, y, 0.5f, Scene::kCoverColour);
  };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      D3DLVERTEX a = pt(i, j), b = pt(i + 1, j), d = pt(i, j + 1), e = pt(i + 1, j + 1);
      for (const D3DLVERTEX& q : {a, b, e, a, e, d}) v.push_back(q);
    }
  ASSERT_EQ(s.tris(v), Result::Ok);
  // Two triangles that share a clipped edge must arrive at the same new vertex; a difference in
  // rounding would leave gaps or doubled pixels along it.
  EXPECT_EQ(s.count(rgb565(0, 0, 8)), s.width * s.height);
}

struct RectCase {
  float x0, y0, x1, y1;
  int px0, py0, px1, py1;  // the pixels covered: [px0, px1) x [py0, py1)
};

class RasterRectCoverage : public ::testing::TestWithParam<RectCase> {};

TEST_P(RasterRectCoverage, CoversTheHalfOpenPixelRange) {
  const RectCase& c = GetParam();
  Scene s;
  ASSERT_EQ(s.rect(c.x0, c.y0, c.x1, c.y1, 0, 0xFFFFFFFF), Result::Ok);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      bool in = x >= c.px0 && x < c.px1 && y >= c.py0 && y < c.py1;
      ASSERT_EQ(s.at(x, y), in ? 0xFFFF : 0) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Rects, RasterRectCoverage,
                         ::testing::Values(RectCase{10, 20, 30, 25, 10, 20, 30, 25},
                                           RectCase{10.5f, 20.5f, 30.5f, 25.5f, 11, 21, 31, 26},
                                           RectCase{10.4f, 2.6f, 11.6f, 3.4f, 11, 3, 12, 4},
                                           RectCase{-5, -5, 70, 60, 0, 0, 64, 48},
                                           RectCase{10.2f, 5, 10.9f, 9, 0, 0, 0, 0}));

TEST(RasterScissor, MirrorViewportKeepsDrawingInsideItsRectangle) {
  Scene s(640, 480);
  ASSERT_TRUE(s.p.setViewport2(viewport2(240, 10, 160, 60)));
  // The white rectangle is at depth 0 and the red quad at 0.5, so with the depth test on the red
  // one could be hidden.
  s.state(D3DRENDERSTATE_ZENABLE, 0);
  ASSERT_EQ(s.rect(-100, -100, 800, 600, 0, 0xFFFFFFFF), Result::Ok);
  ASSERT_EQ(s.tris({lv(-2, -2, 0.5f, 0xFFFF0000), lv(-2, 2, 0.5f, 0xFFFF0000),
                    lv(2, 2, 0.5f, 0xFFFF0000), lv(-2, -2, 0.5f, 0xFFFF0000),
                    lv(2, 2, 0.5f, 0xFFFF0000), lv(2, -2, 0.5f, 0xFFFF0000)}),
            Result::Ok);
  // The viewport spans columns 240 to 399 and rows 10 to 69. Red fills it completely, and the
  // black pixels checked just outside show that the screen-space rectangle was cut as well.
  EXPECT_EQ(s.count(0xF800), 160 * 60);
  EXPECT_EQ(s.at(240, 10), 0xF800);
  EXPECT_EQ(s.at(399, 69), 0xF800);
  EXPECT_EQ(s.at(239, 10), 0);
  EXPECT_EQ(s.at(400, 69), 0);
  EXPECT_EQ(s.at(320, 70), 0);
}

struct PointCase {
  float x, y;
  int px, py;  // -1: not drawn
};

class RasterPoints : public ::testing::TestWithParam<PointCase> {};

TEST_P(RasterPoints, LightTheNearestPixel) {
  const PointCase& c = GetParam();
  Scene s;
  D3DTLVERTEX v = tl(c.x, c.y, 0.5f, 0xFFFFFFFF);
  ASSERT_EQ(s.p.drawPrimitive(D3DPT_POINTLIST, D3DVT_TLVERTEX, &v, 1), Result::Ok);
  if (c.px < 0) {
    EXPECT_EQ(s.countNot(0), 0);
  } else {
    EXPECT_EQ(s.countNot(0), 1);
    EXPECT_EQ(s.at(c.px, c.py), 0xFFFF);
  }
}

// The nearest pixel is floor(x + 0.5), so a half goes up: 10.5 lights column 11 and 19.5 row 20.
// By the same rule 47.5 becomes row 48 and -0.6 column -1, both off the target.
INSTANTIATE_TEST_SUITE_P(Positions, RasterPoints,
                         ::testing::Values(PointCase{10, 20, 10, 20}, PointCase{0, 0, 0, 0},
                                           PointCase{63, 47, 63, 47}, PointCase{10.49f, 20.2f, 10, 20},
                                           PointCase{10.5f, 19.5f, 11, 20}, PointCase{64, 5, -1, -1},
                                           PointCase{-0.6f, 5, -1, -1}, PointCase{5, 47.5f, -1, -1}));

TEST(RasterLines, DrawBothEndsAndEveryStepBetween) {
  Scene s;
  std::vector<D3DTLVERTEX> v = {tl(2, 3, 0, 0xFFFFFFFF), tl(12, 8, 0, 0xFFFFFFFF),
                                tl(30, 40, 0, 0xFFFFFFFF), tl(30, 30, 0, 0xFFFFFFFF)};
  ASSERT_EQ(s.p.drawPrimitive(D3DPT_LINELIST, D3DVT_TLVERTEX, v.data(), 4), Result::Ok);
  // A line lights one pixel per step of its longer axis, plus the starting one: 10 steps make 11
  // pixels for both lines. Half way along the first, y is 5.5 and rounds to row 6. The second runs
  // upward, so direction must not matter.
  EXPECT_EQ(s.countNot(0), 11 + 11);
  for (auto [x, y] : {std::pair{2, 3}, {12, 8}, {7, 6}, {30, 40}, {30, 30}, {30, 35}})
    EXPECT_EQ(s.at(x, y), 0xFFFF) << x << "," << y;
}

struct CullCase {
  uint32_t mode;
  bool clockwise;  // as seen on the screen
  bool drawn;
};

class RasterCulling : public ::testing::TestWithParam<CullCase> {};

TEST_P(RasterCulling, DropsTheFacesOfTheChosenWinding) {
  const CullCase& c = GetParam();
  Scene s;
  s.state(D3DRENDERSTATE_CULLMODE, c.mode);
  // Screen: (10, 10) -> (40, 10) -> (10, 40) runs clockwise (y grows downward).
  std::vector<D3DTLVERTEX> t = {tl(10, 10, 0, 0xFFFFFFFF), tl(40, 10, 0, 0xFFFFFFFF),
                                tl(10, 40, 0, 0xFFFFFFFF)};
  // Swapping two vertices reverses the winding and keeps the shape, so the same pixels can be
  // tested in both cases.
  if (!c.clockwise) std::swap(t[1], t[2]);
  ASSERT_EQ(s.tris(t), Result::Ok);
  // The same through the transform: clip-space y points up, so this runs clockwise on screen.
  std::vector<D3DLVERTEX> m = {lv(0.1f, 0.1f, 0.5f, 0xFFFFFFFF), lv(0.5f, -0.2f, 0.5f, 0xFFFFFFFF),
                               lv(0.1f, -0.4f, 0.5f, 0xFFFFFFFF)};
  if (!c.clockwise) std::swap(m[1], m[2]);
  ASSERT_EQ(s.tris(m), Result::Ok);
  // Each sampled pixel lies in just one of the two triangles, so the screen-space and transformed
  // paths are checked separately.
  EXPECT_EQ(s.at(15, 15) == 0xFFFF, c.drawn);
  EXPECT_EQ(s.at(44, 28) == 0xFFFF, c.drawn);  // inside the transformed one
}

INSTANTIATE_TEST_SUITE_P(Modes, RasterCulling,
                         ::testing::Values(CullCase{D3DCULL_CCW, true, true},
                                           CullCase{D3DCULL_CCW, false, false},
                                           CullCase{D3DCULL_CW, true, false},
                                           CullCase{D3DCULL_CW, false, true},
                                           CullCase{D3DCULL_NONE, true, true},
                                           CullCase{D3DCULL_NONE, false, true}));

// Colours that truncate differently in each field.
constexpr D3DCOLOR kExactColours[] = {0xFF000000, 0xFFFFFFFF, 0xFF808080, 0xFFF8FCF8, 0xFF07030F,
                                      0x00FF00FF, 0xFF123456, 0xFFFEFDFC};

class RasterExactColour : public ::testing::TestWithParam<D3DCOLOR> {};

TEST_P(RasterExactColour, LandsAsTheDisplayTruncatesIt) {
  for (uint32_t shade : {D3DSHADE_FLAT, D3DSHADE_GOURAUD}) {
    Scene s;
    // The fill matches none of the expected colours. Without it, undrawn pixels could pass for the
    // black case.
    s.fill(0x1234);
    s.state(D3DRENDERSTATE_SHADEMODE, shade);
    D3DCOLOR c = GetParam();
    ASSERT_EQ(s.tris({lv(-1, 1, 0.5f, c), lv(1, 1, 0.5f, c), lv(1, -1, 0.5f, c), lv(-1, 1, 0.5f, c),
                      lv(1, -1, 0.5f, c), lv(-1, -1, 0.5f, c)}),
              Result::Ok);
    // Interpolating between equal colours must return them unchanged: a 0xF8 that slipped to 0xF7
    // would truncate to field 30 instead of 31.
    EXPECT_EQ(s.count(rgb565(c)), s.width * s.height) << std::hex << c;
  }
}

INSTANTIATE_TEST_SUITE_P(Colours, RasterExactColour, ::testing::ValuesIn(kExactColours));

TEST(RasterShading, GouraudBlendsAndFlatTakesTheFirstVertex) {
  const D3DCOLOR red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF;
  std::vector<D3DTLVERTEX> tri = {tl(0, 0, 0, red), tl(60, 0, 0, green), tl(0, 45, 0, blue)};
  Scene gouraud;
  ASSERT_EQ(gouraud.tris(tri), Result::Ok);
  EXPECT_EQ(gouraud.at(0, 0), rgb565(255, 0, 0));
  EXPECT_EQ(gouraud.at(30, 0), rgb565(127, 127, 0));  // half way along the top edge
  // One row above the blue corner, blue is 255 * 44 / 45 = 249. The red that remains, about 5, is
  // below one step of its field and truncates to 0.
  EXPECT_EQ(gouraud.at(0, 44), rgb565(0, 0, 249));

  Scene flat;
  flat.state(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
  ASSERT_EQ(flat.tris(tri), Result::Ok);
  // The counts match only if no lit pixel has another colour.
  EXPECT_EQ(flat.count(rgb565(255, 0, 0)), flat.countNot(0));
  // In a fan each triangle takes the colour of its second vertex.
  Scene fan;
  fan.state(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
  ASSERT_EQ(fan.tris({tl(0, 0, 0, red), tl(60, 0, 0, green), tl(60, 45, 0, blue), tl(0, 45, 0, red)},
                     D3DPT_TRIANGLEFAN),
            Result::Ok);
  // The fan is split along the diagonal from the first to the third vertex. This pixel is in the
  // upper triangle, whose second vertex is green; the next one is in the lower, where it is blue.
  EXPECT_EQ(fan.at(50, 5), rgb565(0, 255, 0));
  EXPECT_EQ(fan.at(5, 40), rgb565(0, 0, 255));
}

TEST(RasterFillMode, WireframeDrawsEdgesAndPointDrawsCorners) {
  std::vector<D3DTLVERTEX> tri = {tl(4, 4, 0, 0xFFFFFFFF), tl(40, 4, 0, 0xFFFFFFFF),
                                  tl(4, 40, 0, 0xFFFFFFFF)};
  Scene wire;
  wire.state(D3DRENDERSTATE_FILLMODE, D3DFILL_WIREFRAME);
  ASSERT_EQ(wire.tris(tri), Result::Ok);
  EXPECT_EQ(wire.at(4, 4), 0xFFFF);
  EXPECT_EQ(wire.at(20, 4), 0xFFFF);
  EXPECT_EQ(wire.at(4, 30), 0xFFFF);
  EXPECT_EQ(wire.at(22, 22), 0xFFFF);
  EXPECT_EQ(wire.at(10, 10), 0);
  // Each side has 37 pixels with both ends, the diagonal included, and the three corners are
  // shared: 3 * 37 - 3 = 108.
  EXPECT_EQ(wire.countNot(0), 36 * 3);

  Scene points;
  points.state(D3DRENDERSTATE_FILLMODE, D3DFILL_POINT);
  ASSERT_EQ(points.tris(tri), Result::Ok);
  EXPECT_EQ(points.countNot(0), 3);
  EXPECT_EQ(points.at(40, 4), 0xFFFF);
}

}  // namespace
}  // namespace rastertest
