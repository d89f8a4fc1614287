// A whole race frame at 640 x 480 on the software device: a player race of eight cars on track 1
// set up as the game sets it up (the sky, the track mesh, the cars, the tyre walls and cones of
// the track, the HUD and the effects), the main camera chasing the player's car. One iteration
// is one race tick (cameras included) and one frame (every view drawn, then the flip).
// BM_RaceFrame draws with one drawing thread, without and with the rear-view mirror, so that
// the mirror's cost shows beside the frame. BM_RaceFrameThreads draws the same race in turns of
// kTurn frames on 1 and on kThreads drawing threads, so both meet the same load and the same
// stretch of the race, and reports each one's median milliseconds per frame (the first frame of
// a turn, which pays for the change, is not counted).
// Reports milliseconds per frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/shell.h"
#include "core/update.h"
#include "dataset.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "frontend/settings.h"
#include "platform/device3d.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "race/cameras.h"
#include "race/start.h"
#include "race/world.h"
#include "sim/seditor.h"
#include "sim/setup.h"

namespace {

intptr_t quietProc(plat::window::Handle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return plat::window::defWindowProc(w, m, wp, lp);
}

// The generated data set in a folder of its own and a started display, for the whole run.
struct Display {
  std::filesystem::path dir;
  bool ok = false;

  Display() {
    dir = std::filesystem::temp_directory_path() / ("corvanta-raceframe-" + std::to_string(::getpid()));
    writeDataSet(dir);
    plat::Options o;
    o.headless = true;
    o.dataDir = dir.string();
    o.renderThreads = 1;
    if (!plat::init(o)) return;
    plat::window::registerClass({"RaceFrame", quietProc});
    mainWindow = plat::window::createWindow("RaceFrame", "Corvanta", 0, 0, 640, 480);
    SYS_BeginLife();
    MEM_Init();
    Con_Initialise();
    Vid_ClearRecord();
    Vid_EnumCards();
    Vid_ScoreDrivers(VidCtrl.cards, VidCtrl.cardCount, &VidCtrl.chosenCard, &VidCtrl.chosenDriver, 1, 4, 1, 9,
                     2, 0x208);
    Vid_Init(VidCtrl.cards, VidCtrl.chosenCard, VidCtrl.chosenDriver, 640, 480, 16);
    SCR_Startup();
    sedInitialize();
    ok = sedReadFile() != 0;
  }
  ~Display() { std::filesystem::remove_all(dir); }
};

// The frame function's work without its timer: one race tick, every view drawn, the flip.
void frame() {
  startRaceTick();
  SCR_RenderAll(&activeScreens);
  VidCtrl.primary->flip(nullptr, plat::video::DDFLIP_WAIT);
}

// Starts the race of eight cars on track 1, mirror as asked, under way. False (the benchmark
// skipped) without a display.
bool startRace(benchmark::State& state, int mirror) {
  static Display display;
  if (!display.ok) {
    state.SkipWithError("no display or set-up file");
    return false;
  }
  FE_SetDefaults();
  raceSettings.vehicleCount = 8;
  raceSettings.track = 0;
  raceSettings.carClass = 0;
  raceSettings.conditions = 0;
  raceSettings.rearView = static_cast<uint8_t>(mirror);
  attractMode = 0;
  startRaceSetup();
  // The race under way: the countdown over, so the tick runs every car's driving step.
  for (int t = 0; t < 220; ++t) frame();
  return true;
}

void endRace(benchmark::State& state) {
  state.counters["cars"] = carCount;
  state.counters["mirror"] = mirrorCamera.screen && mirrorCamera.screen->renderCallback ? 1 : 0;
  startRaceTeardown();
}

void BM_RaceFrame(benchmark::State& state) {
  if (!startRace(state, int(state.range(0)))) return;
  for (auto _ : state) frame();
  endRace(state);
}
BENCHMARK(BM_RaceFrame)->ArgName("mirror")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_RaceFrameThreads(benchmark::State& state) {
  constexpr int kThreads = 8, kTurn = 16;
  constexpr int kCounts[] = {1, kThreads};
  if (!startRace(state, int(state.range(0)))) return;
  std::vector<double> ms[std::size(kCounts)];
  for (auto _ : state) {
    for (size_t c = 0; c < std::size(kCounts); ++c) {
      if (plat::device3d::setLiveRenderThreads(kCounts[c]) != 0) {
        state.SkipWithError("the drawing failed");
        break;
      }
      for (int f = 0; f < kTurn; ++f) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (f > 0) ms[c].push_back(took.count());
      }
    }
  }
  plat::device3d::setLiveRenderThreads(1);
  for (size_t c = 0; c < std::size(kCounts); ++c) {
    std::vector<double>& m = ms[c];
    if (m.empty()) continue;
    std::nth_element(m.begin(), m.begin() + std::ptrdiff_t(m.size() / 2), m.end());
    state.counters["median_ms_" + std::to_string(kCounts[c]) + "_threads"] = m[m.size() / 2];
  }
  endRace(state);
}
BENCHMARK(BM_RaceFrameThreads)->ArgName("mirror")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
