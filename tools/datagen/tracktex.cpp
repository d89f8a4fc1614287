/*
 * Paints the texture pages of one look as 8-bit images. makeTrackTextures picks the colours and
 * calls one painter per page; each painter hands a function of column and row to paint, which
 * fills a blank page with the palette indices it returns. Surfaces take their shade from noise
 * mapped onto the page's dark-to-light ramp, while lines and blocks use the fixed paint entries
 * above it. The noise comes from an integer hash with fixed seeds, so the same look gives the same
 * pages on each run.
 */
#include "tracktex.h"

#include <algorithm>
#include <cmath>

namespace {

// Palette: entries 1..kRampLast a ramp between the page's dark and light colours, then paints.
constexpr int kRampFirst = 1, kRampLast = 200;
// Paints start just above the ramp, so no shade can land on one, and hold the same entries on
// every page.
constexpr uint8_t kWhite = 201, kRed = 202, kYellow = 203, kBlack = 204, kBlue = 205, kGrey = 206;

// Members are filled by position in kLooks, a dark and a light colour per surface, so a new one
// must be added at the same place in all three rows.
struct Look {
  DdsfRgb roadDark, roadLight;
  DdsfRgb vergeDark, vergeLight;
  DdsfRgb gravelDark, gravelLight;
  DdsfRgb wallDark, wallLight;
  DdsfRgb pitDark, pitLight;
  uint8_t kerbPaint, wallPaint;  // the coloured half of kerb blocks and of the wall band
};

// Indexed by the value of TrackLook; the rows must follow the enum's order.
constexpr Look kLooks[] = {
    // Country: grey asphalt, green grass, red and white paint.
    {{52, 54, 58},
     {118, 120, 124},
     {30, 78, 24},
     {92, 150, 56},
     {120, 100, 70},
     {214, 196, 150},
     {110, 110, 104},
     {196, 196, 188},
     {70, 72, 78},
     {140, 142, 148},
     kRed,
     kRed},
    // City: dark asphalt, grey-beige pavement, yellow paint, brick-toned walls.
    {{36, 36, 40},
     {96, 96, 100},
     {120, 114, 100},
     {190, 184, 168},
     {110, 96, 80},
     {190, 170, 140},
     {110, 64, 48},
     {188, 128, 100},
     {60, 60, 66},
     {128, 128, 134},
     kYellow,
     kYellow},
    // Ring: light asphalt, bright grass, blue and white paint.
    {{66, 68, 72},
     {140, 142, 146},
     {40, 96, 30},
     {110, 176, 70},
     {140, 120, 84},
     {226, 210, 166},
     {130, 132, 136},
     {220, 222, 226},
     {80, 82, 90},
     {156, 158, 166},
     kBlue,
     kBlue},
};

// Products wrap modulo 2^32, which is well defined for unsigned values. The shifts fold high bits
// into the low ones, the only bits the callers keep.
uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// The lattice wraps at period, so with period 4 column 4 reads the same value as column 0; this is
// what makes the noise tile. The second modulo brings negative coordinates into range as well.
float lattice(int x, int y, int period, uint32_t seed) {
  const uint32_t px = static_cast<uint32_t>(((x % period) + period) % period);
  const uint32_t py = static_cast<uint32_t>(((y % period) + period) % period);
  return static_cast<float>(hash(px, py, seed) & 0xFFFF) / 65535.0f;
}

// Flat at 0 and 1, so neighbouring cells meet without a visible crease.
float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Value noise over a lattice of period cells across the page, so it tiles.
float valueNoise(int x, int y, int period, uint32_t seed) {
  // Position in cells: x = 100 with period 4 gives 1.5625, so cell 1 and 0.5625 of the way across
  // it. Coordinates are never negative here, so the cast rounds down.
  const float fx = static_cast<float>(x) * static_cast<float>(period) / kTrackPageSize;
  const float fy = static_cast<float>(y) * static_cast<float>(period) / kTrackPageSize;
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const float tx = smooth(fx - static_cast<float>(ix)), ty = smooth(fy - static_cast<float>(iy));
  const float a = lattice(ix, iy, period, seed), b = lattice(ix + 1, iy, period, seed);
  const float c = lattice(ix, iy + 1, period, seed), d = lattice(ix + 1, iy + 1, period, seed);
  // Blends along x on the upper and lower edge of the cell, then between the two along y.
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Four octaves from 4 cells up, 0..1.
float fbm(int x, int y, uint32_t seed) {
  // Periods 4, 8, 16 and 32 all divide the page size, so cells are whole texels and each octave
  // tiles. The weights add up to 0.9375, and dividing by that total restores the full range.
  float sum = 0, weight = 0.5f, total = 0;
  for (int octave = 0, period = 4; octave < 4; ++octave, period *= 2, weight *= 0.5f) {
    sum += weight * valueNoise(x, y, period, seed + static_cast<uint32_t>(octave));
    total += weight;
  }
  return sum / total;
}

// Independent grain for each texel, 0..1 in 256 steps, with no blending between neighbours.
float speckle(int x, int y, uint32_t seed) {
  return static_cast<float>(hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) & 0xFF) /
         255.0f;
}

// Gives entries 1 to 200: 0 maps to 1, 0.5 to 101 and 1 to 200. Out-of-range input is clamped, so
// the colour key entry 0 can't come out.
uint8_t ramp(float t) {
  const float c = std::clamp(t, 0.0f, 1.0f);
  return static_cast<uint8_t>(kRampFirst + std::lround(c * (kRampLast - kRampFirst)));
}

// The difference is taken as int, so a channel may also fall from a to b; t has to lie in 0..1 to
// stay within a byte.
DdsfRgb mix(DdsfRgb a, DdsfRgb b, float t) {
  const auto channel = [t](uint8_t p, uint8_t q) {
    return static_cast<uint8_t>(std::lround(p + (q - p) * t));
  };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// Texels start at the darkest ramp entry rather than the key entry 0. Palette entries outside the
// ramp and the paints stay black.
DdsfImage blankPage(DdsfRgb dark, DdsfRgb light) {
  DdsfImage page;
  page.width = page.height = kTrackPageSize;
  page.texels.assign(kTrackPageSize * kTrackPageSize, kRampFirst);
  page.palette.assign(256, DdsfRgb{0, 0, 0});
  for (int i = kRampFirst; i <= kRampLast; ++i)
    page.palette[i] =
        mix(dark, light, static_cast<float>(i - kRampFirst) / (kRampLast - kRampFirst));
  page.palette[kWhite] = {236, 236, 232};
  page.palette[kRed] = {200, 30, 26};
  page.palette[kYellow] = {228, 192, 30};
  page.palette[kBlack] = {20, 20, 22};
  page.palette[kBlue] = {30, 70, 190};
  page.palette[kGrey] = {150, 150, 150};
  return page;
}

// Fills every texel from f(x = column, the page's u; y = row, its v).
template <typename F>
DdsfImage paint(DdsfRgb dark, DdsfRgb light, F f) {
  // Every return in f must have type uint8_t, or the lambda's return type can't be deduced.
  DdsfImage page = blankPage(dark, light);
  for (int y = 0; y < static_cast<int>(kTrackPageSize); ++y)
    for (int x = 0; x < static_cast<int>(kTrackPageSize); ++x)
      page.texels[static_cast<size_t>(y) * kTrackPageSize + x] = f(x, y);
  return page;
}

// Stays between 0.25 and 0.9, short of both ends of the ramp.
float asphalt(int x, int y, uint32_t seed) {
  return 0.25f + 0.35f * fbm(x, y, seed) + 0.3f * speckle(x, y, seed + 9);
}

DdsfImage roadPage(const Look& k) {
  return paint(k.roadDark, k.roadLight, [](int x, int y) {
    if ((x >= 6 && x < 14) || (x >= 242 && x < 250)) return kWhite;
    return ramp(asphalt(x, y, 11));
  });
}

// Four blocks along v, painted and white in turn, shaded toward the outer edge.
DdsfImage kerbPage(const Look& k) {
  return paint(k.roadDark, k.roadLight, [&k](int x, int y) {
    if (x < 8 || x >= 248) return ramp(0.3f);
    const bool painted = (y / 64) % 2 == 0;
    // Scuffs about one texel in 23, on painted and white blocks alike.
    if (speckle(x, y, 3) < 0.04f) return kGrey;
    return painted ? k.kerbPaint : kWhite;
  });
}

DdsfImage vergePage(const Look& k, TrackLook look) {
  return paint(k.vergeDark, k.vergeLight, [look](int x, int y) {
    if (look == TrackLook::City) {  // paving slabs
      if (x % 64 < 2 || y % 64 < 2) return ramp(0.15f);
      return ramp(0.45f + 0.3f * fbm(x, y, 21) + 0.15f * speckle(x, y, 22));
    }
    // Dividing y by 3 repeats each grain over three rows, which stretches it into short upright
    // blades.
    const float blades = speckle(x, y / 3, 23);
    return ramp(0.2f + 0.5f * fbm(x, y, 24) + 0.3f * blades);
  });
}

DdsfImage gravelPage(const Look& k) {
  return paint(k.gravelDark, k.gravelLight, [](int x, int y) {
    return ramp(0.35f + 0.2f * fbm(x, y, 31) + 0.45f * speckle(x, y, 32));
  });
}

// u runs up the inner face, over the top and down the outer face; the top carries the band.
DdsfImage wallPage(const Look& k) {
  return paint(k.wallDark, k.wallLight, [&k](int x, int y) {
    // Tested before the joints below, so the dark joint rows stop at the band and do not cut
    // through it.
    if (x >= 80 && x < 176) return (y / 32) % 2 == 0 ? k.wallPaint : kWhite;
    if (y % 64 < 2) return ramp(0.1f);
    return ramp(0.35f + 0.4f * fbm(x, y, 41) + 0.15f * speckle(x, y, 42));
  });
}

DdsfImage linePage(const Look& k) {
  // Squares of 32 texels, eight each way, so the pattern also tiles.
  return paint(k.roadDark, k.roadLight,
               [](int x, int y) { return ((x / 32) + (y / 32)) % 2 == 0 ? kWhite : kBlack; });
}

DdsfImage pitPage(const Look& k) {
  return paint(k.pitDark, k.pitLight, [](int x, int y) {
    if (x >= 4 && x < 12) return kYellow;
    if (x >= 244 && x < 252) return kWhite;
    return ramp(asphalt(x, y, 51));
  });
}

}  // namespace

std::vector<DdsfImage> makeTrackTextures(TrackLook look) {
  const Look& k = kLooks[static_cast<int>(look)];
  // Sized up front and filled by page number, so a page added to TrackPage needs its painter here
  // or it stays an empty image.
  std::vector<DdsfImage> pages(kTrackPageCount);
  pages[kPageRoad] = roadPage(k);
  pages[kPageKerb] = kerbPage(k);
  pages[kPageVerge] = vergePage(k, look);
  pages[kPageGravel] = gravelPage(k);
  pages[kPageWall] = wallPage(k);
  pages[kPageLine] = linePage(k);
  pages[kPagePit] = pitPage(k);
  return pages;
}
