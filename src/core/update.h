// The frame loop: the 30 Hz timer and its input sampling, the tick pump that turns queued
// samples into ticks, the common tick, the frame function and the frame timing.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/timer.h"

struct Screen;

using TickHookFn = void (*)();
using FrameFnPtr = void (*)();

extern FrameFnPtr frameFn;
extern TickHookFn tickHook;
// Written by the timer thread, read and reset by the main thread.
extern std::atomic<uint32_t> tickCount;
extern std::atomic<uint32_t> totalTicks;
extern uint32_t timerId;
extern uint32_t timerRate;
extern uint32_t timerPeriod;
extern std::atomic<uint8_t> timerBusy;
extern uint32_t framesPerSecond;
extern float secondsPerCount;

struct RenderCamera {
  float x, y, z;
  uint16_t pitch, heading, roll;
};
extern RenderCamera renderCamera;

struct FrameStamps {
  uint32_t frameStart, simStart, renderStart, frameEnd;
  uint32_t objectTime;  // accumulated by the object drawing
  uint32_t d3dTime;     // nothing adds to it
  uint32_t frameCounter;
};
extern FrameStamps frameStamps;
// The race view draws the track through the software-transform walk while set; nothing sets it.
extern uint8_t softMeshDraw;

FrameFnPtr Loop_SetFrameFn(FrameFnPtr fn);
TickHookFn Loop_SetTickHook(TickHookFn fn);

int Int_Init(plat::timer::Callback callback, uint32_t rateHz);
void Int_Remove();

void Upd_TimerTick(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2);
// The network timer (three times the tick rate): polls the network every call, samples input
// every third call outside a lockstep race and runs the lockstep in one.
void Upd_NetTimerTick(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2);
void Upd_SampleInput();
int Upd_PumpTicks();
void Upd_Tick();
void Upd_Frame();
// Screen render callbacks: the race scene and the front-end scene (without the track mesh).
// Each draws one scene on both device faces: clear, default states, the camera's view.
void Upd_RenderView(Screen* screen);
void Upd_RenderViewNoMesh(Screen* screen);
void Upd_FrameTiming(int phase);
void timInitialize();
