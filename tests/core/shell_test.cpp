// The shell: start-up and release order, both exits, the fatal path (also from the timer
// thread), the DirectX-version probe's decision table and the window procedure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/sound.h"
#include "core/errors.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/vidctrl.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "support/exit_trap.h"
#include "support/program.h"
#include "support/testdata.h"

namespace {

// Runs the whole program inside the test process and judges it by its log lines, message boxes and
// exit code. The fixture restarts the platform with a tick budget before each test; a test then
// calls the entry point, or a single call such as the fatal error or the window procedure, and an
// exit arrives as a ProcessExit exception instead of ending the process. Platform, timer and probe
// settings are process-wide, so set-up and tear-down put them back. The version probe is tested
// apart from this, against a table of faked system answers.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { start(true, 30); }
  void TearDown() override {
    plat::system::resetProbeTable();
    // A release-all cut short by a test leaves the timer, the devices and the display taken.
    endProgram();
  }
  // Tests call this a second time to replace the default run of 30 ticks, so it has to shut the
  // platform down before starting it again.
  void start(bool headless, int64_t ticks) {
    plat::shutdown();
    timerId = 0;  // the shutdown ended any timer an earlier test left running
    plat::Options o;
    o.headless = headless;
    o.ticks = ticks;
    o.dataDir = testDataDir();
    ASSERT_TRUE(plat::init(o));
    SYS_BeginLife();
  }
  // Runs the program's entry and returns its exit code, whether it returned or exited.
  int runWinMain() {
    try {
      return WinMain(1, 0, "", 0);
    } catch (const ProcessExit& e) {
      return e.code;
    }
  }
  ExitTrap trap;
  LogCapture log;
};

TEST_F(ShellTest, StartsUpAndReleasesInOrderThenExitsNormally) {
  EXPECT_EQ(runWinMain(), 0);
  const std::vector<std::string> order = {
      "Starting your application",
      "This system is using the Windows 95 Operating System",
      "This system is using DirectX Version 5.00",
      "Memory Watcher Initialised",
      "DirectInput Acquired",
      "Welcome to the world of sooper fast Hardware accelerated Tree-Dee",
      "Sin, Cos and Atan table created",
      "Free Object allocation list created",
      "Direct Sound Ready And Waiting",
      "Found 3 cd tracks",
      "Running The User Code",
      "Timer Event Created",
      "********** Active",
      "Closing down (Normal Exit)",
      "Sin, Cos and Atan table destroyed",
      "Timer Event Removed",
      "DirectInput Released",
      "Sound Shutdown",
      "Releasing Direct 3d",
      "Memory Watcher Reports. All memory released",
  };
  // The search resumes one line past each match, so the lines must come in this order, though
  // others may stand between them.
  int at = 0;
  for (const std::string& line : order) {
    const int found = log.find(line, at);
    ASSERT_GE(found, 0) << "missing or out of order: " << line;
    at = found + 1;
  }
  EXPECT_EQ(trap.boxes(), 0);
  EXPECT_EQ(plat::window::mainWindow(), 0u);
  EXPECT_EQ(::mainWindow, 0u);
}

TEST_F(ShellTest, RunsTheRequestedTicksInVirtualTime) {
  start(true, 90);
  // The counter is not assumed to start at zero, as earlier runs in this process may have moved
  // it; the difference is what counts.
  const uint32_t before = totalTicks.load();
  EXPECT_EQ(runWinMain(), 0);
  EXPECT_EQ(totalTicks.load() - before, 90u);
}

TEST_F(ShellTest, OldDirectXIsFatalAfterReleasingOnlyWhatStarted) {
  plat::system::probeTable().surface3 = false;  // the probe stops at 3.00
  EXPECT_EQ(runWinMain(), 1);
  EXPECT_EQ(trap.boxes(), 1);
  EXPECT_EQ(trap.boxTitle(), "Error");
  EXPECT_EQ(trap.boxText(),
            "You need to have at least DirectX 5.00 installed to run this application;\n"
            "You currently have DirectX 3.00 installed");
  // The version check fails before memory, timer and input start, so their release lines must be
  // absent; the closing memory report is still made.
  EXPECT_FALSE(log.contains("Memory Watcher Initialised"));
  EXPECT_FALSE(log.contains("Timer Event Removed"));
  EXPECT_FALSE(log.contains("DirectInput Released"));
  EXPECT_TRUE(log.contains("Memory Watcher Reports. All memory released"));
  EXPECT_TRUE(plat::window::cursorShown());
}

TEST_F(ShellTest, WindowFailuresEndWithMinusOneAndNoBox) {
  plat::window::failNextRegisterClass();
  EXPECT_EQ(runWinMain(), -1);
  EXPECT_TRUE(log.contains("Couldn't register window class"));
  // The first failure was used up by the run before, so this run registers its class and gets as
  // far as creating the window.
  plat::window::failNextCreateWindow();
  EXPECT_EQ(runWinMain(), -1);
  EXPECT_TRUE(log.contains("Couldn't create window"));
  EXPECT_EQ(trap.boxes(), 0);
}

TEST_F(ShellTest, FatalMessageIsCutTo255Characters) {
  const std::string longText(400, 'x');
  try {
    // The text goes in as an argument, so the cut applies to the formatted message and not to the
    // format string.
    SYS_FatalError("%s", longText.c_str());
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(trap.boxText(), std::string(255, 'x'));
}

// A fatal error raised inside release-all shows its box and ends, without a second release.
TEST_F(ShellTest, ReleaseAllRunsAtMostOnce) {
  // Static so that the lambda can reach it without a capture. It is set before the fatal call, so
  // lines logged on the way out cannot start a second one.
  static bool raised;
  raised = false;
  LOG_SetSink([](const char* line) {
    if (!raised && std::string(line) == "Sin, Cos and Atan table destroyed") {
      raised = true;
      SYS_FatalError("inner failure");
    }
  });
  start(true, 5);
  int code = runWinMain();
  LOG_SetSink(nullptr);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(raised);
  EXPECT_EQ(trap.boxText(), "inner failure");
  EXPECT_EQ(trap.boxes(), 1);
}

TEST_F(ShellTest, FullRingRaisedOnTheTimerThreadRunsTheFatalPathOnTheMainThread) {
  start(true, -1);
  // A real timer thread is needed here, because the error must arise off the main thread. The
  // set-up below is done by hand, as WinMain is not run.
  plat::timer::setVirtual(false);
  MEM_Init();
  INP_InitBuffers();
  appActive = 1;
  inputBuffering = 1;
  Int_Init(Upd_TimerTick, 1000);  // 1 ms periods: the ring fills in about a quarter second
  int code = -100;
  try {
    // With no reader the read index stands still and the writer catches up with it. The error must
    // then reach the message pump, as an exception thrown on the timer thread could not be caught
    // here.
    SYS_PumpMessages([] {});  // a frame function that never consumes a tick
  } catch (const ProcessExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(trap.boxes(), 1);
  EXPECT_EQ(trap.boxText(), "The joystick buffer is about to overflow");
  EXPECT_TRUE(log.contains("Timer Event Removed"));
  EXPECT_EQ(timerId, 0u);
  // The ring was left full, never wrapped into looking empty.
  EXPECT_EQ((inputWriteIndex.load() + 1) % kRingSize, inputReadIndex.load());
}

struct ActivateCase {
  uintptr_t state;
  plat::window::Priority before, after;
  const char* line;
};
class ActivateTable : public ShellTest, public ::testing::WithParamInterface<ActivateCase> {};
// The priority is first set to a known value, so a case shows whether the message changed it. The
// state is stored as it came: a click activation leaves 2 in appActive, not 1.
TEST_P(ActivateTable, SetsActiveStateAndPriority) {
  const ActivateCase c = GetParam();
  plat::window::setPriority(c.before);
  EXPECT_EQ(SYS_WindowProc(0, plat::window::msg::Activate, c.state, 0), 0);
  EXPECT_EQ(appActive.load(), c.state);
  EXPECT_EQ(plat::window::priority(), c.after);
  if (c.line) {
    EXPECT_TRUE(log.contains(c.line));
  }
}
INSTANTIATE_TEST_SUITE_P(
    States, ActivateTable,
    ::testing::Values(
        ActivateCase{0, plat::window::Priority::High, plat::window::Priority::Idle, "********** Inactive"},
        ActivateCase{1, plat::window::Priority::Idle, plat::window::Priority::High, "********** Active"},
        // A click activation marks the program active but keeps the idle priority.
        ActivateCase{2, plat::window::Priority::Idle, plat::window::Priority::Idle, "0002"}));

TEST_F(ShellTest, RefusesScreenSaverAndMonitorPower) {
  namespace win = plat::window;
  // Windows uses the low four bits of a system command itself, so the procedure must ignore them
  // when comparing; the value with 0x3 added checks that.
  for (uintptr_t cmd : {win::kScScreenSave, win::kScScreenSave | 0x3, win::kScMonitorPower})
    EXPECT_EQ(SYS_WindowProc(0, win::msg::SysCommand, cmd, 0), 0) << std::hex << cmd;
}

TEST_F(ShellTest, DestroyPostsQuitAndTheCloseMessageTakesTheNormalExit) {
  namespace win = plat::window;
  SYS_WindowProc(0, win::msg::Destroy, 0, 0);
  win::Message m;
  bool quit = false;
  // Drains the queue whole, since other messages may stand before the quit.
  while (win::peekMessage(m))
    if (m.message == win::msg::Quit) quit = true;
  EXPECT_TRUE(quit);
  try {
    SYS_WindowProc(0, win::msg::Close, 0, 0);
    ADD_FAILURE() << "close returned";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_TRUE(log.contains("Closing down (Normal Exit)"));
}

struct ProbeCase {
  const char* name;
  void (*setup)(plat::system::ProbeTable&);
  uint32_t version, platform;
  const char* debugString;  // null: none expected
};
class ProbeTableTest : public ::testing::TestWithParam<ProbeCase> {
 protected:
  void TearDown() override { plat::system::resetProbeTable(); }
};
TEST_P(ProbeTableTest, GivesVersionAndPlatform) {
  const ProbeCase c = GetParam();
  plat::system::resetProbeTable();
  plat::system::clearDebugStrings();
  c.setup(plat::system::probeTable());
  // Starting values that no case expects, so an expected 0 proves that the probe wrote it.
  uint32_t version = 0xDEAD, platform = 0xDEAD;
  SYS_GetDirectXVersion(&version, &platform);
  EXPECT_EQ(version, c.version);
  EXPECT_EQ(platform, c.platform);
  const auto& strings = plat::system::debugStrings();
  if (c.debugString) {
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0], c.debugString);
  } else {
    EXPECT_TRUE(strings.empty());
  }
  EXPECT_EQ(plat::system::librariesLoaded(), 0) << "a probe library was not freed";
}
using PT = plat::system::ProbeTable;
// The version tells how far the probe got: no DDraw2 gives 0x100, no DInput 0x200, no Surface3
// 0x300, and the untouched table 0x500. A build of 1354 is enough for 0x501. A failed cooperative
// level or primary surface gives 0, though the platform is still reported. On platform 2 the major
// version decides first: 3 gives nothing, 5 gives 0x501, and with 4 DInput chooses between 0x200
// and 0x300.
INSTANTIATE_TEST_SUITE_P(
    Paths, ProbeTableTest,
    ::testing::Values(
        ProbeCase{"NoVersion", [](PT& t) { t.versionOk = false; }, 0, 0, nullptr},
        ProbeCase{"NtBelow4", [](PT& t) { t.version = {2, 3, 51, 1057}; }, 0, 0, nullptr},
        ProbeCase{"NtAbove4", [](PT& t) { t.version = {2, 5, 0, 2195}; }, 0x501, 2, nullptr},
        ProbeCase{"Nt4", [](PT& t) { t.version = {2, 4, 0, 1381}; }, 0x300, 2, nullptr},
        ProbeCase{"Nt4NoDInput", [](PT& t) { t.version = {2, 4, 0, 1381}; t.dinputLibrary = false; },
                  0x200, 2, "Couldn't LoadLibrary DInput\r\n"},
        ProbeCase{"Nt4NoDInputEntry",
                  [](PT& t) { t.version = {2, 4, 0, 1381}; t.directInputCreateA = false; }, 0x200, 2,
                  "Couldn't GetProcAddress DInputCreate\r\n"},
        ProbeCase{"NewBuild", [](PT& t) { t.version.build = 1354; }, 0x501, 1, nullptr},
        ProbeCase{"Dx5", [](PT&) {}, 0x500, 1, nullptr},
        ProbeCase{"NoDDraw", [](PT& t) { t.ddrawLibrary = false; }, 0, 0, nullptr},
        ProbeCase{"NoDDrawEntry", [](PT& t) { t.directDrawCreate = false; }, 0, 0,
                  "Couldn't LoadLibrary DDraw\r\n"},
        ProbeCase{"DDrawFails", [](PT& t) { t.ddrawCreates = false; }, 0, 0, "Couldn't create DDraw\r\n"},
        ProbeCase{"NoDDraw2", [](PT& t) { t.ddraw2 = false; }, 0x100, 1, "Couldn't QI DDraw2\r\n"},
        ProbeCase{"NoDInput", [](PT& t) { t.dinputLibrary = false; }, 0x200, 1,
                  "Couldn't LoadLibrary DInput\r\n"},
        ProbeCase{"NoCoop", [](PT& t) { t.normalCoopLevel = false; }, 0, 1, "Couldn't Set coop level\r\n"},
        ProbeCase{"NoPrimary", [](PT& t) { t.primarySurface = false; }, 0, 1, "Couldn't CreateSurface\r\n"},
        ProbeCase{"NoSurface3", [](PT& t) { t.surface3 = false; }, 0x300, 1, nullptr}),
    [](const ::testing::TestParamInfo<ProbeCase>& i) { return std::string(i.param.name); });

}  // namespace
