/*
 * Answers DirectSound-style calls by editing voices that the mixer reads. create opens the shared
 * output and gives the device a gain group; the device then makes buffers, each owning a voice
 * that the mixer only points to, or none for the primary buffer. Once a voice is in the mix, this
 * code changes it under mixer::lock, because the mix may run on SDL's audio thread. A voice leaves
 * the mix before it is freed.
 */
#include "platform/sound.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "platform/sound_mixer.h"

namespace plat::sound {

namespace {

constexpr const char* kDefaultDescription = "Primary Sound Driver";
constexpr int kMaxListedDevices = 64;

// fail is sized from Duplicate, so Duplicate has to stay last in the enum: an Op after it would
// index past the end.
struct Switches {
  std::array<uint32_t, size_t(Op::Duplicate) + 1> fail{};  // 0 = no failure pending
  bool lostOnce = false;
  bool driversListed = true;
  std::vector<std::string> testDrivers;
};
Switches switches;
// Identities handed out by the enumeration: device i of SDL's list is guids[i].
std::array<Guid, kMaxListedDevices> guids{};

// The switch's result for op, once; DS_OK when none is set.
uint32_t failing(Op op) { return std::exchange(switches.fail[size_t(op)], 0u); }

// blockAlign has to match exactly: 16-bit stereo needs 2 * 16 / 8 = 4, 8-bit mono 1. It can then
// never be zero, so later code divides by it unchecked.
bool playable(const wav::WaveFormat& f) {
  return f.formatTag == wav::kFormatPcm && (f.channels == 1 || f.channels == 2) &&
         (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.samplesPerSec >= DSBFREQUENCY_MIN &&
         f.samplesPerSec <= DSBFREQUENCY_MAX && f.blockAlign == f.channels * f.bitsPerSample / 8;
}

// Lock held: the voice's gains from the buffer's volume and pan.
void applyGains(Voice& v, int32_t volume, int32_t pan) {
  v.gain = volumeToGain(volume);
  panToGains(pan, v.left, v.right);
}

}  // namespace

// The volume is in hundredths of a decibel: 0 gives 1, -2000 gives 0.1. The minimum would still
// give 0.00001, so it is cut to exact silence.
float volumeToGain(int32_t volume) {
  if (volume <= DSBVOLUME_MIN) return 0.0f;
  return static_cast<float>(std::pow(10.0, double(volume) / 2000.0));
}

// Pan 2000 keeps the right at 1 and sets the left to volumeToGain(-2000) = 0.1; at 0 both sides
// stay at 1.
void panToGains(int32_t pan, float& left, float& right) {
  left = pan > 0 ? volumeToGain(-pan) : 1.0f;
  right = pan < 0 ? volumeToGain(pan) : 1.0f;
}

uint32_t enumerate(EnumCallback callback, void* context) {
  if (const uint32_t r = failing(Op::Enumerate)) return r;
  if (!switches.driversListed || !callback) return DS_OK;
  if (!callback(nullptr, kDefaultDescription, "", context)) return DS_OK;
  int listed = 0;
  auto next = [&](const char* name, const char* module) {
    // Slot k gets the mark k + 1, so a zero first byte means a slot that was never listed, and
    // create refuses it. The callback receives the slot's own address, which create needs back.
    Guid& g = guids[size_t(listed)];
    std::memset(g.bytes, 0, sizeof g.bytes);
    g.bytes[0] = uint8_t(++listed);
    return callback(&g, name ? name : "", module, context);
  };
  for (const std::string& name : switches.testDrivers)
    if (listed == kMaxListedDevices || !next(name.c_str(), "test")) return DS_OK;
  if (backend() != Backend::Sdl || !mixer::startSdlAudio()) return DS_OK;
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count && listed < kMaxListedDevices; ++i)
    if (!next(SDL_GetAudioDeviceName(i, 0), "sdl")) break;
  return DS_OK;
}

uint32_t create(const Guid* guid, Device** out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (const uint32_t r = failing(Op::Create)) return r;
  std::string deviceName;
  if (guid) {
    // The slot's position names the device, not its bytes, so a copy of the Guid does not serve.
    // With two test drivers, slot 3 is SDL device 3 - 2 = 1.
    const auto index = static_cast<size_t>(guid - guids.data());
    if (guid < guids.data() || index >= guids.size() || guid->bytes[0] == 0) return DSERR_NODRIVER;
    // Test drivers open the default output; SDL's come after them in the list.
    const size_t testCount = switches.testDrivers.size();
    if (backend() == Backend::Sdl && index >= testCount) {
      const char* name = mixer::startSdlAudio() ? SDL_GetAudioDeviceName(int(index - testCount), 0) : nullptr;
      if (!name) return DSERR_NODRIVER;
      deviceName = name;
    }
  }
  if (!mixer::acquireOutput(deviceName)) return DSERR_NODRIVER;
  auto* d = new Device;
  {
    std::lock_guard<std::mutex> guard(mixer::lock());
    // newGroup gives -1 when all groups are taken; the device then plays at group gain 1 and its
    // master volume has no effect.
    d->group_ = mixer::newGroup();
  }
  *out = d;
  return DS_OK;
}

// ---- Device ----

Device::~Device() = default;

uint32_t Device::setCooperativeLevel(window::Handle /*w*/, uint32_t level) {
  if (const uint32_t r = failing(Op::CooperativeLevel)) return r;
  if (level < DSSCL_NORMAL || level > 4) return DSERR_INVALIDPARAM;
  coop_ = level;
  return DS_OK;
}

uint32_t Device::createSoundBuffer(const BufferDesc& desc, Buffer** out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (const uint32_t r = failing(Op::CreateBuffer)) return r;
  if (coop_ == 0) return DSERR_PRIOLEVELNEEDED;
  if (desc.flags & DSBCAPS_PRIMARYBUFFER) {
    if (desc.bufferBytes != 0 || desc.format) return DSERR_INVALIDPARAM;
    // The primary buffer has no voice and no samples: its volume sets the group's gain, and other
    // calls test for the null voice.
    auto* b = new Buffer(this, desc.flags, nullptr);
    buffers_.push_back(b);
    *out = b;
    return DS_OK;
  }
  if (!desc.format) return DSERR_INVALIDPARAM;
  if (!playable(*desc.format)) return DSERR_BADFORMAT;
  // The minimum of 4 bytes is also the largest block playable accepts, so there is at least one
  // frame. 1003 bytes in 4-byte blocks give 250 frames, 1000 bytes.
  if (desc.bufferBytes < DSBSIZE_MIN || desc.bufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
  const wav::WaveFormat& f = *desc.format;
  auto* v = new Voice;
  // DirectSound buffers hold whole blocks.
  const uint32_t frames = desc.bufferBytes / f.blockAlign;
  // Silence is 0x80 for 8-bit samples, which are unsigned, and 0 for 16-bit ones.
  v->pcm =
      std::make_shared<std::vector<uint8_t>>(size_t(frames) * f.blockAlign, uint8_t(f.bitsPerSample == 8 ? 0x80 : 0));
  v->channels = f.channels;
  v->bits = f.bitsPerSample;
  v->blockAlign = f.blockAlign;
  v->ownRate = v->rate = f.samplesPerSec;
  v->begin = 0;
  v->end = frames;
  v->group = group_;
  auto* b = new Buffer(this, desc.flags, v);
  {
    // The voice is added after its fields are set, because the audio thread can mix from it once
    // the lock is free.
    std::lock_guard<std::mutex> guard(mixer::lock());
    mixer::add(v);
  }
  buffers_.push_back(b);
  *out = b;
  return DS_OK;
}

uint32_t Device::duplicateSoundBuffer(Buffer* source, Buffer** out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (const uint32_t r = failing(Op::Duplicate)) return r;
  if (!source || !source->voice_ || source->device_ != this) return DSERR_INVALIDPARAM;
  auto* v = new Voice;
  Buffer* b = nullptr;
  {
    std::lock_guard<std::mutex> guard(mixer::lock());
    *v = *source->voice_;  // the same shared samples, rate and gains
    v->playing = false;
    v->looping = false;
    v->pos = uint64_t(v->begin) << 32;
    // The end hook was set for the source; a copy that kept it would call it when the duplicate
    // ends.
    v->onEnd = nullptr;
    b = new Buffer(this, source->flags_, v);
    b->volume_ = source->volume_;
    b->pan_ = source->pan_;
    mixer::add(v);
  }
  buffers_.push_back(b);
  *out = b;
  return DS_OK;
}

void Device::release() {
  // Every buffer leaves the mix before any is freed.
  for (Buffer* b : std::exchange(buffers_, {})) {
    b->device_ = nullptr;
    b->release();
  }
  {
    std::lock_guard<std::mutex> guard(mixer::lock());
    // The group is freed after the voices are gone: a new device could take it, and its gain would
    // then act on them.
    mixer::freeGroup(group_);
  }
  // Called without the lock: closing SDL waits for a callback that may itself be waiting for the
  // lock.
  mixer::releaseOutput();
  delete this;
}

// ---- Buffer ----

Buffer::Buffer(Device* device, uint32_t flags, Voice* voice) : device_(device), flags_(flags), voice_(voice) {}

Buffer::~Buffer() { delete voice_; }

// Taking the lock waits out a running mix; after the removal the mixer has no pointer to the
// voice, so the destructor can delete it.
void Buffer::release() {
  if (voice_) {
    std::lock_guard<std::mutex> guard(mixer::lock());
    mixer::remove(voice_);
  }
  if (device_) {
    auto& list = device_->buffers_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  delete this;
}

uint32_t Buffer::lock(uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* bytes1, void** ptr2, uint32_t* bytes2,
                      uint32_t /*flags*/) {
  if (const uint32_t r = failing(Op::Lock)) return r;
  if (!voice_ || !ptr1 || !bytes1) return DSERR_INVALIDCALL;
  if (locked_) return DSERR_INVALIDCALL;
  std::lock_guard<std::mutex> guard(mixer::lock());
  const size_t size = voice_->pcm->size();
  if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
  // The caller writes into a copy; unlock stores it, so the mix never reads half-written bytes.
  staging_ = *voice_->pcm;
  // A region that runs past the end wraps to the start: in a buffer of 1000 bytes, offset 900 and
  // 300 bytes give 100 at the end and 200 at the front.
  const uint32_t first = std::min<uint32_t>(bytes, uint32_t(size - offset));
  *ptr1 = staging_.data() + offset;
  *bytes1 = first;
  if (ptr2) *ptr2 = bytes > first ? staging_.data() : nullptr;
  if (bytes2) *bytes2 = bytes - first;
  locked_ = true;
  return DS_OK;
}

// The pointers and counts are not used: the whole staging copy goes back. It has the same size as
// the samples it replaces, so the voice's frame range still fits.
uint32_t Buffer::unlock(void* /*ptr1*/, uint32_t /*bytes1*/, void* /*ptr2*/, uint32_t /*bytes2*/) {
  if (const uint32_t r = failing(Op::Unlock)) return r;
  if (!voice_ || !locked_) return DSERR_INVALIDCALL;
  std::lock_guard<std::mutex> guard(mixer::lock());
  // Duplicates share the samples: they hear the new bytes too.
  *voice_->pcm = std::move(staging_);
  staging_.clear();
  locked_ = false;
  return DS_OK;
}

uint32_t Buffer::play(uint32_t /*reserved1*/, uint32_t /*priority*/, uint32_t flags) {
  if (const uint32_t r = failing(Op::Play)) return r;
  if (!voice_) return (flags & DSBPLAY_LOOPING) ? DS_OK : DSERR_INVALIDPARAM;  // the primary loops
  std::lock_guard<std::mutex> guard(mixer::lock());
  // A looping voice can be stopped with its cursor at or past the end, since the mix wraps it only
  // when it needs the next frame. Played once from there it would end without a sound. Otherwise
  // play resumes at the cursor.
  if (voice_->pos >= uint64_t(voice_->end) << 32) voice_->pos = uint64_t(voice_->begin) << 32;
  voice_->looping = (flags & DSBPLAY_LOOPING) != 0;
  voice_->playing = true;
  return DS_OK;
}

uint32_t Buffer::stop() {
  if (const uint32_t r = failing(Op::Stop)) return r;
  if (!voice_) return DS_OK;
  std::lock_guard<std::mutex> guard(mixer::lock());
  voice_->playing = false;  // the cursor stays where it is
  return DS_OK;
}

uint32_t Buffer::setVolume(int32_t volume) {
  if (const uint32_t r = failing(Op::SetVolume)) return r;
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(mixer::lock());
  volume_ = volume;
  if (voice_)
    applyGains(*voice_, volume_, pan_);
  else if (device_)
    mixer::setGroupGain(device_->group_, volumeToGain(volume));  // the master volume
  return DS_OK;
}

uint32_t Buffer::setPan(int32_t pan) {
  if (const uint32_t r = failing(Op::SetPan)) return r;
  if (!(flags_ & DSBCAPS_CTRLPAN) || !voice_) return DSERR_CONTROLUNAVAIL;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(mixer::lock());
  pan_ = pan;
  applyGains(*voice_, volume_, pan_);
  return DS_OK;
}

uint32_t Buffer::setFrequency(uint32_t hz) {
  if (const uint32_t r = failing(Op::SetFrequency)) return r;
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY) || !voice_) return DSERR_CONTROLUNAVAIL;
  if (hz != DSBFREQUENCY_ORIGINAL && (hz < DSBFREQUENCY_MIN || hz > DSBFREQUENCY_MAX)) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(mixer::lock());
  // The mix works out its step from rate on each call, so a playing voice changes pitch from the
  // next mix on.
  voice_->rate = hz == DSBFREQUENCY_ORIGINAL ? voice_->ownRate : hz;
  return DS_OK;
}

uint32_t Buffer::getVolume(int32_t* volume) {
  if (!volume) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(mixer::lock());
  *volume = volume_;
  return DS_OK;
}

uint32_t Buffer::getPan(int32_t* pan) {
  if (!pan || !voice_) return pan ? DSERR_CONTROLUNAVAIL : DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(mixer::lock());
  *pan = pan_;
  return DS_OK;
}

uint32_t Buffer::getFrequency(uint32_t* hz) {
  if (!hz || !voice_) return hz ? DSERR_CONTROLUNAVAIL : DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(mixer::lock());
  *hz = voice_->rate;
  return DS_OK;
}

uint32_t Buffer::getStatus(uint32_t* status) {
  if (!status) return DSERR_INVALIDPARAM;
  *status = 0;
  if (const uint32_t r = failing(Op::GetStatus)) return r;
  if (std::exchange(switches.lostOnce, false)) {
    *status = DSBSTATUS_BUFFERLOST;
    return DS_OK;
  }
  if (!voice_) {
    *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;  // the primary buffer always mixes
    return DS_OK;
  }
  std::lock_guard<std::mutex> guard(mixer::lock());
  if (voice_->playing) *status = DSBSTATUS_PLAYING | (voice_->looping ? DSBSTATUS_LOOPING : 0);
  return DS_OK;
}

uint32_t Buffer::getCurrentPosition(uint32_t* play, uint32_t* write) {
  if (const uint32_t r = failing(Op::GetPosition)) return r;
  if (!voice_) return DSERR_INVALIDCALL;
  std::lock_guard<std::mutex> guard(mixer::lock());
  // pos holds whole frames in the upper 32 bits and a fraction in the lower. A looping cursor can
  // rest past the end between mixes, so the frame is capped at the length: 250 frames of 4 bytes
  // answer at most 1000.
  const uint32_t frame = uint32_t(voice_->pos >> 32) - voice_->begin;
  const uint32_t bytes = std::min(frame, voice_->end - voice_->begin) * voice_->blockAlign;
  if (play) *play = bytes;
  if (write) *write = bytes;
  return DS_OK;
}

uint32_t Buffer::setCurrentPosition(uint32_t position) {
  if (const uint32_t r = failing(Op::SetPosition)) return r;
  if (!voice_) return DSERR_INVALIDCALL;
  std::lock_guard<std::mutex> guard(mixer::lock());
  if (position >= voice_->pcm->size()) return DSERR_INVALIDPARAM;
  // Byte 1003 in 4-byte blocks becomes frame 250, and the shift clears the fraction.
  voice_->pos = uint64_t(voice_->begin + position / voice_->blockAlign) << 32;
  return DS_OK;
}

uint32_t Buffer::getCaps(BufferCaps* caps) {
  if (const uint32_t r = failing(Op::GetCaps)) return r;
  if (!caps) return DSERR_INVALIDPARAM;
  caps->flags = flags_ | DSBCAPS_LOCSOFTWARE;  // all mixing is ours
  std::lock_guard<std::mutex> guard(mixer::lock());
  caps->bufferBytes = voice_ ? uint32_t(voice_->pcm->size()) : 0;
  return DS_OK;
}

// ---- Test switches ----

void failNext(Op op, uint32_t result) { switches.fail[size_t(op)] = result; }
void reportLostOnce() { switches.lostOnce = true; }
void setDriversListed(bool listed) { switches.driversListed = listed; }
// These take the slots before SDL's devices, so their number shifts which SDL device a slot means
// in create.
void setTestDrivers(const std::vector<std::string>& descriptions) { switches.testDrivers = descriptions; }

void resetAll() {
  resetOutput();
  switches = Switches{};
}

}  // namespace plat::sound
