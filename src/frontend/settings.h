// The player's choices: one global record filled with its defaults once at program start and
// then changed a field at a time by the main screen, the option pages and the pause menu. The
// race and the simulation read the fields directly whenever they need them.
#pragma once
#include <cstdint>

// Every field is one byte holding an index into its option's values; a percent index 0, 1, 2
// stands for "90%", "100%", "110%".
struct RaceSettings {
  uint8_t carClass;        // 0-5
  uint8_t track;           // 0-3
  uint8_t competition;     // 0 CLASS, 1 OPEN
  uint8_t vehicleCount;    // 1 or 2
  uint8_t conditions;      // 0 DRY, 1 WET, 2 SNOW, 3 NIGHT
  uint8_t opponentSkill;   // 0 NOVICE, 1 INTERMEDIATE, 2 EXPERT
  uint8_t focalLength;     // 0 NORMAL, 1 FISH-EYE
  char playerName[16];     // zero-terminated, at most 15 characters
  uint8_t rearView;        // 0 OFF, 1 ON, 2 ON IN REV GEAR
  uint8_t slipstream;      // 0 OFF, 1 ON
  uint8_t laps;            // 1-5
  uint8_t fogging;         // 0 OFF, 1 ON
  uint8_t tyreSmoke;       // 0 OFF, 1 ON
  uint8_t skidMarks;       // 0 OFF, 1 ON
  uint8_t cameraType;      // 0 DIRECTION, 1 MOTION, 2 FIRST PERSON
  uint8_t cameraMovement;  // 0 NO DELAY, 1 SHORT DELAY, 2 LONG DELAY
  uint8_t driveLayout;     // 0 REAR WHEEL, 1 FOUR WHEEL, 2 FRONT WHEEL
  uint8_t drag;            // percent index
  uint8_t durability;      // 0 indestructible, 1 RESILIENT, 2 FRAIL
  uint8_t tyreType;        // 0 SLIKS, 1 WETS, 2 MONSOON
  uint8_t downforce;       // percent index
  uint8_t enginePower[3];  // percent indices by rev band: 0-3K, 3-6K, 6K+ RPM
  uint8_t engineTorque[3]; // the same rev bands
  uint8_t gearRatios[3];   // ratios 1-2, 3-4, 5-6
  uint8_t frontCompound;   // 0-3 = A-D
  uint8_t rearCompound;    // 0-3 = A-D
  uint8_t trackWidth[2];   // front, rear
  uint8_t springForce[2];  // front, rear
  uint8_t steerResponse[2];  // normal, during skid
  uint8_t steerAngle[3];   // low speed, high speed, during skid
  uint8_t damping[2];      // front, rear
  uint8_t travel[2];       // front, rear
  uint8_t roadGrip;        // percent index
  uint8_t offRoadGrip;     // percent index
  uint8_t roadBraking;     // percent index
  uint8_t offRoadBraking;  // percent index
  uint8_t cameraPivot;     // 0 IN-FRONT, 1 CENTRE
  uint8_t cameraDistance;  // 0 NEAR, 1 MEDIUM, 2 FAR
  uint8_t cameraHeight;    // 0 LOW, 1 MEDIUM, 2 HIGH
};

extern RaceSettings raceSettings;

// Loads the six glyph fonts, then writes every field's default but the player name, which stays
// as it is until the first front end ends. Called once by the game main after the timer starts.
void FE_SetDefaults();
// The field defaults alone, without the fonts.
void FE_SetDefaultValues();
