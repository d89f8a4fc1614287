// Data-root file access. Game names use '\' or '/', are found case-insensitively below the
// data root (exact case first), and may not be absolute or contain '..' components; '.' and
// empty components are dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plat::files {

void setDataRoot(const std::string& dir);  // "" = the working directory
const std::string& dataRoot();

// Host path of an existing file for a game name, or nullopt (refused or not found).
std::optional<std::string> resolveExisting(std::string_view gameName);
// Host path for a file to create: directories must exist (found case-insensitively); the leaf
// keeps its given case unless a file of that name in another case exists. nullopt when refused,
// a directory is missing, or something other than a file already has the name.
std::optional<std::string> resolveForWrite(std::string_view gameName);
// True when the name is acceptable at all (not absolute or with a drive letter, no '..', not
// empty, no NUL).
bool nameAllowed(std::string_view gameName);

enum class Mode { Read, Write };  // Write creates or truncates

class File {
 public:
  File();
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool open(std::string_view gameName, Mode mode);
  bool isOpen() const;
  void close();
  // Bytes read or written (short at end or on error); error() tells which. Reading or writing
  // a closed file is an error. A final write that fails when close() flushes sets error() too
  // (it stays set until the next open).
  size_t read(void* dst, size_t n);
  size_t write(const void* src, size_t n);
  bool error() const;
  // Length in bytes of an open file; -1 on error.
  int64_t size();
  // Flushes what was written and has the system put it on the disk; false on failure (error()
  // is then set).
  bool sync();

 private:
  std::FILE* f_ = nullptr;
  bool err_ = false;
};

// Renames a file over another (replacing it at once where the system allows); both are game
// names. False when either name is refused, the source is missing or the system refuses.
bool rename(std::string_view fromName, std::string_view toName);
// Removes a file; false when the name is refused or there is no such file.
bool remove(std::string_view gameName);

// Test switch: the next operation of that kind fails as the system would make it fail.
enum class FailPoint { None, Create, Write, Sync, Rename };
void failNext(FailPoint point);

}  // namespace plat::files
