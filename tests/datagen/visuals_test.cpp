// The visuals-file and list-file writers refuse what the game's readers would refuse, so the
// generator can never write a set the game cannot load.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vblwriter.h"
#include "visual/vbl.h"
#include "visualswriter.h"

namespace {

// Smallest file the writer accepts: one polygon over three positions, with flags and page left at
// their defaults. Each refusal case starts from it, so the one field it spoils is what the throw
// answers.
ObdFile triangleFile() {
  ObdFile f;
  f.root.positions = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  ObdPolygon p;
  p.corners = {{0}, {1}, {2}};
  f.root.polygons = {p};
  return f;
}

struct Refusal {
  const char* what;
  std::function<void(ObdFile&)> spoil;
};

class ObdWriterRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(ObdWriterRefuses, WhatTheReaderRefuses) {
  ObdFile f = triangleFile();
  // The unspoilt file has to pass first. Without this check, a writer that threw on everything
  // would satisfy the whole suite.
  EXPECT_NO_THROW(writeObd(f));
  GetParam().spoil(f);
  EXPECT_THROW(writeObd(f), std::invalid_argument) << GetParam().what;
}

// Corner 3 is one past the last of three positions, numbered 0 to 2. The byte case is 683
// triangles at 24 bytes each, 16392 in all.
INSTANTIATE_TEST_SUITE_P(
    Files, ObdWriterRefuses,
    ::testing::Values(
        Refusal{"flags 0", [](ObdFile& f) { f.root.polygons[0].flags = 0; }},
        Refusal{"two corners", [](ObdFile& f) { f.root.polygons[0].corners.pop_back(); }},
        Refusal{"corner without a position", [](ObdFile& f) { f.root.polygons[0].corners[2].vertex = 3; }},
        Refusal{"unmapped page", [](ObdFile& f) { f.root.polygons[0].page = 0; }},
        Refusal{"page name of 32", [](ObdFile& f) { f.pageMap = {std::string(32, 'P')}; }},
        Refusal{"33 pages", [](ObdFile& f) { f.pageMap.assign(33, "P"); }},
        Refusal{"1025 positions", [](ObdFile& f) { f.root.positions.resize(1025); }},
        Refusal{"1025 triangles in a child",
                [](ObdFile& f) {
                  // Copied before root gains kids, so the child brings its own positions and its
                  // corner indices stay valid. Root keeps its single polygon, which means the
                  // refusal has to come from looking into the children.
                  ObdNode kid = f.root;
                  kid.polygons.assign(1025, f.root.polygons[0]);
                  f.root.kids = {kid};
                }},
        Refusal{"16392 polygon bytes", [](ObdFile& f) { f.root.polygons.assign(683, f.root.polygons[0]); }}));

TEST(ObdWriter, CountsEveryNodeOfTheTree) {
  ObdNode root;
  root.kids.resize(2);
  // Only the second child gets children of its own: 1 root + 2 + 3 = 6. A count that stopped one
  // level down would give 3.
  root.kids[1].kids.resize(3);
  EXPECT_EQ(obdNodeCount(root), 6u);
}

TEST(ObdWriter, NamedChildrenCarryTheirNameAndEveryBodyItsEnd) {
  ObdFile f = triangleFile();
  ObdNode kid = f.root;
  kid.name = "wheel";
  // Both children are copies made before the assignment, so neither has kids and the tree holds
  // three bodies, which is the number of End marks counted below.
  f.root.kids = {kid, f.root};
  const auto bytes = writeObd(f);
  const std::string text(bytes.begin(), bytes.end());
  // The literal has nine characters, so length 10 takes in its terminating zero and the appended
  // one makes two zero bytes after the name. An unnamed child has a zero byte where this one has
  // 1.
  EXPECT_NE(text.find(std::string("Kid\x01wheel", 10) + '\0'), std::string::npos);
  EXPECT_NE(text.find(std::string("Kid\0", 4)), std::string::npos);
  size_t ends = 0;
  for (size_t at = text.find(std::string("End\0", 4)); at != std::string::npos;
       at = text.find(std::string("End\0", 4), at + 1))
    ++ends;
  EXPECT_EQ(ends, 3u);
}

TEST(VblWriter, WritesTheHeadersAndEndsEveryName) {
  const std::string text = writeVbl({{120, 2, "CARS\\CAR.TEX"}, {80, 1, "TREE"}}, {"a.obd", "b.obd"});
  // rfind from position 0 can match only at the start, so this checks that the text begins with
  // the pages header.
  EXPECT_EQ(text.rfind(kVblPagesHeader, 0), 0u);
  EXPECT_NE(text.find("120.2.CARS\\CAR.TEX"), std::string::npos);
  // The first number is padded to three digits, so 80 becomes 080.
  EXPECT_NE(text.find("080.1.TREE"), std::string::npos);
  EXPECT_NE(text.find(std::string(kVblVisualsHeader) + "\r\na.obd\r\nb.obd\r\n"), std::string::npos);
}

struct BadList {
  const char* what;
  std::vector<VblPage> pages;
  std::vector<std::string> files;
};

class VblWriterRefuses : public ::testing::TestWithParam<BadList> {};

TEST_P(VblWriterRefuses, WhatTheReaderRefuses) {
  EXPECT_THROW(writeVbl(GetParam().pages, GetParam().files), std::invalid_argument) << GetParam().what;
}

// Fields are page number, mip count and name. Every case has one bad entry or one list that is too
// long, and the other list stays empty.
INSTANTIATE_TEST_SUITE_P(Lists, VblWriterRefuses,
                         ::testing::Values(BadList{"33 pages", std::vector<VblPage>(33, VblPage{1, 1, "P"}), {}},
                                           BadList{"mip count 0", {{1, 0, "P"}}, {}},
                                           BadList{"mip count 10", {{1, 10, "P"}}, {}},
                                           BadList{"name with a space", {{1, 1, "A B"}}, {}},
                                           BadList{"name with a bracket", {{1, 1, "A[B"}}, {}},
                                           BadList{"page name of 104", {{1, 1, std::string(104, 'N')}}, {}},
                                           BadList{"empty file name", {}, {""}},
                                           BadList{"file name of 116", {}, {std::string(116, 'f')}}));

}  // namespace
