// The production device profile and the profile in use.
#include "platform/video_profile.h"

#include "platform/raster.h"

namespace plat::video {

namespace {

// Builds the default device profile from smaller capability records and keeps one replaceable
// profile that readers consult. rasterizerDeviceDesc fills a full capability record, driver puts
// it on the hardware or the emulation side, and makeProduction gathers three such drivers and one
// display mode into a card. The result is held as a constant, and current starts as a copy of it,
// so setting and resetting overwrite only the copy. That assignment happens in place: a reference
// from profile() sees the new contents, but references to cards or modes inside it should not be
// kept across a change.
constexpr uint32_t kDepth16 = 0x400;  // DDBD_16: 16 bits per pixel
constexpr uint32_t kPrimCapsSize = 56;

D3DPRIMCAPS rasterizerPrimCaps() {
  D3DPRIMCAPS c{};
  c.dwSize = kPrimCapsSize;
  c.dwRasterCaps =
      D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_SUBPIXEL | D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_ZBIAS;
  c.dwZCmpCaps = 0xFF;  // every comparison
  c.dwSrcBlendCaps = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCALPHA;
  c.dwDestBlendCaps =
      D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_INVSRCCOLOR;
  c.dwAlphaCmpCaps = 0xFF;
  c.dwShadeCaps = D3DPSHADECAPS_COLORFLATRGB | D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARFLATRGB |
                  D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGFLAT |
                  D3DPSHADECAPS_FOGGOURAUD;
  c.dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA |
                    D3DPTEXTURECAPS_TRANSPARENCY;
  c.dwTextureFilterCaps = D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR;
  c.dwTextureBlendCaps = D3DPTBLENDCAPS_MODULATE;
  c.dwTextureAddressCaps = D3DPTADDRESSCAPS_WRAP;
  return c;
}

// What a software driver reports as its hardware: nothing but the record's size.
D3DDEVICEDESC emptyDeviceDesc() {
  D3DDEVICEDESC d{};
  d.dwSize = device3d::kDeviceDescSize;
  return d;
}

// Exactly one side carries the rasterizer's abilities; the other holds only its size. With
// hardware false, the hardware record's flags and colour model stay 0, which is how Direct3D
// callers conventionally recognise a software driver.
DriverProfile driver(const Guid& guid, const char* description, const char* name, bool hardware) {
  DriverProfile p;
  p.guid = guid;
  p.description = description;
  p.name = name;
  p.hardware = hardware ? rasterizerDeviceDesc() : emptyDeviceDesc();
  p.emulation = hardware ? emptyDeviceDesc() : rasterizerDeviceDesc();
  p.textureFormats = {palettised8Format(), rgb565Format(), argb1555Format()};
  return p;
}

DeviceProfile makeProduction() {
  CardProfile card;
  card.primary = true;
  card.description = "Primary Display Driver";
  card.name = "display";
  card.hardware.dwSize = kCapsSize;
  card.hardware.dwCaps = DDCAPS_3D | DDCAPS_BLT | DDCAPS_BLTCOLORFILL | DDCAPS_COLORKEY | DDCAPS_PALETTE;
  card.hardware.dwPalCaps = DDPCAPS_8BIT | DDPCAPS_4BIT | DDPCAPS_ALLOW256;
  card.emulation.dwSize = kCapsSize;
  card.emulation.dwCaps = DDCAPS_BLT | DDCAPS_BLTCOLORFILL | DDCAPS_COLORKEY;
  // At least one mode is required: surface creation indexes this list with the device's current
  // mode, which starts at 0.
  card.modes = {ModeProfile{640, 480, rgb565Format(), 0}};
  card.drivers = {
      driver(device3d::IID_IDirect3DRampDevice, "Ramp emulation in the software rasterizer", "Ramp Emulation",
             false),
      driver(device3d::IID_IDirect3DRGBDevice, "RGB emulation in the software rasterizer", "RGB Emulation",
             false),
      driver(device3d::IID_IDirect3DHALDevice, "The software rasterizer as the device", "Direct3D HAL", true),
  };
  // Index 0 is the Ramp driver in the list above, so reordering that list would mark another
  // driver as monochrome. Only the emulation side changes because its hardware side is empty.
  card.drivers[0].emulation.dcmColorModel = D3DCOLOR_MONO;
  return DeviceProfile{{card}};
}

// The local static is built on the first call, so use during another file's static initialisation
// still finds a complete profile.
DeviceProfile& current() {
  static DeviceProfile p = productionProfile();
  return p;
}

}  // namespace

// Stores the values unchecked; checkFormat judges them when a surface is created with the format.
PixelFormat rgbFormat(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  PixelFormat f;
  f.dwSize = kPixelFormatSize;
  f.dwFlags = flags;
  f.dwRGBBitCount = bits;
  f.dwRBitMask = r;
  f.dwGBitMask = g;
  f.dwBBitMask = b;
  f.dwRGBAlphaBitMask = a;
  return f;
}

// The masks are 0 because a pixel is a palette index, not a set of channels.
PixelFormat palettised8Format() { return rgbFormat(DDPF_PALETTEINDEXED8 | DDPF_RGB, 8, 0, 0, 0, 0); }
PixelFormat rgb565Format() { return rgbFormat(DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0); }
// The top bit is alpha: opaque red is 0x8000 | 0x7C00 = 0xFC00.
PixelFormat argb1555Format() {
  return rgbFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
}
PixelFormat rgb555Format() { return rgbFormat(DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0); }

D3DDEVICEDESC rasterizerDeviceDesc() {
  D3DDEVICEDESC d{};
  d.dwSize = device3d::kDeviceDescSize;
  d.dwFlags = D3DDD_COLORMODEL | D3DDD_DEVCAPS | D3DDD_TRANSFORMCAPS | D3DDD_LIGHTINGCAPS | D3DDD_BCLIPPING |
              D3DDD_LINECAPS | D3DDD_TRICAPS | D3DDD_DEVICERENDERBITDEPTH | D3DDD_DEVICEZBUFFERBITDEPTH |
              D3DDD_MAXBUFFERSIZE | D3DDD_MAXVERTEXCOUNT;
  d.dcmColorModel = D3DCOLOR_RGB;
  d.dwDevCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX;
  // The leading 8 here and 16 in the lighting record are the records' own sizes in bytes: two and
  // four 32-bit fields.
  d.dtcTransformCaps = {8, D3DTRANSFORMCAPS_CLIP};
  d.bClipping = 1;
  // The light limit is taken from the rasterizer's constant, so the advertised count follows it.
  d.dlcLightingCaps = {16, D3DLIGHTCAPS_POINT | D3DLIGHTCAPS_SPOT | D3DLIGHTCAPS_DIRECTIONAL,
                       D3DLIGHTINGMODEL_RGB, static_cast<uint32_t>(raster::kMaxLights)};
  d.dpcLineCaps = rasterizerPrimCaps();
  d.dpcTriCaps = rasterizerPrimCaps();
  d.dwDeviceRenderBitDepth = kDepth16;
  d.dwDeviceZBufferBitDepth = kDepth16;
  d.dwMaxBufferSize = 0;
  d.dwMaxVertexCount = 2048;
  d.dwMinTextureWidth = d.dwMinTextureHeight = 1;
  d.dwMaxTextureWidth = d.dwMaxTextureHeight = 1024;
  return d;
}

const DeviceProfile& productionProfile() {
  static const DeviceProfile p = makeProduction();
  return p;
}

const DeviceProfile& profile() { return current(); }
void setProfile(const DeviceProfile& p) { current() = p; }
void resetProfile() { current() = productionProfile(); }

}  // namespace plat::video
