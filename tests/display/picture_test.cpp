// Picture screens in virtual time (their time-outs and the keys and buttons that end them) and
// the F12 screenshot of the frame function, read back against the back buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "core/errors.h"
#include "core/input.h"
#include "core/pause.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/blit.h"
#include "display/d3dutils.h"
#include "display/screens.h"
#include "display_fixture.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/timer.h"

namespace {

namespace fs = std::filesystem;
namespace dd = plat::video;
namespace in = plat::input;

// A one-plane picture of one colour.
std::vector<uint8_t> plainPicture(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> f;
  PCX_EncodeHeader(PCX_MakeHeader(640, 480, 1), f);
  const std::vector<uint8_t> row(640, 1);
  for (int y = 0; y < 480; ++y) PCX_EncodeRow(row.data(), 640, f);
  f.push_back(kPcxPaletteMarker);
  std::vector<uint8_t> palette(kPcxPaletteBytes, 0);
  palette[3] = r;
  palette[4] = g;
  palette[5] = b;
  f.insert(f.end(), palette.begin(), palette.end());
  return f;
}

// The display, the input devices and the 30 Hz timer in virtual time, over a data root of the
// test's own.
class Pictures : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    dir_ = fs::temp_directory_path() / ("corvanta-pictures-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_ / "pcx");
    plat::files::setDataRoot(dir_.string());
    buildDisplay();
    SCR_InitScreenAllocation();
    INP_InitBuffers();
    INP_Init(0, mainWindow);
    appActive = 1;
    paused = 0;
    consoleOpen = 0;
    pcxShotNumber = 0;
    Int_Init(Upd_TimerTick, 30);
    put("pcx\\credits.pcx", plainPicture(0, 0, 255));
  }
  void TearDown() override {
    Int_Remove();
    INP_Release();
    inputBuffering = 0;
    appActive = 0;
    plat::files::setDataRoot("");
    fs::remove_all(dir_);
    DisplayTest::TearDown();
  }
  void put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = name;
    for (char& c : path)
      if (c == '\\') c = '/';
    std::ofstream(dir_ / path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Input script events, counted from the next timer sample. The picture screen reads the keys
// between samples, so an event for the picture's sample k is seen when tickCount is k.
  void script(const std::string& lines) {
    std::string text;
    const uint64_t now = plat::timer::periodsDelivered();
    size_t start = 0;
    while (start < lines.size()) {
      size_t end = lines.find('\n', start);
      if (end == std::string::npos) end = lines.size();
      const std::string line = lines.substr(start, end - start);
      const size_t space = line.find(' ');
      text += std::to_string(now + std::stoul(line.substr(0, space))) + line.substr(space) + "\n";
      start = end + 1;
    }
    const fs::path file = dir_ / "script.txt";
    std::ofstream(file) << text;
    std::string error;
    ASSERT_TRUE(in::loadScript(file.string(), error)) << error;
  }
  fs::path dir_;
};

// ---- The game's picture screen ----

struct Ending {
  const char* what;
  uint16_t ticks;
  const char* script;  // events by sample, from the picture's first
  uint8_t returnState;    // KeyState of Return when the picture comes up
  uint32_t endsAtTick;  // tickCount when the picture ended
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.what; }
class PictureScreen : public Pictures, public ::testing::WithParamInterface<Ending> {};

TEST_P(PictureScreen, EndsByTimeOrByAFreshPress) {
  const Ending& e = GetParam();
  if (*e.script) script(e.script);
  KeyState[dik::Return] = e.returnState;
  const FrameFnPtr before = Loop_SetFrameFn(nullptr);
  const uint64_t flips = dd::flipCount();
  startShowPicture(kPicCredits, e.ticks);
  EXPECT_EQ(tickCount.load(), e.endsAtTick);
  EXPECT_EQ(dd::flipCount(), flips + 1) << "the picture is flipped to the front once";
  EXPECT_EQ(pixelAt(VidCtrl.primary, 320, 240), 0x001F);
  EXPECT_EQ(inputBuffering.load(), 0);
  EXPECT_EQ(Loop_SetFrameFn(before), nullptr) << "the previous frame function is put back";
}

INSTANTIATE_TEST_SUITE_P(
    Endings, PictureScreen,
    ::testing::Values(Ending{"the credits time out after 360 ticks", 360, "", 0, 361},
                      Ending{"the ending times out after 42464 ticks", 42464, "", 0, 42465},
                      Ending{"a fresh Return", 360, "20 down Return", 0, 20},
                      Ending{"a fresh Escape", 360, "7 down Escape", 0, 7},
                      Ending{"a fresh Space", 360, "7 down Space", 0, 7},
                      Ending{"another key does not end it", 30, "3 down A", 0, 31},
                      Ending{"a held and handled Return does not end it", 30, "0 down Return", 0x81, 31},
                      Ending{"a Return pressed anew does", 360, "0 down Return\n5 up Return\n9 down Return", 0x81,
                             9},
                      Ending{"a mouse button ends it even when held", 360, "0 mouse 0 0 1", 0, 1}));

TEST_F(Pictures, AMissingPictureShowsNothingAndWaitsForNothing) {
  const uint64_t flips = dd::flipCount();
  const uint32_t ticks = tickCount.load();
  startShowPicture("pcx\\missing.pcx", 360);
  PIC_Show("pcx\\missing.pcx");
  EXPECT_EQ(dd::flipCount(), flips);
  EXPECT_EQ(tickCount.load(), ticks);
  EXPECT_TRUE(log.contains("File pcx\\missing.pcx not found"));
}

TEST_F(Pictures, ShowingWithoutWaitingFlipsThePictureToTheFront) {
  put("pcx\\loading.pcx", plainPicture(255, 0, 0));
  const uint64_t flips = dd::flipCount();
  PIC_Show(kPicLoading);
  EXPECT_EQ(dd::flipCount(), flips + 1);
  EXPECT_EQ(pixelAt(VidCtrl.primary, 0, 0), 0xF800);
  EXPECT_EQ(pixelAt(VidCtrl.primary, 639, 479), 0xF800);
}

TEST_F(Pictures, TheTimedPictureWaitsForItsLimitThenForNoButton) {
  PIC_ShowTimed(kPicCredits, 45);
  EXPECT_EQ(tickCount.load(), 47u) << "past the limit at 46, then one frame finds button 0 up";
  EXPECT_EQ(pixelAt(VidCtrl.primary, 320, 240), 0x001F);
}

// The picture is drawn on the back buffer, but the front cannot flip while it is locked: that
// is fatal (the fatal path releases the display), naming the picture screen's own place.
TEST_F(Pictures, AFailedFlipIsFatal) {
  dd::SurfaceDesc d;
  d.dwSize = dd::kSurfaceDescSize;
  ASSERT_EQ(VidCtrl.primary->lock(nullptr, &d, dd::DDLOCK_WAIT), DD_OK);
  const uint64_t flips = dd::flipCount();
  const std::string box = fatalText([] { startShowPicture(kPicCredits, 360); });
  EXPECT_EQ(box, "Error Message:\n" + std::string(ERR_DDText(DDERR_SURFACEBUSY)));
  EXPECT_EQ(dd::flipCount(), flips);
  EXPECT_TRUE(log.contains("Failed to flip the display"));
  EXPECT_TRUE(log.contains("FATAL ERROR on line 548 in file start"));
  EXPECT_EQ(inputBuffering.load(), 0) << "it failed before waiting";
}

// ---- The F12 screenshot ----

class Screenshot : public Pictures {
 protected:
  // Fills the back buffer with a pattern of every bit and keeps a copy.
  void pattern() {
    dd::SurfaceDesc d;
    d.dwSize = dd::kSurfaceDescSize;
    ASSERT_EQ(VidCtrl.backBuffer->lock(nullptr, &d, dd::DDLOCK_WAIT), DD_OK);
    shown_.clear();
    for (uint32_t y = 0; y < 480; ++y)
      for (uint32_t x = 0; x < 640; ++x) {
        const uint16_t p = uint16_t(x * 37 + y * 1021 + (x * y) % 7);
        static_cast<uint16_t*>(d.lpSurface)[y * (d.lPitch / 2) + x] = p;
        shown_.push_back(p);
      }
    VidCtrl.backBuffer->unlock();
  }
  // Runs n frames of the frame function with input buffering on.
  static void frames(int n) {
    static int left;
    left = n;
    INP_ResetRing();
    inputBuffering = 1;
    SYS_PumpMessages([] {
      Upd_Frame();
      if (--left == 0) loopDone = 1;
    });
    inputBuffering = 0;
  }
  static bool exists(const char* name) {
    plat::files::File f;
    return f.open(name, plat::files::Mode::Read);
  }
  std::vector<uint16_t> shown_;
};

TEST_F(Screenshot, F12WritesTheBackBufferAsItWasShown) {
  pattern();
  script("0 down F12");
  frames(3);
  ASSERT_TRUE(exists("pict0000.pcx"));
  EXPECT_FALSE(exists("pict0001.pcx")) << "one screenshot per press";
  plat::files::File f;
  ASSERT_TRUE(f.open("pict0000.pcx", plat::files::Mode::Read));
  std::vector<uint8_t> bytes(size_t(f.size()));
  ASSERT_EQ(f.read(bytes.data(), bytes.size()), bytes.size());
  PcxImage image;
  ASSERT_EQ(PCX_Decode(bytes.data(), bytes.size(), UINT32_MAX, image), PcxStatus::Ok);
  ASSERT_EQ(image.width, 640u);
  ASSERT_EQ(image.height, 480u);
  ASSERT_EQ(image.planes, 3u);
  for (uint32_t y = 0; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x) {
      const uint16_t p = shown_[y * 640 + x];
      const uint8_t* row = &image.data[size_t(y) * 640 * 3];
      ASSERT_EQ(row[x], ((p >> 11) & 31) << 3) << x << "," << y;
      ASSERT_EQ(row[640 + x], ((p >> 5) & 63) << 2) << x << "," << y;
      ASSERT_EQ(row[1280 + x], (p & 31) << 3) << x << "," << y;
    }
}

TEST_F(Screenshot, EachPressTakesTheNextFreeNumber) {
  put("pict0000.pcx", {1});
  put("pict0001.pcx", {1});
  put("pict0002.pcx", {1});
  script("0 down F12\n2 up F12\n4 down F12");
  frames(6);
  EXPECT_TRUE(exists("pict0003.pcx"));
  EXPECT_TRUE(exists("pict0004.pcx"));
  EXPECT_FALSE(exists("pict0005.pcx"));
  EXPECT_EQ(pcxShotNumber, 4u);
}

TEST_F(Screenshot, NoScreenshotWhileTheConsoleIsOpen) {
  consoleOpen = 1;
  script("0 down F12");
  frames(3);
  consoleOpen = 0;
  EXPECT_FALSE(exists("pict0000.pcx"));
}

}  // namespace
