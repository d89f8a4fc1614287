// The UDP session service on 127.0.0.1: a host and clients in one process, each with its I/O
// thread (these run under ThreadSanitizer too), the fault injector, and hostile datagrams.
#include "platform/netplay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <thread>

namespace np = plat::netplay;

namespace {

// The application id shared by the host's session and by the search description, so enumSessions
// looks for the very sessions makeHost opens.
const np::Guid kApp = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

// A free UDP port on 127.0.0.1 for the host.
uint16_t freePort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0 from the zeroed struct, which asks the kernel to pick an unused port.
  // getsockname then reads the choice back in network byte order, hence the ntohs at the end.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Builds the compound address that initializeConnection takes: the TCP/IP provider's id followed
// by the host string, whose length counts its terminating zero.
std::vector<uint8_t> tcpAddress(const char* host = "") {
  np::AddressElement e[2] = {{np::DPAID_ServiceProvider, 16, np::DPSPGUID_TCPIP.bytes},
                             {np::DPAID_INet, static_cast<uint32_t>(std::strlen(host) + 1), host}};
  uint32_t size = 0;
  // The first call has no buffer and a size of 0. It must fail, but it leaves the needed byte
  // count in size, which then sizes the vector for the second call.
  EXPECT_EQ(np::createCompoundAddress(e, 2, nullptr, size), np::DPERR_BUFFERTOOSMALL);
  std::vector<uint8_t> b(size);
  EXPECT_EQ(np::createCompoundAddress(e, 2, b.data(), size), np::DP_OK);
  return b;
}

// A description with only the application set, used as the search filter in enumSessions.
np::SessionDesc appDesc() {
  np::SessionDesc d;
  d.application = kApp;
  return d;
}

// Polls f every 2 ms until it returns true or ms milliseconds have passed. The services do their
// work on their own I/O threads, so a result may show up only some time after the call that caused
// it. f can run many times, so it must bear being repeated; after its first true it is not called
// again.
template <class F>
bool eventually(F f, int ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last try after the deadline, so a thread that overslept on a busy machine still sees a
  // result that came in meanwhile.
  return f();
}

struct Received {
  uint32_t from, to;
  std::vector<uint8_t> data;
};

// Takes one waiting message of either kind, system or game, and returns false at once on any
// result but DP_OK. On false, out.data keeps its former content.
bool take(np::Service& s, Received& out) {
  uint8_t buf[np::kMaxMessage];
  // size goes in as the room in buf and comes back as the length of the message, which bounds the
  // copy below.
  uint32_t size = sizeof buf;
  if (s.receive(out.from, out.to, np::DPRECEIVE_ALL, buf, size) != np::DP_OK) return false;
  out.data.assign(buf, buf + size);
  return true;
}

// Game messages only (system messages skipped); waits for one.
bool nextGame(np::Service& s, Received& out, int ms = 2000) {
  return eventually(
      [&] {
        // Drains the queue until a game message turns up. The system messages passed over are gone
        // for good, so a test that wants them has to call take itself.
        while (take(s, out))
          if (out.from != np::DPID_SYSMSG) return true;
        // The queue is empty for now; eventually sleeps and runs the loop again.
        return false;
      },
      ms);
}

// Fixture for one host and its clients on a port of their own. The settings are global and must
// hold the port before a service is set up, so SetUp installs them first and a test that changes
// them goes through useSettings.
class Udp : public ::testing::Test {
 protected:
  void SetUp() override { useSettings(np::Settings{}); }
  void TearDown() override {
    // The clients go first, while the host is still there, and the default settings come back last
    // so that the next test does not inherit a short time-out or faults.
    clients.clear();
    host.reset();
    np::setSettings(np::Settings{});
  }
  void useSettings(np::Settings s) {
    // Every set of settings gets the fixture's port, so a test can start from a plain Settings,
    // change one field and still reach its own host.
    s.port = port;
    np::setSettings(s);
  }
  // Opens the session "race" and creates the host's player, whose id lands in hostId. Tests that
  // need a session call this before any join.
  void makeHost() {
    host = np::create();
    auto a = tcpAddress();
    ASSERT_EQ(host->initializeConnection(a.data(), static_cast<uint32_t>(a.size())), np::DP_OK);
    np::SessionDesc d;
    d.application = kApp;
    d.maxPlayers = 16;
    d.name = "race";
    ASSERT_EQ(host->open(d, np::DPOPEN_CREATE), np::DP_OK);
    ASSERT_EQ(host->createPlayer(hostId, "Host", np::DPPLAYER_SERVERPLAYER), np::DP_OK);
  }
  // Repeats the search until a callback brings a description, and returns the last one seen. It
  // uses EXPECT because googletest's ASSERT macros work only in functions returning void; on a
  // time-out the caller gets a default description.
  np::SessionDesc findSession(np::Service& c) {
    np::SessionDesc found;
    EXPECT_TRUE(eventually([&] {
      bool any = false;
      c.enumSessions(appDesc(), 0,
                     [&](const np::SessionDesc* d, uint32_t) {
                       // A null description leaves both found and any alone and makes the callback
                       // answer false, so only a real session ends the wait.
                       if (d) found = *d, any = true;
                       return d != nullptr;
                     },
                     0);
      return any;
    }));
    return found;
  }
  // Runs a client's whole path: connect, find the session, open it, create a player. Returns the
  // id that createPlayer filled in.
  uint32_t join(const char* name) {
    auto c = np::create();
    auto a = tcpAddress();
    EXPECT_EQ(c->initializeConnection(a.data(), static_cast<uint32_t>(a.size())), np::DP_OK);
    np::SessionDesc s = findSession(*c);
    EXPECT_EQ(s.name, "race");
    EXPECT_EQ(c->open(s, np::DPOPEN_JOIN), np::DP_OK);
    uint32_t id = 0;
    EXPECT_EQ(c->createPlayer(id, name, 0), np::DP_OK);
    // The fixture keeps the service alive, since destroying it is how a player leaves in these
    // tests. clients[0] is the first joiner still present.
    clients.push_back(std::move(c));
    return id;
  }
  // A snapshot of the players as s itself sees them. Being a map by id, it compares equal whatever
  // order enumPlayers reports them in.
  std::map<uint32_t, std::string> playersOf(np::Service& s) {
    std::map<uint32_t, std::string> m;
    s.enumPlayers([&](uint32_t id, const char* n) {
      m[id] = n;
      return true;
    });
    return m;
  }
  // Initialised when the fixture object is built, which is before SetUp copies it into the
  // settings.
  uint16_t port = freePort();
  std::unique_ptr<np::Service> host;
  std::vector<std::unique_ptr<np::Service>> clients;
  uint32_t hostId = 0;
};

TEST_F(Udp, TheHostIsPlayerOneAndJoinersGetRisingIdsAndTheList) {
  makeHost();
  EXPECT_EQ(hostId, np::DPID_SERVERPLAYER);
  const uint32_t a = join("Ann");
  const uint32_t b = join("Bob");
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 3u);
  const std::map<uint32_t, std::string> all = {{1, "Host"}, {2, "Ann"}, {3, "Bob"}};
  // Both ends are compared, because the host's list reaches a client by datagram and may lag
  // behind the join.
  EXPECT_TRUE(eventually([&] { return playersOf(*clients[0]) == all && playersOf(*host) == all; }));
  // A leaver's id is never given again.
  clients.erase(clients.begin());
  // Waits until the host has dropped id 2 before Cy joins. Only then does getting 4 show that a
  // free id is passed over.
  EXPECT_TRUE(eventually([&] { return playersOf(*host).count(2) == 0; }));
  EXPECT_EQ(join("Cy"), 4u);
}

TEST_F(Udp, NoClientBecomesTheServerPlayer) {
  makeHost();
  auto c = np::create();
  auto a = tcpAddress();
  c->initializeConnection(a.data(), static_cast<uint32_t>(a.size()));
  np::SessionDesc s = findSession(*c);
  // Joining itself must succeed, so that the refusal below is due to the server-player flag alone.
  ASSERT_EQ(c->open(s, np::DPOPEN_JOIN), np::DP_OK);
  uint32_t id = 0;
  EXPECT_EQ(c->createPlayer(id, "Evil", np::DPPLAYER_SERVERPLAYER), np::DPERR_CANTCREATEPLAYER);
}

TEST_F(Udp, SendToAllNeverLoopsBackAndToOneselfDeliversNothing) {
  makeHost();
  const uint32_t a = join("Ann");
  join("Bob");
  // Ann's own list must hold all three players first, so that her send to everyone is made with
  // Bob known to her.
  ASSERT_TRUE(eventually([&] { return playersOf(*clients[0]).size() == 3; }));
  const uint8_t hello[] = {'h', 'i'};
  ASSERT_EQ(clients[0]->send(a, np::DPID_ALLPLAYERS, 0, hello, 2), np::DP_OK);
  // Sending to oneself is accepted with DP_OK, yet the checks at the end expect nothing in Ann's
  // queue.
  ASSERT_EQ(clients[0]->send(a, a, 0, hello, 2), np::DP_OK);
  Received r;
  ASSERT_TRUE(nextGame(*host, r));
  EXPECT_EQ(r.from, a);
  ASSERT_TRUE(nextGame(*clients[1], r));  // relayed by the host with the true sender
  EXPECT_EQ(r.from, a);
  EXPECT_EQ(r.data, std::vector<uint8_t>(hello, hello + 2));
  // A check for absence has to wait its full time, here 300 ms and then 100 ms. The host has
  // already taken its one copy, so a second would show up in the last line.
  EXPECT_FALSE(nextGame(*clients[0], r, 300));
  EXPECT_FALSE(nextGame(*host, r, 100));
}

TEST_F(Udp, APlayerMaySpeakOnlyForItself) {
  makeHost();
  const uint32_t a = join("Ann");
  const uint8_t x[] = {1};
  // Ann is the only joiner, so a is 2 and a + 5 is 7, which is not her player. The next call has a
  // valid sender but a receiver, 77, that does not exist.
  EXPECT_EQ(clients[0]->send(a + 5, np::DPID_ALLPLAYERS, 0, x, 1), np::DPERR_INVALIDPLAYER);
  EXPECT_EQ(clients[0]->send(a, 77, 0, x, 1), np::DPERR_INVALIDPLAYER);
  std::vector<uint8_t> big(np::kMaxMessage + 1);
  EXPECT_EQ(clients[0]->send(a, 0, 0, big.data(), static_cast<uint32_t>(big.size())), np::DPERR_SENDTOOBIG);
}

TEST_F(Udp, JoinsAndLeavesComeAsSystemMessagesFromIdZero) {
  makeHost();
  join("Ann");
  Received r;
  // take is used instead of nextGame, which would throw away the very messages under test.
  ASSERT_TRUE(eventually([&] { return take(*host, r); }));
  EXPECT_EQ(r.from, np::DPID_SYSMSG);
  // This must stop the test if it fails, as the lines below index into the data: the type at byte
  // 0, the player's id at byte 4 and the zero-ended name from byte 8.
  ASSERT_GE(r.data.size(), np::kSysMessageBytes);
  EXPECT_EQ(r.data[0], np::DPSYS_CREATEPLAYERORGROUP);
  EXPECT_EQ(r.data[4], 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(r.data.data() + 8), "Ann");
  // Destroys Ann's service, so the next message in the host's queue should report her leaving.
  clients.clear();
  ASSERT_TRUE(eventually([&] { return take(*host, r); }));
  EXPECT_EQ(r.data[0], np::DPSYS_DESTROYPLAYERORGROUP);
}

TEST_F(Udp, AJoinWithNoHostFailsAfterItsTimeOut) {
  np::Settings s;
  s.joinTimeoutMs = 300;
  useSettings(s);
  auto c = np::create();
  auto a = tcpAddress();
  c->initializeConnection(a.data(), static_cast<uint32_t>(a.size()));
  np::SessionDesc d;
  const auto start = std::chrono::steady_clock::now();
  // No makeHost here, so no answer comes. The elapsed time is checked too, so that an early
  // failure for another reason does not pass.
  EXPECT_EQ(c->open(d, np::DPOPEN_JOIN), np::DPERR_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(Udp, AClosedSessionTakesNoNewPlayers) {
  makeHost();
  join("Ann");
  auto late = np::create();
  auto a = tcpAddress();
  late->initializeConnection(a.data(), static_cast<uint32_t>(a.size()));
  // Fetched while the session is still joinable, since the test needs a description to open with
  // after the listing has gone.
  const np::SessionDesc known = findSession(*late);
  host->setJoinable(false);
  bool listed = false;
  // listed ends up as the answer of the last callback: true for a session, false for a null
  // description. Early rounds may therefore still find the session without failing the test.
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // what was found goes stale
    late->enumSessions(appDesc(), 0,
                       [&](const np::SessionDesc* d, uint32_t) { return listed = d != nullptr; }, 0);
  }
  EXPECT_FALSE(listed);
  EXPECT_EQ(late->open(known, np::DPOPEN_JOIN), np::DPERR_NONEWPLAYERS);
}

TEST(UdpProviders, OnlyTcpIpConnectsAndTheModemIsAbsent) {
  EXPECT_EQ(np::directPlayCreateModem(), np::DPERR_UNAVAILABLE);
  // Each address is well formed and createCompoundAddress accepts it; the refusal must come from
  // initializeConnection. The junk bytes below must give a different error, as they are no address
  // at all.
  for (const np::Guid* g : {&np::DPSPGUID_IPX, &np::DPSPGUID_SERIAL, &np::DPSPGUID_MODEM}) {
    np::AddressElement e = {np::DPAID_ServiceProvider, 16, g->bytes};
    uint32_t size = 64;
    uint8_t buf[64];
    ASSERT_EQ(np::createCompoundAddress(&e, 1, buf, size), np::DP_OK);
    EXPECT_EQ(np::create()->initializeConnection(buf, size), np::DPERR_UNAVAILABLE);
  }
  const uint8_t junk[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(np::create()->initializeConnection(junk, 5), np::DPERR_INVALIDPARAMS);
}

// One setting of the fault injector. loss and duplicate are probabilities from 0 to 1, and the
// count received must lie between lowest and highest, both included.
struct FaultCase {
  const char* name;
  double loss, duplicate;
  int sent, lowest, highest;
};
class Injector : public Udp, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Injector, LosesAndDoublesWhatItIsSet) {
  // The host and Ann are set up before the faults are installed, so only the service created after
  // useSettings is meant to lose or double its datagrams.
  makeHost();
  const uint32_t a = join("Ann");
  np::Settings s;
  s.faults.loss = GetParam().loss;
  s.faults.duplicate = GetParam().duplicate;
  s.faults.delayMs = 20;
  s.faults.seed = 7;
  // The faults act on the sender built after them.
  useSettings(s);
  auto faulty = np::create();
  auto addr = tcpAddress();
  faulty->initializeConnection(addr.data(), static_cast<uint32_t>(addr.size()));
  np::SessionDesc sd = findSession(*faulty);
  ASSERT_EQ(faulty->open(sd, np::DPOPEN_JOIN), np::DP_OK);
  uint32_t id = 0;
  ASSERT_EQ(faulty->createPlayer(id, "F", 0), np::DP_OK);
  (void)a;
  for (int i = 0; i < GetParam().sent; ++i) {
    // The counter wraps after 255 in the longest case, which does no harm because only the number
    // of messages is checked, not their content.
    const uint8_t n[2] = {static_cast<uint8_t>(i), 0xEE};
    faulty->send(id, np::DPID_SERVERPLAYER, 0, n, 2);
    // Paced, so a fast sender does not outrun the relay: what is measured is the loss.
    if (i % 32 == 31) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Take what arrives until nothing more has come for 300 ms (a busy machine delays the relay),
  // at most 5 s.
  int got = 0;
  Received r;
  auto quietSince = std::chrono::steady_clock::now();
  const auto giveUp = quietSince + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < giveUp &&
         std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(300)) {
    bool any = false;
    // Any message restarts the quiet period, but only those from the faulty sender count, which
    // keeps system messages about joins out of the total.
    while (take(*host, r)) {
      any = true;
      if (r.from == id) ++got;
    }
    if (any) quietSince = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(got, GetParam().lowest);
  EXPECT_LE(got, GetParam().highest);
}

// The bounds sit around the expected count: 200 sent at 0.5 loss gives about 100, within 60 to
// 140, and 400 at 0.1 gives about 360, within 320 to 390. With no loss the result is exact: 100,
// or 200 when each is doubled.
INSTANTIATE_TEST_SUITE_P(Faults, Injector,
                         ::testing::Values(FaultCase{"none", 0, 0, 100, 100, 100},
                                           FaultCase{"half_lost", 0.5, 0, 200, 60, 140},
                                           FaultCase{"all_doubled", 0, 1.0, 100, 200, 200},
                                           FaultCase{"a_tenth_lost", 0.1, 0, 400, 320, 390}),
                         [](const auto& i) { return std::string(i.param.name); });

// Hostile datagrams straight at the host's port: mutated service datagrams from a stranger
// must neither crash the host nor reach its players as messages.
TEST_F(Udp, HostileDatagramsFromAStrangerReachNobody) {
  makeHost();
  join("Ann");
  Received r;
  // Empties the queue of what Ann's join left there, so that the count at the end starts from
  // nothing.
  while (take(*host, r)) {
  }
  // A plain socket with its own source port, so the host sees an address that never joined.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A fixed seed, so each run sends the same sequence of datagrams.
  std::mt19937 rng(99);
  const std::vector<uint8_t> seeds[] = {
      {0x43, 0x56, 0x4E, 0x31, 8, 2, 0, 0, 0, 0, 0, 0, 0, 'x'},     // data, claiming player 2
      {0x43, 0x56, 0x4E, 0x31, 7, 5, 0, 0, 0, 2, 0, 0, 0, 3, 'A'},  // a player list
      {0x43, 0x56, 0x4E, 0x31, 3, 1, 0, 0, 0},                      // a join
      {0x43, 0x56, 0x4E, 0x31, 10, 2, 0, 0, 0},                     // a leave for player 2
  };
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> d = seeds[rng() % 4];
    const int edits = rng() % 3;
    // The first four bytes, the same in each seed, are never edited. For the 14-byte seed the
    // index runs from 4 to 13; the shortest seed has 9 bytes, so the divisor is at least 5.
    for (int e = 0; e < edits; ++e) d[4 + rng() % (d.size() - 4)] = static_cast<uint8_t>(rng());
    // About one datagram in four is cut to a length from 0 to one less than its size, so empty
    // ones occur as well.
    if (rng() % 4 == 0) d.resize(rng() % d.size());
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  close(fd);
  // Gives the host's I/O thread time to work through what was sent before the queue is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int messages = 0;
  while (take(*host, r)) messages += r.from != np::DPID_SYSMSG;
  EXPECT_EQ(messages, 0);
  EXPECT_EQ(playersOf(*host).count(2), 1u);  // the stranger could not make Ann leave
}

}  // namespace

// The UDP service's limits are the ones its sends keep: a message of the largest size goes, one
// byte more is refused; the drop time is the settings' one.
TEST_F(Udp, CapsAreTheLimitsTheSendsKeep) {
  makeHost();
  for (const uint32_t flags : {0u, np::DPGETCAPS_GUARANTEED}) {
    np::Caps caps;
    ASSERT_EQ(host->getCaps(caps, flags), np::DP_OK);
    EXPECT_EQ(caps.maxPlayers, np::kSessionPlayers);
    EXPECT_EQ(caps.headerLength, np::kDataHeaderBytes);
    EXPECT_EQ(caps.timeout, np::settings().dropAfterMs);
    // One byte longer than the limit, so that both sends below read inside the buffer.
    std::vector<uint8_t> big(caps.maxBufferSize + 1, 7);
    EXPECT_EQ(host->send(hostId, 0, 0, big.data(), caps.maxBufferSize), np::DP_OK);
    EXPECT_EQ(host->send(hostId, 0, 0, big.data(), caps.maxBufferSize + 1), np::DPERR_SENDTOOBIG);
  }
}
