// Sound: the stand-in for DirectSound. Static sample buffers are mixed by our own mixer into
// one 44.1 kHz 16-bit stereo output: SDL audio (the mix runs on SDL's audio thread), or,
// headless, a null device that mixes 1/30 s into memory on every timer period of virtual
// time (tests read it; --audio-out writes it as a WAV file). Result codes keep DirectSound's
// values. Changes and queries take the device lock; closing stops the mix first.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wav.h"
#include "platform/window.h"

namespace plat::sound {

constexpr uint32_t DS_OK = 0;
constexpr uint32_t DSERR_GENERIC = 0x80004005;
constexpr uint32_t DSERR_UNSUPPORTED = 0x80004001;
constexpr uint32_t DSERR_OUTOFMEMORY = 0x8007000E;
constexpr uint32_t DSERR_INVALIDPARAM = 0x80070057;
constexpr uint32_t DSERR_ALLOCATED = 0x8878000A;
constexpr uint32_t DSERR_CONTROLUNAVAIL = 0x8878001E;
constexpr uint32_t DSERR_INVALIDCALL = 0x88780032;
constexpr uint32_t DSERR_PRIOLEVELNEEDED = 0x88780046;
constexpr uint32_t DSERR_BADFORMAT = 0x88780064;
constexpr uint32_t DSERR_NODRIVER = 0x88780078;
constexpr uint32_t DSERR_BUFFERLOST = 0x88780096;

// Buffer description flags (DSBCAPS_*).
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x01;
constexpr uint32_t DSBCAPS_STATIC = 0x02;
constexpr uint32_t DSBCAPS_LOCHARDWARE = 0x04;
constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x08;
constexpr uint32_t DSBCAPS_CTRL3D = 0x10;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x40;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;
constexpr uint32_t DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
constexpr uint32_t DSBPLAY_LOOPING = 0x01;
constexpr uint32_t DSBSTATUS_PLAYING = 0x01;
constexpr uint32_t DSBSTATUS_BUFFERLOST = 0x02;
constexpr uint32_t DSBSTATUS_LOOPING = 0x04;
constexpr uint32_t DSSCL_NORMAL = 1, DSSCL_PRIORITY = 2;
constexpr int32_t DSBVOLUME_MIN = -10000, DSBVOLUME_MAX = 0;
constexpr int32_t DSBPAN_LEFT = -10000, DSBPAN_RIGHT = 10000;
constexpr uint32_t DSBFREQUENCY_ORIGINAL = 0, DSBFREQUENCY_MIN = 100, DSBFREQUENCY_MAX = 100000;
constexpr uint32_t DSBSIZE_MIN = 4, DSBSIZE_MAX = 0x0FFFFFFF;

// The output every device mixes into.
constexpr uint32_t kOutputRate = 44100;
constexpr uint32_t kOutputChannels = 2;
constexpr uint32_t kNullFramesPerPeriod = kOutputRate / 30;  // 1/30 s per virtual period

// A driver's identity as the enumeration gives it; the default device has none (null).
struct Guid {
  uint8_t bytes[16];
};
// The callback gets the GUID (null for the default device), the description and the module
// name; it returns false to stop.
using EnumCallback = bool (*)(const Guid* guid, const char* description, const char* module, void* context);
// Lists the default device first, then each SDL output device (headless: the null device
// only). DS_OK, or the switch's result.
uint32_t enumerate(EnumCallback callback, void* context);

struct BufferDesc {
  uint32_t flags = 0;
  uint32_t bufferBytes = 0;                 // 0 for the primary buffer
  const wav::WaveFormat* format = nullptr;  // null for the primary buffer
};

struct BufferCaps {
  uint32_t flags = 0;
  uint32_t bufferBytes = 0;
};

class Device;
struct Voice;

// A sample buffer (or the primary buffer, whose volume is the device's master gain). Owned
// by its device: releasing the device releases every buffer it made.
class Buffer {
 public:
  // Static buffers lock whole regions: the pointers are valid until unlock, which stores the
  // bytes written.
  uint32_t lock(uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* bytes1, void** ptr2, uint32_t* bytes2,
                uint32_t flags);
  uint32_t unlock(void* ptr1, uint32_t bytes1, void* ptr2, uint32_t bytes2);
  uint32_t play(uint32_t reserved1, uint32_t priority, uint32_t flags);
  uint32_t stop();
  uint32_t setVolume(int32_t volume);  // 1/100 dB, -10000 .. 0
  uint32_t setPan(int32_t pan);        // -10000 (left only) .. 10000 (right only)
  uint32_t setFrequency(uint32_t hz);  // 100 .. 100000, or 0 for the buffer's own rate
  uint32_t getVolume(int32_t* volume);
  uint32_t getPan(int32_t* pan);
  uint32_t getFrequency(uint32_t* hz);
  uint32_t getStatus(uint32_t* status);
  // Play and write cursors in bytes; set rounds down to a whole block.
  uint32_t getCurrentPosition(uint32_t* play, uint32_t* write);
  uint32_t setCurrentPosition(uint32_t position);
  uint32_t getCaps(BufferCaps* caps);
  void release();

 private:
  friend class Device;
  Buffer(Device* device, uint32_t flags, Voice* voice);
  ~Buffer();
  Device* device_;
  uint32_t flags_;
  Voice* voice_;  // null for the primary buffer
  int32_t volume_ = 0, pan_ = 0;
  std::vector<uint8_t> staging_;  // between lock and unlock
  bool locked_ = false;
};

class Device {
 public:
  uint32_t setCooperativeLevel(window::Handle w, uint32_t level);
  // Refusals as DirectSound makes them: a format that is not 8- or 16-bit PCM, mono or stereo,
  // 100 to 100000 Hz with a matching block align is DSERR_BADFORMAT; a size outside
  // DSBSIZE_MIN..DSBSIZE_MAX is DSERR_INVALIDPARAM.
  uint32_t createSoundBuffer(const BufferDesc& desc, Buffer** out);
  // A new buffer sharing the source's samples, with its frequency, volume and pan, stopped.
  uint32_t duplicateSoundBuffer(Buffer* source, Buffer** out);
  // Stops the mix of this device's buffers, then releases them and the device.
  void release();

 private:
  friend class Buffer;
  friend uint32_t create(const Guid* guid, Device** out);
  Device() = default;
  ~Device();
  std::vector<Buffer*> buffers_;
  uint32_t coop_ = 0;
  int group_ = -1;  // the mixer's gain group (master volume)
};

// DirectSoundCreate: opens the output (SDL device or null device). A device that cannot be
// opened fails with DSERR_NODRIVER.
uint32_t create(const Guid* guid, Device** out);

// Decibel arithmetic of the mixer: 10^(volume / 2000), 0 at -10000 and below; pan attenuates
// one side only (negative pan the right, positive the left).
float volumeToGain(int32_t volume);
void panToGains(int32_t pan, float& left, float& right);

// ---- Test switches and the null device ----
enum class Op {
  Enumerate,
  Create,
  CooperativeLevel,
  CreateBuffer,
  Lock,
  Unlock,
  Play,
  Stop,
  SetVolume,
  SetPan,
  SetFrequency,
  GetStatus,
  GetPosition,
  SetPosition,
  GetCaps,
  Duplicate
};
// The next such call returns result and does nothing.
void failNext(Op op, uint32_t result = DSERR_GENERIC);
// The next getStatus reports the buffer lost.
void reportLostOnce();
// false: the enumeration lists no driver at all.
void setDriversListed(bool listed);
// More drivers listed after the default one (any backend), with these descriptions.
void setTestDrivers(const std::vector<std::string>& descriptions);
// Headless: the null device's mix from now on is kept for takeCapture.
void startCapture();
std::vector<int16_t> takeCapture();  // interleaved stereo frames; clears what was kept
// Mixes frames of output now into the null device's file and capture (tests drive it without
// a timer; a virtual timer period mixes kNullFramesPerPeriod).
void mixNullFrames(uint32_t frames);
// True while some device or the CD stand-in holds the output open.
bool outputOpen();
// SDL only: the audio driver SDL opens ("" = SDL's choice); tests pick "dummy" or "disk".
void setSdlDriver(const std::string& name);

// Closes every device, the output and the --audio-out file, clears the switches.
void resetAll();

}  // namespace plat::sound
