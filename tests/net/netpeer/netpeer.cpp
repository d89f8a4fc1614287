// netpeer: one machine of a network game, for the multi-process tests (built with the tests,
// never installed). It runs the real start-up, answers each set-up screen by the text it shows,
// loads the track through MESH_Load (the start hand-shake and the host's level-load message),
// then runs one race (its set-up, pump and teardown) and writes one line per race tick: the tick,
// a checksum of the lockstep frame it consumed, one of every car and the state of the
// simulation's generator.
//
//   netpeer --host|--join --port P --out FILE [--players N] [--seconds S] [--data DIR] [--log]
//           [--loss F] [--dup F] [--reorder F] [--delay MS] [--seed N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/sound.h"
#include "console/ctrlpanel.h"
#include "core/buildcfg.h"
#include "core/input.h"
#include "core/objects.h"
#include "core/random.h"
#include "core/shell.h"
#include "core/update.h"
#include "frontend/settings.h"
#include "net/lockstep.h"
#include "net/messages.h"
#include "net/packets.h"
#include "net/players.h"
#include "net/setup.h"
#include "platform/input.h"
#include "platform/netplay.h"
#include "platform/platform.h"
#include "platform/timer.h"
#include "race/start.h"
#include "race/world.h"
#include "sim/seditor.h"
#include "visual/d3dmesh.h"

namespace {

bool hosting = false;
int playersWanted = 3;
int secondsWanted = 20;
uint32_t peerSeed = 1;
std::FILE* out = nullptr;
const plat::netplay::Guid kPeerGuid = {{0x43, 0x56, 0x4e, 0x50, 0x45, 0x45, 0x52, 0x01, 0x10, 0x20, 0x30, 0x40,
                                        0x50, 0x60, 0x70, 0x80}};

// The peer's own varying input: a small generator of its own, so every machine's record differs.
uint32_t inputState = 1;
uint32_t nextInput() {
  inputState = inputState * 1103515245u + 12345u;
  return inputState >> 16;
}

// --- Answering the set-up screens by their text ---
uint8_t heldKey = 0;
uint32_t ticksSincePress = 1000;

bool lineIs(int row, const char* text) { return std::strcmp(Net_ScreenLine(row), text) == 0; }
bool lineHas(int row, const char* text) { return std::strstr(Net_ScreenLine(row), text) != nullptr; }

void press(uint8_t key) {
  plat::input::keyEvent(key, true);
  heldKey = key;
  ticksSincePress = 0;
}

uint8_t digitKey(int digit) { return static_cast<uint8_t>(0x01 + digit); }  // DirectInput '1' is 0x02

void answerScreens() {
  if (heldKey) {
    plat::input::keyEvent(heldKey, false);
    heldKey = 0;
  }
  if (++ticksSincePress < 10) return;
  if (lineIs(0, "Network Menu") && lineHas(2, "1. Create new game")) {
    if (lineIs(6, "Searching for sessions")) return;  // a key would end the search
    press(digitKey(hosting ? 1 : 2));
    return;
  }
  if (lineIs(0, "Network Menu")) {
    for (int row = 2; row < 12; ++row)
      if (lineHas(row, ". TCP/IP")) {
        press(digitKey(Net_ScreenLine(row)[1] - '0'));
        return;
      }
    return;
  }
  if (lineIs(0, "Session Menu")) {
    for (int row = 2; row < 24; ++row)
      if (lineIs(row, "Please select one of the above")) {
        press(digitKey(1));
        return;
      }
    int players = 0;
    for (int row = 2; row < 2 + kNetMaxPlayers; ++row)
      if (lineHas(row, "DPID ")) ++players;
    for (int row = 2; row < 30; ++row)
      if (lineHas(row, "Press space to start") && players >= playersWanted) {
        press(0x39);
        return;
      }
  }
}

// --- The race ---
uint32_t raceTicks = 0;
bool exitAsked = false;
std::chrono::steady_clock::time_point raceStart;

uint32_t fnv(uint32_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// One car's state as the race left it: position, velocity, angles, speed, node and lap.
uint32_t carSum(const CarSlot& s) {
  const WorldObject& o = *s.carObject;
  uint32_t h = fnv(2166136261u, &o.position, sizeof o.position);
  h = fnv(h, &o.velocity, sizeof o.velocity);
  h = fnv(h, o.angles, sizeof o.angles);
  h = fnv(h, &s.speed, sizeof s.speed);
  h = fnv(h, &s.currentNode, sizeof s.currentNode);
  h = fnv(h, &s.lapCount, sizeof s.lapCount);
  return fnv(h, &s.tyreWear, sizeof s.tyreWear);
}

// The update of an object made after the race's own, so it runs first in every race tick: it logs
// the frame the tick consumed, every car as the previous tick left it and the simulation's
// generator, then feeds this machine's own input for the frames to come.
void peerTick(WorldObject*) {
  uint32_t frameSum = 2166136261u;
  for (int p = 0; p < netPlayerCount; ++p) {
    uint8_t record[kControlRecordBytes];
    INP_PackRecord(ControlStates[p], record);
    frameSum = fnv(frameSum, record, sizeof record);
  }
  std::fprintf(out, "%u %08x", raceTicks, frameSum);
  for (uint8_t i = 0; i < carCount; ++i) std::fprintf(out, " %08x", carSum(carSlots[i]));
  std::fprintf(out, " %08x\n", simRandom.state);
  std::fflush(out);
  ++raceTicks;
  const uint32_t r = nextInput();
  plat::input::mouseMotion(static_cast<int32_t>(r % 7) - 3, static_cast<int32_t>((r >> 3) % 5) - 2);
  plat::input::keyEvent(dik::Left, (r & 0x40) != 0);
  plat::input::keyEvent(dik::Up, (r & 0x380) != 0);
  const auto elapsed = std::chrono::steady_clock::now() - raceStart;
  if (hosting && !exitAsked &&
      (raceTicks >= static_cast<uint32_t>(secondsWanted) * 30 || elapsed > std::chrono::seconds(secondsWanted + 15))) {
    exitAsked = true;
    Net_SetLoopExitAll(1);
  }
}

void peerMain() {
  // The game main's first steps.
  Int_Init(Upd_TimerTick, 30);
  overlayTextOn = 0;
  FE_SetDefaults();
  sedInitialize();
  transparencySortMode = 2;
  TickHookFn old = Loop_SetTickHook(answerScreens);
  Net_StartNetworkGame(kPeerGuid);
  Loop_SetTickHook(old);
  if (heldKey) plat::input::keyEvent(heldKey, false);
  std::fprintf(out, "# slot %d of %d, divider %d\n", ownSlot.load(), netPlayerCount, speedDivider.load());
  // One race with the same choices on every machine: one car per player and a computer car.
  raceSettings.vehicleCount = static_cast<uint8_t>(netPlayerCount + 1);
  raceSettings.track = 0;
  raceSettings.carClass = 2;
  raceSettings.conditions = 1;
  raceSettings.skidMarks = 1;
  raceSettings.tyreType = 2;
  Snd_LoadSampleList(gameSampleList, SAMPLE_ENGINE);
  startRaceSetup();  // the track load holds the start hand-shake and the host's level-load message
  std::fprintf(out, "# level %s, viewing car %d\n", reinterpret_cast<const char*>(levelLoadRequest), viewedCar);
  WorldObject* logger = OBJ_Alloc();
  if (!logger) std::exit(2);
  logger->update = peerTick;
  logger->alive = 1;
  logger->visible = 0;
  raceStart = std::chrono::steady_clock::now();
  startRacePump();  // lingers after the loop exit so a lost exit frame can be sent again
  startRaceTeardown();
  std::fprintf(out, "# end after %u ticks\n", raceTicks);
  std::fflush(out);
  // The game main's end: with a connection the close goes out as a game message.
  Net_PostClientMessage(GM_CLOSE, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  plat::Options opts;
  opts.headless = true;
  plat::netplay::Settings net;
  std::string outName;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "netpeer: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--host") hosting = true;
    else if (a == "--join") hosting = false;
    else if (a == "--port") net.port = static_cast<uint16_t>(std::atoi(value()));
    else if (a == "--out") outName = value();
    else if (a == "--players") playersWanted = std::atoi(value());
    else if (a == "--seconds") secondsWanted = std::atoi(value());
    else if (a == "--data") opts.dataDir = value();
    else if (a == "--log") opts.log = true;
    else if (a == "--loss") net.faults.loss = std::atof(value());
    else if (a == "--dup") net.faults.duplicate = std::atof(value());
    else if (a == "--reorder") net.faults.reorder = std::atof(value());
    else if (a == "--delay") net.faults.delayMs = static_cast<uint32_t>(std::atoi(value()));
    else if (a == "--seed") peerSeed = static_cast<uint32_t>(std::atoi(value()));
    else {
      std::fprintf(stderr, "netpeer: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (outName.empty() || net.port == 0) {
    std::fprintf(stderr, "netpeer: --out and --port are needed\n");
    return 2;
  }
  out = std::fopen(outName.c_str(), "w");
  if (!out) return 2;
  net.faults.seed = peerSeed;
  inputState = peerSeed * 2654435761u + 1;
  plat::netplay::setSettings(net);
  if (!plat::init(opts)) return 2;
  plat::timer::setVirtual(false);  // real time: each peer its own 11 ms network timer
  buildConfig = &kDryBuild;
  userMain = peerMain;
  return WinMain(1, 0, "", 0);
}
