// The car step: eight cars (records 9 to 16) lapping track 1 under the driving harness, with no
// rendering. One iteration is a two-lap run of all eight; the counter is the time of the car
// steps and the collision re-sort per race tick, in microseconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dataset.h"
#include "drive.h"
#include "sim/setup.h"
#include "setups.h"
#include "tracks.h"

namespace {

struct Data {
  Data() {
    dir = std::filesystem::temp_directory_path() / ("corvanta-carstep-" + std::to_string(::getpid()));
    writeGameFile(dir, kTrackMeshNames[0], writeD3d(buildCheckedTrack(trackDescription(0))));
    writeSetups(dir);
  }
  ~Data() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

void BM_EightCarsLapping(benchmark::State& state) {
  static Data data;
  drive::World world(data.dir.string());
  if (!world.ok() || !world.loadTrack(1)) {
    state.SkipWithError(world.error().c_str());
    return;
  }
  drive::RunOptions o;
  o.record = 9;
  o.cars = 8;
  o.laps = 2;
  double seconds = 0;
  uint64_t ticks = 0;
  for (auto _ : state) {
    drive::run(o);
    seconds += drive::lastTiming.stepSeconds;
    ticks += drive::lastTiming.ticks;
  }
  state.counters["us_per_tick"] = ticks ? seconds * 1e6 / static_cast<double>(ticks) : 0;
  state.counters["ticks"] = static_cast<double>(ticks);
}
BENCHMARK(BM_EightCarsLapping)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
