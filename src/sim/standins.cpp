// Counting stand-ins; delete this file when the skid-mark and particle modules land.
#include "sim/standins.h"

StandinCounts standinCounts{};

void standinsReset() { standinCounts = StandinCounts{}; }

WorldObject* skdCreateSkidder(const Vec3& /*start*/, WorldObject** /*ownerRef*/, const MeshFace* /*face*/) {
  ++standinCounts.skidders;
  return nullptr;
}
void skdAddPoint(WorldObject* /*skidder*/, const Vec3& /*position*/, const MeshFace* /*face*/) {
  ++standinCounts.skidPoints;
}
void skdLetGo(WorldObject* /*skidder*/) { ++standinCounts.skidLetGo; }
Vec3 skdStartPoint(const WorldObject* /*skidder*/) { return {0, 0, 0}; }

WorldObject* smkCreateSystem(const Vec3& /*position*/, const Vec3& /*velocity*/, WorldObject** /*ownerRef*/) {
  ++standinCounts.smokeSystems;
  return nullptr;
}
void smkSmokes(WorldObject* /*system*/, const Vec3& /*position*/, const Vec3& /*velocity*/) {
  ++standinCounts.smokes;
}
void smkDusts(WorldObject* /*system*/, const Vec3& /*position*/, const Vec3& /*velocity*/) {
  ++standinCounts.dusts;
}

