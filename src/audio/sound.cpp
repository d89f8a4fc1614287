/*
 * Keeps a table of sample slots, each tying a loaded WAV image to a device buffer and its last
 * settings; slot 0 is the primary buffer and carries the master volume. Snd_Init comes first,
 * since loading and playing do nothing until it sets soundAvailable. A load reads the file, points
 * the slot into that image and copies the data to a buffer, which Snd_Play then positions, tunes
 * and starts. Pausing saves each running slot and resumes it through Snd_Play. The console
 * commands check their arguments and call the same functions.
 */
#include "audio/sound.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/cdaudio.h"
#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/shell.h"

namespace ds = plat::sound;

SampleSlot sampleSlots[kSampleSlots];
SoundDriverEntry soundDrivers[kSoundDrivers];
uint16_t soundDriverCount = 0;
ds::Device* directSound = nullptr;
// soundAvailable means a device is up and gates nearly all the calls below; soundEnabled is tested
// by Snd_Play alone; soundPaused is flipped by Snd_PauseAll.
uint8_t soundAvailable = 0, soundEnabled = 0, soundPaused = 0;

// The closing null is needed: Snd_LoadSampleList walks until it meets one. The order fixes which
// slot each file gets.
const char* const gameSampleList[] = {"sound\\engine.wav", "sound\\crash.wav",    "sound\\skid2.wav",
                                      "sound\\beep1.wav",  "sound\\thunder1.wav", "sound\\thunder2.wav",
                                      "sound\\thump1.wav", "sound\\winner.wav",   nullptr};
const char* const consoleSampleList[] = {"wavs\\type_clk.wav", "wavs\\type_rtn.wav", "wavs\\type_spc.wav", nullptr};

namespace {

// Slot 0 stays out of the pause because it is the primary buffer, which has to go on running.
constexpr int kFirstPausable = 1, kLastPausable = 63;
constexpr uint32_t kPrimaryFlags = ds::DSBCAPS_PRIMARYBUFFER | ds::DSBCAPS_CTRLVOLUME;  // 0x81
constexpr uint32_t kSampleFlags = ds::DSBCAPS_STATIC | ds::DSBCAPS_CTRL3D | ds::DSBCAPS_CTRLFREQUENCY |
                                  ds::DSBCAPS_CTRLPAN | ds::DSBCAPS_CTRLVOLUME |
                                  ds::DSBCAPS_CTRLPOSITIONNOTIFY;  // 0x1F2
// In hundredths of a decibel, so -80 dB: the primary buffer starts almost silent.
constexpr int32_t kPrimaryStartVolume = -8000;

bool failed(uint32_t r) { return r != ds::DS_OK; }

// The slot's record, or null for a number outside the table.
SampleSlot* slotAt(int16_t slot) { return slot >= 0 && slot < kSampleSlots ? &sampleSlots[slot] : nullptr; }
// An empty slot and a number outside the table both give null, so callers need one test.
ds::Buffer* bufferOf(int16_t slot) {
  SampleSlot* s = slotAt(slot);
  return s ? s->buffer : nullptr;
}

bool listDriver(const ds::Guid* guid, const char* description, const char*, void*) {
  // Mended: the table holds five drivers; the enumeration stops there.
  if (soundDriverCount >= kSoundDrivers) return false;
  SoundDriverEntry& e = soundDrivers[soundDriverCount++];
  std::snprintf(e.description, sizeof e.description, "%s", description);  // cut to 255 characters
  // Only the pointer is stored, and Snd_Init hands it to ds::create after the enumeration has
  // ended, so the Guid must outlive this callback.
  e.guid = guid;
  return soundDriverCount < kSoundDrivers;
}

// Console arguments: decimal, read as far as they go (anything else reads as 0).
int32_t argNumber(const char* word) { return static_cast<int32_t>(std::strtoll(word, nullptr, 10)); }

// Kept: a sample number is taken as a 16-bit value, so 65537 names sample 1.
int16_t argSample(const char* word) { return static_cast<int16_t>(argNumber(word)); }

// The checks every sample command makes, in order: false (after the reply) when one fails.
bool sampleChecks(uint32_t argc, char** argv, uint32_t wantArgs, const char* usage, int16_t& slot) {
  // The count includes the command word itself: 2 means one argument.
  if (argc != wantArgs) {
    CP_ConsolePrintf("%s", usage);
    return false;
  }
  slot = argSample(argv[1]);
  // Slot 0 is refused because it holds the primary buffer, not a sample.
  if (slot < 1 || slot >= kSampleSlots) {
    CP_ConsolePrintf("Invalid sample num");
    return false;
  }
  return true;
}

bool loadedCheck(int16_t slot) {
  if (sampleSlots[slot].buffer) return true;
  CP_ConsolePrintf("No sample loaded into buffer %d", int(slot));
  return false;
}

uint8_t cmdPlay(uint32_t argc, char** argv, const char* usage, uint8_t loop) {
  int16_t slot = 0;
  // Starts at the beginning, centred and at full volume; the frequency of -1 keeps the buffer's
  // current pitch.
  if (sampleChecks(argc, argv, 2, usage, slot) && loadedCheck(slot)) Snd_Play(slot, 0, 0, 0, -1, loop);
  return 1;
}

uint8_t conPlaySample(uint32_t argc, char** argv) { return cmdPlay(argc, argv, "Play_Sample [Sample Num]", 0); }
uint8_t conLoopPlaySample(uint32_t argc, char** argv) { return cmdPlay(argc, argv, "Play_SampleLoop [Sample Num]", 1); }

uint8_t conStopSample(uint32_t argc, char** argv) {
  int16_t slot = 0;
  if (sampleChecks(argc, argv, 2, "Stop_Sample [Sample Num]", slot) && loadedCheck(slot)) Snd_Stop(slot);
  return 1;
}

uint8_t conSampleVolume(uint32_t argc, char** argv) {
  int16_t slot = 0;
  if (!sampleChecks(argc, argv, 3, "Sample_Volume [Sample Num] [Volume]", slot)) return 1;
  const int32_t volume = argNumber(argv[2]);
  // Checked at full width before the cast to 16 bits; otherwise -70000 would wrap to -4464 and
  // pass as a valid volume.
  if (volume < ds::DSBVOLUME_MIN || volume > ds::DSBVOLUME_MAX) {
    CP_ConsolePrintf("Volume must be between Min -10000 and Max 0");
    return 1;
  }
  if (loadedCheck(slot)) Snd_SetVolume(slot, static_cast<int16_t>(volume));
  return 1;
}

uint8_t conSetVolume(uint32_t argc, char** argv) {
  if (argc != 2) {
    CP_ConsolePrintf("Set_Volume [0 - 16]");
    return 1;
  }
  const int32_t level = argNumber(argv[1]);
  if (level < 0 || level > 16) {
    CP_ConsolePrintf("Too loud");
    return 1;
  }
  // Levels 1 to 16 rise in steps of 1.25 dB: 1 gives -1875, 8 gives -1000 and 16 gives 0. Level 0
  // leaves that line and goes straight to the minimum, as the formula would only reach -2000.
  Snd_SetVolume(0, static_cast<int16_t>(level == 0 ? ds::DSBVOLUME_MIN : 125 * level - 2000));
  return 1;
}

uint8_t conPauseSound(uint32_t, char**) {
  Snd_PauseAll();
  CP_ConsolePrintf(soundPaused ? "Sound Paused" : "Sound Playing");
  return 1;
}

// The setters' rule: the value goes to the buffer when sound is available, the slot loaded and
// the value inside the range the setter checks; it is stored unless the buffer refuses it.
template <typename Send, typename Refused>
int setStored(int16_t slot, int32_t value, bool sendable, int32_t SampleSlot::*field, Send send, Refused refused) {
  SampleSlot* s = slotAt(slot);
  if (!s) return 1;
  // A value that cannot be sent is still stored and counts as success: a pan of 20000 is
  // remembered while the buffer keeps its old one. Only a refusal by the buffer returns 0, and the
  // stored value then stays as it was.
  if (soundAvailable && s->buffer && sendable) {
    if (const uint32_t r = send(*s->buffer); failed(r)) {
      refused(r);
      return 0;
    }
  }
  s->*field = value;
  return 1;
}

// A failed step of Snd_CreateBuffer: the buffer goes and the program ends.
[[noreturn]] void bufferStepFailed(SampleSlot& s, int step, uint32_t result, void* locked, uint32_t lockedBytes) {
  // A lock still held is given back before the release. The step numbers in the log follow
  // Snd_CreateBuffer: 1 create, 2 lock, 3 unlock, 4 volume, 5 pan, 6 capabilities.
  if (locked) s.buffer->unlock(locked, lockedBytes, nullptr, 0);
  if (s.buffer) s.buffer->release();
  s.buffer = nullptr;
  LOG_Printf("DS Error %d (%x)", step, result);
  SYS_FatalError("Stuff it");
}

}  // namespace

// Returns 0 on success and 1 on failure, when the outputs are left untouched. The results point
// into the image without copying, so they are valid only as long as the image is.
int Snd_ParseWav(const uint8_t* image, uint32_t size, const uint8_t** format, uint32_t* formatSize,
                 const uint8_t** data, uint32_t* dataSize) {
  // Mended: every chunk size is checked against the bytes left, and the data cut to whole
  // blocks, so a hostile file cannot send the walk or the buffer past the image.
  plat::wav::Layout l;
  if (!image || !plat::wav::parse(image, size, l)) {
    LOG_Printf("Not a valid WAV File");
    return 1;
  }
  *format = image + l.formatOffset;
  *formatSize = l.formatSize;
  *data = image + l.dataOffset;
  *dataSize = l.dataSize;
  return 0;
}

int Snd_Init() {
  for (SampleSlot& s : sampleSlots) s = SampleSlot{};
  for (SoundDriverEntry& e : soundDrivers) e = SoundDriverEntry{};
  soundDriverCount = 0;
  soundAvailable = soundEnabled = soundPaused = 0;
  directSound = nullptr;
  if (const uint32_t r = ds::enumerate(listDriver, nullptr); failed(r))
    LOG_Printf("Could not list the sound drivers - error %08x", r);  // Mended: worded plainly
  // Without a driver the CD is still started, but no console command is added and no sample
  // loaded.
  if (soundDriverCount == 0) {
    soundAvailable = 0;
    CD_Init();
    return 1;
  }
  LOG_Printf("%d sound drivers found", int(soundDriverCount));
  for (int i = 0; i < soundDriverCount; ++i) LOG_Printf("Sound driver %d Name {%s}", i, soundDrivers[i].description);
  // The first driver listed is used. If either step fails, soundAvailable stays 0, and the rest of
  // the start still runs because the sample calls then return early.
  if (failed(ds::create(soundDrivers[0].guid, &directSound))) {
    LOG_Printf("Could Not create direct sound instance");
  } else if (failed(directSound->setCooperativeLevel(mainWindow, ds::DSSCL_PRIORITY))) {
    LOG_Printf("Could not set ds co-op level");
  } else {
    // Set before the primary buffer is made: its failure is only logged, and samples can still
    // load and play.
    soundAvailable = soundEnabled = 1;
    soundPaused = 0;
    if (!Snd_CreatePrimary()) LOG_Printf("Couldn't start primary sound buffer");
  }
  LOG_Printf("Direct Sound Ready And Waiting");
  Con_AddCommand("LoopPlay_Sample", conLoopPlaySample);
  Con_AddCommand("Play_Sample", conPlaySample);
  Con_AddCommand("Stop_Sample", conStopSample);
  Con_AddCommand("Set_Volume", conSetVolume);
  Con_AddCommand("Sample_Volume", conSampleVolume);
  Con_AddCommand("PAUSE_SOUND", conPauseSound);
  // Has to follow the device start, as Snd_LoadSample does nothing while soundAvailable is 0.
  Snd_LoadSampleList(consoleSampleList, SAMPLE_KEY_CLICK);
  CD_Init();
  return 1;
}

void Snd_Shutdown() {
  // Noted first, because the calls below clear both; a second shutdown then logs nothing.
  const bool started = directSound || cdOpen;
  // Must run while the device exists and soundAvailable is still 1, or Snd_FreeAll returns at once
  // and the buffers and images stay allocated.
  Snd_FreeAll();
  if (directSound) directSound->release();  // with it the primary buffer
  directSound = nullptr;
  sampleSlots[0] = SampleSlot{};
  soundAvailable = soundEnabled = soundPaused = 0;
  CD_Release();
  if (started) LOG_Printf("Sound Shutdown");
}

int Snd_CreatePrimary() {
  SampleSlot& s = sampleSlots[0];
  ds::BufferDesc desc;
  desc.flags = kPrimaryFlags;
  if (const uint32_t r = directSound->createSoundBuffer(desc, &s.buffer); failed(r)) {
    LOG_Printf("Direct Sound Primary Create error %x", r);
    if (s.buffer) s.buffer->release();
    s.buffer = nullptr;
    return 0;
  }
  // Looping the primary buffer keeps the mixer running between samples, so they start without
  // delay.
  if (failed(s.buffer->play(0, 0, ds::DSBPLAY_LOOPING))) return 0;
  if (failed(s.buffer->setVolume(kPrimaryStartVolume))) LOG_Printf("Error setting volume of primary sound buffer");
  return 1;
}

// Expects a live device and a slot whose format and data Snd_LoadSample has already filled in. A
// failure at any step ends the program, so a return always means a ready buffer.
int Snd_CreateBuffer(int16_t slot) {
  SampleSlot& s = sampleSlots[slot];
  plat::wav::WaveFormat format;
  plat::wav::decodeFormat(s.format, s.formatSize, format);
  ds::BufferDesc desc;
  desc.flags = kSampleFlags;
  desc.bufferBytes = s.dataSize;
  desc.format = &format;
  uint32_t r = directSound->createSoundBuffer(desc, &s.buffer);
  if (failed(r)) bufferStepFailed(s, 1, r, nullptr, 0);
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  // Locks the whole buffer from offset 0, so the block does not wrap and the copy needs only the
  // first part.
  if (failed(r = s.buffer->lock(0, s.dataSize, &p1, &n1, &p2, &n2, 0))) bufferStepFailed(s, 2, r, nullptr, 0);
  std::memcpy(p1, s.data, n1 < s.dataSize ? n1 : s.dataSize);
  // On failure the lock counts as still held, so p1 and n1 go along for another unlock before the
  // release.
  if (failed(r = s.buffer->unlock(p1, n1, p2, n2))) bufferStepFailed(s, 3, r, p1, n1);
  if (failed(r = s.buffer->setVolume(0))) bufferStepFailed(s, 4, r, nullptr, 0);
  if (failed(r = s.buffer->setPan(0))) bufferStepFailed(s, 5, r, nullptr, 0);
  ds::BufferCaps caps;
  if (failed(r = s.buffer->getCaps(&caps))) bufferStepFailed(s, 6, r, nullptr, 0);
  s.inHardware = (caps.flags & ds::DSBCAPS_LOCHARDWARE) ? 1 : 0;
  return 1;
}

// Fills consecutive slots and returns how many names were read, whether or not each file was
// found: three names from slot 10 go to 10, 11 and 12 and give 3.
int Snd_LoadSampleList(const char* const* names, int16_t firstSlot) {
  int n = 0;
  for (; names[n]; ++n) {
    LOG_Printf("Loading into sample %d sample %s", firstSlot + n, names[n]);
    Snd_LoadSample(names[n], static_cast<int16_t>(firstSlot + n));
  }
  return n;
}

// Returns 1 when loaded and also when there was nothing to do, -1 for a missing or empty file. A
// file that is no valid WAV ends the program.
int Snd_LoadSample(const char* name, int16_t slot) {
  if (!name || !soundAvailable || !slotAt(slot)) return 1;
  SampleSlot& s = sampleSlots[slot];
  // The old sample goes before the new file is looked up, so a missing file leaves the slot empty.
  if (s.buffer) Snd_FreeSample(slot);
  const int32_t size = FILE_Size(name);
  if (size <= 0) {
    LOG_Printf("Sample %s was not found", name);
    return -1;
  }
  void* image = FILE_Load(name);
  // Taken at once, before another load can change the shared value.
  const uint32_t loaded = lastLoadSize;
  if (Snd_ParseWav(static_cast<const uint8_t*>(image), loaded, &s.format, &s.formatSize, &s.data, &s.dataSize) != 0) {
    MEM_Free(image);
    // Clears the format and data pointers, which would otherwise point into the block just freed.
    s = SampleSlot{};
    SYS_FatalError("Error loading %s into buffer %d", name, int(slot));
  }
  s.image = image;  // before the buffer: a fatal step leaves the block to the leak report
  Snd_CreateBuffer(slot);
  return 1;
}

void Snd_FreeSample(int16_t slot) {
  SampleSlot* s = slotAt(slot);
  if (!soundAvailable || !s) return;
  if (s->buffer) s->buffer->release();
  if (s->image) MEM_Free(s->image);
  *s = SampleSlot{};
}

void Snd_FreeAll() {
  if (!soundAvailable) return;
  // Starts at 1: the primary buffer goes with the device in Snd_Shutdown.
  for (int16_t slot = 1; slot < kSampleSlots; ++slot) Snd_FreeSample(slot);
}

int Snd_Play(int16_t slot, int32_t position, int32_t pan, int16_t volume, int32_t frequency, uint8_t loop) {
  // Sound being off counts as success, so callers see 0 only for an empty slot or a refused play.
  if (!soundAvailable || !soundEnabled) return 1;
  ds::Buffer* b = bufferOf(slot);
  if (!b) return 0;
  SampleSlot& s = sampleSlots[slot];
  if (Snd_GetStatus(slot) & 3) b->stop();  // a new play restarts, never overlaps
  // Position, pan, volume and pitch are set while the buffer is stopped, so the first moment is
  // heard with the new settings. Their results are ignored; a refused setting does not prevent the
  // play.
  Snd_SetPosition(slot, position);
  Snd_SetPan(slot, pan);
  Snd_SetVolume(slot, volume);
  if (frequency < 0) {
    // Mended: the pitch playing now is kept (not the file's rate), so a resume keeps its pitch.
    uint32_t hz = 0;
    if (!failed(b->getFrequency(&hz))) s.frequency = static_cast<int32_t>(hz);
  } else {
    Snd_SetFrequency(slot, frequency);
  }
  if (const uint32_t r = b->play(0, 0, loop ? ds::DSBPLAY_LOOPING : 0); failed(r)) {
    LOG_Printf("Couldn't play sample %08x %d", r, int(r & 0xFFFF));
    return 0;
  }
  // A play started during a pause drops the saved state, so the resume does not restart the slot
  // from its old position.
  s.pauseSaved = 0;
  // Records the last command only: a sample that runs out by itself leaves it at 1. Snd_GetStatus
  // asks the buffer itself.
  s.playing = 1;
  s.looping = loop;
  return 1;
}

int Snd_Stop(int16_t slot) {
  if (!soundAvailable) return 1;
  ds::Buffer* b = bufferOf(slot);
  if (!b) return 1;
  if (failed(b->stop())) {
    LOG_Printf("Couldn't stop sound");
    return 0;
  }
  sampleSlots[slot].playing = 0;
  sampleSlots[slot].looping = 0;
  return 1;
}

int Snd_SetFrequency(int16_t slot, int32_t hz) {
  return setStored(
      slot, hz, hz <= static_cast<int32_t>(ds::DSBFREQUENCY_MAX), &SampleSlot::frequency,
      [hz](ds::Buffer& b) { return b.setFrequency(static_cast<uint32_t>(hz)); },
      [hz](uint32_t) { LOG_Printf("Couldn't set new frequency %ld", long(hz)); });
}

int Snd_SetVolume(int16_t slot, int16_t volume) {
  // Only the lower limit is checked here; a volume above 0 is left to the buffer to accept or
  // refuse.
  return setStored(
      slot, volume, volume >= ds::DSBVOLUME_MIN, &SampleSlot::volume,
      [volume](ds::Buffer& b) { return b.setVolume(volume); },
      [](uint32_t r) { LOG_Printf("Couldn't set new volume %08x %d", r, int(r & 0xFFFF)); });
}

int Snd_SetPan(int16_t slot, int32_t pan) {
  return setStored(
      slot, pan, pan >= ds::DSBPAN_LEFT && pan <= ds::DSBPAN_RIGHT, &SampleSlot::pan,
      [pan](ds::Buffer& b) { return b.setPan(pan); },
      [](uint32_t r) { LOG_Printf("Couldn't set new pan %08x %d", r, int(r & 0xFFFF)); });
}

int Snd_SetPosition(int16_t slot, int32_t position) {
  ds::Buffer* b = bufferOf(slot);
  if (!soundAvailable || !b) return 1;
  return failed(b->setCurrentPosition(static_cast<uint32_t>(position))) ? 0 : 1;
}

int32_t Snd_GetPosition(int16_t slot) {
  ds::Buffer* b = bufferOf(slot);
  uint32_t play = 0, write = 0;
  // -1 stands for no position, as 0 is a valid one.
  if (!soundAvailable || !b || failed(b->getCurrentPosition(&play, &write))) return -1;
  return static_cast<int32_t>(play);
}

int Snd_GetStatus(int16_t slot) {
  ds::Buffer* b = bufferOf(slot);
  if (!soundAvailable || !b) return 0;
  uint32_t status = 0;
  if (failed(b->getStatus(&status))) {
    LOG_Printf("Couldn't get status");
    return 0;
  }
  // A lost buffer counts as not playing, so Snd_PauseAll passes over it.
  if (status & ds::DSBSTATUS_BUFFERLOST) {
    LOG_Printf("Buffer %d lost", int(slot));
    return 0;
  }
  // Bit 0 is playing and bit 1 looping, so a running loop gives 3 and a single play 1.
  return ((status & ds::DSBSTATUS_PLAYING) ? 1 : 0) | ((status & ds::DSBSTATUS_LOOPING) ? 2 : 0);
}

// This getter and the next two return the stored setting without asking the buffer, and 0 for a
// slot outside the table.
int32_t Snd_GetFrequency(int16_t slot) { return slotAt(slot) ? sampleSlots[slot].frequency : 0; }
int32_t Snd_GetVolume(int16_t slot) { return slotAt(slot) ? sampleSlots[slot].volume : 0; }
int32_t Snd_GetPan(int16_t slot) { return slotAt(slot) ? sampleSlots[slot].pan : 0; }
int Snd_SetMasterVolume(int16_t volume) { return Snd_SetVolume(0, volume); }
int32_t Snd_GetMasterVolume() { return sampleSlots[0].volume; }

void Snd_PauseAll() {
  // Flipped before the loop, which then acts on the new state: 1 saves and stops, 0 resumes.
  soundPaused ^= 1;
  for (int16_t slot = kFirstPausable; slot <= kLastPausable; ++slot) {
    SampleSlot& s = sampleSlots[slot];
    if (soundPaused) {
      if (!(Snd_GetStatus(slot) & 1)) continue;
      s.pauseSaved = 1;
      // All of this is saved before Snd_Stop, which clears the looping flag the resume needs.
      s.savedPosition = Snd_GetPosition(slot);
      s.savedPan = s.pan;
      s.savedVolume = s.volume;
      s.savedFrequency = s.frequency;
      s.savedLooping = s.looping;
      Snd_Stop(slot);
    } else if (s.pauseSaved) {
      Snd_Play(slot, s.savedPosition, s.savedPan, static_cast<int16_t>(s.savedVolume), s.savedFrequency,
               s.savedLooping);
      // Snd_Play clears the mark only when it succeeds; clearing it here as well keeps a failed
      // resume from being tried again after a later pause.
      s.pauseSaved = 0;
    }
  }
}

void Snd_Duplicate(int16_t source, int16_t target) {
  SampleSlot* from = slotAt(source);
  SampleSlot* to = slotAt(target);
  // Mended: onto itself, or from an empty slot, there is nothing to copy.
  if (!soundAvailable || !from || !to || source == target || !from->buffer) return;
  // Also resets the target's stored settings, so nothing of its former sample remains.
  if (to->buffer) Snd_FreeSample(target);
  // The target gets a buffer but no image: the file block stays with the source slot and is freed
  // only once.
  if (const uint32_t r = directSound->duplicateSoundBuffer(from->buffer, &to->buffer); failed(r)) {
    LOG_Printf("Failed to duplicate sound %08x %d", r, int(r & 0xFFFF));
    to->buffer = nullptr;
    return;
  }
  to->frequency = from->frequency;  // Mended: the copy plays at the source's rate
}
