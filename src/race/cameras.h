// The race cameras: two records, one driving the race view's Screen and one the rear mirror's.
// The race set-up binds them to their Screens; each tick the camera update eases the Screen's
// current values toward these targets. The car drawing asks which camera a Screen belongs to.
#pragma once
#include <cstdint>

struct Screen;

constexpr uint8_t kCamInCar = 0;
constexpr uint8_t kCamTrackside = 3;
constexpr uint8_t kCamTracksideZoom = 4;
constexpr uint8_t kCamLane = 10;
constexpr uint8_t kCamMirror = 11;

struct RaceCamera {
  Screen* screen;
  float height;            // target height above the car
  float distance;          // along the view heading; negative is behind
  int32_t pitch;           // 16-bit angle
  int32_t headingOffset;   // 16-bit angle, added to the car's heading
  uint16_t node;           // lane node of the trackside camera
  uint8_t mode;            // 0-11
  uint8_t prevMode;        // the mode before the last change
  uint8_t lane;            // lane slot of the trackside camera
};

extern RaceCamera mainCamera;
extern RaceCamera mirrorCamera;
