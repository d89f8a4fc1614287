// The audio suites' fixture: the console fixture's headless platform and control panel, a
// data folder holding the generated samples, and helpers for the null device's mix, the
// slots' buffers and WAV files of our own.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/cdaudio.h"
#include "audio/sound.h"
#include "console/panel_fixture.h"
#include "core/shell.h"
#include "platform/sound.h"
#include "platform/timer.h"
#include "sounds.h"

class AudioTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    SYS_BeginLife();  // a fatal test runs release-all, which runs once per life
    for (const GameSound& s : makeSamples()) writeGameFile(dataDir, s.name, writeWav(s.sound));
    plat::sound::startCapture();
  }
  void TearDown() override {
    Snd_Shutdown();
    if (timer) plat::timer::killEvent(timer);
    PanelTest::TearDown();
  }
  // The null device mixes on timer periods: a timer that does nothing else.
  void startTimer() {
    timer = plat::timer::setEvent(
        33, 0, [](uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {}, 0);
    ASSERT_NE(timer, 0u);
  }
  static std::vector<int16_t> mix(uint32_t frames) {
    plat::sound::mixNullFrames(frames);
    return plat::sound::takeCapture();
  }
  // Mean absolute level of the left channel over frames [from, to).
  static double level(const std::vector<int16_t>& m, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to && 2 * i < m.size(); ++i) sum += std::abs(double(m[2 * i]));
    return to > from ? sum / double(to - from) : 0;
  }
  static uint32_t bufferFrequency(int16_t slot) {
    uint32_t hz = 0;
    EXPECT_EQ(sampleSlots[slot].buffer->getFrequency(&hz), plat::sound::DS_OK);
    return hz;
  }
  static int32_t bufferVolume(int16_t slot) {
    int32_t v = 0;
    EXPECT_EQ(sampleSlots[slot].buffer->getVolume(&v), plat::sound::DS_OK);
    return v;
  }
  static int32_t bufferPan(int16_t slot) {
    int32_t v = 0;
    EXPECT_EQ(sampleSlots[slot].buffer->getPan(&v), plat::sound::DS_OK);
    return v;
  }
  // A 16-bit mono WAV of a steady level under a name of the data folder.
  void writeSteady(const std::string& name, uint32_t rate, size_t frames, int16_t value) {
    WavSound s;
    s.rate = rate;
    s.samples.assign(frames, value);
    writeGameFile(dataDir, name, writeWav(s));
  }
  void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) { writeGameFile(dataDir, name, bytes); }

  LogCapture log;
  uint32_t timer = 0;
};
