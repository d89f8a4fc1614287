// The car physics on the generated tracks through the driving harness: the cell search against
// the plain zone scan, random controls with every record, determinism, and the driving
// figures the set-up records are tuned to.
#include "drive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "sim/contact.h"
#include "support/testdata.h"
#include "visual/d3dmesh.h"

namespace {

// GoogleTest builds a new fixture, and so a new World, for each test. SetUp only checks that it
// came up, and a fatal failure there keeps the test body from running on a world that is not
// ready.
class Tracks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(world.ok()) << world.error(); }
  drive::World world{testDataDir()};
};

TEST_F(Tracks, TheCellSearchReturnsThePlainTestsFaceAndFraction) {
  for (int track = 1; track <= 5; ++track) {
    ASSERT_TRUE(world.loadTrack(track)) << world.error();
    drive::Lane lane;
    ASSERT_TRUE(drive::laneOf("RACEPOINT2", lane));
    // Seeding with the track number makes each run draw the same segments, so a mismatch can be
    // repeated.
    std::mt19937 rng(static_cast<uint32_t>(track));
    std::uniform_real_distribution<float> off(-16, 16), up(-3, 3), step(-3, 3);
    std::uniform_int_distribution<uint32_t> node(0, lane.size() - 1);
    int hits = 0, mismatches = 0;
    for (int i = 0; i < 100000; ++i) {
      const uint32_t n = node(rng);
      const Vec3 from{lane.x[n] + off(rng), lane.y[n] + up(rng), lane.z[n] + off(rng)};
      const Vec3 to{from.x + step(rng), from.y + step(rng), from.z + step(rng)};
      // The phase alternates with the loop index, so both of its values get 50000 segments per
      // track.
      simWheelPhase = i % 2;
      // Both fractions start at the same impossible value. On a miss they still compare equal if
      // neither search writes one, and a search that writes on a miss when the other does not is
      // counted as a mismatch.
      float tp = -7, tf = -7;
      const MeshFace* plain = simMeshSegmentTestPlain(from, to, tp);
      const MeshFace* fast = simMeshSegmentTest(from, to, tf);
      // The comparison is exact on purpose: the same face pointer and the same float, with no
      // tolerance.
      if (plain != fast || tp != tf) ++mismatches;
      if (plain) ++hits;
    }
    // The phase is a global that outlives this test, so it goes back to 0 before the next track or
    // test uses it.
    simWheelPhase = 0;
    EXPECT_EQ(mismatches, 0) << "track " << track;
    // More than one segment in ten has to hit something, otherwise the two searches could agree
    // just by both missing.
    EXPECT_GT(hits, 10000) << "track " << track;
  }
}

TEST_F(Tracks, RandomControlsNeverGiveNaNWithAnyRecord) {
  ASSERT_TRUE(world.loadTrack(1));
  for (int record = 0; record < 18; ++record)
    EXPECT_TRUE(drive::runRandom(record, 10000, static_cast<uint32_t>(record + 1))) << "record " << record;
}

// The first run gives the reference hash. The later runs repeat it with the flag on and then off
// again, so state left behind by an earlier run would show up as a different hash.
TEST_F(Tracks, EightCarsHashAlikeInAFreshPoolADirtyPoolAndAnotherProcess) {
  ASSERT_TRUE(world.loadTrack(1));
  const uint64_t fresh = drive::runEightAndHash(3000, false);
  EXPECT_EQ(drive::runEightAndHash(3000, true), fresh);
  EXPECT_EQ(drive::runEightAndHash(3000, false), fresh);
  // The variable is set only in the command built below. The child therefore writes its hash and
  // returns here, which keeps it from starting a child of its own.
  if (const char* out = std::getenv("CORVANTA_HASH_OUT")) {
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before the child exits.
    std::ofstream(out) << fresh;
    return;
  }
  // The same run in a second process of this program.
  const std::string file = ::testing::TempDir() + "corvanta-hash-" + std::to_string(std::random_device{}());
  // The link names the running executable on Linux, so the child is the same build whatever the
  // working directory is.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string cmd = "CORVANTA_HASH_OUT=" + file + " '" + self +
                          "' --gtest_filter=Tracks.EightCarsHashAlike* > /dev/null 2>&1";
  // The child also runs the expectations above, so a failed one there gives a non-zero exit status
  // and stops the test here.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  uint64_t other = 0;
  std::ifstream(file) >> other;
  std::remove(file.c_str());
  EXPECT_EQ(other, fresh);
}

}  // namespace

namespace {

constexpr int kSpeedRing = 3;
// Twenty degrees where a full turn is 65536: 65536 * 20 / 360 = 3640.9, rounded up.
constexpr int32_t kTwentyDegrees = 3641;

TEST_F(Tracks, ComputerCarsLapEveryTrackWithinTheFigures) {
  for (int track = 1; track <= 5; ++track) {
    ASSERT_TRUE(world.loadTrack(track));
    for (int record : {9, 10}) {
      drive::RunOptions o;
      o.record = record;
      o.laps = 2;
      const auto reports = drive::run(o);
      // This has to be fatal, since the next line takes a reference to the first report.
      ASSERT_EQ(reports.size(), 1u);
      const drive::CarReport& r = reports[0];
      const std::string at = "track " + std::to_string(track) + " record " + std::to_string(record);
      ASSERT_GE(r.lapTicks.size(), 2u) << at;
      EXPECT_GE(r.flyingMean, 0.7f) << at;
      EXPECT_LE(r.flyingMean, 2.6f) << at;
      EXPECT_GE(r.firstLapUpShifts, 4u) << at;
      // The speed ring is exempt from the down-shift minimum here and from the need for a braking
      // corner below.
      if (track != kSpeedRing) {
        for (uint32_t d : r.lapDownShifts) EXPECT_GE(d, 3u) << at;
      }
      int checked = 0;
      for (const drive::CornerResult& c : r.corners) {
        // Corners the car reaches less than 0.3 above the profile speed are skipped, as little
        // braking is needed. With a profile of 1.4, an approach of 1.6 is skipped, while one of
        // 1.8 is checked and must reach the apex at no more than 1.15 * 1.4 = 1.61.
        if (c.carApproach - c.profile < 0.3f) continue;
        ++checked;
        EXPECT_TRUE(c.braked) << at << " node " << c.node;
        EXPECT_LE(c.apexSpeed, 1.15f * c.profile) << at << " node " << c.node;
      }
      // Without this the corner loop would pass on a track where every corner was skipped.
      if (track != kSpeedRing) {
        EXPECT_GT(checked, 0) << at;
      }
      EXPECT_EQ(r.wallContacts, 0u) << at;
      EXPECT_EQ(r.offRoadTicks, 0u) << at;
      EXPECT_FALSE(r.rollover) << at;
      EXPECT_FALSE(r.nan) << at;
      EXPECT_FALSE(r.leftGrid) << at;
    }
  }
}

// The bounds are looser than for the computer cars: two laps, a mean speed of at least 0.6 and no
// NaN. Wall contacts and ticks off the road are not checked.
TEST_F(Tracks, PlayersOnTheKeysLapEveryTrack) {
  for (int track = 1; track <= 5; ++track) {
    ASSERT_TRUE(world.loadTrack(track));
    for (int record : {0, 1}) {
      drive::RunOptions o;
      o.record = record;
      o.human = true;
      o.laps = 2;
      const auto reports = drive::run(o);
      ASSERT_EQ(reports.size(), 1u);
      const std::string at = "track " + std::to_string(track) + " record " + std::to_string(record);
      EXPECT_GE(reports[0].lapTicks.size(), 2u) << at;
      EXPECT_GE(reports[0].meanSpeed, 0.6f) << at;
      EXPECT_FALSE(reports[0].nan) << at;
    }
  }
}

TEST_F(Tracks, ACarSteeredAtTheWallTouchesItAndComesBack) {
  for (int track = 1; track <= 5; ++track) {
    ASSERT_TRUE(world.loadTrack(track));
    // The two signs steer the car to either side of the straight, so both walls are tried.
    for (int32_t angle : {kTwentyDegrees, -kTwentyDegrees}) {
      drive::RunOptions o;
      o.record = 10;
      o.wallCase = true;
      // The node is asked for again on each pass, after loadTrack has changed the track.
      o.wallNode = drive::straightNode();
      o.wallSpeed = 1.2f;
      o.wallAngle = angle;
      const drive::WallReport w = drive::runWallCase(o);
      const std::string at = "track " + std::to_string(track) + " angle " + std::to_string(angle);
      EXPECT_TRUE(w.touched) << at;
      EXPECT_TRUE(w.stayedOnRoadSide) << at;
      EXPECT_TRUE(w.slowed) << at;
      // The lower bound matters as well: a negative tick count fails instead of slipping under the
      // limit of 300.
      EXPECT_GE(w.backOnLaneTicks, 0) << at;
      EXPECT_LE(w.backOnLaneTicks, 300) << at;
      EXPECT_TRUE(w.lapFinished) << at;
      EXPECT_TRUE(w.upright) << at;
    }
  }
}

TEST_F(Tracks, OnTheFlatPlane) {
  ASSERT_TRUE(world.loadFlatPlane());
  for (int record : {9, 10}) {
    const drive::FlatReport f = drive::runFlat(record);
    const std::string at = "record " + std::to_string(record);
    EXPECT_GE(f.zeroTo100Seconds, 3.0f) << at;
    EXPECT_LE(f.zeroTo100Seconds, 12.0f) << at;
    EXPECT_GE(f.topSpeed, 1.5f) << at;
    EXPECT_LE(f.topSpeed, 3.2f) << at;
    EXPECT_GE(f.brakeDistance, 20.0f) << at;
    EXPECT_LE(f.brakeDistance, 90.0f) << at;
    // The whole list is compared, so a gear that is skipped, repeated or taken out of order fails.
    EXPECT_EQ(f.gears, (std::vector<uint8_t>{2, 3, 4, 5, 6, 7})) << at;
    EXPECT_FALSE(f.nan) << at;
  }
}

}  // namespace
