// Sample slots: start-up with and without drivers, loading and every failing step of a
// buffer's creation, hostile files, play and the setters' tables, pause and resume, the
// console commands' replies and check order, duplicates and the typing sounds in the mix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_fixture.h"
#include "core/pause.h"
#include "core/update.h"

namespace ds = plat::sound;

namespace {

class Sound : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    Snd_Init();
    Snd_SetMasterVolume(0);  // as the game main does before the front end
  }
  static bool registered(const char* upper) {
    for (uint32_t i = 0; i < commandCount; ++i)
      if (std::string(commandTable[i].name) == upper) return true;
    return false;
  }
};

TEST_F(Sound, StartsWithTheDefaultDriverAndLoadsTheTypingSounds) {
  for (const char* line :
       {"1 sound drivers found", "Sound driver 0 Name {Primary Sound Driver}", "Direct Sound Ready And Waiting",
        "Loading into sample 64 sample wavs\\type_clk.wav", "Loading into sample 66 sample wavs\\type_spc.wav"})
    EXPECT_TRUE(log.contains(line)) << line;
  EXPECT_EQ(soundAvailable, 1);
  EXPECT_EQ(soundEnabled, 1);
  ASSERT_TRUE(sampleSlots[0].buffer);
  for (int16_t slot : {SAMPLE_KEY_CLICK, SAMPLE_KEY_RETURN, SAMPLE_KEY_SPACE}) EXPECT_TRUE(sampleSlots[slot].buffer);
  EXPECT_FALSE(sampleSlots[SAMPLE_ENGINE].buffer);
  for (const char* name :
       {"LOOPPLAY_SAMPLE", "PLAY_SAMPLE", "STOP_SAMPLE", "SET_VOLUME", "SAMPLE_VOLUME", "PAUSE_SOUND"})
    EXPECT_TRUE(registered(name)) << name;
  EXPECT_EQ(cdOpen, 0);  // this data folder has no cdaudio folder
  EXPECT_TRUE(log.contains("No CD in drive"));
}

// Without a driver nothing is registered or loaded, but the CD device is still opened; a
// refused create or co-operative level leaves the commands without sound.
TEST_F(Sound, StartUpWithoutDriversOrWithTheCreateRefused) {
  Snd_Shutdown();
  Con_Initialise();
  log.clear();
  ds::setDriversListed(false);
  Snd_Init();
  EXPECT_FALSE(registered("PLAY_SAMPLE"));
  EXPECT_FALSE(sampleSlots[SAMPLE_KEY_CLICK].buffer);
  EXPECT_EQ(soundAvailable, 0);
  EXPECT_TRUE(log.contains("No CD in drive"));  // CD_Init ran
  EXPECT_FALSE(log.contains("Direct Sound Ready And Waiting"));

  struct Refusal {
    ds::Op op;
    const char* logged;
  };
  for (const Refusal& r : {Refusal{ds::Op::Create, "Could Not create direct sound instance"},
                           Refusal{ds::Op::CooperativeLevel, "Could not set ds co-op level"}}) {
    Snd_Shutdown();
    ds::setDriversListed(true);
    log.clear();
    ds::failNext(r.op);
    Snd_Init();
    EXPECT_TRUE(log.contains(r.logged));
    EXPECT_TRUE(log.contains("Direct Sound Ready And Waiting"));
    EXPECT_TRUE(registered("PLAY_SAMPLE"));
    EXPECT_EQ(soundAvailable, 0);
    EXPECT_EQ(Snd_LoadSample("sound\\engine.wav", SAMPLE_ENGINE), 1);
    EXPECT_FALSE(sampleSlots[SAMPLE_ENGINE].buffer);
    EXPECT_EQ(Snd_Play(SAMPLE_ENGINE, 0, 0, 0, -1, 0), 1);
  }
}

// Mended: the table holds five drivers, each description cut to 255 characters.
TEST_F(Sound, TheDriverTableStopsAtFive) {
  Snd_Shutdown();
  log.clear();
  ds::setTestDrivers({std::string(300, 'x'), "two", "three", "four", "five", "six"});
  Snd_Init();
  EXPECT_EQ(soundDriverCount, kSoundDrivers);
  EXPECT_TRUE(log.contains("5 sound drivers found"));
  EXPECT_EQ(std::string(soundDrivers[0].description), "Primary Sound Driver");
  EXPECT_EQ(soundDrivers[0].guid, nullptr);
  EXPECT_EQ(std::string(soundDrivers[1].description), std::string(255, 'x'));
  EXPECT_EQ(std::string(soundDrivers[4].description), "four");
  EXPECT_NE(soundDrivers[4].guid, nullptr);
  EXPECT_FALSE(log.contains("five"));
  EXPECT_EQ(soundAvailable, 1);  // the first, default driver is the one used
}

// A refused primary buffer is logged; sound stays available and samples still play.
TEST_F(Sound, APrimaryBufferRefusedLeavesSoundAvailable) {
  Snd_Shutdown();
  log.clear();
  ds::failNext(ds::Op::CreateBuffer);
  Snd_Init();
  EXPECT_TRUE(log.contains("Direct Sound Primary Create error 80004005"));
  EXPECT_TRUE(log.contains("Couldn't start primary sound buffer"));
  EXPECT_EQ(soundAvailable, 1);
  EXPECT_TRUE(sampleSlots[SAMPLE_KEY_CLICK].buffer);
}

TEST_F(Sound, TheEightRaceSamplesLoadIntoSlotsOneToEight) {
  EXPECT_EQ(Snd_LoadSampleList(gameSampleList, SAMPLE_ENGINE), 8);
  for (int16_t slot = 1; slot <= 8; ++slot) {
    ASSERT_TRUE(sampleSlots[slot].buffer) << slot;
    EXPECT_TRUE(sampleSlots[slot].image);
    EXPECT_EQ(sampleSlots[slot].volume, 0);
  }
  EXPECT_EQ(bufferFrequency(SAMPLE_ENGINE), 11025u);
  EXPECT_EQ(bufferFrequency(SAMPLE_BEEP), 8000u);
  Snd_FreeAll();
  for (int16_t slot = 1; slot < kSampleSlots; ++slot) EXPECT_FALSE(sampleSlots[slot].buffer) << slot;
  EXPECT_TRUE(sampleSlots[0].buffer);
  // Kept: the typing sounds go with the race samples and are not loaded again.
  EXPECT_EQ(reply("Play_Sample 64"), std::vector<std::string>{"No sample loaded into buffer 64"});
}

struct StepCase {
  ds::Op op;
  int step;
};

class BufferSteps : public Sound, public ::testing::WithParamInterface<StepCase> {};

// Each of the six steps failing logs its number and result and ends with "Stuff it".
TEST_P(BufferSteps, FailingEndsTheProgram) {
  const StepCase& c = GetParam();
  ds::failNext(c.op, ds::DSERR_GENERIC);
  EXPECT_EQ(fatalText([] { Snd_LoadSample("sound\\crash.wav", SAMPLE_CRASH); }), "Stuff it");
  EXPECT_TRUE(log.contains("DS Error " + std::to_string(c.step) + " (80004005)"));
  EXPECT_FALSE(sampleSlots[SAMPLE_CRASH].buffer);
}

INSTANTIATE_TEST_SUITE_P(Steps, BufferSteps,
                         ::testing::Values(StepCase{ds::Op::CreateBuffer, 1}, StepCase{ds::Op::Lock, 2},
                                           StepCase{ds::Op::Unlock, 3}, StepCase{ds::Op::SetVolume, 4},
                                           StepCase{ds::Op::SetPan, 5}, StepCase{ds::Op::GetCaps, 6}));

std::vector<uint8_t> wavWithFormat(uint16_t tag, uint16_t channels, uint16_t bits, uint16_t blockAlign) {
  WavSound s;
  s.samples.assign(100, 1);
  std::vector<uint8_t> b = writeWav(s);
  b[20] = uint8_t(tag);
  b[22] = uint8_t(channels);
  b[32] = uint8_t(blockAlign);
  b[34] = uint8_t(bits);
  return b;
}

// Unplayable formats pass the reader and are refused by the buffer's creation: "DS Error 1".
TEST_F(Sound, UnplayableFormatsTakeTheFirstStepsError) {
  struct Case {
    uint16_t tag, channels, bits, blockAlign;
  };
  for (const Case& c : {Case{2, 1, 16, 2}, Case{1, 6, 16, 12}, Case{1, 1, 16, 0}}) {
    writeBytes("sound\\odd.wav", wavWithFormat(c.tag, c.channels, c.bits, c.blockAlign));
    log.clear();
    SYS_BeginLife();
    EXPECT_EQ(fatalText([] { Snd_LoadSample("sound\\odd.wav", 9); }), "Stuff it");
    EXPECT_TRUE(log.contains("DS Error 1 (88780064)")) << c.tag << " " << c.channels << " " << c.blockAlign;
    Snd_Init();
  }
}

// A file that is not a WAV is fatal with the loader's message; a missing one is logged only.
TEST_F(Sound, HostileAndMissingFiles) {
  std::vector<uint8_t> cut = writeWav(makeSamples()[0].sound);
  cut.resize(40);  // inside the data chunk's header
  writeBytes("sound\\cut.wav", cut);
  EXPECT_EQ(fatalText([] { Snd_LoadSample("sound\\cut.wav", 9); }), "Error loading sound\\cut.wav into buffer 9");
  EXPECT_TRUE(log.contains("Not a valid WAV File"));
  EXPECT_FALSE(sampleSlots[9].buffer);
  Snd_Init();
  EXPECT_EQ(Snd_LoadSample("sound\\none.wav", 9), -1);
  EXPECT_TRUE(log.contains("Sample sound\\none.wav was not found"));
  writeBytes("sound\\empty.wav", {});
  EXPECT_EQ(Snd_LoadSample("sound\\empty.wav", 9), -1);
  EXPECT_EQ(Snd_LoadSample(nullptr, 9), 1);
}

// The game's reader gives pointers into the image it was given, and refuses each generated
// sample cut anywhere in its headers, with the log line (the platform's tests cut everywhere).
TEST_F(Sound, ParseWavPointsIntoTheImageAndRefusesEveryCut) {
  for (const GameSound& g : makeSamples()) {
    const std::vector<uint8_t> image = writeWav(g.sound);
    const uint8_t *format = nullptr, *data = nullptr;
    uint32_t formatSize = 0, dataSize = 0;
    ASSERT_EQ(Snd_ParseWav(image.data(), uint32_t(image.size()), &format, &formatSize, &data, &dataSize), 0) << g.name;
    EXPECT_EQ(format, image.data() + 20);
    EXPECT_EQ(formatSize, 18u);
    EXPECT_EQ(data, image.data() + 46);
    EXPECT_EQ(dataSize, g.sound.samples.size() * 2);
    for (uint32_t cut = 0; cut < 64; ++cut) {
      const std::vector<uint8_t> part(image.begin(), image.begin() + cut);
      log.clear();
      EXPECT_EQ(Snd_ParseWav(part.data(), cut, &format, &formatSize, &data, &dataSize), 1) << g.name << " " << cut;
      EXPECT_TRUE(log.contains("Not a valid WAV File"));
    }
  }
}

// A play restarts a playing sample; -1 keeps the pitch that plays; a stop clears the flags.
TEST_F(Sound, APlayRestartsAndMinusOneKeepsThePitch) {
  writeSteady("sound\\steady.wav", 22050, 22050, 4000);
  ASSERT_EQ(Snd_LoadSample("sound\\steady.wav", 9), 1);
  ASSERT_EQ(Snd_Play(9, 0, 0, 0, -1, 0), 1);
  EXPECT_EQ(sampleSlots[9].frequency, 22050);
  mix(4410);
  EXPECT_EQ(Snd_GetPosition(9), 4410);
  ASSERT_EQ(Snd_Play(9, 0, 0, 0, -1, 1), 1);
  EXPECT_EQ(Snd_GetPosition(9), 0);
  EXPECT_EQ(Snd_GetStatus(9), 3);
  ASSERT_EQ(Snd_SetFrequency(9, 30000), 1);
  ASSERT_EQ(Snd_Play(9, 0, 0, 0, -1, 0), 1);
  EXPECT_EQ(bufferFrequency(9), 30000u);
  EXPECT_EQ(sampleSlots[9].frequency, 30000);  // Mended: not the file's 22050
  EXPECT_EQ(Snd_GetStatus(9), 1);
  ASSERT_EQ(Snd_Stop(9), 1);
  EXPECT_EQ(Snd_GetStatus(9), 0);
  EXPECT_EQ(sampleSlots[9].playing, 0u);
  EXPECT_EQ(Snd_Play(10, 0, 0, 0, -1, 0), 0);  // an empty slot
}

// Values out of the game's ranges are stored but not sent; refusals are logged, not stored.
TEST_F(Sound, SettersStoreWhatTheyCannotSendAndLogRefusals) {
  ASSERT_EQ(Snd_LoadSample("sound\\engine.wav", SAMPLE_ENGINE), 1);
  ASSERT_EQ(Snd_SetVolume(SAMPLE_ENGINE, -500), 1);
  EXPECT_EQ(Snd_SetVolume(SAMPLE_ENGINE, -10001), 1);
  EXPECT_EQ(sampleSlots[SAMPLE_ENGINE].volume, -10001);
  EXPECT_EQ(bufferVolume(SAMPLE_ENGINE), -500);
  EXPECT_EQ(Snd_SetFrequency(SAMPLE_ENGINE, 100001), 1);
  EXPECT_EQ(sampleSlots[SAMPLE_ENGINE].frequency, 100001);
  EXPECT_EQ(bufferFrequency(SAMPLE_ENGINE), 11025u);
  EXPECT_EQ(Snd_SetPan(SAMPLE_ENGINE, 10001), 1);
  EXPECT_EQ(sampleSlots[SAMPLE_ENGINE].pan, 10001);
  EXPECT_EQ(bufferPan(SAMPLE_ENGINE), 0);

  EXPECT_EQ(Snd_SetVolume(SAMPLE_ENGINE, 1), 0);
  EXPECT_TRUE(log.contains("Couldn't set new volume 80070057 87"));
  EXPECT_EQ(sampleSlots[SAMPLE_ENGINE].volume, -10001);
  EXPECT_EQ(Snd_SetFrequency(SAMPLE_ENGINE, 50), 0);
  EXPECT_TRUE(log.contains("Couldn't set new frequency 50"));
  EXPECT_EQ(sampleSlots[SAMPLE_ENGINE].frequency, 100001);
  ds::failNext(ds::Op::SetPan, ds::DSERR_GENERIC);
  EXPECT_EQ(Snd_SetPan(SAMPLE_ENGINE, 500), 0);
  EXPECT_TRUE(log.contains("Couldn't set new pan 80004005 16389"));
  EXPECT_EQ(sampleSlots[SAMPLE_ENGINE].pan, 10001);

  // An empty slot only stores.
  EXPECT_EQ(Snd_SetVolume(20, -300), 1);
  EXPECT_EQ(Snd_GetVolume(20), -300);
  EXPECT_EQ(Snd_SetPosition(20, 8), 1);
  EXPECT_EQ(Snd_GetPosition(20), -1);
  EXPECT_EQ(Snd_Stop(20), 1);
}

TEST_F(Sound, StatusQueriesThatFailAreLogged) {
  ASSERT_EQ(Snd_LoadSample("sound\\engine.wav", SAMPLE_ENGINE), 1);
  Snd_Play(SAMPLE_ENGINE, 0, 0, 0, -1, 1);
  ds::failNext(ds::Op::GetStatus);
  EXPECT_EQ(Snd_GetStatus(SAMPLE_ENGINE), 0);
  EXPECT_TRUE(log.contains("Couldn't get status"));
  ds::reportLostOnce();
  EXPECT_EQ(Snd_GetStatus(SAMPLE_ENGINE), 0);
  EXPECT_TRUE(log.contains("Buffer 1 lost"));
  EXPECT_EQ(Snd_GetStatus(SAMPLE_ENGINE), 3);
  ds::failNext(ds::Op::Play);
  EXPECT_EQ(Snd_Play(SAMPLE_ENGINE, 0, 0, 0, -1, 0), 0);
  EXPECT_TRUE(log.contains("Couldn't play sample 80004005 16389"));
  ds::failNext(ds::Op::Stop);
  EXPECT_EQ(Snd_Stop(SAMPLE_ENGINE), 0);
  EXPECT_TRUE(log.contains("Couldn't stop sound"));
}

// Two pauses: every playing sample of 1..63 stops and comes back at its cursor with its
// volume, pan, pitch and loop; the typing sounds are never paused.
TEST_F(Sound, PausingTwiceResumesEverySampleWhereItWas) {
  writeSteady("sound\\steady.wav", 22050, 22050, 4000);
  ASSERT_EQ(Snd_LoadSample("sound\\steady.wav", 9), 1);
  ASSERT_EQ(Snd_LoadSample("sound\\engine.wav", SAMPLE_ENGINE), 1);
  Snd_Play(9, 0, 0, 0, -1, 0);
  Snd_SetVolume(9, -700);
  Snd_SetPan(9, 1200);
  Snd_SetFrequency(9, 44100);
  Snd_Play(SAMPLE_ENGINE, 0, 0, 0, -1, 1);
  Snd_Play(SAMPLE_KEY_CLICK, 0, 0, 0, -1, 1);
  ASSERT_EQ(Snd_LoadSample("sound\\engine.wav", 67), 1);
  Snd_Play(67, 0, 0, 0, -1, 1);
  mix(1000);
  const int32_t cursor = Snd_GetPosition(9);
  ASSERT_EQ(cursor, 2000);
  Snd_PauseAll();
  EXPECT_EQ(soundPaused, 1);
  EXPECT_EQ(Snd_GetStatus(9), 0);
  EXPECT_EQ(Snd_GetStatus(SAMPLE_ENGINE), 0);
  for (int16_t slot : {int16_t(0), SAMPLE_KEY_CLICK, int16_t(67)}) {
    EXPECT_EQ(Snd_GetStatus(slot), 3) << slot;
    EXPECT_EQ(sampleSlots[slot].pauseSaved, 0) << slot;
  }
  Snd_SetVolume(9, 0);  // a change while paused is undone by the resume
  mix(1000);
  Snd_PauseAll();
  EXPECT_EQ(soundPaused, 0);
  EXPECT_EQ(Snd_GetStatus(9), 1);
  EXPECT_EQ(Snd_GetStatus(SAMPLE_ENGINE), 3);
  EXPECT_EQ(Snd_GetPosition(9), cursor);
  EXPECT_EQ(bufferVolume(9), -700);
  EXPECT_EQ(bufferPan(9), 1200);
  EXPECT_EQ(bufferFrequency(9), 44100u);
  EXPECT_EQ(sampleSlots[9].pauseSaved, 0);
  for (int16_t slot : {SAMPLE_ENGINE, SAMPLE_KEY_CLICK, int16_t(67)}) Snd_Stop(slot);
  const std::vector<int16_t> m = mix(10);
  EXPECT_NEAR(m[0], 4000 * std::pow(10.0, -0.35) * std::pow(10.0, -0.6), 1.5);
  EXPECT_NEAR(m[1], 4000 * std::pow(10.0, -0.35), 1.5);
}

// The race's pause key pauses the sound with the game.
TEST_F(Sound, PauseTogglePausesAndResumesTheSamples) {
  ASSERT_EQ(Snd_LoadSample("sound\\engine.wav", SAMPLE_ENGINE), 1);
  Snd_Play(SAMPLE_ENGINE, 0, 0, 0, -1, 1);
  mix(500);
  const int32_t cursor = Snd_GetPosition(SAMPLE_ENGINE);
  Pause_Toggle();
  EXPECT_EQ(Snd_GetStatus(SAMPLE_ENGINE), 0);
  mix(500);
  Pause_Toggle();
  EXPECT_EQ(Snd_GetStatus(SAMPLE_ENGINE), 3);
  EXPECT_EQ(Snd_GetPosition(SAMPLE_ENGINE), cursor);
  paused = 0;
}

struct ReplyCase {
  const char* line;
  std::vector<std::string> replies;
};

class SoundReplies : public Sound, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(SoundReplies, ComeInTheCheckOrder) {
  ASSERT_EQ(Snd_LoadSample("sound\\engine.wav", SAMPLE_ENGINE), 1);
  EXPECT_EQ(reply(GetParam().line), GetParam().replies) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SoundReplies,
    ::testing::Values(ReplyCase{"Play_Sample", {"Play_Sample [Sample Num]"}},
                      ReplyCase{"Play_Sample 0", {"Invalid sample num"}},
                      ReplyCase{"Play_Sample 68", {"Invalid sample num"}},
                      ReplyCase{"Play_Sample 9", {"No sample loaded into buffer 9"}}, ReplyCase{"Play_Sample 1", {}},
                      ReplyCase{"LoopPlay_Sample 1 2", {"Play_SampleLoop [Sample Num]"}},
                      ReplyCase{"LoopPlay_Sample -3", {"Invalid sample num"}},
                      ReplyCase{"Stop_Sample", {"Stop_Sample [Sample Num]"}},
                      ReplyCase{"Stop_Sample 12", {"No sample loaded into buffer 12"}},
                      ReplyCase{"Sample_Volume 1", {"Sample_Volume [Sample Num] [Volume]"}},
                      ReplyCase{"Sample_Volume 99 5", {"Invalid sample num"}},
                      ReplyCase{"Sample_Volume 9 5", {"Volume must be between Min -10000 and Max 0"}},
                      ReplyCase{"Sample_Volume 9 -100", {"No sample loaded into buffer 9"}},
                      ReplyCase{"Sample_Volume 1 -10001", {"Volume must be between Min -10000 and Max 0"}},
                      ReplyCase{"Sample_Volume 1 1", {"Volume must be between Min -10000 and Max 0"}},
                      ReplyCase{"Sample_Volume 1 -10000", {}}, ReplyCase{"Set_Volume", {"Set_Volume [0 - 16]"}},
                      ReplyCase{"Set_Volume -1", {"Too loud"}}, ReplyCase{"Set_Volume 17", {"Too loud"}},
                      ReplyCase{"Set_Volume 16", {}}, ReplyCase{"PAUSE_SOUND now", {"Sound Paused"}}),
    [](const auto& info) {
      std::string name;
      for (const char* p = info.param.line; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : (*p == '-' ? 'm' : '_');
      return name;
    });

// What the commands do, beyond their replies.
TEST_F(Sound, CommandsActOnTheSlots) {
  ASSERT_EQ(Snd_LoadSample("sound\\engine.wav", SAMPLE_ENGINE), 1);
  Con_Execute("LoopPlay_Sample 1");
  EXPECT_EQ(Snd_GetStatus(SAMPLE_ENGINE), 3);
  Con_Execute("Sample_Volume 1 -10000");
  EXPECT_EQ(bufferVolume(SAMPLE_ENGINE), -10000);
  Con_Execute("Sample_Volume 1 0");
  EXPECT_EQ(bufferVolume(SAMPLE_ENGINE), 0);
  Con_Execute("Stop_Sample 1");
  EXPECT_EQ(Snd_GetStatus(SAMPLE_ENGINE), 0);
  Con_Execute("Play_Sample 65537");  // Kept: read as a 16-bit number, sample 1
  EXPECT_EQ(Snd_GetStatus(SAMPLE_ENGINE), 1);
  struct Level {
    const char* line;
    int32_t master;
  };
  for (const Level& l : {Level{"Set_Volume 0", -10000}, Level{"Set_Volume 1", -1875}, Level{"Set_Volume 16", 0}}) {
    Con_Execute(l.line);
    EXPECT_EQ(Snd_GetMasterVolume(), l.master) << l.line;
    EXPECT_EQ(bufferVolume(0), l.master) << l.line;
  }
  EXPECT_EQ(reply("PAUSE_SOUND"), std::vector<std::string>{"Sound Paused"});
  EXPECT_EQ(reply("PAUSE_SOUND"), std::vector<std::string>{"Sound Playing"});
}

TEST_F(Sound, ADuplicatePlaysTheSourceAtItsRate) {
  writeSteady("sound\\steady.wav", 22050, 2205, 4000);
  ASSERT_EQ(Snd_LoadSample("sound\\steady.wav", 9), 1);
  Snd_Play(9, 0, 0, 0, -1, 0);
  ASSERT_EQ(Snd_LoadSample("sound\\engine.wav", 10), 1);
  Snd_Duplicate(9, 10);
  ASSERT_TRUE(sampleSlots[10].buffer);
  EXPECT_EQ(sampleSlots[10].frequency, 22050);
  EXPECT_FALSE(sampleSlots[10].image);  // only the buffer is copied
  Snd_Stop(9);
  mix(10);
  ASSERT_EQ(Snd_Play(10, 0, 0, 0, -1, 0), 1);
  const std::vector<int16_t> m = mix(5000);
  EXPECT_NEAR(level(m, 0, 4400), 4000, 1);
  EXPECT_EQ(level(m, 4420, 5000), 0);
  // Onto itself or from an empty slot nothing happens.
  ds::Buffer* before = sampleSlots[9].buffer;
  Snd_Duplicate(9, 9);
  EXPECT_EQ(sampleSlots[9].buffer, before);
  Snd_Duplicate(30, 9);
  EXPECT_EQ(sampleSlots[9].buffer, before);
  ds::failNext(ds::Op::Duplicate);
  Snd_Duplicate(9, 10);
  EXPECT_TRUE(log.contains("Failed to duplicate sound 80004005 16389"));
  EXPECT_FALSE(sampleSlots[10].buffer);
}

// The console's line editor sounds each typed key: the null mix holds a click at the tick of
// "t", the space sound at the blank, the return sound at Enter, and silence between them.
TEST_F(Sound, TypingIntoTheConsoleSoundsAtTheTypedTicks) {
  startTimer();
  const uint8_t keys[] = {dik::T, dik::Space, dik::Return};  // "t", a blank, Enter
  const int at[] = {5, 15, 25};
  mix(0);
  for (int t = 0; t < 40; ++t) {
    uint8_t raw[256] = {};
    for (int k = 0; k < 3; ++k)
      if (t == at[k]) raw[keys[k]] = 0x80;
    INP_ScanKeys(KeyState, raw, currentKeys);
    Upd_Tick();  // the console is open: its editor runs in the common tick
    plat::timer::fireOnePeriod();
  }
  const std::vector<int16_t> m = plat::sound::takeCapture();
  ASSERT_EQ(m.size(), size_t(40) * ds::kNullFramesPerPeriod * 2);
  constexpr size_t kTick = ds::kNullFramesPerPeriod;
  EXPECT_EQ(level(m, 0, 5 * kTick), 0);
  std::vector<double> levels;
  for (int k = 0; k < 3; ++k) {
    levels.push_back(level(m, at[k] * kTick, at[k] * kTick + 2205));
    EXPECT_GT(levels.back(), 50) << k;
    EXPECT_EQ(level(m, at[k] * kTick + 6700, (at[k] + 10) * kTick), 0) << k;  // each ends within 0.15 s
  }
  EXPECT_NE(levels[0], levels[1]);
  EXPECT_NE(levels[1], levels[2]);
  EXPECT_EQ(input(), ">");  // the line ran
}

}  // namespace
