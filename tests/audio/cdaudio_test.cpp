// CD audio: opening with no folder, an empty one and tracks, the range a play asks for, the
// repeat track, and the window procedure's answer to the notices that come through the pump.
#include "platform/cdaudio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/audio_fixture.h"
#include "core/shell.h"
#include "platform/window.h"

namespace {

class CdAudio : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    plat::window::ClassDesc wc{"Corvanta", SYS_WindowProc};
    ASSERT_TRUE(plat::window::registerClass(wc));
    mainWindow = plat::window::createWindow("Corvanta", "Corvanta", 0, 0, 640, 480);
    ASSERT_NE(mainWindow, 0u);
    cdRepeatTrack = 0;
  }
  void TearDown() override {
    CD_Release();
    cdRepeatTrack = 0;
    mainWindow = 0;
    AudioTest::TearDown();
  }
  // Tracks of frames each at 22050 Hz stereo.
  void tracks(int count, uint32_t frames) {
    for (int t = 1; t <= count; ++t) {
      WavSound s;
      s.channels = 2;
      s.rate = 22050;
      s.samples.assign(size_t(frames) * 2, int16_t(1000 * t));
      char name[32];
      std::snprintf(name, sizeof name, plat::cdaudio::kTrackNameFormat, unsigned(t));
      writeGameFile(dataDir, name, writeWav(s));
    }
  }
  int count(const std::string& text) const {
    int n = 0;
    for (const std::string& l : log.lines()) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  // Pumps frames frames; each empty queue fires one virtual timer period (1/30 s of mix).
  static int framesLeft;
  void pump(int frames) {
    framesLeft = frames;
    SYS_PumpMessages([] {
      if (--framesLeft <= 0) loopDone = 1;
    });
  }
};
int CdAudio::framesLeft = 0;

TEST_F(CdAudio, OpensOnlyWithADiscOfTracks) {
  EXPECT_EQ(CD_Init(), 0);
  EXPECT_TRUE(log.contains("No CD in drive"));
  EXPECT_EQ(cdOpen, 0);
  std::filesystem::create_directories(dataDir / "cdaudio");
  log.clear();
  EXPECT_EQ(CD_Init(), 0);
  EXPECT_TRUE(log.contains("No CD in drive"));
  tracks(3, 2205);
  log.clear();
  EXPECT_EQ(CD_Init(), 1);
  EXPECT_EQ(cdOpen, 1);
  EXPECT_EQ(cdTrackCount, 3u);
  EXPECT_TRUE(log.contains("Found 3 cd tracks"));
  EXPECT_TRUE(log.contains("CD Audio initialised"));
  EXPECT_EQ(CD_Init(), 1);  // a second open closes the first
  EXPECT_TRUE(log.contains("CD Audio released"));
  CD_Release();
  EXPECT_EQ(cdOpen, 0);
  EXPECT_EQ(CD_PlayRange(1, 1), 0);
}

// From the start of track 2 to the end of track 4 (4.5 s long: 0:04:37 in MSF).
TEST_F(CdAudio, PlayRangeGoesFromTheFirstTrackToTheEndOfTheLast) {
  tracks(4, 99225);
  ASSERT_EQ(CD_Init(), 1);
  EXPECT_EQ(CD_PlayRange(2, 4), 1);
  EXPECT_TRUE(log.contains("Play from 00000002 to 25040004"));
  EXPECT_TRUE(plat::cdaudio::playing());
}

TEST_F(CdAudio, RepeatTrackOutsideTheDiscStopsAndIsRemembered) {
  tracks(3, 2205);
  ASSERT_EQ(CD_Init(), 1);
  CD_PlayTrackRepeat(1);
  EXPECT_EQ(cdRepeatTrack, 1);
  EXPECT_TRUE(log.contains("Play from 00000001 to 07000001"));
  EXPECT_TRUE(plat::cdaudio::playing());
  for (int32_t track : {0, 4}) {
    CD_PlayTrackRepeat(track);
    EXPECT_EQ(cdRepeatTrack, track);
    EXPECT_FALSE(plat::cdaudio::playing());
  }
  CD_PlayTrack(2);
  EXPECT_EQ(cdRepeatTrack, 0);
  EXPECT_TRUE(plat::cdaudio::playing());
  CD_Stop();
  EXPECT_FALSE(plat::cdaudio::playing());
}

// The null mix ends a 0.1 s track; its notice comes through the pump and the window
// procedure plays the track again, every time.
TEST_F(CdAudio, ARepeatTrackPlaysAgainEachTimeItEnds) {
  tracks(2, 2205);
  startTimer();
  ASSERT_EQ(CD_Init(), 1);
  log.clear();
  CD_PlayTrackRepeat(2);
  pump(30);  // one second: a play of 0.1 s ends every three periods
  EXPECT_GE(count("Track Concluded - repeating."), 9);
  EXPECT_EQ(count("Play from 00000002 to 07000002"), count("Track Concluded - repeating.") + 1);
  EXPECT_FALSE(log.contains("Some kind of error from MCI."));
  // A track that ends with no repeat track set stops there.
  cdRepeatTrack = 0;
  pump(10);
  EXPECT_FALSE(plat::cdaudio::playing());
}

// A play cut off by a newer one, or by a stop, makes the window procedure reopen the device.
TEST_F(CdAudio, ASupersededOrAbortedPlayReopensTheDevice) {
  tracks(2, 22050);
  startTimer();
  ASSERT_EQ(CD_Init(), 1);
  CD_PlayTrackRepeat(1);
  pump(2);
  log.clear();
  CD_PlayTrackRepeat(2);
  pump(2);
  EXPECT_TRUE(log.contains("Some kind of error from MCI."));
  EXPECT_TRUE(log.contains("CD Audio initialised"));
  EXPECT_EQ(cdOpen, 1);
  EXPECT_FALSE(plat::cdaudio::playing());  // the reopen closed the newer play too
  CD_PlayTrackRepeat(1);
  log.clear();
  CD_Stop();
  pump(2);
  EXPECT_TRUE(log.contains("Some kind of error from MCI."));
  EXPECT_TRUE(log.contains("CD Audio initialised"));
}

}  // namespace
