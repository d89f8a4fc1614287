// Surface grip: per tyre compound and surface index a friction factor and a rolling-resistance
// share, read by the wheel steps and the body probes. The race set-up sets the road and grass
// entries from the player's surface settings and the conditions; four console commands change
// them by hand during a race.
#pragma once
#include <cstdint>

constexpr int kCompounds = 5;
constexpr int kSurfaces = 5;  // 0 road, 1 grass, 2 the third drivable class, 3 and 4 walls

extern float surfaceFriction[kCompounds][kSurfaces];
extern float surfaceResistance[kCompounds][kSurfaces];

// Surface index of a face's surface class, or -1 for a class the simulation does not know.
int simSurfaceIndex(uint8_t surfaceClass);

// Race set-up: conditions 0 dry, 1 wet, 2 snow, 3 night.
void simSetSurfaceGrip(uint8_t conditions);

// "rfrict", "gfrict", "rres", "gres" (registered by the race set-up); simCmdGravity has no
// registration.
uint8_t simCmdRoadFriction(uint32_t argc, char** argv);
uint8_t simCmdGrassFriction(uint32_t argc, char** argv);
uint8_t simCmdRoadResistance(uint32_t argc, char** argv);
uint8_t simCmdGrassResistance(uint32_t argc, char** argv);
uint8_t simCmdGravity(uint32_t argc, char** argv);
// Registers the four surface commands.
void simRegisterSurfaceCommands();
