// The software rasterizer: a fixed-function pipeline in the manner of a Direct3D 5 device,
// drawing into plain 16-bit buffers (RGB565 colour, 16-bit Z). The 3D device holds one
// Pipeline, translates its handles and objects and forwards state and draw calls here.
// Transforms, lighting, homogeneous clipping, culling and rasterization all live behind it.
//
// Conventions, as the device of the time drew:
// - Pixel centres lie on whole coordinates; a triangle covers the pixels whose centres are
//   inside it or on a left or top edge, a point at (x, y) lights pixel (x, y) rounded.
// - Colours reach the buffer by truncation: r >> 3, g >> 2, b >> 3; no dithering.
// - Depth 0..1 after projection becomes z * 65535 in the Z-buffer; a bias of n draws n steps
//   nearer. Front faces run clockwise on the screen; CCW culling drops the others.
// - Texel centres lie at (i + 0.5) / size, so a rectangle of the texture's size shows each
//   texel once; u, v are perspective-correct, colours interpolate linearly on the screen.
// - Table fog works on eye-space depth: the view-space z of transformed vertices (their
//   distance with RANGEFOGENABLE), 1/rhw of pre-transformed ones.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/raster_d3d.h"

namespace plat::raster {

// The buffers drawn into. Pitches are in pixels. z may be null: no Z-buffer.
struct Target {
  uint16_t* color = nullptr;
  int colorPitch = 0;
  uint16_t* z = nullptr;
  int zPitch = 0;
  int width = 0, height = 0;
};

enum class Format : uint8_t { Pal8, Rgb565, Argb1555 };

// A texture as the device holds it. Pitch is in texels. Pal8 texels index a palette of 256
// 0x00RRGGBB entries. With colorKeyed (the surface has a colour key), index 0 (Pal8) or the
// pixel value 0 (565, 1555) is transparent while COLORKEYENABLE is on. The 1555 alpha bit is
// the texel's alpha for blending.
//
// The pipeline draws from its own expanded copy of a texture, kept by the Texture's address:
// the owner changes `version` whenever the texels change, and the copy is remade at the next
// draw. Changed palette entries, texel address, format or sides are noticed without it.
struct Texture {
  Format fmt = Format::Pal8;
  int width = 0, height = 0, pitch = 0;
  const void* texels = nullptr;
  const uint32_t* palette = nullptr;
  bool colorKeyed = false;
  uint32_t version = 0;
};

// The device's handle table: turns a TEXTUREHANDLE value into a texture (null if unknown).
using TextureLookup = const Texture* (*)(void* context, uint32_t handle);

// Render states, decoded. Values are the Direct3D enumerations.
struct State {
  const Texture* texture = nullptr;
  uint32_t textureHandle = 0;
  bool perspective = true;
  bool wrapU = false, wrapV = false;
  bool zEnable = true;
  uint32_t fillMode = D3DFILL_SOLID;
  uint32_t shadeMode = D3DSHADE_GOURAUD;
  bool zWriteEnable = true;
  bool alphaTestEnable = false;
  uint32_t textureMag = D3DFILTER_NEAREST;
  uint32_t textureMin = D3DFILTER_NEAREST;
  uint32_t srcBlend = D3DBLEND_ONE;
  uint32_t destBlend = D3DBLEND_ZERO;
  uint32_t textureMapBlend = D3DTBLEND_MODULATE;
  uint32_t cullMode = D3DCULL_CCW;
  uint32_t zFunc = D3DCMP_LESSEQUAL;
  uint32_t alphaRef = 0;
  uint32_t alphaFunc = D3DCMP_ALWAYS;
  bool alphaBlendEnable = false;
  bool fogEnable = false;
  bool specularEnable = false;
  uint32_t fogColor = 0;  // 0x00RRGGBB
  uint32_t fogTableMode = D3DFOG_NONE;
  float fogTableStart = 0.0f, fogTableEnd = 1.0f, fogTableDensity = 1.0f;
  bool colorKeyEnable = false;
  uint32_t zBias = 0;  // 0..16; higher draws in front
  bool rangeFogEnable = false;
};

enum class Result : uint8_t {
  Ok,
  NoTarget,         // no colour buffer set, or pitches shorter than the width
  NoViewport,       // no viewport set
  BadPrimitive,     // unknown primitive type (strips are not drawn)
  BadVertexType,    // unknown vertex type
  BadCount,         // vertex or index count does not make whole primitives, or is too large
  BadIndex,         // an index names a vertex past the vertex count
  BadArgument,      // a null array or a size mismatch
  DrawingFailed,    // a drawing thread failed (flush only)
};

// A point through transformVertices: screen x, y, depth 0..1, 1/w, and D3DCLIP_* flags for
// the viewport's clip volume. The screen values are those the rasterizer would draw at.
struct ScreenPoint {
  float sx, sy, sz, rhw;
  uint32_t clip;
};

// Counts since the last reset: triangles set up for rasterization and pixels covered
// (before the depth and colour-key tests).
struct Stats {
  uint64_t triangles = 0;
  uint64_t pixels = 0;
};

constexpr size_t kMaxLights = 32;
constexpr uint32_t kMaxVertices = 0xFFFF;

// An 8-bit channel value in a pixel field of the given mask, as the display's colour tables
// give it: (mask (value + 1)) >> 8, kept to the mask. The pixel loops write colours so.
constexpr uint32_t colourField(uint32_t mask, uint32_t value) {
  return static_cast<uint32_t>((uint64_t(mask) * (value + 1)) >> 8) & mask;
}

// The most drawing threads a pipeline takes.
constexpr int kMaxThreads = 8;

// Test switch: the next band a drawing thread takes fails (as an allocation failure on a
// worker would), and the next flush reports DrawingFailed.
void failNextBand();

namespace detail {
struct ViewMap;
struct Work;
struct Deferred;
}

class Pipeline {
 public:
  Pipeline();
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  void setTarget(const Target& target) { target_ = target; }
  const Target& target() const { return target_; }

  // Sets one render state by its D3DRENDERSTATE number. Floats (fog start, end, density) come
  // as their bit pattern. Returns false, changing nothing, for an unknown state or value; a
  // texture handle the lookup does not know leaves the texture off and returns false.
  bool setRenderState(uint32_t d3drs, uint32_t value);
  const State& state() const { return state_; }
  void setTextureLookup(TextureLookup lookup, void* context);

  // World, view and projection. multiplyTransform makes the matrix M * current, so M applies
  // first. Both return false for an unknown transform state.
  bool setTransform(uint32_t which, const D3DMATRIX& m);
  bool multiplyTransform(uint32_t which, const D3DMATRIX& m);
  const D3DMATRIX& transform(uint32_t which) const;

  // The viewport, from either description kind. Returns false (keeping the old one) for an
  // empty rectangle, a degenerate clip window or an empty depth range.
  bool setViewport(const D3DVIEWPORT& vp);
  bool setViewport2(const D3DVIEWPORT2& vp);

  // Lighting for D3DVERTEX: ambient 0xAARRGGBB, the material, and the lights that take part
  // (only those with D3DLIGHT_ACTIVE set shine). setLights returns false, changing nothing,
  // for more than kMaxLights or a null array with a count.
  void setAmbient(D3DCOLOR argb) { ambient_ = argb; }
  void setMaterial(const D3DMATERIAL& material) { material_ = material; }
  bool setLights(const D3DLIGHT2* lights, size_t count);

  Result drawPrimitive(uint32_t primitiveType, uint32_t vertexType, const void* vertices,
                       uint32_t vertexCount);
  Result drawIndexedPrimitive(uint32_t primitiveType, uint32_t vertexType, const void* vertices,
                              uint32_t vertexCount, const uint16_t* indices,
                              uint32_t indexCount);

  // Fills the rectangle [x1, x2) x [y1, y2), cut to the target: colour (0xAARRGGBB, to 565 as
  // drawing does) and/or depth (0..1 in Z-buffer steps), by D3DCLEAR_TARGET 1 / ZBUFFER 2.
  void clear(int x1, int y1, int x2, int y2, uint32_t flags, D3DCOLOR color, float z);

  // Maps model-space points through world, view, projection and viewport exactly as the
  // rasterizer does, without clipping. Returns BadArgument when out is shorter than in, and
  // NoViewport before a viewport is set.
  Result transformVertices(std::span<const D3DVECTOR> in, std::span<ScreenPoint> out);

  // Drawing threads. With one (the default) every call draws at once on the calling thread.
  // With more the pipeline records what it is asked to draw (the draw's set-up, and its
  // primitives after transform, clipping and culling), and workers draw the recording in bands
  // of rows as it grows; flush() has the caller join in and returns when all is drawn. Each
  // band takes the primitives in the order they came, so every pixel is what one thread
  // draws. Whoever reads or writes the target outside the pipeline calls flush() first (until
  // then the workers may be writing to it). setThreads flushes, then starts or stops the
  // workers; n is held to 1..kMaxThreads. Returns what that flush returned.
  Result setThreads(int n);
  int threads() const;
  // Draws everything recorded. Ok, or DrawingFailed when a drawing thread failed (what it
  // was drawing is lost).
  Result flush();
  bool pending() const;

  // Counts of what has been drawn (flushing first).
  const Stats& stats() {
    flush();
    return stats_;
  }
  void resetStats() {
    flush();
    stats_ = {};
  }

  // The pixel loops: AVX2 when the processor has it (the default), else the SSE2 baseline.
  // Both draw the same pixels. Returns whether AVX2 is in use.
  bool useAvx2(bool on);

 private:
  Result draw(uint32_t primitiveType, uint32_t vertexType, const void* vertices,
              uint32_t vertexCount, const uint16_t* indices, uint32_t count);
  void beginDraw(uint32_t vertexType, detail::Deferred* deferred);
  void vertexStage(uint32_t vertexType, const uint8_t* bytes, uint32_t count,
                   const detail::ViewMap& map);

  Target target_;
  State state_;
  TextureLookup lookup_ = nullptr;
  void* lookupContext_ = nullptr;
  D3DMATRIX world_, view_, projection_;
  D3DCOLOR ambient_ = 0;
  D3DMATERIAL material_{};
  std::vector<D3DLIGHT2> lights_;
  Stats stats_;
  std::unique_ptr<detail::Work> work_;  // viewport, working buffers: reused, so no per-draw allocation
  std::unique_ptr<detail::Deferred> deferred_;  // with more than one thread: the recording and the workers
};

}  // namespace plat::raster
