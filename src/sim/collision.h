// The collision candidate list: objects that others can run into (cars, tyre walls, flying
// tyres) register a test and a respond callback; the list is kept sorted by the track-mesh zone
// each stands in, re-sorted every tick by the module's handler, so that a query for a moving
// point visits only the objects of the 3 x 3 zones around the querying object. The race starts
// it with 128 nodes before it makes the cars and releases it after the race.
#pragma once
#include <cstdint>

#include "core/maths.h"
#include "data/worldobject.h"

struct CollisionNode;

struct CollisionHit;
// Does the segment from `from` along `motion` hit the candidate? Fills the hit; non-zero on a hit.
using CollisionTest = int (*)(WorldObject* candidate, const Vec3& from, const Vec3& motion, float scale,
                              CollisionHit* hit);
// The candidate was the nearest hit of a query.
using CollisionRespond = void (*)(WorldObject* candidate);

struct CollisionNode {
  CollisionNode* next;
  CollisionNode* prev;
  WorldObject* object;
  CollisionTest test;
  CollisionRespond respond;
  int32_t zone;  // of the object's position, -1 outside the grid
};

// A list framed by a head and a tail node that stay in place: empty when the head's next is the
// tail, and a node is real when its next is not null. Both lists are valid and empty from the
// start, before any colInitialize.
struct CollisionList {
  CollisionList();
  CollisionList(const CollisionList&) = delete;
  CollisionList& operator=(const CollisionList&) = delete;
  CollisionNode* first() const;
  bool empty() const;
  void clear();
  CollisionNode head;
  CollisionNode tail;
};

struct CollisionHit {
  Vec3 point;
  Vec3 normal;
  float depth;
  float fraction;  // 0..1 along the tested segment
  CollisionNode* node;
};

extern CollisionList collisionCandidates;  // sorted by ascending zone
extern CollisionList collisionFree;
extern CollisionNode* collisionBlock;
extern int32_t collisionNodeCount;
extern WorldObject* collisionHandler;

// The first word of a collidable object's type area.
inline CollisionNode*& colNodeOf(WorldObject* object) {
  return *reinterpret_cast<CollisionNode**>(object->typeArea);
}

void colInitialize(int32_t n);
void colAddObject(WorldObject* object, CollisionTest test, CollisionRespond respond);
void colRemoveObject(WorldObject* object);
// The nearest hit of the segment against the candidates around the object, or null.
CollisionHit* colQuery(WorldObject* object, const Vec3& from, const Vec3& to, float scale);
void colUpdateZones(WorldObject* handler);
void colRelease();
void colListInsert(CollisionNode* node, CollisionNode* after);
void colListUnlink(CollisionNode* node);
