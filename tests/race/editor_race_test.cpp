// The set-up editor over a running player race on the generated track 1, worked as a developer
// works it: "sedActive" from the console shows it, its keys (read by the race tick) walk to a
// row and step its value, "sedSave" writes the table. The saved file differs from the old one in
// that field's four bytes alone, and the editor's window is drawn over the race and nowhere else
// (the same moment drawn with and without it).
// The picture is kept for a look in the temporary folder as corvanta-editor-race.pcx.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "console/console.h"
#include "core/input.h"
#include "display/d3dutils.h"
#include "display/screens.h"
#include "display/text2d.h"
#include "race/cameras.h"
#include "race/race_fixture.h"
#include "sim/seditor.h"
#include "sim/setup.h"
#include "support/shots.h"

namespace {

class EditorOverARace : public TrackWorld {
 protected:
  void SetUp() override {
    TrackWorld::SetUp();
    copyFirstCircuit();
    std::filesystem::copy(std::filesystem::path(testDataDir()) / "Fonts", root_ / "Fonts",
                          std::filesystem::copy_options::recursive);
    FE_SetDefaultValues();
    raceSettings.vehicleCount = 2;
    std::memset(KeyState, 0, sizeof KeyState);
    consoleOpen = 0;
    attractMode = 0;
    pcxShotNumber = 0;
    RSYS_LoadFonts();
    startRaceSetup();
  }
  void TearDown() override {
    std::memset(KeyState, 0, sizeof KeyState);
    if (mainCamera.screen) startRaceTeardown();
    TrackWorld::TearDown();
  }
  // One race tick with a fresh press of the key.
  static void press(uint8_t key) {
    KeyState[key] = 1;
    startRaceTick();
    KeyState[key] = 0;
  }
  std::vector<uint8_t> fileBytes() const {
    std::ifstream in(root_ / kSetupFileName, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void shot() const {
    SCR_RenderAll(&activeScreens);
    PCX_Screenshot();
  }
};

TEST_F(EditorOverARace, AValueSteppedAndSavedOverTheRace) {
  ASSERT_NE(sedCurrentEditor(), nullptr);
  for (int t = 0; t < 5; ++t) startRaceTick();
  log.clear();
  Con_Execute("sedActive");
  EXPECT_EQ(replies(), std::vector<std::string>{"Editor Enabled."});
  // The editor's keys walk down to the mass of record 0 and step it up once.
  for (int i = 0; i < kEditorRows && editorRows[selectedRow].offset != kSetupMass; ++i) press(kKeyNextRow);
  ASSERT_EQ(editorRows[selectedRow].offset, kSetupMass);
  ASSERT_EQ(setupEditRecord, 0);
  float massBefore = 0, massAfter = 0;
  std::memcpy(&massBefore, &SetupTable[0][kSetupMass], 4);
  press(kKeyIncrement);
  std::memcpy(&massAfter, &SetupTable[0][kSetupMass], 4);
  EXPECT_GT(massAfter, massBefore);
  for (int t = 0; t < 60; ++t) startRaceTick();  // the list glides to the row
  shot();  // the editor over the race
  sedCurrentEditor()->visible = 0;  // (not by the console, whose reply line would differ)
  shot();                           // the same moment without it, twice: what changes from one
  shot();                           // drawing to the next (the HUD's blinking) is no change of it
  sedCurrentEditor()->visible = 1;

  const std::vector<uint8_t> before = fileBytes();
  ASSERT_EQ(before.size(), kSetupFileSize);
  log.clear();
  Con_Execute("sedSave");
  EXPECT_EQ(replies(), std::vector<std::string>{"Simulation data saved."});
  const std::vector<uint8_t> after = fileBytes();
  ASSERT_EQ(after.size(), before.size());
  std::vector<size_t> changed;
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i]) changed.push_back(i);
  ASSERT_FALSE(changed.empty());
  for (size_t i : changed) EXPECT_TRUE(i >= kSetupMass && i < kSetupMass + 4) << "byte " << i;
  float saved = 0;
  std::memcpy(&saved, &after[kSetupMass], 4);
  EXPECT_EQ(saved, massAfter);

  // The editor's window (16, 16, 480 x 200) is drawn over the race, and the HUD names the car
  // being edited ("P0" at (10, 450)); nothing else changes.
  const auto editor = readShotPixels(root_ / "pict0000.pcx"), race = readShotPixels(root_ / "pict0001.pcx"),
             again = readShotPixels(root_ / "pict0002.pcx");
  ASSERT_EQ(race.size(), 640u * 480u);
  ASSERT_EQ(editor.size(), race.size());
  ASSERT_EQ(again.size(), race.size());
  int inside = 0, label = 0, outside = 0, ox0 = 640, oy0 = 480, ox1 = -1, oy1 = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const size_t i = size_t(y) * 640 + x;
      const bool differs = race[i] != editor[i] && race[i] == again[i];
      if (x >= 16 && x < 496 && y >= 16 && y < 216)
        inside += differs;
      else if (x < 60 && y >= 445 && y < 470)
        label += differs;
      else if (differs) {
        ++outside;
        ox0 = std::min(ox0, x), oy0 = std::min(oy0, y), ox1 = std::max(ox1, x), oy1 = std::max(oy1, y);
      }
    }
  EXPECT_GT(inside, 5000);
  EXPECT_GT(label, 20);
  EXPECT_EQ(outside, 0) << "changed outside the window within (" << ox0 << "," << oy0 << ")-(" << ox1 << "," << oy1
                        << ")";
  std::filesystem::copy_file(root_ / "pict0000.pcx",
                             std::filesystem::temp_directory_path() / "corvanta-editor-race.pcx",
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
