// The game's PCX coder: the run-length coding it writes, the header layout, the decoder's
// row handling and the palette of pictures loaded to memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "display/blit.h"
#include "display/d3dutils.h"
#include "display_fixture.h"
#include "platform/files.h"
#include "support/exit_trap.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Checks the PCX coder from single rows up to whole pictures. Small helpers build files in memory
// from a header, coded rows and an optional palette; the decoder then gets them directly, or they
// are written to a temporary data root and loaded by name into memory or onto the back buffer.
// Saving is tested the other way round, by writing a file and decoding it again. The loaders take
// a relative name, so the data root must be set before a picture is loaded.
struct RowCase {
  const char* what;
  Bytes row, coded;
};
// GoogleTest prints a parameter through this overload, so a failure names the case and not its raw
// bytes.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.what; }
class PcxRowCoding : public ::testing::TestWithParam<RowCase> {};

TEST_P(PcxRowCoding, WritesTheGamesRunLengthCode) {
  const RowCase& c = GetParam();
  Bytes out;
  PCX_EncodeRow(c.row.data(), uint32_t(c.row.size()), out);
  EXPECT_EQ(out, c.coded);
}

Bytes repeat(uint8_t v, size_t n) { return Bytes(n, v); }
// The first argument is taken by value, so the caller's bytes are not changed by the append.
Bytes join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The last byte of a run is coded on its own, after a count for the ones before it. Five 7s become
// 0xC4 7 (four of them) and a plain 7; one hundred 5s become 63 + 36 + 1. A byte from 0xC0 up
// would read as a count, so even a single one needs the prefix 0xC1.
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
  // Starting from zeros means that a stray value in any byte not listed below fails the comparison
  // too.
  Bytes expected(kPcxHeaderSize, 0);
  // Words are stored low byte first: 0x7F, 0x02 at offset 8 is 0x027F = 639, the last column,
  // while 0x80, 0x02 at offset 66 is 640, the bytes in one plane's row.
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
  // The parser must consume the whole header, because pixel data starts right behind it.
  EXPECT_EQ(in.remaining(), 0u);
}

// A one-plane picture from its header fields, coded data and a palette.
Bytes onePlane(uint16_t xmin, uint16_t ymin, uint16_t xmax, uint16_t ymax, const Bytes& data,
               const Bytes& palette = Bytes(kPcxPaletteBytes, 0x33)) {
  // Only the corners are overwritten. The other fields keep their values for a 1 by 1 picture, so
  // a decoder that sized its rows from them would fail the tests below.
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
  // Rows are two wide and 0xC3 asks for three 5s. The first row takes two, the third is dropped,
  // and the second row starts with the 6s.
  const Bytes f = onePlane(0, 0, 1, 1, {0xC3, 5, 6, 6});
  PcxImage image;
  ASSERT_EQ(PCX_Decode(f.data(), f.size(), UINT32_MAX, image), PcxStatus::Ok);
  EXPECT_EQ(image.data, (Bytes{5, 5, 6, 6}));
}

TEST(PcxDecode, TheSizeComesFromTheCornersAndACountOfZeroGivesNothing) {
  // Both corners are inclusive: 12 - 10 + 1 = 3 columns and 20 - 20 + 1 = 1 row. The pair 0xC0, 9
  // is consumed without giving a pixel, then come a plain 1 and two 2s.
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
  // The palette that follows would have bytes enough to fill the two absent rows, so Bad also
  // shows that the decoder does not take palette bytes for pixels.
  EXPECT_EQ(PCX_Decode(f.data(), f.size(), 4, image), PcxStatus::Bad);
}

class PcxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps test processes that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / ("corvanta-pcxfiles-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    plat::files::setDataRoot(dir_.string());
  }
  void TearDown() override {
    plat::files::setDataRoot("");
    fs::remove_all(dir_);
  }
  void put(const char* name, const Bytes& bytes) {
    // Binary mode keeps newline bytes as they are. The stream is a temporary, so the file is
    // closed at the end of this statement and complete before a test loads it.
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       std::streamsize(bytes.size()));
  }
  fs::path dir_;
  LogCapture log;
};

TEST_F(PcxFiles, OnlyIndexZeroIsBlackInMemory) {
  Bytes palette(kPcxPaletteBytes, 0);
  for (size_t i = 0; i < 3; ++i) palette[i] = 9;  // entry 0 is not black in the file
  // Palette entries are three bytes each, so entry 1 starts at byte 3.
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
  // Black at an index other than 0 is lifted to a dark grey, while index 0 becomes 0 although the
  // file gave it 9, 9, 9. The result is that index 0 alone reads as pure black.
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
  // One byte short of a full header, the smallest cut that must be refused.
  put("short.pcx", Bytes(f.begin(), f.begin() + 127));
  plat::files::File file;
  PcxHeader h;
  ASSERT_TRUE(file.open("h.pcx", plat::files::Mode::Read));
  ASSERT_TRUE(PCX_ReadHeader(file, h));
  EXPECT_EQ(h.xmax, 319);
  EXPECT_EQ(h.bitsPerPixel, 8);
  // The same File object is opened again without a close in between.
  ASSERT_TRUE(file.open("short.pcx", plat::files::Mode::Read));
  EXPECT_FALSE(PCX_ReadHeader(file, h));
}

// ---- Saving display pixels ----

struct SavedPixel {
  // The colour bytes are the expected channels after saving, not the raw bit fields.
  uint32_t bitDepth;
  uint16_t pixel;
  uint8_t r, g, b;
};
class PcxSave : public PcxFiles, public ::testing::WithParamInterface<SavedPixel> {
 protected:
  void TearDown() override {
    // The test writes into the global display record without building a display, so it is cleared
    // again for the tests that follow.
    Vid_ClearRecord();
    PcxFiles::TearDown();
  }
};

TEST_P(PcxSave, SplitsPixelsByTheDisplaysDepth) {
  const SavedPixel& c = GetParam();
  Vid_ClearRecord();
  VidCtrl.mode.bitDepth = c.bitDepth;
  // PCX_Save is given no pitch or depth, so they have to be in the display record before the call.
  VidCtrl.scratchDesc.lPitch = 10;  // rows of three pixels and four bytes of padding
  std::vector<uint16_t> rows(10, 0x1234);
  // A pitch of 10 bytes is five 16-bit elements, so element 5 is the first pixel of the second
  // row. Elements 3 and 4 keep the filler 0x1234.
  rows[0] = rows[2] = rows[5] = c.pixel;
  rows[1] = 0;
  PCX_Save(rows.data(), 3, 2, "shot.pcx");
  plat::files::File f;
  ASSERT_TRUE(f.open("shot.pcx", plat::files::Mode::Read));
  Bytes bytes(size_t(f.size()));
  ASSERT_EQ(f.read(bytes.data(), bytes.size()), bytes.size());
  PcxImage image;
  ASSERT_EQ(PCX_Decode(bytes.data(), bytes.size(), UINT32_MAX, image), PcxStatus::Ok);
  ASSERT_EQ(image.planes, 3u);
  ASSERT_EQ(image.width, 3u);
  // Row 0 is (pixel, 0, pixel); row 1 starts 10 bytes on, at element 5.
  EXPECT_EQ(Bytes(image.data.begin(), image.data.begin() + 9), (Bytes{c.r, 0, c.r, c.g, 0, c.g, c.b, 0, c.b}));
  // A saved row takes 3 planes * 3 bytes = 9, so byte 9 is the first red of row 1. Code that
  // ignored the pitch would have read the filler there.
  EXPECT_EQ(image.data[9], c.r);
}

// Channels are shifted up and their low bits stay 0, so white is 248, 252, 248 and not 255. 0x0821
// has a 1 in each channel: 1 << 3 = 8 for red and blue, 1 << 2 = 4 for green. At depth 15 the top
// bit belongs to no channel, so 0x8000 is black.
INSTANTIATE_TEST_SUITE_P(Depths, PcxSave,
                         ::testing::Values(SavedPixel{16, 0xFFFF, 248, 252, 248}, SavedPixel{16, 0xF800, 248, 0, 0},
                                           SavedPixel{16, 0x07E0, 0, 252, 0}, SavedPixel{16, 0x0821, 8, 4, 8},
                                           SavedPixel{15, 0x7FFF, 248, 248, 248}, SavedPixel{15, 0x7C00, 248, 0, 0},
                                           SavedPixel{15, 0x8000, 0, 0, 0}, SavedPixel{15, 0x03E0, 0, 248, 0}));

TEST_F(PcxFiles, AScreenshotThatCannotBeCreatedWritesNothing) {
  const uint16_t pixel = 0;
  PCX_Save(&pixel, 1, 1, "no/such/folder/shot.pcx");
  // The missing parent folder must not be created as a side effect, and the failed save must
  // return normally.
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

// ---- Pictures decoded onto the display ----

class PcxOnDisplay : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    dir_ = fs::temp_directory_path() / ("corvanta-pcxdisplay-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    plat::files::setDataRoot(dir_.string());
    buildDisplay();
    // Blue reads back as 0x001F, which marks the pixels a load did not touch.
    BLT_ClrScreen(0, 0, 255);
  }
  void TearDown() override {
    // The data root is reset before its folder is deleted, so it never names a folder that is
    // gone.
    plat::files::setDataRoot("");
    fs::remove_all(dir_);
    DisplayTest::TearDown();
  }
  void put(const char* name, const Bytes& bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       std::streamsize(bytes.size()));
  }
  uint16_t back(uint32_t x, uint32_t y) { return pixelAt(VidCtrl.backBuffer, x, y); }
  fs::path dir_;
};

// A picture from its rows of plane bytes, with a palette for one plane.
Bytes picture(uint16_t w, uint16_t h, uint8_t planes, uint8_t (*byteAt)(uint32_t x, uint32_t y, uint32_t plane),
              const Bytes& palette = {}) {
  Bytes f;
  PCX_EncodeHeader(PCX_MakeHeader(w, h, planes), f);
  Bytes row(w);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t p = 0; p < planes; ++p) {
      // A PCX file keeps the planes of one row together, so each row is written as all its reds,
      // then greens, then blues. Coding each plane row by itself also stops runs at plane borders.
      for (uint32_t x = 0; x < w; ++x) row[x] = byteAt(x, y, p);
      PCX_EncodeRow(row.data(), w, f);
    }
  // Pictures with three planes carry their colours in the data and pass no palette.
  if (!palette.empty()) {
    f.push_back(kPcxPaletteMarker);
    f.insert(f.end(), palette.begin(), palette.end());
  }
  return f;
}

// Index i is (i, 255 - i, i / 2), except index 7, which is black.
Bytes rampPalette() {
  Bytes p;
  for (uint32_t i = 0; i < 256; ++i) p.insert(p.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  // Entry 7 starts at byte 7 * 3 = 21.
  p[21] = p[22] = p[23] = 0;
  return p;
}
// The sum wraps at 256: at (639, 479) it is 1917 + 3353 = 5270, which leaves index 150.
uint8_t rampIndex(uint32_t x, uint32_t y, uint32_t) { return uint8_t(x * 3 + y * 7); }

TEST_F(PcxOnDisplay, ALargerPictureFillsTheScreenWithItsTopLeft) {
  put("big.pcx", picture(800, 600, 1, rampIndex, rampPalette()));
  ASSERT_EQ(PCX_LoadToSurface("big.pcx", VidCtrl.backBuffer), 1);
  // The far corners catch a wrong row step or a picture that was scaled to fit, since the 800 by
  // 600 source must be cropped.
  for (auto [x, y] : {std::pair{0u, 0u}, {639u, 0u}, {0u, 479u}, {639u, 479u}, {123u, 45u}}) {
    const uint8_t i = rampIndex(x, y, 0);
    const uint16_t expected = i == 7 ? 0 : BLT_Pixel(i, uint8_t(255 - i), uint8_t(i / 2));
    EXPECT_EQ(back(x, y), expected) << x << "," << y;
  }
}

TEST_F(PcxOnDisplay, ABlackPaletteEntryStaysBlackOnTheDisplay) {
  // Pixel 0 has index 1, colour (1, 254, 0), and pixel 1 has the black index 7. Unlike a load to
  // memory, a load to the display must not lift that black to grey.
  put("seven.pcx", picture(2, 1, 1, [](uint32_t x, uint32_t, uint32_t) { return uint8_t(x ? 7 : 1); }, rampPalette()));
  ASSERT_EQ(PCX_LoadToSurface("seven.pcx", VidCtrl.backBuffer), 1);
  EXPECT_EQ(back(1, 0), 0);
  EXPECT_EQ(back(0, 0), BLT_Pixel(1, 254, 0));
  EXPECT_EQ(back(2, 0), 0x001F) << "beyond the picture the surface keeps its pixels";
}

TEST_F(PcxOnDisplay, ATwentyFourBitPictureTakesItsThreePlanes) {
  // The factors keep every channel within a byte for 5 by 3 pixels: the largest red and green are
  // 240 and the smallest blue is 55.
  put("rgb.pcx", picture(5, 3, 3, [](uint32_t x, uint32_t y, uint32_t p) {
        return uint8_t(p == 0 ? x * 60 : p == 1 ? y * 120 : 255 - x * 50);
      }));
  ASSERT_EQ(PCX_LoadToSurface("rgb.pcx", VidCtrl.backBuffer), 1);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x)
      EXPECT_EQ(back(x, y), BLT_Pixel(uint8_t(x * 60), uint8_t(y * 120), uint8_t(255 - x * 50))) << x << "," << y;
  // Row 3 is the first below the picture and must keep the blue from SetUp.
  EXPECT_EQ(back(0, 3), 0x001F);
}

// How the picture or the surface is spoiled before the load.
enum class Spoil { MissingFile, CutData, TwoPlanes, BusySurface, LostSurface };
struct Refusal {
  const char* what;
  Spoil spoil;
  const char* logged;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }
class PcxOnDisplayRefuses : public PcxOnDisplay, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PcxOnDisplayRefuses, AndDrawsNothing) {
  const Refusal& r = GetParam();
  // The picture starts out valid, so the one thing spoiled below is the sole cause of the refusal.
  Bytes file = picture(4, 4, 1, rampIndex, rampPalette());
  // The 16 indices are distinct within each row and below 0xC0, so they are coded as 16 plain
  // bytes. Removing 10 leaves 6 for 16 pixels, with the palette still intact at the end.
  if (r.spoil == Spoil::CutData) file.erase(file.begin() + kPcxHeaderSize, file.begin() + kPcxHeaderSize + 10);
  // Byte 65 of the header holds the number of planes.
  if (r.spoil == Spoil::TwoPlanes) file[65] = 2;
  if (r.spoil != Spoil::MissingFile) put("p.pcx", file);
  plat::video::SurfaceDesc held;
  held.dwSize = plat::video::kSurfaceDescSize;
  if (r.spoil == Spoil::BusySurface) {
    // The lock is held across the load, so the loader's own lock is the step that fails.
    ASSERT_EQ(VidCtrl.backBuffer->lock(nullptr, &held, plat::video::DDLOCK_WAIT), DD_OK);
  }
  if (r.spoil == Spoil::LostSurface) plat::video::loseSurfaces();
  EXPECT_EQ(PCX_LoadToSurface("p.pcx", VidCtrl.backBuffer), 0);
  // Released before the pixel check, which has to read this same surface.
  if (r.spoil == Spoil::BusySurface) VidCtrl.backBuffer->unlock();
  EXPECT_TRUE(log.contains(r.logged));
  // The lost surface is left out of the pixel check; after the other refusals the blue must still
  // be there.
  if (r.spoil != Spoil::LostSurface) {
    EXPECT_EQ(back(0, 0), 0x001F);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PcxOnDisplayRefuses,
    ::testing::Values(Refusal{"a missing file", Spoil::MissingFile, "File p.pcx not found"},
                      Refusal{"a cut picture", Spoil::CutData, "Bad PCX picture p.pcx"},
                      Refusal{"two planes", Spoil::TwoPlanes, "Unsupported Colour Depth (2 planes)"},
                      Refusal{"a busy surface", Spoil::BusySurface, "Failed to lock the destination surface"},
                      Refusal{"a lost surface", Spoil::LostSurface, "Failed to lock the destination surface"}));

}  // namespace
