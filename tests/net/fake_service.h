// A fake session service: the test scripts the other players (their ids, the datagrams they
// send) and reads what the game sent. No test framework, so the fuzz target uses it too.
#pragma once
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/packets.h"
#include "platform/netplay.h"

namespace np = plat::netplay;

// A copy of one message with its addressing. kind() reads the first four bytes as little-endian
// and gives 0 for shorter data; type() keeps the low 16 bits, so bytes 34 12 01 00 give kind
// 0x00011234 and type 0x1234. id() and owner() check no length and need at least 7 and 8 bytes.
struct Datagram {
  uint32_t from, to;
  std::vector<uint8_t> data;
  uint32_t kind() const { return data.size() >= 4 ? (data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24) : 0; }
  NetMessageType type() const { return static_cast<NetMessageType>(kind() & 0xFFFF); }
  uint8_t id() const { return data[6]; }
  uint8_t owner() const { return data[7]; }
};

// The two directions are separate: what the game sends lands in sent and comes back through inbox
// only if the test or onSend puts it there.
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
    // A null session marks the end of the list. A callback that returned false earlier does not
    // get this call.
    fn(nullptr, np::DPESC_TIMEDOUT);
    return np::DP_OK;
  }
  np::Result open(const np::SessionDesc&, uint32_t) override { return np::DP_OK; }
  np::Result close() override { return np::DP_OK; }
  np::Result createPlayer(uint32_t& id, const char* name, uint32_t) override {
    // createdId does not advance, so a second call gives the same id and replaces the name.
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
  // A busy answer counts in sendCalls but records nothing: with busyAnswers at 2, three tries
  // leave sendCalls at 3 and one datagram in sent. onSend gets a reference into sent, which
  // another send may move.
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
  // Hands out the oldest datagram whatever its addressee. If the buffer is too small, size becomes
  // the length needed and from and to stay untouched; the datagram remains queued only under the
  // peek flag.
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
  np::Caps caps[2];  // plain, guaranteed
  np::Result capsAnswer = np::DP_OK;
  np::Result getCaps(np::Caps& c, uint32_t flags) override {
    // The caps are filled in even when capsAnswer is set to an error.
    c = caps[(flags & np::DPGETCAPS_GUARANTEED) ? 1 : 0];
    return capsAnswer;
  }
  int count(NetMessageType t) const {
    int n = 0;
    for (const Datagram& d : sent) n += d.type() == t;
    return n;
  }
};

