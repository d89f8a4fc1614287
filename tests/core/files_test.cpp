// The little-endian reader, the whole-file loader and the DDSF container reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bytewriter.h"
#include "core/bytes.h"
#include "core/files.h"
#include "core/memory.h"
#include "platform/files.h"
#include "platform/system.h"
#include "support/exit_trap.h"

namespace {

namespace fs = std::filesystem;

// ---- ByteReader ----

TEST(ByteReader, ReadsLittleEndianValues) {
  const uint8_t bytes[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF,
                           0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F};
  ByteReader in(bytes, sizeof bytes);
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  int32_t i32;
  float f32;
  ASSERT_TRUE(in.read_u8(u8) && in.read_u16(u16) && in.read_u32(u32) && in.read_i32(i32) &&
              in.read_f32(f32));
  EXPECT_EQ(u8, 0x01);
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(u32, 0x12345678u);
  EXPECT_EQ(i32, -2);
  EXPECT_EQ(f32, 1.0f);
  EXPECT_EQ(in.remaining(), 0u);
}

TEST(ByteReader, RefusesToReadPastTheEndAndKeepsItsPlace) {
  const uint8_t bytes[] = {1, 2, 3};
  ByteReader in(bytes, sizeof bytes);
  uint32_t u32 = 0xDEADBEEF;
  uint16_t u16;
  uint8_t u8;
  ASSERT_TRUE(in.skip(1));
  EXPECT_FALSE(in.read_u32(u32));
  EXPECT_EQ(u32, 0xDEADBEEFu);
  EXPECT_EQ(in.pos(), 1u);
  ASSERT_TRUE(in.read_u16(u16));
  EXPECT_EQ(u16, 0x0302);
  EXPECT_FALSE(in.read_u8(u8));
  EXPECT_FALSE(in.skip(1));
  EXPECT_TRUE(in.seek(3));
  EXPECT_FALSE(in.seek(4));
  EXPECT_EQ(in.pos(), 3u);
}

struct SubCase {
  size_t offset, length;
  bool fits;
};
void PrintTo(const SubCase& c, std::ostream* os) { *os << c.offset << "+" << c.length; }
class ByteReaderSub : public ::testing::TestWithParam<SubCase> {};

TEST_P(ByteReaderSub, GivesOnlyViewsInsideItself) {
  const SubCase c = GetParam();
  const uint8_t bytes[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  ByteReader in(bytes, sizeof bytes);
  ByteReader view;
  ASSERT_EQ(in.sub(c.offset, c.length, view), c.fits);
  if (!c.fits) return;
  EXPECT_EQ(view.size(), c.length);
  EXPECT_EQ(view.data(), bytes + c.offset);
}

INSTANTIATE_TEST_SUITE_P(Bounds, ByteReaderSub,
                         ::testing::Values(SubCase{0, 8, true}, SubCase{8, 0, true},
                                           SubCase{3, 5, true}, SubCase{3, 6, false},
                                           SubCase{9, 0, false}, SubCase{1, SIZE_MAX, false},
                                           SubCase{SIZE_MAX, 2, false}));

// ---- The file loader ----

// A data root of its own for each test, with the memory watcher started and emptied after.
class DataRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');
    dir_ = fs::temp_directory_path() /
           ("corvanta-files-" + std::to_string(std::random_device{}()) + "-" + test);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    plat::files::setDataRoot(dir_.string());
    MEM_Init();
  }
  void TearDown() override {
    MEM_Report();
    plat::files::setDataRoot("");
    fs::remove_all(dir_);
  }
  // Writes a file below the root; relative uses '/'.
  void put(const std::string& relative, const std::vector<uint8_t>& bytes) {
    const fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  static std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
  }

  fs::path dir_;
  LogCapture log;
};

using FileLoad = DataRoot;

TEST_F(FileLoad, ReadsIntoABlockNamedAfterThePath) {
  const std::string name = "meshes\\a_long_folder\\track1.d3d";
  put("meshes/a_long_folder/track1.d3d", pattern(300));
  void* block = FILE_Load(name.c_str());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, pattern(300).data(), 300), 0);
  EXPECT_EQ(lastLoadSize, 300u);
  EXPECT_EQ(memBlocksHeld, 1u);
  EXPECT_EQ(MEM_Size(block), 300u);
  EXPECT_EQ(std::string(memBlocks[0].name), name.substr(0, 23));
  EXPECT_TRUE(log.contains("Loaded " + name + " of size 300 bytes"));
  MEM_Free(block);
}

struct BufferCase {
  uint32_t fileSize, capacity;
  bool loads;
};
void PrintTo(const BufferCase& c, std::ostream* os) {
  *os << c.fileSize << " bytes into " << c.capacity;
}
class FileLoadBuffer : public DataRoot, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(FileLoadBuffer, TakesTheFileOnlyWhenItFits) {
  const BufferCase c = GetParam();
  put("sim.bin", pattern(c.fileSize));
  constexpr size_t kGuard = 16;
  std::vector<uint8_t> buffer(c.capacity + kGuard, 0xAA);
  if (c.loads) {
    EXPECT_EQ(FILE_Load("sim.bin", buffer.data(), c.capacity), buffer.data());
    const std::vector<uint8_t> expected = pattern(c.fileSize);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    EXPECT_EQ(lastLoadSize, c.fileSize);
  } else {
    EXPECT_EQ(fatalText([&] { FILE_Load("sim.bin", buffer.data(), c.capacity); }),
              "Load Error (File {sim.bin} of size " + std::to_string(c.fileSize) + " bytes)");
  }
  for (size_t i = c.loads ? c.fileSize : 0; i < buffer.size(); ++i)
    ASSERT_EQ(buffer[i], 0xAA) << "byte " << i << " written";
  EXPECT_EQ(memBlocksHeld, 0u);
}

INSTANTIATE_TEST_SUITE_P(Capacities, FileLoadBuffer,
                         ::testing::Values(BufferCase{64, 64, true}, BufferCase{10, 64, true},
                                           BufferCase{0, 0, true}, BufferCase{65, 64, false},
                                           BufferCase{1, 0, false}));

TEST_F(FileLoad, AMissingFileIsTheLoadErrorWithSizeZero) {
  EXPECT_EQ(fatalText([] { FILE_Load("debug\\nothere.dds"); }),
            "Load Error (File {debug\\nothere.dds} of size 0 bytes)");
  EXPECT_EQ(memBlocksHeld, 0u);
}

TEST_F(FileLoad, AnExhaustedHeapIsTheMallocError) {
  put("big.bin", pattern(40));
  plat::system::failNextLocalAlloc();
  EXPECT_EQ(fatalText([] { FILE_Load("big.bin"); }),
            "Load Malloc Error (File big.bin of size 40 bytes)");
}

TEST_F(FileLoad, SizesFilesAndGivesMinusOneForMissingOnes) {
  put("obj/menu.vbl", pattern(1234));
  put("empty.bin", {});
  EXPECT_EQ(FILE_Size("obj\\Menu.VBL"), 1234);
  EXPECT_EQ(FILE_Size("empty.bin"), 0);
  EXPECT_EQ(FILE_Size("obj\\none.vbl"), -1);
  EXPECT_EQ(FILE_Size("..\\escape.bin"), -1);
}

struct ExtCase {
  const char* name;
  int offset;  // where the extension starts in name; -1 = none
};
void PrintTo(const ExtCase& c, std::ostream* os) { *os << (*c.name ? c.name : "(empty)"); }
class FileExtension : public ::testing::TestWithParam<ExtCase> {};

TEST_P(FileExtension, PointsAfterTheLastDot) {
  const ExtCase c = GetParam();
  const char* ext = FILE_Extension(c.name);
  EXPECT_EQ(ext, c.offset < 0 ? nullptr : c.name + c.offset);
}

INSTANTIATE_TEST_SUITE_P(Names, FileExtension,
                         ::testing::Values(ExtCase{"font.dds", 5},
                                           ExtCase{"meshes\\track1.d3d", 14},
                                           ExtCase{"a.b.pcx", 4}, ExtCase{"trailing.", 9},
                                           ExtCase{".hidden", 1}, ExtCase{"noext", -1},
                                           ExtCase{"", -1}));

// ---- The DDSF container ----

struct Chunk {
  uint32_t magic = kDdsMagic;
  uint32_t size = 0;
  uint32_t width = 0, height = 0, paletteOffset = 0;
  uint32_t type = 0, extra = 0;
};

// A chunk's header as the fields say, followed by filler up to the chunk size; or only the
// first headerBytes of the header when that is shorter.
void putChunk(ByteWriter& out, const Chunk& c, size_t headerBytes = kDdsHeaderSize) {
  ByteWriter h;
  for (uint32_t word : {c.magic, c.size, c.type, c.width, c.height, c.paletteOffset, c.extra, 0u})
    h.write_u32(word);
  out.write_bytes(h.bytes().data(), headerBytes);
  if (headerBytes < kDdsHeaderSize) return;
  for (size_t i = kDdsHeaderSize; i < c.size; ++i) out.write_u8(static_cast<uint8_t>(i));
}

Chunk plain32x32() { return Chunk{kDdsMagic, 0x420, 32, 32, 0, 7, 9}; }

using DdsParse = DataRoot;

TEST_F(DdsParse, SplitsTwoChunksIntoTwoImages) {
  ByteWriter out;
  putChunk(out, plain32x32());
  putChunk(out, plain32x32());
  const std::vector<uint8_t> file = out.bytes();
  ASSERT_EQ(file.size(), 0x840u);
  std::vector<DdsImage> images(2);
  EXPECT_EQ(DDS_Parse(file.data(), static_cast<uint32_t>(file.size()), images.data(), 2), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(images[i].width, 32u);
    EXPECT_EQ(images[i].height, 32u);
    EXPECT_EQ(images[i].type, 7u);
    EXPECT_EQ(images[i].extra, 9u);
    EXPECT_EQ(images[i].texels, file.data() + i * 0x420 + kDdsHeaderSize);
    EXPECT_EQ(images[i].palette, nullptr);
  }
  EXPECT_TRUE(log.contains("Number Of Images 2"));
}

TEST_F(DdsParse, PointsThePaletteAtItsOffsetInTheChunk) {
  ByteWriter out;
  putChunk(out, Chunk{kDdsMagic, 0x20 + 16 + 0x400, 4, 4, 0x30});
  const std::vector<uint8_t> file = out.bytes();
  DdsImage image;
  EXPECT_EQ(DDS_Parse(file.data(), static_cast<uint32_t>(file.size()), &image, 1), 1);
  EXPECT_EQ(image.texels, file.data() + 0x20);
  EXPECT_EQ(image.palette, file.data() + 0x30);
}

struct HostileCase {
  const char* what;
  std::vector<uint8_t> container;
  uint32_t capacity;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.what; }

HostileCase hostile(const char* what, std::initializer_list<Chunk> chunks, uint32_t capacity = 4,
                    size_t cutHeader = kDdsHeaderSize) {
  ByteWriter out;
  for (const Chunk& c : chunks) putChunk(out, c, cutHeader);
  return {what, out.bytes(), capacity};
}

std::vector<HostileCase> hostileContainers() {
  const uint32_t k = kDdsMagic;
  return {
      {"empty container", {}, 4},
      hostile("header cut short", {plain32x32()}, 4, 20),
      hostile("chunk size 0", {Chunk{k, 0, 0, 0}}),
      hostile("chunk size below the header", {Chunk{k, 16, 0, 0}}),
      {"chunk past the end", [] {
         ByteWriter out;
         putChunk(out, plain32x32());
         std::vector<uint8_t> v = out.bytes();
         v.resize(0x400);
         return v;
       }(), 4},
      hostile("texels past the chunk", {Chunk{k, 0x400, 32, 32}}),
      hostile("palette past the chunk", {Chunk{k, 0x420, 16, 16, 0x120}}),
      hostile("palette offset wraps", {Chunk{k, 0x420, 16, 16, 0xFFFFFF00}}),
      hostile("palette inside the header", {Chunk{k, 0x420, 4, 4, 0x10}}),
      hostile("width x height wraps to 0", {Chunk{k, 0x20, 0x10000, 0x10000}}),
      hostile("more chunks than the array", {plain32x32(), plain32x32()}, 1),
      hostile("no array at all", {plain32x32()}, 0),
      hostile("bad magic", {Chunk{0x47534444, 0x420, 32, 32}}),
      hostile("bad second chunk", {plain32x32(), Chunk{k, 0x10, 0, 0}}),
  };
}

class DdsHostile : public DataRoot, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(DdsHostile, IsAnInvalidChunkWithoutStrayAccess) {
  const HostileCase& c = GetParam();
  // Exactly sized heap copies, so any read or write past either shows under AddressSanitizer.
  std::vector<uint8_t> container(c.container);
  container.shrink_to_fit();
  std::vector<DdsImage> images(c.capacity);
  images.shrink_to_fit();
  EXPECT_EQ(fatalText([&] {
              DDS_Parse(container.data(), static_cast<uint32_t>(container.size()), images.data(),
                        c.capacity);
            }),
            "Invalid DDS Chunk");
}

INSTANTIATE_TEST_SUITE_P(Containers, DdsHostile, ::testing::ValuesIn(hostileContainers()));

}  // namespace
