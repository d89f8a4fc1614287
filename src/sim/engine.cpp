// Engine, gearbox and drive: the rev band, the automatic gearbox and shift timing, the clutch,
// the engine relaxing towards the throttle's target, the drive shared over the driven wheels by
// their grip, the driveline following the wheels, the drag factor with the slipstream and the
// engine sample's frequency.
#include <cmath>

#include "frontend/settings.h"
#include "race/world.h"
#include "sim/simstep.h"
#include "audio/sound.h"
#include "sim/vehicle.h"

namespace {
constexpr uint8_t kReverse = 0, kNeutral = 1, kFirst = 2, kTop = 7;

// Which wheels the layout drives, and its torque factors and inertia term.
struct Layout {
  int first, count;
  float faster, slower;
};
Layout layoutOf(const Vehicle& v) {
  const bool front = v.flags & kCarFrontDrive, rear = v.flags & kCarRearDrive;
  if (front && rear) return {0, 4, 10.0f, 2.5f};
  if (front) return {0, 2, 20.0f, 5.0f};
  return {2, 2, 20.0f, 5.0f};
}
float inertiaTerm(const Vehicle& v) {
  const bool front = v.flags & kCarFrontDrive, rear = v.flags & kCarRearDrive;
  if (front && rear) return v.wheels[0].inertia + v.wheels[2].inertia;
  return front ? v.wheels[0].inertia : v.wheels[2].inertia;
}
float meanSpin(const Vehicle& v, const Layout& l) {
  float sum = 0;
  for (int i = l.first; i < l.first + l.count; ++i) sum += v.wheels[i].spinRate;
  return sum / static_cast<float>(l.count);
}
}  // namespace

int32_t simRevBand(float engineSpeed) {
  const float band = std::fabs(engineSpeed) * 0.0001373291015625f;
  // Clamped before the conversion: a NaN or a runaway engine speed gives band 8 at most.
  if (!(band >= 0)) return 0;
  if (band >= 8) return 8;
  return static_cast<int32_t>(band);
}

void simGearChange(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  if (v.shiftTimer) {
    --v.shiftTimer;
  } else if (v.gearHold) {
    --v.gearHold;
  } else if (simStep.throttle <= 0 && v.gear != kReverse && raceRunning &&
             (simStep.revBand >= 7 || simStep.revBand < 4)) {
    const float d = v.driveSpeed < 0.0001f ? 0.0001f : v.driveSpeed;
    const int lowest = kFirst;
    const int highest = simStep.speed < 0.1f ? kFirst : kTop;
    float bestError = 8000000.0f;
    uint8_t chosen = kFirst;
    for (int g = highest; g >= lowest; --g) {
      const float e = std::fabs(40000.0f - d / v.gearRatio[g]);
      if (e <= bestError) {
        bestError = e;
        chosen = static_cast<uint8_t>(g);
      }
    }
    if (chosen != v.gear) {
      v.shiftTimer = 7;
      v.gearHold = 15;
      v.gear = chosen;
    }
  }
  if (simStep.revBand > 7) simStep.revBand = 7;
  if (simStep.revBand < 0) simStep.revBand = 0;
  if (v.shiftTimer && v.gear != kNeutral) simStep.throttle = 0;
}

void simEngine(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  const uint8_t gear = v.gear < kGears ? v.gear : kNeutral;
  if (v.shiftTimer) {
    v.clutch = 0;
  } else {
    const float c = v.engineSpeed * 0.00125f;
    v.clutch = c < 0 ? 0 : (c > 1 ? 1 : c);
  }
  v.engineSpeed += v.bandResponse[simStep.revBand] * (std::fabs(simStep.throttle) * 80000.0f - v.engineSpeed);
  v.driveSpeed = v.engineSpeed * v.gearRatio[gear];
  float k = airResistance * v.dragFactor;
  if (raceSettings.slipstream && v.slot) {
    k *= v.slot->slipstreamFactor;
    v.slot->slipstreamFactor = 1.0f;
  }
  simStep.drag = k;
}

void simSplitDrive(float T, const float* g, int driven, float* out) {
  // Mended: a negative grip counts as zero; opposite signs could make shares hundreds of times
  // the torque.
  float grip[4];
  for (int i = 0; i < driven; ++i) grip[i] = g[i] > 0 ? g[i] : 0;
  if (driven == 2) {
    const float a = grip[0], b = grip[1], S = a + b;
    if (S == 0) {
      out[0] = out[1] = T / 2;
    } else {
      out[0] = T * (2 * a + b) / (3 * S);
      out[1] = T * (a + 2 * b) / (3 * S);
    }
    return;
  }
  const float S = grip[0] + grip[1] + grip[2] + grip[3];
  if (S == 0) {
    for (int i = 0; i < 4; ++i) out[i] = T / 4;
    return;
  }
  grip[2] += 0.15f * S;
  grip[3] += 0.15f * S;
  const float S2 = grip[0] + grip[1] + grip[2] + grip[3];
  for (int i = 0; i < 4; ++i) out[i] = T * (S2 + 2 * grip[i]) / (6 * S2);
}

void simDriveSplit(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  const Layout l = layoutOf(v);
  const uint8_t gear = v.gear < kGears ? v.gear : kNeutral;
  for (Wheel& w : v.wheels) w.driveTorque = 0;
  for (int i = l.first; i < l.first + l.count; ++i) {
    float& s = v.wheels[i].spinRate;
    if (gear == kReverse ? s > 0 : std::signbit(s)) s = 0;
  }
  const float x = v.driveSpeed - meanSpin(v, l);
  const float factor = x > 0 ? v.clutch * l.faster : v.clutch * l.slower;
  const float T = v.gearTorque[gear] * factor * inertiaTerm(v) * x;
  float grips[4], shares[4];
  for (int i = 0; i < l.count; ++i) grips[i] = v.wheels[l.first + i].gripLimit;
  simSplitDrive(T, grips, l.count, shares);
  for (int i = 0; i < l.count; ++i) v.wheels[l.first + i].driveTorque = shares[i];
}

void simDrivelineRelax(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  const Layout l = layoutOf(v);
  const float x = meanSpin(v, l) - v.driveSpeed;
  v.flags ^= kCarWheelOrder;
  v.driveSpeed += v.clutch * x;
}

void simEngineEnd(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  const uint8_t gear = v.gear < kGears ? v.gear : kNeutral;
  if (v.gearRatio[gear] != 0) v.engineSpeed = v.driveSpeed / v.gearRatio[gear];
  // Mended: a NaN engine speed stops the engine instead of spreading through the car.
  if (!(v.engineSpeed >= 0)) v.engineSpeed = 0;
  if (v.engineSpeed > 65535) v.engineSpeed = 65535;
  if (simIsViewed(car)) {
    const float f = v.engineSpeed * 0.25f + 10000;
    Snd_SetFrequency(1, f > 40000 ? 40000 : static_cast<int32_t>(f));
  }
}
