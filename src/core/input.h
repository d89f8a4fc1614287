// Input devices and control rings: the system keyboard and mouse and up to eight joysticks,
// the per-slot controller samples, the per-key states and the rings through which the timer
// thread hands input samples to the main thread. The timer thread alone advances
// inputWriteIndex, the main thread alone inputReadIndex; the main thread resets both only while
// buffering is off. Joystick 0 also carries the mouse and a keyboard emulation.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/input.h"

constexpr int kControlSlots = 32;
constexpr int kRingSize = 256;
constexpr int kMaxNewKeys = 32;
constexpr int kMaxJoysticks = 8;
constexpr uint32_t kMaxEffects = 64;  // effect descriptions kept per joystick
constexpr int kControlRecordBytes = 14;  // the part that travels through rings, demos, network
constexpr int kControlStateBytes = 24;   // the whole sample as demo files hold it

// Digital bits of a sample.
constexpr uint32_t kBitLeft = 0x1, kBitRight = 0x2, kBitUp = 0x4, kBitDown = 0x8;
constexpr uint32_t kHatLeft = 0x10, kHatRight = 0x20, kHatUp = 0x40, kHatDown = 0x80;
constexpr uint32_t buttonBit(int b) { return 1u << (16 + b); }
constexpr uint8_t kAxisCentre = 0x80;

// One controller sample. The first six fields form the 14-byte control record.
struct ControlState {
  uint32_t bits;       // 0 left, 1 right, 2 up, 3 down, 4-7 hat, 16-31 buttons 0-15
  uint8_t axes[6];     // 0x80 centre
  int8_t mouseDx, mouseDy;
  uint8_t mouseButtons;  // bit 0 left, bit 1 right
  uint8_t noDevice;
  uint32_t prevBits;
  uint32_t latchedBits;
  uint8_t latchedMouse;
  uint8_t prevMouse;
};

// Copies the control-record part (the first 14 bytes' fields) of src over dst.
void INP_CopyRecord(ControlState& dst, const ControlState& src);
// The 14-byte little-endian form of the record, and back.
void INP_PackRecord(const ControlState& s, uint8_t out[kControlRecordBytes]);
void INP_UnpackRecord(const uint8_t in[kControlRecordBytes], ControlState& s);
// The whole 24-byte form: the record, then previous bits, latched bits, latched and previous
// mouse buttons.
void INP_PackState(const ControlState& s, uint8_t out[kControlStateBytes]);

struct KeySnapshot {
  uint32_t newKeyCount;
  uint8_t newKeys[kMaxNewKeys];
  uint8_t keys[256];  // DirectInput key state: bit 7 set = key down
};

// One joystick taken by the enumeration.
struct JoystickRecord {
  plat::input::Device* device;  // null: no joystick here
  plat::input::Capabilities caps;
  uint8_t polled;
  uint32_t axes;     // at most 6
  uint32_t buttons;  // at most 16
  uint32_t hats;     // at most 1
  uint8_t forceFeedback;
  uint32_t axisMask;  // bit i: axis i present
  plat::input::EffectInfo effects[kMaxEffects];  // force-feedback effects an enumeration found
  uint32_t effectCount;
};

// DirectInput key codes the game names.
namespace dik {
constexpr uint8_t Escape = 0x01, Backspace = 0x0E, Tab = 0x0F, R = 0x13, T = 0x14, P = 0x19;
constexpr uint8_t Return = 0x1C, F = 0x21, LShift = 0x2A, X = 0x2D, RShift = 0x36, LAlt = 0x38;
constexpr uint8_t Y = 0x15;
constexpr uint8_t Space = 0x39, F3 = 0x3D, F12 = 0x58;
constexpr uint8_t Up = 0xC8, Left = 0xCB, Right = 0xCD, Down = 0xD0;
}  // namespace dik

extern ControlState ControlStates[kControlSlots];
extern ControlState ControlRing[kControlSlots][kRingSize];
extern ControlState DirectControls[kControlSlots];
extern int16_t ControllerMap[kControlSlots];
extern KeySnapshot KeyRing[kRingSize];
extern KeySnapshot currentKeys;
extern uint8_t KeyState[256];
extern uint8_t keyRepeat[256];
extern uint8_t lastKeyCode, lastKeyAscii;
// The last mouse read (timer thread); joystick 0 carries it.
extern std::atomic<int8_t> mouseDx, mouseDy;
extern std::atomic<uint8_t> mouseButtons;
extern JoystickRecord joysticks[kMaxJoysticks];
extern uint32_t joystickCount;
// Unshifted characters for codes 0..255, then shifted ones; 0 = no character (UK keyboard).
extern const std::array<uint8_t, 512> keyAsciiTable;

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
void INP_ReadJoysticks();
void INP_ReadJoystick(int joystick, ControlState& state);
void INP_ReadJoystickLatched(int joystick, ControlState& state);
void INP_LatchButtons(ControlState& state);
// Also publishes the keys of the joystick-0 emulation for the timer thread.
void INP_ScanKeys(uint8_t* keyState, const uint8_t* raw, KeySnapshot& snapshot);
uint8_t INP_KeyToAscii(uint8_t keyCode);
bool INP_JoystickEnumCallback(int joystick, const char* name, void* context);
// Effect enumeration: keeps each description in the list of the joystick record `context`;
// false (stop) once 64 are kept. Nothing registers it.
bool INP_EffectInfoCallback(const plat::input::EffectInfo* info, void* context);
