// The input devices: the scancode table, acquisition and loss, the mouse's buffered events,
// joysticks and the SDL event path.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "platform/input.h"
#include "platform/platform.h"
#include "platform/sdl_input.h"

namespace in = plat::input;

namespace {

// ---- The scancode table: every key the game names ----

struct KeyCase {
  // SDL numbers keys by their USB position code, while the expected code is the DirectInput one,
  // so the two values have no arithmetic relation and need a table.
  SDL_Scancode scancode;
  uint8_t code;
};

class ScancodeTable : public ::testing::TestWithParam<KeyCase> {};

// The message adds SDL's key name, since a failing case would otherwise show only numbers.
TEST_P(ScancodeTable, GivesTheDirectInputCode) {
  EXPECT_EQ(in::keyCodeFromScancode(GetParam().scancode), GetParam().code)
      << SDL_GetScancodeName(GetParam().scancode);
}

// Keys that send an extended scancode have the high bit set: keypad Enter is 0x9C, which is
// Return's 0x1C plus 0x80. Backslash and the non-US hash key share 0x2B on purpose, and 0 means
// that a key has no code.
INSTANTIATE_TEST_SUITE_P(
    GameKeys, ScancodeTable,
    ::testing::Values(
        // Controls, console and menus.
        KeyCase{SDL_SCANCODE_ESCAPE, 0x01}, KeyCase{SDL_SCANCODE_RETURN, 0x1C},
        KeyCase{SDL_SCANCODE_SPACE, 0x39}, KeyCase{SDL_SCANCODE_F12, 0x58},
        KeyCase{SDL_SCANCODE_F3, 0x3D}, KeyCase{SDL_SCANCODE_TAB, 0x0F},
        KeyCase{SDL_SCANCODE_BACKSPACE, 0x0E}, KeyCase{SDL_SCANCODE_UP, 0xC8},
        KeyCase{SDL_SCANCODE_DOWN, 0xD0}, KeyCase{SDL_SCANCODE_LEFT, 0xCB},
        KeyCase{SDL_SCANCODE_RIGHT, 0xCD}, KeyCase{SDL_SCANCODE_LALT, 0x38},
        KeyCase{SDL_SCANCODE_LSHIFT, 0x2A}, KeyCase{SDL_SCANCODE_RSHIFT, 0x36},
        KeyCase{SDL_SCANCODE_P, 0x19}, KeyCase{SDL_SCANCODE_R, 0x13}, KeyCase{SDL_SCANCODE_T, 0x14},
        KeyCase{SDL_SCANCODE_F, 0x21}, KeyCase{SDL_SCANCODE_D, 0x20}, KeyCase{SDL_SCANCODE_O, 0x18},
        KeyCase{SDL_SCANCODE_LEFTBRACKET, 0x1A}, KeyCase{SDL_SCANCODE_RIGHTBRACKET, 0x1B},
        KeyCase{SDL_SCANCODE_MINUS, 0x0C}, KeyCase{SDL_SCANCODE_EQUALS, 0x0D},
        // The typed characters: digits, letter rows, punctuation, keypad.
        KeyCase{SDL_SCANCODE_1, 0x02}, KeyCase{SDL_SCANCODE_0, 0x0B}, KeyCase{SDL_SCANCODE_Q, 0x10},
        KeyCase{SDL_SCANCODE_A, 0x1E}, KeyCase{SDL_SCANCODE_L, 0x26},
        KeyCase{SDL_SCANCODE_SEMICOLON, 0x27}, KeyCase{SDL_SCANCODE_APOSTROPHE, 0x28},
        KeyCase{SDL_SCANCODE_BACKSLASH, 0x2B}, KeyCase{SDL_SCANCODE_NONUSHASH, 0x2B},
        KeyCase{SDL_SCANCODE_Z, 0x2C}, KeyCase{SDL_SCANCODE_M, 0x32},
        KeyCase{SDL_SCANCODE_COMMA, 0x33}, KeyCase{SDL_SCANCODE_PERIOD, 0x34},
        KeyCase{SDL_SCANCODE_SLASH, 0x35}, KeyCase{SDL_SCANCODE_KP_MULTIPLY, 0x37},
        KeyCase{SDL_SCANCODE_KP_7, 0x47}, KeyCase{SDL_SCANCODE_KP_MINUS, 0x4A},
        KeyCase{SDL_SCANCODE_KP_5, 0x4C}, KeyCase{SDL_SCANCODE_KP_PLUS, 0x4E},
        KeyCase{SDL_SCANCODE_KP_3, 0x51}, KeyCase{SDL_SCANCODE_KP_0, 0x52},
        KeyCase{SDL_SCANCODE_KP_PERIOD, 0x53}, KeyCase{SDL_SCANCODE_NONUSBACKSLASH, 0x56},
        KeyCase{SDL_SCANCODE_KP_COMMA, 0xB3}, KeyCase{SDL_SCANCODE_KP_DIVIDE, 0xB5},
        // Keys with no character that the table still covers.
        KeyCase{SDL_SCANCODE_KP_ENTER, 0x9C}, KeyCase{SDL_SCANCODE_RCTRL, 0x9D},
        KeyCase{SDL_SCANCODE_RALT, 0xB8}, KeyCase{SDL_SCANCODE_DELETE, 0xD3},
        KeyCase{SDL_SCANCODE_PAGEDOWN, 0xD1}, KeyCase{SDL_SCANCODE_F11, 0x57},
        // No code: the game never sees these.
        KeyCase{SDL_SCANCODE_UNKNOWN, 0}, KeyCase{SDL_SCANCODE_AUDIOPLAY, 0}));

TEST(ScancodeTable, NoTwoScancodesShareACodeExceptTheHashKey) {
  int owner[256];
  // The mark for a free code is -1 because 0 is itself a scancode, SDL_SCANCODE_UNKNOWN.
  std::fill(std::begin(owner), std::end(owner), -1);
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    const uint8_t code = in::keyCodeFromScancode(sc);
    // Many scancodes share 0, the value for no code, so it must not count as a clash.
    if (code == 0) continue;
    if (owner[code] >= 0) {
      EXPECT_EQ(code, 0x2B) << SDL_GetScancodeName(SDL_Scancode(sc)) << " and "
                            << SDL_GetScancodeName(SDL_Scancode(owner[code]));
    }
    owner[code] = sc;
  }
}

TEST(ScancodeTable, OutOfRangeScancodesHaveNoCode) {
  // The two values just outside the table, one below the first scancode and one past the last,
  // must give 0 and not index out of bounds.
  EXPECT_EQ(in::keyCodeFromScancode(-1), 0);
  EXPECT_EQ(in::keyCodeFromScancode(SDL_NUM_SCANCODES), 0);
}

// ---- Devices ----

class Devices : public ::testing::Test {
 protected:
  // Shuts down and resets first, so that state left by an earlier test cannot leak in. The
  // platform must be up before the DirectInput interface is created, and createDevice needs that
  // interface.
  void SetUp() override {
    plat::shutdown();
    in::resetAll();
    plat::Options o;
    o.headless = true;
    ASSERT_TRUE(plat::init(o));
    ASSERT_EQ(in::directInputCreate(in::kDirectInputVersion), in::DI_OK);
  }
  // Takes things down in the reverse order of SetUp, input before the platform.
  void TearDown() override {
    in::resetAll();
    plat::shutdown();
  }
  // A device of the kind, set up as the game sets it up.
  in::Device* open(in::Kind kind, uint32_t buffer = 16) {
    // The data format has to be set before acquire, which fails without one. The checks are EXPECT
    // and not ASSERT because a gtest ASSERT returns without a value, which a function returning a
    // pointer cannot do. The caller owns the returned device and must release it.
    in::Device* d = nullptr;
    EXPECT_EQ(in::createDevice(kind, d), in::DI_OK);
    EXPECT_EQ(d->setDataFormat(), in::DI_OK);
    EXPECT_EQ(d->setCooperativeLevel(kWindow, in::kNonExclusive | in::kForeground), in::DI_OK);
    EXPECT_EQ(d->setBufferSize(buffer), in::DI_OK);
    EXPECT_EQ(d->acquire(), in::DI_OK);
    return d;
  }
  // Just a nonzero handle to pass to setCooperativeLevel; these tests create no window.
  static constexpr plat::window::Handle kWindow = 1;
};

// The keyboard is read as a state and not as events: 0x39 goes down and up before the read, so no
// trace of it is left, while 0x1C is still held and shows as 0x80.
TEST_F(Devices, KeyboardStateFollowsKeyEvents) {
  in::Device* kb = open(in::Kind::Keyboard);
  in::keyEvent(0x1C, true);
  in::keyEvent(0x39, true);
  in::keyEvent(0x39, false);
  uint8_t keys[256];
  ASSERT_EQ(kb->getKeyboardState(keys), in::DI_OK);
  EXPECT_EQ(keys[0x1C], 0x80);
  EXPECT_EQ(keys[0x39], 0x00);
  kb->release();
}

TEST_F(Devices, LosingTheFocusLosesTheInputUntilAcquiredAgain) {
  in::Device* kb = open(in::Kind::Keyboard);
  in::keyEvent(0x1C, true);
  in::setFocus(false);
  uint8_t keys[256];
  // The loss is reported once as DIERR_INPUTLOST; from then on the device simply counts as not
  // acquired. The order of these two checks therefore matters.
  EXPECT_EQ(kb->getKeyboardState(keys), in::DIERR_INPUTLOST);
  EXPECT_EQ(kb->getKeyboardState(keys), in::DIERR_NOTACQUIRED);
  EXPECT_EQ(kb->acquire(), in::DIERR_OTHERAPPHASPRIO) << "a foreground device needs the focus";
  in::setFocus(true);
  EXPECT_EQ(kb->acquire(), in::DI_OK);
  ASSERT_EQ(kb->getKeyboardState(keys), in::DI_OK);
  // The key was never reported as released, so without clearing the state on focus loss it would
  // appear stuck down after the new acquire.
  EXPECT_EQ(keys[0x1C], 0) << "keys held when the focus went are let go";
  kb->release();
}

TEST_F(Devices, AcquireNeedsADataFormat) {
  in::Device* d = nullptr;
  ASSERT_EQ(in::createDevice(in::Kind::Mouse, d), in::DI_OK);
  EXPECT_EQ(d->acquire(), in::DIERR_INVALIDPARAM);
  // Exclusive and non-exclusive contradict each other, so the pair is refused even though
  // kForeground is valid.
  EXPECT_EQ(d->setCooperativeLevel(kWindow, in::kExclusive | in::kNonExclusive | in::kForeground),
            in::DIERR_INVALIDPARAM);
  d->release();
}

// The X moves 100 and -40 become one event of 60, and the Y moves -3 and -5 one of -8.
// mouseButtons takes the mask of buttons now held, so going from 0x1 to 0x2 means button 0 up and
// button 1 down. With the first press that makes three button events, five in all.
TEST_F(Devices, MouseMotionOfAFetchComesSummedOnePerAxisButtonsInOrder) {
  in::Device* mouse = open(in::Kind::Mouse);
  in::mouseMotion(100, -3);
  in::mouseButtons(0x1);
  in::mouseMotion(-40, -5);
  in::mouseButtons(0x2);
  in::DeviceEvent ev[16];
  // count works both ways: it gives the room in the array on entry and the number of events
  // delivered on return, so it is set again before each fetch.
  uint32_t count = 16;
  ASSERT_EQ(mouse->getMouseData(ev, count), in::DI_OK);
  ASSERT_EQ(count, 5u);
  EXPECT_EQ(ev[0].offset, in::kMouseX);
  EXPECT_EQ(int32_t(ev[0].data), 60);
  EXPECT_EQ(ev[1].offset, in::kMouseY);
  EXPECT_EQ(int32_t(ev[1].data), -8);
  EXPECT_EQ(ev[2].offset, in::kMouseButton0);
  EXPECT_EQ(ev[2].data, 0x80u);
  EXPECT_EQ(ev[3].offset, in::kMouseButton0);
  EXPECT_EQ(ev[3].data, 0u);
  EXPECT_EQ(ev[4].offset, in::kMouseButton0 + 1);
  EXPECT_EQ(ev[4].data, 0x80u);
  count = 16;
  ASSERT_EQ(mouse->getMouseData(ev, count), in::DI_OK);
  EXPECT_EQ(count, 0u) << "a fetch takes the events";
  mouse->release();
}

TEST_F(Devices, MouseButtonEventsBeyondTheBufferAreDroppedAndReported) {
  in::Device* mouse = open(in::Kind::Mouse, 2);
  // The masks are 1, 0, 1: down, up, down. These are three events for a buffer of two, so one is
  // lost.
  for (int i = 0; i < 3; ++i) in::mouseButtons(i % 2 ? 0 : 1);
  in::DeviceEvent ev[16];
  uint32_t count = 16;
  // DI_NOEFFECT is a success code in DirectInput and has the same value as its buffer overflow
  // code, so the events that did fit are still delivered.
  EXPECT_EQ(mouse->getMouseData(ev, count), in::DI_NOEFFECT);
  EXPECT_EQ(count, 2u);
  mouse->release();
}

// The motion and the press make three events. A fetch with room for one takes only X, and Y must
// then come before the button in the next fetch, neither lost nor reordered.
TEST_F(Devices, AShortFetchLeavesTheRestQueued) {
  in::Device* mouse = open(in::Kind::Mouse);
  in::mouseMotion(5, 6);
  in::mouseButtons(1);
  in::DeviceEvent ev[1];
  uint32_t count = 1;
  ASSERT_EQ(mouse->getMouseData(ev, count), in::DI_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(ev[0].offset, in::kMouseX);
  in::DeviceEvent rest[4];
  count = 4;
  ASSERT_EQ(mouse->getMouseData(rest, count), in::DI_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(rest[0].offset, in::kMouseY);
  EXPECT_EQ(rest[1].offset, in::kMouseButton0);
  mouse->release();
}

TEST_F(Devices, MotionWhileNoMouseIsAcquiredIsNotKept) {
  in::Device* mouse = open(in::Kind::Mouse);
  // The device is released from input but not destroyed, so acquire can take it back. Motion in
  // between must not turn up as a jump on the first fetch afterwards.
  mouse->unacquire();
  in::mouseMotion(50, 50);
  ASSERT_EQ(mouse->acquire(), in::DI_OK);
  in::DeviceEvent ev[4];
  uint32_t count = 4;
  ASSERT_EQ(mouse->getMouseData(ev, count), in::DI_OK);
  EXPECT_EQ(count, 0u);
  mouse->release();
}

TEST_F(Devices, JoysticksAreEnumeratedWithTheirCapabilitiesAndState) {
  // The capabilities passed in lack kCapsAttached, yet it is expected in the result below, so that
  // flag is added for a plugged-in joystick.
  const int j = in::addTestJoystick("Pad", {in::kCapsPolled, 8, 20, 2});
  ASSERT_EQ(j, 0);
  std::vector<std::string> names;
  // The callback captures nothing and reaches the vector through ctx. Returning true asks for the
  // next joystick.
  ASSERT_EQ(in::enumJoysticks(
                [](int, const char* name, void* ctx) {
                  static_cast<std::vector<std::string>*>(ctx)->push_back(name);
                  return true;
                },
                &names),
            in::DI_OK);
  EXPECT_EQ(names, std::vector<std::string>{"Pad"});
  in::Device* first = nullptr;
  ASSERT_EQ(in::createJoystick(j, first), in::DI_OK);
  in::Device* second = nullptr;
  // Both pointers count as owners of one device, so each needs its own release.
  ASSERT_EQ(first->queryDevice2(second), in::DI_OK);
  first->release();  // the second interface keeps the device
  in::Capabilities caps;
  ASSERT_EQ(second->getCapabilities(caps), in::DI_OK);
  EXPECT_EQ(caps.axes, 8u);
  EXPECT_EQ(caps.buttons, 20u);
  EXPECT_EQ(caps.povs, 2u);
  EXPECT_TRUE(caps.flags & in::kCapsAttached);
  ASSERT_EQ(second->setDataFormat(), in::DI_OK);
  ASSERT_EQ(second->setCooperativeLevel(kWindow, in::kExclusive | in::kForeground), in::DI_OK);
  ASSERT_EQ(second->acquire(), in::DI_OK);
  EXPECT_EQ(second->poll(), in::DI_OK);
  in::JoystickState js;
  js.axes[0] = 65535;
  js.pov[0] = 9000;
  js.buttons[3] = 0x80;
  in::setTestJoystickState(j, js);
  in::JoystickState got;
  ASSERT_EQ(second->getJoystickState(got), in::DI_OK);
  EXPECT_EQ(got.axes[0], 65535);
  EXPECT_EQ(got.pov[0], 9000u);
  EXPECT_EQ(got.buttons[3], 0x80);
  // Unplugging comes last, since the device cannot be read or acquired after it.
  in::unplugTestJoystick(j);
  EXPECT_EQ(second->getJoystickState(got), in::DIERR_INPUTLOST);
  EXPECT_EQ(second->acquire(), in::DIERR_INPUTLOST) << "an unplugged joystick cannot be acquired";
  second->release();
}

TEST_F(Devices, EnumerationStopsWhenTheCallbackSaysSo) {
  for (int i = 0; i < 3; ++i) in::addTestJoystick("Pad " + std::to_string(i), {0, 2, 2, 0});
  int seen = 0;
  // The callback returns 1 < 2, true, for the first joystick and 2 < 2, false, for the second, so
  // the third is never visited.
  in::enumJoysticks([](int, const char*, void* ctx) { return ++*static_cast<int*>(ctx) < 2; }, &seen);
  EXPECT_EQ(seen, 2);
}

TEST_F(Devices, TestSwitchesFailTheNextCallOfThatKindOnly) {
  // Armed before the mouse is opened, so the mouse's own successful acquire shows that the failure
  // waits for the keyboard. The first keyboard acquire then uses it up.
  in::failNext(in::Kind::Keyboard, in::Call::Acquire, in::DIERR_OTHERAPPHASPRIO);
  in::Device* mouse = open(in::Kind::Mouse);  // the mouse is not touched
  in::Device* kb = nullptr;
  ASSERT_EQ(in::createDevice(in::Kind::Keyboard, kb), in::DI_OK);
  ASSERT_EQ(kb->setDataFormat(), in::DI_OK);
  EXPECT_EQ(kb->acquire(), in::DIERR_OTHERAPPHASPRIO);
  EXPECT_EQ(kb->acquire(), in::DI_OK);
  kb->release();
  mouse->release();
  // directInputCreate takes no device kind, so the failure armed under Mouse applies to it all the
  // same. The interface made in SetUp is released first so that it is really created again.
  in::failNext(in::Kind::Mouse, in::Call::CreateInterface, in::DIERR_GENERIC);
  in::releaseDirectInput();
  EXPECT_EQ(in::directInputCreate(in::kDirectInputVersion), in::DIERR_GENERIC);
}

TEST_F(Devices, NoDeviceWithoutTheInterface) {
  in::releaseDirectInput();
  in::Device* d = nullptr;
  EXPECT_EQ(in::createDevice(in::Kind::Keyboard, d), in::DIERR_NOTINITIALIZED);
  EXPECT_EQ(d, nullptr);
}

// ---- SDL events ----

SDL_Event keyEventOf(SDL_Scancode sc, bool down) {
  // Zero-initialised, so every field that is not set here has a defined value when the handler
  // reads it.
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = sc;
  return e;
}

TEST_F(Devices, SdlEventsDriveKeysMouseAndFocus) {
  in::Device* kb = open(in::Kind::Keyboard);
  in::Device* mouse = open(in::Kind::Mouse);
  in::handleSdlEvent(keyEventOf(SDL_SCANCODE_F12, true));
  // The same event is sent twice, so the fetch must add up the relative moves: 7 + 7 = 14 and -2 -
  // 2 = -4.
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.xrel = 7;
  motion.motion.yrel = -2;
  in::handleSdlEvent(motion);
  in::handleSdlEvent(motion);
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  // SDL counts the right button as 3 and the middle one as 2, while DirectInput has the right
  // button second, so it must arrive as kMouseButton0 + 1 and not as the SDL number less one.
  click.button.button = SDL_BUTTON_RIGHT;
  in::handleSdlEvent(click);
  uint8_t keys[256];
  ASSERT_EQ(kb->getKeyboardState(keys), in::DI_OK);
  EXPECT_EQ(keys[0x58], 0x80);
  in::DeviceEvent ev[8];
  uint32_t count = 8;
  ASSERT_EQ(mouse->getMouseData(ev, count), in::DI_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(int32_t(ev[0].data), 14);
  EXPECT_EQ(int32_t(ev[1].data), -4);
  EXPECT_EQ(ev[2].offset, in::kMouseButton0 + 1);
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  in::handleSdlEvent(focus);
  EXPECT_EQ(kb->getKeyboardState(keys), in::DIERR_INPUTLOST);
  kb->release();
  mouse->release();
}

// An SDL joystick through SDL's virtual joystick driver: axes, buttons and the hat in
// hundredths of a degree, centred as 0xFFFFFFFF.
class SdlJoystick : public ::testing::Test {
 protected:
  // The virtual joystick, with 2 axes, 4 buttons and 1 hat, is attached before the DirectInput
  // interface is created. Where SDL has no virtual driver the test is skipped, not failed.
  void SetUp() override {
    plat::shutdown();
    in::resetAll();
    plat::Options o;  // the SDL backend; no window is needed for joysticks
    ASSERT_TRUE(plat::init(o));
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    virtualIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
    if (virtualIndex < 0) GTEST_SKIP() << "no virtual joystick driver: " << SDL_GetError();
    ASSERT_EQ(in::directInputCreate(in::kDirectInputVersion), in::DI_OK);
  }
  // Also runs after a skip in SetUp, when no joystick was attached, hence the check of
  // virtualIndex. The device is detached while the SDL joystick subsystem is still running.
  void TearDown() override {
    in::resetAll();
    if (virtualIndex >= 0) SDL_JoystickDetachVirtual(virtualIndex);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    plat::shutdown();
  }
  // Empties the SDL queue into the input code, so that pending joystick events are handled before
  // the test goes on.
  static void pumpSdl() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) in::handleSdlEvent(e);
  }
  int virtualIndex = -1;
};

TEST_F(SdlJoystick, ReportsItsStateInDirectInputUnits) {
  int found = -1;
  in::enumJoysticks(
      [](int j, const char*, void* ctx) {
        *static_cast<int*>(ctx) = j;
        // Returning false stops at the first joystick, which must have index 0 for the test to go
        // on.
        return false;
      },
      &found);
  ASSERT_EQ(found, 0);
  in::Device* joy = nullptr;
  ASSERT_EQ(in::createJoystick(found, joy), in::DI_OK);
  in::Capabilities caps;
  ASSERT_EQ(joy->getCapabilities(caps), in::DI_OK);
  EXPECT_EQ(caps.axes, 2u);
  EXPECT_EQ(caps.buttons, 4u);
  EXPECT_EQ(caps.povs, 1u);
  ASSERT_EQ(joy->setDataFormat(), in::DI_OK);
  ASSERT_EQ(joy->acquire(), in::DI_OK);
  // SDL counts the opens of a joystick, so this second handle reaches the same device that joy
  // reads; the test uses it to set values.
  SDL_Joystick* sdl = SDL_JoystickOpen(virtualIndex);
  ASSERT_NE(sdl, nullptr);
  struct HatCase {
    uint8_t hat;
    uint32_t pov;
  };
  // Angles run clockwise from up in hundredths of a degree: right-down is 135 degrees, so 13500,
  // and left is 270, so 27000. Up is already 0, which is why the centred hat needs a value of its
  // own.
  for (const HatCase c : {HatCase{SDL_HAT_UP, 0}, HatCase{SDL_HAT_RIGHTDOWN, 13500},
                          HatCase{SDL_HAT_LEFT, 27000}, HatCase{SDL_HAT_CENTERED, in::kPovCentred}}) {
    SDL_JoystickSetVirtualAxis(sdl, 0, 32767);
    SDL_JoystickSetVirtualButton(sdl, 2, 1);
    SDL_JoystickSetVirtualHat(sdl, 0, c.hat);
    // The values set above are only pending in the virtual driver until this update applies them,
    // so it must come before the events are pumped and the state is read.
    SDL_JoystickUpdate();
    pumpSdl();
    in::JoystickState js;
    ASSERT_EQ(joy->getJoystickState(js), in::DI_OK);
    EXPECT_EQ(js.pov[0], c.pov) << int(c.hat);
    // SDL axes are signed and run from -32768 to 32767, DirectInput's here from 0 to 65535, so
    // full deflection is 32767 + 32768 = 65535.
    EXPECT_EQ(js.axes[0], 65535);
    EXPECT_EQ(js.buttons[2], 0x80);
  }
  SDL_JoystickClose(sdl);
  joy->release();
}

}  // namespace
