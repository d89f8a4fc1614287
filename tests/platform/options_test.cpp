// Command-line options, platform start-up and the process exit hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/device3d.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/timer.h"

namespace {

// Calls parseOptions the way main would, with a program name in front of the arguments.
int parse(std::vector<std::string> args, plat::Options& out) {
  args.insert(args.begin(), "racer");
  std::vector<char*> argv;
  // The pointers are taken only after the insert, which may move the strings. They point into this
  // function's own copy of args, so they hold until parseOptions returns.
  for (std::string& a : args) argv.push_back(a.data());
  // argv ends with a null pointer as main's does, but the count passed on leaves it out: one
  // argument gives a count of 2.
  argv.push_back(nullptr);
  return plat::parseOptions(static_cast<int>(args.size()), argv.data(), out);
}

// A command line that must be accepted. The label becomes part of the test's name, so it has to be
// unique and made of letters, digits or underscores.
struct GoodLine {
  const char* label;
  std::vector<std::string> args;
  plat::Options expected;
};

// Builds the expected options for a table row. The last two parameters have defaults, so only the
// rows about audio or threads spell them out; a thread count of 0 stands for no choice made.
plat::Options make(bool window, bool headless, int64_t ticks, std::string data, bool log, std::string script,
                   std::string audioOut = "", int renderThreads = 0) {
  plat::Options o;
  o.renderThreads = renderThreads;
  o.window = window;
  o.headless = headless;
  o.ticks = ticks;
  o.dataDir = std::move(data);
  o.log = log;
  o.script = std::move(script);
  o.audioOut = std::move(audioOut);
  return o;
}

class GoodCommandLine : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodCommandLine, FillsTheOptions) {
  const GoodLine& c = GetParam();
  plat::Options got;
  got.ticks = 12345;  // everything is replaced, not merged
  // Stops here on a refusal, as comparing the fields would then say nothing. They are compared one
  // by one so that a failure names the option that differs.
  ASSERT_EQ(parse(c.args, got), plat::kOptionsGoOn);
  EXPECT_EQ(got.window, c.expected.window);
  EXPECT_EQ(got.headless, c.expected.headless);
  EXPECT_EQ(got.ticks, c.expected.ticks);
  EXPECT_EQ(got.dataDir, c.expected.dataDir);
  EXPECT_EQ(got.log, c.expected.log);
  EXPECT_EQ(got.script, c.expected.script);
  EXPECT_EQ(got.audioOut, c.expected.audioOut);
  EXPECT_EQ(got.renderThreads, c.expected.renderThreads);
}

// A ticks value of -1 is what remains when the option is absent, which keeps it apart from an
// explicit 0. A repeated option takes its last value, so 5 and then 7 gives 7. Thread counts 1 and
// 8 are the ends of the accepted range; 0 and 9 stand among the bad lines.
INSTANTIATE_TEST_SUITE_P(
    Lines, GoodCommandLine,
    ::testing::Values(GoodLine{"none", {}, make(false, false, -1, "", false, "")},
                      GoodLine{"window", {"--window"}, make(true, false, -1, "", false, "")},
                      GoodLine{"headlessTicks", {"--headless", "--ticks", "100"}, make(false, true, 100, "", false, "")},
                      GoodLine{"zeroTicks", {"--ticks", "0"}, make(false, false, 0, "", false, "")},
                      GoodLine{"lastTicksWins", {"--ticks", "5", "--ticks", "7"}, make(false, false, 7, "", false, "")},
                      GoodLine{"oneThread", {"--render-threads", "1"}, make(false, false, -1, "", false, "", "", 1)},
                      GoodLine{"eightThreads", {"--render-threads", "8"}, make(false, false, -1, "", false, "", "", 8)},
                      GoodLine{"everything",
                               {"--log", "--data", "my data", "--script", "s.txt", "--window", "--headless"},
                               make(true, true, -1, "my data", true, "s.txt")},
                      GoodLine{"audioOut", {"--headless", "--audio-out", "mix.wav"},
                               make(false, true, -1, "", false, "", "mix.wav")}),
    [](const auto& info) { return std::string(info.param.label); });

struct BadLine {
  const char* label;
  std::vector<std::string> args;
};

class BadCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLine, ShowsTheUsageAndLeavesTheOptions) {
  plat::Options got;
  // A marker value: a refused line must leave the caller's options as they were, so 42 has to
  // survive the call.
  got.ticks = 42;
  ::testing::internal::CaptureStderr();
  const int result = parse(GetParam().args, got);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, plat::kOptionsBad);
  EXPECT_NE(err.find("usage:"), std::string::npos) << err;
  EXPECT_EQ(got.ticks, 42);
}

// The numeric rows cover a missing value, a sign, trailing characters and a number too large for
// 64 bits. In the last row the unknown option stands before --help and wins, so the line is bad.
INSTANTIATE_TEST_SUITE_P(Lines, BadCommandLine,
                         ::testing::Values(BadLine{"unknown", {"--bogus"}}, BadLine{"positional", {"window"}},
                                           BadLine{"ticksMissing", {"--ticks"}},
                                           BadLine{"ticksNegative", {"--ticks", "-1"}},
                                           BadLine{"ticksTrailing", {"--ticks", "12x"}},
                                           BadLine{"ticksOverflow", {"--ticks", "99999999999999999999"}},
                                           BadLine{"ticksEmpty", {"--ticks", ""}},
                                           BadLine{"dataMissing", {"--window", "--data"}},
                                           BadLine{"dataEmpty", {"--data", ""}},
                                           BadLine{"scriptMissing", {"--script"}},
                                           BadLine{"audioOutMissing", {"--audio-out"}},
                                           BadLine{"threadsZero", {"--render-threads", "0"}},
                                           BadLine{"threadsNine", {"--render-threads", "9"}},
                                           BadLine{"threadsWord", {"--render-threads", "all"}},
                                           BadLine{"threadsMissing", {"--render-threads"}},
                                           BadLine{"unknownBeforeHelp", {"--window", "--nope", "--help"}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(HelpOption, ShowsTheUsageOnStdoutWhereverItStands) {
  // The third line has an unknown option after --help and still counts as a request for help:
  // arguments are judged from left to right and --help settles the result.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--window", "--help"}, {"--help", "--bogus"}}) {
    plat::Options got;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(parse(args, got), plat::kOptionsHelp);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("--ticks N"), std::string::npos);
  }
}

class PlatformInit : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so the global platform state does not leak into
  // the next one. Some tests have already shut down by then or had init refused, so shutdown must
  // bear both.
  void TearDown() override { plat::shutdown(); }
};

TEST_F(PlatformInit, HeadlessTakesVirtualTimeAndTheDataRoot) {
  const std::filesystem::path before = std::filesystem::current_path();
  plat::Options opts;
  opts.headless = true;
  opts.dataDir = ::testing::TempDir();
  ASSERT_TRUE(plat::init(opts));
  EXPECT_EQ(plat::backend(), plat::Backend::Headless);
  EXPECT_TRUE(plat::timer::isVirtual());
  EXPECT_EQ(plat::files::dataRoot(), opts.dataDir);
  EXPECT_EQ(std::filesystem::current_path(), before);  // the root is a prefix, not a chdir
  // Called here as well as in TearDown, because the test checks that the virtual clock and the
  // data root are undone.
  plat::shutdown();
  EXPECT_FALSE(plat::timer::isVirtual());
  EXPECT_EQ(plat::files::dataRoot(), "");
}

TEST_F(PlatformInit, SetsTheDevicesDrawingThreads) {
  const int fallback = plat::device3d::defaultRenderThreads();
  // One thread fewer than the hardware has, kept within 1 to 8: 4 gives 3 and 16 gives 8.
  // hardware_concurrency may return 0 when unknown; as an int that becomes -1 and is raised to 1,
  // where unsigned arithmetic would wrap to a huge number.
  EXPECT_EQ(fallback, std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 8));
  for (int asked : {0, 1, 3}) {
    plat::Options opts;
    opts.headless = true;
    opts.renderThreads = asked;
    ASSERT_TRUE(plat::init(opts));
    // 0 means the caller made no choice and gets the default; other counts are taken as asked.
    // After shutdown the count is back at 1 whatever was asked.
    EXPECT_EQ(plat::device3d::renderThreads(), asked ? asked : fallback);
    plat::shutdown();
    EXPECT_EQ(plat::device3d::renderThreads(), 1);
  }
}

TEST_F(PlatformInit, RefusesAMissingDataRoot) {
  plat::Options opts;
  opts.headless = true;
  // The parent exists but this directory does not. The message on stderr must name the path, so
  // the user can see which one was refused.
  opts.dataDir = ::testing::TempDir() + "/no-such-dir-here";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(plat::init(opts));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("no-such-dir-here"), std::string::npos);
  EXPECT_EQ(plat::files::dataRoot(), "");
}

TEST_F(PlatformInit, TheMainThreadIsTheOneThatCalledInit) {
  plat::Options opts;
  opts.headless = true;
  ASSERT_TRUE(plat::init(opts));
  EXPECT_TRUE(plat::isMainThread());
  // Starts as true, so the false expected below can only have been written by the thread.
  bool other = true;
  // join ends the thread before other is read, so the two accesses cannot overlap.
  std::thread([&] { other = plat::isMainThread(); }).join();
  EXPECT_FALSE(other);
}

// Carries the exit code from the hook to the test as an exception.
struct Exited {
  int code;
};
// Throwing leaves exitProcess without returning to it, so the test process goes on and can look at
// the code.
void throwingHook(int code) { throw Exited{code}; }

TEST(ExitProcessDeathTest, EndsWithTheCodeWhenNoHookIsSet) {
  plat::setExitHook(nullptr);
  // googletest runs this statement in a child process, so the real exit does not end the test
  // program. The hook is cleared first, as the child would otherwise call it.
  EXPECT_EXIT(plat::exitProcess(5), ::testing::ExitedWithCode(5), "");
}

TEST(ExitHook, IsCalledInsteadOfEndingTheProcess) {
  plat::setExitHook(throwingHook);
  try {
    plat::exitProcess(3);
  } catch (const Exited& e) {
    EXPECT_EQ(e.code, 3);
  }
  // The hook is global, so it is taken out again before another test runs.
  plat::setExitHook(nullptr);
}

}  // namespace
