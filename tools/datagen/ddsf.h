// The DDSF image container writer: one chunk per image (header, texels, optional palette),
// laid out with the game's own container constants.
#pragma once
#include <cstdint>
#include <vector>

#include "bytewriter.h"

struct DdsfRgb {
  uint8_t r, g, b;
};

struct DdsfImage {
  uint32_t type = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t extra = 0;
  std::vector<uint8_t> texels;   // width x height palette indices, row by row
  std::vector<DdsfRgb> palette;  // empty (no palette) or 256 entries
};

// Appends one chunk; the palette, when present, follows the texels. Throws
// std::invalid_argument when the texels or the palette do not match the image.
void writeDdsfChunk(ByteWriter& out, const DdsfImage& image);
// A whole container: the chunks of all images, back to back.
std::vector<uint8_t> writeDdsf(const std::vector<DdsfImage>& images);
