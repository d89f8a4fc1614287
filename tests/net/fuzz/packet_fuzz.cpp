// libFuzzer target for the packet checks and handlers (clang only: built by
// the fuzz preset; scripts/fuzz runs it with the others).
// The first input byte picks the sender, the rest is the datagram, processed by a client in a
// lockstep race of three players. tests/net/fuzz/seeds holds one valid packet of each kind
// the client acts on; the build copies it into the target's seed corpus.
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/input.h"
#include "net/lockstep.h"
#include "net/messages.h"
#include "net/packets.h"
#include "net/players.h"
#include "platform/netplay.h"
#include "../fake_service.h"

namespace {

FakeService* service = nullptr;

void start() {
  auto fake = std::make_unique<FakeService>();
  fake->players = {{1, "Host"}, {5, "Ann"}, {9, "Bob"}};
  fake->createdId = 5;
  service = fake.get();
  directPlay = std::move(fake);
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
  service->sent.clear();
  for (int i = 0; i < netPlayerCount; ++i) netPlayers[i].alive = 1;
  return 0;
}
