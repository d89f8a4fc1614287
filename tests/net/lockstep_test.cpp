// The lockstep exchange in virtual time: gathering, taking frames, the divider, the watchdog,
// removals and the game messages that act at the tick consuming their frame.
#include "core/pause.h"
#include "net/setup.h"
#include "net_fixture.h"

namespace {

using T = NetMessageType;

// Joins three records in slot order into the 42-byte body of a three-player frame, 14 bytes each.
// frameBody(1, 2, 3) puts record(1) for slot 0 at byte 0, record(2) for slot 1 at byte 14 and
// record(3) for slot 2 at byte 28.
std::vector<uint8_t> frameBody(uint8_t a, uint8_t b, uint8_t c) {
  std::vector<uint8_t> body = record(a);
  for (uint8_t s : {b, c}) {
    auto r = record(s);
    body.insert(body.end(), r.begin(), r.end());
  }
  return body;
}

class Lockstep : public NetGame {
 protected:
  // The flags are raised after startSession because it clears netEnabled and ends any race still
  // running. The tests that switch sides within one body call TearDown in between.
  void race(bool server) {
    startSession(server);
    netEnabled = 1;
    appActive = 1;
    Net_BeginRace();
    inputBuffering = 1;
  }
  // One network timer call's lockstep part.
  void call(int n = 1) {
    for (int i = 0; i < n; ++i) {
      netTickCount.fetch_add(1);
      Net_Poll();
      Net_ServiceOutbox();
      Net_LockstepCall();
    }
  }
  // kRingSize is added before the modulo so that a write index that has wrapped still gives the
  // right count: write 1 and read kRingSize - 1 make 2 entries.
  uint32_t ringEntries() const { return (inputWriteIndex - inputReadIndex + kRingSize) % kRingSize; }
  // Packs the stored controls back into their 14 wire bytes, so a test can compare them with the
  // record() it sent. The entry counts from the start of the ring, not from the read index; the
  // two agree while nothing has been consumed.
  std::vector<uint8_t> ringRecord(int slot, uint32_t entry) const {
    uint8_t r[kControlRecordBytes];
    INP_PackRecord(ControlRing[slot][entry % kRingSize], r);
    return std::vector<uint8_t>(r, r + kControlRecordBytes);
  }
};

TEST_F(Lockstep, TheServerBroadcastsAFrameOnceEveryPlayerReported) {
  race(true);
  call();  // the first call sends the server's own record, gathered at once
  EXPECT_EQ(service->count(T::SERVER_JOYSTICK), 0);
  deliver(5, packet(T::CLIENT_JOYSTICK, record(10), 0, 1));
  EXPECT_EQ(service->count(T::SERVER_JOYSTICK), 0);
  deliver(9, packet(T::CLIENT_JOYSTICK, record(20), 0, 2));
  // The session ids 1, 5 and 9 hold slots 0, 1 and 2. The last missing report completes the set,
  // and the frame leaves while that packet is being handled, without another call().
  ASSERT_EQ(service->count(T::SERVER_JOYSTICK), 1);
  const Datagram& f = service->sent.back();
  EXPECT_EQ(f.to, np::DPID_ALLPLAYERS);
  EXPECT_EQ(f.owner(), 0xFF);
  EXPECT_EQ(f.id(), 0);
  // After the 8-byte header and the server's own 14-byte record comes slot 1, in bytes 22 to 35.
  EXPECT_EQ(std::vector<uint8_t>(f.data.begin() + 8 + 14, f.data.begin() + 8 + 28), record(10));
  EXPECT_EQ(netFrameWrite, 1);  // its own copy, taken by self-delivery
}

// Player 9 never reports here, so no frame goes out and slot 1's gathered record stays open to be
// replaced by a newer packet.
TEST_F(Lockstep, ARepeatedOrOlderClientPacketIsNotGathered) {
  race(true);
  call();
  deliver(5, packet(T::CLIENT_JOYSTICK, record(10), 7, 1));
  deliver(5, packet(T::CLIENT_JOYSTICK, record(11), 7, 1));
  // Id 6 is behind the 7 already taken, so it counts as a duplicate although its type and its
  // record are new.
  deliver(5, packet(T::CLIENT_JOYSTICK_RESEND, record(12), 6, 1));
  EXPECT_EQ(std::vector<uint8_t>(gatheredControls[1], gatheredControls[1] + 14), record(10));
  EXPECT_EQ(drops(NetDrop::Duplicate), 2u);
  deliver(5, packet(T::CLIENT_JOYSTICK, record(13), 8, 1));
  EXPECT_EQ(std::vector<uint8_t>(gatheredControls[1], gatheredControls[1] + 14), record(13));
}

TEST_F(Lockstep, AClientTakesOnlyTheFrameThatFollowsTheLastOne) {
  race(false);
  deliver(1, packet(T::SERVER_JOYSTICK, frameBody(1, 2, 3), 1, 0xFF));  // a gap: 0 not yet taken
  EXPECT_EQ(netFrameWrite, 0);
  deliver(1, packet(T::SERVER_JOYSTICK, frameBody(1, 2, 3), 0, 0xFF));
  deliver(1, packet(T::SERVER_JOYSTICK, frameBody(4, 5, 6), 0, 0xFF));  // a duplicate
  EXPECT_EQ(netFrameWrite, 1);
  deliver(1, packet(T::SERVER_JOYSTICK, frameBody(7, 8, 9), 1, 0xFF));
  EXPECT_EQ(netFrameWrite, 2);
  // Frame 1, slot 2, first byte: record(9) begins with its seed, which shows the frame was stored
  // under its own id and in slot order.
  EXPECT_EQ(netFrameRing[1][2][0], 9);
}

TEST_F(Lockstep, AResendOfTheLastFrameMakesTheClientResendItsPacketNotTakeTheFrameTwice) {
  race(false);
  call();  // the first call sends this machine's record
  ASSERT_EQ(service->count(T::CLIENT_JOYSTICK), 1);
  // A copy, not a reference, because sent is cleared before the comparison.
  const Datagram mine = service->sent.back();
  deliver(1, packet(T::SERVER_JOYSTICK, frameBody(1, 2, 3), 0, 0xFF));
  service->sent.clear();
  // The client has already taken frame 0, so seeing it again means the server still lacks this
  // machine's controls. The answer is the last packet under its old id, which lets a server that
  // did receive it drop it as a duplicate.
  deliver(1, packet(T::SERVER_JOYSTICK_RESEND, frameBody(1, 2, 3), 0, 0xFF));
  EXPECT_EQ(netFrameWrite, 1);
  ASSERT_EQ(service->sent.size(), 1u);
  const Datagram& again = service->sent.back();
  EXPECT_EQ(again.type(), T::CLIENT_JOYSTICK_RESEND);
  EXPECT_EQ(again.to, np::DPID_SERVERPLAYER);
  EXPECT_EQ(again.data.size(), mine.data.size());  // the packet's own size, not 1024
  EXPECT_EQ(again.id(), mine.id());
  // A resend of a frame it missed is taken.
  deliver(1, packet(T::SERVER_JOYSTICK_RESEND, frameBody(4, 5, 6), 1, 0xFF));
  EXPECT_EQ(netFrameWrite, 2);
}

TEST_F(Lockstep, NoFrameNoTickHoweverManyCalls) {
  race(false);
  call(200);
  EXPECT_EQ(ringEntries(), 0u);
}

// Pushes come three calls apart. Counting from the start of the race, the fifth call pushes frame
// 0 and the eighth pushes frame 1.
TEST_F(Lockstep, AFrameIsPushedOnTheThirdCallAndEachPlayersRecordGoesToItsSlot) {
  race(false);
  call();
  deliver(1, packet(T::SERVER_JOYSTICK, frameBody(1, 2, 3), 0, 0xFF));
  deliver(1, packet(T::SERVER_JOYSTICK, frameBody(4, 5, 6), 1, 0xFF));
  call(3);
  EXPECT_EQ(ringEntries(), 0u);  // the first call leaves the count at 1: the fifth pushes
  call();
  ASSERT_EQ(ringEntries(), 1u);
  EXPECT_EQ(ringRecord(0, 0), record(1));
  EXPECT_EQ(ringRecord(2, 0), record(3));
  call(2);
  EXPECT_EQ(ringEntries(), 1u);
  call();
  ASSERT_EQ(ringEntries(), 2u);
  EXPECT_EQ(ringRecord(1, 1), record(5));
}

// A divider of 2 makes each frame last for divider + 1 = 3 ticks, so two frames fill six ring
// entries.
TEST_F(Lockstep, DividerTwoFeedsThreeTicksFromOneFrameAndSendsOnce) {
  race(false);
  speedDivider = 2;
  call();
  for (uint8_t id = 0; id < 2; ++id) deliver(1, packet(T::SERVER_JOYSTICK, frameBody(10 * id, 1, 2), id, 0xFF));
  service->sent.clear();
  // With the call already made this comes to 20 calls, and the pushes fall on calls 5, 8, 11, 14,
  // 17 and 20.
  call(3 * 6 + 1);
  ASSERT_EQ(ringEntries(), 6u);
  for (uint32_t e = 0; e < 3; ++e) EXPECT_EQ(ringRecord(0, e), record(0)) << e;
  for (uint32_t e = 3; e < 6; ++e) EXPECT_EQ(ringRecord(0, e), record(10)) << e;
  // One record goes out per frame, not per tick: six ticks from two frames send two.
  EXPECT_EQ(service->count(T::CLIENT_JOYSTICK), 2);
}

TEST_F(Lockstep, AFrameThatWouldOverwriteAnUnpushedOneIsDropped) {
  race(false);
  // Nothing is pushed in this test, so the read index stays at 0 while the ids run past 255 and
  // wrap.
  for (int id = 0; id < 300; ++id)
    deliver(1, packet(T::SERVER_JOYSTICK, frameBody(1, 2, 3), static_cast<uint8_t>(id), 0xFF));
  // Ids 0 to 254 are taken. Taking id 255 would bring the write index round to 0, equal to the
  // read index, and a full ring would look empty. The later ids 0 to 43 do not follow 254 and are
  // refused too.
  EXPECT_EQ(netFrameWrite, 255);
  EXPECT_EQ(netFrameRead, 0);
}

TEST_F(Lockstep, TheServerWakesASilentPlayerFiveTimesThenRemovesIt) {
  race(true);
  call();
  deliver(5, packet(T::CLIENT_JOYSTICK, record(10), 0, 1));
  deliver(9, packet(T::CLIENT_JOYSTICK, record(20), 0, 2));
  call(5);  // the frame is pushed and the next controls sent
  // Player 9 reports for frame 1 but player 5 does not, so slot 1 alone holds the frame back.
  deliver(9, packet(T::CLIENT_JOYSTICK, record(21), 1, 2));
  LogCapture log;
  service->sent.clear();
  int wakeUps = 0;
  // The limit of 400 calls only keeps the loop finite; it normally ends when the silent player is
  // removed.
  for (int i = 0; i < 400 && netPlayers[1].alive; ++i) {
    const size_t before = service->sent.size();
    call();
    for (size_t k = before; k < service->sent.size(); ++k)
      wakeUps += service->sent[k].to == 5 && service->sent[k].type() == T::SERVER_JOYSTICK_RESEND;
  }
  EXPECT_EQ(wakeUps, 5);
  EXPECT_EQ(netPlayers[1].alive, 0);
  EXPECT_TRUE(log.contains("Player 1 removed from the game"));
  // The race goes on without it: a frame was broadcast at once, and the next needs only 9.
  const int frames = service->count(T::SERVER_JOYSTICK);
  // Removing slot 1 leaves no report outstanding, so the frame that was held back goes out without
  // a new packet from player 9.
  EXPECT_GE(frames, 1);
  call(4);
  deliver(9, packet(T::CLIENT_JOYSTICK, record(22), 2, 2));
  EXPECT_EQ(service->count(T::SERVER_JOYSTICK), frames + 1);
}

TEST_F(Lockstep, AClientWhoseServerIsSilentClosesAfterTwentyWakeUps) {
  race(false);
  call();
  int closes = 0;
  // 21 * 25 = 525 calls is an upper limit; the loop stops at the first close message.
  for (int i = 0; i < 21 * 25 && closes == 0; ++i) {
    call();
    plat::window::Message m;
    while (plat::window::peekMessage(m)) closes += m.message == plat::window::msg::Close;
  }
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(netPlayers[0].retries, 20);
  // Each wake-up sent this machine's last record again.
  EXPECT_EQ(service->count(T::CLIENT_JOYSTICK_RESEND), 20);
}

TEST_F(Lockstep, BeginRaceStartsTheServerPathAndTheFrameCountsAgain) {
  race(false);
  deliver(1, packet(T::SERVER_JOYSTICK, frameBody(1, 2, 3), 0, 0xFF));
  deliver(1, packet(T::SERVER_JOYSTICK, frameBody(1, 2, 3), 1, 0xFF));
  // A leftover count is planted so that the check below proves Net_BeginRace clears it.
  netPlayers[0].retries = 7;
  Net_EndRace();
  Net_BeginRace();
  EXPECT_EQ(netFrameWrite, 0);
  EXPECT_EQ(netPlayers[0].retries, 0);
  // Id 0 is accepted only if the last taken id was forgotten as well; after frame 1 it would
  // otherwise be out of order.
  deliver(1, packet(T::SERVER_JOYSTICK, frameBody(1, 2, 3), 0, 0xFF));
  EXPECT_EQ(netFrameWrite, 1);
}

// Two machines fed the same frames push the same records in the same order.
TEST_F(Lockstep, TheServerAndAClientPushTheSameRecordsInTheSameOrder) {
  // The server makes 1 + 5 * 3 + 1 = 17 calls and the client the same number. With pushes on calls
  // 5, 8, 11, 14 and 17, the last single call is the one that pushes the fifth frame.
  race(true);
  call();
  for (uint8_t id = 0; id < 5; ++id) {
    deliver(5, packet(T::CLIENT_JOYSTICK, record(static_cast<uint8_t>(10 + id)), id, 1));
    deliver(9, packet(T::CLIENT_JOYSTICK, record(static_cast<uint8_t>(20 + id)), id, 2));
    call(3);
  }
  call();
  // The frames are copied out because the second startSession installs a new fake service with its
  // own sent list.
  std::vector<Datagram> frames;
  for (const Datagram& d : service->sent)
    if (d.type() == T::SERVER_JOYSTICK) frames.push_back(d);
  std::vector<std::vector<uint8_t>> server, client;
  for (uint32_t e = 0; e < ringEntries(); ++e)
    for (int s = 0; s < 3; ++s) server.push_back(ringRecord(s, e));
  TearDown();
  race(false);
  call();
  for (const Datagram& f : frames) {
    deliver(1, f.data);
    call(3);
  }
  call();
  for (uint32_t e = 0; e < ringEntries(); ++e)
    for (int s = 0; s < 3; ++s) client.push_back(ringRecord(s, e));
  EXPECT_EQ(frames.size(), 5u);
  EXPECT_EQ(server.size(), 15u);
  EXPECT_EQ(server, client);
}

class FrameMessages : public Lockstep {
 protected:
  int ticks = 0;
  // The tick hook is a plain function without a context argument, so it reaches the running test
  // through this pointer.
  static inline FrameMessages* self = nullptr;
  static void tick() {
    ++self->ticks;
    Pause_Poll();
  }
  // paused and loopDone are globals that outlive a test, so they are cleared here rather than
  // trusted to be zero.
  void SetUp() override {
    self = this;
    race(false);
    Pause_Init(dik::P, nullptr, nullptr);
    paused = 0;
    Loop_SetTickHook(tick);
    loopDone = 0;
  }
  // The hook is taken out first, because tick() would otherwise use self after the test object is
  // gone.
  void TearDown() override {
    Loop_SetTickHook(nullptr);
    Pause_Release();
    Lockstep::TearDown();
  }
  // Delivers n frames and lets each reach the ring before the next arrives; the message rides on
  // the frame whose id equals with. The two calls in front make the first call(3) end on call 5,
  // where the first push falls.
  void frames(int n, int with, std::vector<uint8_t> message) {
    call(2);
    for (int id = 0; id < n; ++id) {
      std::vector<std::vector<uint8_t>> subs;
      if (id == with) subs.push_back(message);
      deliver(1, packet(T::SERVER_JOYSTICK, frameBody(1, 2, 3), static_cast<uint8_t>(id), 0xFF, false, subs));
      call(3);
    }
  }
};

TEST_F(FrameMessages, ALoopExitStopsThePumpAtTheTickThatConsumesItsFrame) {
  frames(6, 3, sub(GM_LOOP_EXIT, {1, 0, 0, 0}, 0xFF));
  ASSERT_EQ(ringEntries(), 6u);
  EXPECT_EQ(Upd_PumpTicks(), 1);
  // Ticks run for frames 0, 1, 2 and 3, the last of which carries the exit. That leaves frames 4
  // and 5 of the six in the ring.
  EXPECT_EQ(ticks, 4);  // frames 0..3; no later tick runs
  EXPECT_EQ(loopDone.load(), 1u);
  EXPECT_EQ(ringEntries(), 2u);
}

TEST_F(FrameMessages, APauseTogglesAtTheTickThatConsumesItsFrame) {
  frames(4, 2, sub(GM_PAUSE, {}, 0xFF));
  EXPECT_EQ(paused.load(), 0);  // taking the frame pauses nothing yet
  Upd_PumpTicks();
  EXPECT_EQ(paused.load() & 1, 1);
}

TEST_F(FrameMessages, APressedPauseKeyAsksTheHostInsteadOfPausing) {
  KeyState[dik::P] = 1;
  Pause_Poll();
  EXPECT_EQ(paused.load(), 0);
  // Unequal indices mean a message is waiting, and the entry at the read index is the oldest. Its
  // first byte is the message type.
  ASSERT_NE(clientMessages.writeIndex.load(), clientMessages.readIndex.load());
  EXPECT_EQ(clientMessages.entries[clientMessages.readIndex][0], GM_PAUSE_REQUEST);
}

TEST_F(FrameMessages, TheServerAnswersRequestsAndRelaysWithTheSendersSlot) {
  // SetUp has already started a race as client, so that one is ended before the same test runs as
  // server.
  TearDown();
  race(true);
  call();
  deliver(5, packet(T::CLIENT_JOYSTICK, record(10), 0, 1, false,
                    {sub(GM_LOOP_EXIT_REQUEST, {1, 0, 0, 0}, 1), sub(GM_CHAT, {'h', 'i', 0}, 2)}));
  deliver(9, packet(T::CLIENT_JOYSTICK, record(20), 0, 2));
  // The frame carried the relayed messages; taking it posted the answer for the next frame.
  const Datagram f = service->sent.back();
  ASSERT_EQ(f.type(), T::SERVER_JOYSTICK);
  // The sub-message count sits in bits 4 to 6 of header byte 5, above the top four bits of the
  // size.
  ASSERT_EQ((f.data[5] >> 4) & 7, 2);
  EXPECT_EQ(f.data[8 + 42 + 2], 1);      // the loop-exit request, owner slot 1
  // The sub-messages start after the 8-byte header and three records, at byte 50. The first is 3 +
  // 4 = 7 bytes long, so the chat begins at byte 57, and its owner is the third byte of its
  // header.
  EXPECT_EQ(f.data[8 + 42 + 7 + 2], 1);  // the chat: slot 1 though it claimed 2
  ASSERT_NE(serverMessages.writeIndex.load(), serverMessages.readIndex.load());
  EXPECT_EQ(serverMessages.entries[serverMessages.readIndex][0], GM_LOOP_EXIT);
  Loop_SetTickHook(tick);
}

}  // namespace
