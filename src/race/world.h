// The track world: one CarSlot per car (the debris pieces use the same record), the car count,
// the viewed car, the race flags, the racing lanes with their per-node records, the pit
// markers, the start grid and the cones, all built from the named paths of the track mesh at
// every race set-up (carAllocObjects, then raceLoadWorld), restarted by raceReset and freed by
// raceReleaseWorld. The simulation, the drivers, the timing, the contact code, the cameras and
// the heads-up display read and write them.
#pragma once
#include <cstdint>

struct WorldObject;
struct Light;
struct MeshPathPoint;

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
extern uint8_t raceOver;
extern uint8_t finishOrder;
extern uint8_t raceClass;  // 0 CLASS or 1 OPEN competition of the running race
extern int32_t startCountdown;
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

// Lane slots: 0 "RACEPOINT1", 1 "RACEPOINT2" (the middle lane), 2 "RACEPOINT3", 3 "RACEPOINT4",
// 4 "PITLANE1" (the pit lane), 5 "PITLANE2" (the way into the pit lane).
constexpr uint8_t kLaneMiddle = 1;
constexpr uint8_t kLanePit = 4;
constexpr uint8_t kLanePitWay = 5;
constexpr uint16_t kMinNodes = 16;
constexpr uint16_t kMaxNodes = 512;
constexpr int kPitBayPaths = 8;
extern const char* const laneNames[kLaneSlots];
extern int32_t laneSlots[kLaneSlots];  // mesh path index of each lane
extern uint8_t lanesReady;             // 1 when every lane path, pit marker and bay exists

// Track parameters, set per track at the load.
extern uint8_t laneSpread;       // 0 or 1: scales the outer lanes' distance from the middle lane
extern uint8_t laneLookAhead;    // nodes between a car's node and its steering target
extern uint8_t speedFactorBase;  // v in the speed-factor divisor 60 v + 1000

// Markers.
extern uint16_t pitChanceStartNode, pitChanceEndNode, pitEndNode;  // pit-lane nodes
extern uint32_t pitEntryPoint;  // mesh path point indices
extern float pitEntryRadius;
extern uint32_t pitBayPoints[kPitBayPaths];
extern uint32_t startPoints[kMaxCars];
extern uint32_t camlaneFirst, camlaneCount;  // first point 0: no trackside camera path
extern uint32_t coneFirst, coneCount;        // first point 0: no cones

// The eight fixed nicknames the cars start with; car 0 takes the player's name at the load.
extern const char* const defaultDriverNames[kMaxCars];

// In a network race player p drives car p on every machine: true for those cars.
bool raceNetworkPlayer(uint8_t car);
// The car this machine views: its own player's car in a network race, else car 0.
uint8_t raceOwnCar();

// Car objects and records for RaceSettings.vehicleCount cars; no free object is fatal.
void carAllocObjects();
// Builds the world of track 0-4 with car model 0-3 (the race set-up's car model of its class).
void raceLoadWorld(uint8_t track, uint8_t model);
// Every car back on the grid, the times cleared, the debris gone and the cones placed again.
void raceReset();
// Frees the six lane arrays; the records and objects stay for the teardown.
void raceReleaseWorld();
// Node -1 puts the car on its start point; another node on its lane's point at that node.
void carPlaceOnGrid(uint8_t car, int32_t node);
// The first mesh path named exactly `name`, or -1.
int32_t raceFindPath(const char* name);
// The node of `lane` nearest to (x, z) by the fast distance; the first of equals.
uint16_t laneNearestNode(float x, float z, uint8_t lane);
// The point of `lane` at `node` (the lane must exist).
const MeshPathPoint& lanePoint(uint8_t lane, uint32_t node);
// Speed factors of lanes 0-2 with divisor base v.
void raceComputeSpeedFactors(uint32_t v);
// Console "recspeed v": v in 0..100 recomputes the speed factors; no reply, ever.
uint8_t raceRecSpeed(uint32_t argc, char** argv);
