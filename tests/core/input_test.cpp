// The input module: device set-up and its failures, joystick reads with the joystick-0 mouse and
// keyboard emulation, the mouse read, key scan and repeat, the character table, and the rings
// and latches across ticks.
#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "core/input.h"
#include "core/shell.h"
#include "core/update.h"
#include "dataset.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "platform/timer.h"
#include "support/exit_trap.h"
#include "support/program.h"

namespace in = plat::input;

namespace {

constexpr uintptr_t kWindow = 1;

// Fills the raw key state with the keys held and runs the tick's key scan.
void scan(const std::vector<uint8_t>& held) {
  uint8_t raw[256] = {};
  for (uint8_t k : held) raw[k] = 0x80;
  INP_ScanKeys(KeyState, raw, currentKeys);
}

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::shutdown();
    in::resetAll();
    plat::Options o;
    o.headless = true;
    ASSERT_TRUE(plat::init(o));
    savedWindow = mainWindow;
    mainWindow = kWindow;
    appActive = 1;
    consoleOpen = 0;
    INP_InitBuffers();
    scan({});
  }
  void TearDown() override {
    INP_Release();
    scan({});
    appActive = 0;
    mainWindow = savedWindow;
    in::resetAll();
    plat::shutdown();
  }
  ControlState read(int joystick) {
    ControlState s{};
    INP_ReadJoystick(joystick, s);
    return s;
  }
  plat::window::Handle savedWindow = 0;
  ExitTrap trap;
  LogCapture log;
};

TEST_F(Input, WithoutJoysticksSlotZeroHasTheMouseAndKeysTheOthersNoDevice) {
  INP_Init(0, kWindow);
  EXPECT_EQ(joystickCount, 0u);
  EXPECT_TRUE(log.contains("DIRECTINPUT has found 0 joysticks"));
  in::mouseMotion(3, -4);
  in::mouseButtons(0x2);
  INP_ReadMouse();
  scan({dik::Space});
  const ControlState s0 = read(0);
  EXPECT_EQ(s0.noDevice, 1);
  EXPECT_EQ(s0.bits, buttonBit(3));
  for (uint8_t a : s0.axes) EXPECT_EQ(a, kAxisCentre);
  EXPECT_EQ(s0.mouseDx, 3);
  EXPECT_EQ(s0.mouseDy, -4);
  EXPECT_EQ(s0.mouseButtons, 0x2);
  for (int j : {1, 2}) {
    const ControlState s = read(j);
    EXPECT_EQ(s.noDevice, 1);
    EXPECT_EQ(s.bits, 0u) << "no keyboard emulation on joystick " << j;
    EXPECT_EQ(s.mouseDx, 0);
    for (uint8_t a : s.axes) EXPECT_EQ(a, kAxisCentre);
  }
}

struct EmulationCase {
  const char* name;
  std::vector<uint8_t> held;
  uint32_t bits;
  uint8_t x, y;
};

class KeyboardEmulation : public Input, public ::testing::WithParamInterface<EmulationCase> {};

TEST_P(KeyboardEmulation, DrivesJoystickZero) {
  INP_Init(0, kWindow);
  scan(GetParam().held);
  const ControlState s = read(0);
  EXPECT_EQ(s.bits, GetParam().bits);
  EXPECT_EQ(s.axes[0], GetParam().x);
  EXPECT_EQ(s.axes[1], GetParam().y);
  consoleOpen = 1;
  const ControlState closed = read(0);
  EXPECT_EQ(closed.bits, 0u) << "the console takes the keys";
  EXPECT_EQ(closed.axes[1], kAxisCentre);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardEmulation,
    ::testing::Values(EmulationCase{"Up", {dik::Up}, kBitUp, 0x80, 0x00},
                      EmulationCase{"Down", {dik::Down}, kBitDown, 0x80, 0xFF},
                      EmulationCase{"UpAndDownGiveUp", {dik::Up, dik::Down}, kBitUp, 0x80, 0x00},
                      EmulationCase{"LeftAndRightGiveLeft", {dik::Left, dik::Right}, kBitLeft, 0x00, 0x80},
                      EmulationCase{"RightAndDown", {dik::Right, dik::Down}, kBitRight | kBitDown, 0xFF,
                                    0xFF},
                      EmulationCase{"LeftAlt", {dik::LAlt}, buttonBit(2), 0x80, 0x80},
                      EmulationCase{"Space", {dik::Space}, buttonBit(3), 0x80, 0x80}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Input, JoystickCountsAreClampedAndANinthJoystickIgnored) {
  in::addTestJoystick("Big", {0, 8, 20, 2});
  for (int j = 1; j < 9; ++j) in::addTestJoystick("Pad", {0, 2, 4, 0});
  INP_Init(0, kWindow);
  EXPECT_EQ(joystickCount, 8u);
  EXPECT_EQ(joysticks[0].axes, 6u);
  EXPECT_EQ(joysticks[0].hats, 1u);
  EXPECT_EQ(joysticks[0].buttons, 16u);
  EXPECT_EQ(joysticks[0].axisMask, 0x3Fu);
  EXPECT_EQ(joysticks[1].axisMask, 0x3u);
  EXPECT_TRUE(log.contains("--<< Joystick 0 suports more axes than we do >>--"));
  EXPECT_TRUE(log.contains("--<< Joystick 0 suports more buttons than we do >>--"));
  EXPECT_TRUE(log.contains("--<< Joystick 0 suports more hats than we do >>--"));
  EXPECT_TRUE(log.contains("NAxes 6 NButtons 16 NHats 1 Force Feedback 0"));
  EXPECT_TRUE(log.contains("DIRECTINPUT has found 8 joysticks"));
}

TEST_F(Input, TheEffectCallbackKeepsSixtyFourEffectsAJoystick) {
  in::addTestJoystick("Wheel", {in::kCapsForceFeedback, 2, 4, 0});
  INP_Init(0, kWindow);
  JoystickRecord& rec = joysticks[0];
  EXPECT_EQ(rec.effectCount, 0u);
  EXPECT_FALSE(INP_EffectInfoCallback(nullptr, nullptr)) << "no joystick: the enumeration stops";
  in::EffectInfo info;
  for (uint32_t i = 0; i < kMaxEffects; ++i) {
    info.dwEffType = i;
    std::snprintf(info.tszName, sizeof info.tszName, "Effect %u", i);
    EXPECT_EQ(INP_EffectInfoCallback(&info, &rec), i + 1 < kMaxEffects) << "stops with the 64th";
  }
  EXPECT_FALSE(INP_EffectInfoCallback(&info, &rec));
  EXPECT_EQ(rec.effectCount, kMaxEffects);
  EXPECT_EQ(rec.effects[63].dwEffType, 63u);
  EXPECT_STREQ(rec.effects[5].tszName, "Effect 5");
  EXPECT_EQ(rec.effects[0].dwSize, in::kEffectInfoSize);
  EXPECT_EQ(joysticks[1].effectCount, 0u);
}

struct StickCase {
  int32_t x, y;
  uint32_t pov;
  uint32_t bits;
};

class JoystickRead : public Input, public ::testing::WithParamInterface<StickCase> {};

TEST_P(JoystickRead, GivesAxesBitsButtonsAndHat) {
  in::addTestJoystick("First", {0, 2, 2, 0});
  in::addTestJoystick("Pad", {0, 3, 4, 1});
  INP_Init(0, kWindow);
  in::JoystickState js;
  js.axes[0] = GetParam().x;
  js.axes[1] = GetParam().y;
  js.axes[2] = 0x1234;
  js.axes[3] = 0xFFFF;  // not present: stays centred
  js.pov[0] = GetParam().pov;
  js.buttons[1] = 0x80;
  js.buttons[5] = 0x80;  // beyond the button count
  in::setTestJoystickState(1, js);
  const ControlState s = read(1);  // not joystick 0, so no emulation
  EXPECT_EQ(s.noDevice, 0);
  EXPECT_EQ(s.axes[0], (GetParam().x >> 8) & 0xFF);
  EXPECT_EQ(s.axes[2], 0x12);
  EXPECT_EQ(s.axes[3], kAxisCentre);
  EXPECT_EQ(s.bits, GetParam().bits | buttonBit(1));
}

INSTANTIATE_TEST_SUITE_P(
    Sticks, JoystickRead,
    ::testing::Values(StickCase{0x8000, 0x8000, in::kPovCentred, 0},
                      StickCase{0x9100, 0x8000, in::kPovCentred, kBitRight},
                      StickCase{0x9000, 0x7000, in::kPovCentred, 0},  // at the thresholds: nothing
                      StickCase{0x6F00, 0x6F00, in::kPovCentred, kBitLeft | kBitUp},
                      StickCase{0x8000, 0xFFFF, 0, kBitDown | kHatUp},
                      StickCase{0x8000, 0x8000, 4500, kHatUp | kHatRight},
                      StickCase{0x8000, 0x8000, 9000, kHatRight},
                      StickCase{0x8000, 0x8000, 13500, kHatDown | kHatRight},
                      StickCase{0x8000, 0x8000, 18000, kHatDown},
                      StickCase{0x8000, 0x8000, 22500, kHatDown | kHatLeft},
                      StickCase{0x8000, 0x8000, 27000, kHatLeft},
                      StickCase{0x8000, 0x8000, 35999, kHatUp | kHatLeft},
                      StickCase{0x8000, 0x8000, 36000, 0}));

TEST_F(Input, AnUnpluggedJoystickKeepsTheResetValues) {
  in::addTestJoystick("First", {0, 2, 2, 0});
  in::addTestJoystick("Pad", {0, 2, 2, 0});
  INP_Init(0, kWindow);
  in::JoystickState js;
  js.buttons[0] = 0x80;
  in::setTestJoystickState(1, js);
  EXPECT_EQ(read(1).bits & buttonBit(0), buttonBit(0));
  in::unplugTestJoystick(1);
  const ControlState s = read(1);
  EXPECT_EQ(s.bits, 0u);
  EXPECT_EQ(s.axes[0], kAxisCentre);
  EXPECT_EQ(s.noDevice, 0) << "the device is still there, only its reads fail";
}

TEST_F(Input, ReadsAcquireAgainAfterTheFocusCameBack) {
  INP_Init(0, kWindow);
  KeySnapshot snap{};
  in::keyEvent(dik::Return, true);
  INP_ReadKeyboard(snap);
  EXPECT_EQ(snap.keys[dik::Return], 0x80);
  in::setFocus(false);
  snap.keys[dik::Escape] = 0x80;
  INP_ReadKeyboard(snap);
  EXPECT_EQ(snap.keys[dik::Escape], 0x80) << "a failed read leaves the snapshot as it was";
  in::setFocus(true);
  in::keyEvent(dik::Space, true);
  INP_ReadKeyboard(snap);
  EXPECT_EQ(snap.keys[dik::Space], 0x80);
  EXPECT_EQ(snap.keys[dik::Escape], 0);
}

TEST_F(Input, NothingIsReadWhileTheApplicationIsInactive) {
  INP_Init(0, kWindow);
  in::mouseMotion(9, 9);
  appActive = 0;
  INP_ReadMouse();
  ControlState s{};
  s.bits = 0x1234;
  INP_ReadJoystick(0, s);
  EXPECT_EQ(s.bits, 0x1234u);
  appActive = 1;
  INP_ReadMouse();
  EXPECT_EQ(mouseDx.load(), 9);
}

struct MotionCase {
  std::vector<int32_t> dx;  // dy moves the other way
  int8_t expectedDx, expectedDy;
};

class MouseMotion : public Input, public ::testing::WithParamInterface<MotionCase> {};

// The sum of a sample's motion, clamped to a signed byte, never its low byte.
TEST_P(MouseMotion, IsTheClampedSum) {
  INP_Init(0, kWindow);
  for (int32_t d : GetParam().dx) in::mouseMotion(d, -d);
  INP_ReadMouse();
  EXPECT_EQ(mouseDx.load(), GetParam().expectedDx);
  EXPECT_EQ(mouseDy.load(), GetParam().expectedDy);
  INP_ReadMouse();
  EXPECT_EQ(mouseDx.load(), 0) << "no motion in the next sample";
}

INSTANTIATE_TEST_SUITE_P(Samples, MouseMotion,
                         ::testing::Values(MotionCase{{}, 0, 0}, MotionCase{{5, 7}, 12, -12},
                                           MotionCase{{100, 100}, 127, -128}, MotionCase{{200}, 127, -128},
                                           MotionCase{{-300}, -128, 127}, MotionCase{{120, -130}, -10, 10}));

TEST_F(Input, MouseButtonsKeepTheirValueBetweenReads) {
  INP_Init(0, kWindow);
  in::mouseButtons(0x1);
  INP_ReadMouse();
  EXPECT_EQ(mouseButtons.load(), 0x1);
  INP_ReadMouse();
  EXPECT_EQ(mouseButtons.load(), 0x1);
  in::mouseButtons(0x2);
  INP_ReadMouse();
  EXPECT_EQ(mouseButtons.load(), 0x2);
}

struct SetupFailure {
  in::Kind kind;
  in::Call call;
  const char* message;
};

class SetupFailures : public Input, public ::testing::WithParamInterface<SetupFailure> {};

TEST_P(SetupFailures, AreFatalWithTheStepsText) {
  in::addTestJoystick("Pad", {0, 2, 2, 0});
  in::failNext(GetParam().kind, GetParam().call, in::DIERR_GENERIC);
  try {
    INP_Init(0, kWindow);
    FAIL() << "the set-up went on";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(trap.boxText(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SetupFailures,
    ::testing::Values(
        SetupFailure{in::Kind::Mouse, in::Call::CreateInterface,
                     "Failed to initialise the mouse (Step 1) 80004005 16389"},
        SetupFailure{in::Kind::Mouse, in::Call::Create,
                     "Failed to initialise the mouse (Step 2) 80004005 16389"},
        SetupFailure{in::Kind::Mouse, in::Call::SetDataFormat,
                     "Failed to initialise the mouse (Step 3) 80004005 16389"},
        SetupFailure{in::Kind::Mouse, in::Call::SetCooperativeLevel,
                     "Failed to initialise the mouse (Step 4) 80004005 16389"},
        SetupFailure{in::Kind::Mouse, in::Call::SetBufferSize,
                     "Failed to initialise the mouse (Step 5) 80004005 16389"},
        SetupFailure{in::Kind::Mouse, in::Call::Acquire,
                     "Failed to initialise the mouse (Step 6) 80004005 16389"},
        SetupFailure{in::Kind::Keyboard, in::Call::Create,
                     "Failed to initialise the keyboard (Step 1) 80004005 16389"},
        SetupFailure{in::Kind::Keyboard, in::Call::SetDataFormat,
                     "Failed to initialise the keyboard (Step 2) 80004005 16389"},
        SetupFailure{in::Kind::Keyboard, in::Call::SetCooperativeLevel,
                     "Failed to initialise the keyboard (Step 3) 80004005 16389"},
        SetupFailure{in::Kind::Keyboard, in::Call::SetBufferSize,
                     "Failed to initialise the keyboard (Step 4) 80004005 16389"},
        SetupFailure{in::Kind::Keyboard, in::Call::Acquire,
                     "Failed to initialise the keyboard (Step 5) 80004005 16389"},
        SetupFailure{in::Kind::Joystick, in::Call::Enumerate,
                     "Direct Input failed to enumerate any joysticks"},
        SetupFailure{in::Kind::Joystick, in::Call::QueryDevice2,
                     "QueryInterface failed 80004005 16389"},
        SetupFailure{in::Kind::Joystick, in::Call::SetDataFormat,
                     "SetDataFormat failed on joystick 0 {80004005 16389}"},
        SetupFailure{in::Kind::Joystick, in::Call::SetCooperativeLevel,
                     "SetCooperativeLevel failed on joystick 0 {80004005 16389}"},
        SetupFailure{in::Kind::Joystick, in::Call::Acquire,
                     "Acquire failed on joystick 0 {80004005 16389}"},
        SetupFailure{in::Kind::Joystick, in::Call::GetCapabilities,
                     "GetCapabilities failed on joystick 0 {80004005 16389}"}));

TEST_F(Input, AJoystickThatCannotBeCreatedIsSkipped) {
  in::addTestJoystick("Broken", {0, 2, 2, 0});
  in::addTestJoystick("Pad", {0, 2, 2, 0});
  in::failNext(in::Kind::Joystick, in::Call::Create);
  INP_Init(0, kWindow);
  EXPECT_EQ(joystickCount, 1u);
}

TEST_F(Input, ReleaseFreesEveryDeviceOnceAndOnlyAfterAStart) {
  INP_Release();
  EXPECT_FALSE(log.contains("DirectInput Released")) << "nothing to release before the start";
  in::addTestJoystick("Pad", {0, 2, 2, 0});
  INP_Init(0, kWindow);
  INP_Release();
  INP_Release();
  EXPECT_EQ(log.find("DirectInput Released", log.find("DirectInput Released") + 1), -1);
  EXPECT_EQ(joysticks[0].device, nullptr);
}

// ---- Key scan ----

TEST_F(Input, NewKeysAreFreshPressesInCodeOrder) {
  lastKeyCode = 0x77;
  scan({});
  EXPECT_EQ(lastKeyCode, 0x77) << "not cleared by a scan without presses";
  scan({dik::Return, 0x1E, 0x1F});
  ASSERT_EQ(currentKeys.newKeyCount, 3u);
  EXPECT_EQ(currentKeys.newKeys[0], 0x1C);
  EXPECT_EQ(currentKeys.newKeys[1], 0x1E);
  EXPECT_EQ(currentKeys.newKeys[2], 0x1F);
  EXPECT_EQ(lastKeyCode, 0x1C);
  EXPECT_EQ(lastKeyAscii, 0) << "Return has no character";
  EXPECT_EQ(KeyState[0x1E], 1);
  KeyState[0x1E] |= 0x80;  // a consumer handled it
  scan({dik::Return, 0x1E, 0x1F});
  EXPECT_EQ(currentKeys.newKeyCount, 0u);
  EXPECT_EQ(KeyState[0x1E], 0x81) << "handled stays set while held";
  scan({0x1F});
  EXPECT_EQ(KeyState[0x1E], 0) << "release clears the handled bit";
}

TEST_F(Input, AtMostThirtyTwoNewKeysATick) {
  uint8_t raw[256];
  std::fill(std::begin(raw), std::end(raw), 0x80);
  INP_ScanKeys(KeyState, raw, currentKeys);
  EXPECT_EQ(currentKeys.newKeyCount, 32u);
  EXPECT_EQ(currentKeys.newKeys[31], 31);
}

TEST_F(Input, AnArmedRepeatGivesTheKeyAgainEveryFiveTicks) {
  std::vector<int> ticksWithKey;
  for (int tick = 0; tick < 16; ++tick) {
    scan({0x1E});
    for (uint32_t i = 0; i < currentKeys.newKeyCount; ++i) {
      if (currentKeys.newKeys[i] != 0x1E) continue;
      ticksWithKey.push_back(tick);
      keyRepeat[0x1E] = 5;  // the consumer re-arms each time it handles the key
    }
  }
  EXPECT_EQ(ticksWithKey, (std::vector<int>{0, 5, 10, 15}));
  scan({});
  EXPECT_EQ(currentKeys.newKeyCount, 0u);
}

// A repeat armed before a release does not carry over into the next press.
TEST_F(Input, AFreshPressClearsTheKeysRepeat) {
  scan({0x1E});
  keyRepeat[0x1E] = 3;
  scan({});
  EXPECT_EQ(keyRepeat[0x1E], 3) << "a release leaves the repeat alone";
  scan({0x1E});
  EXPECT_EQ(currentKeys.newKeyCount, 1u);
  EXPECT_EQ(keyRepeat[0x1E], 0);
  int repeats = 0;
  for (int tick = 0; tick < 6; ++tick) {
    scan({0x1E});
    repeats += static_cast<int>(currentKeys.newKeyCount);
  }
  EXPECT_EQ(repeats, 0) << "held without being armed again";
}

TEST_F(Input, WithoutRearmingAKeyRepeatsOnce) {
  scan({0x1E});
  keyRepeat[0x1E] = 2;
  int seen = 0;
  for (int tick = 0; tick < 10; ++tick) {
    scan({0x1E});
    seen += static_cast<int>(currentKeys.newKeyCount);
  }
  EXPECT_EQ(seen, 1);
}

// ---- Characters ----

struct CharCase {
  uint8_t code;
  uint8_t plain, shifted;
};

class KeyCharacters : public Input, public ::testing::WithParamInterface<CharCase> {};

TEST_P(KeyCharacters, FollowTheUkKeyboard) {
  scan({});
  EXPECT_EQ(INP_KeyToAscii(GetParam().code), GetParam().plain);
  scan({dik::LShift});
  EXPECT_EQ(INP_KeyToAscii(GetParam().code), GetParam().shifted);
  KeyState[dik::LShift] |= 0x80;  // handled by someone: still held
  EXPECT_EQ(INP_KeyToAscii(GetParam().code), GetParam().shifted);
  scan({dik::RShift});
  EXPECT_EQ(INP_KeyToAscii(GetParam().code), GetParam().shifted);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyCharacters,
    ::testing::Values(CharCase{0x02, '1', '!'}, CharCase{0x03, '2', '"'}, CharCase{0x04, '3', 0xA3},
                      CharCase{0x0B, '0', ')'}, CharCase{0x0C, '-', '_'}, CharCase{0x0D, '=', '+'},
                      CharCase{0x10, 'q', 'Q'}, CharCase{0x1A, '[', '{'}, CharCase{0x1B, ']', '}'},
                      CharCase{0x1E, 'a', 'A'}, CharCase{0x27, ';', ':'}, CharCase{0x28, '\'', '@'},
                      CharCase{0x2B, '#', '~'}, CharCase{0x2C, 'z', 'Z'}, CharCase{0x32, 'm', 'M'},
                      CharCase{0x33, ',', '<'}, CharCase{0x34, '.', '>'}, CharCase{0x35, '/', '?'},
                      CharCase{0x37, '*', '*'}, CharCase{0x39, ' ', ' '}, CharCase{0x47, '7', '7'},
                      CharCase{0x4A, '-', '-'}, CharCase{0x4E, '+', '+'}, CharCase{0x52, '0', '0'},
                      CharCase{0x53, '.', '.'}, CharCase{0x56, '\\', '\\'}, CharCase{0xB3, ',', ','},
                      CharCase{0xB5, '/', '/'}, CharCase{0x1C, 0, 0}, CharCase{0x29, 0, 0},
                      CharCase{0xC8, 0, 0}));

TEST(KeyTable, EveryCharacterKeyHasAnSdlScancode) {
  for (int code = 0; code < 256; ++code) {
    if (keyAsciiTable[code] == 0) continue;
    bool found = false;
    for (int sc = 0; sc < 512 && !found; ++sc) found = in::keyCodeFromScancode(sc) == code;
    EXPECT_TRUE(found) << "key code " << code;
  }
}

TEST_F(Input, TheFirstPressSetsTheLastKeyAndItsUnshiftedCharacter) {
  scan({dik::LShift, 0x1E});
  EXPECT_EQ(lastKeyCode, 0x1E) << "codes are scanned in order";
  EXPECT_EQ(lastKeyAscii, 'a');
  scan({dik::LShift, 0x1E, 0x10});
  EXPECT_EQ(lastKeyCode, 0x10);
  EXPECT_EQ(lastKeyAscii, 'q');
}

// ---- Rings and latches across ticks ----

class RingTicks : public Input {
 protected:
  void SetUp() override {
    Input::SetUp();
    INP_Init(0, kWindow);
    inputBuffering = 1;
    timerBusy.store(0);  // the samples below are called directly, never from a running timer
    oldHook = Loop_SetTickHook(recordTick);
    states.clear();
  }
  void TearDown() override {
    Loop_SetTickHook(oldHook);
    inputBuffering = 0;
    Input::TearDown();
  }
  // One timer sample, then the tick pump.
  void tick() {
    Upd_TimerTick(0, 0, 0, 0, 0);
    Upd_PumpTicks();
  }
  static void recordTick() { states.push_back(ControlStates[0]); }
  TickHookFn oldHook = nullptr;
  static inline std::vector<ControlState> states;
};

TEST_F(RingTicks, ALatchedPressIsSeenOncePerPress) {
  const uint32_t button = buttonBit(3);  // Space through the emulation
  in::keyEvent(dik::Space, true);
  tick();  // this tick scans the press; the emulation sees it from the next sample
  tick();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].bits & button, 0u);
  EXPECT_EQ(states[1].bits & button, button);
  EXPECT_EQ(states[1].latchedBits & button, button);
  ControlStates[0].latchedBits &= ~button;  // a consumer takes the press
  tick();
  EXPECT_EQ(states[2].latchedBits & button, 0u) << "held: not latched again";
  in::keyEvent(dik::Space, false);
  tick();
  tick();
  EXPECT_EQ(states[4].bits & button, 0u);
  EXPECT_EQ(states[4].latchedBits & button, 0u);
  in::keyEvent(dik::Space, true);
  tick();
  tick();
  EXPECT_EQ(states[6].latchedBits & button, button) << "pressed anew: latched again";
  EXPECT_EQ(states[6].prevBits & button, 0u);
}

TEST_F(RingTicks, MouseButtonsLatchAndTheMouseTravelsWithSlotZero) {
  in::mouseMotion(-7, 2);
  in::mouseButtons(0x1);
  tick();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].mouseDx, -7);
  EXPECT_EQ(states[0].mouseDy, 2);
  EXPECT_EQ(states[0].latchedMouse, 0x1);
  ControlStates[0].latchedMouse = 0;
  tick();
  EXPECT_EQ(states[1].latchedMouse, 0);
  EXPECT_EQ(states[1].prevMouse, 0x1);
  EXPECT_EQ(states[1].mouseDx, 0);
}

}  // namespace

// ---- The whole program ----

// racer --headless --script FILE --ticks N: the game takes its keys and mouse from the script.
TEST(ScriptedProgram, TakesItsKeysFromTheScript) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("corvanta_program_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  writeDataSet(dir);
  const std::string script = (dir / "keys.txt").string();
  std::ofstream(script) << "3 down Up\n4 mouse 0 0 2\n20 down Left Alt\n";
  plat::shutdown();
  in::resetAll();
  consoleOpen = 0;  // as a program starts, whatever an earlier test left
  const std::string dataArg = dir.string();
  const char* argv[] = {"racer",  "--headless", "--script", script.c_str(),
                        "--ticks", "30",         "--data",   dataArg.c_str()};
  plat::Options opts;
  ASSERT_EQ(plat::parseOptions(8, const_cast<char**>(argv), opts), plat::kOptionsGoOn);
  ASSERT_TRUE(plat::init(opts));  // loads the script
  SYS_BeginLife();
  ExitTrap trap;
  int code = -99;
  try {
    code = WinMain(1, 0, "", 0);
  } catch (const ProcessExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(KeyState[dik::Up] & 0x7F, 1);
  EXPECT_EQ(KeyState[dik::LAlt] & 0x7F, 1);
  EXPECT_EQ(ControlStates[0].bits & (kBitUp | buttonBit(2)), kBitUp | buttonBit(2));
  EXPECT_EQ(ControlStates[0].axes[1], 0);
  EXPECT_EQ(ControlStates[0].mouseButtons, 0x2);
  endProgram();
  in::resetAll();
  std::filesystem::remove_all(dir);
}

// The timer thread samples the devices while the main thread scans keys and feeds events;
// under ThreadSanitizer this shows the shared state is published safely.
TEST_F(RingTicks, RealTimeSamplingSharesNothingUnsafely) {
  plat::timer::setVirtual(false);
  Int_Init(Upd_TimerTick, 500);  // a 2 ms period keeps the test short
  uint64_t seen = plat::timer::periodsDelivered();
  for (int frame = 0; states.size() < 40 && frame < 2000; ++frame) {
    in::keyEvent(dik::Up, frame % 2 == 0);
    in::mouseMotion(1, -1);
    Upd_PumpTicks();
    plat::timer::waitForPeriodAfter(seen, 50);
    seen = plat::timer::periodsDelivered();
  }
  Int_Remove();
  EXPECT_GE(states.size(), 40u);
}
