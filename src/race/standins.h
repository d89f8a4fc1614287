// STAND-INS: the routines of modules still to come that the race and the game main already
// call, each under its final name and with its final signature. Each block names the module it
// waits for; delete the block when that module lands.
#pragma once
#include <cstdint>

struct CarSlot;
struct RaceCamera;
struct WorldObject;

// ---- Heads-up display (waits for the overlay) ----
extern WorldObject* hudObject;
extern uint16_t resultsDelay;
extern uint8_t hudBlink;
extern int32_t splitTimer;
extern int32_t splitShown;
// The overlay object without drawing: its update runs the countdown and the start beeps.
void hudCreate();
void hudTick(WorldObject* object);

// ---- Race cameras (wait for the race cameras) ----
extern uint16_t defaultFov;
void camSetMode(RaceCamera* camera, uint8_t mode);  // records the mode only
void camUpdate(RaceCamera* camera);                 // nothing yet
uint8_t camMcam(uint32_t argc, char** argv);
uint8_t camScam(uint32_t argc, char** argv);

// ---- Tyre walls (wait for the tyre walls) ----
void tyrAllocWalls();

// ---- Sky backdrop (waits for the sky) ----
void bkdCreate();

// ---- Drivers, timing, contact and debris (wait for the drivers, the timing and the contact
// code; all empty) ----
void aiDriveCar(CarSlot* car);
void raceTrackHuman(CarSlot* car);
void raceUpdateTimes();
void raceUpdatePosition(CarSlot* car);
void carUpdateCorners();
void carCollideCars(CarSlot* car);
void carCollideDebris(CarSlot* car);
void carUpdateBumpers();
constexpr int kDebrisSlots = 400;
extern CarSlot debrisSlots[kDebrisSlots];
extern uint16_t debrisCount;
void debAddCone(uint32_t point);
