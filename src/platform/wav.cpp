#include "platform/wav.h"

#include "platform/bytes.h"

namespace plat::wav {

namespace {

uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c; }

// Identifiers compare without regard to case ("riff", "Wave" and "DATA" are all accepted).
bool sameTag(uint32_t read, uint32_t tag) {
  for (int i = 0; i < 4; ++i)
    if (lower(uint8_t(read >> (8 * i))) != lower(uint8_t(tag >> (8 * i)))) return false;
  return true;
}

// Walks chunks from the reader's position to the first with the tag; on success the reader
// stands at its contents and size holds its size, which fits in the bytes left.
bool findChunk(ByteReader& in, uint32_t tag, uint32_t& size) {
  for (;;) {
    uint32_t id = 0;
    if (!in.read_u32(id) || !in.read_u32(size)) return false;
    if (size > in.remaining()) return false;
    if (sameTag(id, tag)) return true;
    // 64-bit sum: a size near 4 GB cannot wrap the next chunk's place back into the file.
    const uint64_t skip = uint64_t(size) + (size & 1u);
    if (skip > in.remaining()) return false;
    in.skip(static_cast<size_t>(skip));
  }
}

}  // namespace

WaveFormat pcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  WaveFormat f;
  f.formatTag = kFormatPcm;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.blockAlign = static_cast<uint16_t>(channels * (bits / 8));
  f.avgBytesPerSec = rate * f.blockAlign;
  f.bitsPerSample = bits;
  return f;
}

bool decodeFormat(const uint8_t* contents, size_t size, WaveFormat& out) {
  ByteReader in(contents, size);
  WaveFormat f;
  if (!in.read_u16(f.formatTag) || !in.read_u16(f.channels) || !in.read_u32(f.samplesPerSec) ||
      !in.read_u32(f.avgBytesPerSec) || !in.read_u16(f.blockAlign) || !in.read_u16(f.bitsPerSample))
    return false;
  if (!in.read_u16(f.extraSize)) f.extraSize = 0;  // a plain 16-byte WAVEFORMAT
  out = f;
  return true;
}

bool parse(const uint8_t* image, size_t size, Layout& out) {
  ByteReader in(image, size);
  uint32_t riff = 0, riffSize = 0, wave = 0;
  if (!in.read_u32(riff) || !in.read_u32(riffSize) || !in.read_u32(wave)) return false;
  if (!sameTag(riff, kRiffTag) || !sameTag(wave, kWaveTag)) return false;
  Layout l;
  if (!findChunk(in, kFmtTag, l.formatSize)) return false;
  l.formatOffset = in.pos();
  if (!decodeFormat(image + l.formatOffset, l.formatSize, l.format)) return false;
  const uint64_t afterFormat = uint64_t(l.formatSize) + (l.formatSize & 1u);
  if (afterFormat > in.remaining()) return false;
  in.skip(static_cast<size_t>(afterFormat));
  if (!findChunk(in, kDataTag, l.dataSize)) return false;
  l.dataOffset = in.pos();
  if (l.format.blockAlign != 0) l.dataSize -= l.dataSize % l.format.blockAlign;
  out = l;
  return true;
}

std::vector<uint8_t> header(const WaveFormat& format, uint32_t dataBytes) {
  std::vector<uint8_t> out;
  auto u16 = [&](uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
  };
  const uint32_t riffSize =
      uint32_t(4 + kChunkHeaderSize + kWaveFormatExSize + kChunkHeaderSize) + dataBytes + (dataBytes & 1u);
  u32(kRiffTag);
  u32(riffSize);
  u32(kWaveTag);
  u32(kFmtTag);
  u32(kWaveFormatExSize);
  u16(format.formatTag);
  u16(format.channels);
  u32(format.samplesPerSec);
  u32(format.avgBytesPerSec);
  u16(format.blockAlign);
  u16(format.bitsPerSample);
  u16(0);  // no extra bytes
  u32(kDataTag);
  u32(dataBytes);
  return out;
}

}  // namespace plat::wav
