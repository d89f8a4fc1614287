// The set-up file "simRACE.bin": 18 records of 264 bytes written at the game's own offsets.
// Records 0 and 9 drive set-up class 0 (car models 0 and 1), 1 and 10 class 1 (models 2 and 3);
// records 2 to 8 and 11 to 17 repeat them by turns, so whatever record a car is given drives.
// The wheel mounts, rest lengths and radii put each wheel where the race car model draws it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

struct WheelSetupValues {
  float lateralOffset, longitudinalOffset, forceHeight, mountHeight, restLength, travel;
  float spring, damper, normalDamping, grip, inertia, radius;
  int16_t camberGain, camber, toe;
};

struct SetupValues {
  WheelSetupValues front, rear;
  float angularResponse[3];
  float mass, centreOfMassHeight, drag;
  float bandResponse[8], gearTorque[8], gearRatio[8];
  float steerRate, steerSpeedFactor;
  int16_t steerAngleMax, rearSteer;
  float steerSkidDivisor, steerRateSkid, gravityScale;
};

// One record, 264 bytes; the reserved words are zero.
std::vector<uint8_t> writeSetupRecord(const SetupValues& v);
// The values of a set-up class for human (computer = false) or computer drivers.
SetupValues classSetup(int setupClass, bool computer);
// The whole file, 4752 bytes.
std::vector<uint8_t> makeSetupFile();
void writeSetups(const std::filesystem::path& dir);
