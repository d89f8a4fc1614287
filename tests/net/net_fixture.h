// One game in virtual time over a fake session service: the test scripts the other players
// (their ids, the datagrams they send) and reads what the game sent.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/shell.h"
#include "core/update.h"
#include "net/lockstep.h"
#include "net/messages.h"
#include "net/packets.h"
#include "net/players.h"
#include "platform/netplay.h"
#include "platform/platform.h"
#include "platform/timer.h"
#include "support/exit_trap.h"
#include "fake_service.h"

// A packet as a peer would build it.
inline std::vector<uint8_t> packet(NetMessageType type, std::vector<uint8_t> body, uint8_t id, uint8_t owner,
                                   bool gteed = false, std::vector<std::vector<uint8_t>> subs = {}) {
  // The 8 header bytes are reserved first and the size word is filled in last, because it counts
  // the header, the body and all sub-messages.
  std::vector<uint8_t> p(8);
  const uint32_t kind = NET_PACKET_MAGIC + static_cast<uint32_t>(type);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(kind >> (8 * i));
  p.insert(p.end(), body.begin(), body.end());
  for (auto& s : subs) p.insert(p.end(), s.begin(), s.end());
  // Bits 0 to 11 hold the size, bits 12 to 14 the sub-message count and bit 15 the request for an
  // acknowledgement. A guaranteed packet of 30 bytes with two sub-messages gives 0xA01E, stored
  // low byte first. A count above 7 would run into bit 15.
  const uint16_t word = static_cast<uint16_t>((p.size() & 0xFFF) | (subs.size() << 12) | (gteed ? 0x8000 : 0));
  p[4] = static_cast<uint8_t>(word);
  p[5] = static_cast<uint8_t>(word >> 8);
  p[6] = id;
  p[7] = owner;
  return p;
}

inline std::vector<uint8_t> sub(uint8_t type, std::vector<uint8_t> payload, uint8_t owner = 1) {
  // The length byte includes the three header bytes: a chat of 'h', 'i', 0 has length 6. A payload
  // above 252 bytes would not fit in it.
  std::vector<uint8_t> s = {type, static_cast<uint8_t>(payload.size() + 3), owner};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

inline std::vector<uint8_t> record(uint8_t seed) {
  std::vector<uint8_t> r(kControlRecordBytes);
  // Each byte is the seed plus its position, so records with different seeds differ in every byte
  // and the first byte names the seed.
  for (int i = 0; i < kControlRecordBytes; ++i) r[i] = static_cast<uint8_t>(seed + i);
  return r;
}

// The game as server (id 1) or as client (id 5) of a three-player session: ids 1, 5 and 9.
class NetGame : public ::testing::Test {
 protected:
  void startSession(bool server) {
    // Shutting down first lets one test start a second session.
    plat::shutdown();
    plat::Options o;
    o.headless = true;
    ASSERT_TRUE(plat::init(o));
    SYS_BeginLife();
    INP_InitBuffers();
    INP_ResetRing();
    Net_ResetSessionState();
    Net_ResetPacketState();
    Net_ResetMessages();
    Net_EndRace();
    netEnabled = 0;
    speedDivider = 0;
    auto fake = std::make_unique<FakeService>();
    // Ownership moves to directPlay below, so this raw pointer is good only until another service
    // is installed there.
    service = fake.get();
    service->players = {{1, "Host"}, {5, "Ann"}, {9, "Bob"}};
    // As client the game creates player 5 itself, so that id must not be in the session
    // beforehand.
    if (!server) service->players.erase(5);
    service->createdId = server ? 1 : 5;
    {
      std::lock_guard<std::recursive_mutex> lock(netLock);
      directPlay = std::move(fake);
    }
    directPlayReady = 1;
    sessionOpen = 1;
    isServer = server ? 1 : 0;
    std::snprintf(playerName, sizeof playerName, "%s", server ? "Host" : "Ann");
    ASSERT_EQ(CreateDPPlayer(server ? 0 : 1), 1);
    ASSERT_EQ(Net_EnumPlayers(), 1);
    Net_SetLevelCheck([](const char*, const char*) { return true; });
    // Joining may already have sent something; clearing it lets the tests count only their own
    // traffic.
    service->sent.clear();
  }
  void TearDown() override {
    Net_EndRace();
    netEnabled = 0;
    inputBuffering = 0;
    Net_ResetSessionState();
    Net_ResetPacketState();
    plat::shutdown();
  }
  // Delivers a datagram from a peer and polls.
  void deliver(uint32_t from, const std::vector<uint8_t>& data) {
    // The datagram is handled inside this call, so its effects can be checked as soon as deliver()
    // returns. A from of 0 stands for the session system rather than a player.
    service->inbox.push_back(Datagram{from, ownDPID, data});
    Net_Poll();
  }
  uint32_t drops(NetDrop r) const { return netDropCounts[static_cast<int>(r)].load(); }
  FakeService* service = nullptr;
  ExitTrap trap;
};
