// Working records shared by the rasterizer's stages: vertices between transform, clipping and
// setup, the per-draw span constants, the fill functions that fill pixels and the expanded
// textures they read. Private to raster*.cpp.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/raster.h"
#include "platform/workers.h"

namespace plat::raster::detail {

// One vertex between the stages. Before projection x, y, z, w are homogeneous clip
// coordinates; after it they are screen x, y, depth 0..1 and q = 1/w. Colours are 0..255;
// d is the eye-space depth used by fog.
struct Vert {
  float x, y, z, w;
  float r, g, b, a;
  float sr, sg, sb;
  float u, v, d;
};

// Clip-plane bits of a vertex: the six of the clip volume (the D3DCLIP_* flags) and one keeping
// w positive.
constexpr uint8_t kClipLeft = 0x01, kClipRight = 0x02, kClipTop = 0x04, kClipBottom = 0x08,
                  kClipFront = 0x10, kClipBack = 0x20, kClipW = 0x40;
constexpr uint8_t kClipVolume = 0x3F;
constexpr int kClipPlanes = 7;
static_assert(kClipLeft == D3DCLIP_LEFT && kClipRight == D3DCLIP_RIGHT && kClipTop == D3DCLIP_TOP &&
              kClipBottom == D3DCLIP_BOTTOM && kClipFront == D3DCLIP_FRONT && kClipBack == D3DCLIP_BACK);
constexpr float kMinW = 1e-6f;

// Homogeneous to screen: sx = offX + x/w * scaleX, sy = offY + y/w * scaleY,
// sz = (z/w - zMin) * zScale; and the clip volume in x/w, y/w, z/w.
struct ViewMap {
  float offX = 0, offY = 0, scaleX = 1, scaleY = 1, zMin = 0, zScale = 1;
  float xMin = 0, xMax = 0, yMin = 0, yMax = 0, zLo = 0, zHi = 1;
  uint8_t planes = 0;  // which clip bits apply
};

// Interpolation order of the prepared attributes (the screen-space planes of a primitive).
// z is in Z-buffer steps, colours 0..255, u and v in 1/256 texels (times q when perspective).
// Four to a vector, the colours together in the order of a texel's bytes.
enum Attr { kZ, kQ, kU, kV, kB, kG, kR, kA, kSB, kSG, kSR, kD, kAttrs };

// The attribute planes of a primitive: at pixel (x, y) attribute j is
// at[j] + dx[j] (x - x0) + dy[j] (y - y0).
struct Planes {
  float at[kAttrs], dx[kAttrs], dy[kAttrs];
  float x0, y0;
};

// The pixels [x0, x1) of a row; none when x1 <= x0.
struct Span {
  int x0, x1;
};

// Everything a span needs that stays fixed for a draw. The texture is its expanded copy
// (see TextureCache).
struct SpanConsts {
  const uint32_t* texels = nullptr;
  int stride = 0;
  int texW = 0, texH = 0;
  uint32_t maskU = 0, maskV = 0;
  bool pow2 = true;
  bool colorKey = false;
  uint32_t texBlend = D3DTBLEND_MODULATE;
  bool zTest = false, zWrite = false;
  uint32_t zFunc = D3DCMP_LESSEQUAL;
  int zBias = 0;
  bool specular = false;
  bool alphaTest = false;
  uint32_t alphaFunc = D3DCMP_ALWAYS;
  uint32_t alphaRef = 0;
  const uint16_t* fogTable = nullptr;  // null: no fog; else factors 0..256 (256 = no fog)
  float fogScale = 0;
  uint32_t fogR = 0, fogG = 0, fogB = 0;
  uint32_t srcBlend = D3DBLEND_ONE, destBlend = D3DBLEND_ZERO;
};

constexpr int kFogTableSize = 1024;

// Fills the spans of one primitive, rows y0, y0 + 1, ..., which lie inside the target, and
// returns the pixels they cover.
using FillFn = uint64_t (*)(const SpanConsts& k, const Target& t, const Planes& p, int y0, const Span* spans,
                            size_t count);

enum class TexKind : uint8_t { None, Pal8, Rgb565, Argb1555 };
enum class BlendKind : uint8_t { Opaque, Alpha, Add, Darken, Generic };

// The fill function for the draw constants k and a combination of texture format, filter,
// perspective and blend: AVX2 loops when `avx2` (the processor has it), their AVX-512 build
// when `avx512` too, else SSE2. All draw the same pixels.
FillFn selectFill(const SpanConsts& k, TexKind tex, bool bilinear, bool perspective, BlendKind blend, bool avx2,
                  bool avx512);
// The AVX2 loops (raster_span_avx2.cpp); only for processors that have it. `plain`: the draw
// is in the state the plain loops take as known (raster_fill.h).
FillFn selectFillAvx2(TexKind tex, bool bilinear, bool perspective, BlendKind blend, bool plain);
// The AVX-512 build of the AVX2 loops (raster_span_avx512.cpp); only for processors that have
// it.
FillFn selectFillAvx512(TexKind tex, bool bilinear, bool perspective, BlendKind blend, bool plain);
// Whether the processor (and its operating system) runs AVX2 code; AVX-512 code (F, BW, VL, DQ).
bool hasAvx2();
bool hasAvx512();
// The blend pair in effect (BOTHSRCALPHA and BOTHINVSRCALPHA resolved in place) and its kind.
BlendKind blendKind(bool enabled, uint32_t& src, uint32_t& dst);

// What the rasterizer draws with, fixed for the primitives of a draw: recorded once per draw
// when drawing is deferred, and taken in by every band that draws them.
struct RasterSetup {
  Target target;
  int left = 0, top = 0, right = 0, bottom = 0;  // scissor: the viewport cut to the target
  SpanConsts k;
  TexKind tex = TexKind::None;
  BlendKind blend = BlendKind::Opaque;
  bool perspective = true;
  uint32_t cull = D3DCULL_CCW;
  uint32_t fill = D3DFILL_SOLID;
  uint32_t minFilter = D3DFILTER_NEAREST, magFilter = D3DFILTER_NEAREST;
  bool avx2 = hasAvx2();
  bool avx512 = hasAvx512();  // used with avx2 only
  // Set by begin():
  FillFn fills[2][2] = {};         // by [bilinear][perspective]
  float uLimit = 0, vLimit = 0;    // the largest texture coordinates prepared
  int countTop = 0;                // a triangle counts where its first row at or below this is
};

// The rasterizer proper: convex polygons, lines and points in screen space, already clipped.
// A band of rows draws the same pixels as the whole: with top and bottom narrowed to the band
// (countTop left at the scissor's top) it draws exactly the rows of the band.
struct Raster : RasterSetup {
  Stats* stats = nullptr;

  // Takes in the fields above for the primitives that follow.
  void begin();
  // A convex polygon (a triangle, or what clipping left of one): culled, then drawn by the
  // fill mode. For flat shading every vertex carries the colours to use.
  void polygon(const Vert* v, int n) {
    if (!culled(v, n)) fillPolygon(v, n);
  }
  bool culled(const Vert* v, int n) const;
  bool culled(const Vert& a, const Vert& b, const Vert& c) const;
  void fillPolygon(const Vert* v, int n);
  void point(const Vert& v);
  void line(const Vert& a, const Vert& b);

 private:
  void triangle(const Vert& a, const Vert& b, const Vert& c);
  // The attributes of v in span form; u and v move by whole repeats uShift, vShift.
  void prepare(const Vert& v, float uShift, float vShift, bool persp, float* out) const;
  void pixel(float x, float y, const float* attrs);
  // Fills the spans_ of rows from y0 on with fn.
  void draw(FillFn fn, const Planes& p, int y0);

  std::vector<Span> spans_;  // the rows of the primitive being drawn: the first spanCount_
  size_t spanCount_ = 0;
};

// Clip planes: signed distance of v from plane p (0..kClipPlanes-1), inside when >= 0.
float planeDistance(const ViewMap& map, int plane, const Vert& v);
// The planes of map.planes that v lies outside of (all of them for a NaN).
uint8_t clipCodes(const ViewMap& map, const Vert& v);
// Sutherland-Hodgman clipping of a convex polygon of n vertices against the planes in codes.
// out and scratch hold kMaxClipVerts each. Returns the vertex count left in out (0 if none).
constexpr int kMaxClipVerts = 3 + kClipPlanes + 2;
int clipPolygon(const ViewMap& map, uint8_t codes, const Vert* in, int n, Vert* out,
                Vert* scratch);
// The part of segment a-b inside the planes in codes; false when nothing is left.
bool clipLine(const ViewMap& map, uint8_t codes, Vert& a, Vert& b);
// Homogeneous to screen in place: x, y, depth (held to 0..1) and q = 1/w.
void project(const ViewMap& map, Vert& v);

// Lights made ready for a draw: world-space vectors, colours times the material.
struct LightSetup {
  uint32_t type;
  D3DVECTOR position, toLight;  // toLight: unit vector against the direction (directional)
  D3DVECTOR spotAxis;           // unit direction of a spot
  float diffuse[3], specular[3];
  float range, att0, att1, att2;
  float cosInner, cosOuter, falloff;
  bool specularOn;
};

struct Lighting {
  std::vector<LightSetup> lights;
  float base[3];  // emissive + ambient x material ambient
  float alpha;    // material diffuse alpha, 0..255
  float power;
  bool specular;
  D3DVECTOR eye;     // camera position in world space
  D3DVECTOR origin;  // the world matrix's origin, for parallel-point lights

  void prepare(const std::vector<D3DLIGHT2>& source, const D3DMATERIAL& m, D3DCOLOR ambient,
               bool wantSpecular, const D3DMATRIX& world, const D3DMATRIX& view);
  // Lights a world-space position and normal into v's colours (0..255).
  void shade(const D3DVECTOR& p, const D3DVECTOR& n, Vert& v) const;
};

// What the vertex stage needs for a draw: the matrices, fog depth (none, eye z or, with range
// fog, the eye distance), the lights for D3DVERTEX and the clip volume.
struct VertexSetup {
  D3DMATRIX world, worldView, all;
  bool fog = false, rangeFog = false;
  const Lighting* lighting = nullptr;
  const ViewMap* map = nullptr;
};
// The vertex stage: count vertices of vertexType (32 bytes each) transformed (or taken as they
// are) and lit, into clip and codes and, for the vertices inside, screen (left alone for the
// others).
void vertexStage(const VertexSetup& s, uint32_t vertexType, const uint8_t* bytes, uint32_t count, Vert* clip,
                 Vert* screen, uint8_t* codes);
// The same eight vertices at a time (raster_vertex_avx2.cpp), with the same results bit for bit;
// only for processors that have AVX2.
void vertexStageAvx2(const VertexSetup& s, uint32_t vertexType, const uint8_t* bytes, uint32_t count, Vert* clip,
                     Vert* screen, uint8_t* codes);

// Textures as the samplers read them: 0xAARRGGBB texels, each row followed by its first texel
// and the rows followed by the first row, so a 2 x 2 fetch never wraps (stride width + 1).
// Alpha is 0 where a colour key would drop the texel (Pal8 index 0, 16-bit value 0) and, in
// 1555, where the alpha bit is clear; a keyed 1555 texel is 0 as a whole. A copy is made at a
// texture's first draw and again when its version, shape or palette changed; the least
// recently drawn go when the copies outgrow kBudgetBytes.
class TextureCache {
 public:
  static constexpr size_t kBudgetBytes = size_t{64} << 20;
  // The expanded texels of t, which validTexture accepts.
  const uint32_t* get(const Texture& t);
  // Whether get(t) would remake or drop a copy that earlier draws may still read.
  bool wouldReplace(const Texture& t) const;

 private:
  struct Entry {
    Texture source;
    std::array<uint32_t, 256> palette{};
    std::vector<uint32_t> texels;
    uint64_t lastUse = 0;
  };
  bool current(const Entry& e, const Texture& t) const;
  void evict(const Texture* keep);

  std::unordered_map<const Texture*, Entry> entries_;
  size_t bytes_ = 0;
  uint64_t clock_ = 0;
};

// Working state of a Pipeline: the viewport, the per-vertex buffers, the rasterizer set-up
// and the fog table, kept between draws.
struct Work {
  ViewMap view;  // transformed vertices: the viewport's clip volume
  ViewMap tl;    // pre-transformed vertices: a guard band in screen pixels
  int vpX = 0, vpY = 0, vpW = 0, vpH = 0;
  std::vector<Vert> clip, screen;
  std::vector<uint8_t> codes;
  Raster raster;
  TextureCache textures;
  Lighting lighting;
  std::vector<uint16_t> fogTable = std::vector<uint16_t>(kFogTableSize);
  float fogScale = 0;
  bool fogDirty = true;
};

// Fills [x1, x2) x [y1, y2) of t, already cut to it: colour and/or depth by the flags
// (D3DCLEAR_TARGET 1, ZBUFFER 2), colour as a 565 value, depth in Z-buffer steps.
void clearRows(const Target& t, int x1, int y1, int x2, int y2, uint32_t flags, uint16_t color, uint16_t z);

// Deferred drawing: what a pipeline with more than one thread records, and the workers that
// draw it in bands of kBandRows rows while the recording goes on. The recording thread appends
// to arrays of fixed capacity (so nothing a worker reads ever moves) and publishes how far they
// are filled; each band keeps how far it has drawn, and one thread at a time draws a band, from
// there up to what was published. Prims are numbered from the start of the pipeline's life, so
// a band's count never has to go back when the arrays are emptied.
struct Deferred {
  static constexpr int kBandRows = 16;
  static constexpr int kMaxBands = 4096;  // targets up to 65536 rows; taller ones draw at once
  static constexpr size_t kMaxPrims = 16384, kMaxVerts = 65536, kMaxSetups = 4096, kMaxClears = 1024;
  static constexpr size_t kPublishEvery = 512, kPublishAtDrawEnd = 512;  // prims
  enum Kind : uint8_t { kPolygon, kTriangle, kLine, kPoint, kClear };
  // A recorded primitive: the rows it may touch (inclusive), its set-up (or clear) and its
  // vertices: count of them from first on, or (kTriangle) verts first, second and third, which
  // other triangles of the draw share.
  struct Prim {
    int32_t yMin, yMax;
    Kind kind;
    uint8_t count;
    uint32_t setup;  // index into setups (a clear: into clears)
    uint32_t first;  // index into verts
    uint32_t second, third;
    uint32_t spare = 0;  // to 32 bytes: two prims a cache line, streamed in 8-byte words
  };
  struct Clear {
    Target target;
    int x1, y1, x2, y2;
    uint32_t flags;
    uint16_t color, z;
  };
  // Prims are also grouped in blocks of kBlockPrims, each with a mask of the bands its prims
  // may touch (bit b for band b; the last bit for that band and every one past it), so that a
  // band skips whole blocks without reading their prims.
  static constexpr size_t kBlockPrims = 64;
  struct alignas(64) Band {  // a cache line each: threads drawing neighbours do not share one
    std::atomic<uint64_t> drawn{0};  // prims drawn (numbered from the pipeline's start)
    std::atomic<bool> busy{false};   // a thread is drawing the band
    Stats stats;                     // by whoever holds busy
  };

  // Draws on `threads` threads (the caller's among them); what is drawn is counted in stats.
  Deferred(int threads, Stats& stats);

  // The recording side, called by the assembler in place of the rasterizer's own calls.
  void polygon(const Vert* v, int n);
  // A triangle of the draw's screen vertices, as they stand (no seam or flat-colour change):
  // each vertex is recorded once a draw, however many triangles share it.
  void triangle(uint32_t i0, uint32_t i1, uint32_t i2);
  // The screen vertices of the draw that follows (count of them; the caller keeps them).
  void drawVertices(const Vert* screen, uint32_t count);
  void line(const Vert& a, const Vert& b);
  void point(const Vert& v);
  // Takes the rasterizer's set-up for the primitives that follow.
  void begin(const Raster& r);
  // The end of a draw: a large one is published at once, so the workers need not wait for
  // the next draw to fill a batch.
  void drawEnd() {
    if (unpublished >= kPublishAtDrawEnd) publish();
  }
  void clear(const Clear& c);
  bool empty() const { return prims.empty(); }
  // A target too tall for the bands is drawn at once, after a flush.
  static bool recordable(const Target& t) { return t.height <= kMaxBands * kBandRows; }
  // Lets the workers draw what is recorded so far.
  void publish();
  // Draws the recording with the workers and empties it. Returns false when a drawing thread
  // failed since the last flush (what it was drawing is lost).
  bool flush();
  int threads() const { return pool.threads(); }

 private:
  void add(Kind kind, const Vert* v, int n, float yLo, float yHi);
  // Appends p to the prims and its bands to its block's mask.
  void push(const Prim& p);
  // Where vertex i of the draw is in verts, recording it first if it is not there yet.
  uint32_t shared(uint32_t i);
  // No vertex of the draw counts as recorded any more (a new serial).
  void forgetShared();
  void grow(int rows);
  // An array of fixed capacity, filled from its start by streaming stores (see stream() in
  // raster_tiles.cpp), whose memory never moves.
  template <class T, size_t N>
  struct Records {
    std::unique_ptr<T[]> items{new T[N]};
    size_t count = 0;
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    void clear() { count = 0; }
    const T* data() const { return items.get(); }
    void append(const T& v);
  };
  template <class T>
  static std::vector<T> reserved(size_t n) {
    std::vector<T> v;
    v.reserve(n);
    return v;
  }
  // Draws some band up to what is published; false when no band was left to draw.
  bool drawSome(int thread);
  void drawBand(int band, uint64_t from, uint64_t to, Raster& r);
  bool finished() const;
  static bool work(void* self, int thread) { return static_cast<Deferred*>(self)->drawSome(thread); }

  Stats& stats;
  // The recording thread's own, written for every primitive. They lie on cache lines apart
  // from what the workers read while they draw: a store to a line that other cores have read
  // waits until they give it up, and with seven readers the recording crawls.
  alignas(64) const Raster* current = nullptr;  // the recording thread's rasterizer (for culling)
  std::vector<RasterSetup> setups = reserved<RasterSetup>(kMaxSetups);
  Records<Prim, kMaxPrims> prims;
  Records<Vert, kMaxVerts> verts;
  std::vector<Clear> clears = reserved<Clear>(kMaxClears);
  // The draw's screen vertices and, for each, where it was recorded: at remap[i] when
  // stamp[i] is the current serial (moved on at every draw and every emptying of the arrays).
  const Vert* screen = nullptr;
  std::vector<uint32_t> remap, stamp;
  uint32_t serial = 0;
  size_t unpublished = 0;  // prims recorded since the last publish
  uint64_t blockMask = 0;  // the bands of the prims of the block being filled
  // What the workers read: the arrays' memory, which never moves, and what changes only at a
  // publish or a flush.
  alignas(64) const RasterSetup* const setupData = setups.data();
  const Prim* const primData = prims.data();
  const Vert* const vertData = verts.data();
  const Clear* const clearData = clears.data();
  uint64_t base = 0;  // the number of the first prim in the arrays
  // The blocks' masks: a block's is stored when it is full, and a partial one at each publish,
  // so a worker reading it after the publish that covers its prims sees at least their bands.
  std::unique_ptr<std::atomic<uint64_t>[]> blockBands{new std::atomic<uint64_t>[kMaxPrims / kBlockPrims]};
  std::atomic<uint64_t> published{0};
  std::atomic<int> bands{0};  // bands in use: the tallest target so far
  std::atomic<bool> failed{false};
  std::atomic<bool> flushing{false};
  std::vector<Band> bandState = std::vector<Band>(kMaxBands);
  struct alignas(64) Scratch {
    Raster raster;
  };
  std::vector<Scratch> rasters;  // one a thread
  std::mutex progressMutex;
  std::condition_variable progress;  // a band was drawn during a flush
  workers::Pool pool;                // last: its workers start once everything else is there
};

// A texture the samplers can read: texels, a palette for Pal8, sides and pitch 1..4096, pitch
// at least the width (so texel offsets stay exact in floats).
bool validTexture(const Texture* t);
// Rebuilds the fog factors of w from the fog states.
void buildFogTable(const State& s, Work& w);

D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b);
// Row vector (x, y, z, 1) times m: the first three or all four results.
D3DVECTOR transformPoint(const D3DVECTOR& p, const D3DMATRIX& m);
void transformHomogeneous(const D3DVECTOR& p, const D3DMATRIX& m, float out[4]);
// Direction (x, y, z, 0) times the upper 3 x 3 of m.
D3DVECTOR transformNormal(const D3DVECTOR& n, const D3DMATRIX& m);

}  // namespace plat::raster::detail
