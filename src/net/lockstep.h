// The lockstep control exchange: every machine sends its controls to the server each frame,
// the server gathers one record per player and broadcasts the frame, every machine pushes the
// frames it takes into the control rings; the watchdog, the start hand-shake, the fast timer
// and the network variables' start-up and shut-down.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/input.h"
#include "net/players.h"

constexpr int kNetFrames = 256;
constexpr int kFrameSlotBytes = 24;

extern std::atomic<uint8_t> netEnabled, netRaceRunning;
extern std::atomic<uint8_t> speedDivider;
extern uint8_t frameRepeatCount;
extern std::atomic<uint32_t> netFrameWait, netTickCount;
extern uint32_t netSampleCount;
extern uint8_t gatheredControls[kControlSlots][kControlRecordBytes];
extern uint8_t netFrameRing[kNetFrames][kControlSlots][kFrameSlotBytes];
extern uint8_t netFrameWrite, netFrameRead;
extern std::atomic<uint8_t> syncInProgress;

// What a frame asks of the tick that consumes it (the pause and loop-exit game messages).
struct NetFrameAction {
  uint8_t pauseToggle;
  uint8_t loopExit;
  uint32_t loopValue;
};

void Net_InitVariables();
void Net_Shutdown();
void Net_FastInterrupt();
void Net_BeginRace();
void Net_EndRace();
void Net_SendControls(int slot);
void Net_WakeUpPlayers();
void Net_Sync();
// MESH_Load's network part: Net_Sync, then the host sends the level-load message and every
// machine waits for it; out come the names and the lights flag it carried.
void Net_AwaitLevel(const char* mesh, const char* texture, uint8_t lights, char meshOut[256], char textureOut[256],
                    uint8_t& lightsOut);

// The lockstep part of one network timer call (buffering on and a race running).
void Net_LockstepCall();
// Packet handlers (under netLock).
void Net_GatherControls(const uint8_t* packet, uint32_t size);
void Net_TakeFrame(const uint8_t* packet, uint32_t size, bool resend);
void Net_KillPlayer(uint32_t slot);
// The frame being taken: game messages that act at its tick record themselves here.
NetFrameAction& Net_TakingFrameAction();
// The tick pump around ring entry r: before its tick and after; true = stop pumping.
void Net_BeforeTick(uint32_t r);
bool Net_AfterTick(uint32_t r);
// Whether the tick pump copies control slot s (the players' slots in a network race).
bool Net_SlotDriven(int s);
