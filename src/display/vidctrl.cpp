/*
 * Finds the display cards and their 3D drivers, ranks the drivers, brings up a full-screen display
 * on one of them, and later releases or restores it. Enumeration fills the card table in VidCtrl,
 * scoring picks a card and driver from such a table, and Vid_Init turns the pair into DirectDraw
 * objects, surfaces and Direct3D devices held in the same record. The texture code reads its
 * formats and capability flags from there. Counts and flags are added to what the record holds, so
 * it has to be cleared before enumeration and set-up. Set-up runs from DirectDraw to surfaces to
 * devices, and release runs the other way.
 */
#include "display/vidctrl.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/shell.h"
#include "display/d3dfuncs.h"
#include "platform/raster.h"

namespace dd = plat::video;
namespace d3d = plat::device3d;

VidCtrlRecord VidCtrl;
// The driver index that Vid_ScoreDrivers last picked, kept outside VidCtrl so that clearing the
// record does not lose it.
uint32_t vidChosenDriver = 0;

namespace {

constexpr const char* kSource = "vidctrl";
constexpr uint32_t kExecuteBufferBytes = 8192;
// At 32 bytes a vertex, this limit takes 6144 of the 8192 buffer bytes and leaves 2048 for
// instructions.
constexpr uint32_t kMaxVertices = 192;
constexpr uint32_t kTLVertexBytes = 32;
constexpr uint32_t kZDepth = 16;
constexpr uint32_t kEnumSurfaceSide = 64;
constexpr uint32_t kDefaultRefresh = 60;

// Copies at most max characters; the zeroed record ends the text.
void copyText(char* out, const char* in, size_t max) {
  // No terminator is written, so out needs room for max + 1 characters. A null text leaves out as
  // it was.
  if (in) std::memcpy(out, in, std::min(std::strlen(in), max));
}

// Drops one reference and clears the pointer whatever count remains. A null pointer is skipped, so
// clean-up code can call it for objects that were never made.
template <typename T>
void releaseTemp(T*& face) {
  if (face) face->release();
  face = nullptr;
}

// A DirectDraw step whose failure leaves no display: the orderly fatal stop.
void check(uint32_t result, const char* what, long line) {
  // The result is stored before the test, so DDRVAL holds the failing code when the fatal report
  // runs.
  DDRVAL = result;
  if (DDRVAL != DD_OK) SYS_DirectXFatal(what, line, kSource);
}

// ---- Enumeration ------------------------------------------------------------------------

void enumModes(dd::DirectDraw& ddraw, DisplayCard& card) {
  card.modeCount = 0;
  ddraw.enumDisplayModes(0, nullptr, [&card](const dd::SurfaceDesc& mode) {
    // The count is tested after the store: the callback answers false as soon as the last slot is
    // filled, before an index of kMaxModes could be written.
    card.modes[card.modeCount++] = mode;
    return card.modeCount < kMaxModes;
  });
}

void enumDrivers(dd::DirectDraw& ddraw, DisplayCard& card) {
  d3d::Direct3D* d3dObject = nullptr;
  // Without a Direct3D interface the driver count is left alone, so in a cleared record the card
  // simply has no drivers.
  if (d3d::queryDirect3D(&ddraw, &d3dObject) != DD_OK) return;
  card.driverCount = 0;
  d3dObject->enumDevices([&card](const dd::Guid& guid, const char* description, const char* name,
                                 const D3DDEVICEDESC& hardware, const D3DDEVICEDESC& emulation) {
    // Here the test comes before the store, so a device beyond the table is refused without
    // touching it.
    if (card.driverCount >= kMaxDrivers) return false;
    DisplayDriver& d = card.drivers[card.driverCount++];
    copyText(d.name, name, kDriverTextLen);
    copyText(d.description, description, kDriverTextLen);
    d.hardwareDesc = hardware;
    d.emulationDesc = emulation;
    // The guid is what later identifies this driver to queryDevice, both when its texture formats
    // are listed and when the real device is made.
    d.guid = guid;
    return true;
  });
  releaseTemp(d3dObject);
}

// The texture formats of each driver, from a device made on a small 3D texture surface. A
// failing step ends this for the card; what was gathered stays.
void enumTextureFormats(dd::DirectDraw& ddraw, DisplayCard& card) {
  dd::DirectDraw* dd2 = nullptr;
  dd::Surface* surface = nullptr;
  d3d::Direct3D* d3dObject = nullptr;
  dd::SurfaceDesc desc;
  desc.dwSize = dd::kSurfaceDescSize;
  desc.dwFlags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT;
  desc.dwWidth = desc.dwHeight = kEnumSurfaceSide;
  desc.ddsCaps.dwCaps = dd::DDSCAPS_TEXTURE | dd::DDSCAPS_3DDEVICE;
  // The chain stops at the first failure, leaving the later pointers null; the loop is then
  // skipped and the releases at the end pass over whatever was not made. The normal cooperative
  // level lets the enumeration run without taking over the screen.
  const bool ready =
      ddraw.queryDirectDraw2(&dd2) == DD_OK &&
      dd2->setCooperativeLevel(mainWindow, dd::DDSCL_NORMAL | dd::DDSCL_ALLOWREBOOT) == DD_OK &&
      dd2->createSurface(&desc, &surface) == DD_OK && d3d::queryDirect3D(dd2, &d3dObject) == DD_OK;
  for (uint32_t i = 0; ready && i < card.driverCount; ++i) {
    DisplayDriver& driver = card.drivers[i];
    d3d::Device* device = nullptr;
    // Leaving the loop also skips the drivers after this one; their format counts keep the value
    // the record already had.
    if (d3d::queryDevice(surface, driver.guid, &device) != DD_OK) break;
    driver.textureFormatCount = 0;
    device->enumTextureFormats([&driver](const dd::SurfaceDesc& format) {
      driver.textureFormats[driver.textureFormatCount++] = format;
      return driver.textureFormatCount < kMaxTextureFormats;
    });
    device->release();
  }
  // Released in the reverse order of creation, so the DirectDraw object goes after the surface and
  // the Direct3D face obtained from it.
  releaseTemp(d3dObject);
  releaseTemp(surface);
  releaseTemp(dd2);
}

// Reads the card's capabilities and, for a card with 3D hardware, remembers its guid. DirectDraw
// passes a null guid for the primary display, which leaves card.guid unset; createDirectDraw reads
// a null stored guid as a request for the primary display.
void readCaps(dd::DirectDraw& ddraw, DisplayCard& card, const dd::Guid* guid) {
  card.hardwareCaps = dd::Caps{};
  card.emulationCaps = dd::Caps{};
  card.hardwareCaps.dwSize = card.emulationCaps.dwSize = dd::kCapsSize;
  if (ddraw.getCaps(&card.hardwareCaps, &card.emulationCaps) == DD_OK && guid &&
      (card.hardwareCaps.dwCaps & dd::DDCAPS_3D))
    card.guid = *guid;
}

// Enumeration callback: fills the next free card slot in place and counts it only at the end, so
// the slot index stays the same throughout. Drivers must be gathered before texture formats,
// because the format pass walks the driver list.
bool cardFound(const dd::Guid* guid, const char* description, const char* name) {
  // Devices after the fourth are not recorded.
  if (VidCtrl.cardCount >= kMaxCards) return false;
  DisplayCard& card = VidCtrl.cards[VidCtrl.cardCount];
  copyText(card.description, description, kCardTextLen);
  copyText(card.name, name, kCardTextLen);
  dd::DirectDraw* ddraw = nullptr;
  // A card whose DirectDraw object cannot be made still takes a slot, with its texts but no modes
  // or drivers, and the enumeration goes on.
  if (dd::directDrawCreate(guid, &ddraw) != DD_OK) {
    ++VidCtrl.cardCount;
    return true;
  }
  enumModes(*ddraw, card);
  enumDrivers(*ddraw, card);
  enumTextureFormats(*ddraw, card);
  readCaps(*ddraw, card, guid);
  ddraw->release();
  ++VidCtrl.cardCount;
  // Logged after the increment, so the first card appears as 1 here, while Vid_LogCards numbers
  // the same card 0.
  LOG_Printf("Found card %d", VidCtrl.cardCount);
  return true;
}

// ---- Scoring ----------------------------------------------------------------------------

bool paletted8(const DisplayDriver& d) {
  const uint32_t n = std::min(d.textureFormatCount, kMaxTextureFormats);
  return std::any_of(d.textureFormats, d.textureFormats + n, [](const dd::SurfaceDesc& f) {
    return (f.ddpfPixelFormat.dwFlags & dd::DDPF_PALETTEINDEXED8) != 0;
  });
}

// Capability bits the caller would like, one mask for each capability word they are compared with
// in scoreDriver.
struct Wanted {
  uint32_t card, palette, lighting, texture, filter, shading;
};

// Scores a driver by the share of wanted bits it has, from 0 to 100, plus fixed bonuses. With 3 of
// 4 wanted bits, a HAL with texture formats, an 8-bit palettised format and transparency gets 75 +
// 5000 + 1000 + 500 = 6575. Without the HAL bonus the most possible is 100 + 200 + 1000 + 500 =
// 1800, so a HAL that offers textures beats every other kind of driver.
float scoreDriver(const DisplayCard& card, DisplayDriver& d, const Wanted& w) {
  const D3DPRIMCAPS& tri = d.hardwareDesc.dpcTriCaps;
  const std::pair<uint32_t, uint32_t> pairs[] = {
      {w.card, card.hardwareCaps.dwCaps},
      {w.palette, card.hardwareCaps.dwPalCaps},
      {w.lighting, d.hardwareDesc.dlcLightingCaps.dwCaps},
      {w.texture, tri.dwTextureCaps},
      {w.filter, tri.dwTextureFilterCaps},
      {w.shading, tri.dwShadeCaps},
  };
  int total = 0, matched = 0;
  // Bits are pooled over all six words before dividing, so each wanted bit weighs the same
  // whichever word it belongs to.
  for (const auto& [want, have] : pairs) {
    total += std::popcount(want);
    matched += std::popcount(want & have);
  }
  // Mended: with nothing wanted the share is 0 rather than 0 / 0.
  float score = total ? static_cast<float>(matched) / static_cast<float>(total) * 100.0f : 0.0f;
  // The flag is set as a side effect of scoring, and Vid_LogCards prints HW or SW from it, so the
  // drivers have to be scored before they are logged.
  d.hardware = 0;
  if (std::strcmp(d.name, "Direct3D HAL") == 0) {
    d.hardware = 1;
    if (d.textureFormatCount > 0) score += 5000.0f;
  } else if (std::strcmp(d.name, "MMX HAL") == 0) {
    score += 200.0f;
  } else if (std::strcmp(d.name, "RGB Emulation") == 0) {
    score += 100.0f;
  }
  if (paletted8(d)) score += 1000.0f;
  if (tri.dwTextureCaps & D3DPTEXTURECAPS_TRANSPARENCY) score += 500.0f;
  return score;
}

// ---- Display set-up ---------------------------------------------------------------------

void colorFill(dd::Surface* surface) {
  dd::BltFx fx;
  fx.dwSize = dd::kBltFxSize;
  fx.dwFillColor = 0;
  // Null rectangles make the fill cover the whole surface. A failure is only logged, since an
  // uncleared surface does not stop the set-up.
  DDRVAL = surface->blt(nullptr, nullptr, nullptr, dd::DDBLT_COLORFILL | dd::DDBLT_WAIT, &fx);
  if (DDRVAL != DD_OK) LOG_Printf("Error in BLT_ClrScreen %d", static_cast<int>(DDRVAL & 0xFFFF));
}

// Queries the third surface interface into out and releases the first one.
void takeSurface3(dd::Surface* first, dd::Surface*& out) {
  if (first->querySurface3(&out) != DD_OK) {
    LOG_Printf("Failed to query a DirectDraw3Surface");
    // On failure the caller's reference moves into out instead of being released, so the surface
    // stays usable and is still released through the field.
    out = first;
    return;
  }
  // The query gave out a reference of its own, so the one from creation is no longer needed.
  first->release();
}

// Makes the DirectDraw object and its second interface. Both stay in the record as separate
// references, and Vid_Release gives back each one.
void createDirectDraw(const DisplayCard& card) {
  VidCtrl.lpDD = nullptr;
  const bool primary = card.guid.isNull();
  LOG_Printf(primary ? "Primary Display Used." : "GUID Created.");
  check(dd::directDrawCreate(primary ? nullptr : &card.guid, &VidCtrl.lpDDInitial),
        "Failed to create the DirectDraw object", __LINE__);
  LOG_Printf("DirectDraw Object Created");
  check(VidCtrl.lpDDInitial->queryDirectDraw2(&VidCtrl.lpDD), "Failed to query DirectDraw2", __LINE__);
  LOG_Printf("DirectDraw2 Object Created");
}

void setExclusiveMode(uint32_t width, uint32_t height, uint32_t depth) {
  // Exclusive full-screen access has to be held before createSurfaces, because DirectDraw refuses
  // a flipping primary surface without it.
  check(VidCtrl.lpDD->setCooperativeLevel(mainWindow,
                                          dd::DDSCL_EXCLUSIVE | dd::DDSCL_FULLSCREEN | dd::DDSCL_ALLOWREBOOT),
        "DirectDraw has not obtained Exclusive access to the screen", __LINE__);
  LOG_Printf("DirectDraw has obtained Exclusive access to the screen");
  check(VidCtrl.lpDD->setDisplayMode(width, height, depth, 0, 0), "Failed to set the display mode", __LINE__);
  LOG_Printf("DirectDraw created a display of %d by %d with %d bits of colour", width, height, depth);
}

void recordMode() {
  VidCtrl.scratchDesc = dd::SurfaceDesc{};
  VidCtrl.scratchDesc.dwSize = dd::kSurfaceDescSize;
  check(VidCtrl.primary->getSurfaceDesc(&VidCtrl.scratchDesc), "Failed to describe the primary surface",
        __LINE__);
  const dd::SurfaceDesc& d = VidCtrl.scratchDesc;
  const dd::PixelFormat& f = d.ddpfPixelFormat;
  VidCtrlRecord::Mode& m = VidCtrl.mode;
  // The zero is the bit depth, which is worked out from the colour masks below.
  m = VidCtrlRecord::Mode{d.dwWidth,    d.dwHeight,   0,        static_cast<uint32_t>(d.lPitch), f.dwRBitMask,
                          f.dwGBitMask, f.dwBBitMask, f.dwFlags};
  // Counts the unbroken run of set bits from bit 0 in the joined masks. A 5-6-5 display gives
  // 0xFFFF and so 16; a 5-5-5 display gives 0x7FFF and so 15, which Vid_RestoreSurfaces turns back
  // into 16.
  m.bitDepth = static_cast<uint32_t>(std::countr_one(f.dwRBitMask | f.dwGBitMask | f.dwBBitMask));
  LOG_Printf("Caps for the Primary Surface acquired");
}

void createSurfaces(uint32_t driver) {
  dd::SurfaceDesc desc;
  desc.dwSize = dd::kSurfaceDescSize;
  desc.dwFlags = dd::DDSD_CAPS | dd::DDSD_BACKBUFFERCOUNT;
  // A flipping complex surface with one back buffer creates both buffers in this one call; the
  // back buffer is then fetched from the chain rather than created. The 3D flag is needed for the
  // devices to draw into it.
  desc.ddsCaps.dwCaps =
      dd::DDSCAPS_PRIMARYSURFACE | dd::DDSCAPS_FLIP | dd::DDSCAPS_COMPLEX | dd::DDSCAPS_3DDEVICE;
  desc.dwBackBufferCount = 1;
  dd::Surface* first = nullptr;
  check(VidCtrl.lpDD->createSurface(&desc, &first), "Failed to create the primary surface", __LINE__);
  takeSurface3(first, VidCtrl.primary);
  LOG_Printf("Primary Surface Created");
  colorFill(VidCtrl.primary);
  // Must run before the Z buffer is described, since that takes its width and height from the
  // recorded mode.
  recordMode();
  uint32_t hertz = 0;
  const uint32_t r = VidCtrl.lpDD->getMonitorFrequency(&hertz);
  // Only an unsupported query falls back to 60; otherwise the rate is whatever the query left in
  // hertz, which starts at 0.
  VidCtrl.refreshRate = r == DDERR_UNSUPPORTED ? kDefaultRefresh : hertz;

  VidCtrl.backBufferCaps.dwCaps = dd::DDSCAPS_BACKBUFFER;
  check(VidCtrl.primary->getAttachedSurface(VidCtrl.backBufferCaps, &VidCtrl.backBuffer),
        "Failed to find the back buffer", __LINE__);
  LOG_Printf("Secondary Surface Created");
  colorFill(VidCtrl.backBuffer);

  dd::SurfaceDesc z;
  z.dwSize = dd::kSurfaceDescSize;
  z.dwFlags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT | dd::DDSD_ZBUFFERBITDEPTH;
  z.dwWidth = VidCtrl.mode.width;
  z.dwHeight = VidCtrl.mode.height;
  z.dwZBufferBitDepth = kZDepth;
  // Driver indices 0 and 1 stand for the ramp and RGB software devices in deviceClass, so their Z
  // buffer lies in system memory; higher indices place it in video memory.
  z.ddsCaps.dwCaps = dd::DDSCAPS_ZBUFFER | (driver <= 1 ? dd::DDSCAPS_SYSTEMMEMORY : dd::DDSCAPS_VIDEOMEMORY);
  check(VidCtrl.lpDD->createSurface(&z, &first), "Failed to create the Z buffer", __LINE__);
  LOG_Printf("Surface Z Buffer Created");
  takeSurface3(first, VidCtrl.zBuffer);
  // The Z buffer has to be attached before createDevices, because a Direct3D device takes up the
  // depth buffer attached to its target when it is made.
  check(VidCtrl.backBuffer->addAttachedSurface(VidCtrl.zBuffer), "Failed to attach the Z buffer", __LINE__);
  LOG_Printf("Z Buffer Created");
}

// Splits the execute buffer between vertices and instructions. A driver reporting at most 100
// vertices gets 3200 bytes for them and 4992 for instructions. Capping the count at kMaxVertices
// keeps the unsigned subtraction from wrapping, however large the reported figure is.
void sizeExecuteBuffers(const DisplayDriver& d) {
  const bool reported = (d.hardwareDesc.dwFlags & D3DDD_MAXVERTEXCOUNT) != 0;
  VidCtrl.maxVertexCount = reported ? std::min(d.hardwareDesc.dwMaxVertexCount, kMaxVertices) : kMaxVertices;
  VidCtrl.bufferSize = kExecuteBufferBytes;
  VidCtrl.vertexSize = VidCtrl.maxVertexCount * kTLVertexBytes;
  VidCtrl.instructionSize = VidCtrl.bufferSize - VidCtrl.vertexSize;
}

// The position in the table is the driver index, so the order of the entries matters. An index
// past the end gives null, which createDevices turns into a fatal stop.
const dd::Guid* deviceClass(uint32_t driver) {
  static const dd::Guid* const classes[] = {&d3d::IID_IDirect3DRampDevice, &d3d::IID_IDirect3DRGBDevice,
                                            &d3d::IID_IDirect3DHALDevice, &d3d::IID_IDirect3DMMXDevice};
  return driver < std::size(classes) ? classes[driver] : nullptr;
}

// Makes two devices on the same back buffer: lpD3DDev from the driver's own guid, which the
// texture code uses for its handles, and lpD3DDev2 from the device class through Direct3D2.
void createDevices(const DisplayDriver& d, uint32_t driver) {
  DDRVAL = d3d::queryDevice(VidCtrl.backBuffer, d.guid, &VidCtrl.lpD3DDev);
  if (DDRVAL != DD_OK) SYS_FatalError("Direct3D Device Create Failed Big Time");
  LOG_Printf("Direct3D Device Created");
  dd::Surface* surface = nullptr;
  // createDevice takes the first surface interface rather than the third one kept in the record,
  // so it is fetched here for the length of this call.
  if (VidCtrl.backBuffer->querySurface(&surface) != DD_OK) LOG_Printf("Failed to query a DirectDrawSurface");
  DDRVAL = d3d::queryDirect3D2(VidCtrl.lpDD, &VidCtrl.lpD3D2);
  if (DDRVAL != DD_OK) SYS_FatalError("Failed to create Direct3D2");
  LOG_Printf("Direct3D2 object created");
  // Mended: a driver index without a device class (4 or more) is the same fatal stop as a
  // failed creation, rather than a display without its DrawPrimitive device.
  const dd::Guid* cls = deviceClass(driver);
  DDRVAL = cls ? VidCtrl.lpD3D2->createDevice(*cls, surface, &VidCtrl.lpD3DDev2) : DDERR_INVALIDPARAMS;
  // Released before the result is tested, so the temporary reference is given back on success and
  // failure alike.
  releaseTemp(surface);
  if (DDRVAL != DD_OK) SYS_FatalError("Failed to create Direct3D Device2");
}

// Precomputes the display field for each of the 256 levels of red, green and blue. Entries are cut
// to 16 bits, so the tables suit display modes whose masks lie in the low 16 bits. The masks come
// from recordMode, which has to run first.
void buildColorTables() {
  const auto fill = [](uint16_t* table, uint32_t mask) {
    for (uint32_t i = 0; i < 256; ++i) table[i] = static_cast<uint16_t>(plat::raster::colourField(mask, i));
  };
  fill(VidCtrl.redTable, VidCtrl.mode.redMask);
  fill(VidCtrl.greenTable, VidCtrl.mode.greenMask);
  fill(VidCtrl.blueTable, VidCtrl.mode.blueMask);
}

// Turns the driver's triangle capabilities into plain 0 or 1 flags. A test with several bits
// succeeds when any one of them is present, so a single fog or specular shading mode is enough to
// set its flag.
void readCapabilities(const DisplayDriver& d) {
  const D3DPRIMCAPS& tri = d.hardwareDesc.dpcTriCaps;
  const auto has = [](uint32_t word, uint32_t bits) -> uint32_t { return (word & bits) != 0; };
  VidCtrl.mipMapping = has(tri.dwTextureFilterCaps, D3DPTFILTERCAPS_MIPNEAREST);
  VidCtrl.alphaBlending = has(tri.dwSrcBlendCaps, D3DPBLENDCAPS_SRCALPHA);
  VidCtrl.stippledBlending = has(tri.dwRasterCaps, D3DPRASTERCAPS_STIPPLE);
  VidCtrl.textureFiltering = has(tri.dwTextureFilterCaps, D3DPTFILTERCAPS_LINEAR);
  VidCtrl.fog =
      has(tri.dwShadeCaps, D3DPSHADECAPS_FOGFLAT | D3DPSHADECAPS_FOGGOURAUD | D3DPSHADECAPS_FOGPHONG);
  VidCtrl.specular = has(tri.dwShadeCaps, D3DPSHADECAPS_SPECULARFLATRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                                              D3DPSHADECAPS_SPECULARPHONGRGB);
  // When this is 0, the texture code looks for an alpha format for transparent textures instead of
  // setting a colour key.
  VidCtrl.sourceColorKey = has(tri.dwTextureCaps, D3DPTEXTURECAPS_TRANSPARENCY);
  VidCtrl.zBufferlessHsr = has(tri.dwRasterCaps, D3DPRASTERCAPS_ZBUFFERLESSHSR);
  // The two flags are opposites: a driver that removes hidden surfaces by itself is run without
  // depth buffering.
  VidCtrl.zBuffered = VidCtrl.zBufferlessHsr ? 0 : 1;
}

// The texture-format slot a format fills, or -1.
int slotOf(const dd::PixelFormat& f) {
  // The palette flags are tested before the RGB flag because a palettised format can carry both,
  // as the 8-bit texture descriptions do.
  if (f.dwFlags & dd::DDPF_PALETTEINDEXED4) return kTexSlot4Bit;
  if (f.dwFlags & dd::DDPF_PALETTEINDEXED8) return kTexSlot8Bit;
  if (!(f.dwFlags & dd::DDPF_RGB)) return -1;
  if (f.dwRGBBitCount == 16) return kTexSlot16Bit;
  if (f.dwRGBBitCount == 24) return kTexSlot24Bit;
  if (f.dwRGBBitCount == 32) return kTexSlot32Bit;
  return -1;
}

// Sorts the driver's formats into one slot per depth, the first format of a depth winning, and
// collects the alpha formats separately. A format with alpha can enter both lists. A driver with
// only 8-bit and 16-bit formats sets the second and third slot bits, logged as 06.
void pickTextureFormats(const DisplayDriver& d) {
  const uint32_t n = std::min(d.textureFormatCount, kMaxTextureFormats);
  for (uint32_t i = 0; i < n; ++i) {
    const dd::SurfaceDesc& f = d.textureFormats[i];
    const int slot = slotOf(f.ddpfPixelFormat);
    if (slot >= 0 && !(VidCtrl.textureFormatFlags & (1u << slot))) {
      VidCtrl.textureFormats[slot] = f;
      VidCtrl.textureFormatFlags |= 1u << slot;
    }
    if ((f.ddpfPixelFormat.dwFlags & dd::DDPF_ALPHAPIXELS) && VidCtrl.alphaFormatCount < kMaxAlphaFormats)
      VidCtrl.alphaFormats[VidCtrl.alphaFormatCount++] = f;
  }
  LOG_Printf("Texture Formats %02x", VidCtrl.textureFormatFlags);
}

void logCapabilities() {
  LOG_Printf("Mip Mapping %d", VidCtrl.mipMapping);
  LOG_Printf("Alpha Blending %d", VidCtrl.alphaBlending);
  LOG_Printf("Stippled Blending %d", VidCtrl.stippledBlending);
  LOG_Printf("Texture Filtering %d", VidCtrl.textureFiltering);
  LOG_Printf("Fogging %d", VidCtrl.fog);
  LOG_Printf("Specular %d", VidCtrl.specular);
  LOG_Printf("Source Color Key %d", VidCtrl.sourceColorKey);
  LOG_Printf("ZBuffer %d", VidCtrl.zBuffered);
  LOG_Printf("ZBufferLessHsr %d", VidCtrl.zBufferlessHsr);
}

// Releases a face; logs the count it leaves under the field's name.
template <typename T>
void releaseField(T*& field, const char* name) {
  if (!field) return;
  const uint32_t left = field->release();
  // The field is cleared even when references remain; the count left over is only logged, as a
  // sign that something else still holds the object.
  field = nullptr;
  if (left)
    LOG_Printf("Error releasing VidCtrl.%s (Ref %d)", name, left);
  else
    LOG_Printf("Released VidCtrl.%s", name);
}

// A missing surface counts as success, and so does any answer from isLost other than a lost
// surface, so only lost memory is restored.
uint32_t restoreIfLost(dd::Surface* surface) {
  if (!surface || surface->isLost() != DDERR_SURFACELOST) return DD_OK;
  return surface->restore();
}

}  // namespace

// Zeroes the whole record without releasing anything, so interfaces still held in it would leak;
// Vid_Release has to come first once a display exists. The assertion guards the rebuild in place,
// which runs no destructor.
void Vid_ClearRecord() {
  static_assert(std::is_trivially_destructible_v<VidCtrlRecord>);
  std::construct_at(&VidCtrl);  // value-initialised in place: every field zero
}

// Cards are added after those already counted, so a second call without clearing the record lists
// them again.
void Vid_EnumCards() { dd::directDrawEnumerate(cardFound); }

// Scores every driver of every card and answers the best pair. The comparison is strict, so the
// earlier driver wins a tie, and when nothing scores above 0 the answer is card 0, driver 0, even
// for an empty table.
uint32_t Vid_ScoreDrivers(DisplayCard* cards, uint32_t cardCount, uint32_t* outCard, uint32_t* outDriver,
                          uint32_t cardCaps, uint32_t paletteCaps, uint32_t lightingCaps,
                          uint32_t textureCaps, uint32_t filterCaps, uint32_t shadingCaps) {
  const Wanted wanted{cardCaps, paletteCaps, lightingCaps, textureCaps, filterCaps, shadingCaps};
  float best = 0.0f;
  uint32_t bestCard = 0, bestDriver = 0;
  // Counts are capped at the table sizes here and in the inner loop, so an oversized count cannot
  // lead past the arrays.
  for (uint32_t c = 0; c < std::min(cardCount, kMaxCards); ++c) {
    DisplayCard& card = cards[c];
    LOG_Printf("Card Supports %d Drivers", card.driverCount);
    for (uint32_t i = 0; i < std::min(card.driverCount, kMaxDrivers); ++i) {
      DisplayDriver& d = card.drivers[i];
      const float score = scoreDriver(card, d, wanted);
      LOG_Printf("Driver %d Scores %f Name {%s} Texture Modes %d", i, score, d.description,
                 d.textureFormatCount);
      if (score > best) {
        best = score;
        bestCard = c;
        bestDriver = i;
      }
    }
  }
  *outCard = bestCard;
  *outDriver = bestDriver;
  vidChosenDriver = bestDriver;
  return bestCard;
}

void Vid_LogCards() {
  for (uint32_t c = 0; c < std::min(VidCtrl.cardCount, kMaxCards); ++c) {
    const DisplayCard& card = VidCtrl.cards[c];
    LOG_Printf("Card %d Name {%s} Desc {%s}", c, card.name, card.description);
    for (uint32_t i = 0; i < std::min(card.driverCount, kMaxDrivers); ++i) {
      const DisplayDriver& d = card.drivers[i];
      LOG_Printf("\tDriver %d Type %s Name {%s} Desc {%s}", i, d.hardware ? "HW" : "SW", d.name,
                 d.description);
    }
    LOG_Printf("\tSupported video modes");
    for (uint32_t m = 0; m < std::min(card.modeCount, kMaxModes); ++m) {
      const dd::SurfaceDesc& mode = card.modes[m];
      // Only 16-bit modes are printed, but m stays the index in the card's table, so the printed
      // numbers can have gaps.
      if (mode.ddpfPixelFormat.dwRGBBitCount != 16) continue;
      LOG_Printf("\t\tMode %2d Res %4d by %3d at %2d bpp", m, mode.dwWidth, mode.dwHeight,
                 mode.ddpfPixelFormat.dwRGBBitCount);
    }
  }
  // The clamped copies are used only for indexing; the log line prints the chosen numbers as they
  // are stored.
  const uint32_t c = std::min(VidCtrl.chosenCard, kMaxCards - 1);
  const uint32_t d = std::min(VidCtrl.chosenDriver, kMaxDrivers - 1);
  LOG_Printf("\nRECOMMENDED CARD is card %d Name {%s} Driver %d Desc {%s}\n", VidCtrl.chosenCard,
             VidCtrl.cards[c].name, VidCtrl.chosenDriver, VidCtrl.cards[c].drivers[d].description);
}

// Brings up the display on the given card and driver, stopping fatally at any step it cannot do
// without. The record has to be cleared of earlier formats beforehand, since pickTextureFormats
// keeps slots that are already filled.
void Vid_Init(DisplayCard* cards, uint32_t card, uint32_t driver, uint32_t width, uint32_t height,
              uint32_t depth) {
  // Mended: indices outside the tables stop here instead of reading past them.
  if (card >= kMaxCards || driver >= kMaxDrivers) SYS_FatalError("Direct3D Device Create Failed Big Time");
  const DisplayCard& chosen = cards[card];
  const DisplayDriver& d = chosen.drivers[driver];
  LOG_Printf("Driver Requested %d Drivers available %d", driver, chosen.driverCount);
  createDirectDraw(chosen);
  setExclusiveMode(width, height, depth);
  createSurfaces(driver);
  check(d3d::queryDirect3D(VidCtrl.lpDD, &VidCtrl.lpD3D), "Failed to query Direct3D", __LINE__);
  sizeExecuteBuffers(d);
  createDevices(d, driver);
  buildColorTables();
  readCapabilities(d);
  pickTextureFormats(d);
  logCapabilities();
  // Tested after the capabilities are logged, so the log shows what the driver offered before the
  // stop.
  if (VidCtrl.textureFormatFlags == 0) SYS_FatalError("No compatible texture surfaces");
  // Set only once every step has succeeded; Vid_Release does nothing while it is 0.
  VidCtrl.initialised = 1;
  Con_AddCommand("Res", Res);
}

// Console command; argc counts the command name, so 1 means no arguments and 3 means a width and a
// height. Every path returns 1.
uint8_t Res(uint32_t argc, char** argv) {
  const VidCtrlRecord::Mode& current = VidCtrl.mode;
  if (argc == 1) {
    // The pitch is stored in bytes and shown in 16-bit pixels: 1280 bytes print as 640.
    CP_ConsolePrintf("Current mode is %d by %d (Pitch %d)", int(current.width), int(current.height),
                     int(current.pitch / 2));
    return 1;
  }
  if (argc != 3) {
    CP_ConsolePrintf("Res [X-Res] [Y-Res]");
    return 1;
  }
  // Text that is not a number reads as 0 and is then looked up like any other size.
  const long x = std::strtol(argv[1], nullptr, 10), y = std::strtol(argv[2], nullptr, 10);
  const DisplayCard& card = VidCtrl.cards[std::min(VidCtrl.chosenCard, kMaxCards - 1)];
  const uint32_t modes = std::min(card.modeCount, kMaxModes);
  bool listed = false;
  // The search compares width and height only, so a mode of any colour depth counts as a match,
  // and it ends at the first one.
  for (uint32_t m = 0; m < modes && !listed; ++m)
    listed = long{card.modes[m].dwWidth} == x && long{card.modes[m].dwHeight} == y;
  if (!listed) {
    CP_ConsolePrintf("Requested resolution unsupported. Try one of these");
    for (uint32_t m = 0; m < modes; ++m)
      CP_ConsolePrintf("Mode %d is %d by %d", int(m), int(card.modes[m].dwWidth), int(card.modes[m].dwHeight));
  } else if (long{current.width} == x && long{current.height} == y) {
    CP_ConsolePrintf("Current Mode is %d by %d", int(current.width), int(current.height));
  }
  return 1;
}

void Vid_Release() {
  if (!VidCtrl.initialised) {
    LOG_Printf("Nothing works yet");
    return;
  }
  LOG_Printf("Releasing Direct 3d");
  // The viewports go first, while the devices and Direct3D objects they were made with still
  // exist; devices then go before the Direct3D interfaces, and those before DirectDraw.
  D3D_ReleaseViewports(VidCtrl.viewport1, VidCtrl.viewport2);
  releaseField(VidCtrl.lpD3DDev2, "lpD3DDev2");
  releaseField(VidCtrl.lpD3D2, "lpD3D2");
  releaseField(VidCtrl.lpD3DDev, "lpD3DDev");
  releaseField(VidCtrl.lpD3D, "lpD3D");
  if (VidCtrl.lpDD) {
    // The surfaces are released while the DirectDraw object that made them is still held.
    releaseTemp(VidCtrl.zBuffer);
    releaseTemp(VidCtrl.primary);
    // Mended: the back buffer taken from the chain is given back too, so no surface outlives
    // the display.
    releaseTemp(VidCtrl.backBuffer);
    // The desktop mode is put back while exclusive access is still held, and only then is that
    // access given up. A failure in either step is logged and the release carries on.
    DDRVAL = VidCtrl.lpDD->restoreDisplayMode();
    if (DDRVAL != DD_OK)
      LOG_Printf("DirectDraw has not restored the original display mode %d %x", int(DDRVAL & 0xFFFF), DDRVAL);
    DDRVAL = VidCtrl.lpDD->setCooperativeLevel(mainWindow, dd::DDSCL_NORMAL);
    if (DDRVAL != DD_OK)
      LOG_Printf("DirectDraw Failed to relinquish exclusive access to the screen %d %x", int(DDRVAL & 0xFFFF),
                 DDRVAL);
    releaseField(VidCtrl.lpDD, "lpDD");
  }
  releaseField(VidCtrl.lpDDInitial, "lpDDInitial");
}

// Takes the screen back after a loss. The access level and display mode come first, because
// DirectDraw restores a surface only in the mode it was created for. The memory returns with
// undefined contents, so pictures have to be drawn again and video textures rebuilt separately.
bool Vid_RestoreSurfaces() {
  if (!VidCtrl.lpDD) return false;
  DDRVAL = VidCtrl.lpDD->setCooperativeLevel(
      mainWindow, dd::DDSCL_EXCLUSIVE | dd::DDSCL_FULLSCREEN | dd::DDSCL_ALLOWREBOOT);
  if (DDRVAL != DD_OK) {
    LOG_Printf("DirectDraw has not obtained Exclusive access to the screen");
    return false;
  }
  // recordMode counts mask bits and so stores 15 for a 5-5-5 display, but DirectDraw is asked for
  // that mode as 16 bits.
  const uint32_t depth = VidCtrl.mode.bitDepth == 15 ? 16 : VidCtrl.mode.bitDepth;
  DDRVAL = VidCtrl.lpDD->setDisplayMode(VidCtrl.mode.width, VidCtrl.mode.height, depth, 0, 0);
  // Restoring the primary surface brings back the back buffer created along with it. The Z buffer
  // was created on its own and needs its own call.
  if ((DDRVAL = restoreIfLost(VidCtrl.primary)) != DD_OK) return false;
  if ((DDRVAL = restoreIfLost(VidCtrl.zBuffer)) != DD_OK) return false;
  return true;
}
