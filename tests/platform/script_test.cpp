// The input script: its line format, the errors that name the line, and events arriving at
// the timer samples they name.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/input.h"
#include "platform/platform.h"
#include "platform/timer.h"

namespace in = plat::input;

namespace {

// Writes text to a file named after the process id, so test processes running side by side don't
// overwrite each other. Within one process each call reuses the same path and replaces the earlier
// text. The stream is a temporary that closes at the end of its statement, so the text is on disk
// before the path is returned. The caller removes the file.
std::string writeScript(const std::string& text) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("corvanta_script_" + std::to_string(::getpid()) + ".txt"))
                               .string();
  std::ofstream(path) << text;
  return path;
}

struct BadScript {
  const char* name;
  const char* text;
  const char* error;  // what the message holds after the file name
};

class ScriptErrors : public ::testing::TestWithParam<BadScript> {
 protected:
  // The loader's state is global, so it is cleared here to keep one case from reaching the next
  // test.
  void TearDown() override { in::resetAll(); }
};

TEST_P(ScriptErrors, NameTheLine) {
  const std::string path = writeScript(GetParam().text);
  std::string error;
  EXPECT_FALSE(in::loadScript(path, error));
  // A backward search that starts at position 0 can only match at 0, so this checks that the
  // message begins with the path and a colon.
  EXPECT_EQ(error.rfind(path + ":", 0), 0u) << error;
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  std::remove(path.c_str());
}

// Line numbers start at 1 and count comments and blank lines, so "press" on the third line is
// reported as 3. The '#' in NoKey ends the line's content, which leaves "down" without a key. A
// buttons value of 8 is refused, and so is motion that doesn't fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptErrors,
    ::testing::Values(
        BadScript{"BadTick", "10 down F12\nx up F12\n", ":2: 'x' is not a tick count: x up F12"},
        BadScript{"NegativeTick", "-1 down A\n", ":1: '-1' is not a tick count"},
        BadScript{"UnknownVerb", "# keys\n\n5 press A\n", ":3: unknown event 'press'"},
        BadScript{"UnknownKey", "5 down Foo\n", ":1: unknown key 'Foo'"},
        BadScript{"NoKey", "5 down   # nothing\n", ":1: down needs a key name"},
        BadScript{"ShortMouse", "5 mouse 1 2\n", ":1: mouse needs DX DY BUTTONS"},
        BadScript{"ButtonsTooHigh", "5 mouse 1 2 8\n", ":1: mouse needs DX DY BUTTONS"},
        BadScript{"MouseExtraWord", "5 mouse 1 2 3 4\n", ":1: mouse needs DX DY BUTTONS"},
        BadScript{"MotionTooLarge", "5 mouse 99999999999 0 0\n", ":1: mouse needs DX DY BUTTONS"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Script, AMissingFileIsAnError) {
  std::string error;
  EXPECT_FALSE(in::loadScript("/nonexistent/corvanta/keys.txt", error));
  EXPECT_NE(error.find("/nonexistent/corvanta/keys.txt"), std::string::npos);
}

// A timer whose callback reads the devices once per period, as the game's timer does.
class ScriptedSamples : public ::testing::Test {
 protected:
  struct Sample {
    uint8_t returnKey, leftShift;
    int32_t dx;
    bool buttonDown;
  };
  // Shuts down and resets before init, so nothing from an earlier test is left. The samples and
  // devices are static, and a new fixture object doesn't clear them.
  void SetUp() override {
    plat::shutdown();
    in::resetAll();
    plat::Options o;
    o.headless = true;
    ASSERT_TRUE(plat::init(o));
    samples.clear();
    ASSERT_EQ(in::directInputCreate(in::kDirectInputVersion), in::DI_OK);
    keyboard = open(in::Kind::Keyboard);
    mouse = open(in::Kind::Mouse);
  }
  void TearDown() override {
    in::resetAll();
    plat::shutdown();
  }
  // Sets the format, cooperative level and buffer size before acquiring, the order DirectInput
  // expects. The buffer size of 16 matches the event array in readDevices.
  static in::Device* open(in::Kind kind) {
    in::Device* d = nullptr;
    EXPECT_EQ(in::createDevice(kind, d), in::DI_OK);
    d->setDataFormat();
    d->setCooperativeLevel(1, in::kNonExclusive | in::kForeground);
    d->setBufferSize(16);
    EXPECT_EQ(d->acquire(), in::DI_OK);
    return d;
  }
  // The timer takes a plain function pointer, so this is static and reaches the devices and
  // samples through static members.
  static void readDevices(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
    uint8_t keys[256];
    keyboard->getKeyboardState(keys);
    in::DeviceEvent ev[16];
    // Goes in as the capacity of ev and comes back as the number of events read.
    uint32_t count = 16;
    mouse->getMouseData(ev, count);
    // Motion starts at 0 in each sample because it is relative. The button starts from the
    // previous sample because events report only changes, so a held button sends nothing new.
    Sample s{keys[0x1C], keys[0x2A], 0, !samples.empty() && samples.back().buttonDown};
    for (uint32_t i = 0; i < count; ++i) {
      if (ev[i].offset == in::kMouseX) s.dx = int32_t(ev[i].data);
      if (ev[i].offset == in::kMouseButton0) s.buttonDown = ev[i].data & 0x80;
    }
    samples.push_back(s);
  }
  // The timer is left running, so a second call in the same test would add a second timer and
  // record two samples per period.
  void run(int periods) {
    ASSERT_NE(plat::timer::setEvent(33, 0, readDevices, 0), 0u);
    for (int i = 0; i < periods; ++i) plat::timer::fireOnePeriod();
  }
  static inline in::Device* keyboard = nullptr;
  static inline in::Device* mouse = nullptr;
  static inline std::vector<Sample> samples;
};

TEST_F(ScriptedSamples, EventsArriveAtTheSamplesTheyName) {
  // The lines are out of tick order on purpose: tick 4 comes before tick 2, and each event must
  // still arrive at its own tick.
  const std::string path = writeScript(
      "# a comment line, then a blank one\n"
      "\n"
      "4 up return      # names as SDL gives them, in any case\n"
      "2 down Return\n"
      "3 mouse 5 -1 1\n"
      "3 down Left Shift\n"
      "5 mouse 0 0 0\n");
  std::string error;
  ASSERT_TRUE(in::loadScript(path, error)) << error;
  std::remove(path.c_str());
  run(7);
  ASSERT_EQ(samples.size(), 7u);
  // Samples count from 0. Return goes down at tick 2 and up at tick 4, so only samples 2 and 3
  // show 0x80.
  const uint8_t returnSeen[] = {0, 0, 0x80, 0x80, 0, 0, 0};
  for (size_t t = 0; t < samples.size(); ++t)
    EXPECT_EQ(samples[t].returnKey, returnSeen[t]) << "sample " << t;
  EXPECT_EQ(samples[3].leftShift, 0x80);
  EXPECT_EQ(samples[3].dx, 5);
  EXPECT_EQ(samples[4].dx, 0) << "motion belongs to one sample";
  EXPECT_TRUE(samples[3].buttonDown);
  EXPECT_TRUE(samples[4].buttonDown) << "buttons stay held until the script lets go";
  EXPECT_FALSE(samples[5].buttonDown);
}

TEST_F(ScriptedSamples, AFailedLoadKeepsTheScriptThatWasLoaded) {
  const std::string good = writeScript("1 down Return\n");
  std::string error;
  ASSERT_TRUE(in::loadScript(good, error));
  // This overwrites the good script's file, since both share a path. The key seen below therefore
  // comes from what was loaded earlier, and one remove cleans up both.
  const std::string bad = writeScript("1 down Return\n2 down NoSuchKey\n");
  EXPECT_FALSE(in::loadScript(bad, error));
  std::remove(good.c_str());
  run(2);
  EXPECT_EQ(samples[1].returnKey, 0x80);
}

}  // namespace
