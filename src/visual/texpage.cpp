#include "visual/texpage.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "display/vidctrl.h"
#include "platform/device3d.h"
#include "visual/visual.h"

TexturePage texturePages[kMaxTexturePages];
TextureSurface texPageSurfaces[kMaxTexturePages];
uint8_t visPageCount = 0;

namespace {

// The module's one texel buffer, reused for every page.
uint8_t texelBuffer[kTexChainTexels];

// One run-length coded level of side x side texels; a row that ends early or overruns its
// width is bad data.
uint32_t readRunLength(ByteReader& file, uint8_t* dest, uint32_t side) {
  for (uint32_t row = 0; row < side; ++row) {
    uint8_t* out = dest + size_t(row) * side;
    uint32_t x = 0;
    while (x < side) {
      uint8_t c = 0;
      if (!file.read_u8(c)) return TEX_BAD_DATA;
      const uint32_t n = (c & 0x7Fu) + 1;
      if (x + n > side) return TEX_BAD_DATA;
      if (c & kTexRunFlag) {
        uint8_t value = 0;
        if (!file.read_u8(value)) return TEX_BAD_DATA;
        std::memset(out + x, value, n);
      } else if (!file.read_bytes(out + x, n)) {
        return TEX_BAD_DATA;
      }
      x += n;
    }
  }
  return TEX_OK;
}

// Cuts the name at its last '.', if it has one.
void cutExtension(char* name) {
  if (char* dot = std::strrchr(name, '.')) *dot = 0;
}

// The page's copies of its texture surface's interfaces and handle.
void copyInto(TexturePage& page, const TextureSurface& t) {
  page.systemSurface = t.systemSurface;
  page.videoSurface = t.videoSurface;
  page.videoTexture = t.videoTexture;
  page.systemTexture = t.systemTexture;
  page.textureHandle = t.textureHandle;
}

// The page's texture from the texels at the start of the buffer: palettised with index 0 as
// its colour key, 8 or 16 bits deep by the module's format, no mip levels.
void createTexture(uint8_t index, uint32_t side, const plat::video::PaletteEntry* palette) {
  TextureSurface& t = texPageSurfaces[index];
  Tex_Release(&t);
  t = TextureSurface{};
  t.directDraw = VidCtrl.lpDD;
  t.texels = texelBuffer;
  t.width = t.height = side;
  t.bitDepth = visTextureFormat == VIS_TEXFMT_16BIT ? 16 : 8;
  t.palette = palette;
  t.transparent = 1;
  Tex_CreateTexture(&t, 1);  // Kept: the result is not examined; a page that fails has no texture
  t.palette = nullptr;       // the palette lived for the creation only
  copyInto(texturePages[index], t);
}

}  // namespace

uint32_t levRead(ByteReader& file, uint8_t* dest, size_t capacity, uint8_t expected) {
  for (char tag : kTexLevelTag) {
    uint8_t c = 0;
    if (!file.read_u8(c)) return TEX_LEVEL_EOF;
    if (c != static_cast<uint8_t>(tag)) return TEX_LEVEL_BAD;
  }
  uint8_t level = 0;
  if (!file.read_u8(level)) return TEX_LEVEL_EOF;
  // Mended: the level byte must be the level's place in the chain, so a page whose levels are
  // out of order is refused rather than read at the wrong size.
  if (level > kTexMaxLevel || level != expected) return TEX_LEVEL_BAD;
  const uint32_t side = kTexTopSide >> level;
  // Mended: a level larger than the room left in the page buffer is bad data, not an overrun.
  if (size_t(side) * side > capacity) return TEX_BAD_DATA;
  if (level < kTexFirstRawLevel) return readRunLength(file, dest, side);
  return file.read_bytes(dest, size_t(side) * side) ? TEX_OK : TEX_BAD_DATA;
}

uint32_t texReadHeader(ByteReader& file, plat::video::PaletteEntry palette[kTexPaletteEntries]) {
  uint8_t magic[sizeof kTexMagic];
  if (!file.read_bytes(magic, sizeof magic)) return TEX_OPEN_FAILED;
  if (std::memcmp(magic, kTexMagic, sizeof magic) != 0) return TEX_BAD_DATA;
  for (size_t i = 0; i < kTexPaletteEntries; ++i) {
    plat::video::PaletteEntry& e = palette[i];
    // Mended: a palette cut short is bad data rather than a page of undefined colours.
    if (!file.read_u8(e.peRed) || !file.read_u8(e.peGreen) || !file.read_u8(e.peBlue)) return TEX_BAD_DATA;
    e.peFlags = 0;
  }
  return TEX_OK;
}

uint32_t texReadLevels(ByteReader& file, uint8_t sizeCode, uint8_t mipCount, uint8_t* texels) {
  if (sizeCode > kTexTopSizeCode) return TEX_BAD_DATA;
  const int skip = kTexMaxLevel - sizeCode / 2;
  // Mended: every level is checked and the first bad one stops the page; the further mip
  // levels go no smaller than the chain's last, 1 x 1.
  for (int i = 0; i <= skip; ++i)
    if (const uint32_t r = levRead(file, texels, kTexChainTexels, static_cast<uint8_t>(i)); r != TEX_OK) return r;
  size_t offset = 0, size = size_t(texSideOf(sizeCode)) * texSideOf(sizeCode);
  for (int level = 1; level < mipCount && skip + level <= kTexMaxLevel; ++level) {
    offset += size;
    size /= 4;
    const auto expected = static_cast<uint8_t>(skip + level);
    const uint32_t r = levRead(file, texels + offset, kTexChainTexels - offset, expected);
    if (r != TEX_OK) return r;
  }
  return TEX_OK;
}

std::string texFileName(const char* pageName) {
  const std::string name(pageName);
  return name.substr(0, name.rfind('.')) + ".TEX";
}

uint32_t LoadTexture(uint8_t index) {
  TexturePage& page = texturePages[index];
  const std::string fileName = texFileName(page.name);
  std::vector<uint8_t> bytes;
  if (!visReadFile(fileName.c_str(), bytes)) return TEX_OPEN_FAILED;
  ByteReader file(bytes.data(), bytes.size());
  plat::video::PaletteEntry palette[kTexPaletteEntries];
  const uint32_t header = texReadHeader(file, palette);
  cutExtension(page.name);
  if (header != TEX_OK) return header;
  const uint32_t result = texReadLevels(file, page.sizeCode, page.mipCount, texelBuffer);
  // Mended: a page whose levels do not all read makes no texture from what the buffer held.
  if (result == TEX_OK) createTexture(index, texSideOf(page.sizeCode), palette);
  return result;
}

void texReleasePages() {
  while (visPageCount > 0) {
    const uint8_t i = --visPageCount;
    Tex_Release(&texPageSurfaces[i]);
    texPageSurfaces[i] = TextureSurface{};
    texturePages[i] = TexturePage{};
  }
}

uint32_t visRestoreSurfaces() {
  uint32_t last = 0;
  for (int i = visPageCount - 1; i >= 0; --i) {
    TextureSurface& t = texPageSurfaces[i];
    // A page whose video surface could not be made again is tried again at the next loss.
    if (!t.systemTexture || (t.videoSurface && t.videoSurface->isLost() != DDERR_SURFACELOST)) continue;
    if (t.videoSurface) t.videoSurface->restore();  // its result is not examined
    const uint32_t oldHandle = t.textureHandle;
    const uint32_t r = Tex_RestoreTexture(&t, nullptr);
    copyInto(texturePages[i], t);
    if (r != DD_OK) {
      last = r;
      continue;
    }
    // Mended: materials follow the page to its new handle, so restored pages stay drawn.
    visRetargetTexture(oldHandle, t.textureHandle);
  }
  return last;
}
