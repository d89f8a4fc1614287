// The vertex stage alone: a lit, tessellated wall of 1071 D3DVERTEX through
// world, view and projection, lighting, clip codes and projection, one vertex
// at a time (first argument 0) and eight at a time with AVX2 (1). Second
// argument: the lights of the rasterizer's race-like frame (0: a directional
// and two point lights, no specular), or those with specular highlights, a spot
// and table fog (1). Reports nanoseconds per vertex.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "platform/raster_internal.h"

namespace {

using namespace plat::raster;

void BM_VertexStage(benchmark::State &state) {
  const bool avx2 = state.range(0) != 0, rich = state.range(1) != 0;
  if (avx2 && !detail::hasAvx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  std::vector<D3DVERTEX> vertices;
  for (int j = 0; j <= 20; ++j)
    for (int i = 0; i <= 50; ++i) {
      float x = -48.0f + 96.0f * float(i) / 50, y = 27.0f - 54.0f * float(j) / 20;
      vertices.push_back({x * 0.94f, y, 30.0f + x * 0.34f, -0.24f, 0.3f, -0.66f, float(i) * 0.05f, float(j) * 0.09f});
    }
  D3DMATRIX identity{}, projection{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
  projection.m[0][0] = projection.m[1][1] = 0.7071f;
  projection.m[2][2] = 0.7072f, projection.m[2][3] = 0.7071f, projection.m[3][2] = -0.7072f;
  D3DMATERIAL m{};
  m.diffuse = {1, 1, 1, 1};
  m.ambient = {1, 1, 1, 1};
  m.specular = {0.5f, 0.5f, 0.5f, 1};
  m.power = 12.0f;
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
  if (rich) {
    lights[2].dltType = D3DLIGHT_SPOT;
    lights[2].dvDirection = {0.2f, -0.1f, 1};
    lights[2].dvRange = 60;
    lights[2].dvTheta = 0.4f, lights[2].dvPhi = 0.9f, lights[2].dvFalloff = 1.0f;
  }
  for (auto &l : lights) l.dwSize = sizeof(D3DLIGHT2), l.dwFlags = D3DLIGHT_ACTIVE;
  detail::Lighting lighting;
  lighting.prepare(lights, m, 0xFF404040, rich, identity, identity);
  detail::ViewMap map;
  map.offX = 320, map.offY = 240, map.scaleX = 320, map.scaleY = -240;
  map.xMin = -1, map.xMax = 1, map.yMin = -1, map.yMax = 1, map.zLo = 0, map.zHi = 1, map.planes = 0x7F;
  detail::VertexSetup s;
  s.world = s.worldView = identity;
  s.all = projection;
  s.fog = rich;
  s.lighting = &lighting;
  s.map = &map;
  const auto count = uint32_t(vertices.size());
  std::vector<detail::Vert> clip(count), screen(count);
  std::vector<uint8_t> codes(count);
  auto stage = avx2 ? detail::vertexStageAvx2 : detail::vertexStage;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    stage(s, D3DVT_VERTEX, reinterpret_cast<const uint8_t *>(vertices.data()), count, clip.data(), screen.data(),
          codes.data());
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["ns_per_vertex"] = elapsed.count() / (double(state.iterations()) * count);
}
BENCHMARK(BM_VertexStage)->ArgNames({"avx2", "rich"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
