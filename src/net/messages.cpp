/*
 * Queues small game messages in two rings and carries them inside ordinary packets. A posted
 * message waits until a pack call appends it behind a packet's body, and the server relays what
 * clients sent through its own ring. Pause and loop exit take two steps, a request and then the
 * server's order, so the order reaches the machines inside a numbered frame. The functions that
 * walk received messages rely on length bytes checked beforehand.
 */
#include "net/messages.h"

#include <algorithm>
#include <cstring>

#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/shell.h"
#include "net/lockstep.h"
#include "net/packets.h"
#include "net/players.h"

SubMessageRing clientMessages, serverMessages;
std::atomic<uint8_t> netPauseToggle{0};

namespace {

// Copies the payload into the next free entry. An oversized payload is cut, but a full ring
// refuses the message and returns false.
bool post(SubMessageRing& ring, uint8_t type, const void* payload, uint32_t size, uint8_t owner, bool text) {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  if (size > kMaxSubPayload) {
    LOG_Printf("******** Message for the server is too big ********");
    size = kMaxSubPayload;
  }
  const uint8_t w = ring.writeIndex.load();
  // Mended: a full ring refuses the post instead of overwriting a waiting message.
  if (static_cast<uint8_t>(w + 1) == ring.readIndex.load()) {
    LOG_Printf("Message ring full: message %d refused", type);
    return false;
  }
  uint8_t* e = ring.entries[w];
  e[0] = type;
  // The length includes the header, so a 4-byte payload is stored as 7 and a reader can step to
  // the next message.
  e[1] = static_cast<uint8_t>(size + kSubHeaderBytes);
  e[2] = owner;
  if (size) std::memcpy(e + kSubHeaderBytes, payload, size);
  if (text && size) e[kSubHeaderBytes + size - 1] = 0;  // a cut text keeps its terminator
  // Advanced only after the entry is filled, so a reader never meets a half-written message.
  ring.writeIndex.store(static_cast<uint8_t>(w + 1));
  return true;
}

// Appends waiting messages in order, starting from the size and count already in the header, and
// returns the new size. A 40-byte packet taking one 7-byte message becomes 47 bytes with a count
// one higher.
uint32_t pack(SubMessageRing& ring, uint8_t* packet) {
  PacketHeader h = Net_ReadHeader(packet);
  uint32_t size = h.sizeWord & kSizeMask;
  int count = (h.sizeWord & kSubCountMask) >> kSubCountShift;
  while (ring.readIndex.load() != ring.writeIndex.load()) {
    const uint8_t* e = ring.entries[ring.readIndex.load()];
    const uint8_t len = e[1];
    // The first message that does not fit ends the loop and waits for a later packet, which keeps
    // the order.
    if (size + len > kPacketMax || count >= kMaxSubMessages) break;
    std::memcpy(packet + size, e, len);
    size += len;
    ++count;
    ring.readIndex.store(static_cast<uint8_t>(ring.readIndex.load() + 1));
  }
  // The GTEED bit is carried over while the count and size are replaced.
  h.sizeWord = static_cast<uint16_t>((h.sizeWord & GTEED) | (count << kSubCountShift) | (size & kSizeMask));
  Net_WriteHeader(packet, h);
  return size;
}

// Reads the low byte first, matching Net_SetLoopExitAll. The top byte is widened before the shift
// to keep it out of an int's sign bit.
uint32_t readU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

}  // namespace

bool Net_PostClientMessage(uint8_t type, const void* payload, uint32_t size) {
  LOG_Printf("Message Posted by user %08x Size %02x %.*s", type, size, static_cast<int>(std::min(size, 64u)),
             size ? static_cast<const char*>(payload) : "");
  return post(clientMessages, type, payload, size, ownSlot.load(), type == GM_CHAT);
}

bool Net_PostServerMessage(uint8_t type, const void* payload, uint32_t size) {
  LOG_Printf("Message Posted by Server %08x Size %02x", type, size);
  return post(serverMessages, type, payload, size, 0xFF, type == GM_CHAT);
}

uint32_t Net_PackClientMessages(uint8_t* packet) { return pack(clientMessages, packet); }
uint32_t Net_PackServerMessages(uint8_t* packet) { return pack(serverMessages, packet); }

void Net_RelayClientMessages(const uint8_t* first, int count, uint8_t senderSlot) {
  const uint8_t* s = first;
  for (int i = 0; i < count; ++i) {
    const uint8_t len = s[1];  // checked with the packet: 3..128 and inside it
    uint8_t entry[kSubMessageBytes];
    std::memcpy(entry, s, len);
    // Mended: a relayed message names the slot that truly sent it.
    entry[2] = senderSlot;
    SubMessageRing& ring = serverMessages;
    const uint8_t w = ring.writeIndex.load();
    if (static_cast<uint8_t>(w + 1) == ring.readIndex.load()) {
      LOG_Printf("Message ring full: relayed message refused");
    } else {
      std::memcpy(ring.entries[w], entry, len);
      ring.writeIndex.store(static_cast<uint8_t>(w + 1));
    }
    // Steps on even when the message was refused, so the ones behind it still get their turn.
    s += len;
  }
}

void Net_HandleGameMessages(const uint8_t* first, int count) {
  const uint8_t* s = first;
  for (int i = 0; i < count; ++i) {
    const uint8_t type = s[0], len = s[1], owner = s[2];
    const uint8_t* payload = s + kSubHeaderBytes;
    const uint32_t size = len - kSubHeaderBytes;
    char text[kSubMessageBytes] = {};
    std::memcpy(text, payload, size);  // always terminated: size <= 125
    switch (type) {
      case GM_CLOSE:
        LOG_Printf("Close posted");
        // The race stops before the window closes, so the missing frames do not look like a lost
        // connection.
        netRaceRunning = 0;
        netFrameWait = 0;
        plat::window::postMessage(mainWindow, plat::window::msg::Close, 0, 0);
        break;
      case GM_PLAYER_REMOVED:
        if (size >= 4) {
          const uint32_t slot = readU32(payload);
          LOG_Printf("Player %d removed from the game", static_cast<int>(slot));
          if (slot < netPlayerCount) netPlayers[slot].alive = 0;
        }
        break;
      case GM_CHAT:
        Net_ShowPlayerMessage(owner, text);
        break;
      case GM_PAUSE_REQUEST:
        // Only the server's ring is ever sent, so only the server answers.
        if (isServer.load()) Net_PostServerMessage(GM_PAUSE, nullptr, 0);
        break;
      case GM_PAUSE:
        // Toggled rather than set, so two pause orders in one frame cancel out.
        Net_TakingFrameAction().pauseToggle ^= 1;
        break;
      case GM_LOOP_EXIT_REQUEST:
        if (isServer.load() && size >= 4) Net_PostServerMessage(GM_LOOP_EXIT, payload, 4);
        break;
      case GM_LOOP_EXIT:
        if (size >= 4) {
          NetFrameAction& a = Net_TakingFrameAction();
          // A second exit order in the same frame replaces the value of the first.
          a.loopExit = 1;
          a.loopValue = readU32(payload);
        }
        break;
      default:
        LOG_Printf("Error From Player %02x %s", owner, text);
        break;
    }
    s += len;
  }
}

void Net_ShowPlayerMessage(uint8_t owner, const char* text) {
  LOG_Printf("Message From Player %02x %.100s", owner, text);
  CP_Message("Message From Player %02x %.100s", owner, text);
}

void Net_OnPlayerKilled(uint32_t) {}

void Net_SendChat(const char* text) {
  if (!netEnabled.load() || !sessionOpen.load()) return;
  // A longer text gives kMaxSubPayload + 1, which post cuts by one byte before it puts the
  // terminator in the last place.
  const uint32_t len = static_cast<uint32_t>(strnlen(text, kMaxSubPayload)) + 1;
  Net_PostClientMessage(GM_CHAT, text, len);
  // Outside a race no controls packet goes out to carry the chat, so an empty one is sent for it.
  if (!netRaceRunning.load()) Net_ClientSend(NetMessageType::NOP, nullptr, 0);
}

// Without a network the loop ends directly. Otherwise the value goes through the server and comes
// back in a frame, so the machines leave at the same tick.
void Net_SetLoopExitAll(uint32_t value) {
  if (!netEnabled.load()) {
    loopDone = value;
    return;
  }
  const uint8_t payload[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  Net_PostClientMessage(GM_LOOP_EXIT_REQUEST, payload, 4);
}

void Net_ResetMessages() {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  // Equal indices drop whatever was waiting; the entries themselves need no clearing.
  clientMessages.writeIndex = clientMessages.readIndex = 0;
  serverMessages.writeIndex = serverMessages.readIndex = 0;
  netPauseToggle = 0;
}
