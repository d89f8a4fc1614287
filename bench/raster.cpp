// A race-like frame for the software rasterizer at 640 x 480: about 6000 textured, Gouraud-lit
// triangles in three tilted, tessellated walls that cover the screen about three times, drawn
// in mixed depth order through perspective, then a pass of blended, colour-keyed sprites.
// Reports milliseconds per frame and triangles and pixels per second, for the pixel loops the
// processor runs best (first argument 1: AVX2, or its AVX-512 build, where it has them) and for
// the SSE2 baseline (0), drawn on one thread at once and in bands on several (second argument:
// the thread count).
// BM_VertexStage runs the vertex stage alone over the frame's nearest wall (1071 lit vertices:
// transform, lighting, clip codes, projection), one vertex at a time (first argument 0) or
// eight at a time with AVX2 (1), with the frame's lights (second argument 0) or with specular
// highlights, a spot in place of a point light and fog depth (1), in nanoseconds per vertex.
// BM_ThreadsSideBySide draws the frame on 1, 2, 4 and 8 threads in turn, frame by frame, so all
// four meet the same load on a shared machine, and reports each one's median milliseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/raster.h"
#include "platform/raster_internal.h"

namespace {

using namespace plat::raster;

constexpr int kWidth = 640, kHeight = 480;
constexpr int kCols = 50, kRows = 20;  // quads per wall: 2000 triangles

D3DMATRIX projection() {
  const float nearZ = 1.0f, farZ = 5000.0f, c = std::cos(0.7853982f), s = std::sin(0.7853982f);
  D3DMATRIX m{};
  float q = s / (1.0f - nearZ / farZ);
  m.m[0][0] = c, m.m[1][1] = c, m.m[2][2] = q, m.m[2][3] = s, m.m[3][2] = -q * nearZ;
  return m;
}

struct Wall {
  std::vector<D3DVERTEX> vertices;
  std::vector<uint16_t> indices;
};

// A wall at depth z, turned about y by `yaw`, wide enough to fill the view at that depth.
Wall makeWall(float z, float yaw) {
  Wall w;
  float halfW = z * 1.6f, halfH = z * 0.9f, c = std::cos(yaw), s = std::sin(yaw);
  for (int j = 0; j <= kRows; ++j)
    for (int i = 0; i <= kCols; ++i) {
      float x = -halfW + 2.0f * halfW * float(i) / kCols, y = halfH - 2.0f * halfH * float(j) / kRows;
      w.vertices.push_back({x * c, y, z + x * s, -s * 0.7f, 0.3f, -c * 0.7f, float(i) * 0.05f,
                            float(j) * 0.09f});
    }
  for (int j = 0; j < kRows; ++j)
    for (int i = 0; i < kCols; ++i) {
      auto at = [&](int a, int b) { return uint16_t(b * (kCols + 1) + a); };
      for (uint16_t k : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
        w.indices.push_back(k);
    }
  return w;
}

// A directional light and two coloured point lights.
std::vector<D3DLIGHT2> frameLights() {
  std::vector<D3DLIGHT2> lights(3);
  lights[0].dltType = D3DLIGHT_DIRECTIONAL;
  lights[0].dcvColor = {0.8f, 0.8f, 0.7f, 1};
  lights[0].dvDirection = {0, -1, 1};
  for (int i = 1; i < 3; ++i) {
    lights[i].dltType = D3DLIGHT_POINT;
    lights[i].dcvColor = {1.5f, 0.6f, 0.3f, 1};
    lights[i].dvPosition = {i == 1 ? -10.0f : 12.0f, 2, 24};
    lights[i].dvRange = 25;
    lights[i].dvAttenuation1 = 1;
  }
  for (auto& l : lights) l.dwSize = sizeof(D3DLIGHT2), l.dwFlags = D3DLIGHT_ACTIVE;
  return lights;
}

struct Frame {
  std::vector<uint16_t> color = std::vector<uint16_t>(kWidth * kHeight);
  std::vector<uint16_t> z = std::vector<uint16_t>(kWidth * kHeight);
  std::vector<uint8_t> texels = std::vector<uint8_t>(256 * 256);
  std::vector<uint32_t> palette = std::vector<uint32_t>(256);
  Texture texture;
  std::vector<Wall> walls;
  std::vector<D3DTLVERTEX> sprites;
  Pipeline p;

  Frame() {
    for (int i = 0; i < 256; ++i) palette[i] = uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t(i / 2);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) texels[y * 256 + x] = uint8_t((x ^ y) + (x * y >> 6));
    texture = {Format::Pal8, 256, 256, 256, texels.data(), palette.data(), true};
    for (auto [z, yaw] : {std::pair{30.0f, 0.35f}, {45.0f, -0.3f}, {20.0f, 0.5f}})
      walls.push_back(makeWall(z, yaw));
    for (int i = 0; i < 150; ++i) {
      float x = float((i * 97) % 600), y = float((i * 61) % 440), s = 32.0f;
      D3DCOLOR c = 0x80FFFFFF - uint32_t(i) * 0x010101;
      for (D3DTLVERTEX v : {D3DTLVERTEX{x, y, 0.1f, 1, c, 0, 0, 0}, {x + s, y, 0.1f, 1, c, 0, 1, 0},
                            {x + s, y + s, 0.1f, 1, c, 0, 1, 1}, {x, y, 0.1f, 1, c, 0, 0, 0},
                            {x + s, y + s, 0.1f, 1, c, 0, 1, 1}, {x, y + s, 0.1f, 1, c, 0, 0, 1}})
        sprites.push_back(v);
    }
    p.setTarget({color.data(), kWidth, z.data(), kWidth, kWidth, kHeight});
    p.setViewport2({44, 0, 0, kWidth, kHeight, -1.0f, 0.75f, 2.0f, 1.5f, 0.0f, 1.0f});
    p.setTransform(D3DTRANSFORMSTATE_PROJECTION, projection());
    p.setTextureLookup([](void* ctx, uint32_t) { return static_cast<const Texture*>(ctx); }, &texture);
    D3DMATERIAL m{};
    m.diffuse = {1, 1, 1, 1};
    m.ambient = {1, 1, 1, 1};
    p.setMaterial(m);
    p.setAmbient(0xFF404040);
    const std::vector<D3DLIGHT2> lights = frameLights();
    p.setLights(lights.data(), lights.size());
    p.setRenderState(D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR);
  }

  void draw() {
    p.clear(0, 0, kWidth, kHeight, 3, 0, 1.0f);
    p.setRenderState(D3DRENDERSTATE_TEXTUREHANDLE, 1);
    p.setRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
    p.setRenderState(D3DRENDERSTATE_COLORKEYENABLE, 0);
    for (const Wall& w : walls)
      p.drawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_VERTEX, w.vertices.data(),
                             uint32_t(w.vertices.size()), w.indices.data(), uint32_t(w.indices.size()));
    p.setRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    p.setRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    p.setRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    p.setRenderState(D3DRENDERSTATE_COLORKEYENABLE, 1);
    p.drawPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, sprites.data(), uint32_t(sprites.size()));
    p.flush();
  }
};

void BM_RaceFrame(benchmark::State& state) {
  Frame f;
  if (f.p.useAvx2(state.range(0) != 0) != (state.range(0) != 0)) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  f.p.setThreads(int(state.range(1)));
  f.draw();
  f.p.resetStats();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    f.draw();
    benchmark::DoNotOptimize(f.color.data());
    benchmark::ClobberMemory();
  }
  std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  double frames = double(state.iterations());
  const Stats& st = f.p.stats();
  state.counters["ms_per_frame"] = elapsed.count() / frames;
  state.counters["triangles_per_frame"] = double(st.triangles) / frames;
  state.counters["pixels_per_frame"] = double(st.pixels) / frames;
  state.counters["triangles_per_s"] = benchmark::Counter(double(st.triangles), benchmark::Counter::kIsRate);
  state.counters["pixels_per_s"] = benchmark::Counter(double(st.pixels), benchmark::Counter::kIsRate);
}
void BM_ThreadsSideBySide(benchmark::State& state) {
  constexpr int kCounts[] = {1, 2, 4, 8};
  std::vector<Frame> frames(std::size(kCounts));
  std::vector<std::vector<double>> ms(std::size(kCounts));
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i].p.setThreads(kCounts[i]);
    frames[i].draw();
  }
  for (auto _ : state) {
    for (size_t i = 0; i < frames.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      frames[i].draw();
      ms[i].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      benchmark::DoNotOptimize(frames[i].color.data());
      benchmark::ClobberMemory();
    }
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].color != frames[0].color || frames[i].z != frames[0].z) {
      state.SkipWithError("the pictures differ between thread counts");
      return;
    }
    std::vector<double>& m = ms[i];
    std::nth_element(m.begin(), m.begin() + std::ptrdiff_t(m.size() / 2), m.end());
    state.counters["median_ms_" + std::to_string(kCounts[i]) + "_threads"] = m[m.size() / 2];
  }
}
BENCHMARK(BM_ThreadsSideBySide)->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK(BM_RaceFrame)
    ->ArgNames({"avx2", "threads"})
    ->ArgsProduct({{1, 0}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond);

void BM_VertexStage(benchmark::State& state) {
  const bool avx2 = state.range(0) != 0, rich = state.range(1) != 0;
  if (avx2 && !detail::hasAvx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  const Wall wall = makeWall(20.0f, 0.5f);
  D3DMATRIX identity{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
  D3DMATERIAL m{};
  m.diffuse = {1, 1, 1, 1};
  m.ambient = {1, 1, 1, 1};
  m.specular = {0.5f, 0.5f, 0.5f, 1};
  m.power = 12.0f;
  std::vector<D3DLIGHT2> lights = frameLights();
  if (rich) {
    lights[2].dltType = D3DLIGHT_SPOT;
    lights[2].dvDirection = {0.2f, -0.1f, 1};
    lights[2].dvRange = 60;
    lights[2].dvTheta = 0.4f, lights[2].dvPhi = 0.9f, lights[2].dvFalloff = 1.0f;
  }
  detail::Lighting lighting;
  lighting.prepare(lights, m, 0xFF404040, rich, identity, identity);
  detail::ViewMap map;
  map.offX = kWidth / 2, map.offY = kHeight / 2, map.scaleX = kWidth / 2, map.scaleY = -kHeight / 2;
  map.xMin = -1, map.xMax = 1, map.yMin = -1, map.yMax = 1, map.zLo = 0, map.zHi = 1, map.planes = 0x7F;
  detail::VertexSetup s;
  s.world = s.worldView = identity;
  s.all = projection();
  s.fog = rich;
  s.lighting = &lighting;
  s.map = &map;
  const auto count = uint32_t(wall.vertices.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(wall.vertices.data());
  std::vector<detail::Vert> clip(count), screen(count);
  std::vector<uint8_t> codes(count);
  auto stage = avx2 ? detail::vertexStageAvx2 : detail::vertexStage;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    stage(s, D3DVT_VERTEX, bytes, count, clip.data(), screen.data(), codes.data());
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["ns_per_vertex"] = elapsed.count() / (double(state.iterations()) * count);
}
BENCHMARK(BM_VertexStage)->ArgNames({"avx2", "rich"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
