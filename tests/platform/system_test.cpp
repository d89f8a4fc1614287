// The probe stand-ins, the debugger strings and the local heap.
#include <gtest/gtest.h>

#include <functional>

#include "platform/system.h"

namespace sys = plat::system;

namespace {

// The probe table is global, so it is reset on both sides of a test. A switch turned off in one
// test can't reach another, even if that test stops early.
class Probe : public ::testing::Test {
 protected:
  void SetUp() override { sys::resetProbeTable(); }
  void TearDown() override { sys::resetProbeTable(); }
};

// Each switch of the table turns exactly its own stand-in off.
struct Switch {
  const char* label;
  // A pointer to member lets one test body clear whichever flag its row names.
  bool sys::ProbeTable::*flag;
  std::function<bool()> call;
};

// Looks up the entry only after a successful load, and frees the library even when the entry isn't
// found, so the load count ends where it began.
bool loadAndFind(const char* library, const char* entry) {
  const bool loaded = sys::loadLibrary(library);
  const bool found = loaded && sys::getProcAddress(library, entry);
  if (loaded) sys::freeLibrary(library);
  return found;
}

class ProbeSwitch : public Probe, public ::testing::WithParamInterface<Switch> {};

TEST_P(ProbeSwitch, TurnsItsCallOff) {
  const Switch& s = GetParam();
  // Shows first that the call succeeds with the default table, so the failure below can only come
  // from the switch.
  EXPECT_TRUE(s.call());
  sys::probeTable().*s.flag = false;
  EXPECT_FALSE(s.call());
  EXPECT_EQ(sys::librariesLoaded(), 0);
}

// Each library has two rows with the same call: one switch makes the load fail, the other lets it
// load but hides the entry. loadAndFind returns false for both.
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeSwitch,
    ::testing::Values(
        Switch{"version", &sys::ProbeTable::versionOk, [] { sys::VersionInfo v; return sys::getVersionEx(v); }},
        Switch{"ddrawLibrary", &sys::ProbeTable::ddrawLibrary, [] { return loadAndFind("DDRAW.DLL", "DirectDrawCreate"); }},
        Switch{"directDrawCreate", &sys::ProbeTable::directDrawCreate, [] { return loadAndFind("DDRAW.DLL", "DirectDrawCreate"); }},
        Switch{"dinputLibrary", &sys::ProbeTable::dinputLibrary, [] { return loadAndFind("DINPUT.DLL", "DirectInputCreateA"); }},
        Switch{"directInputCreateA", &sys::ProbeTable::directInputCreateA, [] { return loadAndFind("DINPUT.DLL", "DirectInputCreateA"); }},
        Switch{"ddrawCreates", &sys::ProbeTable::ddrawCreates, sys::directDrawCreate},
        Switch{"ddraw2", &sys::ProbeTable::ddraw2, sys::queryDirectDraw2},
        Switch{"normalCoopLevel", &sys::ProbeTable::normalCoopLevel, sys::setNormalCooperativeLevel},
        Switch{"primarySurface", &sys::ProbeTable::primarySurface, sys::createPrimarySurface},
        Switch{"surface3", &sys::ProbeTable::surface3, sys::querySurface3}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Probe, TheDefaultVersionIsA95FamilySystem) {
  sys::VersionInfo v;
  // Zeroed so that the 1 expected below must have been written by the call.
  v.platformId = 0;
  ASSERT_TRUE(sys::getVersionEx(v));
  EXPECT_EQ(v.platformId, 1u);
  EXPECT_EQ(v.build, 950u);
}

TEST_F(Probe, LibrariesAreCountedUntilFreed) {
  EXPECT_TRUE(sys::loadLibrary("ddraw.dll"));  // any case
  EXPECT_TRUE(sys::loadLibrary("DDRAW.DLL"));
  EXPECT_FALSE(sys::loadLibrary("OTHER.DLL"));
  // Both spellings count towards one library, and the refused load adds nothing.
  EXPECT_EQ(sys::librariesLoaded(), 2);
  EXPECT_TRUE(sys::getProcAddress("Ddraw.dll", "DirectDrawCreate"));
  EXPECT_FALSE(sys::getProcAddress("DDRAW.DLL", "directdrawcreate"));  // entries keep their case
  EXPECT_FALSE(sys::getProcAddress("DDRAW.DLL", "DirectInputCreateA"));
  EXPECT_FALSE(sys::getProcAddress("DINPUT.DLL", "DirectInputCreateA"));  // not loaded
  sys::freeLibrary("DDRAW.DLL");
  sys::freeLibrary("DDRAW.DLL");
  sys::freeLibrary("DDRAW.DLL");  // one free too many does not go below zero
  EXPECT_EQ(sys::librariesLoaded(), 0);
  EXPECT_FALSE(sys::getProcAddress("DDRAW.DLL", "DirectDrawCreate"));
  EXPECT_TRUE(sys::loadLibrary("DDRAW.DLL"));
  // Had the extra free taken the count to -1, this load would only bring it back to 0.
  EXPECT_EQ(sys::librariesLoaded(), 1);
}

// The strings are kept in a global list, so the test clears it before and after. Line endings are
// stored as given.
TEST(DebugStrings, AreKeptInOrderUntilCleared) {
  sys::clearDebugStrings();
  sys::outputDebugString("Couldn't QI DDraw2\r\n");
  sys::outputDebugString("second");
  ASSERT_EQ(sys::debugStrings().size(), 2u);
  EXPECT_EQ(sys::debugStrings()[0], "Couldn't QI DDraw2\r\n");
  EXPECT_EQ(sys::debugStrings()[1], "second");
  sys::clearDebugStrings();
  EXPECT_TRUE(sys::debugStrings().empty());
}

TEST(LocalHeap, FailureSwitchesAreOneShot) {
  sys::failNextLocalAlloc();
  EXPECT_EQ(sys::localAlloc(16), nullptr);
  void* a = sys::localAlloc(16);
  // A request for 0 bytes still yields a block of its own, which is not null and has to be freed.
  void* empty = sys::localAlloc(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(a, empty);
  sys::failNextLocalFree();
  EXPECT_FALSE(sys::localFree(a));  // still held: freeing again works
  EXPECT_TRUE(sys::localFree(a));
  EXPECT_TRUE(sys::localFree(empty));
}

}  // namespace
