// The world the car module runs in: the display world of the track mesh (headless platform,
// display, render start-up with the control panel, trig tables, visual module and object pool)
// with the console started, the set-up table filled from the generated file, the race records
// cleared and the cameras unbound. Console replies are echoed to the captured log.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/objects.h"
#include "d3dwriter.h"
#include "ddsf.h"
#include "race/cameras.h"
#include "sim/seditor.h"
#include "race/world.h"
#include "setups.h"
#include "sim/collision.h"
#include "sim/setup.h"
#include "sim/vehicle.h"
#include "visual/d3dmesh.h"
#include "visual/meshdraw_fixture.h"
#include "visual/visual.h"

class SimWorld : public MeshWorld {
 protected:
  void SetUp() override {
    Con_Initialise();
    MeshWorld::SetUp();
    sedInitialize();  // as the game main does at program start
    captureOn = 1;
    fillTable(makeSetupFile());
    std::memset(carSlots, 0, sizeof carSlots);
    carCount = viewedCar = raceRunning = attractMode = autopilot = 0;
    mainCamera = RaceCamera{};
    mirrorCamera = RaceCamera{};
    vehicleHandler = nullptr;
    colRelease();
    collisionCandidates.clear();
    collisionFree.clear();
  }
  void TearDown() override {
    colRelease();
    captureOn = 0;
    std::memset(SetupTable, 0, sizeof SetupTable);
    setupTableLoaded = 0;
    mainCamera = RaceCamera{};
    mirrorCamera = RaceCamera{};
    MeshWorld::TearDown();
  }

  // Loads a fixture mesh with one grey texture page.
  void loadMesh(const D3dModel& model) {
    DdsfImage page;
    page.width = page.height = 4;
    page.texels.assign(16, 3);
    page.palette.assign(256, DdsfRgb{200, 200, 200});
    put("meshes\\fixture.d3d", writeD3d(model));
    put("meshes\\fixture.dds", writeDdsf({page}));
    MESH_LoadLocal("meshes\\fixture.d3d", "meshes\\fixture.dds", 0);
  }

  static void fillTable(const std::vector<uint8_t>& file) {
    ASSERT_EQ(file.size(), kSetupFileSize);
    std::memcpy(SetupTable, file.data(), kSetupFileSize);
    setupTableLoaded = 1;
  }

  // A fresh object whose type area holds what an earlier user left.
  static WorldObject* dirtyObject() {
    WorldObject* o = OBJ_Alloc();
    std::memset(o->typeArea, 0xAB, sizeof o->typeArea);
    return o;
  }

  // Car i as the race makes it: its slot link and drive bits first, then created and placed.
  static WorldObject* makeCar(uint8_t i, Vec3 at = {0, 0, 0}, uint16_t model = 0) {
    WorldObject* o = dirtyObject();
    o->visual = 7 * model;
    o->visible = 1;
    o->position = at;
    Vehicle& v = simVehicle(o);
    v.slot = &carSlots[i];
    v.flags = kCarRearDrive;
    carSlots[i].slotIndex = i;
    carSlots[i].carObject = o;
    simCreateCar(o, i, 0, 1);
    simPlaceCar(o);
    return o;
  }

  // The live objects of a type, newest first.
  static std::vector<WorldObject*> objectsOfType(uint16_t type) {
    std::vector<WorldObject*> out;
    for (ObjectNode* n = activeObjects.head.next; n->object; n = n->next)
      if (n->object->type == type) out.push_back(n->object);
    return out;
  }
  // Runs f with every free object taken, then gives them back.
  template <typename F>
  static void withNoFreeObject(F f) {
    std::vector<WorldObject*> taken;
    while (WorldObject* o = OBJ_Alloc()) taken.push_back(o);
    f();
    for (WorldObject* o : taken) OBJ_Free(o);
  }

  // The console lines replied since the log was last cleared.
  std::vector<std::string> replies() const {
    std::vector<std::string> out;
    for (const std::string& l : log.lines())
      if (l.rfind("[CONS]:", 0) == 0) out.push_back(l.substr(7));
    return out;
  }
  static bool messaged(const std::string& text) {
    for (const auto& line : messageLines.lines)
      if (std::string(line).find(text) != std::string::npos) return true;
    return false;
  }
};
