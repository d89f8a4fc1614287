#include "core/files.h"

#include <cstring>

#include "core/bytes.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/shell.h"
#include "platform/files.h"

uint32_t lastLoadSize = 0;

void FILE_LoadError(const char* name, uint32_t size) {
  SYS_FatalError("Load Error (File {%s} of size %u bytes)", name, size);
}

namespace {

[[noreturn]] void loadError(plat::files::File& file, const char* name, uint32_t size) {
  file.close();
  FILE_LoadError(name, size);
}

// The 32-bit length of an open file; false when it cannot be sized or needs more than 32 bits.
bool fileLength(plat::files::File& file, uint32_t& length) {
  const int64_t size = file.size();
  if (size < 0 || size > static_cast<int64_t>(UINT32_MAX)) return false;
  length = static_cast<uint32_t>(size);
  return true;
}

struct DdsHeader {
  uint32_t magic, size, type, width, height, paletteOffset, extra;
};

bool readHeader(ByteReader& in, DdsHeader& h) {
  return in.read_u32(h.magic) && in.read_u32(h.size) && in.read_u32(h.type) &&
         in.read_u32(h.width) && in.read_u32(h.height) && in.read_u32(h.paletteOffset) &&
         in.read_u32(h.extra);
}

// Reads the chunk at the reader's position into image and moves past it. False when the
// header is cut short or any of its fields points outside the chunk or the container.
bool parseChunk(ByteReader& in, DdsImage& image) {
  const size_t start = in.pos();
  DdsHeader h;
  ByteReader chunk, texels, palette;
  if (!readHeader(in, h) || h.magic != kDdsMagic || h.size < kDdsHeaderSize) return false;
  if (!in.sub(start, h.size, chunk)) return false;
  const uint64_t texelBytes = static_cast<uint64_t>(h.width) * h.height;
  if (texelBytes > h.size - kDdsHeaderSize ||
      !chunk.sub(kDdsHeaderSize, static_cast<size_t>(texelBytes), texels))
    return false;
  // Mended: a palette that starts inside the chunk's header is refused, not read from it.
  if (h.paletteOffset != 0 &&
      (h.paletteOffset < kDdsHeaderSize || !chunk.sub(h.paletteOffset, kDdsPaletteBytes, palette)))
    return false;
  image = {h.type, h.width, h.height, h.extra, texels.data(),
           h.paletteOffset ? palette.data() : nullptr};
  return in.seek(start + h.size);
}

}  // namespace

void* FILE_Load(const char* name, void* buffer, uint32_t capacity) {
  plat::files::File file;
  // Mended: no size is known for a file that cannot be opened; the message gives 0.
  if (!file.open(name, plat::files::Mode::Read)) loadError(file, name, 0);
  uint32_t length = 0;
  if (!fileLength(file, length)) loadError(file, name, 0);
  // Mended: a caller's buffer is checked against its capacity, so a longer file is the load
  // error instead of an overrun.
  if (buffer && length > capacity) loadError(file, name, length);
  void* dst = buffer ? buffer : MEM_Alloc(length, name);
  if (!dst) {
    file.close();
    SYS_FatalError("Load Malloc Error (File %s of size %u bytes)", name, length);
  }
  // Mended: a short read or a read error is the load error, never a success with a buffer
  // only partly filled.
  if (file.read(dst, length) != length) {
    if (!buffer) MEM_Free(dst);
    loadError(file, name, length);
  }
  file.close();
  lastLoadSize = length;
  LOG_Printf("Loaded %s of size %u bytes", name, length);
  return dst;
}

int32_t FILE_Size(const char* name) {
  plat::files::File file;
  uint32_t length = 0;
  if (!file.open(name, plat::files::Mode::Read) || !fileLength(file, length) ||
      length > static_cast<uint32_t>(INT32_MAX))
    return -1;
  return static_cast<int32_t>(length);
}

const char* FILE_Extension(const char* name) {
  const char* dot = name ? std::strrchr(name, '.') : nullptr;
  return dot ? dot + 1 : nullptr;
}

int DDS_Parse(const void* container, uint32_t length, DdsImage* images, uint32_t capacity) {
  ByteReader in(static_cast<const uint8_t*>(container), length);
  uint32_t count = 0;
  // Mended: each chunk is checked against the container and the count against the caller's
  // array, so a bad file (or a chunk size of 0) cannot read or write out of bounds or loop.
  do {
    if (count >= capacity || !parseChunk(in, images[count])) SYS_FatalError("Invalid DDS Chunk");
    ++count;
  } while (in.remaining() > 0);
  LOG_Printf("Number Of Images %d", static_cast<int>(count));
  return static_cast<int>(count);
}
