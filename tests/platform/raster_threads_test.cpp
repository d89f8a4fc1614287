// Drawing on several threads: a pipeline that records and draws in bands must leave the
// colour and depth buffers and the counts exactly as one thread drawing at once does, for
// every kind of primitive, state and texture, with clears, texture rewrites and fog changes
// among the draws, and past what the recording holds.
#include <bit>
#include <memory>
#include <thread>
#include <utility>

#include "platform/workers.h"
#include "raster_test.h"

namespace rastertest {
namespace {

constexpr int kW = 203, kH = 157;  // odd sides: bands end inside pairs of rows and groups of four

// Two textures (8-bit and 1555) that the scene rewrites between draws.
struct Textures {
  std::vector<uint8_t> t8 = std::vector<uint8_t>(32 * 16);
  std::vector<uint16_t> t16 = std::vector<uint16_t>(16 * 16);
  std::vector<uint32_t> palette = std::vector<uint32_t>(256);
  Texture pal8{Format::Pal8, 32, 16, 32, nullptr, nullptr, true, 1};
  Texture argb{Format::Argb1555, 16, 16, 16, nullptr, nullptr, true, 1};

  Textures() {
    for (int i = 0; i < 256; ++i) palette[size_t(i)] = (uint32_t(i) * 0x9E3779B1u) & 0xFFFFFF;
    pal8.texels = t8.data(), pal8.palette = palette.data();
    argb.texels = t16.data();
    rewrite(0);
  }
  void rewrite(uint32_t seed) {
    for (size_t i = 0; i < t8.size(); ++i) t8[i] = (i + seed) % 7 == 0 ? 0 : uint8_t((i * 2654435761u + seed) >> 9);
    for (size_t i = 0; i < t16.size(); ++i) t16[i] = uint16_t((i * 40503u + seed * 977u) >> 3);
    ++pal8.version, ++argb.version;
  }
  static const Texture* lookup(void* self, uint32_t handle) {
    auto* t = static_cast<Textures*>(self);
    return handle == 1 ? &t->pal8 : handle == 2 ? &t->argb : nullptr;
  }
};

using States = std::vector<std::pair<uint32_t, uint32_t>>;

// The state sets the scene goes through, one a batch.
const std::vector<States>& stateSets() {
  static const std::vector<States> sets = {
      {{D3DRENDERSTATE_TEXTUREHANDLE, 0}},
      {{D3DRENDERSTATE_TEXTUREHANDLE, 1}, {D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR}},
      {{D3DRENDERSTATE_TEXTUREHANDLE, 2}, {D3DRENDERSTATE_ALPHABLENDENABLE, 1},
       {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA}},
      {{D3DRENDERSTATE_TEXTUREHANDLE, 1}, {D3DRENDERSTATE_COLORKEYENABLE, 1}, {D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_NEAREST},
       {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE}},
      {{D3DRENDERSTATE_TEXTUREHANDLE, 0}, {D3DRENDERSTATE_ALPHABLENDENABLE, 0}, {D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT},
       {D3DRENDERSTATE_SPECULARENABLE, 1}, {D3DRENDERSTATE_ZFUNC, D3DCMP_GREATER}},
      {{D3DRENDERSTATE_FILLMODE, D3DFILL_WIREFRAME}, {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},
       {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD}},
      {{D3DRENDERSTATE_FILLMODE, D3DFILL_POINT}, {D3DRENDERSTATE_TEXTUREHANDLE, 2}},
      {{D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID}, {D3DRENDERSTATE_FOGENABLE, 1},
       {D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_LINEAR}, {D3DRENDERSTATE_FOGCOLOR, 0x3080C0},
       {D3DRENDERSTATE_FOGTABLESTART, std::bit_cast<uint32_t>(0.2f)},
       {D3DRENDERSTATE_FOGTABLEEND, std::bit_cast<uint32_t>(0.9f)}},
      {{D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_EXP2}, {D3DRENDERSTATE_TEXTUREHANDLE, 1},
       {D3DRENDERSTATE_ALPHATESTENABLE, 1}, {D3DRENDERSTATE_ALPHAFUNC, D3DCMP_GREATER}, {D3DRENDERSTATE_ALPHAREF, 90}},
      {{D3DRENDERSTATE_FOGENABLE, 0}, {D3DRENDERSTATE_ALPHATESTENABLE, 0}, {D3DRENDERSTATE_ALPHABLENDENABLE, 1},
       {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ZERO}, {D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCCOLOR},
       {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW}, {D3DRENDERSTATE_ZBIAS, 3}},
      {{D3DRENDERSTATE_ALPHABLENDENABLE, 0}, {D3DRENDERSTATE_CULLMODE, D3DCULL_NONE}, {D3DRENDERSTATE_ZBIAS, 0},
       {D3DRENDERSTATE_ZWRITEENABLE, 0}, {D3DRENDERSTATE_TEXTUREHANDLE, 2}, {D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR}},
      {{D3DRENDERSTATE_ZWRITEENABLE, 1}, {D3DRENDERSTATE_TEXTUREPERSPECTIVE, 0}, {D3DRENDERSTATE_WRAPU, 1}},
  };
  return sets;
}

// Pre-transformed triangles of every size (slivers, some far past the target), and
// transformed ones through a projection, some crossing the near plane and the sides.
struct Batch {
  std::vector<D3DTLVERTEX> tl;
  std::vector<D3DLVERTEX> lit;
  std::vector<uint16_t> fan;
};
Batch batch(uint32_t seed) {
  Batch b;
  for (uint32_t i = 0; i < 90 * 3; ++i) {
    const uint32_t k = seed * 7919u + i;
    float size = k % 11 == 0 ? 400.0f : k % 3 == 0 ? 8.0f : 50.0f;
    float x = kW / 2 + 1.6f * size * jitter(k * 5), y = kH / 2 + 1.6f * size * jitter(k * 5 + 1);
    auto byte = [&](uint32_t n) { return uint32_t((jitter(k * 13 + n) + 0.5f) * 255.0f); };
    D3DCOLOR c = byte(3) << 24 | byte(4) << 16 | byte(5) << 8 | byte(6);
    D3DCOLOR s = byte(7) << 16 | byte(8) << 8 | byte(9);
    b.tl.push_back(tl(x, y, 0.5f + jitter(k * 5 + 3), c, 3.0f * jitter(k * 5 + 4), 2.0f * jitter(k),
                      0.2f + (jitter(k * 5 + 2) + 0.5f), s));
    b.lit.push_back(lv(60.0f * jitter(k * 3), 45.0f * jitter(k * 3 + 1), 40.0f + 45.0f * jitter(k * 3 + 2), c,
                       jitter(k), jitter(k + 1)));
  }
  for (uint16_t i = 0; i < 12; ++i) b.fan.push_back(uint16_t((seed + i * 17u) % b.lit.size()));
  return b;
}

// The scene: batches in every state set, with clears, a texture rewrite and a change of
// viewport among them.
void drawScene(Scene& s, Textures& t) {
  s.p.setTextureLookup(Textures::lookup, &t);
  s.p.setTransform(D3DTRANSFORMSTATE_PROJECTION, projection(1.0f, 200.0f));
  s.p.clear(0, 0, kW, kH, 3, 0xFF102030, 1.0f);
  for (size_t set = 0; set < stateSets().size(); ++set) {
    for (auto [rs, value] : stateSets()[set]) s.state(rs, value);
    Batch b = batch(uint32_t(set));
    EXPECT_EQ(s.tris(b.tl), Result::Ok);
    EXPECT_EQ(s.tris(b.lit), Result::Ok);
    EXPECT_EQ(s.p.drawIndexedPrimitive(D3DPT_TRIANGLEFAN, D3DVT_LVERTEX, b.lit.data(), uint32_t(b.lit.size()),
                                       b.fan.data(), uint32_t(b.fan.size())),
              Result::Ok);
    EXPECT_EQ(s.p.drawPrimitive(D3DPT_LINELIST, D3DVT_TLVERTEX, b.tl.data(), 40), Result::Ok);
    EXPECT_EQ(s.p.drawPrimitive(D3DPT_POINTLIST, D3DVT_TLVERTEX, b.tl.data() + 40, 60), Result::Ok);
    if (set == 3) s.p.clear(20, 30, 150, 101, 2, 0, 0.6f);
    if (set == 5) t.rewrite(5);
    if (set == 6) s.p.clear(-5, 100, 90, kH + 9, 1, 0xFF00FF00, 0.0f);
    if (set == 8) {
      EXPECT_TRUE(s.p.setViewport2(viewport2(13, 9, 150, 120)));
    }
  }
}

class RasterThreads : public ::testing::TestWithParam<int> {};

TEST_P(RasterThreads, DrawTheSamePixelsAsOneThread) {
  Scene one(kW, kH), many(kW, kH);
  Textures t1, t2;
  one.p.setThreads(1);
  many.p.setThreads(GetParam());
  ASSERT_EQ(many.p.threads(), GetParam());
  drawScene(one, t1);
  drawScene(many, t2);
  ASSERT_EQ(many.p.flush(), Result::Ok);
  EXPECT_FALSE(many.p.pending());
  EXPECT_TRUE(one.pixels() == many.pixels());
  EXPECT_TRUE(one.depths() == many.depths());
  EXPECT_EQ(one.p.stats().triangles, many.p.stats().triangles);
  EXPECT_EQ(one.p.stats().pixels, many.p.stats().pixels);
  EXPECT_GT(one.p.stats().triangles, 1000u);
}

// More than the recording holds (primitives in one draw, draws, clears) and a target taller
// than the bands reach: drawn in parts, or at once, with the same pixels.
TEST_P(RasterThreads, DrawPastTheRecordingsLimitsAsOneThread) {
  Scene one(kW, kH), many(kW, kH);
  one.p.setThreads(1);
  many.p.setThreads(GetParam());
  for (Scene* s : {&one, &many}) {
    s->state(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    s->state(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    s->state(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    std::vector<D3DTLVERTEX> small;
    for (uint32_t i = 0; i < 17000 * 3; ++i) {
      const uint32_t t = i / 3;  // each triangle within a few pixels of its own place
      small.push_back(tl(kW * (jitter(t) + 0.5f) + 6 * jitter(i + 7), kH * (jitter(t + 5) + 0.5f) + 6 * jitter(i + 9),
                         0.5f, 0x40000000u | (i * 2654435761u >> 8)));
    }
    EXPECT_EQ(s->tris(small), Result::Ok);
    for (uint32_t i = 0; i < 4200; ++i) {
      s->state(D3DRENDERSTATE_ZBIAS, i % 3);
      EXPECT_EQ(s->p.drawPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, small.data() + i * 3, 3), Result::Ok);
      if (i % 4 == 0) s->p.clear(int(i % kW), int(i % kH), int(i % kW) + 3, int(i % kH) + 2, 3, 0xFF000000u | i, 0.5f);
    }
  }
  EXPECT_TRUE(one.pixels() == many.pixels());
  EXPECT_TRUE(one.depths() == many.depths());
  EXPECT_EQ(one.p.stats().triangles, many.p.stats().triangles);

  constexpr int kTall = 70000;
  std::vector<uint16_t> tallOne(2 * kTall), tallMany(2 * kTall);
  Pipeline p1, pn;
  pn.setThreads(GetParam());
  for (auto [p, buffer] : {std::pair{&p1, &tallOne}, {&pn, &tallMany}}) {
    p->setTarget({buffer->data(), 2, nullptr, 0, 2, kTall});
    ASSERT_TRUE(p->setViewport2(viewport2(0, 4000, 2, 65536)));
    p->setRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    const D3DTLVERTEX v[4] = {tl(0, 4100, 0.5f, 0xFFFF0000), tl(2, 4100, 0.5f, 0xFFFF0000),
                              tl(2, 32000, 0.5f, 0xFFFF0000), tl(0, 32000, 0.5f, 0xFFFF0000)};
    EXPECT_EQ(p->drawPrimitive(D3DPT_TRIANGLEFAN, D3DVT_TLVERTEX, v, 4), Result::Ok);
    p->clear(0, 50000, 2, 60000, 1, 0xFF00FF00, 0);
    ASSERT_EQ(p->flush(), Result::Ok);
  }
  EXPECT_TRUE(tallOne == tallMany);
  EXPECT_EQ(tallMany[size_t(2) * 31000 + 1], rgb565(0xFFFF0000));
  EXPECT_EQ(tallMany[size_t(2) * 55000], rgb565(0xFF00FF00));

  // Recorded, but taller than the bands a block's mask tells apart: strips on either side of
  // the last band it names and far past it, with a clear among them. Each strip is drawn 32
  // times over, so it fills a block of prims of its own. The mask's 64 bands end at row 1024
  // with bands of 16 rows, at row 2048 with bands of 32: strips lie across both.
  constexpr int kRecorded = 4000;
  std::vector<uint16_t> recOne(2 * kRecorded), recMany(2 * kRecorded);
  Pipeline q1, qn;
  qn.setThreads(GetParam());
  const std::pair<float, D3DCOLOR> strips[] = {{100, 0xFF0000FF},  {1000, 0xFFFF00FF}, {1030, 0xFF808080},
                                               {2010, 0xFFFF0000}, {2050, 0xFF00FF00}, {3000, 0xFFFFFF00},
                                               {3980, 0xFF00FFFF}};
  for (auto [p, buffer] : {std::pair{&q1, &recOne}, {&qn, &recMany}}) {
    p->setTarget({buffer->data(), 2, nullptr, 0, 2, kRecorded});
    ASSERT_TRUE(p->setViewport2(viewport2(0, 0, 2, kRecorded)));
    p->setRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    for (auto [y, c] : strips) {
      std::vector<D3DTLVERTEX> v;
      for (int k = 0; k < 32; ++k)
        for (auto [x, dy] : {std::pair{0, 0}, {2, 0}, {2, 12}, {0, 0}, {2, 12}, {0, 12}})
          v.push_back(tl(float(x), y + float(dy), 0.5f, c));
      EXPECT_EQ(p->drawPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, v.data(), uint32_t(v.size())), Result::Ok);
    }
    p->clear(0, 3002, 2, 3004, 1, 0xFFFFFFFF, 0);
    ASSERT_EQ(p->flush(), Result::Ok);
  }
  EXPECT_TRUE(recOne == recMany);
  for (auto [y, c] : strips) EXPECT_EQ(recMany[size_t(2) * size_t(y + 6)], rgb565(c)) << "strip at " << y;
  EXPECT_EQ(recMany[size_t(2) * 3003 + 1], rgb565(0xFFFFFFFF));
}

// One indexed draw of more triangles than the recording holds: a mesh whose vertices are
// shared by up to six triangles, then triangles of vertices of their own, then the mesh's
// first triangles again, all drawn after the recording was drawn and emptied mid-draw;
// drawn again with the other cull modes and changed vertices. Every triangle finds its own
// vertices, never another's recorded before the emptying or for another draw.
TEST_P(RasterThreads, DrawSharedVerticesPastTheRecordingAsOneThread) {
  constexpr int kSide = 95;  // 95 x 95 quads: 18050 triangles
  std::vector<D3DTLVERTEX> start;
  for (int j = 0; j <= kSide; ++j)
    for (int i = 0; i <= kSide; ++i) {
      const uint32_t n = uint32_t(j * (kSide + 1) + i);
      start.push_back(tl(float(i) * kW / kSide + 0.7f * jitter(n), float(j) * kH / kSide + 0.7f * jitter(n + 3),
                         0.5f + 0.3f * jitter(n + 5), 0xFF000000u | (n * 2654435761u >> 8)));
    }
  std::vector<uint16_t> indices;
  for (int j = 0; j < kSide; ++j)
    for (int i = 0; i < kSide; ++i) {
      auto at = [](int a, int b) { return uint16_t(b * (kSide + 1) + a); };
      for (uint16_t k : {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
        indices.push_back(k);
    }
  indices.resize(size_t(3) * 16500);  // past the recording's 16384
  for (uint32_t t = 0; t < 3000; ++t) {
    const float x = kW * (jitter(t) + 0.5f), y = kH * (jitter(t + 11) + 0.5f);
    for (int k = 0; k < 3; ++k) {
      indices.push_back(uint16_t(start.size()));
      start.push_back(tl(x + 5 * jitter(t * 3 + uint32_t(k)), y + 5 * jitter(t * 7 + uint32_t(k)), 0.2f, 0xFF00FF00u ^ t));
    }
  }
  for (size_t k = 0; k < size_t(3) * 2000; ++k) indices.push_back(indices[k]);
  Scene one(kW, kH), many(kW, kH);
  one.p.setThreads(1);
  many.p.setThreads(GetParam());
  for (Scene* s : {&one, &many}) {
    std::vector<D3DTLVERTEX> grid = start;
    for (uint32_t cull : {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW}) {
      s->state(D3DRENDERSTATE_CULLMODE, cull);
      s->state(D3DRENDERSTATE_ZFUNC, cull == D3DCULL_NONE ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS);
      EXPECT_EQ(s->p.drawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, grid.data(), uint32_t(grid.size()),
                                          indices.data(), uint32_t(indices.size())),
                Result::Ok);
      for (D3DTLVERTEX& v : grid) v.color ^= 0x00FFFFFF, v.sz *= 0.9f;  // the next draw's vertices differ
    }
  }
  EXPECT_TRUE(one.pixels() == many.pixels());
  EXPECT_TRUE(one.depths() == many.depths());
  EXPECT_EQ(one.p.stats().triangles, many.p.stats().triangles);
  EXPECT_GT(one.p.stats().triangles, 18000u);
}

// A texture rewritten between draws that earlier draws still read: the earlier draws show
// the old texels, the later ones the new.
TEST_P(RasterThreads, DrawEachTextureVersionWhereItWasDrawn) {
  Scene s(kW, kH);
  s.p.setThreads(GetParam());
  Textures t;
  s.p.setTextureLookup(Textures::lookup, &t);
  s.state(D3DRENDERSTATE_TEXTUREHANDLE, 2);
  s.state(D3DRENDERSTATE_ZENABLE, 0);
  std::fill(t.t16.begin(), t.t16.end(), uint16_t(0xFC00));  // red, alpha set
  ++t.argb.version;
  EXPECT_EQ(s.rect(0, 0, 50, 50, 0.5f, 0xFFFFFFFF), Result::Ok);
  std::fill(t.t16.begin(), t.t16.end(), uint16_t(0x801F));  // blue
  ++t.argb.version;
  EXPECT_EQ(s.rect(60, 60, 110, 110, 0.5f, 0xFFFFFFFF), Result::Ok);
  ASSERT_EQ(s.p.flush(), Result::Ok);
  EXPECT_EQ(s.color[size_t(20) * kW + 20], 0xF800);
  EXPECT_EQ(s.color[size_t(80) * kW + 80], 0x001F);
}

// A drawing thread that fails while the thread count changes: the change reports it (it is
// not lost with the recording), and the pipeline draws again on the new count.
TEST_P(RasterThreads, ReportAFailedDrawingWhenTheThreadCountChanges) {
  for (int next : {1, GetParam() == 8 ? 3 : 8}) {
    Scene s(kW, kH);
    s.p.setThreads(GetParam());
    s.state(D3DRENDERSTATE_ZENABLE, 0);
    plat::raster::failNextBand();
    EXPECT_EQ(s.rect(0, 0, 50, 50, 0.5f, 0xFFFF0000), Result::Ok);
    EXPECT_EQ(s.p.setThreads(next), Result::DrawingFailed) << "to " << next;
    EXPECT_EQ(s.p.threads(), next);
    EXPECT_EQ(s.rect(60, 60, 110, 110, 0.5f, 0xFF0000FF), Result::Ok);
    EXPECT_EQ(s.p.flush(), Result::Ok);
    EXPECT_EQ(s.color[size_t(80) * kW + 80], 0x001F);
    EXPECT_EQ(s.p.setThreads(GetParam()), Result::Ok);
  }
}

// A sheet of `count` vertices in rows of 16, indexed as quads: wavy, turned every way for the
// lights, wider than the view and running from behind the near plane to far off, so that
// triangles are clipped at the sides and the near plane. Every form of vertex: lit by the
// pipeline, coloured, and pre-transformed (some reaching past the target).
struct Sheet {
  std::vector<D3DVERTEX> lit;
  std::vector<D3DLVERTEX> coloured;
  std::vector<D3DTLVERTEX> screen;
  std::vector<uint16_t> indices;
};
Sheet sheet(uint32_t count) {
  constexpr uint32_t kCols = 16;
  const uint32_t rows = (count + kCols - 1) / kCols;
  Sheet m;
  for (uint32_t i = 0; i < count; ++i) {
    const float c = float(i % kCols) / (kCols - 1), r = float(i / kCols) / float(std::max(rows - 1, 1u));
    const float x = 90.0f * (c - 0.5f) + jitter(i), y = 8.0f * std::sin(7.0f * c + 3.0f * r) - 4.0f + jitter(i + 1);
    const float z = 0.2f + 120.0f * r * r + 2.0f * jitter(i + 2);
    const D3DCOLOR colour = 0xFF000000u | (i * 2654435761u >> 8), spec = (i * 40503u) & 0x7F7F7F;
    m.lit.push_back({x, y, z, jitter(i + 3), 1.0f, jitter(i + 4) - 0.6f, 2.0f * c, 3.0f * r});
    m.coloured.push_back({x, y, z, 0, colour, spec, 2.0f * c, 3.0f * r});
    m.screen.push_back(tl(kW * (1.4f * c - 0.2f) + jitter(i), kH * (1.2f * r - 0.1f) + jitter(i + 5),
                          0.9f - 0.8f * r, colour, 2.0f * c, 3.0f * r, 1.0f / (1.0f + 50.0f * r), spec));
  }
  for (uint32_t a = 0; a + kCols + 1 < count; ++a)
    if (a % kCols != kCols - 1)
      for (uint32_t k : {a, a + 1, a + kCols + 1, a, a + kCols + 1, a + kCols}) m.indices.push_back(uint16_t(k));
  return m;
}

// Two lights and a spot, specular, fog, textured: every part of the vertex stage at work.
void lightTheSheet(Scene& s, Textures& t) {
  s.p.setTextureLookup(Textures::lookup, &t);
  s.p.setTransform(D3DTRANSFORMSTATE_PROJECTION, projection(1.0f, 150.0f));
  D3DMATERIAL m{};
  m.diffuse = {0.9f, 0.8f, 0.7f, 0.75f}, m.ambient = {1, 1, 1, 1}, m.specular = {1, 1, 1, 1};
  m.emissive = {0.05f, 0, 0.1f, 0}, m.power = 12;
  s.p.setMaterial(m);
  s.p.setAmbient(0xFF303030);
  D3DLIGHT2 lights[3]{};
  lights[0].dltType = D3DLIGHT_DIRECTIONAL, lights[0].dcvColor = {0.7f, 0.7f, 0.6f, 1};
  lights[0].dvDirection = {0.3f, -1, 0.8f};
  lights[1].dltType = D3DLIGHT_POINT, lights[1].dcvColor = {1.5f, 0.5f, 0.2f, 1};
  lights[1].dvPosition = {-10, 6, 20}, lights[1].dvRange = 40, lights[1].dvAttenuation1 = 1;
  lights[2].dltType = D3DLIGHT_SPOT, lights[2].dcvColor = {0.2f, 0.9f, 1.2f, 1};
  lights[2].dvPosition = {15, 10, 5}, lights[2].dvDirection = {-0.4f, -1, 1}, lights[2].dvRange = 90;
  lights[2].dvAttenuation0 = 1, lights[2].dvTheta = 0.4f, lights[2].dvPhi = 1.1f, lights[2].dvFalloff = 1.5f;
  for (D3DLIGHT2& l : lights) l.dwSize = sizeof l, l.dwFlags = D3DLIGHT_ACTIVE;
  ASSERT_TRUE(s.p.setLights(lights, 3));
  for (auto [rs, value] : States{{D3DRENDERSTATE_TEXTUREHANDLE, 1}, {D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR},
                                 {D3DRENDERSTATE_SPECULARENABLE, 1}, {D3DRENDERSTATE_FOGENABLE, 1},
                                 {D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_LINEAR}, {D3DRENDERSTATE_FOGCOLOR, 0x506070},
                                 {D3DRENDERSTATE_FOGTABLESTART, std::bit_cast<uint32_t>(0.1f)},
                                 {D3DRENDERSTATE_FOGTABLEEND, std::bit_cast<uint32_t>(0.8f)}})
    s.state(rs, value);
}

// Draws the sheet of each form twice (turned, and with range fog the second time).
void drawSheet(Scene& s, const Sheet& m) {
  for (int pass = 0; pass < 2; ++pass) {
    D3DMATRIX world = identity();
    const float a = pass ? 0.3f : 0.0f;
    world.m[0][0] = std::cos(a), world.m[0][2] = std::sin(a), world.m[2][0] = -std::sin(a), world.m[2][2] = std::cos(a);
    s.p.setTransform(D3DTRANSFORMSTATE_WORLD, world);
    s.state(D3DRENDERSTATE_RANGEFOGENABLE, uint32_t(pass));
    const auto n = uint32_t(m.lit.size()), in = uint32_t(m.indices.size());
    EXPECT_EQ(s.p.drawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_VERTEX, m.lit.data(), n, m.indices.data(), in),
              Result::Ok);
    EXPECT_EQ(s.p.drawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_LVERTEX, m.coloured.data(), n, m.indices.data(), in),
              Result::Ok);
    s.state(D3DRENDERSTATE_ZFUNC, D3DCMP_ALWAYS);  // the screen sheet over the others
    EXPECT_EQ(s.p.drawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, m.screen.data(), n, m.indices.data(), in),
              Result::Ok);
    s.state(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
  }
}

// Large lit, fogged draws, clipped at the sides and the near plane, of every vertex form: the
// very pixels, depths and counts of one thread, for a draw within one recording and one
// past it.
TEST_P(RasterThreads, DrawLargeLitFoggedSheetsAsOneThread) {
  for (uint32_t count : {3001u, 20000u}) {
    const Sheet m = sheet(count);
    Scene one(kW, kH), many(kW, kH);
    Textures t1, t2;
    one.p.setThreads(1);
    many.p.setThreads(GetParam());
    lightTheSheet(one, t1);
    lightTheSheet(many, t2);
    drawSheet(one, m);
    drawSheet(many, m);
    EXPECT_TRUE(one.pixels() == many.pixels()) << count << " vertices";
    EXPECT_TRUE(one.depths() == many.depths()) << count << " vertices";
    EXPECT_EQ(one.p.stats().triangles, many.p.stats().triangles) << count << " vertices";
    EXPECT_EQ(one.p.stats().pixels, many.p.stats().pixels) << count << " vertices";
    EXPECT_GT(one.p.stats().triangles, count) << "the sheet is on the screen";
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, RasterThreads, ::testing::Values(2, 3, 8));

// Pipelines alive at once share one set of workers, as many as the largest needs, started
// with the first and stopped with the last; pipelines drawing at the same time on threads of
// their own, through the same workers, each draw what one thread draws.
TEST(RasterWorkers, AreSharedByThePipelinesAlive) {
  ASSERT_EQ(plat::workers::Pool::running(), 0);
  {
    auto three = std::make_unique<Pipeline>(), eight = std::make_unique<Pipeline>();
    three->setThreads(3);
    EXPECT_EQ(plat::workers::Pool::running(), 2);
    eight->setThreads(8);
    EXPECT_EQ(plat::workers::Pool::running(), 7);
    eight.reset();
    EXPECT_EQ(plat::workers::Pool::running(), 7) << "the workers stop with the last pipeline";
    three.reset();
    EXPECT_EQ(plat::workers::Pool::running(), 0);
    Pipeline two;
    two.setThreads(2);
    EXPECT_EQ(plat::workers::Pool::running(), 1) << "started again";
  }
  Scene one(kW, kH), three(kW, kH), eight(kW, kH);
  one.p.setThreads(1);
  three.p.setThreads(3);
  eight.p.setThreads(8);
  for (int round = 0; round < 2; ++round) {  // the second from where the first left the state
    Textures t1, t3, t8;
    drawScene(one, t1);
    std::thread other([&] { drawScene(eight, t8), eight.p.flush(); });
    drawScene(three, t3);
    three.p.flush();
    other.join();
    EXPECT_TRUE(three.pixels() == one.pixels());
    EXPECT_TRUE(eight.pixels() == one.pixels());
    EXPECT_TRUE(eight.depths() == one.depths());
  }
}

TEST(RasterThreadCount, IsHeldToItsRange) {
  Pipeline p;
  EXPECT_EQ(p.threads(), 1);
  p.setThreads(0);
  EXPECT_EQ(p.threads(), 1);
  p.setThreads(99);
  EXPECT_EQ(p.threads(), kMaxThreads);
  p.setThreads(1);
  EXPECT_EQ(p.threads(), 1);
  EXPECT_FALSE(p.pending());
}

}  // namespace
}  // namespace rastertest
