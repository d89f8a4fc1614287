// The overlay and the pit crew display in a race set up on generated track 1: what the
// overlay draws in which screen (the mirror's frame only while the mirror renders, nothing in
// the mirror or under the pit display, the black screen above 240), the lightning and the
// values it leaves, the overlay's full-pool failure, and the crew's work: the stops of the
// edge cases, the clock, the release, the full pool, the mirror kept off and the projection.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/buildcfg.h"
#include "core/input.h"
#include "core/random.h"
#include "core/update.h"
#include "display/d3dfuncs.h"
#include "display/d3dutils.h"
#include "display/text2d.h"
#include "display/lights.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "effects/conditions.h"
#include "frontend/mousepointer.h"
#include "race/cameras.h"
#include "race/hud.h"
#include "race/pits.h"
#include "race/race_fixture.h"
#include "support/recording_device.h"

namespace {

class Overlay : public TrackWorld {
 protected:
  void SetUp() override {
    TrackWorld::SetUp();
    copyFirstCircuit();
    savedConfig_ = buildConfig;
    buildConfig = &kDryBuild;
    std::memset(KeyState, 0, sizeof KeyState);
    attractMode = 0;
    attractTimer = 0;
    startRaceSetup();
    device = std::make_unique<RecordingDevice>();
  }
  void TearDown() override {
    device.reset();
    currentScreen = nullptr;
    startRaceTeardown();
    buildConfig = savedConfig_;
    TrackWorld::TearDown();
  }
  // What hudDraw or pitDrawDisplay sends for one screen, in a scene of its own.
  std::vector<RecordingDevice::Draw> drawIn(Screen* screen, void (*draw)(WorldObject*), WorldObject* object) {
    device->clear();
    currentScreen = screen;
    VidCtrl.lpD3DDev2->beginScene();
    draw(object);
    VidCtrl.lpD3DDev2->endScene();
    currentScreen = nullptr;
    return device->draws();
  }
  void mirrorOn(bool on) { mirrorCamera.screen->renderCallback = on ? Upd_RenderView : nullptr; }
  // A car standing in its bay as pit step 3 leaves it, then the display started.
  CarSlot& stopViewedCar(uint16_t rear, uint16_t front, float wear) {
    CarSlot& car = carSlots[viewedCar];
    car.rearBumper = rear;
    car.frontBumper = front;
    car.tyreWear = wear;
    car.pitTimer = 100;
    car.pitStep = 4;
    car.bumperMask = 0x0001;
    car.carObject->visible = 0;
    pitBegin();
    return car;
  }
  // Ticks the display until it releases the car; the tick of the release (1 = first), or -1.
  int tickUntilReleased(int limit) {
    for (int t = 1; t <= limit; ++t) {
      pitUpdate(pitsObject);
      if (!pitsObject) return t;
    }
    return -1;
  }
  // Renders every screen as the frame does and keeps the back buffer as a PCX in the
  // temporary folder (for a look at it); the 565 pixel at (x, y) is read by pixel().
  void renderAndSave(const char* name) {
    SCR_RenderAll(&activeScreens);
    const auto* p = static_cast<const uint16_t*>(D3D_LockSurface(VidCtrl.backBuffer));
    shot_.assign(p, p + 640 * 480);
    PCX_Save(p, 640, 480, name);
    VidCtrl.backBuffer->unlock();
    std::error_code ec;
    std::filesystem::copy_file(root_ / name, std::filesystem::temp_directory_path() / name,
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  // The red, green and blue of a shot pixel, 0 to 31 each (green halved).
  std::array<int, 3> pixel(int x, int y) const {
    const uint16_t v = shot_[size_t(y) * 640 + size_t(x)];
    return {v >> 11, (v >> 6) & 31, v & 31};
  }
  void loadFonts() {
    for (const char* f : kFontFiles) copyData(f);
    RSYS_LoadFonts();
  }
  std::unique_ptr<RecordingDevice> device;
  const BuildConfig* savedConfig_ = nullptr;
  std::vector<uint16_t> shot_;
};

TEST_F(Overlay, DrawsNothingInTheMirrorAndOnlyTheMirrorFrameUnderThePitDisplay) {
  startCountdown = 0;
  mirrorOn(true);
  EXPECT_TRUE(drawIn(mirrorCamera.screen, hudDraw, hudObject).empty());
  const auto full = drawIn(mainCamera.screen, hudDraw, hudObject);
  ASSERT_GT(full.size(), 1u);
  EXPECT_EQ(full[0].vertices, 4u);  // the white frame behind the mirror comes first
  mirrorOn(false);
  const auto noMirror = drawIn(mainCamera.screen, hudDraw, hudObject);
  EXPECT_EQ(noMirror.size(), full.size() - 1);

  pitBegin();
  ASSERT_NE(pitsObject, nullptr);
  EXPECT_TRUE(drawIn(mainCamera.screen, hudDraw, hudObject).empty());  // the mirror is off for the stop
  mirrorOn(true);
  const auto underPits = drawIn(mainCamera.screen, hudDraw, hudObject);
  ASSERT_EQ(underPits.size(), 1u);
  EXPECT_EQ(underPits[0].vertices, 4u);
  pitEnd();
}

TEST_F(Overlay, TheBlackScreenCoversTheFirstSixtyTicks) {
  mirrorOn(false);
  startCountdown = 240;
  const auto after = drawIn(mainCamera.screen, hudDraw, hudObject);
  startCountdown = 241;
  const auto during = drawIn(mainCamera.screen, hudDraw, hudObject);
  ASSERT_EQ(during.size(), after.size() + 1);
  EXPECT_EQ(during.back().vertices, 4u);
  // Z writes go back on last.
  const auto z = device->sent(D3DRENDERSTATE_ZWRITEENABLE);
  ASSERT_FALSE(z.empty());
  EXPECT_EQ(z.back(), 1u);
}

TEST_F(Overlay, StartLightsAddLampsWithTheCountdownAndGoneAtZero) {
  mirrorOn(false);
  std::vector<size_t> counts;
  for (int32_t c : {220, 200, 170, 140, 100, 50, 0}) {
    startCountdown = c;
    counts.push_back(drawIn(mainCamera.screen, hudDraw, hudObject).size());
  }
  // Two gantries of two sprites each, then a sprite and a glow per lit lamp in each gantry.
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(counts[i], counts[i - 1] + 4) << i;
  EXPECT_EQ(counts[5], counts[4]);      // go: the same four lamps on the lower row
  EXPECT_EQ(counts[6], counts[0] - 4);  // no gantry once the countdown has run out
}

TEST_F(Overlay, LightningOnlyInWetPlayerRacesAndBackToTheRainValues) {
  mirrorOn(false);
  startCountdown = 0;
  struct Case {
    const char* name;
    uint8_t conditions, attract;
    bool flashes;
  };
  for (const Case& c : {Case{"wet", 1, 0, true}, Case{"dry", 0, 0, false}, Case{"snow", 2, 0, false},
                        Case{"wet attract", 1, 1, false}}) {
    raceSettings.conditions = c.conditions;
    attractMode = c.attract;
    attractTimer = 40 * 30;
    flashCount = 0;
    thunderDelay = 0;
    const uint32_t simState = simRandom.state;
    int flashes = 0;
    // One frame in 128 starts a flash: 600 frames see one but for a chance of under 1 %.
    for (int f = 0; f < 600 && flashes == 0; ++f) {
      drawIn(mainCamera.screen, hudDraw, hudObject);
      if (thunderDelay > 0 || flashCount > 0) ++flashes;
    }
    flashCount = 0;
    thunderDelay = 0;
    EXPECT_EQ(flashes > 0, c.flashes) << c.name;
    EXPECT_EQ(simRandom.state, simState) << c.name;  // the simulation's sequence is untouched
  }
  attractMode = 0;
  // A flash of strength 0x20 over three frames: lit on the odd counts, the rain values after.
  raceSettings.conditions = 1;
  flashCount = 3;
  flashStrength = 0x20;
  thunderDelay = 0x40;
  drawIn(mainCamera.screen, hudDraw, hudObject);  // count 2: the rain values
  EXPECT_EQ(sceneLighting.ambientRed, kRainAmbient);
  EXPECT_FLOAT_EQ(sunLight->desc.dcvColor.g, kRainSun);
  drawIn(mainCamera.screen, hudDraw, hudObject);  // count 1: the flash
  EXPECT_EQ(sceneLighting.ambientRed, 0xC0 - 0x20);
  EXPECT_FLOAT_EQ(sunLight->desc.dcvColor.r, 1.0f + 0.1f * float(0x80 - 0x20));
  EXPECT_EQ(sunLight->changed, 1);
  drawIn(mainCamera.screen, hudDraw, hudObject);  // count 0: the rain values again
  EXPECT_EQ(flashCount, 0);
  EXPECT_EQ(sceneLighting.ambientBlue, kRainAmbient);
  EXPECT_FLOAT_EQ(sunLight->desc.dcvColor.b, kRainSun);
}

TEST_F(Overlay, AFullPoolIsFatalForTheOverlay) {
  while (OBJ_Alloc()) {
  }
  EXPECT_EQ(fatalText([] { hudCreate(); }), "Failed to allocate HUD object");
}

// ---- The pit crew display ----

TEST_F(Overlay, SmallDamageIsLeftAndTheCarGoesSixtyTicksAfterTheNewTyres) {
  const float sunBefore = sunLight->desc.dcvColor.r;
  CarSlot& car = stopViewedCar(75, 75, 0.3f);
  ASSERT_NE(pitsObject, nullptr);
  EXPECT_EQ(pitRepairing, 0);
  EXPECT_EQ(pitChanging, 1);
  EXPECT_FLOAT_EQ(sunLight->desc.dcvColor.r, sunBefore * 0.01f);
  EXPECT_GE(pitTyreRate, 0.3f / 377.0f);
  EXPECT_LE(pitTyreRate, 0.3f / 250.0f);
  int newTyres = -1, released = -1;
  std::vector<float> clock;
  for (int t = 1; t <= 500 && released < 0; ++t) {
    pitUpdate(pitsObject);
    clock.push_back(pitClock);
    if (pitsObject) {
      EXPECT_EQ(car.pitTimer, 100) << t;
    }
    if (newTyres < 0 && car.tyreWear == 0.0f) newTyres = t;
    if (!pitsObject) released = t;
  }
  ASSERT_GT(newTyres, 0);
  EXPECT_EQ(released - newTyres + 1, 60);
  EXPECT_EQ(car.rearBumper + car.frontBumper, 150);  // nothing repaired
  EXPECT_EQ(car.pitTimer, 1);
  EXPECT_EQ(car.bumperMask, 0xFFFF);
  EXPECT_NE(car.carObject->visible, 0);
  EXPECT_NEAR(sunLight->desc.dcvColor.r, sunBefore, 1e-5f);
  // The clock runs until the work is done and stands still while the release counts down.
  EXPECT_GT(clock[size_t(newTyres) - 2], clock[size_t(newTyres) - 3]);
  for (size_t t = size_t(newTyres); t < clock.size(); ++t) EXPECT_EQ(clock[t], clock[size_t(newTyres) - 1]) << t;
}

TEST_F(Overlay, HeavyDamageTakesTwoHundredTicksOfRepairsThenTheWait) {
  CarSlot& car = stopViewedCar(250, 150, 0.0f);
  EXPECT_EQ(pitRepairing, 1);
  EXPECT_EQ(pitChanging, 0);
  int repaired = -1;
  for (int t = 1; t <= 400; ++t) {
    pitUpdate(pitsObject);
    if (repaired < 0 && car.rearBumper == 0 && car.frontBumper == 0) {
      repaired = t;
      // The work is done: both shown values are 0, so the percentages read 100 %.
      EXPECT_EQ(pitBodyShown, 0);
      EXPECT_EQ(pitTyreShown, 0);
      EXPECT_EQ(100 - pitBodyShown / 10, 100);
    }
    if (!pitsObject) {
      EXPECT_EQ(t, repaired + 59);
      break;
    }
  }
  EXPECT_EQ(repaired, 250);  // one unit a tick off each bumper, the two together
  EXPECT_EQ(pitsObject, nullptr);
}

TEST_F(Overlay, ThePartsAreTintedByTheShownValue) {
  struct Case {
    uint16_t v;
    int tinted;
    float r, g, b;
  };
  for (const Case& c : {Case{700, 3, 1, 0.5f, 0}, Case{200, 0, 0, 1, 0}, Case{201, 1, 0, 1, 0},
                        Case{450, 2, 1, 1, 0}, Case{1000, 4, 1, 0, 0}, Case{800, 3, 1, 0, 0}, Case{0, 0, 0, 0, 0}}) {
    for (bool blink : {true, false}) {
      PitPartColour parts[4];
      pitPartColours(c.v, blink, parts);
      const float k = blink ? 1.0f : 0.5f;
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(parts[i].tinted, i < c.tinted) << c.v << " part " << i;
        if (!parts[i].tinted) continue;
        EXPECT_FLOAT_EQ(parts[i].red, c.r * k) << c.v;
        EXPECT_FLOAT_EQ(parts[i].green, c.g * k) << c.v;
        EXPECT_FLOAT_EQ(parts[i].blue, c.b * k) << c.v;
      }
    }
  }
}

TEST_F(Overlay, AFullPoolMakesThePlainStop) {
  const float sunBefore = sunLight->desc.dcvColor.r;
  raceSettings.rearView = 1;
  mirrorOn(true);
  std::vector<WorldObject*> taken;
  while (WorldObject* o = OBJ_Alloc()) taken.push_back(o);
  log.clear();
  CarSlot& car = stopViewedCar(300, 0, 0.5f);
  EXPECT_EQ(pitsObject, nullptr);
  EXPECT_TRUE(log.contains("Failed to allocate pits object"));
  EXPECT_EQ(car.pitTimer, 100);  // the drivers' own count runs the stop
  EXPECT_EQ(car.rearBumper, 300);
  EXPECT_FLOAT_EQ(sunLight->desc.dcvColor.r, sunBefore);
  EXPECT_EQ(mirrorCamera.screen->renderCallback, Upd_RenderView);
  for (WorldObject* o : taken) OBJ_Free(o);
}

TEST_F(Overlay, TheMirrorStaysOffForTheWholeStop) {
  raceSettings.rearView = 1;
  startRaceTick();
  EXPECT_EQ(mirrorCamera.screen->renderCallback, Upd_RenderView);
  stopViewedCar(0, 0, 0.5f);
  ASSERT_NE(pitsObject, nullptr);
  for (int t = 0; t < 20; ++t) {
    startRaceTick();
    EXPECT_EQ(mirrorCamera.screen->renderCallback, nullptr) << t;
  }
  EXPECT_GT(tickUntilReleased(1000), 0);
  EXPECT_EQ(mirrorCamera.screen->renderCallback, Upd_RenderView);  // back with the release
}

TEST_F(Overlay, ThePitDisplayDrawsInTheMainViewAndPutsBackItsProjection) {
  mirrorOn(false);
  stopViewedCar(500, 500, 0.9f);
  ASSERT_NE(pitsObject, nullptr);
  D3D_SetProjection(&mainCamera.screen->projection, 1.0f, 5000.0f, 0x3000);  // the pit bay camera's
  const Matrix found = mainCamera.screen->projection;
  const uint16_t phase = mousePulsePhase;
  // Nothing in the mirror, and the blink flag left alone there.
  EXPECT_TRUE(drawIn(mirrorCamera.screen, pitDrawDisplay, pitsObject).empty());
  EXPECT_EQ(mousePulsePhase, phase);
  const auto draws = drawIn(mainCamera.screen, pitDrawDisplay, pitsObject);
  EXPECT_FALSE(draws.empty());
  EXPECT_EQ(mousePulsePhase & 0xFF00, phase & 0xFF00);
  EXPECT_NE(mousePulsePhase & 0xFF, phase & 0xFF);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(mainCamera.screen->projection.m[i / 4][i % 4], found.m[i / 4][i % 4]);
  EXPECT_EQ(mainCamera.screen->projectionChanged, 1);
  // A second frame draws the same: no zoom, the other blink phase.
  const auto again = drawIn(mainCamera.screen, pitDrawDisplay, pitsObject);
  EXPECT_EQ(again.size(), draws.size());
  EXPECT_EQ(mousePulsePhase & 0xFF, phase & 0xFF);
  pitEnd();
}

// The results page of a finished race: the winner's row and a "DNF" row, drawn over the race
// (the shot goes to the temporary folder as corvanta-results.pcx).
TEST_F(Overlay, TheResultsPageShowsAFinisherAndADnfRow) {
  loadFonts();
  mirrorOn(false);
  startCountdown = 0;
  carSlots[0].finishPlace = 1;
  carSlots[0].totalTime = 3 * 1800 + 25 * 30 + 12;
  carSlots[1].finishPlace = 2;
  carSlots[1].totalTime = kDidNotFinish;
  raceOver = 1;
  resultsDelay = 1;  // still counting: the race display stays
  renderAndSave("corvanta-results-wait.pcx");
  const auto barBefore = pixel(30, 20);
  resultsDelay = 0;
  renderAndSave("corvanta-results.pcx");
  // The race display's BEST bar is gone; the rows' dark red bars (y 115 and 140) are there.
  EXPECT_NE(pixel(30, 20), barBefore);
  for (int y : {118, 143}) {
    const auto bar = pixel(125, y);
    EXPECT_GT(bar[0], bar[1]) << y;
    EXPECT_GT(bar[0], bar[2]) << y;
  }
  raceOver = 0;
}

// The pit crew display at a stop of the viewed car (the shot: corvanta-pits.pcx).
TEST_F(Overlay, ThePitCrewDisplayShowsItsPanelsOverTheDarkenedRace) {
  loadFonts();
  stopViewedCar(260, 240, 0.7f);
  for (int t = 0; t < 40; ++t) pitUpdate(pitsObject);
  renderAndSave("corvanta-pits.pcx");
  // The title band under the left panel's frame turns from blue at its left end to red at its
  // right end.
  const auto left = pixel(66, 75), right = pixel(294, 75);
  EXPECT_GT(left[2] - left[0], right[2] - right[0]);
  EXPECT_GT(right[0], left[0]);
  pitEnd();
}

}  // namespace
