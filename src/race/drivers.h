// The drivers: every running race tick hands each car to one of two routines, aiDriveCar for a
// car the computer drives and raceTrackHuman for the player's car. Both keep the car's place on
// the racing lanes (node, counted node, laps, finishing, the progress key); the computer driver
// also leaves the steering command and speed cap for the car step, changes lanes to overtake or
// to return to the middle lane, and decides on and drives the five pit steps. The player's car
// is taken into the pits when it drives into the pit entry.
#pragma once
#include <cstdint>

struct CarSlot;

constexpr float kOvertakeTime = 60.0f;  // distance / (closing speed + 0.5) below which to pass
constexpr float kPitTyreWear = 0.2f;    // tyre wear above it calls for a pit stop
constexpr uint32_t kPitDamage = 200;    // bumper damage above it calls for a pit stop
constexpr float kReturnRate = 0.007f;   // lane blend rate back to the middle lane
constexpr float kPitLaneDistance = 80.0f;  // from the bay point: over to the pit lane
constexpr float kPitApproachDistance = 40.0f;
constexpr float kPitStopDistance = 5.0f;
constexpr uint16_t kPitStandTicks = 100;
constexpr uint16_t kPitExitNodes = 10;  // pitEndNode to pitEndNode + 10 ends the stop
constexpr uint8_t kNoLane = 0xFF;

// Lane modes.
constexpr uint8_t kLaneModeNone = 0;
constexpr uint8_t kLaneModeCentre = 1;
constexpr uint8_t kLaneModeOvertake = 2;
constexpr uint8_t kLaneModePit = 5;

// The road grip the race set (the conditions, the player's setting, "rfrict"), within 0.1 to 1.
// On a road with less grip than a dry one the computer drivers drive to it: the car step's
// target speed is scaled by its square and the steering's yaw-rate term divided by it.
float aiRoadGrip();

// Per running tick for the player's car.
void raceTrackHuman(CarSlot* car);
// Per running tick for a computer-driven car.
void aiDriveCar(CarSlot* car);
// Starts a lane change: the blend runs from 1 to 0 at `rate` a tick (1.0 changes at once).
void aiSetLane(CarSlot* car, uint8_t lane, uint8_t mode, float rate);
// 1 unless another car follows `lane` at the car's node.
uint8_t laneIsFree(uint8_t lane, const CarSlot* car);
// The first lane of the car's preference record that is not its own and is free; kNoLane.
uint8_t aiPickOvertakeLane(const CarSlot* car);
// The first free lane of the record, its own included; its own lane when none is.
uint8_t aiPickBestLane(const CarSlot* car);
// The node step both routines start with: nearest node (the player's car first takes the
// nearest of lanes 0, 1, 2 and 4), target node, lap counting with the finish, progress key.
void raceNodeStep(CarSlot* car, bool player);
