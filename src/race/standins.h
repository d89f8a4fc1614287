// STAND-INS: the routines of modules still to come that the race and the game main already
// call, each under its final name and with its final signature. Each block names the module it
// waits for; delete the block when that module lands.
#pragma once
#include <cstdint>

struct CarSlot;

// ---- Drivers and timing (wait for the drivers and the timing; all empty) ----
void aiDriveCar(CarSlot* car);
void raceTrackHuman(CarSlot* car);
void raceUpdateTimes();
void raceUpdatePosition(CarSlot* car);
