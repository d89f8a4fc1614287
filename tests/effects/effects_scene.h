// The effect modules over the headless display: the display built as the shell builds it, the
// render start-up (viewports, lights, the visual module), a Screen of the test's own covering
// the whole display with its camera and projection, solid textures on pages 1 and 4, a scene
// begun and cleared. The end releases all of it and checks that no video or 3D object is left.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "display/screen.h"
#include "support/exit_trap.h"
#include "support/recording_device.h"

class EffectsScene : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Points the Screen's camera and the view transform at a view.
  void look(const CameraView& view);
  // Begins a scene and clears the display to the background grey.
  void beginFrame();
  void endFrame();
  uint16_t pixel(uint32_t x, uint32_t y) const;
  // The back buffer as a PCX in the temporary folder; its path.
  std::string saveShot(const char* name) const;

  Screen screen{};
  std::unique_ptr<RecordingDevice> device;
  LogCapture log;
};
