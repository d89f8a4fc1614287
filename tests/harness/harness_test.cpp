// The race harness's short case: a three-lap race of eight computer cars through the race
// set-up, the race tick and the teardown on the generated data. The field finishes with the
// last car not finished by the finishing rule, the places and times agree, the stops forced by
// worn tyres are made with 100 ticks in the bay and the cars back on a lane, and the next race
// runs the rotation's next track.
#include "race.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "race/start.h"
#include "race/world.h"
#include "support/testdata.h"

namespace {

class Harness : public ::testing::Test {
 protected:
  void SetUp() override {
    raceConditions = raceCarChoice = raceTrack = 0;
    raceClass = 0;
    ASSERT_TRUE(program.ok()) << program.error();
  }
  void TearDown() override { attractMode = 0; }
  racing::Program program{testDataDir()};
};

TEST_F(Harness, AShortRaceFinishesWithItsForcedStopsAndTheRotationGoesOn) {
  racing::RaceOptions o;
  o.laps = 3;  // the stops come in lap 2, so the cars are back on the lanes before the end
  o.maxTicks = 30000;
  const racing::RaceResult r = racing::runRace(o);
  SCOPED_TRACE(racing::formatRace(r, 1));
  ASSERT_TRUE(r.over);
  EXPECT_EQ(r.track, 0);
  EXPECT_EQ(r.carClass, 2);
  ASSERT_EQ(r.cars.size(), 8u);
  EXPECT_EQ(r.tyreWalls, 3u);  // the first circuit's three walls are counted, bays and all
  EXPECT_LE(r.baysBroken, 3 * r.tyreWalls);

  std::set<uint8_t> places;
  std::vector<std::pair<uint8_t, uint32_t>> finishers;
  int dnf = 0;
  for (const racing::CarResult& c : r.cars) {
    EXPECT_FALSE(c.nan) << c.name;
    places.insert(c.place);
    if (c.total == kDidNotFinish) {
      ++dnf;
      EXPECT_EQ(c.place, 8) << c.name;
      EXPECT_GT(c.lapsShort, 0.0f) << c.name;
    } else {
      finishers.push_back({c.place, c.total});
      EXPECT_GT(c.bestLap, 0u) << c.name;
      EXPECT_LT(c.bestLap, c.total) << c.name;
    }
  }
  EXPECT_EQ(dnf, 1);
  EXPECT_EQ(places.size(), 8u);  // places 1 to 8, each once
  std::sort(finishers.begin(), finishers.end());
  for (size_t k = 1; k < finishers.size(); ++k) EXPECT_LE(finishers[k - 1].second, finishers[k].second);

  for (uint8_t car : {3, 6}) {
    const racing::CarResult& c = r.cars[car];
    EXPECT_TRUE(c.forced) << c.name;
    EXPECT_TRUE(c.forcedMade) << c.name;
    EXPECT_EQ(c.bayTicks, 100u) << c.name;
    EXPECT_GE(c.rejoinTicks, 0) << c.name;
  }
  for (uint8_t car : {0, 1, 2, 4, 5, 7}) EXPECT_EQ(r.cars[car].pitStops, 0u) << r.cars[car].name;

  // The next race of the rotation: track 3, the other class, the next conditions.
  racing::RaceOptions next;
  next.laps = 1;
  next.cars = 2;
  next.forceStops = false;
  next.maxTicks = 1;
  const racing::RaceResult n = racing::runRace(next);
  EXPECT_EQ(n.track, 2);
  EXPECT_EQ(n.carClass, 3);
  EXPECT_EQ(n.conditions, 1);
  EXPECT_NE(n.competition, r.competition);
}

// The overtaking bound counts the races that reach 40 overtakes, not the races with any.
TEST(HarnessSummary, OvertakingBoundCountsRacesOfFortyOrMore) {
  struct Case {
    uint32_t races, atForty, otherPasses;
    bool pass;
  } const cases[] = {
      {20, 15, 0, true},    // fifteen races of 40, five with none
      {20, 14, 39, false},  // every race has passes, only fourteen reach 40
      {20, 0, 39, false},
      {20, 20, 0, true},
      {4, 3, 10, true},  // scaled to the races run: 3 of 4
      {4, 2, 39, false},
  };
  for (const Case& c : cases) {
    std::vector<racing::RaceResult> races(c.races);
    for (uint32_t k = 0; k < c.races; ++k) races[k].overtakes = k < c.atForty ? 40 : c.otherPasses;
    const std::string text = racing::formatSummary(races);
    const size_t at = text.find("overtakes or more");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(text.rfind('\n', at) + 1, at - text.rfind('\n', at));
    EXPECT_EQ(line.find(c.pass ? "pass" : "FAIL"), 2u) << c.races << " races, " << c.atForty << " at 40: " << line;
  }
}

// In a player race the idle player's car stands or is pushed about, laps behind: the field's
// bounds are the computer cars'. A computer car stuck, off road or laps behind still fails.
TEST(HarnessSummary, PlayerRaceBoundsLeaveTheIdlePlayerOut) {
  struct Case {
    const char* what;
    bool idle;  // car 0 is the idle player
    uint32_t stuck, offRoad;
    float lapsShort;             // car 0 does not finish
    bool stuckOk, lapOk, offOk;  // the three bounds
  } const cases[] = {
      {"idle player stuck, off road and laps behind", true, 2, 9000, 4.8f, true, true, true},
      {"computer car stuck", false, 2, 0, 0.5f, false, true, true},
      {"computer car laps behind", false, 0, 0, 4.8f, true, false, true},
      {"computer car off road", false, 0, 9000, 0.5f, true, true, false},
  };
  for (const Case& c : cases) {
    racing::RaceResult r;
    r.over = true;
    r.player = c.idle;
    r.overtakes = 40;
    r.cars.resize(8);
    for (uint8_t i = 0; i < 8; ++i) {
      racing::CarResult& car = r.cars[i];
      car.place = static_cast<uint8_t>(i == 0 ? 8 : i);
      car.total = i == 0 ? kDidNotFinish : 10000u + i;
      car.racingTicks = 10000;
    }
    r.cars[0].idle = c.idle;
    r.cars[0].stuck = c.stuck;
    r.cars[0].offRoadTicks = c.offRoad;
    r.cars[0].lapsShort = c.lapsShort;
    const std::string text = racing::formatSummary(std::vector<racing::RaceResult>(20, r));
    const std::pair<const char*, bool> bounds[] = {
        {"stuck cars", c.stuckOk}, {"the last within a lap", c.lapOk}, {"off road", c.offOk}};
    for (const auto& [bound, ok] : bounds) {
      const size_t at = text.find(bound);
      ASSERT_NE(at, std::string::npos) << text;
      const size_t start = text.rfind('\n', at) + 1;
      EXPECT_EQ(text.compare(start, 6, "  pass") == 0, ok) << c.what << ": " << text.substr(start, at - start + 20);
    }
  }
}

}  // namespace
