// The generated visual sets as the game loads them: every list file of the data set loads in a
// headless run with the visuals and pages of its index map, and the models sit at the indices
// the game addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index_map.h"
#include "models.h"
#include "platform/files.h"
#include "support/testdata.h"
#include "visual/texpage.h"
#include "visual/vbl.h"
#include "visual/visual.h"
#include "visual_fixture.h"

namespace {

class VisualSetLoad : public VisualTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    VisualTest::SetUp();
    plat::files::setDataRoot(testDataDir());
    set = visualSets()[size_t(GetParam())];
  }
  // The nodes of the tree below v, v included.
  static int treeSize(uint16_t v) {
    int n = 1;
    for (uint16_t c = visuals[v].firstChild; c != kNoVisual; c = visuals[c].nextSibling) n += treeSize(c);
    return n;
  }
  static Vec3 translation(uint16_t v) {
    const Matrix& m = visuals[v].local;
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
  }
  // The car at first: the body with its bumpers, then the wheels rear right, rear left,
  // front right, front left, each a child of the body.
  static void expectCar(uint16_t first) {
    for (uint16_t k = 1; k < kCarNodes; ++k) EXPECT_EQ(visuals[first + k].parent, first) << first + k;
    EXPECT_EQ(treeSize(first), kCarNodes);
    EXPECT_GT(visuals[first].triangleCount, 20);
    const VisVertex* rear = visuals[first + 1].vertices;
    const VisVertex* front = visuals[first + 2].vertices;
    EXPECT_LT(rear[visuals[first + 1].polygons[0].corners[0]].z, 0) << "rear bumper at " << first + 1;
    EXPECT_GT(front[visuals[first + 2].polygons[0].corners[0]].z, 0) << "front bumper at " << first + 2;
    const int sides[4][2] = {{1, -1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (int w = 0; w < 4; ++w) {
      const Vec3 at = translation(uint16_t(first + 3 + w));
      EXPECT_GT(at.x * float(sides[w][0]), 0) << "wheel " << first + 3 + w;
      EXPECT_GT(at.z * float(sides[w][1]), 0) << "wheel " << first + 3 + w;
      EXPECT_EQ(at.y, 0.0f);
    }
  }
  static void expectRootWithParts(uint16_t root, uint16_t parts) {
    EXPECT_EQ(visuals[root].parent, kNoVisual);
    EXPECT_EQ(treeSize(root), parts + 1);
    for (uint16_t k = 1; k <= parts; ++k) {
      EXPECT_EQ(visuals[root + k].parent, root);
      EXPECT_EQ(visuals[root + k].firstChild, kNoVisual);
      EXPECT_GT(visuals[root + k].triangleCount, 0);
    }
  }

  VisualSet set;
};

TEST_P(VisualSetLoad, GivesTheVisualsAndPagesOfItsMap) {
  ASSERT_EQ(visLoadVBL(set.listName.c_str()), set.visualCount) << set.listName;
  EXPECT_EQ(visGetLoadStatus(), VIS_LOAD_OK);
  ASSERT_EQ(visPageCount, set.pages.size());
  for (size_t p = 0; p < set.pages.size(); ++p) EXPECT_EQ(texturePages[p].name, set.pages[p]) << p;
  for (const VisualSlot& slot : set.slots) {
    EXPECT_EQ(visuals[slot.first].parent, kNoVisual) << slot.file;
    EXPECT_EQ(treeSize(slot.first), slot.nodes) << slot.file;
  }
  visBuildMatLists(visCount);
  for (uint16_t v = 0; v < visCount; ++v) EXPECT_LE(visMatLists[v].count, kMatListSize);
}

TEST_P(VisualSetLoad, PutsTheModelsWhereTheGameFindsThem) {
  ASSERT_EQ(visLoadVBL(set.listName.c_str()), set.visualCount);
  if (set.visualCount == kMenuVisualCount) {
    for (int c = 0; c < kMenuCarClasses; ++c) expectCar(uint16_t(kMenuCarVisual + kCarNodes * c));
    for (int t = 0; t < 4; ++t) expectRootWithParts(uint16_t(kMenuTrackVisual + t), 0);
    expectRootWithParts(kMenuBackdropVisual, 1);
    return;
  }
  for (int m = 0; m < kRaceCarModels; ++m) {
    expectCar(uint16_t(kRaceCarVisual + kCarNodes * m));
    expectRootWithParts(uint16_t(kRaceLowDetailVisual + m), 0);
  }
  expectRootWithParts(kPitTyreRoot, 4);
  expectRootWithParts(kPitBodyRoot, 4);
  for (uint16_t v = kConeVisual; v < kSceneryVisual; ++v) expectRootWithParts(v, 0);
  expectRootWithParts(kSceneryVisual, kSceneryNodes - 1);
  expectRootWithParts(kPlacementVisual, 0);
  expectRootWithParts(kPlacementVisual + 1, 0);
  // The tyre wall loses triangles with every bay it loses: intact, one bay gone either side,
  // destroyed.
  EXPECT_GT(visuals[kTyreWallVisual].triangleCount, visuals[kTyreWallVisual + 1].triangleCount);
  EXPECT_EQ(visuals[kTyreWallVisual + 1].triangleCount, visuals[kTyreWallVisual + 2].triangleCount);
  EXPECT_GT(visuals[kTyreWallVisual + 2].triangleCount, visuals[kTyreWallVisual + 3].triangleCount);
}

std::string setName(const ::testing::TestParamInfo<int>& info) {
  const char* const names[5] = {"Dry", "Rain", "Snow", "Night", "Menu"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Sets, VisualSetLoad, ::testing::Range(0, 5), setName);

// Night cars light their lamps themselves; rain makes their paint shine.
TEST_F(VisualTest, ConditionsChangeTheCarsMaterials) {
  plat::files::setDataRoot(testDataDir());
  // Triangles of the first car's body whose material has the flag.
  auto trianglesWith = [](const char* list, uint8_t flag) {
    EXPECT_GT(visLoadVBL(list), 0);
    int n = 0;
    for (uint16_t t = 0; t < visuals[0].triangleCount; ++t)
      n += (visMaterials[visuals[0].polygons[t].material].flags & flag) != 0;
    return n;
  };
  EXPECT_EQ(trianglesWith("obj\\dry1.VBL", VIS_SELFLIT), 0);
  EXPECT_GT(trianglesWith("obj\\night.VBL", VIS_SELFLIT), 0);
  EXPECT_GT(trianglesWith("obj\\rain.VBL", VIS_SPECULAR), trianglesWith("obj\\dry1.VBL", VIS_SPECULAR));
}

}  // namespace
