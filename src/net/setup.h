// The network set-up screens and lobbies: full-screen text menus in the debug font to pick a
// provider and create or join a game, the session search, the host's lobby (pings, then the
// start with a speed divider from the worst average) and the client's lobby.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/netplay.h"

constexpr int kNetScreenRows = 60;
constexpr int kNetScreenColumns = 80;

extern plat::netplay::Guid appGuid;
extern int32_t menuSelection, menuEntryCount;
extern int32_t pingFrameCounter;
extern std::atomic<uint8_t> joiningClosed;
// The default texts the flow writes into the settings.
extern const char* const kHostSessionName;
extern const char* const kHostPlayerName;
extern const char* const kJoinPlayerName;

int Net_StartNetworkGame(const plat::netplay::Guid& application);
void Net_PrintAt(int column, int row, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Net_DrawProviderMenu();
void Net_DrawGameMenu(const char* status);
void Net_DrawSessionMenu();
void Net_DrawPlayerList(const char* status);
void Net_DrawServerLobby();
int32_t Net_RunSelectMenu(int32_t entries);
void Net_MenuKeyFrame();
uint32_t Net_RunLobbyLoop(void (*frame)());
void Net_ServerLobbyFrame();
void Net_SearchSessionsFrame();
void Net_ClientLobbyFrame();
// The divider the host starts with for the worst average ping.
uint8_t Net_DividerForPing(uint32_t worstAverageMs);

// What the set-up screen last drawn shows, as text: one line per text row (empty rows "").
const char* Net_ScreenLine(int row);
