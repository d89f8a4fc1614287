// Deferred drawing in bands of rows. The recording thread stores each draw's rasterizer set-up
// and its primitives in screen space, after clipping and culling, with the rows they may
// touch; a flush hands the bands to the worker pool, and each band runs through the whole
// recording in order, drawing what touches it with the scissor narrowed to its rows. Rows are
// never split, the edges are stepped exactly from any row and every row's attributes are
// worked out from the planes, so a band draws the very pixels one thread draws.
#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/raster_internal.h"

namespace plat::raster::detail {

Deferred::Deferred(int threads) : pool(threads), rasters(size_t(threads)) {}

void Deferred::begin(const Raster& r) {
  current = &r;
  setups.push_back(r);
  rows = std::max(rows, r.target.height);
}

void Deferred::add(Kind kind, const Vert* v, int n, float yLo, float yHi) {
  // Rows a primitive can reach: its pixel centres round or snap to within a row of its
  // vertices. A vertex far out (or NaN) reaches every band, which then refuses it as one
  // thread does.
  constexpr float kFar = 1e6f;
  int32_t yMin = INT32_MIN, yMax = INT32_MAX;
  if (yLo >= -kFar && yHi <= kFar) yMin = int32_t(std::floor(yLo)) - 1, yMax = int32_t(std::ceil(yHi)) + 1;
  if (yMax < 0) return;
  prims.push_back({yMin, yMax, kind, uint8_t(n), uint32_t(setups.size() - 1), uint32_t(verts.size())});
  verts.insert(verts.end(), v, v + n);
}

void Deferred::polygon(const Vert* v, int n) {
  if (current->culled(v, n)) return;
  // A NaN vertex is never drawn, nor are the triangles it is in; a NaN first keeps lo and hi
  // NaN, which reaches every band.
  float lo = v[0].y, hi = v[0].y;
  for (int i = 1; i < n; ++i) lo = std::min(lo, v[i].y), hi = std::max(hi, v[i].y);
  add(kPolygon, v, n, lo, hi);
}

void Deferred::line(const Vert& a, const Vert& b) {
  const Vert v[2] = {a, b};
  add(kLine, v, 2, std::min(a.y, b.y), std::max(a.y, b.y));
}

void Deferred::point(const Vert& v) { add(kPoint, &v, 1, v.y, v.y); }

void Deferred::clear(const Clear& c) {
  rows = std::max(rows, c.target.height);
  prims.push_back({c.y1, c.y2 - 1, kClear, 0, uint32_t(clears.size()), 0});
  clears.push_back(c);
}

void Deferred::drawBand(void* self, int band, int thread) {
  Deferred& d = *static_cast<Deferred*>(self);
  Raster& r = d.rasters[size_t(thread)];
  Stats& stats = d.bandStats[size_t(band)];
  const int bandTop = band * kBandRows, bandBottom = bandTop + kBandRows;
  uint32_t setup = UINT32_MAX;
  for (const Prim& p : d.prims) {
    if (p.yMax < bandTop || p.yMin >= bandBottom) continue;
    if (p.kind == kClear) {
      const Clear& c = d.clears[p.setup];
      clearRows(c.target, c.x1, std::max(c.y1, bandTop), c.x2, std::min(c.y2, bandBottom), c.flags, c.color, c.z);
      continue;
    }
    if (p.setup != setup) {
      setup = p.setup;
      static_cast<RasterSetup&>(r) = d.setups[setup];
      r.top = std::max(r.top, bandTop);
      r.bottom = std::min(r.bottom, bandBottom);
      r.stats = &stats;
    }
    if (r.top >= r.bottom) continue;
    const Vert* v = d.verts.data() + p.first;
    switch (p.kind) {
      case kPolygon: r.fillPolygon(v, p.count); break;
      case kLine: r.line(v[0], v[1]); break;
      default: r.point(v[0]); break;
    }
  }
}

bool Deferred::flush(Stats& stats) {
  if (prims.empty()) return true;
  const int bands = (rows + kBandRows - 1) / kBandRows;
  bandStats.assign(size_t(bands), Stats{});
  const bool ok = pool.run(bands, drawBand, this);
  for (const Stats& s : bandStats) stats.triangles += s.triangles, stats.pixels += s.pixels;
  prims.clear();
  verts.clear();
  clears.clear();
  setups.clear();
  rows = 0;
  // The current set-up goes on drawing the primitives of a draw begun before the flush.
  if (current) begin(*current);
  return ok;
}

}  // namespace plat::raster::detail
