// The race overlay's share of a mid-race frame: a player race set up on track 1 from a
// generated data set over the headless display, drawn on one render thread, the countdown run
// out, the viewed car at speed in fourth gear with some damage, times and splits on display.
// Frames are drawn in pairs, one with the overlay and one without, so both meet the same load;
// the counters are the medians of each (milliseconds) and of the overlay's share.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "core/buildcfg.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/shell.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "dataset.h"
#include "frontend/settings.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "race/hud.h"
#include "race/start.h"
#include "race/world.h"
#include "sim/seditor.h"
#include "sim/vehicle.h"

namespace {

intptr_t quietProc(plat::window::Handle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return plat::window::defWindowProc(w, m, wp, lp);
}

struct Race {
  Race() {
    dir = std::filesystem::temp_directory_path() / ("corvanta-hudframe-" + std::to_string(::getpid()));
    writeDataSet(dir);
    plat::Options o;
    o.headless = true;
    o.dataDir = dir.string();
    o.renderThreads = 1;
    ok = plat::init(o) && plat::window::registerClass({"HudFrame", quietProc});
    if (!ok) return;
    mainWindow = plat::window::createWindow("HudFrame", "Corvanta", 0, 0, 640, 480);
    SYS_BeginLife();
    MEM_Init();
    Vid_ClearRecord();
    Vid_EnumCards();
    Vid_ScoreDrivers(VidCtrl.cards, VidCtrl.cardCount, &VidCtrl.chosenCard, &VidCtrl.chosenDriver, 1, 4, 1, 9, 2,
                     0x208);
    Vid_Init(VidCtrl.cards, VidCtrl.chosenCard, VidCtrl.chosenDriver, 640, 480, 16);
    SCR_Startup();
    Con_Initialise();
    buildConfig = &kDryBuild;
    FE_SetDefaults();  // the settings and the fonts
    sedInitialize();
    attractMode = 0;
    startRaceSetup();
    ok = hudObject != nullptr && carCount > 0;
    if (!ok) return;
    startCountdown = 0;
    raceRunning = 1;
    CarSlot& car = carSlots[viewedCar];
    car.speed = 2.1f;
    car.engineLevel = 32000;
    car.rearBumper = 180;
    car.frontBumper = 90;
    car.tyreWear = 0.35f;
    car.lapCount = 2;
    car.lapTime = 1234;
    car.bestLap = 2345;
    car.racePosition = 1;
    simVehicle(car.carObject).gear = 5;
  }
  ~Race() {
    if (ok) startRaceTeardown();
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  bool ok = false;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double frameMs() {
  const auto t0 = std::chrono::steady_clock::now();
  SCR_RenderAll(&activeScreens);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_OverlayShareOfAFrame(benchmark::State& state) {
  static Race race;
  if (!race.ok) {
    state.SkipWithError("the race did not set up");
    return;
  }
  std::vector<double> with, without, share;
  for (auto _ : state) {
    hudObject->draw = hudDraw;
    const double a = frameMs();
    hudObject->draw = nullptr;
    const double b = frameMs();
    with.push_back(a);
    without.push_back(b);
    share.push_back(a - b);
  }
  hudObject->draw = hudDraw;
  state.counters["frame_ms"] = median(with);
  state.counters["no_overlay_ms"] = median(without);
  state.counters["overlay_ms"] = median(share);
}
BENCHMARK(BM_OverlayShareOfAFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
