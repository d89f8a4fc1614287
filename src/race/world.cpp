/*
 * Turns a chosen track into a race world and puts the cars on its grid. carAllocObjects comes
 * first, because raceLoadWorld writes through the object pointers it stores in carSlots. The load
 * then brings in visuals and mesh, checks the named paths, builds one table of lane records per
 * lane from their points and ends in raceReset, which sets every car back to its start point. The
 * lane code reads points straight from the loaded mesh through laneSlots, so lanePoint and its
 * callers need a finished load. raceReleaseWorld frees the tables at the end.
 */
#include "race/world.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "core/errors.h"
#include "core/objects.h"
#include "core/shell.h"
#include "effects/shade.h"
#include "frontend/settings.h"
#include "net/lockstep.h"
#include "net/players.h"
#include "race/backdrop.h"
#include "race/cameras.h"
#include "race/contact.h"
#include "race/geometry.h"
#include "race/start.h"
#include "sim/setup.h"
#include "sim/vehicle.h"
#include "visual/d3dmesh.h"
#include "visual/vbl.h"
#include "visual/visual.h"

CarSlot carSlots[kMaxCars];
uint8_t carCount = 0;
uint8_t viewedCar = 0;
uint8_t raceRunning = 0;
uint8_t raceOver = 0;
uint8_t finishOrder = 0;
uint8_t raceClass = 0;
int32_t startCountdown = 0;
float difficulty = 0.0f;
uint8_t attractMode = 0;
uint8_t autopilot = 0;
LaneNode* laneTables[kLaneSlots] = {};
uint16_t navCount = 0;

const char* const laneNames[kLaneSlots] = {"RACEPOINT1", "RACEPOINT2", "RACEPOINT3",
                                           "RACEPOINT4", "PITLANE1",   "PITLANE2"};
// Path index in the mesh for each lane name. After a load none is -1: a lane the track lacks holds
// the middle lane's index, so lanePoint can read any lane.
int32_t laneSlots[kLaneSlots] = {-1, -1, -1, -1, -1, -1};
// Stays 1 only if all six lanes and all the pit markers were found. When it is 0 the pit nodes and
// points below are not written by the load and hold whatever they had before.
uint8_t lanesReady = 0;
uint8_t laneSpread = 1;
uint8_t laneLookAhead = 2;
uint8_t speedFactorBase = 30;
uint16_t pitChanceStartNode = 0, pitChanceEndNode = 0, pitEndNode = 0;
// This and the other point variables below are indices into meshSections.pathPoints, not
// coordinates, so they mean nothing once another mesh is loaded.
uint32_t pitEntryPoint = 0;
float pitEntryRadius = 20.0f;
uint32_t pitBayPoints[kPitBayPaths] = {};
uint32_t startPoints[kMaxCars] = {};
uint32_t camlaneFirst = 0, camlaneCount = 0;
uint32_t coneFirst = 0, coneCount = 0;

const char* const defaultDriverNames[kMaxCars] = {"SLIDER", "TORQUE", "GASKET", "RIVET",
                                                  "DIESEL", "PISTON", "CAMBER", "SPROCKET"};

namespace {

struct TrackEntry {
  const char* mesh;
  const char* textures;
  int8_t spread;  // -1: as the track before left it
  uint8_t lookAhead;
  // Passed to raceComputeSpeedFactors, where 0 gives a divisor of 1000 and 30 gives 2800.
  uint8_t speedBase;
};
constexpr int kTracks = 5;
// Tracks 1 and 3 have speed-factor base 0, the smallest divisor: at 30 the drivers on track 1
// hardly braked for its corners and ran wide, and at 30 the wet races on track 3 still lost
// cars in its bends.
constexpr TrackEntry kTrackTable[kTracks] = {
    {"meshes\\track1.d3d", "meshes\\track1.dds", 1, 2, 0}, {"meshes\\track2.d3d", "meshes\\track2.dds", 0, 4, 30},
    {"meshes\\track3.d3d", "meshes\\track3.dds", 1, 2, 0}, {"meshes\\track4.d3d", "meshes\\track1.dds", 1, 2, 30},
    {"meshes\\track5.d3d", "meshes\\track1.dds", -1, 2, 30},
};
constexpr const char* kVisualLists[4] = {"obj\\dry1.VBL", "obj\\rain.VBL", "obj\\snow.VBL", "obj\\night.VBL"};
constexpr uint8_t kDriveFlags[3] = {kCarRearDrive, kCarFrontDrive | kCarRearDrive, kCarFrontDrive};
constexpr uint16_t kPlacementVisual = 155;

const MeshPath& pathAt(int32_t index) { return meshSections.paths[index]; }
const MeshPathPoint& firstPointOf(int32_t index) { return meshSections.pathPoints[pathAt(index).firstPoint]; }
// Gives write access to the loaded mesh itself, so a change made here is what lanePoint returns
// from then on.
MeshPathPoint& mutablePoint(uint8_t lane, uint32_t node) {
  return meshSections.pathPoints[pathAt(laneSlots[lane]).firstPoint + node];
}

// A path usable as a marker: present and with a point to read.
int32_t markerPath(const char* name) {
  const int32_t p = raceFindPath(name);
  return p >= 0 && pathAt(p).pointCount > 0 ? p : -1;
}

std::string startPathName(int car) { return "STARTPNT" + std::to_string(car + 1); }

// Mended: the lanes and the grid are checked before anything is read from them, so a track
// without its middle lanes, with lanes of other lengths or without a start point for a car is
// refused by name instead of reading points that are not there.
void checkPaths(const char* mesh) {
  char fault[96];
  const int32_t first = raceFindPath(laneNames[0]);
  const int32_t middle = raceFindPath(laneNames[kLaneMiddle]);
  // Only the first and middle lanes are required. The load replaces the other four with the middle
  // lane when they are missing.
  if (first < 0 || middle < 0) {
    std::snprintf(fault, sizeof fault, "no %s", laneNames[first < 0 ? 0 : kLaneMiddle]);
    SYS_FatalError("Bad track %s: %s", mesh, fault);
  }
  const uint32_t n = pathAt(first).pointCount;
  // This count becomes navCount, by which the lane code wraps its node numbers. A count of zero
  // would make those modulos divide by zero.
  if (n < kMinNodes || n > kMaxNodes) {
    std::snprintf(fault, sizeof fault, "%s has %u points (%u to %u)", laneNames[0], n, kMinNodes, kMaxNodes);
    SYS_FatalError("Bad track %s: %s", mesh, fault);
  }
  // All lanes are read with the same node numbers, so a present lane with fewer points would be
  // read past its end.
  for (const char* lane : laneNames) {
    const int32_t p = raceFindPath(lane);
    if (p >= 0 && pathAt(p).pointCount != n) {
      std::snprintf(fault, sizeof fault, "%s has %u points, not %u", lane, pathAt(p).pointCount, n);
      SYS_FatalError("Bad track %s: %s", mesh, fault);
    }
  }
  for (int i = 0; i < carCount; ++i) {
    if (markerPath(startPathName(i).c_str()) < 0) {
      std::snprintf(fault, sizeof fault, "no %s", startPathName(i).c_str());
      SYS_FatalError("Bad track %s: %s", mesh, fault);
    }
  }
}

// Mended: a missing pit marker or bay turns the pit stops off instead of reading path -1.
int32_t pitMarker(const char* name) {
  const int32_t p = markerPath(name);
  // Once lanesReady is 0, later missing markers return -1 without a message, so the log names only
  // the first.
  if (p < 0 && lanesReady) {
    LOG_Printf("no %s: pit stops off", name);
    lanesReady = 0;
  }
  return p;
}

float squaredPlane(const MeshPathPoint& a, const MeshPathPoint& b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  return dx * dx + dz * dz;
}

void setLanes(LaneNode& r, uint8_t a, uint8_t b, uint8_t c) {
  r.lanes[0] = a;
  r.lanes[1] = b;
  r.lanes[2] = c;
}

// Ranks the lanes for each node by how short the way is from the middle lane one node on to each
// lane four nodes on. The outer lanes' records start with the better of their own lane and the
// middle and end with the far side; the middle record ranks all three.
void computePreferences() {
  for (uint32_t n = 0; n < navCount; ++n) {
    float d[3];
    const MeshPathPoint& from = lanePoint(kLaneMiddle, (n + 1) % navCount);
    for (uint8_t k = 0; k < 3; ++k) d[k] = squaredPlane(from, lanePoint(k, (n + 4) % navCount));
    // The lane preferred at the node before gets 3% off its squared distance, so near ties do not
    // flip the choice from node to node. With distances 100, 98 and 120 and lane 0 preferred
    // before, lane 0 drops to 97 and stays first. Nodes must be done in rising order for this, and
    // node 0 has no predecessor.
    if (n > 0) d[laneTables[kLaneMiddle][n - 1].lanes[0] % 3] *= 0.97f;
    setLanes(laneTables[0][n], 0, 1, 2);
    if (!(d[0] < d[1])) setLanes(laneTables[0][n], 1, 0, 2);
    LaneNode& m = laneTables[kLaneMiddle][n];
    if (d[0] <= d[1] && d[1] <= d[2])
      setLanes(m, 0, 1, 2);
    else if (d[0] <= d[2] && d[2] <= d[1])
      setLanes(m, 0, 2, 1);
    else if (d[1] <= d[0] && d[0] <= d[2])
      setLanes(m, 1, 0, 2);
    else if (d[1] <= d[2] && d[2] <= d[0])
      setLanes(m, 1, 2, 0);
    else if (d[2] <= d[0] && d[0] <= d[1])
      setLanes(m, 2, 0, 1);
    else if (d[2] <= d[1] && d[1] <= d[0])
      setLanes(m, 2, 1, 0);
    else {
      // Reached only when a distance is not a number, since any three ordinary values match one of
      // the six orders. All three choices then fall to the middle lane.
      setLanes(m, 1, 1, 1);
      LOG_Printf("Invalid lane allocation!!!");
    }
    if (d[1] < d[2])
      setLanes(laneTables[2][n], 1, 2, 0);
    else
      setLanes(laneTables[2][n], 2, 1, 0);
    LOG_Printf("lane %d ptr %x bias1 = %d bias2 = %d bias3 = %d", 3,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(&m)), m.lanes[0], m.lanes[1], m.lanes[2]);
  }
}

// Mended: lanes 3 to 5 carry lane 1's records instead of memory never written.
void copyMiddleLane() {
  // Runs at the end of raceComputeSpeedFactors, so the copies get the new speed factors as well as
  // the preferences worked out earlier.
  for (uint8_t lane = 3; lane < kLaneSlots; ++lane)
    std::memcpy(laneTables[lane], laneTables[kLaneMiddle], sizeof(LaneNode) * navCount);
}

// Car i's model for the given model m in the running competition.
uint8_t carModel(uint8_t m, uint8_t i) {
  // In class 0 the cars alternate within the pair 0 and 1 or the pair 2 and 3: model 2 gives 2, 3,
  // 2, 3. Otherwise car 0 has the chosen model and all others the one two away, so model 1 meets a
  // field of model 3.
  if (raceClass == 0) return m <= 1 ? uint8_t((m + i) & 1) : uint8_t(((m + i) & 1) + 2);
  return i == 0 ? m : uint8_t((m + 2) % 4);
}

// Decides whether a car is driven by a player or the computer and applies the matching set-up.
// raceReset calls it for each car, so a change of autopilot or attract mode takes hold at the next
// reset.
void giveDriver(uint8_t i) {
  CarSlot& s = carSlots[i];
  // Every player's car is raced as a player's car on every machine, so all agree.
  const bool player = netEnabled.load() ? raceNetworkPlayer(i) : i == viewedCar && !attractMode && !autopilot;
  if (player) {
    s.isComputer = 0;
    sedApplySetup(s.carObject, s.setupClass);
  } else {
    s.isComputer = 1;
    sedApplySetup(s.carObject, s.setupClass + kSetupComputerBase);
  }
}

void setMainCameraByType() {
  static constexpr uint8_t kModes[3] = {1, 2, 0};  // DIRECTION, MOTION, FIRST PERSON
  // A camera type of 3 or more leaves the camera mode as it was.
  if (raceSettings.cameraType < 3) camSetMode(&mainCamera, kModes[raceSettings.cameraType]);
}

}  // namespace

bool raceNetworkPlayer(uint8_t car) { return netEnabled.load() && car < netPlayerCount && car < carCount; }

// Falls back to car 0 outside a network race, and also when the own slot lies beyond the players
// or the cars.
uint8_t raceOwnCar() {
  const uint8_t own = ownSlot.load();
  return raceNetworkPlayer(own) ? own : 0;
}

// The node is not checked here: callers must keep it below navCount, usually by a modulo.
const MeshPathPoint& lanePoint(uint8_t lane, uint32_t node) {
  return meshSections.pathPoints[pathAt(laneSlots[lane]).firstPoint + node];
}

// Returns the first path with exactly this name, or -1 when there is none or no mesh is loaded. A
// path without points is still returned, which is why callers that read a point go through
// markerPath.
int32_t raceFindPath(const char* name) {
  if (!meshSections.header) return -1;
  for (uint32_t i = 0; i < meshSections.header->pathCount; ++i) {
    const MeshPath& p = meshSections.paths[i];
    if (std::strcmp(p.name, name) != 0) continue;
    if (p.pointCount > 0) {
      const MeshPathPoint& q = meshSections.pathPoints[p.firstPoint];
      LOG_Printf("name-> %s x = %f z = %f", name, static_cast<double>(q.x), static_cast<double>(q.z));
    }
    return static_cast<int32_t>(i);
  }
  return -1;
}

// Scans every node of the lane. Of equally near nodes the lowest wins, and node 0 is returned if
// none is nearer than the starting limit.
uint16_t laneNearestNode(float x, float z, uint8_t lane) {
  uint16_t best = 0;
  float bestDist = 9999999.0f;
  for (uint32_t n = 0; n < navCount; ++n) {
    const MeshPathPoint& p = lanePoint(lane, n);
    const float d = mathFastDist(p.x - x, p.z - z);
    if (d < bestDist) {
      bestDist = d;
      best = static_cast<uint16_t>(n);
    }
  }
  return best;
}

// Rates each node from 4 on a straight down to 1 in a sharp bend, by the change of heading between
// nodes 2 to 5 and 5 to 8 ahead. With v = 30 the divisor is 2800, so a turn of 5600 heading units
// gives 4 - 2 = 2; with v = 0 it is 1000, and the same turn gives -1.6, raised to 1.
void raceComputeSpeedFactors(uint32_t v) {
  const float divisor = 60.0f * static_cast<float>(v) + 1000.0f;
  for (uint32_t n = 0; n < navCount; ++n) {
    for (uint8_t lane = 0; lane < 3; ++lane) {
      const MeshPathPoint& p2 = lanePoint(lane, (n + 2) % navCount);
      const MeshPathPoint& p5 = lanePoint(lane, (n + 5) % navCount);
      const MeshPathPoint& p8 = lanePoint(lane, (n + 8) % navCount);
      const int32_t a = mathHeading(p2.x, p2.z, p5.x, p5.z);
      const int32_t b = mathHeading(p5.x, p5.z, p8.x, p8.z);
      const float t = static_cast<float>(std::abs(mathAngleDiff(a, b)));
      laneTables[lane][n].speedFactor = std::fmax(4.0f - t / divisor, 1.0f);
    }
  }
  copyMiddleLane();
}

uint8_t raceRecSpeed(uint32_t argc, char** argv) {
  // Mended: typed alone it does nothing (it had no value to read).
  if (argc < 2 || !laneTables[0]) return 1;
  char* end = nullptr;
  const long v = std::strtol(argv[1], &end, 10);
  // No digits, or a value outside 0 to 100, leaves the tables as they are. Text after the number
  // is ignored, so "30x" counts as 30.
  if (end == argv[1] || v < 0 || v > 100) return 1;
  raceComputeSpeedFactors(static_cast<uint32_t>(v));
  return 1;
}

void carAllocObjects() {
  carCount = raceSettings.vehicleCount > kMaxCars ? kMaxCars : raceSettings.vehicleCount;
  // Keeps the raceReset inside the next load from freeing objects listed for an earlier race.
  debrisCount = 0;
  for (uint8_t i = 0; i < carCount; ++i) {
    WorldObject* car = OBJ_Alloc();
    // Mended: a car without an object would be raced on a null object; it is fatal instead.
    if (!car) SYS_FatalError("Failed to allocate an object");
    car->draw = visDrawObject;
    car->update = nullptr;
    car->angles[ANGLE_XR] = car->angles[ANGLE_ZR] = 0;
    car->alive = 1;
    car->visible = 1;
    car->transparent = 1;
    car->halfAngle = 0x3000;
    CarSlot& s = carSlots[i];
    // Must come before the fields below, which it would wipe. Slot and object then point at each
    // other.
    std::memset(&s, 0, sizeof s);
    simVehicle(car).slot = &s;
    s.slotIndex = i;
    s.carObject = car;
    std::snprintf(s.driverName, sizeof s.driverName, "%s", defaultDriverNames[i]);
    LOG_Printf("Object %d Allocated : %x", i, static_cast<unsigned>(reinterpret_cast<uintptr_t>(car)));
  }
}

// The order matters: visuals and mesh before anything measured from them, the path checks before
// any lane is read, the lane tables before the cars are placed.
void raceLoadWorld(uint8_t track, uint8_t model) {
  startCountdown = 300;
  raceRunning = 0;
  viewedCar = raceOwnCar();
  lanesReady = 1;
  // An attract race keeps the running class, so the flip below alternates it between 0 and 1 from
  // one attract load to the next. For other races the setting overwrites the flipped value here.
  if (!attractMode) raceClass = raceSettings.competition;
  for (uint8_t i = 0; i < carCount; ++i) {
    const uint8_t m = carModel(model, i);
    // Model 3 gives visual 21 and set-up class 1; models 0 and 1 share class 0.
    carSlots[i].carObject->visual = 7 * m;
    carSlots[i].setupClass = m / 2;
  }
  raceClass = (raceClass + 1) % 2;
  difficulty = raceSettings.opponentSkill == 0 ? 1.2f : raceSettings.opponentSkill == 1 ? 0.6f : 0.0f;
  if (carCount > 0)
    std::snprintf(carSlots[0].driverName, sizeof carSlots[0].driverName, "%s", raceSettings.playerName);
  visFlush();
  const uint16_t visualsLoaded = visLoadVBL(kVisualLists[raceConditions & 3]);

  if (track >= kTracks) SYS_FatalError("Bad track %d: no such track", track);
  const TrackEntry& t = kTrackTable[track];
  MESH_Load(t.mesh, t.textures, 0);
  if (t.spread >= 0) laneSpread = static_cast<uint8_t>(t.spread);
  laneLookAhead = t.lookAhead;
  speedFactorBase = t.speedBase;
  checkPaths(t.mesh);
  visBuildMatLists(visualsLoaded);

  // Only this track has its placements turned into objects. They have no update routine, so their
  // matrix is built once here, and they alternate between two visuals.
  if (track == 2) {
    for (uint32_t k = 0; k < meshSections.header->placementCount; ++k) {
      const MeshPlacement& p = meshSections.placements[k];
      WorldObject* o = OBJ_Alloc();
      if (!o) SYS_FatalError("Failed to allocate an object");
      o->draw = visDrawObject;
      o->update = nullptr;
      o->position = {p.x, p.y, p.z};
      o->angles[ANGLE_YR] = p.heading;
      o->angles[ANGLE_XR] = p.pitch;
      o->angles[ANGLE_ZR] = p.roll;
      o->alive = 1;
      o->visible = 1;
      o->transparent = 0;
      o->visual = kPlacementVisual + (k & 1);
      visMatrixFromAngles(o->matrix, o->position, o->angles);
    }
  }
  bkdCreate();

  for (uint32_t i = 0; i < meshSections.header->pathCount; ++i)
    LOG_Printf("obj %u: %s (%u)", i, meshSections.paths[i].name, meshSections.paths[i].pointCount);
  for (uint8_t lane = 0; lane < kLaneSlots; ++lane) {
    const int32_t p = raceFindPath(laneNames[lane]);
    LOG_Printf("lanebase %d = %d", lane, p);
    laneSlots[lane] = p;
  }
  // A second pass, so that the middle lane's slot is already filled whichever lane is missing;
  // checkPaths has made sure it exists. One missing lane of any kind turns the pit stops off.
  for (uint8_t lane = 0; lane < kLaneSlots; ++lane) {
    if (laneSlots[lane] >= 0) continue;
    lanesReady = 0;
    laneSlots[lane] = laneSlots[kLaneMiddle];
  }
  navCount = static_cast<uint16_t>(pathAt(laneSlots[0]).pointCount);

  const int32_t camlane = markerPath("camlane");
  camlaneFirst = camlane >= 0 ? pathAt(camlane).firstPoint : 0;
  camlaneCount = camlane >= 0 ? pathAt(camlane).pointCount : 0;

  // Frees what an earlier load left; on a null pointer free does nothing. The size comes from
  // navCount, so that must be set first.
  for (LaneNode*& table : laneTables) {
    std::free(table);
    table = static_cast<LaneNode*>(std::calloc(navCount, sizeof(LaneNode)));
    if (!table) SYS_FatalError("Failed to allocate the lane tables");
    LOG_Printf("lane alloc: %x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(table)));
  }

  for (uint32_t n = 0; n < navCount; ++n) {
    const MeshPathPoint& mid = lanePoint(kLaneMiddle, n);
    for (uint8_t lane : {uint8_t{0}, uint8_t{2}}) {
      // A lane standing in as the middle lane has no offset to scale.
      if (laneSlots[lane] == laneSlots[kLaneMiddle]) continue;
      MeshPathPoint& p = mutablePoint(lane, n);
      // Scales the outer lane's offset from the middle. With the middle at 10 and the lane at 14,
      // a spread of 1 keeps 14 and a spread of 0 gives 10, which lays the lanes on top of each
      // other. This must precede the two computations below, which measure these points.
      p.x = mid.x + (p.x - mid.x) * static_cast<float>(laneSpread);
      p.z = mid.z + (p.z - mid.z) * static_cast<float>(laneSpread);
    }
  }
  // Must run before the speed factors, whose last step copies the finished middle records to lanes
  // 3 to 5.
  computePreferences();
  raceComputeSpeedFactors(speedFactorBase);

  if (lanesReady) {
    const int32_t chance1 = pitMarker("PITCHANCE1");
    const int32_t chance2 = pitMarker("PITCHANCE2");
    const int32_t end = pitMarker("PITEND");
    const int32_t entry = pitMarker("PITENTRY");
    raceFindPath("PITRADIUS");
    int32_t bays[kPitBayPaths];
    char bayName[] = "PITBAY1";
    for (int b = 0; b < kPitBayPaths; ++b) {
      // Replaces the last character before the terminator, giving PITBAY1, PITBAY2 and so on. It
      // works for single digits only.
      bayName[sizeof bayName - 2] = static_cast<char>('1' + b);
      bays[b] = pitMarker(bayName);
    }
    // Tested again because any pitMarker call above may have cleared it; past this point every
    // index is known to be valid.
    if (lanesReady) {
      const MeshPathPoint& c1 = firstPointOf(chance1);
      const MeshPathPoint& c2 = firstPointOf(chance2);
      const MeshPathPoint& e = firstPointOf(end);
      pitChanceStartNode = laneNearestNode(c1.x, c1.z, kLanePit);
      pitChanceEndNode = laneNearestNode(c2.x, c2.z, kLanePit);
      pitEndNode = laneNearestNode(e.x, e.z, kLanePit);
      pitEntryPoint = pathAt(entry).firstPoint;
      for (int b = 0; b < kPitBayPaths; ++b) pitBayPoints[b] = pathAt(bays[b]).firstPoint;
    }
  }
  pitEntryRadius = 20.0f;
  // markerPath cannot give -1 here, as checkPaths has refused tracks without a start point for
  // each car.
  for (uint8_t i = 0; i < carCount; ++i) startPoints[i] = pathAt(markerPath(startPathName(i).c_str())).firstPoint;

  const int32_t cones = markerPath("cone48");
  coneFirst = cones >= 0 ? pathAt(cones).firstPoint : 0;
  coneCount = cones >= 0 ? pathAt(cones).pointCount : 0;

  for (uint8_t i = 0; i < carCount; ++i) {
    LOG_Printf("Initialising car %d..", i);
    CarSlot& s = carSlots[i];
    WorldObject* car = s.carObject;
    s.bestLap = 0;  // Kept: cleared per load, not per reset.
    s.recordKind = kRecordCar;
    s.carLight = nullptr;
    Vehicle& v = simVehicle(car);
    v.flags = kDriveFlags[raceSettings.driveLayout < 3 ? raceSettings.driveLayout : 0];
    v.drawFlags = 0;
    const auto visual = static_cast<uint16_t>(car->visual);
    // The extents come from the car's visual, so its number must be set and the visual list loaded
    // by now.
    s.halfWidth = geoExtentX(visual);
    s.halfLength = geoExtentZ(visual);
    s.halfHeight = geoExtentY(visual);
    simCreateCar(car, i, 0, 1);
    carSetBumperCallbacks(car);
    simPlaceCar(car);
    carPlaceOnGrid(i, -1);
  }
  raceReset();
  defaultFov = raceSettings.focalLength == 1 ? 0x4800 : 0x3800;
  setMainCameraByType();
}

// A negative node puts the car on its own start point; any other is wrapped and taken on the lane
// the car is in. The lane is read here and for the heading before it is reset below.
void carPlaceOnGrid(uint8_t i, int32_t node) {
  CarSlot& s = carSlots[i];
  WorldObject* car = s.carObject;
  float x, z;
  uint16_t startNode;
  if (node < 0) {
    const MeshPathPoint& p = meshSections.pathPoints[startPoints[i]];
    x = p.x;
    z = p.z;
    startNode = laneNearestNode(x, z, kLaneMiddle);
  } else {
    startNode = static_cast<uint16_t>(node % navCount);
    const MeshPathPoint& p = lanePoint(s.currentLane % kLaneSlots, startNode);
    x = p.x;
    z = p.z;
  }
  car->position.x = x;
  car->position.z = z;
  simLiftCar(car);
  // Mended: a car that was in the pit lanes heads along the middle lane, not toward a pit
  // point three nodes on.
  uint8_t headingLane = s.currentLane % kLaneSlots;
  if (headingLane == kLanePit || headingLane == kLanePitWay) headingLane = kLaneMiddle;
  s.laneBlend = 0;
  // Even cars start on lane 0 and odd ones on lane 2.
  s.currentLane = s.previousLane = (i % 2 == 0) ? 0 : 2;
  car->position.y = trkHeightAt(x, 10.0f, z) + 1.0f;
  car->velocity = {0, 0, 0};
  Vehicle& v = simVehicle(car);
  v.spinAngles[0] = v.spinAngles[1] = v.spinAngles[2] = 0;
  v.engineSpeed = 0;
  v.gear = 2;
  // The car faces the point three nodes on. On a lap of 100 nodes a car at node 98 faces node 1
  // and has its counted node, five on, at 3.
  const MeshPathPoint& ahead = lanePoint(headingLane, (startNode + 3u) % navCount);
  car->angles[ANGLE_YR] = mathHeading(x, z, ahead.x, ahead.z);
  car->angles[ANGLE_XR] = car->angles[ANGLE_ZR] = 0;
  s.countedNode = static_cast<uint16_t>((startNode + 5u) % navCount);
  s.currentNode = startNode;
  s.finishPlace = 0;
  s.splitMark = 0;
  s.spin = 0;
  s.bumperMask = 0xFFFF;
  s.tyreWear = 0;
  s.rearBumper = s.frontBumper = 0;
  s.laneMode = s.pitStep = 0;
  s.steerCommand = 0;
  s.speedCap = 0;
  s.speed = 0;
  visMatrixFromAngles(car->matrix, car->position, car->angles);
}

// Restarts the race on the loaded track; best laps survive it.
void raceReset() {
  for (uint8_t i = 0; i < carCount; ++i) {
    carPlaceOnGrid(i, -1);
    CarSlot& s = carSlots[i];
    s.lapTime = s.totalTime = 0;
    s.finishPlace = 0;
    // A car whose counted node has already wrapped past the line starts in lap 1, the others in
    // lap 0, so the progress keys rank the grid properly. With 100 nodes, start node 97 counts as
    // node 2 in lap 1 and ranks ahead of start node 90, which counts as node 95 in lap 0.
    s.lapCount = s.countedNode <= navCount / 2 ? 1 : 0;
    giveDriver(i);
  }
  startCountdown = 300;
  raceOver = 0;
  finishOrder = 0;
  // raceUpdateTimes counts nothing while this is 0.
  raceRunning = 0;
  while (debrisCount > 0) {
    // Lowered first, so that it indexes the last used entry.
    --debrisCount;
    WorldObject* o = debrisSlots[debrisCount].carObject;
    LOG_Printf("dealloc debris %d %x", debrisCount, static_cast<unsigned>(reinterpret_cast<uintptr_t>(o)));
    if (o) OBJ_Free(o);
    debrisSlots[debrisCount].carObject = nullptr;
  }
  // A first point of 0 stands for no cones. Otherwise each reset lays one at every point of the
  // path, after the old debris is gone.
  if (coneFirst != 0)
    for (uint32_t p = coneFirst; p < coneFirst + coneCount; ++p) debAddCone(p);
  setMainCameraByType();
}

void raceReleaseWorld() {
  // Goes over all slots, not just carCount, so a light held by a slot outside the present field is
  // released too.
  for (CarSlot& s : carSlots)
    if (s.carLight) carLightRelease(&s);
  for (LaneNode*& table : laneTables) {
    std::free(table);
    // The null pointer makes raceRecSpeed do nothing between races and keeps the next load from
    // freeing the table twice.
    table = nullptr;
  }
}
