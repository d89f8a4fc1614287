// STAND-INS for modules still to come; see standins.h.
#include "race/standins.h"

#include <cstdio>

#include "audio/sound.h"
#include "core/objects.h"
#include "frontend/settings.h"
#include "race/start.h"
#include "race/world.h"
#include "sim/setup.h"

void tyrAllocWalls() {}

// ---- Drivers, timing, contact and debris ----
void aiDriveCar(CarSlot*) {}
void raceTrackHuman(CarSlot*) {}
void raceUpdateTimes() {}
void raceUpdatePosition(CarSlot*) {}
void carUpdateCorners() {}
void carCollideCars(CarSlot*) {}
void carCollideDebris(CarSlot*) {}
void carUpdateBumpers() {}
CarSlot debrisSlots[kDebrisSlots];
uint16_t debrisCount = 0;
void debAddCone(uint32_t) {}
