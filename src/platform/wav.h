// RIFF WAVE files: the layout constants, the checked reader behind the game's sample loader
// and the CD stand-in, and the header writer behind --audio-out and the data generator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::wav {

// File layout, all numbers little-endian: "RIFF", size, "WAVE", then chunks of a 4-byte
// identifier, a 32-bit size and size bytes of contents, padded to an even length.
constexpr uint32_t kRiffTag = 0x46464952;  // "RIFF" read as a little-endian word
constexpr uint32_t kWaveTag = 0x45564157;  // "WAVE"
constexpr uint32_t kFmtTag = 0x20746D66;   // "fmt "
constexpr uint32_t kDataTag = 0x61746164;  // "data"
constexpr size_t kRiffHeaderSize = 12;     // "RIFF", size, "WAVE"
constexpr size_t kChunkHeaderSize = 8;
constexpr uint32_t kPcmFormatSize = 16;     // a WAVEFORMAT: no extra-size field
constexpr uint32_t kWaveFormatExSize = 18;  // a WAVEFORMATEX: the "fmt " chunk we write
constexpr uint16_t kFormatPcm = 1;

// The "fmt " chunk's contents (WAVEFORMATEX).
struct WaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
};

// A PCM format as a writer states it (block align and byte rate worked out).
WaveFormat pcmFormat(uint16_t channels, uint32_t rate, uint16_t bits);

// Decodes a "fmt " chunk's contents: false when under 16 bytes (16 bytes read extra size 0).
bool decodeFormat(const uint8_t* contents, size_t size, WaveFormat& out);

// Where a file's chunks lie: offsets from the start of the image.
struct Layout {
  size_t formatOffset = 0;
  uint32_t formatSize = 0;
  WaveFormat format;
  size_t dataOffset = 0;
  uint32_t dataSize = 0;  // cut to whole blocks (left as it stands when block align is 0)
};

// Walks a whole file image: "RIFF"/"WAVE" (any case), then a "fmt " chunk, skipping any other
// chunk, then after it a "data" chunk, skipping any other. Every size is checked against the
// bytes left; a chunk past the end, a short "fmt " or no "data" after "fmt " gives false.
bool parse(const uint8_t* image, size_t size, Layout& out);

// The 44-byte-plus header of a PCM file: "RIFF", "WAVE", an 18-byte "fmt " and the "data"
// chunk's header for dataBytes bytes of samples (which the caller writes after it).
std::vector<uint8_t> header(const WaveFormat& format, uint32_t dataBytes);

}  // namespace plat::wav
