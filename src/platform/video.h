// The video device: display cards and their modes from the device profile, in-memory surfaces
// (the flipping primary with its back buffer, Z-buffers, offscreen and texture surfaces),
// palettes, lock and unlock, blits, colour keys, surface loss and restore, and presentation of
// the front buffer through SDL. Every operation returns its real DirectDraw result code.
//
// Interfaces are counted per face as DirectDraw counts them: a query gives a new face of the
// same object with a count of its own; release answers the face's remaining count and the
// object lives while any face or inner link (an attachment, a device target) holds it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/dxresult.h"
#include "platform/window.h"

namespace plat::video {

// QueryInterface's answer for an interface the object does not have (E_NOINTERFACE).
constexpr uint32_t kResultNoInterface = 0x80004002;

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};
  bool isNull() const;
  friend bool operator==(const Guid&, const Guid&) = default;
};

// Record sizes the caller puts in dwSize, as DirectX 5 has them.
constexpr uint32_t kSurfaceDescSize = 108;
constexpr uint32_t kPixelFormatSize = 32;
constexpr uint32_t kCapsSize = 364;
constexpr uint32_t kBltFxSize = 100;

// Surface description flags.
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8;
constexpr uint32_t DDSD_BACKBUFFERCOUNT = 0x20, DDSD_ZBUFFERBITDEPTH = 0x40;
constexpr uint32_t DDSD_LPSURFACE = 0x800, DDSD_PIXELFORMAT = 0x1000, DDSD_CKSRCBLT = 0x10000;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000, DDSD_REFRESHRATE = 0x40000;

// Surface capabilities.
constexpr uint32_t DDSCAPS_BACKBUFFER = 0x4, DDSCAPS_COMPLEX = 0x8, DDSCAPS_FLIP = 0x10;
constexpr uint32_t DDSCAPS_FRONTBUFFER = 0x20, DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x200, DDSCAPS_SYSTEMMEMORY = 0x800;
constexpr uint32_t DDSCAPS_TEXTURE = 0x1000, DDSCAPS_3DDEVICE = 0x2000;
constexpr uint32_t DDSCAPS_VIDEOMEMORY = 0x4000, DDSCAPS_VISIBLE = 0x8000;
constexpr uint32_t DDSCAPS_ZBUFFER = 0x20000, DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDSCAPS_ALLOCONLOAD = 0x4000000, DDSCAPS_LOCALVIDMEM = 0x10000000;

// Pixel-format flags.
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_PALETTEINDEXED4 = 0x8;
constexpr uint32_t DDPF_PALETTEINDEXED8 = 0x20, DDPF_RGB = 0x40, DDPF_ZBUFFER = 0x400;

// Card capabilities (Caps::dwCaps) and palette capabilities.
constexpr uint32_t DDCAPS_3D = 0x1, DDCAPS_BLT = 0x40, DDCAPS_PALETTE = 0x8000;
constexpr uint32_t DDCAPS_COLORKEY = 0x400000, DDCAPS_BLTCOLORFILL = 0x4000000;
constexpr uint32_t DDPCAPS_4BIT = 0x1, DDPCAPS_8BIT = 0x4, DDPCAPS_ALLOW256 = 0x40;

// Co-operative levels.
constexpr uint32_t DDSCL_FULLSCREEN = 0x1, DDSCL_ALLOWREBOOT = 0x2, DDSCL_NORMAL = 0x8;
constexpr uint32_t DDSCL_EXCLUSIVE = 0x10;

// Blit, fast-blit, lock, colour-key and flip flags.
constexpr uint32_t DDBLT_COLORFILL = 0x400, DDBLT_KEYSRC = 0x8000, DDBLT_WAIT = 0x1000000;
constexpr uint32_t DDBLTFAST_NOCOLORKEY = 0x0, DDBLTFAST_SRCCOLORKEY = 0x1;
constexpr uint32_t DDBLTFAST_WAIT = 0x10;
constexpr uint32_t DDLOCK_WAIT = 0x1, DDLOCK_READONLY = 0x10, DDLOCK_WRITEONLY = 0x20;
constexpr uint32_t DDCKEY_COLORSPACE = 0x1, DDCKEY_SRCBLT = 0x8;
constexpr uint32_t DDFLIP_WAIT = 0x1;

struct PixelFormat {
  uint32_t dwSize = 0;
  uint32_t dwFlags = 0;
  uint32_t dwFourCC = 0;
  uint32_t dwRGBBitCount = 0;      // RGB and palettised formats
  uint32_t dwZBufferBitDepth = 0;  // Z-buffer formats
  uint32_t dwRBitMask = 0, dwGBitMask = 0, dwBBitMask = 0, dwRGBAlphaBitMask = 0;
};

struct SurfaceCaps {
  uint32_t dwCaps = 0;
};

struct ColorKey {
  uint32_t dwColorSpaceLowValue = 0;
  uint32_t dwColorSpaceHighValue = 0;
};

// DDSURFACEDESC. The members DirectDraw overlays in unions are kept apart here.
struct SurfaceDesc {
  uint32_t dwSize = 0;
  uint32_t dwFlags = 0;
  uint32_t dwHeight = 0;
  uint32_t dwWidth = 0;
  int32_t lPitch = 0;
  uint32_t dwBackBufferCount = 0;
  uint32_t dwMipMapCount = 0;
  uint32_t dwZBufferBitDepth = 0;
  uint32_t dwRefreshRate = 0;
  uint32_t dwAlphaBitDepth = 0;
  void* lpSurface = nullptr;
  ColorKey ddckCKDestOverlay, ddckCKDestBlt, ddckCKSrcOverlay, ddckCKSrcBlt;
  PixelFormat ddpfPixelFormat;
  SurfaceCaps ddsCaps;
};

// DDCAPS, as far as the game reads it.
struct Caps {
  uint32_t dwSize = 0;
  uint32_t dwCaps = 0;
  uint32_t dwCaps2 = 0;
  uint32_t dwCKeyCaps = 0;
  uint32_t dwFXCaps = 0;
  uint32_t dwPalCaps = 0;
  uint32_t dwVidMemTotal = 0;
  uint32_t dwVidMemFree = 0;
  SurfaceCaps ddsCaps;
};

struct PaletteEntry {
  uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct BltFx {
  uint32_t dwSize = 0;
  uint32_t dwFillColor = 0;
};

// An interface face: counts its own references and deletes itself at the last release, which
// answers 0. Faces made by a query start at 1.
class Counted {
 public:
  Counted() = default;
  virtual ~Counted() = default;
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  uint32_t addRef() { return ++refs_; }
  uint32_t release();

 private:
  uint32_t refs_ = 1;
};

class Surface;
class Palette;

// DirectDrawEnumerateA: one call per display card of the profile, the primary card with a null
// GUID. The callback answers true to go on.
using DeviceEnumFn = std::function<bool(const Guid* guid, const char* description, const char* name)>;
uint32_t directDrawEnumerate(const DeviceEnumFn& callback);

class DirectDraw;
// DirectDrawCreate: null (or a null GUID) is the primary card.
uint32_t directDrawCreate(const Guid* guid, DirectDraw** out);

// IDirectDraw and IDirectDraw2 (one class; each face counts its own references).
class DirectDraw : public Counted {
 public:
  struct Object;
  DirectDraw(std::shared_ptr<Object> object, int faceVersion);
  ~DirectDraw() override;

  uint32_t queryDirectDraw2(DirectDraw** out);

  uint32_t getCaps(Caps* hardware, Caps* emulation);
  // The callback answers true to go on. Flags and filter are accepted as DirectDraw takes them;
  // a filter with width and height set lists only modes of that size.
  using ModeEnumFn = std::function<bool(const SurfaceDesc& mode)>;
  uint32_t enumDisplayModes(uint32_t flags, const SurfaceDesc* filter, const ModeEnumFn& callback);
  uint32_t setCooperativeLevel(window::Handle window, uint32_t flags);
  uint32_t setDisplayMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t refreshRate,
                          uint32_t flags);
  uint32_t restoreDisplayMode();
  uint32_t getDisplayMode(SurfaceDesc* out);
  // Answers DDERR_UNSUPPORTED (E_NOTIMPL) when the card does not report its refresh.
  uint32_t getMonitorFrequency(uint32_t* hertz);
  uint32_t createSurface(SurfaceDesc* desc, Surface** out);
  uint32_t createPalette(uint32_t flags, const PaletteEntry* entries, Palette** out);

  const std::shared_ptr<Object>& object() const { return object_; }
  int faceVersion() const { return version_; }

 private:
  std::shared_ptr<Object> object_;
  int version_;
};

// IDirectDrawSurface and IDirectDrawSurface3 (one class; each face counts its own references).
class Surface : public Counted {
 public:
  struct Object;
  explicit Surface(std::shared_ptr<Object> object);
  ~Surface() override;

  uint32_t querySurface3(Surface** out);
  uint32_t querySurface(Surface** out) { return querySurface3(out); }

  // Locks the whole surface (rect null) or a rectangle inside it; desc receives the size,
  // pitch, format and the address of the first locked pixel.
  uint32_t lock(const Rect* rect, SurfaceDesc* desc, uint32_t flags);
  uint32_t unlock(void* lockedAddress = nullptr);
  uint32_t getSurfaceDesc(SurfaceDesc* out);
  uint32_t getAttachedSurface(const SurfaceCaps& caps, Surface** out);
  // Attaches a Z-buffer of the same size to this surface.
  uint32_t addAttachedSurface(Surface* attach);
  uint32_t deleteAttachedSurface(Surface* attach);
  // Exchanges the front buffer with the back buffer of the chain and shows the new front.
  uint32_t flip(Surface* target, uint32_t flags);
  // Colour fill (DDBLT_COLORFILL with fx), copy, or copy keyed by the source's colour key
  // (DDBLT_KEYSRC). Null rectangles mean the whole surface; a rectangle that is empty or not
  // inside its surface is refused with DDERR_INVALIDRECT; sizes must match (no stretching).
  uint32_t blt(const Rect* dest, Surface* source, const Rect* sourceRect, uint32_t flags, const BltFx* fx);
  uint32_t bltFast(int32_t x, int32_t y, Surface* source, const Rect* sourceRect, uint32_t flags);
  uint32_t setColorKey(uint32_t flags, const ColorKey* key);
  uint32_t getColorKey(uint32_t flags, ColorKey* out);
  uint32_t setPalette(Palette* palette);
  uint32_t getPalette(Palette** out);
  uint32_t isLost();
  uint32_t restore();

  const std::shared_ptr<Object>& object() const { return object_; }

 private:
  std::shared_ptr<Object> object_;
};

// IDirectDrawPalette.
class Palette : public Counted {
 public:
  struct Object;
  explicit Palette(std::shared_ptr<Object> object);
  ~Palette() override;

  uint32_t getEntries(uint32_t flags, uint32_t start, uint32_t count, PaletteEntry* out);
  uint32_t setEntries(uint32_t flags, uint32_t start, uint32_t count, const PaletteEntry* in);

  const std::shared_ptr<Object>& object() const { return object_; }

 private:
  std::shared_ptr<Object> object_;
};

// Test switches and observation.
// Marks every live surface outside system memory lost, as a mode switch by another program
// would; the primary chain, video-memory textures and video-memory Z-buffers report
// DDERR_SURFACELOST until restored. Nothing else ever loses a surface on Linux.
void loseSurfaces();
// The next restore of any surface fails with DDERR_WRONGMODE.
void failNextRestore();
// Live surface objects and DirectDraw objects (for leak checks in tests).
int liveSurfaces();
int liveDirectDraws();
// Flips of a primary chain so far.
uint64_t flipCount();
// Clears the switches and the flip count (shutdown and tests); live objects are untouched.
void resetSwitches();

}  // namespace plat::video
