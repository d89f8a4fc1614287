// The PCX picture writer: 8-bit pictures with their 256-colour palette and 24-bit pictures,
// coded with the game's own header layout and run-length coder.
#pragma once
#include <cstdint>
#include <vector>

struct PcxRgb {
  uint8_t r, g, b;
};

struct PcxPicture {
  uint32_t width = 0, height = 0;
  uint8_t planes = 1;           // 1: palette indices; 3: 24-bit colour
  std::vector<uint8_t> pixels;  // pixel after pixel, row by row: one index or red, green, blue
  std::vector<PcxRgb> palette;  // 256 entries for one plane, empty for three
};

// The whole file. Throws std::invalid_argument when the size is not 1..65535 either way, the
// plane count is not 1 or 3, or the pixels or the palette do not match.
std::vector<uint8_t> writePcx(const PcxPicture& picture);
