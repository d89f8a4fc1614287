// The race cameras: two records, one driving the race view's Screen and one the rear mirror's.
// The race set-up binds them to their Screens; each tick the camera update eases the Screen's
// current values toward these targets, runs the mode's behaviour (chase, in-car, trackside, pit
// bay, orbit, lane camera) and sets the engine sample's pitch and volume from the viewed car.
// The car drawing asks which camera a Screen belongs to.
#pragma once
#include <cstdint>

struct Screen;

constexpr uint8_t kCamInCar = 0;
constexpr uint8_t kCamChase = 1;
constexpr uint8_t kCamMotion = 2;
constexpr uint8_t kCamTrackside = 3;
constexpr uint8_t kCamTracksideZoom = 4;
constexpr uint8_t kCamHighChase = 5;
constexpr uint8_t kCamPitBay = 6;
constexpr uint8_t kCamOrbit = 7;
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
// Field of view of the chase and in-car views: 0x3800 NORMAL, 0x4800 FISH-EYE.
extern uint16_t defaultFov;
// Extra height the chase views add over a crest; shared by both cameras, never reset.
extern float camLift;

// `prevMode` takes the current mode, `mode` the new one; modes 0-11 apply their preset (mode 11
// is the mirror: it leaves `mode` 1 and starts without easing). A value above 11 stops there.
void camSetMode(RaceCamera* camera, uint8_t mode);
// One tick of the camera, called by the race tick.
void camUpdate(RaceCamera* camera);
// Console "mcam v" and "scam v": the preset of mode v-1 on the main or the mirror camera.
uint8_t camMcam(uint32_t argc, char** argv);
uint8_t camScam(uint32_t argc, char** argv);
