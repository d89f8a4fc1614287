// The smallest world the visual module runs in: the headless platform with a data root of the
// test's own, the game window, the memory watcher, the display built as the shell builds it,
// the trig tables and the started visual module. The end releases the module and the display
// and checks that no video or 3D object outlives them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/exit_trap.h"

class VisualTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes a file below the test's data root.
  void writeFile(const std::string& gameName, const std::vector<uint8_t>& bytes) const;
  void writeFile(const std::string& gameName, const std::string& text) const;

  std::filesystem::path root;
  LogCapture log;
};
