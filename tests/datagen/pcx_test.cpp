// The generator's PCX writer against the game's PCX reader, hostile pictures, and the
// generated pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/memory.h"
#include "dataset.h"
#include "display/d3dutils.h"
#include "font.h"
#include "pcx.h"
#include "pictures.h"
#include "platform/files.h"
#include "support/exit_trap.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own as the data root for the test.
class DataRoot : public ::testing::Test {
 protected:
  // The random number and the test's name keep tests running at the same time out of each other's
  // folders. The name of a parameterised test contains a slash, so the path can be two levels
  // deep, which create_directories handles.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("corvanta-pcx-" + std::to_string(std::random_device{}()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    plat::files::setDataRoot(dir_.string());
    MEM_Init();
  }
  void TearDown() override {
    // The data root is reset first, so it does not go on naming a folder that is about to be
    // removed.
    plat::files::setDataRoot("");
    fs::remove_all(dir_);
  }
  void put(const char* name, const std::vector<uint8_t>& bytes) { writeGameFile(dir_, name, bytes); }
  fs::path dir_;
  // As a member it is built afresh for each test before SetUp runs, so a test does not find
  // messages left by an earlier one.
  LogCapture log;
};

// One plane means palette indices and three mean 24-bit colour. Other counts appear only in cases
// that must be refused.
struct Shape {
  uint32_t width, height;
  uint8_t planes;
};
void PrintTo(const Shape& s, std::ostream* os) {
  *os << s.width << "x" << s.height << (s.planes == 1 ? " 8-bit" : " 24-bit");
}

// Long runs (past the 63 a count byte holds, and across plane and row ends), bytes at or above
// 0xC0 alone and in runs, and noise.
PcxPicture patterned(const Shape& s) {
  PcxPicture p;
  p.width = s.width;
  p.height = s.height;
  p.planes = s.planes;
  // The seed comes from the shape, so the same shape gives the same picture in every test and
  // every run.
  std::mt19937 noise(s.width * 131 + s.height);
  const size_t n = size_t(s.width) * s.height * s.planes;
  for (size_t i = 0; i < n; ++i) {
    // Blocks of 70 bytes take turns: a run of 0xC7, a run of the block's number, then noise. A run
    // of 70 needs at least two counts, such as 63 and 7. 0xC7 has the two top bits that mark a
    // count byte, so it must be written with a count even when it stands alone.
    const size_t block = i / 70;
    p.pixels.push_back(block % 3 == 0   ? 0xC7
                       : block % 3 == 1 ? uint8_t(block)
                                        : uint8_t(noise()));
  }
  // The three channels run differently, so a swap of channels shows up: entry 1 is (1, 254, 7).
  if (s.planes == 1)
    for (uint32_t i = 0; i < kPcxPaletteEntries; ++i)
      p.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  return p;
}

// The picture's pixels as the decoder lays them out: each row plane by plane.
std::vector<uint8_t> planeRows(const PcxPicture& p) {
  // PcxPicture keeps the planes of a pixel together, while the decoder keeps them apart within
  // each row: two pixels RGBRGB come out as RRGGBB. With one plane the two layouts are the same.
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t c = 0; c < p.planes; ++c)
      for (uint32_t x = 0; x < p.width; ++x)
        out.push_back(p.pixels[(size_t(y) * p.width + x) * p.planes + c]);
  return out;
}

// WithParamInterface adds the parameter to a fixture that already derives from Test. TestWithParam
// would bring in a second Test base.
class PcxRoundTrip : public DataRoot, public ::testing::WithParamInterface<Shape> {};

TEST_P(PcxRoundTrip, TheGameDecodesWhatTheGeneratorWrote) {
  const PcxPicture written = patterned(GetParam());
  const std::vector<uint8_t> file = writePcx(written);
  PcxImage image;
  ASSERT_EQ(PCX_Decode(file.data(), file.size(), UINT32_MAX, image), PcxStatus::Ok);
  EXPECT_EQ(image.width, written.width);
  EXPECT_EQ(image.height, written.height);
  EXPECT_EQ(image.planes, written.planes);
  // The lines carry no padding byte, not even at odd widths: a 7-pixel row takes 7 bytes per
  // plane.
  EXPECT_EQ(image.header.bytesPerLine, written.width);
  EXPECT_EQ(image.data, planeRows(written));
  if (written.planes == 1)
    for (uint32_t i = 0; i < kPcxPaletteEntries; ++i) {
      EXPECT_EQ(image.palette[i * 3], written.palette[i].r);
      EXPECT_EQ(image.palette[i * 3 + 2], written.palette[i].b);
    }
}

TEST_P(PcxRoundTrip, LoadsToMemoryFromItsFile) {
  const PcxPicture written = patterned(GetParam());
  put("pcx\\pic.pcx", writePcx(written));
  uint32_t palette[kPcxPaletteEntries] = {};
  std::vector<uint8_t> indices;
  PcxHeader header{};
  const int result = PCX_LoadToMemory("pcx\\pic.pcx", palette, indices, header);
  // PCX_Decode takes both depths, but PCX_LoadToMemory hands out palette indices and so refuses a
  // valid 24-bit picture with a 0 and a log line.
  if (written.planes == 3) {
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(log.contains("Unsupported Colour Depth (3 planes)"));
    return;
  }
  ASSERT_EQ(result, 1);
  // The header stores the last column, not the width: 7 pixels give an xmax of 6.
  EXPECT_EQ(header.xmax + 1u, written.width);
  EXPECT_EQ(indices, written.pixels);
  // The file holds (0, 255, 0) for entry 0, yet the loader must return 0 for it. Entry 1 shows the
  // packing, with red in the high byte: (1, 254, 7) is 0x01FE07.
  EXPECT_EQ(palette[0], 0u);
  EXPECT_EQ(palette[1], 0x01FE07u);
}

// Only 640x3 with 1,920 bytes and 101x7 in 24 bits with 2,121 reach past the first 70-byte block.
// The smaller shapes consist of 0xC7 alone and are there for their odd widths and single pixels.
INSTANTIATE_TEST_SUITE_P(Shapes, PcxRoundTrip,
                         ::testing::Values(Shape{1, 1, 1}, Shape{2, 1, 1}, Shape{7, 5, 1},
                                           Shape{8, 4, 1}, Shape{640, 3, 1}, Shape{1, 1, 3},
                                           Shape{5, 3, 3}, Shape{6, 2, 3}, Shape{101, 7, 3}));

struct BadPicture {
  const char* what;
  Shape shape;
  long pixelDelta;  // pixels added to (or taken from) the right count
  int paletteEntries;
};
void PrintTo(const BadPicture& b, std::ostream* os) { *os << b.what; }
class PcxWriterRefuses : public ::testing::TestWithParam<BadPicture> {};

TEST_P(PcxWriterRefuses, APictureThatDisagreesWithItself) {
  const BadPicture& b = GetParam();
  PcxPicture p;
  p.width = b.shape.width;
  p.height = b.shape.height;
  p.planes = b.shape.planes;
  // The delta is added in signed arithmetic so that it can be negative: a 4x4 picture of three
  // planes with a delta of -1 gets 47 values instead of 48.
  p.pixels.resize(size_t(long(p.width) * p.height * p.planes + b.pixelDelta));
  p.palette.resize(size_t(b.paletteEntries));
  EXPECT_THROW(writePcx(p), std::invalid_argument);
}

// Each case breaks one rule and keeps the others, so a refusal can have only one cause. At 65,536
// pixels the last column, 65,535, would still fit a 16-bit field, but the bytes per line would
// not.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PcxWriterRefuses,
    ::testing::Values(BadPicture{"no width", {0, 4, 1}, 0, 256},
                      BadPicture{"no height", {4, 0, 3}, 0, 0},
                      BadPicture{"too wide for the header", {65536, 1, 3}, 0, 0},
                      BadPicture{"two planes", {4, 4, 2}, 0, 0},
                      BadPicture{"a pixel short", {4, 4, 3}, -1, 0},
                      BadPicture{"a pixel over", {4, 4, 1}, 1, 256},
                      BadPicture{"8-bit without palette", {4, 4, 1}, 0, 0},
                      BadPicture{"24-bit with palette", {4, 4, 3}, 0, 256}));

// ---- Hostile files: refused, never read or written out of bounds ----

constexpr size_t kXmin = 4, kYmin = 6, kXmax = 8, kYmax = 10, kPlanes = 65;

// PCX words are little-endian, low byte first: 200 is stored as C8 00. The offsets passed in are
// those of the header's corner fields.
void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f[at] = uint8_t(v);
  f[at + 1] = uint8_t(v >> 8);
}

struct Hostile {
  const char* what;
  Shape base;
  // A plain function pointer is enough because the lambdas in the list capture nothing.
  void (*spoil)(std::vector<uint8_t>& file);
  PcxStatus expected;
};
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.what; }
class HostilePcx : public DataRoot, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostilePcx, IsRefused) {
  const Hostile& h = GetParam();
  std::vector<uint8_t> file = writePcx(patterned(h.base));
  h.spoil(file);
  file.shrink_to_fit();  // so the sanitizer sees a read past the end
  PcxImage image;
  // The same bytes go through the decoder directly and then through a file and the loader, so both
  // ways in must refuse them.
  EXPECT_EQ(PCX_Decode(file.data(), file.size(), UINT32_MAX, image), h.expected);
  put("bad.pcx", file);
  uint32_t palette[kPcxPaletteEntries];
  std::vector<uint8_t> indices;
  PcxHeader header;
  EXPECT_EQ(PCX_LoadToMemory("bad.pcx", palette, indices, header), 0);
  // Spoiled 24-bit pictures must also be logged as bad, so damage has to be reported ahead of the
  // unsupported depth.
  EXPECT_TRUE(log.contains(h.expected == PcxStatus::Bad ? "Bad PCX picture bad.pcx"
                                                        : "Unsupported Colour Depth"));
}

// The data of a one-plane picture ends 769 bytes before the end of the file.
size_t dataEnd(const std::vector<uint8_t>& f) { return f.size() - kPcxPaletteTail; }

INSTANTIATE_TEST_SUITE_P(
    Files, HostilePcx,
    ::testing::Values(
        Hostile{"empty", {4, 4, 1}, [](auto& f) { f.clear(); }, PcxStatus::Bad},
        Hostile{"a short header", {4, 4, 3}, [](auto& f) { f.resize(100); }, PcxStatus::Bad},
        Hostile{"xmax below xmin", {4, 4, 1}, [](auto& f) { put16(f, kXmin, 5); }, PcxStatus::Bad},
        Hostile{"ymax below ymin", {4, 4, 3}, [](auto& f) { put16(f, kYmin, 9); }, PcxStatus::Bad},
        Hostile{"65536 x 65536 from a few bytes",
                {4, 4, 3},
                [](auto& f) {
                  // Width times height is now 2^32, which is 0 in 32-bit arithmetic, so a size
                  // computed in 32 bits would look small enough to accept.
                  put16(f, kXmax, 0xFFFF);
                  put16(f, kYmax, 0xFFFF);
                },
                PcxStatus::Bad},
        Hostile{"taller than its data", {9, 3, 1}, [](auto& f) { put16(f, kYmax, 40); },
                PcxStatus::Bad},
        Hostile{"wider than its data", {9, 3, 3}, [](auto& f) { put16(f, kXmax, 200); },
                PcxStatus::Bad},
        Hostile{"24-bit data cut short", {33, 5, 3}, [](auto& f) { f.resize(f.size() - 9); },
                PcxStatus::Bad},
        Hostile{"8-bit data cut short before the palette",
                {33, 5, 1},
                [](auto& f) { f.erase(f.begin() + long(dataEnd(f)) - 9, f.begin() + long(dataEnd(f))); },
                PcxStatus::Bad},
        Hostile{"a count with no byte to repeat",
                {1, 1, 3},
                [](auto& f) {
                  // After the bare header come two plain bytes, which fill two of the three
                  // planes, and then 0xC1, a count of one at the very end of the file.
                  f.resize(kPcxHeaderSize);
                  f.insert(f.end(), {0x01, 0x02, 0xC1});
                },
                PcxStatus::Bad},
        Hostile{"no palette marker", {8, 8, 1}, [](auto& f) { f[dataEnd(f)] = 0; }, PcxStatus::Bad},
        Hostile{"too short to hold a palette",
                {2, 1, 1},
                [](auto& f) { f.erase(f.begin() + kPcxHeaderSize, f.begin() + kPcxHeaderSize + 200); },
                PcxStatus::Bad},
        Hostile{"no planes", {4, 4, 1}, [](auto& f) { f[kPlanes] = 0; }, PcxStatus::Unsupported},
        Hostile{"two planes", {4, 4, 3}, [](auto& f) { f[kPlanes] = 2; }, PcxStatus::Unsupported},
        Hostile{"four planes", {4, 4, 3}, [](auto& f) { f[kPlanes] = 4; }, PcxStatus::Unsupported}));

TEST_F(DataRoot, RandomlySpoiledPicturesNeverReadOutOfBounds) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(12345);
  for (const Shape base : {Shape{13, 7, 1}, Shape{13, 7, 3}}) {
    const std::vector<uint8_t> good = writePcx(patterned(base));
    for (int round = 0; round < 400; ++round) {
      std::vector<uint8_t> file = good;
      // Odd rounds spoil only the header, where a byte changes sizes and planes, and even rounds
      // spoil any byte. The cut comes afterwards, in every third round, so the file is never empty
      // while it is being indexed.
      for (int n = 0; n < 4; ++n) file[rng() % (round % 2 ? kPcxHeaderSize : file.size())] = uint8_t(rng());
      if (round % 3 == 0) file.resize(rng() % file.size());
      file.shrink_to_fit();
      PcxImage image;
      // Either result is acceptable, as some changes leave a valid picture. If the decoder accepts
      // one, its data must have exactly the size its own fields state.
      if (PCX_Decode(file.data(), file.size(), UINT32_MAX, image) == PcxStatus::Ok) {
        EXPECT_EQ(image.data.size(), size_t(image.width) * image.height * image.planes);
      }
    }
  }
}

// ---- The generated pictures ----

TEST_F(DataRoot, EveryPictureIsA640x480PalettisedPictureOfItsOwn) {
  for (const GamePicture& p : makePictures()) writeGameFile(dir_, p.name, writePcx(p.picture));
  std::vector<std::string> names = {kPicLoading, kPicCredits, kPicEnding, kPicKeys};
  for (int t = 1; t <= kPicLevels; ++t) names.push_back("ldscr\\level" + std::to_string(t) + ".pcx");
  std::set<std::vector<uint8_t>> distinct;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    uint32_t palette[kPcxPaletteEntries];
    std::vector<uint8_t> indices;
    PcxHeader header;
    // An ASSERT, because the header and indices mean nothing after a failed load.
    ASSERT_EQ(PCX_LoadToMemory(name.c_str(), palette, indices, header), 1);
    EXPECT_EQ(header.xmax - header.xmin + 1, int(kPictureWidth));
    EXPECT_EQ(header.ymax - header.ymin + 1, int(kPictureHeight));
    // Ramps, shapes and anti-aliased text: far more than a handful of colours.
    std::array<bool, 256> used{};
    for (uint8_t i : indices) used[i] = true;
    EXPECT_GT(std::count(used.begin(), used.end(), true), 40);
    // Only the indices are compared, so two pictures that differ in their palettes alone would
    // count as one and fail the test.
    distinct.insert(indices);
  }
  EXPECT_EQ(distinct.size(), names.size());
}

// The loading screen draws its panel of race facts over (40, 260)-(600, 380) of the track's
// picture: there each level picture holds only its backdrop, one colour a row.
TEST(LevelPictures, LeaveTheLoadingPanelsAreaToThePanel) {
  int levels = 0;
  for (const GamePicture& p : makePictures()) {
    // rfind with position 0 can match only at the start, so this is a prefix test that skips the
    // pictures that are not for a level.
    if (p.name.rfind("ldscr", 0) != 0) continue;
    ++levels;
    SCOPED_TRACE(p.name);
    ASSERT_EQ(p.picture.planes, 1);
    int busyRows = 0;
    for (uint32_t y = 260; y <= 380; ++y) {
      // Each row is compared with its own first texel in the panel, so the colour may change from
      // row to row but not along one.
      const uint8_t first = p.picture.pixels[y * p.picture.width + 40];
      for (uint32_t x = 40; x <= 600; ++x)
        if (p.picture.pixels[y * p.picture.width + x] != first) {
          ++busyRows;
          break;
        }
    }
    EXPECT_EQ(busyRows, 0);
  }
  // Without this count the test would also pass if no picture had the prefix.
  EXPECT_EQ(levels, kPicLevels);
}

TEST(TextRasteriser, AMissingFontIsReportedByName) {
  EXPECT_THROW(TextRasteriser(std::string(kDejaVuDir) + "NoSuchFont.ttf", 20), std::runtime_error);
}

TEST(TextRasteriser, InksTheLetterAndNotTheSpace) {
  TextRasteriser font(std::string(kDejaVuDir) + "DejaVuSans-Bold.ttf", 32);
  const Coverage i = font.renderLine("I"), space = font.renderLine(" "), two = font.renderLine("II");
  // Only texels more than half covered count, which leaves out the faint edges of the
  // anti-aliasing.
  auto ink = [](const Coverage& c) {
    int n = 0;
    for (uint8_t a : c.alpha) n += a > 128;
    return n;
  };
  EXPECT_GT(ink(i), 100);
  EXPECT_EQ(ink(space), 0);
  // Exactly twice the ink and width means that the second letter starts on a whole pixel and is
  // drawn just like the first.
  EXPECT_EQ(ink(two), 2 * ink(i));
  EXPECT_EQ(two.width, 2 * i.width);
  EXPECT_EQ(i.height, space.height);
}

}  // namespace
