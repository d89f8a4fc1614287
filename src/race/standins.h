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

// ---- Tyre walls (wait for the tyre walls) ----
void tyrAllocWalls();

// ---- Sky backdrop (waits for the sky) ----
void bkdCreate();

// ---- Pit crew display (waits for the pit crew display) ----
// Starts the display for the viewed car as it stops in its bay; does nothing yet.
void pitBegin();

// ---- Contact and debris (wait for the contact code; all empty) ----
void carUpdateCorners();
void carCollideCars(CarSlot* car);
void carCollideDebris(CarSlot* car);
void carUpdateBumpers();
constexpr int kDebrisSlots = 400;
extern CarSlot debrisSlots[kDebrisSlots];
extern uint16_t debrisCount;
void debAddCone(uint32_t point);
