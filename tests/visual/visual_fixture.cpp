#include "visual_fixture.h"

#include <fstream>
#include <random>

#include "core/maths.h"
#include "core/memory.h"
#include "core/shell.h"
#include "display/vidctrl.h"
#include "platform/device3d.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/video.h"
#include "platform/video_profile.h"
#include "platform/window.h"
#include "visual/visual.h"

namespace {
intptr_t quietProc(plat::window::Handle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return plat::window::defWindowProc(w, m, wp, lp);
}
// The shell's wanted capability masks.
constexpr uint32_t kCardCaps = 1, kPaletteCaps = 4, kLightingCaps = 1, kTextureCaps = 9, kFilterCaps = 2,
                   kShadingCaps = 0x208;
}  // namespace

void VisualTest::SetUp() {
  root = std::filesystem::temp_directory_path() / ("corvanta-visual-" + std::to_string(std::random_device{}()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  plat::shutdown();
  plat::Options o;
  o.headless = true;
  o.dataDir = root.string();
  ASSERT_TRUE(plat::init(o));
  ASSERT_TRUE(plat::window::registerClass({"VisualTest", quietProc}));
  mainWindow = plat::window::createWindow("VisualTest", "Corvanta", 0, 0, 640, 480);
  ASSERT_NE(mainWindow, 0u);
  SYS_BeginLife();
  MEM_Init();
  Vid_ClearRecord();
  Vid_EnumCards();
  Vid_ScoreDrivers(VidCtrl.cards, VidCtrl.cardCount, &VidCtrl.chosenCard, &VidCtrl.chosenDriver, kCardCaps,
                   kPaletteCaps, kLightingCaps, kTextureCaps, kFilterCaps, kShadingCaps);
  Vid_Init(VidCtrl.cards, VidCtrl.chosenCard, VidCtrl.chosenDriver, 640, 480, 16);
  TRIG_Create();
  visLoadStatus = 0;  // left by an earlier test's failed load
  visInit();
}

void VisualTest::TearDown() {
  visRelease();
  TRIG_Destroy();
  VidCtrl.initialised = 1;
  Vid_Release();
  EXPECT_EQ(plat::video::liveSurfaces(), 0);
  EXPECT_EQ(plat::device3d::liveObjects(), 0);
  if (mainWindow) plat::window::destroyWindow(mainWindow);
  mainWindow = 0;
  plat::video::resetProfile();
  plat::shutdown();
  std::filesystem::remove_all(root);
}

void VisualTest::writeFile(const std::string& gameName, const std::vector<uint8_t>& bytes) const {
  std::string relative = gameName;
  for (char& c : relative)
    if (c == '\\') c = '/';
  const auto path = root / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void VisualTest::writeFile(const std::string& gameName, const std::string& text) const {
  writeFile(gameName, std::vector<uint8_t>(text.begin(), text.end()));
}
