// Each wheel's suspension (ground under the wheel, spring, damper, grip) and tyre (brake,
// rolling resistance, tyre force limited by the grip, sliding, skid effects).
#include <cmath>

#include "core/random.h"
#include "frontend/settings.h"
#include "race/world.h"
#include "sim/contact.h"
#include "sim/simstep.h"
#include "audio/sound.h"
#include "effects/skids.h"
#include "effects/smoke.h"
#include "sim/surface.h"
#include "sim/vehicle.h"
#include "visual/trackmesh.h"

namespace {
constexpr float kAngleToRadius = 9.587379924285259e-05f;  // 2 pi / 65536
// The car mass the wheel's fixed force levels were set for (a record mass of 110). The tyre
// forces grow with the mass, so the step measures its skid, sound, smoke, dust and wear levels
// and the suspension's velocity share of the load in forces of a car of this mass: a heavier
// set-up with its springs, dampers and inertias scaled alike drives and skids as tuned.
constexpr float kTunedMass = 1100.0f;

// The car's forces over those of a car of the tuned mass.
float forceScale(const Vehicle& v) { return v.mass > 0 ? v.mass / kTunedMass : 1.0f; }

Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scale(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Float to a 16-bit angle, clamped first so no value overflows the conversion.
uint16_t toAngle(float a) {
  if (!(a > -1e9f)) a = 0;
  if (a > 1e9f) a = 0;
  return static_cast<uint16_t>(static_cast<int64_t>(a));
}

int32_t clampToInt(float v, int32_t lo, int32_t hi) {
  if (!(v >= static_cast<float>(lo))) return lo;  // NaN too
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int32_t>(v);
}

// The wheel lets go of its skid mark.
void endSkid(Wheel& w) {
  if (!w.skidder) return;
  skdLetGo(w.skidder);
  w.skidder = nullptr;
}

void startSkid(Wheel& w) {
  w.skidder = skdCreateSkidder(w.lastContact, &w.skidder, w.groundFace);
  if (w.skidder) skdAddPoint(w.skidder, w.contact, w.groundFace);
}

void ensureSmoke(Vehicle& v, const Wheel& w) {
  if (!simStep.smoke) simStep.smoke = smkCreateSystem(w.contact, simStep.wheelVelocity, &simStep.smoke);
  (void)v;
}
}  // namespace

void simWheelSuspension(WorldObject* car, int index) {
  Vehicle& v = simVehicle(car);
  Wheel& w = v.wheels[index];
  const Matrix& M = car->matrix;
  const Vec3 m0{M.m[0][0], M.m[0][1], M.m[0][2]};
  const Vec3 m1{M.m[1][0], M.m[1][1], M.m[1][2]};
  const Vec3 m2{M.m[2][0], M.m[2][1], M.m[2][2]};
  Vec3 W;
  MAT_Transform(M, w.mountPoint.x, w.mountPoint.y, w.mountPoint.z, W.x, W.y, W.z);
  const Vec3 mountVelocity = sub(W, w.mountWorld);
  Vec3 U = m1;
  if (w.camberGain != 0) {
    const float gain = static_cast<float>(static_cast<int16_t>(w.camberGain));
    const uint16_t a = toAngle(gain * w.compression + static_cast<float>(static_cast<int16_t>(w.camber)));
    const float s = (index == 1 || index == 3) ? sinTable[a] : -sinTable[a];
    U = add(scale(m1, cosTable[a]), scale(m0, s));
  }
  w.axis = U;
  const auto b = static_cast<uint16_t>(w.toe + w.steerAngle);
  const Vec3 F = add(scale(m0, sinTable[b]), scale(m2, cosTable[b]));
  w.heading = F;

  Vec3 C = add(w.lastContact, w.contactVelocity);
  const float h = dot(sub(W, C), U);
  float x = (h - w.restLength) * w.inverseTravel;
  C = sub(W, scale(U, h));
  if (x > 1) {
    C = sub(W, scale(U, w.restLength + w.travel));
    x = 1;
  } else if (x < -1) {
    C = sub(W, scale(U, w.restLength - w.travel));
    x = -1;
  }
  w.contactVelocity = sub(C, w.lastContact);

  float t = 1.0f;
  const MeshFace* face = simMeshSegmentTest(W, C, t);
  float bump = 0;
  float q = 0;
  Vec3 n{0, 1, 0};
  if (!face) {
    w.groundFace = nullptr;
    endSkid(w);
    w.skidder = nullptr;
    w.gripLimit = w.load = 0;
    w.state &= static_cast<uint8_t>(~(kWheelGround | kWheelSliding));
  } else {
    n = face->normal;
    const Vec3 H = add(W, scale(sub(C, W), t));
    w.groundPoint = H;
    C = H;
    w.state |= kWheelGround;
    w.groundFace = face;
    q = -dot(n, w.contactVelocity) * w.normalDamping;
    w.contactVelocity = add(w.contactVelocity, scale(U, q * dot(n, U)));
    x = (dot(sub(W, H), U) - w.restLength) * w.inverseTravel;
    if (x < -1) {
      bump = dot(n, mountVelocity) * w.sideStiffness * -0.3f;
      x = -1;
    }
  }
  const float a = (x - w.compression) * -w.damper;
  const float bs = (x + w.compression) * w.spring * -0.5f;
  if (face) {
    const float T = a + bs + bump;
    if (x < 0) simApplyImpulse(car, T, U, w.mountPoint);
    // The contact velocity's share is a speed: scaled by the car's forces like the spring's.
    const float extra = bump != 0 ? bump : q * dot(n, U) * forceScale(v);
    float N = (bs + extra) * w.grip;
    if (w.state & kWheelSliding) N *= 0.75f;
    const float wear = v.slot ? v.slot->tyreWear : 0.0f;
    N *= 1.0f - 0.3f * wear;
    const int surface = simSurfaceIndex(face->surface);
    w.surface = static_cast<uint8_t>(surface < 0 ? 0 : surface);
    N *= surfaceFriction[w.compound < kCompounds ? w.compound : 0][w.surface];
    w.gripLimit = N < 0 ? 0 : N;
    w.load = w.gripLimit;
    const Vec3 V = sub(w.contactVelocity, scale(U, dot(w.contactVelocity, U)));
    w.groundSpeed = dot(V, F);
    const Vec3 S = sub(V, scale(F, w.groundSpeed));
    const Vec3 e{0, 1, 0};
    const Vec3 slope = sub(e, scale(n, n.y));
    const Vec3 turned = sub(n, scale(U, dot(n, U)));
    w.sideForce = sub(add(scale(S, -w.sideStiffness), scale(slope, w.sideStiffness * v.gravity)), scale(turned, T));
  }
  w.contactVelocity = add(w.contactVelocity, scale(U, (a + bs) * w.inverseInertia * -0.1f));
  w.contactVelocity.y -= v.gravity;
  w.compression = x;
  w.contact = C;
  w.mountWorld = W;
  simStep.wheelVelocity = w.contactVelocity;
}

void simWheelTyre(WorldObject* car, int index) {
  Vehicle& v = simVehicle(car);
  Wheel& w = v.wheels[index];
  const float oldSpin = w.spinRate;
  float omega = w.spinRate + w.driveTorque / w.inertia;
  const bool ground = (w.state & kWheelGround) != 0;
  const uint8_t compound = w.compound < kCompounds ? w.compound : 0;
  float B = w.brake;
  if (ground) {
    const float r = surfaceResistance[compound][w.surface < kSurfaces ? w.surface : 0];
    B = w.brake * (1 - r) + r;
  }
  omega = omega - B * omega;
  const float vw = omega * w.radius * kAngleToRadius;
  const bool dust = ground && w.surface == 1;
  const float fs = forceScale(v);
  float f = 0;
  if (ground) {
    const float s = (w.groundSpeed - vw) * w.inertia / (1.03f - B);
    const Vec3 Fv = sub(scale(w.sideForce, 2), scale(w.heading, s));
    f = std::sqrt(dot(Fv, Fv));
    float Ff = dot(Fv, w.heading);
    if (f <= 0.0001f * fs) {
      simApplyImpulse(car, 1.0f, Fv, w.forcePoint);
    } else {
      const float q = 1 - 0.5f * std::fabs(Ff) / f;
      w.gripLimit *= q;
      w.load *= q;
      if (f > w.gripLimit) {
        simApplyImpulse(car, w.gripLimit / f, Fv, w.forcePoint);
        Ff *= w.gripLimit / f;
        w.state |= kWheelSliding;
      } else {
        simApplyImpulse(car, 1.0f, Fv, w.forcePoint);
        w.state &= static_cast<uint8_t>(~kWheelSliding);
      }
    }
    omega -= (1.03f - B) * Ff / (2 * w.inertia * w.radius * kAngleToRadius);
    w.gripLimit -= f;
  }
  // Skid level, clamped before every conversion; forces counted as for a car of the tuned mass.
  const float excess = w.gripLimit / fs, force = f / fs;
  const float raised = excess < 0 ? static_cast<float>(w.skidLevel) - 2 * excess
                                  : static_cast<float>(w.skidLevel) + force;
  int32_t level = clampToInt(raised, 0, 0xC000);
  const Vec3& wv = simStep.wheelVelocity;
  const float decay = static_cast<float>(level) - 0.004f * (dot(wv, wv) + 8) * static_cast<float>(level);
  level = clampToInt(decay, 0, 0xC000);
  w.skidLevel = static_cast<uint16_t>(level);
  const int32_t m = (level + (RND_Next() & 0x3FF)) >> 10;

  const bool shown = simEffectsShown(car);
  const bool sliding = excess < static_cast<float>(m) * 0.001f - 128;
  if (shown && sliding) {
    if (excess < static_cast<float>(m) * 0.001f - 255) Snd_Play(3, 0, 0, 0, -1, 0);
    if (raceSettings.skidMarks) {
      if (!w.skidder) {
        startSkid(w);
      } else {
        const Vec3 d = sub(skdStartPoint(w.skidder), w.contact);
        if (dot(d, d) > 64) {
          endSkid(w);
          startSkid(w);
        } else {
          skdAddPoint(w.skidder, w.contact, w.groundFace);
        }
      }
    }
    if (raceSettings.tyreSmoke) {
      ensureSmoke(v, w);
      smkSmokes(simStep.smoke, w.contact, simStep.wheelVelocity);
    }
  } else {
    endSkid(w);
  }
  if (sliding && simTyresWear(car) && v.slot->tyreWear < 1.0f) {
    if (raceSettings.tyreType == 1) v.slot->tyreWear += 0.00004f;
    if (raceSettings.tyreType == 2) v.slot->tyreWear += 0.00008f;
  }
  const bool dusty = dust && (oldSpin + 20 * force) * 0.000004f > 0.01f;
  if (shown && dusty) {
    ensureSmoke(v, w);
    smkDusts(simStep.smoke, w.contact, simStep.wheelVelocity);
  }
  if (dusty && simTyresWear(car)) w.skidLevel = static_cast<uint16_t>(w.skidLevel > 64 ? w.skidLevel - 64 : 0);
  // Mended: a spin rate that is not a number stops the wheel instead of spreading.
  if (std::isnan(omega)) omega = 0;
  w.spinRate = omega;
  w.rollAngle = static_cast<uint16_t>(w.rollAngle - toAngle(w.spinRate));
  if (std::fabs(w.spinRate) > 3100) w.state |= kWheelSpinning;
  else w.state &= static_cast<uint8_t>(~kWheelSpinning);
  w.lastContact = w.contact;
}
