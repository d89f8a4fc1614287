/*
 * Creates the cars and keeps them ready for the step: it holds the body geometry the cars share,
 * resets a car to rest, draws it and answers console commands. simInitialize has to run first,
 * because simCreateCar hangs each new car on the handler object made there, and simEnumerateCars
 * later walks that handler's children. Placing and lifting both change position and angles,
 * rebuild the matrix and then derive wheels, probes and hull from it, in that order. Drawing picks
 * a full or a simple model; the full one calls back into simWheelNodeUpdate, which poses the
 * wheels from the state that the suspension and tyre code leaves in each Wheel.
 */
#include "sim/vehicle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/objects.h"
#include "display/polybuckets.h"
#include "display/screens.h"
#include "effects/shade.h"
#include "race/cameras.h"
#include "race/geometry.h"
#include "race/world.h"
#include "sim/collision.h"
#include "sim/contact.h"
#include "sim/setup.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

// The points come in mirrored pairs: an even index has negative x and the next odd index is the
// same point with x negated. hullTriangles refers to them by index, so reordering them breaks the
// hull.
const Vec3 hullTable[kHullPoints] = {
    {-1.054f, -0.503f, 2.48f},  {1.054f, -0.503f, 2.48f},  {-0.937f, -0.489f, -3.107f}, {0.937f, -0.489f, -3.107f},
    {-1.171f, 0.279f, 2.34f},   {1.171f, 0.279f, 2.34f},   {-1.054f, 0.586f, -3.107f},  {1.054f, 0.586f, -3.107f},
    {-1.171f, 0.468f, 0.398f},  {1.171f, 0.468f, 0.398f},  {-0.82f, 0.991f, -0.259f},   {0.82f, 0.991f, -0.259f},
};

// Vertices index hullTable, and entry i here shares its index with hullNormals[i]. No triangle
// closes the underside between points 0 to 3.
const HullTriangle hullTriangles[kHullTriangles] = {
    {{0, 1, 5}, {0, 0.613f, 0.79f}},         {{5, 4, 0}, {0, 0.613f, 0.79f}},
    {{1, 3, 7}, {0.993f, -0.114f, -0.022f}}, {{7, 5, 1}, {0.983f, -0.179f, -0.034f}},
    {{3, 2, 6}, {0, 0, -1}},                 {{6, 7, 3}, {0, 0, -1}},
    {{2, 0, 4}, {-0.985f, -0.17f, -0.022f}}, {{4, 6, 2}, {-0.993f, -0.114f, -0.031f}},
    {{9, 7, 11}, {0.811f, 0.585f, 0.007f}},  {{8, 10, 6}, {-0.811f, 0.585f, 0.007f}},
    {{11, 7, 6}, {0, 0.994f, -0.108f}},      {{6, 10, 11}, {0, 0.994f, -0.108f}},
    {{8, 9, 11}, {0, 0.771f, 0.637f}},       {{11, 10, 8}, {0, 0.771f, 0.637f}},
    {{4, 5, 9}, {0, 0.999f, 0.039f}},        {{9, 8, 4}, {0, 0.999f, 0.039f}},
};

const Vec3 probeTable[kBodyProbes] = {
    {0, 0.079f, 2.346f},       {0, 0.719f, -1.627f},     {-1.42f, -0.063f, 2.346f}, {1.42f, -0.063f, 2.346f},
    {1.42f, 0.036f, -2.95f},   {-1.42f, 0.036f, -2.95f}, {0, -0.106f, -2.95f},      {-1.42f, 0.079f, 0.71f},
    {1.42f, 0.079f, 0.71f},    {1.42f, 0.009f, -1.485f}, {-1.42f, 0.009f, -1.485f}, {-1.136f, 0.789f, 0},
    {1.136f, 0.789f, 0},
};

const char* const modelLabelTable[kModelLabels] = {"Default", "Sprint", "Coupe", "Touring", "", "", "", "", "", ""};

WorldObject* vehicleHandler = nullptr;
float airResistance = 0.0f;
float simGravityConstant = 0.0f;
uint8_t simDebugMode = 0;
Matrix simScratch[3];
float simMeanStepTime = 0.0f, simStepTimeSum = 0.0f;
uint32_t simStepTimeCount = 0;

namespace {

// In 65536ths of a turn: 0xD000 is 53248, or 292.5 degrees.
constexpr uint16_t kPlacedHeading = 0xD000;
constexpr float kLiftHeight = 2.0f;
constexpr float kFullDetailDistance = 60.0f;
constexpr uint16_t kFirstWheelNode = 3;
constexpr uint8_t kDrawMaskCar = 2;
constexpr uint16_t kLowDetailFirst = 28;
constexpr uint8_t kFirstGear = 2;

void transform(const Matrix& m, const Vec3& p, Vec3& out) { MAT_Transform(m, p.x, p.y, p.z, out.x, out.y, out.z); }

// A wheel at rest under its mount: the mount in the world and the contact point a rest length
// down the body's up axis.
void restWheel(Wheel& w, const Matrix& m) {
  // simWheelSuspension takes the mount's velocity as its new place minus mountWorld and starts its
  // contact from lastContact, so values left from before a jump would read as a huge movement in
  // one step.
  transform(m, w.mountPoint, w.mountWorld);
  // Compression runs from -1 to 1, so the drop ranges over the rest length plus or minus the
  // travel; at compression 0 it is the rest length itself.
  const float drop = w.compression * w.travel + w.restLength;
  w.lastContact = {w.mountWorld.x - m.m[1][0] * drop, w.mountWorld.y - m.m[1][1] * drop,
                   w.mountWorld.z - m.m[1][2] * drop};
}

void clearWheels(Vehicle& v, const Matrix& m) {
  for (int i = kWheels - 1; i >= 0; --i) {
    Wheel& w = v.wheels[i];
    w.compression = 0;
    w.steerAngle = 0;
    w.rollAngle = 0;
    w.spinRate = 0;
    w.state = 0;
    w.contactVelocity = {0, 0, 0};
    w.skidLevel = 0;
    w.skidder = nullptr;
    restWheel(w, m);
  }
}

void traceProbes(Vehicle& v, const Matrix& m) {
  for (int i = 0; i < kBodyProbes; ++i) transform(m, probeTable[i], v.probeTrail[i]);
}

void rebuildMatrix(WorldObject* car) { visMatrixFromAngles(car->matrix, car->position, car->angles); }

// The state every placing and lifting brings a car to.
void atRest(WorldObject* car) {
  // The caller must have rebuilt the matrix already, since wheels, probes and hull are all
  // computed from it. Gear and engine speed are left alone here, which lets simLiftCar keep them
  // while simPlaceCar resets them itself.
  Vehicle& v = simVehicle(car);
  visIdentity(v.spin);
  car->velocity = {0, 0, 0};
  for (int16_t& a : v.spinAngles) a = 0;
  v.shiftTimer = 0;
  v.gearHold = 0;
  clearWheels(v, car->matrix);
  traceProbes(v, car->matrix);
  // Mended: the hull follows the car at once, so a query before its first step meets the
  // car where it stands instead of stale points.
  simBuildHull(car);
}

// A car without a slot never counts as the viewed one.
bool isViewedCar(const Vehicle& v) { return v.slot && v.slot->slotIndex == viewedCar; }

bool inCarView(const RaceCamera& camera) {
  // The null check matters: without it a camera that has no screen would match when no screen is
  // current.
  return currentScreen && camera.screen == currentScreen && camera.mode == kCamInCar;
}

// The car hands itself to the callbacks of its bumper and wheel nodes (cars of a model share
// the nodes).
void setWheelUserData(WorldObject* car) {
  // Covers nodes 1 to 6 of the model. It has to be repeated before every full draw, because the
  // shared nodes may still point at the car drawn before.
  for (uint16_t n = 1; n < kFirstWheelNode + 4; ++n) visSetUserData(static_cast<uint16_t>(car->visual + n), car);
}

void drawFull(WorldObject* car, Vehicle& v) {
  setWheelUserData(car);
  primFramePolygons += visDrawAt(static_cast<uint16_t>(car->visual), car->matrix, kVisAllGroups);
  v.flags |= kCarFullDetail;
}

}  // namespace

void simBuildHull(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  const Matrix& m = car->matrix;
  // Points take the whole transform, while normals are only rotated, as a direction must not pick
  // up the car's position.
  for (int i = 0; i < kHullPoints; ++i) transform(m, hullTable[i], v.hullPoints[i]);
  for (int i = 0; i < kHullTriangles; ++i) {
    const Vec3& n = hullTriangles[i].normal;
    MAT_Rotate(m, n.x, n.y, n.z, v.hullNormals[i].x, v.hullNormals[i].y, v.hullNormals[i].z);
  }
}

void simInitialize() {
  airResistance = 0.0034615383f;
  vehicleHandler = OBJ_Alloc();
  if (!vehicleHandler) {
    LOG_Printf("! SIM: Can't allocate the global vehicle object!");
    // Leaving here also skips the scratch matrices and the console commands.
    return;
  }
  WorldObject* h = vehicleHandler;
  h->draw = nullptr;
  h->update = nullptr;
  h->type = OT_HANDLER;
  h->subtype = OT_VEHICLE;
  std::snprintf(h->kind, sizeof h->kind, "Generic Handler");
  std::snprintf(h->name, sizeof h->name, "Vehicles");
  for (Matrix& m : simScratch) visIdentity(m);
  simMeanStepTime = simStepTimeSum = 0;
  simStepTimeCount = 0;
  Con_AddCommand("simDMode", simDMode);
  Con_AddCommand("simEnumerateCars", simEnumerateCars);
  CP_Message("+ Simulation Debugging ...");
  CP_Message("+ Simulation Initialized:");
  CP_Message("  Oversampling: %dx", 1);
  CP_Message("  Gravity: %+2.5f", static_cast<double>(simGravityConstant));
  CP_Message("  Air Resistance: %+2.5f", static_cast<double>(airResistance));
}

void simCreateCar(WorldObject* car, uint8_t carIndex, uint32_t /*spare*/, uint8_t debugOutput) {
  Vehicle& v = simVehicle(car);
  // Mended: the type area is cleared but for what the race wrote first (the slot link and the
  // drive layout), so nothing of an earlier object survives in the new car.
  CarSlot* const slot = v.slot;
  // Only the two drive bits survive; digital control, debugging and the other flags start clear.
  const uint8_t drive = v.flags & (kCarFrontDrive | kCarRearDrive);
  std::memset(&v, 0, sizeof v);
  v.slot = slot;
  v.flags = drive;

  car->draw = simDrawCar;
  car->update = simStepCar;
  car->type = OT_VEHICLE;
  car->subtype = carIndex;
  OBJ_Adopt(vehicleHandler, car);
  rebuildMatrix(car);
  for (uint16_t n = 0; n < 4; ++n)
    visSetCallback(static_cast<uint16_t>(car->visual + kFirstWheelNode + n), simWheelNodeUpdate);
  v.debugOutput = debugOutput;
  // This must come after the clearing and before the wheel loop: restWheel reads the mount point,
  // travel and rest length, which the memset left at zero.
  sedApplySetup(car, carIndex);
  car->velocity = {0, 0, 0};
  v.engineSpeed = 0;
  v.gear = kFirstGear;
  visIdentity(v.spin);
  v.stepInterval = 0;
  v.stepCountdown = 5;
  v.stepMode = 0;
  // simPlaceCar returns the car to this point, so the caller must set the position before creating
  // the car.
  v.startPosition = car->position;
  for (int i = kWheels - 1; i >= 0; --i) {
    Wheel& w = v.wheels[i];
    // simWheelSuspension adds this to lastContact but measures only along the suspension axis, so
    // with an upright axis the sideways 2 drops out of the measured length.
    w.contactVelocity = {-2.0f, 0, 0};
    w.skidder = nullptr;
    w.compound = 0;
    restWheel(w, car->matrix);
  }
  std::snprintf(car->kind, sizeof car->kind, "Car");
  // Mended: a car index past the label table gets an empty name instead of reading past it.
  std::snprintf(car->name, sizeof car->name, "%s", carIndex < kModelLabels ? modelLabelTable[carIndex] : "");
  rebuildMatrix(car);
  colAddObject(car, simHullCollide, simCollisionResponse);
}

void simPlaceCar(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  car->position = v.startPosition;
  car->angles[ANGLE_YR] = kPlacedHeading;
  car->angles[ANGLE_XR] = 0;
  car->angles[ANGLE_ZR] = 0;
  rebuildMatrix(car);
  v.gear = kFirstGear;
  v.engineSpeed = 0;
  atRest(car);
}

void simLiftCar(WorldObject* car) {
  car->position.y += kLiftHeight;
  // Pitch and roll are levelled, so a car lying on its side or roof is set upright.
  car->angles[ANGLE_XR] = 0;
  car->angles[ANGLE_ZR] = 0;
  rebuildMatrix(car);
  atRest(car);
}

void simDrawCar(WorldObject* car) {
  if (!car->alive || !car->visible) return;
  Vehicle& v = simVehicle(car);
  // Returning before the draw flags are set means a view that hides its own car does not mark that
  // car as drawn.
  if (isViewedCar(v) && (inCarView(mainCamera) || inCarView(mirrorCamera))) return;
  // The shadow pass clears the companion bit, the light pass the drawn bit.
  v.drawFlags |= kCarDrawn | kCarDrawnShadow;
  visDrawMask = kDrawMaskCar;
  if (currentScreen && currentScreen == mainCamera.screen) {
    const CameraView& eye = currentScreen->camera;
    const uint8_t mode = mainCamera.mode;
    // Distance is measured over the ground only, ignoring height, and the trackside and lane
    // cameras get the full model at any distance. A screen other than the main camera's always
    // goes on to the low-detail choice below.
    if (mathFastDist(eye.x - car->position.x, eye.z - car->position.z) < kFullDetailDistance ||
        mode == kCamTrackside || mode == kCamTracksideZoom || mode == kCamLane) {
      drawFull(car, v);
      return;
    }
  }
  // Full models occupy blocks of seven visuals and the simple ones follow from 28, one per block:
  // a car with visual 14 uses 14 / 7 + 28 = 30.
  const auto low = static_cast<uint16_t>(car->visual / 7 + kLowDetailFirst);
  // Mended: without a loaded low-detail visual the car is drawn in full.
  if (low >= visCount) {
    drawFull(car, v);
    return;
  }
  primFramePolygons += visDrawAt(low, car->matrix, kVisAllGroups);
}

int simWheelNodeUpdate(uint16_t node, void* user, float offset[3], uint16_t angles[3]) {
  // The remainder gives the node's place within its model, which relies on each car model starting
  // at a multiple of 7. Node 19 leaves 5 and so poses wheel 0, a front wheel; places 0 to 2 are
  // not wheels.
  static constexpr int kWheelOfNode[7] = {-1, -1, -1, 2, 3, 0, 1};
  const int index = kWheelOfNode[node % 7];
  auto* car = static_cast<WorldObject*>(user);
  if (index < 0 || !car) return 0;
  const Wheel& w = simVehicle(car).wheels[index];
  // The wheel's centre sits one radius above the contact point. With mount height 0.5, travel 0.1,
  // rest length 0.6 and radius 0.3, an uncompressed wheel lies at 0.5 - 0.3 = 0.2, and a fully
  // compressed one (-1) at 0.5 - 0.2 = 0.3.
  offset[1] = w.mountPoint.y - (w.compression * w.travel + w.restLength - w.radius);
  const bool spinning = (w.state & kWheelSpinning) != 0;
  // A wheel marked as spinning is turned half round, which points its axle the other way; the roll
  // is negated below to match.
  angles[0] = static_cast<uint16_t>(w.toe + w.steerAngle + (spinning ? 0x8000 : 0));
  uint16_t roll = w.rollAngle;
  // Taken together the two tests negate the roll of wheels 1 and 2, while wheel 0 is untouched and
  // wheel 3 is negated twice and so keeps its sign.
  if (index == 1 || index == 3) roll = static_cast<uint16_t>(-roll);
  if (index == 2 || index == 3) roll = static_cast<uint16_t>(-roll);
  if (spinning) roll = static_cast<uint16_t>(-roll);
  angles[1] = roll;
  angles[2] = 0;
  return 0;
}

uint8_t simDMode(uint32_t argc, char** argv) {
  if (argc > 1) {
    const long value = std::strtol(argv[1], nullptr, 10);
    // Values outside 0 to 3 turn debugging off, as does text that is not a number, which strtol
    // reads as 0.
    simDebugMode = value < 0 || value > 3 ? 0 : static_cast<uint8_t>(value);
  }
  static const char* const kReplies[3] = {"No debugging", "Forces debugging", "Collision Mesh debugging"};
  // Mode 3 is accepted but has no reply text, so the test keeps the index inside the table.
  // Without an argument the command just reports the current mode.
  if (simDebugMode < 3) CP_ConsolePrintf("%s", kReplies[simDebugMode]);
  return 1;
}

uint8_t simEnumerateCars(uint32_t /*argc*/, char** /*argv*/) {
  if (!vehicleHandler) {
    CP_ConsolePrintf("The Vehicle Global Handler is unavailable.");
    return 1;
  }
  for (WorldObject* c = vehicleHandler->firstChild; c; c = c->nextSibling)
    CP_ConsolePrintf("%02x: %s (%s)", c->poolIndex, c->kind, c->name);
  return 1;
}

void simSetSingleStep(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  // Single stepping begins with one step already requested.
  v.stepMode = kStepSingle | kStepRequested;
  v.stepInterval = 0;
}

void simSetRunNormal(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  v.stepInterval = 0;
  v.stepMode = 0;
}

void simSetSlowStep(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  v.stepInterval = 5;
  v.stepCountdown = 5;
  // Clearing the mode ends any single stepping left on by simSetSingleStep.
  v.stepMode = 0;
}

namespace {
void toggle(uint8_t& flags, uint8_t bit, int request) {
  // Request 1 sets the bit and 2 clears it; any other value changes nothing, so the callers then
  // simply print the current setting.
  if (request == 1) flags |= bit;
  if (request == 2) flags &= static_cast<uint8_t>(~bit);
}
}  // namespace

void simSetDigitalControl(WorldObject* car, int request) {
  Vehicle& v = simVehicle(car);
  toggle(v.flags, kCarDigital, request);
  CP_ConsolePrintf("%s", (v.flags & kCarDigital) ? "Digital control." : "Analogue control.");
}

void simSetDebugging(WorldObject* car, int request) {
  Vehicle& v = simVehicle(car);
  toggle(v.flags, kCarDebugging, request);
  CP_ConsolePrintf("%s", (v.flags & kCarDebugging) ? "Debugging" : "Not debugging");
}
