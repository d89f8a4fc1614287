// The packet layer: every datagram is checked before it acts; sends, acknowledgements, the
// outbox and duplicates.
#include <random>

#include "net_fixture.h"

namespace {

using T = NetMessageType;

// What a hostile packet could have changed.
struct Snapshot {
  uint8_t frameWrite, divider, start, level, sync;
  uint8_t alive[3];
  uint8_t gathered[3][kControlRecordBytes];
  // The number of datagrams sent so far; an acknowledgement, answer or broadcast caused by the
  // packet would raise it.
  size_t sent;
  uint8_t serverRingWrite;
  // The defaulted comparison goes member by member and into the arrays, so a field added here must
  // also be filled in snapshot() to be of use.
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const FakeService* s) {
  Snapshot n{};
  n.frameWrite = netFrameWrite;
  n.divider = speedDivider;
  n.start = startReceived;
  n.level = levelLoadReady;
  n.sync = syncReceived;
  for (int i = 0; i < 3; ++i) {
    n.alive[i] = netPlayers[i].alive;
    std::memcpy(n.gathered[i], gatheredControls[i], kControlRecordBytes);
  }
  n.sent = s->sent.size();
  n.serverRingWrite = serverMessages.writeIndex;
  return n;
}

struct Hostile {
  const char* name;
  uint32_t sender;
  std::vector<uint8_t> data;
  // The one counter that must go up, which also fixes which check has to catch the packet.
  NetDrop reason;
};

// Changes only the 12-bit size. The upper half of byte 5, with the sub-message count and the
// guaranteed bit, is kept, so the row still fails for its size alone.
std::vector<uint8_t> withSize(std::vector<uint8_t> p, uint16_t size) {
  p[4] = static_cast<uint8_t>(size);
  p[5] = static_cast<uint8_t>((p[5] & 0xF0) | ((size >> 8) & 0x0F));
  return p;
}

std::vector<uint8_t> withKind(std::vector<uint8_t> p, uint32_t kind) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(kind >> (8 * i));
  return p;
}

std::vector<uint8_t> withSubCount(std::vector<uint8_t> p, int count) {
  // The mask 0x8F clears bits 4 to 6 and keeps the guaranteed bit and the upper size bits. The
  // count must be 0 to 7.
  p[5] = static_cast<uint8_t>((p[5] & 0x8F) | (count << 4));
  return p;
}

std::vector<uint8_t> bytes(size_t n, uint8_t v = 0) { return std::vector<uint8_t>(n, v); }

// Each row takes a packet and spoils one thing about it, with sender and owner kept matching
// unless they are the point of the row. Player 5 owns slot 1 and the server, player 1, owns slot
// 0.
std::vector<Hostile> hostileTable() {
  // The well-formed starting point: 8 header bytes and a 14-byte record, 22 in all. The size rows
  // claim 30 and 21 for it.
  const auto cj = [](std::vector<std::vector<uint8_t>> subs = {}) {
    return packet(T::CLIENT_JOYSTICK, record(1), 7, 1, false, subs);
  };
  // 8 + 1017 = 1025 bytes, one more than the largest datagram accepted.
  std::vector<uint8_t> tooLong = packet(T::LOGFILE, bytes(1017, 'a'), 0, 1);
  return {
      {"shorter than a header", 5, bytes(7), NetDrop::Size},
      {"longer than 1024 bytes", 5, tooLong, NetDrop::Size},
      {"size field above the datagram", 5, withSize(cj(), 30), NetDrop::SizeField},
      {"size field below the datagram", 5, withSize(cj(), 21), NetDrop::SizeField},
      {"kind past the last type", 5, withKind(cj(), 0xF00D0014), NetDrop::Kind},
      {"kind without the magic", 5, withKind(cj(), 0xBEEF000B), NetDrop::Kind},
      {"client record one byte short", 5, packet(T::CLIENT_JOYSTICK, bytes(13), 7, 1), NetDrop::Body},
      {"client record one byte long", 5, packet(T::CLIENT_JOYSTICK, bytes(15), 7, 1), NetDrop::Body},
      {"start with two bytes", 1, packet(T::START, {1, 1}, 7, 0), NetDrop::Body},
      {"server frame for two of three players", 1, packet(T::SERVER_JOYSTICK, bytes(28), 0, 0xFF), NetDrop::Body},
      {"kill without its slot", 1, packet(T::KILL_PLAYER, bytes(2), 7, 0), NetDrop::Body},
      {"ping one byte short", 1, packet(T::PING, bytes(31), 7, 0), NetDrop::Body},
      {"log text without its end", 5, packet(T::LOGFILE, bytes(10, 'x'), 7, 1), NetDrop::Body},
      {"a byte behind the body", 5, packet(T::SYNC, {0}, 7, 1), NetDrop::Body},
      {"sub-message count without one", 5, withSubCount(cj(), 1), NetDrop::SubMessages},
      {"sub-message shorter than its header", 5, cj({{2, 2}}), NetDrop::SubMessages},
      {"sub-message longer than an entry", 5, cj({std::vector<uint8_t>(130, 0)}), NetDrop::SubMessages},
      {"sub-message running past the end", 5, cj({{2, 40, 1, 'a'}}), NetDrop::SubMessages},
      {"one sub-message of two", 5, withSubCount(cj({sub(GM_CHAT, {'a', 0})}), 2), NetDrop::SubMessages},
      {"bytes behind the sub-messages", 5, withSize(withSubCount(cj({sub(GM_CHAT, {'a', 0}), sub(GM_CHAT, {'b', 0})}), 1), 32), NetDrop::SubMessages},
      {"a sender outside the session", 77, cj(), NetDrop::Sender},
      {"an owner that is not the sender", 5, packet(T::CLIENT_JOYSTICK, record(1), 7, 2), NetDrop::Owner},
      {"the server's owner from a client", 5, packet(T::CLIENT_JOYSTICK, record(1), 7, 0xFF), NetDrop::Owner},
      {"start from a client", 5, packet(T::START, {0}, 7, 1, true), NetDrop::ServerOnly},
      {"sync complete from a client", 5, packet(T::SYNC_COMPLETE, {}, 7, 1), NetDrop::ServerOnly},
      {"a frame from a client", 5, packet(T::SERVER_JOYSTICK, bytes(42), 0, 1), NetDrop::ServerOnly},
      {"a frame resend from a client", 5, packet(T::SERVER_JOYSTICK_RESEND, bytes(42), 0, 1), NetDrop::ServerOnly},
      {"a removal from a client", 5, packet(T::KILL_PLAYER, {2, 0, 0, 0}, 7, 1, true), NetDrop::ServerOnly},
      {"a level load from a client", 5, packet(T::D3D_FILE, bytes(513), 7, 1, true), NetDrop::ServerOnly},
      {"a ping from a client", 5, packet(T::PING, bytes(32), 7, 1), NetDrop::ServerOnly},
  };
}

class HostilePacket : public NetGame, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostilePacket, IsDroppedAndCountedChangingNothing) {
  startSession(true);
  Net_BeginRace();
  // With a race running and a level load awaited, the state is open to such packets, so one that
  // slipped through the checks would show in the snapshot.
  levelLoadWaiting = 1;
  const Hostile& h = GetParam();
  const Snapshot before = snapshot(service);
  // The counter is compared with its value before the delivery, so the test does not rely on it
  // starting at zero.
  const uint32_t counted = drops(h.reason);
  deliver(h.sender, h.data);
  EXPECT_EQ(drops(h.reason), counted + 1);
  EXPECT_TRUE(snapshot(service) == before);  // and nothing acknowledged or answered
}

INSTANTIATE_TEST_SUITE_P(Checks, HostilePacket, ::testing::ValuesIn(hostileTable()),
                         [](const ::testing::TestParamInfo<Hostile>& i) {
                           // Test names may hold only letters, digits and underscores, so every
                           // other character becomes an underscore. Two rows whose names differ
                           // only in punctuation would collide.
                           std::string n = i.param.name;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Checked packets that still may not act.
class Guarded : public NetGame {};

TEST_F(Guarded, LevelLoadCountsOnlyWhileMeshLoadWaitsAndForTheRaceFiles) {
  startSession(false);
  // Two file names in fields of 256 bytes, at 0 and 256, and one byte more. Each copied name is 17
  // characters without its end; the zero fill supplies that.
  std::vector<uint8_t> body(513, 0);
  std::memcpy(body.data(), "meshes\\track1.d3d", 17);
  std::memcpy(body.data() + 256, "meshes\\track1.dds", 17);
  // Each delivery in this test has an id of its own, 3 to 6, so none is refused merely as a
  // repeat.
  deliver(1, packet(T::D3D_FILE, body, 3, 0, true));
  EXPECT_EQ(levelLoadReady.load(), 0);
  EXPECT_EQ(drops(NetDrop::Unexpected), 1u);
  levelLoadWaiting = 1;
  std::vector<uint8_t> unended = body;
  // Fills the whole first field, which leaves the mesh name without a terminating zero.
  std::fill(unended.begin(), unended.begin() + 256, 'a');
  deliver(1, packet(T::D3D_FILE, unended, 4, 0, true));
  EXPECT_EQ(levelLoadReady.load(), 0);
  // Replaces the accept-everything check from startSession, so from here on the name itself
  // decides.
  Net_SetLevelCheck([](const char* m, const char*) { return std::strcmp(m, "meshes\\track1.d3d") == 0; });
  std::vector<uint8_t> other = body;
  // Index 13 is the dot after track1, so the name reads meshes\track19d3d and the level check
  // refuses it.
  other[13] = '9';
  deliver(1, packet(T::D3D_FILE, other, 5, 0, true));
  EXPECT_EQ(levelLoadReady.load(), 0);
  deliver(1, packet(T::D3D_FILE, body, 6, 0, true));
  EXPECT_EQ(levelLoadReady.load(), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(levelLoadRequest), "meshes\\track1.d3d");
}

// A divider of 9 from the wire is cut to 2, while the start itself still counts.
TEST_F(Guarded, StartDividerIsClampedToTwo) {
  startSession(false);
  deliver(1, packet(T::START, {9}, 3, 0, true));
  EXPECT_EQ(speedDivider.load(), 2);
  EXPECT_EQ(startReceived.load(), 1);
}

TEST_F(Guarded, SyncCountsOnlyWhileTheHostIsInSync) {
  startSession(true);
  deliver(5, packet(T::SYNC, {}, 3, 1, true));
  EXPECT_EQ(syncReceived.load(), 0);
  EXPECT_EQ(netPlayers[1].reported, 0);
  syncInProgress = 1;
  // A new id is needed: id 3 has already been seen, and a repeated guaranteed packet is answered
  // but not acted on.
  deliver(5, packet(T::SYNC, {}, 4, 1, true));
  syncInProgress = 0;
  EXPECT_EQ(syncReceived.load(), 1);
  EXPECT_EQ(netPlayers[1].reported, 1);
}

TEST_F(Guarded, PingAnswerCarriesTheTimeAndZeroes) {
  startSession(false);
  // The filler 0xAB must not come back. Only the first four bytes, the time 0x12345678 with its
  // low byte first, are returned, and the other 28 bytes of the answer are zero.
  std::vector<uint8_t> body(32, 0xAB);
  body[0] = 0x78, body[1] = 0x56, body[2] = 0x34, body[3] = 0x12;
  deliver(1, packet(T::PING, body, 3, 0));
  ASSERT_EQ(service->count(T::PING_RETURN), 1);
  const Datagram& d = service->sent.back();
  EXPECT_EQ(d.to, np::DPID_SERVERPLAYER);
  EXPECT_EQ(d.data.size(), 40u);
  EXPECT_EQ(d.data[8] | d.data[9] << 8 | d.data[10] << 16 | d.data[11] << 24, 0x12345678);
  for (size_t i = 12; i < 40; ++i) EXPECT_EQ(d.data[i], 0) << i;
}

TEST_F(Guarded, SystemMessagesAreKnownBySenderNotByTheirFirstWord) {
  startSession(true);
  LogCapture log;
  // A game-looking word from the system id is a system message; a system-looking word from a
  // player is a packet (and is dropped as one).
  std::vector<uint8_t> sys(np::kSysMessageBytes, 0);
  // Read low byte first this is 0xF00D000B, which has the form of a packet kind. Sender 0 alone
  // makes it a system message.
  sys[0] = 0x0B, sys[2] = 0x0D, sys[3] = 0xF0;
  deliver(0, sys);
  EXPECT_TRUE(log.contains("Unknown system message type"));
  std::vector<uint8_t> fake(np::kSysMessageBytes, 0);
  // The reverse case: the first word names a system message, but it comes from player 5 and goes
  // through the packet checks.
  fake[0] = np::DPSYS_SESSIONLOST;
  deliver(5, fake);
  EXPECT_FALSE(log.contains("Session has been mislaid"));
  EXPECT_TRUE(log.contains("Dropped packet from 00000005"));
}

class Acknowledge : public NetGame {};

TEST_F(Acknowledge, AGuaranteedPacketIsAnsweredWithItsOwnIdAndAnEmptyBody) {
  startSession(false);
  deliver(1, packet(T::START, {0}, 42, 0, true));
  ASSERT_EQ(service->count(T::ACKNOWLEDGE), 1);
  const Datagram& ack = service->sent.back();
  EXPECT_EQ(ack.to, 1u);
  // Just the header. The id in it tells the sender which packet is meant, and the owner is this
  // client's slot, 1.
  EXPECT_EQ(ack.data.size(), 8u);
  EXPECT_EQ(ack.id(), 42);
  EXPECT_EQ(ack.owner(), 1);
}

TEST_F(Acknowledge, ServerPathPacketsAreNotAcknowledged) {
  startSession(false);
  syncInProgress = 1;
  // The guaranteed bit is set here, yet owner 0xFF marks the server path, and that is what keeps
  // the acknowledgement from being sent.
  deliver(1, packet(T::SYNC_COMPLETE, {}, 3, 0xFF, true));
  syncInProgress = 0;
  EXPECT_EQ(syncComplete.load(), 1);
  EXPECT_EQ(service->count(T::ACKNOWLEDGE), 0);
}

TEST_F(Acknowledge, ARepeatIsAnsweredButActedOnOnce) {
  startSession(false);
  LogCapture log;
  deliver(1, packet(T::START, {1}, 42, 0, true));
  // Cleared by hand so that a second handling of the same packet would be visible.
  startReceived = 0;
  deliver(1, packet(T::START, {1}, 42, 0, true));
  EXPECT_EQ(startReceived.load(), 0);
  // The repeat must be answered too, because a sender repeats itself when the first
  // acknowledgement was lost.
  EXPECT_EQ(service->count(T::ACKNOWLEDGE), 2);
  EXPECT_TRUE(log.contains("Dumped duplicate packet"));
}

TEST_F(Acknowledge, OnlyAnAnswerNamingThePacketCounts) {
  startSession(true);
  // Sent from the timer's side, so it is left to the outbox.
  std::thread([] { Net_SendPacketGuaranteed(np::DPID_ALLPLAYERS, T::START, "\0", 1); }).join();
  const uint8_t id = service->sent.back().id();
  LogCapture log;
  // Player 5 names the wrong id and player 9 the right one, so player 5 is still owed when the
  // outbox is next served. Its correct answer below completes the entry.
  deliver(5, packet(T::ACKNOWLEDGE, {}, static_cast<uint8_t>(id + 1), 1));
  deliver(9, packet(T::ACKNOWLEDGE, {}, id, 2));
  Net_ServiceOutbox();
  EXPECT_FALSE(log.contains("All players returned their messages"));
  deliver(5, packet(T::ACKNOWLEDGE, {}, id, 1));
  Net_ServiceOutbox();
  EXPECT_TRUE(log.contains("All players returned their messages"));
}

TEST_F(Acknowledge, ASilentPlayerGetsFiveResendsTwentyCallsApartThenIsRemoved) {
  startSession(true);
  // The send is made on another thread because on the main thread it would wait for the answers.
  // join() makes sure the packet is out before its id is read.
  std::thread([] { Net_SendPacketGuaranteed(np::DPID_ALLPLAYERS, T::START, "\0", 1); }).join();
  const uint8_t id = service->sent.back().id();
  // Player 9 answers at once, so the resends and the removal concern player 5 alone.
  deliver(9, packet(T::ACKNOWLEDGE, {}, id, 2));
  service->sent.clear();
  std::vector<int> resendCalls;
  // Five resends at intervals of 20 end at call 100; the limit of 130 leaves room for one more
  // full interval before the removal.
  for (int call = 1; call <= 130 && netPlayers[1].alive; ++call) {
    const size_t before = service->sent.size();
    Net_ServiceOutbox();
    for (size_t i = before; i < service->sent.size(); ++i)
      if (service->sent[i].type() == T::START && service->sent[i].to == 5) resendCalls.push_back(call);
  }
  EXPECT_EQ(resendCalls, (std::vector<int>{20, 40, 60, 80, 100}));
  EXPECT_EQ(netPlayers[1].alive, 0);
  ASSERT_EQ(service->count(T::KILL_PLAYER), 1);
  for (const Datagram& d : service->sent) {
    if (d.type() == T::KILL_PLAYER) {
      EXPECT_EQ(d.to, np::DPID_ALLPLAYERS);
    }
  }
}

TEST_F(Acknowledge, TheMainThreadWaitsForItsEntryAndAPromptAnswerEndsTheWaitAtOnce) {
  startSession(true);
  plat::timer::setVirtual(true);
  Int_Init(Upd_NetTimerTick, 90);
  // Both clients answer as soon as the packet is out.
  std::thread([] {}).join();
  // The answers are queued before the send, with netPacketId as the id the coming packet will
  // take. An answer with another id would not count, and the wait would go on.
  service->inbox.push_back(Datagram{5, 1, packet(T::ACKNOWLEDGE, {}, netPacketId, 1)});
  service->inbox.push_back(Datagram{9, 1, packet(T::ACKNOWLEDGE, {}, netPacketId, 2)});
  const uint32_t before = netTickCount.load();
  Net_SendPacketGuaranteed(np::DPID_ALLPLAYERS, T::START, "\0", 1);
  // The wait advances with the network tick, so a small difference shows that no resend interval
  // was sat out.
  EXPECT_LE(netTickCount.load() - before, 2u);
  EXPECT_EQ(startReceived.load(), 1);  // its own copy, by self-delivery
  Int_Remove();
}

TEST_F(Acknowledge, AWaitThatNeverEndsClosesNormallyAfterThirtySeconds) {
  startSession(true);
  plat::timer::setVirtual(true);
  Int_Init(Upd_NetTimerTick, 90);
  LogCapture log;
  const uint32_t start = plat::timer::timeGetTime();
  try {
    // The condition is never true, so only the time limit can end this wait. Virtual time lets the
    // thirty seconds pass without the test taking that long.
    Net_Wait([](const void*) { return false; }, nullptr);
    FAIL() << "the wait returned";
  } catch (const ProcessExit& e) {
    // ExitTrap turns the end of the process into a ProcessExit exception, and code 0 marks an
    // ordinary close.
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_TRUE(log.contains("Network wait timed out"));
  EXPECT_GE(plat::timer::timeGetTime() - start, 30000u);
  EXPECT_LT(plat::timer::timeGetTime() - start, 30100u);
}

// One case: how many times in a row the service answers busy, how many attempts that must cause,
// and whether the data gets out in the end.
struct Busy {
  int busy;
  int attempts;
  bool delivered;
};
class SendRetries : public NetGame, public ::testing::WithParamInterface<Busy> {};

TEST_P(SendRetries, BusyIsSentAgainUpToFifteenAttempts) {
  startSession(true);
  service->busyAnswers = GetParam().busy;
  // Net_Send passes raw bytes on without looking at the header, so eight zeroes are enough.
  const uint8_t p[8] = {};
  Net_Send(5, p, 8);
  EXPECT_EQ(service->sendCalls, GetParam().attempts);
  EXPECT_EQ(service->sent.size(), GetParam().delivered ? 1u : 0u);
}

// Fourteen busy answers are the most that still succeed, on the fifteenth attempt. With 99 the
// sender gives up after the same fifteen, and nothing is sent.
INSTANTIATE_TEST_SUITE_P(Answers, SendRetries,
                         ::testing::Values(Busy{0, 1, true}, Busy{3, 4, true}, Busy{14, 15, true}, Busy{99, 15, false}));

TEST_F(Guarded, MoreThanTwoHundredWaitingAreTakenTwoHundredAPoll) {
  startSession(true);
  // Queued directly because deliver() polls after each datagram and would never let 250 pile up.
  for (int i = 0; i < 250; ++i) service->inbox.push_back(Datagram{5, 1, packet(T::NOP, {}, 0, 1)});
  Net_Poll();
  EXPECT_EQ(service->inbox.size(), 50u);
  Net_Poll();
  EXPECT_TRUE(service->inbox.empty());
}

TEST_F(Guarded, BroadcastsReachTheSendersOwnDispatcherOnce) {
  startSession(true);
  Net_SendPacket(np::DPID_ALLPLAYERS, T::START, "\1", 1);
  EXPECT_EQ(startReceived.load(), 1);
  // The service sees a single broadcast; the sender's own copy is handled inside the game and adds
  // no second datagram.
  EXPECT_EQ(service->count(T::START), 1);
  EXPECT_EQ(service->sent.back().to, np::DPID_ALLPLAYERS);
}

struct ResultCase {
  uint32_t code;
  // Null means that the code has no name and Net_ResultName must return null as well.
  const char* name;
};
class ResultNames : public ::testing::TestWithParam<ResultCase> {};
TEST_P(ResultNames, NameTheRealValues) {
  const char* n = Net_ResultName(GetParam().code);
  if (!GetParam().name) {
    EXPECT_EQ(n, nullptr);
  } else {
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, GetParam().name);
  }
}
INSTANTIATE_TEST_SUITE_P(Table, ResultNames,
                         ::testing::Values(ResultCase{0, "DP_OK"}, ResultCase{0x8877000A, "DPERR_ACCESSDENIED"},
                                           ResultCase{0x8877010E, "DPERR_BUSY"},
                                           ResultCase{0x887700FA, "DPERR_UNAVAILABLE"},
                                           ResultCase{0x80070057, "DPERR_INVALIDPARAMS"},
                                           ResultCase{0x8877015E, "DPERR_CONNECTING"}, ResultCase{0x12345678, nullptr}));

// Seeded mutations of valid packets, from random senders: nothing may crash or read outside
// the packet (ASan and UBSan watch), and the frame ring moves only for a packet that passed.
TEST_F(Guarded, SeededMutationsOfValidPacketsNeverBreakTheParser) {
  startSession(false);
  Net_BeginRace();
  levelLoadWaiting = 1;
  // The fixed seed makes every run edit the same bytes in the same order, so a failing round can
  // be repeated.
  std::mt19937 rng(20261219);
  const std::vector<std::vector<uint8_t>> seeds = {
      packet(T::SERVER_JOYSTICK, bytes(28, 3), 0, 0xFF, false, {sub(GM_CHAT, {'h', 'i', 0}, 0xFF)}),
      packet(T::SERVER_JOYSTICK_RESEND, bytes(28, 3), 0, 0xFF),
      packet(T::START, {1}, 1, 0, true),
      packet(T::KILL_PLAYER, {1, 0, 0, 0}, 2, 0, true),
      packet(T::PING, bytes(32), 3, 0),
      packet(T::LOGFILE, {'o', 'k', 0}, 4, 0),
      packet(T::SERVER_JOYSTICK, bytes(28), 0, 0xFF, false,
             {sub(GM_LOOP_EXIT, {1, 0, 0, 0}, 0xFF), sub(GM_PAUSE, {}, 0xFF), sub(9, {'x'}, 0xFF)}),
  };
  // The system, the server, this client itself, the other client and an id that is not in the
  // session.
  const uint32_t senders[] = {0, 1, 5, 9, 77};
  int passed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> p = seeds[rng() % seeds.size()];
    const int edits = 1 + rng() % 4;
    for (int e = 0; e < edits; ++e) {
      // Each edit overwrites a byte, flips one bit, cuts the tail off or inserts a byte. One to
      // four edits pile up on the same packet.
      switch (rng() % 4) {
        case 0: p[rng() % p.size()] = static_cast<uint8_t>(rng()); break;
        case 1: p[rng() % p.size()] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 2:
          if (p.size() > 1) p.resize(rng() % p.size());
          break;
        default: p.insert(p.begin() + (p.empty() ? 0 : rng() % p.size()), static_cast<uint8_t>(rng())); break;
      }
      // A cut can leave nothing at all, and the next edit takes a remainder by p.size(), which
      // must not be zero.
      if (p.empty()) p.push_back(0);
    }
    const uint32_t from = senders[rng() % 5];
    const uint8_t writeBefore = netFrameWrite;
    // The verdict is taken before delivery, and only a refusal is held against the ring. A packet
    // that passes may still change nothing, for instance as a repeat.
    const bool ok = Net_CheckPacket(p.data(), static_cast<uint32_t>(p.size()), from, false) == NetDrop::None;
    passed += ok;
    deliver(from, p);
    if (!ok) {
      EXPECT_EQ(netFrameWrite, writeBefore);
    }
    // No lockstep calls run in this loop, so nothing else would free the ring's entries.
    netFrameRead = netFrameWrite;  // keep room in the ring
    // A mutated removal can name slot 0 in place of slot 1; the server's slot is revived so that
    // each later round starts with it alive.
    if (!netPlayers[0].alive) netPlayers[0].alive = 1;
  }
  EXPECT_GT(passed, 0);  // the mutations also reach the handlers
}

}  // namespace
