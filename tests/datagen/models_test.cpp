// The generated models and pages: every polygon a flat convex fan the reader can split, every
// model within the reader's limits at the size its slot gives, cars that differ and stand on
// their wheels, and the game's sprite rectangles painted on their pages.
#include "models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "carpages.h"
#include "index_map.h"
#include "texcanvas.h"
#include "visualswriter.h"

// Failures name the file of the slot.
void PrintTo(const VisualSlot& slot, std::ostream* os) { *os << slot.file; }

namespace {

// These three helpers give the geometry check below its edges, turns and distances. The order of
// arguments matters in two of them: sub points from b to a, and swapping the arguments of cross
// flips the sign of its result.
Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Empty when the polygon is flat, convex and not degenerate; else what is wrong.
std::string fanFault(const ObdNode& node, const ObdPolygon& p) {
  // The corners are indices into the node's positions, so the points are gathered once in fan
  // order and the rest of the check works on them alone.
  std::vector<Vec3> pts;
  for (const ObdCorner& c : p.corners) pts.push_back(node.positions[c.vertex]);
  // The normal is the sum of the turns at all corners, so it follows the polygon's own winding and
  // either winding passes. A unit square in the xy plane has four turns of (0, 0, 1), which sum to
  // (0, 0, 4) and normalise to (0, 0, 1).
  Vec3 n{0, 0, 0};
  const size_t k = pts.size();
  for (size_t i = 0; i < k; ++i) {
    const Vec3 c = cross(sub(pts[(i + 1) % k], pts[i]), sub(pts[(i + 2) % k], pts[(i + 1) % k]));
    n = {n.x + c.x, n.y + c.y, n.z + c.z};
  }
  const float len = std::sqrt(dot(n, n));
  // This must come before the division and before pts[0] is read. No corners at all leave the sum
  // at zero, and so do two corners or points on one line, so they all end here.
  if (len < 1e-6f) return "degenerate";
  n = {n.x / len, n.y / len, n.z / len};
  for (size_t i = 0; i < k; ++i) {
    // With n of unit length, the dot product is the corner's distance from the plane through the
    // first corner, in model units.
    if (std::fabs(dot(sub(pts[i], pts[0]), n)) > 1e-3f) return "not flat";
    const Vec3 turn = cross(sub(pts[(i + 1) % k], pts[i]), sub(pts[(i + 2) % k], pts[(i + 1) % k]));
    // A reflex corner turns against the summed normal and gives a negative product. Corners in
    // line with their neighbours give zero and are allowed.
    if (dot(turn, n) < -1e-6f) return "not convex";
  }
  return "";
}

// EXPECT rather than ASSERT lets one run report every bad polygon in the tree. The path grows with
// each level, so a message names the node as file/kid/grandkid.
void expectFans(const ObdNode& node, const std::string& where) {
  for (size_t i = 0; i < node.polygons.size(); ++i) {
    const std::string fault = fanFault(node, node.polygons[i]);
    EXPECT_TRUE(fault.empty()) << where << " polygon " << i << ": " << fault;
  }
  for (const ObdNode& kid : node.kids) expectFans(kid, where + "/" + kid.name);
}

std::vector<VisualSlot> allSlots() {
  std::vector<VisualSlot> slots;
  for (const VisualSet& s : visualSets()) slots.insert(slots.end(), s.slots.begin(), s.slots.end());
  return slots;
}

class GeneratedModel : public ::testing::TestWithParam<VisualSlot> {};

TEST_P(GeneratedModel, IsMadeOfFlatConvexFansWithinTheReadersLimits) {
  // Each case builds its model through its slot's own make function, and the slot also states how
  // many nodes the tree must have.
  const ModelFile m = GetParam().make();
  EXPECT_EQ(obdNodeCount(m.file.root), GetParam().nodes);
  // The written bytes are thrown away, as only the absence of an exception counts here.
  EXPECT_NO_THROW(writeObd(m.file));
  expectFans(m.file.root, GetParam().file);
  for (const std::string& page : m.file.pageMap) EXPECT_LE(page.size(), kObdPageNameMax);
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so "a-b.obd"
// becomes "a_b_obd". Names must also be unique, so two files of one list may not differ in
// punctuation alone. The cast is needed because isalnum is undefined for negative chars.
std::string slotName(const ::testing::TestParamInfo<VisualSlot>& info) {
  std::string name = info.param.file;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Sets, GeneratedModel, ::testing::ValuesIn(allSlots()), slotName);

using Extent = PointBox;

// Only the node's own positions count, neither its kids nor its matrix. A wheel's box is therefore
// in the wheel's own space, and the root's box leaves out bumpers and wheels.
Extent extentOf(const ObdNode& n) {
  Extent e;
  for (const Vec3& p : n.positions) e.add(p);
  return e;
}

TEST(CarModels, StandOnWheelsCentredOnTheirAxles) {
  for (int d = 0; d < kCarDesigns; ++d) {
    const ModelFile car = carModel(d, Conditions::Dry);
    const Extent body = extentOf(car.file.root);
    EXPECT_GT(body.hi.x - body.lo.x, 1.5f) << d;  // a car's width and length
    EXPECT_LT(body.hi.x - body.lo.x, 2.0f) << d;
    EXPECT_GT(body.hi.z - body.lo.z, 3.6f) << d;
    EXPECT_LT(body.hi.z - body.lo.z, 4.8f) << d;
    // The root itself is one of the kCarNodes, hence the minus one. The check is an ASSERT because
    // the lines below index the kids: 0 and 1 are the bumpers, 2 and up the wheels.
    ASSERT_EQ(car.file.root.kids.size(), size_t(kCarNodes - 1));
    for (int w = 2; w < kCarNodes - 1; ++w) {
      const Extent wheel = extentOf(car.file.root.kids[size_t(w)]);
      // The two ends of a centred box cancel out, as -0.3 and 0.3 do, so a sum near zero puts the
      // middle of the wheel on its origin.
      EXPECT_NEAR(wheel.lo.y + wheel.hi.y, 0.0f, 1e-4f) << d;  // turns about its own axle
      EXPECT_NEAR(wheel.lo.z + wheel.hi.z, 0.0f, 1e-4f) << d;
      EXPECT_NEAR(wheel.lo.x + wheel.hi.x, 0.0f, 1e-4f) << d;
      // The body clears the ground the wheels stand on.
      EXPECT_GT(body.lo.y, kWheelCentreY + wheel.lo.y) << d;
    }
    // The bumpers reach past the body at their own ends.
    EXPECT_LT(extentOf(car.file.root.kids[0]).lo.z, body.lo.z) << d;
    EXPECT_GT(extentOf(car.file.root.kids[1]).hi.z, body.hi.z) << d;
  }
}

TEST(CarModels, EveryDesignHasItsOwnShapeAndLivery) {
  // A set drops duplicates, so the sizes compared at the end reach kCarDesigns only if no two
  // designs match.
  std::set<std::vector<float>> shapes;
  std::set<std::pair<std::string, int>> liveries;
  for (int d = 0; d < kCarDesigns; ++d) {
    const Extent e = extentOf(carModel(d, Conditions::Dry).file.root);
    shapes.insert({e.hi.x, e.hi.y, e.lo.z, e.hi.z});
    // Designs may share a page as long as their side pictures start at different rows of it.
    liveries.insert({liveryPageOf(d), liveryOf(d).side.v0});
  }
  EXPECT_EQ(shapes.size(), size_t(kCarDesigns));
  EXPECT_EQ(liveries.size(), size_t(kCarDesigns));
}

TEST(CarModels, FarCarKeepsTheBodysExtent) {
  for (int d = 0; d < kRaceCarModels; ++d) {
    const Extent near = extentOf(raceCarModel(d, Conditions::Dry).file.root);
    const Extent far = extentOf(lowDetailCar(d, Conditions::Dry).file.root);
    EXPECT_FLOAT_EQ(near.hi.z, far.hi.z);
    EXPECT_FLOAT_EQ(near.lo.z, far.lo.z);
    EXPECT_NEAR(near.hi.x, far.hi.x, 0.08f);  // the near car's door mirrors stand out a little
  }
}

// ---- pages ----

TEST(TexQuantise, KeepsFewColoursExactlyAndClearTexelsAtZero) {
  TexCanvas c;
  c.fill(0, 0, 10, 10, {200, 10, 10, 255});
  c.fill(10, 0, 20, 10, {0, 0, 0, 255});
  const TexImage img = texQuantise(c);
  // The first row holds red in texels 0 to 9 and black in 10 to 19. Texel 256 * 20 is the start of
  // row 20, below both fills, and so still clear.
  const uint8_t red = img.texels[0], black = img.texels[10];
  EXPECT_NE(red, 0);
  EXPECT_NE(black, 0);  // opaque black is a colour, not the key
  EXPECT_EQ(img.palette[red], (TexRgb{200, 10, 10}));
  EXPECT_EQ(img.texels[256 * 20], 0);
}

TEST(TexQuantise, FitsManyColoursIntoTheOpaqueEntries) {
  TexCanvas c;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) c.set(x, y, {uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255});
  const TexImage img = texQuantise(c);
  std::set<uint8_t> used(img.texels.begin(), img.texels.end());
  // The canvas has 65,536 different colours for at most 255 opaque entries, so a good quantiser
  // should use nearly all of them.
  EXPECT_GT(used.size(), 200u);
  EXPECT_EQ(used.count(0), 0u);
  // Every texel keeps roughly its colour.
  for (int y = 0; y < 256; y += 17)
    for (int x = 0; x < 256; x += 13) {
      const TexRgb p = img.palette[img.texels[size_t(y) * 256 + size_t(x)]];
      // The limit is on the sum of the three channel errors, so it allows an average of 40 a
      // channel.
      EXPECT_LT(std::abs(p.r - x) + std::abs(p.g - y) + std::abs(p.b - (x ^ y)), 120) << x << "," << y;
    }
}

struct SpriteCase {
  const char* page;
  int left, top, right, bottom;
};

class PageSprite : public ::testing::TestWithParam<SpriteCase> {};

// The rectangles the game draws from are painted: some texel in them is lit.
TEST_P(PageSprite, IsPainted) {
  const SpriteCase& c = GetParam();
  // The map is static so that each page is painted once for all the cases run in the process, not
  // once per rectangle.
  static std::map<std::string, TexImage> pages;
  if (!pages.count(c.page))
    pages[c.page] = c.page == std::string(kPageHud)        ? hudPage()
                    : c.page == std::string(kPageEffects)  ? effectsPage()
                    : c.page == std::string(kPageMenuGfx1) ? menuGfx1Page()
                                                           : menuGfx2Page();
  const TexImage& img = pages[c.page];
  int lit = 0;
  for (int y = c.top; y < c.bottom; ++y)
    for (int x = c.left; x < c.right; ++x) {
      const uint8_t i = img.texels[size_t(y) * 256 + size_t(x)];
      const TexRgb p = img.palette[i];
      lit += i != 0 && p.r + p.g + p.b > 120;
    }
  // More than a twentieth of the rectangle must be lit. The first HUD rectangle is 127 by 124, or
  // 15,748 texels, and needs more than 787.
  EXPECT_GT(lit, (c.right - c.left) * (c.bottom - c.top) / 20) << c.page << " " << c.left << "," << c.top;
}

std::vector<SpriteCase> sprites() {
  std::vector<SpriteCase> s = {
      {kPageHud, 0, 30, 127, 154},        {kPageHud, 1, 156, 103, 185},      {kPageHud, 107, 159, 129, 182},
      {kPageHud, 133, 159, 155, 182},     {kPageHud, 221, 109, 243, 120},    {kPageHud, 176, 3, 243, 37},
      {kPageEffects, 96, 0, 191, 95},     {kPageEffects, 0, 0, 95, 95},      {kPageEffects, 0, 143, 48, 191},
      {kPageEffects, 48, 95, 96, 143},    {kPageEffects, 96, 96, 143, 143},  {kPageEffects, 144, 96, 191, 143},
      {kPageEffects, 14, 115, 23, 124},   {kPageEffects, 53, 150, 114, 211}, {kPageEffects, 120, 150, 181, 211},
      {kPageEffects, 187, 150, 216, 179}, {kPageEffects, 187, 185, 216, 214}};
  // The cells are 16 texels wide at a step of 17, which leaves a column between neighbours. The
  // last one spans 155 to 171.
  for (int d = 0; d < 10; ++d) s.push_back({kPageHud, 2 + 17 * d, 1, 18 + 17 * d, 30});
  // Three cells to a row: g = 7 falls in column 1 of row 2, at (187, 109) to (220, 138). The loop
  // stops at eight because the ninth place, at (221, 109), belongs to the smaller rectangle listed
  // above.
  for (int g = 0; g < 8; ++g)
    s.push_back({kPageHud, 153 + 34 * (g % 3), 49 + 30 * (g / 3), 186 + 34 * (g % 3), 78 + 30 * (g / 3)});
  for (int level = 0; level < 5; ++level) {
    s.push_back({kPageHud, 32 * level, 187, 32 * level + 32, 219});
    s.push_back({kPageHud, 32 * level, 219, 32 * level + 32, 251});
  }
  for (const GlyphRect& g : kMenuGfx1Glyphs) s.push_back({kPageMenuGfx1, g.left, g.top, g.right, g.bottom});
  for (const GlyphRect& g : kMenuGfx2Glyphs) s.push_back({kPageMenuGfx2, g.left, g.top, g.right, g.bottom});
  return s;
}

INSTANTIATE_TEST_SUITE_P(Pages, PageSprite, ::testing::ValuesIn(sprites()));

// The flag's cloth is a chequer of 128-texel squares, dark where x / 128 + y / 128 is even, with
// no texel on palette index 0, which a colour key left on by a sprite would cut out.
TEST(FlagCloth, IsAChequerOfOpaqueSquares) {
  const TexImage img = flagPage();
  // Both start at the extreme that any texel can replace, and end as the brightest dark texel and
  // the dimmest light one.
  int worstDark = 0, worstLight = 255 * 3;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const uint8_t i = img.texels[size_t(y) * 256 + size_t(x)];
      // An ASSERT stops at the first bad texel instead of printing up to 65,536 messages.
      ASSERT_NE(i, 0) << x << "," << y;
      const TexRgb p = img.palette[i];
      const int sum = p.r + p.g + p.b;
      if ((x / 128 + y / 128) % 2 == 0)
        worstDark = std::max(worstDark, sum);
      else
        worstLight = std::min(worstLight, sum);
    }
  EXPECT_LT(worstDark, 3 * 64) << "the dark squares stay dark";
  EXPECT_GT(worstLight, 3 * 170) << "the light squares stay light";
}

}  // namespace
