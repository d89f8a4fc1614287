// The collision candidate list over a 6 x 6 grid of 10-unit zones: the node pool and its
// limits, which candidates a query tests and which hit wins, the per-tick re-sort, removal and
// the module's life cycle.
#include "sim/collision.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/objects.h"
#include "d3dwriter.h"
#include "ddsf.h"
#include "platform/system.h"
#include "sim_fixture.h"
#include "visual/d3dmesh.h"

namespace {

constexpr uint32_t kNX = 6, kNZ = 6;
constexpr float kZone = 10;

// No faces are needed, because candidates are filed by a zone key alone, z * 6 + x. Zone (4, 1)
// has key 10.
D3dModel grid() {
  D3dModel m;
  m.grid.zonesX = kNX, m.grid.zonesY = 1, m.grid.zonesZ = kNZ;
  m.grid.zoneSizeX = m.grid.zoneSizeY = m.grid.zoneSizeZ = kZone;
  m.grid.worldMinX = 0, m.grid.worldMaxX = kZone * kNX;
  m.grid.worldMinY = -5, m.grid.worldMaxY = 5;
  m.grid.worldMinZ = 0, m.grid.worldMaxZ = kZone * kNZ;
  m.zones.assign(kNX * kNZ, {});
  return m;
}

// These three live outside the fixture because the callbacks below are plain function pointers and
// can carry no state. SetUp empties them, or one test would see another's entries.
std::vector<WorldObject*> tested;     // candidates whose test ran, in order
std::vector<WorldObject*> responded;  // objects whose respond ran
std::map<WorldObject*, float> hitsAt;  // candidates that report a hit at this fraction

// The call is recorded before the result is looked up, so misses show in tested too. A return of 1
// comes with hit->fraction filled, a 0 leaves hit untouched.
int testCandidate(WorldObject* candidate, const Vec3&, const Vec3&, float, CollisionHit* hit) {
  tested.push_back(candidate);
  const auto it = hitsAt.find(candidate);
  if (it == hitsAt.end()) return 0;
  hit->fraction = it->second;
  return 1;
}
void respond(WorldObject* candidate) { responded.push_back(candidate); }

class CollisionTest : public SimWorld {
 protected:
  void SetUp() override {
    SimWorld::SetUp();
    loadMesh(grid());
    tested.clear();
    responded.clear();
    hitsAt.clear();
  }
  void TearDown() override {
    colRelease();
    MESH_Unload();
    SimWorld::TearDown();
  }
  // An object of the type standing in zone (x, z), registered.
  static WorldObject* at(int x, int z, uint16_t type = OT_TYREWALL, bool add = true) {
    WorldObject* o = OBJ_Alloc();
    o->type = type;
    o->position = {kZone * float(x) + 5, 0, kZone * float(z) + 5};
    if (add) colAddObject(o, testCandidate, respond);
    return o;
  }
  static std::vector<WorldObject*> candidates() {
    std::vector<WorldObject*> out;
    // The node without a successor is the list's tail marker and holds no candidate, so the walk
    // stops before it and an empty list gives an empty vector.
    for (CollisionNode* c = collisionCandidates.first(); c->next; c = c->next) out.push_back(c->object);
    return out;
  }
  static std::vector<int32_t> zones() {
    std::vector<int32_t> out;
    for (CollisionNode* c = collisionCandidates.first(); c->next; c = c->next) out.push_back(c->zone);
    return out;
  }
  static CollisionHit* query(WorldObject* o) {
    // The move is one unit along x from the zone's centre, such as 25 to 26, so it stays inside
    // the querier's zone and the placing of the objects decides what is tested.
    const Vec3 from = o->position, to{from.x + 1, from.y, from.z};
    return colQuery(o, from, to, 5.0f);
  }
};

TEST_F(CollisionTest, The129thObjectIsTurnedDown) {
  colInitialize(128);
  EXPECT_TRUE(log.contains("+ COLL: 128 nodes in the Free List"));
  // From i = 36 on the zones repeat, so up to four objects share a key; each must still get a node
  // of its own.
  for (int i = 0; i < 128; ++i) EXPECT_NE(colNodeOf(at(i % 6, i / 6 % 6)), nullptr) << i;
  EXPECT_TRUE(log.contains("+ COLL: 0 free 128 used"));
  WorldObject* last = OBJ_Alloc();
  colNodeOf(last) = reinterpret_cast<CollisionNode*>(last);  // whatever an earlier user left
  log.clear();
  colAddObject(last, testCandidate, respond);
  EXPECT_EQ(colNodeOf(last), nullptr);
  EXPECT_TRUE(log.contains("! COLLISION: Object turned down (too few nodes)"));
  EXPECT_TRUE(log.contains("+ COLL: 0 free 128 used"));
}

TEST_F(CollisionTest, TheListsAreEmptyBeforeAStartAndAfterAFailedOne) {
  EXPECT_TRUE(collisionCandidates.empty());
  EXPECT_TRUE(collisionFree.empty());
  WorldObject* o = at(1, 1);
  EXPECT_EQ(colNodeOf(o), nullptr);
  EXPECT_EQ(query(o), nullptr);
  // Armed right before the start, so the failure falls on the block of nodes. Both lists must then
  // read as empty, not as half built.
  plat::system::failNextLocalAlloc();
  colInitialize(128);
  EXPECT_TRUE(log.contains("! COLLISION: LocalAlloc() failed for 128 objects"));
  EXPECT_TRUE(collisionCandidates.empty());
  EXPECT_TRUE(collisionFree.empty());
  EXPECT_EQ(colNodeOf(at(2, 2)), nullptr);
  log.clear();
  colRelease();
  EXPECT_TRUE(log.contains("! COLLISION: Already released."));
}

TEST_F(CollisionTest, WithoutAHandlerObjectNothingRegisters) {
  // Takes objects until the pool has none left, so the start gets its block of nodes but no
  // handler object.
  while (OBJ_Alloc()) {
  }
  colInitialize(8);
  EXPECT_TRUE(log.contains("! COLLISION: Can't allocate a handler object."));
  EXPECT_TRUE(collisionFree.empty());
  // A later start, with an object free, gives back the block the failed one kept.
  OBJ_Free(&objectPool[0]);
  // The kept block must not count as a running module, or this call would end at the "Already
  // initialized" message without a handler.
  colInitialize(8);
  EXPECT_NE(collisionHandler, nullptr);
  EXPECT_FALSE(collisionFree.empty());
}

TEST_F(CollisionTest, StartsOnceAndReleasesOnce) {
  colInitialize(4);
  WorldObject* handler = collisionHandler;
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->update, colUpdateZones);
  EXPECT_EQ(handler->subtype, 0x104);
  EXPECT_STREQ(handler->kind, "Handler");
  EXPECT_STREQ(handler->name, "Collisions");
  colInitialize(4);
  EXPECT_TRUE(log.contains("! COLLISION: Already initialized."));
  at(1, 1);
  colRelease();
  EXPECT_EQ(handler->alive, 0);
  EXPECT_EQ(collisionBlock, nullptr);
  EXPECT_EQ(collisionNodeCount, 0);
  // Nothing reads the freed block: the lists are empty and a new object is turned down.
  EXPECT_TRUE(collisionCandidates.empty());
  EXPECT_TRUE(collisionFree.empty());
  EXPECT_EQ(colNodeOf(at(1, 1)), nullptr);
}

// A querier in zone (2, 2) and one candidate at an offset of zones.
struct QueryCase {
  const char* name;
  uint16_t querier, candidate;
  int dx, dz;
  bool tested;
};

class CollisionQuery : public CollisionTest, public ::testing::WithParamInterface<QueryCase> {};

// The querier is registered as well, yet the expected lists never hold it. A flying tyre does test
// other flying tyres, so the querier has to be left out by identity, not by type.
TEST_P(CollisionQuery, TestsOnlyTheCandidatesOfTheNineZones) {
  const QueryCase& c = GetParam();
  colInitialize(16);
  WorldObject* q = at(2, 2, c.querier);
  WorldObject* other = at(2 + c.dx, 2 + c.dz, c.candidate);
  query(q);
  EXPECT_EQ(tested, c.tested ? std::vector<WorldObject*>{other} : std::vector<WorldObject*>{});
}

// Zone (2, 2) has key 14, so the nine keys are 7 to 9, 13 to 15 and 19 to 21. Offsets (2, 0) and
// (-2, 0) give 16 and 12, which lie between the first and last key but in none of the three runs.
// Two rows away gives 26 or 2, outside the whole span.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollisionQuery,
    ::testing::Values(QueryCase{"CarSkipsCar", OT_VEHICLE, OT_VEHICLE, 0, 0, false},
                      QueryCase{"CarTestsTyreWall", OT_VEHICLE, OT_TYREWALL, 1, 0, true},
                      QueryCase{"CarTestsFlyingTyre", OT_VEHICLE, OT_KINETIC, 0, 1, true},
                      QueryCase{"FlyingTyreTestsCar", OT_KINETIC, OT_VEHICLE, -1, -1, true},
                      QueryCase{"FlyingTyreTestsFlyingTyre", OT_KINETIC, OT_KINETIC, 1, -1, true},
                      QueryCase{"RowBeforeCorner", OT_VEHICLE, OT_TYREWALL, 1, -1, true},
                      QueryCase{"RowAfterCorner", OT_VEHICLE, OT_TYREWALL, -1, 1, true},
                      QueryCase{"TwoRowsAway", OT_KINETIC, OT_TYREWALL, 0, 2, false},
                      QueryCase{"TwoRowsBack", OT_KINETIC, OT_TYREWALL, 0, -2, false},
                      QueryCase{"TwoAlongInsideTheWalk", OT_VEHICLE, OT_TYREWALL, 2, 0, false},
                      QueryCase{"TwoBackInsideTheWalk", OT_VEHICLE, OT_TYREWALL, -2, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CollisionTest, AtTheGridsEdgeTheNextRowsFirstZoneIsTested) {
  colInitialize(8);
  // Its key is 17, so the run for its own row is 16 to 18, and 18 belongs to zone (0, 3).
  WorldObject* q = at(5, 2, OT_VEHICLE);
  WorldObject* wrapped = at(0, 3);  // zone z + 1: the next row's first
  query(q);
  // Kept: the zone keys do not stop at the grid's x edges.
  EXPECT_EQ(tested, std::vector<WorldObject*>{wrapped});
}

TEST_F(CollisionTest, OnlyTheNearestHitRespondsAndIsReturned) {
  colInitialize(8);
  WorldObject* q = at(2, 2, OT_KINETIC);
  WorldObject* a = at(2, 2);
  WorldObject* b = at(3, 3);
  WorldObject* c = at(1, 1);
  WorldObject* miss = at(2, 1);
  // In key order the walk meets c (7) at 0.5, a (14) at 0.7 and b (21) at 0.3. The winner is known
  // only at the end, so respond has to wait until the walk is done.
  hitsAt = {{a, 0.7f}, {b, 0.3f}, {c, 0.5f}};
  CollisionHit* hit = query(q);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(tested.size(), 4u);
  EXPECT_EQ(hit->fraction, 0.3f);
  EXPECT_EQ(hit->node->object, b);
  EXPECT_EQ(responded, std::vector<WorldObject*>{b});
  hitsAt.clear();
  responded.clear();
  EXPECT_EQ(query(q), nullptr);
  EXPECT_TRUE(responded.empty());
  (void)miss;
}

TEST_F(CollisionTest, TheResortKeepsEqualZonesInTheirOrder) {
  colInitialize(8);
  WorldObject* x1 = at(0, 0);
  WorldObject* x2 = at(4, 1);  // zone 10
  WorldObject* x3 = at(2, 3);  // zone 20
  WorldObject* x4 = at(0, 5);  // zone 30
  ASSERT_EQ(candidates(), (std::vector<WorldObject*>{x1, x2, x3, x4}));
  // Moving an object leaves its node's zone alone until the update runs. The keys 0, 10, 20, 30
  // then become 25, 10, 20, 10, and x4 must land behind x2, which was ahead of it before.
  x4->position = {45, 0, 15};  // zone 10
  x1->position = {15, 0, 45};  // zone 25
  collisionHandler->update(collisionHandler);
  EXPECT_EQ(candidates(), (std::vector<WorldObject*>{x2, x4, x3, x1}));
  EXPECT_EQ(zones(), (std::vector<int32_t>{10, 10, 20, 25}));
  // A new object goes before those of its own zone.
  WorldObject* x5 = at(4, 1);
  EXPECT_EQ(candidates(), (std::vector<WorldObject*>{x5, x2, x4, x3, x1}));
  // Outside the grid sorts first.
  x3->position = {-15, 0, 5};
  colUpdateZones(collisionHandler);
  EXPECT_EQ(zones(), (std::vector<int32_t>{-1, 10, 10, 10, 25}));
}

TEST_F(CollisionTest, ARemovedObjectForgetsItsNodeAndCanComeBack) {
  // Two nodes for two objects leave the free list empty, so after the removal its only entry is
  // the wall's node, and the wall must get that one back.
  colInitialize(2);
  WorldObject* q = at(2, 2, OT_VEHICLE);
  WorldObject* wall = at(2, 2);
  CollisionNode* node = colNodeOf(wall);
  colRemoveObject(wall);
  EXPECT_EQ(colNodeOf(wall), nullptr);
  EXPECT_EQ(collisionFree.first(), node);
  EXPECT_EQ(candidates(), std::vector<WorldObject*>{q});
  query(q);
  EXPECT_TRUE(tested.empty());
  log.clear();
  // Its node pointer is already null, so a second removal has nothing to unlink and must do no
  // more than log.
  colRemoveObject(wall);
  EXPECT_TRUE(log.contains("is not in the candidate list."));
  colAddObject(wall, testCandidate, respond);
  EXPECT_EQ(colNodeOf(wall), node);
  query(q);
  EXPECT_EQ(tested, std::vector<WorldObject*>{wall});
}

// Between two queries of one querier from one place the list changes; the second query tests
// what the list then holds.
struct ChangeCase {
  const char* name;
  void (*change)(WorldObject* near, WorldObject* far);
  bool nearTested, farTested;
};

class CollisionChange : public CollisionTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(CollisionChange, ASecondQueryFromTheSamePlaceSeesTheChangedList) {
  const ChangeCase& c = GetParam();
  colInitialize(8);
  WorldObject* q = at(2, 2, OT_VEHICLE);
  WorldObject* near = at(3, 2);
  WorldObject* far = at(5, 5);
  query(q);
  ASSERT_EQ(tested, std::vector<WorldObject*>{near});
  tested.clear();
  c.change(near, far);
  query(q);
  std::vector<WorldObject*> expected;
  // Built in list order, so the order of testing is checked as well: far at (1, 3), key 19,
  // follows near at key 15, but far at (2, 1), key 8, comes before it.
  for (WorldObject* o : candidates())
    if ((o == near && c.nearTested) || (o == far && c.farTested)) expected.push_back(o);
  EXPECT_EQ(tested, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollisionChange,
    ::testing::Values(ChangeCase{"Nothing", [](WorldObject*, WorldObject*) {}, true, false},
                      ChangeCase{"NearRemoved", [](WorldObject* n, WorldObject*) { colRemoveObject(n); }, false,
                                 false},
                      ChangeCase{"FarMovedIn",
                                 [](WorldObject*, WorldObject* f) {
                                   f->position = {15, 0, 35};  // zone (1, 3)
                                   colUpdateZones(collisionHandler);
                                 },
                                 true, true},
                      ChangeCase{"NearMovedOut",
                                 [](WorldObject* n, WorldObject*) {
                                   n->position = {5, 0, 55};  // zone (0, 5)
                                   colUpdateZones(collisionHandler);
                                 },
                                 false, false},
                      ChangeCase{"FarRemovedAndAddedNear",
                                 [](WorldObject*, WorldObject* f) {
                                   // No re-sort follows in this case, so the add itself must file
                                   // the object by its new position, which is therefore set first.
                                   colRemoveObject(f);
                                   f->position = {25, 0, 15};  // zone (2, 1)
                                   colAddObject(f, testCandidate, respond);
                                 },
                                 true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CollisionTest, AnObjectAddedByAResponseIsTestedByTheNextQuery) {
  colInitialize(8);
  WorldObject* q = at(2, 2, OT_VEHICLE);
  WorldObject* wall = at(2, 3);
  hitsAt = {{wall, 0.5f}};
  // Static because respond is a plain function pointer, so its lambda can capture nothing. The
  // line below sets it again, as the initialiser runs only once per process.
  static WorldObject* spawned = nullptr;
  spawned = nullptr;
  colNodeOf(wall)->respond = [](WorldObject*) { spawned = at(1, 2, OT_KINETIC); };
  ASSERT_NE(query(q), nullptr);
  // Copied now because the second query hits the wall again, and its respond overwrites spawned
  // with another object.
  WorldObject* first = spawned;
  ASSERT_NE(first, nullptr);
  tested.clear();
  query(q);
  // The first spawned object (key 13) sorts ahead of the wall (key 20). The one spawned by this
  // second query is absent, since respond runs after the candidates have been tested.
  EXPECT_EQ(tested, (std::vector<WorldObject*>{first, wall}));
}

}  // namespace
