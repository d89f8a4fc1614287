/*
 * Serialises images into back-to-back chunks of one byte stream. Size checks come before the first
 * write, so an image with a bad size leaves the writer as it was. The header is written next, then
 * the texels and then any palette, an order the stored offsets rely on.
 */
#include "ddsf.h"

#include <stdexcept>

#include "core/files.h"

void writeDdsfChunk(ByteWriter& out, const DdsfImage& image) {
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and match an empty texel
  // list.
  const uint64_t texelBytes = static_cast<uint64_t>(image.width) * image.height;
  if (image.texels.size() != texelBytes)
    throw std::invalid_argument("DDSF image: texel count does not match width x height");
  if (!image.palette.empty() && image.palette.size() != kDdsPaletteEntries)
    throw std::invalid_argument("DDSF image: a palette has exactly 256 entries");
  const bool hasPalette = !image.palette.empty();
  // Counted from the chunk's start; 0 stands for no palette.
  const uint64_t paletteOffset = hasPalette ? kDdsHeaderSize + texelBytes : 0;
  const uint64_t chunkSize = kDdsHeaderSize + texelBytes + (hasPalette ? kDdsPaletteBytes : 0);
  if (chunkSize > UINT32_MAX) throw std::invalid_argument("DDSF image: chunk too large");

  // The writer may already hold earlier chunks, so the header is measured from here.
  const size_t start = out.pos();
  out.write_u32(kDdsMagic);
  out.write_u32(static_cast<uint32_t>(chunkSize));
  out.write_u32(image.type);
  out.write_u32(image.width);
  out.write_u32(image.height);
  out.write_u32(static_cast<uint32_t>(paletteOffset));
  out.write_u32(image.extra);
  out.write_u32(0);  // reserved
  if (out.pos() - start != kDdsHeaderSize) throw std::logic_error("DDSF header size");
  out.write_bytes(image.texels.data(), image.texels.size());
  for (const DdsfRgb& c : image.palette) {
    out.write_u8(c.r);
    out.write_u8(c.g);
    out.write_u8(c.b);
    out.write_u8(0);  // unread fourth byte
  }
}

std::vector<uint8_t> writeDdsf(const std::vector<DdsfImage>& images) {
  ByteWriter out;
  for (const DdsfImage& image : images) writeDdsfChunk(out, image);
  return out.bytes();
}
