// The whole-file loader and the DDSF image container. Files are read whole into a watched
// memory block (or a caller's buffer); DDS_Parse splits a loaded ".dds" container into image
// records for the debug font and the track-mesh texture pages.
#pragma once
#include <cstdint>

// DDSF container layout: chunks that fill the file exactly, no file header. Each chunk is a
// 32-byte header (magic, chunk size with header, type, width, height, palette offset from the
// chunk start or 0, extra, reserved), then width x height texel bytes; a palette is 256 entries
// of red, green, blue and an unread fourth byte. All words little-endian.
constexpr uint32_t kDdsMagic = 0x46534444;  // "DDSF" read as a little-endian word
constexpr uint32_t kDdsHeaderSize = 32;
constexpr uint32_t kDdsPaletteEntries = 256;
constexpr uint32_t kDdsPaletteEntryBytes = 4;
constexpr uint32_t kDdsPaletteBytes = kDdsPaletteEntries * kDdsPaletteEntryBytes;

// One image of a container. The pointers point into the container, which must stay loaded
// while the image is used.
struct DdsImage {
  uint32_t type;
  uint32_t width;
  uint32_t height;
  uint32_t extra;
  const uint8_t* texels;   // width x height palette indices, row by row
  const uint8_t* palette;  // kDdsPaletteBytes, or null when the chunk has none
};

// Size in bytes of the last file FILE_Load read; the container readers pass it to DDS_Parse.
extern uint32_t lastLoadSize;

// The load error every reader of a whole file gives: "Load Error (File {name} of size N bytes)".
[[noreturn]] void FILE_LoadError(const char* name, uint32_t size);

// Reads the whole file. Without a buffer it takes a watched block named after the file (the
// first 23 characters of the name); with one, the file must fit its capacity. A missing,
// unreadable or too long file is the fatal load error.
void* FILE_Load(const char* name, void* buffer = nullptr, uint32_t capacity = 0);
// Length in bytes, or -1 when the file cannot be opened (or is too long to size in 31 bits).
int32_t FILE_Size(const char* name);
// The text after the last '.', or null when the name has none.
const char* FILE_Extension(const char* name);
// Fills images[0..count) from the container's chunks and returns count. A chunk that does not
// fit the container, or more chunks than the array holds, is fatal ("Invalid DDS Chunk").
int DDS_Parse(const void* container, uint32_t length, DdsImage* images, uint32_t capacity);
