// STAND-INS: the routines of modules still to come that the race and the game main already
// call, each under its final name and with its final signature. Each block names the module it
// waits for; delete the block when that module lands.
#pragma once
#include <cstdint>

struct CarSlot;
struct WorldObject;


// ---- Tyre walls (wait for the tyre walls) ----
void tyrAllocWalls();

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
