// The sound stand-in: decibel gains and pan, the mixer's formats, resampling, loops, one-shot
// ends, duplicates, cursors, master volume, DirectSound's refusals, the driver list, the null
// device's periods and the --audio-out file.
#include "platform/sound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/timer.h"
#include "platform/wav.h"

namespace ds = plat::sound;

namespace {

// Gives each test a fresh headless platform, a sound device and a running capture. Tests make
// buffers, play them and pull frames through mix(). A capture is interleaved 16-bit stereo: frame
// i has its left sample at m[2 * i] and its right at m[2 * i + 1].
class Mixer : public ::testing::Test {
 protected:
  void SetUp() override { start(""); }
  void TearDown() override {
    // The device must go before the platform shuts down. It is null when a test has already
    // released it.
    if (device) device->release();
    plat::shutdown();
  }
  // Can be called again inside a test to restart with other options, so it first releases the
  // device that SetUp made. The pointer is cleared at once, so if an assertion below fails,
  // TearDown doesn't release the old device twice.
  void start(const std::string& audioOut) {
    if (device) device->release();
    device = nullptr;
    plat::shutdown();
    plat::Options o;
    o.headless = true;
    o.audioOut = audioOut;
    ASSERT_TRUE(plat::init(o));
    ASSERT_EQ(ds::create(nullptr, &device), ds::DS_OK);
    ASSERT_EQ(device->setCooperativeLevel(0, ds::DSSCL_PRIORITY), ds::DS_OK);
    ds::startCapture();
  }
  // A buffer holding the bytes, at its format.
  ds::Buffer* buffer(const plat::wav::WaveFormat& f, const std::vector<uint8_t>& bytes) {
    ds::BufferDesc d;
    d.flags = 0x1F2;
    d.bufferBytes = static_cast<uint32_t>(bytes.size());
    // Points at the caller's format, which only has to outlive this function. mono16 relies on
    // that by passing a temporary.
    d.format = &f;
    ds::Buffer* b = nullptr;
    EXPECT_EQ(device->createSoundBuffer(d, &b), ds::DS_OK);
    if (!b) return nullptr;
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // Locking the whole buffer from offset 0 can't wrap, so all the bytes lie in the first piece
    // and the copy below ignores the second.
    EXPECT_EQ(b->lock(0, d.bufferBytes, &p1, &n1, &p2, &n2, 0), ds::DS_OK);
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(p1));
    EXPECT_EQ(b->unlock(p1, n1, p2, n2), ds::DS_OK);
    return b;
  }
  // 16-bit mono samples at rate.
  ds::Buffer* mono16(const std::vector<int16_t>& s, uint32_t rate = ds::kOutputRate) {
    // Stores each sample low byte first: 0x1234 becomes 0x34, 0x12. The cast to unsigned comes
    // before the shift so negative samples split the same way: -2 is 0xFFFE and becomes 0xFE,
    // 0xFF.
    std::vector<uint8_t> bytes;
    for (int16_t v : s) {
      bytes.push_back(uint8_t(uint16_t(v)));
      bytes.push_back(uint8_t(uint16_t(v) >> 8));
    }
    return buffer(plat::wav::pcmFormat(1, rate, 16), bytes);
  }
  // Drives the mixer by hand, with no timer involved, and takes what was captured. Each call
  // returns only the frames mixed since the last take, so a test can compare one stretch with the
  // next.
  static std::vector<int16_t> mix(uint32_t frames) {
    ds::mixNullFrames(frames);
    return ds::takeCapture();
  }
  // Frames whose left sample is not 0.
  static size_t soundingFrames(const std::vector<int16_t>& m) {
    // Steps by two to look at left samples only. A source value of 0 would count as silence, so
    // tests that use this play nonzero levels.
    size_t n = 0;
    for (size_t i = 0; i < m.size(); i += 2) n += m[i] != 0 ? 1 : 0;
    return n;
  }
  ds::Device* device = nullptr;
};

// Volume and pan are in hundredths of a decibel, as in DirectSound.
struct GainCase {
  const char* label;
  int32_t volume, pan;
};

class Gains : public Mixer, public ::testing::WithParamInterface<GainCase> {};

// A steady level through volume and pan lands as the decibel formulas say on each side.
TEST_P(Gains, FollowTheDecibelFormulas) {
  const GainCase& c = GetParam();
  constexpr double kLevel = 20000;
  // The buffer is constant and loops, so any frame of the mix shows the steady level. The checks
  // below read frame 50, well inside the 100 mixed.
  ds::Buffer* b = mono16(std::vector<int16_t>(4410, int16_t(kLevel)));
  ASSERT_EQ(b->setVolume(c.volume), ds::DS_OK);
  ASSERT_EQ(b->setPan(c.pan), ds::DS_OK);
  ASSERT_EQ(b->play(0, 0, ds::DSBPLAY_LOOPING), ds::DS_OK);
  const std::vector<int16_t> m = mix(100);
  // -10000 means full silence here, not the tiny gain the formula would give. Otherwise -600 is -6
  // dB: 10^-0.3 is about 0.501, and 20000 becomes about 10024.
  const double gain = c.volume <= -10000 ? 0.0 : std::pow(10.0, c.volume / 2000.0);
  // Pan only attenuates the far side: a positive value lowers the left and leaves the right alone.
  // For panRight, volume -300 gives 0.708 and pan 3000 gives 0.0316 on the left, so the left is
  // about 448 and the right about 14159.
  const double left = c.pan > 0 ? (c.pan >= 10000 ? 0.0 : std::pow(10.0, -c.pan / 2000.0)) : 1.0;
  const double right = c.pan < 0 ? (c.pan <= -10000 ? 0.0 : std::pow(10.0, c.pan / 2000.0)) : 1.0;
  EXPECT_NEAR(m[50 * 2], kLevel * gain * left, 1.5);
  EXPECT_NEAR(m[50 * 2 + 1], kLevel * gain * right, 1.5);
}

INSTANTIATE_TEST_SUITE_P(VolumeAndPan, Gains,
                         ::testing::Values(GainCase{"full", 0, 0}, GainCase{"minus6dB", -600, 0},
                                           GainCase{"minus20dB", -2000, 0}, GainCase{"silent", -10000, 0},
                                           GainCase{"panLeft", 0, -2000}, GainCase{"panRight", -300, 3000},
                                           GainCase{"hardLeft", 0, -10000}, GainCase{"hardRight", 0, 10000}),
                         [](const auto& info) { return std::string(info.param.label); });

struct FormatCase {
  const char* label;
  uint16_t channels, bits;
  std::vector<uint8_t> bytes;  // two frames (then silence for the 4-byte minimum)
  int16_t left0, right0, left1, right1;
};

class Formats : public Mixer, public ::testing::WithParamInterface<FormatCase> {};

// At the output rate every frame lands as it is, 8-bit centred on 128, mono on both sides.
TEST_P(Formats, MixAtTheirOwnValues) {
  const FormatCase& c = GetParam();
  ds::Buffer* b = buffer(plat::wav::pcmFormat(c.channels, ds::kOutputRate, c.bits), c.bytes);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->play(0, 0, 0), ds::DS_OK);
  // Takes one frame more than the two that carry sound, so the last check can see the silence
  // after them.
  const std::vector<int16_t> m = mix(3);
  EXPECT_EQ(m[0], c.left0);
  EXPECT_EQ(m[1], c.right0);
  EXPECT_EQ(m[2], c.left1);
  EXPECT_EQ(m[3], c.right1);
  EXPECT_EQ(m[4], 0);  // a one-shot of two frames has ended
}

// An 8-bit value has 128 taken off and is scaled by 256: 0x90 gives 16 * 256 = 4096, 0x70 gives
// -4096 and 0xFF gives 127 * 256 = 32512. 16-bit bytes are low byte first, so 0x00, 0x80 is
// -32768.
INSTANTIATE_TEST_SUITE_P(
    PcmKinds, Formats,
    ::testing::Values(FormatCase{"mono8", 1, 8, {0x90, 0x70, 0x80, 0x80}, 4096, 4096, -4096, -4096},
                      FormatCase{"stereo8", 2, 8, {0x90, 0x70, 0x80, 0xFF}, 4096, -4096, 0, 32512},
                      FormatCase{"mono16", 1, 16, {0x34, 0x12, 0x00, 0x80}, 0x1234, 0x1234, -32768, -32768},
                      FormatCase{
                          "stereo16", 2, 16, {0x10, 0x00, 0xF0, 0xFF, 0xFF, 0x7F, 0x00, 0x00}, 16, -16, 32767, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// A one-shot of 2205 frames at 22050 Hz lasts 4410 output frames; at double rate half that.
TEST_F(Mixer, DoubleRateHalvesTheLength) {
  ds::Buffer* b = mono16(std::vector<int16_t>(2205, 1000), 22050);
  ASSERT_EQ(b->play(0, 0, 0), ds::DS_OK);
  // At 22050 Hz each source frame covers two output frames. Mixing 6000, more than the expected
  // 4410, puts the end of the sound inside the capture.
  EXPECT_EQ(soundingFrames(mix(6000)), 4410u);
  ASSERT_EQ(b->setFrequency(44100), ds::DS_OK);
  ASSERT_EQ(b->play(0, 0, 0), ds::DS_OK);
  EXPECT_EQ(soundingFrames(mix(6000)), 2205u);
  uint32_t hz = 0;
  // Goes back to the rate in the buffer's format, not to the frequency set just before.
  ASSERT_EQ(b->setFrequency(ds::DSBFREQUENCY_ORIGINAL), ds::DS_OK);
  ASSERT_EQ(b->getFrequency(&hz), ds::DS_OK);
  EXPECT_EQ(hz, 22050u);
}

// A looping 441 Hz sine crosses zero 882 times a second; at double frequency twice as often.
TEST_F(Mixer, APitchChangeInsideALoopChangesTheZeroCrossings) {
  std::vector<int16_t> cycleLoop(4400);  // 44 whole cycles of 100 frames
  // The half-frame offset keeps every sample away from exactly zero, so each crossing is a clear
  // change of sign.
  for (size_t i = 0; i < cycleLoop.size(); ++i)
    cycleLoop[i] = int16_t(10000 * std::sin(2 * 3.14159265358979 * (double(i) + 0.5) / 100.0));
  ds::Buffer* b = mono16(cycleLoop);
  ASSERT_EQ(b->play(0, 0, ds::DSBPLAY_LOOPING), ds::DS_OK);
  // Counts sign changes between neighbouring left samples, starting from the second frame because
  // each is compared with the one before it.
  auto crossings = [](const std::vector<int16_t>& m) {
    int n = 0;
    for (size_t i = 2; i < m.size(); i += 2) n += (m[i - 2] < 0) != (m[i] < 0) ? 1 : 0;
    return n;
  };
  // 22050 frames are half a second, so 882 crossings a second become 441. The tolerance of 2
  // allows for crossings at the edges of the stretch.
  EXPECT_NEAR(crossings(mix(22050)), 441, 2);
  // Changes the rate while the loop plays, without a stop or a new play, so the new pitch has to
  // take hold in mid-loop.
  ASSERT_EQ(b->setFrequency(88200), ds::DS_OK);
  EXPECT_NEAR(crossings(mix(22050)), 882, 2);
  uint32_t status = 0;
  ASSERT_EQ(b->getStatus(&status), ds::DS_OK);
  EXPECT_EQ(status, ds::DSBSTATUS_PLAYING | ds::DSBSTATUS_LOOPING);
  // Without this the first loop would be mixed into the capture below and spoil the count.
  b->stop();
  // A loop of one cycle at 1.5 times its rate wraps every 66 2/3 frames: the part of a step
  // past the end carries into the next pass, so the pitch holds at 661.5 Hz.
  ds::Buffer* one = mono16(std::vector<int16_t>(cycleLoop.begin(), cycleLoop.begin() + 100));
  ASSERT_EQ(one->setFrequency(66150), ds::DS_OK);
  ASSERT_EQ(one->play(0, 0, ds::DSBPLAY_LOOPING), ds::DS_OK);
  // If the leftover part of a step were dropped at each wrap, a pass would take 67 frames instead
  // of 66 2/3 and the count would fall to about 1316, outside the tolerance.
  EXPECT_NEAR(crossings(mix(44100)), 1323, 2);
}

// A loop wraps to its start; a one-shot ends, leaves its cursor at 0 and plays again whole.
TEST_F(Mixer, LoopsWrapAndOneShotsEnd) {
  // Every sample has its own value, so an output frame shows exactly which source frame it came
  // from: frame 23 of the loop must be 400.
  std::vector<int16_t> ramp;
  for (int i = 1; i <= 10; ++i) ramp.push_back(int16_t(i * 100));
  ds::Buffer* loop = mono16(ramp);
  ASSERT_EQ(loop->play(0, 0, ds::DSBPLAY_LOOPING), ds::DS_OK);
  std::vector<int16_t> m = mix(35);
  for (int i = 0; i < 35; ++i) EXPECT_EQ(m[size_t(2 * i)], (i % 10 + 1) * 100) << i;
  loop->stop();

  ds::Buffer* once = mono16(ramp);
  ASSERT_EQ(once->play(0, 0, 0), ds::DS_OK);
  m = mix(12);
  // Index 18 is the left sample of frame 9, the last of the ramp. Index 20 is frame 10, the first
  // one after the end.
  EXPECT_EQ(m[18], 1000);
  EXPECT_EQ(m[20], 0);
  // Both start at a value the calls must overwrite, so a call that left them alone would fail the
  // checks for 0.
  uint32_t status = 99, cursor = 99;
  ASSERT_EQ(once->getStatus(&status), ds::DS_OK);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(once->getCurrentPosition(&cursor, nullptr), ds::DS_OK);
  EXPECT_EQ(cursor, 0u);
  ASSERT_EQ(once->play(0, 0, 0), ds::DS_OK);
  EXPECT_EQ(soundingFrames(mix(20)), 10u);
}

// The cursor counts bytes of whole blocks; a stop keeps it, a set rounds down to a block.
TEST_F(Mixer, TheCursorMovesInBytesAndSetsToWholeBlocks) {
  ds::Buffer* b = buffer(plat::wav::pcmFormat(2, 22050, 16), std::vector<uint8_t>(4000, 1));
  ASSERT_EQ(b->play(0, 0, 0), ds::DS_OK);
  mix(100);  // 50 frames of its own
  uint32_t play = 0, write = 0;
  ASSERT_EQ(b->getCurrentPosition(&play, &write), ds::DS_OK);
  // 100 output frames at half the output rate use 50 source frames. A stereo 16-bit block is 4
  // bytes, so the cursor stands at 200.
  EXPECT_EQ(play, 200u);
  b->stop();
  mix(100);
  ASSERT_EQ(b->getCurrentPosition(&play, &write), ds::DS_OK);
  EXPECT_EQ(play, 200u);
  // 1003 falls inside the block that starts at 1000. The buffer holds 4000 bytes, so 3999 is the
  // last offset inside it and 4000 itself is refused below.
  ASSERT_EQ(b->setCurrentPosition(1003), ds::DS_OK);
  ASSERT_EQ(b->getCurrentPosition(&play, &write), ds::DS_OK);
  EXPECT_EQ(play, 1000u);
  EXPECT_EQ(b->setCurrentPosition(4000), ds::DSERR_INVALIDPARAM);
}

// Duplicates share the samples but play on their own; the primary buffer's volume is master.
TEST_F(Mixer, DuplicatesShareSamplesAndTheMasterScalesAll) {
  ds::Buffer* a = mono16(std::vector<int16_t>(1000, 8000));
  ASSERT_EQ(a->setVolume(-600), ds::DS_OK);
  ds::Buffer* b = nullptr;
  ASSERT_EQ(device->duplicateSoundBuffer(a, &b), ds::DS_OK);
  int32_t volume = 0;
  ASSERT_EQ(b->getVolume(&volume), ds::DS_OK);
  // The duplicate takes over the volume the original had when it was copied.
  EXPECT_EQ(volume, -600);
  uint32_t status = 1;
  ASSERT_EQ(b->getStatus(&status), ds::DS_OK);
  EXPECT_EQ(status, 0u);
  a->release();  // the copy keeps the samples
  ASSERT_EQ(b->setFrequency(88200), ds::DS_OK);
  ASSERT_EQ(b->play(0, 0, 0), ds::DS_OK);
  std::vector<int16_t> m = mix(600);
  // At 88200 Hz, twice the output rate, the 1000 source frames pass in 500 output frames.
  EXPECT_EQ(soundingFrames(m), 500u);
  EXPECT_NEAR(m[0], 8000 * std::pow(10.0, -0.3), 1.5);

  // The primary buffer is described without a size or a format, unlike the sound buffers above.
  ds::BufferDesc pd;
  pd.flags = 0x81;
  ds::Buffer* primary = nullptr;
  ASSERT_EQ(device->createSoundBuffer(pd, &primary), ds::DS_OK);
  ASSERT_EQ(primary->play(0, 0, ds::DSBPLAY_LOOPING), ds::DS_OK);
  ASSERT_EQ(primary->setVolume(-2000), ds::DS_OK);
  ASSERT_EQ(b->play(0, 0, 0), ds::DS_OK);
  m = mix(10);
  // The master gain multiplies the buffer's own: -2000 is a factor of 0.1, taking 8000 to 800, and
  // the duplicate's -600 then brings it to about 401.
  EXPECT_NEAR(m[0], 800 * std::pow(10.0, -0.3), 1.5);
}

// A released buffer leaves the mix at once.
TEST_F(Mixer, AReleasedBufferIsNotHeard) {
  ds::Buffer* b = mono16(std::vector<int16_t>(1000, 8000));
  ASSERT_EQ(b->play(0, 0, ds::DSBPLAY_LOOPING), ds::DS_OK);
  EXPECT_EQ(soundingFrames(mix(10)), 10u);
  b->release();
  EXPECT_EQ(soundingFrames(mix(10)), 0u);
}

// One description that createSoundBuffer must refuse, with the error expected. blockAlignDelta is
// added to the alignment that pcmFormat works out, so 0 keeps it consistent.
struct FormatRefusal {
  const char* label;
  uint16_t tag, channels, bits;
  uint32_t rate;
  int blockAlignDelta;
  uint32_t bytes;
  uint32_t result;
};

class Refusals : public Mixer, public ::testing::WithParamInterface<FormatRefusal> {};

TEST_P(Refusals, AreDirectSoundsOwn) {
  const FormatRefusal& c = GetParam();
  plat::wav::WaveFormat f = plat::wav::pcmFormat(c.channels, c.rate, c.bits);
  f.formatTag = c.tag;
  f.blockAlign = uint16_t(f.blockAlign + c.blockAlignDelta);
  ds::BufferDesc d;
  d.flags = 0x1F2;
  d.bufferBytes = c.bytes;
  d.format = &f;
  // Starts as a non-null value that is never dereferenced, to show that a refused create sets the
  // pointer to null.
  ds::Buffer* b = reinterpret_cast<ds::Buffer*>(1);
  EXPECT_EQ(device->createSoundBuffer(d, &b), c.result);
  EXPECT_EQ(b, nullptr);
}

// Each row breaks one rule and keeps the rest valid. The rates 99 and 100001 sit just outside the
// accepted 100 to 100000, and a delta of -2 takes the 2-byte mono alignment down to 0.
INSTANTIATE_TEST_SUITE_P(
    Creates, Refusals,
    ::testing::Values(FormatRefusal{"notPcm", 2, 1, 16, 22050, 0, 100, ds::DSERR_BADFORMAT},
                      FormatRefusal{"threeChannels", 1, 3, 16, 22050, 0, 120, ds::DSERR_BADFORMAT},
                      FormatRefusal{"twelveBits", 1, 1, 12, 22050, 0, 100, ds::DSERR_BADFORMAT},
                      FormatRefusal{"rateTooLow", 1, 1, 16, 99, 0, 100, ds::DSERR_BADFORMAT},
                      FormatRefusal{"rateTooHigh", 1, 1, 16, 100001, 0, 100, ds::DSERR_BADFORMAT},
                      FormatRefusal{"blockAlignZero", 1, 1, 16, 22050, -2, 100, ds::DSERR_BADFORMAT},
                      FormatRefusal{"noBytes", 1, 1, 16, 22050, 0, 0, ds::DSERR_INVALIDPARAM},
                      FormatRefusal{"tooManyBytes", 1, 1, 16, 22050, 0, 0x10000000, ds::DSERR_INVALIDPARAM}),
    [](const auto& info) { return std::string(info.param.label); });

// Tries values one step outside each range and, for the frequency, both ends, which are allowed. A
// refused volume must leave the earlier -500 in place.
TEST_F(Mixer, SettersRefuseValuesOutOfRangeAndKeepTheOld) {
  ds::Buffer* b = mono16(std::vector<int16_t>(100, 1));
  ASSERT_EQ(b->setVolume(-500), ds::DS_OK);
  EXPECT_EQ(b->setVolume(1), ds::DSERR_INVALIDPARAM);
  EXPECT_EQ(b->setVolume(-10001), ds::DSERR_INVALIDPARAM);
  int32_t volume = 0;
  b->getVolume(&volume);
  EXPECT_EQ(volume, -500);
  EXPECT_EQ(b->setPan(10001), ds::DSERR_INVALIDPARAM);
  EXPECT_EQ(b->setPan(-10001), ds::DSERR_INVALIDPARAM);
  EXPECT_EQ(b->setFrequency(99), ds::DSERR_INVALIDPARAM);
  EXPECT_EQ(b->setFrequency(100001), ds::DSERR_INVALIDPARAM);
  EXPECT_EQ(b->setFrequency(100), ds::DS_OK);
  EXPECT_EQ(b->setFrequency(100000), ds::DS_OK);
  // The injected error hits the next setVolume even though its argument is valid, and is then used
  // up.
  ds::failNext(ds::Op::SetVolume, ds::DSERR_GENERIC);
  EXPECT_EQ(b->setVolume(0), ds::DSERR_GENERIC);
  EXPECT_EQ(b->setVolume(0), ds::DS_OK);  // once only
}

// The default device comes first; the switches list none or fail the listing or the create.
TEST_F(Mixer, TheDriverListStartsWithTheDefault) {
  std::vector<std::string> names;
  std::vector<const ds::Guid*> guids;
  // Captures nothing so that it can be passed as a plain callback. The two lists travel through
  // ctx instead, and returning true asks for the next driver.
  auto listing = [](const ds::Guid* g, const char* d, const char*, void* ctx) {
    auto* both = static_cast<std::pair<std::vector<std::string>*, std::vector<const ds::Guid*>*>*>(ctx);
    both->first->push_back(d);
    both->second->push_back(g);
    return true;
  };
  std::pair<std::vector<std::string>*, std::vector<const ds::Guid*>*> ctx{&names, &guids};
  ASSERT_EQ(ds::enumerate(listing, &ctx), ds::DS_OK);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "Primary Sound Driver");
  // The default device is listed with a null GUID, the same value the fixture passes to create.
  EXPECT_EQ(guids[0], nullptr);
  names.clear();
  ds::setDriversListed(false);
  // An empty list is still a success. The callback just isn't called, unlike the failed listing
  // below.
  ASSERT_EQ(ds::enumerate(listing, &ctx), ds::DS_OK);
  EXPECT_TRUE(names.empty());
  ds::failNext(ds::Op::Enumerate, ds::DSERR_NODRIVER);
  EXPECT_EQ(ds::enumerate(listing, &ctx), ds::DSERR_NODRIVER);
  ds::failNext(ds::Op::Create, ds::DSERR_NODRIVER);
  ds::Device* second = nullptr;
  EXPECT_EQ(ds::create(nullptr, &second), ds::DSERR_NODRIVER);
  EXPECT_EQ(second, nullptr);
}

// Headless, each virtual timer period mixes 1/30 s; without a timer running nothing mixes.
TEST_F(Mixer, TheNullDeviceMixesOnePeriodPerVirtualTick) {
  ds::Buffer* b = mono16(std::vector<int16_t>(100, 500));
  ASSERT_EQ(b->play(0, 0, ds::DSBPLAY_LOOPING), ds::DS_OK);
  // No timer is live yet, so this period moves the clock but must leave the capture empty.
  plat::timer::fireOnePeriod();
  EXPECT_TRUE(ds::takeCapture().empty());
  // The callback does nothing. The timer only has to be live for the periods below to mix.
  const uint32_t id = plat::timer::setEvent(
      33, 0, [](uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {}, 0);
  ASSERT_NE(id, 0u);
  plat::timer::fireOnePeriod();
  plat::timer::fireOnePeriod();
  const std::vector<int16_t> m = ds::takeCapture();
  // Two periods of two samples per frame. At 44100 Hz a period of 1/30 s is 1470 frames, so 5880
  // samples in all.
  EXPECT_EQ(m.size(), size_t(2 * ds::kNullFramesPerPeriod * 2));
  EXPECT_EQ(soundingFrames(m), 2 * ds::kNullFramesPerPeriod);
  plat::timer::killEvent(id);
}

// --audio-out: the mix as a WAV file, complete once the device is released.
TEST_F(Mixer, AudioOutWritesTheMixAsAWavFile) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("corvanta_mix_" + std::to_string(::getpid()) + ".wav")).string();
  // Replaces the device SetUp opened with one that also writes to the file.
  start(path);
  ds::Buffer* b = mono16(std::vector<int16_t>(100, 1234));
  ASSERT_EQ(b->play(0, 0, 0), ds::DS_OK);
  ds::mixNullFrames(300);
  // The release completes the file, so it has to come before the read. Clearing the pointer keeps
  // TearDown from releasing the device again.
  device->release();
  device = nullptr;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plat::wav::Layout l;
  ASSERT_TRUE(plat::wav::parse(file.data(), file.size(), l));
  EXPECT_EQ(l.format.channels, 2);
  EXPECT_EQ(l.format.samplesPerSec, ds::kOutputRate);
  EXPECT_EQ(l.format.bitsPerSample, 16);
  ASSERT_EQ(l.dataSize, 300u * 4);
  // Joins the low and high bytes of the first left sample. The next check reads frame 99, the last
  // that sounds, at 4 bytes a frame plus 2 for its right side. Frame 100 is then silent, since the
  // one-shot has only 100 of the 300 frames.
  EXPECT_EQ(file[l.dataOffset] | file[l.dataOffset + 1] << 8, 1234);
  EXPECT_EQ(file[l.dataOffset + 99 * 4 + 2] | file[l.dataOffset + 99 * 4 + 3] << 8, 1234);
  EXPECT_EQ(file[l.dataOffset + 100 * 4], 0);
  plat::shutdown();
  std::filesystem::remove(path);
}

}  // namespace
