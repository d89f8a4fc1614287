// Counting stand-ins; delete this file when the skid-mark, particle and sound modules land.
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

int Snd_Play(int32_t slot, uint32_t /*position*/, int32_t /*pan*/, int32_t volume, int32_t /*frequency*/,
             uint8_t /*loop*/) {
  ++standinCounts.plays;
  standinCounts.lastPlaySlot = slot;
  standinCounts.lastVolume = volume;
  return 1;
}
int Snd_SetVolume(int32_t /*slot*/, int32_t volume) {
  ++standinCounts.volumes;
  standinCounts.lastVolume = volume;
  return 1;
}
int Snd_SetFrequency(int32_t /*slot*/, int32_t frequency) {
  ++standinCounts.frequencies;
  standinCounts.lastFrequency = frequency;
  return 1;
}
