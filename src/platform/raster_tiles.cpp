// Deferred drawing in bands of rows. The recording thread stores each draw's rasterizer set-up
// and its primitives in screen space, after clipping and culling, with the rows they may
// touch, and publishes them as it goes; the workers (and, at a flush, the recording thread)
// draw each band through the recording in order, with the scissor narrowed to its rows. Rows
// are never split, the edges are stepped exactly from any row and every row's attributes are
// worked out from the planes, so a band draws the very pixels one thread draws.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#include <emmintrin.h>
#endif

#include "platform/raster_internal.h"

namespace plat::raster {

namespace {
std::atomic<bool> failBand{false};
}

void failNextBand() { failBand.store(true); }

namespace detail {

Deferred::Deferred(int threads, Stats& counts)
    : stats(counts), rasters(size_t(threads)), pool(threads, work, this) {}

void Deferred::grow(int rows) {
  const int wanted = (rows + kBandRows - 1) / kBandRows, have = bands.load(std::memory_order_relaxed);
  if (wanted <= have) return;
  // A band taken into use draws the recording from its start.
  for (int b = have; b < wanted; ++b) bandState[size_t(b)].drawn.store(base, std::memory_order_relaxed);
  bands.store(wanted, std::memory_order_release);
}

void Deferred::begin(const Raster& r) {
  if (setups.size() == kMaxSetups) flush();
  current = &r;
  setups.push_back(r);
  grow(r.target.height);
}

namespace {

// Rows a primitive can reach, from the lowest and highest y of its vertices: its pixel centres
// round or snap to within a row of them. A vertex far out (or NaN) reaches every band, which
// then refuses it as one thread does. False when it ends above the target.
bool reach(float yLo, float yHi, int32_t& yMin, int32_t& yMax) {
  constexpr float kFar = 1e6f;
  yMin = INT32_MIN, yMax = INT32_MAX;
  if (yLo >= -kFar && yHi <= kFar) yMin = int32_t(std::floor(yLo)) - 1, yMax = int32_t(std::ceil(yHi)) + 1;
  return yMax >= 0;
}

// The lowest and highest y of n vertices. A NaN vertex is never drawn, nor are the triangles
// it is in; a NaN first keeps lo and hi NaN, which reaches every band.
template <class At>
void yRange(At at, int n, float& lo, float& hi) {
  lo = at(0).y, hi = at(0).y;
  for (int i = 1; i < n; ++i) lo = std::min(lo, at(i).y), hi = std::max(hi, at(i).y);
}

// Writes a record into the recording past the caches (streaming stores) as 8-byte words. The
// recording's lines were read by the workers while the last recording was drawn; an ordinary
// store to a line other cores hold waits until they give it up, and the stores queue up behind
// those waits. Streamed, whole lines go to memory without asking the other cores first;
// publish() fences them before the workers may read them.
// Under AddressSanitizer the words are stored plainly, so that it checks them.
void streamWords(void* to, const uint64_t* words, size_t n) {
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
  long long* d = static_cast<long long*>(to);
  for (size_t k = 0; k < n; ++k) _mm_stream_si64(d + k, static_cast<long long>(words[k]));
#else
  std::memcpy(to, words, 8 * n);
#endif
}

template <class T>
void stream(T* to, const T& from) {
  static_assert(sizeof(T) % 8 == 0 && std::is_trivially_copyable_v<T>);
  uint64_t words[sizeof(T) / 8];
  std::memcpy(words, &from, sizeof(T));
  streamWords(to, words, sizeof(T) / 8);
}

// A prim's words made from its fields, as they lie in memory: a prim just put together is
// never read back from the stack a word at a time across its narrower fields.
void stream(Deferred::Prim* to, const Deferred::Prim& p) {
  using P = Deferred::Prim;
  static_assert(std::endian::native == std::endian::little);
  static_assert(sizeof(P) == 32 && offsetof(P, yMax) == 4 && offsetof(P, kind) == 8 && offsetof(P, count) == 9 &&
                offsetof(P, setup) == 12 && offsetof(P, first) == 16 && offsetof(P, second) == 20 &&
                offsetof(P, third) == 24 && offsetof(P, spare) == 28);
  const uint64_t words[4] = {uint32_t(p.yMin) | uint64_t(uint32_t(p.yMax)) << 32,
                             uint64_t(p.kind) | uint64_t(p.count) << 8 | uint64_t(p.setup) << 32,
                             p.first | uint64_t(p.second) << 32, p.third | uint64_t(p.spare) << 32};
  streamWords(to, words, 4);
}

// The mask of the bands rows yMin..yMax (yMax >= 0) fall in; bands past the last bit share it.
uint64_t bandMask(int32_t yMin, int32_t yMax) {
  constexpr int kLast = 63;
  const int lo = yMin < 0 ? 0 : std::min(yMin / Deferred::kBandRows, kLast);
  const int hi = std::min(yMax / Deferred::kBandRows, kLast);
  return (~uint64_t(0) >> (kLast - hi)) & (~uint64_t(0) << lo);
}

}  // namespace

template <class T, size_t N>
void Deferred::Records<T, N>::append(const T& v) {
  stream(&items[count++], v);
}

void Deferred::push(const Prim& p) {
  blockMask |= bandMask(p.yMin, p.yMax);
  prims.append(p);
  if (prims.size() % kBlockPrims == 0) {
    blockBands[prims.size() / kBlockPrims - 1].store(blockMask, std::memory_order_relaxed);
    blockMask = 0;
  }
}

void Deferred::add(Kind kind, const Vert* v, int n, float yLo, float yHi) {
  int32_t yMin, yMax;
  if (!reach(yLo, yHi, yMin, yMax)) return;
  if (prims.size() == kMaxPrims || verts.size() + size_t(n) > kMaxVerts) flush();  // full: draw it and go on
  push({yMin, yMax, kind, uint8_t(n), uint32_t(setups.size() - 1), uint32_t(verts.size()), 0, 0});
  for (int k = 0; k < n; ++k) verts.append(v[k]);
  if (++unpublished >= kPublishEvery) publish();
}

void Deferred::polygon(const Vert* v, int n) {
  if (current->culled(v, n)) return;
  float lo, hi;
  yRange([v](int i) -> const Vert& { return v[i]; }, n, lo, hi);
  add(kPolygon, v, n, lo, hi);
}

void Deferred::drawVertices(const Vert* vertices, uint32_t count) {
  screen = vertices;
  if (remap.size() < count) remap.resize(count), stamp.resize(count);
  forgetShared();
}

void Deferred::forgetShared() {
  if (++serial == 0) std::fill(stamp.begin(), stamp.end(), 0), serial = 1;
}

uint32_t Deferred::shared(uint32_t i) {
  if (stamp[i] != serial) {
    stamp[i] = serial;
    remap[i] = uint32_t(verts.size());
    verts.append(screen[i]);
  }
  return remap[i];
}

void Deferred::triangle(uint32_t i0, uint32_t i1, uint32_t i2) {
  const uint32_t at[3] = {i0, i1, i2};
  auto vertex = [&](int k) -> const Vert& { return screen[at[k]]; };
  if (current->culled(vertex(0), vertex(1), vertex(2))) return;
  float lo, hi;
  yRange(vertex, 3, lo, hi);
  int32_t yMin, yMax;
  if (!reach(lo, hi, yMin, yMax)) return;
  if (prims.size() == kMaxPrims || verts.size() + 3 > kMaxVerts) flush();  // full: draw it and go on
  const uint32_t v0 = shared(i0), v1 = shared(i1), v2 = shared(i2);
  push({yMin, yMax, kTriangle, 3, uint32_t(setups.size() - 1), v0, v1, v2});
  if (++unpublished >= kPublishEvery) publish();
}

void Deferred::line(const Vert& a, const Vert& b) {
  const Vert v[2] = {a, b};
  add(kLine, v, 2, std::min(a.y, b.y), std::max(a.y, b.y));
}

void Deferred::point(const Vert& v) { add(kPoint, &v, 1, v.y, v.y); }

void Deferred::clear(const Clear& c) {
  if (clears.size() == kMaxClears || prims.size() == kMaxPrims) flush();
  grow(c.target.height);
  push({c.y1, c.y2 - 1, kClear, 0, uint32_t(clears.size()), 0, 0, 0});
  clears.push_back(c);
  if (++unpublished >= kPublishEvery) publish();
}

void Deferred::publish() {
  if (unpublished == 0) return;
  unpublished = 0;
  if (prims.size() % kBlockPrims != 0)
    blockBands[prims.size() / kBlockPrims].store(blockMask, std::memory_order_relaxed);
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
  _mm_sfence();  // the streamed records reach memory before the workers are told of them
#endif
  published.store(base + prims.size(), std::memory_order_release);
  pool.wake();
}

bool Deferred::drawSome(int thread) {
  const uint64_t upTo = published.load(std::memory_order_acquire);
  const int count = bands.load(std::memory_order_acquire);
  const int first = count * thread / threads();  // threads start apart, each on bands of its own
  for (int k = 0; k < count; ++k) {
    const int b = (first + k) % count;
    Band& band = bandState[size_t(b)];
    if (band.drawn.load(std::memory_order_acquire) >= upTo) continue;
    if (band.busy.exchange(true, std::memory_order_acquire)) continue;
    const uint64_t from = band.drawn.load(std::memory_order_relaxed);
    if (from < upTo) {
      try {
        if (failBand.load(std::memory_order_relaxed) && failBand.exchange(false))
          throw std::runtime_error("a band failed (test switch)");
        drawBand(b, from, upTo, rasters[size_t(thread)].raster);
      } catch (...) {
        failed.store(true);
      }
      band.drawn.store(upTo, std::memory_order_release);
    }
    band.busy.store(false, std::memory_order_release);
    if (flushing.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(progressMutex);
      progress.notify_all();
    }
    return true;
  }
  return false;
}

void Deferred::drawBand(int band, uint64_t from, uint64_t to, Raster& r) {
  const int bandTop = band * kBandRows, bandBottom = bandTop + kBandRows;
  const uint64_t bit = uint64_t(1) << std::min(band, 63);
  uint32_t setup = UINT32_MAX;
  for (uint64_t i = from; i < to; ++i) {
    const size_t at = size_t(i - base);
    if ((at % kBlockPrims == 0 || i == from) && !(blockBands[at / kBlockPrims].load(std::memory_order_relaxed) & bit)) {
      i += kBlockPrims - 1 - at % kBlockPrims;  // to the block's last prim; the loop steps past it
      continue;
    }
    const Prim& p = primData[at];
    if (p.yMax < bandTop || p.yMin >= bandBottom) continue;
    if (p.kind == kClear) {
      const Clear& c = clearData[p.setup];
      clearRows(c.target, c.x1, std::max(c.y1, bandTop), c.x2, std::min(c.y2, bandBottom), c.flags, c.color, c.z);
      continue;
    }
    if (p.setup != setup) {
      setup = p.setup;
      static_cast<RasterSetup&>(r) = setupData[setup];
      r.top = std::max(r.top, bandTop);
      r.bottom = std::min(r.bottom, bandBottom);
      r.stats = &bandState[size_t(band)].stats;
    }
    if (r.top >= r.bottom) continue;
    const Vert* v = vertData + p.first;
    switch (p.kind) {
      case kPolygon: r.fillPolygon(v, p.count); break;
      case kTriangle: {
        const Vert shared[3] = {vertData[p.first], vertData[p.second], vertData[p.third]};
        r.fillPolygon(shared, 3);
        break;
      }
      case kLine: r.line(v[0], v[1]); break;
      default: r.point(v[0]); break;
    }
  }
}

bool Deferred::finished() const {
  const uint64_t upTo = published.load(std::memory_order_acquire);
  const int count = bands.load(std::memory_order_acquire);
  for (int b = 0; b < count; ++b) {
    const Band& band = bandState[size_t(b)];
    if (band.busy.load(std::memory_order_acquire) || band.drawn.load(std::memory_order_acquire) < upTo) return false;
  }
  return true;
}

bool Deferred::flush() {
  if (!prims.empty()) {
    publish();
    flushing.store(true, std::memory_order_release);
    while (drawSome(0)) {
    }
    {
      std::unique_lock<std::mutex> lock(progressMutex);
      progress.wait(lock, [this] { return finished(); });
    }
    flushing.store(false, std::memory_order_release);
    const int count = bands.load(std::memory_order_relaxed);
    for (int b = 0; b < count; ++b) {
      Stats& s = bandState[size_t(b)].stats;
      stats.triangles += s.triangles, stats.pixels += s.pixels;
      s = {};
    }
    base += prims.size();
    prims.clear();
    blockMask = 0;
    verts.clear();
    clears.clear();
    setups.clear();
    forgetShared();  // the draw's vertices are gone
    // The current set-up goes on drawing the primitives of a draw begun before the flush.
    if (current) begin(*current);
  }
  return !failed.exchange(false);
}

}  // namespace detail
}  // namespace plat::raster
