// The object pool: allocation order and exhaustion, the child tree and the recursive free,
// the update walk, and the four render lists with their culling and sort modes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/maths.h"
#include "core/objects.h"
#include "core/pause.h"
#include "display/screen.h"
#include "support/exit_trap.h"
#include "visual/d3dmesh.h"
#include "visual/visual.h"

namespace {

// Drives the object pool through its calls and reads the outcome from the active, free and render
// lists. The fixture resets the pool and the globals that the update walk and the culling read; a
// test then allocates, links or frees objects and compares whole lists, so order counts as well as
// membership. Callbacks append to one shared vector, which gives the order of destroy and update
// calls. The render tests place objects, rebuild the lists for a camera and compare what was kept.
std::vector<WorldObject*> calls;  // objects whose callback ran, in order
void record(WorldObject* o) { calls.push_back(o); }

// Ends at the node whose object is null, so even an empty list must have such a node after its
// head; the node pointer itself is not tested.
std::vector<WorldObject*> listed(const ObjectList& list) {
  std::vector<WorldObject*> out;
  for (const ObjectNode* n = list.head.next; n->object; n = n->next) out.push_back(n->object);
  return out;
}

// Leaves the culling open by default, so a render test closes just the check it is about: no zone
// test without a loaded mesh, and squared-distance thresholds at the top of the float range.
class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TRIG_Create();
    OBJ_ResetPool();
    calls.clear();
    paused = 0;
    meshState = 0;
    meshDrawDistance = 10;
    meshRingDistSq.fill(FLT_MAX);
    transparencySortMode = 0;
  }
  void TearDown() override {
    paused = 0;
    meshState = 0;
    TRIG_Destroy();
  }
  // A culled object at a place, drawn when it passes.
  static WorldObject* at(float x, float y, float z) {
    WorldObject* o = OBJ_Alloc();
    o->position = Vec3{x, y, z};
    return o;
  }
  LogCapture log;
};

// --- Allocation ---------------------------------------------------------------------------

TEST_F(ObjectsTest, PoolRunsOutAt513AndReusesTheLastFreedFirst) {
  for (int i = 0; i < MAX_OBJECTS; ++i) ASSERT_EQ(OBJ_Alloc(), &objectPool[i]);
  EXPECT_EQ(OBJ_Alloc(), nullptr);
  EXPECT_TRUE(log.contains("Look I've no more to give"));
  EXPECT_EQ(OBJ_Free(&objectPool[100]), 1);
  EXPECT_EQ(OBJ_Alloc(), &objectPool[100]);
  OBJ_Free(&objectPool[7]);
  OBJ_Free(&objectPool[300]);
  EXPECT_EQ(OBJ_Alloc(), &objectPool[300]);
  EXPECT_EQ(OBJ_Alloc(), &objectPool[7]);
  EXPECT_EQ(OBJ_Alloc(), nullptr);
}

// Dirties the fields, frees the object and takes the same slot back, which sorts the fields into
// two groups. Bookkeeping returns to defaults, while position, angles, visual, type and type area
// keep the previous user's values, so a creator must set those itself.
TEST_F(ObjectsTest, AllocationResetsBookkeepingAndKeepsWhatTheCreatorSets) {
  WorldObject* o = OBJ_Alloc();
  o->update = o->destroy = record;
  o->draw = nullptr;
  o->visible = 0x81;
  o->transparent = o->runWhilePaused = 1;
  o->halfAngle = 0x100;
  o->velocity = Vec3{1, 2, 3};
  o->link = o;
  std::strcpy(o->kind, "Tyrewall");
  std::strcpy(o->name, "T1");
  o->renderCategory = RENDER_LAST;
  o->position = Vec3{4, 5, 6};
  o->angles[ANGLE_XR] = 0x1234;
  o->visual = 7;
  o->type = OT_TYREWALL;
  o->typeArea[kTypeAreaSize - 1] = 9;
  OBJ_Free(o);
  ASSERT_EQ(OBJ_Alloc(), o);
  EXPECT_EQ(o->draw, visDrawObject);
  EXPECT_EQ(o->update, nullptr);
  EXPECT_EQ(o->destroy, nullptr);
  EXPECT_EQ(o->alive, 1);
  EXPECT_EQ(o->visible, 0);
  EXPECT_EQ(o->transparent, 0);
  EXPECT_EQ(o->runWhilePaused, 0);
  EXPECT_EQ(o->halfAngle, 0x3000);
  EXPECT_EQ(o->velocity.y, 0.0f);
  EXPECT_EQ(o->link, nullptr);
  EXPECT_EQ(o->kind[0], 0);
  EXPECT_EQ(o->name[0], 0);
  EXPECT_EQ(o->renderCategory, RENDER_CULLED);
  EXPECT_EQ(o->node, &poolNodes[o->poolIndex]);
  EXPECT_EQ(o->position.z, 6.0f);
  EXPECT_EQ(o->angles[ANGLE_XR], 0x1234);
  EXPECT_EQ(o->visual, 7);
  EXPECT_EQ(o->type, OT_TYREWALL);
  EXPECT_EQ(o->typeArea[kTypeAreaSize - 1], 9);
}

// A plain allocation goes to the head and OBJ_AllocAfter right behind its anchor, so the list
// grows as a, then b a, then b c a, then b c a d.
TEST_F(ObjectsTest, AllocAfterGoesRightBehindItsObject) {
  WorldObject* a = OBJ_Alloc();
  WorldObject* b = OBJ_Alloc();
  WorldObject* c = OBJ_AllocAfter(b);
  WorldObject* d = OBJ_AllocAfter(a);
  EXPECT_EQ(listed(activeObjects), (std::vector<WorldObject*>{b, c, a, d}));
  EXPECT_EQ(c->halfAngle, 0x1C00);
  EXPECT_EQ(b->halfAngle, 0x3000);
  // A free anchor gives nothing and takes no node.
  OBJ_Free(d);
  EXPECT_EQ(OBJ_AllocAfter(d), nullptr);
  EXPECT_EQ(OBJ_AllocAfter(nullptr), nullptr);
  EXPECT_EQ(OBJ_Alloc(), d);
}

TEST_F(ObjectsTest, AllocChildMakesTheNewestTheFirstChild) {
  WorldObject* p = OBJ_Alloc();
  WorldObject* c1 = OBJ_AllocChild(p);
  WorldObject* c2 = OBJ_AllocChild(p);
  WorldObject* g = OBJ_AllocChild(c1);
  EXPECT_EQ(p->firstChild, c2);
  EXPECT_EQ(c2->nextSibling, c1);
  EXPECT_EQ(c1->nextSibling, nullptr);
  EXPECT_EQ(c1->parent, p);
  EXPECT_EQ(c2->parent, p);
  EXPECT_EQ(c1->firstChild, g);
  EXPECT_EQ(g->parent, c1);
  OBJ_Free(g);
  EXPECT_EQ(OBJ_AllocChild(g), nullptr);
  EXPECT_EQ(OBJ_Alloc(), g);
}

// --- Tree and free ------------------------------------------------------------------------

TEST_F(ObjectsTest, FreeingAParentFreesItsSubtreeEachDestroyFirst) {
  WorldObject* other = OBJ_Alloc();
  WorldObject* p = OBJ_Alloc();
  WorldObject* c1 = OBJ_AllocChild(p);
  WorldObject* g1 = OBJ_AllocChild(c1);
  WorldObject* c2 = OBJ_AllocChild(p);
  for (WorldObject* o : {other, p, c1, g1, c2}) o->destroy = record;
  EXPECT_EQ(OBJ_Free(p), 1);
  // Destroy callbacks run from the parent down: p, then its newest child c2, then c1 followed by
  // its own child g1. The return to the pool differs for p, whose slot is given back after those
  // of its descendants.
  EXPECT_EQ(calls, (std::vector<WorldObject*>{p, c2, c1, g1}));
  for (WorldObject* o : {p, c1, g1, c2}) {
    EXPECT_EQ(o->alive, 0);
    EXPECT_EQ(o->node, nullptr);
  }
  EXPECT_EQ(listed(activeObjects), (std::vector<WorldObject*>{other}));
  EXPECT_EQ(OBJ_Alloc(), p);  // freed last, so taken first
}

TEST_F(ObjectsTest, FreeingAMiddleChildClosesTheChain) {
  WorldObject* p = OBJ_Alloc();
  WorldObject* c1 = OBJ_AllocChild(p);
  WorldObject* c2 = OBJ_AllocChild(p);
  WorldObject* c3 = OBJ_AllocChild(p);
  OBJ_Free(c2);
  EXPECT_EQ(p->firstChild, c3);
  EXPECT_EQ(c3->nextSibling, c1);
  OBJ_Free(c3);
  EXPECT_EQ(p->firstChild, c1);
}

TEST_F(ObjectsTest, SecondFreeIsRefusedAndChangesNothing) {
  WorldObject* a = OBJ_Alloc();
  WorldObject* b = OBJ_Alloc();
  a->destroy = record;
  EXPECT_EQ(OBJ_Free(a), 1);
  OBJ_Free(b);
  // b was freed after a, so the list begins b, a. If the second free of a linked its node in again
  // at the head, the order would change and the comparison would fail.
  const std::vector<WorldObject*> freeBefore = listed(freeObjects);
  EXPECT_EQ(OBJ_Free(a), 0);
  EXPECT_EQ(OBJ_Free(nullptr), 0);
  EXPECT_EQ(listed(freeObjects), freeBefore);
  EXPECT_EQ(calls.size(), 1u);
}

// Serves as a destroy callback, where it enters OBJ_Free again for an object already being freed,
// and as an update callback, where it removes the node the walk is standing on.
void freeSelf(WorldObject* o) {
  record(o);
  OBJ_Free(o);
}

// The nested free must not call destroy again, or the two would recurse without end. The outer
// call still reports success, the child goes too, and the full count of free nodes shows that none
// was lost.
TEST_F(ObjectsTest, DestroyThatFreesItsOwnObjectEndsTheFreeOnce) {
  WorldObject* p = OBJ_Alloc();
  WorldObject* c = OBJ_AllocChild(p);
  p->destroy = freeSelf;
  EXPECT_EQ(OBJ_Free(p), 1);
  EXPECT_EQ(calls, (std::vector<WorldObject*>{p}));
  EXPECT_EQ(c->alive, 0);
  EXPECT_EQ(listed(activeObjects).size(), 0u);
  EXPECT_EQ(listed(freeObjects).size(), static_cast<size_t>(MAX_OBJECTS));
}

// The free-all has to go by membership of the active list, not by the alive flag, or the hidden
// object would stay linked and its slot would not return to the pool.
TEST_F(ObjectsTest, FreeAllEmptiesTheActiveList) {
  WorldObject* p = OBJ_Alloc();
  OBJ_AllocChild(p);
  WorldObject* hidden = OBJ_Alloc();
  OBJ_Alloc();
  hidden->alive = 0;  // a module cleared the flag by hand
  OBJ_FreeAll();
  EXPECT_TRUE(listed(activeObjects).empty());
  EXPECT_EQ(listed(freeObjects).size(), static_cast<size_t>(MAX_OBJECTS));
  EXPECT_EQ(hidden->node, nullptr);
}

TEST_F(ObjectsTest, DisownOfAChildMissingFromTheChainLogs) {
  WorldObject* p = OBJ_Alloc();
  WorldObject* kept = OBJ_AllocChild(p);
  WorldObject* stray = OBJ_Alloc();
  std::strcpy(p->kind, "Handler");
  std::strcpy(p->name, "Cars");
  std::strcpy(stray->kind, "Tyrewall");
  std::memset(stray->name, 'N', kObjectNameLen);  // no terminator: printed up to 64 characters
  stray->parent = p;
  OBJ_Disown(stray);
  EXPECT_TRUE(log.contains("! OBJ: DAD disowned his KID! Parent Handler Cars Child Tyrewall " +
                           std::string(kObjectNameLen, 'N')));
  EXPECT_EQ(p->firstChild, kept);
  EXPECT_EQ(stray->parent, p);
  log.clear();
  OBJ_Disown(OBJ_Alloc());  // no parent: nothing
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ObjectsTest, AdoptMovesAnObjectBetweenParents) {
  WorldObject* p = OBJ_Alloc();
  WorldObject* q = OBJ_Alloc();
  WorldObject* c = OBJ_AllocChild(p);
  WorldObject* sib = OBJ_AllocChild(p);
  // c was the tail of p's chain, so p keeps sib as its sole child and sib's link to c must be cut;
  // otherwise c would hang under both parents.
  OBJ_Adopt(q, c);
  EXPECT_EQ(p->firstChild, sib);
  EXPECT_EQ(sib->nextSibling, nullptr);
  EXPECT_EQ(q->firstChild, c);
  EXPECT_EQ(c->parent, q);
  EXPECT_EQ(c->nextSibling, nullptr);
  OBJ_Adopt(q, sib);
  EXPECT_EQ(q->firstChild, sib);
  EXPECT_EQ(sib->nextSibling, c);
  OBJ_Adopt(nullptr, sib);
  EXPECT_EQ(sib->parent, nullptr);
  EXPECT_EQ(sib->nextSibling, nullptr);
  EXPECT_EQ(q->firstChild, c);
  // Putting q under its own child would make the tree a loop: refused.
  OBJ_Adopt(c, q);
  EXPECT_EQ(q->parent, nullptr);
  EXPECT_EQ(c->firstChild, nullptr);
  EXPECT_EQ(OBJ_Free(q), 1);
  EXPECT_EQ(c->alive, 0);
}

// --- Update walk --------------------------------------------------------------------------

void pauseGame(WorldObject* o) {
  record(o);
  paused = 1;
}

// The active list is newest first, so the walk meets pauser, runs, stays. Pausing in the first
// callback already holds back stays in the same walk, while runs passes by its flag.
TEST_F(ObjectsTest, WhilePausedOnlyRunWhilePausedObjectsUpdate) {
  WorldObject* stays = OBJ_Alloc();
  WorldObject* runs = OBJ_Alloc();
  WorldObject* pauser = OBJ_Alloc();
  stays->update = runs->update = record;
  runs->runWhilePaused = 1;
  pauser->update = pauseGame;
  OBJ_RunHandlers(&activeObjects);  // the flag is read anew for each object
  EXPECT_EQ(calls, (std::vector<WorldObject*>{pauser, runs}));
  calls.clear();
  paused = 0;
  pauser->update = nullptr;
  OBJ_RunHandlers(&activeObjects);
  EXPECT_EQ(calls, (std::vector<WorldObject*>{runs, stays}));
}

// The walk must take the next node before it calls an update, because middle's node has left the
// active list by the time its callback returns. Following it from there would miss last.
TEST_F(ObjectsTest, AnUpdateMayFreeItsOwnObject) {
  WorldObject* last = OBJ_Alloc();
  WorldObject* middle = OBJ_Alloc();
  WorldObject* first = OBJ_Alloc();
  first->update = last->update = record;
  middle->update = freeSelf;
  OBJ_RunHandlers(&activeObjects);
  EXPECT_EQ(calls, (std::vector<WorldObject*>{first, middle, last}));
  EXPECT_EQ(middle->alive, 0);
}

WorldObject* later;  // an object the walk has not reached yet
// Run on a list of spawner then later, this leaves five nodes: the new head, spawner, one behind
// it, later and one behind later.
void spawn(WorldObject* o) {
  record(o);
  OBJ_Alloc()->update = record;            // at the head: not visited in this walk
  OBJ_AllocAfter(o)->update = record;      // before the next node already taken: not visited
  OBJ_AllocAfter(later)->update = record;  // further down: visited
}

TEST_F(ObjectsTest, ObjectsAddedFurtherDownRunInTheSameWalk) {
  later = OBJ_Alloc();
  WorldObject* spawner = OBJ_Alloc();
  later->update = record;
  spawner->update = spawn;
  OBJ_RunHandlers(&activeObjects);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], spawner);
  EXPECT_EQ(calls[1], later);
  // The half-angle 0x1C00 marks an object from OBJ_AllocAfter, but two were made that way. Its
  // neighbour settles which one ran: the one behind later, not the one behind spawner.
  EXPECT_EQ(calls[2]->halfAngle, 0x1C00);
  EXPECT_EQ(calls[2]->node->prev->object, later);
}

WorldObject* victim;
void freeVictim(WorldObject* o) {
  record(o);
  OBJ_Free(victim);
}

// killer is newer and runs first. By then victim's node is already held as the next one, so the
// walk has to notice that it was freed before calling its update.
TEST_F(ObjectsTest, AnObjectFreedByAnEarlierUpdateIsNotUpdated) {
  victim = OBJ_Alloc();
  WorldObject* killer = OBJ_Alloc();
  victim->update = record;
  killer->update = freeVictim;
  OBJ_RunHandlers(&activeObjects);
  EXPECT_EQ(calls, (std::vector<WorldObject*>{killer}));
}

// --- Render lists -------------------------------------------------------------------------

TEST_F(ObjectsTest, CategoriesChooseTheListAndUnsortedListsDrawOldestFirst) {
  // Allocation order is the draw order to expect: the active list runs newest first, yet each
  // unsorted render list comes out oldest first.
  WorldObject* first1 = at(0, 0, 5);
  WorldObject* never = at(0, 0, 5);
  WorldObject* culled1 = at(0, 0, 5);
  WorldObject* first2 = at(0, 0, 5);
  WorldObject* last = at(0, 0, 5);
  WorldObject* odd = at(0, 0, 5);
  WorldObject* culled2 = at(0, 0, 5);
  WorldObject* hidden = at(0, 0, 5);
  OBJ_SetRenderList(first1, RENDER_FIRST);
  OBJ_SetRenderList(first2, RENDER_FIRST);
  OBJ_SetRenderList(never, RENDER_NEVER);
  OBJ_SetRenderList(last, RENDER_LAST);
  OBJ_SetRenderList(odd, 4);
  hidden->alive = 0;
  const CameraView camera{};
  OBJ_BuildRenderLists(&activeObjects, &camera);
  EXPECT_EQ(listed(renderListFirst), (std::vector<WorldObject*>{first1, first2}));
  EXPECT_EQ(listed(renderListOpaque), (std::vector<WorldObject*>{culled1, culled2}));
  EXPECT_TRUE(listed(renderListSorted).empty());
  EXPECT_EQ(listed(renderListLast), (std::vector<WorldObject*>{last}));
  // Lists are rebuilt, not added to.
  OBJ_Free(culled1);
  OBJ_BuildRenderLists(&activeObjects, &camera);
  EXPECT_EQ(listed(renderListOpaque), (std::vector<WorldObject*>{culled2}));
}

// Position is an offset from the camera. Angles are 16-bit with 0x4000 a quarter turn; heading 0
// looks along +z and heading 0x4000 along +x. The threshold is a squared distance.
struct CullCase {
  const char* what;
  Vec3 position;
  uint8_t visible;
  uint16_t halfAngle;
  uint16_t cameraHeading;
  float threshold;  // meshRingDistSq at the draw distance
  bool drawn;
};
class CullTable : public ObjectsTest, public ::testing::WithParamInterface<CullCase> {};

TEST_P(CullTable, DistanceAndViewAngle) {
  const CullCase c = GetParam();
  meshRingDistSq[meshDrawDistance] = c.threshold;
  WorldObject* o = at(c.position.x + 100, c.position.y - 50, c.position.z + 20);
  o->visible = c.visible;
  o->halfAngle = c.halfAngle;
  const CameraView camera{100, -50, 20, 0, c.cameraHeading, 0};
  OBJ_BuildRenderLists(&activeObjects, &camera);
  EXPECT_EQ(listed(renderListOpaque).size(), c.drawn ? 1u : 0u) << c.what;
}

// Both limits are strict. An offset of 6, 0, 8 gives 36 + 64 = 100, which is not below 100, while
// 9.99 squared is about 99.8 and passes; 0, 8, 6 is refused only because height is counted. An
// offset of 1, 0, 1 has the bearing 0x2000, refused by a half-angle of 0x2000 and accepted by
// 0x2001. The no-cull bit 0x80 lifts the distance limit unless the threshold is zero, and does not
// lift the angle limit.
INSTANTIATE_TEST_SUITE_P(
    Objects, CullTable,
    ::testing::Values(CullCase{"near ahead", {0, 0, 5}, 1, 0x3000, 0, 100, true},
                      CullCase{"at the threshold", {6, 0, 8}, 1, 0xFFFF, 0, 100, false},
                      CullCase{"height counts", {0, 8, 6}, 1, 0x3000, 0, 100, false},
                      CullCase{"just inside", {0, 0, 9.99f}, 1, 0x3000, 0, 100, true},
                      CullCase{"far, no-cull bit", {0, 0, 500}, 0x80, 0x3000, 0, 100, true},
                      CullCase{"no-cull bit, zero threshold", {0, 0, 5}, 0x80, 0x3000, 0, 0, false},
                      CullCase{"to the side", {10, 0, 0}, 1, 0x3000, 0, FLT_MAX, false},
                      CullCase{"side, wide half-angle", {10, 0, 0}, 1, 0x4001, 0, FLT_MAX, true},
                      CullCase{"side, no-cull bit", {10, 0, 0}, 0x80, 0x3000, 0, FLT_MAX, false},
                      CullCase{"other side", {-10, 0, 0}, 1, 0x3000, 0, FLT_MAX, false},
                      CullCase{"on the edge", {1, 0, 1}, 1, 0x2000, 0, FLT_MAX, false},
                      CullCase{"inside the edge", {1, 0, 1}, 1, 0x2001, 0, FLT_MAX, true},
                      CullCase{"camera turned to it", {10, 0, 0}, 1, 0x3000, 0x4000, FLT_MAX, true},
                      CullCase{"exactly behind", {0, 0, -5}, 1, 0x3000, 0, FLT_MAX, true},
                      CullCase{"behind, zero half-angle", {0, 0, -5}, 1, 0, 0, FLT_MAX, true},
                      CullCase{"invisible still listed", {0, 0, 5}, 0, 0x3000, 0, FLT_MAX, true}));

struct ZoneCase {
  const char* what;
  float x, z;
  uint8_t visible;
  bool drawn;
};
class ZoneTable : public ObjectsTest, public ::testing::WithParamInterface<ZoneCase> {
 protected:
  // The base set-up must run first, since it clears meshState and sets the draw distance to 10.
  // The grid then covers x from 0 to 70 and z from -20 to 80, in zones of 10.
  void SetUp() override {
    ObjectsTest::SetUp();
    meshState = MESH_LOADED;
    meshWorldMinX = 0;
    meshWorldMinZ = -20;
    meshZoneSizeX = meshZoneSizeZ = 10;
    meshZonesX = 7;
    meshZonesZ = 10;
    meshDrawDistance = 3;
  }
};

// Camera in zone (5, 0) of a 7 x 10 grid with no zone table loaded: the zone test refuses
// objects off the grid or past 16 bits and lets the no-cull bit through. Visibility between
// zones of a loaded mesh is tested with the zone walk.
TEST_P(ZoneTable, ZoneVisibility) {
  const ZoneCase c = GetParam();
  WorldObject* o = at(c.x, 0, c.z);
  o->visible = c.visible;
  o->halfAngle = 0xFFFF;  // every bearing passes
  const CameraView camera{55, 3, -15, 0, 0x4000, 0};
  OBJ_BuildRenderLists(&activeObjects, &camera);
  EXPECT_EQ(listed(renderListOpaque).size(), c.drawn ? 1u : 0u) << c.what;
}

// Zones follow from the offset to the grid's corner over the zone size: x 25 is column 2, three
// from the camera's column 5; x 75 is column 7, past the last column 6; z -35 gives -1.5, below
// row 0. For 1e9 the column is 100 million, too large for 16 bits. The bit 0x80 is enough to pass,
// with or without the low bit.
INSTANTIATE_TEST_SUITE_P(
    Grid, ZoneTable,
    ::testing::Values(ZoneCase{"ring 3", 25, -15, 1, false},
                      ZoneCase{"ring 3, no-cull bit", 25, -15, 0x81, true},
                      ZoneCase{"past the grid's end", 75, -15, 1, false},
                      ZoneCase{"past the grid's end, no-cull bit", 75, -15, 0x80, true},
                      ZoneCase{"below the grid", 45, -35, 1, false},
                      ZoneCase{"beyond 16 bits", 1e9f, -15, 1, false},
                      ZoneCase{"not a number", std::numeric_limits<float>::quiet_NaN(), -15, 1,
                               false}));

TEST_F(ObjectsTest, ZonesAreNotTestedWithoutALoadedMesh) {
  meshZonesX = meshZonesZ = 0;
  WorldObject* o = at(1e6f, 0, 0);
  o->halfAngle = 0xFFFF;
  const CameraView camera{};
  OBJ_BuildRenderLists(&activeObjects, &camera);
  EXPECT_EQ(listed(renderListOpaque).size(), 1u);
}

// The camera at x -50 lies in column -5 of a 4 by 4 grid, so there is no zone to look from. Both
// objects share a place in zone 0, 0 and the widest half-angle, which leaves the no-cull bit to
// decide.
TEST_F(ObjectsTest, CameraOffTheGridSeesOnlyNoCullObjects) {
  meshState = MESH_LOADED;
  meshWorldMinX = meshWorldMinZ = 0;
  meshZoneSizeX = meshZoneSizeZ = 10;
  meshZonesX = meshZonesZ = 4;
  WorldObject* plain = at(5, 0, 5);
  WorldObject* exempt = at(5, 0, 5);
  exempt->visible = kVisibleNoCull;
  plain->halfAngle = exempt->halfAngle = 0xFFFF;
  const CameraView camera{-50, 0, 5, 0, 0x4000, 0};
  OBJ_BuildRenderLists(&activeObjects, &camera);
  EXPECT_EQ(listed(renderListOpaque), (std::vector<WorldObject*>{exempt}));
}

struct SortCase {
  int32_t mode;
  std::vector<float> opaque;  // squared distances of the objects in each list, in draw order
  std::vector<float> sorted;
};
class SortModes : public ObjectsTest, public ::testing::WithParamInterface<SortCase> {
 protected:
  static std::vector<float> distances(const ObjectList& list) {
    std::vector<float> out;
    for (WorldObject* o : listed(list)) out.push_back(o->position.z * o->position.z);
    return out;
  }
};

// Transparent objects at squared distances 4, 9 and 1 (allocated in that order) and an opaque one
// at 16.
TEST_P(SortModes, PlaceTransparentObjects) {
  const SortCase c = GetParam();
  transparencySortMode = c.mode;
  for (float z : {2.0f, 3.0f, 1.0f}) at(0, 0, z)->transparent = 1;
  at(0, 0, 4);
  const CameraView camera{};
  OBJ_BuildRenderLists(&activeObjects, &camera);
  EXPECT_EQ(distances(renderListOpaque), c.opaque);
  EXPECT_EQ(distances(renderListSorted), c.sorted);
  for (const ObjectNode* n = renderListSorted.head.next; n->object; n = n->next)
    EXPECT_EQ(n->distance, n->object->position.z * n->object->position.z);
}

// Mode 0 leaves transparent objects among the opaque ones in allocation order, mode 1 gives them
// their own list in that same order, and mode 2 sorts that list farthest first, so nearer surfaces
// are drawn over those behind.
INSTANTIATE_TEST_SUITE_P(Modes, SortModes,
                         ::testing::Values(SortCase{0, {4, 9, 1, 16}, {}},
                                           SortCase{1, {16}, {4, 9, 1}},
                                           SortCase{2, {16}, {9, 4, 1}}));

// The walk goes newer, far, older. The list grows from newer to far, newer, and older then has to
// go in front of the equal entry, not behind it. Ties thus keep the oldest-first order of the
// unsorted lists.
TEST_F(ObjectsTest, SortedEqualDistancesPutTheObjectMetLaterFirst) {
  transparencySortMode = 2;
  WorldObject* older = at(0, 0, 2);
  WorldObject* far = at(0, 0, 3);
  WorldObject* newer = at(0, 0, 2);
  for (WorldObject* o : {older, far, newer}) o->transparent = 1;
  const CameraView camera{};
  OBJ_BuildRenderLists(&activeObjects, &camera);
  // The walk meets newer before older, so older, met later, comes first.
  EXPECT_EQ(listed(renderListSorted), (std::vector<WorldObject*>{far, older, newer}));
}

}  // namespace
