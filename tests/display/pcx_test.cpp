// The game's PCX coder: the run-length coding it writes, the header layout, the decoder's
// row handling and the palette of pictures loaded to memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "display/d3dutils.h"
#include "platform/files.h"
#include "support/exit_trap.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct RowCase {
  const char* what;
  Bytes row, coded;
};
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.what; }
class PcxRowCoding : public ::testing::TestWithParam<RowCase> {};

TEST_P(PcxRowCoding, WritesTheGamesRunLengthCode) {
  const RowCase& c = GetParam();
  Bytes out;
  PCX_EncodeRow(c.row.data(), uint32_t(c.row.size()), out);
  EXPECT_EQ(out, c.coded);
}

Bytes repeat(uint8_t v, size_t n) { return Bytes(n, v); }
Bytes join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PcxRowCoding,
    ::testing::Values(
        RowCase{"five equal bytes then another", {7, 7, 7, 7, 7, 9}, {0xC4, 7, 7, 9}},
        RowCase{"a lone byte at or above 0xC0", {0xD0}, {0xC1, 0xD0}},
        RowCase{"0xC0 itself", {0xC0}, {0xC1, 0xC0}},
        RowCase{"0xBF stands for itself", {0xBF, 0x00}, {0xBF, 0x00}},
        RowCase{"two equal high bytes", {0xD0, 0xD0}, {0xC1, 0xD0, 0xC1, 0xD0}},
        RowCase{"a run of 64 is cut at 63", repeat(5, 64), {0xFF, 5, 5}},
        RowCase{"a run of 100", repeat(5, 100), {0xFF, 5, 0xE4, 5, 5}},
        RowCase{"runs stop at the row's end", join(repeat(1, 3), repeat(2, 2)), {0xC2, 1, 1, 0xC1, 2, 2}},
        RowCase{"an empty row", {}, {}}));

TEST(PcxHeaderLayout, TheScreenshotHeaderByteForByte) {
  Bytes out;
  PCX_EncodeHeader(PCX_MakeHeader(640, 480, 3), out);
  ASSERT_EQ(out.size(), kPcxHeaderSize);
  Bytes expected(kPcxHeaderSize, 0);
  const std::pair<size_t, uint8_t> set[] = {{0, 0x0A},  {1, 5},  {2, 1},    {3, 8},    {8, 0x7F},
                                            {9, 0x02},  {10, 0xDF}, {11, 0x01}, {12, 0x80}, {13, 0x02},
                                            {14, 0xE0}, {15, 0x01}, {65, 3},    {66, 0x80}, {67, 0x02},
                                            {68, 1}};
  for (auto [at, v] : set) expected[at] = v;
  EXPECT_EQ(out, expected);
  ByteReader in(out.data(), out.size());
  PcxHeader back;
  ASSERT_TRUE(PCX_ParseHeader(in, back));
  EXPECT_EQ(back.xmax, 639);
  EXPECT_EQ(back.vres, 480);
  EXPECT_EQ(back.planes, 3);
  EXPECT_EQ(in.remaining(), 0u);
}

// A one-plane picture from its header fields, coded data and a palette.
Bytes onePlane(uint16_t xmin, uint16_t ymin, uint16_t xmax, uint16_t ymax, const Bytes& data,
               const Bytes& palette = Bytes(kPcxPaletteBytes, 0x33)) {
  PcxHeader h = PCX_MakeHeader(1, 1, 1);
  h.xmin = xmin;
  h.ymin = ymin;
  h.xmax = xmax;
  h.ymax = ymax;
  Bytes f;
  PCX_EncodeHeader(h, f);
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(kPcxPaletteMarker);
  f.insert(f.end(), palette.begin(), palette.end());
  return f;
}

TEST(PcxDecode, ARunIsNotContinuedOnTheNextRow) {
  const Bytes f = onePlane(0, 0, 1, 1, {0xC3, 5, 6, 6});
  PcxImage image;
  ASSERT_EQ(PCX_Decode(f.data(), f.size(), UINT32_MAX, image), PcxStatus::Ok);
  EXPECT_EQ(image.data, (Bytes{5, 5, 6, 6}));
}

TEST(PcxDecode, TheSizeComesFromTheCornersAndACountOfZeroGivesNothing) {
  const Bytes f = onePlane(10, 20, 12, 20, {0xC0, 9, 1, 0xC2, 2});
  PcxImage image;
  ASSERT_EQ(PCX_Decode(f.data(), f.size(), UINT32_MAX, image), PcxStatus::Ok);
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 1u);
  EXPECT_EQ(image.data, (Bytes{1, 2, 2}));
}

TEST(PcxDecode, RowsBeyondTheOnesAskedForAreNotNeeded) {
  // Four rows declared, two coded: enough for a destination two rows high.
  const Bytes f = onePlane(0, 0, 2, 3, {0xC3, 1, 0xC3, 2});
  PcxImage image;
  ASSERT_EQ(PCX_Decode(f.data(), f.size(), 2, image), PcxStatus::Ok);
  EXPECT_EQ(image.rows, 2u);
  EXPECT_EQ(image.data, (Bytes{1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(PCX_Decode(f.data(), f.size(), 4, image), PcxStatus::Bad);
}

class PcxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("corvanta-pcxfiles-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    plat::files::setDataRoot(dir_.string());
  }
  void TearDown() override {
    plat::files::setDataRoot("");
    fs::remove_all(dir_);
  }
  void put(const char* name, const Bytes& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       std::streamsize(bytes.size()));
  }
  fs::path dir_;
  LogCapture log;
};

TEST_F(PcxFiles, OnlyIndexZeroIsBlackInMemory) {
  Bytes palette(kPcxPaletteBytes, 0);
  for (size_t i = 0; i < 3; ++i) palette[i] = 9;  // entry 0 is not black in the file
  palette[3 * 1 + 0] = 0x12;
  palette[3 * 1 + 1] = 0x34;
  palette[3 * 1 + 2] = 0x56;  // entry 1 some colour; entry 7 (like most) black
  put("pal.pcx", onePlane(0, 0, 1, 0, {0, 7}, palette));
  uint32_t out[kPcxPaletteEntries];
  Bytes indices;
  PcxHeader header;
  ASSERT_EQ(PCX_LoadToMemory("pal.pcx", out, indices, header), 1);
  EXPECT_EQ(indices, (Bytes{0, 7}));
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 0x123456u);
  EXPECT_EQ(out[7], 0x0F0F0Fu);
}

TEST_F(PcxFiles, AMissingFileIsAResultNotAnError) {
  uint32_t palette[kPcxPaletteEntries];
  Bytes indices;
  PcxHeader header;
  EXPECT_EQ(PCX_LoadToMemory("nothere.pcx", palette, indices, header), 0);
  EXPECT_TRUE(log.contains("File nothere.pcx not found"));
}

TEST_F(PcxFiles, TheHeaderIsReadFromAnOpenFile) {
  Bytes f;
  PCX_EncodeHeader(PCX_MakeHeader(320, 200, 1), f);
  put("h.pcx", f);
  put("short.pcx", Bytes(f.begin(), f.begin() + 127));
  plat::files::File file;
  PcxHeader h;
  ASSERT_TRUE(file.open("h.pcx", plat::files::Mode::Read));
  ASSERT_TRUE(PCX_ReadHeader(file, h));
  EXPECT_EQ(h.xmax, 319);
  EXPECT_EQ(h.bitsPerPixel, 8);
  ASSERT_TRUE(file.open("short.pcx", plat::files::Mode::Read));
  EXPECT_FALSE(PCX_ReadHeader(file, h));
}

}  // namespace
