// The mixer behind the sound devices and the CD stand-in: voices reading shared PCM at their
// own rate into one 44.1 kHz stereo output, under one lock (the device lock). The output is
// SDL audio or, headless, the null device driven by virtual timer periods.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::sound {

using Pcm = std::shared_ptr<std::vector<uint8_t>>;

struct Voice {
  Pcm pcm;
  uint16_t channels = 1;
  uint16_t bits = 16;
  uint32_t blockAlign = 2;
  uint32_t ownRate = 22050;
  uint32_t begin = 0, end = 0;  // the frames it plays, [begin, end)
  uint64_t pos = 0;             // frame position in 32.32 fixed point
  uint32_t rate = 22050;        // playing rate, Hz
  float gain = 1.0f, left = 1.0f, right = 1.0f;
  bool playing = false;
  bool looping = false;
  int group = -1;  // gain group (a device's master volume); -1 = none
  // Called with the lock held, on the mixing thread, when a one-shot play reaches its end.
  void (*onEnd)(void* context) = nullptr;
  void* endContext = nullptr;
};

namespace mixer {

constexpr int kGroups = 16;

// The device lock: every change and query of a voice takes it; the mix holds it.
std::mutex& lock();
// Lock held: a voice joins or leaves the mix (a voice that left is never read again).
void add(Voice* v);
void remove(Voice* v);
// Lock held: gain groups.
int newGroup();
void freeGroup(int group);
void setGroupGain(int group, float gain);
// Mixes frames of interleaved stereo into out; takes the lock.
void mix(int16_t* out, uint32_t frames);

// Main thread: SDL's audio subsystem, on the driver the test switch names.
bool startSdlAudio();
// Main thread: the output is open while one user or more holds it. sdlDevice names the SDL
// device ("" = the default). False when it cannot be opened (the user holds nothing then).
bool acquireOutput(const std::string& sdlDevice);
void releaseOutput();

}  // namespace mixer

// Closes the output whatever holds it, finishes the --audio-out file, empties the mix.
void resetOutput();
}  // namespace plat::sound
