// Car contact, bumpers and debris: the cars' body corners, car against car (slipstream, speed
// caps behind a car, the push and the crash sound), cars against the loose pieces, bumper
// damage turned into pieces, the cones and the pieces' own motion. The race tick calls the
// corner update, the two contact tests per car and the bumper update every tick; the race
// reset places the cones.
#pragma once
#include <cstdint>

#include "race/world.h"

struct CarSlot;
struct WorldObject;

constexpr int kDebrisSlots = 400;
constexpr uint16_t kCrashCooldown = 15;  // ticks between two contact crash sounds
constexpr uint16_t kBumperLoss = 300;    // damage at which a bumper comes off
constexpr uint16_t kDamageCeiling = 500;
constexpr int32_t kConeVisual = 42;

// The loose pieces: records with the CarSlot layout (recordKind, carObject, halfWidth,
// halfLength and spin used); debrisCount in use from the first; once all are in use the record
// at debrisCursor is reused next (the cursor is kept across resets and races).
extern CarSlot debrisSlots[kDebrisSlots];
extern uint16_t debrisCount;
extern uint16_t debrisCursor;

// The four body corners of every car, rotated by its heading.
void carUpdateCorners();
// Car `car` against every other car: slipstream, speed cap, contact push, hits and sound.
void carCollideCars(CarSlot* car);
// Car `car` against every piece: speed cap before debris, push, spin and sound.
void carCollideDebris(CarSlot* car);
// The corner hits of the tick turned into bumper damage; the tick's contact state cleared.
void carUpdateBumpers();
// Race ticks in which each car touched another car, counted by carUpdateBumpers for the race
// harness (contact flags last only within the tick); nothing in the game reads it.
extern uint32_t carContactTicks[kMaxCars];
// Adds durability x hits to a bumper's damage; at kBumperLoss the bumper comes off once.
void debAddBumper(CarSlot* car, uint8_t bumper, uint16_t& damage, uint32_t hits);
// A cone at mesh path point `point`.
void debAddCone(uint32_t point);
// Update and draw callbacks of a piece.
void debMove(WorldObject* piece);
void debDraw(WorldObject* piece);

// Visual-node callbacks of the rear (A) and front (B) bumper: with a car object as user data,
// the node's pitch is the bumper's damage x 16, so a damaged bumper hangs.
int carBumperAngleA(uint16_t node, void* userData, float offset[3], uint16_t angles[3]);
int carBumperAngleB(uint16_t node, void* userData, float offset[3], uint16_t angles[3]);
// Sets the two callbacks on the bumper nodes of the car's visual (visual + 1 and + 2); called
// after the race's visual set is loaded, which clears every callback. The car draw hands the
// car to them.
void carSetBumperCallbacks(WorldObject* car);
