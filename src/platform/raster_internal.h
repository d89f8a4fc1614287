// Working records shared by the rasterizer's stages: vertices between transform, clipping and
// setup, the per-draw span constants and the span functions that fill pixels. Private to
// raster*.cpp.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/raster.h"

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

// Interpolated values of a span, at its first pixel or as the step to the next pixel.
// z is in Z-buffer steps, colours 0..255, u and v in 1/256 texels (times q when perspective).
struct Interp {
  float z, q, u, v, d;
  float r, g, b, a, sr, sg, sb;
};

// Everything a span needs that stays fixed for a draw.
struct SpanConsts {
  const uint8_t* tex8 = nullptr;
  const uint16_t* tex16 = nullptr;
  const uint32_t* palette = nullptr;
  int pitch = 0;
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

using SpanFn = void (*)(const SpanConsts& k, const Interp& step, uint16_t* color, uint16_t* zbuf,
                        int count, Interp v);

enum class TexKind : uint8_t { None, Pal8, Rgb565, Argb1555 };
enum class BlendKind : uint8_t { Opaque, Alpha, Add, Darken, Generic };

// The span function for a combination of texture format, filter, perspective and blend.
SpanFn selectSpan(TexKind tex, bool bilinear, bool perspective, BlendKind blend);
// The blend pair in effect (BOTHSRCALPHA and BOTHINVSRCALPHA resolved in place) and its kind.
BlendKind blendKind(bool enabled, uint32_t& src, uint32_t& dst);

// Interpolation order of the prepared attributes (the screen-space planes of a primitive).
enum Attr { kZ, kQ, kU, kV, kD, kR, kG, kB, kA, kSR, kSG, kSB, kAttrs };

// The rasterizer proper: convex polygons, lines and points in screen space, already clipped.
struct Raster {
  Target target;
  int left = 0, top = 0, right = 0, bottom = 0;  // scissor: the viewport cut to the target
  SpanConsts k;
  TexKind tex = TexKind::None;
  BlendKind blend = BlendKind::Opaque;
  bool perspective = true;
  uint32_t cull = D3DCULL_CCW;
  uint32_t fill = D3DFILL_SOLID;
  uint32_t minFilter = D3DFILTER_NEAREST, magFilter = D3DFILTER_NEAREST;
  Stats* stats = nullptr;

  // A convex polygon (a triangle, or what clipping left of one): culled, then drawn by the
  // fill mode. For flat shading every vertex carries the colours to use.
  void polygon(const Vert* v, int n);
  void point(const Vert& v);
  void line(const Vert& a, const Vert& b);

 private:
  void triangle(const Vert& a, const Vert& b, const Vert& c);
  // The attributes of v in span form; u and v move by whole repeats uShift, vShift.
  void prepare(const Vert& v, float uShift, float vShift, bool persp, float* out) const;
  void pixel(float x, float y, const float* attrs);
  void span(int y, int x0, int x1, const float* at, const Interp& step, SpanFn fn);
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

// Working state of a Pipeline: the viewport, the per-vertex buffers, the rasterizer set-up
// and the fog table, kept between draws.
struct Work {
  ViewMap view;  // transformed vertices: the viewport's clip volume
  ViewMap tl;    // pre-transformed vertices: a guard band in screen pixels
  int vpX = 0, vpY = 0, vpW = 0, vpH = 0;
  std::vector<Vert> clip, screen;
  std::vector<uint8_t> codes;
  Raster raster;
  Lighting lighting;
  std::vector<uint16_t> fogTable = std::vector<uint16_t>(kFogTableSize);
  float fogScale = 0;
  bool fogDirty = true;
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
