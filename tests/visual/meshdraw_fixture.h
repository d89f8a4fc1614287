// The world the track mesh is loaded and drawn in: the headless platform over a data root of the
// test's own (holding the debug font and the generated view cones), the game window, the memory
// watcher, the display built as the shell builds it and the render start-up. The end runs
// release-all and checks that no memory block, video or 3D object outlives it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cones.h"
#include "core/memory.h"
#include "core/shell.h"
#include "core/update.h"
#include "ddsf.h"
#include "debugfont.h"
#include "display/d3dfuncs.h"
#include "display/lights.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "platform/device3d.h"
#include "platform/platform.h"
#include "platform/video.h"
#include "platform/video_profile.h"
#include "platform/window.h"
#include "support/exit_trap.h"
#include "support/headless_display.h"

class MeshWorld : public ::testing::Test {
 public:
  // The generated view-cone table.
  static const std::vector<uint8_t>& coneFile() {
    static const std::vector<uint8_t> bytes = writeViewCones(makeViewCones());
    return bytes;
  }

 protected:
  void SetUp() override {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');
    root_ = std::filesystem::temp_directory_path() /
            ("corvanta-meshworld-" + std::to_string(std::random_device{}()) + "-" + test);
    std::filesystem::create_directories(root_);
    put(kDebugFontName, fontFile());
    put(kConeFileName, coneFile());
    ASSERT_NO_FATAL_FAILURE(startHeadless(root_.string(), "MeshWorld"));
    plat::video::resetSwitches();
    buildHeadlessDisplay();
    SCR_Startup();
  }

  void TearDown() override {
    SYS_ReleaseAll();
    EXPECT_EQ(memBlocksHeld, 0u);
    finishHeadless();
    std::filesystem::remove_all(root_);
  }

  // Writes a file by its game name below the data root.
  void put(const std::string& gameName, const std::vector<uint8_t>& bytes) const {
    std::string relative = gameName;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path p = root_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // A full-display race view from the camera, drawn by the next render().
  Screen* addView(const CameraView& camera) {
    Screen* s = SCR_Alloc(1);
    D3D_SetupViewports(&s->viewport1, &s->viewport2, &s->clearRect, 0, 0, 640, 480);
    D3D_SetProjection(&s->projection, 1.0f, 5000.0f, 0x3800);
    s->renderCallback = Upd_RenderView;
    s->camera = camera;
    s->viewportsChanged = s->projectionChanged = 1;
    return s;
  }
  // Draws every view over a background of (16, 32, 64).
  static void render() {
    LGT_SetBackground(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 16, 32, 64, 255);
    SCR_RenderAll(&activeScreens);
  }

  static std::string loadError(const std::string& name, size_t size) {
    return "Load Error (File {" + name + "} of size " + std::to_string(size) + " bytes)";
  }

  std::filesystem::path root_;
  LogCapture log;

 private:
  static const std::vector<uint8_t>& fontFile() {
    static const std::vector<uint8_t> bytes = writeDdsf({makeDebugFont()});
    return bytes;
  }
};
