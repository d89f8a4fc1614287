// Input devices: the stand-in for DirectInput. The system keyboard (DirectInput key codes),
// the system mouse (buffered events) and up to eight joysticks. SDL is read on the main thread;
// the devices publish what it reports under one lock, so the timer thread can read them.
// Headless runs, and any run given --script, also take keys and mouse from the input script.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window.h"

namespace plat::input {

// DirectInput results, with their real values. Failures have the top bit set.
constexpr uint32_t DI_OK = 0x00000000;
constexpr uint32_t DI_NOEFFECT = 0x00000001;        // S_FALSE: nothing to do (also buffer overflow)
constexpr uint32_t DIERR_OTHERAPPHASPRIO = 0x80070005;
constexpr uint32_t DIERR_NOTACQUIRED = 0x8007000C;
constexpr uint32_t DIERR_NOTINITIALIZED = 0x80070015;
constexpr uint32_t DIERR_INPUTLOST = 0x8007001E;
constexpr uint32_t DIERR_INVALIDPARAM = 0x80070057;
constexpr uint32_t DIERR_GENERIC = 0x80004005;
constexpr uint32_t DIERR_NOINTERFACE = 0x80004002;
constexpr uint32_t DIERR_DEVICENOTREG = 0x80040154;
constexpr bool failed(uint32_t result) { return (result & 0x80000000u) != 0; }

constexpr uint32_t kDirectInputVersion = 0x0500;

// Co-operative level flags.
constexpr uint32_t kExclusive = 0x1, kNonExclusive = 0x2, kForeground = 0x4, kBackground = 0x8;

// Capability flags.
constexpr uint32_t kCapsAttached = 0x001, kCapsPolled = 0x002, kCapsForceFeedback = 0x100;
struct Capabilities {
  uint32_t flags = 0;
  uint32_t axes = 0;
  uint32_t buttons = 0;
  uint32_t povs = 0;  // hats
};

// One force-feedback effect as an effect enumeration describes it (292 bytes, the name
// included).
constexpr uint32_t kEffectInfoSize = 292;
struct EffectInfo {
  uint32_t dwSize = kEffectInfoSize;
  uint8_t guid[16] = {};
  uint32_t dwEffType = 0;
  uint32_t dwStaticParams = 0;
  uint32_t dwDynamicParams = 0;
  char tszName[260] = {};
};
static_assert(sizeof(EffectInfo) == kEffectInfoSize);

// One buffered event. Mouse offsets are those of the standard mouse format; button data has
// bit 7 set while the button is down; axis data is the signed motion.
constexpr uint32_t kMouseX = 0, kMouseY = 4, kMouseWheel = 8, kMouseButton0 = 12;
struct DeviceEvent {
  uint32_t offset = 0;
  uint32_t data = 0;
  uint32_t timeStamp = 0;
  uint32_t sequence = 0;
};

// The standard joystick state: axes 0..65535 (centre 32768), hats in hundredths of a degree
// clockwise from up (kPovCentred when centred), buttons with bit 7 set while down.
constexpr uint32_t kPovCentred = 0xFFFFFFFF;
constexpr int kJoystickAxes = 6;
struct JoystickState {
  int32_t axes[kJoystickAxes] = {};  // x, y, z, x rotation, y rotation, z rotation
  int32_t sliders[2] = {};
  uint32_t pov[4] = {kPovCentred, kPovCentred, kPovCentred, kPovCentred};
  uint8_t buttons[32] = {};
};

enum class Kind { Keyboard, Mouse, Joystick };

// A device interface. Each create or queryDevice2 hands out one reference; release() gives it
// back and the last release frees the device.
class Device {
 public:
  Kind kind() const { return kind_; }
  // The standard data format of its kind (keyboard, mouse or joystick).
  uint32_t setDataFormat();
  uint32_t setCooperativeLevel(window::Handle w, uint32_t flags);
  uint32_t setBufferSize(uint32_t entries);
  // A foreground device can be acquired only while the window has the focus.
  uint32_t acquire();
  uint32_t unacquire();
  uint32_t getCapabilities(Capabilities& out);
  uint32_t poll();
  // Each read fails with DIERR_INPUTLOST once after the device lost its acquisition (focus
  // lost, device unplugged), then with DIERR_NOTACQUIRED until it is acquired again.
  uint32_t getKeyboardState(uint8_t (&keys)[256]);
  // In: the room in events; out: the events taken. Motion since the last fetch comes as one
  // event per axis (its sum); button events follow in order. DI_NOEFFECT: some were dropped.
  uint32_t getMouseData(DeviceEvent* events, uint32_t& count);
  uint32_t getJoystickState(JoystickState& out);
  // The second device interface (with poll): another reference to the same device.
  uint32_t queryDevice2(Device*& out);
  void release();

 private:
  friend struct DeviceAccess;
  Device(Kind kind, int slot) : kind_(kind), slot_(slot) {}
  ~Device() = default;
  Kind kind_;
  int slot_;  // the joystick index for joysticks
  int refs_ = 1;
  bool formatSet_ = false;
  uint32_t coop_ = 0;
  bool acquired_ = false;
  bool lostPending_ = false;
};

// The DirectInput interface: one per program.
uint32_t directInputCreate(uint32_t version);
void releaseDirectInput();
uint32_t createDevice(Kind kind, Device*& out);  // the system keyboard or mouse

// Attached joysticks, in order. The callback returns false to stop the enumeration.
using JoystickEnumFn = bool (*)(int joystick, const char* name, void* context);
uint32_t enumJoysticks(JoystickEnumFn fn, void* context);
uint32_t createJoystick(int joystick, Device*& out);

// SDL key scancodes to DirectInput key codes: 0 for keys the game has no code for.
uint8_t keyCodeFromScancode(int sdlScancode);

// The input script (--script FILE). One event a line, "#" starts a comment:
//   TICK down NAME | TICK up NAME | TICK mouse DX DY BUTTONS
// NAME as SDL names key scancodes ("F12", "Return", "Left Shift"); BUTTONS 0..7 (bit 0 left,
// bit 1 right, bit 2 middle) are the buttons held from then on. An event at TICK t is in place
// for timer sample t, counting the first sample of the program as 0. On a malformed line,
// returns false with error naming the file and the line; nothing is loaded then.
bool loadScript(const std::string& path, std::string& error);

// Test switches: the next such call on a device of that kind returns result. CreateInterface
// (directInputCreate) and Enumerate (enumJoysticks) belong to no device; their kind is ignored.
enum class Call {
  CreateInterface, Enumerate, Create, SetDataFormat, SetCooperativeLevel, SetBufferSize, Acquire,
  GetCapabilities, GetState, QueryDevice2
};
void failNext(Kind kind, Call call, uint32_t result = DIERR_GENERIC);
// Test joysticks (any backend): attached from now on, found by the next enumeration.
int addTestJoystick(const std::string& name, const Capabilities& caps);
void setTestJoystickState(int joystick, const JoystickState& state);
void unplugTestJoystick(int joystick);
// The window's focus as the devices see it (headless starts focused).
void setFocus(bool focused);
// Direct events, as SDL or the script gives them.
void keyEvent(uint8_t keyCode, bool down);
void mouseMotion(int32_t dx, int32_t dy);
void mouseButtons(uint8_t held);

// Back to the start: devices, interface, joysticks, script and switches cleared.
void resetAll();

}  // namespace plat::input
