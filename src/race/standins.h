// STAND-INS: the routines of modules still to come that the race and the game main already
// call, each under its final name and with its final signature. Each block names the module it
// waits for; delete the block when that module lands.
#pragma once
#include <cstdint>

struct CarSlot;
struct RaceCamera;
struct WorldObject;

// ---- In-race menus (wait for the pause and race-over menus) ----
extern WorldObject* pauseMenu;  // stays null
// Ends the race as the menu's EXIT does: conditions 0, then the end request.
void RaceMenu_OpenPause();
// Ends a player race; nothing in attract mode.
void RaceMenu_OpenRaceOver();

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

// ---- Sky backdrop (waits for the sky) ----
void bkdCreate();

// ---- Drivers and timing (wait for the drivers and the timing; all empty) ----
void aiDriveCar(CarSlot* car);
void raceTrackHuman(CarSlot* car);
void raceUpdateTimes();
void raceUpdatePosition(CarSlot* car);
