// STAND-INS for modules still to come; see standins.h.
#include "race/standins.h"

// ---- Drivers and timing ----
void aiDriveCar(CarSlot*) {}
void raceTrackHuman(CarSlot*) {}
void raceUpdateTimes() {}
void raceUpdatePosition(CarSlot*) {}
