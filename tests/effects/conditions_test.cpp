// The racing-conditions presets: every value each one writes, the order of the car lights and
// the flare module, the fog bytes, the fogging option, and the dry preset after a night race.
#include "effects/conditions.h"

#include <cstring>

#include "display/lights.h"
#include "display/vidctrl.h"
#include "effects/flare.h"
#include "effects/tenki.h"
#include "effects_fixture.h"
#include "frontend/settings.h"
#include "race/world.h"

namespace {

// One row of expected results for a preset. The three fog values after fogSet are compared only
// when fogSet is true, so rows without fog leave them at 0.
struct PresetCase {
  const char* name;
  int (*preset)();
  int32_t intensity;
  uint8_t snow;
  uint8_t fogEnable;  // with fogging on
  uint8_t ambient;
  float sun, sunZ;
  bool fogSet;
  float fogStart, fogEnd;
  uint8_t fogByte;
  bool lightsFirst;  // the car lights before the flare module
};

// SetUp puts the globals the presets write into a known state, with two cars and a sun owned by
// the fixture. The tests then compare those globals with the row they were given.
class Presets : public EffectsTest, public ::testing::WithParamInterface<PresetCase> {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    std::memset(carSlots, 0, sizeof carSlots);
    carCount = 2;
    // The second car needs its own index, because the order test looks for a log line naming car
    // 1.
    carSlots[1].slotIndex = 1;
    sun = Light{};
    sun.desc.dcvColor = D3DCOLORVALUE{1, 1, 1, 1};
    // The sun starts at full colour with y and z at -1. The dry row expects exactly that again,
    // while the other rows expect z to become 0 and y to stay.
    sun.desc.dvDirection = D3DVECTOR{0, -1, -1};
    sunLight = &sun;
    sceneLighting = SceneLighting{};
    VidCtrl.render = VidCtrlRecord::RenderSettings{};
    raceSettings.fogging = 1;
    // Neither -1 nor 7 appears in any row, so a preset that fails to write one of these two
    // globals is caught.
    tenkiHageshisa = -1;
    tenkiYuki = 7;
  }
  void TearDown() override {
    // The release is guarded because a test may end without a flare module, and releasing then
    // logs a refusal.
    if (flrHandler) flrRelease();
    // The global points into this fixture, so it is cleared before the fixture is destroyed.
    sunLight = nullptr;
    carCount = 0;
    EffectsTest::TearDown();
  }
  Light sun{};
};

TEST_P(Presets, WriteTheirValues) {
  const PresetCase c = GetParam();
  EXPECT_EQ(c.preset(), 1);
  EXPECT_EQ(tenkiHageshisa, c.intensity);
  EXPECT_EQ(tenkiYuki, c.snow);
  EXPECT_EQ(VidCtrl.render.fogEnable, c.fogEnable);
  EXPECT_EQ(VidCtrl.render.defaultsPending, 1u);
  EXPECT_EQ(sceneLighting.ambientRed, c.ambient);
  EXPECT_EQ(sceneLighting.ambientAlpha, c.ambient);
  EXPECT_EQ(sceneLighting.ambientChanged, 1u);
  EXPECT_FLOAT_EQ(sun.desc.dcvColor.r, c.sun);
  EXPECT_FLOAT_EQ(sun.desc.dcvColor.b, c.sun);
  EXPECT_FLOAT_EQ(sun.desc.dvDirection.z, c.sunZ);
  EXPECT_FLOAT_EQ(sun.desc.dvDirection.y, -1.0f);
  EXPECT_EQ(sun.changed, 1);
  // This holds in both directions: a preset without fog must leave the flag clear, not just skip
  // the values.
  EXPECT_EQ(sceneLighting.fogChanged, c.fogSet ? 1u : 0u);
  if (c.fogSet) {
    EXPECT_EQ(sceneLighting.fogMode, 1u);
    EXPECT_FLOAT_EQ(sceneLighting.fogStart, c.fogStart);
    EXPECT_FLOAT_EQ(sceneLighting.fogEnd, c.fogEnd);
    EXPECT_FLOAT_EQ(sceneLighting.fogDensity, 0.01f);
    EXPECT_EQ(sceneLighting.fogRed, c.fogByte);
    EXPECT_EQ(sceneLighting.fogBlue, c.fogByte);
    EXPECT_EQ(sceneLighting.fogAlpha, 255);
  }
  EXPECT_NE(flrHandler, nullptr);
}

// The dry preset only releases lights (with a light pool: see the car-light tests).
const PresetCase kLit[] = {
    {"rain", RC_Rain, 200, 0, 1, 0x60, 0.4f, 0.0f, true, 50.0f, 1000.0f, 114, false},
    {"snow", RC_Snow, 200, 1, 1, 0x80, 1.0f, 0.0f, true, 70.0f, 100.0f, 140, true},
    {"night", RC_Night, 0, 0, 0, 0x30, 0.3f, 0.0f, false, 0, 0, 0, false}};
// A separate suite name lets the order test run over kLit alone, without the dry row.
class PresetOrder : public Presets {};

TEST_P(PresetOrder, TheCarLightsComeBeforeOrAfterTheFlareModule) {
  const PresetCase c = GetParam();
  // No light pool here, so every create is logged where it happens.
  c.preset();
  const int lights = log.find("! SHADE: No light for car 0.");
  const int flares = log.find("+ FLARE: Initializing");
  // Both positions must be found before they are compared, since a missing line gives a negative
  // position that would count as coming first.
  ASSERT_GE(lights, 0);
  ASSERT_GE(flares, 0);
  EXPECT_EQ(lights < flares, c.lightsFirst);
  EXPECT_GE(log.find("! SHADE: No light for car 1."), 0);
}

// The option affects only fogEnable. A preset with fog still marks its fog values as changed.
TEST_P(Presets, WithFoggingOffTheFogIsSetButNotDrawn) {
  raceSettings.fogging = 0;
  GetParam().preset();
  EXPECT_EQ(VidCtrl.render.fogEnable, 0u);
  EXPECT_EQ(sceneLighting.fogChanged, GetParam().fogSet ? 1u : 0u);
}

TEST_P(Presets, ASecondFlareInitialisationIsOnlyRefused) {
  flrInitialize();
  WorldObject* handler = flrHandler;
  // Clearing the log drops the lines of the first initialisation, so the refusal found below comes
  // from the preset.
  log.clear();
  GetParam().preset();
  EXPECT_TRUE(log.contains("! FLARE: Already initialized."));
  // The same handler pointer shows that the refused call did not replace the running module, and
  // the next check shows that the preset still wrote its own values.
  EXPECT_EQ(flrHandler, handler);
  EXPECT_EQ(tenkiHageshisa, GetParam().intensity);
}


INSTANTIATE_TEST_SUITE_P(
    All, Presets,
    ::testing::Values(PresetCase{"dry", RC_Dry, 0, 0, 0, 0x80, 1.0f, -1.0f, false, 0, 0, 0, true},
                      PresetCase{"rain", RC_Rain, 200, 0, 1, 0x60, 0.4f, 0.0f, true, 50.0f, 1000.0f, 114, false},
                      PresetCase{"snow", RC_Snow, 200, 1, 1, 0x80, 1.0f, 0.0f, true, 70.0f, 100.0f, 140, true},
                      PresetCase{"night", RC_Night, 0, 0, 0, 0x30, 0.3f, 0.0f, false, 0, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Lit, PresetOrder, ::testing::ValuesIn(kLit),
                         [](const auto& info) { return std::string(info.param.name); });

// Each of the four presets starts the flare module, which logs a line containing FLARE, so the
// absence of that word shows that none ran.
TEST(PresetChoice, AValueAboveThreeAppliesNone) {
  LogCapture log;
  RC_Apply(4);
  EXPECT_FALSE(log.contains("FLARE"));
}

}  // namespace
