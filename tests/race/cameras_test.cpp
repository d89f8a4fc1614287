// The race cameras: the mode presets and camSetMode, the easing of the current values, the
// chase, motion, in-car and orbit views, the aiming and zooming views, the trackside and lane
// cameras holding and moving along a generated track, the pit view, the engine sample's pitch and
// volume, and the "mcam" and "scam" commands.
#include "race/cameras.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "console/console.h"
#include "core/buildcfg.h"
#include "display/d3dfuncs.h"
#include "display/screen.h"
#include "race/geometry.h"
#include "race/race_fixture.h"
#include "visual/d3dmesh.h"
#include "visual/visual.h"

namespace {

// Exercises the cameras without a display: the main and mirror cameras are pointed at Screens
// owned by the fixture, and the tests read the results from there. camSetMode writes target values
// into the RaceCamera and the projection into its Screen; each camUpdate then moves the Screen's
// chase values a step toward the targets and works out the view from them and the car. Tests that
// need exact positions first make current and target values equal, while the trackside and pit
// tests load a generated track. Engine sound is read back from the sample slots after an update.
constexpr float kNoTarget = 99.0f;  // a target a preset leaves alone
// No preset row expects this angle or the distance above, so finding one afterwards shows that the
// preset left the field alone.
constexpr int32_t kNoAngle = 0x123;
constexpr uint16_t kOtherFov = 0x4400;  // defaultFov while the presets are tested
// This marker and the next are negative, so neither can be mistaken for a 16-bit angle.
constexpr int32_t kDefault = -1;         // preset field of view: defaultFov
constexpr int32_t kUnchanged = -2;       // preset field of view: none set

// Gives the expected heading in 65536ths of a turn, with 0 along +z and 0x4000 along +x. atan2
// returns negative angles for the other half, so (-1, 0) comes out as -16384 and is wrapped to
// 49152, which is 0xC000.
float headingOf(float dx, float dz) {
  float a = std::atan2(dx, dz) / (2.0f * 3.14159265f) * 65536.0f;
  return a < 0 ? a + 65536.0f : a;
}

// Sets up one zeroed car, viewed by both cameras, on a world with no nodes. Tests place the car
// with placeCar() and either pick a preset through camSetMode or set the mode and values by hand.
class Cameras : public TrackWorld {
 protected:
  void SetUp() override {
    TrackWorld::SetUp();
    copyData(kTrackMeshNames[0]);
    copyData(kTrackTextureNames[kTrackTextureOf[0]]);
    savedFov_ = defaultFov;
    std::memset(&screen_, 0, sizeof screen_);
    std::memset(&mirror_, 0, sizeof mirror_);
    std::memset(&car_, 0, sizeof car_);
    mainCamera.screen = &screen_;
    mirrorCamera.screen = &mirror_;
    carSlots[0].carObject = &car_;
    carCount = 1;
    viewedCar = 0;
    // Without nodes or a camlane path the trackside choosers have nowhere to go, so the aiming
    // tests can put the camera where they like. loadTrack() fills these in when a test needs them.
    navCount = 0;
    camLift = 0;
    camlaneFirst = camlaneCount = 0;
    // No expected frequency or volume is 1, so a sample that an update leaves alone can be
    // recognised.
    for (int16_t slot : {SAMPLE_ENGINE, SAMPLE_CRASH, SAMPLE_SKID}) {
      Snd_SetFrequency(slot, 1);
      Snd_SetVolume(slot, 1);
    }
  }
  void TearDown() override {
    // The preset tests overwrite this global.
    defaultFov = savedFov_;
    navCount = 0;
    camlaneFirst = camlaneCount = 0;
    TrackWorld::TearDown();
  }
  void placeCar(float x, float y, float z, uint16_t heading, uint16_t pitch = 0, uint16_t roll = 0) {
    WorldObject* car = carSlots[viewedCar].carObject;
    car->position = {x, y, z};
    car->angles[ANGLE_YR] = heading;
    car->angles[ANGLE_XR] = pitch;
    car->angles[ANGLE_ZR] = roll;
    // The matrix has to be rebuilt with the angles, because the in-car view is placed along the
    // car's matrix as well as by its heading.
    visMatrixFromAngles(car->matrix, car->position, car->angles);
  }
  // Current values and targets alike, so that the easing leaves them.
  static void settle(RaceCamera& c, float distance, float height, int32_t pitch, int32_t offset, uint32_t shift) {
    c.distance = c.screen->chaseDistance = distance;
    c.height = c.screen->chaseHeight = height;
    c.pitch = c.screen->chaseElevation = pitch;
    c.headingOffset = c.screen->chaseHeadingOffset = offset;
    c.screen->chaseShift = shift;
  }
  // Builds the projection for the angle with the same function and compares it byte for byte. The
  // near and far planes of 1 and 5000 therefore have to match as well as the angle.
  static bool hasFov(const Screen& s, uint16_t fov) {
    Matrix want;
    D3D_SetProjection(&want, 1.0f, 5000.0f, fov);
    return std::memcmp(&want, &s.projection, sizeof want) == 0;
  }
  // The generated track 1 with its cars; the main camera stays on the fixture's Screen.
  void loadTrack() {
    load(0, 0);
    // The hold cases name nodes up to 18, so a shorter track would make them meaningless.
    ASSERT_GT(navCount, 20);
    mainCamera.screen = &screen_;
  }

  Screen screen_, mirror_;
  WorldObject car_;
  uint16_t savedFov_ = 0;
};

// ---- Presets ----

struct PresetCase {
  const char* name;
  // D, H, M and F are copied into raceSettings as cameraDistance, cameraHeight, cameraMovement and
  // focalLength before the preset is applied.
  uint8_t mode, D, H, M, F;
  float distance, height;
  int32_t pitch, headingOffset;
  int32_t fov;  // kDefault, kUnchanged or the angle
  uint32_t shift;
  // Equals the requested mode except for 11, which sets up the mirror and then runs as mode 1.
  uint8_t modeAfter;
};
class Presets : public Cameras, public ::testing::WithParamInterface<PresetCase> {};

// Fills every output with a marker first, so each row checks both what the preset sets and what it
// leaves alone.
TEST_P(Presets, SetTheTargetsTheProjectionAndTheFollowShift) {
  const PresetCase c = GetParam();
  raceSettings.cameraDistance = c.D;
  raceSettings.cameraHeight = c.H;
  raceSettings.cameraMovement = c.M;
  raceSettings.focalLength = c.F;
  // A value unlike the fixed 0x3000 of some presets, so a projection made from defaultFov can be
  // told from one with a built-in angle.
  defaultFov = kOtherFov;
  RaceCamera& cam = mainCamera;
  cam.distance = cam.height = kNoTarget;
  cam.pitch = cam.headingOffset = kNoAngle;
  cam.mode = 4;
  // No row expects a shift of 9, so a preset that failed to set it would show.
  screen_.chaseShift = 9;
  screen_.projectionChanged = 0;
  camSetMode(&cam, c.mode);
  EXPECT_EQ(cam.mode, c.modeAfter);
  EXPECT_EQ(cam.prevMode, 4);
  EXPECT_FLOAT_EQ(cam.distance, c.distance);
  EXPECT_FLOAT_EQ(cam.height, c.height);
  EXPECT_EQ(cam.pitch, c.pitch);
  EXPECT_EQ(cam.headingOffset, c.headingOffset);
  EXPECT_EQ(screen_.chaseShift, c.shift);
  if (c.fov == kUnchanged) {
    EXPECT_EQ(screen_.projectionChanged, 0);
  } else {
    EXPECT_EQ(screen_.projectionChanged, 1);
    EXPECT_TRUE(hasFov(screen_, c.fov == kDefault ? kOtherFov : uint16_t(c.fov)));
  }
}

// Where the view follows with a delay, the shift is cameraMovement + 2: settings 0, 1 and 2 give
// 2, 3 and 4. The in-car, side and mirror views have shift 0. In the high chase rows the distance
// is -8.5 with height and focal length both 0, and setting either one makes it -7.0.
INSTANTIATE_TEST_SUITE_P(
    Modes, Presets,
    ::testing::Values(
        PresetCase{"InCar", 0, 1, 1, 1, 0, 2.0f, 1.0f, 0x400, 0, kDefault, 0, 0},
        PresetCase{"ChaseNoDelay", 1, 0, 0, 0, 0, -8.5f, 1.0f, 0x600, 0, kDefault, 2, 1},
        PresetCase{"ChaseFarHighLongDelay", 1, 2, 2, 2, 0, -12.5f, 3.0f, 0x600, 0, kDefault, 4, 1},
        PresetCase{"ChaseFishEye", 1, 1, 0, 1, 1, -8.0f, 1.0f, 0x600, 0, kDefault, 3, 1},
        PresetCase{"MotionRunsAhead", 2, 1, 2, 0, 0, 5.5f, 3.0f, 0x600, 0, kDefault, 2, 2},
        PresetCase{"MotionFishEye", 2, 2, 2, 0, 1, 3.0f, 3.0f, 0x600, 0, kDefault, 2, 2},
        PresetCase{"Trackside", 3, 1, 1, 1, 0, kNoTarget, kNoTarget, kNoAngle, kNoAngle, 0x3000, 3, 3},
        PresetCase{"TracksideZoom", 4, 1, 1, 1, 0, kNoTarget, kNoTarget, kNoAngle, kNoAngle, kDefault, 3, 4},
        PresetCase{"HighChaseAllZero", 5, 0, 0, 1, 0, -8.5f, 2.0f, 0x600, 0, kDefault, 3, 5},
        PresetCase{"HighChaseFishEye", 5, 0, 0, 0, 1, -7.0f, 2.0f, 0x600, 0, kDefault, 2, 5},
        PresetCase{"HighChaseHigh", 5, 0, 1, 0, 0, -7.0f, 2.0f, 0x600, 0, kDefault, 2, 5},
        PresetCase{"PitBay", 6, 1, 1, 1, 0, kNoTarget, kNoTarget, kNoAngle, kNoAngle, 0x3000, 3, 6},
        PresetCase{"Orbit", 7, 1, 1, 1, 0, -9.0f, 2.0f, 0x600, 0, 0x3000, 3, 7},
        PresetCase{"SideRight", 8, 1, 1, 1, 0, -8.0f, 0.5f, 0, 0x6800, 0x3000, 0, 8},
        PresetCase{"SideLeft", 9, 1, 1, 1, 0, -8.0f, 0.5f, 0, 0x1000, 0x3000, 0, 9},
        PresetCase{"Lane", 10, 1, 1, 1, 0, kNoTarget, kNoTarget, kNoAngle, kNoAngle, kUnchanged, 3, 10},
        PresetCase{"MirrorFishEye", 11, 1, 1, 1, 1, -10.0f, 2.0f, 0x600, 0x8000, kDefault, 0, 1},
        PresetCase{"MirrorNormal", 11, 1, 1, 1, 0, -11.5f, 2.0f, 0x600, 0x8000, kDefault, 0, 1}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(Cameras, TheMirrorPresetStartsWithoutEasingAndAModeAbove11ChangesOnlyTheMode) {
  mainCamera.mode = 3;
  camSetMode(&mainCamera, kCamMirror);
  EXPECT_EQ(mainCamera.mode, 1);
  EXPECT_EQ(mainCamera.prevMode, 3);
  // The Screen's chase values started at zero, and no camUpdate has run. Finding the preset's
  // numbers here shows that camSetMode wrote them straight to the current values.
  EXPECT_FLOAT_EQ(screen_.chaseDistance, -11.5f);
  EXPECT_FLOAT_EQ(screen_.chaseHeight, 2.0f);
  EXPECT_EQ(screen_.chaseElevation, 0x600);
  EXPECT_EQ(screen_.chaseHeadingOffset, 0x8000);

  screen_.projectionChanged = 0;
  screen_.chaseShift = 0;
  // There is no preset for 12, so the mode is recorded while the distance from the mirror preset,
  // the projection and the shift stay as they were.
  camSetMode(&mainCamera, 12);
  EXPECT_EQ(mainCamera.mode, 12);
  EXPECT_EQ(mainCamera.prevMode, 1);
  EXPECT_FLOAT_EQ(mainCamera.distance, -11.5f);
  EXPECT_EQ(screen_.projectionChanged, 0);
  EXPECT_EQ(screen_.chaseShift, 0u);
  // The pit logic's restore: the replaced mode back.
  camSetMode(&mainCamera, mainCamera.prevMode);
  EXPECT_EQ(mainCamera.mode, 1);
}

// ---- Easing ----

struct EaseCase {
  int32_t current, target, after;
};
// Each row runs through elevation and heading offset together, since both ease by the same rule.
class Easing : public Cameras, public ::testing::WithParamInterface<EaseCase> {};

// The step is the difference taken as a signed 16-bit turn, divided by 16 and truncated toward
// zero. From 0xFF00 to 0x0100 the short way is +512, so the step is +32 and the result 0xFF20.
TEST_P(Easing, TurnsBySixteenthsAcrossZeroAndKeepsSixteenBits) {
  const EaseCase c = GetParam();
  placeCar(0, 0, 0, 0);
  settle(mainCamera, 0, 0, 0, 0, 0);
  mainCamera.mode = kCamTrackside;  // aims: leaves the chase fields to the easing alone
  screen_.chaseElevation = screen_.chaseHeadingOffset = c.current;
  mainCamera.pitch = mainCamera.headingOffset = c.target;
  camUpdate(&mainCamera);
  EXPECT_EQ(screen_.chaseElevation, c.after);
  EXPECT_EQ(screen_.chaseHeadingOffset, c.after);
}
// In the carry row, 257 / 16 = 16 and 0xFFFF + 0x10 = 0x1000F, of which the low 16 bits, 0x000F,
// are kept. Differences below 16 give no step, so a value can come to rest up to 15 units short of
// its target.
INSTANTIATE_TEST_SUITE_P(Angles, Easing,
                         ::testing::Values(EaseCase{0xFF00, 0x0100, 0xFF20},  // up through 0
                                           EaseCase{0x0100, 0xFF00, 0x00E0},  // down through 0
                                           EaseCase{0xFFFF, 0x0100, 0x000F},  // the carry cleared
                                           EaseCase{0x0010, 0x0001, 0x0010},  // -15 / 16 truncates to 0
                                           EaseCase{0x0001, 0x0010, 0x0001},
                                           EaseCase{0x0000, 0x0160, 0x0016},
                                           EaseCase{0x4000, 0xC000, 0x4800}));  // half a turn: +0x8000

TEST_F(Cameras, HeightAndDistanceEaseBySixteenths) {
  placeCar(0, 0, 0, 0);
  settle(mainCamera, 0, 0, 0, 0, 0);
  mainCamera.mode = kCamTrackside;
  mainCamera.height = 16.0f;
  mainCamera.distance = -32.0f;
  // One sixteenth of the way from 0: 16 / 16 = 1 for the height and -32 / 16 = -2 for the
  // distance.
  camUpdate(&mainCamera);
  EXPECT_FLOAT_EQ(screen_.chaseHeight, 1.0f);
  EXPECT_FLOAT_EQ(screen_.chaseDistance, -2.0f);
  camUpdate(&mainCamera);
  // The step shrinks with what is left: 1 + (16 - 1) / 16 = 1.9375.
  EXPECT_FLOAT_EQ(screen_.chaseHeight, 1.9375f);
}

// ---- Chase views ----

struct PivotCase {
  const char* name;
  uint8_t pivot;
  float x, z;
};
class ChasePivot : public Cameras, public ::testing::WithParamInterface<PivotCase> {};

// The view starts at heading 0 and the car faces 0x4000. With shift 2 it turns by 0x4000 >> 2 =
// 0x1000, and the camera is placed along that new heading. Pivot 0 stands 10 back and then moves 2
// along the car's own direction, here +x, while pivot 1 stands 8 back: 8 x 0.382683 = 3.06147.
TEST_P(ChasePivot, TurnsByTheShiftAndStandsBehindTheCar) {
  const PivotCase c = GetParam();
  raceSettings.cameraPivot = c.pivot;
  placeCar(100, 5, 200, 0x4000);  // facing +x
  settle(mainCamera, -10.0f, 2.0f, 0x600, 0, 2);
  mainCamera.mode = kCamChase;
  // Clears the heading, from which the quarter turn is measured.
  screen_.camera = CameraView{};
  camUpdate(&mainCamera);
  const CameraView& v = screen_.camera;
  EXPECT_EQ(v.heading, 0x1000);  // a quarter of the way
  EXPECT_EQ(v.pitch, 0x600);
  EXPECT_EQ(v.roll, 0);
  EXPECT_NEAR(v.x, c.x, 1e-3f);
  EXPECT_NEAR(v.z, c.z, 1e-3f);
  EXPECT_FLOAT_EQ(v.y, 7.0f);  // no mesh: no crest lift
}
// sin 0x1000 = 0.382683, cos 0x1000 = 0.923880.
INSTANTIATE_TEST_SUITE_P(Pivots, ChasePivot,
                         ::testing::Values(PivotCase{"InFront", 0, 100 - 3.82683f + 2, 200 - 9.23880f},
                                           PivotCase{"Centre", 1, 100 - 3.06147f, 200 - 7.39104f}),
                         [](const auto& i) { return std::string(i.param.name); });

// These presets have a follow shift of 0, so the whole turn happens in one update. The side-right
// view, for example, ends at 0x1000 + 0x6800 = 0x7800.
TEST_F(Cameras, TheSideViewsAndTheMirrorTurnAtOnceWithTheirOffset) {
  placeCar(0, 0, 0, 0x1000);
  for (uint8_t mode : {uint8_t(8), uint8_t(9), kCamMirror}) {
    SCOPED_TRACE(int(mode));
    camSetMode(&mainCamera, mode);
    // Puts the offset at its target, otherwise easing would bring only a sixteenth of it into this
    // update.
    screen_.chaseHeadingOffset = mainCamera.headingOffset;
    // A starting heading far from every expected one, so any remainder of the old direction would
    // show.
    screen_.camera.heading = 0x9999;
    camUpdate(&mainCamera);
    EXPECT_EQ(screen_.camera.heading, uint16_t(0x1000 + mainCamera.headingOffset));
  }
}

struct MotionCase {
  const char* name;
  Vec3 velocity;
  uint16_t carHeading, viewHeading;
  uint32_t shift;
  uint16_t after;
};
class MotionChase : public Cameras, public ::testing::WithParamInterface<MotionCase> {};

// The target lies between the car's heading and its direction of motion, with a weight of twice
// the squared speed, at most 1. At speed 0.5 that is 2 x 0.25 = 0.5, which is half of 0x4000.
TEST_P(MotionChase, TurnsTowardTheDirectionOfMotion) {
  const MotionCase c = GetParam();
  placeCar(0, 0, 0, c.carHeading);
  car_.velocity = c.velocity;
  settle(mainCamera, -10.0f, 2.0f, 0x600, 0, c.shift);
  // Set directly because camSetMode would replace the shift chosen by the case.
  mainCamera.mode = kCamMotion;
  screen_.camera.heading = c.viewHeading;
  camUpdate(&mainCamera);
  EXPECT_EQ(screen_.camera.heading, c.after);
}
// A turn step is rounded away from zero, so the view does not stall just short of its target: a
// difference of 5 with shift 2 moves 2, from 0x1005 to 0x1003.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotionChase,
    ::testing::Values(
        // Standing still: weight 0, the target is the car's heading; the step rounds up.
        MotionCase{"StillAbove", {0, 0, 0}, 0x1000, 0x1005, 2, 0x1003},
        MotionCase{"StillBelow", {0, 0, 0}, 0x1000, 0x0FFB, 2, 0x0FFD},
        MotionCase{"StillThere", {0, 0, 0}, 0x1000, 0x1000, 2, 0x1000},
        MotionCase{"Moving", {1, 0, 0}, 0, 0, 0, 0x4000},
        MotionCase{"Slow", {0.5f, 0, 0}, 0, 0, 0, 0x2000},  // q 0.25: weight 0.5
        // Kept: the heading difference is not wrapped, so a car heading 0xE000 moving at 0x2000
        // with weight 0.64 aims at (0x2000 - 0xE000) x 0.64 + 0xE000 = 0x651F, not 0x08F5.
        MotionCase{"Unwrapped", {0.4f, 0, 0.4f}, 0xE000, 0, 0, 0x651F}),
    [](const auto& i) { return std::string(i.param.name); });

// With shift 0 the view turns to 0x2000 at once, yet the position still follows heading 0. Placing
// the camera after the turn would shift x away from 50.
TEST_F(Cameras, TheMotionChasePlacesItselfFromTheHeadingBeforeTheTurn) {
  placeCar(50, 0, 50, 0);
  car_.velocity = {0.5f, 0, 0};
  settle(mainCamera, -10.0f, 2.0f, 0x600, 0, 0);
  mainCamera.mode = kCamMotion;
  screen_.camera.heading = 0;
  camUpdate(&mainCamera);
  EXPECT_EQ(screen_.camera.heading, 0x2000);
  EXPECT_NEAR(screen_.camera.x, 50.0f, 1e-4f);        // straight behind along heading 0
  EXPECT_NEAR(screen_.camera.z, 50.0f - 10 + 2, 1e-4f);  // and 2.0 ahead along the car
}

// Two headings are at work: the camera's offset swings with a delayed heading, while the view
// direction is the car's at once. The roll follows with the same delay as the offset.
TEST_F(Cameras, TheInCarViewSitsInTheCarAndRollsWithIt) {
  placeCar(10, 1, 20, 0x4000, 0x100, 0x800);
  settle(mainCamera, 2.0f, 1.0f, 0x400, 0, 3);
  mainCamera.mode = kCamInCar;
  screen_.camera = CameraView{};
  camUpdate(&mainCamera);
  const CameraView& v = screen_.camera;
  const float fx = car_.matrix.m[2][0], fz = car_.matrix.m[2][2];
  // The offset turns by an eighth of the way (0x800) while the view takes the car's heading.
  EXPECT_NEAR(v.x, 10 + 2 * 0.195090f - 3 * fx, 1e-4f);
  EXPECT_NEAR(v.z, 20 + 2 * 0.980785f - 3 * fz, 1e-4f);
  EXPECT_FLOAT_EQ(v.y, 2.0f);
  EXPECT_EQ(v.heading, 0x4000);
  // The eased pitch of 0x400 plus the car's own 0x100.
  EXPECT_EQ(v.pitch, 0x500);
  // The car's roll of 0x800 shifted by 3 gives the first step of 0x100.
  EXPECT_EQ(v.roll, 0x100);
  camUpdate(&mainCamera);
  // The second step takes an eighth of the 0x700 that is left, 0xE0, which brings the roll to
  // 0x1E0.
  EXPECT_EQ(v.roll, 0x100 + (0x700 >> 3));
}

// The offset grows by 0x100 a tick, so 256 ticks make 0x10000, which wraps to 0. The distance is 4
// x sin(offset) - 12, which replaces the preset's -9 from the first tick.
TEST_F(Cameras, TheOrbitGoesRoundInTwoHundredAndFiftySixTicks) {
  placeCar(0, 0, 0, 0);
  camSetMode(&mainCamera, kCamOrbit);
  camUpdate(&mainCamera);
  EXPECT_EQ(mainCamera.headingOffset, 0x100);
  EXPECT_FLOAT_EQ(mainCamera.distance, 4.0f * sinTable[0x100] - 12.0f);
  // Together with the update above this makes 64 ticks, a quarter turn, where the sine is 1 and
  // the distance 4 - 12 = -8.
  for (int t = 1; t < 64; ++t) camUpdate(&mainCamera);
  EXPECT_EQ(mainCamera.headingOffset, 0x4000);
  EXPECT_FLOAT_EQ(mainCamera.distance, -8.0f);
  for (int t = 64; t < 256; ++t) camUpdate(&mainCamera);
  EXPECT_EQ(mainCamera.headingOffset, 0);
  EXPECT_FLOAT_EQ(mainCamera.distance, -12.0f);
}

// ---- Aiming views (no lanes: the trackside choosers stand still) ----

TEST_F(Cameras, TheTracksideViewsAimAndZoomAtTheCar) {
  // Chosen for a 3-4-5 triangle: the car is 50 away on the ground and the camera stands 10 above
  // it.
  placeCar(30, 0, 40, 0);
  for (uint8_t mode : {kCamTrackside, kCamTracksideZoom, kCamLane}) {
    SCOPED_TRACE(int(mode));
    mainCamera.mode = mode;
    mainCamera.node = 0;
    // After the position come pitch and then heading, so the marks are 0x1111 for pitch and 0x2222
    // for heading. The lane camera must leave both as they are.
    screen_.camera = CameraView{0, 10, 0, 0x1111, 0x2222, 0};
    screen_.projectionChanged = 0;
    camUpdate(&mainCamera);
    const CameraView& v = screen_.camera;
    if (mode == kCamLane) {
      EXPECT_EQ(v.heading, 0x2222) << "the lane camera only zooms";
      EXPECT_EQ(v.pitch, 0x1111);
    } else {
      // The tolerance of 2 is in 65536ths of a turn and leaves room for rounding between the two
      // ways of computing the angle.
      EXPECT_NEAR(v.heading, headingOf(30, 40), 2.0f);
      EXPECT_NEAR(v.pitch, headingOf(10, 50), 2.0f);  // looking down at the car
    }
    // The field of view is the angle that a fixed size fills at the car's distance, 9 for the
    // zooming view and 6 for the lane camera, so it narrows as the car moves away.
    const uint16_t zoom = mode == kCamTracksideZoom ? TRIG_Atan2(9.0f, 50.0f) : TRIG_Atan2(6.0f, 50.0f);
    // The plain trackside view keeps the projection its preset set, so its updates must not mark a
    // change.
    EXPECT_EQ(screen_.projectionChanged, mode == kCamTrackside ? 0 : 1);
    if (mode != kCamTrackside) {
      EXPECT_NEAR(zoom, headingOf(mode == kCamLane ? 6.0f : 9.0f, 50.0f), 2.0f);
      EXPECT_TRUE(hasFov(screen_, zoom));
    }
  }
}

// ---- Trackside choosers on a generated track ----

struct HoldCase {
  const char* name;
  uint8_t mode;
  int32_t cameraNode, carNode;  // negative: counted back from the lap's end
  bool moves;
};
// Each row puts the camera and the car at given nodes and asks whether one update keeps the
// camera's point or picks a new one.
class TracksideHold : public Cameras, public ::testing::WithParamInterface<HoldCase> {};

// What counts is the camera's node minus the car's, measured round the lap. Both trackside views
// hold from -7 to +7 and the lane camera from 0 to 12. Camera 3 with car -4 is 7 ahead and holds,
// while car -5 makes it 8 and moves it.
TEST_P(TracksideHold, HoldsItsPointWhileTheCarIsInRangeAcrossTheLine) {
  const HoldCase c = GetParam();
  loadTrack();
  // Turns a negative case value into a node counted back from the finish line, so -2 is navCount -
  // 2 whatever the track's length.
  const auto node = [](int32_t n) { return static_cast<uint16_t>(n < 0 ? n + navCount : n); };
  CarSlot& slot = carSlots[0];
  slot.currentNode = node(c.carNode);
  mainCamera.mode = c.mode;
  mainCamera.node = node(c.cameraNode);
  // A position off the track as a marker: if x is still 12345 after the update, no new point was
  // taken.
  screen_.camera = CameraView{12345.0f, 0, 12345.0f, 0, 0, 0};
  camUpdate(&mainCamera);
  if (c.moves) {
    // A new point is taken six nodes ahead of the car and wraps at the line: from navCount - 5 it
    // is node 1.
    EXPECT_EQ(mainCamera.node, (slot.currentNode + 6) % navCount);
    EXPECT_NE(screen_.camera.x, 12345.0f);
  } else {
    EXPECT_EQ(mainCamera.node, node(c.cameraNode));
    EXPECT_EQ(screen_.camera.x, 12345.0f);
  }
}
INSTANTIATE_TEST_SUITE_P(
    Ranges, TracksideHold,
    ::testing::Values(HoldCase{"ThreePastTheLineTwoBefore", kCamTrackside, 3, -2, false},
                      HoldCase{"SevenAhead", kCamTrackside, 3, -4, false},
                      HoldCase{"EightAhead", kCamTrackside, 3, -5, true},
                      HoldCase{"SevenPast", kCamTrackside, -3, 4, false},
                      HoldCase{"EightPast", kCamTrackside, -3, 5, true},
                      HoldCase{"ZoomEightPast", kCamTracksideZoom, 10, 18, true},
                      HoldCase{"ZoomSevenPast", kCamTracksideZoom, 10, 17, false},
                      HoldCase{"LaneAtTheCar", kCamLane, 3, 3, false},
                      HoldCase{"LanePassed", kCamLane, 3, 4, true},
                      HoldCase{"LaneTwelveAhead", kCamLane, 3, -9, false},
                      HoldCase{"LaneThirteenAhead", kCamLane, 3, -10, true}),
    [](const auto& i) { return std::string(i.param.name); });

// Where a new trackside point stands: the "camlane" point nearest lane 1's point six nodes on,
// or the point of lane 1's preferred lane there.
struct PickCase {
  const char* name;
  uint8_t mode;
  bool camlane, emptyCamlane;
  uint8_t pitStep;
  bool atLanePoint;
  float lift;
};
// Each row forces a fresh pick for the same car position and changes one condition that decides
// between the camlane path and the lane point.
class TracksidePick : public Cameras, public ::testing::WithParamInterface<PickCase> {};

TEST_P(TracksidePick, StandsAtTheCamlaneOrTheLanePoint) {
  const PickCase c = GetParam();
  loadTrack();
  ASSERT_NE(camlaneFirst, 0u) << "the generated track has a camlane path";
  ASSERT_GT(camlaneCount, 1u);
  // Kept from before the globals are switched off, so the nearest-point search below runs over the
  // real path.
  const uint32_t first = camlaneFirst, count = camlaneCount;
  // A first index of 0 stands for a track without a camlane path, while the next line tests a path
  // that exists but holds no points.
  if (!c.camlane) camlaneFirst = 0;
  if (c.emptyCamlane) camlaneCount = 0;
  CarSlot& slot = carSlots[0];
  slot.currentNode = 40;
  slot.pitStep = c.pitStep;
  mainCamera.mode = c.mode;
  // Out of holding range for a car at node 40, so the update has to pick a new point, at 40 + 6 =
  // 46.
  mainCamera.node = 0;
  camUpdate(&mainCamera);
  ASSERT_EQ(mainCamera.node, 46);
  // The preferred lane is looked up at the car's node 40, not at the new node 46. Lane 1 is
  // replaced by lane 2.
  uint8_t lane = laneTables[kLaneMiddle][40].lanes[0];
  if (lane == 1) lane = 2;
  EXPECT_EQ(mainCamera.lane, lane);
  const CameraView& v = screen_.camera;
  if (c.atLanePoint) {
    const MeshPathPoint& p = lanePoint(lane, 46);
    EXPECT_EQ(v.x, p.x);
    EXPECT_EQ(v.z, p.z);
  } else {
    // A camlane point, and none nearer to lane 1's point.
    const MeshPathPoint& mid = lanePoint(kLaneMiddle, 46);
    // Measured with mathFastDist, as are the path points in the loop below, so the comparison is
    // between like values.
    const float d = mathFastDist(v.x - mid.x, v.z - mid.z);
    bool onPath = false;
    for (uint32_t i = first; i < first + count; ++i) {
      const MeshPathPoint& q = meshSections.pathPoints[i];
      onPath = onPath || (q.x == v.x && q.z == v.z);
      // Ties are allowed: another point may be equally near, but none may be nearer.
      EXPECT_GE(mathFastDist(q.x - mid.x, q.z - mid.z), d) << i;
    }
    EXPECT_TRUE(onPath);
  }
  // The camera stands above the track surface at its own x and z, by 2.0 for the trackside views
  // and 1.0 for the lane camera.
  EXPECT_FLOAT_EQ(v.y, trkHeightAt(v.x, 10.0f, v.z) + c.lift);
  // Aimed at the car from there (the lane camera aims once, on its pick).
  const WorldObject* car = slot.carObject;
  EXPECT_NEAR(v.heading, headingOf(car->position.x - v.x, car->position.z - v.z), 2.0f);
}
// The last three rows at a lane point differ in their reason: a path without points, a car with
// pitStep 5, and the lane camera, which takes the lane point even though a path exists.
INSTANTIATE_TEST_SUITE_P(
    Points, TracksidePick,
    ::testing::Values(PickCase{"Camlane", kCamTrackside, true, false, 0, false, 2.0f},
                      PickCase{"ZoomCamlane", kCamTracksideZoom, true, false, 0, false, 2.0f},
                      PickCase{"NoCamlane", kCamTrackside, false, false, 0, true, 2.0f},
                      PickCase{"CamlaneWithoutPoints", kCamTrackside, true, true, 0, true, 2.0f},
                      PickCase{"LeavingThePits", kCamTrackside, true, false, 5, true, 2.0f},
                      PickCase{"LaneCamera", kCamLane, true, false, 0, true, 1.0f}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(Cameras, ThePitViewStandsAtTheViewedCarsBayAndAimsAtIt) {
  loadTrack();
  // Set before the preset, because camSetMode places the camera at the bay of the car viewed at
  // that moment.
  viewedCar = 1;
  camSetMode(&mainCamera, kCamPitBay);
  const MeshPathPoint& bay = meshSections.pathPoints[pitBayPoints[1]];
  EXPECT_EQ(screen_.camera.x, bay.x);
  EXPECT_EQ(screen_.camera.z, bay.z);
  EXPECT_FLOAT_EQ(screen_.camera.y, trkHeightAt(bay.x, 10.0f, bay.z) + 2.0f);
  // The update turns the camera toward the car but does not move it.
  camUpdate(&mainCamera);
  const WorldObject* car = carSlots[1].carObject;
  EXPECT_EQ(screen_.camera.x, bay.x) << "it stays at the bay";
  EXPECT_NEAR(screen_.camera.heading, headingOf(car->position.x - bay.x, car->position.z - bay.z), 2.0f);
}

// ---- Sound ----

struct EngineCase {
  int32_t level, frequency, volume;
};
class EngineSound : public Cameras, public ::testing::WithParamInterface<EngineCase> {};

// Frequency is 8000 + level / 4 and volume is level / 64 - 1000, at most -500. A level of 4000
// gives 9000 and 62 - 1000 = -938.
TEST_P(EngineSound, FollowsTheEngineInTheChaseAndInCarViews) {
  const EngineCase c = GetParam();
  placeCar(0, 0, 0, 0);
  carSlots[0].engineLevel = c.level;
  for (uint8_t mode : {kCamInCar, kCamChase, kCamMotion, kCamHighChase, kCamOrbit, uint8_t(8), uint8_t(9)}) {
    SCOPED_TRACE(int(mode));
    camSetMode(&mainCamera, mode);
    // Reset for each mode, so a mode that left the pitch alone could not pass on the value set by
    // the one before.
    Snd_SetFrequency(SAMPLE_ENGINE, 1);
    camUpdate(&mainCamera);
    EXPECT_EQ(Snd_GetFrequency(SAMPLE_ENGINE), c.frequency);
    EXPECT_EQ(Snd_GetVolume(SAMPLE_ENGINE), c.volume);
  }
}
// The levels 31999 and 32000 stand on either side of the point where the volume reaches its limit.
// At 40000 the pitch still rises but the volume does not.
INSTANTIATE_TEST_SUITE_P(Levels, EngineSound,
                         ::testing::Values(EngineCase{0, 8000, -1000}, EngineCase{4000, 9000, -938},
                                           EngineCase{31999, 15999, -501}, EngineCase{32000, 16000, -500},
                                           EngineCase{40000, 18000, -500}));

struct TracksideSoundCase {
  const char* name;
  int32_t level;
  Vec3 velocity;
  float speed;
  int32_t frequency, volume, halfVolume;
};
class TracksideSound : public Cameras, public ::testing::WithParamInterface<TracksideSoundCase> {};

// The pitch starts from 8000 + level / 4 and shifts by up to 2000 at speed 1 with the motion
// toward or away from the camera, but not below 8000. At level 4000, coming gives 9000 + 2000 =
// 11000; going would give 7000 and is held at 8000. The crash and skid samples get half the
// engine's volume.
TEST_P(TracksideSound, RisesTowardTheCameraAndFadesWithDistance) {
  const TracksideSoundCase c = GetParam();
  placeCar(0, 0, 100, 0);  // 100 ahead of the camera at the origin
  car_.velocity = c.velocity;
  carSlots[0].engineLevel = c.level;
  carSlots[0].speed = c.speed;
  // The pit view uses the trackside sound and keeps its position during updates, so the distance
  // stays exactly 100.
  mainCamera.mode = kCamPitBay;
  screen_.camera = CameraView{};
  camUpdate(&mainCamera);
  EXPECT_EQ(Snd_GetFrequency(SAMPLE_ENGINE), c.frequency);
  EXPECT_EQ(Snd_GetVolume(SAMPLE_ENGINE), c.volume);
  EXPECT_EQ(Snd_GetVolume(SAMPLE_CRASH), c.halfVolume);
  EXPECT_EQ(Snd_GetVolume(SAMPLE_SKID), c.halfVolume);
  EXPECT_EQ(Snd_GetFrequency(SAMPLE_CRASH), 1) << "only the engine's pitch moves";
}
// 50 x (4000 >> 4) / (100 + 50) - 2000 = -1916.67.
INSTANTIATE_TEST_SUITE_P(
    Cases, TracksideSound,
    ::testing::Values(TracksideSoundCase{"Coming", 4000, {0, 0, -1}, 1.0f, 11000, -1916, -958},
                      TracksideSoundCase{"GoingNoLowerThan8000", 4000, {0, 0, 1}, 1.0f, 8000, -1916, -958},
                      TracksideSoundCase{"GoingFast", 40000, {0, 0, 0.5f}, 0.5f, 17000, -1166, -583},
                      TracksideSoundCase{"Across", 4000, {1, 0, 0}, 1.0f, 9000, -1916, -958},
                      TracksideSoundCase{"NearAndLoud", 400000, {0, 0, 0}, 0.0f, 108000, -500, -250}),
    [](const auto& i) { return std::string(i.param.name); });

// The mirror's own camera is 900 from the car, which would give -1986. The expected -1916 belongs
// to a distance of 100, the main view's, and it replaces what the main chase view had set.
TEST_F(Cameras, TheMirrorMeasuresTracksideSoundFromTheMainViewAndDecidesLast) {
  placeCar(0, 0, 100, 0);
  carSlots[0].engineLevel = 4000;
  mainCamera.mode = kCamChase;
  settle(mainCamera, -10.0f, 2.0f, 0, 0, 0);
  mirrorCamera.mode = kCamPitBay;
  mirror_.camera = CameraView{0, 0, 1000, 0, 0, 0};  // far from the car
  camUpdate(&mainCamera);
  // Set after the main update, which would otherwise have moved the view behind the car.
  screen_.camera = CameraView{};  // the main view at the origin, 100 from the car
  camUpdate(&mirrorCamera);
  EXPECT_EQ(Snd_GetVolume(SAMPLE_ENGINE), -1916);
}

// ---- Console ----

struct CommandCase {
  const char* line;
  bool ok;
  uint8_t mainMode, mirrorMode;
  float mainDistance;
  uint32_t mainShift;
};
// The number typed is one more than the mode, so "mcam 8" selects mode 7. Each row checks both
// cameras, so a command acting on the wrong one would show.
class CameraCommands : public Cameras, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CameraCommands, ApplyAPresetOrRefuse) {
  const CommandCase c = GetParam();
  Con_AddCommand("mcam", camMcam);
  Con_AddCommand("scam", camScam);
  // Both cameras start from the same marked state, so a refused command must leave exactly these
  // values behind.
  for (RaceCamera* cam : {&mainCamera, &mirrorCamera}) {
    cam->mode = 1;
    cam->prevMode = 4;
    cam->distance = kNoTarget;
    cam->screen->chaseShift = 1;
  }
  // Drops earlier output, so the single reply expected below is the command's own.
  log.clear();
  // The result is 1 for refused settings too; whether the setting was accepted shows in the reply
  // text alone.
  EXPECT_EQ(Con_Execute(c.line), 1);
  const std::vector<std::string> r = replies();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], c.ok ? "New camera setting OK" : "Invalid camera setting (range 1-7)");
  EXPECT_EQ(mainCamera.mode, c.mainMode);
  EXPECT_EQ(mirrorCamera.mode, c.mirrorMode);
  EXPECT_EQ(mainCamera.prevMode, 4) << "the commands pass by camSetMode";
  EXPECT_EQ(mirrorCamera.prevMode, 4);
  EXPECT_FLOAT_EQ(mainCamera.distance, c.mainDistance);
  EXPECT_EQ(screen_.chaseShift, c.mainShift);
}
// The refused numbers 7 and 12 would select the pit view, mode 6, and the mirror preset, mode 11.
// Zero, a negative number, a missing argument and a word are refused in the same way. "scam 4"
// changes the mirror's mode and leaves the main camera's values alone.
INSTANTIATE_TEST_SUITE_P(
    Lines, CameraCommands,
    ::testing::Values(CommandCase{"mcam 1", true, 0, 1, 2.0f, 0}, CommandCase{"mcam 3", true, 2, 1, 8.5f, 2},
                      CommandCase{"mcam 6", true, 5, 1, -8.5f, 2}, CommandCase{"mcam 8", true, 7, 1, -9.0f, 3},
                      CommandCase{"mcam 10", true, 9, 1, -8.0f, 0},
                      CommandCase{"mcam 11", true, 10, 1, kNoTarget, 3},  // mode and shift only
                      CommandCase{"mcam 7", false, 1, 1, kNoTarget, 1}, CommandCase{"mcam 12", false, 1, 1, kNoTarget, 1},
                      CommandCase{"mcam 0", false, 1, 1, kNoTarget, 1}, CommandCase{"mcam -2", false, 1, 1, kNoTarget, 1},
                      CommandCase{"mcam", false, 1, 1, kNoTarget, 1}, CommandCase{"mcam far", false, 1, 1, kNoTarget, 1},
                      CommandCase{"scam 4", true, 1, 3, kNoTarget, 1}, CommandCase{"scam 7", false, 1, 1, kNoTarget, 1}));

}  // namespace
