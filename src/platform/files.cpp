/*
 * Turns game file names into host paths below a data root and does the file work on them. A name
 * is first split and checked, then its directories are matched against the disk one at a time, and
 * the last component is matched or created at the end. Opening, renaming and removing go through
 * resolveExisting or resolveForWrite, so they share one set of naming rules. The root and the
 * armed test failure are plain globals without a lock, and a changed root counts from the next
 * lookup on, while a File already open keeps its stream.
 */
#include "platform/files.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace plat::files {

namespace {

namespace fs = std::filesystem;

std::string root;  // "" = the working directory
FailPoint pendingFailure = FailPoint::None;

// Uses up the armed failure only when the point matches, so a failure armed for Sync outlasts the
// writes before it.
bool failing(FailPoint point) {
  if (pendingFailure != point) return false;
  pendingFailure = FailPoint::None;
  return true;
}

// The components of a game name, '\' and '/' both separating; '.' and empty components are
// dropped. Refused (nullopt): empty names, absolute names (leading separator or drive letter),
// '..' components, embedded NULs, and names with no component left.
std::optional<std::vector<std::string>> splitName(std::string_view name) {
  // The path ends up as a C string for fopen, which would cut the name short at a NUL.
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name[0] == '/' || name[0] == '\\') return std::nullopt;
  const bool driveLetter = name.size() >= 2 && name[1] == ':' &&
                           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (driveLetter) return std::nullopt;
  std::vector<std::string> parts;
  // The bound is <= so that the text after the last separator is handled too, even when it is
  // empty. For "data\maps//x.bin" start runs 0, 5, 10, 11, 17; the empty piece at 10 is dropped
  // and data, maps, x.bin remain.
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    // Only a whole component counts: "a..b" is an ordinary name.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

enum class Kind { Directory, File };

// The error_code overloads make a missing or unreadable path answer false instead of throwing.
// Links are followed, so a link to a regular file counts as a File.
bool isKind(const fs::path& p, Kind kind) {
  std::error_code ec;
  return kind == Kind::Directory ? fs::is_directory(p, ec) : fs::is_regular_file(p, ec);
}

// The entry of dir called `part` and of the wanted kind: the exact name first, else any name
// equal but for case (the first in byte order when several are).
std::optional<fs::path> findEntry(const fs::path& dir, const std::string& part, Kind kind) {
  if (isKind(dir / part, kind)) return dir / part;
  std::optional<std::string> best;
  std::error_code ec;
  // An empty root works for dir / part but cannot be listed, hence ".". When the listing fails
  // part way, the best match so far still counts.
  for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // Directory order is unspecified, so the smallest name is taken to keep the result stable:
    // "readme" finds "README" before "ReadMe".
    if (equalsNoCase(entry, part) && isKind(dir / entry, kind) && (!best || entry < *best)) best = entry;
  }
  if (!best) return std::nullopt;
  return dir / *best;
}

// The host directory holding the name's last component.
std::optional<fs::path> findParent(const std::vector<std::string>& parts) {
  fs::path dir = root;
  // Stops before the leaf, so a one-component name gives the root itself, unchecked. Each step
  // settles on one directory and does not go back: if "Data" matches exactly but lacks the next
  // component, "DATA" is not tried.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::optional<fs::path> next = findEntry(dir, parts[i], Kind::Directory);
    if (!next) return std::nullopt;
    dir = *next;
  }
  return dir;
}

}  // namespace

void setDataRoot(const std::string& dir) { root = dir; }
const std::string& dataRoot() { return root; }

bool nameAllowed(std::string_view gameName) { return splitName(gameName).has_value(); }

std::optional<std::string> resolveExisting(std::string_view gameName) {
  const auto parts = splitName(gameName);
  if (!parts) return std::nullopt;
  const std::optional<fs::path> dir = findParent(*parts);
  if (!dir) return std::nullopt;
  const std::optional<fs::path> file = findEntry(*dir, parts->back(), Kind::File);
  if (!file) return std::nullopt;
  return file->string();
}

std::optional<std::string> resolveForWrite(std::string_view gameName) {
  const auto parts = splitName(gameName);
  if (!parts) return std::nullopt;
  const std::optional<fs::path> dir = findParent(*parts);
  if (!dir) return std::nullopt;
  if (const auto existing = findEntry(*dir, parts->back(), Kind::File)) return existing->string();
  // A directory of that name in any case, or anything else of the exact name (a dangling link),
  // is not written through.
  if (findEntry(*dir, parts->back(), Kind::Directory)) return std::nullopt;
  const fs::path fresh = *dir / parts->back();
  std::error_code ec;
  // symlink_status looks at the link itself, so a link with a missing target still counts as
  // present.
  if (fs::exists(fs::symlink_status(fresh, ec))) return std::nullopt;
  return fresh.string();
}

File::File() = default;
File::~File() { close(); }

bool File::open(std::string_view gameName, Mode mode) {
  // Closing comes before the flag is cleared, so a flush error of the previous file must be read
  // with error() before opening again.
  close();
  err_ = false;
  const bool reading = mode == Mode::Read;
  const std::optional<std::string> path = reading ? resolveExisting(gameName) : resolveForWrite(gameName);
  // Checked before fopen, so a simulated failure neither creates nor truncates the file.
  if (!reading && failing(FailPoint::Create)) return false;
  if (path) f_ = std::fopen(path->c_str(), reading ? "rb" : "wb");
  return f_ != nullptr;
}

bool File::isOpen() const { return f_ != nullptr; }

void File::close() {
  if (!f_) return;
  // A write that only fails when the buffer is flushed shows here.
  if (std::fclose(f_) != 0) err_ = true;
  // fclose gives up the stream even when it reports an error, so the pointer must not be used
  // again.
  f_ = nullptr;
}

size_t File::read(void* dst, size_t n) {
  if (!f_) {
    err_ = true;
    return 0;
  }
  const size_t got = std::fread(dst, 1, n, f_);
  if (got < n && std::ferror(f_)) err_ = true;
  return got;
}

size_t File::write(const void* src, size_t n) {
  if (!f_) {
    err_ = true;
    return 0;
  }
  // A simulated failure really writes half: with n = 10, 5 bytes go out, put is 5 and the error is
  // set.
  size_t put = std::fwrite(src, 1, failing(FailPoint::Write) ? n / 2 : n, f_);
  if (put < n) err_ = true;
  return put;
}

bool File::error() const { return err_; }

int64_t File::size() {
  if (!f_) return -1;
  // Remembers the position and returns to it, so asking for the size does not disturb reading or
  // writing.
  const long here = std::ftell(f_);
  if (here < 0 || std::fseek(f_, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(f_);
  if (std::fseek(f_, here, SEEK_SET) != 0) return -1;
  return end;
}

bool File::sync() {
  // The order matters: fflush hands the C buffer to the system before fsync puts it on the disk. A
  // closed file or a failed flush leaves an armed Sync failure unused.
  if (!f_ || std::fflush(f_) != 0 || failing(FailPoint::Sync) || ::fsync(::fileno(f_)) != 0) {
    err_ = true;
    return false;
  }
  return true;
}

bool rename(std::string_view fromName, std::string_view toName) {
  const std::optional<std::string> from = resolveExisting(fromName);
  const std::optional<std::string> to = resolveForWrite(toName);
  if (!from || !to || failing(FailPoint::Rename)) return false;
  return std::rename(from->c_str(), to->c_str()) == 0;
}

bool remove(std::string_view gameName) {
  // Only regular files resolve here, so an empty directory, which std::remove would delete, is
  // left alone.
  const std::optional<std::string> path = resolveExisting(gameName);
  return path && std::remove(path->c_str()) == 0;
}

void failNext(FailPoint point) { pendingFailure = point; }

}  // namespace plat::files
