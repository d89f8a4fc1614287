// The generator's ".TEX" writer against the game's page reader: every level of the chain and
// every shrunk size read back as written, and the run-length coder's row edges.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/bytes.h"
#include "texwriter.h"
#include "visual/texpage.h"

namespace {

TexImage noisyImage(uint32_t seed) {
  TexImage img;
  std::mt19937 rng(seed);
  // The C++ standard fixes the mt19937 sequence, and a braced list is evaluated left to right, so
  // one seed gives the same image on each compiler.
  for (int i = 0; i < 256; ++i) img.palette[i] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  // Runs of every length and literal stretches, with transparent patches.
  for (size_t i = 0; i < img.texels.size();) {
    const size_t n = 1 + rng() % 200;
    const uint8_t value = rng() % 4 == 0 ? 0 : uint8_t(rng());
    const bool run = rng() % 2;
    // A run repeats the value drawn above, while a literal stretch draws a new one for each texel.
    // The test on i cuts the last stretch at the end of the image, since n can exceed what is
    // left.
    for (size_t k = 0; k < n && i < img.texels.size(); ++k, ++i) img.texels[i] = run ? value : uint8_t(rng());
  }
  return img;
}

class TexRoundTrip : public ::testing::TestWithParam<int> {};

// A page of every size code reads back the level of its side, and its mips behind it.
TEST_P(TexRoundTrip, EverySizeReadsItsLevel) {
  const TexImage img = noisyImage(7);
  const auto file = writeTex(img);
  const auto chain = texMipChain(img, 9);
  const uint8_t sizeCode = uint8_t(GetParam());
  // Code 16 reads 9 levels from chain[0], code 6 reads 4 from chain[5], and code 0 reads chain[8]
  // alone.
  const uint8_t levels = uint8_t(1 + sizeCode / 2);
  ByteReader in(file.data(), file.size());
  plat::video::PaletteEntry palette[256];
  ASSERT_EQ(texReadHeader(in, palette), TEX_OK);
  EXPECT_EQ(palette[200].peRed, img.palette[200].r);
  EXPECT_EQ(palette[200].peBlue, img.palette[200].b);
  std::vector<uint8_t> texels(kTexChainTexels, 0);
  ASSERT_EQ(texReadLevels(in, sizeCode, levels, texels.data()), TEX_OK);
  size_t offset = 0;
  for (uint8_t k = 0; k < levels; ++k) {
    const auto& level = chain[8 - sizeCode / 2 + k];
    ASSERT_TRUE(std::equal(level.begin(), level.end(), texels.begin() + long(offset))) << int(k);
    offset += level.size();
  }
  // Whichever level it starts from, the reader has to finish on the last byte of the same file.
  EXPECT_EQ(in.remaining(), 0u);
}

INSTANTIATE_TEST_SUITE_P(SizeCodes, TexRoundTrip, ::testing::Values(16, 14, 12, 10, 6, 0));

TEST(TexWriter, MipChainKeepsTransparencyWhereHalfIsTransparent) {
  TexImage img;
  img.palette[1] = {200, 0, 0};
  img.palette[2] = {0, 0, 200};
  img.palette[3] = {100, 0, 100};
  // Rows are 256 texels long, so these four indices form one 2 by 2 block. Its red averages (200 +
  // 200 + 0 + 0) / 4 = 100 and its blue the same, which is palette entry 3.
  img.texels[0] = 1, img.texels[1] = 2, img.texels[256] = 1, img.texels[257] = 2;  // opaque block
  img.texels[2] = 1;                                                               // one of four
  const auto chain = texMipChain(img, 3);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[1].size(), 128u * 128u);
  EXPECT_EQ(chain[1][0], 3);  // the average of red and blue
  EXPECT_EQ(chain[1][1], 0);
}

struct RowCase {
  std::vector<uint8_t> row;
  size_t codedSize;
};

class RowCoding : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowCoding, StaysInsideTheRowAndReadsBack) {
  const RowCase& c = GetParam();
  std::vector<uint8_t> level(64 * 64);
  // With 64 equal rows of a single value, a run carried over a row's end would change the total
  // from 64 * 2 bytes.
  for (int y = 0; y < 64; ++y) std::copy(c.row.begin(), c.row.end(), level.begin() + y * 64);
  const auto coded = texEncodeLevel(level, 64);
  EXPECT_EQ(coded.size(), 64 * c.codedSize);
  // The encoder returns the rows alone, so the four bytes that levRead expects ahead of them are
  // put in by hand.
  std::vector<uint8_t> bytes{'I', 'm', 'g', 2};
  for (uint8_t b : coded) bytes.push_back(b);  // byte by byte: see writeTex
  std::vector<uint8_t> back(64 * 64);
  ByteReader in(bytes.data(), bytes.size());
  ASSERT_EQ(levRead(in, back.data(), back.size(), 2), TEX_OK);
  EXPECT_EQ(back, level);
}

std::vector<uint8_t> rowOf(std::initializer_list<std::pair<int, int>> pieces) {
  std::vector<uint8_t> row;
  // Each piece appends count copies of its value. The counts of a row have to add up to 64, the
  // stride at which the test copies it.
  for (auto [count, value] : pieces) row.resize(row.size() + size_t(count), uint8_t(value));
  return row;
}

std::vector<uint8_t> ramp() {
  std::vector<uint8_t> row(64);
  for (int i = 0; i < 64; ++i) row[size_t(i)] = uint8_t(i);
  return row;
}

// A run costs 2 bytes and a literal stretch its length plus 1: the ramp takes 64 + 1, and a pair
// at either edge takes 3.
INSTANTIATE_TEST_SUITE_P(Rows, RowCoding,
                         ::testing::Values(RowCase{rowOf({{64, 5}}), 2}, RowCase{ramp(), 65},
                                           RowCase{rowOf({{2, 1}, {60, 2}, {2, 3}}), 3 + 2 + 3},
                                           RowCase{rowOf({{63, 9}, {1, 4}}), 2 + 2}));

TEST(TexWriter, RefusesWhatTheReaderCannotTake) {
  TexImage img;
  EXPECT_THROW(writeTex(img, 0), std::invalid_argument);
  EXPECT_THROW(writeTex(img, 10), std::invalid_argument);
  // The default second argument is used here, so the shortened texel array is the one reason left
  // to refuse.
  img.texels.resize(100);
  EXPECT_THROW(writeTex(img), std::invalid_argument);
}

}  // namespace
