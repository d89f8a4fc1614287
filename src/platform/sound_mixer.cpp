/*
 * Sums the playing voices into 16-bit stereo at the output rate, for SDL's audio callback or,
 * headless, for a null device driven by virtual time. acquireOutput and releaseOutput count the
 * users, so the first opens the output and the last closes it. mix takes the mixer lock itself;
 * add, remove and the group calls expect the caller to hold it. The output record has no lock of
 * its own and belongs to the main thread.
 */
#include "platform/sound_mixer.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "platform/sound.h"
#include "platform/timer.h"

namespace plat::sound {

namespace {

// Turns the lower 32 bits of a position into a fraction: 0x80000000 becomes 0.5.
constexpr float kFracScale = 1.0f / 4294967296.0f;
constexpr uint32_t kSdlBufferFrames = 1024;

// Lock held: voices and groups. Main thread: the output record.
struct MixState {
  std::mutex lock;
  std::vector<Voice*> voices;
  float groupGain[mixer::kGroups] = {};
  bool groupUsed[mixer::kGroups] = {};
  std::vector<float> acc;  // the mix before it is cut to 16 bits
  std::vector<Voice*> ended;
};

struct Output {
  int users = 0;
  bool null = false;
  SDL_AudioDeviceID sdl = 0;
  bool startedSdlAudio = false;
  std::FILE* file = nullptr;  // --audio-out, kept open for the whole run
  uint64_t fileBytes = 0;
  bool capturing = false;
  std::vector<int16_t> captured;
  std::vector<int16_t> period;
  std::string sdlDriver;
};

// Never destroyed: SDL's audio thread may still be finishing while statics are torn down.
MixState& mixState() {
  static MixState& s = *new MixState;
  return s;
}
Output output;

// Builds the value from little-endian bytes on any host: 00 80 gives -32768.
int16_t read16(const uint8_t* p) { return static_cast<int16_t>(uint16_t(p[0] | p[1] << 8)); }

// 8-bit samples are unsigned around 128 and are scaled to the 16-bit range: 0 gives -32768, 128
// gives 0, 255 gives 32512.
template <int Bits>
float sampleAt(const uint8_t* p) {
  if constexpr (Bits == 8)
    return float((int(p[0]) - 128) * 256);
  else
    return float(read16(p));
}

// One voice into the accumulator; false when a one-shot reached its end.
template <int Bits, int Channels>
bool mixVoice(Voice& v, float* acc, uint32_t frames, float gl, float gr) {
  constexpr uint32_t kBytes = Bits / 8;
  const uint8_t* base = v.pcm->data();
  const uint32_t stride = v.blockAlign;
  // Positions are 32.32 fixed point in source frames. A 22050 Hz voice moves 0x80000000, half a
  // frame, per output frame.
  const uint64_t step = (uint64_t(v.rate) << 32) / kOutputRate;
  const uint64_t beginPos = uint64_t(v.begin) << 32, endPos = uint64_t(v.end) << 32;
  const uint64_t length = endPos - beginPos;
  uint64_t pos = v.pos;
  for (uint32_t i = 0; i < frames; ++i) {
    if (pos >= endPos) {
      if (!v.looping) {
        v.pos = beginPos;
        return false;
      }
      // A step can be longer than a very short loop, so subtracting the length once might not be
      // enough: with 2 frames, 4.5 becomes 0.5.
      pos = beginPos + (pos - beginPos) % length;  // the fraction carries over the wrap
    }
    const uint32_t idx = uint32_t(pos >> 32);
    // The neighbour for interpolation: a loop blends its last frame into its first, and a one-shot
    // repeats its last, so no frame at or past the end is read.
    const uint32_t next = idx + 1 < v.end ? idx + 1 : (v.looping ? v.begin : idx);
    const float frac = float(uint32_t(pos)) * kFracScale;
    const uint8_t* a = base + size_t(idx) * stride;
    const uint8_t* b = base + size_t(next) * stride;
    const float l0 = sampleAt<Bits>(a), l1 = sampleAt<Bits>(b);
    const float l = l0 + (l1 - l0) * frac;
    float r = l;
    if constexpr (Channels == 2) {
      const float r0 = sampleAt<Bits>(a + kBytes), r1 = sampleAt<Bits>(b + kBytes);
      r = r0 + (r1 - r0) * frac;
    }
    acc[2 * i] += l * gl;
    acc[2 * i + 1] += r * gr;
    pos += step;
  }
  if (pos >= endPos && !v.looping) {  // ended on the last frame: said now, not a period late
    v.pos = beginPos;
    return false;
  }
  // A looping cursor may be stored at or past the end; the next call wraps it before reading.
  v.pos = pos;
  return true;
}

bool mixOne(Voice& v, float* acc, uint32_t frames, float gl, float gr) {
  if (v.bits == 8)
    return v.channels == 2 ? mixVoice<8, 2>(v, acc, frames, gl, gr) : mixVoice<8, 1>(v, acc, frames, gl, gr);
  return v.channels == 2 ? mixVoice<16, 2>(v, acc, frames, gl, gr) : mixVoice<16, 1>(v, acc, frames, gl, gr);
}

void sdlCallback(void* /*user*/, Uint8* stream, int len) {
  mixer::mix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / (2 * kOutputChannels));
}

void writeFileHeader() {
  if (!output.file) return;
  // The WAV size fields hold 32 bits, so a longer recording gets a capped size.
  const uint32_t bytes = output.fileBytes > 0xFFFFFFF0u ? 0xFFFFFFF0u : uint32_t(output.fileBytes);
  const std::vector<uint8_t> head = wav::header(wav::pcmFormat(kOutputChannels, kOutputRate, 16), bytes);
  // The header is rewritten in place, then writing goes back to the end, where the samples are
  // appended.
  std::fseek(output.file, 0, SEEK_SET);
  std::fwrite(head.data(), 1, head.size(), output.file);
  std::fseek(output.file, 0, SEEK_END);
  std::fflush(output.file);
}

void openFile() {
  if (output.file || options().audioOut.empty()) return;
  output.file = std::fopen(options().audioOut.c_str(), "wb");
  if (!output.file) {
    std::fprintf(stderr, "cannot write the sound to '%s'\n", options().audioOut.c_str());
    return;
  }
  output.fileBytes = 0;
  writeFileHeader();
}

void nullPeriod() { mixNullFrames(kNullFramesPerPeriod); }

bool openSdl(const std::string& device) {
  if (!mixer::startSdlAudio()) {
    std::fprintf(stderr, "cannot start the sound: %s\n", SDL_GetError());
    return false;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = kOutputRate;
  want.format = AUDIO_S16SYS;
  want.channels = kOutputChannels;
  want.samples = kSdlBufferFrames;
  want.callback = sdlCallback;
  // No changes allowed: SDL converts our 44.1 kHz stereo to whatever the device takes.
  output.sdl = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &want, &have, 0);
  if (output.sdl == 0) {
    std::fprintf(stderr, "cannot open the sound device: %s\n", SDL_GetError());
    return false;
  }
  // SDL opens a device paused; the callback starts only after this.
  SDL_PauseAudioDevice(output.sdl, 0);
  return true;
}

}  // namespace

namespace mixer {

std::mutex& lock() { return mixState().lock; }

// A voice listed twice would be mixed, and moved on, twice per call.
void add(Voice* v) {
  auto& voices = mixState().voices;
  if (std::find(voices.begin(), voices.end(), v) == voices.end()) voices.push_back(v);
}

void remove(Voice* v) {
  auto& voices = mixState().voices;
  voices.erase(std::remove(voices.begin(), voices.end(), v), voices.end());
}

int newGroup() {
  MixState& s = mixState();
  for (int g = 0; g < kGroups; ++g)
    if (!s.groupUsed[g]) {
      s.groupUsed[g] = true;
      // A reused group may still hold the gain its last device set.
      s.groupGain[g] = 1.0f;
      return g;
    }
  return -1;
}

void freeGroup(int group) {
  if (group >= 0 && group < kGroups) mixState().groupUsed[group] = false;
}

void setGroupGain(int group, float gain) {
  if (group >= 0 && group < kGroups) mixState().groupGain[group] = gain;
}

void mix(int16_t* out, uint32_t frames) {
  MixState& s = mixState();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.acc.size() < size_t(frames) * 2) s.acc.resize(size_t(frames) * 2);
  float* acc = s.acc.data();
  std::fill(acc, acc + size_t(frames) * 2, 0.0f);
  // End hooks may start or stop voices; they run after the walk.
  std::vector<Voice*>& ended = s.ended;
  ended.clear();
  for (Voice* v : s.voices) {
    if (!v->playing || !v->pcm || v->end <= v->begin) continue;
    const float group = v->group >= 0 ? s.groupGain[v->group] : 1.0f;
    const float g = v->gain * group;
    if (!mixOne(*v, acc, frames, g * v->left, g * v->right)) {
      v->playing = false;
      ended.push_back(v);
    }
  }
  // The hooks run with the lock held, and std::mutex is not recursive, so a hook must not call mix
  // or take the lock again.
  for (Voice* v : ended)
    if (v->onEnd) v->onEnd(v->endContext);
  // Clipping comes after the sum: two voices at 30000 give 60000, which is cut to 32767.
  for (size_t i = 0; i < size_t(frames) * 2; ++i)
    out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768.0f, 32767.0f));
}

bool startSdlAudio() {
  if (SDL_WasInit(SDL_INIT_AUDIO) != 0) return true;
  // SDL reads this variable when it starts audio, so it has to be set before.
  if (!output.sdlDriver.empty()) SDL_setenv("SDL_AUDIODRIVER", output.sdlDriver.c_str(), 1);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  output.startedSdlAudio = true;
  return true;
}

bool acquireOutput(const std::string& sdlDevice) {
  // The output is already open, so sdlDevice is ignored and the new user shares it.
  if (output.users > 0) {
    ++output.users;
    return true;
  }
  if (backend() == Backend::Headless) {
    output.null = true;
    openFile();
    timer::setVirtualPeriodHook(nullPeriod);
  } else {
    output.null = false;
    if (!openSdl(sdlDevice)) return false;
  }
  output.users = 1;
  return true;
}

void releaseOutput() {
  if (output.users == 0 || --output.users > 0) return;
  if (output.null) {
    timer::setVirtualPeriodHook(nullptr);
    // The file stays open, so a later acquireOutput goes on appending to it instead of starting it
    // again.
    writeFileHeader();  // the file is complete up to here
  } else if (output.sdl != 0) {
    SDL_CloseAudioDevice(output.sdl);  // waits for the callback: no mix runs after this
    output.sdl = 0;
  }
}

}  // namespace mixer

void mixNullFrames(uint32_t frames) {
  if (output.users == 0 || !output.null) return;
  output.period.resize(size_t(frames) * kOutputChannels);
  mixer::mix(output.period.data(), frames);
  if (output.capturing) output.captured.insert(output.captured.end(), output.period.begin(), output.period.end());
  if (output.file) {
    std::vector<uint8_t> bytes(output.period.size() * 2);
    // Low byte first, as WAV stores samples, whatever the host's order.
    for (size_t i = 0; i < output.period.size(); ++i) {
      bytes[2 * i] = uint8_t(uint16_t(output.period[i]));
      bytes[2 * i + 1] = uint8_t(uint16_t(output.period[i]) >> 8);
    }
    output.fileBytes += std::fwrite(bytes.data(), 1, bytes.size(), output.file);
  }
}

void startCapture() {
  output.capturing = true;
  output.captured.clear();
}

std::vector<int16_t> takeCapture() { return std::exchange(output.captured, {}); }

bool outputOpen() { return output.users > 0; }

void setSdlDriver(const std::string& name) { output.sdlDriver = name; }

// The output's part of resetAll: closes it whatever holds it, and the file.
void resetOutput() {
  if (output.users > 0) {
    // Setting the count to one makes releaseOutput close the output however many users there were.
    output.users = 1;
    mixer::releaseOutput();
  }
  if (output.file) {
    writeFileHeader();
    std::fclose(output.file);
  }
  // Audio that was already running when startSdlAudio was called is left running.
  if (output.startedSdlAudio && SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  output = Output{};
  MixState& s = mixState();
  std::lock_guard<std::mutex> guard(s.lock);
  // The voices are dropped from the list, not deleted: their buffers own them.
  s.voices.clear();
  for (bool& used : s.groupUsed) used = false;
}

}  // namespace plat::sound
