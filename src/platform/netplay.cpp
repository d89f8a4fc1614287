/*
 * Runs a multiplayer session over UDP in which a host binds a known port, clients exchange
 * datagrams with it alone, and it relays messages between them. A caller sets the address with
 * initializeConnection, then uses enumSessions or open, then createPlayer, and after that send and
 * receive. openSocket starts a worker thread that reads datagrams, hands them to hostHandle or
 * clientHandle, and sends out delayed ones. Callers and worker share their state under m_, and
 * callers waiting for the host's answer sleep on cv_. Incoming data and system messages wait in
 * inbox_ until receive takes them.
 */
#include "platform/netplay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "platform/bytes.h"

namespace plat::netplay {

namespace {
// Fills the 16 bytes with a rising run that starts at 0x40 + tag * 16, so tag 1 gives 0x50 to 0x5F
// and tag 9 gives 0xD0 to 0xDF. Tags 16 apart would collide, because the sum is cut to a byte.
constexpr Guid makeGuid(uint8_t tag) {
  Guid g{};
  for (uint8_t i = 0; i < 16; ++i) g.bytes[i] = static_cast<uint8_t>(0x40 + tag * 16 + i);
  return g;
}
}  // namespace

const Guid DPSPGUID_MODEM = makeGuid(1), DPSPGUID_TCPIP = makeGuid(2), DPSPGUID_IPX = makeGuid(3),
           DPSPGUID_SERIAL = makeGuid(4);
const Guid DPAID_ServiceProvider = makeGuid(5), DPAID_INet = makeGuid(6), DPAID_Modem = makeGuid(7),
           DPAID_Phone = makeGuid(8), DPAID_ComPort = makeGuid(9);

namespace {

// Guards currentSettings and factory. It is not recursive, so nothing that calls settings() may
// run while it is held.
std::mutex settingsMutex;
Settings currentSettings;
Factory factory;

// Address: per element the type (16 bytes), the size (u32) and the data.
bool findElement(const void* address, uint32_t size, const Guid& type, std::string& out) {
  // Walks the elements from the start and takes the first of the wanted type. A 16-byte provider
  // id, for example, occupies 16 + 4 + 16 = 36 bytes. When nothing matches, out keeps its old
  // value.
  ByteReader in(static_cast<const uint8_t*>(address), size);
  while (in.remaining() > 0) {
    Guid g;
    uint32_t len = 0;
    // The length comes from the buffer itself, so it is checked against what remains before any
    // data is touched. A cut-off element ends the search as not found.
    if (!in.read_bytes(g.bytes, 16) || !in.read_u32(len) || len > in.remaining()) return false;
    if (g == type) {
      out.assign(reinterpret_cast<const char*>(in.data() + in.pos()), len);
      return true;
    }
    in.skip(len);
  }
  return false;
}

using Clock = std::chrono::steady_clock;
// Uses the monotonic clock, so setting the system time neither expires nor prolongs a timeout.
uint64_t nowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// Service datagrams: magic, kind, then the kind's fields.
constexpr uint32_t kMagic = 0x314E5643;
// These numbers go over the wire, 1 for kEnumReq up to 10 for kLeave. Inserting a kind in the
// middle would shift the later ones and break play with programs that have the old numbering.
enum Kind : uint8_t {
  kEnumReq = 1, kEnumReply, kJoinReq, kJoinReply, kCreateReq, kCreateReply, kPlayers, kData,
  kKeepalive, kLeave
};

// Builds a datagram or an address in memory. Integers are written lowest byte first whatever the
// machine's own order: u32(0x01020304) appends 04 03 02 01.
struct Writer {
  std::vector<uint8_t> b;
  void u8(uint8_t v) { b.push_back(v); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void bytes(const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  }
  // Writes a length byte and then the text without a terminator. Text is cut to 63 bytes because
  // readStr refuses more, so a 70-character name arrives as its first 63.
  void str(const std::string& s) {
    const size_t n = std::min<size_t>(s.size(), 63);
    u8(static_cast<uint8_t>(n));
    bytes(s.data(), n);
  }
};

// The counterpart of Writer::str. On a false return s is unchanged, and callers drop the whole
// datagram.
bool readStr(ByteReader& in, std::string& s) {
  uint8_t n = 0;
  if (!in.read_u8(n) || n > 63 || n > in.remaining()) return false;
  s.assign(reinterpret_cast<const char*>(in.data() + in.pos()), n);
  in.skip(n);
  return true;
}

// The host's record of one client, recognised by its address and port. It exists from the accepted
// join on, so id stays 0 until the client's create request arrives.
struct Peer {
  sockaddr_in addr{};
  uint32_t id = 0;  // its player (0 until created)
  uint32_t joinNonce = 0;
  uint64_t lastHeard = 0;
  std::string name;
};

struct Message {
  uint32_t from, to;
  std::vector<uint8_t> data;
};

// A datagram held back until due, in nowMs() time. order rises with each queued datagram and
// settles ties between equal due times.
struct Outgoing {
  uint64_t due;
  uint64_t order;
  sockaddr_in to;
  std::vector<uint8_t> data;
};

// Both sides are in network byte order, so they compare without conversion.
bool sameAddr(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

class UdpService final : public Service {
 public:
  // Settings are copied once here, so a later setSettings does not reach this service. rng_ is
  // seeded from settings_, which therefore must stay declared before it.
  UdpService() : settings_(netplay::settings()), rng_(settings_.faults.seed) {}
  // The worker uses this object's members, so it has to be joined before they are destroyed; close
  // does that.
  ~UdpService() override { close(); }

  Result initializeConnection(const void* address, uint32_t size) override {
    std::string provider;
    if (!findElement(address, size, DPAID_ServiceProvider, provider) || provider.size() != 16)
      return DPERR_INVALIDPARAMS;
    Guid g{};
    std::memcpy(g.bytes, provider.data(), 16);
    if (!(g == DPSPGUID_TCPIP)) return DPERR_UNAVAILABLE;  // IPX, serial and modem are not here
    std::string host;
    // The result is ignored on purpose: a missing host element leaves host empty, and the
    // configured address is used instead.
    findElement(address, size, DPAID_INet, host);
    host = host.c_str();  // up to its terminator
    if (host.empty()) host = settings_.hostAddress;
    std::lock_guard<std::mutex> lock(m_);
    hostAddr_ = {};
    hostAddr_.sin_family = AF_INET;
    hostAddr_.sin_port = htons(settings_.port);
    // inet_pton takes numeric IPv4 text only, so a host name ends in DPERR_INVALIDPARAMS.
    if (inet_pton(AF_INET, host.c_str(), &hostAddr_.sin_addr) != 1) return DPERR_INVALIDPARAMS;
    connected_ = true;
    return DP_OK;
  }

  // Does not wait for replies. It sends a new request and reports the sessions that answered
  // earlier ones, so a first call usually finds nothing and the caller has to ask again.
  Result enumSessions(const SessionDesc& desc, uint32_t, const SessionFn& fn, uint32_t) override {
    std::vector<SessionDesc> found;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (!connected_) return DPERR_UNINITIALIZED;
      if (Result r = openSocket(false); r != DP_OK) return r;
      Writer w;
      w.u32(kMagic);
      w.u8(kEnumReq);
      w.bytes(desc.application.bytes, 16);
      queueSend(hostAddr_, w.b);
      if (settings_.lanBroadcast) {
        sockaddr_in all = hostAddr_;
        all.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        queueSend(all, w.b);
      }
      for (auto& [key, s] : sessions_)
        if (s.second + 2000 > nowMs()) found.push_back(s.first);
    }
    // The callback runs without the lock, so it may call back into the service. If it returns
    // false, the closing null call is skipped.
    for (const SessionDesc& s : found)
      if (!fn(&s, 0)) return DP_OK;
    fn(nullptr, DPESC_TIMEDOUT);
    return DP_OK;
  }

  Result open(const SessionDesc& desc, uint32_t flags) override {
    std::unique_lock<std::mutex> lock(m_);
    if (!connected_) return DPERR_UNINITIALIZED;
    if (flags & DPOPEN_CREATE) {
      if (Result r = openSocket(true); r != DP_OK) return r;
      host_ = true;
      open_ = true;
      joinable_ = true;
      session_ = desc;
      // A fresh random id for each hosted session. Join requests must quote it, so one meant for
      // an earlier session is refused.
      for (int i = 0; i < 16; ++i) session_.instance.bytes[i] = static_cast<uint8_t>(rng_());
      session_.maxPlayers = std::min(desc.maxPlayers, kSessionPlayers);
      return DP_OK;
    }
    if (Result r = openSocket(false); r != DP_OK) return r;
    host_ = false;
    // Setting the low bit keeps the nonce from being 0. Replies that carry another nonce are
    // ignored, which shuts out answers to an earlier join.
    joinNonce_ = static_cast<uint32_t>(rng_()) | 1;
    joinResult_ = DPERR_CONNECTING;
    session_ = desc;
    const uint64_t end = nowMs() + settings_.joinTimeoutMs;
    // Datagrams can be lost, so the request is repeated about every 100 ms until an answer or the
    // deadline; a timeout of 1000 ms allows about ten. wait_for releases m_ meanwhile, without
    // which the worker could not deliver the reply.
    while (joinResult_ == DPERR_CONNECTING && nowMs() < end) {
      Writer w;
      w.u32(kMagic);
      w.u8(kJoinReq);
      w.u32(joinNonce_);
      w.bytes(desc.instance.bytes, 16);
      w.str(desc.password);
      queueSend(hostAddr_, w.b);
      cv_.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (joinResult_ == DPERR_CONNECTING) joinResult_ = DPERR_TIMEOUT;  // a join fails after 5 s
    if (joinResult_ == DP_OK) {
      open_ = true;
      hostHeard_ = nowMs();
    }
    return joinResult_;
  }

  Result close() override {
    std::thread t;
    {
      std::lock_guard<std::mutex> lock(m_);
      // A client with a player says goodbye, through sendNow because anything queued would be
      // discarded below. A host sends nothing; its clients notice the silence after dropAfterMs.
      if (open_ && !host_ && ownId_) {
        Writer w;
        w.u32(kMagic);
        w.u8(kLeave);
        w.u32(ownId_);
        sendNow(hostAddr_, w.b);
      }
      open_ = false;
      stop_ = true;
      t = std::move(thread_);
    }
    cv_.notify_all();
    // Joined without the lock, since run() needs m_ to see stop_ and would otherwise never finish.
    // The socket is closed after this, when the worker can no longer be using it.
    if (t.joinable()) t.join();
    std::lock_guard<std::mutex> lock(m_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    stop_ = false;
    peers_.clear();
    players_.clear();
    inbox_.clear();
    outgoing_.clear();
    ownId_ = 0;
    return DP_OK;
  }

  Result createPlayer(uint32_t& id, const char* shortName, uint32_t flags) override {
    std::unique_lock<std::mutex> lock(m_);
    if (!open_) return DPERR_INVALIDOBJECT;
    if (host_) {
      // The server player is id 1; a client never becomes it.
      if ((flags & DPPLAYER_SERVERPLAYER) == 0 || ownId_ != 0) return DPERR_CANTCREATEPLAYER;
      // Set before addPlayer, which compares against it so as not to announce the host's own
      // player to itself.
      ownId_ = DPID_SERVERPLAYER;
      addPlayer(ownId_, shortName ? shortName : "");
      id = ownId_;
      return DP_OK;
    }
    if (flags & DPPLAYER_SERVERPLAYER) return DPERR_CANTCREATEPLAYER;
    createResult_ = DPERR_CONNECTING;
    const uint64_t end = nowMs() + settings_.joinTimeoutMs;
    // Repeats the request as open does. The host answers a repeat with the id it already gave, so
    // a lost reply does not create a second player.
    while (createResult_ == DPERR_CONNECTING && nowMs() < end && open_) {
      Writer w;
      w.u32(kMagic);
      w.u8(kCreateReq);
      w.u32(joinNonce_);
      w.str(shortName ? shortName : "");
      queueSend(hostAddr_, w.b);
      cv_.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (createResult_ == DPERR_CONNECTING) createResult_ = DPERR_TIMEOUT;
    if (createResult_ != DP_OK) return createResult_;
    // Wait until the host's list names us, so that an enumeration right after finds us.
    while (nowMs() < end && players_.find(ownId_) == players_.end()) cv_.wait_for(lock, std::chrono::milliseconds(20));
    id = ownId_;
    return DP_OK;
  }

  Result destroyPlayer(uint32_t id) override {
    std::lock_guard<std::mutex> lock(m_);
    if (id != ownId_ || !open_) return DPERR_INVALIDPLAYER;
    return DP_OK;
  }

  Result enumPlayers(const PlayerFn& fn) override {
    std::map<uint32_t, std::string> copy;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (!open_) return DPERR_INVALIDOBJECT;
      copy = players_;
    }
    // Works on a copy without the lock, so the callback may use the service. Ids come in rising
    // order.
    for (auto& [id, name] : copy)
      if (!fn(id, name.c_str())) break;
    return DP_OK;
  }

  // DP_OK means the datagram was handed on, not that it arrived: nothing is acknowledged or sent
  // again. The header written here takes 13 bytes, so a 100-byte message travels as 113.
  Result send(uint32_t from, uint32_t to, uint32_t, const void* data, uint32_t size) override {
    if (size > kMaxMessage) return DPERR_SENDTOOBIG;
    std::lock_guard<std::mutex> lock(m_);
    if (!open_) return DPERR_INVALIDOBJECT;
    if (from != ownId_ || ownId_ == 0) return DPERR_INVALIDPLAYER;
    if (to != DPID_ALLPLAYERS && players_.find(to) == players_.end()) return DPERR_INVALIDPLAYER;
    if (to == ownId_) return DP_OK;  // to one's own id delivers nothing
    Writer w;
    w.u32(kMagic);
    w.u8(kData);
    w.u32(from);
    w.u32(to);
    w.bytes(data, size);
    // A client sends to the host even when the message is for another client; hostHandle passes it
    // on.
    if (!host_) {
      queueSend(hostAddr_, w.b);
      return DP_OK;
    }
    for (Peer& p : peers_)
      if (p.id && (to == DPID_ALLPLAYERS || to == p.id)) queueSend(p.addr, w.b);
    return DP_OK;
  }

  Result receive(uint32_t& from, uint32_t& to, uint32_t flags, void* data, uint32_t& size) override {
    std::lock_guard<std::mutex> lock(m_);
    if (inbox_.empty()) return DPERR_NOMESSAGES;
    Message& m = inbox_.front();
    // size comes back as the room needed. To learn it without losing the message, call with
    // DPRECEIVE_PEEK first.
    if (m.data.size() > size) {
      size = static_cast<uint32_t>(m.data.size());
      // A message too large for the caller is taken off the queue, so it cannot block it.
      if ((flags & DPRECEIVE_PEEK) == 0) inbox_.pop_front();
      return DPERR_BUFFERTOOSMALL;
    }
    from = m.from;
    to = m.to;
    size = static_cast<uint32_t>(m.data.size());
    if (size) std::memcpy(data, m.data.data(), size);
    if ((flags & DPRECEIVE_PEEK) == 0) inbox_.pop_front();
    return DP_OK;
  }

  Result setJoinable(bool joinable) override {
    std::lock_guard<std::mutex> lock(m_);
    // Checked by hostHandle for session queries, new joins and new players. Players already in the
    // session stay.
    joinable_ = joinable;
    return DP_OK;
  }
  Result getCaps(Caps& caps, uint32_t) override {
    // Each message travels as one datagram of its own, guaranteed or not, so both answers
    // are alike; bandwidth and latency are not measured.
    caps = Caps{};
    caps.maxBufferSize = kMaxMessage;
    caps.maxPlayers = kSessionPlayers;
    caps.maxLocalPlayers = kSessionPlayers;
    caps.headerLength = kDataHeaderBytes;
    caps.timeout = settings_.dropAfterMs;
    return DP_OK;
  }

 private:
  // Call with m_ held, like the other private helpers apart from run(). An open socket is reused,
  // except that a client socket is replaced when hosting, since the host needs the known port.
  Result openSocket(bool asHost) {
    if (fd_ >= 0 && (!asHost || boundAsHost_)) return DP_OK;
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) return DPERR_NOCONNECTION;
    if (settings_.lanBroadcast) {
      int on = 1;
      setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    sockaddr_in a = hostAddr_;
    // Port 0 lets the system pick a free one, so clients do not compete with the host for its
    // port.
    if (!asHost) a.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
      return DPERR_CANTCREATESESSION;
    }
    boundAsHost_ = asHost;
    // Started once, after a successful bind. The caller still holds m_, so the worker's first step
    // waits until the caller lets go.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    return DP_OK;
  }

  void addPlayer(uint32_t id, const std::string& name) {
    players_[id] = name;
    // Clients ignore a list whose version is not higher than the last, so a change without this
    // step would not reach them.
    ++listVersion_;
    if (id != ownId_) sysMessage(DPSYS_CREATEPLAYERORGROUP, id, name);
    cv_.notify_all();
  }

  void removePlayer(uint32_t id) {
    auto it = players_.find(id);
    if (it == players_.end()) return;
    // Copied because the erase destroys the stored name and the system message still needs it.
    const std::string name = it->second;
    players_.erase(it);
    ++listVersion_;
    sysMessage(DPSYS_DESTROYPLAYERORGROUP, id, name);
  }

  // The type goes in bytes 0 to 3 and the id in 4 to 7, lowest byte first, with the name from byte
  // 8. The buffer starts zeroed and the name is cut one byte short, so it stays terminated.
  void sysMessage(uint32_t type, uint32_t id, const std::string& name) {
    Message m{DPID_SYSMSG, ownId_, std::vector<uint8_t>(kSysMessageBytes, 0)};
    for (int i = 0; i < 4; ++i) {
      m.data[i] = static_cast<uint8_t>(type >> (8 * i));
      m.data[4 + i] = static_cast<uint8_t>(id >> (8 * i));
    }
    std::memcpy(m.data.data() + 8, name.data(), std::min<size_t>(name.size(), kSysNameBytes - 1));
    inbox_.push_back(std::move(m));
  }

  // The fault injector decides each datagram's fate here.
  void queueSend(const sockaddr_in& to, const std::vector<uint8_t>& data) {
    const Faults& f = settings_.faults;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // The draw lies in 0 up to but not including 1, so a loss of 0.25 drops about a quarter and
    // 1.0 drops everything. A duplicated datagram draws its reordering separately for each copy.
    if (f.loss > 0 && chance(rng_) < f.loss) return;
    const int copies = (f.duplicate > 0 && chance(rng_) < f.duplicate) ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
      uint64_t due = nowMs() + f.delayMs;
      // Adds 1 to 30 ms, enough for datagrams sent later to overtake this one.
      if (f.reorder > 0 && chance(rng_) < f.reorder) due += 1 + rng_() % 30;
      // Sent at once only when nothing is waiting, otherwise it could pass earlier datagrams due
      // at the same time. If the clock ticks between the two readings, it is queued and leaves on
      // a following worker round.
      if (due == nowMs() && outgoing_.empty()) {
        sendNow(to, data);
        continue;
      }
      outgoing_.push_back(Outgoing{due, order_++, to, data});
    }
  }

  // Does not block, because the caller holds m_. A failed send is ignored and counts as one more
  // lost datagram.
  void sendNow(const sockaddr_in& to, const std::vector<uint8_t>& data) {
    if (fd_ < 0) return;
    ::sendto(fd_, data.data(), data.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  // Sends in order of due time. With datagrams due at 10, 40 and 15 and now at 20, it sends 10,
  // then 15, and keeps 40.
  void flushDue(uint64_t now) {
    std::stable_sort(outgoing_.begin(), outgoing_.end(),
                     [](const Outgoing& a, const Outgoing& b) { return a.due < b.due || (a.due == b.due && a.order < b.order); });
    size_t n = 0;
    while (n < outgoing_.size() && outgoing_[n].due <= now) {
      sendNow(outgoing_[n].to, outgoing_[n].data);
      ++n;
    }
    outgoing_.erase(outgoing_.begin(), outgoing_.begin() + static_cast<long>(n));
  }

  // Sends the whole list rather than the change, so the next one makes up for a lost one. The head
  // takes 10 bytes and an entry at most 68, so 29 full-length names fit the 2048-byte buffer in
  // run().
  void sendPlayers(const sockaddr_in& to) {
    Writer w;
    w.u32(kMagic);
    w.u8(kPlayers);
    w.u32(listVersion_);
    w.u8(static_cast<uint8_t>(players_.size()));
    for (auto& [id, name] : players_) {
      w.u32(id);
      w.str(name);
    }
    queueSend(to, w.b);
  }

  // The result points into peers_ and is void once a peer is added or erased.
  Peer* peerAt(const sockaddr_in& a) {
    for (Peer& p : peers_)
      if (sameAddr(p.addr, a)) return &p;
    return nullptr;
  }

  void hostHandle(const sockaddr_in& from, uint8_t kind, ByteReader& in) {
    Peer* peer = peerAt(from);
    // Any datagram from a known peer counts as a sign of life, not just a keepalive.
    if (peer) peer->lastHeard = nowMs();
    switch (kind) {
      case kEnumReq: {
        Guid app;
        if (!in.read_bytes(app.bytes, 16) || !(app == session_.application) || !joinable_) return;
        Writer w;
        w.u32(kMagic);
        w.u8(kEnumReply);
        w.bytes(session_.instance.bytes, 16);
        w.u32(static_cast<uint32_t>(players_.size()));
        w.u32(session_.maxPlayers);
        w.str(session_.name);
        queueSend(from, w.b);
        return;
      }
      case kJoinReq: {
        uint32_t nonce;
        Guid inst;
        std::string password;
        if (!in.read_u32(nonce) || !in.read_bytes(inst.bytes, 16) || !readStr(in, password)) return;
        // A peer already admitted skips the room check, so repeating a join whose reply was lost
        // still succeeds. The + 1 counts the host: with maxPlayers 4, three peers fill the
        // session.
        Result r = DP_OK;
        if (!(inst == session_.instance)) r = DPERR_NOSESSIONS;
        else if ((session_.flags & DPSESSION_PASSWORDREQUIRED) && password != session_.password) r = DPERR_INVALIDPASSWORD;
        else if (!peer && (!joinable_ || peers_.size() + 1 >= session_.maxPlayers)) r = DPERR_NONEWPLAYERS;
        if (r == DP_OK && !peer) {
          peers_.push_back(Peer{from, 0, nonce, nowMs(), {}});
          peer = &peers_.back();
        }
        Writer w;
        w.u32(kMagic);
        w.u8(kJoinReply);
        w.u32(nonce);
        w.u32(r);
        queueSend(from, w.b);
        return;
      }
      case kCreateReq: {
        uint32_t nonce;
        std::string name;
        if (!peer || !in.read_u32(nonce) || nonce != peer->joinNonce || !readStr(in, name)) return;
        // The id is given on the first request only; a repeat falls through and gets the same
        // reply again.
        if (peer->id == 0) {
          if (!joinable_) return;
          peer->id = nextId_++;  // rising, never reused
          peer->name = name;
          addPlayer(peer->id, name);
        }
        Writer w;
        w.u32(kMagic);
        w.u8(kCreateReply);
        w.u32(nonce);
        w.u32(peer->id);
        queueSend(from, w.b);
        // Sent at once instead of at the next keepalive, because the new client's createPlayer is
        // waiting to see itself in the list.
        for (Peer& p : peers_) sendPlayers(p.addr);
        return;
      }
      case kKeepalive:
        return;
      case kLeave: {
        uint32_t id;
        if (!peer || !in.read_u32(id) || id != peer->id) return;
        dropPeer(*peer);
        return;
      }
      case kData: {
        uint32_t src, dst;
        if (!peer || peer->id == 0 || !in.read_u32(src) || !in.read_u32(dst)) return;
        if (src != peer->id) return;  // a sender may only speak for its own player
        if (in.remaining() > kMaxMessage) return;
        std::vector<uint8_t> payload(in.data() + in.pos(), in.data() + in.size());
        // A message to all goes to the host's inbox and to every other player, one to the host
        // stops here, and one to another client is only passed on. The sender gets no copy.
        if (dst == DPID_ALLPLAYERS || dst == ownId_)
          inbox_.push_back(Message{src, dst, payload});
        if (dst != ownId_) {
          Writer w;
          w.u32(kMagic);
          w.u8(kData);
          w.u32(src);
          w.u32(dst);
          w.bytes(payload.data(), payload.size());
          for (Peer& p : peers_)
            if (p.id && p.id != src && (dst == DPID_ALLPLAYERS || dst == p.id)) queueSend(p.addr, w.b);
        }
        return;
      }
      default:
        return;
    }
  }

  // peer must be an element of peers_, as its index comes from its address. The id is read first
  // because the erase invalidates the reference, and the player is removed before the lists go out
  // so that they no longer name it.
  void dropPeer(Peer& peer) {
    const uint32_t id = peer.id;
    peers_.erase(peers_.begin() + (&peer - peers_.data()));
    if (id) removePlayer(id);
    for (Peer& p : peers_) sendPlayers(p.addr);
  }

  void clientHandle(const sockaddr_in& from, uint8_t kind, ByteReader& in) {
    if (!sameAddr(from, hostAddr_)) return;  // only the host speaks to a client
    hostHeard_ = nowMs();
    switch (kind) {
      case kEnumReply: {
        SessionDesc s;
        std::string name;
        if (!in.read_bytes(s.instance.bytes, 16) || !in.read_u32(s.currentPlayers) || !in.read_u32(s.maxPlayers) ||
            !readStr(in, s.name))
          return;
        std::string key(reinterpret_cast<const char*>(s.instance.bytes), 16);
        // At most 64 sessions are remembered. A known one is still refreshed when the table is
        // full.
        if (sessions_.size() < 64 || sessions_.count(key)) sessions_[key] = {s, nowMs()};
        return;
      }
      case kJoinReply: {
        uint32_t nonce, r;
        // Once a result is in, duplicates and late replies are ignored, so they cannot change it.
        if (!in.read_u32(nonce) || !in.read_u32(r) || nonce != joinNonce_ || joinResult_ != DPERR_CONNECTING) return;
        joinResult_ = r;
        cv_.notify_all();
        return;
      }
      case kCreateReply: {
        uint32_t nonce, id;
        if (!in.read_u32(nonce) || !in.read_u32(id) || nonce != joinNonce_ || createResult_ != DPERR_CONNECTING)
          return;
        // Ids up to the server player's are refused, so a client cannot take the host's identity.
        if (id <= DPID_SERVERPLAYER) return;
        ownId_ = id;
        createResult_ = DP_OK;
        cv_.notify_all();
        return;
      }
      case kPlayers: {
        uint32_t version;
        uint8_t count;
        if (!open_ || !in.read_u32(version) || !in.read_u8(count) || count > kSessionPlayers) return;
        // After version 7, a delayed 5 or a repeated 7 is dropped, so an old list cannot bring
        // back players who left.
        if (version <= listVersion_) return;
        // Read into a local map first, so a malformed datagram leaves both players_ and
        // listVersion_ as they were.
        std::map<uint32_t, std::string> list;
        for (uint8_t i = 0; i < count; ++i) {
          uint32_t id;
          std::string name;
          if (!in.read_u32(id) || !readStr(in, name) || id == 0) return;
          list[id] = name;
        }
        if (in.remaining() != 0) return;
        listVersion_ = version;
        std::vector<std::pair<uint32_t, std::string>> gone, added;
        for (auto& [id, name] : players_)
          if (!list.count(id)) gone.emplace_back(id, name);
        for (auto& [id, name] : list)
          if (!players_.count(id)) added.emplace_back(id, name);
        players_ = list;
        // Players already present before this client has its own are taken over without a message;
        // enumPlayers shows them. Departures are reported either way.
        if (ownId_)
          for (auto& [id, name] : added)
            if (id != ownId_) sysMessage(DPSYS_CREATEPLAYERORGROUP, id, name);
        for (auto& [id, name] : gone) sysMessage(DPSYS_DESTROYPLAYERORGROUP, id, name);
        cv_.notify_all();
        return;
      }
      case kData: {
        uint32_t src, dst;
        if (!open_ || !in.read_u32(src) || !in.read_u32(dst) || src == 0 || in.remaining() > kMaxMessage) return;
        inbox_.push_back(Message{src, dst, std::vector<uint8_t>(in.data() + in.pos(), in.data() + in.size())});
        return;
      }
      default:
        return;
    }
  }

  void run() {
    uint64_t lastKeepalive = 0;
    uint8_t buf[2048];
    for (;;) {
      int fd;
      {
        std::lock_guard<std::mutex> lock(m_);
        if (stop_) return;
        // Copied so that poll can wait without the lock and callers are not held up.
        fd = fd_;
      }
      // The 2 ms limit also sets how soon delayed datagrams leave and how soon close gets its
      // answer.
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 2);
      std::lock_guard<std::mutex> lock(m_);
      if (stop_) return;
      for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // Reads from fd_, not the copy, because openSocket may have replaced the socket during the
        // wait. The loop empties the socket, and a negative result means nothing is left.
        const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) break;
        ByteReader in(buf, static_cast<size_t>(n));
        uint32_t magic;
        uint8_t kind;
        if (!in.read_u32(magic) || magic != kMagic || !in.read_u8(kind)) continue;
        if (host_)
          hostHandle(from, kind, in);
        else
          clientHandle(from, kind, in);
      }
      const uint64_t now = nowMs();
      if (now >= lastKeepalive + settings_.keepaliveMs && open_) {
        lastKeepalive = now;
        if (host_) {
          // dropPeer moves the next peer into slot i, so i advances only when the peer stays.
          for (size_t i = 0; i < peers_.size();) {
            if (now > peers_[i].lastHeard + settings_.dropAfterMs) {
              dropPeer(peers_[i]);
              continue;
            }
            // The regular list doubles as the host's keepalive: it refreshes hostHeard_ at the
            // client.
            sendPlayers(peers_[i].addr);
            ++i;
          }
        } else if (ownId_) {
          Writer w;
          w.u32(kMagic);
          w.u8(kKeepalive);
          w.u32(ownId_);
          queueSend(hostAddr_, w.b);
          // sessionLost_ makes this a single message; without it one would be added at each
          // keepalive while the host stays silent.
          if (!sessionLost_ && now > hostHeard_ + settings_.dropAfterMs) {
            sessionLost_ = true;
            Message m{DPID_SYSMSG, ownId_, std::vector<uint8_t>(kSysMessageBytes, 0)};
            m.data[0] = static_cast<uint8_t>(DPSYS_SESSIONLOST);
            inbox_.push_back(std::move(m));
          }
        }
      }
      flushDue(now);
    }
  }

  Settings settings_;
  std::mt19937 rng_;
  // Guards the state below and rng_. settings_ does not change after construction, so it may be
  // read without it.
  std::mutex m_;
  std::condition_variable cv_;
  std::thread thread_;
  bool stop_ = false;
  int fd_ = -1;
  bool boundAsHost_ = false;
  bool connected_ = false, host_ = false, open_ = false, joinable_ = true, sessionLost_ = false;
  sockaddr_in hostAddr_{};
  SessionDesc session_;
  // Client ids start at 2 because 1 belongs to the server player.
  uint32_t ownId_ = 0, nextId_ = 2, listVersion_ = 0, joinNonce_ = 0;
  Result joinResult_ = DP_OK, createResult_ = DP_OK;
  uint64_t hostHeard_ = 0, order_ = 0;
  std::vector<Peer> peers_;
  std::map<uint32_t, std::string> players_;
  // Keyed by the 16 raw bytes of the instance id, with the time of the last reply beside each
  // session.
  std::map<std::string, std::pair<SessionDesc, uint64_t>> sessions_;
  std::deque<Message> inbox_;
  std::vector<Outgoing> outgoing_;
};

}  // namespace

// Call once with a null buffer to learn the size, then again with the room. A 16-byte provider and
// a 10-byte host text need 36 + 30 = 66 bytes. On failure nothing is written to buffer.
Result createCompoundAddress(const AddressElement* elements, uint32_t count, void* buffer, uint32_t& size) {
  Writer w;
  for (uint32_t i = 0; i < count; ++i) {
    w.bytes(elements[i].type.bytes, 16);
    w.u32(elements[i].size);
    w.bytes(elements[i].data, elements[i].size);
  }
  if (!buffer || size < w.b.size()) {
    size = static_cast<uint32_t>(w.b.size());
    return DPERR_BUFFERTOOSMALL;
  }
  std::memcpy(buffer, w.b.data(), w.b.size());
  size = static_cast<uint32_t>(w.b.size());
  return DP_OK;
}

Result directPlayCreateModem() { return DPERR_UNAVAILABLE; }

// Lists connection types to choose from, not what works here: UdpService accepts TCP/IP alone. The
// list is built on the first call and lives until the program ends, so the reference stays valid.
const std::vector<ProviderInfo>& connections() {
  static const std::vector<ProviderInfo> list = {
      {DPSPGUID_MODEM, "Modem Connection"},
      {DPSPGUID_TCPIP, "TCP/IP"},
      {DPSPGUID_IPX, "IPX"},
      {DPSPGUID_SERIAL, "Serial"},
  };
  return list;
}

// Takes effect for services created afterwards, since each keeps its own copy.
void setSettings(const Settings& s) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  currentSettings = s;
}

Settings settings() {
  std::lock_guard<std::mutex> lock(settingsMutex);
  return currentSettings;
}

std::unique_ptr<Service> create() {
  Factory f;
  {
    std::lock_guard<std::mutex> lock(settingsMutex);
    // Copied so that the lock is free before anything is built. The UdpService constructor calls
    // settings(), which takes the same mutex and would deadlock otherwise.
    f = factory;
  }
  if (f) return f();
  return std::make_unique<UdpService>();
}

// An empty factory brings back the UDP service.
void setFactory(Factory f) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  factory = std::move(f);
}

}  // namespace plat::netplay
