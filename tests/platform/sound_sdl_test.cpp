// The SDL backend's mix on SDL's own audio thread while the main thread changes, queries,
// makes and releases buffers (run under ThreadSanitizer by ./test). SDL's disk driver writes
// what it mixes to a file, so the test also sees the sound arrive.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/sound.h"

namespace ds = plat::sound;

namespace {

TEST(SoundSdl, MixesOnSdlsThreadWhileTheMainThreadChangesEverything) {
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("corvanta_disk_" + std::to_string(::getpid()) + ".raw");
  plat::shutdown();
  ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  ::setenv("SDL_DISKAUDIODELAY", "5", 1);
  ds::setSdlDriver("disk");
  plat::Options o;  // the SDL backend
  ASSERT_TRUE(plat::init(o));
  ds::Device* device = nullptr;
  if (ds::create(nullptr, &device) != ds::DS_OK) {
    plat::shutdown();
    GTEST_SKIP() << "SDL has no disk audio driver here";
  }
  ASSERT_EQ(device->setCooperativeLevel(0, ds::DSSCL_PRIORITY), ds::DS_OK);
  plat::wav::WaveFormat f = plat::wav::pcmFormat(1, 22050, 16);
  std::vector<uint8_t> tone(4410 * 2);
  for (size_t i = 0; i < tone.size(); i += 2) tone[i + 1] = (i / 2) % 50 < 25 ? 0x20 : 0xE0;
  auto make = [&] {
    ds::BufferDesc d;
    d.flags = 0x1F2;
    d.bufferBytes = uint32_t(tone.size());
    d.format = &f;
    ds::Buffer* b = nullptr;
    EXPECT_EQ(device->createSoundBuffer(d, &b), ds::DS_OK);
    void *p1, *p2;
    uint32_t n1, n2;
    EXPECT_EQ(b->lock(0, d.bufferBytes, &p1, &n1, &p2, &n2, 0), ds::DS_OK);
    std::copy(tone.begin(), tone.end(), static_cast<uint8_t*>(p1));
    EXPECT_EQ(b->unlock(p1, n1, p2, n2), ds::DS_OK);
    return b;
  };
  std::vector<ds::Buffer*> voices;
  for (int i = 0; i < 4; ++i) {
    voices.push_back(make());
    ASSERT_EQ(voices.back()->play(0, 0, ds::DSBPLAY_LOOPING), ds::DS_OK);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  for (uint32_t n = 0; std::chrono::steady_clock::now() < until; ++n) {
    for (ds::Buffer* b : voices) {
      b->setFrequency(11025 + (n * 37) % 30000);
      b->setVolume(-int32_t(n % 1000));
      b->setPan(int32_t(n % 2000) - 1000);
      uint32_t status = 0, play = 0;
      b->getStatus(&status);
      b->getCurrentPosition(&play, nullptr);
      if (n % 7 == 0) b->setCurrentPosition(0);
    }
    // A short-lived one-shot and a duplicate come and go under the mix.
    ds::Buffer* once = make();
    once->play(0, 0, 0);
    ds::Buffer* copy = nullptr;
    device->duplicateSoundBuffer(voices[0], &copy);
    if (copy) copy->play(0, 0, ds::DSBPLAY_LOOPING);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    once->release();
    if (copy) copy->release();
  }
  device->release();  // stops the mix before the buffers go
  EXPECT_FALSE(ds::outputOpen());
  plat::shutdown();
  std::ifstream in(out, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t loud = 0;
  for (char c : bytes) loud += c != 0 ? 1 : 0;
  EXPECT_GT(bytes.size(), 1000u);
  EXPECT_GT(loud, bytes.size() / 4);
  std::filesystem::remove(out);
  ::unsetenv("SDL_DISKAUDIOFILE");
  ::unsetenv("SDL_DISKAUDIODELAY");
}

}  // namespace
