// The effects' and the overlay's share of a mid-race frame: a rain race and a night race of
// eight cars on track 1, set up by the race's own set-up inside the real program start-up
// (headless, 640 x 480, one drawing thread). The countdown runs out and the cars race off; then
// the main view is put 30 units behind the viewed car (the last on the grid), looking along its
// heading over the pack, with every pool busy (droplets at the preset's intensity, a full smoke
// pool at the viewed car, 64 skid-mark points, every spark, car lights and glows, flares). Each
// pass draws the whole frame (every Screen) three times: with everything, with the effects
// hidden, and with the overlay too; the counters are the medians of each and of their
// differences. Worst cases: the same smoke pool under the race's own chase camera, a few units
// behind it, and (rain) a lightning frame, each against the same frame without them.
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
#include "core/random.h"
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
#include "race/hud.h"
#include "race/start.h"
#include "race/world.h"
#include "sim/seditor.h"

namespace {

int benchArgc = 0;
char** benchArgv = nullptr;

// The main view 12 units behind the hindmost car, looking along the viewed car's heading over
// the pack.
void lookAtThePack() {
  const WorldObject& viewed = *carSlots[viewedCar].carObject;
  const uint16_t h = static_cast<uint16_t>(viewed.angles[ANGLE_YR]);
  const float a = static_cast<float>(h) * 6.2831853f / 65536.0f;
  const float dx = std::sin(a), dz = std::cos(a);
  const WorldObject* last = &viewed;
  for (int i = 0; i < carCount; ++i) {
    const WorldObject* c = carSlots[i].carObject;
    if (c && c->position.x * dx + c->position.z * dz < last->position.x * dx + last->position.z * dz) last = c;
  }
  Screen* s = mainCamera.screen;
  s->camera = CameraView{last->position.x - 12 * dx, last->position.y + 4, last->position.z - 12 * dz,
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

// Sets the view generator so that the next frame's overlay starts a flash and draws it. The
// frame's other effects draw a fixed number of values from the same generator ahead of the
// overlay, so that count is measured on a frame first.
bool armLightning() {
  flashCount = 0;
  thunderDelay = 1;
  const uint32_t before = viewRandom.state;
  frameMs();
  RandomGenerator walk{before};
  int drawn = 0;
  while (walk.state != viewRandom.state && drawn < 1000000) {
    walk.next();
    ++drawn;
  }
  for (uint32_t seed = 1; seed < 1000000; ++seed) {
    RandomGenerator g{seed};
    for (int i = 0; i < drawn; ++i) g.next();
    // Starts a flash of two frames (the first draws it), one of the brightest.
    if ((g.next() & 0x7F) != 0 || (g.next() & 7) != 2 || (g.next() & 0x7F) > 8) continue;
    viewRandom.state = seed;
    flashCount = 0;
    thunderDelay = 0;
    frameMs();
    if (flashCount == 1) {
      viewRandom.state = seed;
      flashCount = 0;
      return true;
    }
  }
  return false;
}

void showOverlay(bool on) { hudObject->draw = on ? hudDraw : nullptr; }

// The median of `frames` frames drawn with `before` run ahead of each.
template <class Before>
double medianFrame(int frames, Before before) {
  std::vector<double> v;
  for (int i = 0; i < frames; ++i) {
    before();
    v.push_back(frameMs());
  }
  return median(v);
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
  // Raced from the start until the droplets have gathered, the pack still together; then the
  // countdown is run out, so the lamps are off as they are mid-race.
  while (!raceRunning) startRaceTick();
  for (int t = 0; t < 20; ++t) startRaceTick();
  startCountdown = 0;
  fillPools();
  // The chase camera moves the main view every race tick, so the bench's view is set after
  // the last one.
  Screen* main = mainCamera.screen;
  const CameraView chase = main->camera;
  lookAtThePack();
  flashCount = 0;  // no lightning but in its own case below
  thunderDelay = 0xFFFF;
  std::vector<double> with, effectsOff, allOff;
  for (auto _ : state) {
    showEffects(1);
    showOverlay(true);
    with.push_back(frameMs());
    showEffects(0);
    effectsOff.push_back(frameMs());
    showOverlay(false);
    allOff.push_back(frameMs());
  }
  showEffects(1);
  showOverlay(true);
  std::vector<double> effects, overlay, both;
  for (size_t i = 0; i < with.size(); ++i) {
    effects.push_back(with[i] - effectsOff[i]);
    overlay.push_back(effectsOff[i] - allOff[i]);
    both.push_back(with[i] - allOff[i]);
  }
  state.counters["ms_frame"] = median(with);
  state.counters["ms_no_effects"] = median(effectsOff);
  state.counters["ms_neither"] = median(allOff);
  state.counters["ms_effects"] = median(effects);
  state.counters["ms_overlay"] = median(overlay);
  state.counters["ms_effects_overlay"] = median(both);
  state.counters["worst_ms_frame"] = *std::max_element(with.begin(), with.end());

  // Worst case: the full smoke pool under the chase camera, which sits a few units behind it.
  main->camera = chase;
  const double smokeOn = medianFrame(15, [] { showEffects(1); });
  const double smokeOff = medianFrame(15, [] { showEffects(0); });
  showEffects(1);
  state.counters["worst_ms_smoke_close"] = smokeOn - smokeOff;
  main->camera = chase;

  // Worst case: a lightning frame against the same frame without it.
  if (conditions == 1) {
    lookAtThePack();
    if (armLightning()) {
      const uint32_t armed = viewRandom.state;
      const double flash = medianFrame(15, [armed] {
        viewRandom.state = armed;
        flashCount = 0;
        thunderDelay = 0;
      });
      const double plain = medianFrame(15, [armed] {
        viewRandom.state = armed;
        flashCount = 0;
        thunderDelay = 1;
      });
      state.counters["worst_ms_lightning"] = flash - plain;
    } else {
      state.SkipWithError("no lightning frame found");
    }
    flashCount = 0;
    thunderDelay = 0;
  }
  startRaceTeardown();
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
