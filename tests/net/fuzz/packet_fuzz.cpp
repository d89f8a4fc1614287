// libFuzzer target for the packet checks and handlers (clang only: configure with
// -DCORVANTA_FUZZ=ON and clang as the compiler, then run build/<dir>/tests/fuzz_packets).
// The first input byte picks the sender, the rest is the datagram, processed by a client in a
// lockstep race of three players. tests/net/fuzz/seeds holds one valid packet of each kind
// the client acts on (copy it into the corpus folder to start from there).
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/input.h"
#include "net/lockstep.h"
#include "net/messages.h"
#include "net/packets.h"
#include "net/players.h"
#include "platform/netplay.h"

namespace np = plat::netplay;

namespace {

class Quiet : public np::Service {
 public:
  np::Result initializeConnection(const void*, uint32_t) override { return np::DP_OK; }
  np::Result enumSessions(const np::SessionDesc&, uint32_t, const SessionFn&, uint32_t) override { return np::DP_OK; }
  np::Result open(const np::SessionDesc&, uint32_t) override { return np::DP_OK; }
  np::Result close() override { return np::DP_OK; }
  np::Result createPlayer(uint32_t& id, const char*, uint32_t) override {
    id = 5;
    return np::DP_OK;
  }
  np::Result destroyPlayer(uint32_t) override { return np::DP_OK; }
  np::Result enumPlayers(const PlayerFn& fn) override {
    for (auto& [id, name] : players)
      if (!fn(id, name.c_str())) break;
    return np::DP_OK;
  }
  np::Result send(uint32_t, uint32_t, uint32_t, const void*, uint32_t) override { return np::DP_OK; }
  np::Result receive(uint32_t&, uint32_t&, uint32_t, void*, uint32_t&) override { return np::DPERR_NOMESSAGES; }
  np::Result setJoinable(bool) override { return np::DP_OK; }
  std::map<uint32_t, std::string> players = {{1, "Host"}, {5, "Ann"}, {9, "Bob"}};
};

void start() {
  directPlay = std::make_unique<Quiet>();
  directPlayReady = 1;
  sessionOpen = 1;
  CreateDPPlayer(1);
  Net_EnumPlayers();
  Net_SetLevelCheck([](const char*, const char*) { return true; });
  netEnabled = 1;
  Net_BeginRace();
  levelLoadWaiting = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = (start(), true);
  (void)started;
  if (size < 1) return 0;
  const uint32_t senders[] = {0, 1, 5, 9, 77};
  Net_ProcessPacket(data + 1, static_cast<uint32_t>(size - 1), senders[data[0] % 5], false);
  netFrameRead = netFrameWrite;  // keep room in the frame ring
  for (int i = 0; i < netPlayerCount; ++i) netPlayers[i].alive = 1;
  return 0;
}
