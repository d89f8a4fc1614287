// The race overlay's tick (countdown, start beeps, raceRunning, thunder, timers) over the
// generated samples, and what its pieces show: the lamps by countdown, the lap text round the
// finish, the icon cells, the speed and number places, the attract pages by seconds left, the
// split marks and the results rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio/audio_fixture.h"
#include "frontend/settings.h"
#include "race/hud.h"
#include "race/start.h"
#include "race/world.h"

namespace {

// Fixture for tests that drive hudTick by hand, one call per tick. It starts at countdown 300 with
// the race stopped, no flash, thunder or results delay pending and the race settings zeroed, so a
// test sets only what it checks. After a tick, played() tells which sample that tick started.
class HudTick : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    Snd_Init();
    Snd_SetMasterVolume(0);
    // Beeps and thunder are read back from these sample slots; a fatal failure here keeps the test
    // body from running at all.
    ASSERT_EQ(Snd_LoadSampleList(gameSampleList, SAMPLE_ENGINE), 8);
    std::memset(&raceSettings, 0, sizeof raceSettings);
    startCountdown = 300;
    raceRunning = 0;
    flashCount = flashStrength = 0;
    thunderDelay = 0;
    resultsDelay = 0;
  }
  // Whether the slot was played since the last call; forgets the play.
  static bool played(int16_t slot) {
    const bool p = sampleSlots[slot].playing != 0;
    Snd_Stop(slot);
    // The flag has to be cleared by hand, or the beep at 210 would be counted again on later
    // ticks.
    sampleSlots[slot].playing = 0;
    return p;
  }
};

// The beep for 90 and the start of the race fall on neighbouring ticks: the tick from 91 to 90
// beeps, the next one, from 90 to 89, sets raceRunning. Hence beeps are logged with the countdown
// after the tick and the start with the one before it.
TEST_F(HudTick, CountsDownBeepsAndStartsTheRaceOnTheTickFrom90To89) {
  struct Beep {
    int32_t at;
    uint32_t hz;
  };
  std::vector<Beep> beeps;
  int32_t startedAt = -1;
  // Ten ticks more than the 300 needed, so the countdown must also stay at 0 and not go negative.
  for (int t = 0; t < 310; ++t) {
    const int32_t before = startCountdown;
    hudTick(nullptr);
    if (played(SAMPLE_BEEP)) beeps.push_back({startCountdown, bufferFrequency(SAMPLE_BEEP)});
    if (raceRunning && startedAt < 0) startedAt = before;
  }
  // One beep every 30 ticks, the last at a higher rate.
  const std::vector<std::pair<int32_t, uint32_t>> expected = {{210, 8000}, {180, 8000}, {150, 8000}, {120, 8000},
                                                              {90, 10000}};
  // Must be fatal: the loop below indexes expected by the number of beeps heard.
  ASSERT_EQ(beeps.size(), expected.size());
  for (size_t i = 0; i < beeps.size(); ++i) {
    EXPECT_EQ(beeps[i].at, expected[i].first);
    EXPECT_EQ(beeps[i].hz, expected[i].second);
  }
  EXPECT_EQ(startedAt, 90);  // the tick that took 90 to 89
  EXPECT_EQ(startCountdown, 0);
  EXPECT_EQ(raceRunning, 1);
}

// The blink counter reloads to 30 from 0, then loses one a tick, so its period is 31 ticks: index
// 0 reads 30, index 30 reads 0, index 31 reads 30 again. The split clock gains one a tick even
// though raceRunning is still 0: 5 + 33 = 38.
TEST_F(HudTick, BlinkResultsDelayAndSplitClock) {
  hudBlink = 0;
  resultsDelay = 2;
  splitTimer = 5;
  std::vector<int> blink;
  for (int t = 0; t < 33; ++t) {
    hudTick(nullptr);
    blink.push_back(hudBlink);
  }
  EXPECT_EQ(blink[0], 30);
  EXPECT_EQ(blink[30], 0);
  EXPECT_EQ(blink[31], 30);
  EXPECT_EQ(resultsDelay, 0);  // stops at 0
  EXPECT_EQ(splitTimer, 38);
}

// One flash and the thunder expected from it; of the conditions tried, only 1 gives any.
struct ThunderCase {
  const char* name;
  uint8_t conditions;
  uint8_t strength;
  int16_t sample;  // 0: no thunder
};
class Thunder : public HudTick, public ::testing::WithParamInterface<ThunderCase> {};

TEST_P(Thunder, PlaysBySampleAndVolumeOfTheStrength) {
  const ThunderCase c = GetParam();
  raceSettings.conditions = c.conditions;
  // With the countdown already out, no start beep can mix with the thunder.
  startCountdown = 0;
  flashStrength = c.strength;
  // A delay of 3 means two silent ticks, then the sound on the third, which brings the delay to 0.
  thunderDelay = 3;
  for (int t = 0; t < 2; ++t) {
    hudTick(nullptr);
    EXPECT_FALSE(played(SAMPLE_THUNDER1) || played(SAMPLE_THUNDER2)) << t;
  }
  hudTick(nullptr);
  // Both slots are read once into variables because played() forgets the play it reports.
  const bool loud = played(SAMPLE_THUNDER1), soft = played(SAMPLE_THUNDER2);
  if (c.sample == 0) {
    EXPECT_FALSE(loud || soft);
    return;
  }
  EXPECT_EQ(loud, c.sample == SAMPLE_THUNDER1);
  EXPECT_EQ(soft, c.sample == SAMPLE_THUNDER2);
  // The volume value falls as the strength rises: 17 gives -1088, 127 gives -8128.
  EXPECT_EQ(bufferVolume(c.sample), -64 * c.strength);
  EXPECT_EQ(thunderDelay, 0);
}
// Strengths 16 and 17 sit on either side of the change from the second sample to the first. The
// silent cases use 40, which would be heard in the wet.
INSTANTIATE_TEST_SUITE_P(Cases, Thunder,
                         ::testing::Values(ThunderCase{"Strength16", 1, 16, SAMPLE_THUNDER2},
                                           ThunderCase{"Strength17", 1, 17, SAMPLE_THUNDER1},
                                           ThunderCase{"Strength1", 1, 1, SAMPLE_THUNDER2},
                                           ThunderCase{"Strength127", 1, 127, SAMPLE_THUNDER1},
                                           ThunderCase{"Dry", 0, 40, 0}, ThunderCase{"Snow", 2, 40, 0},
                                           ThunderCase{"Night", 3, 40, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- What the pieces show ----

class HudValues : public ::testing::Test {
 protected:
  // These tests call the value functions directly, without sound or a tick, on two zeroed car
  // slots with car 0 viewed.
  void SetUp() override {
    std::memset(carSlots, 0, sizeof carSlots);
    std::memset(&raceSettings, 0, sizeof raceSettings);
    carCount = 2;
    viewedCar = 0;
  }
  void TearDown() override {
    std::memset(carSlots, 0, sizeof carSlots);
    carCount = viewedCar = 0;
  }
};

// Each pair holds the first and last countdown of a 30-tick stage: one lamp from 210 to 181, two
// from 180 to 151. From 90 on go is set and the four lamps stay lit.
TEST_F(HudValues, LampsByCountdown) {
  struct Case {
    int32_t countdown;
    int lit;
    bool go;
  };
  for (const Case& c : {Case{300, 0, false}, Case{211, 0, false}, Case{210, 1, false}, Case{181, 1, false},
                        Case{180, 2, false}, Case{151, 2, false}, Case{150, 3, false}, Case{121, 3, false},
                        Case{120, 4, false}, Case{91, 4, false}, Case{90, 4, true}, Case{1, 4, true}}) {
    const HudLamps l = hudLampsFor(c.countdown);
    EXPECT_EQ(l.lit, c.lit) << c.countdown;
    EXPECT_EQ(l.go, c.go) << c.countdown;
  }
}

// Counts below 1 show as lap 1 and counts above the race's laps show as the last lap, so a car
// that has finished still reads 3/3.
TEST_F(HudValues, LapTextBeforeDuringAndAfterTheFinish) {
  raceSettings.laps = 3;
  struct Case {
    int8_t lapCount;
    const char* shown;
  };
  for (const Case& c : {Case{-1, "1/3"}, Case{0, "1/3"}, Case{1, "1/3"}, Case{2, "2/3"}, Case{3, "3/3"},
                        Case{4, "3/3"}, Case{9, "3/3"}}) {
    carSlots[0].lapCount = c.lapCount;
    char s[16];
    hudLapText(carSlots[0], s);
    EXPECT_STREQ(s, c.shown) << int(c.lapCount);
  }
}

TEST_F(HudValues, IconCellsOfBumperDamageAndTyreWear) {
  struct Bumpers {
    uint16_t rear, front;
    int cell;
  };
  // The two bumpers are added, and a full 200 still belongs to the lower cell: 100 + 100 gives
  // cell 0, 200 + 1 gives cell 1. Sums past 1000 stay in cell 4.
  for (const Bumpers& b : {Bumpers{0, 0, 0}, Bumpers{1, 0, 0}, Bumpers{100, 100, 0}, Bumpers{200, 1, 1},
                           Bumpers{500, 500, 4}, Bumpers{999, 999, 4}, Bumpers{65535, 65535, 4}}) {
    carSlots[0].rearBumper = b.rear;
    carSlots[0].frontBumper = b.front;
    EXPECT_EQ(hudBumperCell(carSlots[0]), b.cell) << b.rear << "+" << b.front;
  }
  struct Wear {
    float wear;
    int cell;
  };
  // Steps of 0.2 with the limit in the lower cell, so 0.2 is cell 0 and 0.21 cell 1. Negative wear
  // and NaN fall to 0, infinity to the last cell.
  for (const Wear& w : {Wear{0.0f, 0}, Wear{0.2f, 0}, Wear{0.21f, 1}, Wear{0.5f, 2}, Wear{1.0f, 4},
                        Wear{7.0f, 4}, Wear{-1.0f, 0}, Wear{std::numeric_limits<float>::quiet_NaN(), 0},
                        Wear{std::numeric_limits<float>::infinity(), 4}}) {
    carSlots[0].tyreWear = w.wear;
    EXPECT_EQ(hudTyreCell(carSlots[0]), w.cell) << w.wear;
  }
}

TEST_F(HudValues, SpeedAndNumberPlaces) {
  struct Speed {
    float speed;
    int32_t shown;
  };
  // The shown speed is 60 times the stored one, held at 999: 1.5 gives 90, 100 would give 6000.
  // Infinity is not held at 999 but shows 0, as NaN and negative speeds do.
  for (const Speed& s : {Speed{0.0f, 0}, Speed{1.0f, 60}, Speed{1.5f, 90}, Speed{16.65f, 999}, Speed{100.0f, 999},
                         Speed{std::numeric_limits<float>::infinity(), 0},
                         Speed{std::numeric_limits<float>::quiet_NaN(), 0}, Speed{-3.0f, 0}})
    EXPECT_EQ(hudShownSpeed(s.speed), s.shown) << s.speed;

  struct Number {
    int32_t value;
    int places;
    std::vector<int8_t> digits;
  };
  // A digit of -1 is a blank leading place. A value too large for its places keeps its low digits
  // with their zeros, so 1000 in three places is 0, 0, 0, not blanks; a negative value shows as 0.
  for (const Number& n : {Number{7, 3, {-1, -1, 7}}, Number{0, 3, {-1, -1, 0}}, Number{75, 3, {-1, 7, 5}},
                          Number{999, 3, {9, 9, 9}}, Number{1000, 3, {0, 0, 0}}, Number{1000, 4, {1, 0, 0, 0}},
                          Number{-5, 2, {-1, 0}}}) {
    int8_t d[8];
    hudNumberDigits(n.value, n.places, d);
    EXPECT_EQ(std::vector<int8_t>(d, d + n.places), n.digits) << n.value << " in " << n.places;
  }
}

TEST_F(HudValues, AttractPageAtEveryBoundary) {
  EXPECT_EQ(hudAttractPage(0), kHudBestLapPage);
  EXPECT_EQ(hudAttractPage(9), kHudBestLapPage);
  EXPECT_EQ(hudAttractPage(65), kHudNoPage);
  EXPECT_EQ(hudAttractPage(120), kHudNoPage);
  // Pages of 3 seconds from 64 down, the last two of 5, with no gap between them.
  int16_t next = 64;
  // next is the second at which the following page has to begin, so a gap or overlap between two
  // pages fails here.
  for (int i = 0; i < kHudAdPages; ++i) {
    const HudAdPage& p = hudAdPages[i];
    EXPECT_EQ(p.last, next) << i;
    EXPECT_EQ(p.last - p.first + 1, i >= kHudAdPages - 2 ? 5 : 3) << i;
    for (int s = p.first; s <= p.last; ++s) EXPECT_EQ(hudAttractPage(s), i) << s;
    next = int16_t(p.first - 1);
  }
  // The ad pages end at 10, right above the best lap page that holds 9 and below.
  EXPECT_EQ(next, 9);
  EXPECT_STREQ(hudAdPages[hudAttractPage(10)].lines[0].text, "CORVANTA");
  EXPECT_STREQ(hudAdPages[hudAttractPage(15)].lines[2].text, "1998");
  EXPECT_EQ(hudAdPages[hudAttractPage(15)].lines[2].numberFont, 1);
  EXPECT_STREQ(hudAdPages[hudAttractPage(64)].lines[0].text, "FULL VERSION");
}

// k = lapCount x 512 + countedNode; the leader's mark moves when the second car reaches it,
// a follower's when it reaches the mark of the car one place ahead.
TEST_F(HudValues, SplitMarksForLeaderAndFollower) {
  CarSlot& me = carSlots[0];
  CarSlot& other = carSlots[1];
  struct Step {
    uint8_t myPosition;
    int8_t myLap;
    uint16_t myNode;
    int8_t otherLap;
    uint16_t otherNode;
    bool split;
  };
  // Leader: my mark is set when the car behind reaches it.
  me.splitMark = 512 + 100;
  splitTimer = 40;
  splitShown = 0;
  // The mark starts at 612. The car behind at 611 does nothing; at 612 it shows 47 and moves the
  // mark to my 672, so 632 is too early and 672 splits again, showing 14.
  for (const Step& s : {Step{1, 1, 150, 1, 99, false}, Step{1, 1, 160, 1, 100, true}, Step{1, 1, 170, 1, 120, false},
                        Step{1, 1, 170, 1, 160, true}}) {
    me.racePosition = s.myPosition;
    other.racePosition = 2;
    me.lapCount = s.myLap;
    me.countedNode = s.myNode;
    other.lapCount = s.otherLap;
    other.countedNode = s.otherNode;
    const int32_t timer = splitTimer;
    hudUpdateSplits();
    if (s.split) {
      EXPECT_EQ(splitShown, timer);
      EXPECT_EQ(splitTimer, 0);
      EXPECT_EQ(me.splitMark, uint32_t(s.myLap * 512 + s.myNode));
    } else {
      EXPECT_EQ(splitTimer, timer);
    }
    // Stands in for ticks passing, so that each split has its own time to show.
    splitTimer += 7;
  }
  // Follower: the car ahead's mark is set when I reach it.
  me.racePosition = 2;
  other.racePosition = 1;
  other.splitMark = 2 * 512 + 10;
  other.lapCount = 2;
  other.countedNode = 40;
  me.lapCount = 2;
  me.countedNode = 9;
  splitTimer = 33;
  hudUpdateSplits();
  EXPECT_EQ(splitTimer, 33);
  me.countedNode = 10;
  hudUpdateSplits();
  EXPECT_EQ(splitShown, 33);
  EXPECT_EQ(splitTimer, 0);
  EXPECT_EQ(other.splitMark, uint32_t(2 * 512 + 40));
}

TEST_F(HudValues, ResultsRowsWithDnfAndBoundedPlacesAndNames) {
  carCount = 4;
  // Place 0 is a car without a finish and 9 is out of range; both must be left out of the rows.
  const struct {
    uint8_t place;
    uint32_t total;
    const char* name;
  } cars[4] = {{2, kDidNotFinish, "SLOW"}, {1, 1800 * 3 + 45, "FAST"}, {0, 100, "RACING"}, {9, 100, "BAD"}};
  for (int i = 0; i < 4; ++i) {
    carSlots[i].finishPlace = cars[i].place;
    carSlots[i].totalTime = cars[i].total;
    std::snprintf(carSlots[i].driverName, sizeof carSlots[i].driverName, "%s", cars[i].name);
  }
  // Overwrites "FAST" to the last byte, so the row's copy has to be bounded and terminated by
  // hudResultRows itself.
  std::memset(carSlots[1].driverName, 'X', sizeof carSlots[1].driverName);  // no terminator
  HudResultRow rows[8];
  // Rows come in slot order, not by place; the place sets only the height, 110 for first and 25
  // more for second.
  ASSERT_EQ(hudResultRows(rows), 2);
  EXPECT_FLOAT_EQ(rows[0].y, 135.0f);
  EXPECT_STREQ(rows[0].place, "2ND");
  EXPECT_STREQ(rows[0].name, "SLOW");
  EXPECT_STREQ(rows[0].time, "DNF");
  EXPECT_FLOAT_EQ(rows[1].y, 110.0f);
  EXPECT_STREQ(rows[1].place, "1ST");
  EXPECT_EQ(std::string(rows[1].name), std::string(16, 'X'));
  // 5445 ticks at 1800 a minute are 3 minutes, 1 second and 15 ticks, half a second that shows as
  // 49.
  EXPECT_STREQ(rows[1].time, "03:01:49");
}

}  // namespace
