#include "race/contact.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/sound.h"
#include "core/errors.h"
#include "core/maths.h"
#include "core/objects.h"
#include "core/random.h"
#include "data/worldobject.h"
#include "frontend/settings.h"
#include "race/geometry.h"
#include "race/world.h"
#include "sim/contact.h"
#include "sim/vehicle.h"
#include "visual/d3dmesh.h"
#include "visual/visual.h"

CarSlot debrisSlots[kDebrisSlots];
uint16_t debrisCount = 0;
uint16_t debrisCursor = 0;

namespace {

constexpr float kCornerWidthMargin = 0.3f;  // corners stand out beyond the visual's half width
constexpr float kContactMargin = 0.1f;
constexpr float kSlipstreamReach = 30.0f;
constexpr float kNearDistance = 30.0f;
constexpr float kRestSpeed = 0.01f;
constexpr float kPieceSpeedLimit = 0.2f;
constexpr float kHeightFallback = 10.0f;
constexpr uint16_t kPieceHalfAngle = 0x3000;

struct Offset {
  float x, z;
};

// A world offset turned into the frame of an object with this heading.
Offset intoFrame(float x, float z, uint16_t heading) {
  float y = 0;
  geoRotateByAngles(x, y, z, 0, static_cast<uint16_t>(-heading), 0);
  return {x, z};
}

// The corner (sx w, sz l) of a body turned by its heading; corner k has sx = -1 for even k and
// sz = -1 for k below 2, so 0 and 1 are at the back, 2 and 3 at the front.
Offset bodyCorner(int k, float w, float l, uint16_t heading) {
  float x = (k & 1) ? w : -w, y = 0, z = k < 2 ? -l : l;
  geoRotateByAngles(x, y, z, 0, heading, 0);
  return {x, z};
}

uint16_t bitOf(const CarSlot& car) { return static_cast<uint16_t>(1u << (car.slotIndex & 15)); }

// The cap a contact test gives; a car the pit driver is bringing into or holding in its bay
// keeps a lower cap of its own.
void capSpeed(CarSlot& car, float cap) {
  // Mended: in pit steps 2 to 4 a contact never raises the pit driver's cap, so a car standing
  // in its bay (cap 0) is not crept out of it by a car beside it.
  if (car.pitStep >= 2 && car.pitStep <= 4 && car.speedCap < cap) return;
  car.speedCap = cap;
}

// The viewed car's crash sound at most once every kCrashCooldown ticks, louder for a harder
// contact m, never above full volume.
void crashSound(CarSlot& car, float m) {
  if (car.slotIndex != viewedCar || car.crashCooldown != 0) return;
  const float loud = 100.0f * m - 2000.0f;
  const int16_t volume = loud >= 0 ? int16_t{0} : loud <= -10000.0f ? int16_t{-10000} : static_cast<int16_t>(loud);
  Snd_SetVolume(SAMPLE_CRASH, volume);
  Snd_Play(SAMPLE_CRASH, 0, 0, volume, -1, 0);
  car.crashCooldown = kCrashCooldown;
}

void addHits(CarCorner& corner, float m) {
  const float add = 10.0f * m;
  const uint32_t sum = corner.hits + (add >= 65535.0f ? 65535u : static_cast<uint32_t>(add));
  corner.hits = static_cast<uint16_t>(sum > 0xFFFF ? 0xFFFF : sum);
}

// A record and object for a new piece: the next free record with a new object while the pool
// is not full, else the record at the cursor with the object it holds. Null when none.
CarSlot* takePiece(const char* what, bool& reused) {
  reused = debrisCount >= kDebrisSlots;
  CarSlot* record = &debrisSlots[reused ? debrisCursor % kDebrisSlots : debrisCount];
  WorldObject* o = reused ? record->carObject : OBJ_Alloc();
  if (!o) return nullptr;
  std::memset(record, 0, sizeof *record);
  record->recordKind = kRecordDebris;
  record->carObject = o;
  LOG_Printf("%s Allocated : %x", what, static_cast<unsigned>(reinterpret_cast<uintptr_t>(o)));
  o->draw = debDraw;
  o->update = debMove;
  o->angles[ANGLE_YR] = o->angles[ANGLE_XR] = o->angles[ANGLE_ZR] = 0;
  o->alive = 1;
  o->visible = 1;
  o->transparent = 0;
  o->halfAngle = kPieceHalfAngle;
  o->velocity = {0, 0, 0};
  simVehicle(o).slot = record;
  return record;
}

void countPiece(bool reused) {
  if (reused)
    debrisCursor = static_cast<uint16_t>((debrisCursor + 1) % kDebrisSlots);
  else
    ++debrisCount;
}

void setExtents(CarSlot& record) {
  const auto visual = static_cast<uint16_t>(record.carObject->visual);
  record.halfWidth = geoExtentX(visual);
  record.halfLength = geoExtentZ(visual);
}

// A bumper of `car` comes off as a piece that drifts away from the car and spins.
void addBumperPiece(const CarSlot& car, uint8_t bumper) {
  bool reused = false;
  CarSlot* record = takePiece("bumper", reused);
  if (!record) return;
  WorldObject* o = record->carObject;
  const WorldObject* body = car.carObject;
  o->angles[ANGLE_YR] = body->angles[ANGLE_YR];
  o->position = body->position;
  o->visual = body->visual + bumper + 1;
  o->velocity.x = static_cast<float>(128 - (RND_Next() & 255)) / 1024.0f;
  o->velocity.z = static_cast<float>(128 - (RND_Next() & 255)) / 1024.0f;
  record->spin = static_cast<int16_t>((RND_Next() - 0x4000) >> 5);
  setExtents(*record);
  countPiece(reused);
}

int16_t saturate16(float v) {
  if (!(v > -32768.0f)) return -32768;
  if (v > 32767.0f) return 32767;
  return static_cast<int16_t>(v);
}

int bumperAngle(void* userData, uint16_t angles[3], bool front) {
  auto* car = static_cast<WorldObject*>(userData);
  const CarSlot* slot = car ? simVehicle(car).slot : nullptr;
  if (!slot) return 0;
  angles[1] = static_cast<uint16_t>((front ? slot->frontBumper : slot->rearBumper) * 16u);
  return 0;
}

}  // namespace

void carUpdateCorners() {
  for (uint8_t i = 0; i < carCount; ++i) {
    CarSlot& s = carSlots[i];
    if (!s.carObject) continue;
    const uint16_t heading = s.carObject->angles[ANGLE_YR];
    for (int k = 0; k < 4; ++k) {
      const Offset c = bodyCorner(k, s.halfWidth + kCornerWidthMargin, s.halfLength, heading);
      s.corners[k].x = c.x;
      s.corners[k].z = c.z;
    }
  }
}

void carCollideCars(CarSlot* a) {
  WorldObject* A = a->carObject;
  const float hw = a->halfWidth + kContactMargin;
  const float hl = a->halfLength + kContactMargin;
  const uint16_t heading = A->angles[ANGLE_YR];
  for (uint8_t i = 0; i < carCount; ++i) {
    CarSlot* b = &carSlots[i];
    if (b == a) continue;
    // Mended: a pair already handled this tick is passed over and the pass goes on; ending it
    // left the later car of a touching pair blind to every car after the first.
    if ((a->contactMask & bitOf(*b)) || (b->contactMask & bitOf(*a))) continue;
    WorldObject* B = b->carObject;
    const float closing = a->speed - b->speed > 0 ? a->speed - b->speed : 0.0f;
    const float R = 20.0f * closing + hl + b->halfLength + 2.0f;
    const float d = mathFastDist(B->position.x - A->position.x, B->position.z - A->position.z);
    if (!(d < R || d < kNearDistance)) continue;
    for (CarCorner& corner : b->corners) {
      const float wx = corner.x + B->position.x, wz = corner.z + B->position.z;
      const Offset p = intoFrame(wx - A->position.x, wz - A->position.z, heading);
      if (!(-hw < p.x && p.x < hw)) continue;
      if (hl < p.z && p.z < kSlipstreamReach) {
        // Mended: never below 0; behind a car above 3.33 a tick the drag would turn to a push.
        const float f = 1.0f - 0.3f * b->speed;
        a->slipstreamFactor = f > 0 ? f : 0.0f;
      }
      const float t = (R - p.z) / (R - hl);
      if (-hw * t < p.x && p.x < hw * t && hl < p.z && p.z < R) {
        const float cap = b->speed - 0.01f;
        capSpeed(*a, cap > 0.1f ? cap : 0.1f);
      }
      if (!(-hl < p.z && p.z < hl)) continue;
      const uint16_t toward = mathHeading(A->position.x, A->position.z, B->position.x, B->position.z);
      const float m = 0.4f * mathFastDist(A->velocity.x - B->velocity.x, A->velocity.z - B->velocity.z);
      const float px = m * sinTable[toward], pz = m * cosTable[toward];
      A->velocity.x -= px;
      A->velocity.z -= pz;
      B->velocity.x += px;
      B->velocity.z += pz;
      crashSound(*a, m);
      addHits(corner, m);
      b->contactFlag = 1;
      b->contactMask |= bitOf(*a);
      int nearest = 0;
      float best = 1.0e8f;
      for (int k = 0; k < 4; ++k) {
        const float e = mathFastDist(a->corners[k].x + A->position.x - wx, a->corners[k].z + A->position.z - wz);
        if (e < best) best = e, nearest = k;
      }
      addHits(a->corners[nearest], m);
      a->contactFlag = 1;
      a->contactMask |= bitOf(*b);
    }
  }
}

void carCollideDebris(CarSlot* a) {
  WorldObject* A = a->carObject;
  const float hw = a->halfWidth + kContactMargin;
  const float hl = a->halfLength + kContactMargin;
  const uint16_t heading = A->angles[ANGLE_YR];
  for (uint16_t i = 0; i < debrisCount && i < kDebrisSlots; ++i) {
    CarSlot& e = debrisSlots[i];
    WorldObject* E = e.carObject;
    if (!E) continue;
    const float dvx = A->velocity.x - E->velocity.x, dvz = A->velocity.z - E->velocity.z;
    const float m = mathFastDist(dvx, dvz);
    const float R = 30.0f * m + hl + e.halfLength + 2.0f;
    if (!(mathFastDist(E->position.x - A->position.x, E->position.z - A->position.z) < R + 3.0f)) continue;
    for (int k = 0; k < 4; ++k) {
      const Offset c = bodyCorner(k, e.halfWidth, e.halfLength, E->angles[ANGLE_YR]);
      const Offset p = intoFrame(c.x + E->position.x - A->position.x, c.z + E->position.z - A->position.z, heading);
      if (!(-hw < p.x && p.x < hw)) continue;
      if (hl < p.z && p.z < R) capSpeed(*a, 1.0f);
      if (!(-hl < p.z && p.z < hl)) continue;
      const uint16_t toward = mathHeading(A->position.x, A->position.z, E->position.x, E->position.z);
      const int32_t motion = TRIG_Atan2(dvx, dvz);
      const int32_t arm = TRIG_Atan2(c.x, c.z);
      const int32_t across = mathAngleDiff(motion, arm);
      const float s = sinTable[static_cast<uint16_t>(across & 0x7FFF)];
      const float turn = 500.0f * s * m;
      // Mended: the spin saturates instead of wrapping over to a fast turn the other way.
      e.spin = saturate16(static_cast<float>(e.spin) - (across >= 0 ? std::trunc(turn) : -std::trunc(turn)));
      const float sx = sinTable[toward], sz = cosTable[toward];
      A->velocity.x -= 0.05f * m * sx;
      A->velocity.z -= 0.05f * m * sz;
      E->velocity.x += 0.4f * m * sx;
      E->velocity.z += 0.4f * m * sz;
      crashSound(*a, m);
    }
  }
}

uint32_t carContactTicks[kMaxCars] = {};

void carUpdateBumpers() {
  for (uint8_t i = 0; i < carCount; ++i) {
    CarSlot& s = carSlots[i];
    if (raceSettings.durability != 0) {
      debAddBumper(&s, 0, s.rearBumper, uint32_t{s.corners[0].hits} + s.corners[1].hits);
      debAddBumper(&s, 1, s.frontBumper, uint32_t{s.corners[2].hits} + s.corners[3].hits);
    }
    if (s.contactMask != 0) ++carContactTicks[i];
    s.contactMask = 0;
    s.contactFlag = 0;
    for (CarCorner& c : s.corners) c.hits = 0;
    if (s.crashCooldown != 0) --s.crashCooldown;
  }
}

void debAddBumper(CarSlot* car, uint8_t bumper, uint16_t& damage, uint32_t hits) {
  const uint64_t total = uint64_t{damage} + uint64_t{raceSettings.durability} * hits;
  if (total < kBumperLoss) {
    damage = static_cast<uint16_t>(total);
    return;
  }
  damage = total > kDamageCeiling ? kDamageCeiling : static_cast<uint16_t>(total);
  const auto bit = static_cast<uint16_t>(1u << bumper);
  if (!(car->bumperMask & bit)) return;
  car->bumperMask = static_cast<uint16_t>(car->bumperMask & ~bit);
  if (car->carObject) addBumperPiece(*car, bumper);
}

void debAddCone(uint32_t point) {
  // Mended: a point outside the mesh's path points places nothing.
  if (!meshSections.header || point >= meshSections.header->pointCount) return;
  // No free object: no cone.
  bool reused = false;
  CarSlot* record = takePiece("cone", reused);
  if (!record) return;
  WorldObject* o = record->carObject;
  const MeshPathPoint& p = meshSections.pathPoints[point];
  o->visual = kConeVisual;
  o->position = {p.x, trkHeightAt(p.x, kHeightFallback, p.z), p.z};
  setExtents(*record);
  countPiece(reused);
}

void debMove(WorldObject* piece) {
  Vec3& v = piece->velocity;
  if (std::fabs(v.x) < kRestSpeed && std::fabs(v.z) < kRestSpeed) return;
  CarSlot* record = simVehicle(piece).slot;
  v.y = 0;
  if (record) {
    piece->angles[ANGLE_YR] = static_cast<uint16_t>(piece->angles[ANGLE_YR] + record->spin);
    record->spin = static_cast<int16_t>(static_cast<float>(record->spin) * 0.95f);
  }
  v.x *= 0.9f;
  v.z *= 0.9f;
  const Vec3 from = piece->position;
  Vec3 to{from.x + v.x, from.y, from.z + v.z};
  float t = 1.0f;
  if (const MeshFace* face = simMeshSegmentTest(from, to, t)) {
    const Vec3& n = face->normal;
    const float along = v.x * n.x + v.z * n.z;
    v.x -= 2.0f * along * n.x;
    v.z -= 2.0f * along * n.z;
    to.x = from.x + t * (to.x - from.x) + 0.2f * n.x;
    to.z = from.z + t * (to.z - from.z) + 0.2f * n.z;
  }
  v.x = std::fmax(-kPieceSpeedLimit, std::fmin(kPieceSpeedLimit, v.x));
  v.z = std::fmax(-kPieceSpeedLimit, std::fmin(kPieceSpeedLimit, v.z));
  piece->position.x = to.x;
  piece->position.z = to.z;
  piece->position.y = trkHeightAt(to.x, kHeightFallback, to.z);
}

void debDraw(WorldObject* piece) { visDrawObject(piece); }

int carBumperAngleA(uint16_t, void* userData, float*, uint16_t angles[3]) { return bumperAngle(userData, angles, false); }
int carBumperAngleB(uint16_t, void* userData, float*, uint16_t angles[3]) { return bumperAngle(userData, angles, true); }

void carSetBumperCallbacks(WorldObject* car) {
  visSetCallback(static_cast<uint16_t>(car->visual + 1), carBumperAngleA);
  visSetCallback(static_cast<uint16_t>(car->visual + 2), carBumperAngleB);
}
