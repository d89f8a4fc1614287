// The game main flow between front end and race, and one race: its set-up, the race tick, the
// frame function and the teardown, with the running choices kept from race to race.
#pragma once
#include <cstdint>

struct Light;
struct WorldObject;

// Running choices of the current race, kept from race to race (zero at program start).
extern uint8_t raceCarChoice;   // car class 0-5
extern uint8_t raceConditions;  // 0 dry, 1 rain, 2 snow, 3 night
extern uint8_t raceTrack;       // track 0-4

extern uint8_t endRaceRequest;   // set by the in-race menus
extern int32_t attractTimer;     // ticks left of an attract race
extern int32_t attractCameraTimer;
extern uint8_t targetFrameRate;  // "frate"; read only by startAdaptDrawDistance
extern uint8_t startUnreadFlag;  // set and cleared by two routines nothing calls; never read
extern Light* sunLight;
extern WorldObject* weatherHandler;  // the rain and snow of the main view; null between races
extern uint8_t raceWorldLoaded;  // the set-up loaded a track world (class 0-5)

// Runs the game until the player quits; returns to the shell, which takes the normal exit.
void startGameMain();

// One race: set-up, message pump until the race ends, teardown and the advance of the
// running choices. The three parts can be called alone, with startRaceTick between.
void startRunRace();
void startRaceSetup();
void startRacePump();
void startRaceTeardown();
void startRaceTick();
void startRenderFrame();
void startCreateSun();

// Console commands of every race.
uint8_t startFrameRate(uint32_t argc, char** argv);
uint8_t startDifficulty(uint32_t argc, char** argv);

// Routines nothing calls.
uint8_t startToggleAutopilot();
void startSelectCar(uint8_t slot);
uint8_t startToggleMirror();
void startAdaptDrawDistance();
void startSetUnreadFlag();
void startClearUnreadFlag();

// Logs the effect pools' use, the free objects and the lights in use (every 300 race ticks and
// after each teardown).
void startLogPools();

// "%02d:%02d:%02d" minutes, seconds and hundredths of a tick count (30 a second).
void startFormatTime(uint32_t ticks, char out[16]);
