/*
 * Builds, checks, sends and dispatches game packets over a DirectPlay session, and resends
 * guaranteed ones until they are acknowledged. Net_Poll pulls datagrams into receiveBuffer;
 * Net_ProcessPacket validates them, acknowledges guaranteed ones, drops repeats, then hands the
 * body to the lockstep code or raises a flag. Packets a machine addresses to itself enter the same
 * dispatcher with local set. A tracked guaranteed send leaves a copy in the outbox, where
 * acknowledgements mark it and Net_ServiceOutbox finishes it, resends it or removes a silent
 * player. Net_Wait blocks the main thread on such an entry, so polling and servicing must go on
 * meanwhile. The recursive netLock guards the shared buffers, since processing can send and
 * sending can process.
 */
#include "net/packets.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/files.h"
#include "core/input.h"
#include "core/shell.h"
#include "core/update.h"
#include "net/lockstep.h"
#include "net/messages.h"
#include "net/players.h"
#include "net/setup.h"
#include "platform/platform.h"
#include "platform/bytes.h"
#include "platform/timer.h"

namespace np = plat::netplay;

std::atomic<uint32_t> netDropCounts[static_cast<int>(NetDrop::Count)];
std::recursive_mutex netLock;
// Three separate 8-bit counters, so ids wrap from 255 to 0 and the same id can be in use on
// different send paths at once.
uint8_t netPacketId = 0, clientPacketId = 0, serverPacketId = 0;
uint8_t lastServerPacket[kPacketMax];
uint8_t lastClientPacket[kPacketMax];
// Holds the last accepted D3D_FILE body; its content is meaningful once levelLoadReady is set.
uint8_t levelLoadRequest[kMeshLoadBytes];
std::atomic<uint8_t> levelLoadReady{0}, levelLoadWaiting{0};
std::atomic<uint8_t> startReceived{0}, syncReceived{0}, syncComplete{0};
uint32_t receiveSender = 0;

namespace {

// Shared by peeking and receiving, so a peek overwrites the previous message. Touch it under
// netLock.
uint8_t receiveBuffer[kPacketMax];
uint32_t receiveSize = 0;
NetLevelCheck levelCheck = nullptr;

// Indexed by message code: the order must follow NetMessageType exactly, and a new type needs an
// entry here.
const char* const kTypeNames[kNetMessageTypes] = {
    "ACKNOWLEDGE", "LOGFILE", "MESSAGE", "START", "STOP", "QUIT", "PAUSE", "SAY", "SYNC", "SYNC_COMPLETE",
    "CLIENT_JOYSTICK_RESEND", "CLIENT_JOYSTICK", "SERVER_JOYSTICK_RESEND", "SERVER_JOYSTICK", "ESCAPE_KEY",
    "KILL_PLAYER", "D3D_FILE", "PING", "PING_RETURN", "NOP"};

// Indexed by NetDrop, in the same order. Count has no name, so it must not be passed to
// Net_DropName.
const char* const kDropNames[] = {"none", "size", "size field", "kind", "body", "sub-messages", "sender",
                                  "owner", "server only", "duplicate", "unexpected"};

// Does no range check; the code must already be known to lie below kNetMessageTypes.
constexpr NetMessageType code(uint32_t c) { return static_cast<NetMessageType>(c); }

// The exact body of each type; -1 = NUL-terminated text, -2 = one record per player.
int bodySize(NetMessageType t) {
  // Types under default carry no body, so whatever follows their header has to be sub-messages
  // counted in the size word.
  switch (t) {
    case NetMessageType::LOGFILE: return -1;
    case NetMessageType::START: return 1;
    case NetMessageType::CLIENT_JOYSTICK_RESEND:
    case NetMessageType::CLIENT_JOYSTICK: return kControlRecordBytes;
    case NetMessageType::SERVER_JOYSTICK_RESEND:
    case NetMessageType::SERVER_JOYSTICK: return -2;
    case NetMessageType::KILL_PLAYER: return 4;
    case NetMessageType::D3D_FILE: return kMeshLoadBytes;
    case NetMessageType::PING:
    case NetMessageType::PING_RETURN: return kPingBytes;
    default: return 0;
  }
}

// Types that Net_CheckPacket accepts from the network only when the session names the server
// player as sender. A packet the machine delivers to itself skips this test.
bool serverOnly(NetMessageType t) {
  switch (t) {
    case NetMessageType::START:
    case NetMessageType::SYNC_COMPLETE:
    case NetMessageType::SERVER_JOYSTICK:
    case NetMessageType::SERVER_JOYSTICK_RESEND:
    case NetMessageType::KILL_PLAYER:
    case NetMessageType::D3D_FILE:
    case NetMessageType::PING: return true;
    default: return false;
  }
}

// Assembles little-endian bytes by hand, so neither alignment nor host byte order matters: 05 00
// 0D F0 reads as 0xF00D0005. The top byte is widened to unsigned first because shifting it as an
// int could reach the sign bit.
uint32_t readU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void writeU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes header and body into out, which must have room for kPacketMax bytes, and returns the
// total length. The sub-message count starts at zero. A guaranteed packet with a 4-byte body gets
// total 12 and size word 0x800C.
uint32_t buildPacket(uint8_t* out, NetMessageType kind, const void* body, uint32_t size, bool gteed, uint8_t id,
                     uint8_t owner) {
  // An oversized body is cut to 1016 bytes without an error, which keeps the total within
  // kPacketMax and the 12 size bits.
  size = std::min(size, kPacketMax - kHeaderBytes);
  const uint32_t total = size + kHeaderBytes;
  Net_WriteHeader(out, PacketHeader{NET_PACKET_MAGIC + static_cast<uint32_t>(kind),
                                    static_cast<uint16_t>((total & kSizeMask) | (gteed ? GTEED : 0)), id, owner});
  if (size && body) std::memcpy(out + kHeaderBytes, body, size);
  return total;
}

// Guaranteed packets already acted on, per owner (slot 0..15, 16 for the server path): a
// repeat within the window is acknowledged again but not acted on.
struct Seen {
  // The kind belongs to the key because one owner slot sends with two counters, netPacketId and
  // clientPacketId, so equal ids can belong to different packets.
  uint8_t kind, id;
  uint32_t time;
  bool used;
};
constexpr int kSeenPerOwner = 16;
// The window has to be finite because 8-bit ids come round again; without it a new packet could be
// mistaken for an old one with the same id.
constexpr uint32_t kSeenWindowMs = 10000;
Seen seen[kNetMaxPlayers + 1][kSeenPerOwner];
uint8_t seenNext[kNetMaxPlayers + 1];

// Looks a packet up and records it if new, so asking twice about the same packet gives false, then
// true. The owner must be kServerOwner or a valid slot, which Net_CheckPacket has established for
// packets from the network.
bool alreadySeen(uint8_t owner, uint8_t kind, uint8_t id) {
  const int o = owner == kServerOwner ? kNetMaxPlayers : owner;
  // Ages are unsigned differences, so they stay right when the millisecond clock wraps.
  const uint32_t now = plat::timer::timeGetTime();
  for (const Seen& s : seen[o])
    if (s.used && s.kind == kind && s.id == id && now - s.time < kSeenWindowMs) return true;
  // Replaces the oldest record once 16 are held. A repeat does not refresh the time of the record
  // it matched.
  seen[o][seenNext[o]] = Seen{kind, id, now, true};
  seenNext[o] = static_cast<uint8_t>((seenNext[o] + 1) % kSeenPerOwner);
  return false;
}

// The outbox of guaranteed packets.
struct OutboxEntry {
  // An entry belongs to the outbox until done is set. If waited is true, the waiting sender then
  // clears used; otherwise Net_ServiceOutbox frees the entry itself.
  bool used, waited;
  // Atomic because the waiting thread reads it without netLock.
  std::atomic<uint8_t> done;
  uint8_t data[kPacketMax];
  uint32_t size;
  uint8_t id;
  uint32_t destination;
  // Counts Net_ServiceOutbox calls, not milliseconds, so the resend pace follows the rate of those
  // calls.
  uint32_t waits;
  // Both arrays are indexed by player slot, like the owner byte of an acknowledgement.
  uint8_t acked[kNetMaxPlayers];
  uint8_t retries[kNetMaxPlayers];
};
constexpr int kOutboxEntries = 8;
constexpr uint32_t kResendEvery = 20;
// With a resend on every 20th call, a silent player gets copies at calls 20, 40, 60, 80 and 100,
// and is queued for removal at call 120.
constexpr uint8_t kMaxResends = 5;
OutboxEntry outbox[kOutboxEntries];

// True when no live addressee still owes an acknowledgement. Dead players are skipped, so an entry
// whose addressees have all died or left the table counts as complete instead of holding its
// sender.
bool entryComplete(const OutboxEntry& e) {
  for (int i = 0; i < netPlayerCount; ++i) {
    if (e.destination != np::DPID_ALLPLAYERS && netPlayers[i].dpid != e.destination) continue;
    if (netPlayers[i].alive && !e.acked[i]) return false;
  }
  return true;
}

// Call with netLock held. Returns the entry's index, or -1 when all eight are taken; the packet is
// then still sent but never resent or waited for. The size must not exceed kPacketMax, which
// buildPacket ensures.
int addOutbox(const uint8_t* data, uint32_t size, uint32_t destination, bool waited) {
  for (int i = 0; i < kOutboxEntries; ++i) {
    OutboxEntry& e = outbox[i];
    if (e.used) continue;
    e.used = true;
    e.waited = waited;
    e.done = 0;
    std::memcpy(e.data, data, size);
    e.size = size;
    e.id = Net_ReadHeader(data).id;
    e.destination = destination;
    e.waits = 0;
    std::fill(std::begin(e.acked), std::end(e.acked), 0);
    std::fill(std::begin(e.retries), std::end(e.retries), 0);
    return i;
  }
  LOG_Printf("Outbox full: guaranteed packet sent without waiting");
  return -1;
}

// The acknowledgement reuses the id of the packet it answers, while its owner byte names the
// machine that answers. It is not guaranteed itself, otherwise acknowledgements would be
// acknowledged in turn.
void sendAck(uint32_t destination, uint8_t id) {
  uint8_t packet[kHeaderBytes];
  buildPacket(packet, NetMessageType::ACKNOWLEDGE, nullptr, 0, false, id, ownSlot.load());
  Net_Send(destination, packet, kHeaderBytes);
  // When a machine acknowledges its own packet, this marks its slot in the outbox directly;
  // entryComplete expects that mark for the local player too.
  if (destination == ownDPID) Net_ProcessPacket(packet, kHeaderBytes, ownDPID, true);
}

// Repeated acknowledgements are harmless, as they set the same flag again. One that matches no
// open entry has no effect.
void takeAck(uint8_t owner, uint8_t id) {
  if (owner >= netPlayerCount) return;
  for (OutboxEntry& e : outbox)
    if (e.used && !e.done && e.id == id) e.acked[owner] = 1;
}

// Sends a built packet guaranteed: out, self-delivered, tracked by the outbox.
int sendTracked(uint32_t destination, const uint8_t* packet, uint32_t size, bool waited) {
  // The entry must exist before the self-delivery below, because processing the packet sends this
  // machine's own acknowledgement at once and takeAck has to find the entry.
  const int entry = addOutbox(packet, size, destination, waited);
  Net_Send(destination, packet, size);
  if (destination == np::DPID_ALLPLAYERS || destination == ownDPID) Net_ProcessPacket(packet, size, ownDPID, true);
  return entry;
}

bool entryDone(const void* context) {
  const auto* e = static_cast<const OutboxEntry*>(context);
  return e->done.load() != 0;
}

// The format must take the owner, an int precision and a string, in that order. The text is
// measured within room and cut to 200 characters, so it needs no terminator to be printed.
void logBounded(const char* format, uint8_t owner, const uint8_t* text, uint32_t room) {
  const auto len = static_cast<int>(strnlen(reinterpret_cast<const char*>(text), room));
  LOG_Printf(format, owner, std::min(len, 200), reinterpret_cast<const char*>(text));
}

// Accepts a pair when both files exist and are not empty.
bool defaultLevelCheck(const char* mesh, const char* texture) {
  return FILE_Size(mesh) > 0 && FILE_Size(texture) > 0;
}

void onSystemMessage() {
  // Messages shorter than four bytes have no type word, so a marker value is used instead of stale
  // buffer content.
  uint32_t type = receiveSize >= 4 ? readU32(receiveBuffer) : 0xFFFFFFFF;
  LOG_Printf("{%08x}", type);
  char name[np::kSysNameBytes] = {};
  // Copies one byte less than the field, so the zeroed last byte ends the string. A shorter
  // message leaves the name empty.
  if (receiveSize >= np::kSysMessageBytes) std::memcpy(name, receiveBuffer + 8, np::kSysNameBytes - 1);
  switch (type) {
    case np::DPSYS_CREATEPLAYERORGROUP:
      // While joining is closed the player table is left as it is, so the newcomer gets no slot
      // through this path.
      if (joiningClosed.load()) {
        LOG_Printf("Joining is not allowed at present");
        return;
      }
      LOG_Printf("Player {%s} has requested to join", name);
      Net_EnumPlayers();
      return;
    case np::DPSYS_DESTROYPLAYERORGROUP:
      LOG_Printf("Player {%s} has requested to leave", name);
      // Owner bytes, acknowledgements and duplicate records all go by slot, so the table is not
      // enumerated again from here while a race runs.
      if (!netRaceRunning.load()) Net_EnumPlayers();
      return;
    case np::DPSYS_ADDPLAYERTOGROUP: LOG_Printf("Tried to add player to group - not supported"); return;
    case np::DPSYS_DELETEPLAYERFROMGROUP: LOG_Printf("Trying to delete player from group - not supported"); return;
    case np::DPSYS_SESSIONLOST: LOG_Printf("Session has been mislaid"); return;
    case np::DPSYS_HOST: LOG_Printf("They're trying to make me the host - No"); return;
    case np::DPSYS_SETPLAYERORGROUPDATA: LOG_Printf("Set player or group data - Not supported"); return;
    case np::DPSYS_SETPLAYERORGROUPNAME: LOG_Printf("Set player or group name - Not supported"); return;
    default: LOG_Printf("Unknown system message type"); return;
  }
}

// The wait's state: one wait at a time, on the main thread.
NetWaitFn waitFn = nullptr;
const void* waitContext = nullptr;
uint32_t waitStart = 0;
int waitResult = 0;
constexpr uint32_t kWaitTimeoutMs = 30000;

// Runs as the frame function while Net_Wait pumps. Setting loopDone ends the pump, and waitResult
// tells Net_Wait that the condition was met.
void waitFrame() {
  if (waitFn(waitContext)) {
    waitResult = 1;
    loopDone = 1;
    return;
  }
  // Samples that come while waiting are dropped, so the ring cannot overflow; in a lockstep
  // race they are frames and are kept.
  if (!netRaceRunning.load()) inputReadIndex.store(inputWriteIndex.load(std::memory_order_acquire), std::memory_order_release);
  // Tested after the condition, so a wait that is satisfied in its last frame still succeeds.
  if (plat::timer::timeGetTime() - waitStart >= kWaitTimeoutMs) {
    LOG_Printf("Network wait timed out");
    SYS_Exit("Closing down (Normal Exit)");
  }
}

}  // namespace

// Does no length check; the caller must have at least kHeaderBytes readable bytes.
PacketHeader Net_ReadHeader(const uint8_t* p) {
  return PacketHeader{readU32(p), static_cast<uint16_t>(p[4] | (p[5] << 8)), p[6], p[7]};
}

void Net_WriteHeader(uint8_t* p, const PacketHeader& h) {
  writeU32(p, h.kind);
  p[4] = static_cast<uint8_t>(h.sizeWord);
  p[5] = static_cast<uint8_t>(h.sizeWord >> 8);
  p[6] = h.id;
  p[7] = h.owner;
}

const char* Net_TypeName(uint32_t c) { return c < kNetMessageTypes ? kTypeNames[c] : "UNKNOWN"; }
const char* Net_DropName(NetDrop reason) { return kDropNames[static_cast<int>(reason)]; }
void Net_SetLevelCheck(NetLevelCheck check) { levelCheck = check; }

// Sends bytes as they are, without building a header or delivering locally. Returns
// DPERR_UNINITIALIZED when no session object exists.
uint32_t Net_Send(uint32_t destination, const void* data, uint32_t size) {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  if (!directPlay) return np::DPERR_UNINITIALIZED;
  uint32_t r = np::DP_OK;
  // Only a busy result is retried, at most 15 times in a row without a pause; other errors end the
  // loop and are logged below.
  for (int attempt = 0; attempt < 15; ++attempt) {
    r = directPlay->send(ownDPID, destination, 0, data, size);
    if (r == np::DP_OK) return r;
    if (r != np::DPERR_BUSY) break;
    LOG_Printf("Send error : Busy");
  }
  if (r == np::DPERR_BUSY) return r;
  if (r == np::DPERR_INVALIDPARAMS) LOG_Printf("Network destination appears to have died");
  else if (r == np::DPERR_INVALIDPLAYER) LOG_Printf("Send To Invalid player");
  else if (r == np::DPERR_SENDTOOBIG) LOG_Printf("Send Too BBBIIIGGG");
  else LOG_Printf("Send stack full? %x %d", r, r & 0xFFFF);
  return r;
}

// Relies on DirectPlay's own guaranteed delivery instead of the outbox: no entry is made and no
// game acknowledgement is tracked. Errors other than busy are returned without a log line.
uint32_t Net_SendDPGuaranteed(uint32_t destination, const void* data, uint32_t size) {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  if (!directPlay) return np::DPERR_UNINITIALIZED;
  uint32_t r = np::DP_OK;
  for (int attempt = 0; attempt < 15; ++attempt) {
    r = directPlay->send(ownDPID, destination, np::DPSEND_GUARANTEED, data, size);
    if (r != np::DPERR_BUSY) break;
    LOG_Printf("Send error : Busy");
  }
  return r;
}

// The id is used up even if the send fails. A broadcast, or a packet to this machine, is also run
// through the local dispatcher before the call returns, whatever the send's result was.
uint32_t Net_SendPacket(uint32_t destination, NetMessageType kind, const void* body, uint32_t size) {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  uint8_t packet[kPacketMax];
  const uint32_t total = buildPacket(packet, kind, body, size, false, netPacketId++, ownSlot.load());
  const uint32_t r = Net_Send(destination, packet, total);
  if (destination == np::DPID_ALLPLAYERS || destination == ownDPID) Net_ProcessPacket(packet, total, ownDPID, true);
  return r;
}

namespace {
// Builds and sends under netLock, then optionally waits with the lock released. DP_OK does not
// prove that everyone acknowledged: a full outbox, or a player given up as silent, also ends in
// DP_OK.
uint32_t sendGuaranteed(uint32_t destination, NetMessageType kind, const void* body, uint32_t size, bool wait) {
  int entry;
  {
    std::lock_guard<std::recursive_mutex> lock(netLock);
    // A single destination must have a player slot, since acknowledgements are counted by slot.
    if (destination != np::DPID_ALLPLAYERS && Net_SlotOf(destination) < 0) return np::DPERR_INVALIDPLAYER;
    uint8_t packet[kPacketMax];
    const uint32_t total = buildPacket(packet, kind, body, size, true, netPacketId++, ownSlot.load());
    if (destination == np::DPID_ALLPLAYERS) LOG_Printf("Waiting for messages to return");
    entry = sendTracked(destination, packet, total, wait);
  }
  // Without an entry there is nothing to wait on, so a full outbox turns a waiting send into an
  // immediate return.
  if (!wait || entry < 0) return np::DP_OK;
  // The caller must not hold netLock here. The mutex is recursive, so an outer hold would survive
  // the block above and shut out the thread that receives acknowledgements and services the
  // outbox.
  Net_Wait(entryDone, &outbox[entry]);
  std::lock_guard<std::recursive_mutex> lock(netLock);
  // The entry is released only now, so the pointer given to Net_Wait could not be reused for
  // another packet during the wait.
  outbox[entry].used = false;
  return np::DP_OK;
}
}  // namespace

uint32_t Net_SendPacketGuaranteed(uint32_t destination, NetMessageType kind, const void* body, uint32_t size) {
  // Off the main thread the call must not wait, because Net_Wait runs the message pump and the
  // polling thread is what brings the acknowledgements in.
  return sendGuaranteed(destination, kind, body, size, plat::isMainThread());
}

uint32_t Net_QueueGuaranteed(uint32_t destination, NetMessageType kind, const void* body, uint32_t size) {
  return sendGuaranteed(destination, kind, body, size, false);
}

namespace {
// Adds waiting server sub-messages behind the body, keeps a copy in lastServerPacket, sends, then
// delivers locally where addressed. The dispatcher reads the stack copy, so a send nested inside
// processing cannot change the bytes under it.
uint32_t serverSend(uint32_t destination, NetMessageType kind, const void* body, uint32_t size, bool gteed) {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  uint8_t packet[kPacketMax];
  buildPacket(packet, kind, body, size, gteed, serverPacketId++, kServerOwner);
  // The packed size replaces the one from buildPacket; Net_CheckPacket refuses a packet whose size
  // word differs from its length.
  const uint32_t total = Net_PackServerMessages(packet);
  std::memcpy(lastServerPacket, packet, total);
  const uint32_t r = Net_Send(destination, packet, total);
  if (destination == np::DPID_ALLPLAYERS || destination == ownDPID) Net_ProcessPacket(packet, total, ownDPID, true);
  return r;
}

uint32_t clientSend(NetMessageType kind, const void* body, uint32_t size, bool gteed) {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  uint8_t packet[kPacketMax];
  buildPacket(packet, kind, body, size, gteed, clientPacketId++, ownSlot.load());
  const uint32_t total = Net_PackClientMessages(packet);
  std::memcpy(lastClientPacket, packet, total);
  // On the server machine the client's packet goes straight to the dispatcher and not through the
  // session, so its own controls take the same path as those of remote players.
  if (isServer.load()) {
    Net_ProcessPacket(packet, total, ownDPID, true);
    return np::DP_OK;
  }
  return Net_Send(np::DPID_SERVERPLAYER, packet, total);
}
}  // namespace

uint32_t Net_ServerSend(uint32_t d, NetMessageType k, const void* b, uint32_t s) { return serverSend(d, k, b, s, false); }
uint32_t Net_ServerSendGuaranteed(uint32_t d, NetMessageType k, const void* b, uint32_t s) {
  return serverSend(d, k, b, s, true);
}
uint32_t Net_ClientSend(NetMessageType k, const void* b, uint32_t s) { return clientSend(k, b, s, false); }
uint32_t Net_ClientSendGuaranteed(NetMessageType k, const void* b, uint32_t s) { return clientSend(k, b, s, true); }

// Checks structure first, then identity. Example: a KILL_PLAYER of 20 bytes with size word 0x1014
// has one sub-message; header and body end at 12, so a sub-message length of 8 reaches 20 and
// passes, while 9 gives SubMessages.
NetDrop Net_CheckPacket(const uint8_t* p, uint32_t size, uint32_t sender, bool local) {
  // Must come first, since reading the header needs eight bytes.
  if (size < kHeaderBytes || size > kPacketMax) return NetDrop::Size;
  const PacketHeader h = Net_ReadHeader(p);
  if ((h.sizeWord & kSizeMask) != size) return NetDrop::SizeField;
  if ((h.kind & 0xFFFF0000u) != NET_PACKET_MAGIC || (h.kind & 0xFFFF) >= kNetMessageTypes) return NetDrop::Kind;
  const NetMessageType type = code(h.kind & 0xFFFF);
  const int subs = (h.sizeWord & kSubCountMask) >> kSubCountShift;
  const uint32_t rest = size - kHeaderBytes;
  int body = bodySize(type);
  // Frames hold one control record per player, so both sides must agree on netPlayerCount or the
  // frame is refused.
  if (body == -2) body = kControlRecordBytes * netPlayerCount;
  if (body == -1) {  // text: the whole rest, terminated within it, nothing behind it
    if (subs != 0 || rest == 0 || std::memchr(p + kHeaderBytes, 0, rest) == nullptr) return NetDrop::Body;
    body = static_cast<int>(rest);
  }
  if (static_cast<uint32_t>(body) > rest) return NetDrop::Body;
  uint32_t at = kHeaderBytes + static_cast<uint32_t>(body);
  for (int i = 0; i < subs; ++i) {
    if (size - at < kSubHeaderBytes) return NetDrop::SubMessages;
    const uint8_t len = p[at + 1];
    // The length byte counts its own 3-byte header, so a value below 3 is refused. Bounding it by
    // the bytes left keeps the next subtraction from going below zero.
    if (len < kSubHeaderBytes || len > kSubMessageBytes || len > size - at) return NetDrop::SubMessages;
    at += len;
  }
  // The parts must fill the datagram exactly; trailing bytes are refused as well.
  if (at != size) return subs ? NetDrop::SubMessages : NetDrop::Body;
  // Self-delivered packets skip the identity tests, because no session sender stands behind them.
  if (local) return NetDrop::None;
  const int slot = Net_SlotOf(sender);
  if (sender == np::DPID_SYSMSG || slot < 0) return NetDrop::Sender;
  // The owner byte is a claim by the sender: 0xFF is accepted from the server player alone, and
  // other values must equal the sender's own slot. Later code can then use the owner as an index.
  if (h.owner == kServerOwner ? sender != np::DPID_SERVERPLAYER : h.owner != slot) return NetDrop::Owner;
  if (serverOnly(type) && sender != np::DPID_SERVERPLAYER) return NetDrop::ServerOnly;
  return NetDrop::None;
}

// Entry point for network and self-delivered packets alike. It may send while it runs, and so
// re-enter itself through local delivery; the recursive lock allows that.
void Net_ProcessPacket(const uint8_t* p, uint32_t size, uint32_t sender, bool local) {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  const NetDrop check = Net_CheckPacket(p, size, sender, local);
  if (check != NetDrop::None) {
    netDropCounts[static_cast<int>(check)].fetch_add(1);
    LOG_Printf("Dropped packet from %08x (%s)", sender, Net_DropName(check));
    return;
  }
  const PacketHeader h = Net_ReadHeader(p);
  const uint32_t c = h.kind & 0xFFFF;
  const int subs = (h.sizeWord & kSubCountMask) >> kSubCountShift;
  const bool gteed = (h.sizeWord & GTEED) != 0;
  LOG_Printf("Owner %02x GTEED %1x Size %04x Packet ID %02x Sub Packets %02x Message %08x [%s]", h.owner, gteed,
             size, h.id, subs, h.kind, Net_TypeName(c));
  // Acknowledges before the duplicate test on purpose: a repeat often means the earlier
  // acknowledgement was lost, and staying silent would lead the sender to resend and finally
  // remove this player. Packets with the server owner are not acknowledged.
  if (gteed && h.owner != kServerOwner && h.owner < netPlayerCount) sendAck(netPlayers[h.owner].dpid, h.id);
  // Local packets are not recorded, since they are delivered directly and cannot arrive as
  // resends.
  if (gteed && !local && alreadySeen(h.owner, static_cast<uint8_t>(c), h.id)) {
    netDropCounts[static_cast<int>(NetDrop::Duplicate)].fetch_add(1);
    LOG_Printf("Dumped duplicate packet");
    return;
  }
  const uint8_t* body = p + kHeaderBytes;
  switch (code(c)) {
    case NetMessageType::ACKNOWLEDGE:
      takeAck(h.owner, h.id);
      return;
    case NetMessageType::LOGFILE:
      logBounded("{Net Message from system %02x - %.*s}", h.owner, body, size - kHeaderBytes);
      return;
    case NetMessageType::START: {
      // Mended: the divider is clamped to the three the lockstep knows.
      const uint8_t divider = std::min<uint8_t>(body[0], 2);
      speedDivider = divider;
      LOG_Printf("Speed set to %d", divider);
      startReceived = 1;
      return;
    }
    case NetMessageType::SYNC:
      // A SYNC counts only on the server and while a sync is under way, so a late one cannot
      // satisfy the next sync.
      if (!isServer.load() || !syncInProgress.load()) {
        netDropCounts[static_cast<int>(NetDrop::Unexpected)].fetch_add(1);
        return;
      }
      syncReceived = 1;
      // Notes which player has reported; syncReceived alone says only that somebody did.
      if (h.owner != kServerOwner && h.owner < netPlayerCount) netPlayers[h.owner].reported = 1;
      return;
    case NetMessageType::SYNC_COMPLETE:
      if (syncInProgress.load()) syncComplete = 1;
      return;
    case NetMessageType::CLIENT_JOYSTICK_RESEND:
    case NetMessageType::CLIENT_JOYSTICK:
      // Clients do not gather controls, and the server takes them only under a player slot. The
      // whole packet is passed on, as sub-messages may follow the control record.
      if (h.owner == kServerOwner || !isServer.load()) return;
      Net_GatherControls(p, size);
      return;
    case NetMessageType::SERVER_JOYSTICK_RESEND:
    case NetMessageType::SERVER_JOYSTICK:
      // The last argument tells the lockstep whether this is a repeated frame.
      Net_TakeFrame(p, size, code(c) == NetMessageType::SERVER_JOYSTICK_RESEND);
      return;
    case NetMessageType::KILL_PLAYER:
      Net_KillPlayer(readU32(body));
      return;
    case NetMessageType::D3D_FILE: {
      // Mended: the message counts only while MESH_Load waits for it, with both names ending
      // inside their fields and naming the race's files.
      const char* mesh = reinterpret_cast<const char*>(body);
      const char* texture = reinterpret_cast<const char*>(body + 256);
      const bool ended = std::memchr(mesh, 0, 256) && std::memchr(texture, 0, 256);
      // The terminators are tested before the level check runs, because that check reads both
      // names as C strings.
      if (!levelLoadWaiting.load() || !ended || !(levelCheck ? levelCheck : defaultLevelCheck)(mesh, texture)) {
        netDropCounts[static_cast<int>(NetDrop::Unexpected)].fetch_add(1);
        LOG_Printf("Level load message refused");
        return;
      }
      LOG_Printf("Load level %s with %s", mesh, texture);
      std::memcpy(levelLoadRequest, body, kMeshLoadBytes);
      // Set after the copy: a thread that sees the flag through this atomic can then read the
      // complete request.
      levelLoadReady = 1;
      return;
    }
    case NetMessageType::PING: {
      // Mended: the answer carries the time and zeroes, not whatever the buffer held.
      uint8_t answer[kPingBytes] = {};
      // The first four bytes go back unchanged, so the server can compare them with its own clock
      // and the two machines need no common time.
      std::memcpy(answer, body, 4);
      Net_ClientSend(NetMessageType::PING_RETURN, answer, kPingBytes);
      return;
    }
    case NetMessageType::PING_RETURN: {
      if (!isServer.load() || h.owner >= netPlayerCount) return;
      NetPlayer& pl = netPlayers[h.owner];
      // Round trip in milliseconds: a ping stamped 1000 and answered at 1045 gives 45. The sum and
      // count let an average be formed.
      pl.lastPing = plat::timer::timeGetTime() - readU32(body);
      pl.pingSum += pl.lastPing;
      pl.pingCount += 1;
      return;
    }
    // MESSAGE, STOP, QUIT, PAUSE, SAY, ESCAPE_KEY and NOP end here: they pass the checks, and are
    // acknowledged if guaranteed, but cause no action.
    default:
      return;
  }
}

// Returns 1 when a message waits, 0 when there is none to process, and -1 on an error or without a
// session. The message stays queued, though its bytes already land in receiveBuffer.
int Net_PeekMessage() {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  if (!directPlay) return -1;
  uint32_t from = 0, to = 0, size = kPacketMax;
  const uint32_t r = directPlay->receive(from, to, np::DPRECEIVE_ALL | np::DPRECEIVE_PEEK, receiveBuffer, size);
  if (r == np::DP_OK) return 1;
  if (r == np::DPERR_NOMESSAGES) return 0;
  if (r == np::DPERR_BUFFERTOOSMALL) {
    // A message larger than any packet is taken off the queue and dropped.
    size = kPacketMax;
    directPlay->receive(from, to, np::DPRECEIVE_ALL, receiveBuffer, size);
    netDropCounts[static_cast<int>(NetDrop::Size)].fetch_add(1);
    return 0;
  }
  Net_LogError(r, "R Message");
  return -1;
}

// Call after Net_PeekMessage has returned 1, with netLock still held, as Net_Poll does; it needs
// an open session. On failure receiveSize becomes 0, which Net_ProcessMessage takes as nothing to
// do.
void Net_ReceiveMessage() {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  uint32_t to = 0;
  receiveSize = kPacketMax;
  const uint32_t r = directPlay->receive(receiveSender, to, np::DPRECEIVE_ALL, receiveBuffer, receiveSize);
  if (r != np::DP_OK) {
    Net_LogError(r, "Next Message");
    receiveSize = 0;
  }
}

void Net_ProcessMessage() {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  Net_ReceiveMessage();
  if (receiveSize == 0) return;
  // System messages are known by their sender, never by their first word.
  if (receiveSender == np::DPID_SYSMSG) {
    onSystemMessage();
    return;
  }
  Net_ProcessPacket(receiveBuffer, receiveSize, receiveSender, false);
}

int Net_Poll() {
  if (!sessionOpen.load()) return 0;
  // The cap keeps a flood of messages from holding the caller; the remainder waits for the next
  // call.
  for (int n = 0; n < 200; ++n) {
    // Locked per message, so another thread can send between two of them. The session may close in
    // such a gap, hence the second sessionOpen test under the lock.
    std::lock_guard<std::recursive_mutex> lock(netLock);
    if (!sessionOpen.load() || Net_PeekMessage() != 1) break;
    Net_ProcessMessage();
  }
  return 0;
}

// Handles each open entry in one of three ways: finish it, leave it until its 20th call comes
// round, or resend to those who have not answered. Players out of resends are collected and
// removed after the loop.
void Net_ServiceOutbox() {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  uint8_t kill[kNetMaxPlayers];
  int kills = 0;
  for (OutboxEntry& e : outbox) {
    if (!e.used || e.done.load()) continue;
    if (entryComplete(e)) {
      LOG_Printf(e.destination == np::DPID_ALLPLAYERS ? "All players returned their messages"
                                                      : "Players returned it's message");
      if (e.waited)
        e.done = 1;
      else
        e.used = false;
      continue;
    }
    if (++e.waits % kResendEvery != 0) continue;
    // Player 0 is the server, which sends these packets and acknowledges its own copy.
    for (int i = 1; i < netPlayerCount; ++i) {
      NetPlayer& pl = netPlayers[i];
      if (e.destination != np::DPID_ALLPLAYERS && pl.dpid != e.destination) continue;
      if (!pl.alive || e.acked[i]) continue;
      if (e.retries[i] < kMaxResends) {
        LOG_Printf("Resending message to player %d", i);
        Net_Send(pl.dpid, e.data, e.size);
        ++e.retries[i];
      } else if (kills < kNetMaxPlayers && std::find(kill, kill + kills, i) == kill + kills) {
        // Marking the silent player as answered lets the entry complete on a later call even
        // before the removal has taken effect.
        e.acked[i] = 1;  // one removal per silent player and packet
        kill[kills++] = static_cast<uint8_t>(i);
      }
    }
  }
  // Queued after the walk: a removal is a guaranteed packet of its own, never sent nested.
  for (int k = 0; k < kills; ++k) {
    // Checked again because the removals sent earlier in this loop are processed locally at once
    // and may have changed the table.
    if (!netPlayers[kill[k]].alive) continue;
    LOG_Printf("Kill Player %d", kill[k]);
    uint8_t body[4];
    writeU32(body, kill[k]);
    uint8_t packet[kPacketMax];
    const uint32_t total = buildPacket(packet, NetMessageType::KILL_PLAYER, body, 4, true, netPacketId++, ownSlot.load());
    // Sent as not waited, so the outbox frees the entry by itself; waiting here would block the
    // caller that services the outbox.
    sendTracked(np::DPID_ALLPLAYERS, packet, total, false);
  }
}

void Net_ClearOutbox() {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  for (OutboxEntry& e : outbox) {
    e.used = false;
    e.done = 0;
  }
}

// Pumps messages with waitFrame until the condition holds. It must run on the main thread without
// netLock, and done should be cheap, as it is called again every frame.
int Net_Wait(NetWaitFn done, const void* context) {
  if (done(context)) return 1;
  // The outer wait's state is saved, so a wait started from inside the pump can finish and let the
  // outer one go on with its own condition and start time.
  const NetWaitFn oldFn = waitFn;
  const void* oldContext = waitContext;
  const uint32_t oldStart = waitStart;
  waitFn = done;
  waitContext = context;
  waitStart = plat::timer::timeGetTime();
  waitResult = 0;
  const FrameFnPtr oldFrame = frameFn;
  SYS_PumpMessages(waitFrame);
  Loop_SetFrameFn(oldFrame);
  // waitFrame set loopDone to leave the pump; left set, it would end the surrounding loop as well.
  loopDone = 0;
  waitFn = oldFn;
  waitContext = oldContext;
  waitStart = oldStart;
  // Stays 0 if the pump ended for a reason other than the condition being met.
  return waitResult;
}

void Net_ResetPacketState() {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  for (auto& c : netDropCounts) c = 0;
  netPacketId = clientPacketId = serverPacketId = 0;
  std::memset(lastServerPacket, 0, sizeof lastServerPacket);
  std::memset(lastClientPacket, 0, sizeof lastClientPacket);
  levelLoadReady = levelLoadWaiting = 0;
  startReceived = syncReceived = syncComplete = 0;
  // Clearing the duplicate records goes together with restarting the ids; otherwise new packets
  // with low ids would be dropped as repeats.
  std::memset(seen, 0, sizeof seen);
  std::memset(seenNext, 0, sizeof seenNext);
  for (OutboxEntry& e : outbox) {
    e.used = false;
    e.done = 0;
  }
  // A null check makes the dispatcher fall back to defaultLevelCheck.
  levelCheck = nullptr;
}

namespace {
struct ResultName {
  uint32_t code;
  const char* name;
};
// Pairs a constant's value with its own spelling, so number and name cannot drift apart.
#define NET_RESULT(n) {np::n, #n}
const ResultName kResultNames[] = {
    NET_RESULT(DP_OK), NET_RESULT(DPERR_ACCESSDENIED), NET_RESULT(DPERR_ACTIVEPLAYERS),
    NET_RESULT(DPERR_ALREADYINITIALIZED), NET_RESULT(DPERR_APPNOTSTARTED), NET_RESULT(DPERR_AUTHENTICATIONFAILED),
    NET_RESULT(DPERR_BUFFERTOOLARGE), NET_RESULT(DPERR_BUFFERTOOSMALL), NET_RESULT(DPERR_BUSY),
    NET_RESULT(DPERR_CANTADDPLAYER), NET_RESULT(DPERR_CANTCREATEGROUP), NET_RESULT(DPERR_CANTCREATEPLAYER),
    NET_RESULT(DPERR_CANTCREATEPROCESS), NET_RESULT(DPERR_CANTCREATESESSION), NET_RESULT(DPERR_CANTLOADCAPI),
    NET_RESULT(DPERR_CANTLOADSECURITYPACKAGE), NET_RESULT(DPERR_CANTLOADSSPI), NET_RESULT(DPERR_CAPSNOTAVAILABLEYET),
    NET_RESULT(DPERR_CONNECTING), NET_RESULT(DPERR_ENCRYPTIONFAILED), NET_RESULT(DPERR_EXCEPTION),
    NET_RESULT(DPERR_GENERIC), NET_RESULT(DPERR_INVALIDFLAGS), NET_RESULT(DPERR_INVALIDGROUP),
    NET_RESULT(DPERR_INVALIDINTERFACE), NET_RESULT(DPERR_INVALIDOBJECT), NET_RESULT(DPERR_INVALIDPARAMS),
    NET_RESULT(DPERR_INVALIDPASSWORD), NET_RESULT(DPERR_INVALIDPLAYER), NET_RESULT(DPERR_LOGONDENIED),
    NET_RESULT(DPERR_NOCAPS), NET_RESULT(DPERR_NOCONNECTION), NET_RESULT(DPERR_NOINTERFACE),
    NET_RESULT(DPERR_NOMESSAGES), NET_RESULT(DPERR_NONAMESERVERFOUND), NET_RESULT(DPERR_NONEWPLAYERS),
    NET_RESULT(DPERR_NOPLAYERS), NET_RESULT(DPERR_NOSESSIONS), NET_RESULT(DPERR_NOTLOBBIED),
    NET_RESULT(DPERR_NOTLOGGEDIN), NET_RESULT(DPERR_OUTOFMEMORY), NET_RESULT(DPERR_PLAYERLOST),
    NET_RESULT(DPERR_SENDTOOBIG), NET_RESULT(DPERR_SESSIONLOST), NET_RESULT(DPERR_SIGNFAILED),
    NET_RESULT(DPERR_TIMEOUT), NET_RESULT(DPERR_UNAVAILABLE), NET_RESULT(DPERR_UNINITIALIZED),
    NET_RESULT(DPERR_UNKNOWNAPPLICATION), NET_RESULT(DPERR_UNSUPPORTED), NET_RESULT(DPERR_USERCANCEL),
};
#undef NET_RESULT
}  // namespace

// Linear search that returns the first match, or null for an unlisted code; callers must handle
// null.
const char* Net_ResultName(uint32_t result) {
  for (const ResultName& r : kResultNames)
    if (r.code == result) return r.name;
  return nullptr;
}

// A null label leaves out the first line, and an unlisted result leaves out the name, so with both
// nothing is logged.
void Net_LogError(uint32_t result, const char* label) {
  if (label) LOG_Printf("%s caused Error %08x %d", label, result, result & 0xFFFF);
  if (const char* name = Net_ResultName(result)) LOG_Printf("%s", name);
}
