/*
 * Checks a picture and encodes it as PCX bytes in memory: header, then each row one colour plane
 * at a time, and for a single-plane picture a palette at the end.
 */
#include "pcx.h"

#include <stdexcept>

#include "display/d3dutils.h"

namespace {

void check(const PcxPicture& p) {
  // writePcx narrows both sizes to uint16_t, so larger ones must be refused here first.
  if (p.width == 0 || p.width > 0xFFFF || p.height == 0 || p.height > 0xFFFF)
    throw std::invalid_argument("PCX picture size out of range");
  if (p.planes != 1 && p.planes != 3) throw std::invalid_argument("PCX pictures have 1 or 3 planes");
  if (p.pixels.size() != size_t(p.width) * p.height * p.planes)
    throw std::invalid_argument("PCX pixels do not match the picture size");
  if (p.palette.size() != (p.planes == 1 ? kPcxPaletteEntries : 0))
    throw std::invalid_argument("PCX palette does not match the plane count");
}

}  // namespace

std::vector<uint8_t> writePcx(const PcxPicture& p) {
  check(p);
  std::vector<uint8_t> out;
  PCX_EncodeHeader(PCX_MakeHeader(uint16_t(p.width), uint16_t(p.height), p.planes), out);
  std::vector<uint8_t> plane(p.width);
  for (uint32_t y = 0; y < p.height; ++y) {
    const uint8_t* row = p.pixels.data() + size_t(y) * p.width * p.planes;
    for (uint32_t c = 0; c < p.planes; ++c) {
      // Gathers plane c from interleaved pixels: with 3 planes, x = 2 and c = 1 read row[7].
      for (uint32_t x = 0; x < p.width; ++x) plane[x] = row[x * p.planes + c];
      PCX_EncodeRow(plane.data(), p.width, out);
    }
  }
  if (p.planes == 1) {
    out.push_back(kPcxPaletteMarker);
    for (const PcxRgb& e : p.palette) out.insert(out.end(), {e.r, e.g, e.b});
  }
  return out;
}
