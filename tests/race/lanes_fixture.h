// A small ring of lanes for the drivers and the timing: 32 nodes on circles round the origin
// (lanes 0 to 2 at radii 94, 100 and 106, lane 3 at 112, the pit lane 4 at 124 and its way in,
// lane 5, at 118), with the pit markers on them and car objects that are never stepped: a test
// puts a car where it wants it and calls the driver.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/maths.h"
#include "core/objects.h"
#include "data/worldobject.h"
#include "frontend/settings.h"
#include "race/cameras.h"
#include "race/pits.h"
#include "race/start.h"
#include "race/world.h"
#include "sim/vehicle.h"
#include "visual/d3dmesh.h"

class Lanes : public ::testing::Test {
 protected:
  static constexpr uint16_t kNodes = 32;
  static constexpr float kRadius[kLaneSlots] = {94, 100, 106, 112, 124, 118};
  static constexpr uint16_t kEntryNode = 4;  // on lane 5
  static constexpr uint16_t kBayNode = 10;   // car k's bay: lane 4 at node 10 + k
  static constexpr uint16_t kPitEnd = 20;

  void SetUp() override {
    TRIG_Create();
    saved_ = meshSections;
    meshSections = MeshSections{};
    paths_.assign(kLaneSlots, MeshPath{});
    points_.clear();
    for (uint8_t lane = 0; lane < kLaneSlots; ++lane) {
      std::snprintf(paths_[lane].name, sizeof paths_[lane].name, "%s", laneNames[lane]);
      paths_[lane].firstPoint = static_cast<uint32_t>(points_.size());
      paths_[lane].pointCount = kNodes;
      for (uint16_t n = 0; n < kNodes; ++n) points_.push_back(ringPoint(kRadius[lane], n));
      laneSlots[lane] = lane;
      tables_[lane].assign(kNodes, LaneNode{{1, 0, 2}, 4.0f});
      laneTables[lane] = tables_[lane].data();
    }
    meshSections.paths = paths_.data();
    meshSections.pathPoints = points_.data();
    navCount = kNodes;
    laneLookAhead = 2;
    lanesReady = 1;
    pitChanceStartNode = 1;
    pitChanceEndNode = 3;
    pitEndNode = kPitEnd;
    pitEntryPoint = pointIndex(kLanePitWay, kEntryNode);
    pitEntryRadius = 20.0f;
    for (int b = 0; b < kPitBayPaths; ++b) pitBayPoints[b] = pointIndex(kLanePit, kBayNode + b);

    std::memset(carSlots, 0, sizeof carSlots);
    std::memset(objects_, 0, sizeof objects_);
    for (uint8_t i = 0; i < kMaxCars; ++i) {
      CarSlot& s = carSlots[i];
      s.slotIndex = i;
      s.isComputer = 1;
      s.carObject = &objects_[i];
      s.recordKind = kRecordCar;
      s.bumperMask = 0xFFFF;
      s.lapCount = 1;
      simVehicle(&objects_[i]).slot = &s;
      simVehicle(&objects_[i]).controllerSlot = -1;
    }
    carCount = 2;
    viewedCar = 0;
    finishOrder = 0;
    raceRunning = 1;
    raceOver = 0;
    attractMode = 0;
    endRaceRequest = 0;
    raceSettings.laps = 3;
    mainCamera = RaceCamera{};
    mainCamera.mode = 1;
  }
  void TearDown() override {
    // A viewed car's stop opens the pit display in the object pool; a later test resets the
    // pool, and a display pointer left behind would hide that test's overlay.
    if (pitsObject) OBJ_Free(pitsObject);
    pitsObject = nullptr;
    for (LaneNode*& t : laneTables) t = nullptr;
    meshSections = saved_;
    carCount = 0;
    raceRunning = 0;
    endRaceRequest = 0;
    mainCamera = RaceCamera{};
    TRIG_Destroy();
  }

  static MeshPathPoint ringPoint(float radius, uint32_t node) {
    const float a = 6.2831853f * static_cast<float>(node % kNodes) / kNodes;
    return {radius * std::sin(a), 0.0f, radius * std::cos(a)};
  }
  uint32_t pointIndex(uint8_t lane, uint32_t node) const { return paths_[lane].firstPoint + node % kNodes; }

  // Car i standing on `lane`'s point at `node`, counted as far as that node, facing along it.
  void put(uint8_t i, uint8_t lane, uint16_t node, float speed = 0.0f) {
    CarSlot& s = carSlots[i];
    const MeshPathPoint p = ringPoint(kRadius[lane], node);
    WorldObject& o = objects_[i];
    o.position = {p.x, p.y, p.z};
    const MeshPathPoint q = ringPoint(kRadius[lane], node + 1u);
    o.angles[ANGLE_YR] = TRIG_Atan2(q.x - p.x, q.z - p.z);
    s.currentLane = s.previousLane = lane;
    s.laneMode = s.pitStep = 0;
    s.laneBlend = 0.0f;
    s.currentNode = node;
    s.countedNode = static_cast<uint16_t>((node + laneLookAhead + 1u) % kNodes);
    s.speed = speed;
  }
  // Car i placed so that its next node step counts node navCount - 1 and crosses the line.
  void beforeLine(uint8_t i, int8_t lap) {
    put(i, 1, kNodes - 3);
    carSlots[i].countedNode = kNodes - 1;
    carSlots[i].lapCount = lap;
  }

  std::vector<MeshPath> paths_;
  std::vector<MeshPathPoint> points_;
  std::vector<LaneNode> tables_[kLaneSlots];
  WorldObject objects_[kMaxCars];
  MeshSections saved_{};
};
