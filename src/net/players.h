// Service providers, sessions and players: the start of the session service, the provider
// list and address, session search, create and join, this machine's player and the player
// table netPlayers, whose index is each player's game slot (slot 0 the server player).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/netplay.h"

constexpr int kMaxProviders = 10;
constexpr int kMaxSessions = 16;
constexpr int kNetMaxPlayers = 16;
constexpr uint8_t kNoSlot = 0xFF;

struct ServiceProviderEntry {
  char name[256];
  plat::netplay::Guid guid;
};

struct SessionEntry {
  plat::netplay::Guid instance;
  char name[256];
  uint32_t currentPlayers, maxPlayers;
};

struct NetPlayer {
  uint32_t dpid;
  uint32_t lastPing, pingSum, pingCount;
  uint8_t isServerPlayer, slot, reported, acknowledged, retries, alive;
  char name[18];
};

struct NetSettingsRecord {
  char telephone[64];
  char host[64];
  uint32_t comPort;
  uint32_t baudIndex;
  uint32_t baudRate;
  char password[64];
  uint8_t passwordRequired;
  char sessionName[64];
};
extern NetSettingsRecord NetSettings;

extern ServiceProviderEntry serviceProviders[kMaxProviders];
extern uint16_t serviceProviderCount;
extern SessionEntry sessions[kMaxSessions];
extern uint16_t sessionCount;
// Read and written under netLock.
extern NetPlayer netPlayers[kNetMaxPlayers];
extern uint16_t netPlayerCount;

extern std::unique_ptr<plat::netplay::Service> directPlay;
extern uint32_t ownDPID;
extern std::atomic<uint8_t> directPlayReady, sessionOpen, isServer, ownSlot;
extern uint8_t modemPresent;
extern char modemName[256];
extern char playerName[64];
extern uint8_t sessionsTimedOut;

int Net_Init();
uint32_t Net_IdentifyModem();
int EnumServiceProviders();
int CreateServiceProviderAddress(uint8_t** holder, uint32_t* sizeHolder, int index);
void ConnectToServiceProvider(int index);
uint32_t Net_EnumSessions(const plat::netplay::Guid& application);
int Net_CreateSession(const plat::netplay::Guid& application);
int Net_JoinSession(int index);
int CreateDPPlayer(int index);
int Net_EnumPlayers();
void Net_CloseSession();
void Net_ShutdownDirectPlay();
void Net_SetBaudRate(uint32_t index);
void Net_CopyGuid(plat::netplay::Guid* target, const plat::netplay::Guid* source);
uint16_t Net_GetPlayerCount();
void Net_ResetCounts();
int Net_DestroyPlayer(uint32_t id);
void Net_LogGuid(const plat::netplay::Guid& guid);
// Logs the service's limits for plain and for guaranteed messages (nothing calls it).
void Net_LogCaps();

// The slot of a player id in the table, or -1 (call under netLock).
int Net_SlotOf(uint32_t dpid);
void Net_ResetSessionState();  // tests
