// The little-endian reader behind every file and packet reader: each read checks the bytes
// left and fails (returns false, leaving the position) rather than reading past the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plat {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  size_t size() const { return size_; }
  size_t pos() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  const uint8_t* data() const { return data_; }

  bool read_u8(uint8_t& out) { return readLE(out); }
  bool read_u16(uint16_t& out) { return readLE(out); }
  bool read_u32(uint32_t& out) { return readLE(out); }
  bool read_i32(int32_t& out) {
    uint32_t u;
    if (!readLE(u)) return false;
    out = static_cast<int32_t>(u);
    return true;
  }
  bool read_f32(float& out) {
    uint32_t u;
    if (!readLE(u)) return false;
    std::memcpy(&out, &u, sizeof out);
    return true;
  }
  // Copies n bytes out; false (nothing copied) when fewer remain.
  bool read_bytes(void* dst, size_t n) {
    if (n > remaining()) return false;
    if (n) std::memcpy(dst, data_ + pos_, n);
    pos_ += n;
    return true;
  }

  bool skip(size_t n) {
    if (n > remaining()) return false;
    pos_ += n;
    return true;
  }
  // Any position up to the end itself.
  bool seek(size_t pos) {
    if (pos > size_) return false;
    pos_ = pos;
    return true;
  }

  // The length bytes at offset (from the start of this view) as a view of their own, or false
  // when they do not all lie inside this view.
  bool sub(size_t offset, size_t length, ByteReader& out) const {
    if (offset > size_ || length > size_ - offset) return false;
    out = ByteReader(data_ + offset, length);
    return true;
  }

 private:
  template <typename T>
  bool readLE(T& out) {
    if (sizeof(T) > remaining()) return false;
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | T(data_[pos_ + i]) << (8 * i));
    out = v;
    pos_ += sizeof(T);
    return true;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
};

}  // namespace plat
