/*
 * Runs a network race in lockstep, driven by a timer call that sends the local controls and
 * releases received frames. Net_SendControls sends one packed record to the server,
 * Net_GatherControls waits for a record from each live player before it broadcasts, and
 * Net_TakeFrame stores the result in netFrameRing. Net_LockstepCall later moves it into the
 * control rings, where the tick hooks carry out its pause or loop exit. Net_Sync and
 * Net_AwaitLevel line the machines up for a level, and Net_BeginRace must reset the counters
 * before frames are accepted. netLock guards the frame state and is recursive, because these
 * functions call one another.
 */
#include "net/lockstep.h"

#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/shell.h"
#include "core/update.h"
#include "net/messages.h"
#include "net/packets.h"
#include "platform/timer.h"

namespace np = plat::netplay;

std::atomic<uint8_t> netEnabled{0}, netRaceRunning{0};
std::atomic<uint8_t> speedDivider{0};
uint8_t frameRepeatCount = 0;
// netFrameWait counts lockstep calls since the last pushed frame and paces both the frames and the
// watchdog; netTickCount times the SYNC resends.
std::atomic<uint32_t> netFrameWait{0}, netTickCount{0};
uint32_t netSampleCount = 0;
uint8_t gatheredControls[kControlSlots][kControlRecordBytes];
uint8_t netFrameRing[kNetFrames][kControlSlots][kFrameSlotBytes];
// One-byte indices wrap by themselves over the 256 slots; equal indices mean an empty ring.
uint8_t netFrameWrite = 0, netFrameRead = 0;
std::atomic<uint8_t> syncInProgress{0};

namespace {

NetFrameAction frameActions[kNetFrames];
// What each control-ring entry asks of its tick (written before the entry is published).
NetFrameAction tickActions[kRingSize];
// Messages handled outside a frame write here, where no tick looks.
NetFrameAction noAction;
NetFrameAction* takingAction = &noAction;
// 0xFF lets id 0 pass as the first frame, since 0xFF + 1 is 0 in a uint8_t.
uint8_t lastFrameTaken = 0xFF;
uint8_t lastClientId[kNetMaxPlayers];
bool haveClientId[kNetMaxPlayers];
bool raceFrameSent = false;  // the server sent a frame in this race (the watchdog's resend)
bool closePosted = false;
bool fastInterrupt = false;

constexpr uint32_t kWakeAfter = 20;
constexpr uint8_t kServerRetries = 5;
constexpr uint8_t kClientRetries = 20;
constexpr uint32_t kSyncResendEvery = 20;
constexpr uint8_t kKeyQ = 0x10;  // DirectInput code of Q

// Unpacks one record per player into the next control-ring entry. Repeats pass withAction as
// false, so a pause or loop exit happens once however often its frame is pushed.
void pushFrame(uint8_t frame, bool withAction) {
  const uint32_t w = inputWriteIndex.load(std::memory_order_relaxed);
  for (int p = 0; p < netPlayerCount; ++p) INP_UnpackRecord(netFrameRing[frame][p], ControlRing[p][w]);
  tickActions[w] = withAction ? frameActions[frame] : NetFrameAction{};
  // One entry stays free, because equal indices mean an empty ring. A full ring is fatal: dropping
  // the frame would put this machine out of step.
  const uint32_t next = (w + 1) % kRingSize;
  if (next == inputReadIndex.load(std::memory_order_acquire)) SYS_FatalError("The joystick buffer is about to overflow");
  // Release order makes the records and the action visible before the reader can see the new
  // index.
  inputWriteIndex.store(next, std::memory_order_release);
}

// Repeats only a controls packet and keeps its id, so the server can drop it if the first copy did
// arrive.
void resendLastClientPacket() {
  const PacketHeader h = Net_ReadHeader(lastClientPacket);
  const uint32_t c = h.kind - NET_PACKET_MAGIC;
  if (c != uint32_t(NetMessageType::CLIENT_JOYSTICK) && c != uint32_t(NetMessageType::CLIENT_JOYSTICK_RESEND)) return;
  PacketHeader r = h;
  r.kind = NET_PACKET_MAGIC + uint32_t(NetMessageType::CLIENT_JOYSTICK_RESEND);
  Net_WriteHeader(lastClientPacket, r);
  // Mended: the resend is the packet's own size, not the whole buffer.
  Net_Send(np::DPID_SERVERPLAYER, lastClientPacket, h.sizeWord & kSizeMask);
}

void broadcastFrame() {
  // Each live player must report again before the next frame is complete. A removed player's last
  // record stays in gatheredControls and goes out unchanged.
  for (int i = 0; i < netPlayerCount; ++i) netPlayers[i].reported = 0;
  raceFrameSent = true;
  Net_ServerSend(np::DPID_ALLPLAYERS, NetMessageType::SERVER_JOYSTICK, gatheredControls,
                 kControlRecordBytes * netPlayerCount);
}

// A fresh press of key on the live keyboard since the last look.
bool freshLivePress(uint8_t key, bool& wasDown) {
  KeySnapshot snap{};
  INP_ReadKeyboard(snap);
  const bool down = (snap.keys[key] & 0x80) != 0;
  const bool fresh = down && !wasDown;
  wasDown = down;
  return fresh;
}

// State kept between the polls of a wait. The flags start false, so a key already held counts as a
// fresh press at the first look.
struct SyncWait {
  uint32_t lastSend;
  bool qDown, tDown;
};

bool allReported(const void* context) {
  // The wait passes its context as const, but the object in Net_Sync is not const, so changing it
  // through the cast is valid.
  auto* w = static_cast<SyncWait*>(const_cast<void*>(context));
  if (freshLivePress(dik::T, w->tDown)) SYS_FatalError("HH");
  std::lock_guard<std::recursive_mutex> lock(netLock);
  if (!syncReceived.load()) return false;
  for (int i = 0; i < netPlayerCount; ++i)
    if (netPlayers[i].alive && !netPlayers[i].reported) return false;
  return true;
}

bool syncDone(const void* context) {
  auto* w = static_cast<SyncWait*>(const_cast<void*>(context));
  if (syncComplete.load() || levelLoadReady.load()) return true;
  if (freshLivePress(kKeyQ, w->qDown)) return true;
  // SYNC is sent again until the answer comes, so a lost one cannot stall the start.
  if (netTickCount.load() - w->lastSend >= kSyncResendEvery) {
    // The unsigned difference above stays right when the tick counter wraps.
    w->lastSend = netTickCount.load();
    Net_ClientSendGuaranteed(NetMessageType::SYNC, nullptr, 0);
  }
  return false;
}

}  // namespace

void Net_InitVariables() {
  LOG_Printf("Initialising Network Variables");
  playerName[0] = 0;
  std::lock_guard<std::recursive_mutex> lock(netLock);
  isServer = 0;
  ownSlot = kNoSlot;
  for (NetPlayer& p : netPlayers) p.reported = 0;
}

void Net_Shutdown() {
  netEnabled = 0;
  netRaceRunning = 0;
  netFrameWait = 0;
  fastInterrupt = false;
  Net_ShutdownDirectPlay();
  LOG_Printf("Networking Shutdown");
}

void Net_FastInterrupt() {
  // Idempotent: a second call keeps the network rate instead of tripling it again.
  if (!fastInterrupt || timerId == 0) {
    // The first call triples the rate, 30 becoming 90; a fast timer that has stopped restarts at
    // its present rate. A rate of 0 falls back to 90.
    const uint32_t rate = fastInterrupt ? timerRate : timerRate * 3;
    Int_Init(Upd_NetTimerTick, rate ? rate : 90);
    fastInterrupt = true;
  }
  LOG_Printf("Fast Net Interrupt");
}

void Net_BeginRace() {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  // Equal indices empty the ring, so the old frame bytes need no clearing.
  netFrameWrite = netFrameRead = 0;
  std::memset(frameActions, 0, sizeof frameActions);
  std::memset(tickActions, 0, sizeof tickActions);
  frameRepeatCount = 0;
  netFrameWait = 0;
  for (NetPlayer& p : netPlayers) {
    p.retries = 0;
    p.reported = 0;
  }
  serverPacketId = 0;
  lastFrameTaken = 0xFF;
  // Each player's first packet of the race is then accepted whatever its id.
  std::memset(haveClientId, 0, sizeof haveClientId);
  raceFrameSent = false;
  closePosted = false;
  // Set last, because the tick hooks read this flag without the lock and must not see the old
  // actions.
  netRaceRunning = 1;
}

void Net_EndRace() {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  netRaceRunning = 0;
  frameRepeatCount = 0;
  netFrameWait = 0;
}

void Net_SendControls(int slot) {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  const uint8_t own = ownSlot.load();
  // A machine with no valid slot, or whose player was removed, sends nothing.
  if (own >= netPlayerCount || !netPlayers[own].alive || slot < 0 || slot >= kControlSlots) return;
  uint8_t record[kControlRecordBytes];
  INP_PackRecord(DirectControls[slot], record);
  Net_ClientSend(NetMessageType::CLIENT_JOYSTICK, record, kControlRecordBytes);
}

void Net_LockstepCall() {
  // Net_BeginRace leaves the count at 0, so the first call sends the controls that the first frame
  // needs. Later ones go out as new frames are pushed.
  if (netFrameWait.load() == 0) {
    INP_ReadJoysticks();
    Net_SendControls(0);
  }
  if (netFrameWait.load() > kWakeAfter) Net_WakeUpPlayers();
  std::lock_guard<std::recursive_mutex> lock(netLock);
  const uint8_t divider = speedDivider.load();
  if (divider == 0 || frameRepeatCount == 0) {
    // A push sets the count to 1 and the end of the call makes it 2; calls seeing 2 and 3 do
    // nothing, and the one seeing 4 pushes again. A waiting frame is thus used on each third call.
    if (netFrameWait.load() > 3 && netFrameRead != netFrameWrite) {
      LOG_Printf("Update");
      Upd_SampleInput();
      INP_ReadJoysticks();
      Net_SendControls(0);
      netFrameWait = 1;
      pushFrame(netFrameRead, true);
      ++netFrameRead;
      // With a divider of 2 the frame is pushed once here and twice below, as the count goes 1, 2,
      // 0. No controls are sent during the repeats.
      if (divider != 0) frameRepeatCount = 1;
    }
  } else if (netFrameWait.load() > 3) {
    LOG_Printf("F Update");
    Upd_SampleInput();
    netFrameWait = 1;
    // Steps back to the frame just pushed; the cast turns index 0 into 255.
    pushFrame(static_cast<uint8_t>(netFrameRead - 1), false);
    frameRepeatCount = frameRepeatCount == divider ? 0 : frameRepeatCount + 1;
  }
  netFrameWait.fetch_add(1);
}

void Net_GatherControls(const uint8_t* p, uint32_t size) {
  const PacketHeader h = Net_ReadHeader(p);
  const uint8_t o = h.owner;
  if (o >= netPlayerCount || !netRaceRunning.load()) {
    netDropCounts[static_cast<int>(NetDrop::Unexpected)].fetch_add(1);
    return;
  }
  // Only a packet newer than the player's last counts, so a repeat cannot make a frame.
  if (haveClientId[o] && static_cast<int8_t>(h.id - lastClientId[o]) <= 0) {
    // The signed byte difference copes with wrapping: after id 254, id 1 gives 3 and counts as
    // newer, while 254 again gives 0 and is dropped.
    netDropCounts[static_cast<int>(NetDrop::Duplicate)].fetch_add(1);
    LOG_Printf("Dumped duplicate packet");
    return;
  }
  haveClientId[o] = true;
  lastClientId[o] = h.id;
  NetPlayer& pl = netPlayers[o];
  pl.reported = 1;
  pl.retries = 0;
  std::memcpy(gatheredControls[o], p + kHeaderBytes, kControlRecordBytes);
  const int subs = (h.sizeWord & kSubCountMask) >> kSubCountShift;
  // Queued before the broadcast below, so these messages are already waiting when the frame is
  // sent.
  Net_RelayClientMessages(p + kHeaderBytes + kControlRecordBytes, subs, o);
  for (int i = 0; i < netPlayerCount; ++i)
    if (netPlayers[i].alive && !netPlayers[i].reported) return;
  (void)size;
  broadcastFrame();
}

void Net_TakeFrame(const uint8_t* p, uint32_t, bool resend) {
  const PacketHeader h = Net_ReadHeader(p);
  if (!netRaceRunning.load()) {
    netDropCounts[static_cast<int>(NetDrop::Unexpected)].fetch_add(1);
    return;
  }
  // When the server repeats a frame this client already took, it is still missing the client's
  // controls, so those are sent again.
  if (resend && !isServer.load() && h.id == lastFrameTaken) {
    LOG_Printf("Client Lost");
    resendLastClientPacket();
    return;
  }
  // A frame counts only when it follows the last one taken: no machine gets an extra one.
  if (h.id != static_cast<uint8_t>(lastFrameTaken + 1)) {
    netDropCounts[static_cast<int>(NetDrop::Duplicate)].fetch_add(1);
    LOG_Printf("Dumped duplicate packet");
    return;
  }
  if (resend) LOG_Printf("Server Lost");
  // The slot left free is the one just behind netFrameRead, which Net_LockstepCall still reads
  // when it repeats a frame.
  if (static_cast<uint8_t>(netFrameWrite + 1) == netFrameRead) {
    LOG_Printf("Frame ring full");  // not taken; the watchdog brings it again
    return;
  }
  for (int pl = 0; pl < netPlayerCount; ++pl)
    std::memcpy(netFrameRing[netFrameWrite][pl], p + kHeaderBytes + kControlRecordBytes * pl, kControlRecordBytes);
  frameActions[netFrameWrite] = NetFrameAction{};
  // Pause and loop-exit messages in this packet record themselves in this slot, which ties them to
  // the frame's own tick.
  takingAction = &frameActions[netFrameWrite];
  const int subs = (h.sizeWord & kSubCountMask) >> kSubCountShift;
  Net_HandleGameMessages(p + kHeaderBytes + kControlRecordBytes * netPlayerCount, subs);
  takingAction = &noAction;
  ++netFrameWrite;
  lastFrameTaken = h.id;
  // A taken frame starts the watchdog's counts again.
  for (int i = 0; i < netPlayerCount; ++i) netPlayers[i].retries = 0;
}

NetFrameAction& Net_TakingFrameAction() { return *takingAction; }

void Net_KillPlayer(uint32_t slot) {
  if (slot >= netPlayerCount) return;
  LOG_Printf("Player %d removed from the game", static_cast<int>(slot));
  netPlayers[slot].alive = 0;
  // The frame may have been waiting for this player alone, and no further packet need arrive to
  // complete it, so it is sent at once.
  if (isServer.load() && netRaceRunning.load()) broadcastFrame();
  Net_OnPlayerKilled(slot);
}

void Net_WakeUpPlayers() {
  std::lock_guard<std::recursive_mutex> lock(netLock);
  if (raceFrameSent) {
    PacketHeader h = Net_ReadHeader(lastServerPacket);
    // Only the kind changes; the id and records stay, so a receiver can tell whether it already
    // has the frame.
    h.kind = NET_PACKET_MAGIC + uint32_t(NetMessageType::SERVER_JOYSTICK_RESEND);
    Net_WriteHeader(lastServerPacket, h);
  }
  if (isServer.load()) {
    LOG_Printf("Packet Lost Trying to fix the problem");
    for (int i = 0; i < netPlayerCount; ++i) {
      NetPlayer& pl = netPlayers[i];
      LOG_Printf("%d Active %d Alive %d", i, pl.reported, pl.alive);
      if (pl.reported || !pl.alive || i == ownSlot.load()) continue;
      // Passes with counts 0 to 4 resend, and the next one asks for removal. The player stays
      // alive here until that message is handled.
      if (pl.retries >= kServerRetries) {
        LOG_Printf("Kill Player %d", i);
        const uint8_t body[4] = {static_cast<uint8_t>(i), 0, 0, 0};
        Net_QueueGuaranteed(np::DPID_ALLPLAYERS, NetMessageType::KILL_PLAYER, body, 4);
        continue;
      }
      LOG_Printf("Trying to wake up player %d Retry %d", i, pl.retries);
      // Only this race's last frame is sent again, never a packet of an earlier one.
      if (raceFrameSent) Net_Send(pl.dpid, lastServerPacket, Net_ReadHeader(lastServerPacket).sizeWord & kSizeMask);
      ++pl.retries;
    }
  } else if (netPlayerCount > 0) {
    NetPlayer& server = netPlayers[0];
    LOG_Printf("%d Active %d Alive %d", 0, server.reported, server.alive);
    // After 20 tries without a new frame the client closes, posting the message once.
    // Net_TakeFrame sets the count back to 0.
    if (server.retries >= kClientRetries && server.alive) {
      if (!closePosted) plat::window::postMessage(mainWindow, plat::window::msg::Close, 0, 0);
      closePosted = true;
    } else {
      LOG_Printf("Trying to wake up player %d Retry %d", 0, server.retries);
      ++server.retries;
      resendLastClientPacket();
    }
  }
  // Gives the answers a full waiting period before the next pass.
  netFrameWait = 0;
}

void Net_Sync() {
  LOG_Printf("Enable %d", netEnabled.load());
  if (!netEnabled.load()) return;
  syncInProgress = 1;
  LOG_Printf("Send Sync");
  SyncWait wait{netTickCount.load(), false, false};
  // The server sends this too, because allReported also checks the server's own slot.
  Net_ClientSendGuaranteed(NetMessageType::SYNC, nullptr, 0);
  if (isServer.load()) {
    {
      std::lock_guard<std::recursive_mutex> lock(netLock);
      LOG_Printf("S %d %d", netPlayerCount, 0);
      LOG_Printf("B %1x %1x", netPlayers[0].reported, netPlayers[1].reported);
    }
    // The lock is released before waiting; holding it would keep the packet handlers from setting
    // the marks this waits for.
    Net_Wait(allReported, &wait);
    {
      std::lock_guard<std::recursive_mutex> lock(netLock);
      LOG_Printf("A %1x %1x", netPlayers[0].reported, netPlayers[1].reported);
    }
    Net_ServerSendGuaranteed(np::DPID_ALLPLAYERS, NetMessageType::SYNC_COMPLETE, nullptr, 0);
    LOG_Printf("Server Sync sent");
  }
  LOG_Printf("Waiting for sync request");
  Net_Wait(syncDone, &wait);
  LOG_Printf("Sync Done");
  std::lock_guard<std::recursive_mutex> lock(netLock);
  syncInProgress = 0;
  syncReceived = 0;
  syncComplete = 0;
  // The race uses the same marks to count controls, so none may be left over from the sync.
  for (NetPlayer& p : netPlayers) p.reported = 0;
}

namespace {
bool levelReady(const void*) { return levelLoadReady.load() != 0; }
}  // namespace

void Net_AwaitLevel(const char* mesh, const char* texture, uint8_t lights, char meshOut[256], char textureOut[256],
                    uint8_t& lightsOut) {
  // The level-load message counts from here until it is taken (also during the sync, whose
  // end it then stands for).
  levelLoadWaiting = 1;
  Net_Sync();
  if (isServer.load()) {
    uint8_t message[kMeshLoadBytes] = {};
    // The mesh name starts at byte 0, the texture name at 256, and the lights flag is byte 512.
    // Each name is cut to 255 characters.
    std::snprintf(reinterpret_cast<char*>(message), 256, "%s", mesh);
    std::snprintf(reinterpret_cast<char*>(message + 256), 256, "%s", texture);
    message[512] = lights;
    Net_SendPacketGuaranteed(np::DPID_ALLPLAYERS, NetMessageType::D3D_FILE, message, kMeshLoadBytes);
  }
  Net_Wait(levelReady, nullptr);
  std::lock_guard<std::recursive_mutex> lock(netLock);
  // Cleared so that the next level waits for a new message.
  levelLoadReady = 0;
  levelLoadWaiting = 0;
  std::memcpy(meshOut, levelLoadRequest, 256);
  std::memcpy(textureOut, levelLoadRequest + 256, 256);
  meshOut[255] = textureOut[255] = 0;
  lightsOut = levelLoadRequest[512];
}

void Net_BeforeTick(uint32_t r) {
  if (netRaceRunning.load() && tickActions[r % kRingSize].pauseToggle) netPauseToggle = 1;
}

bool Net_AfterTick(uint32_t r) {
  NetFrameAction& a = tickActions[r % kRingSize];
  if (!netRaceRunning.load() || !a.loopExit) return false;
  // Cleared so that this entry ends the loop only once.
  a.loopExit = 0;
  // A value of 0 becomes 1, so loopDone is nonzero after an exit.
  loopDone = a.loopValue ? a.loopValue : 1;
  return true;
}

bool Net_SlotDriven(int s) { return netRaceRunning.load() && s < netPlayerCount; }
