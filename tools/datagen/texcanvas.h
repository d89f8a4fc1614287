// A 256 x 256 colour canvas for painting texture pages, and its reduction to a palettised
// page: transparent texels become index 0, the opaque colours share the other 255 entries by
// median cut.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "texwriter.h"

class TextRasteriser;

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};
constexpr Rgba rgbaOf(uint32_t argb) {
  return {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
}
// Mixes two colours: t = 0 gives a, t = 1 gives b.
Rgba mix(Rgba a, Rgba b, float t);

class TexCanvas {
 public:
  static constexpr int kSide = 256;
  TexCanvas() : px_(size_t(kSide) * kSide) {}

  Rgba get(int x, int y) const { return px_[size_t(y) * kSide + size_t(x)]; }
  // Writes the colour (outside the canvas: nothing).
  void set(int x, int y, Rgba c);
  // Lays c over the texel with its alpha scaled by cover (0..1).
  void blend(int x, int y, Rgba c, float cover = 1.0f);
  // Rectangles are [x0, x1) x [y0, y1).
  void fill(int x0, int y0, int x1, int y1, Rgba c);
  void gradient(int x0, int y0, int x1, int y1, Rgba top, Rgba bottom);
  // A disc of radius r; its edge softens over the outer `soft` pixels.
  void disc(float cx, float cy, float r, Rgba c, float soft = 1.0f);
  // A ring between radii r0 and r1.
  void ring(float cx, float cy, float r0, float r1, Rgba c);
  // A line of text laid over the canvas with its top-left corner at (x, y).
  void text(const TextRasteriser& font, std::string_view line, int x, int y, Rgba c);
  // The same text centred in the rectangle [x0, x1) x [y0, y1).
  void textCentred(const TextRasteriser& font, std::string_view line, int x0, int y0, int x1, int y1, Rgba c);
  // Each texel's r, g and b times (1 + amount x noise), the noise a fixed pseudo-random
  // pattern of the seed in -1..1; transparent texels stay.
  void grain(int x0, int y0, int x1, int y1, float amount, uint32_t seed);

 private:
  std::vector<Rgba> px_;
};

// Texels with alpha below 128 become index 0; the rest get the nearest of at most 255 colours.
TexImage texQuantise(const TexCanvas& canvas);
