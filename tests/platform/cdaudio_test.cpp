// The CD stand-in: the cdaudio folder as the disc (no folder, empty, tracks), MCI's open,
// time format, status items and codes, plays from and to, and the notices a play's end, a
// newer play and a stop post to the window.
#include "platform/cdaudio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dataset.h"
#include "platform/platform.h"
#include "platform/sound.h"
#include "platform/window.h"
#include "sounds.h"

namespace mci = plat::cdaudio;
namespace win = plat::window;

namespace {

// A track of whole seconds plus frames of a steady level.
WavSound steadyTrack(uint32_t rate, uint16_t channels, uint32_t frames, int16_t level) {
  WavSound s;
  s.channels = channels;
  s.rate = rate;
  s.samples.assign(size_t(frames) * channels, level);
  return s;
}

class CdDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("corvanta_cd_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    plat::shutdown();
    plat::Options o;
    o.headless = true;
    o.dataDir = dir.string();
    ASSERT_TRUE(plat::init(o));
    win::ClassDesc c{"cdtest", [](win::Handle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; }};
    ASSERT_TRUE(win::registerClass(c));
    window = win::createWindow("cdtest", "cd", 0, 0, 640, 480);
    drain();
    plat::sound::startCapture();
  }
  void TearDown() override {
    plat::shutdown();
    std::filesystem::remove_all(dir);
  }
  void addTrack(unsigned n, const WavSound& s) {
    char name[32];
    std::snprintf(name, sizeof name, mci::kTrackNameFormat, n);
    writeGameFile(dir, name, writeWav(s));
  }
  // Three tracks: 1 s at 44100 stereo, 0.5 s at 22050 mono, 2 s at 44100 stereo.
  void threeTracks() {
    addTrack(1, steadyTrack(44100, 2, 44100, 1000));
    addTrack(2, steadyTrack(22050, 1, 11025, 2000));
    addTrack(3, steadyTrack(44100, 2, 88200, 3000));
  }
  uint32_t openDisc() {
    mci::OpenParams p;
    p.deviceType = "cdaudio";
    EXPECT_EQ(mci::open(mci::MCI_OPEN_TYPE | mci::MCI_WAIT, p), 0u);
    mci::SetParams set;
    set.timeFormat = mci::MCI_FORMAT_TMSF;
    EXPECT_EQ(mci::set(p.deviceId, mci::MCI_SET_TIME_FORMAT, set), 0u);
    return p.deviceId;
  }
  // From the start of track first to the MSF point msf of track last, notices to the window.
  mci::PlayParams range(uint32_t first, uint32_t last, uint32_t msf) const {
    mci::PlayParams p;
    p.callback = window;
    p.from = first;
    p.to = (msf << 8) | last;
    return p;
  }
  // The MCI notices queued for the window, in order.
  std::vector<uintptr_t> drain() {
    std::vector<uintptr_t> notices;
    win::Message m;
    while (win::peekMessage(m))
      if (m.message == win::msg::MciNotify) notices.push_back(m.wParam);
    return notices;
  }
  std::vector<int16_t> mix(uint32_t frames) {
    plat::sound::mixNullFrames(frames);
    return plat::sound::takeCapture();
  }
  std::filesystem::path dir;
  win::Handle window = 0;
};

TEST_F(CdDevice, WithoutFolderOrTracksTheDriveHasNoDisc) {
  for (bool withFolder : {false, true}) {
    if (withFolder) std::filesystem::create_directories(dir / "cdaudio");
    const uint32_t id = openDisc();
    mci::StatusParams s;
    s.item = mci::MCI_STATUS_NUMBER_OF_TRACKS;
    EXPECT_EQ(mci::status(id, mci::MCI_STATUS_ITEM, s), mci::MCIERR_HARDWARE);
    EXPECT_EQ(mci::close(id), 0u);
  }
}

TEST_F(CdDevice, OpensOnlyTheCdaudioTypeAndKnowsItsIdentifier) {
  threeTracks();
  mci::OpenParams p;
  p.deviceType = "waveaudio";
  EXPECT_EQ(mci::open(mci::MCI_OPEN_TYPE, p), mci::MCIERR_INVALID_DEVICE_NAME);
  mci::setDrivePresent(false);
  p.deviceType = "cdaudio";
  EXPECT_EQ(mci::open(mci::MCI_OPEN_TYPE, p), mci::MCIERR_INVALID_DEVICE_NAME);
  mci::setDrivePresent(true);
  const uint32_t id = openDisc();
  mci::SetParams set;
  set.timeFormat = 99;
  EXPECT_EQ(mci::set(id, mci::MCI_SET_TIME_FORMAT, set), mci::MCIERR_BAD_TIME_FORMAT);
  EXPECT_EQ(mci::stop(id + 1), mci::MCIERR_INVALID_DEVICE_ID);
  EXPECT_EQ(mci::close(id), 0u);
  EXPECT_EQ(mci::close(id), mci::MCIERR_INVALID_DEVICE_ID);
}

// Track count and MSF lengths; the tracks count up to the first one missing.
TEST_F(CdDevice, CountsTracksAndGivesTheirLengthsInMsf) {
  threeTracks();
  addTrack(5, steadyTrack(44100, 2, 4410, 1));  // after a gap: not on the disc
  const uint32_t id = openDisc();
  mci::StatusParams s;
  s.item = mci::MCI_STATUS_NUMBER_OF_TRACKS;
  ASSERT_EQ(mci::status(id, mci::MCI_STATUS_ITEM, s), 0u);
  EXPECT_EQ(s.returnValue, 3u);
  s.item = mci::MCI_STATUS_LENGTH;
  const uintptr_t lengths[3] = {0x000100, 0x250000, 0x000200};  // 0:01:00, 0:00:37 frames, 0:02:00
  for (uint32_t t = 1; t <= 3; ++t) {
    s.track = t;
    ASSERT_EQ(mci::status(id, mci::MCI_STATUS_ITEM | mci::MCI_TRACK, s), 0u);
    EXPECT_EQ(s.returnValue, lengths[t - 1]) << t;
  }
  s.track = 4;
  EXPECT_EQ(mci::status(id, mci::MCI_STATUS_ITEM | mci::MCI_TRACK, s), mci::MCIERR_OUTOFRANGE);
}

// A play from track 2's start to track 3's end sounds track 2 (converted to the output) then
// track 3, and its end posts the successful notice.
TEST_F(CdDevice, PlaysFromTheFirstTrackToTheLastAndNotifiesAtTheEnd) {
  threeTracks();
  const uint32_t id = openDisc();
  mci::PlayParams p = range(2, 3, 0x000200);
  ASSERT_EQ(mci::play(id, mci::MCI_NOTIFY | mci::MCI_FROM | mci::MCI_TO, p), 0u);
  EXPECT_TRUE(mci::playing());
  const std::vector<int16_t> m = mix(22050 + 88200 + 100);
  EXPECT_EQ(m[0], 2000);
  EXPECT_EQ(m[1], 2000);
  EXPECT_EQ(m[2 * 22049], 2000);
  EXPECT_EQ(m[2 * 22050], 3000);
  EXPECT_EQ(m[2 * (22050 + 88199)], 3000);
  EXPECT_EQ(m[2 * (22050 + 88200)], 0);
  EXPECT_FALSE(mci::playing());
  EXPECT_EQ(drain(), std::vector<uintptr_t>{mci::MCI_NOTIFY_SUCCESSFUL});
  p.to = (0x000300u << 8) | 3;  // past track 3's length
  EXPECT_EQ(mci::play(id, mci::MCI_FROM | mci::MCI_TO, p), mci::MCIERR_OUTOFRANGE);
  p.from = 4;
  EXPECT_EQ(mci::play(id, mci::MCI_FROM, p), mci::MCIERR_OUTOFRANGE);
}

// A newer play supersedes the notice of the one before; a stop aborts; a close owes none.
TEST_F(CdDevice, ANewerPlaySupersedesAndAStopAborts) {
  threeTracks();
  const uint32_t id = openDisc();
  mci::PlayParams p = range(1, 1, 0x000100);
  ASSERT_EQ(mci::play(id, mci::MCI_NOTIFY | mci::MCI_FROM | mci::MCI_TO, p), 0u);
  mix(100);
  ASSERT_EQ(mci::play(id, mci::MCI_NOTIFY | mci::MCI_FROM | mci::MCI_TO, p), 0u);
  EXPECT_EQ(drain(), std::vector<uintptr_t>{mci::MCI_NOTIFY_SUPERSEDED});
  ASSERT_EQ(mci::stop(id), 0u);
  EXPECT_EQ(drain(), std::vector<uintptr_t>{mci::MCI_NOTIFY_ABORTED});
  EXPECT_FALSE(mci::playing());
  ASSERT_EQ(mci::play(id, mci::MCI_NOTIFY | mci::MCI_FROM | mci::MCI_TO, p), 0u);
  ASSERT_EQ(mci::close(id), 0u);
  EXPECT_TRUE(drain().empty());
  EXPECT_FALSE(mci::playing());
  EXPECT_FALSE(plat::sound::outputOpen());  // nothing else held it
}

}  // namespace
