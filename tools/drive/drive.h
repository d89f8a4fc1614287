// The driving harness: cars made on a loaded track as the race makes them, held on the grid for
// 90 ticks and then let go, each driven along a lane by a simple controller (steering to a
// look-ahead point, braking by a speed profile from the lane's curvature), either through the
// computer driver's targets or through ControlState 0 as the keyboard sets it. It measures laps,
// speeds, shifts, corners, wall contacts and faults. Used by racer-drive, the tests and the
// benchmark; the set-up records of the data generator are tuned with it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct WorldObject;
struct MeshFace;

namespace drive {

constexpr float kKmhPerUnit = 108.0f;  // 1 unit a tick is 108 km/h
constexpr uint32_t kHoldTicks = 90;

struct CornerResult {
  uint32_t node;
  float profile;     // profile speed at the apex
  float approach;    // profile speed before the corner
  float carApproach; // the car's top speed over the 30 nodes before the apex
  float apexSpeed;   // car speed at the apex
  bool braked;       // the car braked on the approach
};

struct CarReport {
  std::vector<uint32_t> lapTicks;
  float topSpeed = 0, meanSpeed = 0, flyingMean = 0;
  uint32_t upShifts = 0, downShifts = 0;
  uint32_t firstLapUpShifts = 0;
  std::vector<uint32_t> lapDownShifts;
  std::vector<uint8_t> gearsUsed;  // in the order first used
  std::vector<CornerResult> corners;
  uint32_t wallContacts = 0;
  uint32_t offRoadTicks = 0;  // ticks with under two wheels on road
  bool rollover = false, nan = false, leftGrid = false;
  uint32_t ticks = 0;
};

struct FlatReport {
  float zeroTo100Seconds = -1;
  float topSpeed = 0;
  float brakeDistance = -1;
  std::vector<uint8_t> gears;  // gears in the order engaged at full throttle
  bool nan = false;
};

// The world: the headless platform over a data folder, the memory watcher, the trig tables, the
// object pool, the set-up file.
class World {
 public:
  explicit World(const std::string& dataDir);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  // Loads track 1..5; false with error() on failure.
  bool loadTrack(int track);
  // A flat road plane, 4000 long and 40 wide, with walls along both sides.
  bool loadFlatPlane();

 private:
  bool useMesh(const std::vector<uint8_t>& bytes, const char* name);
  bool ok_ = false;
  std::string error_;
};

struct RunOptions {
  int record = 10;        // set-up record of every car
  int cars = 1;
  int laps = 2;
  bool human = false;     // through ControlState 0 (car 0 only; others computer)
  std::string lane = "RACEPOINT2";
  uint32_t maxTicks = 0;  // 0: enough for the laps
  // Wall case: car 0 starts on the lane at wallNode going wallSpeed, turned wallAngle (16-bit
  // angle units, positive to the right) and held so until it touches.
  bool wallCase = false;
  uint32_t wallNode = 0;
  float wallSpeed = 1.2f;
  int32_t wallAngle = 0;
};

// Runs the cars on the loaded track; one report per car.
std::vector<CarReport> run(const RunOptions& o);

// A straight of the loaded track's lane: the middle node of the longest run of nodes at the
// profile's top speed.
uint32_t straightNode(const std::string& lane = "RACEPOINT2");

// Extra figures of the wall case for car 0.
struct WallReport {
  bool touched = false;
  bool stayedOnRoadSide = true;
  bool slowed = false;
  int32_t backOnLaneTicks = -1;  // ticks from the touch until back within 2 units of the lane
  bool lapFinished = false, upright = true;
};
WallReport runWallCase(const RunOptions& o);

// Flat plane figures of one record.
FlatReport runFlat(int record);

// Ticks run in the last run and the time of the car steps with the collision re-sort.
struct Timing {
  uint64_t ticks = 0;
  double stepSeconds = 0;
};
extern Timing lastTiming;

// Lane lookups, for the wall case and the tests.
struct Lane {
  std::vector<float> x, y, z;
  std::vector<float> profile;  // speed profile a node
  uint32_t size() const { return static_cast<uint32_t>(x.size()); }
};
bool laneOf(const std::string& name, Lane& out);

// Car 0 with record `record` driven by random controls (a human ControlState, or random
// computer targets for records 9 and up) for `ticks` ticks; true when no NaN appeared.
bool runRandom(int record, uint32_t ticks, uint32_t seed);

// Eight cars (records 9 to 16) run for `ticks` ticks by the lane controller; the hash of every
// non-pointer field of each car's Vehicle, Wheels and CarSlot afterwards. With dirtyFirst every
// object of the pool is first filled with junk, as earlier users would leave it.
uint64_t runEightAndHash(uint32_t ticks, bool dirtyFirst);

std::string formatReport(const std::vector<CarReport>& reports, int track, int record);

}  // namespace drive
