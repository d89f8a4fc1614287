// A small scene for the rasterizer suites: a colour and Z target, a pipeline looking at it
// through a version-2 viewport like the game's, vertex builders and pixel probes.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/raster.h"

namespace rastertest {

using namespace plat::raster;

// The display's 565 value of an 8-bit colour, as its colour tables give it: each field is
// (mask (c + 1)) >> 8.
inline uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint16_t>((31 * (r + 1) >> 8) << 11 | (63 * (g + 1) >> 8) << 5 | (31 * (b + 1) >> 8));
}
inline uint16_t rgb565(D3DCOLOR c) { return rgb565((c >> 16) & 255, (c >> 8) & 255, c & 255); }

inline D3DTLVERTEX tl(float x, float y, float z, D3DCOLOR c, float u = 0, float v = 0,
                      float rhw = 1.0f, D3DCOLOR spec = 0) {
  return {x, y, z, rhw, c, spec, u, v};
}
inline D3DLVERTEX lv(float x, float y, float z, D3DCOLOR c, float u = 0, float v = 0) {
  return {x, y, z, 0, c, 0, u, v};
}

inline D3DMATRIX identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// The game's projection: field of view `fov` radians, near and far planes.
inline D3DMATRIX projection(float nearZ, float farZ, float fov = 1.5707963f) {
  float c = std::cos(fov / 2), s = std::sin(fov / 2), q = s / (1.0f - nearZ / farZ);
  D3DMATRIX m{};
  m.m[0][0] = c, m.m[1][1] = c, m.m[2][2] = q, m.m[2][3] = s, m.m[3][2] = -q * nearZ;
  return m;
}

// The game's version-2 description of a screen rectangle.
inline D3DVIEWPORT2 viewport2(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  float aspect = float(h) / float(w);
  return {44, x, y, w, h, -1.0f, aspect, 2.0f, 2.0f * aspect, 0.0f, 1.0f};
}

// The drawing threads of every scene: CORVANTA_RASTER_THREADS, 1 when unset. The suites run
// again with 2, 3 and 8 (tests/CMakeLists.txt), so every scene must come out the same.
inline int sceneThreads() {
  static const int n = [] {
    const char* e = std::getenv("CORVANTA_RASTER_THREADS");
    return e ? std::atoi(e) : 1;
  }();
  return n;
}

// The sets of pixel loops: the SSE2 baseline, the AVX2 loops and their AVX-512 build.
enum class Loops { Sse2, Avx2, Avx512 };
inline const char* loopsName(Loops l) { return l == Loops::Sse2 ? "Sse2" : l == Loops::Avx2 ? "Avx2" : "Avx512"; }
// Has p draw with the loops l; false when the processor lacks their instructions.
inline bool useLoops(Pipeline& p, Loops l) {
  const bool avx2 = p.useAvx2(l != Loops::Sse2), avx512 = p.useAvx512(l == Loops::Avx512);
  return l == Loops::Sse2 || (avx2 && avx512 == (l == Loops::Avx512));
}

// A target and a pipeline drawing into it. Reads of the buffers go through at, zAt, count,
// countNot or pixels(), which have the drawing done first.
struct Scene {
  int width, height;
  std::vector<uint16_t> color, z;
  Pipeline p;

  explicit Scene(int w = 64, int h = 48, bool withZ = true)
      : width(w), height(h), color(size_t(w) * h, 0), z(withZ ? size_t(w) * h : 0, 0xFFFF) {
    p.setThreads(sceneThreads());
    p.setTarget({color.data(), w, withZ ? z.data() : nullptr, w, w, h});
    EXPECT_TRUE(p.setViewport2(viewport2(0, 0, uint32_t(w), uint32_t(h))));
    p.setRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  }
  // The colour and depth buffers with everything drawn so far in them.
  const std::vector<uint16_t>& pixels() {
    EXPECT_EQ(p.flush(), Result::Ok);
    return color;
  }
  const std::vector<uint16_t>& depths() {
    EXPECT_EQ(p.flush(), Result::Ok);
    return z;
  }
  uint16_t at(int x, int y) { return pixels()[size_t(y) * width + x]; }
  uint16_t zAt(int x, int y) { return depths()[size_t(y) * width + x]; }
  void fill(uint16_t c) {
    p.flush();
    std::fill(color.begin(), color.end(), c);
  }
  void state(uint32_t rs, uint32_t value) { EXPECT_TRUE(p.setRenderState(rs, value)); }
  int count(uint16_t c) {
    const std::vector<uint16_t>& all = pixels();
    return int(std::count(all.begin(), all.end(), c));
  }
  int countNot(uint16_t c) { return int(color.size()) - count(c); }

  // Additive blending that adds 1 to the 5-bit blue of each pixel a primitive covers.
  void countCoverage() {
    state(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    state(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    state(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
    state(D3DRENDERSTATE_ZENABLE, 0);
  }
  static constexpr D3DCOLOR kCoverColour = 0xFF000008;

  Result tris(const std::vector<D3DTLVERTEX>& v, uint32_t type = D3DPT_TRIANGLELIST) {
    return p.drawPrimitive(type, D3DVT_TLVERTEX, v.data(), uint32_t(v.size()));
  }
  Result tris(const std::vector<D3DLVERTEX>& v, uint32_t type = D3DPT_TRIANGLELIST) {
    return p.drawPrimitive(type, D3DVT_LVERTEX, v.data(), uint32_t(v.size()));
  }
  // An axis-aligned screen rectangle [x0, x1) x [y0, y1) as a fan, u, v 0..1 over it.
  Result rect(float x0, float y0, float x1, float y1, float z, D3DCOLOR c, float u1 = 1,
              float v1 = 1) {
    return tris({tl(x0, y0, z, c, 0, 0), tl(x1, y0, z, c, u1, 0), tl(x1, y1, z, c, u1, v1),
                 tl(x0, y1, z, c, 0, v1)},
                D3DPT_TRIANGLEFAN);
  }
};

// A deterministic jitter in [-0.5, 0.5).
inline float jitter(uint32_t i) {
  i = i * 2654435761u + 0x9E3779B9u;
  i ^= i >> 15;
  i *= 2246822519u;
  i ^= i >> 13;
  return float(i & 0xFFFF) / 65536.0f - 0.5f;
}

}  // namespace rastertest
