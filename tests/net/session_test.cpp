// Players, sessions, game-message rings and the set-up screens over the fake service.
#include "console/debug.h"
#include "net/setup.h"
#include "net_fixture.h"

namespace {

using T = NetMessageType;

class Players : public NetGame {};

// Ids go in as 9, 1, 5, 3 and the slots must come out by ascending id, so 1, 3, 5, 9 take slots 0
// to 3. The own player is id 5 here, which is why the own slot is expected to be 2.
TEST_F(Players, TheTableIsSortedByIdSoEveryMachineAgreesOnTheSlots) {
  startSession(false);
  service->players = {{9, "Bob"}, {1, "Host"}, {5, "Ann"}, {3, "Cy"}};
  ASSERT_EQ(Net_EnumPlayers(), 1);
  const uint32_t ids[] = {1, 3, 5, 9};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(netPlayers[i].dpid, ids[i]);
    EXPECT_EQ(netPlayers[i].slot, i);
    EXPECT_EQ(netPlayers[i].isServerPlayer, i == 0);
  }
  EXPECT_EQ(ownSlot.load(), 2);
}

TEST_F(Players, OnlySixteenAreRecordedAndWithoutAServerNoneAre) {
  startSession(true);
  // Ids 2 to 29 make 28 players, and the host with id 1 brings them to 29, well past what the
  // table holds.
  for (uint32_t id = 2; id < 30; ++id) service->players[id] = "p";
  ASSERT_EQ(Net_EnumPlayers(), 1);
  EXPECT_EQ(netPlayerCount, kNetMaxPlayers);
  // Taking away id 1 removes the server's player. The enumeration must then fail and leave an
  // empty table, not the sixteen entries of the call before.
  service->players.erase(1);
  EXPECT_EQ(Net_EnumPlayers(), 0);
  EXPECT_EQ(netPlayerCount, 0);
  EXPECT_EQ(ownSlot.load(), kNoSlot);  // reset, never left pointing past the table
}

// With one session found, 0 is the sole valid index. The loop tries one below the range, one far
// above it, and 1, the first index past the count.
TEST_F(Players, AJoinOutsideTheSessionListFails) {
  startSession(false);
  sessionCount = 1;
  LogCapture log;
  for (int index : {-1, 16, 1}) {
    // Cleared for each index, or the line logged for the first one would satisfy the check for the
    // others.
    log.clear();
    EXPECT_EQ(Net_JoinSession(index), 0) << index;
    EXPECT_TRUE(log.contains("No SP")) << index;
  }
}

TEST_F(Players, AClientNeverAsksToBeTheServerPlayer) {
  startSession(false);
  // Records the flags that the join passes to createPlayer, then lets the fake do its normal work
  // so that the join can finish.
  struct Watch : FakeService {
    uint32_t flagsSeen = 0;
    np::Result createPlayer(uint32_t& id, const char* n, uint32_t flags) override {
      flagsSeen = flags;
      return FakeService::createPlayer(id, n, flags);
    }
  };
  auto w = std::make_unique<Watch>();
  // The raw pointer is taken before ownership moves into directPlay. It stays usable as long as
  // directPlay keeps this service.
  Watch* watch = w.get();
  watch->players = {{1, "Host"}};
  watch->createdId = 5;
  np::SessionDesc s;
  s.name = "race";
  watch->found = {s};
  {
    // The service and the player count are swapped under one hold of netLock, so that no other
    // holder of the lock sees the new service with the old count.
    std::lock_guard<std::recursive_mutex> lock(netLock);
    directPlay = std::move(w);
    netPlayerCount = 0;  // the list has not come yet
  }
  sessionCount = 1;
  ASSERT_EQ(Net_JoinSession(0), 1);
  EXPECT_EQ(watch->flagsSeen & np::DPPLAYER_SERVERPLAYER, 0u);
  // The players are now 1 and 5, so in id order the own player, id 5, lands in slot 1.
  EXPECT_EQ(ownSlot.load(), 1);
}

// One row of the baud test: the index to set, the rate expected afterwards and whether the index
// is to be logged as invalid.
struct Baud {
  uint32_t index, rate;
  bool logsInvalid;
};
class BaudRates : public ::testing::TestWithParam<Baud> {};
TEST_P(BaudRates, ComeFromTheTableAndABadIndexKeepsTheLastRate) {
  // Seeds a rate that the valid rows do not expect. The row for index 15 wants 4800 back, which
  // shows that a refused index leaves the setting alone.
  NetSettings.baudRate = 4800;
  LogCapture log;
  Net_SetBaudRate(GetParam().index);
  EXPECT_EQ(NetSettings.baudRate, GetParam().rate);
  EXPECT_EQ(log.contains("Invalid baud index"), GetParam().logsInvalid);
}
// Index 14 is the highest accepted here and 15 the first refused, so the rows cover both ends of
// the range and the step past it.
INSTANTIATE_TEST_SUITE_P(Indices, BaudRates,
                         ::testing::Values(Baud{0, 110, false}, Baud{11, 57600, false}, Baud{14, 256000, false},
                                           Baud{15, 4800, true}));

TEST(Providers, WithoutAModemTheModemIsNotListedAndTcpIpIs) {
  LogCapture log;
  Net_Init();
  EXPECT_TRUE(log.contains("No modem connected"));
  ASSERT_EQ(serviceProviderCount, 3);
  EXPECT_STREQ(serviceProviders[0].name, "TCP/IP");
  Net_ShutdownDirectPlay();
}

// Tries each listed provider in turn and expects the ready flag to be set for TCP/IP and clear for
// the others.
TEST(Providers, OnlyTcpIpConnects) {
  Net_Init();
  for (int i = 0; i < serviceProviderCount; ++i) {
    ConnectToServiceProvider(i);
    EXPECT_EQ(directPlayReady.load(), std::strcmp(serviceProviders[i].name, "TCP/IP") == 0) << serviceProviders[i].name;
    // Closes the session before the next provider is tried, so that a connection made in one pass
    // is not still open in the next.
    Net_CloseSession();
  }
  Net_ShutdownDirectPlay();
}

class Rings : public NetGame {};

// A posted message is a record of three leading bytes plus its payload, so "hi" with its zero
// takes 6 bytes. Seven of them after the 8-byte packet header give 50 bytes.
TEST_F(Rings, EightMessagesLeaveInTwoPacketsSevenThenOne) {
  startSession(false);
  for (int i = 0; i < 8; ++i) Net_PostClientMessage(GM_CHAT, "hi", 3);
  // A NOP carries nothing of its own, so whatever follows the packet header comes from the ring of
  // posted messages.
  Net_ClientSend(T::NOP, nullptr, 0);
  Net_ClientSend(T::NOP, nullptr, 0);
  ASSERT_EQ(service->sent.size(), 2u);
  // The message count sits in bits 4 to 6 of byte 5. Three bits hold at most 7, which is why the
  // eighth message has to wait for the next packet.
  EXPECT_EQ((service->sent[0].data[5] >> 4) & 7, 7);
  EXPECT_EQ(service->sent[0].data.size(), 8u + 7 * 6);
  EXPECT_EQ((service->sent[1].data[5] >> 4) & 7, 1);
}

// Of the 200 bytes posted 125 remain, and with the record's three leading bytes that makes 128, or
// 136 with the packet header.
TEST_F(Rings, AnOversizePayloadArrivesCutTo125Bytes) {
  startSession(false);
  std::vector<uint8_t> big(200, 'x');
  Net_PostClientMessage(9, big.data(), 200);
  Net_ClientSend(T::NOP, nullptr, 0);
  EXPECT_EQ(service->sent.back().data.size(), 8u + 128);
  // Byte 9 is the second byte of the first record, its length. It counts the three leading bytes
  // as well as the payload, hence 128 and not 125.
  EXPECT_EQ(service->sent.back().data[9], 128);
}

// The distance between the indices is taken as one byte, so 256 waiting messages would look like
// 0, an empty ring. The ring therefore takes 255 and must refuse the next.
TEST_F(Rings, AFullRingRefusesThePost) {
  startSession(false);
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(Net_PostClientMessage(GM_CHAT, "a", 2)) << i;
  EXPECT_FALSE(Net_PostClientMessage(GM_CHAT, "a", 2));
  // The cast brings the difference back into 0 to 255 even when the write index has wrapped round
  // below the read index.
  EXPECT_EQ(static_cast<uint8_t>(clientMessages.writeIndex - clientMessages.readIndex), 255);
}

TEST_F(Rings, AnUnknownMessageIsLoggedAndTheNextOnesStillAct) {
  startSession(false);
  LogCapture log;
  // Records are laid out as type, total length, sending player, payload. Type 9 is the unknown
  // one, and its length of 6 is what lets a reader step over it to the next record.
  const uint8_t bad[] = {9, 6, 2, 'b', 'a', 'd'};
  const uint8_t chat[] = {GM_CHAT, 6, 2, 'o', 'k', 0};
  // Length 7 is three leading bytes plus a four-byte payload holding 2, low byte first. Its effect
  // is checked below on netPlayers[2].
  const uint8_t gone[] = {GM_PLAYER_REMOVED, 7, 0xFF, 2, 0, 0, 0};
  uint8_t both[sizeof bad + sizeof chat + sizeof gone];
  std::memcpy(both, bad, sizeof bad);
  std::memcpy(both + sizeof bad, chat, sizeof chat);
  std::memcpy(both + sizeof bad + sizeof chat, gone, sizeof gone);
  // The second argument is the number of records, not of bytes: three records lie back to back in
  // 19 bytes.
  Net_HandleGameMessages(both, 3);
  EXPECT_TRUE(log.contains("Error From Player 02 bad"));
  EXPECT_TRUE(log.contains("Message From Player 02 ok"));
  EXPECT_EQ(netPlayers[2].alive, 0);
}

// Without a network game the value goes straight into loopDone. With one, loopDone stays 0 and a
// request is queued in the client ring instead, so the loop does not end on this machine alone.
TEST_F(Rings, LoopExitWithoutANetworkGameActsAtOnce) {
  startSession(false);
  netEnabled = 0;
  loopDone = 0;
  Net_SetLoopExitAll(3);
  EXPECT_EQ(loopDone.load(), 3u);
  netEnabled = 1;
  loopDone = 0;
  Net_SetLoopExitAll(1);
  EXPECT_EQ(loopDone.load(), 0u);
  EXPECT_EQ(clientMessages.entries[clientMessages.readIndex][0], GM_LOOP_EXIT_REQUEST);
  loopDone = 0;
}

// The same hot key takes two routes. Before Net_BeginRace it posts a close message to the window,
// and after it a GM_CLOSE record goes into the client ring.
TEST_F(Rings, QuitPostsTheWindowCloseOutsideALockstepRaceAndTheCloseMessageInOne) {
  startSession(false);
  HotKey_Quit();
  plat::window::Message m;
  // The whole queue is drained and the answers are ORed together, because other window messages
  // may be waiting around the close.
  bool closed = false;
  while (plat::window::peekMessage(m)) closed |= m.message == plat::window::msg::Close;
  EXPECT_TRUE(closed);
  Net_BeginRace();
  HotKey_Quit();
  EXPECT_EQ(clientMessages.entries[clientMessages.readIndex][0], GM_CLOSE);
}

struct PingCase {
  uint32_t worst;
  uint8_t divider;
};
// The rows sit on both sides of the two steps: 49 gives 0 and 50 gives 1, 99 gives 1 and 100 gives
// 2. The row for 5000 shows that the divider stays at 2 beyond that.
class Dividers : public ::testing::TestWithParam<PingCase> {};
TEST_P(Dividers, FollowTheWorstAveragePing) { EXPECT_EQ(Net_DividerForPing(GetParam().worst), GetParam().divider); }
INSTANTIATE_TEST_SUITE_P(Pings, Dividers,
                         ::testing::Values(PingCase{0, 0}, PingCase{49, 0}, PingCase{50, 1}, PingCase{99, 1},
                                           PingCase{100, 2}, PingCase{5000, 2}));

class Lobby : public NetGame {
 protected:
  // Sets up a lobby one ping short of ready: all players have the ten pings it waits for except
  // slot 2, which has nine. The input ring is emptied so that no earlier key press is taken for an
  // answer.
  void host() {
    startSession(true);
    for (int i = 0; i < netPlayerCount; ++i) netPlayers[i].pingCount = 10;
    netPlayers[2].pingCount = 9;
    INP_ResetRing();
  }
};

TEST_F(Lobby, AnEarlySpaceDoesNothingAndEvaluatingShowsMeanwhile) {
  host();
  KeyState[dik::Space] = 1;
  lastKeyCode = dik::Space;
  loopDone = 0;
  Net_ServerLobbyFrame();
  EXPECT_EQ(loopDone.load(), 0u);
  EXPECT_EQ(sessionOpen.load(), 1);
  EXPECT_EQ(service->count(T::START), 0);
  // The status line stands six rows below the number of players, so with three players it is row
  // 9.
  EXPECT_STREQ(Net_ScreenLine(3 + 6), "Evaluating Network Performance");
  // The tenth ping of the last player is all that changes between the two frames, and it turns the
  // message into the start prompt.
  netPlayers[2].pingCount = 10;
  Net_ServerLobbyFrame();
  EXPECT_STREQ(Net_ScreenLine(3 + 6), "Press space to start or any other key to quit");
}

TEST_F(Lobby, AnyOtherKeyClosesTheSession) {
  host();
  // Stands for any key other than space. In contrast to the early space, it acts although slot 2
  // is still a ping short.
  lastKeyCode = 0x1E;
  loopDone = 0;
  Net_ServerLobbyFrame();
  EXPECT_EQ(loopDone.load(), 1u);
  EXPECT_EQ(sessionOpen.load(), 0);
}

TEST_F(Lobby, TheHostsOwnPingComesBackFromItself) {
  host();
  // Sets the frame counter to a value at which the next lobby frame sends a ping, so one frame is
  // enough for the test.
  pingFrameCounter = 60;
  netPlayers[0].pingCount = 0;
  Net_ServerLobbyFrame();
  EXPECT_EQ(service->count(T::PING), 1);
  // The count goes from 0 to 1 within the same frame, so the host's ping has been sent and
  // answered by the time the frame returns. That is also why the measured time may be at most 1.
  EXPECT_EQ(netPlayers[0].pingCount, 1u);
  EXPECT_LE(netPlayers[0].lastPing, 1u);
}

TEST_F(Lobby, TheScreensShowTheirLines) {
  host();
  Net_DrawServerLobby();
  EXPECT_STREQ(Net_ScreenLine(0), "Session Menu");
  EXPECT_NE(std::strstr(Net_ScreenLine(2), "Host"), nullptr);
  EXPECT_NE(std::strstr(Net_ScreenLine(2), "DPID 00000001"), nullptr);
  EXPECT_NE(std::strstr(Net_ScreenLine(2), "You"), nullptr);
  EXPECT_STREQ(Net_ScreenLine(59), "Game Speed Divider 0");
  Net_DrawGameMenu("No Sessions");
  EXPECT_STREQ(Net_ScreenLine(2), " 1. Create new game");
  EXPECT_STREQ(Net_ScreenLine(6), "No Sessions");
}

}  // namespace

namespace {

// The whole set-up flow as host in virtual time: the provider and game menus answered by
// their text; the start key is pressed once the lobby offers it, which needs ten pings from
// every player (the table rebuilt at the start clears the counts again);
// a scripted second player answers the pings and the start.
FakeService* flowService = nullptr;
// The key that the script is holding down, or 0 when none is.
uint8_t flowKey = 0;
int flowTicks = 0;

// Runs as the loop's tick hook and plays the user: it reads the screen, presses the matching key
// on one tick and releases it on the next. The provider and game menus share a title, so row 2
// tells them apart.
void answerByText() {
  ++flowTicks;
  if (flowKey) {
    plat::input::keyEvent(flowKey, false);
    flowKey = 0;
    return;
  }
  auto has = [](int row, const char* t) { return std::strstr(Net_ScreenLine(row), t) != nullptr; };
  if (has(0, "Network Menu") && has(2, "1. TCP/IP")) flowKey = 0x02;
  else if (has(0, "Network Menu") && has(2, "Create new game")) flowKey = 0x02;
  else if (has(0, "Session Menu") && has(2 + 6, "Press space")) flowKey = dik::Space;  // two players
  if (flowKey) plat::input::keyEvent(flowKey, true);
}

class SetupFlow : public NetGame {};

TEST_F(SetupFlow, TheHostCreatesWaitsForTenPingsFromEveryoneAndStarts) {
  startSession(true);
  // Clears what startSession set up, because the flow under test has to open its own service and
  // session.
  Net_ResetSessionState();
  plat::timer::setVirtual(true);
  // The flow makes its service through this factory, so the scripted second player must be
  // installed here. flowService keeps a plain pointer to it for the replies and the later checks.
  np::setFactory([] {
    auto f = std::make_unique<FakeService>();
    flowService = f.get();
    f->players = {{5, "Ann"}};
    f->onSend = [](const Datagram& d) {
      FakeService* s = flowService;
      // Player 5 reacts to datagrams addressed to it or to 0 and ignores the rest.
      if (d.to != 0 && d.to != 5) return;
      if (d.type() == NetMessageType::PING) {
        // Drops the 8-byte packet header and sends the ping's body back unchanged.
        std::vector<uint8_t> body(d.data.begin() + 8, d.data.end());
        s->inbox.push_back(Datagram{5, 1, packet(NetMessageType::PING_RETURN, body, 0, 1)});
      } else if (d.data.size() >= 8 && (d.data[5] & 0x80) && d.owner() != 0xFF) {
        // Reached for datagrams that are not pings, have the top bit of byte 5 set and name an
        // owner other than 0xFF. The reply carries the id of the datagram it confirms.
        s->inbox.push_back(Datagram{5, 1, packet(NetMessageType::ACKNOWLEDGE, {}, d.id(), 1)});
      }
    };
    return f;
  });
  const plat::window::Handle savedWindow = mainWindow;
  mainWindow = 0x1234;  // the devices want a window handle
  INP_Init(0, mainWindow);
  appActive = 1;
  Int_Init(Upd_TimerTick, 30);
  Loop_SetTickHook(answerByText);
  LogCapture log;
  // Returns once the set-up is over, so the factory, the devices, the timer and the tick hook all
  // have to be in place before this call.
  EXPECT_EQ(Net_StartNetworkGame(np::Guid{}), 0);
  Loop_SetTickHook(nullptr);
  np::setFactory(nullptr);
  // The timer was started at 30 above, so the rate of 90 must have been set during the flow.
  EXPECT_EQ(timerRate, 90u);
  EXPECT_TRUE(log.contains("Create new game"));
  EXPECT_TRUE(log.contains("Speed set to 0"));
  EXPECT_TRUE(log.contains("Started"));
  EXPECT_EQ(joiningClosed.load(), 1);
  EXPECT_FALSE(flowService->joinable);
  EXPECT_EQ(netPlayerCount, 2);
  // A second fast interrupt keeps the network rate.
  Net_FastInterrupt();
  EXPECT_EQ(timerRate, 90u);
  Int_Remove();
  INP_Release();
  mainWindow = savedWindow;
  netEnabled = 0;
}

}  // namespace

// The service's limits, plain then guaranteed, each in the seven lines of the log.
TEST_F(NetGame, LogCapsWritesBothAnswersAndSkipsARefusal) {
  startSession(true);
  // The two sets differ in every value, so a line taken from the wrong set cannot match.
  service->caps[0] = np::Caps{1024, 16, 0, 0, 16, 13, 5000};
  service->caps[1] = np::Caps{512, 8, 96, 40, 1, 20, 9000};
  LogCapture log;
  Net_LogCaps();
  const std::vector<std::string> want = {
      "Non Guarenteed messages", "Max message size = 1024", "Max players = 16", "Bandwidth = 0",
      "Est. Latency = 0", "Max Local players = 16", "Header length = 13", "Timeout = 5000",
      "Guarenteed messages", "Max message size = 512", "Max players = 8", "Bandwidth = 96",
      "Est. Latency = 40", "Max Local players = 1", "Header length = 20", "Timeout = 9000"};
  // Each search starts just after the previous hit, which checks the order as well as the text and
  // keeps the second "Max message size" line from matching the first.
  int from = 0;
  for (const std::string& line : want) {
    const int at = log.find(line, from);
    ASSERT_GE(at, 0) << line;
    from = at + 1;
  }
  service->capsAnswer = np::DPERR_GENERIC;
  // Without this the lines of the successful call would still be in the log and the check for
  // their absence would fail.
  log.clear();
  Net_LogCaps();
  EXPECT_FALSE(log.contains("Max message size"));
  EXPECT_TRUE(log.contains("! NET: no service limits"));
}
