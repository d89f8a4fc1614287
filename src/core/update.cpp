#include "core/update.h"

#include <cstring>

#include "core/errors.h"
#include "core/input.h"
#include "core/objects.h"
#include "core/pause.h"
#include "core/shell.h"

FrameFnPtr frameFn = nullptr;
TickHookFn tickHook = nullptr;
std::atomic<uint32_t> tickCount{0};
std::atomic<uint32_t> totalTicks{0};
uint32_t timerId = 0;
uint32_t timerRate = 0;
uint32_t timerPeriod = 0;
std::atomic<uint8_t> timerBusy{0};
uint32_t framesPerSecond = 0;
float secondsPerCount = 0.0f;
RenderCamera renderCamera = {};
FrameStamps frameStamps = {};

FrameFnPtr Loop_SetFrameFn(FrameFnPtr fn) {
  FrameFnPtr old = frameFn;
  frameFn = fn;
  return old;
}

TickHookFn Loop_SetTickHook(TickHookFn fn) {
  TickHookFn old = tickHook;
  tickHook = fn;
  return old;
}

int Int_Init(plat::timer::Callback callback, uint32_t rateHz) {
  if (timerId != 0) Int_Remove();
  timerBusy.store(0);  // a new timer starts with its re-entry guard clear
  const uint32_t period = rateHz ? 1000 / rateHz : 0;
  const uint32_t id = plat::timer::setEvent(period, 0, callback, 0);
  if (id == 0) SYS_FatalError("Interrupt init failed");
  timerRate = rateHz;
  timerPeriod = period;
  timerId = id;
  LOG_Printf("Timer Event Created");
  return 1;
}

void Int_Remove() {
  if (timerId == 0) return;
  plat::timer::killEvent(timerId);
  LOG_Printf("Timer Event Removed");
  timerId = 0;
}

void Upd_SampleInput() {
  if (!paused.load()) {
    totalTicks.fetch_add(1);
    tickCount.fetch_add(1);
  }
  INP_ReadKeyboard(KeyRing[inputWriteIndex.load(std::memory_order_relaxed)]);
  INP_ReadMouse();
}

void Upd_TimerTick(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
  if (timerBusy.exchange(1)) return;
  Upd_SampleInput();
  INP_BufferJoysticks();
  timerBusy.store(0);
}

int Upd_PumpTicks() {
  const uint32_t w = inputWriteIndex.load(std::memory_order_acquire);
  if (w == inputReadIndex.load(std::memory_order_relaxed)) return 0;
  do {
    const uint32_t r = inputReadIndex.load(std::memory_order_relaxed);
    for (int s = 0; s < kControlSlots; ++s) {
      if (ControllerMap[s] < 0) continue;
      ControlState& cs = ControlStates[s];
      cs.prevBits = cs.bits;
      cs.prevMouse = cs.mouseButtons;
      INP_CopyRecord(cs, ControlRing[s][r]);
      INP_LatchButtons(cs);
    }
    currentKeys = KeyRing[r];
    KeyRing[r].newKeyCount = 0;
    INP_ScanKeys(KeyState, KeyRing[r].keys, currentKeys);
    // Release: the ring entry is consumed before the timer may overwrite it.
    inputReadIndex.store((r + 1) % kRingSize, std::memory_order_release);
    if (tickHook) tickHook();
  } while (inputReadIndex.load(std::memory_order_relaxed) != w);
  return 1;
}

void Upd_Tick() { OBJ_RunHandlers(&activeObjects); }

void Upd_FrameTiming(int phase) {
  if (phase == 0) {
    frameStamps.frameStart = plat::timer::timeGetTime();
    frameStamps.objectTime = 0;
    frameStamps.d3dTime = 0;
    return;
  }
  frameStamps.frameEnd = plat::timer::timeGetTime();
  uint32_t ms = frameStamps.frameEnd - frameStamps.frameStart;
  if (ms == 0) ms = 1;
  framesPerSecond = 1000 / ms;
  frameStamps.frameCounter += 1;
}

void Upd_Frame() {
  Upd_FrameTiming(0);
  frameStamps.simStart = plat::timer::timeGetTime();
  if (!Upd_PumpTicks()) return;
  frameStamps.renderStart = plat::timer::timeGetTime();
  Upd_FrameTiming(1);
}

void timInitialize() {
  LOG_Printf("+ Timing systems initialization.");
  int64_t freq = 0;
  if (!plat::timer::queryPerformanceFrequency(freq) || freq <= 0) {
    secondsPerCount = 0.0f;
    LOG_Printf("! Timing is only supported on PENTIUM-class machines!");
  } else if (freq > 0xFFFFFFFFll) {
    secondsPerCount = 0.0f;
    LOG_Printf("! Timer is too accurate for this class of timing function!");
  } else {
    secondsPerCount = static_cast<float>(1.0 / static_cast<double>(freq));
  }
}
