// Players, sessions, game-message rings and the set-up screens over the fake service.
#include "console/debug.h"
#include "net/setup.h"
#include "net_fixture.h"

namespace {

using T = NetMessageType;

class Players : public NetGame {};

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
  for (uint32_t id = 2; id < 30; ++id) service->players[id] = "p";
  ASSERT_EQ(Net_EnumPlayers(), 1);
  EXPECT_EQ(netPlayerCount, kNetMaxPlayers);
  service->players.erase(1);
  EXPECT_EQ(Net_EnumPlayers(), 0);
  EXPECT_EQ(netPlayerCount, 0);
  EXPECT_EQ(ownSlot.load(), kNoSlot);  // reset, never left pointing past the table
}

TEST_F(Players, AJoinOutsideTheSessionListFails) {
  startSession(false);
  sessionCount = 1;
  LogCapture log;
  for (int index : {-1, 16, 1}) {
    log.clear();
    EXPECT_EQ(Net_JoinSession(index), 0) << index;
    EXPECT_TRUE(log.contains("No SP")) << index;
  }
}

TEST_F(Players, AClientNeverAsksToBeTheServerPlayer) {
  startSession(false);
  struct Watch : FakeService {
    uint32_t flagsSeen = 0;
    np::Result createPlayer(uint32_t& id, const char* n, uint32_t flags) override {
      flagsSeen = flags;
      return FakeService::createPlayer(id, n, flags);
    }
  };
  auto w = std::make_unique<Watch>();
  Watch* watch = w.get();
  watch->players = {{1, "Host"}};
  watch->createdId = 5;
  np::SessionDesc s;
  s.name = "race";
  watch->found = {s};
  {
    std::lock_guard<std::recursive_mutex> lock(netLock);
    directPlay = std::move(w);
    netPlayerCount = 0;  // the list has not come yet
  }
  sessionCount = 1;
  ASSERT_EQ(Net_JoinSession(0), 1);
  EXPECT_EQ(watch->flagsSeen & np::DPPLAYER_SERVERPLAYER, 0u);
  EXPECT_EQ(ownSlot.load(), 1);
}

struct Baud {
  uint32_t index, rate;
  bool logsInvalid;
};
class BaudRates : public ::testing::TestWithParam<Baud> {};
TEST_P(BaudRates, ComeFromTheTableAndABadIndexKeepsTheLastRate) {
  NetSettings.baudRate = 4800;
  LogCapture log;
  Net_SetBaudRate(GetParam().index);
  EXPECT_EQ(NetSettings.baudRate, GetParam().rate);
  EXPECT_EQ(log.contains("Invalid baud index"), GetParam().logsInvalid);
}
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

TEST(Providers, OnlyTcpIpConnects) {
  Net_Init();
  for (int i = 0; i < serviceProviderCount; ++i) {
    ConnectToServiceProvider(i);
    EXPECT_EQ(directPlayReady.load(), std::strcmp(serviceProviders[i].name, "TCP/IP") == 0) << serviceProviders[i].name;
    Net_CloseSession();
  }
  Net_ShutdownDirectPlay();
}

class Rings : public NetGame {};

TEST_F(Rings, EightMessagesLeaveInTwoPacketsSevenThenOne) {
  startSession(false);
  for (int i = 0; i < 8; ++i) Net_PostClientMessage(GM_CHAT, "hi", 3);
  Net_ClientSend(T::NOP, nullptr, 0);
  Net_ClientSend(T::NOP, nullptr, 0);
  ASSERT_EQ(service->sent.size(), 2u);
  EXPECT_EQ((service->sent[0].data[5] >> 4) & 7, 7);
  EXPECT_EQ(service->sent[0].data.size(), 8u + 7 * 6);
  EXPECT_EQ((service->sent[1].data[5] >> 4) & 7, 1);
}

TEST_F(Rings, AnOversizePayloadArrivesCutTo125Bytes) {
  startSession(false);
  std::vector<uint8_t> big(200, 'x');
  Net_PostClientMessage(9, big.data(), 200);
  Net_ClientSend(T::NOP, nullptr, 0);
  EXPECT_EQ(service->sent.back().data.size(), 8u + 128);
  EXPECT_EQ(service->sent.back().data[9], 128);
}

TEST_F(Rings, AFullRingRefusesThePost) {
  startSession(false);
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(Net_PostClientMessage(GM_CHAT, "a", 2)) << i;
  EXPECT_FALSE(Net_PostClientMessage(GM_CHAT, "a", 2));
  EXPECT_EQ(static_cast<uint8_t>(clientMessages.writeIndex - clientMessages.readIndex), 255);
}

TEST_F(Rings, AnUnknownMessageIsLoggedAndTheNextOnesStillAct) {
  startSession(false);
  LogCapture log;
  const uint8_t bad[] = {9, 6, 2, 'b', 'a', 'd'};
  const uint8_t chat[] = {GM_CHAT, 6, 2, 'o', 'k', 0};
  const uint8_t gone[] = {GM_PLAYER_REMOVED, 7, 0xFF, 2, 0, 0, 0};
  uint8_t both[sizeof bad + sizeof chat + sizeof gone];
  std::memcpy(both, bad, sizeof bad);
  std::memcpy(both + sizeof bad, chat, sizeof chat);
  std::memcpy(both + sizeof bad + sizeof chat, gone, sizeof gone);
  Net_HandleGameMessages(both, 3);
  EXPECT_TRUE(log.contains("Error From Player 02 bad"));
  EXPECT_TRUE(log.contains("Message From Player 02 ok"));
  EXPECT_EQ(netPlayers[2].alive, 0);
}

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

TEST_F(Rings, QuitPostsTheWindowCloseOutsideALockstepRaceAndTheCloseMessageInOne) {
  startSession(false);
  HotKey_Quit();
  plat::window::Message m;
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
class Dividers : public ::testing::TestWithParam<PingCase> {};
TEST_P(Dividers, FollowTheWorstAveragePing) { EXPECT_EQ(Net_DividerForPing(GetParam().worst), GetParam().divider); }
INSTANTIATE_TEST_SUITE_P(Pings, Dividers,
                         ::testing::Values(PingCase{0, 0}, PingCase{49, 0}, PingCase{50, 1}, PingCase{99, 1},
                                           PingCase{100, 2}, PingCase{5000, 2}));

class Lobby : public NetGame {
 protected:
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
  EXPECT_STREQ(Net_ScreenLine(3 + 6), "Evaluating Network Performance");
  netPlayers[2].pingCount = 10;
  Net_ServerLobbyFrame();
  EXPECT_STREQ(Net_ScreenLine(3 + 6), "Press space to start or any other key to quit");
}

TEST_F(Lobby, AnyOtherKeyClosesTheSession) {
  host();
  lastKeyCode = 0x1E;
  loopDone = 0;
  Net_ServerLobbyFrame();
  EXPECT_EQ(loopDone.load(), 1u);
  EXPECT_EQ(sessionOpen.load(), 0);
}

TEST_F(Lobby, TheHostsOwnPingComesBackFromItself) {
  host();
  pingFrameCounter = 60;
  netPlayers[0].pingCount = 0;
  Net_ServerLobbyFrame();
  EXPECT_EQ(service->count(T::PING), 1);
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
