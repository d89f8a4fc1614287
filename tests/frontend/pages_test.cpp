// The set-up and option pages as the handlers work them: every option row over five presses
// (field and text), every page change, RESTORE DEFAULTS of each page, EXIT, and rows that do
// nothing. Pages are static, so each case starts from the defaults' texts.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/buildcfg.h"
#include "frontend/pages.h"
#include "frontend/settings.h"
#include "frontend_fixture.h"

namespace {

// Reads or writes a setting by its byte offset, so that the case tables can name fields as data.
// It fits one-byte fields only; of a wider one it would reach just the first byte.
uint8_t& at(size_t offset) { return reinterpret_cast<uint8_t*>(&raceSettings)[offset]; }

// Saves the pages and the settings around each test, since the handlers write to both in place.
// The context is a plain member rather than one from the menu pool: the handlers are called
// directly and no menu is drawn or ticked.
class Pages : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    // Copied before anything is changed, so that the next test again finds the initial texts,
    // which the option cases compare with.
    std::memcpy(savedPages, frontEndPages, sizeof savedPages);
    savedSettings = raceSettings;
    FE_SetDefaults();
    context = MenuContext{};
  }
  void TearDown() override {
    std::memcpy(frontEndPages, savedPages, sizeof savedPages);
    raceSettings = savedSettings;
    // Puts back the build that SecondConfigurationNeverOffersDry replaces, before the base class
    // takes the rest down.
    buildConfig = &kDryBuild;
    FrontEndTest::TearDown();
  }
  MenuItem savedPages[PG_COUNT][kPageRows];
  RaceSettings savedSettings;
  MenuContext context;
};

#define OFF(f) offsetof(RaceSettings, f)
// One option row: where it stands, which setting it drives, its text before any press, and the
// text and value expected after each press. texts and values run in step, entry 0 being the first
// press.
struct OptionCase {
  const char* name;
  int page, row;
  size_t field;
  const char* start;
  std::vector<std::string> texts;  // after presses 1 to 5
  std::vector<int> values;
};

// The texts for the values 2, 0, 1, 2, 0. A percentage is stored as 0 for 90%, 1 for 100% and 2
// for 110%, so from the default 1 the first press gives 110% and the second wraps to 90%.
const char* const P[] = {"110%", "90%", "100%", "110%", "90%"};
OptionCase pct(const char* name, int page, int row, size_t field) {
  // {P, P + 5} is taken as a pair of iterators and copies the five texts.
  return OptionCase{name, page, row, field, "100%", {P, P + 5}, {2, 0, 1, 2, 0}};
}

class OptionRows : public Pages, public ::testing::WithParamInterface<OptionCase> {};

// Five presses take every option at least once round its values, so the wrap is covered as well as
// the steps. Laps has the longest cycle: from 5 it goes to 1 and needs all five presses to return.
TEST_P(OptionRows, CycleTheFieldAndRewriteTheText) {
  const OptionCase& c = GetParam();
  MenuItem& item = frontEndPages[c.page][c.row];
  EXPECT_EQ(item.type, MI_OPTION);
  EXPECT_STREQ(item.value, c.start) << "the initial text shows the default";
  EXPECT_EQ(item.extra, 20);
  for (int press = 0; press < 5; ++press) {
    // The owner is null here and in the other tests but one; EXIT is the row that is tested with a
    // real owner.
    kPageHandlers[c.page](nullptr, &context, c.row);
    EXPECT_EQ(at(c.field), c.values[press]) << "press " << press + 1;
    EXPECT_EQ(std::string(item.value), c.texts[press]) << "press " << press + 1;
  }
  // An option row must leave the menu on its page; a pending page would replace it at the menu's
  // next update.
  EXPECT_EQ(context.pendingPage, nullptr);
}

// The values don't all start at 0: vehicles run 1 to 2 and laps 1 to 5, while the others count
// from 0. The start text is a string of its own in the page, compared letter for letter and not
// derived from the value.
INSTANTIATE_TEST_SUITE_P(
    AllOptions, OptionRows,
    ::testing::Values(
        OptionCase{"Durability", PG_CHASSIS, 1, OFF(durability), "INDESTUCTABLE",
                   {"RESILIENT", "FRAIL", "INDESTRUCTABLE", "RESILIENT", "FRAIL"}, {1, 2, 0, 1, 2}},
        pct("Drag", PG_CHASSIS, 3, OFF(drag)), pct("Downforce", PG_CHASSIS, 4, OFF(downforce)),
        pct("Power0", PG_ENGINE_POWER, 2, OFF(enginePower[0])), pct("Power1", PG_ENGINE_POWER, 3, OFF(enginePower[1])),
        pct("Power2", PG_ENGINE_POWER, 4, OFF(enginePower[2])),
        pct("Torque0", PG_ENGINE_TORQUE, 2, OFF(engineTorque[0])),
        pct("Torque1", PG_ENGINE_TORQUE, 3, OFF(engineTorque[1])),
        pct("Torque2", PG_ENGINE_TORQUE, 4, OFF(engineTorque[2])),
        OptionCase{"Drive", PG_TRANSMISSION, 2, OFF(driveLayout), "FOUR WHEEL",
                   {"FRONT WHEEL", "REAR WHEEL", "FOUR WHEEL", "FRONT WHEEL", "REAR WHEEL"}, {2, 0, 1, 2, 0}},
        pct("Gears0", PG_GEARBOX, 2, OFF(gearRatios[0])), pct("Gears1", PG_GEARBOX, 3, OFF(gearRatios[1])),
        pct("Gears2", PG_GEARBOX, 4, OFF(gearRatios[2])),
        OptionCase{"TyreType", PG_TYRE, 2, OFF(tyreType), "SLIKS", {"WETS", "MONSOON", "SLIKS", "WETS", "MONSOON"},
                   {1, 2, 0, 1, 2}},
        OptionCase{"Front", PG_TYRE, 3, OFF(frontCompound), "(C) COMPOUND",
                   {"(D) COMPOUND", "(A) COMPOUND", "(B) COMPOUND", "(C) COMPOUND", "(D) COMPOUND"}, {3, 0, 1, 2, 3}},
        OptionCase{"Rear", PG_TYRE, 4, OFF(rearCompound), "(C) COMPOUND",
                   {"(D) COMPOUND", "(A) COMPOUND", "(B) COMPOUND", "(C) COMPOUND", "(D) COMPOUND"}, {3, 0, 1, 2, 3}},
        pct("WidthFront", PG_TRACK_WIDTH, 2, OFF(trackWidth[0])), pct("WidthRear", PG_TRACK_WIDTH, 3, OFF(trackWidth[1])),
        pct("SpringFront", PG_SPRING, 2, OFF(springForce[0])), pct("SpringRear", PG_SPRING, 3, OFF(springForce[1])),
        pct("DampingFront", PG_DAMPING, 2, OFF(damping[0])), pct("DampingRear", PG_DAMPING, 3, OFF(damping[1])),
        pct("TravelFront", PG_TRAVEL, 2, OFF(travel[0])), pct("TravelRear", PG_TRAVEL, 3, OFF(travel[1])),
        pct("AngleLow", PG_STEERING_ANGLE, 2, OFF(steerAngle[0])),
        pct("AngleHigh", PG_STEERING_ANGLE, 3, OFF(steerAngle[1])),
        pct("AngleSkid", PG_STEERING_ANGLE, 4, OFF(steerAngle[2])),
        pct("ResponseNormal", PG_STEERING_RESPONSE, 2, OFF(steerResponse[0])),
        pct("ResponseSkid", PG_STEERING_RESPONSE, 3, OFF(steerResponse[1])),
        OptionCase{"Competition", PG_SINGLE_RACE, 1, OFF(competition), "CLASS",
                   {"OPEN", "CLASS", "OPEN", "CLASS", "OPEN"}, {1, 0, 1, 0, 1}},
        OptionCase{"Opponent", PG_SINGLE_RACE, 2, OFF(opponentSkill), "EXPERT",
                   {"NOVICE", "INTERMEDIATE", "EXPERT", "NOVICE", "INTERMEDIATE"}, {0, 1, 2, 0, 1}},
        OptionCase{"Vehicles", PG_SINGLE_RACE, 3, OFF(vehicleCount), "2", {"1", "2", "1", "2", "1"}, {1, 2, 1, 2, 1}},
        OptionCase{"Laps", PG_SINGLE_RACE, 4, OFF(laps), "5", {"1", "2", "3", "4", "5"}, {1, 2, 3, 4, 5}},
        OptionCase{"Conditions", PG_ENVIRONMENT, 2, OFF(conditions), "DRY", {"WET", "SNOW", "NIGHT", "DRY", "WET"},
                   {1, 2, 3, 0, 1}},
        OptionCase{"Slipstream", PG_ENVIRONMENT, 3, OFF(slipstream), "ON", {"OFF", "ON", "OFF", "ON", "OFF"},
                   {0, 1, 0, 1, 0}},
        pct("RoadGrip", PG_SURFACE, 1, OFF(roadGrip)), pct("OffRoadGrip", PG_SURFACE, 2, OFF(offRoadGrip)),
        pct("RoadBraking", PG_SURFACE, 3, OFF(roadBraking)), pct("OffRoadBraking", PG_SURFACE, 4, OFF(offRoadBraking))),
    [](const auto& info) { return std::string(info.param.name); });

struct GotoCase {
  int page, row, target;
};
class GotoRows : public Pages, public ::testing::WithParamInterface<GotoCase> {};

// The handler and the page have to change together. The handler gets only a row number, so with
// the handler of another page the same row would do something else. The settings must come through
// untouched.
TEST_P(GotoRows, SetTheHandlerAndThePendingPage) {
  const GotoCase c = GetParam();
  const RaceSettings before = raceSettings;
  kPageHandlers[c.page](nullptr, &context, c.row);
  // The handler is switched at once, while the page only waits in pendingPage until the menu's
  // next update shows it.
  EXPECT_EQ(context.handler, kPageHandlers[c.target]);
  EXPECT_EQ(context.pendingPage, frontEndPages[c.target]);
  EXPECT_EQ(std::memcmp(&before, &raceSettings, sizeof before), 0);
}

// Row 7 leads back from each sub-page, in most cases to the page that opened it. The single race
// page is different: it is opened from the race set-up page but returns to the options root.
INSTANTIATE_TEST_SUITE_P(
    AllPageChanges, GotoRows,
    ::testing::Values(GotoCase{PG_VEHICLE_ROOT, 0, PG_CHASSIS}, GotoCase{PG_VEHICLE_ROOT, 1, PG_ENGINE},
                      GotoCase{PG_VEHICLE_ROOT, 2, PG_TRANSMISSION}, GotoCase{PG_VEHICLE_ROOT, 3, PG_TYRE},
                      GotoCase{PG_VEHICLE_ROOT, 4, PG_SUSPENSION}, GotoCase{PG_VEHICLE_ROOT, 5, PG_STEERING},
                      GotoCase{PG_CHASSIS, 7, PG_VEHICLE_ROOT}, GotoCase{PG_ENGINE, 2, PG_ENGINE_POWER},
                      GotoCase{PG_ENGINE, 3, PG_ENGINE_TORQUE}, GotoCase{PG_ENGINE, 7, PG_VEHICLE_ROOT},
                      GotoCase{PG_ENGINE_POWER, 7, PG_ENGINE}, GotoCase{PG_ENGINE_TORQUE, 7, PG_ENGINE},
                      GotoCase{PG_TRANSMISSION, 4, PG_GEARBOX}, GotoCase{PG_TRANSMISSION, 7, PG_VEHICLE_ROOT},
                      GotoCase{PG_GEARBOX, 7, PG_TRANSMISSION}, GotoCase{PG_TYRE, 7, PG_VEHICLE_ROOT},
                      GotoCase{PG_SUSPENSION, 2, PG_TRACK_WIDTH}, GotoCase{PG_SUSPENSION, 3, PG_SPRING},
                      GotoCase{PG_SUSPENSION, 4, PG_DAMPING}, GotoCase{PG_SUSPENSION, 5, PG_TRAVEL},
                      GotoCase{PG_SUSPENSION, 7, PG_VEHICLE_ROOT}, GotoCase{PG_TRACK_WIDTH, 7, PG_SUSPENSION},
                      GotoCase{PG_SPRING, 7, PG_SUSPENSION}, GotoCase{PG_DAMPING, 7, PG_SUSPENSION},
                      GotoCase{PG_TRAVEL, 7, PG_SUSPENSION}, GotoCase{PG_STEERING, 2, PG_STEERING_ANGLE},
                      GotoCase{PG_STEERING, 3, PG_STEERING_RESPONSE}, GotoCase{PG_STEERING, 7, PG_VEHICLE_ROOT},
                      GotoCase{PG_STEERING_ANGLE, 7, PG_STEERING}, GotoCase{PG_STEERING_RESPONSE, 7, PG_STEERING},
                      GotoCase{PG_OPTIONS_ROOT, 0, PG_RACE_SETUP}, GotoCase{PG_RACE_SETUP, 2, PG_SINGLE_RACE},
                      GotoCase{PG_RACE_SETUP, 7, PG_OPTIONS_ROOT}, GotoCase{PG_SINGLE_RACE, 6, PG_ENVIRONMENT},
                      GotoCase{PG_SINGLE_RACE, 7, PG_OPTIONS_ROOT}, GotoCase{PG_ENVIRONMENT, 5, PG_SURFACE},
                      GotoCase{PG_ENVIRONMENT, 7, PG_SINGLE_RACE}, GotoCase{PG_SURFACE, 7, PG_ENVIRONMENT}));

// Every row that is neither an option, a page change, a restore nor EXIT does nothing.
TEST_F(Pages, OtherRowsDoNothing) {
  for (int page = 0; page < PG_COUNT; ++page) {
    for (int row = 0; row < kPageRows; ++row) {
      // The action table decides what is tested here, so a row given an action later drops out of
      // this test by itself.
      if (kPageActions[page][row].kind != RA_NONE) continue;
      const RaceSettings before = raceSettings;
      MenuItem rows[kPageRows];
      std::memcpy(rows, frontEndPages[page], sizeof rows);
      // A fresh context for each row, so that a change found below can only come from this call.
      context = MenuContext{};
      kPageHandlers[page](nullptr, &context, row);
      EXPECT_EQ(std::memcmp(&before, &raceSettings, sizeof before), 0) << page << ":" << row;
      EXPECT_EQ(std::memcmp(rows, frontEndPages[page], sizeof rows), 0) << page << ":" << row;
      EXPECT_EQ(context.pendingPage, nullptr);
      EXPECT_EQ(context.openRequest, 0);
      const uint8_t type = frontEndPages[page][row].type;
      // Ties the table to the look of the page: a row without an action must be a title, a blank
      // or a disabled row. An action or option row missing from the table fails here.
      EXPECT_TRUE(type == MI_TITLE || type == MI_BLANK || type == MI_DISABLED) << page << ":" << row;
    }
  }
}

// Works from the restore lists of the pages: each entry names a row, the setting it drives and the
// text to put back. Every listed row is pressed once first, since a restore on settings already at
// their defaults would prove nothing.
TEST_F(Pages, RestoreDefaultsPutsBackTheDefaultsAndTheirTexts) {
  for (int page = 0; page < PG_COUNT; ++page) {
    int count = 0;
    const RestoreEntry* entries = FE_PageRestore(page, &count);
    for (int row = 0; row < kPageRows; ++row) {
      if (kPageActions[page][row].kind != RA_RESTORE) continue;
      ASSERT_GT(count, 0) << page;
      EXPECT_STREQ(frontEndPages[page][row].label, "RESTORE DEFAULTS");
      // Step every field off its default, then restore.
      for (int e = 0; e < count; ++e) kPageHandlers[page](nullptr, &context, entries[e].row);
      // FE_SetDefaults writes only to the global settings, so the defaults are made there and
      // swapped out. d first keeps the stepped settings; after the swap they are global again and
      // d holds the defaults. Without the swap the handler would have nothing left to restore.
      const RaceSettings defaults = [] {
        RaceSettings d = raceSettings;
        FE_SetDefaults();
        std::swap(d, raceSettings);
        return d;
      }();
      kPageHandlers[page](nullptr, &context, row);
      for (int e = 0; e < count; ++e) {
        // Read from the copy by the same offset, because at() reaches only the global settings.
        EXPECT_EQ(at(entries[e].field), reinterpret_cast<const uint8_t*>(&defaults)[entries[e].field]) << page;
        EXPECT_STREQ(frontEndPages[page][entries[e].row].value, entries[e].text) << page;
      }
    }
  }
  // Kept: the restored texts that differ from the cycled ones.
  EXPECT_STREQ(frontEndPages[PG_CHASSIS][1].value, "INDESTUCTABLE");
  // The tyre options cycle through "(C) COMPOUND", so this text can only come from the restore
  // list.
  EXPECT_STREQ(frontEndPages[PG_TYRE][3].value, "C COMPOUND");
  EXPECT_STREQ(frontEndPages[PG_TYRE][4].value, "C COMPOUND");
}

// EXIT is row 7 of both root pages. Besides dropping the open request it disables the hotspot that
// owns the menu, so it needs a real owner, taken from the ring of a built main screen.
TEST_F(Pages, ExitClosesTheMenuAndDisablesItsOwner) {
  for (int page : {int(PG_VEHICLE_ROOT), int(PG_OPTIONS_ROOT)}) {
    buildMainScreen();
    WorldObject* owner = ringMembers()[page == PG_VEHICLE_ROOT ? 5 : 3];
    // Both flags are raised first, so that the zeros below are the handler's work.
    FE_Hotspot(owner)->enabled = 1;
    context.openRequest = 1;
    kPageHandlers[page](owner, &context, 7);
    EXPECT_EQ(context.openRequest, 0);
    EXPECT_EQ(FE_Hotspot(owner)->enabled, 0);
    // The screen is taken down before the next pass builds its own and picks the other owner.
    clearMainScreen();
  }
}

TEST_F(Pages, SecondConfigurationNeverOffersDry) {
  buildConfig = &kWetBuild;
  // SetUp filled in the defaults under the build in use before, so the condition has to be set by
  // hand for this one.
  raceSettings.conditions = kWetBuild.defaultConditions;
  MenuItem& item = frontEndPages[PG_ENVIRONMENT][2];
  // Two full rounds: after NIGHT, value 3, the next is WET, value 1, and DRY, value 0, is passed
  // over each time.
  for (const char* want : {"SNOW", "NIGHT", "WET", "SNOW", "NIGHT", "WET"}) {
    FE_EnvironmentHandler(nullptr, &context, 2);
    EXPECT_STREQ(item.value, want);
    EXPECT_NE(raceSettings.conditions, 0);
  }
}

// Settings may hold values no press could give. One press must bring them back among the values
// that have a text: 0 to 2 for drag, 0 to 3 for conditions. Laps has no 0, so 255 goes to 1.
TEST_F(Pages, OutOfRangeFieldsStayInRange) {
  raceSettings.drag = 200;
  FE_ChassisHandler(nullptr, &context, 3);
  EXPECT_LT(raceSettings.drag, 3);
  raceSettings.laps = 255;
  FE_SingleRaceHandler(nullptr, &context, 4);
  EXPECT_EQ(raceSettings.laps, 1);
  raceSettings.conditions = 77;
  FE_EnvironmentHandler(nullptr, &context, 2);
  EXPECT_LT(raceSettings.conditions, 4);
}

// A menu takes its width from the page it is created with, as the list-menu tests show, and its
// sub-pages appear in that same panel. The spaces round these labels make the root wide enough, so
// trimming them would narrow the panel for all pages under it.
TEST_F(Pages, RootPagesAreWideEnoughForTheirSubPages) {
  EXPECT_STREQ(vehicleRootPage[0].label, "            CHASSIS SETUP            ");
  EXPECT_STREQ(optionsRootPage[5].label, "           LOAD/SAVE SETUP           ");
  EXPECT_EQ(optionsRootPage[5].type, MI_DISABLED);
  EXPECT_EQ(vehicleRootPage[6].type, MI_DISABLED);
}

}  // namespace
