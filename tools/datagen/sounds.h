// The game's sounds: the WAV writer and the synthesised samples and CD tracks.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// 16-bit PCM: interleaved samples of the given channel count.
struct WavSound {
  uint16_t channels = 1;
  uint32_t rate = 22050;
  std::vector<int16_t> samples;
};

std::vector<uint8_t> writeWav(const WavSound& sound);

struct GameSound {
  std::string name;  // game name, e.g. "sound\\engine.wav"
  WavSound sound;
};

// The eight race samples and the three console typing sounds, by the game's own lists.
std::vector<GameSound> makeSamples();
// The three CD tracks of the stand-in disc (about 15 s each, 22050 Hz stereo).
std::vector<GameSound> makeCdTracks();
// Writes both into dir.
void writeSounds(const std::filesystem::path& dir);
