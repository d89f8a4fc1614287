// Data-root file access: game names, case-insensitive lookup, refused names, reading and writing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/files.h"

namespace fs = std::filesystem;
namespace files = plat::files;

namespace {

// A data root with a few files in mixed case, and one file just outside it.
class DataRoot : public ::testing::Test {
 protected:
  // Builds a new directory tree for each test: base_ is the temporary directory, root_ is the data
  // root inside it, and outside.txt sits next to the root so that a name climbing out would have
  // something real to hit.
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "/corvanta-files-XXXXXX";
    // mkdtemp overwrites the six X characters in the string's own buffer, so pattern names the
    // real directory only after this call and base_ must be set from it afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    root_ = base_ / "root";
    // Each file holds its own name as text, so none is empty, which the truncation test relies on.
    // The four dup entries are separate files only where the file system tells case apart.
    for (const char* name : {"Meshes/Track1.D3D", "obj/Dry1.vbl", "Fonts/Sub/Deep.TDT", "pcx/loading.pcx",
                             "dup/DUP.TXT", "dup/dup.txt", "dup/Mixed.txt", "dup/MIXED.txt"})
      put(root_ / name, name);
    fs::create_directories(root_ / "saves");
    put(base_ / "outside.txt", "secret");
    files::setDataRoot(root_.string());
  }
  // The data root is state shared by the whole process, so it is cleared here before the directory
  // it points to is deleted.
  void TearDown() override {
    files::setDataRoot("");
    fs::remove_all(base_);
  }

  // Creates missing parent directories first, because an ofstream does not. The temporary stream
  // closes at the end of its statement, so the text is in the file when put returns.
  static void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // The resolved host path below the root, or nullopt.
  std::optional<std::string> relative(const std::optional<std::string>& host) const {
    // A failed lookup passes through as nullopt. Otherwise lexically_relative only compares path
    // text and folds no case, so the tests see the exact spelling that the resolver returned.
    if (!host) return std::nullopt;
    return fs::path(*host).lexically_relative(root_).generic_string();
  }

  fs::path base_, root_;
};

struct Lookup {
  const char* gameName;
  const char* found;  // below the root; nullptr = not found
};

// DataRoot already derives from ::testing::Test, so only WithParamInterface is added;
// TestWithParam would bring in a second Test base.
class ExistingName : public DataRoot, public ::testing::WithParamInterface<Lookup> {};

TEST_P(ExistingName, ResolvesBelowTheRoot) {
  const Lookup c = GetParam();
  const std::optional<std::string> got = relative(files::resolveExisting(c.gameName));
  // A std::string must not be built from a null pointer, so the not-found cases need their own
  // branch.
  if (c.found)
    EXPECT_EQ(got, std::optional<std::string>(c.found));
  else
    EXPECT_EQ(got, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ExistingName,
    ::testing::Values(Lookup{"Meshes\\Track1.D3D", "Meshes/Track1.D3D"},
                      Lookup{"meshes\\track1.d3d", "Meshes/Track1.D3D"},
                      Lookup{"MESHES/TRACK1.d3d", "Meshes/Track1.D3D"},
                      Lookup{"fonts\\SUB\\deep.tdt", "Fonts/Sub/Deep.TDT"},
                      Lookup{"obj\\DRY1.VBL", "obj/Dry1.vbl"},
                      Lookup{".\\pcx\\.\\loading.pcx", "pcx/loading.pcx"},
                      Lookup{"pcx\\\\loading.pcx", "pcx/loading.pcx"},
                      Lookup{"dup\\dup.txt", "dup/dup.txt"},    // the exact case wins
                      Lookup{"dup\\DUP.TXT", "dup/DUP.TXT"},
                      Lookup{"dup\\Dup.Txt", "dup/DUP.TXT"},    // else the first in byte order
                      Lookup{"dup\\mixed.TXT", "dup/MIXED.txt"},
                      Lookup{"meshes\\missing.d3d", nullptr},
                      Lookup{"nodir\\track1.d3d", nullptr},
                      Lookup{"meshes", nullptr}));  // a directory is not a file

// The parameter is a std::string, not a C string, because one of the names contains a NUL in the
// middle and must keep its full length.
class RefusedName : public DataRoot, public ::testing::WithParamInterface<std::string> {};

TEST_P(RefusedName, IsNeitherFoundNorWritten) {
  const std::string& name = GetParam();
  EXPECT_FALSE(files::nameAllowed(name));
  EXPECT_EQ(files::resolveExisting(name), std::nullopt);
  EXPECT_EQ(files::resolveForWrite(name), std::nullopt);
  files::File f;
  EXPECT_FALSE(f.open(name, files::Mode::Read));
  EXPECT_FALSE(f.open(name, files::Mode::Write));
}

// A ".." component is refused even when the path stays inside the root, as in
// pcx/../pcx/loading.pcx. In the last name the explicit length 17 covers 15 visible characters,
// the NUL and the x after it; without it the string would end at the NUL and name an existing
// file.
INSTANTIATE_TEST_SUITE_P(Names, RefusedName,
                         ::testing::Values(std::string(""), std::string("..\\outside.txt"),
                                           std::string("../outside.txt"), std::string("pcx\\..\\..\\outside.txt"),
                                           std::string("pcx/../pcx/loading.pcx"), std::string("/etc/passwd"),
                                           std::string("\\pcx\\loading.pcx"), std::string("C:\\pcx\\loading.pcx"),
                                           std::string("c:loading.pcx"), std::string("."), std::string(".\\\\"),
                                           std::string("pcx\\loading.pcx\0x", 17)));

TEST_F(DataRoot, OddButHarmlessNamesAreAllowed) {
  // Dots are refused only as a whole ".." component, and a colon is accepted when it is not in the
  // drive position, so these names pass.
  for (const char* name : {"...", "a..b", "pcx\\..hidden", "pcx\\a:b"}) EXPECT_TRUE(files::nameAllowed(name)) << name;
}

TEST_F(DataRoot, WriteThenReadBack) {
  const unsigned char data[] = {0x00, 0xFF, 0x0A, 0x0D, 0x1A, 0x42};  // binary, no text translation
  {
    files::File out;
    // SAVES matches the existing saves directory, while New.bin matches nothing and is therefore
    // created as spelled.
    ASSERT_TRUE(out.open("SAVES\\New.bin", files::Mode::Write));
    EXPECT_EQ(out.write(data, sizeof data), sizeof data);
    EXPECT_EQ(out.size(), static_cast<int64_t>(sizeof data));
    out.close();
    EXPECT_FALSE(out.error());
  }
  EXPECT_TRUE(fs::is_regular_file(root_ / "saves" / "New.bin"));  // the leaf keeps its case
  files::File in;
  ASSERT_TRUE(in.open("saves/new.BIN", files::Mode::Read));
  EXPECT_EQ(in.size(), static_cast<int64_t>(sizeof data));
  unsigned char back[16] = {};
  EXPECT_EQ(in.read(back, sizeof back), sizeof data);  // short at the end...
  EXPECT_FALSE(in.error());                           // ...which is not an error
  EXPECT_EQ(std::memcmp(back, data, sizeof data), 0);
  // The end of the file gives a count of 0 with no error, so a caller tells it from a failure by
  // asking error().
  EXPECT_EQ(in.read(back, 1), 0u);
  EXPECT_FALSE(in.error());
}

TEST_F(DataRoot, RenameReplacesTheTargetAndRemoveDeletes) {
  // The two texts show which file survives: after the rename, Old.bin must hold "fresh" under its
  // existing spelling.
  put(root_ / "saves" / "new.tmp", "fresh");
  put(root_ / "saves" / "Old.bin", "stale");
  EXPECT_TRUE(files::rename("saves\\NEW.TMP", "saves\\old.bin")) << "names in any case";
  EXPECT_FALSE(fs::exists(root_ / "saves" / "new.tmp"));
  std::ifstream in(root_ / "saves" / "Old.bin");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "fresh");
  // The first rename used up its source, so the same call now fails and must leave Old.bin in
  // place for the remove below.
  EXPECT_FALSE(files::rename("saves\\new.tmp", "saves\\old.bin")) << "no source";
  EXPECT_FALSE(files::rename("saves\\old.bin", "..\\outside.txt")) << "no escape from the root";
  EXPECT_TRUE(fs::exists(base_ / "outside.txt"));
  EXPECT_TRUE(files::remove("saves\\old.bin"));
  EXPECT_FALSE(files::remove("saves\\old.bin"));
  EXPECT_FALSE(files::remove("../outside.txt"));
}

TEST_F(DataRoot, SyncFlushesAndTheTestSwitchFailsEachStepOnce) {
  {
    files::File out;
    ASSERT_TRUE(out.open("saves\\s.bin", files::Mode::Write));
    EXPECT_EQ(out.write("abcd", 4), 4u);
    EXPECT_TRUE(out.sync());
    // The file is still open here, and the size is asked of the file system, which does not count
    // bytes still held in a buffer of the process.
    EXPECT_EQ(fs::file_size(root_ / "saves" / "s.bin"), 4u) << "on the disk before the close";
  }
  files::File f;
  // failNext arms a single failure that the next matching step uses up, so each one is armed just
  // before the call it should hit.
  files::failNext(files::FailPoint::Create);
  EXPECT_FALSE(f.open("saves\\s.bin", files::Mode::Write));
  ASSERT_TRUE(f.open("saves\\s.bin", files::Mode::Write)) << "fails once";
  files::failNext(files::FailPoint::Write);
  EXPECT_LT(f.write("abcd", 4), 4u);
  EXPECT_TRUE(f.error());
  files::failNext(files::FailPoint::Sync);
  EXPECT_FALSE(f.sync());
  f.close();
  files::failNext(files::FailPoint::Rename);
  // A failed rename must leave the source where it was, or the second attempt could not succeed.
  EXPECT_FALSE(files::rename("saves\\s.bin", "saves\\t.bin"));
  EXPECT_TRUE(files::rename("saves\\s.bin", "saves\\t.bin"));
  files::File closed;
  EXPECT_FALSE(closed.sync());
}

TEST_F(DataRoot, WritingReusesAFileInAnyCaseAndTruncatesIt) {
  EXPECT_EQ(relative(files::resolveForWrite("PCX\\LOADING.PCX")), "pcx/loading.pcx");
  files::File out;
  // Opening and closing without a write is enough to truncate: the file held the 15 bytes of its
  // own name and ends with 0.
  ASSERT_TRUE(out.open("PCX\\LOADING.PCX", files::Mode::Write));
  out.close();
  EXPECT_EQ(fs::file_size(root_ / "pcx" / "loading.pcx"), 0u);
  EXPECT_FALSE(fs::exists(root_ / "pcx" / "LOADING.PCX"));
}

TEST_F(DataRoot, WritingNeedsTheDirectoriesAndRefusesADirectoryName) {
  // A missing directory is not created for a write, and an existing directory is refused as a
  // target in its exact case and in another.
  EXPECT_EQ(files::resolveForWrite("nodir\\x.bin"), std::nullopt);
  EXPECT_EQ(files::resolveForWrite("Fonts\\Sub"), std::nullopt);
  EXPECT_EQ(files::resolveForWrite("fonts\\SUB"), std::nullopt);
  EXPECT_EQ(relative(files::resolveForWrite("fonts\\sub\\new.tdt")), "Fonts/Sub/new.tdt");
}

TEST_F(DataRoot, AClosedFileReadsAndWritesNothing) {
  files::File f;
  char byte = 0;
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(f.read(&byte, 1), 0u);
  // Unlike the end of a file, reading with no file open sets the error, though both return 0.
  EXPECT_TRUE(f.error());
  EXPECT_EQ(f.size(), -1);
  ASSERT_TRUE(f.open("pcx\\loading.pcx", files::Mode::Read));
  EXPECT_FALSE(f.error());  // a new open clears the error
  EXPECT_EQ(f.write(&byte, 1), 0u);  // opened for reading
  EXPECT_TRUE(f.error());
  f.close();
  EXPECT_EQ(f.write(&byte, 1), 0u);
  EXPECT_FALSE(f.open("pcx\\none.pcx", files::Mode::Read));
  EXPECT_FALSE(f.isOpen());
}

// A plain TEST without the fixture, so it sets the root itself. With an empty root nothing is put
// in front of the name; it is only resolved, and no file is created.
TEST(EmptyDataRoot, NamesAreRelativeToTheWorkingDirectory) {
  files::setDataRoot("");
  EXPECT_EQ(files::resolveForWrite("corvanta-no-such-file.bin"), std::optional<std::string>("corvanta-no-such-file.bin"));
}

}  // namespace
