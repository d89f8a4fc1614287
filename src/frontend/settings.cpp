/*
 * Writes the default values into the global raceSettings record, with the font loading as a
 * separate step, so the values can be put back alone.
 */
#include "frontend/settings.h"

#include "core/buildcfg.h"
#include "display/text2d.h"

RaceSettings raceSettings{};

void FE_SetDefaults() {
  RSYS_LoadFonts();
  FE_SetDefaultValues();
}

void FE_SetDefaultValues() {
  RaceSettings& s = raceSettings;
  s.carClass = 0;
  s.track = 0;
  s.competition = 0;
  s.vehicleCount = 2;
  // Read through buildConfig, which must already be set here; the other defaults are fixed
  // numbers.
  s.conditions = buildConfig->defaultConditions;
  s.opponentSkill = 2;
  s.focalLength = 1;
  s.rearView = 2;
  s.slipstream = 1;
  s.laps = 5;
  s.fogging = 1;
  s.tyreSmoke = 1;
  s.skidMarks = 0;
  s.cameraType = 0;
  s.cameraMovement = 1;
  s.driveLayout = 1;
  s.drag = 1;
  s.durability = 0;
  s.tyreType = 0;
  s.downforce = 1;
  // Index 1 means 100%, so each rev band starts neutral.
  for (uint8_t& v : s.enginePower) v = 1;
  for (uint8_t& v : s.engineTorque) v = 1;
  for (uint8_t& v : s.gearRatios) v = 1;
  s.frontCompound = 2;
  s.rearCompound = 2;
  for (uint8_t& v : s.trackWidth) v = 1;
  for (uint8_t& v : s.springForce) v = 1;
  for (uint8_t& v : s.steerResponse) v = 1;
  for (uint8_t& v : s.steerAngle) v = 1;
  for (uint8_t& v : s.damping) v = 1;
  for (uint8_t& v : s.travel) v = 1;
  s.roadGrip = 1;
  s.offRoadGrip = 1;
  s.roadBraking = 1;
  s.offRoadBraking = 1;
  s.cameraPivot = 1;
  s.cameraDistance = 0;
  s.cameraHeight = 0;
}
