/*
 * Drives the program from the front end through each race and back. startGameMain loops over the
 * front end and startRunRace, which builds the race, runs it in the message loop and takes it down
 * again. During the race startRaceTick is the tick hook: it steps the simulation, hands each car
 * to its driver or its player, and then settles times, mirror and attract cameras, ending the race
 * by setting loopDone. The teardown also picks the car, track and conditions of the next attract
 * race, so these globals carry over from one race to the next. The rest are console commands and
 * switches that act on the same shared state.
 */
#include "race/start.h"

#include <cstdio>
#include <cstdlib>

#include "audio/sound.h"
#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/buildcfg.h"
#include "core/errors.h"
#include "core/input.h"
#include "core/objects.h"
#include "core/pause.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/d3dfuncs.h"
#include "display/d3dutils.h"
#include "display/lights.h"
#include "display/screens.h"
#include "display/text2d.h"
#include "display/vidctrl.h"
#include "effects/conditions.h"
#include "effects/flare.h"
#include "effects/prt.h"
#include "effects/shade.h"
#include "effects/skids.h"
#include "effects/smoke.h"
#include "effects/sparks.h"
#include "effects/tenki.h"
#include "frontend/hotspots.h"
#include "frontend/racemenu.h"
#include "frontend/rmenu.h"
#include "frontend/settings.h"
#include "net/lockstep.h"
#include "net/messages.h"
#include "net/packets.h"
#include "net/players.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "race/cameras.h"
#include "race/contact.h"
#include "race/drivers.h"
#include "race/hud.h"
#include "race/pits.h"
#include "race/timing.h"
#include "race/world.h"
#include "sim/collision.h"
#include "sim/seditor.h"
#include "sim/setup.h"
#include "sim/surface.h"
#include "sim/tyrewalls.h"
#include "sim/vehicle.h"
#include "visual/d3dmesh.h"
#include "visual/visual.h"

uint8_t raceCarChoice = 0;
uint8_t raceConditions = 0;
uint8_t raceTrack = 0;
uint8_t endRaceRequest = 0;
uint8_t targetFrameRate = 30;
uint8_t startUnreadFlag = 0;
// Held from startCreateSun to the teardown; null when no light was free, so users must test it.
Light* sunLight = nullptr;
WorldObject* weatherHandler = nullptr;
// 0 when the car class has no model; startRacePump then skips the message loop and the race goes
// straight to its teardown.
uint8_t raceWorldLoaded = 0;

namespace {

constexpr int kDisplayWidth = 640;
constexpr int kDisplayHeight = 480;
// Stored in a signed byte, where it becomes -1, so comparisons must cast it to int8_t first.
constexpr uint8_t kComputerController = 0xFF;
// Pool sizes of the effects: particles, skid-mark points, droplets.
constexpr int32_t kParticlePool = 128;
constexpr int32_t kSkidPoints = 64;
constexpr int32_t kDroplets = 200;
// Car model by car class.
constexpr uint8_t kClassModel[6] = {0, 1, 2, 3, 2, 3};

// "Failed to allocate a viewport" is fatal.
Screen* allocView(uint8_t atEnd) {
  Screen* s = SCR_Alloc(atEnd);
  if (!s) SYS_FatalError("Failed to allocate a viewport");
  return s;
}

void mainViewSetup() {
  Screen* s = allocView(0);
  mainCamera.screen = s;
  s->chaseShift = 4;
  s->cameraCallback = nullptr;
  s->renderCallback = Upd_RenderView;
  D3D_SetupViewports(&s->viewport1, &s->viewport2, &s->clearRect, 0, 0, kDisplayWidth, kDisplayHeight);
  D3D_SetProjection(&s->projection, 1.0f, 5000.0f, 0x3800);
  s->viewportsChanged = 1;
  s->projectionChanged = 1;
}

void mirrorViewSetup() {
  Screen* s = allocView(1);
  mirrorCamera.screen = s;
  s->cameraCallback = nullptr;
  // The mirror starts switched off; startRaceTick sets the callback from the rearView setting.
  s->renderCallback = nullptr;
  D3DVIEWPORT& v1 = s->viewport1;
  v1.dwSize = sizeof v1;
  v1.dwX = 240;
  v1.dwY = 10;
  v1.dwWidth = 160;
  v1.dwHeight = 60;
  v1.dvScaleX = 61.538464f;
  v1.dvScaleY = 60.0f;
  // Half the width over the scale: 160 / (2 x 61.54) = 1.3 across, and 60 / (2 x 60) = 0.5 up.
  v1.dvMaxX = 160.0f / (2.0f * v1.dvScaleX);
  v1.dvMaxY = 60.0f / (2.0f * v1.dvScaleY);
  v1.dvMinZ = 0.0f;
  v1.dvMaxZ = 100.0f;
  s->clearRect = D3DRECT{240, 10, 400, 70};
  D3DVIEWPORT2& v2 = s->viewport2;
  v2.dwSize = sizeof v2;
  v2.dwX = 240;
  v2.dwY = 10;
  v2.dwWidth = 160;
  v2.dwHeight = 60;
  v2.dvClipX = -1.0f;
  // The clip volume keeps the shape of the window: 2 x 60 / 160 = 0.75 high, so its top lies at
  // half of that, 0.375. A change of the window's size has to be carried through here, in the
  // first viewport and in the clear rectangle.
  v2.dvClipY = 0.375f;
  v2.dvClipWidth = 2.0f;
  v2.dvClipHeight = 0.75f;
  v2.dvMinZ = 0.0f;
  v2.dvMaxZ = 1.0f;
  D3D_SetProjection(&s->projection, 1.0f, 5000.0f, 0x320);
  s->viewportsChanged = 1;
}

uint32_t raceTicks = 0;  // ticks of the running race, for the pool lines
constexpr uint32_t kPoolLogTicks = 300;

int32_t freeObjectCount() {
  int32_t n = 0;
  // The tail is a sentinel and not a free object, so it is not counted.
  for (const ObjectNode* node = freeObjects.head.next; node && node != &freeObjects.tail; node = node->next) ++n;
  return n;
}

// After a network race's loop exit: the host lingers longest, as it resends the last frame.
constexpr uint32_t kServerLingerMs = 3000;
constexpr uint32_t kClientLingerMs = 1000;
uint32_t lingerUntil = 0;
bool lingerOver(const void*) { return plat::timer::timeGetTime() >= lingerUntil; }

// Reads a decimal console argument; text that is no number reads as 0.
long decimalArgument(const char* text) { return std::strtol(text, nullptr, 10); }

void logResults() {
  for (uint8_t i = 0; i < carCount; ++i) {
    const CarSlot& s = carSlots[i];
    char best[16], total[16];
    startFormatTime(s.bestLap, best);
    // kDidNotFinish is a marker, not a number of ticks, and must not be formatted as a time.
    if (s.totalTime == kDidNotFinish)
      std::snprintf(total, sizeof total, "DNF");
    else
      startFormatTime(s.totalTime, total);
    // A car without a finishing place is logged with its position at the moment the race ended.
    LOG_Printf("Result car %d %s: laps %d, %s %d, best %s, total %s", i, s.driverName, s.lapCount,
               s.finishPlace ? "place" : "position", s.finishPlace ? s.finishPlace : s.racePosition, best, total);
  }
}

}  // namespace

void startLogPools() {
  LOG_Printf("Pools: droplets %d live %d free, particles %d free, skid index %d recycling %d, sparkTop %d live %d, "
             "objects %d free, lights %u in use",
             static_cast<int>(tenkiPoolSize - tenkiFreeCount()), static_cast<int>(tenkiFreeCount()),
             static_cast<int>(prtFreeCount()), static_cast<int>(skdNext), skdRecycling, sparkTop, sparkLiveCount(),
             static_cast<int>(freeObjectCount()), static_cast<unsigned>(lightsInUse));
}

void startFormatTime(uint32_t t, char out[16]) {
  // Times are ticks at 30 a second, printed as minutes, seconds and hundredths. For t = 2745 that
  // is 1 minute, 945 / 30 = 31 seconds and 15 ticks left, 15 x 33333 / 10000 = 49, giving
  // "01:31:49". Even the largest 32-bit value fits the 16 bytes.
  std::snprintf(out, 16, "%02u:%02u:%02u", t / 1800, (t % 1800) / 30, (t % 30) * 33333 / 10000);
}

void startGameMain() {
  Int_Init(Upd_TimerTick, 30);
  overlayTextOn = 0;
  FE_SetDefaults();
  sedInitialize();
  PIC_Show(kPicLoading);
  transparencySortMode = 2;
  for (;;) {
    // Every race ends by freeing all samples, so each pass loads them again.
    Snd_LoadSampleList(gameSampleList, SAMPLE_ENGINE);
    Snd_SetMasterVolume(0);
    FE_Start();
    // A closed window ends the game as the exit confirmation's YES does.
    if (quitGame || plat::window::mainWindow() == 0) break;
    FE_LoadingScreen();
    FE_Shutdown();
    startRunRace();
    PIC_Show(kPicLoading);
  }
  startShowPicture(kPicCredits, 360);
  startShowPicture(kPicEnding, 42464);
  // With a network connection the close goes to the server as a game message.
  if (directPlayReady.load())
    Net_PostClientMessage(GM_CLOSE, nullptr, 0);
  else
    plat::window::postMessage(mainWindow, plat::window::msg::Close, 0, 0);
  FE_Shutdown();
}

// The order is fixed: the pump ticks on what the setup built, and the teardown must follow even
// when the pump never entered its loop, as the views and pools exist by then.
void startRunRace() {
  startRaceSetup();
  startRacePump();
  startRaceTeardown();
}

// The views come first because later steps use their screens, such as the weather handler, which
// is given the main one. What is created here is released in startRaceTeardown, so a new subsystem
// that holds memory needs its counterpart there.
void startRaceSetup() {
  mainViewSetup();
  LGT_SetAmbient(0x80, 0x80, 0x80, 0x80);
  LGT_SetBackground(3, 0, 0, 0, 0);
  mirrorViewSetup();
  meshDrawDistance = 24;
  // A player race takes its draw distance from the build configuration when there is one; attract
  // races keep 24.
  if (!attractMode && buildConfig) meshDrawDistance = buildConfig->playerDrawDistance;
  camSetMode(&mirrorCamera, kCamMirror);

  Con_AddCommand("frate", startFrameRate);
  Con_AddCommand("diff", startDifficulty);
  Con_AddCommand("mcam", camMcam);
  Con_AddCommand("scam", camScam);
  simRegisterSurfaceCommands();
  Con_AddCommand("recspeed", raceRecSpeed);

  simInitialize();
  timInitialize();
  prtInitialize(kParticlePool);
  sedCreateEditor();
  shdInitialize(Vec3{0.0f, 5.0f, 1.0f}, 6.0f, 1000.0f);
  smkInitialize();
  skdInitialize(kSkidPoints);
  tenkiInitialize(kDroplets);
  colInitialize(128);
  carAllocObjects();

  if (!attractMode) {
    raceCarChoice = raceSettings.carClass;
    raceConditions = raceSettings.conditions;
    raceTrack = raceSettings.track;
  } else {
    // Maps the choice left by the last race to class 2 or 3. Together with the teardown's step it
    // alternates: after 2 the teardown leaves 1, which becomes 3 here, and after 3 it leaves 0,
    // which becomes 2.
    raceCarChoice = static_cast<uint8_t>((raceCarChoice & 1) + 2);
  }
  // The model table has six entries, so a class above 5 would read past its end.
  raceWorldLoaded = raceCarChoice <= 5;
  if (raceWorldLoaded) raceLoadWorld(raceTrack, kClassModel[raceCarChoice]);

  weatherHandler = tenkiCreateHandler(mainCamera.screen);
  hudCreate();
  RSYS_CreateTextQueue();
  startCreateSun();
  tyrAllocWalls();
  RC_Apply(raceConditions);
  simSetSurfaceGrip(raceConditions);

  Snd_Play(SAMPLE_ENGINE, 0, 0, 0, -1, 1);
  Snd_SetVolume(SAMPLE_ENGINE, -500);
  Pause_Init(dik::P, nullptr, nullptr);
}

void startRacePump() {
  // Restarted for each race, so the first periodic pool line comes at tick 300.
  raceTicks = 0;
  INP_ResetRing();
  // The exchange starts before the buffering, so no local sample enters the ring as a frame.
  const bool network = netEnabled.load() != 0;
  if (network) Net_BeginRace();
  inputBuffering = 1;
  Loop_SetTickHook(startRaceTick);
  Loop_SetFrameFn(startRenderFrame);
  LOG_Printf("Shit happens");
  // The loop runs here for the whole race and returns once it is told to end; everything below
  // belongs to the way out.
  LOG_Printf("0");
  // Mended: a car class above 5 loads no world, so the race ends here instead of ticking on none.
  if (raceWorldLoaded) SYS_PumpMessages(startRenderFrame);
  if (network) {
    // Every machine stays in the exchange a little after the loop exit, so the frame carrying
    // the exit reaches everyone even if it has to be sent again; no tick runs meanwhile.
    lingerUntil = plat::timer::timeGetTime() + (isServer.load() ? kServerLingerMs : kClientLingerMs);
    Net_Wait(lingerOver, nullptr);
  }
  inputBuffering = 0;
  if (network) Net_EndRace();
}

void startRaceTeardown() {
  logResults();
  // The numbers in the log mark the progress of the teardown: if a step does not return, the last
  // number shows which one it was.
  LOG_Printf("1");
  Snd_Stop(SAMPLE_ENGINE);
  LOG_Printf("2");
  flrRelease();
  LOG_Printf("3");
  skdRelease();
  LOG_Printf("4");
  smkRelease();
  LOG_Printf("5");
  prtRelease();
  LOG_Printf("6");
  LGT_Free(sunLight);
  // Cleared at once, because the pit display tests this pointer before it scales the sun's colour.
  sunLight = nullptr;
  LOG_Printf("7");
  raceReleaseWorld();
  LOG_Printf("8");
  // The handler is flushed while the weather pools still exist; tenkiRelease follows.
  if (weatherHandler) tenkiFlush(weatherHandler);
  LOG_Printf("9");
  tenkiRelease();
  weatherHandler = nullptr;
  // Mended: rain and snow leave the fog-enable default on; it goes off again so the front end
  // is not fogged.
  VidCtrl.render.fogEnable = 0;
  VidCtrl.render.defaultsPending = 1;
  LOG_Printf("10");
  colRelease();
  LOG_Printf("10a");
  OBJ_FreeAll();
  hudObject = nullptr;
  // OBJ_FreeAll has taken the object. A pointer left over would make pitBegin return at once in
  // the next race and keep startRaceTick from setting the mirror.
  pitsObject = nullptr;
  LOG_Printf("11");
  visFlush();
  LOG_Printf("12");
  MESH_Unload();
  LOG_Printf("13");
  SCR_Free(mainCamera.screen);
  mainCamera.screen = nullptr;
  LOG_Printf("14");
  SCR_Free(mirrorCamera.screen);
  mirrorCamera.screen = nullptr;
  LOG_Printf("15");
  Snd_FreeAll();
  LOG_Printf("16");
  // The hooks work on cars and views that are gone now, so they must not stay installed in the
  // front end.
  Loop_SetTickHook(nullptr);
  Loop_SetFrameFn(nullptr);
  startLogPools();

  // Conditions step through 0 to 3 and the track alternates between 0 and 2. Only attract races
  // see these values, as a player race overwrites all three from its settings.
  raceConditions = static_cast<uint8_t>((raceConditions + 1) % 4);
  raceCarChoice = static_cast<uint8_t>((raceCarChoice + 1) % 2);
  raceTrack = raceTrack != 0 ? 0 : 2;
}

void startRaceTick() {
  Upd_Tick();
  camUpdate(&mainCamera);
  // The mirror's camera is moved only while the mirror is being drawn.
  if (mirrorCamera.screen && mirrorCamera.screen->renderCallback) camUpdate(&mirrorCamera);

  // While the console is open Escape does nothing here, and a pending end request waits until it
  // is closed.
  if (!consoleOpen.load()) {
    if (endRaceRequest) {
      endRaceRequest = 0;
      loopDone = 1;
    }
    if (!pauseMenu && !raceOverMenu && KeyState[dik::Escape] == 1) {
      // A fresh press reads exactly 1; with the high bit added it no longer matches, so one press
      // opens the menu once.
      KeyState[dik::Escape] |= 0x80;
      if (attractMode)
        loopDone = 1;
      else
        RaceMenu_OpenPause();
    }
  }

  for (uint8_t i = 0; i < carCount; ++i) {
    CarSlot& s = carSlots[i];
    // The computer steers its own cars, a car in the pit lane up to step 4, finished cars, and
    // every car in an attract race or under the autopilot. This is worked out anew each tick, so
    // control returns to the player as soon as none of these holds.
    const bool computer = s.isComputer || (s.laneMode == kLanePitWay && s.pitStep <= 4) || attractMode ||
                          autopilot || s.finishPlace != 0;
    // In a network race player p's controls come through control ring p.
    const uint8_t human = raceNetworkPlayer(i) ? i : 0;
    simVehicle(s.carObject).controllerSlot = static_cast<int8_t>(computer ? kComputerController : human);
  }
  CarSlot& viewed = carSlots[viewedCar];
  // Follows the viewed car and the autopilot, with the same offset for computer setups that
  // startSelectCar uses.
  setupEditRecord = static_cast<uint8_t>(viewed.setupClass + (autopilot ? kSetupComputerBase : 0));

  carUpdateCorners();
  // Mended: not while paused. The cars stand still then, but the drivers' pit timers and lane
  // blends ran on and touching cars took damage every paused tick.
  if (raceRunning && !(paused.load() & 1)) {
    for (uint8_t i = 0; i < carCount; ++i) {
      CarSlot* s = &carSlots[i];
      // Relies on the controller slots set above in this same tick, so that loop has to run first.
      if (simVehicle(s->carObject).controllerSlot == static_cast<int8_t>(kComputerController))
        aiDriveCar(s);
      else
        raceTrackHuman(s);
      carCollideCars(s);
      carCollideDebris(s);
    }
  }
  sparkUpdate();
  if (viewed.contactFlag) sparkEmit(&viewed);
  carUpdateBumpers();
  raceUpdateTimes();
  for (uint8_t i = 0; i < carCount; ++i) raceUpdatePosition(&carSlots[i]);

  // The mirror stays off while the pit crew display is up.
  if (mirrorCamera.screen && carCount > 0 && !pitsObject) {
    switch (raceSettings.rearView) {
      case 0:
        mirrorCamera.screen->renderCallback = nullptr;
        break;
      case 1:
        mirrorCamera.screen->renderCallback = Upd_RenderView;
        break;
      case 2:
        mirrorCamera.screen->renderCallback = simVehicle(viewed.carObject).gear == 0 ? Upd_RenderView : nullptr;
        break;
      default:
        break;
    }
  }

  if (attractMode) {
    // The attract race lasts as long as its timer, and the tick that finds it at 0 ends the loop.
    if (attractTimer == 0) {
      loopDone = 1;
    } else {
      --attractTimer;
      // The mode changes on the tick that finds the timer at 0: the 451st after the front end's
      // 450, then every 241.
      if (attractCameraTimer != 0) {
        --attractCameraTimer;
      } else {
        attractCameraTimer = 240;
        uint8_t next = mainCamera.mode;
        // The modes run 1, 7, 3, 8, 9 and, except on track 2, 4, then start again at 1. A full
        // round is 5 x 241 = 1205 ticks on track 2 and 1446 on other tracks. A mode outside this
        // cycle is kept.
        switch (mainCamera.mode) {
          case 1: next = 7; break;
          case 7: next = 3; break;
          case 3: next = 8; break;
          case 8: next = 9; break;
          case 9: next = raceTrack == 2 ? 1 : 4; break;
          case 4: next = 1; break;
          default: break;
        }
        if (next != mainCamera.mode) camSetMode(&mainCamera, next);
      }
    }
  }

  if (++raceTicks % kPoolLogTicks == 0) startLogPools();

  CP_TextAt(30, 40, "drawdist %d", static_cast<int>(meshDrawDistance));
  CP_TextAt(30, 42, "floatnav %d", viewed.currentNode);
  CP_TextAt(30, 43, "fixednav %d", viewed.countedNode);
  CP_TextAt(30, 44, "navcount %d", navCount);
}

void startRenderFrame() { Upd_Frame(); }

void startCreateSun() {
  sunLight = LGT_Alloc();
  // With no free light the race goes on without a sun.
  if (!sunLight) return;
  D3DLIGHT2& d = sunLight->desc;
  d.dltType = D3DLIGHT_DIRECTIONAL;
  d.dcvColor = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
  d.dvDirection = D3DVECTOR{0.0f, -1.0f, -1.0f};
  d.dvRange = 1500.0f;
  d.dvFalloff = 1.0f;
  d.dvAttenuation0 = 1.0f;
  d.dvAttenuation1 = 0.0f;
  d.dvAttenuation2 = 0.0f;
  sunLight->changed = 1;
}

uint8_t startFrameRate(uint32_t argc, char** argv) {
  if (argc < 2) return 1;
  const long v = decimalArgument(argv[1]);
  // Text that is not a number reads as 0 and is refused here too. The accepted value is the target
  // that startAdaptDrawDistance steers by.
  if (v < 5 || v > 30) {
    CP_ConsolePrintf("Invalid frame rate (range 5-30)");
    return 1;
  }
  targetFrameRate = static_cast<uint8_t>(v);
  CP_ConsolePrintf("New frame rate OK");
  return 1;
}

uint8_t startDifficulty(uint32_t argc, char** argv) {
  if (argc < 2) return 1;
  const long v = decimalArgument(argv[1]);
  if (v < 1 || v > 10) {
    CP_ConsolePrintf("Invalid difficulty setting (range 1-10)");
    return 1;
  }
  // A higher setting gives a smaller value: 1 gives 0.36, 5 gives 0.2 and 10 gives 0.
  difficulty = 0.4f - 0.04f * static_cast<float>(v);
  CP_ConsolePrintf("New difficulty setting OK");
  return 1;
}

uint8_t startToggleAutopilot() {
  autopilot = autopilot ? 0 : 1;
  // Selecting the same car again applies the setup and the isComputer flag that go with the new
  // autopilot state.
  startSelectCar(viewedCar);
  return 1;
}

void startSelectCar(uint8_t slot) {
  if (slot >= carCount) return;
  CarSlot& old = carSlots[viewedCar];
  // The car being left always goes to the computer with a computer setup first. When slot is the
  // same car, the block below gives it back to the player, unless the autopilot or attract mode is
  // on.
  old.isComputer = 1;
  sedApplySetup(old.carObject, old.setupClass + kSetupComputerBase);
  viewedCar = slot;
  CarSlot& now = carSlots[slot];
  if (!autopilot && !attractMode) {
    sedApplySetup(now.carObject, now.setupClass);
    now.isComputer = 0;
  }
  // Mode 6 is kept only when the newly viewed car is in the pit lane itself; otherwise the view
  // returns to mode 1.
  if (mainCamera.mode == 6 && now.laneMode != kLanePitWay) camSetMode(&mainCamera, 1);
}

uint8_t startToggleMirror() {
  if (mirrorCamera.screen)
    mirrorCamera.screen->renderCallback = mirrorCamera.screen->renderCallback ? nullptr : Upd_RenderView;
  return 1;
}

void startAdaptDrawDistance() {
  const uint32_t f = framesPerSecond;
  const uint32_t t = targetFrameRate;
  // Leaves a dead band of two frames on either side, so the distance does not swing back and
  // forth: with a target of 30 it shrinks at 27 or less, grows at 33 or more and otherwise stays.
  // Growth stops at 20, so a race that began at 24 and shrank below 20 does not climb back to 24
  // this way.
  if (f + 2 < t && meshDrawDistance > 10)
    --meshDrawDistance;
  else if (f > t + 2 && meshDrawDistance < 20)
    ++meshDrawDistance;
  // Modes 4 and 6 need at least 24, whatever the frame rate, so this comes after the adjustment
  // and overrides it.
  if ((mainCamera.mode == 4 || mainCamera.mode == 6) && meshDrawDistance < 24) meshDrawDistance = 24;
}

void startSetUnreadFlag() { startUnreadFlag = 1; }
void startClearUnreadFlag() { startUnreadFlag = 0; }
