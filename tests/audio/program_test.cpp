// The whole program with sound: a headless run with --audio-out writes the null device's mix
// as a WAV file of 1/30 s a tick, and keys typed into an open console (no key opens it in
// play, so the test opens it first) sound in that file at the ticks they were typed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "console/console.h"
#include "core/input.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/vidctrl.h"
#include "platform/platform.h"
#include "platform/sound.h"
#include "platform/wav.h"
#include "support/exit_trap.h"
#include "support/program.h"
#include "support/testdata.h"

namespace {

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tag = std::to_string(::getpid());
    wavPath = std::filesystem::temp_directory_path() / ("corvanta_program_" + tag + ".wav");
    scriptPath = std::filesystem::temp_directory_path() / ("corvanta_program_" + tag + ".txt");
  }
  void TearDown() override {
    consoleOpen = 0;
    endProgram();
    std::filesystem::remove(wavPath);
    std::filesystem::remove(scriptPath);
  }
  int run(int64_t ticks, const std::string& script) {
    std::ofstream(scriptPath) << script;
    return runProgram({ticks, testDataDir(), scriptPath.string(), wavPath.string()});
  }
  // The file's left channel.
  std::vector<int16_t> left(plat::wav::Layout& l) const {
    std::ifstream in(wavPath, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out;
    if (!plat::wav::parse(file.data(), file.size(), l)) return out;
    for (size_t i = l.dataOffset; i + 3 < l.dataOffset + l.dataSize; i += 4)
      out.push_back(int16_t(file[i] | file[i + 1] << 8));
    return out;
  }
  static double level(const std::vector<int16_t>& m, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to && i < m.size(); ++i) sum += std::abs(double(m[i]));
    return sum / double(to - from);
  }
  std::filesystem::path wavPath, scriptPath;
  ExitTrap trap;
};

TEST_F(Program, AHeadlessRunWritesItsMixWithTheTypedClicksAtTheirTicks) {
  // A run without keys gives what plays under the clicks (nothing in the front end, the engine
  // once a race runs); the clicks are what the typed run adds to it.
  consoleOpen = 1;
  ASSERT_EQ(run(60, ""), 0);
  plat::wav::Layout quiet;
  const std::vector<int16_t> engine = left(quiet);
  TearDown();
  consoleOpen = 1;
  // A click first ends the key-help picture the front end opens with; it makes no sound.
  ASSERT_EQ(run(60, "5 mouse 0 0 1\n6 mouse 0 0 0\n20 down T\n21 up T\n40 down Return\n41 up Return\n"), 0);
  plat::wav::Layout l;
  std::vector<int16_t> m = left(l);
  ASSERT_FALSE(m.empty());
  ASSERT_EQ(m.size(), engine.size());
  EXPECT_EQ(level(engine, 0, 60 * plat::sound::kNullFramesPerPeriod), 0);  // the front end is silent
  for (size_t i = 0; i < m.size(); ++i) m[i] = int16_t(std::clamp(int(m[i]) - int(engine[i]), -32768, 32767));
  EXPECT_EQ(l.format.channels, 2);
  EXPECT_EQ(l.format.samplesPerSec, plat::sound::kOutputRate);
  constexpr size_t kTick = plat::sound::kNullFramesPerPeriod;
  EXPECT_EQ(m.size(), 60 * kTick);  // one period of mix for every tick
  EXPECT_EQ(level(m, 0, 19 * kTick), 0);
  EXPECT_GT(level(m, 20 * kTick, 24 * kTick), 20);
  EXPECT_EQ(level(m, 26 * kTick, 39 * kTick), 0);
  EXPECT_GT(level(m, 40 * kTick, 45 * kTick), 20);
  EXPECT_EQ(level(m, 47 * kTick, 60 * kTick), 0);
}

}  // namespace
