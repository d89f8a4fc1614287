#include "sim/collision.h"

#include <cstdio>
#include <utility>

#include "core/errors.h"
#include "core/links.h"
#include "core/objects.h"
#include "platform/system.h"
#include "visual/d3dmesh.h"
#include "visual/zones.h"

CollisionList collisionCandidates;
CollisionList collisionFree;
CollisionNode* collisionBlock = nullptr;
int32_t collisionNodeCount = 0;
WorldObject* collisionHandler = nullptr;

namespace {
// Changes whenever the candidate list's links or zones may have changed: the nodes a query
// visits are kept for the next query of the same object from the same zone until it does.
uint32_t listGeneration = 0;
}  // namespace

CollisionList::CollisionList() { clear(); }

CollisionNode* CollisionList::first() const { return head.next; }

bool CollisionList::empty() const { return head.next == &tail; }

void CollisionList::clear() {
  ++listGeneration;
  head = CollisionNode{};
  tail = CollisionNode{};
  linkEmpty(*this);
}

namespace {

// The running query: its nine zone keys and its motion.
int32_t queryKeys[9];
Vec3 queryMotion;
CollisionHit hitRecords[2];

int32_t zoneOf(const WorldObject* object) {
  int32_t zx, zy, zz;
  return MESH_ZoneOfPoint(object->position.x, object->position.y, object->position.z, zx, zy, zz);
}

int countList(const CollisionList& list) {
  int n = 0;
  for (const CollisionNode* c = list.first(); c->next; c = c->next) ++n;
  return n;
}

// The zone of the querying object's position. A car's thirteen probes query from one position
// a step, so the last answer is kept for the same object, position and mesh.
int32_t queryZone(const WorldObject* object) {
  static const WorldObject* lastObject = nullptr;
  static Vec3 lastPosition{};
  static const TrackMesh* lastHeader = nullptr;
  static uint32_t lastLoad = 0;
  static int32_t lastZone = -1;
  const Vec3& p = object->position;
  if (object != lastObject || p.x != lastPosition.x || p.y != lastPosition.y || p.z != lastPosition.z ||
      meshSections.header != lastHeader || meshLoadCount != lastLoad || !meshSections.header) {
    int32_t zx, zy, zz;
    lastZone = MESH_ZoneOfPoint(p.x, p.y, p.z, zx, zy, zz);
    lastObject = object;
    lastPosition = p;
    lastHeader = meshSections.header;
    lastLoad = meshLoadCount;
  }
  return lastZone;
}

// The nine zones around z a query visits.
void setKeys(int32_t z, int32_t nx) {
  const int32_t w = nx + 1;
  // Kept: at the grid's x edges the keys z - 1 and z + 1 reach into the row before and after.
  const int32_t keys[9] = {z - w, z - w + 1, z - w + 2, z - 1, z, z + 1, z + nx - 1, z + nx, z + nx + 1};
  for (int i = 0; i < 9; ++i) queryKeys[i] = keys[i];
}

bool isKey(int32_t zone) {
  for (int32_t k : queryKeys)
    if (k == zone) return true;
  return false;
}

}  // namespace

void colListInsert(CollisionNode* node, CollisionNode* after) {
  ++listGeneration;
  linkAfter(after, node);
}

void colListUnlink(CollisionNode* node) {
  ++listGeneration;
  unlink(node);
}

void colInitialize(int32_t n) {
  LOG_Printf("+ COLLISION: Initialization.");
  if (collisionHandler) {
    LOG_Printf("! COLLISION: Already initialized.");
    return;
  }
  // Mended: the lists are emptied first, so after a failed start they hold no node of a block
  // that was never had or was freed.
  collisionCandidates.clear();
  collisionFree.clear();
  // Mended: a block left by a start that found no handler object is given back first.
  if (collisionBlock) plat::system::localFree(collisionBlock);
  collisionBlock = nullptr;
  collisionNodeCount = 0;
  if (n <= 0 || !(collisionBlock = static_cast<CollisionNode*>(
                      plat::system::localAlloc(sizeof(CollisionNode) * static_cast<size_t>(n))))) {
    LOG_Printf("! COLLISION: LocalAlloc() failed for %d objects", n);
    collisionBlock = nullptr;
    return;
  }
  collisionNodeCount = n;
  collisionHandler = OBJ_Alloc();
  if (!collisionHandler) {
    LOG_Printf("! COLLISION: Can't allocate a handler object.");
    return;
  }
  WorldObject* h = collisionHandler;
  h->draw = nullptr;
  h->update = colUpdateZones;
  h->type = OT_HANDLER;
  h->subtype = 0x104;
  std::snprintf(h->kind, sizeof h->kind, "Handler");
  std::snprintf(h->name, sizeof h->name, "Collisions");
  for (int32_t i = n - 1; i >= 0; --i) {
    collisionBlock[i] = CollisionNode{};
    colListInsert(&collisionBlock[i], &collisionFree.head);
  }
  LOG_Printf("+ COLL: %d nodes in the Free List", countList(collisionFree));
}

void colAddObject(WorldObject* object, CollisionTest test, CollisionRespond respond) {
  LOG_Printf("+ COLLISION: Adding object %p", static_cast<void*>(object));
  LOG_Printf("           : %s (%s)", object->kind, object->name);
  if (collisionFree.empty()) {
    LOG_Printf("! COLLISION: Object turned down (too few nodes)");
    colNodeOf(object) = nullptr;
  } else {
    const int32_t zone = zoneOf(object);
    CollisionNode* node = collisionFree.first();
    colListUnlink(node);
    CollisionNode* at = &collisionCandidates.head;
    while (at->next->next && at->next->zone < zone) at = at->next;
    colListInsert(node, at);
    node->object = object;
    node->test = test;
    node->respond = respond;
    node->zone = zone;
    colNodeOf(object) = node;
  }
  LOG_Printf("+ COLL: %d free %d used", countList(collisionFree), countList(collisionCandidates));
}

void colRemoveObject(WorldObject* object) {
  CollisionNode* c = collisionCandidates.first();
  while (c->next && c->object != object) c = c->next;
  if (!c->next) {
    LOG_Printf("! COLLISION: Object %p is not in the candidate list.", static_cast<void*>(object));
    return;
  }
  colListUnlink(c);
  c->object = nullptr;
  colListInsert(c, &collisionFree.head);
  // Mended: the object forgets its node, so a later query or removal does not use a node that
  // has gone back to the free list.
  colNodeOf(object) = nullptr;
}

void colUpdateZones(WorldObject* /*handler*/) {
  ++listGeneration;
  CollisionNode* c = collisionCandidates.first();
  while (c->next) {
    CollisionNode* following = c->next;
    c->zone = zoneOf(c->object);
    if (c->prev != &collisionCandidates.head && c->zone < c->prev->zone) {
      CollisionNode* at = c->prev;
      colListUnlink(c);
      while (at != &collisionCandidates.head && at->zone > c->zone) at = at->prev;
      colListInsert(c, at);
    }
    c = following;
  }
}

namespace {
// The candidates of the last query's walk, in walk order: the nodes that lie in one of its zones
// and hold an object the querier does not pass over. A car's thirteen probes walk the same
// nodes, so the walk is made once for them. An object's type is set before it enters the list
// and stays while it is listed, so only a change of the list or its zones makes a new walk.
struct QueryWalk {
  const WorldObject* object = nullptr;
  const CollisionNode* own = nullptr;
  int32_t zone = 0, zonesX = 0;
  uint32_t generation = 0;
  bool valid = false;
  int count = 0;
  CollisionNode* nodes[32];
};
QueryWalk walk;

// The refusals that read only the node come first, then the object's: in a car's query every
// other car is passed over.
bool candidate(const CollisionNode* c, bool skipCars) {
  return isKey(c->zone) && c->object && !(skipCars && c->object->type == OT_VEHICLE);
}

void walkNodes(CollisionNode* own, int32_t z, int32_t nx, int32_t w, bool skipCars) {
  walk.valid = false;
  walk.count = 0;
  auto keep = [&](CollisionNode* c) {
    if (!candidate(c, skipCars)) return true;
    if (walk.count == static_cast<int>(sizeof walk.nodes / sizeof walk.nodes[0])) return false;
    walk.nodes[walk.count++] = c;
    return true;
  };
  for (CollisionNode* c = own->prev; c->prev && c->zone >= z - w; c = c->prev)
    if (!keep(c)) return;
  for (CollisionNode* c = own->next; c->next && c->zone <= z + nx + 1; c = c->next)
    if (!keep(c)) return;
  walk.valid = true;
}
}  // namespace

namespace {
// The candidates of the query, from the walk or, when it could not be kept, the list itself.
[[gnu::noinline]] CollisionHit* colQueryNodes(WorldObject* object, const Vec3& from, const Vec3& to, float scale,
                                              int32_t z, int32_t nx, CollisionNode* own) {
  const int32_t w = nx + 1;
  const bool skipCars = object->type == OT_VEHICLE;
  CollisionHit* current = &hitRecords[0];
  CollisionHit* best = &hitRecords[1];
  queryMotion = {to.x - from.x, to.y - from.y, to.z - from.z};
  int hits = 0;
  auto consider = [&](CollisionNode* c) {
    current->node = c;
    if (!c->test || !c->test(c->object, from, queryMotion, scale, current)) return;
    ++hits;
    if (current->fraction < best->fraction) std::swap(current, best);
  };
  if (walk.valid) {
    for (int i = 0; i < walk.count; ++i) consider(walk.nodes[i]);
  } else {
    setKeys(z, nx);
    for (CollisionNode* c = own->prev; c->prev && c->zone >= z - w; c = c->prev)
      if (candidate(c, skipCars)) consider(c);
    for (CollisionNode* c = own->next; c->next && c->zone <= z + nx + 1; c = c->next)
      if (candidate(c, skipCars)) consider(c);
  }
  if (!hits) return nullptr;
  if (best->node->respond) best->node->respond(best->node->object);
  return best;
}
}  // namespace

CollisionHit* colQuery(WorldObject* object, const Vec3& from, const Vec3& to, float scale) {
  const int32_t z = queryZone(object);
  const int32_t nx = meshSections.header ? static_cast<int32_t>(meshSections.header->zonesX) : 0;
  hitRecords[1].fraction = 2.0f;
  CollisionNode* own = colNodeOf(object);
  if (!own) return nullptr;
  if (!walk.valid || walk.object != object || walk.own != own || walk.zone != z || walk.zonesX != nx ||
      walk.generation != listGeneration) [[unlikely]] {
    setKeys(z, nx);
    walkNodes(own, z, nx, nx + 1, object->type == OT_VEHICLE);
    walk.object = object;
    walk.own = own;
    walk.zone = z;
    walk.zonesX = nx;
    walk.generation = listGeneration;
  }
  // A car's probes mostly find nothing to test near them.
  if (walk.valid && walk.count == 0) return nullptr;
  return colQueryNodes(object, from, to, scale, z, nx, own);
}

void colRelease() {
  LOG_Printf("+ COLLISION: Release.");
  if (!collisionHandler) {
    LOG_Printf("! COLLISION: Already released.");
    return;
  }
  OBJ_Free(collisionHandler);
  plat::system::localFree(collisionBlock);
  // Mended: the lists are emptied with the block, so nothing reads the freed nodes.
  collisionCandidates.clear();
  collisionFree.clear();
  collisionBlock = nullptr;
  collisionHandler = nullptr;
  collisionNodeCount = 0;
}
