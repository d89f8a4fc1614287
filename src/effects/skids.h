// SKIDS: dark strips behind skidding wheels. All strips share one ring of points on the plain
// heap; a skidder object owns a chain of ring points and draws a band of quads along them on the
// faces they were taken on. Once the ring is full the oldest point is taken again, so old marks
// shorten from their start and a skidder left with no points frees itself. The wheel step drives
// it; the race set-up initialises it, the teardown releases it, the pause menu scrams it.
#pragma once
#include <cstdint>

#include "core/maths.h"

struct MeshFace;
struct WorldObject;

struct SkidPoint {
  WorldObject* owner;  // the skidder whose chain holds it, or null
  SkidPoint* next;     // the next point of that chain, null for the newest
  const MeshFace* face;
  Vec3 pos;
};

// The type area of a skidder.
struct Skidder {
  SkidPoint* first;
  SkidPoint* last;
  Vec3 start;
  WorldObject** ownerRef;  // the owner's reference to this skidder, null once let go
};

extern WorldObject* skdHandler;
extern SkidPoint* skdRing;
extern int32_t skdRingSize;
extern int32_t skdNext;
extern uint8_t skdRecycling;

Skidder& skdArea(WorldObject* skidder);

void skdInitialize(int32_t n);
// A new skidder starting at `start`; null while the handler is hidden or no object is free.
WorldObject* skdCreateSkidder(const Vec3& start, WorldObject** ownerRef, const MeshFace* face);
void skdAddPoint(WorldObject* skidder, const Vec3& pos, const MeshFace* face);
// The owner lets go of its mark: the mark no longer clears the owner's reference, and a mark of
// a single point goes at once (its ring entry loses its owner first).
void skdLetGo(WorldObject* skidder);
// The point a skidder was created at, which it keeps.
Vec3 skdStartPoint(WorldObject* skidder);
// Frees every skidder and starts the ring afresh.
void skdScram();
void skdRelease();
void skdUpdate(WorldObject* skidder);
void skdDraw(WorldObject* skidder);
