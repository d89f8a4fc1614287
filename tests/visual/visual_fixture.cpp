/*
 * Builds a throwaway world for each visual test and takes it down again. SetUp makes an empty
 * directory, starts the headless platform on it, then the display, the trig tables and the visual
 * module. TearDown goes back through these in reverse and deletes the directory last. The path in
 * root links the methods: writeFile places its files below it, and its text form only converts to
 * bytes and forwards.
 */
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
#include "support/headless_display.h"
#include "visual/visual.h"

void VisualTest::SetUp() {
  root = std::filesystem::temp_directory_path() / ("corvanta-visual-" + std::to_string(std::random_device{}()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  // A fatal assertion leaves only the function it fails in, so the macro makes SetUp return as
  // well.
  ASSERT_NO_FATAL_FAILURE(startHeadless(root.string(), "VisualTest"));
  buildHeadlessDisplay();
  TRIG_Create();
  visLoadStatus = 0;  // left by an earlier test's failed load
  visInit();
}

void VisualTest::TearDown() {
  visRelease();
  TRIG_Destroy();
  endHeadless();
  std::filesystem::remove_all(root);
}

void VisualTest::writeFile(const std::string& gameName, const std::vector<uint8_t>& bytes) const {
  std::string relative = gameName;
  // A game name such as "obj\a.vbl" becomes obj/a.vbl below root.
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
