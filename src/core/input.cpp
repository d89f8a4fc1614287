#include "core/input.h"

#include <cstring>

#include "core/errors.h"
#include "core/shell.h"

ControlState ControlStates[kControlSlots];
ControlState ControlRing[kControlSlots][kRingSize];
int16_t ControllerMap[kControlSlots];
KeySnapshot KeyRing[kRingSize];
KeySnapshot currentKeys;
uint8_t KeyState[256];
uint8_t keyRepeat[256];
uint8_t lastKeyCode = 0;

std::atomic<uint32_t> inputWriteIndex{0};
std::atomic<uint32_t> inputReadIndex{0};
std::atomic<uint8_t> inputBuffering{0};

namespace {
bool inputStarted = false;
}

void INP_CopyRecord(ControlState& dst, const ControlState& src) {
  dst.bits = src.bits;
  std::memcpy(dst.axes, src.axes, sizeof dst.axes);
  dst.mouseDx = src.mouseDx;
  dst.mouseDy = src.mouseDy;
  dst.mouseButtons = src.mouseButtons;
  dst.noDevice = src.noDevice;
}

void INP_Init(uintptr_t, uintptr_t) {
  std::memset(KeyState, 0, sizeof KeyState);
  std::memset(keyRepeat, 0, sizeof keyRepeat);
  LOG_Printf("DIRECTINPUT is searching for joysticks");
  LOG_Printf("DIRECTINPUT has found %d joysticks", 0);
  LOG_Printf("DirectInput Acquired");
  inputStarted = true;
}

void INP_Release() {
  if (!inputStarted) return;
  inputStarted = false;
  LOG_Printf("DirectInput Released");
}

void INP_InitBuffers() {
  INP_ResetRing();
  std::memset(ControlRing, 0, sizeof ControlRing);
  std::memset(KeyRing, 0, sizeof KeyRing);
  for (int s = 0; s < kControlSlots; ++s) ControllerMap[s] = s < 3 ? static_cast<int16_t>(s) : -1;
}

void INP_ResetRing() {
  inputWriteIndex = 0;
  inputReadIndex = 0;
  inputBuffering = 0;
}

// The keyboard, mouse and joystick devices arrive with the input layer; until then every slot
// reads as a centred controller with no device.
void INP_ReadKeyboard(KeySnapshot&) {}
void INP_ReadMouse() {}

void INP_ReadJoystick(int, ControlState& state) {
  if (appActive.load() == 0) return;
  std::memset(state.axes, 0x80, sizeof state.axes);
  state.mouseDx = state.mouseDy = 0;
  state.mouseButtons = 0;
  state.bits = 0;
  state.noDevice = 1;
}

void INP_BufferJoysticks() {
  if (!inputBuffering.load() || appActive.load() == 0) return;
  const uint32_t w = inputWriteIndex.load(std::memory_order_relaxed);
  for (int s = 0; s < kControlSlots; ++s)
    if (ControllerMap[s] >= 0) INP_ReadJoystick(ControllerMap[s], ControlRing[s][w]);
  const uint32_t next = (w + 1) % kRingSize;
  // A sample that would fill the ring is fatal; the index is not moved, so the main thread
  // never mistakes a full ring for an empty one.
  if (next == inputReadIndex.load(std::memory_order_acquire))
    SYS_FatalError("The joystick buffer is about to overflow");
  // Release: the entries just written are visible before the index that publishes them.
  inputWriteIndex.store(next, std::memory_order_release);
}

void INP_LatchButtons(ControlState& s) {
  const uint32_t changed = s.bits ^ s.prevBits;
  s.latchedBits = (changed & s.bits) | (~changed & s.latchedBits);
  const uint8_t mchanged = s.mouseButtons ^ s.prevMouse;
  s.latchedMouse = static_cast<uint8_t>((mchanged & s.mouseButtons) | (~mchanged & s.latchedMouse));
}

void INP_ScanKeys(uint8_t* keyState, const uint8_t* raw, KeySnapshot& snapshot) {
  snapshot.newKeyCount = 0;
  bool firstPress = true;
  auto addNew = [&](int k) {
    if (snapshot.newKeyCount < kMaxNewKeys) snapshot.newKeys[snapshot.newKeyCount++] = uint8_t(k);
  };
  for (int k = 0; k < 256; ++k) {
    const uint8_t down = (raw[k] & 0x80) ? 1 : 0;
    if (down == (keyState[k] & 0x7F)) {
      if (down && keyRepeat[k] != 0 && --keyRepeat[k] == 0) addNew(k);
      continue;
    }
    keyState[k] = down;
    if (!down) continue;
    if (firstPress) {
      firstPress = false;
      lastKeyCode = uint8_t(k);
    }
    keyRepeat[k] = 0;
    addNew(k);
  }
}
