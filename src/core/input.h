// Controller samples, key states and the rings through which the timer thread hands input
// samples to the main thread. The timer thread alone advances inputWriteIndex, the main thread
// alone inputReadIndex; the main thread resets both only while buffering is off.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int kControlSlots = 32;
constexpr int kRingSize = 256;
constexpr int kMaxNewKeys = 32;

// One controller sample. The first six fields form the 14-byte control record.
struct ControlState {
  uint32_t bits;    // 0 left, 1 right, 2 up, 3 down, 4-7 hat, 16-31 buttons 0-15
  uint8_t axes[6];  // 0x80 centre
  int8_t mouseDx, mouseDy;
  uint8_t mouseButtons;  // bit 0 left, bit 1 right
  uint8_t noDevice;
  uint32_t prevBits;
  uint32_t latchedBits;
  uint8_t latchedMouse;
  uint8_t prevMouse;
};

// Copies the control-record fields of src over dst.
void INP_CopyRecord(ControlState& dst, const ControlState& src);

struct KeySnapshot {
  uint32_t newKeyCount;
  uint8_t newKeys[kMaxNewKeys];
  uint8_t keys[256];  // key state: bit 7 set = key down
};

extern ControlState ControlStates[kControlSlots];
extern ControlState ControlRing[kControlSlots][kRingSize];
extern int16_t ControllerMap[kControlSlots];
extern KeySnapshot KeyRing[kRingSize];
extern KeySnapshot currentKeys;
extern uint8_t KeyState[256];
extern uint8_t keyRepeat[256];
extern uint8_t lastKeyCode;

extern std::atomic<uint32_t> inputWriteIndex;
extern std::atomic<uint32_t> inputReadIndex;
extern std::atomic<uint8_t> inputBuffering;

void INP_Init(uintptr_t instance, uintptr_t window);
void INP_Release();
void INP_InitBuffers();
void INP_ResetRing();
void INP_ReadKeyboard(KeySnapshot& snapshot);
void INP_ReadMouse();
void INP_BufferJoysticks();
void INP_ReadJoystick(int joystick, ControlState& state);
void INP_LatchButtons(ControlState& state);
void INP_ScanKeys(uint8_t* keyState, const uint8_t* raw, KeySnapshot& snapshot);
