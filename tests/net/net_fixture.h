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

namespace np = plat::netplay;

struct Datagram {
  uint32_t from, to;
  std::vector<uint8_t> data;
  uint32_t kind() const { return data.size() >= 4 ? (data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24) : 0; }
  NetMessageType type() const { return static_cast<NetMessageType>(kind() & 0xFFFF); }
  uint8_t id() const { return data[6]; }
  uint8_t owner() const { return data[7]; }
};

class FakeService : public np::Service {
 public:
  std::map<uint32_t, std::string> players;
  std::deque<Datagram> inbox;
  std::vector<Datagram> sent;
  uint32_t ownId = 0;
  uint32_t createdId = 1;
  int busyAnswers = 0;  // the next sends answer busy this many times
  int sendCalls = 0;
  bool joinable = true;
  std::vector<np::SessionDesc> found;
  // A scripted peer: sees every datagram the game sends.
  std::function<void(const Datagram&)> onSend;

  np::Result initializeConnection(const void*, uint32_t) override { return np::DP_OK; }
  np::Result enumSessions(const np::SessionDesc&, uint32_t, const SessionFn& fn, uint32_t) override {
    for (const np::SessionDesc& s : found)
      if (!fn(&s, 0)) return np::DP_OK;
    fn(nullptr, np::DPESC_TIMEDOUT);
    return np::DP_OK;
  }
  np::Result open(const np::SessionDesc&, uint32_t) override { return np::DP_OK; }
  np::Result close() override { return np::DP_OK; }
  np::Result createPlayer(uint32_t& id, const char* name, uint32_t) override {
    id = ownId = createdId;
    players[id] = name;
    return np::DP_OK;
  }
  np::Result destroyPlayer(uint32_t) override { return np::DP_OK; }
  np::Result enumPlayers(const PlayerFn& fn) override {
    for (auto& [id, name] : players)
      if (!fn(id, name.c_str())) break;
    return np::DP_OK;
  }
  np::Result send(uint32_t from, uint32_t to, uint32_t, const void* data, uint32_t size) override {
    ++sendCalls;
    if (busyAnswers > 0) {
      --busyAnswers;
      return np::DPERR_BUSY;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    sent.push_back(Datagram{from, to, std::vector<uint8_t>(p, p + size)});
    if (onSend) onSend(sent.back());
    return np::DP_OK;
  }
  np::Result receive(uint32_t& from, uint32_t& to, uint32_t flags, void* data, uint32_t& size) override {
    if (inbox.empty()) return np::DPERR_NOMESSAGES;
    Datagram& d = inbox.front();
    if (d.data.size() > size) {
      size = static_cast<uint32_t>(d.data.size());
      if ((flags & np::DPRECEIVE_PEEK) == 0) inbox.pop_front();
      return np::DPERR_BUFFERTOOSMALL;
    }
    from = d.from;
    to = d.to;
    size = static_cast<uint32_t>(d.data.size());
    std::memcpy(data, d.data.data(), size);
    if ((flags & np::DPRECEIVE_PEEK) == 0) inbox.pop_front();
    return np::DP_OK;
  }
  np::Result setJoinable(bool j) override {
    joinable = j;
    return np::DP_OK;
  }
  int count(NetMessageType t) const {
    int n = 0;
    for (const Datagram& d : sent) n += d.type() == t;
    return n;
  }
};

// A packet as a peer would build it.
inline std::vector<uint8_t> packet(NetMessageType type, std::vector<uint8_t> body, uint8_t id, uint8_t owner,
                                   bool gteed = false, std::vector<std::vector<uint8_t>> subs = {}) {
  std::vector<uint8_t> p(8);
  const uint32_t kind = NET_PACKET_MAGIC + static_cast<uint32_t>(type);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(kind >> (8 * i));
  p.insert(p.end(), body.begin(), body.end());
  for (auto& s : subs) p.insert(p.end(), s.begin(), s.end());
  const uint16_t word = static_cast<uint16_t>((p.size() & 0xFFF) | (subs.size() << 12) | (gteed ? 0x8000 : 0));
  p[4] = static_cast<uint8_t>(word);
  p[5] = static_cast<uint8_t>(word >> 8);
  p[6] = id;
  p[7] = owner;
  return p;
}

inline std::vector<uint8_t> sub(uint8_t type, std::vector<uint8_t> payload, uint8_t owner = 1) {
  std::vector<uint8_t> s = {type, static_cast<uint8_t>(payload.size() + 3), owner};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

inline std::vector<uint8_t> record(uint8_t seed) {
  std::vector<uint8_t> r(kControlRecordBytes);
  for (int i = 0; i < kControlRecordBytes; ++i) r[i] = static_cast<uint8_t>(seed + i);
  return r;
}

// The game as server (id 1) or as client (id 5) of a three-player session: ids 1, 5 and 9.
class NetGame : public ::testing::Test {
 protected:
  void startSession(bool server) {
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
    service = fake.get();
    service->players = {{1, "Host"}, {5, "Ann"}, {9, "Bob"}};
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
    service->inbox.push_back(Datagram{from, ownDPID, data});
    Net_Poll();
  }
  uint32_t drops(NetDrop r) const { return netDropCounts[static_cast<int>(r)].load(); }
  FakeService* service = nullptr;
  ExitTrap trap;
};
