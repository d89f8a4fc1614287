/*
 * Runs whole races without rendering and measures them as they go. A Program brings up the
 * headless platform, the display, the sound and the settings once, and must stand before a race is
 * run. The race function then writes the game's global settings, sets the race up, and steps it
 * tick by tick; after each tick an observer compares the car slots with what it remembered from
 * the tick before and adds to the result. Final places, times and tyre-wall damage are read from
 * the same globals before the teardown. The two formatters work on the results alone.
 */
#include "race.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/sound.h"
#include "console/console.h"
#include "core/buildcfg.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "frontend/settings.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "race/contact.h"
#include "race/start.h"
#include "race/world.h"
#include "sim/seditor.h"
#include "sim/setup.h"
#include "sim/tyrewalls.h"
#include "sim/vehicle.h"
#include "tracktex.h"
#include "visual/d3dmesh.h"

namespace racing {

namespace {

constexpr uint32_t kHoldTicks = 60;      // a pass counts when held 2 s
constexpr uint32_t kStuckTicks = 150;    // counted node still this long: stuck
constexpr float kForcedWear = 0.25f;
// Indices into carSlots, counted from 0.
constexpr uint8_t kForcedCars[] = {3, 6};
constexpr float kOnLane = 3.0f;          // this near its lane a car is back on it
constexpr uint32_t kRejoinLimit = 900;
constexpr uint32_t kRacePasses = 40;     // a race with this many overtakes or more counts
constexpr uint8_t kFrail = 2;
const char* const kConditionNames[4] = {"dry", "rain", "snow", "night"};
const char* const kCompetitionNames[2] = {"CLASS", "OPEN"};
const char* const kDurabilityNames[3] = {"indestructible", "RESILIENT", "FRAIL"};

intptr_t quietProc(plat::window::Handle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return plat::window::defWindowProc(w, m, wp, lp);
}

// The plane distance from (x, z) to the segment a-b.
float segmentDistance(float x, float z, const MeshPathPoint& a, const MeshPathPoint& b) {
  // The projection of the point on a-b, as a fraction t held to 0..1 so that a point beyond an end
  // measures to that end. With a = (0, 0), b = (10, 0) and the point (12, 0), t goes from 1.2 to 1
  // and the distance is 2. Two equal points give t = 0, which avoids a division by zero and
  // measures to a.
  const float dx = b.x - a.x, dz = b.z - a.z;
  const float len2 = dx * dx + dz * dz;
  float t = len2 > 0 ? ((x - a.x) * dx + (z - a.z) * dz) / len2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  return std::hypot(x - (a.x + t * dx), z - (a.z + t * dz));
}

// Distance from the car to its own lane: the nearer of the two segments that meet at its current
// node, since the car may be on either side of it. The lane is taken as a closed loop, and
// navCount is added before the 1 is taken off so that node 0 steps back to the last node instead
// of wrapping below zero. navCount must not be 0 here.
float laneOffset(const CarSlot& s) {
  const WorldObject* o = s.carObject;
  const uint8_t lane = s.currentLane % kLaneSlots;
  const uint32_t n = s.currentNode % navCount;
  const MeshPathPoint& here = lanePoint(lane, n);
  return std::min(segmentDistance(o->position.x, o->position.z, lanePoint(lane, (n + navCount - 1) % navCount), here),
                  segmentDistance(o->position.x, o->position.z, here, lanePoint(lane, (n + 1) % navCount)));
}

// Looks at position and velocity only; an infinity fails as well as a NaN, so CarResult::nan
// covers both.
bool finite(const WorldObject* o) {
  const float v[] = {o->position.x, o->position.y, o->position.z, o->velocity.x, o->velocity.y, o->velocity.z};
  for (float f : v)
    if (!std::isfinite(f)) return false;
  return true;
}

// Both end nodes belong to the window, and there is no window until lanesReady is set.
bool inPitWindow(const CarSlot& s) {
  return lanesReady && s.currentNode >= pitChanceStartNode && s.currentNode <= pitChanceEndNode;
}

// What the harness follows of each car from tick to tick.
struct CarWatch {
  uint16_t mask = 0xFFFF;
  bool contact = false;
  uint32_t contactTicks = 0;
  uint8_t pitStep = 0;
  uint16_t counted = 0;
  uint32_t still = 0;
  bool stuck = false;
  bool inWindow = false;
  uint32_t windowsSinceWear = 0;
  // The tick on which pitStep last went back to 0; -1 while no way back to the lane is being
  // timed.
  int64_t exitTick = -1;
  // Holds until the first return of pitStep to 0, so that later stops do not add to the forced
  // stop's figures.
  bool firstStop = true;
};

// Turns the per-tick state of the cars into counts of events. It keeps references to the result
// and the options, so both must outlive it, and it must be made after the race set-up has fixed
// carCount and after r.cars has been sized, because observeCar indexes that vector by slot.
class Watch {
 public:
  explicit Watch(RaceResult& r, const RaceOptions& o) : r_(r), o_(o), cars_(carCount) {
    for (uint8_t i = 0; i < carCount; ++i) {
      // Starting from the slots' present values keeps the first tick from taking an old contact
      // count for a new touch.
      cars_[i].counted = carSlots[i].countedNode;
      cars_[i].contactTicks = carContactTicks[i];
    }
    // Both tables hold one entry for each ordered pair, at a * carCount + b: whether a was ahead
    // of b at the last look, and the tick a's pending pass began, or -1.
    ahead_.assign(size_t(carCount) * carCount, 0);
    since_.assign(size_t(carCount) * carCount, -1);
  }

  void observe(uint32_t tick) {
    for (uint8_t i = 0; i < carCount; ++i) observeCar(i, tick);
    if (raceRunning) observePasses(tick);
  }

 private:
  void observeCar(uint8_t i, uint32_t tick) {
    CarSlot& s = carSlots[i];
    CarWatch& w = cars_[i];
    CarResult& c = r_.cars[i];
    const WorldObject* o = s.carObject;
    if (!finite(o)) c.nan = true;
    // A contact is a run of ticks touching another car.
    const bool touching = carContactTicks[i] != w.contactTicks;
    // Only the first tick of a run counts. If the car's contact counter reads 5, 6, 7, 7, 8 on
    // successive ticks, that is two contacts: the unchanged 7 ends the first.
    if (touching && !w.contact) ++c.contacts;
    w.contact = touching;
    w.contactTicks = carContactTicks[i];
    // Counts the bits set last tick and clear now. From 1111 to 1010 two bits have gone, so two
    // bumpers are added; a bit that comes back takes nothing off.
    c.bumpersLost += static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(w.mask & ~s.bumperMask & 0xFFFF)));
    w.mask = s.bumperMask;
    // Contacts, bumpers and NaN are followed before the start as well; everything below needs a
    // running race.
    if (!raceRunning) return;

    const bool racing = s.finishPlace == 0;
    if (racing) {
      ++c.racingTicks;
      const Vehicle& v = simVehicle(s.carObject);
      bool off = false, kerb = false;
      for (const Wheel& wheel : v.wheels) {
        // A wheel in the air says nothing about the surface, so it is passed over. However many
        // wheels are off, the car adds at most one off-road tick and one kerb tick, and a single
        // tick can count as both.
        if (!(wheel.state & kWheelGround)) continue;
        if (wheel.surface != 0) off = true;
        if (wheel.groundFace && wheel.groundFace->page == kPageKerb) kerb = true;
      }
      c.offRoadTicks += off;
      c.kerbTicks += kerb;
      // Stuck: racing outside its bay with the counted node standing still.
      if (s.countedNode != w.counted || s.pitStep == 3 || s.pitStep == 4) {
        w.counted = s.countedNode;
        w.still = 0;
        w.stuck = false;
      } else if (++w.still >= kStuckTicks && !w.stuck) {
        // The flag limits one standstill to one count; the car must reach another counted node, or
        // enter pit step 3 or 4, before it can be counted again.
        w.stuck = true;
        ++c.stuck;
      }
    }

    // The forced stop: worn tyres as lap 2 starts, then the pit windows passed since.
    if (c.forced == false && o_.forceStops && s.lapCount >= 2 && racing &&
        std::find(std::begin(kForcedCars), std::end(kForcedCars), i) != std::end(kForcedCars)) {
      // Set once for the race, so the wear is forced a single time and the tyres fitted at the
      // stop are left alone.
      c.forced = true;
      s.tyreWear = kForcedWear;
      w.windowsSinceWear = 0;
      // If the car is already inside a window, that one stays number 0 and the next entry is
      // number 1; a stop in either is in time, and one after a second entry is late.
      w.inWindow = inPitWindow(s);
    }
    const bool window = inPitWindow(s);
    // This comes before the pit step is examined, so a stop that begins on the very tick the
    // window is entered already has that window counted.
    if (window && !w.inWindow) ++w.windowsSinceWear;
    w.inWindow = window;

    if (s.pitStep != w.pitStep) {
      if (s.pitStep == 1 && c.forced && w.firstStop) {
        c.forcedMade = true;
        // Made in the window it was in when the wear came, or in the first one after.
        c.forcedInWindow = w.windowsSinceWear <= 1;
      }
      // Counted on the change into step 4, so one stop adds one however long the car stands.
      if (s.pitStep == 4) ++c.pitStops;
      if (s.pitStep == 0) {
        w.exitTick = tick;
        w.firstStop = false;
      }
      w.pitStep = s.pitStep;
    }
    if (s.pitStep == 4 && c.forced && w.firstStop) ++c.bayTicks;
    if (w.exitTick >= 0 && c.forced && c.rejoinTicks < 0) {
      const auto since = static_cast<int64_t>(tick) - w.exitTick;
      // Near any lane is not enough: the car must be on lanes 0 to 2 and out of lane mode 5. The
      // first tick that meets all of it fixes rejoinTicks, and after kRejoinLimit ticks the timing
      // is dropped, leaving -1.
      if (s.currentLane <= 2 && s.laneMode != 5 && laneOffset(s) < kOnLane)
        c.rejoinTicks = static_cast<int32_t>(since);
      else if (since > kRejoinLimit)
        w.exitTick = -1;
    }
  }

  // A pass: one car's key goes above another's and stays there 2 s, neither car pitting nor
  // finished meanwhile.
  void observePasses(uint32_t tick) {
    for (uint8_t a = 0; a < carCount; ++a)
      for (uint8_t b = 0; b < carCount; ++b) {
        if (a == b) continue;
        const CarSlot& sa = carSlots[a];
        const CarSlot& sb = carSlots[b];
        const size_t k = size_t(a) * carCount + b;
        const bool now = sa.progressKey > sb.progressKey;
        const bool eligible = sa.finishPlace == 0 && sb.finishPlace == 0 && sa.pitStep == 0 && sb.pitStep == 0;
        // Losing the lead, pitting or finishing cancels a pending pass. Equal keys put neither car
        // ahead.
        if (!eligible || !now) {
          since_[k] = -1;
        } else if (since_[k] < 0 && !ahead_[k]) {
          since_[k] = tick;
        } else if (since_[k] >= 0 && tick - static_cast<uint32_t>(since_[k]) >= kHoldTicks) {
          // A lead taken at tick 100 and kept counts at tick 160. Clearing since_ while ahead_
          // stays set means it cannot count again until the lead has been lost and retaken.
          ++r_.overtakes;
          since_[k] = -1;
        }
        // Kept up to date even for pairs that are not eligible, so a lead gained while the other
        // car is in the pits does not start a pass once it comes out.
        ahead_[k] = now;
      }
  }

  RaceResult& r_;
  const RaceOptions& o_;
  std::vector<CarWatch> cars_;
  std::vector<uint8_t> ahead_;
  std::vector<int64_t> since_;
};

std::string timeText(uint32_t t) {
  // The marker is tested first because it is not a time that could be formatted.
  if (t == kDidNotFinish) return "DNF";
  char out[16];
  startFormatTime(t, out);
  return out;
}

}  // namespace

// The steps run in dependency order: platform, then window, then the display and what follows it.
// A failure returns early with ok() false and a text in error(); the object still counts as
// constructed, so the destructor runs in that case too.
Program::Program(const std::string& dataDir) {
  plat::shutdown();
  plat::Options o;
  o.headless = true;
  o.dataDir = dataDir;
  if (!plat::init(o)) {
    error_ = "platform start failed";
    return;
  }
  buildConfig = &kDryBuild;
  SYS_BeginLife();
  if (!plat::window::registerClass({"RaceHarness", quietProc})) {
    error_ = "no window class";
    return;
  }
  mainWindow = plat::window::createWindow("RaceHarness", "Corvanta", 0, 0, 640, 480);
  MEM_Init();
  Con_Initialise();
  Vid_ClearRecord();
  Vid_EnumCards();
  Vid_ScoreDrivers(VidCtrl.cards, VidCtrl.cardCount, &VidCtrl.chosenCard, &VidCtrl.chosenDriver, 1, 4, 1, 9, 2, 0x208);
  Vid_Init(VidCtrl.cards, VidCtrl.chosenCard, VidCtrl.chosenDriver, 640, 480, 16);
  SCR_Startup();
  Snd_Init();
  FE_SetDefaults();
  sedInitialize();
  ok_ = true;
}

// The window goes before the platform that made it, and the handle is cleared so that a later
// Program does not find a stale one.
Program::~Program() {
  SYS_ReleaseAll();
  if (mainWindow) plat::window::destroyWindow(mainWindow);
  mainWindow = 0;
  plat::shutdown();
}

// Needs a Program whose ok() is true. The game is driven through its globals, so races must run
// one after another, never side by side. If the world does not load, no tick is run, but the
// result still gets a row for each car and the teardown still takes place.
RaceResult runRace(const RaceOptions& o) {
  RaceResult r;
  Snd_LoadSampleList(gameSampleList, SAMPLE_ENGINE);
  attractMode = o.player ? 0 : 1;
  raceSettings.vehicleCount = static_cast<uint8_t>(o.cars);
  raceSettings.laps = static_cast<uint8_t>(o.laps);
  raceSettings.durability = o.frail ? kFrail : 0;
  attractTimer = o.player ? 0 : 0x7FFFFFFF;
  attractCameraTimer = 450;
  endRaceRequest = 0;
  loopDone = 0;
  // An attract race runs the competition left by the one before; the load then advances it.
  const uint8_t competition = o.player ? raceSettings.competition : raceClass;
  startRaceSetup();
  r.track = raceTrack;
  r.conditions = raceConditions;
  r.carClass = raceCarChoice;
  r.competition = competition & 1;
  r.durability = raceSettings.durability;
  r.player = o.player;
  r.cars.resize(carCount);
  // The idle player: centred axes, no buttons.
  ControlStates[0] = ControlState{};
  ControlStates[0].axes[0] = ControlStates[0].axes[1] = 0x80;
  if (raceWorldLoaded) {
    Watch watch(r, o);
    for (uint32_t tick = 0; tick < o.maxTicks; ++tick) {
      // Stands in for the timer: the count must move by one before each race tick, which ties the
      // race to the loop and not to real time.
      tickCount.fetch_add(1);
      startRaceTick();
      ++r.ticks;
      // Observed before the test for the end, so the last tick's events are counted too.
      watch.observe(tick);
      if (raceOver) {
        r.over = true;
        break;
      }
      // A request to leave the loop ends the race with r.over still false, as running out of
      // maxTicks does.
      if (loopDone.load()) break;
    }
  }
  for (uint8_t i = 0; i < carCount; ++i) {
    const CarSlot& s = carSlots[i];
    CarResult& c = r.cars[i];
    std::memcpy(c.name, s.driverName, sizeof c.name);
    c.record = static_cast<uint8_t>(s.setupClass + (s.isComputer ? kSetupComputerBase : 0));
    c.place = r.over ? s.finishPlace : 0;
    c.total = s.totalTime;
    c.bestLap = s.bestLap;
    c.laps = s.lapCount;
    c.idle = o.player && !s.isComputer;
    // lapCount includes the lap being driven, hence the + 1. In a 5-lap race, a car on lap 5 at
    // counted node 150 of 200 is 5 + 1 - 5 - 0.75 = 0.25 laps short.
    if (s.totalTime == kDidNotFinish && navCount)
      c.lapsShort = static_cast<float>(o.laps + 1 - s.lapCount) - static_cast<float>(s.countedNode) / navCount;
  }
  for (ObjectNode* n = activeObjects.head.next; n->object; n = n->next) {
    // By its update: a pooled object keeps the type its last user gave it until its next one sets it.
    if (n->object->update != tyrWallUpdate) continue;
    ++r.tyreWalls;
    const uint16_t state = n->object->subtype;
    // An intact wall adds 0, a destroyed one 3, and any other state 1. With four walls, one
    // destroyed and one in another state, 4 bays of 12 are broken. This must be read before the
    // teardown.
    r.baysBroken += state == TYREWALL_INTACT ? 0 : state == TYREWALL_DESTROYED ? 3 : 1;
  }
  startRaceTeardown();
  return r;
}

// The masks and remainders keep the name lookups inside their tables. Tracks are stored from 0 and
// printed from 1, while index is printed as given.
std::string formatRace(const RaceResult& race, int index) {
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "race %d: track %d, %s, class %d, %s competition, durability %s%s; %s after %u ticks, %u overtakes, "
                "tyre-wall bays broken %u of %u\n",
                index, race.track + 1, kConditionNames[race.conditions & 3], race.carClass, kCompetitionNames[race.competition & 1],
                kDurabilityNames[race.durability % 3], race.player ? ", player race" : "", race.over ? "over" : "NOT OVER",
                race.ticks, race.overtakes, race.baysBroken, 3 * race.tyreWalls);
  out += line;
  for (size_t i = 0; i < race.cars.size(); ++i) {
    const CarResult& c = race.cars[i];
    std::snprintf(line, sizeof line,
                  "  car %zu %-8s record %2d: place %d, total %s, best lap %s, laps %d, pit stops %u, contacts %u, "
                  "bumpers lost %u, stuck %u, off road %u and kerb %u of %u racing ticks%s",
                  i, c.name, c.record, c.place, timeText(c.total).c_str(), timeText(c.bestLap).c_str(), c.laps, c.pitStops,
                  c.contacts, c.bumpersLost, c.stuck, c.offRoadTicks, c.kerbTicks, c.racingTicks, c.nan ? ", NaN" : "");
    out += line;
    if (c.idle) out += ", idle player";
    if (c.total == kDidNotFinish) {
      std::snprintf(line, sizeof line, ", %.2f laps short", static_cast<double>(c.lapsShort));
      out += line;
    }
    if (c.forced) {
      std::snprintf(line, sizeof line, "; forced stop %s%s, %u ticks in the bay, back on a lane after %d ticks",
                    c.forcedMade ? "made" : "NOT MADE", c.forcedMade && !c.forcedInWindow ? " late" : "", c.bayTicks,
                    c.rejoinTicks);
      out += line;
    }
    out += "\n";
  }
  return out;
}

// Gathers totals over the races, then prints each bound with pass or FAIL. An empty list passes
// them all, since there is nothing to count against them.
std::string formatSummary(const std::vector<RaceResult>& races) {
  uint32_t stuck = 0, nan = 0, overtakes = 0, racesWithPasses = 0, fieldOk = 0, forced = 0, forcedOk = 0;
  uint64_t racing = 0, off = 0, kerb = 0;
  double worstSpread = 0;
  for (const RaceResult& r : races) {
    overtakes += r.overtakes;
    racesWithPasses += r.overtakes >= kRacePasses;
    uint32_t finished = 0, dnf = 0;
    bool dnfNear = true;
    for (const CarResult& c : r.cars) {
      // Taken before the idle test: a NaN counts against the run even in the idle player's car.
      nan += c.nan;
      if (!c.idle) {
        stuck += c.stuck;
        racing += c.racingTicks;
        off += c.offRoadTicks;
        kerb += c.kerbTicks;
      }
      if (c.place && c.total != kDidNotFinish) ++finished;
      if (c.place && c.total == kDidNotFinish) {
        ++dnf;
        // The idle player's car may be any distance behind without failing the field.
        dnfNear = dnfNear && (c.idle || c.lapsShort < 1.0f);
      }
      if (c.forced) {
        ++forced;
        forcedOk += c.forcedMade && c.forcedInWindow && c.bayTicks == 100 && c.rejoinTicks >= 0;
      }
    }
    const size_t n = r.cars.size();
    // For eight cars this asks for seven finished and exactly one not finished, in a race that
    // reached its end.
    fieldOk += r.over && finished + 1 == n && dnf == 1 && dnfNear;
    // Each pair is met in both orders, so the larger ratio is always seen: laps of 3090 and 3000
    // ticks give 0.03. Only cars of the same race are compared, and a car without a best lap is
    // left out.
    for (const CarResult& a : r.cars)
      for (const CarResult& b : r.cars)
        if (a.record == b.record && a.bestLap && b.bestLap)
          worstSpread = std::max(worstSpread, static_cast<double>(a.bestLap) / b.bestLap - 1.0);
  }
  // The overtakes bound is stated for 20 races. Ten races give a scale of 0.5 and a need of 7.5,
  // so eight of them must qualify.
  const double scale = static_cast<double>(races.size()) / 20.0;
  const double offShare = racing ? 100.0 * static_cast<double>(off) / static_cast<double>(racing) : 0;
  std::string out;
  char line[256];
  auto bound = [&](bool ok, const char* text) {
    std::snprintf(line, sizeof line, "  %s %s\n", ok ? "pass" : "FAIL", text);
    out += line;
  };
  std::snprintf(line, sizeof line, "summary of %zu races:\n", races.size());
  out += line;
  // Kept apart from line because bound() formats into line, and snprintf must not read from the
  // buffer it writes.
  char text[200];
  std::snprintf(text, sizeof text, "stuck cars: %u", stuck);
  bound(stuck == 0, text);
  std::snprintf(text, sizeof text, "races with all but one finished and the last within a lap: %u of %zu", fieldOk,
                races.size());
  bound(fieldOk == races.size(), text);
  std::snprintf(text, sizeof text, "best laps on one set-up record within %.1f%% (5%% allowed)", 100.0 * worstSpread);
  bound(worstSpread <= 0.05, text);
  std::snprintf(text, sizeof text, "races with %u overtakes or more: %u of %zu (15 of 20 needed; %u overtakes in all)",
                kRacePasses, racesWithPasses, races.size(), overtakes);
  bound(racesWithPasses >= 15 * scale, text);
  std::snprintf(text, sizeof text, "forced stops made in the window, 100 ticks in the bay, back on a lane: %u of %u",
                forcedOk, forced);
  bound(forcedOk == forced, text);
  std::snprintf(text, sizeof text, "racing car-ticks off road: %.2f%% (kerb %.2f%%)", offShare,
                racing ? 100.0 * static_cast<double>(kerb) / static_cast<double>(racing) : 0.0);
  bound(offShare < 2.0, text);
  std::snprintf(text, sizeof text, "cars with NaN: %u", nan);
  bound(nan == 0, text);
  // Reported for information only; no bound is set on broken bays.
  uint32_t bays = 0, racesWithBreaks = 0;
  for (const RaceResult& r : races) {
    bays += r.baysBroken;
    racesWithBreaks += r.baysBroken > 0;
  }
  std::snprintf(line, sizeof line, "  tyre-wall bays broken: %u, in %u races\n", bays, racesWithBreaks);
  out += line;
  return out;
}

}  // namespace racing
