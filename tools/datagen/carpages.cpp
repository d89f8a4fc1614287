#include "carpages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>

#include "display/text2d.h"
#include "font.h"
#include "glyphs.h"
#include "texcanvas.h"

const char* const kCarPageNames[kCarPages] = {"CARS1", "CARS2", "CARS3"};
const char* const kSkyPageNames[4] = {"SKYDRY", "SKYRAIN", "SKYSNOW", "SKYNIGHT"};

std::string pageFileName(const std::string& page) { return "obj\\pages\\" + page + ".TEX"; }

namespace {

constexpr float kPi = 3.14159265f;
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

Rgba opaque(uint32_t rgb) { return rgbaOf(0xFF000000u | rgb); }

const TextRasteriser& font(uint32_t pixels) {
  static std::array<std::unique_ptr<TextRasteriser>, 64> fonts;
  auto& f = fonts[std::min<uint32_t>(pixels, 63)];
  if (!f) f = std::make_unique<TextRasteriser>(std::string(kDejaVuDir) + "DejaVuSans-Bold.ttf", pixels);
  return *f;
}

// ---- tileable noise ----

uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Value noise on a lattice of `cells` per side that wraps at the canvas edge, 0..1.
float latticeNoise(float x, float y, uint32_t cells, uint32_t seed) {
  const float fx = x * float(cells) / 256.0f, fy = y * float(cells) / 256.0f;
  const uint32_t x0 = uint32_t(fx) % cells, y0 = uint32_t(fy) % cells;
  const uint32_t x1 = (x0 + 1) % cells, y1 = (y0 + 1) % cells;
  const float tx = fx - std::floor(fx), ty = fy - std::floor(fy);
  const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  auto v = [&](uint32_t a, uint32_t b) { return float(hash(a, b, seed) & 0xFFFF) / 65535.0f; };
  const float top = v(x0, y0) + (v(x1, y0) - v(x0, y0)) * sx;
  const float bottom = v(x0, y1) + (v(x1, y1) - v(x0, y1)) * sx;
  return top + (bottom - top) * sy;
}

// Octaves of lattice noise from `cells` up, tileable over the canvas, 0..1.
float fractal(int x, int y, uint32_t cells, int octaves, uint32_t seed) {
  float sum = 0, weight = 0, amp = 1;
  for (int o = 0; o < octaves; ++o, cells *= 2, amp *= 0.5f) {
    sum += amp * latticeNoise(float(x), float(y), cells, seed + uint32_t(o));
    weight += amp;
  }
  return sum / weight;
}

// ---- heads-up display ----

// Each digit with its shadow stays inside its 16 x 29 cell.
void paintDigits(TexCanvas& c) {
  for (int d = 0; d < 10; ++d) {
    const int x = 2 + 17 * d;
    c.textCentred(font(24), std::string(1, char('0' + d)), x + 1, 2, x + 16, 30, kBlack);
    c.textCentred(font(24), std::string(1, char('0' + d)), x, 1, x + 15, 29, kWhite);
  }
}

// The rev counter: the needle turns from 0x2400 by 2560 per thousand revs, a point at angle t
// and radius q lying at (cx - q sin t, cy + q cos t). The disc keeps inside the sprite's rows
// 30 to 153, with keyed texels below it: the gantry starts at row 156.
void paintDial(TexCanvas& c) {
  const float cx = 66, cy = 96;
  c.disc(cx, cy, 56, opaque(0x3A3E46), 1.5f);
  c.disc(cx, cy, 52, opaque(0x0E1116), 1.5f);
  for (int r = 0; r <= 13; ++r) {
    const float t = float(0x2400 + r * 2560) / 65536.0f * 2 * kPi;
    const Rgba tick = r >= 11 ? opaque(0xE02020) : opaque(0xE8E8E8);
    for (float q = 43; q < 50; q += 0.5f) c.disc(cx - q * std::sin(t), cy + q * std::cos(t), 1.4f, tick);
    const std::string label = std::to_string(r);
    const int lx = int(cx - 35 * std::sin(t)), ly = int(cy + 35 * std::cos(t));
    c.textCentred(font(10), label, lx - 8, ly - 6, lx + 8, ly + 6, tick);
  }
  c.textCentred(font(8), "RPM x1000", int(cx) - 30, int(cy) + 14, int(cx) + 30, int(cy) + 26, opaque(0x9AA0A8));
  c.disc(cx, cy, 6, opaque(0x5A5E66));
}

void paintStartLights(TexCanvas& c) {
  c.fill(1, 156, 103, 185, opaque(0x26282C));
  c.fill(2, 157, 102, 158, opaque(0x4A4E54));
  for (int k = 0; k < 4; ++k) c.disc(float(4 + 24 * k) + 11, 159 + 11.5f, 11, opaque(0x0A0A0A));
  c.disc(107 + 11, 159 + 11.5f, 11, opaque(0xFF2018), 1.5f);
  c.disc(107 + 9, 159 + 9.5f, 4, opaque(0xFFB0A0), 3);
  c.disc(133 + 11, 159 + 11.5f, 11, opaque(0x20E030), 1.5f);
  c.disc(133 + 9, 159 + 9.5f, 4, opaque(0xB0FFB0), 3);
}

void paintGears(TexCanvas& c) {
  const char* const names[8] = {"R", "N", "1", "2", "3", "4", "5", "6"};
  for (int g = 0; g < 8; ++g) {
    const int x = 153 + 34 * (g % 3), y = 49 + 30 * (g / 3);
    c.fill(x, y, x + 33, y + 29, opaque(0x1A1C20));
    c.fill(x + 1, y + 1, x + 32, y + 28, opaque(0x2C3036));
    c.textCentred(font(22), names[g], x, y, x + 33, y + 29, g == 0 ? opaque(0xFF6040) : kWhite);
  }
  c.textCentred(font(9), "MPH", 221, 109, 243, 120, kWhite);
}

Rgba damageColour(int level) { return mix(opaque(0x30D040), opaque(0xE02020), float(level) / 4.0f); }

void paintDamageIcons(TexCanvas& c) {
  for (int level = 0; level < 5; ++level) {
    const int x = 32 * level;
    const Rgba col = damageColour(level);
    // A car seen from above, bumpers at both ends.
    c.fill(x + 9, 190, x + 23, 216, col);
    c.fill(x + 11, 197, x + 21, 207, opaque(0x1C2633));
    c.fill(x + 7, 188, x + 25, 191, level >= 2 ? opaque(0x606060) : col);
    c.fill(x + 7, 215, x + 25, 218, level >= 3 ? opaque(0x606060) : col);
    // A tyre seen from the side.
    c.disc(float(x) + 16, 235, 13, col, 1.2f);
    c.disc(float(x) + 16, 235, 7, opaque(0x202020), 1.2f);
    c.disc(float(x) + 16, 235, 3, col, 1);
  }
}

// Bright in the middle, black at the rim: drawn darkening, the bright parts shade the ground.
void paintShadow(TexCanvas& c) {
  c.fill(176, 3, 243, 37, kBlack);
  const float cx = 209.5f, cy = 20, rx = 33, ry = 17;
  for (int y = 3; y < 37; ++y)
    for (int x = 176; x < 243; ++x) {
      const float d = std::hypot((x + 0.5f - cx) / rx, (y + 0.5f - cy) / ry);
      const float v = std::clamp((1.0f - d) * 1.6f, 0.0f, 1.0f) * 0.75f;
      const uint8_t g = uint8_t(v * 255);
      c.set(x, y, {g, g, g, 255});
    }
}

// ---- effects ----

void glow(TexCanvas& c, float cx, float cy, float r, Rgba inner, Rgba outer) {
  for (int y = int(cy - r); y <= int(cy + r); ++y)
    for (int x = int(cx - r); x <= int(cx + r); ++x) {
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / r;
      if (d >= 1) continue;
      const float fall = (1 - d) * (1 - d);
      const Rgba col = mix(outer, inner, fall);
      c.set(x, y, {uint8_t(col.r * fall), uint8_t(col.g * fall), uint8_t(col.b * fall), 255});
    }
}

// Distance to the edge of a regular hexagon of inner radius 1 at the origin.
float hexDistance(float x, float y) {
  float d = 0;
  for (int k = 0; k < 6; ++k) {
    const float a = kPi / 3 * float(k);
    d = std::max(d, x * std::cos(a) + y * std::sin(a));
  }
  return d;
}

// A hexagon bright at its rim (a lens element) or in its middle (a glow).
void hexagon(TexCanvas& c, int x0, int y0, int side, Rgba col, float edge, bool rim) {
  const float r = float(side) / 2;
  for (int y = y0; y < y0 + side; ++y)
    for (int x = x0; x < x0 + side; ++x) {
      // 0.84 of the half side keeps the corners (at 1 / cos 30 degrees) inside the square, so
      // its edges stay black.
      const float d = hexDistance((x + 0.5f - x0 - r) / (r * 0.84f), (y + 0.5f - y0 - r) / (r * 0.84f));
      const float shade = rim ? 0.55f + 0.45f * d : 1 - 0.75f * d;
      const float v = d < 1 ? std::clamp((1 - d) / edge, 0.0f, 1.0f) * shade : 0;
      c.set(x, y, {uint8_t(col.r * v), uint8_t(col.g * v), uint8_t(col.b * v), 255});
    }
}

void puff(TexCanvas& c, int x0, int y0, int side, uint32_t seed) {
  const float r = float(side) / 2;
  for (int y = y0; y < y0 + side; ++y)
    for (int x = x0; x < x0 + side; ++x) {
      const float d = std::hypot(x + 0.5f - x0 - r, y + 0.5f - y0 - r) / r;
      const float n = fractal(x * 3, y * 3, 4, 3, seed);
      const float v = std::clamp((1 - d) * 1.4f, 0.0f, 1.0f) * (0.45f + 0.55f * n);
      const uint8_t g = uint8_t(v * 235);
      c.set(x, y, {g, g, g, 255});
    }
}

void gravel(TexCanvas& c, int x0, int y0, uint32_t seed) {
  c.fill(x0, y0, x0 + 29, y0 + 29, kBlack);
  for (int k = 0; k < 14; ++k) {
    const uint32_t h = hash(uint32_t(k), seed, 77);
    const float x = float(x0 + 3 + int(h % 23)), y = float(y0 + 3 + int((h >> 8) % 23));
    const uint8_t g = uint8_t(150 + (h >> 16) % 100);
    c.disc(x, y, 1.2f + float((h >> 24) % 3) * 0.5f, {g, g, g, 255}, 1);
  }
}

void snowflake(TexCanvas& c) {
  // The flake's texels run from (14, 115) to (23, 124); its arms stop one texel short of that
  // square, so its border stays black.
  const int cx = 19, cy = 120;
  c.fill(14, 115, 24, 125, kBlack);
  for (int k = -3; k <= 3; ++k) {
    const uint8_t g = uint8_t(255 - 40 * std::abs(k));
    c.set(cx + k, cy, {g, g, g, 255});
    c.set(cx, cy + k, {g, g, g, 255});
    if (std::abs(k) <= 2) c.set(cx + k, cy + k, {g, g, g, 255}), c.set(cx + k, cy - k, {g, g, g, 255});
  }
}

// ---- skies ----

struct SkyLook {
  Rgba base, cloud;
  float cover;  // the noise level above which clouds show
  bool stars;
};

SkyLook skyLook(Conditions c) {
  switch (c) {
    case Conditions::Rain:
      return {opaque(0x5A6068), opaque(0x9AA0A8), 0.30f, false};
    case Conditions::Snow:
      return {opaque(0xA8B0BA), opaque(0xE4E8EE), 0.35f, false};
    case Conditions::Night:
      return {opaque(0x060A18), opaque(0x182038), 0.55f, true};
    default:
      return {opaque(0x4A80D4), opaque(0xF4F6FA), 0.55f, false};
  }
}

// ---- cars ----

const Livery kLiveries[kCarDesigns] = {
    {0xF2F2F0, 0xD02020, 0x202024, 0x101010, "7", {}, {}, {}, {}},
    {0xF0C020, 0x101010, 0x202024, 0x101010, "12", {}, {}, {}, {}},
    {0x1E6B3A, 0xF0F0F0, 0x141414, 0x101010, "3", {}, {}, {}, {}},
    {0x1F4FA8, 0xF08020, 0x181818, 0x101010, "21", {}, {}, {}, {}},
    {0xC81E1E, 0xF4F4F4, 0x141414, 0x101010, "8", {}, {}, {}, {}},
    {0xB8BCC4, 0x10A0A0, 0x141414, 0x101010, "44", {}, {}, {}, {}},
};
const char* const kSponsors[kCarDesigns] = {"VELO", "APEX", "NOVA", "KITE", "ORBIT", "DELTA"};

int liveryTop(int design) { return 128 * (design % 2); }

void roundel(TexCanvas& c, int cx, int cy, int r, const Livery& l) {
  c.disc(float(cx), float(cy), float(r), opaque(0xFFFFFF), 1.2f);
  c.ring(float(cx), float(cy), float(r) - 2, float(r), opaque(l.number));
  c.textCentred(font(uint32_t(r * 5 / 4)), l.numberText, cx - r, cy - r, cx + r, cy + r, opaque(l.number));
}

void paintLivery(TexCanvas& c, int design) {
  const Livery l = liveryOf(design);
  const Rgba body = opaque(l.body), stripe = opaque(l.stripe), trim = opaque(l.trim);
  // Flank: a stripe end to end, the number in the middle and a sponsor at each end.
  const TexRect s = l.side;
  c.gradient(s.u0, s.v0, s.u1 + 1, s.v1 + 1, mix(body, kWhite, 0.15f), mix(body, kBlack, 0.25f));
  c.fill(s.u0, s.v0 + 16, s.u1 + 1, s.v0 + 24, stripe);
  c.fill(s.u0, s.v0 + 24, s.u1 + 1, s.v0 + 26, trim);
  c.fill(s.u0, s.v1 - 5, s.u1 + 1, s.v1 + 1, trim);
  roundel(c, 128, s.v0 + 22, 15, l);
  for (int x : {20, 172}) c.textCentred(font(11), kSponsors[design], x, s.v0 + 28, x + 64, s.v0 + 40, opaque(l.number));
  // Bonnet: twin stripes front to back and the number.
  const TexRect b = l.bonnet;
  c.fill(b.u0, b.v0, b.u1 + 1, b.v1 + 1, body);
  c.fill(b.u0 + 30, b.v0, b.u0 + 40, b.v1 + 1, stripe);
  c.fill(b.u0 + 56, b.v0, b.u0 + 66, b.v1 + 1, stripe);
  roundel(c, (b.u0 + b.u1) / 2, b.v0 + 44, 14, l);
  c.grain(b.u0, b.v0, b.u1 + 1, b.v1 + 1, 0.03f, uint32_t(design));
  // Tail: lamps at the corners, a number plate, the bumper line.
  const TexRect t = l.tail;
  c.fill(t.u0, t.v0, t.u1 + 1, t.v1 + 1, body);
  c.fill(t.u0 + 3, t.v0 + 6, t.u0 + 19, t.v0 + 16, opaque(0xC01010));
  c.fill(t.u1 - 18, t.v0 + 6, t.u1 - 2, t.v0 + 16, opaque(0xC01010));
  c.fill(t.u0 + 28, t.v0 + 20, t.u1 - 27, t.v0 + 30, opaque(0xF0F0E0));
  c.textCentred(font(8), l.numberText, t.u0 + 28, t.v0 + 20, t.u1 - 27, t.v0 + 30, kBlack);
  c.fill(t.u0, t.v1 - 6, t.u1 + 1, t.v1 + 1, trim);
  // Nose: headlamps, grille and the stripe.
  const TexRect n = l.nose;
  c.fill(n.u0, n.v0, n.u1 + 1, n.v1 + 1, body);
  for (int x : {n.u0 + 11, n.u1 - 10}) c.disc(float(x), float(n.v0 + 12), 7, opaque(0xFFF4D0), 1.5f);
  c.fill(n.u0 + 26, n.v0 + 16, n.u1 - 25, n.v0 + 28, opaque(0x141414));
  c.fill(n.u0 + 34, n.v0, n.u0 + 46, n.v0 + 8, stripe);
  c.fill(n.u0, n.v1 - 6, n.u1 + 1, n.v1 + 1, trim);
}

// ---- menu sheets ----

void arrow(TexCanvas& c, const GlyphRect& g, bool right, Rgba col) {
  const float cy = float(g.top + g.bottom) / 2, h = float(g.bottom - g.top) / 2 - 2;
  for (int y = g.top; y < g.bottom; ++y)
    for (int x = g.left; x < g.right; ++x) {
      const float t = right ? float(x - g.left) : float(g.right - 1 - x);  // 0 at the base
      const float w = float(g.right - g.left - 4);
      const float half = h * (1 - (t - 2) / w);
      const float dy = std::fabs(y + 0.5f - cy);
      if (t < 2 || half <= 0) continue;
      if (dy < half) c.set(x, y, dy > half - 2 ? opaque(0x101010) : col);
    }
}

void panelIcon(TexCanvas& c, const GlyphRect& g, bool lit, bool cog) {
  const float cx = float(g.left + g.right) / 2, cy = float(g.top + g.bottom) / 2;
  const float r = float(g.right - g.left) / 2 - 3;
  const Rgba rim = lit ? opaque(0xFFB030) : opaque(0x8A9098), face = lit ? opaque(0x3A4452) : opaque(0x20262E);
  c.disc(cx, cy, r, rim, 1.5f);
  c.disc(cx, cy, r - 4, face, 1.5f);
  if (cog) {  // a cog: game options
    for (int k = 0; k < 8; ++k) {
      const float a = kPi / 4 * float(k);
      c.disc(cx + 0.55f * r * std::cos(a), cy + 0.55f * r * std::sin(a), 0.16f * r, rim, 1.5f);
    }
    c.disc(cx, cy, 0.5f * r, rim, 1.5f);
    c.disc(cx, cy, 0.2f * r, face, 1.5f);
  } else {  // a steering wheel: vehicle set-up
    c.ring(cx, cy, 0.5f * r, 0.62f * r, rim);
    c.disc(cx, cy, 0.14f * r, rim, 1.5f);
    for (int k = 0; k < 3; ++k) {
      const float a = kPi / 2 + 2 * kPi / 3 * float(k);
      for (float q = 0.1f; q < 0.55f; q += 0.04f)
        c.disc(cx + q * r * std::cos(a), cy + q * r * std::sin(a), 0.06f * r, rim);
    }
  }
}

}  // namespace

Livery liveryOf(int design) {
  Livery l = kLiveries[design];
  const uint8_t top = uint8_t(liveryTop(design));
  l.side = {0, top, 255, uint8_t(top + 47)};
  l.bonnet = {0, uint8_t(top + 48), 95, uint8_t(top + 127)};
  l.tail = {96, uint8_t(top + 48), 175, uint8_t(top + 87)};
  l.nose = {176, uint8_t(top + 48), 255, uint8_t(top + 87)};
  return l;
}

const char* liveryPageOf(int design) { return kCarPageNames[design / 2]; }

TexImage hudPage() {
  TexCanvas c;
  paintDigits(c);
  paintDial(c);
  paintStartLights(c);
  paintGears(c);
  paintDamageIcons(c);
  paintShadow(c);
  return texQuantise(c);
}

TexImage effectsPage() {
  TexCanvas c;
  c.fill(0, 0, 256, 256, kBlack);  // drawn adding or darkening: black leaves the scene as it is
  hexagon(c, 0, 0, 96, opaque(0xE8F0FF), 0.6f, false);
  glow(c, 144, 48, 48, opaque(0xFFF0D0), opaque(0xFF3010));
  glow(c, 72, 119, 24, opaque(0xFFFFFF), opaque(0x8090FF));
  hexagon(c, 96, 96, 48, opaque(0xFFFFFF), 0.25f, true);
  glow(c, 168, 120, 20, opaque(0xFFFFFF), opaque(0xFFE0A0));
  c.ring(24, 167, 17, 23, opaque(0xC0C8FF));
  snowflake(c);
  puff(c, 53, 150, 62, 11);
  puff(c, 120, 150, 62, 12);
  gravel(c, 187, 150, 1);
  gravel(c, 187, 185, 2);
  drawFontAtlas(c, FONT_SMALL);  // the race pause menu's titles, in the rows the art leaves free
  return texQuantise(c);
}

TexImage skyPage(Conditions cond) {
  TexCanvas c;
  const SkyLook look = skyLook(cond);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const float n = fractal(x, y, 4, 4, 31 + uint32_t(cond));
      const float cloud = std::clamp((n - look.cover) / (1 - look.cover) * 2.2f, 0.0f, 1.0f);
      c.set(x, y, mix(look.base, look.cloud, cloud));
    }
  if (look.stars)
    for (uint32_t k = 0; k < 140; ++k) {
      const uint32_t h = hash(k, 5, 99);
      const uint8_t g = uint8_t(140 + h % 116);
      c.set(int(h >> 8) & 255, int(h >> 16) & 255, {g, g, uint8_t(std::min(255, g + 20)), 255});
    }
  return texQuantise(c);
}

TexImage carPage(int index) {
  TexCanvas c;
  paintLivery(c, 2 * index);
  paintLivery(c, 2 * index + 1);
  return texQuantise(c);
}

TexImage tracksidePage() {
  TexCanvas c;
  // The crowd: rows of heads over coloured shirts.
  c.fill(0, 0, 256, 64, opaque(0x3A3C40));
  for (int row = 0; row < 4; ++row)
    for (int k = 0; k < 32; ++k) {
      const uint32_t h = hash(uint32_t(k), uint32_t(row), 7);
      const int x = 8 * k + 4 + int(h % 3) - 1, y = 16 * row + 6;
      c.fill(x - 3, y + 3, x + 3, y + 10, opaque(0x202020 | (h & 0xC0C0C0)));
      c.disc(float(x), float(y), 2.6f, opaque((h >> 4) % 2 ? 0xE0B090 : 0x9A6A48), 1);
    }
  const uint32_t sponsorColours[3][2] = {{0x1040A0, 0xFFD020}, {0x101010, 0xF04020}, {0xE8E8E8, 0x2060C0}};
  const char* const sponsorNames[3] = {"VELO OIL", "APEX TYRES", "NOVA"};
  for (int k = 0; k < 3; ++k) {
    const TexRect r = kSponsorRects[k];
    c.fill(r.u0, r.v0, r.u1 + 1, r.v1 + 1, opaque(sponsorColours[k][0]));
    c.fill(r.u0, r.v0, r.u1 + 1, r.v0 + 3, opaque(sponsorColours[k][1]));
    c.fill(r.u0, r.v1 - 2, r.u1 + 1, r.v1 + 1, opaque(sponsorColours[k][1]));
    c.textCentred(font(k == 2 ? 30 : 26), sponsorNames[k], r.u0, r.v0, r.u1 + 1, r.v1 + 1,
                  opaque(sponsorColours[k][1]));
  }
  const char* const distances[3] = {"100", "200", "300"};
  for (int k = 0; k < 3; ++k) {
    const TexRect r = kDistanceBoardRects[k];
    c.fill(r.u0, r.v0, r.u1 + 1, r.v1 + 1, opaque(0xC01818));
    c.fill(r.u0 + 3, r.v0 + 3, r.u1 - 2, r.v1 - 2, opaque(0xF4F4F4));
    c.textCentred(font(15), distances[k], r.u0, r.v0, r.u1 + 1, r.v1 + 1, kBlack);
  }
  return texQuantise(c);
}

TexImage backdropPage() {
  TexCanvas c;
  const TexRect p = kBackdropPanelRect;
  for (int y = p.v0; y <= p.v1; ++y)
    for (int x = p.u0; x <= p.u1; ++x)
      c.set(x, y, ((x - p.u0) / 16 + (y - p.v0) / 16) % 2 ? opaque(0x141414) : opaque(0xF0F0F0));
  c.fill(p.u0, p.v0, p.u1 + 1, p.v0 + 4, opaque(0xC0A040));
  c.fill(p.u0, p.v1 - 3, p.u1 + 1, p.v1 + 1, opaque(0xC0A040));
  const TexRect m = kBackdropMetalRect;
  for (int y = m.v0; y <= m.v1; ++y)
    for (int x = m.u0; x <= m.u1; ++x) {
      const uint8_t g = uint8_t(120 + 60 * fractal(x * 8, y / 2, 8, 2, 3));
      c.set(x, y, {g, g, uint8_t(g + 10), 255});
    }
  const TexRect b = kBackdropBannerRect;
  c.gradient(b.u0, b.v0, b.u1 + 1, b.v1 + 1, opaque(0x1A3A8A), opaque(0x0A1A4A));
  c.fill(b.u0, b.v0 + 4, b.u1 + 1, b.v0 + 8, opaque(0xF0B020));
  c.fill(b.u0, b.v1 - 7, b.u1 + 1, b.v1 - 3, opaque(0xF0B020));
  c.textCentred(font(34), "CORVANTA", b.u0, b.v0, b.u1 + 1, b.v1 + 1, kWhite);
  return texQuantise(c);
}

// Chequered cloth with a fine weave and soft folds: dark in the 128-texel squares where
// x / 128 + y / 128 is even, light elsewhere. The flag maps one square to a cell and shades the
// cells of its even squares grey and the others white, so they come out black and white. Every
// texel is opaque: the flag draws with whatever colour key the last sprite left on.
TexImage flagPage() {
  TexCanvas c;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const float fold = 0.5f + 0.5f * std::sin(2 * kPi * float(x + y / 2) / 128.0f);
      const float weave = ((x % 2) ^ (y % 2)) ? 0.96f : 1.0f;
      const bool dark = (x / 128 + y / 128) % 2 == 0;
      const uint8_t g = uint8_t((dark ? 24 + 22 * fold : 196 + 50 * fold) * weave);
      c.set(x, y, {g, g, uint8_t(std::min(255, g + 6)), 255});
    }
  return texQuantise(c);
}

TexImage menuGfx1Page() {
  TexCanvas c;
  const Rgba idle = opaque(0xB8C0CC), lit = opaque(0xFFB030);
  arrow(c, kMenuGfx1Glyphs[0], false, idle);
  arrow(c, kMenuGfx1Glyphs[1], false, lit);
  arrow(c, kMenuGfx1Glyphs[2], true, idle);
  arrow(c, kMenuGfx1Glyphs[3], true, lit);
  panelIcon(c, kMenuGfx1Glyphs[4], false, false);
  panelIcon(c, kMenuGfx1Glyphs[5], true, false);
  const GlyphRect& sign = kMenuGfx1Glyphs[6];
  c.fill(sign.left, sign.top, sign.right, sign.bottom, opaque(0xF0F0F0));
  c.fill(sign.left + 4, sign.top + 4, sign.right - 4, sign.bottom - 4, opaque(0xA01818));
  for (int x = sign.left + 4; x < sign.right - 4; ++x)  // warning stripes along the foot
    for (int y = sign.bottom - 16; y < sign.bottom - 4; ++y)
      if (((x + y) / 6) % 2) c.set(x, y, opaque(0x201010));
  return texQuantise(c);
}

TexImage menuGfx2Page() {
  TexCanvas c;
  panelIcon(c, kMenuGfx2Glyphs[0], false, true);
  panelIcon(c, kMenuGfx2Glyphs[1], true, true);
  const GlyphRect& h = kMenuGfx2Glyphs[2];
  c.fill(h.left, h.top, h.right, h.bottom, opaque(0x2A2C30));
  c.fill(h.left + 2, h.top + 2, h.right - 2, h.bottom - 2, opaque(0x101114));
  for (int k = 0; k < 3; ++k)  // sockets of the red, amber and green discs
    c.ring(float(h.left) + 28, float(h.top) + 24 + 24 * float(k), 20, 23, opaque(0x5A5E66));
  return texQuantise(c);
}

TexImage fontAtlasPage() { return glyphAtlasPage(); }
CaptionRect captionRect(int index) {
  auto label16 = [](int i) { return CaptionRect{i % 2 * 128, i / 2 * 16, 120, 16}; };
  auto label13 = [](int n) {
    const int row = n / 4;
    return CaptionRect{n % 4 * 64, row < 7 ? 80 + 13 * row : 190 + 13 * (row - 7), 60, 13};
  };
  if (index < 9) return label16(index);
  if (index < kCaptionGlyph0) return label13(index - 9);
  if (index < kCaptionGlyph0 + 13) return CaptionRect{8 + 8 * (index - kCaptionGlyph0), 177, 8, 12};
  return label13(41 + index - (kCaptionGlyph0 + 13));
}

const char* captionText(int index) {
  // The label captions name the set-up fields a row is made of (a row's label is up to three
  // captions side by side); 50-62 are the value glyphs.
  static const char* const kLabels[kCaptionCount] = {
      "CAR ",       "BODY",     "HANDLING", "ENGINE",  "WHEEL ",   "FRONT ",   "REAR ",    "TYRES",
      "MOUNTING",   "MASS",     "INERTIA",  "ROLL",    "PITCH",    "YAW",      "C OF G HT", "DRAG",
      "STEER",      "POWER",    "BAND 1",   "BAND 2",  "BAND 3",   "BAND 4",   "BAND 5",   "BAND 6",
      "BAND 7",     "BAND 8",   "RATE",     "GEAR 1",  "GEAR 2",   "GEAR 3",   "GEAR 4",   "GEAR 5",
      "GEAR 6",     "GEAR 7",   "GEAR 8",   "TORQUE",  "SIDE",     "FORE-AFT", "MOUNT HT", "HEIGHT",
      "FORCE",      "REST LEN", "TRAVEL",   "RADIUS",  "DAMPING",  "CAMBER+",  "CAMBER",   "SPRING",
      "FORCE",      "DAMPER",   "0",        "1",       "2",        "3",        "4",        "5",
      "6",          "7",        "8",        "9",       ".",        "+",        "-",        "GRIP",
      "RECORD",     "SPEED",    "GRAVITY",
  };
  return index >= 0 && index < kCaptionCount ? kLabels[index] : "";
}

// The point and the signs are laid by hand on the digits' lines (ink from the cell's third row
// to its ninth): centred by their own ink, a point would float at mid-height and the font's thin
// upright of "+" fades below the page's palette, leaving a plus that reads as a minus.
void signGlyph(TexCanvas& c, char sign, const CaptionRect& r) {
  const int x = r.x, y = r.y;
  if (sign == '.') {
    c.fill(x + 3, y + 7, x + 5, y + 9, kWhite);
    return;
  }
  c.fill(x + 1, y + 5, x + 6, y + 6, kWhite);  // the bar of "+" and "-"
  if (sign == '+') c.fill(x + 3, y + 3, x + 4, y + 8, kWhite);
}

TexImage captionsPage() {
  TexCanvas c;
  for (int i = 0; i < kCaptionCount; ++i) {
    const CaptionRect r = captionRect(i);
    const bool glyph = i >= kCaptionGlyph0 && i < kCaptionGlyph0 + 13;
    // The largest size whose line fits its rectangle with a texel to spare on each side.
    uint32_t pixels = glyph ? 12 : r.height == 16 ? 15 : 12;
    while (pixels > 6 && int(font(pixels).renderLine(captionText(i)).width) > r.width - 2) --pixels;
    const std::string_view text = captionText(i);
    if (glyph && !std::isdigit(static_cast<unsigned char>(text[0])))
      signGlyph(c, text[0], r);
    else if (glyph)
      c.textCentred(font(pixels), text, r.x, r.y, r.x + r.width, r.y + r.height, kWhite);
    else
      c.text(font(pixels), text, r.x + 1, r.y + (r.height - int(font(pixels).renderLine(text).height)) / 2, kWhite);
  }
  return texQuantise(c);
}
