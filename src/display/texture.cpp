#include "display/texture.h"

#include <algorithm>
#include <bit>
#include <climits>

#include "core/errors.h"
#include "core/shell.h"
#include "display/vidctrl.h"

namespace dd = plat::video;

namespace {

constexpr uint8_t kSlotDepth[kTexSlots] = {4, 8, 16, 24, 32};
constexpr uint32_t kDescribed = dd::DDSD_CAPS | dd::DDSD_HEIGHT | dd::DDSD_WIDTH;

// Stores a checked call's result in DDRVAL and answers it.
uint32_t checked(uint32_t result) {
  DDRVAL = result;
  return result;
}

int slotForDepth(uint8_t depth) {
  for (int s = 0; s < kTexSlots; ++s)
    if (kSlotDepth[s] == depth) return s;
  SYS_FatalError("Illegal Texture Bit Depth");
}

// Among the alpha formats of 16 bits or more, the one with the fewest alpha bits (the first on
// ties); the first alpha format when none has 16 bits.
const dd::SurfaceDesc& fewestAlphaBits() {
  const uint32_t count = std::min(VidCtrl.alphaFormatCount, kMaxAlphaFormats);
  uint32_t best = 0, bestAlpha = UINT32_MAX;
  for (uint32_t i = 0; i < count; ++i) {
    const dd::PixelFormat& f = VidCtrl.alphaFormats[i].ddpfPixelFormat;
    const uint32_t mask = f.dwRGBAlphaBitMask;
    const uint32_t alpha = mask ? mask >> std::countr_zero(mask) : 0;
    if (f.dwRGBBitCount >= 16 && alpha < bestAlpha) {
      best = i;
      bestAlpha = alpha;
    }
  }
  return VidCtrl.alphaFormats[best];
}

// The format for the texture: its own depth's slot or the first filled deeper one; on a device
// without colour keys a transparent texture takes an alpha format instead, when there is one.
void chooseFormat(TextureSurface& t) {
  if (!VidCtrl.sourceColorKey && t.transparent) {
    LOG_Printf("ColorKey not supported. Using Alpha Channel to simulate it");
    if (VidCtrl.alphaFormatCount > 0) {
      t.systemDesc = fewestAlphaBits();
      t.bitDepth = static_cast<uint8_t>(t.systemDesc.ddpfPixelFormat.dwRGBBitCount);
      t.alphaEmulation = 1;
      return;
    }
    LOG_Printf("No Alpha Channel textures found (Black Halo Mode Enabled)");
  }
  for (int s = slotForDepth(t.bitDepth); s < kTexSlots; ++s) {
    if (!(VidCtrl.textureFormatFlags & (1u << s))) continue;
    t.systemDesc = VidCtrl.textureFormats[s];
    t.bitDepth = kSlotDepth[s];
    return;
  }
  // No slot at or above the depth asked for: only palettised formats are offered.
  SYS_FatalError("Illegal Texture Bit Depth");
}

// The description of a texture surface with the given memory caps, and its mip levels.
void describe(dd::SurfaceDesc& d, const TextureSurface& t, uint32_t caps) {
  const bool mips = t.mipCount != 0;
  d.dwSize = dd::kSurfaceDescSize;
  d.dwFlags = kDescribed | dd::DDSD_PIXELFORMAT | (mips ? dd::DDSD_MIPMAPCOUNT : 0);
  d.ddsCaps.dwCaps = dd::DDSCAPS_TEXTURE | caps | (mips ? dd::DDSCAPS_MIPMAP | dd::DDSCAPS_COMPLEX : 0);
  d.dwWidth = t.width;
  d.dwHeight = t.height;
  d.dwMipMapCount = static_cast<uint32_t>(t.mipCount);
  d.lPitch = 0;
  d.lpSurface = nullptr;
}

// Locks the system surface into its description, converts the texels into it and unlocks.
uint32_t fillSystemSurface(TextureSurface& t) {
  if (!t.texels || !t.palette) return checked(DDERR_INVALIDPARAMS);
  if (const uint32_t r = checked(t.systemSurface->lock(nullptr, &t.systemDesc, dd::DDLOCK_WAIT)); r != DD_OK)
    return r;
  Tex_ConvertTexels(&t.systemDesc, t.texels, t.palette, t.systemDesc.lpSurface);
  return checked(t.systemSurface->unlock());
}

bool colourKeyed(const TextureSurface& t) { return t.transparent && VidCtrl.sourceColorKey; }

uint32_t setKey(dd::Surface* s, const TextureSurface& t) {
  return checked(s->setColorKey(dd::DDCKEY_SRCBLT, &t.colorKey));
}

// The video surface from the video description, with its palette (8-bit formats; made anew
// unless restoring) and its key.
uint32_t makeVideoSurface(TextureSurface& t, bool newPalette, TexRestoreStep& step) {
  dd::SurfaceDesc desc = t.videoDesc;
  step = TexRestoreStep::CreateSurface;
  if (const uint32_t r = Tex_CreateSurface3(t.directDraw, &desc, &t.videoSurface); r != DD_OK) return r;
  step = TexRestoreStep::Palette;
  if (t.bitDepth == 8 && newPalette) {
    const uint32_t caps = dd::DDPCAPS_8BIT | dd::DDPCAPS_ALLOW256;
    if (const uint32_t r = checked(t.directDraw->createPalette(caps, t.palette, &t.ddPalette)); r != DD_OK)
      return r;
  }
  if (t.bitDepth == 8)
    if (const uint32_t r = checked(t.videoSurface->setPalette(t.ddPalette)); r != DD_OK) return r;
  if (colourKeyed(t)) {
    t.videoSurface->setColorKey(dd::DDCKEY_SRCBLT, &t.colorKey);
    LOG_Printf("Colour Key Called");
  }
  step = TexRestoreStep::QueryTexture;
  return checked(plat::device3d::queryTexture(t.videoSurface, &t.videoTexture));
}

// Loads the video texture from the system texture and takes its handle on lpD3DDev.
uint32_t loadVideoTexture(TextureSurface& t, TexRestoreStep& step) {
  step = TexRestoreStep::Load;
  if (const uint32_t r = checked(t.videoTexture->load(t.systemTexture)); r != DD_OK) return r;
  step = TexRestoreStep::Handle;
  return checked(t.videoTexture->getHandle(VidCtrl.lpD3DDev, &t.textureHandle));
}

void logSurface(const char* title, const TextureSurface& t) {
  LOG_Printf("%s", title);
  LOG_Printf("** Width   %d  **", static_cast<int>(t.width));
  LOG_Printf("** Height  %d  **", static_cast<int>(t.height));
  LOG_Printf("** BPP     %d  **", static_cast<int>(t.bitDepth));
  LOG_Printf("** MipMap  %d  **", static_cast<int>(t.mipCount));
  LOG_Printf("** Transparent  %s  *\t*\n", t.transparent ? "Yes" : "No");
}

void startRecord(TextureSurface& t) {
  t.systemDesc = dd::SurfaceDesc{};
  t.videoDesc = dd::SurfaceDesc{};
  t.alphaEmulation = 0;
}

template <typename T>
uint32_t releaseField(T*& field) {
  if (!field) return 0;
  const uint32_t left = field->release();
  if (left == 0) field = nullptr;
  return left;
}

// The colour of a non-zero index in a format deeper than 8 bits.
uint32_t fieldValue(uint8_t value, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = 31 - std::countl_zero(mask) - 7;
  return (shift >= 0 ? uint32_t(value) << shift : uint32_t(value) >> -shift) & mask;
}

uint32_t texelColour(const dd::PixelFormat& f, const dd::PaletteEntry& e) {
  const uint32_t v = fieldValue(e.peRed, f.dwRBitMask) | fieldValue(e.peGreen, f.dwGBitMask) |
                     fieldValue(e.peBlue, f.dwBBitMask);
  if (v != 0) return v;
  // A black colour at a non-zero index takes the lowest blue step the blue field keeps of a
  // byte, so it differs from the key; a field narrower than 8 bits keeps none, giving 0.
  return fieldValue(1, f.dwBBitMask);
}

}  // namespace

void Tex_BuildMipLevel(const dd::SurfaceDesc* dest, const uint8_t* texels, uint32_t sourceRows,
                       const dd::PaletteEntry* palette, uint32_t shift, void* destMemory) {
  constexpr uint32_t kPageWidth = 256;
  const dd::PixelFormat& f = dest->ddpfPixelFormat;
  const uint32_t bytes = f.dwRGBBitCount / 8;
  if (bytes == 0 || bytes > 4 || shift > 8 || (uint64_t{dest->dwWidth} << shift) > kPageWidth ||
      (uint64_t{dest->dwHeight} << shift) > sourceRows)
    return;
  const uint32_t side = 1u << shift, count = side * side;
  auto* row = static_cast<uint8_t*>(destMemory);
  for (uint32_t y = 0; y < dest->dwHeight; ++y, row += dest->lPitch)
    for (uint32_t x = 0; x < dest->dwWidth; ++x) {
      uint32_t sum[3] = {0, 0, 0};
      for (uint32_t j = 0; j < side; ++j)
        for (uint32_t i = 0; i < side; ++i) {
          const dd::PaletteEntry& e = palette[texels[((y << shift) + j) * kPageWidth + (x << shift) + i]];
          sum[0] += e.peRed, sum[1] += e.peGreen, sum[2] += e.peBlue;
        }
      const uint8_t r = uint8_t(sum[0] / count), g = uint8_t(sum[1] / count), b = uint8_t(sum[2] / count);
      uint32_t v = 0;
      if (bytes == 1) {
        int32_t best = INT32_MAX;
        for (uint32_t k = 0; k < 256; ++k) {
          const int32_t dr = palette[k].peRed - r, dg = palette[k].peGreen - g, db = palette[k].peBlue - b;
          const int32_t d = dr * dr + dg * dg + db * db;
          if (d < best) best = d, v = k;
        }
      } else {
        v = fieldValue(r, f.dwRBitMask) | fieldValue(g, f.dwGBitMask) | fieldValue(b, f.dwBBitMask);
      }
      for (uint32_t k = 0; k < bytes; ++k) row[x * bytes + k] = static_cast<uint8_t>(v >> (8 * k));
    }
}

uint32_t Tex_CreateSurface3(dd::DirectDraw* directDraw, dd::SurfaceDesc* desc, dd::Surface** out) {
  dd::Surface* first = nullptr;
  if (!directDraw) return checked(DDERR_INVALIDOBJECT);
  if (const uint32_t r = checked(directDraw->createSurface(desc, &first)); r != DD_OK) return r;
  const uint32_t r = first->querySurface3(out);
  // Mended: a failed query ends the creation rather than leaving a null surface to be used.
  if (r != DD_OK) LOG_Printf("Failed to query a DirectDraw3Surface");
  first->release();
  return checked(r);
}

uint32_t Tex_CreateTexture(TextureSurface* t, int load) {
  startRecord(*t);
  if (!VidCtrl.mipMapping && t->mipCount) t->mipCount = 0;
  chooseFormat(*t);
  describe(t->systemDesc, *t, dd::DDSCAPS_SYSTEMMEMORY);
  t->videoDesc = t->systemDesc;
  describe(t->videoDesc, *t, dd::DDSCAPS_ALLOCONLOAD);
  if (t->bitDepth == 8) t->videoDesc.ddpfPixelFormat.dwFlags = dd::DDPF_PALETTEINDEXED8 | dd::DDPF_RGB;
  TexRestoreStep step = TexRestoreStep::None;
  uint32_t r = Tex_CreateSurface3(t->directDraw, &t->systemDesc, &t->systemSurface);
  if (r == DD_OK && colourKeyed(*t)) r = setKey(t->systemSurface, *t);
  if (r == DD_OK && t->mipCount == 0) r = fillSystemSurface(*t);
  if (r == DD_OK) r = checked(plat::device3d::queryTexture(t->systemSurface, &t->systemTexture));
  if (r == DD_OK) r = makeVideoSurface(*t, true, step);
  if (r == DD_OK && load) r = loadVideoTexture(*t, step);
  if (r != DD_OK) return r;
  logSurface("** Texture Surface Created ******************************", *t);
  return DD_OK;
}

uint32_t Tex_CreateBlitSurface(TextureSurface* t) {
  startRecord(*t);
  dd::SurfaceDesc& d = t->systemDesc;
  d.dwSize = dd::kSurfaceDescSize;
  d.dwFlags = kDescribed;
  d.ddsCaps.dwCaps = dd::DDSCAPS_SYSTEMMEMORY | dd::DDSCAPS_OFFSCREENPLAIN;
  d.dwWidth = t->width;
  d.dwHeight = t->height;
  uint32_t r = Tex_CreateSurface3(t->directDraw, &d, &t->systemSurface);
  if (r == DD_OK && t->transparent) r = setKey(t->systemSurface, *t);
  t->videoSurface = nullptr;
  if (r == DD_OK) r = fillSystemSurface(*t);
  if (r != DD_OK) return r;
  // A plain surface need not have a texture face; the field then stays empty.
  plat::device3d::queryTexture(t->systemSurface, &t->systemTexture);
  logSurface("** Blitting Surface Created **", *t);
  return DD_OK;
}

// Mended: a field that was never made is skipped instead of being released through null.
uint32_t Tex_Release(TextureSurface* t) {
  releaseField(t->systemSurface);
  releaseField(t->videoSurface);
  releaseField(t->videoTexture);
  releaseField(t->systemTexture);
  return releaseField(t->ddPalette);
}

void Tex_ConvertTexels(const dd::SurfaceDesc* dest, const uint8_t* texels, const dd::PaletteEntry* palette,
                       void* destMemory) {
  const dd::PixelFormat& f = dest->ddpfPixelFormat;
  const uint32_t bytes = f.dwRGBBitCount / 8;
  // Kept: a format of fewer than 8 bits a texel is left unwritten.
  if (bytes == 0 || bytes > 4) return;
  auto* row = static_cast<uint8_t*>(destMemory);
  for (uint32_t y = 0; y < dest->dwHeight; ++y, row += dest->lPitch) {
    for (uint32_t x = 0; x < dest->dwWidth; ++x) {
      const uint8_t i = *texels++;
      uint32_t v = bytes == 1 ? i : i == 0 ? 0 : texelColour(f, palette[i]);
      // Kept: only 16-bit formats get the alpha bits; deeper ones are stored without them.
      if (bytes == 2 && f.dwRGBAlphaBitMask && i != 0) v |= f.dwRGBAlphaBitMask;
      for (uint32_t b = 0; b < bytes; ++b) row[x * bytes + b] = static_cast<uint8_t>(v >> (8 * b));
    }
  }
}

uint32_t Tex_RestoreTexture(TextureSurface* t, TexRestoreStep* failed) {
  releaseField(t->videoTexture);
  releaseField(t->videoSurface);
  t->videoTexture = nullptr;
  t->videoSurface = nullptr;
  TexRestoreStep step = TexRestoreStep::None;
  uint32_t r = makeVideoSurface(*t, false, step);
  if (r == DD_OK) r = loadVideoTexture(*t, step);
  if (failed) *failed = r == DD_OK ? TexRestoreStep::None : step;
  return r;
}
