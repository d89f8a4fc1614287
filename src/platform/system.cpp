/*
 * Answers operating-system queries from one shared probe table, so a caller sees whatever the
 * table holds at the moment of the call. Library loads are counted per upper-cased name, and an
 * entry-point lookup succeeds only while its library's count is above zero, so the load has to
 * come first. Debug strings collect in a list under a mutex. The local heap passes through to
 * malloc and free, with a one-shot switch on each side that makes a single call fail.
 */
#include "platform/system.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/platform.h"

namespace plat::system {

namespace {

constexpr const char* kDdraw = "DDRAW.DLL";
constexpr const char* kDinput = "DINPUT.DLL";

ProbeTable probe;
std::map<std::string, int> loads;  // library (upper case) -> loads not yet freed

std::mutex debugMutex;
std::vector<std::string> debugLines;

std::atomic<bool> failAlloc{false}, failFree{false};

// Library names compare without case, as the system's loader does.
std::string upper(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Whether the probe table lets the library load.
bool libraryPresent(const std::string& key) {
  // Names other than these two are refused whatever the table says.
  return (key == kDdraw && probe.ddrawLibrary) || (key == kDinput && probe.dinputLibrary);
}

}  // namespace

ProbeTable& probeTable() { return probe; }

void resetProbeTable() {
  probe = ProbeTable{};
  loads.clear();
}

bool getVersionEx(VersionInfo& out) {
  // On failure out keeps what the caller had in it.
  if (!probe.versionOk) return false;
  out = probe.version;
  return true;
}

bool loadLibrary(const std::string& name) {
  const std::string key = upper(name);
  if (!libraryPresent(key)) return false;
  // A first load creates the entry at 0 and raises it to 1. Loading "ddraw.dll" and then
  // "DDRAW.DLL" leaves one entry at 2, which takes two frees to clear.
  ++loads[key];
  return true;
}

bool getProcAddress(const std::string& library, const std::string& entry) {
  const std::string key = upper(library);
  const auto it = loads.find(key);
  // A freed library keeps its entry at 0, so finding the key does not prove it is loaded.
  if (it == loads.end() || it->second == 0) return false;
  return (key == kDdraw && entry == "DirectDrawCreate" && probe.directDrawCreate) ||
         (key == kDinput && entry == "DirectInputCreateA" && probe.directInputCreateA);
}

void freeLibrary(const std::string& name) {
  const auto it = loads.find(upper(name));
  // Surplus frees stop at 0, which keeps the total in librariesLoaded from going negative.
  if (it != loads.end() && it->second > 0) --it->second;
}

int librariesLoaded() {
  int total = 0;
  for (const auto& entry : loads) total += entry.second;
  return total;
}

bool directDrawCreate() { return probe.ddrawCreates; }
bool queryDirectDraw2() { return probe.ddraw2; }
bool setNormalCooperativeLevel() { return probe.normalCoopLevel; }
bool createPrimarySurface() { return probe.primarySurface; }
bool querySurface3() { return probe.surface3; }

void outputDebugString(const std::string& s) {
  std::lock_guard<std::mutex> lock(debugMutex);
  debugLines.push_back(s);
  if (options().log) std::fputs(s.c_str(), stderr);
}

const std::vector<std::string>& debugStrings() { return debugLines; }

void clearDebugStrings() {
  std::lock_guard<std::mutex> lock(debugMutex);
  debugLines.clear();
}

void* localAlloc(size_t bytes) {
  // The exchange reads and clears the switch in one step, so one request fails one call even when
  // threads compete.
  if (failAlloc.exchange(false)) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);  // a zero-byte block is still a distinct block
}

bool localFree(void* p) {
  if (failFree.exchange(false)) return false;  // the block stays allocated, as after a real failure
  std::free(p);
  return true;
}

void failNextLocalAlloc() { failAlloc = true; }
void failNextLocalFree() { failFree = true; }

}  // namespace plat::system
