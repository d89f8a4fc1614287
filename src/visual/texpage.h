// Texture pages of the visual module: up to 32 pages, each read from a ".TEX" file (a palette
// and a chain of square mip levels) and made into one Direct3D texture. The list-file loader
// (vbl.h) names the pages, sets their wanted size and mip count and loads them; triangles use
// a page through the texture handle of their material; the 2D layer and the effects name
// pages by number.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/bytes.h"
#include "display/texture.h"
#include "platform/video.h"

constexpr int kMaxTexturePages = 32;
constexpr int kPageNameSize = 104;  // 103 characters and the terminator

// ".TEX" layout: magic, palette of 256 red, green, blue triples, then the levels largest first,
// each "Img", its level byte L (side 256 >> L) and the texels row by row; levels 0 to 2 are
// run-length coded row by row, smaller ones raw.
constexpr char kTexMagic[4] = {'T', 'x', 'P', 0};
constexpr size_t kTexPaletteOffset = 4;
constexpr size_t kTexPaletteEntries = 256;
constexpr size_t kTexPaletteBytes = kTexPaletteEntries * 3;
constexpr size_t kTexLevelsOffset = kTexPaletteOffset + kTexPaletteBytes;
constexpr char kTexLevelTag[3] = {'I', 'm', 'g'};
constexpr uint8_t kTexMaxLevel = 8;
constexpr uint8_t kTexFirstRawLevel = 3;
constexpr uint32_t kTexTopSide = 256;
constexpr uint8_t kTexTopSizeCode = 16;  // log2 of the texel count of a 256 x 256 level
constexpr uint8_t kTexMaxMips = 9;       // 256 x 256 down to 1 x 1
// Run-length control byte: bit 7 set repeats the next byte (c AND 0x7F) + 1 times, clear copies
// c + 1 literal bytes.
constexpr uint8_t kTexRunFlag = 0x80;
constexpr uint32_t kTexMaxRun = 128;
// A whole chain from 256 x 256 down to 1 x 1.
constexpr uint32_t kTexChainTexels = 87381;

// Results of LoadTexture and levRead.
constexpr uint32_t TEX_OK = 0;
constexpr uint32_t TEX_LEVEL_EOF = 15;           // the file ends where a level header was expected
constexpr uint32_t TEX_LEVEL_BAD = 16;           // not "Img" and a level of at most 8
constexpr uint32_t TEX_OPEN_FAILED = 0x1040000;  // cannot open or read the magic
constexpr uint32_t TEX_BAD_DATA = 0x1040001;     // bad magic, a level cut short or overrunning

struct TexturePage {
  plat::video::Surface* systemSurface;
  plat::video::Surface* videoSurface;
  plat::device3d::Texture* videoTexture;
  plat::device3d::Texture* systemTexture;
  uint32_t textureHandle;
  uint8_t priority;  // raised when the page is shrunk to fit
  uint8_t mipCount;  // levels wanted, 1 to 9
  uint8_t sizeCode;  // log2 of the top level's texel count; the side is 1 << (sizeCode / 2)
  uint8_t unused;
  char name[kPageNameSize];  // upper case; cut to its base name once loaded
};

extern TexturePage texturePages[kMaxTexturePages];
// The texture surface of each page, which owns the page's surfaces, textures and palette (the
// page holds copies) and keeps what a restore after a surface loss needs.
extern TextureSurface texPageSurfaces[kMaxTexturePages];
extern uint8_t visPageCount;

// The side of a page at a size code.
constexpr uint32_t texSideOf(uint8_t sizeCode) { return 1u << (sizeCode / 2); }

// Reads one level (header and texels) into dest, which holds capacity bytes; its level byte
// must be `expected`, the level's place in the chain.
uint32_t levRead(ByteReader& file, uint8_t* dest, size_t capacity, uint8_t expected);
// Reads the magic and the palette (red, green, blue, 0 per entry): TEX_OK, TEX_OPEN_FAILED
// when the magic cannot be read, TEX_BAD_DATA when it is wrong or the palette is cut short.
uint32_t texReadHeader(ByteReader& file, plat::video::PaletteEntry palette[kTexPaletteEntries]);
// Reads the levels of a page of the given size code and mip count: the levels down to the
// wanted side into the start of texels (kTexChainTexels bytes), each over the last, then the
// further mip levels behind it (none past level 8). The result of the first failing level.
uint32_t texReadLevels(ByteReader& file, uint8_t sizeCode, uint8_t mipCount, uint8_t* texels);
// The file of a page name: its extension (from the last '.') replaced by ".TEX", or ".TEX"
// appended when it has none.
std::string texFileName(const char* pageName);
// Loads page `index` from its file ("NAME.TEX" for the page name NAME or NAME.EXT) into a
// texture of the page's side in the module's texture format. A page whose levels do not all
// read makes no texture and gives the failing level's result.
uint32_t LoadTexture(uint8_t index);
// Releases every page's textures, surfaces and palette, last page first; page count 0.
void texReleasePages();
// After a surface loss: makes every lost page's video texture again, last page first. The
// last failing result, or 0.
uint32_t visRestoreSurfaces();
