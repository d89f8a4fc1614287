/*
 * Synthesises the samples and CD tracks as floating-point signals and stores them as WAV files.
 * Each generator sums oscillators and noise under decaying envelopes, sample by sample, and passes
 * the sum through toPcm, which limits it. Noise sources are local and have fixed seeds, so every
 * run gives the same sound; the only shared data is the sine table, filled on first use.
 * makeSamples and makeCdTracks attach the game's names, and writeSounds sends the results through
 * writeWav to the disk.
 */
#include "sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/sound.h"
#include "dataset.h"
#include "platform/cdaudio.h"
#include "platform/wav.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSineSize = 4096;  // one cycle; cheap oscillators read it

// Built once, on the first call, and only read afterwards.
const std::vector<float>& sineTable() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kSineSize);
    for (int i = 0; i < kSineSize; ++i) t[size_t(i)] = float(std::sin(2.0 * kPi * i / kSineSize));
    return t;
  }();
  return table;
}

// Phase in cycles (any value): the table's sine.
float sine(double phase) {
  // Subtracting the floor also brings a negative phase into the cycle: -0.25 becomes 0.75.
  const double frac = phase - std::floor(phase);
  // A tiny negative phase can round to a fraction of exactly 1, giving index 4096; the remainder
  // turns that into 0 instead of reading past the table.
  return sineTable()[size_t(frac * kSineSize) % kSineSize];
}

float square(double phase) { return phase - std::floor(phase) < 0.5 ? 1.0f : -1.0f; }
// Starts at -1, crosses 0 at a quarter cycle and peaks at 1 in the middle.
float triangle(double phase) {
  const double f = phase - std::floor(phase);
  return float(f < 0.5 ? 4.0 * f - 1.0 : 3.0 - 4.0 * f);
}

// A small deterministic noise source (its own state; the game's generator is not touched).
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  float next() {
    // Unsigned arithmetic wraps modulo 2^32, which the generator depends on.
    state_ = state_ * 1664525u + 1013904223u;
    // Dropping the low eight bits, the least random of such a generator, leaves 24 bits. Centred
    // and scaled they give -1 up to just below 1, and a float holds them exactly.
    return float(int32_t(state_ >> 8) - (1 << 23)) / float(1 << 23);
  }

 private:
  uint32_t state_;
};

// Clamping comes before the conversion, since a float outside the int16_t range has no defined
// result. Full scale is 32000, and louder sums are flattened there.
int16_t toPcm(float v) { return int16_t(std::clamp(v, -1.0f, 1.0f) * 32000.0f); }

// The samples start as silence and the channel count stays at its default of one, so frames and
// samples are the same number.
WavSound mono(uint32_t rate, size_t frames) {
  WavSound s;
  s.rate = rate;
  s.samples.resize(frames);
  return s;
}

// A loop of 75 whole cycles of 147 samples at 11025 Hz (1 s): firing pulses over a few
// harmonics, so it repitches cleanly from idle at 10000 Hz to 26000 Hz.
WavSound engine() {
  constexpr uint32_t kRate = 11025, kPeriod = 147, kCycles = 75;
  WavSound s = mono(kRate, size_t(kPeriod) * kCycles);
  Noise noise(7);
  float rough = 0;
  for (size_t i = 0; i < s.samples.size(); ++i) {
    // The phase comes from the sample's place in its cycle and not from a running sum, so no
    // rounding error builds up. The partials are whole multiples and end with the cycle.
    const double p = double(i % kPeriod) / kPeriod;
    float v = 0.55f * sine(p) + 0.3f * sine(2 * p + 0.1) + 0.2f * sine(3 * p + 0.3) + 0.12f * sine(4 * p) +
              0.08f * triangle(6 * p);
    // A running average that takes a tenth of each new noise value, which dulls the hiss to a
    // rumble.
    rough = 0.9f * rough + 0.1f * noise.next();
    v += 0.25f * rough * (p < 0.25 ? 1.0f : 0.3f);  // a burst at each firing
    s.samples[i] = toPcm(0.8f * v);
  }
  return s;
}

// Decaying noise over a low thud.
WavSound crash() {
  constexpr uint32_t kRate = 22050;
  WavSound s = mono(kRate, kRate * 9 / 10);
  Noise noise(11);
  float low = 0;
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const float t = float(i) / kRate;
    const float env = std::exp(-5.0f * t);
    const float n = noise.next();
    // The heavy smoothing leaves little of the noise's strength, hence the factor 2.5 when it is
    // mixed in.
    low = 0.97f * low + 0.03f * n;
    // The thud dies faster than the noise: after 0.1 s it is at about 0.30, the noise envelope at
    // about 0.61.
    const float thud = sine(70.0 * t) * std::exp(-12.0f * t);
    s.samples[i] = toPcm(env * (0.6f * n + 2.5f * low) + 0.7f * thud);
  }
  return s;
}

// A tyre squeal: a wavering tone with hiss, looping cleanly (whole cycles of the waver).
WavSound skid() {
  constexpr uint32_t kRate = 22050;
  WavSound s = mono(kRate, kRate);
  Noise noise(13);
  double phase = 0;
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const double t = double(i) / kRate;
    // The pitch swings between 890 and 1010 Hz, so the phase has to be summed step by step. Six
    // whole swings average to 950 Hz, which brings the tone round to the start of a cycle after
    // the one second.
    phase += (950.0 + 60.0 * sine(6.0 * t)) / kRate;
    s.samples[i] = toPcm(0.45f * triangle(phase) + 0.25f * sine(2 * phase) + 0.12f * noise.next());
  }
  return s;
}

// The start-light beep: 800 Hz at its own 8000 Hz (1000 Hz when played at 10000), whole cycles.
WavSound beep() {
  constexpr uint32_t kRate = 8000;
  WavSound s = mono(kRate, 2000);  // 0.25 s, 200 cycles
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const double p = double(i) / 10.0;
    // Fades in and out over 80 samples, 10 ms, so that neither end clicks.
    const float edge = std::min({1.0f, float(i) / 80.0f, float(s.samples.size() - i) / 80.0f});
    s.samples[i] = toPcm(edge * (0.6f * sine(p) + 0.15f * square(p)));
  }
  return s;
}

// Rumbling low noise: a crack, then a long roll.
WavSound thunder(uint32_t seed, float crack) {
  constexpr uint32_t kRate = 11025;
  WavSound s = mono(kRate, kRate * 3);
  Noise noise(seed);
  float a = 0, b = 0;
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const float t = float(i) / kRate;
    const float n = noise.next();
    a = 0.96f * a + 0.04f * n;
    // The same noise smoothed far more slowly than in a; it gives the deepest part and needs the
    // larger gain of 9.
    b = 0.995f * b + 0.005f * n;
    // The roll swells over the first quarter second, then decays while a slow sine sways its level
    // between 0.6 and 1.4.
    const float roll = std::min(1.0f, t * 4.0f) * std::exp(-1.1f * t) * (1.0f + 0.4f * sine(1.3 * t));
    // The sharp opening is almost gone after a quarter second; crack sets its strength, so a low
    // value sounds like distant thunder.
    const float snap = crack * n * std::exp(-18.0f * t);
    s.samples[i] = toPcm(roll * (2.2f * a + 9.0f * b) + snap);
  }
  return s;
}

// A soft knock of 0.3 s: a sine whose pitch sinks from 90 to about 78 Hz while it dies away.
WavSound thump() {
  constexpr uint32_t kRate = 11025;
  WavSound s = mono(kRate, kRate * 3 / 10);
  double phase = 0;
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const float t = float(i) / kRate;
    phase += (90.0 - 40.0 * t) / kRate;
    s.samples[i] = toPcm(0.9f * sine(phase) * std::exp(-14.0f * t));
  }
  return s;
}

// A rising fanfare of square-ish notes.
WavSound winner() {
  constexpr uint32_t kRate = 22050;
  const double notes[] = {523.25, 659.25, 783.99, 1046.5, 783.99, 1046.5};
  const double lengths[] = {0.18, 0.18, 0.18, 0.36, 0.18, 0.9};
  WavSound s;
  s.rate = kRate;
  // The count must match the lengths of both arrays above.
  for (int n = 0; n < 6; ++n) {
    const size_t frames = size_t(lengths[n] * kRate);
    // Time restarts with each note. The envelope begins at 0 and comes down to almost 0 over the
    // last 300 samples, so the jump in phase between notes is not heard.
    for (size_t i = 0; i < frames; ++i) {
      const double t = double(i) / kRate;
      const double p = notes[n] * t;
      const float env =
          std::min(1.0f, float(i) / 200.0f) * std::exp(-2.0f * float(t)) * std::min(1.0f, float(frames - i) / 300.0f);
      s.samples.push_back(toPcm(env * (0.35f * square(p) + 0.3f * sine(2 * p) + 0.2f * triangle(p / 2))));
    }
  }
  return s;
}

// Typing sounds: a tick of bright noise, a lower clunk with a tone, a soft thud.
WavSound click(uint32_t seed, double tone, float toneLevel, float noiseDecay, double seconds) {
  constexpr uint32_t kRate = 22050;
  WavSound s = mono(kRate, size_t(seconds * kRate));
  Noise noise(seed);
  float prev = 0;
  for (size_t i = 0; i < s.samples.size(); ++i) {
    const float t = float(i) / kRate;
    const float n = noise.next();
    // The difference between neighbouring samples weakens the low frequencies. It can reach twice
    // the noise's range, and toPcm limits what is left after mixing.
    const float hp = n - prev;  // brighter
    prev = n;
    s.samples[i] = toPcm(0.7f * hp * std::exp(-noiseDecay * t) + toneLevel * sine(tone * t) * std::exp(-40.0f * t));
  }
  return s;
}

// One CD track: a bass line, chords and a melody on a step sequencer, in its own key and tempo.
// Pitches are worked out once a step and envelopes decay by a factor a sample, so the three
// tracks cost a few milliseconds.
WavSound track(double root, double bpm, const int (&melody)[16], uint32_t seed) {
  constexpr uint32_t kRate = 22050;
  constexpr double kSeconds = 15.0;
  WavSound s;
  s.channels = 2;
  s.rate = kRate;
  const size_t frames = size_t(kSeconds * kRate);
  s.samples.resize(frames * 2);
  // An eighth note in whole frames: at 128 beats a minute, 0.234375 s or 5167 frames, the fraction
  // dropped.
  const size_t step = size_t(60.0 / bpm / 2 * kRate);  // eighth notes
  const int chords[4] = {0, 5, 7, 3};
  const int triad[3] = {0, 4, 7};
  auto decay = [](double perSecond) { return float(std::exp(-perSecond / kRate)); };
  // Each factor is applied once a sample, so decay(3) lowers a level to e^-3, about 0.05, after
  // one second.
  const float bassDecay = decay(3), leadDecay = decay(6), hatDecay = decay(60), kickDecay = decay(18);
  Noise noise(seed);
  // The bass, lead and pad phases carry on from step to step, which avoids clicks at the joins;
  // only the kick restarts.
  double bassPhase = 0, leadPhase = 0, kickPhase = 0, padPhase[3] = {0, 0, 0};
  for (size_t first = 0, n = 0; first < frames; first += step, ++n) {
    // A chord lasts eight steps and the four chords repeat. Step 17 falls in bar 2, the chord 7
    // semitones up, and plays melody entry 1.
    const int bar = int(n / 8 % 4);
    const double chordRoot = root * std::pow(2.0, chords[bar] / 12.0);
    const int m = melody[n % 16];
    // A negative melody entry is a rest: the phase stands still and the envelope below is zero.
    // Other entries are semitones above the chord, one octave up.
    const double leadStep = m >= 0 ? root * 2 * std::pow(2.0, (chords[bar] + m) / 12.0) / kRate : 0.0;
    double padStep[3];
    for (int k = 0; k < 3; ++k) padStep[k] = chordRoot * std::pow(2.0, triad[k] / 12.0) / kRate;
    // The envelopes are struck afresh on each step: the hat on odd steps, the kick on every
    // fourth.
    float bassEnv = 0.35f, leadEnv = m >= 0 ? 0.18f : 0.0f;
    float hatEnv = n % 2 == 1 ? 0.08f : 0.0f, kickEnv = n % 4 == 0 ? 0.5f : 0.0f;
    kickPhase = 0;
    // The last step is cut short at the end of the track, so the writes stay inside the samples.
    for (size_t i = first; i < std::min(frames, first + step); ++i) {
      bassPhase += chordRoot / 2 / kRate;
      leadPhase += leadStep;
      kickPhase += 55.0 / kRate;
      float pad = 0;
      for (int k = 0; k < 3; ++k) pad += 0.07f * sine(padPhase[k] += padStep[k]);
      const float bass = bassEnv * triangle(bassPhase), lead = leadEnv * square(leadPhase);
      const float hat = hatEnv * noise.next(), kick = kickEnv * sine(kickPhase);
      bassEnv *= bassDecay;
      leadEnv *= leadDecay;
      hatEnv *= hatDecay;
      kickEnv *= kickDecay;
      const float fade = std::min(1.0f, float(frames - i) / float(kRate));  // the last second fades
      // Left and right differ only in the mix: more lead on the left, more hat and slightly less
      // pad on the right.
      s.samples[2 * i] = toPcm(fade * (bass + kick + pad + 0.8f * lead + hat));
      s.samples[2 * i + 1] = toPcm(fade * (bass + kick + pad * 0.9f + 0.6f * lead + 1.2f * hat));
    }
  }
  return s;
}

}  // namespace

std::vector<uint8_t> writeWav(const WavSound& sound) {
  const plat::wav::WaveFormat format = plat::wav::pcmFormat(sound.channels, sound.rate, 16);
  const uint32_t bytes = uint32_t(sound.samples.size() * 2);
  std::vector<uint8_t> out = plat::wav::header(format, bytes);
  out.reserve(out.size() + bytes + 1);
  // Written low byte first, as WAV requires, whatever the machine's own order. Going through
  // uint16_t keeps the bit pattern of negative values: -2 becomes FE FF.
  for (const int16_t v : sound.samples) {
    out.push_back(uint8_t(uint16_t(v)));
    out.push_back(uint8_t(uint16_t(v) >> 8));
  }
  if (bytes & 1u) out.push_back(0);  // chunks are padded to an even length
  return out;
}

std::vector<GameSound> makeSamples() {
  // Each list begins at its first slot constant, so subtracting that constant turns a slot into an
  // index. Taking names by slot keeps a sound tied to its name if the entries below are reordered.
  auto game = [](int16_t slot) { return std::string(gameSampleList[slot - SAMPLE_ENGINE]); };
  auto console = [](int16_t slot) { return std::string(consoleSampleList[slot - SAMPLE_KEY_CLICK]); };
  return {
      {game(SAMPLE_ENGINE), engine()},
      {game(SAMPLE_CRASH), crash()},
      {game(SAMPLE_SKID), skid()},
      {game(SAMPLE_BEEP), beep()},
      {game(SAMPLE_THUNDER1), thunder(17, 0.8f)},
      {game(SAMPLE_THUNDER2), thunder(19, 0.2f)},
      {game(SAMPLE_THUMP), thump()},
      {game(SAMPLE_WINNER), winner()},
      {console(SAMPLE_KEY_CLICK), click(23, 3200.0, 0.1f, 400.0f, 0.1)},
      {console(SAMPLE_KEY_RETURN), click(29, 420.0, 0.6f, 150.0f, 0.15)},
      {console(SAMPLE_KEY_SPACE), click(31, 180.0, 0.45f, 220.0f, 0.1)},
  };
}

std::vector<GameSound> makeCdTracks() {
  static const int melodyA[16] = {0, -1, 4, 7, -1, 7, 4, -1, 12, -1, 7, 4, -1, 2, 4, -1};
  static const int melodyB[16] = {7, 5, 3, -1, 0, -1, 3, 5, 7, -1, 10, -1, 7, 5, -1, -1};
  static const int melodyC[16] = {0, 0, 12, -1, 10, -1, 7, 7, -1, 5, 7, -1, 3, -1, 0, -1};
  const WavSound tracks[3] = {track(110.0, 128.0, melodyA, 41), track(98.0, 112.0, melodyB, 43),
                              track(130.81, 140.0, melodyC, 47)};
  std::vector<GameSound> out;
  for (unsigned t = 1; t <= 3; ++t) {
    char name[32];
    // Track numbers in the names start at 1, the array at 0.
    std::snprintf(name, sizeof name, plat::cdaudio::kTrackNameFormat, t);
    out.push_back({name, tracks[t - 1]});
  }
  return out;
}

void writeSounds(const std::filesystem::path& dir) {
  for (const GameSound& s : makeSamples()) writeGameFile(dir, s.name, writeWav(s.sound));
  for (const GameSound& s : makeCdTracks()) writeGameFile(dir, s.name, writeWav(s.sound));
}
