/*
 * Opens the DirectInput keyboard, mouse and joysticks and turns their raw states into control
 * samples, key presses and characters. INP_Init brings the devices up in a fixed order and
 * INP_Release lets them go. INP_ReadMouse leaves motion and buttons in atomics, and
 * INP_ReadJoystick folds these into joystick 0 together with the keys INP_ScanKeys last published.
 * INP_BufferJoysticks stores such samples in ControlRing and then moves inputWriteIndex, while
 * INP_ReadJoysticks fills DirectControls without the ring; both do nothing until inputBuffering is
 * set.
 */
#include "core/input.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "console/console.h"
#include "core/errors.h"
#include "core/shell.h"

namespace di = plat::input;

ControlState ControlStates[kControlSlots];
ControlState ControlRing[kControlSlots][kRingSize];
ControlState DirectControls[kControlSlots];
// The joystick index that feeds each slot; a negative entry means the slot is not sampled.
int16_t ControllerMap[kControlSlots];
KeySnapshot KeyRing[kRingSize];
KeySnapshot currentKeys;
uint8_t KeyState[256];
// Scans left until a held key is reported again, 0 for no repeat. INP_ScanKeys clears the entry on
// a new press, so a repeat has to be set after that scan.
uint8_t keyRepeat[256];
uint8_t lastKeyCode = 0, lastKeyAscii = 0;
std::atomic<int8_t> mouseDx{0}, mouseDy{0};
std::atomic<uint8_t> mouseButtons{0};
JoystickRecord joysticks[kMaxJoysticks];
uint32_t joystickCount = 0;

// The ring entry to be filled next. Equal indices mean an empty ring, so it can hold at most 255
// unread samples.
std::atomic<uint32_t> inputWriteIndex{0};
std::atomic<uint32_t> inputReadIndex{0};
std::atomic<uint8_t> inputBuffering{0};

namespace {

// Stores the characters at consecutive key codes and leaves out the terminator. The table is built
// at compile time, so a string running past its end would not compile.
constexpr void putChars(std::array<uint8_t, 512>& t, int first, const char* chars) {
  for (int i = 0; chars[i] != 0; ++i) t[first + i] = static_cast<uint8_t>(chars[i]);
}

// The index is the key code, plus 256 with Shift: 'a' is at 0x1E and 'A' at 256 + 0x1E = 286.
// Codes not named here stay 0, no character.
constexpr std::array<uint8_t, 512> buildAsciiTable() {
  std::array<uint8_t, 512> t{};
  // The keys that give the same character with and without Shift.
  for (int shift : {0, 256}) {
    putChars(t, shift + 0x37, "*");
    putChars(t, shift + 0x39, " ");
    // The keypad codes run on without a gap, 0x47 for '7' to 0x53 for '.', so one string covers
    // all 13 keys.
    putChars(t, shift + 0x47, "789-456+1230.");
    putChars(t, shift + 0x56, "\\");
    putChars(t, shift + 0xB3, ",");
    putChars(t, shift + 0xB5, "/");
  }
  putChars(t, 0x02, "1234567890-=");
  putChars(t, 0x10, "qwertyuiop[]");
  putChars(t, 0x1E, "asdfghjkl;'");
  putChars(t, 0x2B, "#zxcvbnm,./");
  // The pound sign is the single byte 0xA3. The '$' after it ends the hex escape; a hex digit
  // there would be taken into it.
  putChars(t, 256 + 0x02, "!\"\xA3$%^&*()_+");
  putChars(t, 256 + 0x10, "QWERTYUIOP{}");
  putChars(t, 256 + 0x1E, "ASDFGHJKL:@");
  putChars(t, 256 + 0x2B, "~ZXCVBNM<>?");
  return t;
}

di::Device* keyboardDevice = nullptr;
di::Device* mouseDevice = nullptr;
// Set as soon as the DirectInput object exists, so INP_Release knows whether there is one to
// release.
bool directInputReady = false;

// The keys of the joystick-0 emulation as the last key scan left them, for the timer thread.
// Kept: the emulation sees the key state of the last scanned tick, one sample behind the keys.
constexpr uint8_t kEmulatedKeys[] = {dik::Up, dik::Down, dik::Left, dik::Right, dik::LAlt, dik::Space};
// Bit i stands for kEmulatedKeys[i]: Up and Space held give 0x01 | 0x20 = 0x21. One atomic byte
// lets the timer thread see all six keys from the same scan.
std::atomic<uint8_t> emulatedKeysDown{0};

// Looks the bit up by key code; a code outside the list counts as not pressed.
bool emulatedDown(uint8_t keys, uint8_t code) {
  for (size_t i = 0; i < std::size(kEmulatedKeys); ++i)
    if (kEmulatedKeys[i] == code) return (keys >> i) & 1;
  return false;
}

// The set is gathered in a local and stored once, so a reader never sees it half built.
void publishEmulatedKeys(const uint8_t* keyState) {
  uint8_t keys = 0;
  for (size_t i = 0; i < std::size(kEmulatedKeys); ++i)
    if (keyState[kEmulatedKeys[i]] & 0x7F) keys = static_cast<uint8_t>(keys | 1u << i);
  emulatedKeysDown.store(keys);
}

// The formats take the whole result in hex and then its low 16 bits, the code part of an HRESULT:
// 0x80070005 prints as "80070005 5".
[[noreturn]] void stepFailed(const char* format, uint32_t r) {
  SYS_FatalError(format, r, static_cast<int>(r & 0xFFFF));
}

// One device set-up step: a failure is fatal with the step's text.
void check(uint32_t r, const char* format) {
  if (di::failed(r)) stepFailed(format, r);
}

// The joystick form passes the joystick number first, so its formats need the order %d, %x, %d.
void check(uint32_t r, const char* format, int joystick) {
  if (di::failed(r)) SYS_FatalError(format, joystick, r, static_cast<int>(r & 0xFFFF));
}

// Format, cooperative level and buffer size come before acquire, because DirectInput refuses to
// change them on an acquired device. The steps count from 2, as creating DirectInput in INP_Init
// is step 1.
void setUpMouse(uintptr_t window) {
  check(di::createDevice(di::Kind::Mouse, mouseDevice), "Failed to initialise the mouse (Step 2) %x %d");
  check(mouseDevice->setDataFormat(), "Failed to initialise the mouse (Step 3) %x %d");
  // Foreground access is lost when the window goes to the background, which is why the reads go
  // through readWithReacquire.
  check(mouseDevice->setCooperativeLevel(window, di::kNonExclusive | di::kForeground),
        "Failed to initialise the mouse (Step 4) %x %d");
  // Room for 16 events, the size of the array INP_ReadMouse drains them into.
  check(mouseDevice->setBufferSize(16), "Failed to initialise the mouse (Step 5) %x %d");
  check(mouseDevice->acquire(), "Failed to initialise the mouse (Step 6) %x %d");
}

void setUpKeyboard(uintptr_t window) {
  check(di::createDevice(di::Kind::Keyboard, keyboardDevice),
        "Failed to initialise the keyboard (Step 1) %x %d");
  check(keyboardDevice->setDataFormat(), "Failed to initialise the keyboard (Step 2) %x %d");
  check(keyboardDevice->setCooperativeLevel(window, di::kNonExclusive | di::kForeground),
        "Failed to initialise the keyboard (Step 3) %x %d");
  check(keyboardDevice->setBufferSize(1024), "Failed to initialise the keyboard (Step 4) %x %d");
  check(keyboardDevice->acquire(), "Failed to initialise the keyboard (Step 5) %x %d");
}

// Takes a count the device reports, clamped to what the game handles.
uint32_t clampCount(uint32_t count, uint32_t most, const char* what, int joystick) {
  if (count <= most) return count;
  LOG_Printf("--<< Joystick %d suports more %s than we do >>--", joystick, what);
  return most;
}

// Needs the device pointer that the enumeration stored in the record, and mainWindow already set,
// since it does not use the window handed to INP_Init.
void setUpJoystick(int j) {
  JoystickRecord& rec = joysticks[j];
  check(rec.device->setDataFormat(), "SetDataFormat failed on joystick %d {%x %d}", j);
  check(rec.device->setCooperativeLevel(mainWindow, di::kExclusive | di::kForeground),
        "SetCooperativeLevel failed on joystick %d {%x %d}", j);
  check(rec.device->acquire(), "Acquire failed on joystick %d {%x %d}", j);
  check(rec.device->getCapabilities(rec.caps), "GetCapabilities failed on joystick %d {%x %d}", j);
  // The limits follow ControlState: six axis bytes, and sixteen button bits from bit 16 up.
  rec.axes = clampCount(rec.caps.axes, 6, "axes", j);
  rec.buttons = clampCount(rec.caps.buttons, 16, "buttons", j);
  rec.hats = clampCount(rec.caps.povs, 1, "hats", j);
  rec.polled = (rec.caps.flags & di::kCapsPolled) ? 1 : 0;
  rec.forceFeedback = (rec.caps.flags & di::kCapsForceFeedback) ? 1 : 0;
  // One bit for each axis, so 4 axes give 0xF.
  rec.axisMask = (1u << rec.axes) - 1;
  LOG_Printf("Joy %d Info", j);
  LOG_Printf("NAxes %d NButtons %d NHats %d Force Feedback %d", int(rec.axes), int(rec.buttons),
             int(rec.hats), int(rec.forceFeedback));
}

// A read that re-acquires the device once when it lost its input.
template <typename Read>
uint32_t readWithReacquire(di::Device* device, Read read) {
  // If acquiring fails too, the first error is returned; otherwise the result of the second read
  // stands, good or bad.
  uint32_t r = read();
  if (di::failed(r) && !di::failed(device->acquire())) r = read();
  return r;
}

// The hat angle is in hundredths of a degree clockwise from up, so 4500 is one of eight
// directions: 9000 / 4500 = 2, right. A centred hat reports 0xFFFFFFFF, which lands far above 7
// and gives no bits.
uint8_t hatBits(uint32_t pov) {
  static constexpr uint8_t kDirections[8] = {kHatUp,   kHatUp | kHatRight,   kHatRight, kHatDown | kHatRight,
                                             kHatDown, kHatDown | kHatLeft, kHatLeft,  kHatUp | kHatLeft};
  const uint32_t direction = pov / 4500;
  return direction < 8 ? kDirections[direction] : 0;
}

// Fills the sample from a joystick's state (axes, the digital bits from the first two axes,
// buttons and hat).
void takeJoystickState(const JoystickRecord& rec, const di::JoystickState& js, ControlState& state) {
  // Keeps the high byte of a 16-bit axis, so 0x8000 becomes 0x80. Absent axes keep the centre
  // value set by INP_ReadJoystick and so give no direction below.
  for (int a = 0; a < 6; ++a)
    if (rec.axisMask & (1u << a)) state.axes[a] = static_cast<uint8_t>((js.axes[a] >> 8) & 0xFF);
  // Values from 0x70 to 0x90 are the dead zone and set no direction bit.
  if (state.axes[0] > 0x90) state.bits |= kBitRight;
  if (state.axes[0] < 0x70) state.bits |= kBitLeft;
  if (state.axes[1] > 0x90) state.bits |= kBitDown;
  if (state.axes[1] < 0x70) state.bits |= kBitUp;
  // Bit 7 marks a pressed button; button 3 sets bit 19 of the sample.
  for (uint32_t b = 0; b < rec.buttons; ++b)
    if (js.buttons[b] & 0x80) state.bits |= buttonBit(int(b));
  if (rec.hats > 0) state.bits |= hatBits(js.pov[0]);
}

// Joystick 0 also carries the mouse and, while the console is closed, the arrow keys, Left Alt
// and Space.
void addMouseAndKeys(ControlState& state) {
  state.mouseDx = mouseDx.load();
  state.mouseDy = mouseDy.load();
  state.mouseButtons = mouseButtons.load();
  // The mouse has been copied by now, so an open console holds back only the emulated keys.
  if (consoleOpen.load()) return;
  const uint8_t keys = emulatedKeysDown.load();
  // Up wins over Down, and Left over Right below. The axis value is replaced, while the bits are
  // added to those the stick has set.
  if (emulatedDown(keys, dik::Up)) {
    state.axes[1] = 0;
    state.bits |= kBitUp;
  } else if (emulatedDown(keys, dik::Down)) {
    state.axes[1] = 0xFF;
    state.bits |= kBitDown;
  }
  if (emulatedDown(keys, dik::Left)) {
    state.axes[0] = 0;
    state.bits |= kBitLeft;
  } else if (emulatedDown(keys, dik::Right)) {
    state.axes[0] = 0xFF;
    state.bits |= kBitRight;
  }
  if (emulatedDown(keys, dik::LAlt)) state.bits |= buttonBit(2);
  if (emulatedDown(keys, dik::Space)) state.bits |= buttonBit(3);
}

}  // namespace

// The extern declaration in the header gives this constant external linkage, which a constexpr
// variable would otherwise not have.
constexpr std::array<uint8_t, 512> keyAsciiTable = buildAsciiTable();

// The previous and latched fields of dst are left alone, so a slot keeps its press history when a
// new sample is copied in.
void INP_CopyRecord(ControlState& dst, const ControlState& src) {
  dst.bits = src.bits;
  std::memcpy(dst.axes, src.axes, sizeof dst.axes);
  dst.mouseDx = src.mouseDx;
  dst.mouseDy = src.mouseDy;
  dst.mouseButtons = src.mouseButtons;
  dst.noDevice = src.noDevice;
}

namespace {
// Shifting gives the same byte order on every host: 0x12345678 is written as 78 56 34 12.
void putU32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

// Written field by field at fixed offsets, so the padding of the struct cannot affect the format.
// INP_UnpackRecord must use the same offsets.
void INP_PackRecord(const ControlState& s, uint8_t out[kControlRecordBytes]) {
  putU32(out, s.bits);
  std::memcpy(out + 4, s.axes, 6);
  out[10] = static_cast<uint8_t>(s.mouseDx);
  out[11] = static_cast<uint8_t>(s.mouseDy);
  out[12] = s.mouseButtons;
  out[13] = s.noDevice;
}

void INP_UnpackRecord(const uint8_t in[kControlRecordBytes], ControlState& s) {
  // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  s.bits = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
  std::memcpy(s.axes, in + 4, 6);
  // The cast brings the sign back: a motion of -1 is packed as 0xFF and read as -1 again.
  s.mouseDx = static_cast<int8_t>(in[10]);
  s.mouseDy = static_cast<int8_t>(in[11]);
  s.mouseButtons = in[12];
  s.noDevice = in[13];
}

// The record takes bytes 0 to 13, so the rest starts at 14. The latched mouse byte comes before
// the previous one.
void INP_PackState(const ControlState& s, uint8_t out[kControlStateBytes]) {
  INP_PackRecord(s, out);
  putU32(out + 14, s.prevBits);
  putU32(out + 18, s.latchedBits);
  out[22] = s.latchedMouse;
  out[23] = s.prevMouse;
}

void INP_Init(uintptr_t, uintptr_t window) {
  check(di::directInputCreate(di::kDirectInputVersion), "Failed to initialise the mouse (Step 1) %x %d");
  directInputReady = true;
  setUpMouse(window);
  setUpKeyboard(window);
  std::memset(KeyState, 0, sizeof KeyState);
  std::memset(keyRepeat, 0, sizeof keyRepeat);
  joystickCount = 0;
  // Clearing the records drops their device pointers without releasing them, so INP_Release has to
  // come before a second INP_Init.
  for (JoystickRecord& rec : joysticks) rec = JoystickRecord{};
  LOG_Printf("DIRECTINPUT is searching for joysticks");
  if (di::failed(di::enumJoysticks(INP_JoystickEnumCallback, nullptr)))
    SYS_FatalError("Direct Input failed to enumerate any joysticks");
  LOG_Printf("DIRECTINPUT has found %d joysticks", int(joystickCount));
  for (uint32_t j = 0; j < joystickCount; ++j) setUpJoystick(int(j));
  LOG_Printf("DirectInput Acquired");
}

// True goes on with the enumeration and false ends it. A joystick that cannot be created is passed
// over without using up a record, so the filled records stay contiguous from 0.
bool INP_JoystickEnumCallback(int joystick, const char*, void*) {
  if (joystickCount >= kMaxJoysticks) return false;
  di::Device* first = nullptr;
  if (di::failed(di::createJoystick(joystick, first))) return true;
  const uint32_t r = first->queryDevice2(joysticks[joystickCount].device);
  if (di::failed(r)) stepFailed("QueryInterface failed %x %d", r);
  // The first interface served only to obtain the one kept in the record.
  first->release();
  return ++joystickCount < kMaxJoysticks;
}

bool INP_EffectInfoCallback(const plat::input::EffectInfo* info, void* context) {
  auto* rec = static_cast<JoystickRecord*>(context);
  // Testing for room before the store keeps the index inside effects; a null info is skipped and
  // the enumeration goes on.
  if (!rec || rec->effectCount >= kMaxEffects) return false;
  if (info) rec->effects[rec->effectCount++] = *info;
  return rec->effectCount < kMaxEffects;
}

// Can follow a partial set-up or an earlier release, since null devices are skipped and each
// pointer is cleared. The devices go before the DirectInput object that made them.
void INP_Release() {
  auto release = [](di::Device*& d) {
    if (d) d->release();
    d = nullptr;
  };
  release(keyboardDevice);
  release(mouseDevice);
  for (JoystickRecord& rec : joysticks) release(rec.device);
  joystickCount = 0;
  if (!directInputReady) return;
  di::releaseDirectInput();
  directInputReady = false;
  LOG_Printf("DirectInput Released");
}

// Buffering goes off before the indices and rings are cleared and stays off, so sampling starts
// only when a caller sets it again.
void INP_InitBuffers() {
  inputBuffering = 0;
  inputWriteIndex = 0;
  inputReadIndex = 0;
  std::memset(ControlRing, 0, sizeof ControlRing);
  std::memset(KeyRing, 0, sizeof KeyRing);
  mouseDx = 0;
  mouseDy = 0;
  mouseButtons = 0;
  // Slots 0 to 2 take joysticks 0 to 2; the others start unmapped.
  for (int s = 0; s < kControlSlots; ++s) ControllerMap[s] = s < 3 ? static_cast<int16_t>(s) : -1;
}

// Unread samples are dropped by making the indices equal; the ring entries themselves are not
// cleared.
void INP_ResetRing() {
  inputWriteIndex = 0;
  inputReadIndex = 0;
  inputBuffering = 0;
}

// Fills only the raw key bytes; the new-key list is made later by INP_ScanKeys. A failed read is
// not reported to the caller.
void INP_ReadKeyboard(KeySnapshot& snapshot) {
  if (appActive.load() == 0 || !keyboardDevice) return;
  readWithReacquire(keyboardDevice, [&] { return keyboardDevice->getKeyboardState(snapshot.keys); });
}

void INP_ReadMouse() {
  if (appActive.load() == 0 || !mouseDevice) return;
  // Motion is relative, so it is zeroed first: a failed read then means no movement, while the
  // buttons keep their last state.
  mouseDx = 0;
  mouseDy = 0;
  di::DeviceEvent events[16];
  uint32_t count = 0;
  const uint32_t r = readWithReacquire(mouseDevice, [&] {
    // The count goes in as room and comes out as events read, so it is set again for the second
    // try.
    count = std::size(events);
    return mouseDevice->getMouseData(events, count);
  });
  if (di::failed(r)) return;
  // Mended: the motion of one sample is the sum of its events, clamped to a signed byte; taking
  // the low byte of the last event lost motion and could flip its direction.
  int64_t dx = 0, dy = 0;
  // Events tell only of changes, so a button held down without a new event must keep its earlier
  // bit.
  uint8_t buttons = mouseButtons.load();
  for (uint32_t i = 0; i < count; ++i) {
    const di::DeviceEvent& e = events[i];
    // The data word is unsigned; 0xFFFFFFFE is a motion of -2.
    const int32_t motion = static_cast<int32_t>(e.data);
    if (e.offset == di::kMouseX) dx += motion;
    if (e.offset == di::kMouseY) dy += motion;
    for (uint32_t b = 0; b < 2; ++b)
      if (e.offset == di::kMouseButton0 + b)
        buttons = static_cast<uint8_t>((e.data & 0x80) ? buttons | (1u << b) : buttons & ~(1u << b));
  }
  // Two events of 100 and 60 add up to 160 and are stored as 127.
  mouseDx = static_cast<int8_t>(std::clamp<int64_t>(dx, -128, 127));
  mouseDy = static_cast<int8_t>(std::clamp<int64_t>(dy, -128, 127));
  mouseButtons = buttons;
}

void INP_ReadJoystick(int joystick, ControlState& state) {
  if (appActive.load() == 0) return;
  // The sample is made neutral before the device is asked, so a failed read leaves centred axes
  // and no buttons.
  std::memset(state.axes, kAxisCentre, sizeof state.axes);
  state.mouseDx = state.mouseDy = 0;
  state.mouseButtons = 0;
  state.bits = 0;
  // An index outside the array is treated like a joystick that is not there.
  const bool known = joystick >= 0 && joystick < kMaxJoysticks;
  di::Device* device = known ? joysticks[joystick].device : nullptr;
  if (!device) {
    state.noDevice = 1;
  } else {
    // Such devices bring their state up to date only when polled.
    if (joysticks[joystick].polled) device->poll();
    di::JoystickState js;
    if (di::failed(readWithReacquire(device, [&] { return device->getJoystickState(js); }))) return;
    takeJoystickState(joysticks[joystick], js, state);
  }
  // Also reached without a device, so mouse and keyboard alone can drive joystick 0.
  if (joystick == 0) addMouseAndKeys(state);
}

// The read leaves the previous and latched fields alone, and the latch step then compares the new
// bits with them.
void INP_ReadJoystickLatched(int joystick, ControlState& state) {
  INP_ReadJoystick(joystick, state);
  INP_LatchButtons(state);
}

void INP_ReadJoysticks() {
  if (!inputBuffering.load()) return;
  for (int s = 0; s < kControlSlots; ++s)
    if (ControllerMap[s] >= 0) INP_ReadJoystick(ControllerMap[s], DirectControls[s]);
}

void INP_BufferJoysticks() {
  if (!inputBuffering.load() || appActive.load() == 0) return;
  // Relaxed is enough, because only this thread moves the write index.
  const uint32_t w = inputWriteIndex.load(std::memory_order_relaxed);
  // Entry w is not yet published, so the main thread does not read it while it is being filled.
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

// A new press sets its latched bit, a release clears it, and an unchanged button keeps it, so a
// latched bit cleared by its user stays clear while the button is held. With prevBits 3, bits 6
// and latchedBits 1 the result is 4. The previous fields are only read here; the caller must bring
// them up to date, or a held button counts as new again.
void INP_LatchButtons(ControlState& s) {
  const uint32_t changed = s.bits ^ s.prevBits;
  s.latchedBits = (changed & s.bits) | (~changed & s.latchedBits);
  const uint8_t mchanged = s.mouseButtons ^ s.prevMouse;
  s.latchedMouse = static_cast<uint8_t>((mchanged & s.mouseButtons) | (~mchanged & s.latchedMouse));
}

// Compares the raw state with keyState, updates it and lists new presses and due repeats. Presses
// beyond kMaxNewKeys are left out of the list, but their state is still updated.
void INP_ScanKeys(uint8_t* keyState, const uint8_t* raw, KeySnapshot& snapshot) {
  snapshot.newKeyCount = 0;
  bool firstPress = true;
  auto addNew = [&](int k) {
    if (snapshot.newKeyCount < kMaxNewKeys) snapshot.newKeys[snapshot.newKeyCount++] = uint8_t(k);
  };
  for (int k = 0; k < 256; ++k) {
    const uint8_t down = (raw[k] & 0x80) ? 1 : 0;
    if (down == (keyState[k] & 0x7F)) {
      // A count of 3 reports the key on the third scan from now, once; the entry is then 0 until
      // set again.
      if (down && keyRepeat[k] != 0 && --keyRepeat[k] == 0) addNew(k);
      continue;
    }
    keyState[k] = down;
    if (!down) continue;
    // Codes are scanned upwards, so of several keys pressed in one scan the lowest code becomes
    // the last key, with its unshifted character.
    if (firstPress) {
      firstPress = false;
      lastKeyCode = uint8_t(k);
      lastKeyAscii = keyAsciiTable[k];
    }
    keyRepeat[k] = 0;
    addNew(k);
  }
  publishEmulatedKeys(keyState);
}

// Shift is taken from the global KeyState at the time of the call: code 0x02 gives '1', or '!'
// from entry 258.
uint8_t INP_KeyToAscii(uint8_t keyCode) {
  const bool shifted = KeyState[dik::LShift] != 0 || KeyState[dik::RShift] != 0;
  return keyAsciiTable[keyCode + (shifted ? 256 : 0)];
}
