/*
 * Joins the input timer to the frame loop: the timer callbacks sample keyboard, mouse and
 * joysticks into ring buffers, and Upd_PumpTicks turns each queued sample into one run of the tick
 * hook. Upd_Frame is the outer step, which restores lost surfaces, pumps the ticks, renders the
 * active screens and flips. The ring's write and read indices are what the two sides share, so a
 * slot belongs to the timer again as soon as the read index has passed it. The scene callbacks
 * bracket their drawing with beginScene and endScene, and any device failure there ends the
 * program.
 */
#include "core/update.h"

#include <cstring>
#include <initializer_list>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "console/debug.h"
#include "console/demo.h"
#include "core/errors.h"
#include "core/input.h"
#include "core/objects.h"
#include "core/pause.h"
#include "core/maths.h"
#include "core/shell.h"
#include "display/d3dfuncs.h"
#include "display/d3dutils.h"
#include "display/fdump.h"
#include "display/lights.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "net/lockstep.h"
#include "net/packets.h"
#include "visual/d3dmesh.h"
#include "visual/texpage.h"
#include "visual/zones.h"

FrameFnPtr frameFn = nullptr;
TickHookFn tickHook = nullptr;
std::atomic<uint32_t> tickCount{0};
std::atomic<uint32_t> totalTicks{0};
uint32_t timerId = 0;
uint32_t timerRate = 0;
uint32_t timerPeriod = 0;
std::atomic<uint8_t> timerBusy{0};
uint32_t framesPerSecond = 0;
float secondsPerCount = 0.0f;
RenderCamera renderCamera = {};
FrameStamps frameStamps = {};
uint8_t softMeshDraw = 0;

FrameFnPtr Loop_SetFrameFn(FrameFnPtr fn) {
  FrameFnPtr old = frameFn;
  frameFn = fn;
  return old;
}

TickHookFn Loop_SetTickHook(TickHookFn fn) {
  TickHookFn old = tickHook;
  tickHook = fn;
  return old;
}

// The period is cut to whole milliseconds: 30 Hz gives 33 ms, 90 Hz gives 11 ms, and a rate of 0
// gives 0. The old timer is removed first, since timerId can hold only one. SYS_FatalError does
// not return, so the globals change only once the new event exists.
int Int_Init(plat::timer::Callback callback, uint32_t rateHz) {
  if (timerId != 0) Int_Remove();
  timerBusy.store(0);  // a new timer starts with its re-entry guard clear
  const uint32_t period = rateHz ? 1000 / rateHz : 0;
  const uint32_t id = plat::timer::setEvent(period, 0, callback, 0);
  if (id == 0) SYS_FatalError("Interrupt init failed");
  timerRate = rateHz;
  timerPeriod = period;
  timerId = id;
  LOG_Printf("Timer Event Created");
  return 1;
}

void Int_Remove() {
  if (timerId == 0) return;
  plat::timer::killEvent(timerId);
  LOG_Printf("Timer Event Removed");
  timerId = 0;
}

// A pause stops both tick counters but not the sampling, so keys pressed while paused still reach
// the ring.
void Upd_SampleInput() {
  if (!paused.load()) {
    totalTicks.fetch_add(1);
    tickCount.fetch_add(1);
  }
  INP_ReadKeyboard(KeyRing[inputWriteIndex.load(std::memory_order_relaxed)]);
  INP_ReadMouse();
}

void Upd_TimerTick(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
  // The exchange sets the flag and reads its old value in one step. A call that arrives while
  // another is still running returns at once, and its sample is dropped, not queued.
  if (timerBusy.exchange(1)) return;
  Upd_SampleInput();
  INP_BufferJoysticks();
  timerBusy.store(0);
}

void Upd_NetTimerTick(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
  if (timerBusy.exchange(1)) return;
  if (netRaceRunning.load()) LOG_Printf("Int Start {Int %x} {Server %d}", netTickCount.load(), netFrameWait.load());
  netTickCount.fetch_add(1);
  Net_Poll();
  Net_ServiceOutbox();
  // Lockstep needs both flags set. Otherwise the count runs 1, 2, 3 and starts again, so a 90 Hz
  // timer samples 30 times a second.
  if (!inputBuffering.load() || !netRaceRunning.load()) {
    if (++netSampleCount >= 3) {
      netSampleCount = 0;
      Upd_SampleInput();
      INP_BufferJoysticks();
    }
  } else {
    Net_LockstepCall();
  }
  timerBusy.store(0);
}

int Upd_PumpTicks() {
  // The write index is read once, so samples arriving during the loop wait for the next call. With
  // read at 3 and write at 6, ticks run for slots 3, 4 and 5.
  const uint32_t w = inputWriteIndex.load(std::memory_order_acquire);
  if (w == inputReadIndex.load(std::memory_order_relaxed)) return 0;
  do {
    const uint32_t r = inputReadIndex.load(std::memory_order_relaxed);
    for (int s = 0; s < kControlSlots; ++s) {
      if (ControllerMap[s] < 0 && !Net_SlotDriven(s)) continue;
      ControlState& cs = ControlStates[s];
      // The last tick's buttons are saved before the new record is copied in, so that the two can
      // be compared.
      cs.prevBits = cs.bits;
      cs.prevMouse = cs.mouseButtons;
      INP_CopyRecord(cs, ControlRing[s][r]);
      INP_LatchButtons(cs);
    }
    // The record is taken before its count is cleared. Both must happen before the read index
    // moves on, because the timer may refill the slot after that.
    currentKeys = KeyRing[r];
    KeyRing[r].newKeyCount = 0;
    INP_ScanKeys(KeyState, KeyRing[r].keys, currentKeys);
    CP_PollBindings();
    // Release: the ring entry is consumed before the timer may overwrite it.
    inputReadIndex.store((r + 1) % kRingSize, std::memory_order_release);
    Demo_Frame(ControlStates[0]);
    // Both network calls get r, the slot of this tick, although the read index already points at
    // the next one.
    Net_BeforeTick(r);
    if (tickHook) tickHook();
    if (Net_AfterTick(r)) break;  // a network loop exit: no later tick runs
  } while (inputReadIndex.load(std::memory_order_relaxed) != w);
  return 1;
}

void Upd_Tick() {
  Pause_Poll();
  OBJ_RunHandlers(&activeObjects);
  SCR_WalkCallbacks(&activeScreens);
  if (consoleOpen.load()) CP_ConsoleKeys();
}

// Phase 0 opens a frame and any other value closes it; Upd_Frame must set simStart and renderStart
// in between. Unsigned subtraction keeps the differences right when the millisecond clock wraps.
void Upd_FrameTiming(int phase) {
  if (phase == 0) {
    frameStamps.frameStart = plat::timer::timeGetTime();
    frameStamps.objectTime = 0;
    frameStamps.d3dTime = 0;
    return;
  }
  frameStamps.frameEnd = plat::timer::timeGetTime();
  uint32_t ms = frameStamps.frameEnd - frameStamps.frameStart;
  // Avoids a division by zero and so caps the rate at 1000; a 16 ms frame shows 62.
  if (ms == 0) ms = 1;
  framesPerSecond = 1000 / ms;
  const FrameStamps& f = frameStamps;
  const uint32_t world = f.frameEnd - f.renderStart - f.objectTime;
  Dbg_PrintAt(0, 0, "FPS %3d", int(framesPerSecond));
  Dbg_PrintAt(0, 1, "Sim %3d Render World %3d (D3D %3d Me %3d) Render Objects %3d Elapsed %3d",
              int(f.renderStart - f.simStart), int(world), int(f.d3dTime), int(world - f.d3dTime),
              int(f.objectTime), int(ms));
  frameStamps.frameCounter += 1;
}

namespace {

constexpr const char* kSource = "update";

// After a surface loss: false while the frame must be skipped.
bool restoreSurfaces() {
  if (!VidCtrl.primary || VidCtrl.primary->isLost() != DDERR_SURFACELOST) return true;
  // An inactive program does not try to restore; the frame is skipped and a later one tries again.
  if (appActive.load() == 0) return false;
  LOG_Printf("Attempting to Restore lost surfaces");
  if (!Vid_RestoreSurfaces()) return false;
  LOG_Printf("Video surface restored");
  // The frame goes on even when the mesh's or the visuals' textures cannot be restored.
  if (MESH_RestoreTextures()) {
    LOG_Printf("Mesh Surfaces Restored");
    if (visRestoreSurfaces() == DD_OK) LOG_Printf("VIS Surfaces Restored");
  }
  return true;
}

void flipDisplay() {
  if (!VidCtrl.primary) return;  // no display yet: the loop runs without one
  DDRVAL = VidCtrl.primary->flip(nullptr, plat::video::DDFLIP_WAIT);
  if (DDRVAL != DD_OK) SYS_DirectXFatal("\n\nFailed to flip the display", __LINE__, kSource);
}

// Both device faces take part in every scene.
void beginScene(Screen* screen) {
  OBJ_BuildRenderLists(&activeObjects, &screen->camera);
  DDRVAL = VidCtrl.lpD3DDev->beginScene();
  // The second face is started only if the first succeeded, so DDRVAL keeps the first failure for
  // the fatal message.
  if (DDRVAL == DD_OK) DDRVAL = VidCtrl.lpD3DDev2->beginScene();
  if (DDRVAL != DD_OK) SYS_DirectXFatal("\n\nFailed to execute BeginScene", __LINE__, kSource);
  D3D_Clear(&screen->clearRect, sceneBackground.clearFlags);
  SCR_DefaultRenderStates();
  VIEW_Set(screen->camera);
  const CameraView& c = screen->camera;
  // Kept for the debug line in Upd_Frame, which is printed before rendering and so shows the last
  // scene's camera.
  renderCamera = RenderCamera{c.x, c.y, c.z, c.pitch, c.heading, c.roll};
  LGT_Update();
}

void endScene() {
  DDRVAL = VidCtrl.lpD3DDev->endScene();
  if (DDRVAL == DD_OK) DDRVAL = VidCtrl.lpD3DDev2->endScene();
  if (DDRVAL != DD_OK) SYS_DirectXFatal("\n\nFailed to execute EndScene", __LINE__, kSource);
}

}  // namespace

void Upd_Frame() {
  if (!restoreSurfaces()) return;
  FDump_Begin();
  FDump_Printf("Debugging Enabled");
  Upd_FrameTiming(0);
  const RenderCamera& c = renderCamera;
  Dbg_PrintAt(9, 0, "CX:%4.4f CY:%4.4f CZ:%4.4f RX:%04x RY:%04x RZ:%04x", double(c.x), double(c.y),
              double(c.z), unsigned(c.pitch), unsigned(c.heading), unsigned(c.roll));
  frameStamps.simStart = plat::timer::timeGetTime();
  // Without a new sample nothing is drawn or flipped, so the picture never advances faster than
  // the ticks.
  if (!Upd_PumpTicks()) return;
  frameStamps.renderStart = plat::timer::timeGetTime();
  SCR_RenderAll(&activeScreens);
  CP_Draw();
  if (KeyState[dik::F12] == 1 && !consoleOpen.load()) {
    // The value becomes 0x81, which fails the test for 1 on later frames for as long as it stays.
    KeyState[dik::F12] |= 0x80;  // one screenshot per press
    PCX_Screenshot();
  }
  Upd_FrameTiming(1);
  FDump_End();
  flipDisplay();
}

void Upd_RenderView(Screen* screen) {
  beginScene(screen);
  MESH_DrawObjects(&renderListFirst);
  if (softMeshDraw)
    MESH_DrawSoft(screen->camera);
  else
    MESH_Draw(screen->camera);  // with the opaque and the sorted lists among the zones
  MESH_DrawObjects(&renderListLast);
  endScene();
}

void Upd_RenderViewNoMesh(Screen* screen) {
  beginScene(screen);
  // With no track mesh to draw the opaque and sorted lists among its zones, all four lists are
  // drawn here in turn.
  for (ObjectList* list : {&renderListFirst, &renderListOpaque, &renderListSorted, &renderListLast})
    MESH_DrawObjects(list);
  endScene();
}

// A secondsPerCount of 0 marks the counter as unusable: absent, or with a frequency beyond 32
// bits. A 10 MHz counter gives 0.0000001.
void timInitialize() {
  LOG_Printf("+ Timing systems initialization.");
  int64_t freq = 0;
  if (!plat::timer::queryPerformanceFrequency(freq) || freq <= 0) {
    secondsPerCount = 0.0f;
    LOG_Printf("! Timing is only supported on PENTIUM-class machines!");
  } else if (freq > 0xFFFFFFFFll) {
    secondsPerCount = 0.0f;
    LOG_Printf("! Timer is too accurate for this class of timing function!");
  } else {
    secondsPerCount = static_cast<float>(1.0 / static_cast<double>(freq));
  }
}
