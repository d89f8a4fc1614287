// Text rasterised from an installed TrueType font with FreeType, for the generated pictures:
// one line of text becomes a coverage bitmap (0 background .. 255 full ink).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The folder of the DejaVu fonts (Debian package fonts-dejavu-core).
constexpr const char* kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";

struct Coverage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> alpha;  // width x height, row by row
  uint8_t at(uint32_t x, uint32_t y) const { return alpha[size_t(y) * width + x]; }
};

class TextRasteriser {
 public:
  // Opens the font at the given pixel height; throws std::runtime_error naming the file when
  // FreeType cannot open it.
  TextRasteriser(const std::string& fontPath, uint32_t pixelHeight);
  ~TextRasteriser();
  TextRasteriser(const TextRasteriser&) = delete;
  TextRasteriser& operator=(const TextRasteriser&) = delete;

  // One line of ASCII text: as wide as its advances, as tall as the font's ascent and descent,
  // the baseline at the ascent.
  Coverage renderLine(std::string_view text) const;

 private:
  struct Face;
  std::unique_ptr<Face> face_;
};
