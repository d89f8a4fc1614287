// Stand-ins for the modules the car step feeds but that are not built yet: skid marks, smoke
// and dust. Each has its final name and only counts its calls (tests read the counts);
// standins.cpp goes when the real modules land.
#pragma once
#include <cstdint>

#include "core/maths.h"

struct WorldObject;
struct MeshFace;

// Skid marks (wait for the skid-mark module): a new mark stored in *ownerRef, a point added, a
// mark let go by its wheel. Until then no mark is ever made: creation returns null.
WorldObject* skdCreateSkidder(const Vec3& start, WorldObject** ownerRef, const MeshFace* face);
void skdAddPoint(WorldObject* skidder, const Vec3& position, const MeshFace* face);
void skdLetGo(WorldObject* skidder);
// The point a skidder was created at.
Vec3 skdStartPoint(const WorldObject* skidder);

// Smoke and dust (wait for the particle module): a system stored in *ownerRef, one smoke or one
// dust particle. Until then creation returns null, as the real one does with no object free.
WorldObject* smkCreateSystem(const Vec3& position, const Vec3& velocity, WorldObject** ownerRef);
void smkSmokes(WorldObject* system, const Vec3& position, const Vec3& velocity);
void smkDusts(WorldObject* system, const Vec3& position, const Vec3& velocity);

// Calls counted since the last reset, and the last values passed.
struct StandinCounts {
  uint32_t skidders, skidPoints, skidLetGo;
  uint32_t smokeSystems, smokes, dusts;
};
extern StandinCounts standinCounts;
void standinsReset();
