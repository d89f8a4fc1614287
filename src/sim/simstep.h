// The car step: simStepCar (in vehicle.h) runs one tick of a car in a fixed order, the driver
// first, then the engine and gearbox (engine.cpp), the motion stage with the wheels
// (motion.cpp, wheels.cpp) and the body probes. The values below live for one step and are
// shared by its stages.
#pragma once
#include <cstdint>

#include "core/maths.h"

struct WorldObject;

struct SimStepValues {
  float speed;     // length of the velocity at the start of the step
  float throttle;  // -1..1, negative drives forward
  float brake;     // 0..1
  float turn;      // steering fraction of the front wheels
  int32_t handbrake;  // +1, -1 (rear wheels locked) or 0
  int32_t revBand;    // 0..7
  char steerMode;     // 'N', or 'S' with the skid steering
  float drag;         // air drag factor
  WorldObject* smoke;  // the step's current smoke system
  Vec3 wheelVelocity;  // contact velocity of the wheel whose suspension ran last
};
extern SimStepValues simStep;

// Probe hits on the wall classes (30, 32) by car number, only counted (the driving harness and
// the tests read them).
extern uint32_t simProbeWallHits[8];

// The stopwatch on the performance counter; it only measures.
void simTimerStart();
float simTimerElapsed();

// Driver controls.
void simHumanDriver(WorldObject* car);
void simComputerDriver(WorldObject* car);

// Engine, gearbox and drive (engine.cpp).
int32_t simRevBand(float engineSpeed);
void simGearChange(WorldObject* car);
void simEngine(WorldObject* car);
// Shares T among the driven wheels by grip: out[i] for the wheels of `driven` (2 or 4).
void simSplitDrive(float T, const float* grips, int driven, float* out);
void simDriveSplit(WorldObject* car);
void simDrivelineRelax(WorldObject* car);
void simEngineEnd(WorldObject* car);

// Wheels (wheels.cpp).
void simWheelSuspension(WorldObject* car, int w);
void simWheelTyre(WorldObject* car, int w);

// Motion stage, hull, probes, rest damping and smoke hand-over (motion.cpp).
void simMotion(WorldObject* car);
void simProbes(WorldObject* car);
void simAfterProbes(WorldObject* car);

// Is the car the viewed one, and may its wheels make effects (not the in-car view, not in the
// pit's last step)?
bool simIsViewed(WorldObject* car);
bool simEffectsShown(WorldObject* car);
// Do the car's tyres wear and its dust cut its skid level: where its effects show, and in a
// network race for every player's car wherever it is viewed (outside pit state 5), so every
// machine races the same cars.
bool simTyresWear(WorldObject* car);
