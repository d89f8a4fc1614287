#include "setups.h"

#include <cmath>

#include "dataset.h"
#include "models.h"
#include "sim/setup.h"

namespace {
// Tuned with the driving harness (tools/drive) on all five tracks and the flat plane.
// Drive torque of a gear: kTorqueScale / ratio^1.5, so the high gears ask less of the tyres
// than the low ones and the driven wheels do not run away from the road.
constexpr float kTorqueScale = 0.024f;
constexpr float kComputerTorqueScale = 0.8f * kTorqueScale;
constexpr float kDrag = 0.1f;
// The body's mass in record units (the car weighs ten times it). The car was tuned at 110;
// every force of the step grows with the mass (the springs, dampers and wheel inertias below,
// the side stiffness the mass sets), and the turn per unit of torque shrinks by it, so the
// car moves as it did at 110. A power of two keeps the motion bit for bit the same. At 880 a
// hit at racing speed (about 0.9 a tick closing and more) breaks a tyre-wall bay, a touch
// does not.
constexpr float kMassScale = 8.0f;
constexpr float kMass = 110.0f * kMassScale;
// Wheel inertia sets both the tyre's grip on the road along its heading and the rolling loss.
constexpr float kWheelInertia = 8.0f * kMassScale;
// Turn per unit of torque: the yaw about three times quicker than pitch and roll.
constexpr float kPitchRollResponse = 0.3f / kMassScale, kYawResponse = 0.6f / kMassScale;
// The rear tyres grip more than the front, so the car runs wide before it spins.
constexpr float kRearGrip = 1.5f, kFrontGrip = 1.4f;
// Gravity about three times the real one: the load, and so the grip, lets a car pull away
// against the rest damping (which halves a velocity below 0.005 every tick).
constexpr float kGravityScale = 0.11f;
constexpr int16_t kComputerLock = 0x3A00;

void putWheel(uint8_t* r, uint32_t g, const WheelSetupValues& w) {
  sedSetF32(r, g + kWsLateralOffset, w.lateralOffset);
  sedSetF32(r, g + kWsLongitudinalOffset, w.longitudinalOffset);
  sedSetF32(r, g + kWsForceHeight, w.forceHeight);
  sedSetF32(r, g + kWsMountHeight, w.mountHeight);
  sedSetF32(r, g + kWsRestLength, w.restLength);
  sedSetF32(r, g + kWsTravel, w.travel);
  sedSetF32(r, g + kWsSpring, w.spring);
  sedSetF32(r, g + kWsDamper, w.damper);
  sedSetF32(r, g + kWsNormalDamping, w.normalDamping);
  sedSetF32(r, g + kWsGrip, w.grip);
  sedSetF32(r, g + kWsInertia, w.inertia);
  sedSetF32(r, g + kWsRadius, w.radius);
  sedSetS16(r, g + kWsCamberGain, w.camberGain);
  sedSetS16(r, g + kWsCamber, w.camber);
  sedSetS16(r, g + kWsToe, w.toe);
}

// The mount stands this far below the body's origin; the force point lower, near the axle.
constexpr float kMountHeight = -0.2f;
constexpr float kForceHeight = -0.3f;

WheelSetupValues wheelOf(const RaceWheelLayout& layout, float z) {
  WheelSetupValues w{};
  w.lateralOffset = layout.x;  // wheels 0 and 2 are the right-hand ones
  w.longitudinalOffset = z;
  w.forceHeight = kForceHeight;
  w.mountHeight = kMountHeight;
  // At rest the contact point lies a rest length below the mount: on the ground the model's
  // wheel stands on.
  w.restLength = kMountHeight - kRaceGroundY;
  w.travel = 0.2f;
  w.spring = 45.0f * kMassScale;
  w.damper = 25.0f * kMassScale;
  w.normalDamping = 0.5f;
  w.grip = kRearGrip;
  w.inertia = kWheelInertia;
  w.radius = layout.radius;
  return w;
}

}  // namespace

std::vector<uint8_t> writeSetupRecord(const SetupValues& v) {
  std::vector<uint8_t> bytes(kSetupRecordSize, 0);
  uint8_t* r = bytes.data();
  putWheel(r, kSetupFrontWheels, v.front);
  putWheel(r, kSetupRearWheels, v.rear);
  for (uint32_t i = 0; i < 3; ++i) sedSetF32(r, kSetupAngularResponse + 4 * i, v.angularResponse[i]);
  sedSetF32(r, kSetupMass, v.mass);
  sedSetF32(r, kSetupCentreOfMassHeight, v.centreOfMassHeight);
  sedSetF32(r, kSetupDrag, v.drag);
  for (uint32_t i = 0; i < kSetupCurveEntries; ++i) {
    sedSetF32(r, kSetupBandResponse + 4 * i, v.bandResponse[i]);
    sedSetF32(r, kSetupGearTorque + 4 * i, v.gearTorque[i]);
    sedSetF32(r, kSetupGearRatio + 4 * i, v.gearRatio[i]);
  }
  sedSetF32(r, kSetupSteerRate, v.steerRate);
  sedSetF32(r, kSetupSteerSpeedFactor, v.steerSpeedFactor);
  sedSetS16(r, kSetupSteerAngleMax, v.steerAngleMax);
  sedSetS16(r, kSetupRearSteer, v.rearSteer);
  sedSetF32(r, kSetupSteerSkidDivisor, v.steerSkidDivisor);
  sedSetF32(r, kSetupSteerRateSkid, v.steerRateSkid);
  sedSetF32(r, kSetupGravityScale, v.gravityScale);
  return bytes;
}

// A saloon class and a sports class with a smaller steering lock; one mass.
SetupValues classSetup(int setupClass, bool computer) {
  const RaceWheelLayout layout = raceWheelLayout(setupClass);
  const bool sports = setupClass == 1;
  SetupValues v{};
  v.front = wheelOf(layout, layout.frontZ);
  v.rear = wheelOf(layout, layout.rearZ);
  v.angularResponse[0] = kPitchRollResponse;
  v.angularResponse[1] = kYawResponse;
  v.angularResponse[2] = kPitchRollResponse;
  v.front.grip = kFrontGrip;
  v.mass = kMass;
  v.centreOfMassHeight = -0.1f;
  v.drag = kDrag;
  // The computer cars' engines pull less: a lane's speed factor seldom asks them to slow for a
  // corner, so their top speed is the one the tightest corners allow.
  const float torque = computer ? kComputerTorqueScale : kTorqueScale;
  const float bands[8] = {0.3f, 0.5f, 0.7f, 0.85f, 0.95f, 0.9f, 0.8f, 0.6f};
  // Reverse below zero, neutral zero, first to sixth rising by about 51000 / 40000 each, so
  // the gearbox, which shifts up at band 7 to the gear nearest 40000, takes them in order.
  const float ratios[8] = {-0.3f, 0.0f, 0.25f, 0.32f, 0.41f, 0.52f, 0.66f, 0.84f};
  for (int i = 0; i < 8; ++i) {
    v.bandResponse[i] = bands[i];
    v.gearTorque[i] = ratios[i] == 0 ? 0 : torque / std::pow(std::fabs(ratios[i]), 1.5f);
    v.gearRatio[i] = ratios[i];
  }
  v.steerRate = 0.2f;
  v.steerSpeedFactor = 10.0f;
  // A computer driver steers by a command of which full lock is a quarter turn of error, so its
  // records give the wheels a wide lock: with the player's lock the driver's correction comes
  // too slowly for the car's yaw and its weaving grows until it leaves the road.
  v.steerAngleMax = computer ? kComputerLock : (sports ? 0x0C00 : 0x1000);
  v.rearSteer = 0;
  v.steerSkidDivisor = 2.0f;
  v.steerRateSkid = 0.1f;
  v.gravityScale = kGravityScale;
  return v;
}

std::vector<uint8_t> makeSetupFile() {
  std::vector<uint8_t> file;
  for (uint32_t r = 0; r < kSetupRecords; ++r) {
    const bool computer = r >= kSetupComputerBase;
    const int setupClass = static_cast<int>((computer ? r - kSetupComputerBase : r) % kSetupClasses);
    const std::vector<uint8_t> record = writeSetupRecord(classSetup(setupClass, computer));
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

void writeSetups(const std::filesystem::path& dir) { writeGameFile(dir, kSetupFileName, makeSetupFile()); }
