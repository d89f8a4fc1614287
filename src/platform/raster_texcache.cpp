// The expanded copies of textures the samplers read: every format becomes 0xAARRGGBB once per
// change instead of once per fetch, with a border that makes the bilinear 2 x 2 fetch one pair
// of neighbouring reads per row.
#include <algorithm>
#include <cstring>

#include "platform/raster_internal.h"

namespace plat::raster::detail {
namespace {

// Repeats the top bits at the bottom so the range is filled: 31 becomes 255, 16 becomes 132 and 0
// stays 0.
uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }

// Index 0 is transparent whatever its colour; the palette's own top byte is ignored.
uint32_t fromPal8(uint8_t index, const uint32_t* palette) {
  return (palette[index] & 0x00FFFFFFu) | (index ? 0xFF000000u : 0u);
}

// Only raw 0 is transparent; 0x0001 is already opaque. Green has six bits, so it repeats its top
// two: 63 becomes 255.
uint32_t from565(uint16_t raw) {
  uint32_t g6 = (raw >> 5) & 63u;
  uint32_t rgb = expand5(raw >> 11) << 16 | ((g6 << 2) | (g6 >> 4)) << 8 | expand5(raw & 31u);
  return rgb | (raw ? 0xFF000000u : 0u);
}

uint32_t from1555(uint16_t raw) {
  uint32_t rgb = expand5((raw >> 10) & 31u) << 16 | expand5((raw >> 5) & 31u) << 8 | expand5(raw & 31u);
  return rgb | ((raw & 0x8000u) ? 0xFF000000u : 0u);
}

void expand(const Texture& t, std::vector<uint32_t>& out) {
  const size_t w = size_t(t.width), h = size_t(t.height), stride = w + 1, pitch = size_t(t.pitch);
  // One extra column and row: a 4 x 4 texture takes 5 x 5 texels.
  out.resize(stride * (h + 1));
  const auto* t8 = static_cast<const uint8_t*>(t.texels);
  const auto* t16 = static_cast<const uint16_t*>(t.texels);
  for (size_t y = 0; y < h; ++y) {
    uint32_t* row = out.data() + y * stride;
    for (size_t x = 0; x < w; ++x) {
      switch (t.fmt) {
        case Format::Pal8: row[x] = fromPal8(t8[y * pitch + x], t.palette); break;
        case Format::Rgb565: row[x] = from565(t16[y * pitch + x]); break;
        case Format::Argb1555: row[x] = from1555(t16[y * pitch + x]); break;
      }
    }
    // The border repeats the first column, so a fetch at the right edge wraps round.
    row[w] = row[0];
  }
  // Must follow the loop: row 0 is copied with its border, which makes the corner texel (0, 0).
  std::copy_n(out.data(), stride, out.data() + h * stride);
}

}  // namespace

// Texels rewritten in place are noticed only through the version. The palette is compared by
// content, so its changes need no new version.
bool TextureCache::current(const Entry& e, const Texture& t) const {
  const Texture& s = e.source;
  if (s.version != t.version || s.fmt != t.fmt || s.width != t.width || s.height != t.height ||
      s.pitch != t.pitch || s.texels != t.texels)
    return false;
  return t.fmt != Format::Pal8 || std::memcmp(e.palette.data(), t.palette, sizeof e.palette) == 0;
}

// Entries are keyed by the Texture's address. The pointer returned holds until that copy is
// expanded again or evicted.
const uint32_t* TextureCache::get(const Texture& t) {
  Entry& e = entries_[&t];
  e.lastUse = ++clock_;
  if (!e.texels.empty() && current(e, t)) return e.texels.data();
  // The old size must come off before expand() resizes the copy; for a new entry it is 0.
  bytes_ -= e.texels.size() * sizeof(uint32_t);
  e.source = t;
  if (t.fmt == Format::Pal8) std::copy_n(t.palette, e.palette.size(), e.palette.begin());
  expand(t, e.texels);
  bytes_ += e.texels.size() * sizeof(uint32_t);
  if (bytes_ > kBudgetBytes) evict(&t);
  return e.texels.data();
}

// Tells, without changing the cache, whether get(t) would overwrite a stale copy or go over the
// budget, either of which can invalidate pointers handed out earlier.
bool TextureCache::wouldReplace(const Texture& t) const {
  const auto it = entries_.find(&t);
  const bool known = it != entries_.end() && !it->second.texels.empty();
  if (known && current(it->second, t)) return false;
  if (known) return true;
  // Must match the size expand() allocates: 256 x 256 adds 257 * 257 * 4 = 264196 bytes.
  const size_t added = (size_t(t.width) + 1) * (size_t(t.height) + 1) * sizeof(uint32_t);
  return bytes_ + added > kBudgetBytes;
}

// Drops the least recently drawn copies, never `keep`, until the rest fit the budget.
void TextureCache::evict(const Texture* keep) {
  // A lone entry stays even when it exceeds the budget by itself.
  while (bytes_ > kBudgetBytes && entries_.size() > 1) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->first != keep && (oldest == entries_.end() || it->second.lastUse < oldest->second.lastUse))
        oldest = it;
    bytes_ -= oldest->second.texels.size() * sizeof(uint32_t);
    entries_.erase(oldest);
  }
}

}  // namespace plat::raster::detail
