// The body's motion in the car step: integration of position and per-tick rotation, the wheels
// around the drive split, gravity and air drag; the hull update and the 13 body probes against
// the collision list and the track mesh, with their push and friction impulses, the crash
// sound and the corner damage; rest damping and the smoke hand-over; the stopwatch.
#include <cmath>

#include "console/ctrlpanel.h"
#include "core/update.h"
#include "net/lockstep.h"
#include "race/cameras.h"
#include "race/geometry.h"
#include "race/world.h"
#include "sim/collision.h"
#include "sim/contact.h"
#include "sim/simstep.h"
#include "audio/sound.h"
#include "sim/surface.h"
#include "sim/vehicle.h"
#include "visual/trackmesh.h"
#include "visual/visual.h"

// Carries a car body through one step in three calls that must run in this order. simMotion moves
// and turns the body, works the wheels and clears the probe sums; simProbes sweeps body points
// from their last places to the new ones and fills the sums; simAfterProbes turns the sums into
// averaged impulses. The body matrix and its inverse made by simMotion serve the probes, and the
// drag it applies is the one simEngine left in simStep.
SimStepValues simStep{};
uint32_t simProbeWallHits[8] = {};

namespace {
int64_t stopwatchStart = 0;

Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scale(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Per-step accumulators of the probes.
struct ProbeSums {
  // Pushes are summed in world space and points in body space, as simApplyImpulse takes them.
  Vec3 meshPush, meshPoints;
  int meshHits;
  Vec3 objectPush, objectPoints;
  int objectHits;
};
ProbeSums sums;

// Runs for each probe that meets the mesh, so one step can add damage several times. The cooldown
// holds back only the sound.
void crash(WorldObject* car, Vehicle& v, const Vec3& contact) {
  CarSlot* slot = v.slot;
  if (!slot || !simIsViewed(car) || !(slot->speed > 0.2f)) return;
  if (slot->crashCooldown == 0) {
    const float loud = slot->speed * 300 - 2000;
    const int32_t volume = loud >= 0 ? 0 : (loud < -10000 ? -10000 : static_cast<int32_t>(loud));
    Snd_SetVolume(2, volume);
    Snd_Play(2, 0, 0, volume, -1, 0);
    slot->crashCooldown = 15;
  }
  slot->contactFlag = 1;
  int nearest = 0;
  float best = INFINITY;
  for (int c = 0; c < 4; ++c) {
    // Corner offsets are added to the car's position without rotation, and height is ignored.
    const float d = mathFastDist(slot->corners[c].x + car->position.x - contact.x,
                                 slot->corners[c].z + car->position.z - contact.z);
    if (d < best) {
      best = d;
      nearest = c;
    }
  }
  // A speed of 0.5 adds 10 to the nearest corner.
  const float damage = std::fabs(slot->speed) * 20;
  const int32_t add = damage >= 65535 ? 65535 : static_cast<int32_t>(damage);
  slot->corners[nearest].hits = static_cast<uint16_t>(slot->corners[nearest].hits + add);
}

void wheelReset(WorldObject* car, Wheel& w) {
  const Matrix& m = car->matrix;
  w.compression = 0;
  w.contactVelocity = {0, 0, 0};
  // Kept: the contact restarts a rest length above the mount, so the next suspension step
  // finds the wheel fully compressed.
  const Vec3 p{w.mountPoint.x, w.mountPoint.y + w.restLength, w.mountPoint.z};
  MAT_Transform(m, p.x, p.y, p.z, w.lastContact.x, w.lastContact.y, w.lastContact.z);
}
}  // namespace

void simTimerStart() {
  if (secondsPerCount == 0) return;
  plat::timer::queryPerformanceCounter(stopwatchStart);
}

float simTimerElapsed() {
  if (secondsPerCount == 0) return 0;
  int64_t now = 0;
  plat::timer::queryPerformanceCounter(now);
  const auto counts = static_cast<uint32_t>(static_cast<uint64_t>(now - stopwatchStart));
  return static_cast<float>(counts) * secondsPerCount;
}

bool simIsViewed(WorldObject* car) {
  const Vehicle& v = simVehicle(car);
  return v.slot && v.slot->slotIndex == viewedCar;
}

bool simEffectsShown(WorldObject* car) {
  const Vehicle& v = simVehicle(car);
  // simIsViewed is false without a slot, so it must stay first to guard the slot read.
  return simIsViewed(car) && mainCamera.mode != kCamInCar && v.slot->pitStep != 5;
}

// In a network game the slot's player decides; otherwise the camera conditions of simEffectsShown
// do.
bool simTyresWear(WorldObject* car) {
  const Vehicle& v = simVehicle(car);
  if (!v.slot) return false;
  if (netEnabled.load()) return raceNetworkPlayer(v.slot->slotIndex) && v.slot->pitStep != 5;
  return simEffectsShown(car);
}

void simMotion(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  sums = ProbeSums{};
  // Velocity is a distance per step, so no time factor appears.
  car->position = add(car->position, car->velocity);
  Matrix r;
  visMatrixFromAngles(r, car->position, car->angles);
  // The spin is the left factor, so it turns the body about its own axes. simMatMul leaves the
  // translation alone, hence the position and last column are written by hand below.
  simMatMul(car->matrix, v.spin, r);
  car->matrix.m[3][0] = car->position.x;
  car->matrix.m[3][1] = car->position.y;
  car->matrix.m[3][2] = car->position.z;
  car->matrix.m[0][3] = car->matrix.m[1][3] = car->matrix.m[2][3] = 0;
  car->matrix.m[3][3] = 1;
  // The angles are read back because the next step rebuilds its matrix from them.
  simMatToAngles(car->matrix, car->angles[ANGLE_YR], car->angles[ANGLE_XR], car->angles[ANGLE_ZR]);
  uint16_t sa[3];
  simMatToAngles(v.spin, sa[0], sa[1], sa[2]);
  // Signed values make a small backward turn small: 65535 becomes -1, not nearly a full turn.
  for (int i = 0; i < 3; ++i) v.spinAngles[i] = static_cast<int16_t>(sa[i]);
  simMatInverse(v.worldToBody, car->matrix);
  const int s = std::abs(v.spinAngles[0]) + std::abs(v.spinAngles[1]) + std::abs(v.spinAngles[2]);

  // Read once, because simDrivelineRelax flips the flag at the end: both loops share one order,
  // and the next step runs the opposite one.
  const bool forward = (v.flags & kCarWheelOrder) != 0;
  simWheelPhase = 1;
  for (int k = 0; k < kWheels; ++k) {
    const int i = forward ? k : kWheels - 1 - k;
    // Angles of 20000, 10000 and 5000 sum to 35000 and reset the wheels.
    if (s > 32768) wheelReset(car, v.wheels[i]);
    simWheelSuspension(car, i);
  }
  // Shares the torque by gripLimit and writes driveTorque, so it must come before the tyre loop.
  simDriveSplit(car);
  for (int k = 0; k < kWheels; ++k) {
    const int i = forward ? k : kWheels - 1 - k;
    const Wheel& w = v.wheels[i];
    if ((v.flags & kCarDebugging) && v.debugOutput && (v.stepInterval || (v.stepMode & kStepSingle)))
      CP_Message("%d: V: %+1.3f C: %+1.3f F: %+1.3f T: %+1.3f", i, static_cast<double>(w.spinRate),
                 static_cast<double>(w.gripLimit), static_cast<double>(w.brake), static_cast<double>(w.driveTorque));
    simWheelTyre(car, i);
  }
  simDrivelineRelax(car);
  simWheelPhase = 0;
  car->velocity.y -= v.gravity;
  const float k = simStep.drag;
  float* c[3] = {&car->velocity.x, &car->velocity.y, &car->velocity.z};
  for (float* p : c) {
    const float x = *p;
    // Drag acts on each axis separately and against its sign: with k 0.01, 2 becomes 1.96 and -2
    // becomes -1.96.
    if (x > 0) *p = x - x * x * k;
    else *p = x + x * x * k;
  }
}

void simProbes(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  simBuildHull(car);
  const Matrix& M = car->matrix;
  for (int p = 0; p < kBodyProbes; ++p) {
    Vec3 P;
    MAT_Transform(M, probeTable[p].x, probeTable[p].y, probeTable[p].z, P.x, P.y, P.z);
    const Vec3 trail = v.probeTrail[p];
    if (CollisionHit* hit = colQuery(car, trail, P, v.mass)) {
      // The mesh test below then sweeps only as far as the object hit.
      P = hit->point;
      Vec3 b;
      MAT_Transform(v.worldToBody, hit->point.x, hit->point.y, hit->point.z, b.x, b.y, b.z);
      sums.objectPoints = add(sums.objectPoints, b);
      sums.objectPush = add(sums.objectPush, scale(hit->normal, hit->depth));
      ++sums.objectHits;
    }
    float t = 1.0f;
    if (const MeshFace* face = simMeshSegmentTest(trail, P, t)) {
      const Vec3 n = face->normal;
      const Vec3 contact = add(trail, scale(sub(P, trail), t));
      crash(car, v, contact);
      if ((face->surface == kSurfaceWall || face->surface == kSurfaceBarrier) && v.slot && v.slot->slotIndex < 8)
        ++simProbeWallHits[v.slot->slotIndex];
      const Vec3 d = sub(P, trail);
      // The movement runs into the face, so kd is negative: -0.08 along the normal gives -0.10,
      // and the push becomes 0.15 outwards.
      const float kd = dot(d, n) - 0.02f;
      sums.meshPush = sub(sums.meshPush, scale(n, 1.5f * kd));
      sums.meshPoints = add(sums.meshPoints, probeTable[p]);
      ++sums.meshHits;
      const Vec3 slide = sub(d, scale(n, kd));
      const int surface = simSurfaceIndex(face->surface);
      const float friction = -0.1f * surfaceFriction[0][surface < 0 ? 0 : surface];
      // Friction acts at once for each probe, while the pushes wait to be averaged.
      simApplyImpulse(car, friction * v.mass, slide, probeTable[p]);
      simSetContactPoint(trail, P, t);
      // Lifting the probe 0.02 off the face starts the next sweep on its front side, the only side
      // from which the test finds it.
      P = add(simContactPoint, scale(n, 0.02f));
    }
    v.probeTrail[p] = P;
  }
}

void simAfterProbes(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  if (sums.meshHits) {
    const float c = static_cast<float>(sums.meshHits);
    // Half the mean contact point: two hits with x summing to 4 give 1, not 2.
    Vec3 A = scale(sums.meshPoints, 0.5f / c);
    A.y += 0.5f * v.centreOfMass.y;
    simApplyImpulse(car, 1.25f * v.mass * 0.5f / c, sums.meshPush, A);
  }
  if (sums.objectHits) {
    const float m = static_cast<float>(sums.objectHits);
    simApplyImpulse(car, 1 / m, sums.objectPush, scale(sums.objectPoints, 1 / m));
  }
  if (simStep.speed < 0.005f) car->velocity = scale(car->velocity, 0.5f);
  if (simStep.smoke) {
    // The system's position is that of its object.
    const Vec3 d = sub(simStep.smoke->position, car->position);
    // Compares the squared distance, so smoke is let go beyond about 1.73 units.
    if (dot(d, d) > 3.0f) simStep.smoke = nullptr;
  }
  v.smokeSystem = simStep.smoke;
}
