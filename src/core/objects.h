// The world-object pool: 512 objects with their free and active lists, the parent-child tree,
// the per-tick update walk and the four render lists built per camera. Every module that puts
// something in a scene takes its objects here; the tick runs the updates, the scene draws the
// render lists.
#pragma once
#include <cstdint>

#include "data/worldobject.h"

struct CameraView;

constexpr int MAX_OBJECTS = 512;

extern WorldObject objectPool[MAX_OBJECTS];
extern ObjectNode poolNodes[MAX_OBJECTS];    // node i carries object i for ever
extern ObjectNode renderNodes[MAX_OBJECTS];  // node i holds object i in a render list
extern ObjectList freeObjects;
extern ObjectList activeObjects;  // newest first; the update order
extern ObjectList renderListFirst;
extern ObjectList renderListOpaque;
extern ObjectList renderListSorted;
extern ObjectList renderListLast;
// Transparent objects: 0 with the opaque ones, 1 in walk order, 2 sorted farthest first.
extern int32_t transparencySortMode;

// Zeroes and numbers the pool, then builds the free list.
void OBJ_ResetPool();
// Empties the active list and puts every pool node on the free list, object 0 first.
void OBJ_InitFreeList();

// A fresh object at the head of the active list; null when the pool is exhausted.
WorldObject* OBJ_Alloc();
// A fresh object updated right after `after`, with the narrower half-angle 0x1C00.
WorldObject* OBJ_AllocAfter(WorldObject* after);
// A fresh object that becomes the parent's first child.
WorldObject* OBJ_AllocChild(WorldObject* parent);
// Removes the object from its parent's child chain; its own links are left as they were.
void OBJ_Disown(WorldObject* object);
// Moves the object under a new parent (as its first child), or to no parent for null.
void OBJ_Adopt(WorldObject* parent, WorldObject* object);
void OBJ_SetRenderList(WorldObject* object, uint8_t category);
// Frees the object and its subtree, each destroy callback before its children; 1 freed, 0
// refused (not alive).
int OBJ_Free(WorldObject* object);
void OBJ_FreeAll();

// Rebuilds the four render lists from the active list for one camera.
void OBJ_BuildRenderLists(ObjectList* active, const CameraView* camera);
// Runs the update callbacks of a list; an update may free its own object.
void OBJ_RunHandlers(ObjectList* list);
