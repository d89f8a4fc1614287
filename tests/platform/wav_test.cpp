// The checked WAV reader: valid layouts with other chunks around, odd sizes and both "fmt "
// sizes, and hostile files (wrong order, sizes past the end or near 4 GB, every truncation of
// each generated sample) that must be refused without reading past the image.
#include "platform/wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sounds.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void chunk(Bytes& b, const char* id, const Bytes& contents, bool pad = true) {
  b.insert(b.end(), id, id + 4);
  put32(b, uint32_t(contents.size()));
  b.insert(b.end(), contents.begin(), contents.end());
  if (pad && (contents.size() & 1)) b.push_back(0);
}
Bytes fmt(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign, size_t size = 18) {
  Bytes f = {1, 0, uint8_t(channels), 0};
  put32(f, rate);
  put32(f, rate * blockAlign);
  f.push_back(uint8_t(blockAlign));
  f.push_back(0);
  f.push_back(uint8_t(bits));
  f.push_back(0);
  f.resize(size, 0);
  return f;
}
Bytes file(const std::vector<std::pair<const char*, Bytes>>& chunks, const char* riff = "RIFF",
           const char* wave = "WAVE") {
  Bytes b(riff, riff + 4);
  put32(b, 0);  // not read
  b.insert(b.end(), wave, wave + 4);
  for (const auto& [id, contents] : chunks) chunk(b, id, contents);
  return b;
}
const Bytes kPcm = {1, 2, 3, 4, 5, 6, 7, 8};

struct ValidCase {
  const char* label;
  Bytes image;
  uint32_t dataSize;
  uint16_t extraSize;
};

class ValidWav : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidWav, GivesTheFormatAndTheData) {
  const ValidCase& c = GetParam();
  plat::wav::Layout l;
  ASSERT_TRUE(plat::wav::parse(c.image.data(), c.image.size(), l));
  EXPECT_EQ(l.format.channels, 1);
  EXPECT_EQ(l.format.samplesPerSec, 22050u);
  EXPECT_EQ(l.format.bitsPerSample, 16);
  EXPECT_EQ(l.format.extraSize, c.extraSize);
  EXPECT_EQ(l.dataSize, c.dataSize);
  ASSERT_LE(l.dataOffset + l.dataSize, c.image.size());
  EXPECT_EQ(c.image[l.dataOffset], 1);
}

Bytes withExtra() {
  Bytes f = fmt(1, 22050, 16, 2);
  f[16] = 7;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ValidWav,
    ::testing::Values(
        ValidCase{"plain", file({{"fmt ", fmt(1, 22050, 16, 2)}, {"data", kPcm}}), 8, 0},
        ValidCase{
            "chunksBeforeAndBetween",
            file({{"LIST", Bytes(10, 'x')}, {"fmt ", fmt(1, 22050, 16, 2)}, {"fact", Bytes(4, 0)}, {"data", kPcm}}), 8,
            0},
        ValidCase{"oddChunkWithPad", file({{"fmt ", fmt(1, 22050, 16, 2)}, {"junk", Bytes(3, 'y')}, {"data", kPcm}}), 8,
                  0},
        ValidCase{"anyCase", file({{"FMT ", fmt(1, 22050, 16, 2)}, {"Data", kPcm}}, "riff", "wave"), 8, 0},
        ValidCase{"plainWaveformat", file({{"fmt ", fmt(1, 22050, 16, 2, 16)}, {"data", kPcm}}), 8, 0},
        ValidCase{"extraSize", file({{"fmt ", withExtra()}, {"data", kPcm}}), 8, 7},
        ValidCase{"dataCutToBlocks", file({{"fmt ", fmt(1, 22050, 16, 2)}, {"data", Bytes{1, 2, 3, 4, 5}}}), 4, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// Block align 0 is left for the sound layer to refuse; the data is not cut then.
TEST(Wav, BlockAlignZeroKeepsTheDataWhole) {
  const Bytes image = file({{"fmt ", fmt(1, 22050, 16, 0)}, {"data", Bytes{1, 2, 3}}});
  plat::wav::Layout l;
  ASSERT_TRUE(plat::wav::parse(image.data(), image.size(), l));
  EXPECT_EQ(l.format.blockAlign, 0);
  EXPECT_EQ(l.dataSize, 3u);
}

Bytes sizedChunkAt(const Bytes& valid, size_t sizeOffset, uint32_t size) {
  Bytes b = valid;
  for (int i = 0; i < 4; ++i) b[sizeOffset + i] = uint8_t(size >> (8 * i));
  return b;
}

struct HostileCase {
  const char* label;
  Bytes image;
};

class HostileWav : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileWav, IsRefused) {
  const Bytes& b = GetParam().image;
  plat::wav::Layout l;
  EXPECT_FALSE(plat::wav::parse(b.data(), b.size(), l));
}

const Bytes kValid = file({{"LIST", Bytes(4, 'x')}, {"fmt ", fmt(1, 22050, 16, 2)}, {"data", kPcm}});
// Offsets in kValid: LIST size at 16, fmt size at 28, data size at 54.

INSTANTIATE_TEST_SUITE_P(
    Files, HostileWav,
    ::testing::Values(HostileCase{"empty", {}},
                      HostileCase{"notRiff", file({{"fmt ", fmt(1, 22050, 16, 2)}, {"data", kPcm}}, "RIFX")},
                      HostileCase{"notWave", file({{"fmt ", fmt(1, 22050, 16, 2)}, {"data", kPcm}}, "RIFF", "AVI ")},
                      HostileCase{"dataBeforeFmt", file({{"data", kPcm}, {"fmt ", fmt(1, 22050, 16, 2)}})},
                      HostileCase{"noData", file({{"fmt ", fmt(1, 22050, 16, 2)}})},
                      HostileCase{"shortFmt", file({{"fmt ", fmt(1, 22050, 16, 2, 14)}, {"data", kPcm}})},
                      HostileCase{"skippedChunkPastTheEnd", sizedChunkAt(kValid, 16, 1000)},
                      HostileCase{"skippedChunkAllOnes", sizedChunkAt(kValid, 16, 0xFFFFFFFF)},
                      HostileCase{"fmtPastTheEnd", sizedChunkAt(kValid, 28, 0xFFFFFFF0)},
                      HostileCase{"dataPastTheEnd", sizedChunkAt(kValid, 54, 9)},
                      HostileCase{"dataAllOnes", sizedChunkAt(kValid, 54, 0xFFFFFFFF)}),
    [](const auto& info) { return std::string(info.param.label); });

// The generated CD tracks read back as written: 15 s of 22050 Hz stereo.
TEST(Wav, GeneratedCdTracksRoundTrip) {
  for (const GameSound& s : makeCdTracks()) {
    const Bytes image = writeWav(s.sound);
    plat::wav::Layout l;
    ASSERT_TRUE(plat::wav::parse(image.data(), image.size(), l)) << s.name;
    EXPECT_EQ(l.format.channels, 2);
    EXPECT_EQ(l.format.samplesPerSec, 22050u);
    EXPECT_NEAR(double(l.dataSize) / l.format.avgBytesPerSec, 15.0, 0.01);
    EXPECT_EQ(int16_t(image[l.dataOffset + 1002] | image[l.dataOffset + 1003] << 8), s.sound.samples[501]) << s.name;
  }
}

// Every generated sample reads back as written; every shorter cut of it is refused.
TEST(Wav, GeneratedSamplesRoundTripAndEveryTruncationIsSafe) {
  for (const GameSound& s : makeSamples()) {
    const Bytes image = writeWav(s.sound);
    plat::wav::Layout l;
    ASSERT_TRUE(plat::wav::parse(image.data(), image.size(), l)) << s.name;
    EXPECT_EQ(l.format.channels, s.sound.channels) << s.name;
    EXPECT_EQ(l.format.samplesPerSec, s.sound.rate) << s.name;
    ASSERT_EQ(l.dataSize, s.sound.samples.size() * 2) << s.name;
    EXPECT_EQ(int16_t(image[l.dataOffset + 2] | image[l.dataOffset + 3] << 8), s.sound.samples[1]) << s.name;
    for (size_t cut = 0; cut < image.size(); ++cut) {
      // A block of exactly cut bytes, so the sanitizers see any read past it; the reader never
      // reads the samples, so only the headers are copied.
      const std::unique_ptr<uint8_t[]> part(new uint8_t[cut + (cut == 0)]);
      std::memcpy(part.get(), image.data(), std::min(cut, l.dataOffset));
      plat::wav::Layout p;
      EXPECT_FALSE(plat::wav::parse(part.get(), cut, p)) << s.name << " cut at " << cut;
    }
  }
}

}  // namespace
