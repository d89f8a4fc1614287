// The generator's DDSF writer against the game's reader, and the generated debug font.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/memory.h"
#include "dataset.h"
#include "ddsf.h"
#include "debugfont.h"
#include "platform/files.h"
#include "support/exit_trap.h"

namespace {

namespace fs = std::filesystem;

struct Shape {
  uint32_t width, height;
  bool palette;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Shape's namespace;
// without it a failing parameter would be shown as raw bytes.
void PrintTo(const Shape& s, std::ostream* os) {
  *os << s.width << "x" << s.height << (s.palette ? " with palette" : "");
}

DdsfImage patterned(const Shape& s, uint32_t seed) {
  DdsfImage image;
  // type and extra follow different rules (seed 5 gives 5 and 16), so a reader that swaps the two
  // fields fails.
  image.type = seed;
  image.extra = seed * 3 + 1;
  image.width = s.width;
  image.height = s.height;
  for (uint32_t i = 0; i < s.width * s.height; ++i)
    image.texels.push_back(static_cast<uint8_t>(i * 13 + seed));
  // The three channels differ too: with seed 5, entry 2 is (2, 253, 7), so a wrong channel order
  // shows.
  if (s.palette)
    for (uint32_t i = 0; i < kDdsPaletteEntries; ++i)
      image.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                               static_cast<uint8_t>(i ^ seed)});
  return image;
}

void expectSame(const DdsImage& read, const DdsfImage& written) {
  EXPECT_EQ(read.type, written.type);
  EXPECT_EQ(read.extra, written.extra);
  // Sizes are asserted first because the texel comparison reads written.texels.size() bytes
  // through a bare pointer. A failed ASSERT leaves only this helper, so the caller goes on to the
  // next image.
  ASSERT_EQ(read.width, written.width);
  ASSERT_EQ(read.height, written.height);
  EXPECT_EQ(std::vector<uint8_t>(read.texels, read.texels + written.texels.size()), written.texels);
  // An image written without a palette must read back with a null pointer, and a null one must not
  // reach the loop below.
  ASSERT_EQ(read.palette != nullptr, !written.palette.empty());
  for (size_t i = 0; i < written.palette.size(); ++i) {
    const uint8_t* entry = read.palette + i * kDdsPaletteEntryBytes;
    ASSERT_EQ(entry[0], written.palette[i].r) << "entry " << i;
    ASSERT_EQ(entry[1], written.palette[i].g) << "entry " << i;
    ASSERT_EQ(entry[2], written.palette[i].b) << "entry " << i;
  }
}

class DdsfRoundTrip : public ::testing::TestWithParam<std::vector<Shape>> {};

TEST_P(DdsfRoundTrip, ReadsBackWhatWasWritten) {
  std::vector<DdsfImage> written;
  for (const Shape& s : GetParam())
    written.push_back(patterned(s, static_cast<uint32_t>(written.size()) + 5));
  std::vector<uint8_t> file = writeDdsf(written);
  // Without spare capacity, a read past the last byte leaves the vector's allocation, where a
  // memory checker can notice it.
  file.shrink_to_fit();
  std::vector<DdsImage> read(written.size());
  ASSERT_EQ(DDS_Parse(file.data(), static_cast<uint32_t>(file.size()), read.data(),
                      static_cast<uint32_t>(read.size())),
            static_cast<int>(written.size()));
  for (size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i));
    expectSame(read[i], written[i]);
  }
}

// The last container mixes images with and without a palette and puts an empty one in the middle,
// so the reader must still find the images after it.
INSTANTIATE_TEST_SUITE_P(
    Containers, DdsfRoundTrip,
    ::testing::Values(std::vector<Shape>{{1, 1, false}}, std::vector<Shape>{{3, 5, true}},
                      std::vector<Shape>{{256, 256, true}},
                      std::vector<Shape>{{7, 3, false}, {33, 1, true}, {0, 0, false},
                                         {5, 9, true}, {2, 2, false}}));

struct BadImage {
  const char* what;
  DdsfImage image;
};
void PrintTo(const BadImage& b, std::ostream* os) { *os << b.what; }
class DdsfWriterRefuses : public ::testing::TestWithParam<BadImage> {};

TEST_P(DdsfWriterRefuses, AnImageThatDisagreesWithItsSize) {
  EXPECT_THROW(writeDdsf({GetParam().image}), std::invalid_argument);
}

DdsfImage withTexels(uint32_t w, uint32_t h, size_t texels, size_t paletteEntries) {
  DdsfImage image;
  image.width = w;
  image.height = h;
  image.texels.resize(texels);
  image.palette.resize(paletteEntries);
  return image;
}

// Each case is wrong in one way: 4 x 4 needs 16 texels and gets 15 or 17, while the 2 x 2 images
// have their 4 texels and only the palette is one entry off 256.
INSTANTIATE_TEST_SUITE_P(Images, DdsfWriterRefuses,
                         ::testing::Values(BadImage{"too few texels", withTexels(4, 4, 15, 0)},
                                           BadImage{"too many texels", withTexels(4, 4, 17, 0)},
                                           BadImage{"short palette", withTexels(2, 2, 4, 255)},
                                           BadImage{"long palette", withTexels(2, 2, 4, 257)}));

// ---- The generated data set ----

class GeneratedData : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number and the test's name keep runs side by side out of each other's folders.
    // This only chooses the path; the folder itself is made later, during the test.
    dir_ = fs::temp_directory_path() /
           ("corvanta-datagen-" + std::to_string(std::random_device{}()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    MEM_Init();
  }
  void TearDown() override {
    MEM_Report();
    plat::files::setDataRoot("");
    fs::remove_all(dir_);
  }
  fs::path dir_;
  LogCapture log;
};

// Ink pixels of glyph c in the font image.
std::vector<bool> glyphInk(const DdsImage& font, char c) {
  // With 32 columns starting at the space, 'A' is glyph 33, in column 1 of row 1: left 8, top 8. c
  // must not lie below kDebugFontFirstChar, or the unsigned subtraction wraps.
  const uint32_t g = static_cast<uint32_t>(c) - kDebugFontFirstChar;
  const uint32_t left = g % kDebugFontColumns * kDebugFontGlyphSize;
  const uint32_t top = g / kDebugFontColumns * kDebugFontGlyphSize;
  std::vector<bool> ink;
  for (uint32_t y = 0; y < kDebugFontGlyphSize; ++y)
    for (uint32_t x = 0; x < kDebugFontGlyphSize; ++x)
      ink.push_back(font.texels[(top + y) * font.width + left + x] != 0);
  return ink;
}

int inkCount(const std::vector<bool>& ink) {
  int n = 0;
  for (bool b : ink) n += b;
  return n;
}

TEST_F(GeneratedData, TheDebugFontHolds96GlyphsOf8x8) {
  writeDataSet(dir_);
  plat::files::setDataRoot(dir_.string());
  void* file = FILE_Load(kDebugFontName);
  DdsImage font;
  // lastLoadSize belongs to the load above, so no other load may come between.
  ASSERT_EQ(DDS_Parse(file, lastLoadSize, &font, 1), 1);
  EXPECT_EQ(font.width / kDebugFontGlyphSize * (font.height / kDebugFontGlyphSize), 96u);
  EXPECT_EQ(font.width, 32 * 8u);
  ASSERT_NE(font.palette, nullptr);
  const uint8_t* ink = font.palette + kDebugFontInk * kDdsPaletteEntryBytes;
  EXPECT_EQ(ink[0] + ink[1] + ink[2], 3 * 255);
  EXPECT_EQ(font.palette[0] + font.palette[1] + font.palette[2], 0);

  EXPECT_EQ(inkCount(glyphInk(font, ' ')), 0);
  // Stops at '~' because the next code, 0x7F, is the cursor block checked below.
  for (char c = '!'; c <= '~'; ++c) EXPECT_GE(inkCount(glyphInk(font, c)), 2) << c;
  EXPECT_EQ(inkCount(glyphInk(font, '\x7F')), 64);  // the console cursor: a solid block
  MEM_Free(file);
}

TEST_F(GeneratedData, TheDebugFontDrawsALegibleA) {
  const DdsfImage image = makeDebugFont();
  // font only borrows the texels, so image must outlive it. glyphInk needs no palette: a non-zero
  // index counts as ink.
  const DdsImage font{0, image.width, image.height, 0, image.texels.data(), nullptr};
  const std::vector<bool> a = glyphInk(font, 'A');
  std::string rows;
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) rows += a[y * 8 + x] ? '#' : '.';
    rows += '\n';
  }
  // A pointed top, two legs and a cross bar, symmetric about its middle column.
  EXPECT_EQ(rows,
            "..###...\n"
            ".#...#..\n"
            ".#...#..\n"
            ".#####..\n"
            ".#...#..\n"
            ".#...#..\n"
            ".#...#..\n"
            "........\n");
  EXPECT_NE(glyphInk(font, 'A'), glyphInk(font, 'B'));
}

TEST_F(GeneratedData, TheProgramWritesTheDataSetAndExplainsItsUse) {
  const char* program = std::getenv("CORVANTA_DATAGEN");
  if (!program) GTEST_SKIP() << "CORVANTA_DATAGEN names the generator under ctest";
  // Single quotes keep a path with spaces one word for the shell. Run without a folder, the
  // program must fail; given one, it must return 0 and leave the font there.
  const std::string quoted = std::string("'") + program + "'";
  EXPECT_NE(std::system((quoted + " 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((quoted + " '" + dir_.string() + "'").c_str()), 0);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "debug" / "font.dds"));
}

TEST_F(GeneratedData, AFolderThatCannotBeMadeIsReported) {
  // A regular file named debug stops the font's folder of that name from being made. A
  // std::filesystem error would pass too, as it derives from std::runtime_error.
  fs::create_directories(dir_);
  { std::ofstream(dir_ / "debug") << "a file where a folder belongs"; }
  EXPECT_THROW(writeDataSet(dir_), std::runtime_error);
}

}  // namespace
