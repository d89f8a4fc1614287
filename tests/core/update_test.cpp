// The frame loop: ring counting, the tick pump and ticks per frame in virtual time.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/input.h"
#include "display/fdump.h"
#include "core/objects.h"
#include "core/pause.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/screens.h"
#include "platform/platform.h"
#include "platform/timer.h"
#include "support/exit_trap.h"

namespace {

int ticksRun = 0;
void countTick() { ++ticksRun; }

class FrameLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::shutdown();
    plat::Options o;
    o.headless = true;
    ASSERT_TRUE(plat::init(o));
    SYS_BeginLife();
    INP_InitBuffers();
    timerBusy = 0;  // a fatal error raised inside a sample leaves the guard set
    SCR_InitScreenAllocation();  // no screens: these frames tick and draw nothing
    OBJ_ResetPool();  // no objects: a whole-program test before may leave its front end alive
    appActive = 1;
    inputBuffering = 1;
    paused = 0;
    ticksRun = 0;
    oldHook = Loop_SetTickHook(countTick);
  }
  void TearDown() override {
    Loop_SetTickHook(oldHook);
    Int_Remove();
    inputBuffering = 0;
    appActive = 0;
    plat::shutdown();
  }
  void sample(int n) {
    for (int i = 0; i < n; ++i) Upd_TimerTick(0, 0, 0, 0, 0);
  }
  TickHookFn oldHook = nullptr;
  ExitTrap trap;
};

TEST_F(FrameLoop, RunsOneTickPerQueuedSample) {
  EXPECT_EQ(Upd_PumpTicks(), 0);
  sample(3);
  EXPECT_EQ(Upd_PumpTicks(), 1);
  EXPECT_EQ(ticksRun, 3);
  EXPECT_EQ(Upd_PumpTicks(), 0);
  EXPECT_EQ(ticksRun, 3);
}

TEST_F(FrameLoop, TwoHundredFiftyFiveWaitingAreFineTheNextIsFatal) {
  sample(255);
  EXPECT_EQ(inputWriteIndex.load(), 255u);
  try {
    sample(1);
    FAIL() << "the 256th sample did not end the program";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(trap.boxText(), "The joystick buffer is about to overflow");
}

TEST_F(FrameLoop, TwoHundredFiftyFourWaitingRunNormally) {
  sample(254);
  EXPECT_EQ(Upd_PumpTicks(), 1);
  EXPECT_EQ(ticksRun, 254);
  sample(255);  // the ring wrapped; a full backlog again is still fine
  EXPECT_EQ(Upd_PumpTicks(), 1);
  EXPECT_EQ(ticksRun, 509);
}

TEST_F(FrameLoop, NoTicksWhileBufferingIsOffOrInactiveButCountersRun) {
  const uint32_t before = tickCount.load();
  inputBuffering = 0;
  sample(4);
  EXPECT_EQ(Upd_PumpTicks(), 0);
  appActive = 0;
  inputBuffering = 1;
  sample(4);
  EXPECT_EQ(Upd_PumpTicks(), 0);
  EXPECT_EQ(ticksRun, 0);
  EXPECT_EQ(tickCount.load() - before, 8u);
}

TEST_F(FrameLoop, PauseStopsTheTickCounterButNotTheRing) {
  const uint32_t before = tickCount.load();
  paused = 1;
  sample(2);
  paused = 0;
  EXPECT_EQ(tickCount.load(), before);
  EXPECT_EQ(Upd_PumpTicks(), 1);
  EXPECT_EQ(ticksRun, 2);
}

// Samples queued straight into slot 0's ring as the timer would, each pumped as one tick; the
// slot's state is read after every tick.
class LatchTicks : public FrameLoop {
 protected:
  ControlState tickWith(uint32_t bits, uint8_t mouse) {
    const uint32_t w = inputWriteIndex.load();
    ControlRing[0][w] = ControlState{};
    ControlRing[0][w].bits = bits;
    ControlRing[0][w].mouseButtons = mouse;
    inputWriteIndex = (w + 1) % kRingSize;
    EXPECT_EQ(Upd_PumpTicks(), 1);
    return ControlStates[0];
  }
};

TEST_F(LatchTicks, LatchesButtonsAcrossTicks) {
  constexpr uint32_t kButton = 0x10000;  // button 0
  ControlStates[0] = ControlState{};
  EXPECT_EQ(tickWith(kButton, 0).latchedBits, kButton);
  EXPECT_EQ(tickWith(kButton, 0).latchedBits, kButton) << "held: still latched";
  ControlStates[0].latchedBits = 0;  // a consumer takes the press
  EXPECT_EQ(tickWith(kButton, 0).latchedBits, 0u) << "a held button is latched only once";
  EXPECT_EQ(tickWith(0, 0).latchedBits, 0u);
  EXPECT_EQ(tickWith(kButton, 0).latchedBits, kButton) << "pressed anew";
  const ControlState released = tickWith(0, 0);
  EXPECT_EQ(released.prevBits, kButton);
  EXPECT_EQ(released.latchedBits, 0u) << "a release nobody took the press of clears the latch";
  EXPECT_EQ(ticksRun, 6);
}

TEST_F(LatchTicks, LatchesMouseButtonsAcrossTicks) {
  ControlStates[0] = ControlState{};
  EXPECT_EQ(tickWith(0, 0x2).latchedMouse, 0x2);
  EXPECT_EQ(tickWith(0, 0x3).latchedMouse, 0x3);
  ControlStates[0].latchedMouse = 0x1;  // the right button's press is taken
  EXPECT_EQ(tickWith(0, 0x3).latchedMouse, 0x1);
  const ControlState released = tickWith(0, 0);
  EXPECT_EQ(released.prevMouse, 0x3);
  EXPECT_EQ(released.latchedMouse, 0) << "released without being taken: cleared";
}

// The frame clears the frame-dump flag as it starts and as it ends, so its first line,
// "Debugging Enabled", is never written.
TEST_F(FrameLoop, AFrameClearsTheFrameDumpFlag) {
  LogCapture log;
  frameDumpOn = 1;
  sample(1);
  Upd_Frame();
  EXPECT_EQ(frameDumpOn, 0);
  EXPECT_FALSE(log.contains("Debugging Enabled"));
}

// The common tick feeds this tick's keys to the console's line editor only while it is open.
TEST_F(FrameLoop, TheCommonTickEditsTheConsoleLineOnlyWhileItIsOpen) {
  Con_Initialise();
  CP_SetInputLine("");
  currentKeys = KeySnapshot{};
  currentKeys.newKeys[0] = 0x1E;  // A
  currentKeys.newKeyCount = 1;
  consoleOpen = 0;
  Upd_Tick();
  EXPECT_STREQ(consoleLines[consoleLine], ">");
  consoleOpen = 1;
  Upd_Tick();
  consoleOpen = 0;
  EXPECT_STREQ(consoleLines[consoleLine], ">a");
  Con_Close();
}

// In virtual time the pump fires one period before each idle call of the frame function, so
// every frame runs exactly one tick.
TEST_F(FrameLoop, EveryFrameRunsOneTickInVirtualTime) {
  Int_Init(Upd_TimerTick, 30);
  EXPECT_EQ(timerPeriod, 33u);
  static int frames;
  frames = 0;
  SYS_PumpMessages([] {
    const int before = ticksRun;
    Upd_Frame();
    EXPECT_EQ(ticksRun - before, 1);
    if (++frames == 50) loopDone = 1;
  });
  EXPECT_EQ(ticksRun, 50);
}

TEST_F(FrameLoop, TimerStartFailureIsFatal) {
  plat::timer::failNextSetEvent();
  try {
    Int_Init(Upd_TimerTick, 30);
    FAIL();
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(trap.boxText(), "Interrupt init failed");
}

TEST_F(FrameLoop, PerformanceCounterStart) {
  plat::timer::setPerformanceFrequencyOverride(false, 0);
  timInitialize();
  EXPECT_EQ(secondsPerCount, 0.0f);
  plat::timer::setPerformanceFrequencyOverride(true, 0x100000000ll);
  timInitialize();
  EXPECT_EQ(secondsPerCount, 0.0f);
  plat::timer::setPerformanceFrequencyOverride(true, 1000000);
  timInitialize();
  EXPECT_FLOAT_EQ(secondsPerCount, 1e-6f);
  plat::timer::setPerformanceFrequencyOverride(true, 0);
}

}  // namespace
