// The vertex stage eight vertices at a time (AVX2) against the one-vertex reference: the clip
// vertices, codes and screen vertices must match bit for bit, for every light type and its
// edges, fog, vertex form, degenerate input and run length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/raster_internal.h"

namespace {

using namespace plat::raster;
using detail::Vert;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

D3DMATRIX identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// A turned, moved world; a camera looking down +z from behind; a perspective with w = z.
struct Matrices {
  D3DMATRIX world = identity(), view = identity(), projection = identity();
};
Matrices camera() {
  Matrices t;
  float c = std::cos(0.7f), s = std::sin(0.7f);
  t.world.m[0][0] = c, t.world.m[0][2] = -s, t.world.m[2][0] = s, t.world.m[2][2] = c;
  t.world.m[1][1] = 1.3f;  // not orthonormal: normals come out unnormalised
  t.world.m[3][0] = 0.5f, t.world.m[3][1] = -0.25f, t.world.m[3][2] = 2.0f;
  t.view.m[1][1] = 0.8f, t.view.m[1][2] = 0.6f, t.view.m[2][1] = -0.6f, t.view.m[2][2] = 0.8f;
  t.view.m[3][2] = 12.0f;
  t.projection.m[0][0] = 1.5f, t.projection.m[1][1] = 2.0f;
  t.projection.m[2][2] = 1.01f, t.projection.m[2][3] = 1.0f;
  t.projection.m[3][2] = -0.5f, t.projection.m[3][3] = 0.0f;
  return t;
}

D3DLIGHT2 light(uint32_t type, D3DVECTOR pos, D3DVECTOR dir, float range, uint32_t flags = D3DLIGHT_ACTIVE) {
  D3DLIGHT2 l{};
  l.dwSize = sizeof l;
  l.dltType = type;
  l.dcvColor = {0.9f, 1.4f, 0.35f, 1.0f};
  l.dvPosition = pos;
  l.dvDirection = dir;
  l.dvRange = range;
  l.dvFalloff = 1.7f;
  l.dvAttenuation0 = 0.2f, l.dvAttenuation1 = 0.9f, l.dvAttenuation2 = 0.4f;
  l.dvTheta = 0.6f, l.dvPhi = 1.4f;
  l.dwFlags = flags;
  return l;
}

enum class Fog { Off, Table, Range };

struct VertexCase {
  const char* name;
  uint32_t type;
  std::vector<D3DLIGHT2> lights;
  bool specular;
  Fog fog;
  bool perspective;  // else every matrix the identity (clip space is model space, w = 1)
};
void PrintTo(const VertexCase& c, std::ostream* os) { *os << c.name; }

// A deterministic spread of values in [-1, 1).
float noise(uint32_t i) {
  i = (i ^ 61u) ^ (i >> 16);
  i *= 9u;
  i ^= i >> 4;
  i *= 0x27d4eb2du;
  i ^= i >> 15;
  return float(i >> 8) / float(1 << 23) - 1.0f;
}

// Random vertices, then the awkward ones: on every clip plane (with w = 1), behind and on the
// eye plane, at a light's range, non-finite or zero positions and normals.
std::vector<std::array<float, 8>> rawVertices() {
  std::vector<std::array<float, 8>> v;
  for (uint32_t i = 0; i < 160; ++i) {
    std::array<float, 8> a;
    for (uint32_t k = 0; k < 8; ++k) a[k] = noise(i * 8 + k) * (k < 3 ? 9.0f : k < 6 ? 1.5f : 3.0f);
    v.push_back(a);
  }
  const float edges[][3] = {{1, 0, 0.5f}, {-1, 0, 0.5f}, {0, 1, 0.5f},   {0, -1, 0.5f}, {0, 0, 0},
                            {0, 0, 1},    {1, 1, 1},     {-1, -1, 0},    {4, 0, 0},     {0, 4, 0},
                            {0, 0, 4},    {0, 0, -12},   {0, 0, -11.5f}, {0, 0, -13},   {0, 0, 0}};
  for (const auto& e : edges) v.push_back({e[0], e[1], e[2], 0.3f, 0.9f, -0.2f, 0.5f, 0.5f});
  v.push_back({0, 0, 1, 0, 0, 0, 0, 0});           // zero normal
  v.push_back({0.2f, 0, 1, kNaN, 1, 0, 0, 0});     // NaN normal
  v.push_back({0.2f, 0.1f, 1, kInf, 1, 0, 0, 0});  // infinite normal
  v.push_back({kNaN, 0, 1, 0, 1, 0, 0, 0});        // NaN position
  v.push_back({kInf, 0, 1, 0, 1, 0, 0, 0});        // infinite position
  v.push_back({0, -kInf, kInf, 0, 0, 1, 0, 0});
  v.push_back({1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 0, 0});
  v.push_back({-0.0f, -0.0f, -0.0f, -0.0f, 0, 0, kNaN, kInf});
  return v;
}

// The raw values as vertices of the case's form: position, normal, u, v (D3DVERTEX); position,
// colours (from the normal's bits), u, v (D3DLVERTEX); screen position, 1/w (including zero,
// negative and non-finite), colours, u, v (D3DTLVERTEX).
std::vector<uint8_t> vertexBytes(uint32_t type) {
  std::vector<std::array<float, 8>> raw = rawVertices();
  std::vector<uint8_t> bytes(raw.size() * 32);
  for (size_t i = 0; i < raw.size(); ++i) {
    std::array<float, 8> a = raw[i];
    uint32_t colour = uint32_t(i) * 2654435761u, spec = uint32_t(i) * 40503u * 977u;
    if (type == D3DVT_LVERTEX) std::memcpy(&a[4], &colour, 4), std::memcpy(&a[5], &spec, 4);
    if (type == D3DVT_TLVERTEX) {
      const float rhw[] = {0.5f + a[3] * 0.25f, 0.0f, -1.0f, kInf, kNaN, 1e-30f, 3.0f};
      a[0] = 100 * a[0], a[1] = 80 * a[1];
      a[3] = rhw[i % 7];
      std::memcpy(&a[4], &colour, 4), std::memcpy(&a[5], &spec, 4);
    }
    std::memcpy(&bytes[i * 32], a.data(), 32);
  }
  return bytes;
}

detail::ViewMap viewMap(uint32_t type) {
  detail::ViewMap m;
  m.offX = 160, m.offY = 120, m.scaleX = 160, m.scaleY = -120, m.zMin = 0.0f, m.zScale = 1.0f;
  m.xMin = -1, m.xMax = 1, m.yMin = -1, m.yMax = 1, m.zLo = 0, m.zHi = 1;
  m.planes = 0x7F;
  if (type == D3DVT_TLVERTEX) {  // a guard band in pixels, as for pre-transformed vertices
    m = detail::ViewMap{};
    m.xMin = m.yMin = -2048, m.xMax = m.yMax = 2048, m.zLo = 0, m.zHi = 1;
    m.planes = detail::kClipLeft | detail::kClipRight | detail::kClipTop | detail::kClipBottom | detail::kClipW;
  }
  return m;
}

struct Output {
  std::vector<Vert> clip, screen;
  std::vector<uint8_t> codes;
  explicit Output(size_t n) : clip(n), screen(n), codes(n, 0xEE) {
    // The screen vertices of the outside vertices are left as they were.
    std::memset(static_cast<void*>(clip.data()), 0xA5, n * sizeof(Vert));
    std::memset(static_cast<void*>(screen.data()), 0x5A, n * sizeof(Vert));
  }
};

const char* kFields[] = {"x", "y", "z", "w", "r", "g", "b", "a", "sr", "sg", "sb", "u", "v", "d"};

// The first difference between the two, bit for bit, or "".
std::string firstDifference(const Output& a, const Output& b) {
  for (size_t i = 0; i < a.codes.size(); ++i) {
    if (a.codes[i] != b.codes[i])
      return "vertex " + std::to_string(i) + " codes " + std::to_string(a.codes[i]) + " vs " +
             std::to_string(b.codes[i]);
    for (bool onScreen : {false, true}) {
      const Vert& x = (onScreen ? a.screen : a.clip)[i];
      const Vert& y = (onScreen ? b.screen : b.clip)[i];
      uint32_t bx[14], by[14];
      std::memcpy(bx, &x, sizeof bx);
      std::memcpy(by, &y, sizeof by);
      for (int k = 0; k < 14; ++k)
        if (bx[k] != by[k]) {
          float fx, fy;
          std::memcpy(&fx, &bx[k], 4);
          std::memcpy(&fy, &by[k], 4);
          return std::string(onScreen ? "screen" : "clip") + " vertex " + std::to_string(i) + " " + kFields[k] + " " +
                 std::to_string(fx) + " vs " + std::to_string(fy);
        }
    }
  }
  return "";
}

class VertexStageAvx2 : public testing::TestWithParam<VertexCase> {};

TEST_P(VertexStageAvx2, MatchesTheOneVertexStageBitForBit) {
  if (!detail::hasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  const VertexCase& c = GetParam();
  const Matrices t = c.perspective ? camera() : Matrices{};
  D3DMATERIAL material{};
  material.diffuse = {0.8f, 0.6f, 1.0f, 0.7f};
  material.ambient = {0.3f, 0.2f, 0.1f, 1.0f};
  material.specular = {1.0f, 0.9f, 0.5f, 1.0f};
  material.emissive = {0.05f, 0.0f, 0.1f, 1.0f};
  material.power = 9.5f;
  detail::Lighting lighting;
  lighting.prepare(c.lights, material, 0xFF403020u, c.specular, t.world, t.view);
  const detail::ViewMap map = viewMap(c.type);
  detail::VertexSetup s;
  s.world = t.world;
  s.worldView = detail::multiply(t.world, t.view);
  s.all = detail::multiply(s.worldView, t.projection);
  s.fog = c.fog != Fog::Off;
  s.rangeFog = c.fog == Fog::Range;
  s.lighting = &lighting;
  s.map = &map;
  const std::vector<uint8_t> bytes = vertexBytes(c.type);
  const uint32_t all = uint32_t(bytes.size() / 32);
  // Every run length up to two blocks and a bit, from several starts (so the awkward vertices
  // fall in every lane and in the partial blocks), and the whole list.
  struct Run {
    uint32_t first, count;
  };
  std::vector<Run> runs{{0, all}};
  for (uint32_t count = 1; count <= 17; ++count)
    for (uint32_t first : {0u, 3u, all - 23, all - 17, all - count}) runs.push_back({first, count});
  for (const Run& run : runs) {
    Output one(run.count), eight(run.count);
    const uint8_t* from = bytes.data() + size_t{run.first} * 32;
    detail::vertexStage(s, c.type, from, run.count, one.clip.data(), one.screen.data(), one.codes.data());
    detail::vertexStageAvx2(s, c.type, from, run.count, eight.clip.data(), eight.screen.data(), eight.codes.data());
    ASSERT_EQ(firstDifference(one, eight), "") << "vertices " << run.first << " + " << run.count;
  }
}

const D3DVECTOR kDown{0.2f, -1.0f, 0.3f};
const D3DVECTOR kAt{1.0f, 2.0f, -1.5f};

// The spot points from kAt toward the middle of the vertices, its cone edges inside their spread.
D3DLIGHT2 spot(float range = 30.0f, uint32_t flags = D3DLIGHT_ACTIVE) {
  return light(D3DLIGHT_SPOT, kAt, {-0.1f, -0.4f, 0.3f}, range, flags);
}
D3DLIGHT2 narrowSpot() {
  D3DLIGHT2 l = spot();
  l.dvTheta = 0.0f, l.dvPhi = 0.3f, l.dvFalloff = 0.5f;  // all lanes on the cone's edge or out
  return l;
}

std::vector<VertexCase> cases() {
  std::vector<VertexCase> v;
  const std::vector<D3DLIGHT2> every = {
      light(D3DLIGHT_DIRECTIONAL, {}, kDown, 0),
      light(D3DLIGHT_POINT, kAt, {}, 7.0f),
      spot(),
      light(D3DLIGHT_PARALLELPOINT, {3, 1, -2}, {}, 40.0f),
      light(D3DLIGHT_POINT, {-2, 0, 1}, {}, 4.0f, D3DLIGHT_ACTIVE | D3DLIGHT_NO_SPECULAR),
      narrowSpot(),
  };
  for (bool persp : {false, true})
    for (bool spec : {false, true}) {
      const char* names[2][2] = {{"EveryLightFlat", "EveryLightFlatSpecular"}, {"EveryLight", "EveryLightSpecular"}};
      v.push_back({names[persp][spec], D3DVT_VERTEX, every, spec, Fog::Off, persp});
    }
  v.push_back({"NoLights", D3DVT_VERTEX, {}, true, Fog::Off, true});
  v.push_back({"Directional", D3DVT_VERTEX, {light(D3DLIGHT_DIRECTIONAL, {}, kDown, 0)}, true, Fog::Off, true});
  v.push_back({"Point", D3DVT_VERTEX, {light(D3DLIGHT_POINT, kAt, {}, 7.0f)}, true, Fog::Off, true});
  // Range 4 from the origin: the edge vertices at (4, 0, 0) and the like lie exactly on it.
  v.push_back({"PointRangeEdge", D3DVT_VERTEX, {light(D3DLIGHT_POINT, {0, 0, 0}, {}, 4.0f)}, true, Fog::Off, false});
  v.push_back({"PointFarAndNear",
               D3DVT_VERTEX,
               {light(D3DLIGHT_POINT, {0, 0, 1}, {}, 1e-3f), light(D3DLIGHT_POINT, {0, 0, 0}, {}, 1e30f)},
               true,
               Fog::Off,
               false});
  v.push_back({"Spot", D3DVT_VERTEX, {spot()}, true, Fog::Off, true});
  v.push_back({"SpotEdges", D3DVT_VERTEX, {narrowSpot(), spot(4.0f)}, true, Fog::Off, false});
  v.push_back(
      {"ParallelPoint", D3DVT_VERTEX, {light(D3DLIGHT_PARALLELPOINT, {3, 1, -2}, {}, 40.0f)}, true, Fog::Off, true});
  v.push_back({"SpecularPerLight",
               D3DVT_VERTEX,
               {light(D3DLIGHT_POINT, kAt, {}, 9.0f, D3DLIGHT_ACTIVE | D3DLIGHT_NO_SPECULAR),
                light(D3DLIGHT_DIRECTIONAL, {}, kDown, 0), spot(20.0f, D3DLIGHT_ACTIVE | D3DLIGHT_NO_SPECULAR)},
               true,
               Fog::Off,
               true});
  D3DLIGHT2 wild = light(D3DLIGHT_DIRECTIONAL, {}, kDown, 0);
  wild.dcvColor = {kInf, kNaN, -kInf, 1.0f};  // sums that are infinite or NaN
  v.push_back({"NonFiniteLight", D3DVT_VERTEX, {wild, spot()}, true, Fog::Off, true});
  v.push_back({"LitTableFog", D3DVT_VERTEX, every, true, Fog::Table, true});
  v.push_back({"LitRangeFog", D3DVT_VERTEX, every, true, Fog::Range, true});
  v.push_back({"PreLit", D3DVT_LVERTEX, {}, false, Fog::Off, true});
  v.push_back({"PreLitTableFog", D3DVT_LVERTEX, {}, false, Fog::Table, true});
  v.push_back({"PreLitRangeFog", D3DVT_LVERTEX, {}, false, Fog::Range, true});
  v.push_back({"PreLitFlat", D3DVT_LVERTEX, {}, false, Fog::Range, false});
  v.push_back({"Transformed", D3DVT_TLVERTEX, {}, false, Fog::Off, false});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, VertexStageAvx2, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<VertexCase>& i) { return std::string(i.param.name); });

}  // namespace
