/*
 * Turns a palettised page into the bytes of a texture file. writeTex checks the image, writes
 * magic and palette, then takes the levels from texMipChain and appends each one coded by
 * texEncodeLevel. Each smaller level is made from the indices of the one before, so rounding
 * carries down the chain, and all levels share the one palette.
 */
#include "texwriter.h"

#include <stdexcept>
#include <unordered_map>

#include "bytewriter.h"
#include "visual/texpage.h"

namespace {

// The opaque palette entry nearest a colour, remembered per colour.
class NearestColour {
 public:
  // Keeps a reference, so the palette must outlive this object and stay unchanged, or cached
  // answers go stale.
  explicit NearestColour(const std::array<TexRgb, 256>& palette) : palette_(palette) {}
  uint8_t operator()(int r, int g, int b) {
    const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    uint8_t best = 1;
    int bestDistance = 1 << 30;
    // Starts at 1 so an opaque colour can never turn into transparent index 0; equal distances
    // keep the lowest index.
    for (int i = 1; i < 256; ++i) {
      const int dr = palette_[i].r - r, dg = palette_[i].g - g, db = palette_[i].b - b;
      const int d = dr * dr + dg * dg + db * db;
      if (d < bestDistance) bestDistance = d, best = uint8_t(i);
    }
    return cache_[key] = best;
  }

 private:
  const std::array<TexRgb, 256>& palette_;
  std::unordered_map<uint32_t, uint8_t> cache_;
};

std::vector<uint8_t> halve(const std::vector<uint8_t>& texels, uint32_t side, const TexImage& image,
                           NearestColour& nearest) {
  const uint32_t half = side / 2;
  std::vector<uint8_t> out(size_t(half) * half);
  for (uint32_t y = 0; y < half; ++y)
    for (uint32_t x = 0; x < half; ++x) {
      int r = 0, g = 0, b = 0, opaque = 0;
      for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t i = texels[size_t(2 * y + k / 2) * side + 2 * x + k % 2];
        if (i == 0) continue;
        r += image.palette[i].r, g += image.palette[i].g, b += image.palette[i].b, ++opaque;
      }
      // Needing three opaque texels also rules out dividing by zero. Index 0 was skipped above, so
      // its palette colour never tints the average.
      out[size_t(y) * half + x] = opaque < 3 ? 0 : nearest(r / opaque, g / opaque, b / opaque);
    }
  return out;
}

// Length of the run of equal bytes at i, at most kTexMaxRun and within the row.
size_t runAt(const uint8_t* row, size_t i, size_t side) {
  size_t n = 1;
  while (i + n < side && n < kTexMaxRun && row[i + n] == row[i]) ++n;
  return n;
}

// Each packet opens with a byte holding its length less one, with kTexRunFlag set for a repeat.
// The row 5 5 5 5 7 8 becomes kTexRunFlag + 3, 5, then 1, 7, 8.
void encodeRow(const uint8_t* row, size_t side, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < side) {
    const size_t run = runAt(row, i, side);
    if (run >= 3) {
      out.push_back(uint8_t(kTexRunFlag | (run - 1)));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    size_t n = 0;
    while (i + n < side && n < kTexMaxRun && runAt(row, i + n, side) < 3) ++n;
    out.push_back(uint8_t(n - 1));
    out.insert(out.end(), row + i, row + i + n);
    i += n;
  }
}

}  // namespace

std::vector<std::vector<uint8_t>> texMipChain(const TexImage& image, int levels) {
  std::vector<std::vector<uint8_t>> chain{image.texels};
  NearestColour nearest(image.palette);
  // Side 1 ends the chain, so a 256 page yields nine levels at most.
  for (uint32_t side = kTexTopSide; int(chain.size()) < levels && side > 1; side /= 2)
    chain.push_back(halve(chain.back(), side, image, nearest));
  return chain;
}

std::vector<uint8_t> texEncodeLevel(const std::vector<uint8_t>& texels, uint32_t side) {
  // Level kTexFirstRawLevel - 1 is the last one coded, so its side is the smallest that still gets
  // runs.
  if (side < (kTexTopSide >> (kTexFirstRawLevel - 1))) return texels;
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < side; ++y) encodeRow(texels.data() + size_t(y) * side, side, out);
  return out;
}

std::vector<uint8_t> writeTex(const TexImage& image, int levels) {
  if (image.texels.size() != size_t(kTexTopSide) * kTexTopSide)
    throw std::invalid_argument("a texture page is 256 x 256 texels");
  if (levels < 1 || levels > kTexMaxMips) throw std::invalid_argument("a texture page has 1 to 9 levels");
  ByteWriter out;
  for (char c : kTexMagic)
    out.write_u8(uint8_t(c));  // byte by byte: a first insert trips a false warning of the optimiser
  for (const TexRgb& c : image.palette) {
    out.write_u8(c.r);
    out.write_u8(c.g);
    out.write_u8(c.b);
  }
  const auto chain = texMipChain(image, levels);
  for (size_t level = 0; level < chain.size(); ++level) {
    for (char c : kTexLevelTag) out.write_u8(uint8_t(c));
    // No byte length is written; the level number fixes the side, kTexTopSide >> level.
    out.write_u8(uint8_t(level));
    const auto coded = texEncodeLevel(chain[level], kTexTopSide >> level);
    out.write_bytes(coded.data(), coded.size());
  }
  return out.bytes();
}
