// Operating-system services the shell probes: the version record, library and entry-point
// lookups and the DirectX objects the version probe creates, plus the debugger string and the
// local heap. On Linux every probe succeeds as a DirectX 5 system would; tests set the probe
// table to walk the other paths.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::system {

struct VersionInfo {
  uint32_t platformId = 1;  // 1 = 95 family, 2 = NT
  uint32_t major = 4;
  uint32_t minor = 0;
  uint32_t build = 950;
};

// What the probe finds. The defaults describe a 95-family system with DirectX 5 present.
struct ProbeTable {
  bool versionOk = true;
  VersionInfo version;
  bool ddrawLibrary = true;        // "DDRAW.DLL" loads
  bool directDrawCreate = true;    // its "DirectDrawCreate" entry exists
  bool ddrawCreates = true;        // creating a DirectDraw object succeeds
  bool ddraw2 = true;              // the object answers IDirectDraw2
  bool dinputLibrary = true;       // "DINPUT.DLL" loads
  bool directInputCreateA = true;  // its "DirectInputCreateA" entry exists
  bool normalCoopLevel = true;     // normal co-operative level without a window
  bool primarySurface = true;      // a primary surface can be created
  bool surface3 = true;            // the surface answers IDirectDrawSurface3
};
ProbeTable& probeTable();  // tests edit it
void resetProbeTable();    // the defaults again, and no library loaded

// The stand-ins the probe calls, each answering from the table.
bool getVersionEx(VersionInfo& out);
bool loadLibrary(const std::string& name);  // true = loaded (must be freed); name in any case
// True for the table's entry of a loaded library ("DirectDrawCreate", "DirectInputCreateA").
bool getProcAddress(const std::string& library, const std::string& entry);
void freeLibrary(const std::string& name);
int librariesLoaded();  // loads not yet freed, for tests
bool directDrawCreate();
bool queryDirectDraw2();
bool setNormalCooperativeLevel();
bool createPrimarySurface();
bool querySurface3();

// Debugger output: kept for tests (and written to stderr when the log is on).
void outputDebugString(const std::string& s);
const std::vector<std::string>& debugStrings();
void clearDebugStrings();

// The local heap of the memory watcher: fixed blocks. Tests can make the next alloc or free fail.
void* localAlloc(size_t bytes);
bool localFree(void* p);  // false = not freed (the block stays allocated)
void failNextLocalAlloc();
void failNextLocalFree();

}  // namespace plat::system
