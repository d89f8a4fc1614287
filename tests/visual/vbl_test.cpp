// Visuals files and list files: the node tree and its triangles as loaded, hostile files
// refused, the list reader's entries and faults, and the fitting of pages into texture memory.
#include "visual/vbl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bytewriter.h"
#include "console/console.h"
#include "console/ctrlpanel.h"
#include "display/vidctrl.h"
#include "texwriter.h"
#include "visual/texpage.h"
#include "visual/visual.h"
#include "visual_fixture.h"
#include "visualswriter.h"

namespace {

ObdPolygon poly(std::vector<uint16_t> vertices, uint8_t flags = 0x01, uint16_t smoothing = 0, uint32_t number = 0) {
  ObdPolygon p;
  p.flags = flags;
  p.red = 120;
  p.smoothing = smoothing;
  p.number = number;
  for (uint16_t v : vertices) p.corners.push_back({v, uint8_t(v * 10), uint8_t(v * 20)});
  return p;
}

ObdNode square() {
  ObdNode n;
  n.positions = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
  n.polygons = {poly({0, 1, 2, 3})};
  return n;
}

std::vector<uint8_t> fileOf(const ObdNode& root, std::vector<std::string> pages = {}) {
  ObdFile f;
  f.root = root;
  f.pageMap = std::move(pages);
  return writeObd(f);
}

using VisualsFile = VisualTest;

uint32_t parse(const std::vector<uint8_t>& bytes) { return visParseFile(bytes.data(), bytes.size()); }

TEST_F(VisualsFile, FanOfFiveCornersGivesThreeTriangles) {
  ObdNode n;
  n.positions = {{0, 0, 0}, {0, 1, 0}, {1, 2, 0}, {2, 1, 0}, {2, 0, 0}};
  n.polygons = {poly({0, 1, 2, 3, 4})};
  ASSERT_EQ(parse(fileOf(n)), VIS_LOAD_OK);
  ASSERT_EQ(visCount, 1);
  const Visual& v = visuals[0];
  ASSERT_EQ(v.triangleCount, 3);
  EXPECT_EQ(v.polygons[0].strip & 0xFF, VIS_STRIP_FAN_FIRST);
  EXPECT_EQ(v.polygons[1].strip & 0xFF, VIS_STRIP_FAN_NEXT);
  EXPECT_EQ(v.polygons[2].strip & 0xFF, VIS_STRIP_FAN_NEXT);
  EXPECT_EQ(v.polygons[2].fileVertices[0], 0);
  EXPECT_EQ(v.polygons[2].fileVertices[2], 4);
  // Clockwise seen from -z: the face normal points at the viewer.
  EXPECT_NEAR(v.polygons[0].normal.z, -1.0f, 1e-6);
  // Five corners and one shared normal.
  EXPECT_EQ(v.vertexCount, 6);
  EXPECT_EQ(visVertexCursor, 6u);
  EXPECT_EQ(visPolygonCursor, 3u);
  // A further fan triangle shares the fan's first corner and the previous third corner.
  EXPECT_EQ(v.polygons[2].corners[0], v.polygons[0].corners[0]);
  EXPECT_EQ(v.polygons[2].corners[1], v.polygons[1].corners[2]);
  const VisVertex& corner = v.vertices[v.polygons[0].corners[1]];
  EXPECT_EQ(corner.y, 1.0f);
  EXPECT_FLOAT_EQ(corner.u, 10 / 255.0f);
  EXPECT_FLOAT_EQ(corner.v, 20 / 255.0f);
  EXPECT_EQ(v.vertices[corner.link].link, kNormalEntry);
}

TEST_F(VisualsFile, ALoneTriangleHasStripCodeZeroAndAQuadAFanOfTwo) {
  ObdNode n = square();
  n.polygons = {poly({0, 1, 2}), poly({0, 1, 2, 3}, 0x01, 0, 1)};
  ASSERT_EQ(parse(fileOf(n)), VIS_LOAD_OK);
  const Visual& v = visuals[0];
  ASSERT_EQ(v.triangleCount, 3);
  std::vector<int> codes;
  for (int i = 0; i < 3; ++i) codes.push_back(v.polygons[i].strip & 0xFF);
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int>{VIS_STRIP_LONE, VIS_STRIP_FAN_FIRST, VIS_STRIP_FAN_NEXT}));
}

// A translucent polygon's number chooses its blend mode and alpha by its low two bits.
struct Translucency {
  uint32_t number;
  uint8_t blend, alpha;
};
class TranslucentNumbers : public VisualTest, public ::testing::WithParamInterface<Translucency> {};

TEST_P(TranslucentNumbers, ChooseTheBlendAndAlpha) {
  ObdNode n = square();
  n.polygons = {poly({0, 1, 2}, OBD_TRANSLUCENT | 0x01, 0, GetParam().number)};
  ASSERT_EQ(parse(fileOf(n)), VIS_LOAD_OK);
  const VisMaterial& m = visMaterials[visuals[0].polygons[0].material];
  EXPECT_EQ(m.flags & VIS_BLEND_MASK, GetParam().blend);
  EXPECT_EQ(m.alpha, GetParam().alpha);
}

INSTANTIATE_TEST_SUITE_P(Entries, TranslucentNumbers,
                         ::testing::Values(Translucency{0x10, VIS_BLEND_ALPHA, 128},
                                           Translucency{0x21, VIS_BLEND_ADDITIVE, 200},
                                           Translucency{0x32, VIS_BLEND_DARKEN, 255},
                                           Translucency{0x47, VIS_BLEND_ALPHA, 48}));

// The ridge corners are smoothed across the two faces only when their masks share a bit.
struct SharedBits {
  uint16_t first, second;
  bool averaged;
};
class SmoothingBits : public VisualTest, public ::testing::WithParamInterface<SharedBits> {};

TEST_P(SmoothingBits, AverageOnlyFacesSharingABit) {
  ObdNode n;
  n.positions = {{-1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {-1, 0, 1}, {1, 0, 0}, {1, 0, 1}};
  n.polygons = {poly({0, 1, 2, 3}, 0x01, GetParam().first), poly({1, 4, 5, 2}, 0x01, GetParam().second)};
  ASSERT_EQ(parse(fileOf(n)), VIS_LOAD_OK);
  const Visual& v = visuals[0];
  int checked = 0;
  for (uint16_t i = 0; i < v.triangleCount; ++i)
    for (int c = 0; c < 3; ++c) {
      const VisPolygon& t = v.polygons[i];
      if (t.fileVertices[c] != 1 || t.normal.x > 0) continue;
      const VisVertex& nrm = v.vertices[v.vertices[t.corners[c]].link];
      EXPECT_NEAR(nrm.x, GetParam().averaged ? -1 / std::sqrt(10.0f) : -std::sqrt(0.5f), 1e-6);
      ++checked;
    }
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Masks, SmoothingBits,
                         ::testing::Values(SharedBits{1, 2, false}, SharedBits{3, 2, true}, SharedBits{4, 4, true},
                                           SharedBits{0x8000, 0x7FFF, false}));

TEST_F(VisualsFile, ChildrenTakeTheNextIndicesAndNamedOnesGetGroupBits) {
  ObdNode root = square();
  ObdNode a = square(), b = square(), c = square();
  a.name = "left";
  c.name = "right";
  b.matrix = {0, 0, 1, 0, 1, 0, -1, 0, 0, 5, 6, 7};
  ObdNode grandchild = square();
  b.kids = {grandchild};
  root.kids = {a, b, c};
  ASSERT_EQ(parse(fileOf(root)), VIS_LOAD_OK);
  ASSERT_EQ(visCount, 5);
  EXPECT_EQ(visuals[1].groupBits, 1u);
  EXPECT_EQ(visuals[2].groupBits, 0u);
  EXPECT_EQ(visuals[3].parent, 2);  // the grandchild comes before b's next sibling
  EXPECT_EQ(visuals[4].groupBits, 2u);
  EXPECT_EQ(visuals[0].firstChild, 4);
  EXPECT_EQ(visuals[4].nextSibling, 2);
  EXPECT_EQ(visuals[2].nextSibling, 1);
  const Matrix& m = visuals[2].local;
  EXPECT_EQ(m.m[0][2], 1.0f);
  EXPECT_EQ(m.m[2][0], -1.0f);
  EXPECT_EQ(m.m[3][0], 5.0f);
  EXPECT_EQ(m.m[3][2], 7.0f);
  EXPECT_EQ(m.m[3][3], 1.0f);
  EXPECT_EQ(m.m[0][3], 0.0f);
  EXPECT_EQ(visuals[0].vertices + visuals[0].vertexCount, visuals[1].vertices);
}

// A roof of two faces meeting at a ridge: smoothed, the ridge corners share the summed
// normal of the triangles on them; flat, each face keeps its own.
TEST_F(VisualsFile, SmoothingGroupsAverageTheNormalsOfSharedCorners) {
  for (uint16_t smoothing : {uint16_t(0), uint16_t(1)}) {
    visFlush();
    ObdNode n;
    n.positions = {{-1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {-1, 0, 1}, {1, 0, 0}, {1, 0, 1}};
    n.polygons = {poly({0, 1, 2, 3}, 0x01, smoothing), poly({1, 4, 5, 2}, 0x01, smoothing)};
    ASSERT_EQ(parse(fileOf(n)), VIS_LOAD_OK);
    const Visual& v = visuals[0];
    const VisPolygon* t = v.polygons;
    // Every corner on file vertex 1 (the ridge) of the first face's triangles.
    for (uint16_t i = 0; i < v.triangleCount; ++i)
      for (int c = 0; c < 3; ++c) {
        if (t[i].fileVertices[c] != 1 || t[i].normal.x > 0) continue;
        const VisVertex& nrm = v.vertices[v.vertices[t[i].corners[c]].link];
        // Smoothed, each triangle on the vertex counts: one of the first face, two of the second.
        EXPECT_NEAR(nrm.x, smoothing ? -1 / std::sqrt(10.0f) : -std::sqrt(0.5f), 1e-6);
        EXPECT_NEAR(nrm.y, smoothing ? -3 / std::sqrt(10.0f) : -std::sqrt(0.5f), 1e-6);
      }
    EXPECT_EQ(visMaterials[t[0].material].flags & VIS_SMOOTH, smoothing ? VIS_SMOOTH : 0);
  }
}

TEST_F(VisualsFile, FileFlagsBecomeMaterialFlagsAndTranslucentNumbersChooseTheBlend) {
  ObdNode n = square();
  n.polygons = {poly({0, 1, 2}, OBD_COLOURKEY | OBD_SPECULAR | OBD_TRANSLUCENT | 0x03, 0, 0x0501),
                poly({0, 2, 3}, OBD_SELFLIT | OBD_ENVMAP | 0x80)};
  ASSERT_EQ(parse(fileOf(n)), VIS_LOAD_OK);
  const VisPolygon* t = visuals[0].polygons;  // opaque first
  const VisMaterial& opaque = visMaterials[t[0].material];
  const VisMaterial& blended = visMaterials[t[1].material];
  EXPECT_EQ(opaque.flags, VIS_SELFLIT | VIS_ENVMAP);
  EXPECT_EQ(blended.flags, VIS_SPECULAR | VIS_COLOURKEY | VIS_TRANSLUCENT | VIS_BLEND_ADDITIVE);
  EXPECT_EQ(blended.alpha, 200);
  EXPECT_EQ(t[1].number, 0x0502u);  // low byte replaced by the blend mode
  EXPECT_EQ(t[0].number, 0u);
}

TEST_F(VisualsFile, EqualPolygonsShareOneMaterial) {
  ObdNode n = square();
  n.polygons.push_back(poly({3, 2, 1}));
  ASSERT_EQ(parse(fileOf(n)), VIS_LOAD_OK);
  EXPECT_EQ(visMaterialCount, 1);
}

// ---- hostile files ----

// Raw bytes of a visuals file, section by section.
struct Raw {
  ByteWriter w;
  Raw& tag(const char (&t)[4]) {
    w.write_bytes(t, 4);
    return *this;
  }
  Raw& text(const std::string& s) {
    w.write_bytes(s.data(), s.size());
    w.write_u8(0);
    return *this;
  }
  Raw& head(const std::vector<std::string>& pages = {}) {
    tag(kObdMagic).text("root").tag(kObdPageMapTag);
    for (const auto& p : pages) text(p);
    w.write_u8(0);
    return *this;
  }
  Raw& positions(uint16_t count) {
    tag(kObdVisTag);
    w.write_u16(count);
    for (uint16_t i = 0; i < count; ++i)
      for (int k = 0; k < 3; ++k) w.write_f32(float(i + k));
    return *this;
  }
  Raw& polygon(std::vector<uint16_t> corners, uint8_t page = kObdUntextured) {
    w.write_u8(1);
    w.write_u8(10), w.write_u8(20), w.write_u8(30);
    w.write_u8(uint8_t(corners.size()));
    w.write_u8(page);
    w.write_u16(0);
    w.write_u32(0);
    for (uint16_t c : corners) w.write_u16(c), w.write_u16(0);
    return *this;
  }
  Raw& endPolygons() {
    w.write_u8(0);
    return *this;
  }
  Raw& matrix() {
    for (int i = 0; i < 12; ++i) w.write_f32(i % 4 == 0 ? 1.0f : 0.0f);
    return *this;
  }
  std::vector<uint8_t> bytes() const { return w.bytes(); }
};

Raw triangleNode() {
  Raw r;
  r.head().positions(3).polygon({0, 1, 2}).endPolygons();
  return r;
}

struct HostileCase {
  const char* what;
  std::vector<uint8_t> bytes;
  uint32_t status;
};

class HostileVisuals : public VisualTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileVisuals, AreRefused) {
  const HostileCase& c = GetParam();
  EXPECT_EQ(parse(c.bytes), c.status) << c.what;
  visFlush();
}

std::vector<uint8_t> withPolygons(int count, int corners) {
  Raw r;
  r.head().positions(255);
  std::vector<uint16_t> ring;
  for (int i = 0; i < corners; ++i) ring.push_back(uint16_t(i));
  for (int i = 0; i < count; ++i) r.polygon(ring);
  return r.endPolygons().tag(kObdEndTag).bytes();
}

std::vector<HostileCase> hostileCases() {
  std::vector<HostileCase> c;
  auto bad = [&](const char* what, const Raw& r, uint32_t status = VIS_LOAD_READ_ERROR) {
    c.push_back({what, r.bytes(), status});
  };
  Raw r;
  bad("wrong magic", Raw(r).tag(kObdPageMapTag));
  bad("no page map", Raw().tag(kObdMagic).text("root").tag(kObdVisTag));
  bad("unknown tag", triangleNode().tag({'B', 'a', 'd', 0}), VIS_LOAD_BAD_TAG);
  bad("vertex index past the positions", Raw().head().positions(3).polygon({0, 1, 3}).endPolygons().tag(kObdEndTag));
  bad("two corners", Raw().head().positions(3).polygon({0, 1}).endPolygons().tag(kObdEndTag));
  bad("page past the map", Raw().head().positions(3).polygon({0, 1, 2}, 0).endPolygons().tag(kObdEndTag));
  bad("page not loaded", Raw().head({"NOPAGE"}).positions(3).endPolygons().tag(kObdEndTag));
  bad("page name of 32 characters", Raw().head({std::string(32, 'P')}));
  bad("1025 positions", Raw().head().positions(1025).endPolygons().tag(kObdEndTag));
  bad("child before the geometry", Raw().head().tag(kObdKidTag).matrix());
  bad("body without geometry", Raw().head().tag(kObdEndTag));
  bad("two geometries", triangleNode().positions(3).endPolygons().tag(kObdEndTag));
  bad("no end", triangleNode());
  bad("named child without its name's end", triangleNode().tag(kObdNamedKidTag));
  c.push_back({"1265 triangles", withPolygons(5, 255), VIS_LOAD_READ_ERROR});
  c.push_back({"16392 polygon bytes", withPolygons(683, 3), VIS_LOAD_READ_ERROR});
  return c;
}

INSTANTIATE_TEST_SUITE_P(Files, HostileVisuals, ::testing::ValuesIn(hostileCases()));

TEST_F(VisualsFile, LimitsThemselvesAreAccepted) {
  EXPECT_EQ(parse(withPolygons(4, 255)), VIS_LOAD_OK);  // 1012 triangles
  EXPECT_EQ(parse(withPolygons(682, 3)), VIS_LOAD_OK);  // 16368 bytes
}

TEST_F(VisualsFile, EveryCutOfAGoodFileIsRefused) {
  ObdNode root = square();
  ObdNode kid = square();
  kid.name = "wheel";
  root.kids = {kid};
  const auto bytes = fileOf(root);
  for (size_t n = 0; n < bytes.size(); ++n) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
    EXPECT_NE(parse(cut), VIS_LOAD_OK) << n;
    visFlush();
  }
  EXPECT_EQ(parse(bytes), VIS_LOAD_OK);
}

TEST_F(VisualsFile, MoreThan512VisualsAreRefused) {
  Raw r;
  r.head().positions(0).endPolygons();
  for (int i = 0; i < 512; ++i) r.tag(kObdKidTag).matrix().positions(0).endPolygons().tag(kObdEndTag);
  r.tag(kObdEndTag);
  EXPECT_EQ(parse(r.bytes()), VIS_LOAD_READ_ERROR);
  EXPECT_EQ(visCount, kMaxVisuals);
}

// ---- list files ----

using ListFile = VisualTest;

TEST_F(ListFile, ReadsPagesAndLoadsTheFilesFollowedByWhitespace) {
  writeFile("car.obd", fileOf(square(), {"CAR"}));
  writeFile("obj\\a.vbl", "[Texture Pages List] 120.2.CAR 080.1.TREE\t[Visuals Files List] car.obd\n");
  EXPECT_EQ(visLoadVBL("obj\\a.vbl"), 1);
  ASSERT_EQ(visPageCount, 2);
  EXPECT_STREQ(texturePages[0].name, "CAR");
  EXPECT_EQ(texturePages[0].priority, 120);
  EXPECT_EQ(texturePages[0].mipCount, 2);
  EXPECT_EQ(texturePages[1].sizeCode, kTexTopSizeCode);
  EXPECT_STREQ(texturePages[1].name, "TREE");
  writeFile("obj\\b.vbl", "[Texture Pages List] 120.2.CAR 080.1.TREE [Visuals Files List] car.obd");
  EXPECT_EQ(visLoadVBL("obj\\b.vbl"), 0);
  EXPECT_EQ(visPageCount, 2);
  EXPECT_EQ(visReloadVBL(), 0);
}

TEST_F(ListFile, ATokenEndedByTheBracketIsNoPage) {
  writeFile("car.obd", fileOf(square()));
  writeFile("c.vbl", "[Texture Pages List]\r\n120.2.cars\\car.bmp[Visuals Files List]\r\ncar.obd\r\ncar.obd\r\n");
  EXPECT_EQ(visLoadVBL("c.vbl"), 2);
  EXPECT_EQ(visPageCount, 0);
  EXPECT_EQ(visReloadVBL(), 2);
}

TEST_F(ListFile, PageNamesAreUpperCaseBaseNames) {
  writeFile("car.obd", fileOf(square(), {"body.bmp"}));
  writeFile("d.vbl", "[Texture Pages List] 010.1.cars\\body.bmp [Visuals Files List] car.obd ");
  EXPECT_EQ(visLoadVBL("d.vbl"), 1);
  EXPECT_STREQ(texturePages[0].name, "BODY.BMP");  // no such page file: the extension stays
}

struct ListCase {
  const char* what;
  std::string text;
};

class BadList : public VisualTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(BadList, LoadsNothing) {
  writeFile("car.obd", fileOf(square()));
  writeFile("bad.obd", std::vector<uint8_t>{'O', 'b', 'D', 0, 'x'});
  writeFile("list.vbl", GetParam().text);
  EXPECT_EQ(visLoadVBL("list.vbl"), 0) << GetParam().what;
  EXPECT_EQ(visPageCount, 0);
  EXPECT_EQ(visCount, 0);
  EXPECT_EQ(visMaterialCount, 0);
}

std::string pages(int n) {
  std::string s = "[Texture Pages List]\n";
  for (int i = 0; i < n; ++i) s += "100.1.P" + std::to_string(i) + "\n";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, BadList,
    ::testing::Values(
        ListCase{"empty", ""}, ListCase{"no header", "[Texture List] [Visuals Files List] car.obd\n"},
        ListCase{"two-digit priority", "[Texture Pages List] 12.2.CAR [Visuals Files List] car.obd\n"},
        ListCase{"mip count 0", "[Texture Pages List] 120.0.CAR [Visuals Files List] car.obd\n"},
        ListCase{"no name", "[Texture Pages List] 120.1. [Visuals Files List] car.obd\n"},
        ListCase{"token of 116", "[Texture Pages List] 120.1." + std::string(110, 'N') + " [Visuals Files List]\n"},
        ListCase{"name of 104", "[Texture Pages List] 120.1." + std::string(104, 'N') + " [Visuals Files List]\n"},
        ListCase{"wrong visuals header", "[Texture Pages List] 120.1.A [Visual Files List] car.obd\n"},
        ListCase{"no visuals header", "[Texture Pages List] 120.1.A"},
        ListCase{"33 pages", pages(33) + "[Visuals Files List]\ncar.obd\n"},
        ListCase{"missing visuals file", "[Texture Pages List]\n[Visuals Files List]\ncar.obd gone.obd\n"},
        ListCase{"bad visuals file", "[Texture Pages List]\n[Visuals Files List]\ncar.obd bad.obd\n"},
        ListCase{"file name of 116", "[Texture Pages List]\n[Visuals Files List]\n" + std::string(116, 'f') + "\n"}));

TEST_F(ListFile, ThirtyTwoPagesAreAccepted) {
  writeFile("car.obd", fileOf(square()));
  writeFile("list.vbl", pages(32) + "[Visuals Files List]\ncar.obd\n");
  EXPECT_EQ(visLoadVBL("list.vbl"), 1);
  EXPECT_EQ(visPageCount, kMaxTexturePages);
}

TEST_F(ListFile, MissingListFileFlushesAndGivesNothing) {
  writeFile("car.obd", fileOf(square()));
  writeFile("one.vbl", "[Texture Pages List]\n[Visuals Files List]\ncar.obd\n");
  ASSERT_EQ(visLoadVBL("one.vbl"), 1);
  EXPECT_EQ(visLoadVBL("none.vbl"), 0);
  EXPECT_EQ(visCount, 0);
  EXPECT_EQ(visMaterialCount, 0);
}

TEST_F(ListFile, TheConsoleCommandRepliesWithTheVisualsLoaded) {
  Con_Initialise();
  writeFile("car.obd", fileOf(square()));
  writeFile("one.vbl", "[Texture Pages List]\n[Visuals Files List]\ncar.obd\n");
  const auto reply = [](const char* line) {
    const uint8_t before = consoleLine;
    Con_Execute(line);
    std::vector<std::string> out;
    for (int i = before + 1; i <= consoleLine; ++i) out.emplace_back(consoleLines[i]);
    return out;
  };
  EXPECT_EQ(reply("visLoadVBL one.vbl"), std::vector<std::string>{"1 Objects Loaded"});
  EXPECT_EQ(visCount, 1);
  EXPECT_EQ(reply("visLoadVBL none.vbl"), (std::vector<std::string>{"Error no objects loaded", "0 Objects Loaded"}));
  EXPECT_EQ(visCount, 0);
}

// ---- pages and their textures ----

// A list of two pages (CAR and TREE, each with its file) and a visuals file with one textured
// and one plain triangle on the first.
class TexturedList : public VisualTest {
 protected:
  void SetUp() override {
    VisualTest::SetUp();
    TexImage img;
    img.palette[1] = {200, 30, 30};
    std::fill(img.texels.begin(), img.texels.end(), 1);
    writeFile("obj\\pages\\CAR.TEX", writeTex(img));
    writeFile("obj\\pages\\TREE.TEX", writeTex(img));
    ObdNode n = square();
    n.polygons = {poly({0, 1, 2}), poly({0, 2, 3})};
    n.polygons[0].page = 0;
    writeFile("car.obd", fileOf(n, {"CAR"}));
  }
  void writeList(const char* entries) {
    writeFile("list.vbl", std::string("[Texture Pages List]\n") + entries + "\n[Visuals Files List]\ncar.obd\n");
  }
  // The material textures of the node's triangles, textured first.
  static std::vector<uint32_t> textures() {
    std::vector<uint32_t> out;
    for (uint16_t t = 0; t < visuals[0].triangleCount; ++t)
      out.push_back(visMaterials[visuals[0].polygons[t].material].texture);
    return out;
  }
};

uint32_t sideOf(plat::video::Surface* s) {
  plat::video::SurfaceDesc d;
  d.dwSize = plat::video::kSurfaceDescSize;
  s->getSurfaceDesc(&d);
  return d.dwWidth;
}

TEST_F(TexturedList, TexturedTrianglesTakeTheirPagesTexture) {
  writeList("100.1.obj\\pages\\CAR.TEX 100.1.obj\\pages\\TREE.TEX");
  ASSERT_EQ(visLoadVBL("list.vbl"), 1);
  EXPECT_STREQ(texturePages[0].name, "CAR");
  ASSERT_NE(texturePages[0].textureHandle, 0u);
  EXPECT_NE(texturePages[1].textureHandle, texturePages[0].textureHandle);
  EXPECT_EQ(textures(), (std::vector<uint32_t>{texturePages[0].textureHandle, 0}));
  EXPECT_EQ(sideOf(texturePages[0].videoSurface), 256u);
}

// The budget case: 100,000 texels for two pages of two levels, priorities 10 and 20.
TEST_F(TexturedList, PagesShrinkToTheFreeTextureMemory) {
  plat::video::Caps hw, emu;
  hw.dwSize = emu.dwSize = plat::video::kCapsSize;
  ASSERT_EQ(VidCtrl.lpDD->getCaps(&hw, &emu), DD_OK);
  ASSERT_EQ(visTextureFormat, VIS_TEXFMT_8BIT);  // one byte a texel
  plat::video::SurfaceDesc d;
  d.dwSize = plat::video::kSurfaceDescSize;
  d.dwFlags = plat::video::DDSD_CAPS | plat::video::DDSD_WIDTH | plat::video::DDSD_HEIGHT;
  d.ddsCaps.dwCaps = plat::video::DDSCAPS_OFFSCREENPLAIN | plat::video::DDSCAPS_VIDEOMEMORY;
  d.dwWidth = 1024;
  d.dwHeight = (hw.dwVidMemFree - 100000) / 2048;
  plat::video::Surface* filler = nullptr;
  ASSERT_EQ(VidCtrl.lpDD->createSurface(&d, &filler), DD_OK);
  writeList("010.2.obj\\pages\\CAR.TEX 020.2.obj\\pages\\TREE.TEX");
  EXPECT_EQ(visLoadVBL("list.vbl"), 1);
  EXPECT_EQ(texturePages[0].sizeCode, 12);
  EXPECT_EQ(texturePages[1].sizeCode, 14);
  EXPECT_EQ(texturePages[1].priority, 24);
  ASSERT_NE(texturePages[0].videoSurface, nullptr);
  EXPECT_EQ(sideOf(texturePages[0].videoSurface), 64u);
  EXPECT_EQ(sideOf(texturePages[1].videoSurface), 128u);
  visFlush();
  filler->release();
}

TEST_F(TexturedList, LostPagesAreMadeAgainAndTheirMaterialsFollow) {
  writeList("100.1.obj\\pages\\CAR.TEX 100.1.obj\\pages\\TREE.TEX");
  ASSERT_EQ(visLoadVBL("list.vbl"), 1);
  EXPECT_EQ(visRestoreSurfaces(), 0u);  // nothing lost: nothing changes
  const uint32_t before = texturePages[0].textureHandle;
  EXPECT_EQ(textures()[0], before);
  plat::video::loseSurfaces();
  ASSERT_EQ(texturePages[0].videoSurface->isLost(), DDERR_SURFACELOST);
  ASSERT_TRUE(Vid_RestoreSurfaces());
  EXPECT_EQ(visRestoreSurfaces(), 0u);
  for (int p = 0; p < 2; ++p) {
    ASSERT_NE(texturePages[p].videoSurface, nullptr);
    EXPECT_EQ(texturePages[p].videoSurface->isLost(), DD_OK);
    EXPECT_NE(texturePages[p].textureHandle, 0u);
  }
  EXPECT_EQ(textures()[0], texturePages[0].textureHandle);
}

// A broken page fails the whole list as the visuals file's read error naming the page, and
// leaves no page, visual, material or surface behind.
struct BadPage {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> edit;
};
void PrintTo(const BadPage& b, std::ostream* os) { *os << b.what; }
class BrokenPage : public TexturedList, public ::testing::WithParamInterface<BadPage> {};

// Where the levels start and where levels 1 and 2 start in a page as the generator writes it:
// level 0 of one colour is a run of 128 twice per row, level 1 one run per row.
constexpr size_t kLevel0 = kTexLevelsOffset, kLevel1 = kLevel0 + 4 + 256 * 4, kLevel2 = kLevel1 + 4 + 128 * 2;

TEST_P(BrokenPage, FailsTheListAndNamesThePage) {
  TexImage img;
  std::fill(img.texels.begin(), img.texels.end(), 1);
  std::vector<uint8_t> bytes = writeTex(img);
  ASSERT_EQ(bytes[kLevel1], 'I') << "the fixture's layout";
  ASSERT_EQ(bytes[kLevel1 + 3], 1) << "the fixture's layout";
  ASSERT_EQ(bytes[kLevel2 + 3], 2) << "the fixture's layout";
  GetParam().edit(bytes);
  writeFile("obj\\pages\\CAR.TEX", bytes);
  writeList("100.2.obj\\pages\\TREE.TEX 100.2.obj\\pages\\CAR.TEX");
  const int surfaces = plat::video::liveSurfaces();
  EXPECT_EQ(visLoadVBL("list.vbl"), 0);
  EXPECT_EQ(visGetLoadStatus(), VIS_LOAD_READ_ERROR);
  EXPECT_TRUE(log.contains("Bad texture page {OBJ\\PAGES\\CAR.TEX}"));
  EXPECT_EQ(visPageCount, 0);
  EXPECT_EQ(visCount, 0);
  EXPECT_EQ(visMaterialCount, 0);
  EXPECT_EQ(plat::video::liveSurfaces(), surfaces);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BrokenPage,
    ::testing::Values(
        BadPage{"an unknown level tag", [](auto& b) { b[kLevel1 + 2] = 'x'; }},
        BadPage{"a level above 8", [](auto& b) { b[kLevel0 + 3] = 9; }},
        BadPage{"levels out of order",
                [](auto& b) { b.erase(b.begin() + kLevel1, b.begin() + kLevel2); }},  // level 2 in level 1's place
        BadPage{"no levels", [](auto& b) { b.resize(kLevel0); }},
        BadPage{"a run cut short", [](auto& b) { b.resize(kLevel0 + 4 + 100); }},
        BadPage{"a run past its row", [](auto& b) { b[kLevel0 + 4] = 0x80 | 64; }},
        BadPage{"a mip level cut short", [](auto& b) { b.resize(kLevel1 + 4 + 10); }}));

TEST_F(TexturedList, APageWithoutItsFileOnlyGoesWithoutATexture) {
  writeList("100.1.obj\\pages\\GONE.TEX 100.1.obj\\pages\\CAR.TEX");
  EXPECT_EQ(visLoadVBL("list.vbl"), 1);
  EXPECT_EQ(texturePages[0].videoSurface, nullptr);
  EXPECT_NE(texturePages[1].videoSurface, nullptr);
}

// ---- page fitting ----

TexturePage page(uint8_t priority, uint8_t mips, uint8_t sizeCode = kTexTopSizeCode) {
  TexturePage p{};
  p.priority = priority;
  p.mipCount = mips;
  p.sizeCode = sizeCode;
  return p;
}

TEST(PageFitting, ShrinksTheLowestPriorityAndRaisesIt) {
  TexturePage p[2] = {page(10, 2), page(20, 2)};
  EXPECT_EQ(visPageEstimate(p[0]), 98304u);
  visFitPages(p, 2, 100000);
  EXPECT_EQ(p[0].sizeCode, 12);
  EXPECT_EQ(p[0].mipCount, 1);
  EXPECT_EQ(p[0].priority, 22);
  EXPECT_EQ(p[1].sizeCode, 14);
  EXPECT_EQ(p[1].mipCount, 1);
  EXPECT_EQ(p[1].priority, 24);
  EXPECT_EQ(visPageEstimate(p[0]) + visPageEstimate(p[1]), 20480u);
}

TEST(PageFitting, FirstPageShrinksOnATie) {
  TexturePage p[2] = {page(50, 1), page(50, 1)};
  visFitPages(p, 2, 100000);
  EXPECT_EQ(p[0].sizeCode, 14);
  EXPECT_EQ(p[1].sizeCode, kTexTopSizeCode);
}

TEST(PageFitting, EndsWhenNoPageCanShrink) {
  TexturePage p[3] = {page(255, 9), page(0, 9), page(200, 3)};
  visFitPages(p, 3, 0);
  EXPECT_EQ(p[0].sizeCode, kTexTopSizeCode);  // a page at 255 is never taken
  EXPECT_EQ(p[1].sizeCode, 0);
  EXPECT_EQ(p[1].mipCount, 1);
  EXPECT_EQ(p[2].priority, 255);
}

}  // namespace
