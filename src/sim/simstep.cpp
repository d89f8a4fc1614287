// simStepCar: one tick of a car in its fixed order, and its first stage, the driver: a human
// ControlState or the computer driver's targets in the CarSlot turned into steering, throttle
// and brake, the wheels' steering angles and brakes and the brake ramp.
#include "sim/simstep.h"

#include <cmath>

#include "console/ctrlpanel.h"
#include "core/input.h"
#include "race/drivers.h"
#include "race/world.h"
#include "sim/contact.h"
#include "sim/vehicle.h"

namespace {
constexpr uint8_t kReverse = 0, kNeutral = 1, kFirst = 2;
// Held buttons: 0 drives forward, 1 brakes, and 2 and 3 set the handbrake to +1 and -1.
constexpr uint32_t kButton0 = 1u << 16, kButton1 = 1u << 17, kButton2 = 1u << 18, kButton3 = 1u << 19;

// Both limits are tested before the cast, because converting a float outside the integer range is
// undefined. The negated first test also catches NaN, which becomes lo.
int32_t truncClamp(float v, int32_t lo, int32_t hi) {
  if (!(v >= static_cast<float>(lo))) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int32_t>(v);
}

// The timer restarts on every call, even for the gear already engaged, so a caller that repeats
// this each tick holds it at 15.
void shift(Vehicle& v, uint8_t gear) {
  v.gear = gear;
  v.shiftTimer = 15;
}

// The lane speed factor of the car's lane and node; none (100) outside the lanes.
float laneFactor(const CarSlot& slot) {
  // The lane, its table and the node are checked in this order, since each test guards the lookup
  // that follows.
  if (slot.currentLane >= kLaneSlots || !laneTables[slot.currentLane] || slot.currentNode >= navCount) return 100.0f;
  return laneTables[slot.currentLane][slot.currentNode].speedFactor;
}

void wheelsSteerAndBrake(Vehicle& v) {
  const auto front = static_cast<int16_t>(truncClamp(simStep.turn * static_cast<float>(v.steerAngleMax), -32768, 32767));
  v.wheels[0].steerAngle = v.wheels[1].steerAngle = front;
  v.wheels[2].steerAngle = v.wheels[3].steerAngle = static_cast<int16_t>(v.rearSteer >> 2);
  v.wheels[0].brake = v.wheels[1].brake = simStep.brake;
  // Handbrake -1 locks the rear wheels whatever the pedal does. Otherwise they get half the front
  // braking: a brake of 0.6 gives 0.6 in front and 0.3 behind.
  v.wheels[2].brake = v.wheels[3].brake = simStep.handbrake == -1 ? 1.0f : simStep.brake * 0.5f;
}

void debugLines(WorldObject* car, Vehicle& v) {
  if (simIsViewed(car)) CP_TextAt(0, 42, "turn %f wTh %d", static_cast<double>(simStep.turn), v.spinAngles[0]);
  if (!(v.flags & kCarDebugging) || !v.debugOutput) return;
  const Vec3& p = car->position;
  const Vec3& u = car->velocity;
  CP_TextAt(0, 28, "O Pos: (%+2.3f, %+2.3f, %+2.3f) + (%+2.3f, %+2.3f, %+2.3f) %+2.3f", static_cast<double>(p.x),
            static_cast<double>(p.y), static_cast<double>(p.z), static_cast<double>(u.x), static_cast<double>(u.y),
            static_cast<double>(u.z), static_cast<double>(simStep.speed));
  CP_TextAt(0, 29, "O Rot: (%04X, %04X, %04X) + (%04X %04X %04X)", car->angles[0], car->angles[1], car->angles[2],
            static_cast<uint16_t>(v.spinAngles[0]), static_cast<uint16_t>(v.spinAngles[1]),
            static_cast<uint16_t>(v.spinAngles[2]));
  CP_TextAt(0, 33, "E Var: %5.1f %5.1f [%d] G%d S%+1.3f (%c) T%+1.3f B%+1.3f", static_cast<double>(v.engineSpeed),
            static_cast<double>(v.driveSpeed), simStep.revBand, v.gear, static_cast<double>(simStep.turn),
            simStep.steerMode, static_cast<double>(simStep.throttle), static_cast<double>(simStep.brake));
}
}  // namespace

void simHumanDriver(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  const ControlState& c = ControlStates[v.controllerSlot < kControlSlots ? v.controllerSlot : 0];
  const CarSlot* slot = v.slot;
  const float speed = simStep.speed;
  const uint8_t ax = c.axes[0];
  // The steering axis rests around 128. From 0x60 to 0xC0 it counts as centred, and the stored
  // steering drops to zero at once instead of easing back.
  if (ax > 0xC0 || ax < 0x60) {
    const bool right = ax > 0xC0;
    const bool skid = right ? v.spinAngles[0] <= -100 : v.spinAngles[0] >= 100;
    const float rate = skid ? v.steerRateSkid : v.steerRate;
    // Steering builds up over ticks in v.steer, where 128 is full lock. A rate of 0.1 adds 12.8 a
    // tick, so from 0 it reaches 12, then 24, as the fraction is cut off. Turning the other way
    // starts from the present value: -128 becomes -115.
    const float moved = static_cast<float>(v.steer) + (right ? rate : -rate) * 128;
    int32_t next = static_cast<int16_t>(truncClamp(moved, -32768, 32767));
    if (right && next > 128) next = 128;
    if (!right && next < -128) next = -128;
    if (skid) {
      simStep.turn = static_cast<float>(next) / v.steerSkidDivisor;
      simStep.steerMode = 'S';
    } else {
      // The divisor grows with speed, so the same lock turns the wheels less. At rest 128 gives a
      // full turn of 1; when the speed term reaches 128 it gives 0.5.
      simStep.turn = static_cast<float>(next) / (128 + v.steerSpeedFactor * speed);
    }
    v.steer = static_cast<int16_t>(next);
  } else {
    v.steer = 0;
    simStep.turn = 0;
  }
  simStep.throttle = (static_cast<float>(c.axes[1]) - 128) / 128;
  if (c.bits & kButton0) simStep.throttle = -1.0f;
  // The brake strength is the ramp level simStepCar stored in the slot on an earlier tick. A car
  // without a slot gets no braking from the pedal.
  const float brakeLevel = slot ? slot->brakeLevel : 0.0f;
  if (c.bits & kButton1) simStep.brake = brakeLevel;
  simStep.handbrake = (c.bits & kButton2) ? 1 : (c.bits & kButton3) ? -1 : 0;
  if (!raceRunning) {
    shift(v, kNeutral);
    return;
  }
  // A pedal pressed against the engaged direction brakes first. The gear changes only below speed
  // 0.1, and as the throttle is cleared here, drive in the new direction waits for a later tick.
  if (simStep.throttle < 0 && v.gear == kReverse) {
    simStep.brake = brakeLevel;
    simStep.throttle = 0;
    if (speed < 0.1f) shift(v, kFirst);
  } else if (simStep.throttle == 0 && speed < 0.1f) {
    shift(v, kNeutral);
  } else if (simStep.throttle > 0 && v.gear != kReverse) {
    simStep.brake = brakeLevel;
    simStep.throttle = 0;
    if (speed < 0.1f) shift(v, kReverse);
  }
}

void simComputerDriver(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  if (!v.slot) return;
  CarSlot& slot = *v.slot;
  // The command carries seven fraction bits: 8192 becomes 64, which is a turn of 0.5, and 16384
  // reaches full lock.
  int32_t steering = static_cast<int16_t>(static_cast<uint16_t>(slot.steerCommand >> 7));
  if (steering > 128) steering = 128;
  if (steering < -128) steering = -128;
  simStep.turn = static_cast<float>(steering) / 128;
  float target = laneFactor(slot) - difficulty;
  if (!(target >= 1.0f)) target = 1.0f;
  // Mended: the lane speeds are those of a dry road; on less grip the driver slows for it.
  const float grip = aiRoadGrip();
  // This comes after the floor of 1, so poor grip can bring the target below it: a target of 1
  // with grip 0.8 becomes 0.64.
  target *= grip * grip;
  // Lane mode 5 follows the speed cap alone; the other modes take the lower of cap and lane
  // target.
  const float reference = slot.laneMode == 5 ? slot.speedCap : (slot.speedCap < target ? slot.speedCap : target);
  simStep.brake = 0;
  // Between full throttle and braking lies a coasting band of 0.05. With a reference of 1.5 the
  // car drives at 1.5, coasts at 1.52 and brakes at 1.56.
  if (simStep.speed - reference <= 0) {
    simStep.throttle = -1.0f;
  } else {
    simStep.throttle = 0;
    if (simStep.speed - reference > 0.05f) simStep.brake = slot.brakeLevel;
  }
  // A cap near zero means stop. Without this override a standing car would count as not too fast
  // and get full throttle.
  if (slot.speedCap < 0.01f) {
    simStep.brake = 1.0f;
    simStep.throttle = 0;
  }
  if (!raceRunning) shift(v, kNeutral);
}

void simStepCar(WorldObject* car) {
  // The step runs in single precision throughout: every value here is a float and no double
  // is used, so there is no precision mode to switch.
  Vehicle& v = simVehicle(car);
  simTimerStart();
  // The values are shared by all cars, so they are cleared first. The human driver writes the
  // brake only when a pedal asks for it and relies on this zero.
  simStep = SimStepValues{};
  simStep.steerMode = 'N';
  simStep.smoke = v.smokeSystem;
  simStep.revBand = simRevBand(v.engineSpeed);
  const Vec3& u = car->velocity;
  simStep.speed = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
  CarSlot* slot = v.slot;
  if (slot) {
    slot->speed = simStep.speed;
    slot->odometer += simStep.speed;
  }
  if (v.controllerSlot >= 0) simHumanDriver(car);
  else simComputerDriver(car);
  if (slot) {
    // Bumper damage weakens the throttle: a front and rear sum of 1000 leaves 80 percent. A
    // finished car then has its throttle replaced by a fixed forward 0.8.
    simStep.throttle *= 1 - static_cast<float>(slot->frontBumper + slot->rearBumper) * 0.0002f;
    // The timer is set and counted down in the same tick, so it stays at 14 while braking and runs
    // out 14 ticks after release. It sees only the driver's braking, not the standstill brake set
    // further down.
    if (simStep.brake != 0) slot->brakeTimer = 15;
    if (slot->brakeTimer) --slot->brakeTimer;
    if (slot->finishPlace) simStep.throttle = -0.8f;
    // The level moves an eighth of the way to the engine speed each tick: from 1000 towards 2000
    // it becomes 1125.
    slot->engineLevel = truncClamp(static_cast<float>(slot->engineLevel) +
                                       (v.engineSpeed - static_cast<float>(slot->engineLevel)) * 0.125f,
                                   INT32_MIN, INT32_MAX);
  }
  debugLines(car, v);
  // An interval of 3 skips three ticks after each full one. The driver stage above still runs on
  // skipped ticks.
  if (v.stepInterval) {
    if (v.stepCountdown) {
      --v.stepCountdown;
      return;
    }
    v.stepCountdown = v.stepInterval;
  }
  if (v.stepMode & kStepSingle) {
    if (!(v.stepMode & kStepRequested)) return;
    // Storing the plain mode clears the request, so each request lets one step through.
    v.stepMode = kStepSingle;
  }
  // A crawling car without throttle is held by a brake that strengthens as it slows: 0.5 at speed
  // 0.1 and 1 at rest.
  if (!raceRunning || (simStep.speed < 0.2f && simStep.throttle == 0)) simStep.brake = 1 - 5 * simStep.speed;
  wheelsSteerAndBrake(v);
  simGearChange(car);
  if (slot) {
    // The ramp climbs from 0.1 to 1 in about 45 braking ticks and falls back on release. It
    // follows the driver stage, so a new level is felt on the next tick.
    if (simStep.brake != 0) {
      slot->brakeLevel += 0.02f;
      if (slot->brakeLevel > 1.0f) slot->brakeLevel = 1.0f;
    } else {
      slot->brakeLevel = 0.1f;
    }
  }
  // Before the start the car cannot move sideways or forward; the vertical velocity is kept.
  if (!raceRunning) car->velocity.x = car->velocity.z = 0;
  simEngine(car);
  if (simIsViewed(car))
    CP_TextAt(20, 25, "throttle: %f  brake %f espeed %f", static_cast<double>(simStep.throttle),
              static_cast<double>(simStep.brake), static_cast<double>(v.engineSpeed));
  simMotion(car);
  simProbes(car);
  simAfterProbes(car);
  simEngineEnd(car);
  simStepTimeSum += simTimerElapsed();
  // The mean covers 30 completed steps of whichever cars ran them; steps that returned early are
  // not counted.
  if (++simStepTimeCount == 30) {
    simMeanStepTime = simStepTimeSum / 30;
    simStepTimeSum = 0;
    simStepTimeCount = 0;
  }
}
