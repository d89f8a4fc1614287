/*
 * Decodes a three-plane PCX screenshot and packs its separate red, green and blue rows into one
 * value per pixel.
 */
#include "support/shots.h"

#include <fstream>
#include <iterator>

#include "display/d3dutils.h"

std::vector<uint32_t> readShotPixels(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PcxImage image;
  if (file.empty() || PCX_Decode(file.data(), file.size(), 480, image) != PcxStatus::Ok || image.planes != 3)
    return {};
  std::vector<uint32_t> pixels;
  const size_t w = image.width, pitch = image.header.bytesPerLine;
  for (size_t y = 0; y < image.rows; ++y)
    for (size_t x = 0; x < w; ++x) {
      // A row holds three runs of pitch bytes. With pitch 640, row 2 starts at 3840, its green at
      // 4480 and its blue at 5120.
      const uint8_t* row = &image.data[y * pitch * 3];
      pixels.push_back(uint32_t(row[x]) << 16 | uint32_t(row[pitch + x]) << 8 | row[2 * pitch + x]);
    }
  return pixels;
}
