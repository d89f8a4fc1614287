/*
 * Walks the player through text menus to a running network game. Net_StartNetworkGame is the
 * driver: it draws a menu, runs a loop whose frame function reads keys and network state, and
 * branches on the result. Frame functions report through loopDone, where the search and lobby
 * loops use 1 for leaving and 2 for going on, while a menu's choice comes back in menuSelection.
 * Both lobbies end when startReceived is set. The player table is read under netLock because
 * another thread shares it.
 */
#include "net/setup.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/input.h"
#include "core/pause.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/blit.h"
#include "display/vidctrl.h"
#include "net/lockstep.h"
#include "net/packets.h"
#include "net/players.h"
#include "platform/timer.h"

namespace np = plat::netplay;

np::Guid appGuid{};
int32_t menuSelection = 0, menuEntryCount = 0;
int32_t pingFrameCounter = 0;
std::atomic<uint8_t> joiningClosed{0};
const char* const kHostSessionName = "Corvanta Race";
const char* const kHostPlayerName = "Host";
const char* const kJoinPlayerName = "Driver";

namespace {

// One column more than the screen is wide, so a full 80-character row still has its terminating
// zero.
char screenText[kNetScreenRows][kNetScreenColumns + 1];
uint32_t searchResult = 0;
constexpr uint32_t kPingsNeeded = 10;

// Opens a screen; Net_PrintAt calls follow and endScreen shows the result. Clearing the text
// matters because Net_PrintAt continues from whatever a row already holds.
void beginScreen() {
  std::memset(screenText, 0, sizeof screenText);
  if (VidCtrl.backBuffer) BLT_ClrScreen(0, 0, 64);  // the lines are kept as text without a display too
}

void endScreen() {
  if (!VidCtrl.primary) return;
  DDRVAL = VidCtrl.primary->flip(nullptr, plat::video::DDFLIP_WAIT);
  if (DDRVAL != DD_OK) SYS_DirectXFatal("\n\nFailed to flip the display", __LINE__, "dpnet");
}

uint32_t smallestPingCount() {
  uint32_t least = UINT32_MAX;
  for (int i = 0; i < netPlayerCount; ++i) least = std::min(least, netPlayers[i].pingCount);
  // An empty table gives 0, not the UINT32_MAX start value, which would pass the ping test and let
  // the host start with nobody listed.
  return netPlayerCount ? least : 0;
}

// Whole-number division: 499 over 10 pings gives 49. A player without answers counts as 0, which
// is why the start also checks the ping count.
uint32_t averagePing(const NetPlayer& p) { return p.pingCount ? p.pingSum / p.pingCount : 0; }

}  // namespace

const char* Net_ScreenLine(int row) { return row >= 0 && row < kNetScreenRows ? screenText[row] : ""; }

// Draws the line and mirrors it into screenText, cut at the right edge. Parts of one row must be
// printed from left to right, because the text ends after the newest part and anything further
// right is lost.
void Net_PrintAt(int column, int row, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  CP_DrawString(column, row, line);
  if (row < 0 || row >= kNetScreenRows || column < 0 || column >= kNetScreenColumns) return;
  char* text = screenText[row];
  const size_t used = std::strlen(text);
  // Fills the gap up to the column, since a zero left there would end the row early. " 1." is 3
  // long, so a name at column 4 first gets a space at index 3.
  for (size_t i = used; i < static_cast<size_t>(column); ++i) text[i] = ' ';
  const size_t room = kNetScreenColumns - static_cast<size_t>(column);
  const size_t n = std::min(std::strlen(line), room);
  std::memcpy(text + column, line, n);
  text[column + n] = 0;
}

void Net_DrawProviderMenu() {
  beginScreen();
  Net_PrintAt(0, 0, "Network Menu");
  // Numbers start at 1 while the array starts at 0; Net_MenuKeyFrame takes the 1 off again.
  for (int i = 0; i < serviceProviderCount; ++i) Net_PrintAt(1, 2 + i, "%d. %s", i + 1, serviceProviders[i].name);
  endScreen();
}

void Net_DrawGameMenu(const char* status) {
  beginScreen();
  Net_PrintAt(0, 0, "Network Menu");
  Net_PrintAt(1, 2, "1. Create new game");
  Net_PrintAt(1, 3, "2. Join a game");
  Net_PrintAt(0, 5, "Please select one of the above");
  if (status) Net_PrintAt(0, 6, "%s", status);
  endScreen();
}

void Net_DrawSessionMenu() {
  beginScreen();
  Net_PrintAt(0, 0, "Session Menu");
  for (int i = 0; i < sessionCount; ++i) Net_PrintAt(1, 2 + i, "%d. %s", i + 1, sessions[i].name);
  Net_PrintAt(0, sessionCount + 4, "Please select one of the above");
  endScreen();
}

void Net_DrawPlayerList(const char* status) {
  beginScreen();
  // Held for the whole drawing so that the count, the rows and the "You" mark belong to the same
  // table.
  std::lock_guard<std::recursive_mutex> lock(netLock);
  const int n = netPlayerCount;
  Net_PrintAt(0, 0, "Session Menu");
  for (int i = 0; i < n; ++i)
    Net_PrintAt(1, 2 + i, "%d. %20s %08x %s", i + 1, netPlayers[i].name, netPlayers[i].dpid,
                i == ownSlot.load() ? "You" : "");
  Net_PrintAt(0, n + 4, "Press any key to quit");
  if (status) Net_PrintAt(0, n + 6, "%s", status);
  Net_PrintAt(0, 58, "Player %d", ownSlot.load());
  Net_PrintAt(0, 59, "Game Speed Divider %d", speedDivider.load());
  endScreen();
}

void Net_DrawServerLobby() {
  beginScreen();
  std::lock_guard<std::recursive_mutex> lock(netLock);
  const int n = netPlayerCount;
  Net_PrintAt(0, 0, "Session Menu");
  for (int i = 0; i < n; ++i) {
    // The columns leave room for a full name: 17 characters from column 4 end at column 20, before
    // the details at 26.
    const NetPlayer& p = netPlayers[i];
    Net_PrintAt(1, 2 + i, "%d.", i + 1);
    Net_PrintAt(4, 2 + i, "%s", p.name);
    Net_PrintAt(26, 2 + i, "DPID %08x LPT %4d APT %4d PR %4d %s", p.dpid, int(p.lastPing), int(averagePing(p)),
                int(p.pingCount), i == ownSlot.load() ? "You" : "");
  }
  // Mended: "Evaluating" shows exactly while the start is refused (fewer than 10 pings).
  Net_PrintAt(0, n + 6, "%s",
              smallestPingCount() < kPingsNeeded ? "Evaluating Network Performance"
                                                 : "Press space to start or any other key to quit");
  Net_PrintAt(0, 58, "Player %d", ownSlot.load());
  Net_PrintAt(0, 59, "Game Speed Divider %d", speedDivider.load());
  endScreen();
}

void Net_MenuKeyFrame() {
  Upd_PumpTicks();
  // Keys below '1' are ignored, so the selection cannot go negative. With two entries, '2' gives 1
  // and ends the menu, while '3' gives 2 and the menu keeps waiting.
  if (lastKeyAscii >= '1') {
    menuSelection = lastKeyAscii - '1';
    if (menuSelection < menuEntryCount) loopDone = 1;
  }
  lastKeyCode = 0;
  lastKeyAscii = 0;
}

namespace {
// Both kinds of set-up loop: a fresh input ring, then the pump with the loop's frame function.
uint32_t runSetupLoop(void (*frame)()) {
  tickCount = 0;
  paused = 0;
  INP_ResetRing();
  inputBuffering = 1;
  SYS_PumpMessages(frame);
  inputBuffering = 0;
  // Read after the pump has returned, so it holds the value the frame function left behind.
  return loopDone.load();
}
}  // namespace

int32_t Net_RunSelectMenu(int32_t entries) {
  // The frame function takes no arguments, so the limit reaches it through this global.
  menuEntryCount = entries;
  runSetupLoop(Net_MenuKeyFrame);
  return menuSelection;
}

uint32_t Net_RunLobbyLoop(void (*frame)()) {
  // Drops the key that chose the menu entry; the lobby frames would otherwise take it as a wish to
  // leave.
  lastKeyCode = 0;
  return runSetupLoop(frame);
}

// Takes the worst average, so the slowest player sets the pace: averages of 20, 45 and 80 give 80
// and divider 1. The limits belong to the higher step, 50 giving 1 and 100 giving 2.
uint8_t Net_DividerForPing(uint32_t worst) { return worst < 50 ? 0 : worst < 100 ? 1 : 2; }

// Asks for sessions every frame but judges the answer only once netTickCount has passed 30. Found
// sessions end the loop with 2 and an error ends it with 1; "connecting" or an empty list keeps it
// searching.
void Net_SearchSessionsFrame() {
  searchResult = Net_EnumSessions(appGuid);
  Upd_PumpTicks();
  if (lastKeyCode) {
    lastKeyCode = 0;
    loopDone = 1;
  }
  if (netTickCount.load() > 30) {
    netTickCount = 0;
    if (searchResult == np::DP_OK) {
      if (sessionCount > 0)
        loopDone = 2;
      else
        LOG_Printf("No Sessions Found");
    } else if (searchResult == np::DPERR_CONNECTING) {
      LOG_Printf("Connecting");
    } else {
      Net_LogError(searchResult, "Well look at this then");
      loopDone = 1;
    }
  }
  Net_DrawGameMenu("Searching for sessions");
}

// The host's space key only sends START. The loop itself ends in a frame that finds startReceived
// set, the same signal the clients wait for.
void Net_ServerLobbyFrame() {
  Upd_PumpTicks();
  uint32_t least;
  {
    std::lock_guard<std::recursive_mutex> lock(netLock);
    least = smallestPingCount();
  }
  if (startReceived.load()) {
    startReceived = 0;
    loopDone = 2;
  } else if (KeyState[dik::Space] == 1) {
    // The added bit turns 1 into 0x81, which no longer equals 1, so holding the key down does not
    // act again on the next frame.
    KeyState[dik::Space] |= 0x80;
    lastKeyCode = 0;
    // Mended: a space before every player has answered 10 pings does nothing (it used to
    // fall through as "any other key" and close the session).
    if (least >= kPingsNeeded) {
      uint32_t worst = 0;
      {
        // Covers only the reading of the averages; the packet is sent after the lock is released.
        std::lock_guard<std::recursive_mutex> lock(netLock);
        for (int i = 0; i < netPlayerCount; ++i) worst = std::max(worst, averagePing(netPlayers[i]));
      }
      const uint8_t divider = Net_DividerForPing(worst);
      Net_SendPacketGuaranteed(np::DPID_ALLPLAYERS, NetMessageType::START, &divider, 1);
    }
  }
  if (lastKeyCode) {
    lastKeyCode = 0;
    Net_CloseSession();
    loopDone = 1;
    // Returning here keeps a ping from being sent through the session just closed.
    return;
  }
  // Sends on every 61st frame. The body starts with the send time in milliseconds, low byte first,
  // and the remaining bytes are zero.
  if (++pingFrameCounter > 60) {
    pingFrameCounter = 0;
    uint8_t body[kPingBytes] = {};
    const uint32_t now = plat::timer::timeGetTime();
    for (int i = 0; i < 4; ++i) body[i] = static_cast<uint8_t>(now >> (8 * i));
    Net_SendPacket(np::DPID_ALLPLAYERS, NetMessageType::PING, body, kPingBytes);
  }
  Net_DrawServerLobby();
}

void Net_ClientLobbyFrame() {
  Upd_PumpTicks();
  if (lastKeyCode) {
    lastKeyCode = 0;
    Net_CloseSession();
    loopDone = 1;
    return;
  }
  uint16_t players;
  {
    // The count is copied in a scope of its own so that Net_CloseSession below can close the
    // service without this lock held.
    std::lock_guard<std::recursive_mutex> lock(netLock);
    players = netPlayerCount;
  }
  // Net_EnumPlayers publishes a count of 0 when it fails or finds no server player, so the client
  // leaves with the same result as for a key press.
  if (players == 0) {
    Net_CloseSession();
    loopDone = 1;
    return;
  }
  if (startReceived.load()) {
    startReceived = 0;
    loopDone = 2;
    return;
  }
  Net_DrawPlayerList(nullptr);
}

// The outer loop picks a provider and the inner one creates or joins; toProviders leaves the inner
// loop and redraws the provider menu. Returns 0 once a game has started and does not return to
// report a cancelled menu.
int Net_StartNetworkGame(const np::Guid& application) {
  appGuid = application;
  joiningClosed = 0;
  speedDivider = 0;
  if (!Net_Init()) SYS_FatalError("FAILED to start DIRECTPlay");
  netEnabled = 1;
  Net_FastInterrupt();
  LOG_Printf("<----<>----> Network Game <----<>---->");
  for (;;) {
    Net_DrawProviderMenu();
    const int provider = Net_RunSelectMenu(serviceProviderCount);
    Net_DrawGameMenu(nullptr);
    bool toProviders = false;
    while (!toProviders) {
      const int entry = Net_RunSelectMenu(2);
      if (entry == 0) {
        std::snprintf(NetSettings.sessionName, sizeof NetSettings.sessionName, "%s", kHostSessionName);
        std::snprintf(playerName, sizeof playerName, "%s", kHostPlayerName);
        LOG_Printf("Create new game");
        // Connects anew for each attempt, because leaving a lobby closes the service along with
        // the session.
        ConnectToServiceProvider(provider);
        // Mended: a host session that could not be made goes back to the provider menu.
        if (!Net_CreateSession(appGuid)) {
          // Also covers a session that opened but got no player, which Net_CreateSession leaves
          // open when it fails.
          Net_CloseSession();
          toProviders = true;
          continue;
        }
        const uint32_t r = Net_RunLobbyLoop(Net_ServerLobbyFrame);
        if (r == 2) goto started;
        if (r == 1) toProviders = true;
        continue;
      }
      LOG_Printf("Join network game");
      std::snprintf(playerName, sizeof playerName, "%s", kJoinPlayerName);
      ConnectToServiceProvider(provider);
      if (Net_RunLobbyLoop(Net_SearchSessionsFrame) == 1) {
        toProviders = true;
        continue;
      }
      // The count is checked before the session menu because with no entries no key could end that
      // menu.
      if (sessionCount == 0) {
        Net_DrawGameMenu("No Sessions");
        continue;
      }
      Net_DrawSessionMenu();
      const int session = Net_RunSelectMenu(sessionCount);
      LOG_Printf("Join game");
      if (!Net_JoinSession(session)) {
        Net_CloseSession();
        toProviders = true;
        continue;
      }
      if (Net_RunLobbyLoop(Net_ClientLobbyFrame) == 1) {
        toProviders = true;
        continue;
      }
      goto started;
    }
  }
started:
  joiningClosed = 1;
  // No joins after the start: the host's session takes no new players.
  if (isServer.load() && directPlay) directPlay->setJoinable(false);
  // Comes after joining is closed, so the host's final slots are taken from a list that can no
  // longer gain players.
  Net_EnumPlayers();
  LOG_Printf("Started");
  return 0;
}
