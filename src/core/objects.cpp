#include "core/objects.h"

#include <initializer_list>

#include "core/errors.h"
#include "core/links.h"
#include "core/maths.h"
#include "core/pause.h"
#include "display/lights.h"
#include "display/screen.h"
#include "visual/d3dmesh.h"
#include "visual/visual.h"
#include "visual/zones.h"

WorldObject objectPool[MAX_OBJECTS];
ObjectNode poolNodes[MAX_OBJECTS];
ObjectNode renderNodes[MAX_OBJECTS];
ObjectList freeObjects;
ObjectList activeObjects;
ObjectList renderListFirst;
ObjectList renderListOpaque;
ObjectList renderListSorted;
ObjectList renderListLast;
int32_t transparencySortMode = 0;

namespace {

constexpr uint16_t kHalfAngle = 0x3000;
constexpr uint16_t kHalfAngleAfter = 0x1C00;

bool isLive(const WorldObject* object) { return object && object->alive && object->node; }

// Takes the first free node, links it after `at` and sets up its object for a new user.
WorldObject* takeFree(ObjectNode* at, uint16_t halfAngle) {
  ObjectNode* node = freeObjects.head.next;
  if (!node->object) {
    LOG_Printf("Look I've no more to give");
    return nullptr;
  }
  unlink(node);
  linkAfter(at, node);
  WorldObject* o = node->object;
  o->draw = visDrawObject;
  o->update = o->destroy = nullptr;
  o->parent = o->nextSibling = o->firstChild = nullptr;
  o->alive = 1;
  o->visible = o->transparent = o->runWhilePaused = 0;
  o->halfAngle = halfAngle;
  o->node = node;
  o->velocity = Vec3{0.0f, 0.0f, 0.0f};
  o->link = nullptr;
  o->light = nullptr;
  o->kind[0] = o->name[0] = 0;
  o->renderCategory = RENDER_CULLED;
  return o;
}

void makeFirstChild(WorldObject* parent, WorldObject* child) {
  child->parent = parent;
  child->nextSibling = parent->firstChild;
  parent->firstChild = child;
}

bool inSubtreeOf(const WorldObject* object, const WorldObject* root) {
  for (; object; object = object->parent)
    if (object == root) return true;
  return false;
}

struct Viewer {
  const CameraView& camera;
  bool zoned;  // a track mesh is loaded
  int32_t zoneX, zoneZ;
};

// Distance, view-angle and zone tests of a culled object; s gets its squared distance.
bool passesCulling(const WorldObject& o, const Viewer& viewer, float& s) {
  const float dx = o.position.x - viewer.camera.x;
  const float dy = o.position.y - viewer.camera.y;
  const float dz = o.position.z - viewer.camera.z;
  const bool noCull = o.visible & kVisibleNoCull;
  s = noCull ? 0.0f : dx * dx + dy * dy + dz * dz;
  if (!(s < MESH_CullDistSq())) return false;
  const int16_t diff = static_cast<int16_t>(viewer.camera.heading - TRIG_Atan2(dx, dz));
  // Kept: the magnitude stays in 16 bits, so an object exactly behind (-32768) always passes.
  const int16_t off = static_cast<int16_t>(diff < 0 ? -diff : diff);
  if (!(off < o.halfAngle)) return false;
  if (noCull || !viewer.zoned) return true;
  return MESH_ZoneVisible(MESH_ZoneCoord(o.position.x, meshWorldMinX, meshZoneSizeX),
                          MESH_ZoneCoord(o.position.z, meshWorldMinZ, meshZoneSizeZ), viewer.zoneX,
                          viewer.zoneZ);
}

void placeCulled(const WorldObject& o, ObjectNode* node, const Viewer& viewer) {
  float s;
  if (!passesCulling(o, viewer, s)) return;
  if (!o.transparent || transparencySortMode == 0) {
    linkAfter(&renderListOpaque.head, node);
    return;
  }
  node->distance = s;
  ObjectNode* at = &renderListSorted.head;
  // Farthest first; an object meets equal distances ahead of those already placed.
  if (transparencySortMode != 1)
    while (at->next->object && at->next->distance > s) at = at->next;
  linkAfter(at, node);
}

}  // namespace

void OBJ_ResetPool() {
  for (uint32_t i = 0; i < MAX_OBJECTS; ++i) {
    objectPool[i] = WorldObject{};
    objectPool[i].poolIndex = i;
  }
  OBJ_InitFreeList();
}

void OBJ_InitFreeList() {
  linkEmpty(activeObjects);
  linkEmpty(freeObjects);
  for (int i = 0; i < MAX_OBJECTS; ++i) {
    poolNodes[i].object = &objectPool[i];
    linkAfter(freeObjects.tail.prev, &poolNodes[i]);
  }
  LOG_Printf("Free Object allocation list created");
}

WorldObject* OBJ_Alloc() { return takeFree(&activeObjects.head, kHalfAngle); }

WorldObject* OBJ_AllocAfter(WorldObject* after) {
  // Mended: a free or null object has no place in the active list, so nothing is allocated.
  if (!isLive(after)) {
    LOG_Printf("! OBJ: Allocation after an object that is not alive.");
    return nullptr;
  }
  return takeFree(after->node, kHalfAngleAfter);
}

WorldObject* OBJ_AllocChild(WorldObject* parent) {
  // Mended: a free or null parent gets no child, so a child never outlives its parent.
  if (!isLive(parent)) {
    LOG_Printf("! OBJ: Child allocation for a parent that is not alive.");
    return nullptr;
  }
  WorldObject* child = OBJ_Alloc();
  if (child) makeFirstChild(parent, child);
  return child;
}

void OBJ_Disown(WorldObject* object) {
  if (!object || !object->parent) return;
  WorldObject* dad = object->parent;
  WorldObject** link = &dad->firstChild;
  while (*link && *link != object) link = &(*link)->nextSibling;
  if (*link) {
    *link = object->nextSibling;
    return;
  }
  LOG_Printf("! OBJ: DAD disowned his KID! Parent %.*s %.*s Child %.*s %.*s", kObjectNameLen,
             dad->kind, kObjectNameLen, dad->name, kObjectNameLen, object->kind, kObjectNameLen,
             object->name);
}

void OBJ_Adopt(WorldObject* parent, WorldObject* object) {
  if (!object) return;
  // Mended: an object is never put under itself or its own subtree, which would make the tree
  // a loop.
  if (inSubtreeOf(parent, object)) {
    LOG_Printf("! OBJ: Adoption into its own subtree refused.");
    return;
  }
  OBJ_Disown(object);
  if (parent) {
    makeFirstChild(parent, object);
  } else {
    object->parent = nullptr;
    object->nextSibling = nullptr;
  }
}

void OBJ_SetRenderList(WorldObject* object, uint8_t category) { object->renderCategory = category; }

int OBJ_Free(WorldObject* object) {
  if (!isLive(object)) return 0;
  // Mended: the callback is taken off before it runs, so a destroy that frees its own object
  // neither recurses nor frees it twice.
  if (ObjectFn destroy = object->destroy) {
    object->destroy = nullptr;
    destroy(object);
    if (!object->node) return 1;
  }
  for (WorldObject* child = object->firstChild; child;) {
    WorldObject* next = child->nextSibling;
    child->parent = nullptr;
    OBJ_Free(child);
    child = next;
  }
  OBJ_Disown(object);
  ObjectNode* node = object->node;
  object->alive = 0;
  object->visible = 0;
  object->node = nullptr;
  if (object->light) LGT_Free(object->light);
  unlink(node);
  linkAfter(&freeObjects.head, node);
  return 1;
}

void OBJ_FreeAll() {
  while (WorldObject* first = activeObjects.head.next->object) {
    // Mended: an object on the active list is allocated even when a module cleared its alive
    // flag, so it is freed all the same and the loop ends.
    first->alive = 1;
    OBJ_Free(first);
  }
}

void OBJ_BuildRenderLists(ObjectList* active, const CameraView* camera) {
  Viewer viewer{*camera, meshState == MESH_LOADED, 0, 0};
  if (viewer.zoned) {
    viewer.zoneX = MESH_ZoneCoord(camera->x, meshWorldMinX, meshZoneSizeX);
    viewer.zoneZ = MESH_ZoneCoord(camera->z, meshWorldMinZ, meshZoneSizeZ);
  }
  for (ObjectList* list : {&renderListFirst, &renderListOpaque, &renderListSorted, &renderListLast})
    linkEmpty(*list);
  for (ObjectNode* n = active->head.next; n->object; n = n->next) {
    const WorldObject& o = *n->object;
    if (!o.alive) continue;
    ObjectNode* node = &renderNodes[o.poolIndex];
    node->object = n->object;
    if (o.renderCategory == RENDER_FIRST) linkAfter(&renderListFirst.head, node);
    if (o.renderCategory == RENDER_LAST) linkAfter(&renderListLast.head, node);
    if (o.renderCategory == RENDER_CULLED) placeCulled(o, node, viewer);
  }
}

void OBJ_RunHandlers(ObjectList* list) {
  for (ObjectNode* n = list->head.next; n->object;) {
    ObjectNode* next = n->next;
    WorldObject* o = n->object;
    // Mended: an object an earlier update freed is passed over, never given its stale update.
    const bool held = paused.load() && !o->runWhilePaused;
    if (o->alive && !held && o->update) o->update(o);
    n = next;
  }
}
