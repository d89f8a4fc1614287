// Skid marks: the ring's filling and wrapping with its recycling message, the spacing rule,
// skidders that lose every point and free themselves, the scram, and the target checks.
#include "effects/skids.h"

#include "effects_fixture.h"

namespace {

// Checks skid marks whose points live in one ring of 64 slots shared by all skidders. A skidder
// chains its own points from first to last, and skdNext is the slot the next point takes. Once the
// ring has wrapped, a new point takes the oldest slot and shortens the mark that held it; a
// skidder left without points frees itself on its next update. The ring and its handler are
// globals, so the fixture sets them up and releases them around each test.
class Skids : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    skdInitialize(64);
    ASSERT_NE(skdHandler, nullptr);
  }
  void TearDown() override {
    skdRelease();
    EffectsTest::TearDown();
  }
  // A skidder owned by `ref` with n points one unit apart along x from x0.
  WorldObject* skidder(WorldObject*& ref, int n, float x0 = 0) {
    // Creating a skidder takes no ring slot, only skdAddPoint does; the one-unit steps are wide
    // enough for the spacing rule to keep every point.
    ref = skdCreateSkidder(Vec3{x0, 0, 0}, &ref, nullptr);
    for (int i = 0; i < n; ++i) skdAddPoint(ref, Vec3{x0 + float(i + 1), 0, 0}, nullptr);
    return ref;
  }
  static int chainLength(WorldObject* s) {
    int n = 0;
    for (const SkidPoint* p = skdArea(s).first; p; p = p->next) ++n;
    return n;
  }
};

TEST_F(Skids, The64thPointWrapsTheRingAndThe65thShortensTheOldestMark) {
  WorldObject* ref = nullptr;
  skidder(ref, 63);
  EXPECT_EQ(skdNext, 63);
  EXPECT_EQ(skdRecycling, 0);
  EXPECT_FALSE(messaged("+ Skids recycling."));
  skdAddPoint(ref, Vec3{64, 0, 0}, nullptr);
  EXPECT_EQ(skdNext, 0);
  EXPECT_EQ(skdRecycling, 1);
  EXPECT_TRUE(messaged("+ Skids recycling."));
  EXPECT_EQ(skdArea(ref).last, &skdRing[63]);
  EXPECT_EQ(chainLength(ref), 64);
  // Slot 0 held this skidder's own oldest point, so the mark loses one at the front and gains one
  // at the back, staying at 64.
  skdAddPoint(ref, Vec3{65, 0, 0}, nullptr);
  EXPECT_EQ(skdNext, 1);
  EXPECT_EQ(skdArea(ref).first, &skdRing[1]);
  EXPECT_EQ(skdArea(ref).last, &skdRing[0]);
  EXPECT_EQ(chainLength(ref), 64);
}

struct SpacingCase {
  float distance;
  bool added;
};
class SkidSpacing : public Skids, public ::testing::WithParamInterface<SpacingCase> {};

TEST_P(SkidSpacing, PointsCloserThanAboutNineTenthsAreDropped) {
  WorldObject* ref = nullptr;
  skidder(ref, 1);
  skdAddPoint(ref, Vec3{1 + GetParam().distance, 0, 0}, nullptr);
  EXPECT_EQ(chainLength(ref), GetParam().added ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Ring, SkidSpacing,
                         ::testing::Values(SpacingCase{0.0f, false}, SpacingCase{0.85f, false},
                                           SpacingCase{0.9f, true}, SpacingCase{3.0f, true}));

TEST_F(Skids, ASkidderWhosePointsWereAllRecycledFreesItselfAndClearsItsOwner) {
  WorldObject* oldRef = nullptr;
  WorldObject* old = skidder(oldRef, 10);
  WorldObject* newRef = nullptr;
  // The old mark has slots 0 to 9 and the new one takes 10 to 63. The point at x = 200 then takes
  // slot 0, and the nine after it take 1 to 9, which empties the old mark.
  skidder(newRef, 54, 100);  // fills the ring to its end
  skdAddPoint(newRef, Vec3{200, 0, 0}, nullptr);
  skdUpdate(old);
  EXPECT_EQ(oldRef, old) << "still holds points 1 to 9";
  for (int i = 0; i < 9; ++i) skdAddPoint(newRef, Vec3{201.0f + float(i), 0, 0}, nullptr);
  EXPECT_EQ(skdArea(old).first, nullptr);
  EXPECT_EQ(skdArea(old).last, nullptr);
  skdUpdate(old);
  EXPECT_EQ(oldRef, nullptr);
  EXPECT_FALSE(old->alive);
  skdUpdate(newRef);
  EXPECT_NE(newRef, nullptr);
}

TEST_F(Skids, ScramFreesEveryMarkAndRestartsTheRing) {
  WorldObject* a = nullptr;
  WorldObject* b = nullptr;
  skidder(a, 40);
  skidder(b, 30, 100);
  // 40 + 30 = 70 points exceed the 64 slots, so the scram meets a ring that has already wrapped.
  ASSERT_EQ(skdRecycling, 1);
  skdScram();
  EXPECT_TRUE(log.contains("+ SKIDS: Scramming"));
  EXPECT_TRUE(log.contains("+ SKIDS: Scrammed"));
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(skdHandler->firstChild, nullptr);
  EXPECT_EQ(skdNext, 0);
  EXPECT_EQ(skdRecycling, 0);
  WorldObject* c = nullptr;
  skidder(c, 1);
  EXPECT_EQ(skdArea(c).first, &skdRing[0]);
  EXPECT_EQ(chainLength(c), 1);
}

TEST_F(Skids, TargetsAreCheckedAndAHiddenHandlerMarksNothing) {
  skdAddPoint(nullptr, Vec3{}, nullptr);
  EXPECT_TRUE(messaged("! NULL Skidder!"));
  WorldObject* stranger = OBJ_Alloc();
  stranger->type = OT_FLARE;
  std::strcpy(stranger->kind, "Flare effect");
  std::strcpy(stranger->name, "x");
  skdAddPoint(stranger, Vec3{}, nullptr);
  EXPECT_TRUE(messaged("! Skids to non-skid object!"));
  EXPECT_TRUE(log.contains("! Skids to type 0405 object: Flare effect (x)."));
  EXPECT_EQ(skdNext, 0);
  WorldObject* ref = nullptr;
  skidder(ref, 2);
  skdHandler->visible = 0;
  // x = 10 lies 8 units past the last point, so it is the hidden handler that refuses it and not
  // the spacing rule.
  skdAddPoint(ref, Vec3{10, 0, 0}, nullptr);
  EXPECT_EQ(chainLength(ref), 2);
  WorldObject* none = nullptr;
  EXPECT_EQ(skdCreateSkidder(Vec3{}, &none, nullptr), nullptr);
}

TEST_F(Skids, WithThePoolOutASkidderIsRefusedWithAMessage) {
  while (OBJ_Alloc()) {
  }
  WorldObject* ref = nullptr;
  EXPECT_EQ(skdCreateSkidder(Vec3{}, &ref, nullptr), nullptr);
  EXPECT_TRUE(messaged("! Can't allocate a skidder!"));
}

}  // namespace
