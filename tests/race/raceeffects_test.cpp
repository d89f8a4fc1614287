// The effects and the network inside a race: the set-up starts every effect pool and handler and
// applies the conditions, the teardown hands every pool, light and object back and turns the
// fog default off, the race tick runs the viewed car's sparks, and in a network race player p
// drives car p from control slot p while this machine views its own car.
#include <gtest/gtest.h>

#include <cstring>

#include "core/buildcfg.h"
#include "core/input.h"
#include "display/lights.h"
#include "display/vidctrl.h"
#include "effects/flare.h"
#include "effects/prt.h"
#include "effects/shade.h"
#include "effects/skids.h"
#include "effects/smoke.h"
#include "effects/sparks.h"
#include "effects/tenki.h"
#include "net/lockstep.h"
#include "net/players.h"
#include "race/race_fixture.h"
#include "sim/simstep.h"
#include "sim/vehicle.h"

namespace {

// Walks the global free list from the node after its head up to the tail sentinel, so neither end
// node is counted. The `::` is required because this function hides the list of the same name. The
// null check ends the walk with a count of 0 if the list has never been linked.
int freeObjects() {
  int n = 0;
  for (const ObjectNode* node = ::freeObjects.head.next; node && node != &::freeObjects.tail; node = node->next) ++n;
  return n;
}

class RaceEffects : public TrackWorld {
 protected:
  // The build configuration, the key table and the spark array are globals that carry over from
  // one test to the next, so each is put into a known state here. sparkTop goes back to 0 together
  // with the array it belongs to.
  void SetUp() override {
    TrackWorld::SetUp();
    copyFirstCircuit();
    savedConfig_ = buildConfig;
    buildConfig = &kDryBuild;
    std::memset(KeyState, 0, sizeof KeyState);
    std::memset(sparks, 0, sizeof sparks);
    sparkTop = 0;
  }
  // The network globals go back to no network race, no players and no own slot (0xFF) before the
  // base teardown, so that the next test's set-up doesn't start as a network race.
  void TearDown() override {
    netEnabled = 0;
    netPlayerCount = 0;
    ownSlot = 0xFF;
    buildConfig = savedConfig_;
    TrackWorld::TearDown();
  }
  // A player race on track 1 as START RACE leaves it.
  void setUp(uint8_t conditions, uint8_t cars = 2) {
    attractMode = 0;
    raceSettings.conditions = conditions;
    raceSettings.vehicleCount = cars;
    // The settings must be written before this call, as the set-up takes the car count and the
    // conditions from them.
    startRaceSetup();
  }
  const BuildConfig* savedConfig_ = nullptr;
};

// One weather preset and what it should produce. The intensity is used twice: as the exact value
// expected in tenkiHageshisa and as the upper limit on live droplets.
struct ConditionsCase {
  const char* name;
  uint8_t conditions;
  int32_t intensity;
  uint8_t snow;
  bool carLights;
  uint32_t fog;  // the fog-enable default with the fogging option on
};
class EffectsByConditions : public RaceEffects, public ::testing::WithParamInterface<ConditionsCase> {};

TEST_P(EffectsByConditions, StartWithTheRaceAndAreAllHandedBack) {
  const ConditionsCase c = GetParam();
  raceSettings.fogging = 1;
  // Both baselines are taken before the set-up, so the comparison after the teardown covers
  // everything the race took, including the sun.
  const uint32_t lightsBefore = lightsInUse;
  const int objectsBefore = freeObjects();
  setUp(c.conditions);
  // The pools of the race's sizes; the smoke queue is sized from the particle pool made before it.
  EXPECT_EQ(prtCount, 128);
  EXPECT_NE(smkQueue, nullptr);
  EXPECT_EQ(skdRingSize, 64);
  EXPECT_EQ(tenkiPoolSize, 200);
  EXPECT_NE(shdHandler, nullptr);
  EXPECT_NE(smkHandler, nullptr);
  EXPECT_NE(skdHandler, nullptr);
  EXPECT_NE(flrHandler, nullptr);
  ASSERT_NE(weatherHandler, nullptr);
  EXPECT_EQ(tenkiArea(weatherHandler).screen, mainCamera.screen);
  // The conditions' preset.
  EXPECT_EQ(tenkiHageshisa, c.intensity);
  EXPECT_EQ(tenkiYuki, c.snow);
  EXPECT_EQ(VidCtrl.render.fogEnable, c.fog);
  for (uint8_t i = 0; i < carCount; ++i) EXPECT_EQ(carSlots[i].carLight != nullptr, c.carLights) << int(i);
  // Gives the weather 40 ticks to release droplets. With intensity 200 the live count must then
  // lie between 1 and 200; with intensity 0 it must be exactly 0.
  for (int t = 0; t < 40; ++t) startRaceTick();
  const int32_t live = tenkiPoolSize - tenkiFreeCount();
  EXPECT_LE(live, c.intensity);
  EXPECT_EQ(live > 0, c.intensity > 0);

  // Emptied here so that the messages searched for below can only come from the teardown.
  log.clear();
  startRaceTeardown();
  // Each of these messages reports a release with nothing to release. Finding one would mean the
  // teardown freed a pool twice or freed one that was never made.
  for (const char* gone : {"! FLARE: Released when not initialized.", "! TENKI: Released when uninitialized.",
                           "? Particle release without successful initialization."})
    EXPECT_FALSE(log.contains(gone)) << gone;
  EXPECT_EQ(prtCount, 0);
  EXPECT_EQ(prtPool, nullptr);
  EXPECT_EQ(skdRing, nullptr);
  EXPECT_EQ(smkQueue, nullptr);
  EXPECT_EQ(tenkiShizukuPool, nullptr);
  EXPECT_EQ(flrHandler, nullptr);
  EXPECT_EQ(weatherHandler, nullptr);
  for (const CarSlot& s : carSlots) EXPECT_EQ(s.carLight, nullptr);
  EXPECT_EQ(lightsInUse, lightsBefore);
  EXPECT_EQ(freeObjects(), objectsBefore);
  EXPECT_EQ(VidCtrl.render.fogEnable, 0u);
  // No tick has run since the log was cleared, so this line comes from the teardown itself, and
  // its zeros show that the pools were already gone when it was written.
  EXPECT_TRUE(log.contains("Pools: droplets 0 live 0 free, particles 0 free"));
}
INSTANTIATE_TEST_SUITE_P(Presets, EffectsByConditions,
                         ::testing::Values(ConditionsCase{"Dry", 0, 0, 0, false, 0},
                                           ConditionsCase{"Rain", 1, 200, 0, true, 1},
                                           ConditionsCase{"Snow", 2, 200, 1, true, 1},
                                           ConditionsCase{"Night", 3, 0, 0, true, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(RaceEffects, TheWorldReleaseFreesTheCarLights) {
  const uint32_t lightsBefore = lightsInUse;
  setUp(3, 4);
  ASSERT_EQ(carCount, 4);
  EXPECT_EQ(lightsInUse, lightsBefore + 5);  // the sun and one spot light per car
  // Releasing the world alone gives back the four car lights and leaves the sun, hence one light
  // above the baseline. The full teardown must still work afterwards and free that last one.
  raceReleaseWorld();
  for (const CarSlot& s : carSlots) EXPECT_EQ(s.carLight, nullptr);
  EXPECT_EQ(lightsInUse, lightsBefore + 1);
  startRaceTeardown();
  EXPECT_EQ(lightsInUse, lightsBefore);
}

TEST_F(RaceEffects, TheTickLogsThePoolsEvery300Ticks) {
  setUp(1);
  log.clear();
  for (int t = 0; t < 600; ++t) startRaceTick();
  int lines = 0;
  for (const std::string& l : log.lines())
    if (l.rfind("Pools: droplets ", 0) == 0) ++lines;
  EXPECT_EQ(lines, 2);
  const std::string last = "Pools: droplets " + std::to_string(tenkiPoolSize - tenkiFreeCount()) + " live " +
                           std::to_string(tenkiFreeCount()) + " free, particles " + std::to_string(prtFreeCount()) +
                           " free";
  // The inner find gives the first pool line and the outer one searches on from the line after it,
  // so this is the second. It must start with the counts read after the loop, which ties it to the
  // state at tick 600.
  EXPECT_EQ(log.lines()[log.find("Pools: droplets ", log.find("Pools: droplets ") + 1)].rfind(last, 0), 0u) << last;
  startRaceTeardown();
}

struct SparkCase {
  const char* name;
  uint8_t car;  // the car that was hit
  uint8_t contact;
  uint16_t hits;
  int sparks;  // live after the tick
};
class RaceSparks : public RaceEffects, public ::testing::WithParamInterface<SparkCase> {};

TEST_P(RaceSparks, FlyFromTheViewedCarsContactsAndDie) {
  const SparkCase c = GetParam();
  setUp(0);
  CarSlot& s = carSlots[c.car];
  s.contactFlag = c.contact;
  s.corners[1].hits = c.hits;
  startRaceTick();
  EXPECT_EQ(sparkLiveCount(), c.sparks);
  // Each taken request is one hit less; the hits left become the rear bumper's damage.
  const uint16_t taken = static_cast<uint16_t>((c.sparks + 2) / 3);
  EXPECT_EQ(s.rearBumper, raceSettings.durability * (c.hits - taken));
  // With the flag down no new sparks are requested, so the 26 ticks only age the ones already
  // flying.
  s.contactFlag = 0;
  for (int t = 0; t < 26; ++t) startRaceTick();
  EXPECT_EQ(sparkLiveCount(), 0);
  startRaceTeardown();
}
INSTANTIATE_TEST_SUITE_P(Contacts, RaceSparks,
                         ::testing::Values(SparkCase{"ViewedCarHit", 0, 1, 2, 6}, SparkCase{"NoContactFlag", 0, 0, 2, 0},
                                           SparkCase{"OtherCarHit", 1, 1, 2, 0}, SparkCase{"EightAtMost", 0, 1, 5, 8}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(RaceEffects, TheCarDrawSetsTheDrawnBitAndItsCompanion) {
  setUp(0);
  WorldObject* car = carSlots[1].carObject;
  // Starting from 0 makes the equality below show that this one draw sets both bits and no others.
  simVehicle(car).drawFlags = 0;
  simDrawCar(car);
  EXPECT_EQ(simVehicle(car).drawFlags, kCarDrawn | kCarDrawnShadow);
  startRaceTeardown();
}

struct NetworkCase {
  const char* name;
  uint16_t players;
  uint8_t own, cars, viewed;
  // The expected control slot of each car, -1 for a computer. Entries beyond the race's cars are
  // zero-filled and not read.
  int8_t controllers[4];  // of cars 0 to cars - 1
};
class NetworkDrivers : public RaceEffects, public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(NetworkDrivers, EachPlayerDrivesTheirOwnCarAndViewsIt) {
  const NetworkCase c = GetParam();
  // The network state has to be in place before the set-up, since the viewed car is already
  // checked before the first tick.
  netEnabled = 1;
  netPlayerCount = c.players;
  ownSlot = c.own;
  setUp(0, c.cars);
  ASSERT_EQ(carCount, c.cars);
  EXPECT_EQ(viewedCar, c.viewed);
  startRaceTick();
  for (uint8_t i = 0; i < c.cars; ++i) {
    const bool player = c.controllers[i] >= 0;
    EXPECT_EQ(carSlots[i].isComputer, player ? 0 : 1) << int(i);
    EXPECT_EQ(simVehicle(carSlots[i].carObject).controllerSlot, c.controllers[i]) << int(i);
    // Every player's car wears its tyres whatever this machine views, a computer's never.
    EXPECT_EQ(simTyresWear(carSlots[i].carObject), player) << int(i);
  }
  startRaceTeardown();
}
// An own slot that matches no car falls back to viewing car 0: 0xFF in the second case, and slot 2
// in a race of cars 0 and 1 in the third.
INSTANTIATE_TEST_SUITE_P(Races, NetworkDrivers,
                         ::testing::Values(NetworkCase{"ThreePlayersAndAComputer", 3, 1, 4, 1, {0, 1, 2, -1}},
                                           NetworkCase{"NoOwnSlotYet", 2, 0xFF, 2, 0, {0, 1}},
                                           NetworkCase{"MorePlayersThanCars", 3, 2, 2, 0, {0, 1}}),
                         [](const auto& i) { return std::string(i.param.name); });

struct WearCase {
  const char* name;
  uint8_t network, car, cameraMode, pitStep;
  bool wears;
};
class TyreWear : public RaceEffects, public ::testing::WithParamInterface<WearCase> {};

TEST_P(TyreWear, FollowsTheViewAloneOutsideANetworkRace) {
  const WearCase c = GetParam();
  netEnabled = c.network;
  // Two players among three cars make car 2 the computer's in the network cases. The same count
  // stays set in the others, where netEnabled is 0 and it must have no effect.
  netPlayerCount = 2;
  ownSlot = 0;
  setUp(0, 3);
  // Set after the set-up, which chooses its own camera mode, and no tick follows that could change
  // the mode or the pit step before the check.
  mainCamera.mode = c.cameraMode;
  carSlots[c.car].pitStep = c.pitStep;
  EXPECT_EQ(simTyresWear(carSlots[c.car].carObject), c.wears);
  carSlots[c.car].pitStep = 0;
  startRaceTeardown();
}
// Outside a network race, wear needs the viewed car, a camera outside the car and a pit step other
// than 5. In a network race the view and the camera no longer count, but pit step 5 still stops
// the wear and a computer's car has none.
INSTANTIATE_TEST_SUITE_P(
    Cases, TyreWear,
    ::testing::Values(WearCase{"ViewedCar", 0, 0, 1, 0, true}, WearCase{"OtherCar", 0, 1, 1, 0, false},
                      WearCase{"InCarView", 0, 0, kCamInCar, 0, false}, WearCase{"PitStateFive", 0, 0, 1, 5, false},
                      WearCase{"NetworkOtherPlayer", 1, 1, 1, 0, true},
                      WearCase{"NetworkInCarView", 1, 0, kCamInCar, 0, true},
                      WearCase{"NetworkComputer", 1, 2, 1, 0, false},
                      WearCase{"NetworkPitStateFive", 1, 1, 1, 5, false}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
