// The console suites' fixture: a headless platform over a data folder holding the debug font,
// the command processor and control panel started as at start-up, and key helpers that drive
// ticks through the key scan the way the tick pump does.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/input.h"
#include "core/memory.h"
#include "dataset.h"
#include "ddsf.h"
#include "debugfont.h"
#include "platform/platform.h"
#include "support/exit_trap.h"

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dataDir = std::filesystem::temp_directory_path() / ("corvanta_console_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dataDir);
    writeGameFile(dataDir, kDebugFontName, writeDdsf({makeDebugFont()}));
    plat::shutdown();
    plat::Options o;
    o.headless = true;
    o.dataDir = dataDir.string();
    ASSERT_TRUE(plat::init(o));
    MEM_Init();
    Con_Initialise();
    CP_Init();
    overlayTextOn = 1;
    consoleOpen = 1;
    std::fill(std::begin(keyRepeat), std::end(keyRepeat), 0);
    tick({});
  }
  void TearDown() override {
    tick({});
    consoleOpen = 0;
    overlayTextOn = 1;
    CP_Shutdown();
    plat::shutdown();
    std::filesystem::remove_all(dataDir);
  }

  // One tick with these keys held: the key scan, the bindings, then the console's editor.
  static void tick(const std::vector<uint8_t>& held) {
    uint8_t raw[256] = {};
    for (uint8_t k : held) raw[k] = 0x80;
    INP_ScanKeys(KeyState, raw, currentKeys);
    CP_PollBindings();
    if (consoleOpen.load()) CP_ConsoleKeys();
  }
  // A key pressed for one tick and let go.
  static void tap(uint8_t key) {
    tick({key});
    tick({});
  }
  // Types text key by key, with Left Shift for the shifted characters.
  static void type(const std::string& text) {
    for (char ch : text) {
      const auto c = static_cast<uint8_t>(ch);
      bool typed = false;
      for (int k = 0; k < 256 && !typed; ++k) {
        if (keyAsciiTable[k] == c) {
          tap(static_cast<uint8_t>(k));
          typed = true;
        } else if (keyAsciiTable[256 + k] == c) {
          tick({dik::LShift, static_cast<uint8_t>(k)});
          tick({});
          typed = true;
        }
      }
      ASSERT_TRUE(typed) << "no key types '" << ch << "'";
    }
  }
  static std::string line(int i) { return consoleLines[i]; }
  // Runs a typed line as the editor does and returns the reply lines it opened.
  static std::vector<std::string> reply(const char* text) {
    const uint8_t before = consoleLine;
    Con_Execute(text);
    std::vector<std::string> out;
    for (int i = before + 1; i <= consoleLine; ++i) out.push_back(line(i));
    return out;
  }
  static std::string input() { return consoleLines[consoleLine]; }

  std::filesystem::path dataDir;
  ExitTrap trap;
};
