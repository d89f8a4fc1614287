// Demo recording and playback: a demo recorded from scripted input through the tick pump plays
// back the same samples, the file's bytes follow the layout, and bad files are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "console/demo.h"
#include "core/input.h"
#include "core/objects.h"
#include "core/shell.h"
#include "core/update.h"
#include "panel_fixture.h"
#include "platform/input.h"
#include "platform/timer.h"
#include "visual/visual.h"

namespace {

std::vector<ControlState> ticks;  // slot 0 as each tick's hook saw it
// The hook is a plain function, so it copies slot 0 into a global list; entry n is what tick n
// saw.
void recordTick() { ticks.push_back(ControlStates[0]); }

class Demo : public PanelTest {
 protected:
  void SetUp() override {
    plat::input::resetAll();
    PanelTest::SetUp();
    consoleOpen = 0;
    savedWindow = mainWindow;
    // Any non-zero handle serves here. The real one is kept in savedWindow and put back before the
    // base fixture closes.
    mainWindow = 1;
    appActive = 1;
    // The demo state is global and outlives a test, so mode, flags and file numbers start from
    // zero each time.
    demoMode = demoRecording = demoBufferFull = demoArmed = 0;
    demoFrame = demoLoadNumber = demoSaveNumber = 0;
    OBJ_ResetPool();
    object0 = &objectPool[0];
    object0->alive = 1;
    // These numbers are exact in a float, so the saved bytes and the restored values can be
    // compared for equality.
    object0->position = Vec3{10.5f, -1.25f, 300.0f};
    object0->angles[ANGLE_XR] = 0x1111;
    object0->angles[ANGLE_YR] = 0x2222;
    object0->angles[ANGLE_ZR] = 0x3333;
    object0->visual = 7;
    savedVisCount = visCount;
    visCount = 8;  // object 0's visual is the last one loaded
    ticks.clear();
    loopDone = 0;
  }
  void TearDown() override {
    // The timer goes first, so no tick arrives while the hook, the devices and the window handle
    // are taken away.
    Int_Remove();
    Loop_SetTickHook(nullptr);
    inputBuffering = 0;
    INP_Release();
    appActive = 0;
    mainWindow = savedWindow;
    demoMode = 0;
    visCount = savedVisCount;
    PanelTest::TearDown();
    plat::input::resetAll();
  }
  uint16_t savedVisCount = 0;
  // The game's input loop: the devices, the 30 Hz timer and the tick pump, a frame per period.
  void startLoop() {
    INP_Init(0, 1);
    INP_InitBuffers();
    INP_ResetRing();
    Int_Init(Upd_TimerTick, 30);
    Loop_SetTickHook(recordTick);
    // Buffering is switched on last, when devices, ring, timer and hook are in place.
    inputBuffering = 1;
  }
  void runFrames(int n) {
    // Each turn fires one timer period by hand and pumps it, so the tests need no real time. n is
    // only an upper limit: the loop stops once loopDone is set.
    for (int i = 0; i < n && !loopDone.load(); ++i) {
      plat::timer::fireOnePeriod();
      Upd_PumpTicks();
    }
  }
  // A missing file gives an empty vector, just as an empty file does.
  std::vector<uint8_t> fileBytes(const char* name) {
    std::ifstream in(dataDir / name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void writeFile(const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dataDir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           std::streamsize(bytes.size()));
  }
  static std::vector<uint8_t> packed(const ControlState& s) {
    std::vector<uint8_t> out(kControlStateBytes);
    INP_PackState(s, out.data());
    return out;
  }
  // Puts the value together from its lowest byte up, so the check fixes the file's byte order and
  // does not depend on the machine's.
  static uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  }
  WorldObject* object0 = nullptr;
  plat::window::Handle savedWindow = 0;
};

TEST_F(Demo, ARecordingFromScriptedInputPlaysBackTheSameSamples) {
  // R on tick 2 starts the recording, T on tick 12 stops it and F on tick 16 starts the playback.
  // The keys and mouse steps in between are the input to be recorded.
  const std::filesystem::path script = dataDir / "keys.txt";
  std::ofstream(script) << "2 down R\n3 up R\n"
                           "4 down Up\n5 mouse 12 -3 1\n6 down Right\n7 mouse -200 0 0\n"
                           "8 down Space\n9 up Up\n10 up Right\n11 up Space\n"
                           "12 down T\n13 up T\n"
                           "16 down F\n17 up F\n";
  std::string error;
  ASSERT_TRUE(plat::input::loadScript(script.string(), error)) << error;
  Demo_Init(kDemoRecordMode);
  startLoop();
  // 40 is more than needed: playback covers ticks 16 to 25, and tick 26 meets the end marker,
  // which makes 27.
  runFrames(40);
  EXPECT_EQ(loopDone.load(), 1u) << "the end of the playback ends the loop";
  ASSERT_EQ(ticks.size(), 27u) << "the playback ends at the tick that meets the end marker";

  // Ticks 2..11 were recorded; ticks 16..25 replayed them.
  bool anyInput = false;
  for (int i = 0; i < 10; ++i) {
    // Record i was taken on tick 2 + i and played on tick 16 + i, so the two lie 14 ticks apart.
    const ControlState& rec = ticks[2 + i];
    const ControlState& play = ticks[16 + i];
    uint8_t a[kControlStateBytes], b[kControlStateBytes];
    INP_PackState(rec, a);
    INP_PackState(play, b);
    // Compares the first 18 packed bytes of the two ticks; the file check further down covers the
    // full 24 bytes of each record.
    EXPECT_EQ(std::memcmp(a, b, 18), 0) << "record " << i;
    anyInput |= rec.bits != 0 || rec.mouseDx != 0;
  }
  EXPECT_TRUE(anyInput) << "the script drove the recorded ticks";
  EXPECT_EQ(ticks[5].mouseDx, 12);
  // The script moved by -200, which does not fit a signed byte. Cut off without clamping it would
  // come out as +56.
  EXPECT_EQ(ticks[7].mouseDx, -128) << "large motion clamps, keeping its sign";
  EXPECT_EQ(ticks[26].bits & kDemoEndMarker, 0u) << "no tick sees the end marker as input";

  const std::vector<uint8_t> file = fileBytes("Demo_000.bin");
  ASSERT_EQ(file.size(), size_t(kDemoFileBytes));
  for (int i = 0; i < 10; ++i) {
    const auto at = file.begin() + kDemoPoseBytes + kControlStateBytes * i;
    EXPECT_EQ(std::vector<uint8_t>(at, at + kControlStateBytes), packed(ticks[2 + i])) << "record " << i;
  }
  // Ten records of 24 bytes follow the 24-byte pose, so the marker lies at byte 264 and the file
  // is zero from 268 on.
  EXPECT_EQ(u32At(file, 24 + 24 * 10), kDemoEndMarker);
  for (size_t at = 24 + 24 * 10 + 4; at < file.size(); ++at) ASSERT_EQ(file[at], 0) << "byte " << at;
}

TEST_F(Demo, TheStartPoseIsSavedAndPutBack) {
  Demo_StartRecording();
  ControlState s{};
  for (int i = 0; i < 3; ++i) Demo_Frame(s);
  Demo_StopRecording();
  const std::vector<uint8_t> file = fileBytes("Demo_000.bin");
  ASSERT_EQ(file.size(), size_t(kDemoFileBytes));
  // Three floats take 12 bytes, three 16-bit angles and two zero bytes take 8, and the visual
  // index takes 4. The low byte comes first: 10.5 is 0x41280000 and is stored as 00 00 28 41.
  const std::vector<uint8_t> pose = {0x00, 0x00, 0x28, 0x41,  0x00, 0x00, 0xA0, 0xBF,  // 10.5, -1.25
                                     0x00, 0x00, 0x96, 0x43,                           // 300.0
                                     0x11, 0x11, 0x22, 0x22,  0x33, 0x33, 0x00, 0x00,  // XR, YR, ZR, 0
                                     0x07, 0x00, 0x00, 0x00};                          // visual 7
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 24), pose);
  // The object is changed after the save, so the old values can only return by way of the recorded
  // pose.
  object0->position = Vec3{0, 0, 0};
  object0->angles[ANGLE_YR] = 0;
  object0->visual = 1;
  Demo_StartPlayback();
  EXPECT_EQ(demoMode, kDemoPlaying);
  EXPECT_EQ(object0->position.x, 10.5f);
  EXPECT_EQ(object0->angles[ANGLE_YR], 0x2222);
  EXPECT_EQ(object0->visual, 7);
}

TEST_F(Demo, ARecordingThatRunsOnSavesWhenTheBufferIsFull) {
  Demo_StartRecording();
  ControlState s{};
  s.bits = buttonBit(0);
  // 3000 frames are more than the buffer's 2700 records, which last 90 seconds at 30 ticks a
  // second. The recording must stop and save by itself, and the later frames must do no harm.
  for (int i = 0; i < 3000; ++i) Demo_Frame(s);
  EXPECT_EQ(demoBufferFull, 1);
  EXPECT_EQ(demoRecording, 0);
  EXPECT_EQ(demoArmed, 1);
  bool fullShown = false;
  for (const auto& l : messageLines.lines) fullShown |= std::string(l) == "Demo Buffer Full";
  EXPECT_TRUE(fullShown);
  const std::vector<uint8_t> file = fileBytes("Demo_000.bin");
  ASSERT_EQ(file.size(), size_t(kDemoFileBytes));
  // Record 2698 is the last that still holds input; the one after it is given up for the marker.
  EXPECT_EQ(u32At(file, 24 + 24 * 2698), buttonBit(0));
  EXPECT_EQ(u32At(file, 24 + 24 * 2699), kDemoEndMarker) << "the last record takes the end marker";
}

TEST_F(Demo, ASaveTakesTheFirstFreeNumber) {
  writeFile("Demo_000.bin", {1});
  writeFile("Demo_001.bin", {1});
  // Numbers 0 and 1 are taken, so the save goes to 2; what the two files contain does not matter.
  Demo_StartRecording();
  Demo_StopRecording();
  EXPECT_EQ(fileBytes("Demo_002.bin").size(), size_t(kDemoFileBytes));
}

TEST_F(Demo, WithEveryNameTakenNothingIsWrittenButTheBufferIsArmed) {
  // The files are empty, so a size of 0 at the end shows that the last name was not overwritten.
  for (uint32_t n = 0; n < kDemoFileNumbers; ++n) {
    char name[24];
    std::snprintf(name, sizeof name, "Demo_%03u.bin", n);
    writeFile(name, {});
  }
  Demo_StartRecording();
  Demo_StopRecording();
  // Saving found no name, yet the recording stays in memory and can be played from there.
  EXPECT_EQ(demoArmed, 1);
  EXPECT_FALSE(std::filesystem::exists(dataDir / "Demo_1000.bin"));
  EXPECT_EQ(fileBytes("Demo_999.bin").size(), 0u);
}

TEST_F(Demo, PlaybackWithNothingRecordedDoesNothing) {
  Demo_StartPlayback();
  EXPECT_EQ(demoMode, kDemoNone);
  ControlState s{};
  s.bits = 5;
  // With no playback running, the live bits pass through unchanged.
  EXPECT_EQ(Demo_Frame(s), 5u);
}

TEST_F(Demo, PlaybackModeLoadsTheFirstDemoFile) {
  Demo_StartRecording();
  ControlState s{};
  s.bits = kBitLeft;
  Demo_Frame(s);
  Demo_StopRecording();
  // With numbers 0 to 3 missing, the search has to go on until it meets file 4.
  std::filesystem::rename(dataDir / "Demo_000.bin", dataDir / "Demo_004.bin");
  // Buffer and armed flag are wiped, so the sample played below can only come from the file.
  std::memset(demoBuffer, 0, sizeof demoBuffer);
  demoArmed = 0;
  Demo_Init(kDemoPlaying);
  EXPECT_EQ(demoLoadNumber, 4u);
  EXPECT_EQ(demoMode, kDemoPlaying);
  ControlState live{};
  // The live state has no bits set, so the left bit comes from record 0. The second frame meets
  // the marker, which ends both the playback and the loop.
  EXPECT_EQ(Demo_Frame(live), kBitLeft);
  Demo_Frame(live);
  EXPECT_EQ(demoMode, kDemoNone);
  EXPECT_EQ(loopDone.load(), 1u);
}

// A record's previous bits are played too, whatever the live controller had; its latched
// fields stay the live ones.
TEST_F(Demo, PlaybackCopiesTheRecordedPreviousBits) {
  std::vector<uint8_t> bytes(kDemoFileBytes, 0);
  // Writes the low byte first, the order in which the file keeps its numbers.
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + size_t(k)] = uint8_t(v >> (8 * k));
  };
  put32(kDemoPoseBytes, kBitLeft);
  put32(kDemoPoseBytes + kControlRecordBytes, 0x00012345);
  // Record 0 holds the sample and record 1 the end marker. The pose stays zero, which is accepted
  // because visual 0 is below visCount.
  put32(kDemoPoseBytes + kControlStateBytes, kDemoEndMarker);
  writeFile("Demo_000.bin", bytes);
  Demo_Init(kDemoPlaying);
  ASSERT_EQ(demoMode, kDemoPlaying);
  ControlState live{};
  // Each live field differs from the recorded one, so the checks show which side a value came
  // from.
  live.bits = kBitRight;
  live.prevBits = 0xAA;
  live.latchedBits = 0x55;
  EXPECT_EQ(Demo_Frame(live), kBitLeft);
  EXPECT_EQ(live.prevBits, 0x00012345u);
  EXPECT_EQ(live.latchedBits, 0x55u);
}

TEST_F(Demo, PlaybackModeWithoutAnyFileStops) {
  LogCapture log;
  Demo_Init(kDemoPlaying);
  EXPECT_EQ(demoMode, kDemoNone);
  // The search ran through the numbers without a hit, and the count itself stands for "none
  // found".
  EXPECT_EQ(demoLoadNumber, kDemoFileNumbers);
  EXPECT_TRUE(log.contains("No demo file to play back"));
}

struct BadDemo {
  const char* name;
  size_t size;
  float x;             // the start pose's x
  int32_t visual = 0;  // and its visual index
};

class BadDemoFiles : public Demo, public ::testing::WithParamInterface<BadDemo> {};

TEST_P(BadDemoFiles, AreRefused) {
  std::vector<uint8_t> bytes(GetParam().size, 0);
  // The pose is filled in only if the file has room for it, which the empty case does not. x lies
  // at byte 0 and the visual index at byte 20.
  if (bytes.size() >= 24) {
    std::memcpy(bytes.data(), &GetParam().x, 4);
    std::memcpy(bytes.data() + 20, &GetParam().visual, 4);
  }
  writeFile("Demo_000.bin", bytes);
  Demo_Init(kDemoPlaying);
  EXPECT_EQ(demoMode, kDemoNone);
  // A refused file must not leave the buffer armed, or a later playback would start from it.
  EXPECT_EQ(demoArmed, 0);
}

// The size must match exactly: one byte less is refused, and so is one whole record more. Visual 8
// is the first index past the eight loaded, 0 to 7. googletest allows only letters, digits and
// underscores in these names.
INSTANTIATE_TEST_SUITE_P(
    Files, BadDemoFiles,
    ::testing::Values(BadDemo{"Short", kDemoFileBytes - 1, 0.0f}, BadDemo{"Long", kDemoFileBytes + 24, 0.0f},
                      BadDemo{"Empty", 0, 0.0f},
                      BadDemo{"NotANumber", kDemoFileBytes, std::numeric_limits<float>::quiet_NaN()},
                      BadDemo{"Infinite", kDemoFileBytes, std::numeric_limits<float>::infinity()},
                      BadDemo{"VisualNotLoaded", kDemoFileBytes, 0.0f, 8},
                      BadDemo{"NegativeVisual", kDemoFileBytes, 0.0f, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Demo, PlaybackWithoutAnEndMarkerStopsAfterTheLastRecord) {
  // A zeroed file has the right size and an acceptable pose, but none of its records carries the
  // end marker.
  writeFile("Demo_000.bin", std::vector<uint8_t>(kDemoFileBytes, 0));
  Demo_Init(kDemoPlaying);
  ControlState s{};
  int frames = 0;
  // The limit of 5000 keeps the test from hanging should the playback not end.
  while (demoMode == kDemoPlaying && frames < 5000) {
    Demo_Frame(s);
    ++frames;
  }
  // Records 0 to 2698 are played and the next frame finds index 2699, the last, so 2700 calls are
  // made.
  EXPECT_EQ(frames, int(kDemoLastRecord) + 1) << "2699 records, then the end";
}

TEST_F(Demo, RecordModeBindsItsThreeKeys) {
  Demo_Init(kDemoRecordMode);
  EXPECT_EQ(bindingCount, 3);
  EXPECT_EQ(demoMode, kDemoRecordMode);
  tick({dik::R});
  EXPECT_EQ(demoRecording, 1);
  // The empty tick lets R go before T is pressed.
  tick({});
  tick({dik::T});
  EXPECT_EQ(demoRecording, 0);
  EXPECT_EQ(demoArmed, 1);
  // The bindings are global, so the test takes its three keys out again.
  for (uint8_t k : {dik::R, dik::T, dik::F}) CP_UnbindKey(k);
}

}  // namespace
