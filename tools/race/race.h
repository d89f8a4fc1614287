// The race harness: whole races as the game runs them (the race set-up, the race tick with the
// timer's tick count advanced a tick at a time, the teardown), without rendering, in the attract
// rotation of tracks, conditions, classes and competitions. It watches every car each tick and
// reports places, times, pit stops, contacts, lost bumpers, overtakes, stuck cars, wheels off
// the road and on the kerbs, and NaN. Used by racer-race, the tests and the benchmark.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace racing {

// The program's start-up without a window on screen: the headless platform over a data folder,
// the display and the render start-up, the console, sound, the settings' defaults and the set-up
// editor's commands, as the shell and the game main make them before the first race.
class Program {
 public:
  explicit Program(const std::string& dataDir);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  bool ok_ = false;
  std::string error_;
};

struct RaceOptions {
  int cars = 8;
  int laps = 5;
  bool player = false;      // a player race from the settings: car 0 on the idle player's keys
  bool frail = false;       // durability FRAIL
  bool forceStops = true;   // cars 3 and 6 get tyre wear 0.25 as they start lap 2
  uint32_t maxTicks = 60000;
};

struct CarResult {
  char name[16] = {};
  uint8_t record = 0;  // the set-up record it drives on
  uint8_t place = 0;   // 0: the race did not end
  uint32_t total = 0, bestLap = 0;
  int8_t laps = 0;
  float lapsShort = 0;  // laps still to run when the race ended (did not finish)
  uint32_t pitStops = 0, contacts = 0, bumpersLost = 0, stuck = 0;
  uint32_t racingTicks = 0, offRoadTicks = 0, kerbTicks = 0;
  bool nan = false;
  // The idle player's car of a player race: held by centred controls, so it stands or is pushed
  // about; it is left out of the field's bounds (stuck, off road, the last car within a lap).
  bool idle = false;
  // A stop forced by worn tyres: made at the first pit window, the ticks standing in the bay,
  // the ticks from the pit exit until back on a racing lane (-1: never).
  bool forced = false, forcedMade = false, forcedInWindow = false;
  uint32_t bayTicks = 0;
  int32_t rejoinTicks = -1;
};

struct RaceResult {
  uint8_t track = 0, conditions = 0, carClass = 0, competition = 0, durability = 0;
  bool player = false, over = false;
  uint32_t ticks = 0;
  uint32_t overtakes = 0;
  uint32_t tyreWalls = 0, baysBroken = 0;  // at the end: a destroyed wall counts its three bays
  std::vector<CarResult> cars;
};

// One race: the set-up, ticks to raceOver (or maxTicks), the teardown. The running choices
// advance as after every race, so consecutive calls run the rotation.
RaceResult runRace(const RaceOptions& options);

std::string formatRace(const RaceResult& race, int index);
// The races against the bounds: no car stuck; seven finish and the eighth, not finished, is
// within a lap; best laps on one set-up record within 5%; at least 40 overtakes in 15 races or
// more (scaled to the races run); every forced stop made in the window, standing 100 ticks,
// back on a racing lane; under 2% of racing car-ticks off road; no NaN.
std::string formatSummary(const std::vector<RaceResult>& races);

}  // namespace racing
