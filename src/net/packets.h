// The game's packet layer over the session service: the 8-byte header of every game packet,
// the twenty message types, the send paths (plain, guaranteed through the outbox, server and
// client paths with their sub-messages), the receive path with its checks, and the dispatcher.
// Net_Poll runs on the network timer's thread; sends run on either thread under netLock.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

constexpr uint32_t NET_PACKET_MAGIC = 0xF00D0000;
constexpr uint32_t kPacketMax = 1024;
constexpr uint32_t kHeaderBytes = 8;
constexpr uint16_t kSizeMask = 0x0FFF;
constexpr uint16_t kSubCountShift = 12;
constexpr uint16_t kSubCountMask = 0x7000;
constexpr uint16_t GTEED = 0x8000;
constexpr uint8_t kServerOwner = 0xFF;
constexpr uint32_t kMeshLoadBytes = 513;
constexpr uint32_t kPingBytes = 32;

// The header as it lies at the start of a packet (little-endian on the wire).
struct PacketHeader {
  uint32_t kind;
  uint16_t sizeWord;  // bits 0-11 size, 12-14 sub-message count, 15 GTEED
  uint8_t id;
  uint8_t owner;
};
PacketHeader Net_ReadHeader(const uint8_t* packet);
void Net_WriteHeader(uint8_t* packet, const PacketHeader& h);

enum class NetMessageType : uint8_t {
  ACKNOWLEDGE, LOGFILE, MESSAGE, START, STOP, QUIT, PAUSE, SAY, SYNC, SYNC_COMPLETE,
  CLIENT_JOYSTICK_RESEND, CLIENT_JOYSTICK, SERVER_JOYSTICK_RESEND, SERVER_JOYSTICK, ESCAPE_KEY,
  KILL_PLAYER, D3D_FILE, PING, PING_RETURN, NOP
};
constexpr int kNetMessageTypes = 20;
const char* Net_TypeName(uint32_t code);

// Why a received datagram was dropped; each reason has its own count.
enum class NetDrop : uint8_t {
  None, Size, SizeField, Kind, Body, SubMessages, Sender, Owner, ServerOnly, Duplicate, Unexpected, Count
};
extern std::atomic<uint32_t> netDropCounts[static_cast<int>(NetDrop::Count)];
const char* Net_DropName(NetDrop reason);

// One lock serialises processing, packing and sends on both threads; no wait holds it.
extern std::recursive_mutex netLock;

extern uint8_t netPacketId, clientPacketId;
extern uint8_t serverPacketId;  // client: id of the last server frame taken
extern uint8_t lastServerPacket[kPacketMax];
extern uint8_t lastClientPacket[kPacketMax];
extern uint8_t levelLoadRequest[kMeshLoadBytes];
extern std::atomic<uint8_t> levelLoadReady, levelLoadWaiting;
extern std::atomic<uint8_t> startReceived, syncReceived, syncComplete;
extern uint32_t receiveSender;

uint32_t Net_Send(uint32_t destination, const void* data, uint32_t size);
uint32_t Net_SendDPGuaranteed(uint32_t destination, const void* data, uint32_t size);
uint32_t Net_SendPacket(uint32_t destination, NetMessageType kind, const void* body, uint32_t size);
// On the main thread waits (pumping messages) until every live player acknowledged it or was
// removed; on the timer thread leaves it to the outbox and returns at once.
uint32_t Net_SendPacketGuaranteed(uint32_t destination, NetMessageType kind, const void* body, uint32_t size);
// The same without waiting, on either thread (the watchdog's removals).
uint32_t Net_QueueGuaranteed(uint32_t destination, NetMessageType kind, const void* body, uint32_t size);
uint32_t Net_ServerSend(uint32_t destination, NetMessageType kind, const void* body, uint32_t size);
uint32_t Net_ServerSendGuaranteed(uint32_t destination, NetMessageType kind, const void* body, uint32_t size);
uint32_t Net_ClientSend(NetMessageType kind, const void* body, uint32_t size);
uint32_t Net_ClientSendGuaranteed(NetMessageType kind, const void* body, uint32_t size);

// Checks a datagram from sender (local = delivered by this machine to itself); None = good.
NetDrop Net_CheckPacket(const uint8_t* packet, uint32_t size, uint32_t sender, bool local);
void Net_ProcessPacket(const uint8_t* packet, uint32_t size, uint32_t sender, bool local);
int Net_PeekMessage();
void Net_ReceiveMessage();
void Net_ProcessMessage();
int Net_Poll();
void Net_LogError(uint32_t result, const char* label);
const char* Net_ResultName(uint32_t result);

// The outbox of guaranteed packets, serviced by every network timer call.
void Net_ServiceOutbox();
void Net_ClearOutbox();
// Runs the message pump until done() is true (1) or 30 s pass ("Network wait timed out",
// then the normal close; 0). Outside a lockstep race the input ring is drained meanwhile.
using NetWaitFn = bool (*)(const void* context);
int Net_Wait(NetWaitFn done, const void* context);

// Which track files a D3D_FILE may name; null = any file present in the data root.
using NetLevelCheck = bool (*)(const char* mesh, const char* texture);
void Net_SetLevelCheck(NetLevelCheck check);

void Net_ResetPacketState();  // tests and program start
