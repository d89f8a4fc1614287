/*
 * Turns a provider choice into a live session service and keeps the table of who is playing.
 * Net_Init lists the providers, ConnectToServiceProvider builds an address and publishes
 * directPlay, then a session is created, or searched for and joined, and Net_EnumPlayers fills
 * netPlayers. The steps pass their results through globals, and searching, creating and joining
 * refuse to run while directPlayReady is 0. The service pointer, the own id and the table are
 * shared with a timer thread, so they are published under netLock. Net_CloseSession drops the
 * service, so another session needs a new connect first.
 */
#include "net/players.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/memory.h"
#include "core/shell.h"
#include "net/packets.h"

namespace np = plat::netplay;

// baudRate starts at 0 and is filled from baudIndex only when a serial address is built; index 11
// gives 57600.
NetSettingsRecord NetSettings = {"01234 567890", "", 2, 11, 0, "", 0, "Corvanta Race"};
ServiceProviderEntry serviceProviders[kMaxProviders];
uint16_t serviceProviderCount = 0;
SessionEntry sessions[kMaxSessions];
uint16_t sessionCount = 0;
NetPlayer netPlayers[kNetMaxPlayers];
uint16_t netPlayerCount = 0;
// Replaced and released under netLock, so another thread has to hold that lock for as long as it
// uses the pointer.
std::unique_ptr<np::Service> directPlay;
uint32_t ownDPID = 0;
std::atomic<uint8_t> directPlayReady{0}, sessionOpen{0}, isServer{0}, ownSlot{kNoSlot};
uint8_t modemPresent = 0;
char modemName[256] = {};
char playerName[64] = {};
uint8_t sessionsTimedOut = 0;

namespace {

// The block last built for ConnectToServiceProvider, owned here. It outlives Net_CloseSession and
// is freed by the next address build or by Net_ShutdownDirectPlay.
uint8_t* providerAddress = nullptr;
uint32_t providerAddressSize = 0;
np::SessionDesc sessionDesc;
bool lobbyReady = false;
int comInits = 0;

constexpr uint32_t kBaudRates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200,
                                   38400, 56000, 57600, 115200, 128000, 256000};

// Null becomes an empty string and long text is cut to room - 1 characters, so a 30-character
// player name keeps 17 in NetPlayer::name.
void copyText(char* dst, size_t room, const char* src) {
  std::snprintf(dst, room, "%s", src ? src : "");
}

}  // namespace

int Net_SlotOf(uint32_t dpid) {
  // Rows past netPlayerCount can still hold players from a longer, earlier table, so the count has
  // to bound the search.
  for (int i = 0; i < netPlayerCount; ++i)
    if (netPlayers[i].dpid == dpid) return i;
  return -1;
}

uint32_t Net_IdentifyModem() {
  const uint32_t r = np::directPlayCreateModem();
  if (r == np::DPERR_UNAVAILABLE) {
    LOG_Printf("No modem connected");
    modemName[0] = 0;
    modemPresent = 0;
    return 0;
  }
  Net_LogError(r, "Id Modem 3");
  return r;
}

int Net_Init() {
  if (directPlayReady.load()) Net_ShutdownDirectPlay();
  LOG_Printf("Identify modem");
  // Comes before EnumServiceProviders, which leaves the modem provider out while modemPresent is
  // 0.
  Net_IdentifyModem();
  LOG_Printf("Identify modem done");
  ++comInits;
  lobbyReady = true;
  LOG_Printf("Lobby OK");
  LOG_Printf("Service Providers Ready");
  EnumServiceProviders();
  sessionOpen = 0;
  return 1;
}

int EnumServiceProviders() {
  serviceProviderCount = 0;
  for (const np::ProviderInfo& p : np::connections()) {
    if (p.guid == np::DPSPGUID_MODEM && !modemPresent) continue;
    if (serviceProviderCount >= kMaxProviders) break;
    // The position given here is the index that the provider menu hands back to
    // ConnectToServiceProvider, so skipped providers must leave no gap.
    ServiceProviderEntry& e = serviceProviders[serviceProviderCount++];
    copyText(e.name, sizeof e.name, p.name);
    e.guid = p.guid;
    LOG_Printf("Found SP %s", e.name);
  }
  return 1;
}

void Net_SetBaudRate(uint32_t index) {
  // A bad index is only logged and baudRate keeps its former value, which the last line then
  // reports.
  if (index >= std::size(kBaudRates))
    LOG_Printf("Invalid baud index (%d)", static_cast<int>(index));
  else
    NetSettings.baudRate = kBaudRates[index];
  LOG_Printf("Baud Rate %d is %d", static_cast<int>(index), static_cast<int>(NetSettings.baudRate));
}

// Packs the provider's guid and its own settings into one compound address. The old block in
// *holder is freed first, so the holder must be null or own a block from MEM_Alloc. On failure it
// returns 0 and leaves null and size 0 behind; on success the caller owns the new block.
int CreateServiceProviderAddress(uint8_t** holder, uint32_t* sizeHolder, int index) {
  LOG_Printf("Creating provider address");
  if (*holder) MEM_Free(*holder);
  *holder = nullptr;
  *sizeHolder = 0;
  if (index < 0 || index >= serviceProviderCount) return 0;
  const np::Guid guid = serviceProviders[index].guid;
  // Three is the largest case: provider, modem name and phone number. A provider that needs more
  // elements needs a bigger array.
  np::AddressElement elements[3];
  uint32_t count = 0;
  elements[count++] = {np::DPAID_ServiceProvider, 16, guid.bytes};
  // The element keeps a pointer to these bytes, so they have to live until createCompoundAddress
  // has run, not just inside the serial branch.
  uint8_t comPortAddress[20] = {};
  if (guid == np::DPSPGUID_MODEM) {
    LOG_Printf("Modem {%s}", modemName);
    LOG_Printf("Number {%s}", NetSettings.telephone);
    elements[count++] = {np::DPAID_Modem, static_cast<uint32_t>(std::strlen(modemName) + 1), modemName};
    elements[count++] = {np::DPAID_Phone, static_cast<uint32_t>(std::strlen(NetSettings.telephone) + 1),
                         NetSettings.telephone};
  } else if (guid == np::DPSPGUID_TCPIP) {
    LOG_Printf("Using IP %s", NetSettings.host);
    elements[count++] = {np::DPAID_INet, static_cast<uint32_t>(std::strlen(NetSettings.host) + 1), NetSettings.host};
  } else if (guid == np::DPSPGUID_IPX) {
  } else if (guid == np::DPSPGUID_SERIAL) {
    Net_SetBaudRate(NetSettings.baudIndex);
    const uint32_t words[5] = {NetSettings.comPort, NetSettings.baudRate, 0, 0, 0};
    // Each word is written low byte first whatever the machine's order: 9600 is 0x2580, so bytes 4
    // to 7 become 80 25 00 00.
    for (int w = 0; w < 5; ++w)
      for (int b = 0; b < 4; ++b) comPortAddress[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
    elements[count++] = {np::DPAID_ComPort, 20, comPortAddress};
  } else {
    LOG_Printf("Warning - Unknown service provider");
  }
  uint32_t size = 0;
  // The first call passes no buffer and only asks for the size, so "buffer too small" is the
  // expected answer. Any other result, DP_OK included, is treated as a failure because no block
  // exists to return.
  uint32_t r = np::createCompoundAddress(elements, count, nullptr, size);
  uint8_t* block = nullptr;
  if (r == np::DPERR_BUFFERTOOSMALL) {
    block = static_cast<uint8_t*>(MEM_Alloc(size, "Create SP Address"));
    r = block ? np::createCompoundAddress(elements, count, block, size) : np::DPERR_OUTOFMEMORY;
  } else {
    r = np::DPERR_GENERIC;
  }
  if (r != np::DP_OK) {
    MEM_Free(block);
    LOG_Printf("Error creating address %x", r);
    Net_LogError(r, "CreateServiceProviderAddress");
    return 0;
  }
  *holder = block;
  *sizeHolder = size;
  LOG_Printf("DP Address created");
  return 1;
}

// Returns nothing; callers learn the outcome from directPlayReady, which Net_CreateSession and
// Net_JoinSession test. If the address cannot be built, directPlay is left as it was.
void ConnectToServiceProvider(int index) {
  if (!CreateServiceProviderAddress(&providerAddress, &providerAddressSize, index)) return;
  std::unique_ptr<np::Service> service = np::create();
  if (!service) {
    LOG_Printf("CoCreateInstance() failed - err 0x%x", np::DPERR_GENERIC);
    return;
  }
  const uint32_t r = service->initializeConnection(providerAddress, providerAddressSize);
  {
    // The connection is initialised before the pointer is published, so the lock is held only for
    // the swap and the other thread never meets a service halfway through its set-up.
    std::lock_guard<std::recursive_mutex> lock(netLock);
    directPlay = std::move(service);
  }
  if (r != np::DP_OK) {
    LOG_Printf("Could not initialise connection %x", r);
    Net_LogError(r, "ConnectToServiceProvider");
    return;
  }
  directPlayReady = 1;
}

// Restarts the list from zero on each call, so an index into sessions is good only until the next
// search. The service's status is returned as it is, and the search screen sorts "connecting" from
// real errors.
uint32_t Net_EnumSessions(const np::Guid& application) {
  if (!directPlayReady.load() || !directPlay) return np::DPERR_UNINITIALIZED;
  sessionDesc = np::SessionDesc{};
  sessionDesc.application = application;
  sessionCount = 0;
  return directPlay->enumSessions(
      sessionDesc, 0,
      [](const np::SessionDesc* d, uint32_t flags) {
        // Tested before the null check so that a timeout ends the search without being logged as a
        // NULL description.
        if (flags & np::DPESC_TIMEDOUT) {
          sessionsTimedOut = 1;
          return false;
        }
        sessionsTimedOut = 0;
        if (!d) {
          LOG_Printf("NULL received while enuming sessions");
          return false;
        }
        SessionEntry& e = sessions[sessionCount];
        e.instance = d->instance;
        copyText(e.name, sizeof e.name, d->name.c_str());
        e.currentPlayers = d->currentPlayers;
        e.maxPlayers = d->maxPlayers;
        LOG_Printf("Found session %s, (%d / %d)", e.name, int(e.currentPlayers), int(e.maxPlayers));
        // Returning false stops the enumeration once the sixteenth entry is stored, which keeps
        // the index above within the array.
        return ++sessionCount < kMaxSessions;
      },
      np::DPENUMSESSIONS_AVAILABLE | np::DPENUMSESSIONS_ASYNC | np::DPENUMSESSIONS_RETURNSTATUS);
}

int Net_CreateSession(const np::Guid& application) {
  if (!directPlayReady.load() || !directPlay) {
    LOG_Printf("DP not Init");
    return 0;
  }
  // Leaves whatever session the service still has open before opening another on the same
  // connection.
  directPlay->close();
  sessionDesc = np::SessionDesc{};
  sessionDesc.flags = np::DPSESSION_KEEPALIVE;
  sessionDesc.application = application;
  // The session service admits 16, which is what the player table and the lockstep hold.
  sessionDesc.maxPlayers = kNetMaxPlayers;
  sessionDesc.name = NetSettings.sessionName;
  if (NetSettings.passwordRequired) {
    sessionDesc.flags |= np::DPSESSION_PASSWORDREQUIRED;
    sessionDesc.password = NetSettings.password;
  }
  uint32_t r;
  // DPOPEN_RETURNSTATUS lets open come back with "connecting"; the call is repeated until it gives
  // a final answer, so this function blocks until then.
  do r = directPlay->open(sessionDesc, np::DPOPEN_CREATE | np::DPOPEN_RETURNSTATUS);
  while (r == np::DPERR_CONNECTING);
  if (r != np::DP_OK) {
    Net_LogError(r, "Session busted");
    return 0;
  }
  sessionOpen = 1;
  isServer = 1;
  // Index 0 asks for the server player. If this fails the session is already open, and the caller
  // has to use Net_CloseSession to undo it.
  if (!CreateDPPlayer(0)) {
    LOG_Printf("CreateDPPlayer() Failed");
    return 0;
  }
  Net_EnumPlayers();
  LOG_Printf("Found %d player(s) in this session", netPlayerCount);
  return 1;
}

int Net_JoinSession(int index) {
  if (index < 0 || index >= kMaxSessions || index >= sessionCount || !directPlayReady.load() || !directPlay) {
    LOG_Printf("No SP");
    return 0;
  }
  directPlay->close();
  sessionDesc = np::SessionDesc{};
  sessionDesc.instance = sessions[index].instance;
  sessionDesc.password = NetSettings.password;
  uint32_t r;
  do r = directPlay->open(sessionDesc, np::DPOPEN_JOIN | np::DPOPEN_RETURNSTATUS);
  while (r == np::DPERR_CONNECTING);
  if (r != np::DP_OK) {
    LOG_Printf("Couldn't join session - Door won't open");
    Net_LogError(r, "Create Session");
    return 0;
  }
  LOG_Printf("Session Open");
  sessionOpen = 1;
  isServer = 0;
  // Run once before the own player exists, just for the count, and again afterwards so that
  // ownSlot can be found from the new ownDPID.
  Net_EnumPlayers();
  // A client never takes index 0, the server player's, even before the list has come.
  if (!CreateDPPlayer(netPlayerCount ? netPlayerCount : 1)) return 0;
  if (!Net_EnumPlayers()) {
    LOG_Printf("No server player found");
    return 0;
  }
  return 1;
}

// The index only decides whether the server player flag is set; the slot comes later from the
// sorted table. Needs a live directPlay, which both callers check.
int CreateDPPlayer(int index) {
  uint32_t id = 0;
  const uint32_t r = directPlay->createPlayer(id, playerName, index == 0 ? np::DPPLAYER_SERVERPLAYER : 0);
  if (r != np::DP_OK) {
    LOG_Printf("Could not create player %s", playerName);
    Net_LogError(r, "Create Player");
    return 0;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(netLock);  // the timer thread's polls read it
    ownDPID = id;
  }
  LOG_Printf("Create player %s", playerName);
  LOG_Printf("My DPID = %08x", id);
  return 1;
}

// Rebuilds the whole table from the service and returns 1 only if the server player is in it. Ping
// totals and the other per-player counters restart at zero, so the host's lobby has to collect its
// pings again after each call.
int Net_EnumPlayers() {
  if (!directPlay) return 0;
  // Built aside and published under the lock, so the other thread never sees half a table.
  NetPlayer table[kNetMaxPlayers] = {};
  int count = 0;
  const uint32_t r = directPlay->enumPlayers([&](uint32_t id, const char* name) {
    NetPlayer& p = table[count++];
    p.dpid = id;
    copyText(p.name, sizeof p.name, name);
    return count < kNetMaxPlayers;
  });
  std::lock_guard<std::recursive_mutex> lock(netLock);
  if (r != np::DP_OK) {
    LOG_Printf("Couldn't enum players in this session");
    netPlayerCount = 0;
    return 0;
  }
  // Sorting by id gives machines that see the same players the same slots. Ids 1, 5 and 9 take
  // slots 0, 1 and 2; once 5 has left, 9 moves to slot 1.
  std::sort(table, table + count, [](const NetPlayer& a, const NetPlayer& b) { return a.dpid < b.dpid; });
  bool server = false;
  uint8_t own = kNoSlot;
  for (int i = 0; i < count; ++i) {
    NetPlayer& p = table[i];
    p.isServerPlayer = i == 0;
    p.slot = static_cast<uint8_t>(i);
    p.alive = 1;
    // ownDPID is 0 until CreateDPPlayer has run, and until then no row may count as this
    // machine's.
    if (p.dpid == ownDPID && ownDPID != 0) own = static_cast<uint8_t>(i);
    if (p.dpid == np::DPID_SERVERPLAYER) server = true;
  }
  // Without a server player the list is published as empty, which the client's lobby takes as the
  // end of the session.
  if (count == 0 || !server) {
    netPlayerCount = 0;
    ownSlot = kNoSlot;
    return 0;
  }
  std::copy(table, table + count, netPlayers);
  netPlayerCount = static_cast<uint16_t>(count);
  ownSlot = own;
  LOG_Printf("Server Player Found");
  for (int i = 0; i < count; ++i)
    LOG_Printf("Player %02x Found ID %08x Type %08x Player {%s}", i, table[i].dpid, table[i].isServerPlayer,
               table[i].name);
  LOG_Printf("\nThis client is game slot %d\n", own);
  return 1;
}

// Can be called repeatedly: a second call finds no service and does nothing more. The player table
// and counts keep their values.
void Net_CloseSession() {
  directPlayReady = 0;
  std::unique_ptr<np::Service> old;
  {
    std::lock_guard<std::recursive_mutex> lock(netLock);
    sessionOpen = 0;
    old = std::move(directPlay);
  }
  // Closed after the lock is released, so the timer thread is not held up while the service shuts
  // down.
  if (old) old->close();
}

void Net_ShutdownDirectPlay() {
  // The service is closed before the address it was initialised with is freed.
  Net_CloseSession();
  lobbyReady = false;
  MEM_Free(providerAddress);
  providerAddress = nullptr;
  providerAddressSize = 0;
  directPlayReady = 0;
  comInits = 0;
  LOG_Printf("Direct Play Shut Down");
}

void Net_CopyGuid(np::Guid* target, const np::Guid* source) { std::memcpy(target, source, 16); }
uint16_t Net_GetPlayerCount() { return netPlayerCount; }

void Net_ResetCounts() {
  serviceProviderCount = 0;
  sessionCount = 0;
  netPlayerCount = 0;
}

// Removes the player from the service only; netPlayers still lists it until Net_EnumPlayers runs
// again.
int Net_DestroyPlayer(uint32_t id) {
  const uint32_t r = directPlay ? directPlay->destroyPlayer(id) : np::DPERR_UNINITIALIZED;
  if (r != np::DP_OK) {
    LOG_Printf("Destroy player failed %x", r);
    Net_LogError(r, "Destroy Player");
    return 0;
  }
  return 1;
}

void Net_LogGuid(const np::Guid& g) {
  uint32_t w[4];
  std::memcpy(w, g.bytes, 16);
  LOG_Printf("GUID: %x %x %x %x", w[0], w[1], w[2], w[3]);
}

void Net_LogCaps() {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  if (!directPlay) return;
  // Plain and guaranteed messages have separate limits, and a failed query for one does not stop
  // the other.
  for (const uint32_t flags : {0u, np::DPGETCAPS_GUARANTEED}) {
    np::Caps caps;
    if (directPlay->getCaps(caps, flags) != np::DP_OK) {
      LOG_Printf("! NET: no service limits");
      continue;
    }
    LOG_Printf(flags ? "Guarenteed messages" : "Non Guarenteed messages");
    LOG_Printf("Max message size = %d", int(caps.maxBufferSize));
    LOG_Printf("Max players = %d", int(caps.maxPlayers));
    LOG_Printf("Bandwidth = %d", int(caps.hundredBaud));
    LOG_Printf("Est. Latency = %d", int(caps.latency));
    LOG_Printf("Max Local players = %d", int(caps.maxLocalPlayers));
    LOG_Printf("Header length = %d", int(caps.headerLength));
    LOG_Printf("Timeout = %d\n", int(caps.timeout));
  }
}

void Net_ResetSessionState() {
  // Goes first so that the service is gone before the ids and the table are cleared.
  Net_CloseSession();
  std::lock_guard<std::recursive_mutex> lock(netLock);
  serviceProviderCount = sessionCount = netPlayerCount = 0;
  ownDPID = 0;
  isServer = 0;
  ownSlot = kNoSlot;
  modemPresent = 0;
  std::memset(netPlayers, 0, sizeof netPlayers);
}
