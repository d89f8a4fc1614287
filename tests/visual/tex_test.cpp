// The ".TEX" page reader: level headers, run-length rows, the level chain of a shrunk page,
// and the page names LoadTexture reads from and leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "visual/texpage.h"
#include "visual_fixture.h"

namespace {

// Byte by byte: an insert into a fresh buffer trips a false overflow warning of the optimiser.
void append(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) out.push_back(b);
}
void appendRun(std::vector<uint8_t>& out, size_t n, uint8_t value) {
  for (size_t i = 0; i < n; ++i) out.push_back(value);
}

std::vector<uint8_t> levelHeader(uint8_t level) { return {'I', 'm', 'g', level}; }

// A run-length level of the given side: every row one run of 128 or a literal row.
std::vector<uint8_t> codedLevel(uint8_t level, uint8_t value) {
  std::vector<uint8_t> out = levelHeader(level);
  const uint32_t side = kTexTopSide >> level;
  for (uint32_t row = 0; row < side; ++row)
    for (uint32_t x = 0; x < side; x += 128) {
      const uint32_t n = side - x < 128 ? side - x : 128;
      out.push_back(uint8_t(0x80 | (n - 1)));
      out.push_back(value);
    }
  return out;
}

std::vector<uint8_t> rawLevel(uint8_t level, uint8_t value) {
  std::vector<uint8_t> out = levelHeader(level);
  const uint32_t side = kTexTopSide >> level;
  appendRun(out, size_t(side) * side, value);
  return out;
}

struct LevelCase {
  const char* what;
  std::vector<uint8_t> bytes;
  uint8_t expected;  // the level's place in the chain
  uint32_t result;
};

class LevelRead : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelRead, GivesTheResult) {
  const LevelCase& c = GetParam();
  std::vector<uint8_t> dest(kTexChainTexels, 0xEE);
  ByteReader in(c.bytes.data(), c.bytes.size());
  EXPECT_EQ(levRead(in, dest.data(), dest.size(), c.expected), c.result) << c.what;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  for (uint8_t x : b) a.push_back(x);
  return a;
}

// Row of width 64 coded as runs of 40 and 40: it overruns the row.
std::vector<uint8_t> overrunRow() {
  std::vector<uint8_t> out = levelHeader(2);
  append(out, {0x80 | 39, 5, 0x80 | 39, 5});
  return out;
}

// A level-2 row given as a literal of 64 bytes then nothing more.
std::vector<uint8_t> shortLevel() {
  std::vector<uint8_t> out = levelHeader(2);
  out.push_back(63);
  appendRun(out, 64, 7);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelRead,
                         ::testing::Values(LevelCase{"two runs of 128 per row", codedLevel(0, 9), 0, TEX_OK},
                                           LevelCase{"runs of 40 and 40 in a row of 64", overrunRow(), 2, TEX_BAD_DATA},
                                           LevelCase{"level ends early", shortLevel(), 2, TEX_BAD_DATA},
                                           LevelCase{"raw 32 x 32", rawLevel(3, 4), 3, TEX_OK},
                                           LevelCase{"raw level cut short", std::vector<uint8_t>{'I', 'm', 'g', 8}, 8,
                                                     TEX_BAD_DATA},
                                           LevelCase{"end of file", {}, 0, TEX_LEVEL_EOF},
                                           LevelCase{"end inside the header", {'I', 'm'}, 0, TEX_LEVEL_EOF},
                                           LevelCase{"not Img", {'I', 'm', 'x', 0}, 0, TEX_LEVEL_BAD},
                                           LevelCase{"level above 8", {'I', 'm', 'g', 9}, 8, TEX_LEVEL_BAD},
                                           LevelCase{"a smaller level in the top's place", rawLevel(3, 4), 2,
                                                     TEX_LEVEL_BAD},
                                           LevelCase{"a larger level in a mip's place", codedLevel(1, 9), 2,
                                                     TEX_LEVEL_BAD}));

TEST(LevelRead, RefusesALevelLargerThanItsRoom) {
  const auto bytes = rawLevel(4, 1);  // 16 x 16
  std::vector<uint8_t> dest(255, 0);
  ByteReader in(bytes.data(), bytes.size());
  EXPECT_EQ(levRead(in, dest.data(), dest.size(), 4), TEX_BAD_DATA);
  EXPECT_EQ(dest[0], 0);
}

TEST(LevelRead, LiteralAndRunRowsFillTheirTexels) {
  std::vector<uint8_t> bytes = levelHeader(2);
  for (int row = 0; row < 64; ++row) {
    bytes.push_back(2);  // 3 literals
    append(bytes, {1, 2, 3});
    append(bytes, {0x80 | 60, uint8_t(row)});  // 61 of the row number
  }
  std::vector<uint8_t> dest(64 * 64);
  ByteReader in(bytes.data(), bytes.size());
  ASSERT_EQ(levRead(in, dest.data(), dest.size(), 2), TEX_OK);
  EXPECT_EQ(dest[0], 1);
  EXPECT_EQ(dest[2], 3);
  EXPECT_EQ(dest[3], 0);
  EXPECT_EQ(dest[63 * 64 + 63], 63);
  EXPECT_EQ(in.remaining(), 0u);
}

std::vector<uint8_t> header() {
  std::vector<uint8_t> out(kTexMagic, kTexMagic + 4);
  for (int i = 0; i < 256; ++i) append(out, {uint8_t(i), uint8_t(255 - i), 7});
  return out;
}

// Levels 0 to 3, each of its own value.
std::vector<uint8_t> chain() {
  std::vector<uint8_t> out = header();
  for (uint8_t l = 0; l < 3; ++l) out = concat(out, codedLevel(l, uint8_t(10 + l)));
  return concat(out, rawLevel(3, 13));
}

TEST(PageRead, ShrunkPageReadsItsLevelsIntoOneBuffer) {
  const auto bytes = chain();
  ByteReader in(bytes.data(), bytes.size());
  plat::video::PaletteEntry palette[256];
  ASSERT_EQ(texReadHeader(in, palette), TEX_OK);
  EXPECT_EQ(palette[3].peRed, 3);
  EXPECT_EQ(palette[3].peGreen, 252);
  EXPECT_EQ(palette[3].peFlags, 0);
  std::vector<uint8_t> texels(kTexChainTexels, 0);
  ASSERT_EQ(texReadLevels(in, 12, 2, texels.data()), TEX_OK);  // 64 x 64 and one mip level
  EXPECT_EQ(texels[0], 12);
  EXPECT_EQ(texels[64 * 64 - 1], 12);
  EXPECT_EQ(texels[64 * 64], 13);  // the 32 x 32 mip behind it
  EXPECT_EQ(texels[64 * 64 + 32 * 32 - 1], 13);
  EXPECT_EQ(texels[64 * 64 + 32 * 32], 11);  // left from the 128 x 128 level
}

TEST(PageRead, FileEndingAfterThePaletteGivesEndOfFile) {
  const auto bytes = header();
  ByteReader in(bytes.data(), bytes.size());
  plat::video::PaletteEntry palette[256];
  ASSERT_EQ(texReadHeader(in, palette), TEX_OK);
  std::vector<uint8_t> texels(kTexChainTexels, 0);
  EXPECT_EQ(texReadLevels(in, 16, 1, texels.data()), TEX_LEVEL_EOF);
}

TEST(PageRead, TheFirstBadMipLevelEndsThePage) {
  auto bytes = concat(header(), codedLevel(0, 1));
  bytes = concat(bytes, {'I', 'm', 'x'});  // a bad level, then the end
  ByteReader in(bytes.data(), bytes.size());
  plat::video::PaletteEntry palette[256];
  texReadHeader(in, palette);
  std::vector<uint8_t> texels(kTexChainTexels, 0);
  EXPECT_EQ(texReadLevels(in, 16, 3, texels.data()), TEX_LEVEL_BAD);
}

TEST(PageRead, MipLevelsStopAtTheOneByOneLevel) {
  auto bytes = header();
  for (uint8_t l = 0; l < 3; ++l) bytes = concat(bytes, codedLevel(l, 1));
  for (uint8_t l = 3; l <= kTexMaxLevel; ++l) bytes = concat(bytes, rawLevel(l, 2));
  ByteReader in(bytes.data(), bytes.size());
  plat::video::PaletteEntry palette[256];
  texReadHeader(in, palette);
  std::vector<uint8_t> texels(kTexChainTexels, 0);
  EXPECT_EQ(texReadLevels(in, 12, kTexMaxMips, texels.data()), TEX_OK);  // 64 x 64 down to 1 x 1
  EXPECT_EQ(in.remaining(), 0u);
}

TEST(PageRead, HeaderFaults) {
  plat::video::PaletteEntry palette[256];
  const std::vector<uint8_t> shortMagic{'T', 'x'};
  ByteReader a(shortMagic.data(), shortMagic.size());
  EXPECT_EQ(texReadHeader(a, palette), TEX_OPEN_FAILED);
  const std::vector<uint8_t> wrong{'T', 'x', 'Q', 0};
  ByteReader b(wrong.data(), wrong.size());
  EXPECT_EQ(texReadHeader(b, palette), TEX_BAD_DATA);
  auto cut = header();
  cut.resize(cut.size() - 1);
  ByteReader c(cut.data(), cut.size());
  EXPECT_EQ(texReadHeader(c, palette), TEX_BAD_DATA);
}

using LoadTextureTest = VisualTest;

// Page 0 of the table with the given name and size.
TexturePage& pageNamed(const char* name, uint8_t sizeCode = kTexTopSizeCode) {
  TexturePage& p = texturePages[0];
  p = TexturePage{};
  std::strcpy(p.name, name);
  p.mipCount = 1;
  p.sizeCode = sizeCode;
  visPageCount = 1;
  return p;
}

uint32_t surfaceSide(plat::video::Surface* s) {
  plat::video::SurfaceDesc d;
  d.dwSize = plat::video::kSurfaceDescSize;
  s->getSurfaceDesc(&d);
  return d.dwWidth;
}

TEST_F(LoadTextureTest, ReadsTheTexFileOfThePageNameIntoATexture) {
  writeFile("CARS\\BODY.TEX", chain());
  TexturePage& p = pageNamed("CARS\\BODY.BMP");
  const int surfaces = plat::video::liveSurfaces();
  EXPECT_EQ(LoadTexture(0), TEX_OK);
  EXPECT_STREQ(p.name, "CARS\\BODY");
  ASSERT_NE(p.videoSurface, nullptr);
  EXPECT_NE(p.systemTexture, nullptr);
  EXPECT_NE(p.textureHandle, 0u);
  EXPECT_EQ(surfaceSide(p.videoSurface), 256u);
  texReleasePages();
  EXPECT_EQ(plat::video::liveSurfaces(), surfaces);
}

TEST_F(LoadTextureTest, ShrunkPageMakesItsTextureFromTheSmallerLevel) {
  writeFile("BODY.TEX", chain());
  TexturePage& p = pageNamed("BODY", 12);
  EXPECT_EQ(LoadTexture(0), TEX_OK);
  EXPECT_STREQ(p.name, "BODY");
  ASSERT_NE(p.videoSurface, nullptr);
  EXPECT_EQ(surfaceSide(p.videoSurface), 64u);
}

TEST_F(LoadTextureTest, FileEndingAfterThePaletteMakesNoTexture) {
  writeFile("SHORT.TEX", header());
  pageNamed("SHORT.BMP");
  EXPECT_EQ(LoadTexture(0), TEX_LEVEL_EOF);
  EXPECT_EQ(texturePages[0].videoSurface, nullptr);
  EXPECT_EQ(texturePages[0].textureHandle, 0u);
}

TEST_F(LoadTextureTest, MissingFileChangesNothing) {
  TexturePage& p = pageNamed("NONE\\GONE.BMP");
  EXPECT_EQ(LoadTexture(0), TEX_OPEN_FAILED);
  EXPECT_STREQ(p.name, "NONE\\GONE.BMP");
  EXPECT_EQ(p.videoSurface, nullptr);
}

TEST_F(LoadTextureTest, BadMagicDropsTheExtensionAndMakesNoTexture) {
  writeFile("BAD.TEX", std::vector<uint8_t>{'P', 'C', 'X', 0, 1, 2, 3});
  TexturePage& p = pageNamed("BAD.BMP");
  EXPECT_EQ(LoadTexture(0), TEX_BAD_DATA);
  EXPECT_STREQ(p.name, "BAD");
  EXPECT_EQ(p.videoSurface, nullptr);
}

}  // namespace
