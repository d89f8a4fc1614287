// The pipeline's state: render states by their Direct3D numbers, transforms, the viewport in
// either description kind, lights, and the table-fog factors.
#include <bit>
#include <cmath>

#include "platform/raster_internal.h"

namespace plat::raster {
namespace {

using detail::ViewMap;

D3DMATRIX identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Both ends count: a zBias of 16 passes against 0..16 and 17 fails.
bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

// A rectangle the integer set-up can hold.
bool validRect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // Corners stay below 65536 and sides at most 65536, so a far edge is at most 131071: the casts
  // to int in setViewport2 can't overflow, and floats hold such values exactly.
  constexpr uint32_t kMax = 1u << 16;
  return w > 0 && h > 0 && x < kMax && y < kMax && w <= kMax && h <= kMax;
}

// An infinity would pass the viewport checks' `> 0` comparisons and then turn scales and offsets
// into zero, infinity or NaN, so those checks call this as well.
bool finite(std::initializer_list<float> values) {
  for (float f : values)
    if (!std::isfinite(f)) return false;
  return true;
}

}  // namespace

// All three transforms start as identity. The constructor also fills work_->tl, which the viewport
// setters leave alone: they write work_->view.
Pipeline::Pipeline()
    : world_(identity()), view_(identity()), projection_(identity()),
      work_(std::make_unique<detail::Work>()) {
  // Pre-transformed vertices keep to a guard band far outside any screen.
  constexpr float kGuard = 32768.0f;
  ViewMap& tl = work_->tl;
  tl.xMin = tl.yMin = -kGuard;
  tl.xMax = tl.yMax = kGuard;
  // The four sides and w are clipped for these vertices. No depth plane is in the mask, unlike the
  // kClipVolume mask setViewport2 uses.
  tl.planes = detail::kClipLeft | detail::kClipRight | detail::kClipTop | detail::kClipBottom |
              detail::kClipW;
}

// The flush runs in the body, before any member is destroyed, so it can still use work_ and the
// other state.
Pipeline::~Pipeline() { flush(); }

// The lookup is consulted only when a texture handle is set. Changing it leaves the bound texture
// as it was, and with no lookup every nonzero handle is refused.
void Pipeline::setTextureLookup(TextureLookup lookup, void* context) {
  lookup_ = lookup;
  lookupContext_ = context;
}

// Returns whether the state is known and its value accepted. Switches come first, then enumerated
// choices, then the fog floats, then states accepted without being stored. A refused value leaves
// the old one in place, except for the texture handle.
bool Pipeline::setRenderState(uint32_t rs, uint32_t value) {
  State& s = state_;
  bool on = value != 0;
  switch (rs) {
    case D3DRENDERSTATE_TEXTUREHANDLE: {
      // Handle 0 unbinds and succeeds. A nonzero handle that finds no valid texture is still
      // recorded, but s.texture becomes null and the call returns false, so the texture bound
      // before doesn't stay in use.
      const Texture* t = (value && lookup_) ? lookup_(lookupContext_, value) : nullptr;
      s.textureHandle = value;
      s.texture = detail::validTexture(t) ? t : nullptr;
      return value == 0 || s.texture;
    }
    case D3DRENDERSTATE_TEXTUREPERSPECTIVE: s.perspective = on; return true;
    case D3DRENDERSTATE_WRAPU: s.wrapU = on; return true;
    case D3DRENDERSTATE_WRAPV: s.wrapV = on; return true;
    case D3DRENDERSTATE_ZENABLE: s.zEnable = on; return true;
    case D3DRENDERSTATE_ZWRITEENABLE: s.zWriteEnable = on; return true;
    case D3DRENDERSTATE_ALPHATESTENABLE: s.alphaTestEnable = on; return true;
    case D3DRENDERSTATE_ALPHABLENDENABLE: s.alphaBlendEnable = on; return true;
    case D3DRENDERSTATE_FOGENABLE: s.fogEnable = on; return true;
    case D3DRENDERSTATE_SPECULARENABLE: s.specularEnable = on; return true;
    case D3DRENDERSTATE_COLORKEYENABLE: s.colorKeyEnable = on; return true;
    case D3DRENDERSTATE_RANGEFOGENABLE: s.rangeFogEnable = on; return true;
    // The top byte is dropped: 0x80FF0000 is kept as 0x00FF0000.
    case D3DRENDERSTATE_FOGCOLOR: s.fogColor = value & 0x00FFFFFF; return true;
    // Larger references are clamped, not refused: 300 becomes 255.
    case D3DRENDERSTATE_ALPHAREF: s.alphaRef = value < 255 ? value : 255; return true;
    default: break;
  }
  // States that take one of an enumeration's values.
  struct Choice {
    // One row per state: its number, the inclusive range of its values and the State member that
    // receives them, so a single loop serves them all.
    uint32_t state;
    uint32_t lo, hi;
    uint32_t State::*field;
  };
  // The ranges rely on each enumeration's values being consecutive. Magnification stops at
  // D3DFILTER_LINEAR, while minification also takes the mip-map filters.
  static constexpr Choice kChoices[] = {
      {D3DRENDERSTATE_FILLMODE, D3DFILL_POINT, D3DFILL_SOLID, &State::fillMode},
      {D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT, D3DSHADE_PHONG, &State::shadeMode},
      {D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_NEAREST, D3DFILTER_LINEAR, &State::textureMag},
      {D3DRENDERSTATE_TEXTUREMIN, D3DFILTER_NEAREST, D3DFILTER_LINEARMIPLINEAR, &State::textureMin},
      {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ZERO, D3DBLEND_BOTHINVSRCALPHA, &State::srcBlend},
      {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO, D3DBLEND_BOTHINVSRCALPHA, &State::destBlend},
      {D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL, D3DTBLEND_ADD, &State::textureMapBlend},
      {D3DRENDERSTATE_CULLMODE, D3DCULL_NONE, D3DCULL_CCW, &State::cullMode},
      {D3DRENDERSTATE_ZFUNC, D3DCMP_NEVER, D3DCMP_ALWAYS, &State::zFunc},
      {D3DRENDERSTATE_ALPHAFUNC, D3DCMP_NEVER, D3DCMP_ALWAYS, &State::alphaFunc},
      {D3DRENDERSTATE_ZBIAS, 0, 16, &State::zBias},
      {D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_NONE, D3DFOG_LINEAR, &State::fogTableMode},
  };
  for (const Choice& c : kChoices) {
    if (c.state != rs) continue;
    if (!inRange(value, c.lo, c.hi)) return false;
    s.*c.field = value;
    // The fog table depends on the mode, so it is marked stale here and again for start, end and
    // density below. buildFogTable clears the mark.
    if (rs == D3DRENDERSTATE_FOGTABLEMODE) work_->fogDirty = true;
    return true;
  }
  // These states carry a float's bits in the integer: 0x3F800000 means 1.0.
  float f = std::bit_cast<float>(value);
  float* fogField = rs == D3DRENDERSTATE_FOGTABLESTART     ? &s.fogTableStart
                    : rs == D3DRENDERSTATE_FOGTABLEEND     ? &s.fogTableEnd
                    : rs == D3DRENDERSTATE_FOGTABLEDENSITY ? &s.fogTableDensity
                                                           : nullptr;
  if (fogField) {
    // Only NaN and infinities are refused. Zero or negative values get through, and buildFogTable
    // has to cope with them.
    if (!std::isfinite(f)) return false;
    *fogField = f;
    work_->fogDirty = true;
    return true;
  }
  // Known states with no effect here: antialiasing, dithering (always off), stipples, line
  // patterns, the texture address modes (always wrap), mip-map bias, and the like.
  switch (rs) {
    case D3DRENDERSTATE_ANTIALIAS:
    case D3DRENDERSTATE_TEXTUREADDRESS:
    case D3DRENDERSTATE_LINEPATTERN:
    case D3DRENDERSTATE_MONOENABLE:
    case D3DRENDERSTATE_ROP2:
    case D3DRENDERSTATE_PLANEMASK:
    case D3DRENDERSTATE_LASTPIXEL:
    case D3DRENDERSTATE_DITHERENABLE:
    case D3DRENDERSTATE_ZVISIBLE:
    case D3DRENDERSTATE_SUBPIXEL:
    case D3DRENDERSTATE_SUBPIXELX:
    case D3DRENDERSTATE_STIPPLEDALPHA:
    case D3DRENDERSTATE_STIPPLEENABLE:
    case D3DRENDERSTATE_EDGEANTIALIAS:
    case D3DRENDERSTATE_BORDERCOLOR:
    case D3DRENDERSTATE_TEXTUREADDRESSU:
    case D3DRENDERSTATE_TEXTUREADDRESSV:
    case D3DRENDERSTATE_MIPMAPLODBIAS:
    case D3DRENDERSTATE_ANISOTROPY:
    case D3DRENDERSTATE_FLUSHBATCH:
      return true;
    default:
      // The 32 stipple rows are accepted as one range. Any other number is unknown and returns
      // false.
      return inRange(rs, D3DRENDERSTATE_STIPPLEPATTERN00, D3DRENDERSTATE_STIPPLEPATTERN31);
  }
}

bool Pipeline::setTransform(uint32_t which, const D3DMATRIX& m) {
  switch (which) {
    case D3DTRANSFORMSTATE_WORLD: world_ = m; return true;
    case D3DTRANSFORMSTATE_VIEW: view_ = m; return true;
    case D3DTRANSFORMSTATE_PROJECTION: projection_ = m; return true;
    default: return false;
  }
}

// The range check must come first: transform() answers with the world matrix for an unknown
// number. It relies on the three states being consecutive. m is the left operand and the present
// matrix the right; swapping them gives a different product.
bool Pipeline::multiplyTransform(uint32_t which, const D3DMATRIX& m) {
  if (!inRange(which, D3DTRANSFORMSTATE_WORLD, D3DTRANSFORMSTATE_PROJECTION)) return false;
  return setTransform(which, detail::multiply(m, transform(which)));
}

// The reference is to the live member, so a later setTransform changes what it shows.
const D3DMATRIX& Pipeline::transform(uint32_t which) const {
  return which == D3DTRANSFORMSTATE_VIEW         ? view_
         : which == D3DTRANSFORMSTATE_PROJECTION ? projection_
                                                 : world_;
}

// Version 2: the clip window [clipX, clipX + clipWidth] x [clipY - clipHeight, clipY] fills
// the pixel rectangle; depth [minZ, maxZ] becomes 0..1.
bool Pipeline::setViewport2(const D3DVIEWPORT2& vp) {
  // Everything is checked before anything is written, so a refused viewport leaves the previous
  // one in force. The positive sizes and depth range also keep the divisions below from dividing
  // by zero.
  if (!validRect(vp.dwX, vp.dwY, vp.dwWidth, vp.dwHeight) ||
      !finite({vp.dvClipX, vp.dvClipY, vp.dvClipWidth, vp.dvClipHeight, vp.dvMinZ, vp.dvMaxZ}) ||
      !(vp.dvClipWidth > 0.0f && vp.dvClipHeight > 0.0f && vp.dvMaxZ > vp.dvMinZ))
    return false;
  // Built apart and copied in whole, so nothing of the previous viewport lingers.
  ViewMap m;
  // With dwX 0, width 640 and a clip window from -1 of width 2, scaleX is 320 and offX 320: x = -1
  // lands on pixel 0 and x = 1 on 640.
  m.scaleX = float(vp.dwWidth) / vp.dvClipWidth;
  m.offX = float(vp.dwX) - vp.dvClipX * m.scaleX;
  float sy = float(vp.dwHeight) / vp.dvClipHeight;
  // Clip y grows upwards and pixel rows downwards, hence the minus. With dwY 0, height 480,
  // dvClipY 1 and clip height 2, sy and offY are 240: y = 1 gives row 0 and y = -1 gives 480.
  m.scaleY = -sy;
  m.offY = float(vp.dwY) + vp.dvClipY * sy;
  m.xMin = vp.dvClipX;
  m.xMax = vp.dvClipX + vp.dvClipWidth;
  m.yMin = vp.dvClipY - vp.dvClipHeight;
  m.yMax = vp.dvClipY;
  m.zLo = m.zMin = vp.dvMinZ;
  m.zHi = vp.dvMaxZ;
  m.zScale = 1.0f / (vp.dvMaxZ - vp.dvMinZ);
  m.planes = detail::kClipVolume | detail::kClipW;
  detail::Work& w = *work_;
  w.view = m;
  w.vpX = int(vp.dwX), w.vpY = int(vp.dwY), w.vpW = int(vp.dwWidth), w.vpH = int(vp.dwHeight);
  return true;
}

// Version 1: x/w in [-maxX, maxX] and y/w in [-maxY, maxY] around the rectangle's centre,
// scaled by scaleX and scaleY; depth as version 2.
bool Pipeline::setViewport(const D3DVIEWPORT& vp) {
  // The scales must be checked here, before setViewport2 writes the view, because the converted
  // description doesn't carry them.
  if (!validRect(vp.dwX, vp.dwY, vp.dwWidth, vp.dwHeight) ||
      !finite({vp.dvScaleX, vp.dvScaleY, vp.dvMaxX, vp.dvMaxY, vp.dvMinZ, vp.dvMaxZ}) ||
      !(vp.dvScaleX > 0.0f && vp.dvScaleY > 0.0f && vp.dvMaxX > 0.0f && vp.dvMaxY > 0.0f &&
        vp.dvMaxZ > vp.dvMinZ))
    return false;
  D3DVIEWPORT2 as2{};
  as2.dwX = vp.dwX, as2.dwY = vp.dwY, as2.dwWidth = vp.dwWidth, as2.dwHeight = vp.dwHeight;
  as2.dvClipX = -vp.dvMaxX, as2.dvClipWidth = 2.0f * vp.dvMaxX;
  as2.dvClipY = vp.dvMaxY, as2.dvClipHeight = 2.0f * vp.dvMaxY;
  as2.dvMinZ = vp.dvMinZ, as2.dvMaxZ = vp.dvMaxZ;
  // This can still fail: doubling a huge dvMaxX or dvMaxY may overflow to infinity.
  if (!setViewport2(as2)) return false;
  // The scales are the description's own, not the ones the window implies.
  detail::ViewMap& m = work_->view;
  // The clip limits stay those of the window. With width 640, dvMaxX 1 and dvScaleX 300, x = 1
  // lands 300 pixels right of the centre, where the window alone would put it at 320.
  m.scaleX = vp.dvScaleX;
  m.offX = float(vp.dwX) + float(vp.dwWidth) / 2.0f;
  m.scaleY = -vp.dvScaleY;
  m.offY = float(vp.dwY) + float(vp.dwHeight) / 2.0f;
  return true;
}

// Replaces the whole set. A count of 0 clears it, and the pointer may then be null.
bool Pipeline::setLights(const D3DLIGHT2* lights, size_t count) {
  if (count > kMaxLights || (count && !lights)) return false;
  lights_.assign(lights, lights + count);
  return true;
}

namespace detail {

// Pitch counts texels, not bytes, as expand() indexes with it. The format test relies on Argb1555
// being the last format, and Pal8 needs a palette because every texel is looked up in it.
bool validTexture(const Texture* t) {
  constexpr int kMaxSide = 4096;
  return t && t->texels && t->width > 0 && t->height > 0 && t->width <= kMaxSide &&
         t->height <= kMaxSide && t->pitch >= t->width && t->pitch <= kMaxSide &&
         t->fmt <= Format::Argb1555 &&
         (t->fmt != Format::Pal8 || t->palette);
}

// Factors 0..256 (256: no fog) over depth 0..dmax in kFogTableSize steps. Linear fog runs
// from start (none) to end (all); the exponential kinds reach nothing visible by dmax.
void buildFogTable(const State& s, Work& w) {
  // At these limits the factors round to 0: exp(-6.3) * 256 is about 0.47 and exp(-2.6 * 2.6) *
  // 256 about 0.30.
  float dmax = 1.0f;
  switch (s.fogTableMode) {
    case D3DFOG_LINEAR: dmax = s.fogTableEnd; break;
    case D3DFOG_EXP: dmax = 6.3f / s.fogTableDensity; break;
    case D3DFOG_EXP2: dmax = 2.6f / s.fogTableDensity; break;
    default: break;
  }
  // Catches a zero density, which divides to infinity, and an end or density at or below zero.
  if (!(dmax > 0.0f && std::isfinite(dmax))) dmax = 1.0f;
  // Entries per unit of depth, so dmax falls on the last entry.
  w.fogScale = float(kFogTableSize - 1) / dmax;
  for (int i = 0; i < kFogTableSize; ++i) {
    float d = float(i) / w.fogScale, f = 1.0f;
    switch (s.fogTableMode) {
      case D3DFOG_LINEAR: {
        float span = s.fogTableEnd - s.fogTableStart;
        // With start 10 and end 50, depth 20 gives 30 / 40 = 0.75, stored as 192. When start isn't
        // before end, fog becomes a hard step at the end, with no division.
        f = span > 0.0f ? (s.fogTableEnd - d) / span : (d < s.fogTableEnd ? 1.0f : 0.0f);
        break;
      }
      case D3DFOG_EXP: f = std::exp(-s.fogTableDensity * d); break;
      case D3DFOG_EXP2: f = std::exp(-(s.fogTableDensity * d) * (s.fogTableDensity * d)); break;
      default: break;
    }
    // Depths before the start give more than 1 and are cut to 1. A NaN fails the first comparison
    // and becomes 0.
    f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
    w.fogTable[i] = static_cast<uint16_t>(std::lrint(f * 256.0f));
  }
  w.fogDirty = false;
}

}  // namespace detail
}  // namespace plat::raster
