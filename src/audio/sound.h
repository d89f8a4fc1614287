// Sample slots: every sound effect lives in one of 68 numbered slots, read from a WAV file
// into a static sound buffer and played, stopped and shaped (volume, pan, frequency, cursor)
// by slot number. Started by the shell after the render start-up (Snd_Init, which also opens
// the CD device) and shut down by release-all; every operation does nothing without sound.
#pragma once
#include <cstdint>

#include "platform/sound.h"

constexpr int kSampleSlots = 68;
constexpr int16_t SAMPLE_ENGINE = 1, SAMPLE_CRASH = 2, SAMPLE_SKID = 3, SAMPLE_BEEP = 4;
constexpr int16_t SAMPLE_THUNDER1 = 5, SAMPLE_THUNDER2 = 6, SAMPLE_THUMP = 7, SAMPLE_WINNER = 8;
constexpr int16_t SAMPLE_KEY_CLICK = 64, SAMPLE_KEY_RETURN = 65, SAMPLE_KEY_SPACE = 66;
constexpr int kSoundDrivers = 5;
constexpr int kDriverDescriptionLen = 256;

struct SampleSlot {
  void* image;            // watched block holding the whole WAV file
  const uint8_t* data;    // first PCM byte, inside the image
  uint32_t dataSize;      // PCM bytes (whole blocks)
  const uint8_t* format;  // the "fmt " chunk's contents, inside the image
  uint32_t formatSize;    // its size
  int32_t frequency;      // last stored, Hz
  int32_t pan;            // -10000 .. 10000
  int32_t volume;         // 1/100 dB, 0 full, -10000 silent
  uint8_t looping;
  uint32_t playing;
  uint32_t inHardware;
  uint8_t pauseSaved;
  int32_t savedPosition, savedPan, savedVolume, savedFrequency;
  uint8_t savedLooping;
  plat::sound::Buffer* buffer;  // null when the slot is empty
};

struct SoundDriverEntry {
  const plat::sound::Guid* guid;  // null for the primary driver
  char description[kDriverDescriptionLen];
};

extern SampleSlot sampleSlots[kSampleSlots];
extern SoundDriverEntry soundDrivers[kSoundDrivers];
extern uint16_t soundDriverCount;
extern plat::sound::Device* directSound;
extern uint8_t soundAvailable, soundEnabled, soundPaused;
// The eight race samples (slots 1 to 8) and the three console typing sounds (64 to 66), each
// list ending in null.
extern const char* const gameSampleList[];
extern const char* const consoleSampleList[];

// 0 valid, 1 not a valid WAV file ("Not a valid WAV File" logged).
int Snd_ParseWav(const uint8_t* image, uint32_t size, const uint8_t** format, uint32_t* formatSize,
                 const uint8_t** data, uint32_t* dataSize);

int Snd_Init();
void Snd_Shutdown();
int Snd_CreatePrimary();
int Snd_CreateBuffer(int16_t slot);
int Snd_LoadSampleList(const char* const* names, int16_t firstSlot);
int Snd_LoadSample(const char* name, int16_t slot);
void Snd_FreeSample(int16_t slot);
void Snd_FreeAll();
int Snd_Play(int16_t slot, int32_t position, int32_t pan, int16_t volume, int32_t frequency, uint8_t loop);
int Snd_Stop(int16_t slot);
int Snd_SetFrequency(int16_t slot, int32_t hz);
int Snd_SetVolume(int16_t slot, int16_t volume);
int Snd_SetPan(int16_t slot, int32_t pan);
int Snd_SetPosition(int16_t slot, int32_t position);
int32_t Snd_GetPosition(int16_t slot);
// Bit 0 playing, bit 1 looping.
int Snd_GetStatus(int16_t slot);
int32_t Snd_GetFrequency(int16_t slot);
int32_t Snd_GetVolume(int16_t slot);
int32_t Snd_GetPan(int16_t slot);
int Snd_SetMasterVolume(int16_t volume);
int32_t Snd_GetMasterVolume();
void Snd_PauseAll();
void Snd_Duplicate(int16_t source, int16_t target);
