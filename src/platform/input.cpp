/*
 * Provides DirectInput-style keyboard, mouse and joystick devices fed by SDL events, a timed
 * script and test calls. All sources change one shared State through helpers ending in Locked,
 * which expect the caller to hold its mutex; the mutex is not recursive, so they must not take it
 * again. A game creates the interface, then a device, sets its data format, acquires it and reads
 * it; the reads first apply the script events that are due. Losing the focus or the joystick takes
 * the acquisition away, and the next read reports that once.
 */
#include "platform/input.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <fstream>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl_input.h"
#include "platform/timer.h"

namespace plat::input {

namespace {

// SDL scancodes to DirectInput key codes: the whole standard keyboard (UK layout names where
// the two differ: the key left of Return is '#', the one right of Left Shift is '\').
struct KeyPair {
  SDL_Scancode scancode;
  uint8_t code;
};
// Codes must not be 0, which marks an unmapped key in the table built from this. BACKSLASH and
// NONUSHASH share 0x2B, so they act as one key and releasing either lets it go.
constexpr KeyPair kKeyPairs[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D}, {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_KP_EQUALS, 0x8D}, {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_KP_COMMA, 0xB3}, {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_RALT, 0xB8}, {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3}, {SDL_SCANCODE_LGUI, 0xDB}, {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD}, {SDL_SCANCODE_POWER, 0xDE},
};

// Turns the pairs into an array indexed by scancode, at compile time. Scancodes not listed stay 0,
// which key events ignore and the script parser refuses.
constexpr std::array<uint8_t, SDL_NUM_SCANCODES> buildKeyTable() {
  std::array<uint8_t, SDL_NUM_SCANCODES> table{};
  for (const KeyPair& p : kKeyPairs) table[p.scancode] = p.code;
  return table;
}
constexpr std::array<uint8_t, SDL_NUM_SCANCODES> kKeyTable = buildKeyTable();

constexpr int kMaxJoysticks = 16;
constexpr int kMouseButtons = 4;
// Added to SDL's signed axis values to move them to the range 0 to 65535.
constexpr int32_t kAxisCentre = 32768;

struct Joystick {
  std::string name;
  Capabilities caps;
  JoystickState state;
  bool attached = true;
  // Non-null handles are closed by closeSdlJoysticks.
  SDL_Joystick* sdl = nullptr;  // null for a test joystick
  // SDL's instance id, which its joystick events carry; it is not the index in the list.
  SDL_JoystickID sdlId = -1;
};

struct Mouse {
  // 64 bits wide so that many 32-bit steps can add up between fetches; the sum is clamped when
  // fetched.
  int64_t dx = 0, dy = 0;  // motion since the last fetch
  // Bit b is set while button b is down, whether or not a mouse device is acquired.
  uint8_t held = 0;
  std::deque<DeviceEvent> buttons;  // button events not yet fetched
  bool overflow = false;
  // Limits the button events only. While it is 0, a button change on an acquired mouse is not
  // stored and counts as overflow.
  uint32_t bufferSize = 0;
  // Raised before use, so the first event gets 1. Button events are numbered when they happen,
  // motion events when they are fetched.
  uint32_t sequence = 0;
};

enum class Verb { Down, Up, Mouse };
struct ScriptEvent {
  uint64_t tick;
  Verb verb;
  uint8_t key;
  int32_t dx, dy;
  uint8_t buttons;
};

// These size the failure table, which failureSlot indexes by enum value without a check, so a new
// Kind or Call may need them raised.
constexpr int kKinds = 3;
constexpr int kCalls = 10;

// Everything the devices share, behind one lock: SDL and the script write it, the reads of
// any thread take it.
struct State {
  std::mutex m;
  bool created = false;
  bool sdlJoysticks = false;  // the SDL joystick subsystem was started for the interface
  bool focused = true;        // a new window starts with the focus
  // Indexed by DirectInput code, not by scancode: 0x80 is down, 0 is up.
  uint8_t keys[256] = {};
  Mouse mouse;
  // A device's slot and the index given to the enumeration callback are positions in this list, so
  // unplugging marks an entry instead of removing it.
  std::vector<Joystick> joysticks;
  std::vector<Device*> devices;
  std::vector<ScriptEvent> script;
  // The first event not yet applied; the ones before it are done.
  size_t scriptNext = 0;
  // DI_OK, which is 0, means that no failure is armed.
  uint32_t failures[kKinds][kCalls] = {};
};

State& state() {
  static State s;
  return s;
}

// Creating the interface and enumerating belong to no single device, so they use row 0 whatever
// kind is passed. A failure armed with Kind::Mouse for Enumerate therefore still reaches
// enumJoysticks, which asks with Kind::Joystick.
uint32_t& failureSlot(State& s, Kind kind, Call call) {
  const bool interfaceCall = call == Call::CreateInterface || call == Call::Enumerate;
  return s.failures[interfaceCall ? 0 : static_cast<int>(kind)][static_cast<int>(call)];
}

// Takes the armed result and disarms it, so it hits one call. DI_OK lets the caller carry on.
uint32_t takeFailure(State& s, Kind kind, Call call) {
  return std::exchange(failureSlot(s, kind, call), DI_OK);
}

// Declared early because its body needs DeviceAccess, which comes further down.
bool anyMouseAcquired(const State& s);

void keyEventLocked(State& s, uint8_t code, bool down) {
  // Keys are tracked without asking whether a keyboard is acquired, so a key pressed before
  // acquire() shows as down in the first read after it.
  if (code != 0) s.keys[code] = down ? 0x80 : 0x00;
}

void motionLocked(State& s, int64_t dx, int64_t dy) {
  // Motion made while no mouse is acquired is dropped, so it does not turn up as a jump after
  // acquiring.
  if (!anyMouseAcquired(s)) return;
  s.mouse.dx += dx;
  s.mouse.dy += dy;
}

void buttonLocked(State& s, int button, bool down) {
  const uint8_t bit = static_cast<uint8_t>(1u << button);
  // A button already in the wanted state makes no event. This lets buttonsLocked pass the full
  // state each time, and repeated events do no harm.
  if (((s.mouse.held & bit) != 0) == down) return;
  // Updated before the acquisition check: a button pressed while no mouse is acquired and let go
  // afterwards still gives its release event.
  s.mouse.held = static_cast<uint8_t>(down ? s.mouse.held | bit : s.mouse.held & ~bit);
  if (!anyMouseAcquired(s)) return;
  // When the buffer is full the new event is dropped and the older ones stay. The held bits are
  // already right, and the next successful getMouseData reports the loss.
  if (s.mouse.buttons.size() >= s.mouse.bufferSize) {
    s.mouse.overflow = true;
    return;
  }
  s.mouse.buttons.push_back(DeviceEvent{kMouseButton0 + static_cast<uint32_t>(button),
                                        down ? 0x80u : 0u, timer::timeGetTime(),
                                        ++s.mouse.sequence});
}

void buttonsLocked(State& s, uint8_t held) {
  // Compares the first four bits with what is held and ignores higher ones. Going from 1 to 5
  // gives a single event, the press of button 2.
  for (int b = 0; b < kMouseButtons; ++b) buttonLocked(s, b, (held >> b) & 1);
}

// Script events due by now: an event at tick t is in place from sample t on, and a timer
// period counts once its callback has returned, so the reads of sample t see it.
void catchUpScriptLocked(State& s) {
  const uint64_t now = timer::periodsDelivered();
  // Relies on the script being sorted by tick. With events at 5, 5 and 8 and 6 periods delivered,
  // both at 5 are applied and the one at 8 waits.
  for (; s.scriptNext < s.script.size() && s.script[s.scriptNext].tick <= now; ++s.scriptNext) {
    const ScriptEvent& e = s.script[s.scriptNext];
    if (e.verb == Verb::Mouse) {
      motionLocked(s, e.dx, e.dy);
      buttonsLocked(s, e.buttons);
    } else {
      keyEventLocked(s, e.key, e.verb == Verb::Down);
    }
  }
}

int32_t clampToInt32(int64_t v) {
  // Clamped before the cast, so an oversized sum ends at the limit instead of wrapping to the
  // other sign.
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// The device internals the free functions of this file reach.
struct DeviceAccess {
  static Device* make(Kind kind, int slot) { return new Device(kind, slot); }
  static void destroy(Device* d) { delete d; }
  static bool acquired(const Device& d) { return d.acquired_; }
  static int slot(const Device& d) { return d.slot_; }
  static void lose(Device& d) {
    // A device that was not acquired has nothing to lose, so its next read says "not acquired" and
    // not "input lost".
    if (!d.acquired_) return;
    d.acquired_ = false;
    d.lostPending_ = true;
  }
  static bool foreground(const Device& d) { return (d.coop_ & kForeground) != 0; }
};

namespace {

bool anyMouseAcquired(const State& s) {
  return std::any_of(s.devices.begin(), s.devices.end(), [](const Device* d) {
    return d->kind() == Kind::Mouse && DeviceAccess::acquired(*d);
  });
}

Device* registerDevice(State& s, Kind kind, int slot) {
  Device* d = DeviceAccess::make(kind, slot);
  s.devices.push_back(d);
  return d;
}

void focusLocked(State& s, bool focused) {
  s.focused = focused;
  // Gaining the focus gives nothing back: the game has to call acquire() again.
  if (focused) return;
  // The foreground devices lose their acquisition; what was held is let go.
  for (Device* d : s.devices)
    if (DeviceAccess::foreground(*d)) DeviceAccess::lose(*d);
  // The release of a held key may go to another window, so without this the key would stay down.
  // This clears the shared state, so devices in background mode see it as well.
  std::fill(std::begin(s.keys), std::end(s.keys), 0);
  s.mouse.dx = s.mouse.dy = 0;
  // The buttons go up without release events, and the queued events are thrown away too.
  s.mouse.held = 0;
  s.mouse.buttons.clear();
}

void unplugLocked(State& s, int joystick) {
  // The entry stays in the list so that the indices of the other joysticks do not shift. From here
  // on acquire() on this one answers DIERR_INPUTLOST.
  s.joysticks[joystick].attached = false;
  s.joysticks[joystick].caps.flags &= ~kCapsAttached;
  for (Device* d : s.devices)
    if (d->kind() == Kind::Joystick && DeviceAccess::slot(*d) == joystick) DeviceAccess::lose(*d);
}

Joystick* sdlJoystick(State& s, SDL_JoystickID id) {
  for (Joystick& j : s.joysticks)
    if (j.sdl && j.sdlId == id) return &j;
  return nullptr;
}

// Hundredths of a degree, clockwise from up: right is 9000, down 18000. The centre and
// combinations SDL does not name give kPovCentred.
uint32_t povFromHat(uint8_t hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPovCentred;
  }
}

void setJoystickAxis(Joystick& j, int axis, int16_t value) {
  // -32768 becomes 0, 0 becomes 32768 and 32767 becomes 65535. The first kJoystickAxes axes go to
  // axes, the next two to the sliders, and further ones are ignored.
  const int32_t v = int32_t(value) + kAxisCentre;
  if (axis < kJoystickAxes)
    j.state.axes[axis] = v;
  else if (axis < kJoystickAxes + 2)
    j.state.sliders[axis - kJoystickAxes] = v;
}

void openSdlJoysticks(State& s) {
  // Without the SDL backend, or when SDL refuses, the list gets no SDL joysticks but the interface
  // is still created. sdlJoysticks then stays false, so closing does not quit a subsystem that was
  // not started here.
  if (backend() != Backend::Sdl || SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
  s.sdlJoysticks = true;
  // Test joysticks already in the list count towards the limit.
  for (int i = 0; i < SDL_NumJoysticks() && s.joysticks.size() < kMaxJoysticks; ++i) {
    SDL_Joystick* sdl = SDL_JoystickOpen(i);
    // A joystick that does not open is skipped, so positions in the list can differ from SDL's
    // device indices.
    if (!sdl) continue;
    Joystick j;
    const char* name = SDL_JoystickName(sdl);
    j.name = name ? name : "Joystick";
    j.sdl = sdl;
    j.sdlId = SDL_JoystickInstanceID(sdl);
    // The SDL counts are negative on error; max turns that into 0 before the unsigned cast.
    j.caps = {kCapsAttached, uint32_t(std::max(0, SDL_JoystickNumAxes(sdl))),
              uint32_t(std::max(0, SDL_JoystickNumButtons(sdl))),
              uint32_t(std::max(0, SDL_JoystickNumHats(sdl)))};
    // Axis events report changes, so the present positions are read once here; otherwise a resting
    // axis would keep its default value until it moved.
    for (uint32_t a = 0; a < j.caps.axes; ++a) setJoystickAxis(j, int(a), SDL_JoystickGetAxis(sdl, int(a)));
    s.joysticks.push_back(std::move(j));
  }
}

void closeSdlJoysticks(State& s) {
  for (Joystick& j : s.joysticks)
    if (j.sdl) SDL_JoystickClose(j.sdl);
  // The test joysticks stay attached; the SDL ones are found again by the next interface.
  s.joysticks.erase(std::remove_if(s.joysticks.begin(), s.joysticks.end(),
                                   [](const Joystick& j) { return j.sdl != nullptr; }),
                    s.joysticks.end());
  // Comes after the handles are closed. SDL counts the starts of a subsystem, so this undoes only
  // the one made in openSdlJoysticks.
  if (s.sdlJoysticks) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  s.sdlJoysticks = false;
}

void handleJoystickEvent(State& s, const SDL_Event& e) {
  switch (e.type) {
    case SDL_JOYAXISMOTION:
      if (Joystick* j = sdlJoystick(s, e.jaxis.which)) setJoystickAxis(*j, e.jaxis.axis, e.jaxis.value);
      break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      // The index comes from the hardware, so buttons and hats beyond the bounds checked here are
      // ignored.
      if (Joystick* j = sdlJoystick(s, e.jbutton.which); j && e.jbutton.button < 32)
        j->state.buttons[e.jbutton.button] = e.type == SDL_JOYBUTTONDOWN ? 0x80 : 0;
      break;
    case SDL_JOYHATMOTION:
      if (Joystick* j = sdlJoystick(s, e.jhat.which); j && e.jhat.hat < 4)
        j->state.pov[e.jhat.hat] = povFromHat(e.jhat.value);
      break;
    case SDL_JOYDEVICEREMOVED:
      // The pointer points into the vector, so subtracting its start gives the index unplugLocked
      // wants.
      if (Joystick* j = sdlJoystick(s, e.jdevice.which)) unplugLocked(s, int(j - s.joysticks.data()));
      break;
    default:
      break;
  }
}

int mouseButtonIndex(uint8_t sdlButton) {
  // SDL numbers the middle button before the right one, while here right is 1 and middle 2, so the
  // values cannot simply be shifted. Further buttons give -1 and are ignored.
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    default: return -1;
  }
}

// ---- The input script ----

std::string_view trim(std::string_view s) {
  // '\r' is trimmed as well, so scripts with Windows line ends can be read.
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The next blank-separated word of s, removed from s.
std::string_view nextWord(std::string_view& s) {
  // The views point into the caller's text and copy nothing. "120 down Left Shift" gives "120" and
  // leaves "down Left Shift".
  s = trim(s);
  const size_t end = std::min(s.find_first_of(" \t"), s.size());
  const std::string_view word = s.substr(0, end);
  s = trim(s.substr(end));
  return word;
}

template <typename T>
bool parseNumber(std::string_view word, T& out) {
  // The whole word has to be used and the value has to fit: "12x" is refused, and so are "300" for
  // the 8-bit buttons and "-1" for a tick.
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  return !word.empty() && ec == std::errc() && end == word.data() + word.size();
}

// Sets why from its pieces and answers false. (Built by appending: GCC 12 warns falsely on
// chained std::string operator+ in optimised builds.)
template <typename... Parts>
bool refuse(std::string& why, const Parts&... parts) {
  why.clear();
  (why.append(std::string_view(parts)), ...);
  return false;
}

// One line of the script: false with why when it is malformed; blank lines give no event.
bool parseScriptLine(std::string_view line, std::vector<ScriptEvent>& out, std::string& why) {
  // '#' starts a comment anywhere in the line, even within a key name. Without one, find gives
  // npos and substr keeps the whole line.
  line = trim(line.substr(0, line.find('#')));
  if (line.empty()) return true;
  ScriptEvent e{};
  const std::string_view tick = nextWord(line);
  if (!parseNumber(tick, e.tick)) return refuse(why, "'", tick, "' is not a tick count");
  const std::string_view verb = nextWord(line);
  if (verb == "mouse") {
    e.verb = Verb::Mouse;
    // || works from left to right, so the words are taken in order. "30 mouse 5 -2 1" moves by 5
    // and -2 at tick 30 with the left button held; since BUTTONS is the full state, a button left
    // out is released.
    if (!parseNumber(nextWord(line), e.dx) || !parseNumber(nextWord(line), e.dy) ||
        !parseNumber(nextWord(line), e.buttons) || e.buttons > 7 || !line.empty())
      return refuse(why, "mouse needs DX DY BUTTONS (buttons 0 to 7)");
  } else if (verb == "down" || verb == "up") {
    e.verb = verb == "down" ? Verb::Down : Verb::Up;
    // The rest of the line is the name, because SDL key names can contain blanks, as in "Left
    // Shift".
    const std::string name(line);
    if (name.empty()) return refuse(why, verb, " needs a key name");
    const SDL_Scancode sc = SDL_GetScancodeFromName(name.c_str());
    e.key = sc == SDL_SCANCODE_UNKNOWN ? 0 : kKeyTable[sc];
    // Also reached for keys SDL knows but the table does not map, as they could have no effect.
    if (e.key == 0) return refuse(why, "unknown key '", name, "'");
  } else {
    return refuse(why, "unknown event '", verb, "' (down, up or mouse)");
  }
  out.push_back(e);
  return true;
}

}  // namespace

// ---- Devices ----

uint32_t Device::setDataFormat() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  if (const uint32_t r = takeFailure(s, kind_, Call::SetDataFormat)) return r;
  formatSet_ = true;
  return DI_OK;
}

uint32_t Device::setCooperativeLevel(window::Handle w, uint32_t flags) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  if (const uint32_t r = takeFailure(s, kind_, Call::SetCooperativeLevel)) return r;
  // On two bools != means exactly one: kExclusive with kForeground passes, while kExclusive alone
  // fails for want of a focus flag. The handle is only tested for 0 and is not kept.
  const bool oneAccess = ((flags & kExclusive) != 0) != ((flags & kNonExclusive) != 0);
  const bool oneFocus = ((flags & kForeground) != 0) != ((flags & kBackground) != 0);
  if (w == 0 || !oneAccess || !oneFocus) return DIERR_INVALIDPARAM;
  coop_ = flags;
  return DI_OK;
}

uint32_t Device::setBufferSize(uint32_t entries) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  if (const uint32_t r = takeFailure(s, kind_, Call::SetBufferSize)) return r;
  // The other kinds accept the call and ignore it. The size is shared by the mouse devices, and
  // lowering it does not drop events already queued.
  if (kind_ == Kind::Mouse) s.mouse.bufferSize = entries;
  return DI_OK;
}

uint32_t Device::acquire() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  if (const uint32_t r = takeFailure(s, kind_, Call::Acquire)) return r;
  if (!formatSet_) return DIERR_INVALIDPARAM;
  if (kind_ == Kind::Joystick && !s.joysticks[slot_].attached) return DIERR_INPUTLOST;
  // Tested before the "already acquired" answer. Background devices can be acquired without the
  // focus.
  if ((coop_ & kForeground) && !s.focused) return DIERR_OTHERAPPHASPRIO;
  if (acquired_) return DI_NOEFFECT;
  acquired_ = true;
  // Acquiring again before the next read cancels the pending loss, so that read does not report
  // DIERR_INPUTLOST.
  lostPending_ = false;
  return DI_OK;
}

uint32_t Device::unacquire() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  if (!acquired_) return DI_NOEFFECT;
  // Giving the device up by choice leaves lostPending_ alone, so a later read answers
  // DIERR_NOTACQUIRED.
  acquired_ = false;
  return DI_OK;
}

uint32_t Device::getCapabilities(Capabilities& out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  if (const uint32_t r = takeFailure(s, kind_, Call::GetCapabilities)) return r;
  // The values are flags, axes, buttons and hats, in that order. Keyboard and mouse figures are
  // fixed, whatever hardware is present.
  switch (kind_) {
    case Kind::Keyboard: out = {kCapsAttached, 0, 128, 0}; break;
    case Kind::Mouse: out = {kCapsAttached, 3, kMouseButtons, 0}; break;
    case Kind::Joystick: out = s.joysticks[slot_].caps; break;
  }
  return DI_OK;
}

uint32_t Device::poll() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  if (!acquired_) return DIERR_NOTACQUIRED;
  // Polling fetches nothing, since events keep the state up to date; it only answers as a polled
  // device would. SDL joysticks are entered without kCapsPolled, so here DI_OK needs a test
  // joystick that has the flag.
  const bool polled = kind_ == Kind::Joystick && (s.joysticks[slot_].caps.flags & kCapsPolled);
  return polled ? DI_OK : DI_NOEFFECT;
}

namespace {
// The common start of a read, with the lock held: the test switch, then loss and acquisition.
uint32_t readCheck(State& s, Kind kind, Kind wanted, bool& acquired, bool& lostPending) {
  // Asking the wrong kind of device returns first, so it neither moves the script on nor uses up
  // an armed failure.
  if (kind != wanted) return DIERR_INVALIDPARAM;
  // Runs even when the read then fails, so key and button states keep up with the timer while
  // nothing is acquired.
  catchUpScriptLocked(s);
  if (const uint32_t r = takeFailure(s, kind, Call::GetState)) return r;
  // acquired and lostPending are the device's own fields, passed by reference. A loss is told once
  // with DIERR_INPUTLOST; after that reads give DIERR_NOTACQUIRED until acquire() succeeds.
  if (std::exchange(lostPending, false)) return DIERR_INPUTLOST;
  return acquired ? DI_OK : DIERR_NOTACQUIRED;
}
}  // namespace

uint32_t Device::getKeyboardState(uint8_t (&keys)[256]) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  if (const uint32_t r = readCheck(s, kind_, Kind::Keyboard, acquired_, lostPending_)) return r;
  std::copy(std::begin(s.keys), std::end(s.keys), keys);
  return DI_OK;
}

uint32_t Device::getMouseData(DeviceEvent* events, uint32_t& count) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  // count is the room on entry and the number of events on return, so it is saved before being
  // cleared. A null events gives no room: nothing is stored and nothing is used up.
  const uint32_t room = events ? count : 0;
  count = 0;
  if (const uint32_t r = readCheck(s, kind_, Kind::Mouse, acquired_, lostPending_)) return r;
  Mouse& m = s.mouse;
  // Motion comes first, as at most one event per axis holding the whole sum. With room for 2, dx
  // 5, dy -3 and one queued button, the call returns X 5 and Y 0xFFFFFFFD, and the button waits
  // for the next call.
  for (auto [offset, motion] : {std::pair{kMouseX, &m.dx}, std::pair{kMouseY, &m.dy}}) {
    // Motion that finds no room is kept and goes on adding up.
    if (*motion == 0 || count == room) continue;
    events[count++] = {offset, static_cast<uint32_t>(clampToInt32(*motion)), timer::timeGetTime(),
                       ++m.sequence};
    *motion = 0;
  }
  for (; count < room && !m.buttons.empty(); m.buttons.pop_front()) events[count++] = m.buttons.front();
  // DI_NOEFFECT here says that button events were lost since the last report; the events returned
  // are still valid.
  return std::exchange(m.overflow, false) ? DI_NOEFFECT : DI_OK;
}

uint32_t Device::getJoystickState(JoystickState& out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  if (const uint32_t r = readCheck(s, kind_, Kind::Joystick, acquired_, lostPending_)) return r;
  out = s.joysticks[slot_].state;
  return DI_OK;
}

uint32_t Device::queryDevice2(Device*& out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  out = nullptr;
  if (const uint32_t r = takeFailure(s, kind_, Call::QueryDevice2)) return r;
  // The caller gets the same object with one more reference, so this pointer needs its own
  // release().
  ++refs_;
  out = this;
  return DI_OK;
}

void Device::release() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  if (--refs_ > 0) return;
  // Taken off the list before the delete, because focus changes and anyMouseAcquired walk it. The
  // lock belongs to the shared state and not to the device, so it outlives the object.
  s.devices.erase(std::remove(s.devices.begin(), s.devices.end(), this), s.devices.end());
  delete this;
}

// ---- The interface ----

uint32_t directInputCreate(uint32_t version) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  if (const uint32_t r = takeFailure(s, Kind::Keyboard, Call::CreateInterface)) return r;
  if (version < kDirectInputVersion) return DIERR_INVALIDPARAM;
  // A repeated call does not search for joysticks again. Calls are not counted: one
  // releaseDirectInput closes the interface.
  if (!s.created) openSdlJoysticks(s);
  s.created = true;
  return DI_OK;
}

void releaseDirectInput() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  if (!s.created) return;
  s.created = false;
  closeSdlJoysticks(s);
}

uint32_t createDevice(Kind kind, Device*& out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  out = nullptr;
  if (!s.created) return DIERR_NOTINITIALIZED;
  // A joystick needs an index as well, so it is made by createJoystick.
  if (kind == Kind::Joystick) return DIERR_INVALIDPARAM;
  if (const uint32_t r = takeFailure(s, kind, Call::Create)) return r;
  out = registerDevice(s, kind, 0);
  return DI_OK;
}

uint32_t enumJoysticks(JoystickEnumFn fn, void* context) {
  // Copied under the lock so that the callback can run without it. The name passed to the callback
  // lasts only until enumJoysticks returns, and a false answer ends the enumeration.
  std::vector<std::pair<int, std::string>> attached;
  {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.created) return DIERR_NOTINITIALIZED;
    if (const uint32_t r = takeFailure(s, Kind::Joystick, Call::Enumerate)) return r;
    for (size_t i = 0; i < s.joysticks.size(); ++i)
      if (s.joysticks[i].attached) attached.emplace_back(int(i), s.joysticks[i].name);
  }
  // The callback runs without the lock: it creates devices.
  for (const auto& [index, name] : attached)
    if (!fn(index, name.c_str(), context)) break;
  return DI_OK;
}

uint32_t createJoystick(int joystick, Device*& out) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  out = nullptr;
  if (!s.created) return DIERR_NOTINITIALIZED;
  // Checked again because the joystick may have been unplugged since it was enumerated.
  if (joystick < 0 || joystick >= int(s.joysticks.size()) || !s.joysticks[joystick].attached)
    return DIERR_DEVICENOTREG;
  if (const uint32_t r = takeFailure(s, Kind::Joystick, Call::Create)) return r;
  out = registerDevice(s, Kind::Joystick, joystick);
  return DI_OK;
}

uint8_t keyCodeFromScancode(int sdlScancode) {
  // The bounds keep the table lookup in range; anything outside them counts as an unmapped key.
  return sdlScancode > 0 && sdlScancode < SDL_NUM_SCANCODES ? kKeyTable[sdlScancode] : 0;
}

// ---- Events ----

namespace {

void handleEventLocked(State& s, const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Key repeats arrive as further SDL_KEYDOWN events and just set the same state again.
      keyEventLocked(s, keyCodeFromScancode(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
      break;
    case SDL_MOUSEMOTION:
      motionLocked(s, e.motion.xrel, e.motion.yrel);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (const int b = mouseButtonIndex(e.button.button); b >= 0)
        buttonLocked(s, b, e.type == SDL_MOUSEBUTTONDOWN);
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) focusLocked(s, true);
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) focusLocked(s, false);
      break;
    default:
      handleJoystickEvent(s, e);
      break;
  }
}

// While the game holds the mouse with the focus, SDL reports raw relative motion, so the
// motion does not stop where the system cursor meets the edge of the screen.
void followRelativeMode(bool wanted) {
  // Does nothing before SDL video is up or when the mode is already right, so it can be called
  // after each event.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || (SDL_GetRelativeMouseMode() == SDL_TRUE) == wanted) return;
  SDL_SetRelativeMouseMode(wanted ? SDL_TRUE : SDL_FALSE);
}

}  // namespace

void handleSdlEvent(const SDL_Event& e) {
  State& s = state();
  std::unique_lock<std::mutex> lock(s.m);
  handleEventLocked(s, e);
  // Decided under the lock but applied after it, so SDL is not called with the lock held.
  // Acquiring or releasing the mouse does not switch the mode by itself; the next SDL event does.
  const bool relative = s.focused && anyMouseAcquired(s);
  lock.unlock();
  followRelativeMode(relative);
}

void keyEvent(uint8_t keyCode, bool down) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  keyEventLocked(s, keyCode, down);
}

void mouseMotion(int32_t dx, int32_t dy) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  motionLocked(s, dx, dy);
}

void mouseButtons(uint8_t held) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  buttonsLocked(s, held);
}

void setFocus(bool focused) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  focusLocked(s, focused);
}

// ---- Script ----

bool loadScript(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the input script '" + path + "'";
    return false;
  }
  // Collected apart from the live script, so a bad line leaves the loaded one in place.
  std::vector<ScriptEvent> events;
  std::string line, why;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!parseScriptLine(line, events, why)) {
      error = path + ":" + std::to_string(number) + ": " + why + ": " + line;
      return false;
    }
  }
  // Stable, so events of one tick keep their order in the file: "10 down A" followed by "10 up A"
  // ends with the key up.
  std::stable_sort(events.begin(), events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.tick < b.tick; });
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  s.script = std::move(events);
  // Starts from the beginning, but the timer does not: events whose tick has already passed are
  // all applied by the next read.
  s.scriptNext = 0;
  return true;
}

// ---- Test switches ----

void failNext(Kind kind, Call call, uint32_t result) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  // Replaces a failure already armed for the same call; passing DI_OK disarms it.
  failureSlot(s, kind, call) = result;
}

int addTestJoystick(const std::string& name, const Capabilities& caps) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  if (s.joysticks.size() >= kMaxJoysticks) return -1;
  Joystick j;
  j.name = name;
  j.caps = caps;
  // Set whatever the caller passed, to agree with attached, which starts true.
  j.caps.flags |= kCapsAttached;
  // The middle of the 0 to 65535 range, so an untouched stick reads as at rest.
  std::fill(std::begin(j.state.axes), std::end(j.state.axes), kAxisCentre);
  s.joysticks.push_back(std::move(j));
  return int(s.joysticks.size()) - 1;
}

void setTestJoystickState(int joystick, const JoystickState& js) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  // Replaces the whole state at once; an index out of range is ignored.
  if (joystick >= 0 && joystick < int(s.joysticks.size())) s.joysticks[joystick].state = js;
}

void unplugTestJoystick(int joystick) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  if (joystick >= 0 && joystick < int(s.joysticks.size())) unplugLocked(s, joystick);
}

void resetAll() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  // Deletes the devices whatever their reference counts, so pointers still held must not be used
  // or released afterwards.
  for (Device* d : s.devices) DeviceAccess::destroy(d);
  s.devices.clear();
  // Must come before the list is cleared, since it closes the SDL handles stored there; the clear
  // then removes the test joysticks it leaves.
  closeSdlJoysticks(s);
  s.joysticks.clear();
  s.created = false;
  s.focused = true;
  std::fill(std::begin(s.keys), std::end(s.keys), 0);
  s.mouse = Mouse{};
  s.script.clear();
  s.scriptNext = 0;
  for (auto& row : s.failures) std::fill(std::begin(row), std::end(row), DI_OK);
}

}  // namespace plat::input
