// The little-endian writer behind every data-file writer of the generator; the counterpart
// of the game's ByteReader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Values append to one growing vector with no padding; multi-byte numbers go through writeLE, so
// the host's byte order never shows, while write_bytes copies memory as it stands.
class ByteWriter {
 public:
  void write_u8(uint8_t v) { bytes_.push_back(v); }
  void write_u16(uint16_t v) { writeLE(v); }
  void write_u32(uint32_t v) { writeLE(v); }
  void write_i32(int32_t v) { writeLE(static_cast<uint32_t>(v)); }
  void write_f32(float v) {
    uint32_t u;
    // Keeps the bit pattern rather than converting the value: 1.0f becomes 0x3F800000, stored 00
    // 00 80 3F.
    std::memcpy(&u, &v, sizeof u);
    writeLE(u);
  }
  void write_bytes(const void* src, size_t n) {
    const auto* p = static_cast<const uint8_t*>(src);
    bytes_.insert(bytes_.end(), p, p + n);
  }

  // Also the offset at which the next write lands.
  size_t pos() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  template <typename T>
  void writeLE(T v) {
    for (size_t i = 0; i < sizeof(T); ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }

  std::vector<uint8_t> bytes_;
};
