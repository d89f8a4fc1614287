// Demo recording and playback: the control samples of controller slot 0, tick by tick, with
// the start pose of world object 0, in a fixed-size buffer saved as "Demo_%03d.bin"; playback
// feeds the recorded samples into slot 0 in place of the live controller. Three key bindings
// made by Demo_Init drive it (R record, T stop and save, F play back).
#pragma once
#include <cstdint>

#include "core/input.h"

// The file (and the buffer), little-endian: a 24-byte start pose (position x, y, z as floats;
// XR, YR, ZR angles and a zero as 16-bit words; the visual index as a 32-bit word), then one
// 24-byte sample per tick. A record whose digital bits have the low four bits all set (left,
// right, up and down at once) ends the recording; records after it are 0.
constexpr int kDemoPoseBytes = 24;
constexpr int kDemoRecords = 2700;
constexpr int kDemoFileBytes = kDemoPoseBytes + kDemoRecords * kControlStateBytes;  // 64824
constexpr uint32_t kDemoLastRecord = kDemoRecords - 1;
constexpr uint32_t kDemoEndMarker = 0xF;
constexpr uint32_t kDemoFileNumbers = 1000;  // "Demo_000.bin" to "Demo_999.bin"

constexpr uint8_t kDemoNone = 0, kDemoPlaying = 1, kDemoRecordMode = 2;

extern uint8_t demoBuffer[kDemoFileBytes];
extern uint8_t demoMode, demoRecording, demoBufferFull, demoArmed;
extern uint32_t demoFrame, demoLoadNumber, demoSaveNumber;

void Demo_Init(uint8_t mode);
void Demo_StartRecording();
void Demo_StopRecording();
void Demo_StartPlayback();
void Demo_PlaybackComplete();
void Demo_Save();
// The tick's step on slot 0 (after the tick pump refreshed it): records it, or replaces it by
// the recorded sample. Returns the state's digital bits.
uint32_t Demo_Frame(ControlState& state);
