// The ".TEX" texture-page writer: a 256 x 256 palettised image with its palette, written as the
// chain of square mip levels the game's page reader takes (levels 0 to 2 run-length coded row
// by row, smaller ones raw), with the game's own layout constants.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

struct TexRgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const TexRgb&) const = default;
};

// Index 0 is the transparent colour of every page.
struct TexImage {
  std::array<TexRgb, 256> palette{};
  std::vector<uint8_t> texels = std::vector<uint8_t>(256 * 256);  // row by row from the top
};

// The levels of the chain from the image down, each side half the last: level 0 is the image;
// a smaller texel is transparent when at least two of its four are, otherwise the palette
// colour nearest the average of its opaque ones.
std::vector<std::vector<uint8_t>> texMipChain(const TexImage& image, int levels);
// One level's texels as the reader codes them: run-length rows for sides 256 to 64, raw below.
std::vector<uint8_t> texEncodeLevel(const std::vector<uint8_t>& texels, uint32_t side);
// The whole file with the given number of levels (1 to 9). Throws std::invalid_argument when
// the image is not 256 x 256 or the level count is out of range.
std::vector<uint8_t> writeTex(const TexImage& image, int levels = 9);
