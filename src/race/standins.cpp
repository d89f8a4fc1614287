// STAND-INS for modules still to come; see standins.h.
#include "race/standins.h"

#include <cstdio>

#include "audio/sound.h"
#include "core/objects.h"
#include "frontend/settings.h"
#include "race/cameras.h"
#include "race/start.h"
#include "race/world.h"
#include "sim/setup.h"

// ---- In-race menus ----
WorldObject* pauseMenu = nullptr;

// Only raises the request; startRaceTick turns it into the end of the loop on a tick when the
// console is closed.
void RaceMenu_OpenPause() {
  raceConditions = 0;
  endRaceRequest = 1;
}
void RaceMenu_OpenRaceOver() {
  if (!attractMode) endRaceRequest = 1;
}

// ---- Heads-up display ----
WorldObject* hudObject = nullptr;
uint16_t resultsDelay = 0;
uint8_t hudBlink = 0;
int32_t splitTimer = 0;
int32_t splitShown = 0;

void hudCreate() {
  hudObject = OBJ_Alloc();
  if (!hudObject) return;
  hudObject->draw = nullptr;
  hudObject->update = hudTick;
  hudObject->alive = 1;
  hudObject->renderCategory = RENDER_LAST;
}

// The countdown drops before it is tested, so each beep value is seen for a single tick. Four low
// beeps sound 30 ticks apart, then a higher one at 90, and raceRunning is set from the next tick,
// at 89, and again on every tick after it.
void hudTick(WorldObject*) {
  if (startCountdown > 0) --startCountdown;
  if (startCountdown < 90) raceRunning = 1;
  switch (startCountdown) {
    case 210:
    case 180:
    case 150:
    case 120:
      Snd_SetFrequency(SAMPLE_BEEP, 8000);
      Snd_Play(SAMPLE_BEEP, 0, 0, 0, -1, 0);
      break;
    case 90:
      Snd_SetFrequency(SAMPLE_BEEP, 10000);
      Snd_Play(SAMPLE_BEEP, 0, 0, 0, -1, 0);
      break;
    default:
      break;
  }
  // Runs from 30 down to 0 and then starts again at 30.
  hudBlink = hudBlink == 0 ? 30 : uint8_t(hudBlink - 1);
  if (resultsDelay > 0) --resultsDelay;
  ++splitTimer;
}

// ---- Race cameras ----
uint16_t defaultFov = 0x3800;

void camSetMode(RaceCamera* camera, uint8_t mode) {
  // The old mode must be saved before it is overwritten; setting the same mode twice makes both
  // equal.
  camera->prevMode = camera->mode;
  camera->mode = mode;
}
void camUpdate(RaceCamera*) {}
uint8_t camMcam(uint32_t, char**) { return 1; }
uint8_t camScam(uint32_t, char**) { return 1; }

// ---- Tyre walls, sky ----
void tyrAllocWalls() {}
void bkdCreate() {}

// ---- Pit crew display ----
void pitBegin() {}

// ---- Contact and debris ----
void carUpdateCorners() {}
void carCollideCars(CarSlot*) {}
void carCollideDebris(CarSlot*) {}
void carUpdateBumpers() {}
CarSlot debrisSlots[kDebrisSlots];
uint16_t debrisCount = 0;
void debAddCone(uint32_t) {}
