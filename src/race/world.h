// The race's world records: one CarSlot per car (the debris pieces use the same record), the
// car count, the viewed car, the race flags and the racing lanes' per-node records. The track
// world fills them at every race set-up; the simulation, the drivers, the timing, the contact
// code, the cameras and the heads-up display read and write them.
#pragma once
#include <cstdint>

struct WorldObject;
struct Light;

constexpr int kMaxCars = 8;
constexpr int kLaneSlots = 6;  // "RACEPOINT1" to "RACEPOINT4", "PITLANE1", "PITLANE2"

constexpr uint8_t kRecordCar = 1;
constexpr uint8_t kRecordDebris = 2;
constexpr uint32_t kDidNotFinish = 1000000;  // totalTime of a car that did not finish

// A body corner relative to the car, with the hits it took.
struct CarCorner {
  float x, y, z;
  uint16_t hits;
};

struct CarSlot {
  uint8_t isComputer;  // 0 the player drives this car, 1 a computer driver
  uint8_t recordKind;  // kRecordCar or kRecordDebris
  uint8_t slotIndex;   // car number, pit bay number and start point number
  WorldObject* carObject;
  uint8_t setupClass;  // the car model while the world loads, then model / 2
  char driverName[16];
  float speedCap;   // ceiling on a computer car's target speed; 100.0 = none
  float speed;      // length of the velocity, world units per tick
  float halfWidth;  // half extents of the car's visual
  float halfLength;
  float halfHeight;
  float laneBlend;  // lane-change blend, 1 falling to 0
  float laneBlendRate;
  int32_t steerCommand;  // a computer driver's smoothed steering, 16-bit angle units
  uint32_t progressKey;
  float odometer;
  uint32_t lapTime;  // ticks
  uint32_t bestLap;  // ticks, 0 = none yet
  uint32_t totalTime;
  uint32_t splitMark;  // lap x 512 + countedNode at the last split mark
  uint16_t currentNode;
  uint16_t countedNode;
  uint16_t bumperMask;  // bit b: bumper b still on
  int8_t lapCount;
  uint8_t lapDone;
  uint8_t currentLane;
  uint8_t previousLane;
  uint8_t racePosition;  // 1 = leading
  uint8_t brakeTimer;    // brake lamps show while non-zero
  float brakeLevel;
  Light* carLight;
  float beamHeight;  // nothing writes it
  int32_t engineLevel;
  uint8_t finishPlace;  // 0 while racing
  float slipstreamFactor;
  uint8_t laneMode;  // 0 none, 1 back to the centre lane, 2 overtaking, 5 pit lane
  uint8_t pitStep;   // 0-5
  uint16_t pitTimer;
  CarCorner corners[4];
  float tyreWear;
  uint16_t rearBumper;   // damage of bumper 0, 0-500
  uint16_t frontBumper;  // damage of bumper 1, 0-500
  int16_t spin;          // debris only: turn per tick
  uint8_t contactFlag;
  uint16_t contactMask;  // bit n: contact with car n handled this tick
  uint16_t crashCooldown;
};

extern CarSlot carSlots[kMaxCars];
extern uint8_t carCount;   // cars in the race
extern uint8_t viewedCar;  // the car the player drives and the cameras follow
extern uint8_t raceRunning;  // set when the start countdown falls below 90
extern float difficulty;
// Set by the front end's idle countdown (an attract race) and by the game main (every car
// computer-driven); both stay 0 until those modules exist.
extern uint8_t attractMode;
extern uint8_t autopilot;

// Per node and lane: three lane numbers in preference order and the speed factor.
struct LaneNode {
  uint8_t lanes[3];
  float speedFactor;
};
// Six arrays of navCount records, taken from the heap at every world load; null before.
extern LaneNode* laneTables[kLaneSlots];
extern uint16_t navCount;  // nodes of every lane
