/*
 * Holds the friction and resistance tables and the ways to change them. simSetSurfaceGrip rebuilds
 * the road and grass entries of the first compound row from the race settings, and the friction
 * and resistance commands then overwrite single entries in place. A value typed at the console
 * therefore lasts until the next set-up. Gravity is kept per car, so its command writes to the
 * viewed vehicle instead of a table.
 */
#include "sim/surface.h"

#include <cstdlib>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "frontend/settings.h"
#include "race/world.h"
#include "sim/vehicle.h"
#include "visual/trackmesh.h"

namespace {
// The set-up multiplies these base values rather than the live tables, so repeated set-ups do not
// compound and typed values do not carry over.
constexpr float kFrictionRow[kSurfaces] = {1.0f, 0.7f, 0.65f, 0.35f, 0.1f};
constexpr float kResistanceRow[kSurfaces] = {0.05f, 0.05f, 0.005f, 0.005f, 0.005f};
constexpr float kGravityUnit = 0.02888888888888889f;

// s(x) = (x + 4) x 0.2: the indices 0, 1, 2 give 0.8, 1.0, 1.2.
float factor(uint8_t index) { return (static_cast<float>(index) + 4.0f) * 0.2f; }

// One entry set from the command's argument when it lies in 0..1.
uint8_t setEntry(uint32_t argc, char** argv, float& entry, const char* ok, const char* bad) {
  // Without an argument the entry stays as it is and nothing is printed. The result is 1 in every
  // case, a refused value included.
  if (argc < 2) return 1;
  // Text that is not a number reads as 0; "nan" fails both comparisons and is refused.
  const float value = std::strtof(argv[1], nullptr);
  if (value >= 0.0f && value <= 1.0f) {
    entry = value;
    CP_ConsolePrintf("%s", ok);
  } else {
    CP_ConsolePrintf("%s", bad);
  }
  return 1;
}
}  // namespace

// Rows 1 to 4 start equal to row 0, but the set-up and the commands change only row 0.
float surfaceFriction[kCompounds][kSurfaces] = {
    {1.0f, 0.7f, 0.65f, 0.35f, 0.1f}, {1.0f, 0.7f, 0.65f, 0.35f, 0.1f}, {1.0f, 0.7f, 0.65f, 0.35f, 0.1f},
    {1.0f, 0.7f, 0.65f, 0.35f, 0.1f}, {1.0f, 0.7f, 0.65f, 0.35f, 0.1f}};
float surfaceResistance[kCompounds][kSurfaces] = {{0.05f, 0.05f, 0.005f, 0.005f, 0.005f},
                                                  {0.05f, 0.05f, 0.005f, 0.005f, 0.005f},
                                                  {0.05f, 0.05f, 0.005f, 0.005f, 0.005f},
                                                  {0.05f, 0.05f, 0.005f, 0.005f, 0.005f},
                                                  {0.05f, 0.05f, 0.005f, 0.005f, 0.005f}};

// The result is used as a column, so a caller must rule out -1 before indexing the tables.
int simSurfaceIndex(uint8_t surfaceClass) {
  switch (surfaceClass) {
    case kSurfaceRoad: return 0;
    case kSurfaceGrass: return 1;
    case kSurfaceGravel: return 2;
    case kSurfaceWall: return 3;
    case kSurfaceBarrier: return 4;
    default: return -1;
  }
}

void simSetSurfaceGrip(uint8_t conditions) {
  const RaceSettings& s = raceSettings;
  // The middle setting, index 1, leaves the base value unchanged; index 2 raises the road
  // resistance from 0.05 to 0.06.
  surfaceResistance[0][0] = kResistanceRow[0] * factor(s.roadBraking);
  surfaceResistance[0][1] = kResistanceRow[1] * factor(s.offRoadBraking);
  surfaceFriction[0][0] = kFrictionRow[0] * factor(s.roadGrip);
  surfaceFriction[0][1] = kFrictionRow[1] * factor(s.offRoadGrip);
  // Wet and snow cut friction alike and leave resistance alone. With middle settings road friction
  // falls from 1.0 to 0.7 and grass from 0.7 to 0.49.
  if (conditions == 1 || conditions == 2) {
    surfaceFriction[0][0] *= 0.7f;
    surfaceFriction[0][1] *= 0.7f;
  }
}

uint8_t simCmdRoadFriction(uint32_t argc, char** argv) {
  return setEntry(argc, argv, surfaceFriction[0][0], "New road friction setting OK",
                  "Invalid road friction setting (range 0-1)");
}
uint8_t simCmdGrassFriction(uint32_t argc, char** argv) {
  return setEntry(argc, argv, surfaceFriction[0][1], "New grass friction setting OK",
                  "Invalid grass friction setting (range 0-1)");
}
uint8_t simCmdRoadResistance(uint32_t argc, char** argv) {
  return setEntry(argc, argv, surfaceResistance[0][0], "New road resistance setting OK",
                  "Invalid road resistance setting (range 0-1)");
}
uint8_t simCmdGrassResistance(uint32_t argc, char** argv) {
  return setEntry(argc, argv, surfaceResistance[0][1], "New grass resistance setting OK",
                  "Invalid grass resistance setting (range 0-1)");
}

uint8_t simCmdGravity(uint32_t argc, char** argv) {
  if (argc < 2) return 1;
  const float value = std::strtof(argv[1], nullptr);
  // Written as a negated range so that NaN is refused too. An accepted 9 becomes a gravity of
  // 0.26.
  if (!(value >= 1.0f && value <= 10.0f)) {
    CP_ConsolePrintf("Invalid gravity setting (range 1-10)");
    return 1;
  }
  // Mended: with no viewed car in the race there is no car to change.
  if (viewedCar < kMaxCars && carSlots[viewedCar].carObject)
    simVehicle(carSlots[viewedCar].carObject).gravity = value * kGravityUnit;
  CP_ConsolePrintf("New gravity setting OK");
  return 1;
}

void simRegisterSurfaceCommands() {
  Con_AddCommand("rfrict", simCmdRoadFriction);
  Con_AddCommand("gfrict", simCmdGrassFriction);
  Con_AddCommand("rres", simCmdRoadResistance);
  Con_AddCommand("gres", simCmdGrassResistance);
}
