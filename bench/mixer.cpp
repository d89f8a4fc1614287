// The sound mixer: 16 looping voices (the generated engine sample, 16-bit mono at 11025 Hz,
// and the skid loop at 22050 Hz), each given a new pitch every tick, mix one second of 44.1 kHz
// stereo: 30 ticks of 1470 frames through the null device. One iteration is that second;
// the goal is 10 ms or less on one core.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/platform.h"
#include "platform/sound.h"
#include "sounds.h"

namespace ds = plat::sound;

namespace {

constexpr int kVoices = 16;
constexpr int kTicks = 30;

ds::Buffer* load(ds::Device* device, const WavSound& s) {
  const plat::wav::WaveFormat f = plat::wav::pcmFormat(s.channels, s.rate, 16);
  ds::BufferDesc d;
  d.flags = 0x1F2;
  d.bufferBytes = uint32_t(s.samples.size() * 2);
  d.format = &f;
  ds::Buffer* b = nullptr;
  if (device->createSoundBuffer(d, &b) != ds::DS_OK) return nullptr;
  void *p1, *p2;
  uint32_t n1, n2;
  b->lock(0, d.bufferBytes, &p1, &n1, &p2, &n2, 0);
  auto* out = static_cast<uint8_t*>(p1);
  for (size_t i = 0; i < s.samples.size(); ++i) {
    out[2 * i] = uint8_t(uint16_t(s.samples[i]));
    out[2 * i + 1] = uint8_t(uint16_t(s.samples[i]) >> 8);
  }
  b->unlock(p1, n1, p2, n2);
  return b;
}

void BM_SixteenVoicesOneSecond(benchmark::State& state) {
  plat::shutdown();
  plat::Options o;
  o.headless = true;
  plat::init(o);
  ds::Device* device = nullptr;
  if (ds::create(nullptr, &device) != ds::DS_OK || device->setCooperativeLevel(0, ds::DSSCL_PRIORITY) != ds::DS_OK) {
    state.SkipWithError("no sound device");
    return;
  }
  const std::vector<GameSound> samples = makeSamples();
  std::vector<ds::Buffer*> voices;
  for (int v = 0; v < kVoices; ++v) {
    ds::Buffer* b = load(device, samples[v % 2 == 0 ? 0 : 2].sound);  // engine and skid
    b->setVolume(-600 - 100 * v);
    b->setPan(-8000 + 1000 * v);
    b->play(0, 0, ds::DSBPLAY_LOOPING);
    voices.push_back(b);
  }
  uint32_t tick = 0;
  for (auto _ : state) {
    for (int t = 0; t < kTicks; ++t, ++tick) {
      for (int v = 0; v < kVoices; ++v)
        voices[size_t(v)]->setFrequency(8000 + (tick * 131 + uint32_t(v) * 977) % 18000);
      ds::mixNullFrames(ds::kNullFramesPerPeriod);
    }
  }
  device->release();
  plat::shutdown();
}

}  // namespace

BENCHMARK(BM_SixteenVoicesOneSecond)->Unit(benchmark::kMillisecond)->Repetitions(21)->ReportAggregatesOnly(true);
