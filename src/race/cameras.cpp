/*
 * Places and aims a Screen's viewpoint relative to the viewed car and sets the car's sample
 * frequencies and volumes to match. A preset writes targets into the camera record, and the lens
 * and follow shift into the Screen. The tick update then eases the Screen's chase values toward
 * the targets before the mode's behaviour reads them. Chase modes build each heading on the one
 * the Screen kept from the last tick, while standing modes hold a position and pick a new one,
 * where they have one, once the stored lane node is out of range. Without a Screen or cars the
 * update does nothing.
 */
#include "race/cameras.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "audio/sound.h"
#include "console/ctrlpanel.h"
#include "core/maths.h"
#include "data/worldobject.h"
#include "display/d3dfuncs.h"
#include "display/screen.h"
#include "frontend/settings.h"
#include "race/geometry.h"
#include "race/world.h"
#include "visual/d3dmesh.h"

RaceCamera mainCamera{};
RaceCamera mirrorCamera{};
uint16_t defaultFov = 0x3800;
float camLift = 0.0f;

namespace {

constexpr float kNoTrackHeight = 10.0f;  // the height taken where no track face lies under a point
constexpr uint16_t kTracksideFov = 0x3000;
constexpr int32_t kQuietest = -10000;  // the sample volume floor, 1/100 dB

void setProjection(Screen* s, uint16_t fov) {
  D3D_SetProjection(&s->projection, 1.0f, 5000.0f, fov);
  s->projectionChanged = 1;
}

// Wraps an angle into one turn of 0x10000, so a sum that runs below zero or past a turn stays a
// valid index for the sine tables: -0x100 gives 0xFF00.
uint16_t angle16(int32_t a) { return static_cast<uint16_t>(a & 0xFFFF); }

// The integer part of a float, held inside the 32-bit range (a NaN gives 0).
int32_t intPart(float f) {
  if (!(f == f)) return 0;
  // 2147483520 is the largest float below 2^31. A cast of a float beyond the integer range is
  // undefined, so both ends are caught before it.
  if (f >= 2147483520.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

// Holds the floor alone; callers cap the loud end first. Without the floor a very low value would
// wrap in 16 bits and could come out loud.
int16_t volume16(int32_t v) { return static_cast<int16_t>(v < kQuietest ? kQuietest : v); }

float forwardX(const WorldObject* car) { return car->matrix.m[2][0]; }
float forwardZ(const WorldObject* car) { return car->matrix.m[2][2]; }

// The preset table of the modes. With `mirror` the current values take the targets at once and
// the mode runs as mode 1.
void applyPreset(RaceCamera* camera, uint8_t mode) {
  const float D = raceSettings.cameraDistance, H = raceSettings.cameraHeight;
  const uint32_t M = raceSettings.cameraMovement;
  const uint8_t F = raceSettings.focalLength;
  const float K = F == 0 ? 8.5f : 7.0f;
  Screen* s = camera->screen;
  // These go to the record, not the Screen, so a mode change glides into place over the following
  // ticks.
  auto targets = [camera](float distance, float height, int32_t pitch, int32_t headingOffset) {
    camera->distance = distance;
    camera->height = height;
    camera->pitch = pitch;
    camera->headingOffset = headingOffset;
  };
  // A negative fov leaves the projection as it is, and a camera with no Screen yet still gets its
  // targets.
  auto view = [s](int32_t fov, uint32_t shift) {
    if (!s) return;
    if (fov >= 0) setProjection(s, static_cast<uint16_t>(fov));
    s->chaseShift = shift;
  };
  camera->mode = mode;
  switch (mode) {
    case 0:
      targets(2.0f, 1.0f, 0x400, 0);
      view(defaultFov, 0);
      break;
    case 1:
      // With D, H and F all 0 this is 8.5 behind and 1 up. A larger H moves the view back as well
      // as up, and a larger M makes it turn more slowly: M = 0 closes a quarter of the heading
      // difference each tick.
      targets(-(D + H) - K, H + 1.0f, 0x600, 0);
      view(defaultFov, M + 2);
      break;
    case 2:
      // The motion chase runs ahead of the car: it adds K where mode 1 subtracts it.
      targets(K - (D + H), H + 1.0f, 0x600, 0);
      view(defaultFov, M + 2);
      break;
    case 3:
      view(kTracksideFov, 3);
      break;
    case 4:
      view(defaultFov, 3);
      break;
    case 5:
      targets(D == 0 && H == 0 && F == 0 ? -8.5f : -7.0f, 2.0f, 0x600, 0);
      view(defaultFov, M + 2);
      break;
    case 6: {
      view(kTracksideFov, 3);
      const CarSlot& car = carSlots[viewedCar % kMaxCars];
      // With no Screen, mesh or valid bay point the view stays where it stood, and the update
      // still aims it at the car.
      if (!s || !meshSections.header || car.slotIndex >= kPitBayPaths) break;
      const uint32_t p = pitBayPoints[car.slotIndex];
      if (p >= meshSections.header->pointCount) break;
      const MeshPathPoint& bay = meshSections.pathPoints[p];
      // The position is set here once; the tick update turns this view but does not move it.
      s->camera.x = bay.x;
      s->camera.z = bay.z;
      s->camera.y = trkHeightAt(bay.x, kNoTrackHeight, bay.z) + 2.0f;
      break;
    }
    case 7:
      targets(-9.0f, 2.0f, 0x600, 0);
      view(kTracksideFov, 3);
      break;
    case 8:
      // 0x6800 is 146.25 degrees, so 8 behind the turned heading is a place ahead of the car,
      // looking back at it. Shift 0 closes the whole heading difference in a single tick.
      targets(-8.0f, 0.5f, 0, 0x6800);
      view(kTracksideFov, 0);
      break;
    case 9:
      targets(-8.0f, 0.5f, 0, 0x1000);
      view(kTracksideFov, 0);
      break;
    case 10:
      // The lens is left alone because the lane mode sets it from the car's distance on each tick.
      view(-1, 3);
      break;
    case 11:
      // Half a turn makes the view look backward, and the negative distance along that heading
      // puts it ahead of the car.
      targets(F == 1 ? -10.0f : -11.5f, 2.0f, 0x600, 0x8000);
      view(defaultFov, 0);
      if (s) {
        s->chaseHeight = camera->height;
        s->chaseDistance = camera->distance;
        s->chaseElevation = camera->pitch;
        s->chaseHeadingOffset = camera->headingOffset;
      }
      // The update then runs the plain chase, and a later mode change records 1, not 11, as the
      // previous mode.
      camera->mode = kCamChase;
      break;
    default:
      break;
  }
}

// Chase steps 2 to 6 from the view heading `from` (the offset's direction) to the new heading.
void chaseFrom(const WorldObject* car, Screen* s, uint16_t from, uint16_t heading) {
  CameraView& v = s->camera;
  // With pivot 0 the view circles a point 2 ahead of the car. Otherwise it circles the car itself
  // on a radius 2 shorter: the distance is negative, so -8.5 becomes -6.5.
  const bool inFront = raceSettings.cameraPivot == 0;
  const float radius = inFront ? s->chaseDistance : s->chaseDistance + 2.0f;
  const float ox = radius * sinTable[from], oz = radius * cosTable[from];
  const float fx = forwardX(car), fz = forwardZ(car);
  // Samples the track under the view's position from the last tick, so this must come before v.x
  // and v.z are rewritten. Half the drop over the next 20 units, held to 0..1, is the lift aimed
  // for: a drop of 1 gives 0.5, a climb gives 0.
  const float g0 = trkHeightAt(v.x, kNoTrackHeight, v.z);
  const float g1 = trkHeightAt(v.x + 20.0f * fx, kNoTrackHeight, v.z + 20.0f * fz);
  const float t = std::fmin(std::fmax((g0 - g1) * 0.5f, 0.0f), 1.0f);
  camLift += (t - camLift) * 0.125f;
  v.y = car->position.y + s->chaseHeight + camLift;
  v.x = car->position.x + ox;
  v.z = car->position.z + oz;
  if (inFront) {
    v.x += 2.0f * fx;
    v.z += 2.0f * fz;
  }
  v.roll = 0;
  v.pitch = angle16(s->chaseElevation);
  v.heading = heading;
}

// The chase heading of this tick: toward the car's heading plus the current offset by the
// difference shifted right by the follow shift.
uint16_t chaseHeading(const WorldObject* car, const Screen* s) {
  const int32_t h = s->camera.heading;
  const int32_t target = car->angles[ANGLE_YR] + s->chaseHeadingOffset;
  // At shift 3 a difference of 0x1000 turns the view by 0x200. The shift rounds down, so a
  // positive difference below 8 gives no turn while a negative one still gives -1.
  return angle16(h + (mathAngleDiff(h, target) >> (s->chaseShift & 31)));
}

void camFollowA(const WorldObject* car, Screen* s) {
  const uint16_t h = chaseHeading(car, s);
  chaseFrom(car, s, h, h);
}

void camFollowB(const WorldObject* car, Screen* s) {
  const Vec3& vel = car->velocity;
  const float q = vel.x * vel.x + vel.y * vel.y + vel.z * vel.z;
  // Blends from the car's heading at rest to its direction of motion. A squared speed of 0.25
  // gives half weight, and 0.5 or more gives full weight, so the direction of a near-zero velocity
  // hardly counts.
  const float w = q > 0.5f ? 1.0f : 2.0f * q;
  const int32_t a = TRIG_Atan2(vel.x, vel.z);
  const int32_t carHeading = car->angles[ANGLE_YR];
  // Kept: the difference of the two headings is taken as plain numbers, not wrapped.
  const int32_t target = intPart(static_cast<float>(a - carHeading) * w) + carHeading + s->chaseHeadingOffset;
  const uint16_t h = s->camera.heading;
  const int32_t e = static_cast<int16_t>(angle16(h - target));
  const uint32_t shift = s->chaseShift & 31;
  // Rounds the step up so that the view reaches its target: at shift 3 an error of 5 still moves
  // by 1. The step is never larger than the error.
  const int32_t step = static_cast<int32_t>((static_cast<uint32_t>(std::abs(e)) + (1u << shift) - 1) >> shift);
  const uint16_t turned = e > 0 ? angle16(h - step) : e < 0 ? angle16(h + step) : h;
  // The position uses the heading from before this tick's turn, so it trails the view direction by
  // one step.
  chaseFrom(car, s, h, turned);
}

void camFollowClose(const WorldObject* car, Screen* s) {
  CameraView& v = s->camera;
  const uint16_t h = chaseHeading(car, s);
  const float fx = forwardX(car), fz = forwardZ(car);
  // The chase heading sets the position alone; the view itself takes the car's own heading below.
  // With the two equal on level ground, a distance of 2 less 3 forward leaves the eye 1 behind the
  // car's origin.
  v.x = car->position.x + s->chaseDistance * sinTable[h] - 3.0f * fx;
  v.z = car->position.z + s->chaseDistance * cosTable[h] - 3.0f * fz;
  v.y = car->position.y + s->chaseHeight;
  v.pitch = angle16(car->angles[ANGLE_XR] + s->chaseElevation);
  v.heading = car->angles[ANGLE_YR];
  v.roll = angle16(v.roll + (mathAngleDiff(v.roll, car->angles[ANGLE_ZR]) >> 3));
}

// The plane distance from the view to the car.
float planeDistance(const WorldObject* car, const Screen* s) {
  const float dx = car->position.x - s->camera.x, dz = car->position.z - s->camera.z;
  return std::sqrt(dx * dx + dz * dz);
}

void camAim(const WorldObject* car, Screen* s) {
  CameraView& v = s->camera;
  const float r = planeDistance(car, s);
  // A view above the car gets a positive pitch: 2 up at a plane distance of 2 gives 0x2000, an
  // eighth of a turn.
  v.pitch = TRIG_Atan2(v.y - car->position.y, r);
  v.heading = TRIG_Atan2(car->position.x - v.x, car->position.z - v.z);
}

void camAimZoom(const WorldObject* car, Screen* s) {
  camAim(car, s);
  // The lens angle has the tangent 9 / distance, so it narrows as the car moves off and keeps the
  // car at about the same size on screen.
  setProjection(s, TRIG_Atan2(9.0f, planeDistance(car, s)));
}

// Changes the lens without turning the view, which keeps the aim it got when its place was picked,
// so the car can run through the picture.
void camAimZoomAlt(const WorldObject* car, Screen* s) { setProjection(s, TRIG_Atan2(6.0f, planeDistance(car, s))); }

// Steps 1 to 3 of both choosers: the node six ahead of the viewed car and the lane of lane 1's
// first preference there (1 becomes 2). False when the track has no lanes.
bool pickLanePoint(RaceCamera* camera, const CarSlot& slot) {
  if (navCount == 0 || !laneTables[kLaneMiddle]) return false;
  const uint16_t current = static_cast<uint16_t>(slot.currentNode % navCount);
  camera->node = static_cast<uint16_t>((current + 6u) % navCount);
  // The preference is read at the car's current node, while the lane point is later taken at the
  // node six ahead.
  uint8_t lane = laneTables[kLaneMiddle][current].lanes[0];
  if (lane == 1) lane = 2;
  camera->lane = lane;
  return true;
}

// Must run before the aim, which works from the position set here.
void standAt(Screen* s, float x, float z, float lift) {
  s->camera.x = x;
  s->camera.z = z;
  s->camera.y = trkHeightAt(x, kNoTrackHeight, z) + lift;
}

void camPickTrackside(RaceCamera* camera, const CarSlot& slot, const WorldObject* car) {
  if (!pickLanePoint(camera, slot)) return;
  Screen* s = camera->screen;
  const MeshPathPoint& c = lanePoint(kLaneMiddle, camera->node);
  const MeshPathPoint& p = lanePoint(camera->lane, camera->node);
  // Mended: a "camlane" path without points leaves the camera at the lane point, where the scan
  // would have found nothing to stand at.
  if (camlaneFirst == 0 || camlaneCount == 0 || slot.pitStep == 5) {
    standAt(s, p.x, p.z, 2.0f);
  } else {
    // Finds the path point nearest the middle lane at the chosen node; on equal distances the
    // earlier point stays.
    uint32_t best = camlaneFirst;
    float bestDist = 1.0e8f;
    for (uint32_t i = camlaneFirst; i < camlaneFirst + camlaneCount; ++i) {
      const MeshPathPoint& q = meshSections.pathPoints[i];
      const float d = mathFastDist(q.x - c.x, q.z - c.z);
      if (d < bestDist) {
        bestDist = d;
        best = i;
      }
    }
    const MeshPathPoint& q = meshSections.pathPoints[best];
    standAt(s, q.x, q.z, 2.0f);
  }
  camAim(car, s);
}

void camPickTracksideAlt(RaceCamera* camera, const CarSlot& slot, const WorldObject* car) {
  if (!pickLanePoint(camera, slot)) return;
  const MeshPathPoint& p = lanePoint(camera->lane, camera->node);
  standAt(camera->screen, p.x, p.z, 1.0f);
  camAim(car, camera->screen);
}

void camEngineSound(const CarSlot& slot) {
  const int32_t e = slot.engineLevel;
  Snd_SetFrequency(SAMPLE_ENGINE, (e >> 2) + 8000);
  // A level of 6400 gives frequency 9600 and volume -900. The cap of -500 is reached at level
  // 32000.
  const int32_t volume = (e >> 6) - 1000;
  Snd_SetVolume(SAMPLE_ENGINE, volume16(volume > -500 ? -500 : volume));
}

// The camera-position sound, always measured from the main camera's view.
void camTracksideSound(const CarSlot& slot, const WorldObject* car) {
  if (!mainCamera.screen) return;
  const CameraView& v = mainCamera.screen->camera;
  const int32_t e = slot.engineLevel;
  const uint16_t motion = TRIG_Atan2(car->velocity.x, car->velocity.z);
  // Imitates a Doppler shift. Motion along the view, away from it, lowers the frequency and motion
  // toward it raises it: at level 16000 and speed 1 the base of 12000 becomes 10000 or 14000.
  const float approach = cosTable[angle16(mathAngleDiff(v.heading, motion))] * slot.speed * 2000.0f;
  int32_t f = (e >> 2) + 8000 - intPart(approach);
  if (f < 8000) f = 8000;
  Snd_SetFrequency(SAMPLE_ENGINE, f);
  const float dist = mathFastDist(v.x - car->position.x, v.z - car->position.z);
  // Fades with distance: at level 32000 the volume is -1000 at 50 units and -1500 at 150. The
  // added 50 also keeps the divisor above zero.
  int32_t volume = intPart(50.0f * static_cast<float>(e >> 4) / (dist + 50.0f) - 2000.0f);
  if (volume > -500) volume = -500;
  Snd_SetVolume(SAMPLE_ENGINE, volume16(volume));
  // Halving a negative level makes it louder, so crash and skid stand out over the engine: -1000
  // becomes -500.
  Snd_SetVolume(SAMPLE_CRASH, volume16(volume >> 1));
  Snd_SetVolume(SAMPLE_SKID, volume16(volume >> 1));
}

// The stored trackside node minus the car's node, wrapped into the half-lap range.
int32_t nodesAhead(const RaceCamera* camera, const CarSlot& slot) {
  // With 100 nodes, a stored node of 3 and the car at 97 the plain difference is -94, which the
  // wrap turns into 6 ahead.
  int32_t d = static_cast<int16_t>(static_cast<uint16_t>(camera->node - slot.currentNode));
  const int32_t half = navCount / 2;
  if (d > half) d -= navCount;
  if (d < -half) d += navCount;
  return d;
}

int32_t easeAngle(int32_t current, int32_t target) {
  // The division drops the remainder, so easing stops once the difference is below 16 units.
  return (current + mathAngleDiff(current, target) / 16) & 0xFFFF;
}

uint8_t presetCommand(RaceCamera* camera, uint32_t argc, char** argv) {
  const long v = argc < 2 ? 0 : std::strtol(argv[1], nullptr, 10);
  // The value 7, the pit-bay preset, is refused, as is a missing or non-numeric argument, which
  // reads as 0. This route leaves prevMode unchanged.
  if ((v >= 1 && v <= 6) || (v >= 8 && v <= 10)) {
    applyPreset(camera, static_cast<uint8_t>(v - 1));
  } else if (v == 11) {
    camera->mode = kCamLane;
    if (camera->screen) camera->screen->chaseShift = 3;
  } else {
    CP_ConsolePrintf("Invalid camera setting (range 1-7)");
    return 1;
  }
  CP_ConsolePrintf("New camera setting OK");
  return 1;
}

}  // namespace

void camSetMode(RaceCamera* camera, uint8_t mode) {
  // Saved first, because the preset writes the mode again.
  camera->prevMode = camera->mode;
  camera->mode = mode;
  if (mode > kCamMirror) return;
  applyPreset(camera, mode);
}

void camUpdate(RaceCamera* camera) {
  Screen* s = camera->screen;
  if (!s || carCount == 0) return;
  const CarSlot& slot = carSlots[viewedCar % kMaxCars];
  const WorldObject* car = slot.carObject;
  if (!car) return;

  // Closes a sixteenth of the gap each tick: going from -2 to -10, the first step reaches -2.5. It
  // runs in every mode, before the behaviour below uses the values.
  s->chaseHeight += (camera->height - s->chaseHeight) * 0.0625f;
  s->chaseDistance += (camera->distance - s->chaseDistance) * 0.0625f;
  s->chaseElevation = easeAngle(s->chaseElevation, camera->pitch);
  s->chaseHeadingOffset = easeAngle(s->chaseHeadingOffset, camera->headingOffset);

  switch (camera->mode) {
    case kCamInCar:
      camFollowClose(car, s);
      camEngineSound(slot);
      break;
    case kCamMotion:
      camFollowB(car, s);
      camEngineSound(slot);
      break;
    case kCamTrackside:
    case kCamTracksideZoom: {
      const int32_t d = nodesAhead(camera, slot);
      if (camera->mode == kCamTrackside)
        camAim(car, s);
      else
        camAimZoom(car, s);
      // A new place is picked 6 nodes ahead, so it serves until the car is 8 nodes past it. The
      // window reaches both ways, so a car moved elsewhere on the track also triggers a pick.
      if (d < -7 || d > 7) camPickTrackside(camera, slot, car);
      camTracksideSound(slot, car);
      break;
    }
    case kCamPitBay:
      camAim(car, s);
      camTracksideSound(slot, car);
      break;
    case kCamOrbit:
      // A full circle takes 256 ticks, during which the target distance swings between -8 and -16.
      // The Screen follows these targets from the next tick's easing on.
      camera->headingOffset = (camera->headingOffset + 0x100) & 0xFFFF;
      camera->distance = 4.0f * sinTable[camera->headingOffset] - 12.0f;
      camFollowA(car, s);
      camEngineSound(slot);
      break;
    case kCamLane: {
      const int32_t d = nodesAhead(camera, slot);
      camAimZoomAlt(car, s);
      // Gives up its place as soon as the car is past the node, since this view does not turn to
      // follow it.
      if (d < 0 || d > 12) camPickTracksideAlt(camera, slot, car);
      camTracksideSound(slot, car);
      break;
    }
    default:  // 1, 5, 8, 9 and anything above 10
      camFollowA(car, s);
      camEngineSound(slot);
      break;
  }
}

uint8_t camMcam(uint32_t argc, char** argv) { return presetCommand(&mainCamera, argc, argv); }
uint8_t camScam(uint32_t argc, char** argv) { return presetCommand(&mirrorCamera, argc, argv); }
