// The race settings' defaults in both program configurations, and that setting them loads the
// fonts and leaves the player name alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "core/buildcfg.h"
#include "display/text2d.h"
#include "frontend/settings.h"
#include "platform/files.h"
#include "support/testdata.h"

namespace {

// A program's build configuration paired with the conditions value its defaults must give: 0 under
// kDryBuild, 1 under kWetBuild.
struct Config { const BuildConfig* config; uint8_t conditions; };

class Defaults : public ::testing::TestWithParam<Config> {
 protected:
  void SetUp() override {
    // FE_SetDefaults also loads the fonts, so the data root must point at the test data before a
    // test calls it.
    plat::files::setDataRoot(testDataDir());
    // Every byte set, so a default the function forgets shows.
    std::memset(&raceSettings, 0xEE, sizeof raceSettings);
    // Written after the fill, which would otherwise overwrite it; the four letters and their
    // terminator fit the 16-byte name.
    std::strcpy(raceSettings.playerName, "KEPT");
    buildConfig = GetParam().config;
  }
  void TearDown() override {
    // Puts the dry configuration back so that the wet run's choice does not reach later tests.
    buildConfig = &kDryBuild;
    plat::files::setDataRoot("");
  }
};

// The 23 single checks, the 28 percent fields and the 16-byte name add up to the record's 67
// bytes, so a field added to the record needs a check here too.
TEST_P(Defaults, AFreshStartShowsTheDefaultChoices) {
  FE_SetDefaults();
  const RaceSettings& s = raceSettings;
  EXPECT_EQ(s.carClass, 0);
  EXPECT_EQ(s.track, 0);
  EXPECT_EQ(s.competition, 0);
  EXPECT_EQ(s.vehicleCount, 2);
  EXPECT_EQ(s.conditions, GetParam().conditions);
  EXPECT_EQ(s.opponentSkill, 2);
  EXPECT_EQ(s.focalLength, 1);
  EXPECT_EQ(s.rearView, 2);
  EXPECT_EQ(s.slipstream, 1);
  EXPECT_EQ(s.laps, 5);
  EXPECT_EQ(s.fogging, 1);
  EXPECT_EQ(s.tyreSmoke, 1);
  EXPECT_EQ(s.skidMarks, 0);
  EXPECT_EQ(s.cameraType, 0);
  EXPECT_EQ(s.cameraMovement, 1);
  EXPECT_EQ(s.driveLayout, 1);
  EXPECT_EQ(s.durability, 0);
  EXPECT_EQ(s.tyreType, 0);
  EXPECT_EQ(s.frontCompound, 2);
  EXPECT_EQ(s.rearCompound, 2);
  EXPECT_EQ(s.cameraPivot, 1);
  EXPECT_EQ(s.cameraDistance, 0);
  EXPECT_EQ(s.cameraHeight, 0);
  // Every set-up row and surface setting at "100%".
  const uint8_t* percent[] = {&s.drag, &s.downforce, &s.enginePower[0], &s.enginePower[1], &s.enginePower[2],
                              &s.engineTorque[0], &s.engineTorque[1], &s.engineTorque[2], &s.gearRatios[0],
                              &s.gearRatios[1], &s.gearRatios[2], &s.trackWidth[0], &s.trackWidth[1],
                              &s.springForce[0], &s.springForce[1], &s.steerResponse[0], &s.steerResponse[1],
                              &s.steerAngle[0], &s.steerAngle[1], &s.steerAngle[2], &s.damping[0], &s.damping[1],
                              &s.travel[0], &s.travel[1], &s.roadGrip, &s.offRoadGrip, &s.roadBraking,
                              &s.offRoadBraking};
  // The fields are single bytes, so the pointer difference is the distance from carClass in bytes.
  for (const uint8_t* p : percent) EXPECT_EQ(*p, 1) << "field at byte " << (p - &s.carClass);
  EXPECT_STREQ(s.playerName, "KEPT");
}

TEST_P(Defaults, LoadsTheFontsFirst) {
  // Emptied first, so a font left by an earlier test cannot satisfy the check below.
  for (FontGlyph*& f : rsysFonts) f = nullptr;
  FE_SetDefaults();
  for (int slot = 0; slot < kFontSlots; ++slot) EXPECT_NE(rsysFonts[slot], nullptr) << kFontFiles[slot];
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, Defaults,
                         ::testing::Values(Config{&kDryBuild, 0}, Config{&kWetBuild, 1}));

// One byte a field, the name 16 bytes, in the record's order.
static_assert(sizeof(RaceSettings) == 67);
// The name fills bytes 7 to 22, so rearView follows at 7 + 16 = 23 with no gap.
static_assert(offsetof(RaceSettings, playerName) == 7 && offsetof(RaceSettings, rearView) == 23);

}  // namespace
