#include "race/world.h"

CarSlot carSlots[kMaxCars];
uint8_t carCount = 0;
uint8_t viewedCar = 0;
uint8_t raceRunning = 0;
float difficulty = 0.0f;
uint8_t attractMode = 0;
uint8_t autopilot = 0;
LaneNode* laneTables[kLaneSlots] = {};
uint16_t navCount = 0;
