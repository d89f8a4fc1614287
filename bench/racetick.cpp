// The race tick without rendering: eight computer cars racing on track 1 and on track 3 (an
// attract race set up as the game sets it up, timed from the start of the race), each
// iteration one race tick with its car steps, drivers, timing and positions. The counters are
// race ticks a second and the multiple of real time (30 ticks a second); run with
// --benchmark_repetitions to get medians.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/update.h"
#include "dataset.h"
#include "frontend/settings.h"
#include "race.h"
#include "race/start.h"
#include "race/world.h"

namespace {

struct Data {
  Data() {
    dir = std::filesystem::temp_directory_path() / ("corvanta-racetick-" + std::to_string(::getpid()));
    writeDataSet(dir);
  }
  ~Data() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

void BM_RaceTick(benchmark::State& state) {
  static Data data;
  racing::Program program(data.dir.string());
  if (!program.ok()) {
    state.SkipWithError(program.error().c_str());
    return;
  }
  attractMode = 1;
  attractTimer = 0x7FFFFFFF;
  attractCameraTimer = 450;
  raceSettings.vehicleCount = 8;
  raceSettings.laps = 5;
  raceCarChoice = 0;
  raceTrack = static_cast<uint8_t>(state.range(0));
  startRaceSetup();
  while (!raceRunning) {
    tickCount.fetch_add(1);
    startRaceTick();
  }
  for (auto _ : state) {
    tickCount.fetch_add(1);
    startRaceTick();
  }
  const auto ticks = static_cast<double>(state.iterations());
  state.counters["ticks_per_s"] = benchmark::Counter(ticks, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(ticks / 30.0, benchmark::Counter::kIsRate);
  startRaceTeardown();
}
BENCHMARK(BM_RaceTick)->ArgName("track_index")->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond)->Iterations(6000);

}  // namespace
