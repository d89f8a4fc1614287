// Tyre walls and flying tyres: the stacks of tyres placed by the track's "TIRE"/"TYRE" paths,
// each a collision candidate with a U-shaped outline of three bays that a hard hit knocks out,
// and the short-lived tyres such a hit sends flying, which bounce on the track and push and are
// pushed through the collision list. The race set-up creates the walls after the track world.
#pragma once
#include <cstdint>

#include "core/maths.h"
#include "data/worldobject.h"

struct CollisionHit;
struct CollisionNode;

// Wall states (the wall's subtype).
enum TyreWallState : uint16_t {
  TYREWALL_DESTROYED = 0,
  TYREWALL_RIGHT_GONE = 1,
  TYREWALL_LEFT_GONE = 2,
  TYREWALL_INTACT = 3,
};
// Bay codes of a hit.
constexpr uint32_t kBayMiddle = 1, kBayLeft = 2, kBayRight = 4;
constexpr int32_t kTyreWallVisual = 43;  // intact; 44, 45, 46 for states 2, 1, 0
constexpr int32_t kFlyingTyreVisual = 47;  // + variant 0 or 1
constexpr float kTyreWallBreakDepth = 10000.0f;
constexpr int kTyreWallFaces = 5;
constexpr int kTyreWallCorners = 12;

// The type area of a wall: its collision node, the last hit, the faces' hit flashes and the
// outline (12 corners, then the 3 normals) in world space.
struct TyreWall {
  CollisionNode* collisionNode;
  float hitDepth;
  uint32_t hitBay;
  uint8_t hitFlash[kTyreWallFaces];
  Vec3 outline[kTyreWallCorners + 3];
};

// The type area of a flying tyre.
struct FlyingTyre {
  CollisionNode* collisionNode;
  Vec3 impulse;  // pending, from the last push
  int32_t life;  // ticks left
  int16_t headingRate, pitchRate;
  float pushLimit;  // the speed the pending push may give at most
};

inline TyreWall& tyrWall(WorldObject* wall) { return *reinterpret_cast<TyreWall*>(wall->typeArea); }
inline FlyingTyre& tyrTyre(WorldObject* tyre) { return *reinterpret_cast<FlyingTyre*>(tyre->typeArea); }

void tyrAllocWalls();
void tyrWallUpdate(WorldObject* wall);
void tyrWallRender(WorldObject* object);
int tyrWallTest(WorldObject* wall, const Vec3& from, const Vec3& motion, float scale, CollisionHit* hit);
void tyrWallResponse(WorldObject* wall);
void tyrSpawnKinetic(float x, float y, float z, int variant);
void tyrKineticUpdate(WorldObject* tyre);
int tyrKineticTest(WorldObject* tyre, const Vec3& from, const Vec3& motion, float scale, CollisionHit* hit);
void tyrKineticResponse(WorldObject* tyre);
// out = a x b.
void tyrCross2D(const Vec3& a, const Vec3& b, Vec3& out);

