// The world a race is set up in: the car module's world (display, console, set-up table) with
// the generated visual sets copied in, the race settings cleared to a two-car race and the
// running choices at their program start.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/objects.h"
#include "frontend/settings.h"
#include "race/contact.h"
#include "race/contact.h"
#include "race/start.h"
#include "race/world.h"
#include "sim/sim_fixture.h"
#include "support/testdata.h"
#include "tracks.h"

class TrackWorld : public SimWorld {
 protected:
  void SetUp() override {
    SimWorld::SetUp();
    std::filesystem::copy(std::filesystem::path(testDataDir()) / "obj", root_ / "obj", std::filesystem::copy_options::recursive);
    std::memset(&raceSettings, 0, sizeof raceSettings);
    raceSettings.vehicleCount = 2;
    raceSettings.opponentSkill = 2;
    raceSettings.laps = 5;  // the default; with 0 a car would finish as it first crosses the line
    std::snprintf(raceSettings.playerName, sizeof raceSettings.playerName, "PLAYER 1");
    raceConditions = raceCarChoice = raceTrack = 0;
    endRaceRequest = 0;
    loopDone = 0;
    raceClass = 0;
    debrisCount = 0;
  }
  void TearDown() override {
    raceReleaseWorld();
    attractMode = autopilot = 0;
    SimWorld::TearDown();
  }
  void copyData(const std::string& name) const {
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    std::filesystem::create_directories((root_ / relative).parent_path());
    std::filesystem::copy_file(std::filesystem::path(testDataDir()) / relative, root_ / relative, std::filesystem::copy_options::overwrite_existing);
  }
  // The first circuit's mesh and pages and the set-up file, as a race on it loads them.
  void copyFirstCircuit() const {
    copyData(kTrackMeshNames[0]);
    copyData(kTrackTextureNames[kTrackTextureOf[0]]);
    copyData(kSetupFileName);
  }
  // The model written as the mesh of track index `track`, with that track's generated pages.
  void putTrack(const D3dModel& model, int track) {
    put(kTrackMeshNames[track], writeD3d(model));
    copyData(kTrackTextureNames[kTrackTextureOf[track]]);
  }
  void load(int track, uint8_t model, uint8_t cars = 2) {
    raceSettings.vehicleCount = cars;
    simInitialize();
    colInitialize(128);
    carAllocObjects();
    raceLoadWorld(static_cast<uint8_t>(track), model);
  }
};

