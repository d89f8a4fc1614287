/*
 * Paints colours into a square pixel buffer, then reduces it to palette indices. fill and gradient
 * overwrite through set, while disc, ring and the text calls work out a coverage per pixel and lay
 * it on through blend, so drawing order shows in the result. grain alters what is already painted,
 * so it follows the shapes it should roughen. texQuantise counts the finished canvas's opaque
 * colours, splits them into boxes and gives each box one palette entry.
 */
#include "texcanvas.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "font.h"

Rgba mix(Rgba a, Rgba b, float t) {
  auto m = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (float(y) - float(x)) * t)); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

void TexCanvas::set(int x, int y, Rgba c) {
  if (x >= 0 && y >= 0 && x < kSide && y < kSide) px_[size_t(y) * kSide + size_t(x)] = c;
}

void TexCanvas::blend(int x, int y, Rgba c, float cover) {
  if (x < 0 || y < 0 || x >= kSide || y >= kSide) return;
  Rgba& d = px_[size_t(y) * kSide + size_t(x)];
  const float a = std::clamp(cover, 0.0f, 1.0f) * c.a / 255.0f;
  // Source-over on colours not premultiplied by alpha, hence the division by outA below. With a =
  // 0.5, 200 over an opaque 100 gives 150; over a fully transparent texel it stays 200 with alpha
  // 128.
  const float outA = a + d.a / 255.0f * (1 - a);
  if (outA <= 0) return;
  auto over = [&](uint8_t s, uint8_t t) { return uint8_t(std::lround((s * a + t * (d.a / 255.0f) * (1 - a)) / outA)); };
  d = {over(c.r, d.r), over(c.g, d.g), over(c.b, d.b), uint8_t(std::lround(outA * 255))};
}

void TexCanvas::fill(int x0, int y0, int x1, int y1, Rgba c) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) set(x, y, c);
}

void TexCanvas::gradient(int x0, int y0, int x1, int y1, Rgba top, Rgba bottom) {
  for (int y = y0; y < y1; ++y) {
    // Dividing by one less than the row count makes the last row exactly bottom: five rows take t
    // = 0, 0.25, 0.5, 0.75, 1. A single row takes top.
    const Rgba c = mix(top, bottom, y1 - y0 > 1 ? float(y - y0) / float(y1 - y0 - 1) : 0.0f);
    for (int x = x0; x < x1; ++x) set(x, y, c);
  }
}

void TexCanvas::disc(float cx, float cy, float r, Rgba c, float soft) {
  for (int y = int(cy - r - 1); y <= int(cy + r + 1); ++y)
    for (int x = int(cx - r - 1); x <= int(cx + r + 1); ++x) {
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      // With r = 10 and soft = 2, a pixel centre at d = 9 gets half cover. The floor of 0.01 keeps
      // soft = 0 from dividing by zero.
      if (d < r) blend(x, y, c, std::min(1.0f, (r - d) / std::max(soft, 0.01f)));
    }
}

void TexCanvas::ring(float cx, float cy, float r0, float r1, Rgba c) {
  for (int y = int(cy - r1 - 1); y <= int(cy + r1 + 1); ++y)
    for (int x = int(cx - r1 - 1); x <= int(cx + r1 + 1); ++x) {
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      if (d >= r0 && d < r1) blend(x, y, c, std::min({1.0f, d - r0 + 0.5f, r1 - d + 0.5f}));
    }
}

void TexCanvas::text(const TextRasteriser& font, std::string_view line, int x, int y, Rgba c) {
  const Coverage cov = font.renderLine(line);
  for (uint32_t j = 0; j < cov.height; ++j)
    for (uint32_t i = 0; i < cov.width; ++i)
      if (cov.at(i, j)) blend(x + int(i), y + int(j), c, cov.at(i, j) / 255.0f);
}

void TexCanvas::textCentred(const TextRasteriser& font, std::string_view line, int x0, int y0, int x1, int y1, Rgba c) {
  const Coverage cov = font.renderLine(line);
  // Centre the inked part, not the advances.
  uint32_t left = cov.width, right = 0, top = cov.height, bottom = 0;
  // Fainter coverage than this threshold is drawn but does not count as ink, so a soft fringe
  // cannot shift the centre.
  for (uint32_t j = 0; j < cov.height; ++j)
    for (uint32_t i = 0; i < cov.width; ++i)
      if (cov.at(i, j) > 40)
        left = std::min(left, i), right = std::max(right, i), top = std::min(top, j), bottom = std::max(bottom, j);
  if (left > right) return;
  // Ink 20 wide starting at column 3, centred in 0 to 100, gives x = 40 - 3 = 37.
  const int x = (x0 + x1 - int(right - left + 1)) / 2 - int(left);
  const int y = (y0 + y1 - int(bottom - top + 1)) / 2 - int(top);
  for (uint32_t j = 0; j < cov.height; ++j)
    for (uint32_t i = 0; i < cov.width; ++i)
      if (cov.at(i, j)) blend(x + int(i), y + int(j), c, cov.at(i, j) / 255.0f);
}

void TexCanvas::grain(int x0, int y0, int x1, int y1, float amount, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      // Stepping before the skips below ties a position's noise to the seed and rectangle alone,
      // whatever is painted there.
      state = state * 1103515245u + 12345u;
      const float n = float((state >> 16) & 0x7FFF) / 16383.5f - 1.0f;
      if (x < 0 || y < 0 || x >= kSide || y >= kSide) continue;
      Rgba& p = px_[size_t(y) * kSide + size_t(x)];
      if (p.a < 128) continue;
      auto g = [&](uint8_t v) { return uint8_t(std::clamp(std::lround(v * (1 + amount * n)), 0L, 255L)); };
      p = {g(p.r), g(p.g), g(p.b), p.a};
    }
}

namespace {

struct Colour {
  uint8_t c[3];
  uint32_t count;
};

// A box of colours (a range of the colour list) and its widest channel.
struct Box {
  size_t begin, end;
  int channel = 0, range = 0;
};

void measure(Box& box, const std::vector<Colour>& colours) {
  box.range = -1;
  for (int ch = 0; ch < 3; ++ch) {
    int lo = 255, hi = 0;
    for (size_t i = box.begin; i < box.end; ++i)
      lo = std::min<int>(lo, colours[i].c[ch]), hi = std::max<int>(hi, colours[i].c[ch]);
    if (hi - lo > box.range) box.range = hi - lo, box.channel = ch;
  }
}

// Splits the widest box at the weighted median of its widest channel; false when every box
// holds a single colour.
bool splitWidest(std::vector<Box>& boxes, std::vector<Colour>& colours) {
  size_t widest = 0;
  for (size_t i = 1; i < boxes.size(); ++i)
    if (boxes[i].range > boxes[widest].range) widest = i;
  Box& b = boxes[widest];
  if (b.range <= 0 || b.end - b.begin < 2) return false;
  const int ch = b.channel;
  std::stable_sort(colours.begin() + long(b.begin), colours.begin() + long(b.end),
                   [ch](const Colour& x, const Colour& y) { return x.c[ch] < y.c[ch]; });
  uint64_t total = 0, half = 0;
  for (size_t i = b.begin; i < b.end; ++i) total += colours[i].count;
  size_t cut = b.begin + 1;
  // Stopping before the last colour keeps both halves non-empty: counts 1, 1, 6 never reach half
  // of 8 here, so the cut falls before the third colour.
  for (size_t i = b.begin; i < b.end - 1; ++i) {
    half += colours[i].count;
    cut = i + 1;
    if (half * 2 >= total) break;
  }
  Box upper{cut, b.end};
  b.end = cut;
  measure(b, colours);
  measure(upper, colours);
  // This may reallocate boxes and invalidate b, so it comes after the last use of b.
  boxes.push_back(upper);
  return true;
}

}  // namespace

TexImage texQuantise(const TexCanvas& canvas) {
  std::map<uint32_t, uint32_t> counts;
  for (int y = 0; y < TexCanvas::kSide; ++y)
    for (int x = 0; x < TexCanvas::kSide; ++x) {
      const Rgba p = canvas.get(x, y);
      if (p.a >= 128) ++counts[uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b];
    }
  std::vector<Colour> colours;
  for (auto [key, count] : counts) colours.push_back({{uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)}, count});
  std::vector<Box> boxes;
  if (!colours.empty()) {
    boxes.push_back({0, colours.size()});
    measure(boxes[0], colours);
    // With 255 distinct colours or fewer, this ends at one colour per box and the palette keeps
    // them exactly.
    while (boxes.size() < 255 && splitWidest(boxes, colours)) {
    }
  }
  TexImage img;
  std::map<uint32_t, uint8_t> indexOf;
  for (size_t b = 0; b < boxes.size(); ++b) {
    uint64_t sum[3] = {0, 0, 0}, n = 0;
    for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
      for (int ch = 0; ch < 3; ++ch) sum[ch] += uint64_t(colours[i].c[ch]) * colours[i].count;
      n += colours[i].count;
      // At most 255, and never the transparent 0.
      indexOf[uint32_t(colours[i].c[0]) << 16 | uint32_t(colours[i].c[1]) << 8 | colours[i].c[2]] = uint8_t(b + 1);
    }
    img.palette[b + 1] = {uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n)};
  }
  for (int y = 0; y < TexCanvas::kSide; ++y)
    for (int x = 0; x < TexCanvas::kSide; ++x) {
      const Rgba p = canvas.get(x, y);
      // Same alpha test as the counting pass: a colour missing from indexOf would be inserted as 0
      // and turn transparent.
      img.texels[size_t(y) * TexCanvas::kSide + size_t(x)] =
          p.a >= 128 ? indexOf[uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b] : 0;
    }
  return img;
}
