// The session service for network play: providers, compound addresses, sessions, players and
// unreliable datagrams over UDP (a star around the host, which hands out ids, replicates the
// player list and relays), with a fault injector under it. Tests can put a fake service of
// their own in place of the UDP one (setFactory).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::netplay {

using Result = uint32_t;

// Results with their real values: MAKE_DPHRESULT(n) = 0x88770000 | n; some are system results.
constexpr Result DP_OK = 0;
constexpr Result dpResult(uint32_t n) { return 0x88770000u | n; }
constexpr Result DPERR_ALREADYINITIALIZED = dpResult(5);
constexpr Result DPERR_ACCESSDENIED = dpResult(10);
constexpr Result DPERR_ACTIVEPLAYERS = dpResult(20);
constexpr Result DPERR_BUFFERTOOSMALL = dpResult(30);
constexpr Result DPERR_CANTADDPLAYER = dpResult(40);
constexpr Result DPERR_CANTCREATEGROUP = dpResult(50);
constexpr Result DPERR_CANTCREATEPLAYER = dpResult(60);
constexpr Result DPERR_CANTCREATESESSION = dpResult(70);
constexpr Result DPERR_CAPSNOTAVAILABLEYET = dpResult(80);
constexpr Result DPERR_EXCEPTION = dpResult(90);
constexpr Result DPERR_GENERIC = 0x80004005;
constexpr Result DPERR_INVALIDFLAGS = dpResult(120);
constexpr Result DPERR_INVALIDOBJECT = dpResult(130);
constexpr Result DPERR_INVALIDPARAMS = 0x80070057;
constexpr Result DPERR_INVALIDPLAYER = dpResult(150);
constexpr Result DPERR_INVALIDGROUP = dpResult(155);
constexpr Result DPERR_NOCAPS = dpResult(160);
constexpr Result DPERR_NOCONNECTION = dpResult(170);
constexpr Result DPERR_OUTOFMEMORY = 0x8007000E;
constexpr Result DPERR_NOMESSAGES = dpResult(190);
constexpr Result DPERR_NONAMESERVERFOUND = dpResult(200);
constexpr Result DPERR_NOPLAYERS = dpResult(210);
constexpr Result DPERR_NOSESSIONS = dpResult(220);
constexpr Result DPERR_SENDTOOBIG = dpResult(230);
constexpr Result DPERR_TIMEOUT = dpResult(240);
constexpr Result DPERR_UNAVAILABLE = dpResult(250);
constexpr Result DPERR_UNSUPPORTED = 0x80004001;
constexpr Result DPERR_BUSY = dpResult(270);
constexpr Result DPERR_USERCANCEL = dpResult(280);
constexpr Result DPERR_NOINTERFACE = 0x80004002;
constexpr Result DPERR_PLAYERLOST = dpResult(300);
constexpr Result DPERR_SESSIONLOST = dpResult(310);
constexpr Result DPERR_UNINITIALIZED = dpResult(320);
constexpr Result DPERR_NONEWPLAYERS = dpResult(330);
constexpr Result DPERR_INVALIDPASSWORD = dpResult(340);
constexpr Result DPERR_CONNECTING = dpResult(350);
constexpr Result DPERR_BUFFERTOOLARGE = dpResult(1000);
constexpr Result DPERR_CANTCREATEPROCESS = dpResult(1010);
constexpr Result DPERR_APPNOTSTARTED = dpResult(1020);
constexpr Result DPERR_INVALIDINTERFACE = dpResult(1030);
constexpr Result DPERR_UNKNOWNAPPLICATION = dpResult(1050);
constexpr Result DPERR_NOTLOBBIED = dpResult(1070);
constexpr Result DPERR_AUTHENTICATIONFAILED = dpResult(2000);
constexpr Result DPERR_CANTLOADSSPI = dpResult(2010);
constexpr Result DPERR_ENCRYPTIONFAILED = dpResult(2020);
constexpr Result DPERR_SIGNFAILED = dpResult(2030);
constexpr Result DPERR_CANTLOADSECURITYPACKAGE = dpResult(2040);
constexpr Result DPERR_CANTLOADCAPI = dpResult(2060);
constexpr Result DPERR_NOTLOGGEDIN = dpResult(2070);
constexpr Result DPERR_LOGONDENIED = dpResult(2080);

// Player ids: 0 is "all players" as a destination and the sender of system messages; the
// server player is always 1.
constexpr uint32_t DPID_ALLPLAYERS = 0;
constexpr uint32_t DPID_SYSMSG = 0;
constexpr uint32_t DPID_SERVERPLAYER = 1;

// Flags.
constexpr uint32_t DPSEND_GUARANTEED = 0x1;
constexpr uint32_t DPRECEIVE_ALL = 0x1;
constexpr uint32_t DPRECEIVE_PEEK = 0x8;
constexpr uint32_t DPPLAYER_SERVERPLAYER = 0x100;
constexpr uint32_t DPOPEN_JOIN = 0x1;
constexpr uint32_t DPOPEN_CREATE = 0x2;
constexpr uint32_t DPOPEN_RETURNSTATUS = 0x80;
constexpr uint32_t DPSESSION_KEEPALIVE = 0x20;
constexpr uint32_t DPSESSION_PASSWORDREQUIRED = 0x400;
constexpr uint32_t DPENUMSESSIONS_AVAILABLE = 0x1;
constexpr uint32_t DPENUMSESSIONS_ASYNC = 0x10;
constexpr uint32_t DPENUMSESSIONS_RETURNSTATUS = 0x80;
constexpr uint32_t DPESC_TIMEDOUT = 0x1;

// System message types (first 32-bit word of a message from DPID_SYSMSG).
constexpr uint32_t DPSYS_CREATEPLAYERORGROUP = 0x0003;
constexpr uint32_t DPSYS_DESTROYPLAYERORGROUP = 0x0005;
constexpr uint32_t DPSYS_ADDPLAYERTOGROUP = 0x0007;
constexpr uint32_t DPSYS_DELETEPLAYERFROMGROUP = 0x0021;
constexpr uint32_t DPSYS_SESSIONLOST = 0x0031;
constexpr uint32_t DPSYS_HOST = 0x0101;
constexpr uint32_t DPSYS_SETPLAYERORGROUPDATA = 0x0102;
constexpr uint32_t DPSYS_SETPLAYERORGROUPNAME = 0x0103;
// Our system messages' layout: type u32, player id u32, short name char[kSysNameBytes].
constexpr uint32_t kSysNameBytes = 32;
constexpr uint32_t kSysMessageBytes = 8 + kSysNameBytes;

constexpr uint32_t kMaxMessage = 1024;  // largest datagram the service carries
constexpr uint32_t kSessionPlayers = 16;  // a session admits this many players
constexpr uint32_t kDataHeaderBytes = 13;  // magic, kind, sender and receiver before a message

// GetCaps: the figures for guaranteed messages instead of plain ones.
constexpr uint32_t DPGETCAPS_GUARANTEED = 0x00000001;
// What a service offers, the fields of the caps record the game logs.
struct Caps {
  uint32_t maxBufferSize = 0;  // largest message
  uint32_t maxPlayers = 0;
  uint32_t hundredBaud = 0;    // bandwidth in hundreds of bits a second, 0 when not known
  uint32_t latency = 0;        // estimated, in milliseconds, 0 when not known
  uint32_t maxLocalPlayers = 0;
  uint32_t headerLength = 0;   // bytes the service adds to each message
  uint32_t timeout = 0;        // milliseconds before a silent peer is given up
};

struct Guid {
  uint8_t bytes[16];
  bool operator==(const Guid&) const = default;
};
extern const Guid DPSPGUID_MODEM, DPSPGUID_TCPIP, DPSPGUID_IPX, DPSPGUID_SERIAL;
// Compound address element types.
extern const Guid DPAID_ServiceProvider, DPAID_INet, DPAID_Modem, DPAID_Phone, DPAID_ComPort;

struct AddressElement {
  Guid type;
  uint32_t size;
  const void* data;
};
// Two-call convention: with too small a buffer answers DPERR_BUFFERTOOSMALL and the size.
Result createCompoundAddress(const AddressElement* elements, uint32_t count, void* buffer, uint32_t& size);

// The modem probe: there is no modem here (DPERR_UNAVAILABLE).
Result directPlayCreateModem();

struct ProviderInfo {
  Guid guid;
  const char* name;
};
// DirectPlay's connections, in order (the modem first).
const std::vector<ProviderInfo>& connections();

struct SessionDesc {
  uint32_t flags = 0;
  Guid instance{};
  Guid application{};
  uint32_t maxPlayers = 0, currentPlayers = 0;
  std::string name, password;
};

// One DirectPlay object. The UDP one runs an I/O thread of its own; every call may be made from
// any thread.
class Service {
 public:
  virtual ~Service() = default;
  virtual Result initializeConnection(const void* address, uint32_t size) = 0;
  // Asynchronous: each call refreshes the search and reports the sessions known now, then a
  // DPESC_TIMEDOUT call. The callback returns false to stop.
  using SessionFn = std::function<bool(const SessionDesc* desc, uint32_t flags)>;
  virtual Result enumSessions(const SessionDesc& desc, uint32_t timeoutMs, const SessionFn& fn, uint32_t flags) = 0;
  virtual Result open(const SessionDesc& desc, uint32_t flags) = 0;
  virtual Result close() = 0;
  virtual Result createPlayer(uint32_t& id, const char* shortName, uint32_t flags) = 0;
  virtual Result destroyPlayer(uint32_t id) = 0;
  using PlayerFn = std::function<bool(uint32_t id, const char* shortName)>;
  virtual Result enumPlayers(const PlayerFn& fn) = 0;
  virtual Result send(uint32_t from, uint32_t to, uint32_t flags, const void* data, uint32_t size) = 0;
  // Takes (or with DPRECEIVE_PEEK looks at) the next message; size in: room, out: length.
  // DPERR_BUFFERTOOSMALL leaves the message queued; DPERR_NOMESSAGES when none waits.
  virtual Result receive(uint32_t& from, uint32_t& to, uint32_t flags, void* data, uint32_t& size) = 0;
  // Host: refuse (false) or accept new players from now on.
  virtual Result setJoinable(bool joinable) = 0;
  // The service's limits for plain or (DPGETCAPS_GUARANTEED) guaranteed messages.
  virtual Result getCaps(Caps& caps, uint32_t flags) = 0;
};

// The fault injector under the UDP service: each datagram sent is lost, sent twice, held back
// by a random extra delay (reordering) and delayed, by these chances and a seeded generator.
struct Faults {
  double loss = 0, duplicate = 0, reorder = 0;
  uint32_t delayMs = 0;
  uint32_t seed = 1;
};

struct Settings {
  std::string hostAddress = "127.0.0.1";  // where a search and a join look for the host
  uint16_t port = 47624;                  // the host's port
  bool lanBroadcast = false;              // searches also broadcast on the LAN (off in tests)
  uint32_t joinTimeoutMs = 5000;
  uint32_t keepaliveMs = 250;
  uint32_t dropAfterMs = 5000;            // a silent peer is dropped after this
  Faults faults;
};
void setSettings(const Settings& s);
Settings settings();

// CoCreateInstance of the DirectPlay class: a new service object (the UDP one unless a test
// installed a factory).
std::unique_ptr<Service> create();
using Factory = std::function<std::unique_ptr<Service>()>;
void setFactory(Factory factory);  // empty = the UDP service

}  // namespace plat::netplay
