// The effects' share of a race frame: a rain race and a night race of eight cars on track 1,
// set up by the race's own set-up inside the real program start-up (headless, 640 x 480, one
// drawing thread), the main view behind the grid with every car in view. Each pass draws the
// whole frame (every Screen) with the effects busy (droplets at the preset's intensity, a full
// smoke pool before the camera, 64 skid-mark points, every spark, car lights and glows, flares)
// and with them hidden; the counters are the median milliseconds of both and their difference.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "console/ctrlpanel.h"
#include "core/buildcfg.h"
#include "core/maths.h"
#include "core/objects.h"
#include "core/shell.h"
#include "core/update.h"
#include "dataset.h"
#include "display/screens.h"
#include "effects/flare.h"
#include "effects/prt.h"
#include "effects/shade.h"
#include "effects/skids.h"
#include "effects/smoke.h"
#include "effects/sparks.h"
#include "effects/tenki.h"
#include "frontend/settings.h"
#include "platform/platform.h"
#include "race/cameras.h"
#include "race/start.h"
#include "race/world.h"
#include "sim/seditor.h"

namespace {

int benchArgc = 0;
char** benchArgv = nullptr;

// The main view 30 units behind car 0, looking along its heading over the grid.
void lookAtTheGrid() {
  const WorldObject& car = *carSlots[0].carObject;
  const uint16_t h = static_cast<uint16_t>(car.angles[ANGLE_YR]);
  const float a = static_cast<float>(h) * 6.2831853f / 65536.0f;
  Screen* s = mainCamera.screen;
  s->camera = CameraView{car.position.x - 30 * std::sin(a), car.position.y + 6, car.position.z - 30 * std::cos(a),
                         static_cast<uint16_t>(0x0400), h, 0};
}

// Every pool busy: smoke before the camera, a skid mark on the grid, every spark.
void fillPools() {
  CarSlot& viewed = carSlots[viewedCar];
  const WorldObject& car = *viewed.carObject;
  static WorldObject* smoke = nullptr;
  smoke = smkCreateSystem(car.position, Vec3{0, 0, 0}, &smoke);
  for (int i = 0; i < prtCount && smoke; ++i)
    smkSmokes(smoke, Vec3{car.position.x + 0.05f * static_cast<float>(i % 11), car.position.y + 0.5f,
                          car.position.z + 0.05f * static_cast<float>(i % 7)},
              Vec3{0.01f, 0, 0.02f});
  static WorldObject* skid = nullptr;
  skid = skdCreateSkidder(car.position, &skid, nullptr);
  for (int i = 1; i < skdRingSize && skid; ++i)
    skdAddPoint(skid, Vec3{car.position.x + 0.9f * static_cast<float>(i) * 0.3f, car.position.y,
                           car.position.z + 0.9f * static_cast<float>(i)},
                nullptr);
  for (CarCorner& c : viewed.corners) c.hits = 8;
  for (int i = 0; i < 8; ++i) sparkEmit(&viewed);
}

// Shows or hides every effect the frame draws.
void showEffects(uint8_t on) {
  for (ObjectNode* n = activeObjects.head.next; n && n != &activeObjects.tail; n = n->next) {
    WorldObject* o = n->object;
    const bool effect = o == weatherHandler || o == shdHandler || o == smkHandler || o == flrHandler ||
                        o->type == OT_FLARE || o->draw == skdDraw || o->draw == smkSystemDraw;
    if (effect) o->visible = on ? (o->type == OT_FLARE && !flrArea(o).host ? 0x81 : 1) : 0;
  }
}

double frameMs() {
  const auto t0 = std::chrono::steady_clock::now();
  SCR_RenderAll(&activeScreens);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Argument: the conditions, 1 rain or 3 night.
void BM_RaceFrame(benchmark::State& state) {
  const auto conditions = static_cast<uint8_t>(state.range(0));
  raceSettings.vehicleCount = 8;
  raceSettings.track = 0;
  raceSettings.carClass = 2;
  raceSettings.conditions = conditions;
  raceSettings.fogging = 1;
  attractMode = 0;
  startRaceSetup();
  lookAtTheGrid();
  for (int t = 0; t < 90; ++t) startRaceTick();  // the droplets gather
  fillPools();
  std::vector<double> with, without;
  for (auto _ : state) {
    showEffects(1);
    with.push_back(frameMs());
    showEffects(0);
    without.push_back(frameMs());
  }
  showEffects(1);
  startRaceTeardown();
  const double a = median(with), b = median(without);
  state.counters["ms_with_effects"] = a;
  state.counters["ms_without"] = b;
  state.counters["ms_effects"] = a - b;
  state.counters["worst_ms_with"] = *std::max_element(with.begin(), with.end());
}
BENCHMARK(BM_RaceFrame)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(60);

void benchMain() {
  Int_Init(Upd_TimerTick, 30);
  overlayTextOn = 0;
  FE_SetDefaults();
  sedInitialize();
  transparencySortMode = 2;
  Snd_LoadSampleList(gameSampleList, SAMPLE_ENGINE);
  benchmark::RunSpecifiedBenchmarks();
}

}  // namespace

int main(int argc, char** argv) {
  benchArgc = argc;
  benchArgv = argv;
  benchmark::Initialize(&benchArgc, benchArgv);
  const auto dir = std::filesystem::temp_directory_path() / ("corvanta-raceeffects-" + std::to_string(::getpid()));
  writeDataSet(dir);
  plat::Options opts;
  opts.headless = true;
  opts.dataDir = dir.string();
  opts.renderThreads = 1;
  if (!plat::init(opts)) return 2;
  buildConfig = &kDryBuild;
  userMain = benchMain;
  const int rc = WinMain(1, 0, "", 0);
  std::filesystem::remove_all(dir);
  return rc;
}
