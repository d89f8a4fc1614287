// Lap timing and positions: the time text, lap and race times with best laps, the end of the
// race, times while paused or while the window is away, the progress key and tied positions.
#include "race/timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/pause.h"
#include "core/update.h"
#include "race/hud.h"
#include "race/start.h"
#include "race/world.h"

namespace {

struct TextCase {
  uint32_t ticks;
  const char* text;
};
class TimeText : public ::testing::TestWithParam<TextCase> {};
TEST_P(TimeText, ShowsMinutesSecondsAndHundredths) {
  char out[16];
  startFormatTime(GetParam().ticks, out);
  EXPECT_STREQ(out, GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Ticks, TimeText,
                         ::testing::Values(TextCase{0, "00:00:00"}, TextCase{1, "00:00:03"}, TextCase{29, "00:00:96"},
                                           TextCase{1799, "00:59:96"}, TextCase{1800, "01:00:00"},
                                           TextCase{1800 * 12 + 45, "12:01:49"}));

class Timing : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(carSlots, 0, sizeof carSlots);
    carCount = 2;
    raceRunning = 1;
    raceOver = 0;
    resultsDelay = 0;
    paused = 0;
  }
  void TearDown() override {
    paused = 0;
    carCount = 0;
    raceRunning = 0;
    raceOver = 0;
  }
  static void ticks(int n) {
    for (int i = 0; i < n; ++i) raceUpdateTimes();
  }
};

TEST_F(Timing, CountsOnlyWhileTheRaceRuns) {
  raceRunning = 0;
  ticks(10);
  EXPECT_EQ(carSlots[0].totalTime, 0u);
  raceRunning = 1;
  ticks(10);
  EXPECT_EQ(carSlots[0].totalTime, 10u);
  EXPECT_EQ(carSlots[1].lapTime, 10u);
}

TEST_F(Timing, PausedTicksAndTimeAwayAddNothing) {
  ticks(5);
  paused = 1;
  ticks(40);  // the race tick goes on while paused
  paused = 0;
  // The window was away: the timer counted on, but no tick ran.
  tickCount.fetch_add(500);
  ticks(1);
  EXPECT_EQ(carSlots[0].totalTime, 6u);
  EXPECT_EQ(carSlots[0].lapTime, 6u);
}

TEST_F(Timing, TheFirstLapIsBestAndOnlyAStrictlyShorterOneReplacesIt) {
  const uint32_t laps[] = {300, 280, 280, 290, 279};
  const uint32_t best[] = {300, 280, 280, 280, 279};
  for (int k = 0; k < 5; ++k) {
    ticks(static_cast<int>(laps[k]) - 1);
    carSlots[0].lapDone = 1;  // the node step finished the lap in this tick
    ticks(1);
    EXPECT_EQ(carSlots[0].bestLap, best[k]) << "lap " << k;
    EXPECT_EQ(carSlots[0].lapTime, 0u);
    EXPECT_EQ(carSlots[0].lapDone, 0);
  }
}

TEST_F(Timing, AFinishedCarsRaceTimeStops) {
  ticks(100);
  carSlots[0].finishPlace = 1;
  ticks(50);
  EXPECT_EQ(carSlots[0].totalTime, 100u);
  EXPECT_EQ(carSlots[0].lapTime, 150u);  // the lap clock runs on
  EXPECT_EQ(carSlots[1].totalTime, 150u);
  EXPECT_EQ(raceOver, 0);
}

TEST_F(Timing, TheRaceIsOverInTheTickTheLastCarFinishes) {
  carCount = 1;
  ticks(3);
  EXPECT_EQ(raceOver, 0);
  carSlots[0].finishPlace = 1;
  ticks(1);
  EXPECT_EQ(raceOver, 1);
  EXPECT_EQ(resultsDelay, kResultsDelay);
  resultsDelay = 7;  // the overlay counts it down; a later tick does not set it again
  ticks(1);
  EXPECT_EQ(resultsDelay, 7);
}

struct KeyCase {
  const char* name;
  int8_t lapA;
  uint16_t nodeA;
  float distA;
  int8_t lapB;
  uint16_t nodeB;
  float distB;
};
class ProgressKey : public ::testing::TestWithParam<KeyCase> {};
TEST_P(ProgressKey, PutsTheFirstCarAhead) {
  const KeyCase& c = GetParam();
  EXPECT_GT(raceProgressKey(c.lapA, c.nodeA, c.distA), raceProgressKey(c.lapB, c.nodeB, c.distB));
}
INSTANTIATE_TEST_SUITE_P(Cases, ProgressKey,
                         ::testing::Values(KeyCase{"ALapOn", 2, 0, 50.0f, 1, 511, 0.0f},
                                           KeyCase{"ANodeOn", 1, 12, 30.0f, 1, 11, 0.0f},
                                           KeyCase{"NearerItsTarget", 1, 12, 1.25f, 1, 12, 1.5f},
                                           KeyCase{"LapOneOverLapZero", 1, 0, 0.0f, 0, 400, 0.0f}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(ProgressKeyParts, HoldLapNodeAndTheDistanceLeft) {
  EXPECT_EQ(raceProgressKey(3, 100, 1.5f), 3u * (1u << 25) + 100u * (1u << 16) + (0xFFFFu - 150u));
  // 655.36 and more wraps into the same last part; a distance that is no number counts as 0.
  EXPECT_EQ(raceProgressKey(1, 5, 1000.0f) & 0xFFFF, 0xFFFFu - (100000u & 0xFFFF));
  EXPECT_EQ(raceProgressKey(1, 5, std::nanf("")) & 0xFFFF, 0xFFFFu);
}

TEST_F(Timing, EqualKeysShareTheWorsePosition) {
  carCount = 4;
  const uint32_t keys[] = {500, 700, 500, 100};
  const uint8_t want[] = {3, 1, 3, 4};
  for (int i = 0; i < 4; ++i) carSlots[i].progressKey = keys[i];
  for (int i = 0; i < 4; ++i) {
    raceUpdatePosition(&carSlots[i]);
    EXPECT_EQ(carSlots[i].racePosition, want[i]) << "car " << i;
  }
}

// The winner runs on over the line: its counted node wraps with no lap counted, so its key
// falls below the second finisher's. Finished cars keep their finishing order ahead of the rest.
TEST_F(Timing, FinishedCarsHoldTheirFinishingPlaces) {
  carCount = 4;
  struct Car {
    int8_t lap;
    uint16_t node;
    uint8_t finishPlace, want;
  } const cars[] = {{6, 3, 1, 1}, {6, 200, 2, 2}, {5, 300, 0, 3}, {5, 100, 0, 4}};
  for (int i = 0; i < 4; ++i) {
    carSlots[i].progressKey = raceProgressKey(cars[i].lap, cars[i].node, 1.0f);
    carSlots[i].finishPlace = cars[i].finishPlace;
  }
  for (int i = 0; i < 4; ++i) {
    raceUpdatePosition(&carSlots[i]);
    EXPECT_EQ(carSlots[i].racePosition, cars[i].want) << "car " << i;
  }
}

}  // namespace
