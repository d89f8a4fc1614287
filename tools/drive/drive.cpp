/*
 * Runs the game's car simulation without a display and measures what the cars do: lap times, gear
 * shifts, corner speeds, wall hits, acceleration and braking. A World starts the platform and
 * loads one mesh into the global meshSections; the run functions then copy a path out of it as a
 * lane, put cars on it and step them tick by tick. In the driven runs a car's nearest lane node
 * feeds the controller, whose command goes into the car's slot or the control state before the
 * step. Object pool, car slots, collision handler and mesh are globals, so runs cannot overlap,
 * and starting one ends the previous one's cars.
 */
#include "drive.h"

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "console/ctrlpanel.h"
#include "core/input.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/update.h"
#include "d3dwriter.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "race/cameras.h"
#include "race/geometry.h"
#include "race/world.h"
#include "sim/collision.h"
#include "sim/contact.h"
#include "sim/setup.h"
#include "sim/simstep.h"
#include "sim/vehicle.h"
#include "visual/d3dmesh.h"
#include "visual/trackmesh.h"
#include "visual/visual.h"
#include "visual/zones.h"

namespace drive {

// Reset at the start of run() and filled only there; runEightAndHash adds its step time to a local
// instead.
Timing lastTiming;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kLatGrip = 0.23f;   // share of gravity the profile asks of the tyres sideways
constexpr float kBrakeGrip = 0.35f; // and in braking, with the brake ramp's slow start
// The profile's ceiling, in units a tick. straightNode compares against it with >=, so a node that
// neither a bend nor braking limits must hold exactly this value.
constexpr float kProfileTop = 3.0f;
constexpr float kKeyboardMargin = 0.9f;
constexpr float kSteerDamping = 4.0f;
// Within this of its lane a car is back on it: half the spacing of neighbouring lanes.
constexpr float kOnLane = 3.0f;
constexpr float kSpinSlip = 0.5f;  // driven treads this much faster than the ground: lift

// Backing store for the global laneTables, which hold raw pointers into these vectors. Whatever
// resizes a vector has to set its pointer again, as setLanes does.
std::vector<LaneNode> laneStore[kLaneSlots];

float dist2(float ax, float az, float bx, float bz) { return (ax - bx) * (ax - bx) + (az - bz) * (az - bz); }

// A quad whose outline passes the mesh test's inside rule for its normal.
MeshFace quad(D3dModel& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n, uint8_t surface) {
  // Indices count from the model's present vertex total, so quads can be added one after another
  // to the same model. Four new vertices are made for each quad, because neighbours may need
  // different normals.
  const auto base = static_cast<uint32_t>(m.vertices.size());
  for (const Vec3& p : {a, b, c, d}) m.vertices.push_back({p, n});
  MeshFace f{};
  f.flags = kFaceQuad;
  f.surface = surface;
  f.normal = n;
  // Outline 0-1-3-2: a, b, d, c. Check the turn of the first edge against the normal.
  const Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
  // The cross product of the edges a-b and a-c. For the flat plane's road, e1 = (0, 0, 16) and e2
  // = (40, 0, 0) give (0, 640, 0), which agrees with the normal (0, 1, 0), so the order stays. For
  // its left wall the product is (-19.2, 0, 0) against the normal (1, 0, 0), so b and c change
  // places and the outline turns the other way.
  const Vec3 x{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
  const bool forward = x.x * n.x + x.y * n.y + x.z * n.z >= 0;
  if (forward) {
    f.corners[0] = base, f.corners[1] = base + 1, f.corners[2] = base + 2, f.corners[3] = base + 3;
  } else {
    f.corners[0] = base, f.corners[1] = base + 2, f.corners[2] = base + 1, f.corners[3] = base + 3;
  }
  return f;
}

// What one car carries from tick to tick during a run. The node and the last heading error feed
// the controller; the rest is bookkeeping that track() turns into the report. The car itself
// belongs to the object pool, so the pointer is good only until the next startCars.
struct CarRun {
  WorldObject* car = nullptr;
  uint32_t node = 0;
  uint32_t lastNode = 0;
  // Passes over the start of the lane so far. 0 means the car is still on its way to the line from
  // its start place; 1 is the first timed lap, 2 the flying lap.
  int crossings = 0;
  uint32_t lapStart = 0;
  uint8_t lastGear = 0;
  uint32_t lapDown = 0;
  bool brakedRecently = false;
  // Ticks since the brakes were last on. It starts well above the 200 that track() accepts, so a
  // corner met before any braking is not reported as braked.
  uint32_t brakeAge = 1000;
  CarReport report;
  double speedSum = 0, flyingSum = 0;
  uint32_t speedTicks = 0, flyingTicks = 0;
  size_t nextCorner = 0;
  std::vector<float> nodeSpeed;  // the car's speed at each node, as last passed
  int32_t lastDiff = 0;          // the controller's last heading error
};

// Slots past the end of the hit table count as no hits instead of reading outside it.
uint32_t wallHitsOf(uint8_t slot) { return slot < kMaxCars ? simProbeWallHits[slot] : 0; }

// Moves the car's node to the nearest one in a window from 3 behind to 12 ahead of the last. The
// window keeps the car from jumping to another stretch of road that passes close by, but it has to
// be called often enough that the car covers no more than 12 nodes in between. With a position
// that is not a number no distance compares as smaller, and the node stays as it was.
void nearestNode(const Lane& lane, CarRun& r) {
  const WorldObject* c = r.car;
  const uint32_t n = lane.size();
  uint32_t best = r.node;
  float bestD = INFINITY;
  for (int k = -3; k <= 12; ++k) {
    // The lane is a ring. Adding the node count before the cast keeps a negative k from going
    // below zero: with 100 nodes, node 1 and k = -3 the sum is 1 + 100 + 97 = 198, which wraps to
    // node 98. This needs at least 3 nodes; laneOf accepts no lane under 8.
    const uint32_t i = (r.node + n + static_cast<uint32_t>(k + static_cast<int>(n))) % n;
    const float d = dist2(c->position.x, c->position.z, lane.x[i], lane.z[i]);
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  r.node = best;
}

// Corners of the profile: nodes at a local minimum whose profile lies 0.3 below the approach.
struct Corner {
  uint32_t node;
  float profile, approach;
};
// The result is in rising node order, which track() relies on when it walks through the corners
// with a single index.
std::vector<Corner> cornersOf(const Lane& lane) {
  std::vector<Corner> out;
  const uint32_t n = lane.size();
  for (uint32_t i = 0; i < n; ++i) {
    const float p = lane.profile[i];
    bool minimum = true;
    for (int k = -8; k <= 8 && minimum; ++k) {
      const float q = lane.profile[(i + n + static_cast<uint32_t>(k + static_cast<int>(n))) % n];
      // Of equal minima within 8 nodes of each other only the first counts, so a bend with a flat
      // bottom gives one corner and not several.
      if (q < p || (q == p && k < 0)) minimum = false;
    }
    if (!minimum) continue;
    float approach = 0;
    // The approach is the highest profile speed in the 30 nodes before the corner. With a profile
    // of 1.2 and an approach of 1.4 the drop is 0.2 and the node is left out; an approach of 1.6
    // makes it a corner.
    for (uint32_t k = 1; k <= 30; ++k) approach = std::max(approach, lane.profile[(i + n - k) % n]);
    if (approach - p >= 0.3f) out.push_back({i, p, approach});
  }
  return out;
}

// Fills the lane's target speeds in two stages: first a limit for each node from how sharply the
// lane bends there, then a backward sweep that lowers nodes from which the next one's speed could
// not be reached by braking. Gravity comes in units per tick squared, so the speeds are units a
// tick.
void buildProfile(Lane& lane, float gravity) {
  const uint32_t n = lane.size();
  lane.profile.assign(n, kProfileTop);
  for (uint32_t i = 0; i < n; ++i) {
    // Headings are taken over 3 nodes either side, so that small kinks between neighbouring points
    // do not read as sharp bends.
    const uint32_t a = (i + n - 3) % n, b = (i + 3) % n;
    const float h1 = static_cast<float>(mathHeading(lane.x[a], lane.z[a], lane.x[i], lane.z[i]));
    const float h2 = static_cast<float>(mathHeading(lane.x[i], lane.z[i], lane.x[b], lane.z[b]));
    const float turn = std::fabs(static_cast<float>(mathAngleDiff(static_cast<int32_t>(h1), static_cast<int32_t>(h2)))) *
                       2 * kPi / 65536;
    const float len = std::sqrt(dist2(lane.x[a], lane.z[a], lane.x[b], lane.z[b]));
    // A nearly straight piece keeps the ceiling; this also keeps the division below away from
    // zero.
    if (turn > 1e-4f) {
      const float radius = len / turn;
      lane.profile[i] = std::min(kProfileTop, std::sqrt(kLatGrip * gravity * radius));
    }
  }
  // Braking: a node's speed can be no more than what the brakes take down to the next one's.
  for (int pass = 0; pass < 2; ++pass)
    for (uint32_t k = 0; k < n; ++k) {
      // Walks backwards because each limit depends on the node after it. The first pass starts at
      // the last node, whose successor, node 0, has not been lowered by braking yet; the second
      // pass carries that limit across the join of the ring.
      const uint32_t i = (n - 1 - k), j = (i + 1) % n;
      const float ds = std::sqrt(dist2(lane.x[i], lane.z[i], lane.x[j], lane.z[j]));
      // From v² = u² + 2as: with gravity 0.0312, 8 units to the next node and 1.0 allowed there,
      // the limit here is sqrt(1 + 2 x 0.35 x 0.0312 x 8), about 1.08.
      const float limit = std::sqrt(lane.profile[j] * lane.profile[j] + 2 * kBrakeGrip * gravity * ds);
      lane.profile[i] = std::min(lane.profile[i], limit);
    }
}

// Puts a car down at rest at a point and heading, and brings everything derived from its position
// into line with it. It is also used on a car that has already been placed, so each remembered
// world position is written again here; one left over would still describe the old place.
void placeCar(WorldObject* car, const Vec3& at, uint16_t heading) {
  car->position = at;
  simLiftCar(car);
  car->position.y = trkHeightAt(at.x, 10.0f, at.z) + 1.0f;
  car->velocity = {0, 0, 0};
  car->angles[ANGLE_YR] = heading;
  car->angles[ANGLE_XR] = car->angles[ANGLE_ZR] = 0;
  // The matrix is built from position and angles, so it must be redone after either changes and
  // before anything below uses it. That is why it is computed again after the final drop in
  // height.
  visMatrixFromAngles(car->matrix, car->position, car->angles);
  simLiftCar(car);  // settles the wheels and probes at the new heading
  car->position.y -= 2.0f;
  visMatrixFromAngles(car->matrix, car->position, car->angles);
  simBuildHull(car);
  // The probes' trail points start at where the probes are now, not at where the car stood before.
  Vehicle& v = simVehicle(car);
  for (int i = 0; i < kBodyProbes; ++i)
    MAT_Transform(car->matrix, probeTable[i].x, probeTable[i].y, probeTable[i].z, v.probeTrail[i].x,
                  v.probeTrail[i].y, v.probeTrail[i].z);
  for (Wheel& w : v.wheels) {
    MAT_Transform(car->matrix, w.mountPoint.x, w.mountPoint.y, w.mountPoint.z, w.mountWorld.x, w.mountWorld.y,
                  w.mountWorld.z);
    // The last contact lies the rest length below the mount, measured down the car's own up axis,
    // which is row 1 of the matrix. On a level car that row is (0, 1, 0), so only y changes.
    w.lastContact = {w.mountWorld.x - car->matrix.m[1][0] * w.restLength,
                     w.mountWorld.y - car->matrix.m[1][1] * w.restLength,
                     w.mountWorld.z - car->matrix.m[1][2] * w.restLength};
  }
  v.engineSpeed = 0;
  // Forward gears start at 2 here; formatReport subtracts 1 to print this one as gear 1.
  v.gear = 2;
}

// Takes an object from the pool and ties it to car slot i. The slot is cleared and linked to the
// vehicle before simCreateCar runs, and the setup record is applied after it.
WorldObject* makeCar(uint8_t i, int record, bool human) {
  WorldObject* o = OBJ_Alloc();
  if (!o) return nullptr;
  o->visual = 0;
  o->visible = 1;
  o->alive = 1;
  CarSlot& s = carSlots[i];
  std::memset(&s, 0, sizeof s);
  s.slotIndex = i;
  s.carObject = o;
  s.recordKind = kRecordCar;
  s.isComputer = human ? 0 : 1;
  s.slipstreamFactor = 1.0f;
  s.bumperMask = 0xFFFF;
  Vehicle& v = simVehicle(o);
  v.slot = &s;
  v.flags = kCarRearDrive;
  simCreateCar(o, i, 0, 0);
  sedApplySetup(o, static_cast<uint32_t>(record));
  // The sign decides who drives: run() gives 0 and above to humanControls through control state 0,
  // while a negative value takes its commands from the car slot.
  v.controllerSlot = static_cast<int8_t>(human ? 0 : -1);
  return o;
}

// Gives every lane slot the same plain node table, as long as the lane being driven. The pointers
// are taken after the assign, since that may move the storage. The count goes into 16 bits, so a
// lane has to stay below 65536 nodes.
void setLanes(uint32_t nodes) {
  for (int l = 0; l < kLaneSlots; ++l) {
    laneStore[l].assign(nodes, LaneNode{{1, 1, 1}, 100.0f});
    laneTables[l] = laneStore[l].data();
  }
  navCount = static_cast<uint16_t>(nodes);
}

// Infinite values count as well as NaN. Only position, velocity, engine and drive speed and two
// values of each wheel are looked at, so a bad value elsewhere shows up once it reaches one of
// these.
bool anyNan(const WorldObject* c) {
  const Vehicle& v = simVehicle(const_cast<WorldObject*>(c));
  const float vals[] = {c->position.x, c->position.y, c->position.z, c->velocity.x, c->velocity.y, c->velocity.z,
                        v.engineSpeed, v.driveSpeed};
  for (float f : vals)
    if (!std::isfinite(f)) return true;
  for (const Wheel& w : v.wheels)
    if (!std::isfinite(w.spinRate) || !std::isfinite(w.compression)) return true;
  return false;
}

int roadWheels(const Vehicle& v) {
  int n = 0;
  for (const Wheel& w : v.wheels)
    if ((w.state & kWheelGround) && w.surface == 0) ++n;
  return n;
}

// How much faster the driven wheels' treads run than the ground under them, units a tick.
float drivenSlip(const Vehicle& v) {
  // Wheels 0 and 1 are the front pair. A car with neither drive flag is treated as rear driven.
  const bool front = v.flags & kCarFrontDrive, rear = v.flags & kCarRearDrive;
  float slip = 0;
  int count = 0;
  for (int i = 0; i < kWheels; ++i)
    if ((i < 2 && front) || (i >= 2 && (rear || !front))) {
      const Wheel& w = v.wheels[i];
      // The spin rate is in 65536ths of a turn per tick. A rate of 6553.6 on a radius of 0.3 is a
      // tenth of a turn, so the tread runs about 0.19 units a tick, from which the ground speed is
      // taken off.
      slip += w.spinRate * w.radius * (2 * kPi / 65536.0f) - w.groundSpeed;
      ++count;
    }
  return count ? slip / static_cast<float>(count) : 0.0f;
}

// The controller: steering to a look-ahead point of the lane, the speed from its profile.
struct Command {
  int32_t steerCommand;
  float speedCap;
};
// Call it once a tick for each car: it stores the heading error for the damping term, and a second
// call in the same tick would find no change. An angle other than INT32_MIN keeps the wheels
// straight; only whether it is given matters here, not its size. The lane's profile must be
// filled.
Command control(const Lane& lane, CarRun& r, int32_t forcedAngle) {
  const WorldObject* c = r.car;
  const Vehicle& v = simVehicle(const_cast<WorldObject*>(c));
  const float speed = v.slot->speed;
  const uint32_t n = lane.size();
  // The aim point moves out with speed, so that a fast car does not weave: 2 nodes ahead at rest,
  // 6 at a speed of 1.5.
  const auto ahead = static_cast<uint32_t>(2.0f + speed * 3.0f);
  const uint32_t t = (r.node + ahead) % n;
  int32_t diff;
  if (forcedAngle != INT32_MIN) {
    diff = 0;
  } else {
    const uint16_t want = mathHeading(c->position.x, c->position.z, lane.x[t], lane.z[t]);
    diff = mathAngleDiff(c->angles[ANGLE_YR], want);
  }
  // Proportional to the heading error, damped by its change since the last tick.
  const float wheelAngle = static_cast<float>(diff) + kSteerDamping * static_cast<float>(diff - r.lastDiff);
  r.lastDiff = diff;
  // At least 1, so that a steering limit of zero does not divide by zero.
  const float maxAngle = std::max(1.0f, static_cast<float>(v.steerAngleMax));
  float turn = wheelAngle / maxAngle;
  turn = std::clamp(turn, -1.0f, 1.0f);
  float cap = kProfileTop;
  // The cap is the lowest profile speed from the current node up to look + 1 nodes on. At a speed
  // of 1.5 that covers the current node and the next 4, so the car starts to slow before the node
  // that asks for it.
  const auto look = static_cast<uint32_t>(speed * 2.0f);
  for (uint32_t k = 0; k <= look + 1; ++k) cap = std::min(cap, lane.profile[(r.node + k) % n]);
  // The computer driver has full throttle or none: a driver lifts while the driven wheels spin
  // well beyond the road speed. Kept on, the driveline follows the spinning wheels, the gearbox
  // climbs to top gear at a crawl and the revs settle in the band that never shifts down, so a
  // car that left the road at low speed never gets going again.
  if (v.controllerSlot < 0 && drivenSlip(v) > kSpinSlip) cap = std::min(cap, speed - 0.02f);
  // Full lock is 16384 either way. A wanted angle of 2048 with a limit of 8192 is a quarter of it,
  // 4096.
  return {static_cast<int32_t>(turn * 16384.0f), cap};
}

// Turns the same command into what a keyboard can do: left, right or centred, and throttle or
// brake. It writes control state 0, so only one car in a run can be driven this way.
void humanControls(const Command& cmd, const CarRun& r) {
  ControlState& cs = ControlStates[0];
  const Vehicle& v = simVehicle(r.car);
  // The steering value that gives the wanted turn; the keys move it by steerRate x 128 a tick
  // and centring drops it to 0 at once, so the keys alternate around it.
  const float turn = static_cast<float>(cmd.steerCommand) / 16384.0f;
  // The factor grows with speed, so the same turn needs a larger steering value on a fast car; the
  // clamp keeps it within the axis.
  const float want = std::clamp(turn * (128 + v.steerSpeedFactor * v.slot->speed), -128.0f, 128.0f);
  const float have = static_cast<float>(v.steer);
  const float step = v.steerRate * 128;
  // Less than half a key step is nearer to zero than to one step, so the keys are let go. With a
  // rate of 0.25 a step is 32: a wanted value of 10 centres, while 40 presses right at 32 and left
  // once the value has reached 64.
  if (std::fabs(want) < step * 0.5f) cs.axes[0] = 0x80;
  else cs.axes[0] = want > have ? 0xFF : 0x00;
  // The keys steer coarsely, so a driver on them keeps a margin below the profile.
  cs.axes[1] = v.slot->speed > cmd.speedCap * kKeyboardMargin ? 0xFF : 0x00;
  cs.bits = 0;
}

// Takes the measurements for one car after a step, and moves its lane node on for the next call of
// control(). The node stays at the start node during the hold.
void track(CarRun& r, const Lane& lane, const std::vector<Corner>& corners, uint32_t tick, int laps) {
  WorldObject* c = r.car;
  Vehicle& v = simVehicle(c);
  CarReport& rep = r.report;
  ++rep.ticks;
  if (anyNan(c)) rep.nan = true;
  // Once a value has gone bad the report is frozen, apart from the tick count. run() treats such a
  // car as finished.
  if (rep.nan) return;
  // The y part of the car's up axis: below 0.5 the car leans more than 60 degrees.
  if (c->matrix.m[1][1] < 0.5f) rep.rollover = true;
  int32_t zx, zy, zz;
  if (MESH_ZoneOfPoint(c->position.x, c->position.y, c->position.z, zx, zy, zz) < 0 ||
      c->position.y < meshSections.header->worldMinY - 20)
    rep.leftGrid = true;
  // The hold before the start is left out of everything below, but turning over or leaving the
  // grid is noticed during it too.
  if (tick < kHoldTicks) return;
  const float speed = v.slot->speed;
  if (roadWheels(v) < 2) ++rep.offRoadTicks;
  rep.topSpeed = std::max(rep.topSpeed, speed);
  if (v.gear != r.lastGear) {
    // Only shifts among the forward gears count; moving up into gear 2 from below is not an
    // up-shift.
    if (v.gear > r.lastGear && r.lastGear >= 2) {
      ++rep.upShifts;
      if (r.crossings <= 1) ++rep.firstLapUpShifts;
    }
    if (v.gear < r.lastGear && v.gear >= 2) {
      ++rep.downShifts;
      ++r.lapDown;
    }
    if (v.gear >= 2 && std::find(rep.gearsUsed.begin(), rep.gearsUsed.end(), v.gear) == rep.gearsUsed.end())
      rep.gearsUsed.push_back(v.gear);
    r.lastGear = v.gear;
  }
  r.lastNode = r.node;
  nearestNode(lane, r);
  const uint32_t n = lane.size();
  // A lap ends when the node goes from the last quarter of the lane to the first. Node 0 itself
  // may be skipped between two ticks, so testing for it would miss laps.
  if (r.lastNode > n * 3 / 4 && r.node < n / 4) {
    // The first pass only starts the clock, as the car came from its start place and not from a
    // full lap. Passes at ticks 300 and 1200 give one lap of 900 ticks.
    if (r.crossings >= 1) {
      rep.lapTicks.push_back(tick - r.lapStart);
      rep.lapDownShifts.push_back(r.lapDown);
    }
    r.lapDown = 0;
    ++r.crossings;
    r.lapStart = tick;
    r.nextCorner = 0;
  }
  if (r.nodeSpeed.size() != n) r.nodeSpeed.assign(n, 0.0f);
  // Only the node the car is at is written. A node that was skipped keeps its speed from the lap
  // before, or 0.
  r.nodeSpeed[r.node] = speed;
  if (r.crossings >= 1 && r.crossings <= laps) {
    r.speedSum += speed;
    ++r.speedTicks;
    // The second timed lap is the flying one, as the first still includes getting up to speed.
    if (r.crossings == 2) {
      r.flyingSum += speed;
      ++r.flyingTicks;
    }
  }
  // Braking on the approach: the car's brakes went on within the last 200 ticks.
  if (v.wheels[0].brake > 0.05f) r.brakeAge = 0;
  else ++r.brakeAge;
  if (r.crossings >= 1 && r.crossings <= laps && r.nextCorner < corners.size() && r.node == corners[r.nextCorner].node) {
    const Corner& k = corners[r.nextCorner];
    float carApproach = 0;
    // The car's own approach speed over the same 30 nodes that cornersOf uses for the profile, so
    // the two can be compared.
    for (uint32_t b = 1; b <= 30; ++b) carApproach = std::max(carApproach, r.nodeSpeed[(k.node + n - b) % n]);
    rep.corners.push_back({k.node, k.profile, k.approach, carApproach, speed, r.brakeAge < 200});
    ++r.nextCorner;
  }
  while (r.nextCorner < corners.size() && corners[r.nextCorner].node + 4 < r.node) ++r.nextCorner;
}

// Makes the simulation ready for a new run and puts the cars on their start points. The pool and
// the collision handler are renewed, which makes cars and references from an earlier run invalid.
// With keepPool the pool and the car slots are left as the caller prepared them. The profile is
// not needed yet, and cannot be built before this, as the callers take gravity from the first car.
std::vector<CarRun> startCars(const RunOptions& o, const Lane& lane, bool keepPool = false) {
  if (!keepPool) {
    OBJ_ResetPool();
    OBJ_InitFreeList();
  }
  vehicleHandler = nullptr;
  colRelease();
  simInitialize();
  colInitialize(128);
  if (!keepPool) std::memset(carSlots, 0, sizeof carSlots);
  raceRunning = 0;
  carCount = static_cast<uint8_t>(o.cars);
  viewedCar = 0;
  mainCamera = RaceCamera{};
  mainCamera.mode = 1;
  setLanes(lane.size());
  std::memset(simProbeWallHits, 0, sizeof simProbeWallHits);
  std::memset(ControlStates, 0, sizeof ControlStates);
  // The axes rest at 0x80. The zeroes left by the memset would mean full left and full throttle.
  ControlStates[0].axes[0] = ControlStates[0].axes[1] = 0x80;
  std::vector<CarRun> runs(static_cast<size_t>(o.cars));
  for (int i = 0; i < o.cars; ++i) {
    CarRun& r = runs[static_cast<size_t>(i)];
    r.car = makeCar(static_cast<uint8_t>(i), o.record, o.human && i == 0);
    char name[24];
    std::snprintf(name, sizeof name, "STARTPNT%d", i + 1);
    // Where the mesh has no start point of that name, the car starts on the lane's first node.
    // Several such cars would stand on the same spot.
    Vec3 at{lane.x[0], lane.y[0], lane.z[0]};
    for (uint32_t p = 0; p < meshSections.header->pathCount; ++p)
      if (!std::strcmp(meshSections.paths[p].name, name) && meshSections.paths[p].pointCount) {
        const MeshPathPoint& q = meshSections.pathPoints[meshSections.paths[p].firstPoint];
        at = {q.x, q.y, q.z};
      }
    // The start node: the lane node nearest the start point.
    uint32_t best = 0;
    float bestD = INFINITY;
    for (uint32_t k = 0; k < lane.size(); ++k) {
      const float d = dist2(at.x, at.z, lane.x[k], lane.z[k]);
      if (d < bestD) bestD = d, best = k;
    }
    // The heading is taken towards a node 3 further on, as the nearest node may lie beside the car
    // or behind it.
    const uint32_t t = (best + 3) % lane.size();
    placeCar(r.car, at, mathHeading(at.x, at.z, lane.x[t], lane.z[t]));
    r.node = best;
    CarSlot& s = carSlots[i];
    s.currentLane = 1;
    s.currentNode = static_cast<uint16_t>(best);
    // Taken from the placed car, so that the first tracked tick does not count as a shift.
    r.lastGear = simVehicle(r.car).gear;
  }
  return runs;
}

// This thread's processor time, so that other work on the machine does not count.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// What the clock itself adds to an interval (reading it is a system call): the median of
// empty intervals, taken once.
double clockCost() {
  static const double cost = [] {
    double gaps[101];
    for (double& g : gaps) {
      const double t0 = threadSeconds();
      g = threadSeconds() - t0;
    }
    // Puts the middle one of the 101 gaps at index 50, without sorting the rest.
    std::nth_element(std::begin(gaps), gaps + 50, std::end(gaps));
    return gaps[50];
  }();
  return cost;
}

// Steps all cars and then updates the collision zones once, adding the time of both to seconds.
// Commands must be in place before the call.
void stepAll(std::vector<CarRun>& runs, double& seconds) {
  const double cost = clockCost();
  const double t0 = threadSeconds();
  for (CarRun& r : runs) simStepCar(r.car);
  colUpdateZones(collisionHandler);
  // The clock's own cost can be more than a very short step took, so the difference is kept from
  // going negative.
  seconds += std::max(0.0, threadSeconds() - t0 - cost);
}

// Turns the sums into means once the run is over. A car that did not get as far as the lap in
// question has no ticks to divide by and gets 0.
void finishReports(std::vector<CarRun>& runs) {
  for (CarRun& r : runs) {
    r.report.meanSpeed = r.speedTicks ? static_cast<float>(r.speedSum / r.speedTicks) : 0;
    r.report.flyingMean = r.flyingTicks ? static_cast<float>(r.flyingSum / r.flyingTicks) : 0;
    r.report.wallContacts = wallHitsOf(simVehicle(r.car).slot->slotIndex);
  }
}

}  // namespace

// Brings up the platform without a display, then the memory, texture and trigonometry parts, the
// object pool and the car setups. On failure it returns early with a message in error_ and ok_ not
// set; a track must still be loaded before any run.
World::World(const std::string& dataDir) {
  // A platform that an earlier user left running is closed first, so that the options below apply.
  plat::shutdown();
  plat::Options o;
  o.headless = true;
  o.dataDir = dataDir;
  if (!plat::init(o)) {
    error_ = "platform start failed";
    return;
  }
  // As the game main does: the overlay text is off, so the steps' debug lines are not formatted.
  overlayTextOn = 0;
  MEM_Init();
  timInitialize();
  TRIG_Create();
  OBJ_ResetPool();
  OBJ_InitFreeList();
  if (!sedReadFile()) {
    error_ = std::string("cannot read ") + kSetupFileName + " in " + dataDir;
    return;
  }
  ok_ = true;
}

World::~World() {
  // The collision data goes before the mesh, and both before the platform is shut down. The count
  // is raised here too, because the mesh has changed.
  colRelease();
  if (meshSections.block) MEM_Free(meshSections.block);
  meshSections = MeshSections{};
  ++meshLoadCount;
  TRIG_Destroy();
  for (auto& l : laneStore) l.clear();
  for (auto& t : laneTables) t = nullptr;
  plat::shutdown();
}

// Replaces the loaded mesh. The old one is freed before the new bytes are parsed, so after a
// failure there is no mesh at all; laneOf then finds no header and the runs return empty results.
// The count goes up in both cases, as the old mesh is gone either way.
bool World::useMesh(const std::vector<uint8_t>& bytes, const char* name) {
  colRelease();
  if (meshSections.block) MEM_Free(meshSections.block);
  meshSections = MeshSections{};
  MeshSections parsed{};
  if (MESH_ParseFile(bytes.data(), static_cast<uint32_t>(bytes.size()), name, parsed) != MeshParse::Ok) {
    error_ = std::string("bad mesh ") + name;
    ++meshLoadCount;
    return false;
  }
  meshSections = parsed;
  ++meshLoadCount;
  return true;
}

bool World::loadTrack(int track) {
  if (track < 1 || track > 5) {
    error_ = "no such track";
    return false;
  }
  char name[32];
  std::snprintf(name, sizeof name, "meshes\\track%d.d3d", track);
  plat::files::File f;
  if (!f.open(name, plat::files::Mode::Read)) {
    error_ = std::string("cannot open ") + name;
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  for (size_t got; (got = f.read(buf, sizeof buf)) > 0;) bytes.insert(bytes.end(), buf, buf + got);
  f.close();
  return useMesh(bytes, name);
}

// Builds a straight test road 40 units wide and about 4000 long, with a wall 1.2 high on either
// side, and loads it through the same writer and parser path as a mesh in memory. runFlat and
// runRandom can drive on its lane RACEPOINT2.
bool World::loadFlatPlane() {
  D3dModel m;
  constexpr float kLength = 4000, kHalf = 20, kStep = 16, kWall = 1.2f;
  constexpr float kZone = 32;
  TrackMesh& g = m.grid;
  g.version = kMeshVersion;
  g.zonesX = 2;
  g.zonesY = 1;
  // 4000 / 32 + 2 = 127 zones: one more at each end, matching the world limits of -32 and 4032.
  g.zonesZ = static_cast<uint32_t>(kLength / kZone) + 2;
  g.zoneSizeX = g.zoneSizeY = g.zoneSizeZ = kZone;
  g.worldMinX = -kZone, g.worldMaxX = kZone;
  g.worldMinY = -50, g.worldMaxY = 50;
  g.worldMinZ = -kZone, g.worldMaxZ = kLength + kZone;
  for (float z = -kZone; z < kLength + kZone; z += kStep) {
    m.faces.push_back(quad(m, {-kHalf, 0, z}, {-kHalf, 0, z + kStep}, {kHalf, 0, z}, {kHalf, 0, z + kStep}, {0, 1, 0},
                           kSurfaceRoad));
    m.faces.push_back(quad(m, {kHalf, 0, z}, {kHalf, 0, z + kStep}, {kHalf, kWall, z}, {kHalf, kWall, z + kStep},
                           {-1, 0, 0}, kSurfaceWall));
    m.faces.push_back(quad(m, {-kHalf, 0, z}, {-kHalf, 0, z + kStep}, {-kHalf, kWall, z}, {-kHalf, kWall, z + kStep},
                           {1, 0, 0}, kSurfaceWall));
  }
  m.zones.assign(static_cast<size_t>(g.zonesX) * g.zonesZ, {});
  for (uint32_t fi = 0; fi < m.faces.size(); ++fi) {
    const MeshFace& f = m.faces[fi];
    float x0 = INFINITY, x1 = -INFINITY, z0 = INFINITY, z1 = -INFINITY;
    for (int c = 0; c < 4; ++c) {
      const Vec3& p = m.vertices[f.corners[c]].position;
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), z0 = std::min(z0, p.z), z1 = std::max(z1, p.z);
    }
    for (uint32_t zz = 0; zz < g.zonesZ; ++zz)
      for (uint32_t zx = 0; zx < g.zonesX; ++zx) {
        // A face goes into each zone that it touches or comes within 4 units of, so one near a
        // border is found from both sides. The road strip from z = 16 to 32 lands in both zones
        // across, and lengthwise in the one from 0 to 32 and the one from 32 to 64: four entries.
        const float ax = g.worldMinX + zx * kZone, az = g.worldMinZ + zz * kZone;
        if (x1 + 4 >= ax && x0 - 4 <= ax + kZone && z1 + 4 >= az && z0 - 4 <= az + kZone)
          m.zones[zz * g.zonesX + zx].push_back(fi);
      }
  }
  std::vector<MeshPathPoint> lane;
  // A point every 8 units gives 500 nodes. The start at z = 20 is as far from node 2 as from node
  // 3, and the search in startCars keeps the first.
  for (float z = 0; z < kLength; z += 8) lane.push_back({0, 0, z});
  m.addPath("RACEPOINT2", lane);
  m.addPath("STARTPNT1", {{0, 0, 20}});
  return useMesh(writeD3d(m), "flat plane");
}

// Copies the path of exactly this name out of the loaded mesh, without a profile; that must be
// built or assigned before control() is used. Paths under 8 points are refused, as the node
// searches look up to 8 nodes back.
bool laneOf(const std::string& name, Lane& out) {
  out = Lane{};
  if (!meshSections.header) return false;
  for (uint32_t p = 0; p < meshSections.header->pathCount; ++p) {
    const MeshPath& path = meshSections.paths[p];
    if (name != path.name) continue;
    for (uint32_t k = 0; k < path.pointCount; ++k) {
      const MeshPathPoint& q = meshSections.pathPoints[path.firstPoint + k];
      out.x.push_back(q.x);
      out.y.push_back(q.y);
      out.z.push_back(q.z);
    }
    return out.size() >= 8;
  }
  return false;
}

// Drives the given number of laps with one or more cars and returns a report for each. It ends
// when every car has its laps or a bad value, or when the ticks run out; a car that is stuck then
// has fewer lap times. An unknown lane gives an empty result.
std::vector<CarReport> run(const RunOptions& o) {
  Lane lane;
  if (!laneOf(o.lane, lane)) return {};
  std::vector<CarRun> runs = startCars(o, lane);
  buildProfile(lane, simVehicle(runs[0].car).gravity);
  const std::vector<Corner> corners = cornersOf(lane);
  // Up to 4000 ticks a lap, and one lap extra for the way to the line: with 2 laps that is 12000
  // ticks after the hold.
  const uint32_t maxTicks = o.maxTicks ? o.maxTicks : kHoldTicks + static_cast<uint32_t>(o.laps + 1) * 4000;
  lastTiming = Timing{};
  for (uint32_t tick = 0; tick < maxTicks; ++tick) {
    if (tick == kHoldTicks) raceRunning = 1;
    bool done = true;
    for (CarRun& r : runs) {
      CarSlot& s = *simVehicle(r.car).slot;
      const Command cmd = control(lane, r, INT32_MIN);
      // The slot's node follows the one the controller just used, and must be set before the step.
      s.currentNode = static_cast<uint16_t>(r.node);
      if (simVehicle(r.car).controllerSlot >= 0) {
        humanControls(cmd, r);
      } else {
        s.steerCommand = cmd.steerCommand;
        s.speedCap = cmd.speedCap;
      }
      if (static_cast<int>(r.report.lapTicks.size()) < o.laps && !r.report.nan) done = false;
    }
    if (done) break;
    stepAll(runs, lastTiming.stepSeconds);
    ++lastTiming.ticks;
    for (CarRun& r : runs) track(r, lane, corners, tick, o.laps);
  }
  finishReports(runs);
  std::vector<CarReport> out;
  for (CarRun& r : runs) out.push_back(r.report);
  return out;
}

uint32_t straightNode(const std::string& name) {
  Lane lane;
  if (!laneOf(name, lane) || !meshSections.header) return 0;
  // There is no car here to ask for its gravity, so a fixed value stands in for it.
  buildProfile(lane, 0.0312f);
  const uint32_t n = lane.size();
  uint32_t bestStart = 0, bestLength = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // Measures the unlimited stretch starting at each node, going round the end of the lane. The
    // limit at n stops the loop on a lane that has no bend at all.
    uint32_t length = 0;
    while (length < n && lane.profile[(i + length) % n] >= kProfileTop) ++length;
    if (length > bestLength) bestLength = length, bestStart = i;
  }
  // The middle of the stretch: a start at node 180 with length 50 on a lane of 200 gives 205 % 200
  // = 5. Without any unlimited node the result is 0.
  return (bestStart + bestLength / 2) % n;
}

// Sends one car into the wall at a set angle and speed, then hands it to the normal controller to
// see whether it recovers. Until the first touch the wheels are kept straight and the speed cap
// stays at the test speed; after it the car follows lane and profile.
WallReport runWallCase(const RunOptions& o) {
  WallReport w;
  Lane lane;
  if (!laneOf(o.lane, lane)) return w;
  RunOptions one = o;
  one.cars = 1;
  std::vector<CarRun> runs = startCars(one, lane);
  CarRun& r = runs[0];
  buildProfile(lane, simVehicle(r.car).gravity);
  const uint32_t n = lane.size();
  const uint32_t at = o.wallNode % n, next = (at + 1) % n;
  const uint16_t along = mathHeading(lane.x[at], lane.z[at], lane.x[next], lane.z[next]);
  // Headings are 65536ths of a turn, and the cast lets the sum wrap. A wall angle of 8192 is 45
  // degrees to the side of the lane.
  placeCar(r.car, {lane.x[at], lane.y[at], lane.z[at]}, static_cast<uint16_t>(along + o.wallAngle));
  r.node = at;
  const float sh = sinTable[static_cast<uint16_t>(along + o.wallAngle)];
  const float ch = cosTable[static_cast<uint16_t>(along + o.wallAngle)];
  raceRunning = 1;
  // Let it settle on its wheels with the speed held.
  r.car->velocity = {sh * o.wallSpeed, 0, ch * o.wallSpeed};
  // Which side of the lane the car heads for: +1 right.
  const int side = o.wallAngle > 0 ? 1 : -1;
  uint32_t touchTick = 0;
  float touchOff = 0;
  float speedAtTouch = 0, minSpeedAfter = 1e9f;
  int lastCrossing = -1;
  for (uint32_t tick = 0; tick < 6000; ++tick) {
    CarSlot& s = *simVehicle(r.car).slot;
    const bool aiming = !w.touched;
    Command cmd = control(lane, r, aiming ? o.wallAngle : INT32_MIN);
    s.steerCommand = cmd.steerCommand;
    s.speedCap = aiming ? o.wallSpeed : cmd.speedCap;
    // The hit counter runs on over the whole run, so a touch in this tick shows as a rise over the
    // value before the step.
    const uint32_t before = simProbeWallHits[0];
    simStepCar(r.car);
    colUpdateZones(collisionHandler);
    const uint32_t prev = r.node;
    nearestNode(lane, r);
    s.currentNode = static_cast<uint16_t>(r.node);
    if (anyNan(r.car)) return w;
    if (r.car->matrix.m[1][1] < 0.5f) w.upright = false;
    const float speed = s.speed;
    // The car's offset across the road from the lane, positive to the right of the lane's
    // direction there. Past the wall it would be well beyond where it first touched.
    const uint32_t k = r.node, k1 = (k + 1) % n;
    const float dx = lane.x[k1] - lane.x[k], dz = lane.z[k1] - lane.z[k];
    const float dl = std::sqrt(dx * dx + dz * dz);
    // The cross product of the lane's direction with the vector to the car, divided by the
    // direction's length. Where the lane runs along +z, a car 5 units towards +x gets +5. Two
    // nodes on the same spot have no direction, and the offset is then 0.
    const float off = dl > 0 ? ((r.car->position.x - lane.x[k]) * dz - (r.car->position.z - lane.z[k]) * dx) / dl : 0;
    if (!w.touched && simProbeWallHits[0] > before) {
      w.touched = true;
      touchOff = off;
      touchTick = tick;
      speedAtTouch = speed;
    }
    if (w.touched && static_cast<float>(side) * off > static_cast<float>(side) * touchOff + 2.0f)
      w.stayedOnRoadSide = false;
    // The car may still be near the lane just after the touch, so the return counts only from the
    // sixth tick after it.
    if (w.touched) {
      minSpeedAfter = std::min(minSpeedAfter, speed);
      if (w.backOnLaneTicks < 0 && std::fabs(off) < kOnLane && tick > touchTick + 5)
        w.backOnLaneTicks = static_cast<int32_t>(tick - touchTick);
    }
    if (prev > n * 3 / 4 && r.node < n / 4) {
      lastCrossing = static_cast<int>(tick);
      if (w.touched) w.lapFinished = true;
    }
    // Done once the lap is finished and the return to the lane is known.
    if (w.lapFinished && (w.backOnLaneTicks >= 0 || tick > touchTick + 300)) break;
    if (!w.touched && tick > 300) break;
  }
  (void)lastCrossing;
  // A loss of 0.05 or less could be ordinary rolling and does not count as slowed.
  w.slowed = w.touched && minSpeedAfter < speedAtTouch - 0.05f;
  return w;
}

// Two tests on the straight road: full throttle for the gears, the time to 100 km/h and the top
// speed, then a fresh car for the braking distance. It needs a mesh with the lane RACEPOINT2.
FlatReport runFlat(int record) {
  FlatReport f;
  Lane lane;
  if (!laneOf("RACEPOINT2", lane)) return f;
  RunOptions o;
  o.record = record;
  std::vector<CarRun> runs = startCars(o, lane);
  CarRun& r = runs[0];
  // control() reads the profile, so it has to be filled; 10 is far above the usual ceiling of 3
  // and leaves the car unlimited.
  lane.profile.assign(lane.size(), 10.0f);
  CarSlot& s = *simVehicle(r.car).slot;
  Vehicle& v = simVehicle(r.car);
  uint8_t lastGear = 0;
  float lastTop = 0;
  uint32_t flatTicks = 0;
  for (uint32_t tick = 0; tick < 9000; ++tick) {
    if (tick == kHoldTicks) raceRunning = 1;
    nearestNode(lane, r);
    Command cmd = control(lane, r, INT32_MIN);
    s.steerCommand = cmd.steerCommand;
    s.speedCap = 10.0f;
    simStepCar(r.car);
    if (anyNan(r.car)) {
      f.nan = true;
      return f;
    }
    if (tick < kHoldTicks) continue;
    if (v.gear != lastGear && v.gear >= 2) f.gears.push_back(v.gear);
    lastGear = v.gear;
    // Taken once only, while the value is still negative. The clock starts at the end of the hold,
    // with 30 ticks to the second: 240 ticks are 8 seconds.
    if (f.zeroTo100Seconds < 0 && s.speed >= 100.0f / kKmhPerUnit)
      f.zeroTo100Seconds = static_cast<float>(tick - kHoldTicks) / 30.0f;
    // Gains under 0.0005 do not count, so a speed that creeps towards its limit still ends the
    // test after about 300 ticks.
    if (s.speed > f.topSpeed + 0.0005f) {
      f.topSpeed = s.speed;
      flatTicks = 0;
    } else if (++flatTicks > 300 || r.car->position.z > 3000) {
      break;
    }
    lastTop = f.topSpeed;
  }
  (void)lastTop;
  // Braking from 100 km/h: a fresh car brought to speed, then full brakes.
  runs = startCars(o, lane);
  CarRun& b = runs[0];
  CarSlot& bs = *simVehicle(b.car).slot;
  float startZ = 0;
  bool braking = false;
  for (uint32_t tick = 0; tick < 6000; ++tick) {
    if (tick == kHoldTicks) raceRunning = 1;
    nearestNode(lane, b);
    Command cmd = control(lane, b, INT32_MIN);
    bs.steerCommand = cmd.steerCommand;
    if (!braking && tick > kHoldTicks && bs.speed >= 100.0f / kKmhPerUnit) {
      braking = true;
      startZ = b.car->position.z;
    }
    // A cap of zero makes the car brake as hard as it can. The distance is measured along z, the
    // direction of the road.
    bs.speedCap = braking ? 0.0f : 10.0f;
    simStepCar(b.car);
    if (braking && bs.speed < 0.01f) {
      f.brakeDistance = b.car->position.z - startZ;
      break;
    }
  }
  return f;
}

// Feeds a car random commands and tells whether its values stay finite. The same seed gives the
// same sequence, so a failure can be repeated. False also means that the lane was not found.
bool runRandom(int record, uint32_t ticks, uint32_t seed) {
  Lane lane;
  if (!laneOf("RACEPOINT2", lane)) return false;
  RunOptions o;
  o.record = record;
  o.human = record < 9;
  std::vector<CarRun> runs = startCars(o, lane);
  WorldObject* car = runs[0].car;
  CarSlot& s = *simVehicle(car).slot;
  uint32_t r = seed;
  auto next = [&r]() {
    r = r * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after a few steps, so the lowest 8 are dropped.
    return r >> 8;
  };
  for (uint32_t tick = 0; tick < ticks; ++tick) {
    if (tick == kHoldTicks) raceRunning = 1;
    if (tick % 7 == 0) {
      ControlState& c = ControlStates[0];
      c.axes[0] = static_cast<uint8_t>(next());
      c.axes[1] = static_cast<uint8_t>(next());
      c.bits = next() & 0xF0000u;
      // From -20000 to 19999, which goes past the full lock of 16384 on purpose, while the cap
      // below runs from 0.00 to 3.99. Both kinds of input are written, whichever the car listens
      // to.
      s.steerCommand = static_cast<int32_t>(next() % 40000) - 20000;
      s.speedCap = static_cast<float>(next() % 400) / 100.0f;
      s.laneMode = static_cast<uint8_t>(next() % 8 == 0 ? 5 : 0);
    }
    simStepCar(car);
    colUpdateZones(collisionHandler);
    if (anyNan(car)) return false;
    // A car that left the world is put back, as the race's recovery does.
    int32_t zx, zy, zz;
    if (MESH_ZoneOfPoint(car->position.x, car->position.y, car->position.z, zx, zy, zz) < 0) simPlaceCar(car);
  }
  return true;
}

namespace {
// The byte step of FNV-1a. The caller passes the last result in again, so the order of the pieces
// counts.
uint64_t mix(uint64_t h, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}
}  // namespace

// Drives eight cars with eight different setups and boils their final state down to one number.
// Running it with and without dirtyFirst shows whether the result depends on what was in memory
// before: the pool and car slots are then filled with junk, and the cars land in other places.
uint64_t runEightAndHash(uint32_t ticks, bool dirtyFirst) {
  Lane lane;
  if (!laneOf("RACEPOINT2", lane)) return 0;
  if (dirtyFirst) {
    OBJ_ResetPool();
    OBJ_InitFreeList();
    std::vector<WorldObject*> taken;
    while (WorldObject* o = OBJ_Alloc()) {
      std::memset(o->typeArea, 0x5A + static_cast<int>(taken.size() % 7), sizeof o->typeArea);
      o->velocity = {1e9f, -3, 7};
      taken.push_back(o);
    }
    // Freed in a scrambled order, so the cars land in other pool places.
    for (size_t i = 0; i < taken.size(); i += 2) OBJ_Free(taken[i]);
    // The odd places are given back after the even ones. startCars must then keep the pool, or its
    // reset would undo both the order and the junk.
    for (size_t i = 1; i < taken.size(); i += 2) OBJ_Free(taken[i]);
    std::memset(carSlots, 0xA5, sizeof carSlots);
  }
  RunOptions o;
  o.record = 9;
  o.cars = 8;
  std::vector<CarRun> runs = startCars(o, lane, dirtyFirst);
  for (int i = 0; i < 8; ++i) sedApplySetup(runs[static_cast<size_t>(i)].car, static_cast<uint32_t>(9 + i));
  buildProfile(lane, simVehicle(runs[0].car).gravity);
  double seconds = 0;
  for (uint32_t tick = 0; tick < ticks; ++tick) {
    if (tick == kHoldTicks) raceRunning = 1;
    for (CarRun& r : runs) {
      CarSlot& s = *simVehicle(r.car).slot;
      nearestNode(lane, r);
      const Command cmd = control(lane, r, INT32_MIN);
      s.currentNode = static_cast<uint16_t>(r.node);
      s.steerCommand = cmd.steerCommand;
      s.speedCap = cmd.speedCap;
    }
    stepAll(runs, seconds);
  }
  uint64_t h = 1469598103934665603ull;
  for (CarRun& r : runs) {
    Vehicle v;
    // Copied as raw bytes, since the hash runs over the whole structure, padding included. The
    // copy lets pointers be cleared without touching the live car.
    std::memcpy(&v, &simVehicle(r.car), sizeof v);
    v.collisionNode = nullptr;
    v.smokeSystem = nullptr;
    v.slot = nullptr;
    for (Wheel& w : v.wheels) {
      // Addresses differ from run to run, so the face goes in as its index in the mesh, or -1 for
      // none. The other pointers are only cleared.
      const int64_t face = w.groundFace ? w.groundFace - meshSections.faces : -1;
      h = mix(h, &face, sizeof face);
      w.skidder = nullptr;
      w.groundFace = nullptr;
    }
    h = mix(h, &v, sizeof v);
    CarSlot s;
    std::memcpy(&s, simVehicle(r.car).slot, sizeof s);
    s.carObject = nullptr;
    s.carLight = nullptr;
    h = mix(h, &s, sizeof s);
    h = mix(h, &r.car->position, sizeof r.car->position);
    h = mix(h, &r.car->velocity, sizeof r.car->velocity);
    h = mix(h, r.car->angles, sizeof r.car->angles);
  }
  return h;
}

std::string formatReport(const std::vector<CarReport>& reports, int track, int record) {
  std::string out;
  char line[512];
  for (size_t i = 0; i < reports.size(); ++i) {
    const CarReport& r = reports[i];
    std::snprintf(line, sizeof line, "track %d record %d car %zu\n", track, record, i);
    out += line;
    out += "  laps:";
    for (size_t k = 0; k < r.lapTicks.size(); ++k) {
      std::snprintf(line, sizeof line, " %.2fs", static_cast<double>(r.lapTicks[k]) / 30.0);
      out += line;
    }
    std::snprintf(line, sizeof line,
                  "\n  top speed %.3f (%.0f km/h), mean %.3f, flying lap mean %.3f (units a tick)\n"
                  "  shifts up %u, down %u (first lap up %u); gears used",
                  static_cast<double>(r.topSpeed), static_cast<double>(r.topSpeed * kKmhPerUnit),
                  static_cast<double>(r.meanSpeed), static_cast<double>(r.flyingMean), r.upShifts, r.downShifts,
                  r.firstLapUpShifts);
    out += line;
    for (uint8_t g : r.gearsUsed) {
      // Gear 2 is the first forward gear, so it prints as 1. The gears come in the order they were
      // first used.
      std::snprintf(line, sizeof line, " %d", g - 1);
      out += line;
    }
    out += "\n  down-shifts a lap:";
    for (uint32_t d : r.lapDownShifts) {
      std::snprintf(line, sizeof line, " %u", d);
      out += line;
    }
    out += "\n  corners (node approach profile apex braked):";
    for (const CornerResult& c : r.corners) {
      std::snprintf(line, sizeof line, " [%u %.2f %.2f %.2f %s]", c.node, static_cast<double>(c.carApproach),
                    static_cast<double>(c.profile), static_cast<double>(c.apexSpeed), c.braked ? "b" : "-");
      out += line;
    }
    std::snprintf(line, sizeof line,
                  "\n  wall contacts %u, ticks under two wheels on road %u, rollover %s, NaN %s, left the grid %s\n",
                  r.wallContacts, r.offRoadTicks, r.rollover ? "yes" : "no", r.nan ? "yes" : "no",
                  r.leftGrid ? "yes" : "no");
    out += line;
  }
  return out;
}

}  // namespace drive
