#include "race/drivers.h"

#include "audio/sound.h"
#include "core/maths.h"
#include "core/objects.h"
#include "frontend/racemenu.h"
#include "frontend/settings.h"
#include "race/cameras.h"
#include "race/geometry.h"
#include "race/pits.h"
#include "race/timing.h"
#include "race/world.h"
#include "sim/surface.h"
#include "sim/vehicle.h"
#include "visual/d3dmesh.h"
#include "visual/visual.h"

namespace {

constexpr int8_t kComputer = -1;  // the controller byte 0xFF
constexpr uint8_t kCamRaceOver = kCamTrackside;
constexpr float kNoDistance = 9999999.0f;

const MeshPathPoint& pointAt(uint8_t lane, uint32_t node) { return lanePoint(lane % kLaneSlots, node % navCount); }

float distanceTo(const WorldObject* o, float x, float z) { return mathFastDist(x - o->position.x, z - o->position.z); }
float distanceTo(const WorldObject* o, const MeshPathPoint& p) { return distanceTo(o, p.x, p.z); }

// The turn from the car's heading toward (x, z), in 16-bit angle units.
int32_t turnToward(const WorldObject* o, float x, float z) {
  return mathAngleDiff(o->angles[ANGLE_YR], TRIG_Atan2(x - o->position.x, z - o->position.z));
}

// The node the car steers for: one further once it moves faster than 1 unit a tick.
uint32_t targetNode(const CarSlot& car) {
  return (car.currentNode + laneLookAhead + (car.speed > 1.0f ? 1u : 0u)) % navCount;
}

void giveToComputer(CarSlot& car) { simVehicle(car.carObject).controllerSlot = kComputer; }

bool isViewed(const CarSlot& car) { return car.slotIndex == viewedCar; }

// Back from the pit view to the mode it replaced.
// Mended: only while the pit view is still on, so that a race that ended during the stop keeps
// its race-over camera (the pit view is the mode that camera replaced).
void leavePitCamera() {
  if (mainCamera.mode == kCamPitBay) camSetMode(&mainCamera, mainCamera.prevMode);
}

void finish(CarSlot& car, bool player) {
  ++finishOrder;
  car.finishPlace = finishOrder;
  if (finishOrder == 1 && isViewed(car)) Snd_Play(SAMPLE_WINNER, 0, 0, 0, -1, 0);
  // Every car but at most one has finished: the rest did not.
  if (static_cast<int>(car.finishPlace) >= static_cast<int>(carCount) - 1) {
    for (uint8_t i = 0; i < carCount; ++i) {
      CarSlot& other = carSlots[i];
      if (other.finishPlace != 0) continue;
      other.finishPlace = carCount;
      other.totalTime = kDidNotFinish;
      if (player) giveToComputer(other);
    }
    RaceMenu_OpenRaceOver();
    camSetMode(&mainCamera, kCamRaceOver);
  }
  if (player) giveToComputer(car);
}

// Steps 2 to 4 of a pit stop turn the car object itself toward the aim point.
void turnObject(CarSlot& car, float x, float z) {
  WorldObject* o = car.carObject;
  Vehicle& v = simVehicle(o);
  const int32_t e = turnToward(o, x, z);
  o->angles[ANGLE_YR] = static_cast<uint16_t>(o->angles[ANGLE_YR] + (e >> 5));
  visMatrixFromAngles(o->matrix, o->position, o->angles);
  car.steerCommand = e - 8 * v.spinAngles[0];
  v.spinAngles[0] = 0;
}

bool wantsPitStop(const CarSlot& car) {
  return car.tyreWear > kPitTyreWear || static_cast<uint32_t>(car.rearBumper) + car.frontBumper > kPitDamage;
}

void overtake(CarSlot& car) {
  const WorldObject* o = car.carObject;
  for (uint8_t j = 0; j < carCount; ++j) {
    const CarSlot& other = carSlots[j];
    if (&other == &car) continue;
    const WorldObject* p = other.carObject;
    const float d = mathFastDist(p->position.x - o->position.x, p->position.z - o->position.z);
    float closing = car.speed - other.speed;
    if (closing < 0) closing = 0;
    if (car.racePosition <= other.racePosition || !(d / (closing + 0.5f) < kOvertakeTime) ||
        !(car.speed > other.speed) || car.currentLane != other.currentLane)
      continue;
    const uint8_t lane = aiPickOvertakeLane(&car);
    if (lane == kNoLane) continue;
    aiSetLane(&car, lane, kLaneModeOvertake, 0.01f / (other.speed + 0.5f));
    // Mended: one lane change a tick. A second change in the same scan would start its blend
    // from the lane just taken (previousLane = the new lane), and the car would cut across.
    return;
  }
}

void pitStep(CarSlot& car) {
  WorldObject* o = car.carObject;
  const MeshPathPoint& bay = meshSections.pathPoints[pitBayPoints[car.slotIndex % kPitBayPaths]];
  switch (car.pitStep) {
    case 1:
      if (distanceTo(o, meshSections.pathPoints[pitEntryPoint]) < pitEntryRadius) {
        car.pitStep = 2;
        if (isViewed(car)) camSetMode(&mainCamera, kCamPitBay);
      }
      break;
    case 2: {
      const MeshPathPoint& aim = pointAt(car.currentLane, car.currentNode + 2u);
      car.speedCap = 1.0f;
      const float d = distanceTo(o, bay);
      if (d < kPitLaneDistance && car.currentLane == kLanePitWay) aiSetLane(&car, kLanePit, kLaneModePit, 1.0f);
      turnObject(car, aim.x, aim.z);
      if (d < kPitApproachDistance) car.pitStep = 3;
      break;
    }
    case 3: {
      car.speedCap = 0.2f;
      const float d = distanceTo(o, bay);
      turnObject(car, bay.x, bay.z);
      if (d < kPitStopDistance) {
        car.pitTimer = kPitStandTicks;
        car.pitStep = 4;
        if (isViewed(car)) pitBegin();
      }
      break;
    }
    case 4: {
      const MeshPathPoint& aim = pointAt(kLanePitWay, car.currentNode + 2u);
      car.speedCap = 0.0f;
      turnObject(car, aim.x, aim.z);
      if (car.pitTimer > 0) --car.pitTimer;
      if (car.pitTimer != 0) break;
      car.bumperMask = 0xFFFF;
      car.tyreWear = 0;
      car.rearBumper = car.frontBumper = 0;
      if (car.isComputer) {
        car.pitStep = 5;
      } else {
        // The player's car goes back to its player here, in the bay.
        car.pitStep = 0;
        car.laneMode = kLaneModeNone;
        leavePitCamera();
      }
      break;
    }
    case 5:
      if (car.currentNode >= pitEndNode && car.currentNode <= pitEndNode + kPitExitNodes) {
        car.pitStep = 0;
        car.laneMode = kLaneModeNone;
        car.currentLane = kLaneMiddle;
        const uint8_t lane = aiPickBestLane(&car);
        if (lane != kLaneMiddle) aiSetLane(&car, lane, kLaneModeCentre, kReturnRate);
        if (isViewed(car)) leavePitCamera();
      }
      break;
    default:
      break;
  }
}

}  // namespace

float aiRoadGrip() {
  const float f = surfaceFriction[0][0];
  if (!(f >= 0.1f)) return 0.1f;
  return f < 1.0f ? f : 1.0f;
}

void aiSetLane(CarSlot* car, uint8_t lane, uint8_t mode, float rate) {
  car->previousLane = car->currentLane;
  car->currentLane = lane;
  car->laneMode = mode;
  car->laneBlend = 1.0f;
  car->laneBlendRate = rate;
}

uint8_t laneIsFree(uint8_t lane, const CarSlot* car) {
  for (uint8_t i = 0; i < carCount; ++i) {
    const CarSlot& other = carSlots[i];
    if (&other == car || other.currentLane != lane) continue;
    // Mended: the nodes are compared modulo the node count. Their difference taken as a
    // 16-bit value is also a multiple of a node count that divides 65535 (255, 257, ...) for
    // neighbouring nodes.
    if (other.currentNode % navCount == car->currentNode % navCount) return 0;
  }
  return 1;
}

uint8_t aiPickOvertakeLane(const CarSlot* car) {
  const LaneNode& r = laneTables[car->currentLane % kLaneSlots][car->currentNode % navCount];
  for (uint8_t lane : r.lanes)
    if (lane != car->currentLane && laneIsFree(lane, car)) return lane;
  return kNoLane;
}

uint8_t aiPickBestLane(const CarSlot* car) {
  const LaneNode& r = laneTables[car->currentLane % kLaneSlots][car->currentNode % navCount];
  for (uint8_t lane : r.lanes)
    if (laneIsFree(lane, car)) return lane;
  return car->currentLane;
}

void raceNodeStep(CarSlot* car, bool player) {
  const WorldObject* o = car->carObject;
  if (player) {
    float best = kNoDistance;
    for (uint8_t lane : kPlayerLaneCandidates) {
      const float d = distanceTo(o, pointAt(lane, car->currentNode));
      if (d < best) {
        best = d;
        car->currentLane = lane;
      }
    }
  }
  float best = kNoDistance;
  uint32_t nearest = car->currentNode % navCount;
  for (uint32_t offset : {navCount - 1u, 0u, 1u}) {
    const uint32_t node = (car->currentNode + offset) % navCount;
    const float d = distanceTo(o, pointAt(car->currentLane, node));
    if (d < best) {
      best = d;
      nearest = node;
    }
  }
  car->currentNode = static_cast<uint16_t>(nearest);

  const uint32_t target = targetNode(*car);
  if (target == car->countedNode || target == (car->countedNode + 1u) % navCount) {
    ++car->countedNode;
    if (car->countedNode >= navCount) {
      car->countedNode = 0;
      if (car->finishPlace == 0) {
        ++car->lapCount;
        if (car->lapCount > raceSettings.laps) finish(*car, player);
        // The crossing that starts lap 1 completes no lap.
        if (car->lapCount > 1) car->lapDone = 1;
      }
    }
  }
  car->progressKey =
      raceProgressKey(car->lapCount, car->countedNode, distanceTo(o, pointAt(car->currentLane, target)));
}

void raceTrackHuman(CarSlot* car) {
  raceNodeStep(car, true);
  if (!lanesReady) return;
  if (distanceTo(car->carObject, meshSections.pathPoints[pitEntryPoint]) < pitEntryRadius) {
    giveToComputer(*car);
    car->pitStep = 2;
    aiSetLane(car, kLanePitWay, kLaneModePit, 1.0f);
    camSetMode(&mainCamera, kCamPitBay);
  }
}

void aiDriveCar(CarSlot* car) {
  raceNodeStep(car, false);
  WorldObject* o = car->carObject;
  Vehicle& v = simVehicle(o);

  const uint32_t target = targetNode(*car);
  const MeshPathPoint& c = pointAt(car->currentLane, target);
  const MeshPathPoint& q = pointAt(car->previousLane, target);
  const float px = q.x + (c.x - q.x) * (1.0f - car->laneBlend);
  const float pz = q.z + (c.z - q.z) * (1.0f - car->laneBlend);

  if (car->laneMode != kLaneModeNone) {
    car->laneBlend -= car->laneBlendRate;
    if (car->laneBlend < 0) {
      car->laneBlend = 0;
      if (car->laneMode != kLaneModePit) car->laneMode = kLaneModeNone;
    }
  }
  car->speedCap = 100.0f;

  // Mended: the yaw-rate term is divided by the road grip. On a wet or snowy road the car
  // answers its wheels more slowly, and with the dry road's damping the driver's correction
  // overshot: the cars weaved on the straights until they left the road.
  const int32_t e = turnToward(o, px, pz);
  const auto damping = static_cast<int32_t>(8.0f * static_cast<float>(v.spinAngles[0]) / aiRoadGrip());
  car->steerCommand += (e - damping - car->steerCommand) >> 3;

  if (lanesReady && car->finishPlace == 0 && car->currentNode >= pitChanceStartNode &&
      car->currentNode <= pitChanceEndNode && car->pitStep == 0 && wantsPitStop(*car)) {
    aiSetLane(car, kLanePitWay, kLaneModePit, 1.0f);
    car->pitStep = 1;
  }
  if (car->laneMode == kLaneModeNone || car->laneMode == kLaneModeCentre) overtake(*car);
  if (car->laneMode == kLaneModeNone && car->currentLane != kLaneMiddle && laneIsFree(kLaneMiddle, car))
    aiSetLane(car, kLaneMiddle, kLaneModeCentre, kReturnRate);
  if (lanesReady && car->laneMode == kLaneModePit) pitStep(*car);
}
