// Game messages: small typed records posted for all machines that ride behind the bodies of
// client and server packets, relayed by the server and acted on by every machine when it
// takes the frame that carries them.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int kSubMessageEntries = 256;
constexpr int kSubMessageBytes = 128;
constexpr int kSubHeaderBytes = 3;
constexpr int kMaxSubPayload = kSubMessageBytes - kSubHeaderBytes;
constexpr int kMaxSubMessages = 7;

enum GameMessageType : uint8_t {
  GM_CLOSE, GM_PLAYER_REMOVED, GM_CHAT, GM_PAUSE_REQUEST, GM_PAUSE, GM_LOOP_EXIT_REQUEST, GM_LOOP_EXIT
};

struct SubMessageRing {
  uint8_t entries[kSubMessageEntries][kSubMessageBytes];
  std::atomic<uint8_t> writeIndex{0}, readIndex{0};
};
extern SubMessageRing clientMessages, serverMessages;
extern std::atomic<uint8_t> netPauseToggle;

// False when the ring is full (the post is refused).
bool Net_PostClientMessage(uint8_t type, const void* payload, uint32_t size);
bool Net_PostServerMessage(uint8_t type, const void* payload, uint32_t size);
// Append waiting messages to a built packet (header and body); returns the new size.
uint32_t Net_PackClientMessages(uint8_t* packet);
uint32_t Net_PackServerMessages(uint8_t* packet);
// Server: copy each sub-message of a checked CLIENT_JOYSTICK into the server ring, with the
// owner set to the sender's slot.
void Net_RelayClientMessages(const uint8_t* first, int count, uint8_t senderSlot);
void Net_HandleGameMessages(const uint8_t* first, int count);
void Net_ShowPlayerMessage(uint8_t owner, const char* text);
void Net_OnPlayerKilled(uint32_t slot);
void Net_SendChat(const char* text);
void Net_SetLoopExitAll(uint32_t value);
void Net_ResetMessages();  // tests
