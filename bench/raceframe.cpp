// A whole race frame at 640 x 480 on the software device with one drawing thread: a player race
// of eight cars on track 1 set up as the game sets it up (the sky, the track mesh, the cars, the
// tyre walls and cones of the track), the main camera chasing the player's car on the grid. One
// iteration is one race tick (cameras included) and one frame (every view drawn, then the flip).
// Measured without and with the rear-view mirror, so that the mirror's cost shows beside the
// frame. Reports milliseconds per frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/shell.h"
#include "core/update.h"
#include "dataset.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "frontend/settings.h"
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

void BM_RaceFrame(benchmark::State& state) {
  static Display display;
  if (!display.ok) {
    state.SkipWithError("no display or set-up file");
    return;
  }
  FE_SetDefaults();
  raceSettings.vehicleCount = 8;
  raceSettings.track = 0;
  raceSettings.carClass = 0;
  raceSettings.conditions = 0;
  raceSettings.rearView = static_cast<uint8_t>(state.range(0));
  attractMode = 0;
  startRaceSetup();
  // The race under way: the countdown over, so the tick runs every car's driving step.
  for (int t = 0; t < 220; ++t) frame();
  for (auto _ : state) frame();
  state.counters["cars"] = carCount;
  state.counters["mirror"] = mirrorCamera.screen && mirrorCamera.screen->renderCallback ? 1 : 0;
  startRaceTeardown();
}
BENCHMARK(BM_RaceFrame)->ArgName("mirror")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
