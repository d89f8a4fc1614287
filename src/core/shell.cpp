/*
 * Starts the program, pumps its window messages and ends it. WinMain opens the log, creates the
 * window, checks the DirectX version and brings up the modules before it runs the user code. The
 * pump alternates between waiting messages and a frame function. Normal and fatal exits share one
 * path: release the modules, destroy the window, close the log, end the process. A fatal error
 * from another thread is stored under a mutex, and the pump raises it on the main thread.
 */
#include "core/shell.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "audio/cdaudio.h"
#include "audio/sound.h"
#include "console/console.h"
#include "console/ctrlpanel.h"
#include "console/debug.h"
#include "core/errors.h"
#include "core/input.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/update.h"
#include "display/d3dfuncs.h"
#include "display/lights.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "net/lockstep.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "race/start.h"
#include "visual/d3dmesh.h"
#include "visual/visual.h"

plat::window::Handle mainWindow = 0;
uintptr_t appInstance = 0;
std::atomic<uint16_t> appActive{0};
std::atomic<uint32_t> loopDone{0};
// Null makes WinMain run startGameMain instead.
FrameFn userMain = nullptr;

namespace {

constexpr const char* kClassName = "Corvanta";
constexpr size_t kFatalLen = 256;

// Release-all runs once per program life: a fatal error raised inside it does not run it again.
std::atomic<bool> releaseStarted{false};

// A fatal error raised off the main thread waits here for the main thread's pump.
std::mutex pendingMutex;
std::atomic<bool> fatalPending{false};
char pendingText[kFatalLen];

// The capabilities the game wants of a display card and its Direct3D driver: 3D hardware,
// 8-bit palettes, point lights, perspective-correct transparent textures, bilinear filtering,
// Gouraud colour and specular shading.
constexpr uint32_t kWantCardCaps = 0x1, kWantPaletteCaps = 0x4, kWantLightingCaps = 0x1;
constexpr uint32_t kWantTextureCaps = 0x9, kWantFilterCaps = 0x2, kWantShadingCaps = 0x208;
constexpr uint32_t kDisplayWidth = 640, kDisplayHeight = 480, kDisplayDepth = 16;

// Scoring is handed the addresses of the chosen card and driver, and Vid_Init receives those
// choices, so it has to come after.
void startDisplay() {
  Vid_EnumCards();
  Vid_ScoreDrivers(VidCtrl.cards, VidCtrl.cardCount, &VidCtrl.chosenCard, &VidCtrl.chosenDriver, kWantCardCaps,
                   kWantPaletteCaps, kWantLightingCaps, kWantTextureCaps, kWantFilterCaps, kWantShadingCaps);
  Vid_LogCards();
  Vid_Init(VidCtrl.cards, VidCtrl.chosenCard, VidCtrl.chosenDriver, kDisplayWidth, kDisplayHeight, kDisplayDepth);
}

void takePendingFatal() {
  // This runs on nearly every pass of the pump, so the flag is tested without taking the lock.
  if (!fatalPending.load()) return;
  char text[kFatalLen];
  {
    // The text is copied out and the lock dropped at the end of this scope, so the mutex is not
    // held while the fatal path releases everything.
    std::lock_guard<std::mutex> lock(pendingMutex);
    std::memcpy(text, pendingText, sizeof text);
    fatalPending = false;
  }
  // Passing the text through "%s" keeps a percent sign in it from being read as a format.
  SYS_FatalError("%s", text);
}

}  // namespace

// Raises the version step by step as each probe succeeds. The major number sits in the high byte
// and the minor in the low byte, so 0x501 is logged as 5.01. Both results stay 0 when the system
// version cannot be read.
void SYS_GetDirectXVersion(uint32_t* version, uint32_t* platform) {
  namespace sys = plat::system;
  *version = 0;
  *platform = 0;
  sys::VersionInfo os;
  if (!sys::getVersionEx(os)) return;
  // Looks for "DirectInputCreateA" in "DINPUT.DLL": true when it is there.
  auto probeDInput = [] {
    if (!sys::loadLibrary("DINPUT.DLL")) {
      sys::outputDebugString("Couldn't LoadLibrary DInput\r\n");
      return false;
    }
    const bool found = sys::getProcAddress("DINPUT.DLL", "DirectInputCreateA");
    sys::freeLibrary("DINPUT.DLL");
    if (!found) sys::outputDebugString("Couldn't GetProcAddress DInputCreate\r\n");
    return found;
  };
  if (os.platformId == 2) {
    *platform = 2;
    if (os.major < 4) {
      *platform = 0;
      return;
    }
    // Newer NT systems are taken as 0x501 without a probe. Version 4 reaches 0x300 at most, which
    // WinMain refuses.
    if (os.major > 4) {
      *version = 0x501;
      return;
    }
    *version = 0x200;
    if (probeDInput()) *version = 0x300;
    return;
  }
  *platform = 1;
  // On this Windows line the high word of the build number repeats the system version, so only the
  // low word is compared.
  if ((os.build & 0xFFFF) > 1353) {
    *version = 0x501;
    return;
  }
  if (!sys::loadLibrary("DDRAW.DLL")) {
    *platform = 0;
    return;
  }
  // Every path below frees "DDRAW.DLL" and whatever interfaces it took.
  auto fail = [&](const char* text) {
    *version = 0;
    *platform = 0;
    sys::outputDebugString(text);
    sys::freeLibrary("DDRAW.DLL");
  };
  if (!sys::getProcAddress("DDRAW.DLL", "DirectDrawCreate")) return fail("Couldn't LoadLibrary DDraw\r\n");
  if (!sys::directDrawCreate()) return fail("Couldn't create DDraw\r\n");
  *version = 0x100;
  auto stop = [&](const char* text) {
    if (text) sys::outputDebugString(text);
    sys::freeLibrary("DDRAW.DLL");
  };
  if (!sys::queryDirectDraw2()) return stop("Couldn't QI DDraw2\r\n");
  *version = 0x200;
  if (!probeDInput()) return stop(nullptr);
  *version = 0x300;
  // From here a failure drops the version back to 0 instead of keeping the 0x300 reached so far,
  // so the start-up message shows 0.00.
  if (!sys::setNormalCooperativeLevel()) {
    *version = 0;
    return stop("Couldn't Set coop level\r\n");
  }
  if (!sys::createPrimarySurface()) {
    *version = 0;
    return stop("Couldn't CreateSurface\r\n");
  }
  // On this path only the third surface interface lifts the version to the 0x500 that WinMain
  // requires; without it 0x300 stands.
  if (sys::querySurface3()) *version = 0x500;
  stop(nullptr);
}

// Re-arms the once-only release. A flag left true by an earlier life in the same process would
// make SYS_ReleaseAll return at once.
void SYS_BeginLife() {
  releaseStarted = false;
  fatalPending = false;
  appActive = 0;
}

int WinMain(uintptr_t instance, uintptr_t, const char*, int) {
  SYS_BeginLife();
  plat::window::ClassDesc wc{kClassName, SYS_WindowProc};
  if (!LOG_Open("error.log")) return 0;
  LOG_Printf("Starting your application");
  if (!plat::window::registerClass(wc)) {
    LOG_Printf("Couldn't register window class");
    return -1;
  }
  mainWindow = plat::window::createWindow(kClassName, "Corvanta", 0, 0, plat::window::screenWidth(),
                                          plat::window::screenHeight());
  if (!mainWindow) {
    LOG_Printf("Couldn't create window");
    return -1;
  }

  uint32_t version = 0, platform = 0;
  SYS_GetDirectXVersion(&version, &platform);
  if (platform == 1) LOG_Printf("This system is using the Windows 95 Operating System");
  if (platform == 2) LOG_Printf("This system is using the Windows NT Operating System");
  LOG_Printf("This system is using DirectX Version %x.%02x\n", version >> 8, version & 0xFF);
  // This can run SYS_ReleaseAll before any module below has started, so the release functions must
  // accept that state. MEM_Report does: its byte total is still zero, so it frees nothing.
  if (version < 0x500)
    SYS_FatalError(
        "You need to have at least DirectX 5.00 installed to run this application;\n"
        "You currently have DirectX %x.%02x installed",
        version >> 8, version & 0xFF);

  appInstance = instance;
  plat::window::showCursor(false);
  // Clears the block table, so it must precede the first MEM_Alloc; a block recorded earlier would
  // be forgotten.
  MEM_Init();
  Net_InitVariables();
  Con_Initialise();
  Vid_ClearRecord();
  plat::window::setPriority(plat::window::Priority::High);
  startDisplay();
  plat::window::updateWindow(mainWindow);
  plat::window::setFocus(mainWindow);
  INP_Init(appInstance, mainWindow);
  Dbg_InitSecondaryDisplay();
  LOG_Printf("Welcome to the world of sooper fast Hardware accelerated Tree-Dee");
  SCR_Startup();
  Snd_Init();
  LOG_Printf("Running The User Code");
  (userMain ? userMain : startGameMain)();
  LOG_Printf("Finished Running The User Code");
  // Ends the process, so no return value follows.
  SYS_Exit("Closing down (Normal Exit)");
}

// Each pass handles one message or, with none waiting, one frame, so queued messages are drained
// before the next frame. A null argument keeps the frame function already installed. The loop ends
// on a Quit message or when loopDone is set, and a loopDone set before the call is discarded.
int SYS_PumpMessages(FrameFn frame) {
  if (frame) Loop_SetFrameFn(frame);
  loopDone = 0;
  plat::window::Message m;
  for (;;) {
    if (plat::window::peekMessage(m)) {
      if (m.message == plat::window::msg::Quit) break;
      plat::window::translateMessage(m);
      plat::window::dispatchMessage(m);
    } else if (frameFn) {
      frameFn();
    }
    takePendingFatal();
    if (loopDone.load()) break;
  }
  return 0;
}

intptr_t SYS_WindowProc(plat::window::Handle w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  namespace win = plat::window;
  switch (message) {
    case win::msg::Create:
      return 0;
    case win::msg::Destroy:
      win::postQuitMessage(0);
      return 0;
    case win::msg::Activate: {
      // The activation state is in the low word; the high word carries the minimised flag and
      // would spoil the comparisons.
      const uint16_t state = static_cast<uint16_t>(wParam & 0xFFFF);
      if (state == win::kWaInactive) {
        LOG_Printf("********** Inactive");
        win::setPriority(win::Priority::Idle);
      } else if (state == win::kWaActive) {
        LOG_Printf("********** Active");
        win::setPriority(win::Priority::High);
      }
      appActive = state;
      LOG_Printf("%04x", state);
      return 0;
    }
    case win::msg::Paint:
      return 0;
    case win::msg::Close:
      // SYS_Exit does not return, so control never falls into the next case.
      SYS_Exit("Closing down (Normal Exit)");
    case win::msg::SysCommand: {
      // Windows uses the low four bits of a system command internally, so they are masked off
      // before comparing. Returning 0 for the two commands below keeps the screen saver and
      // monitor power-down from starting.
      const uintptr_t cmd = wParam & ~uintptr_t(0xF);
      if (cmd == win::kScScreenSave || cmd == win::kScMonitorPower) return 0;
      return win::defWindowProc(w, message, wParam, lParam);
    }
    case win::msg::MciNotify:
      if (wParam == win::kMciNotifySuccessful) {
        LOG_Printf("Track Concluded - repeating.");
        CD_PlayTrackRepeat(cdRepeatTrack);
      } else {
        LOG_Printf("Some kind of error from MCI.");
        CD_Init();
      }
      return win::defWindowProc(w, message, wParam, lParam);
    default:
      return win::defWindowProc(w, message, wParam, lParam);
  }
}

void SYS_ReleaseAll() {
  if (releaseStarted.exchange(true)) return;
  MESH_Release();
  visRelease();
  LGT_DestroyBuffers();
  EB_DestroyStatic();
  Dbg_ReleaseDisplay();
  CP_Shutdown();
  TRIG_Destroy();
  Int_Remove();
  Net_Shutdown();
  INP_Release();
  Snd_Shutdown();
  Vid_Release();
  // Comes last, so blocks the modules free during their own release are not reported as leaks.
  MEM_Report();
}

static void destroyMainWindow() {
  if (!mainWindow) return;
  const plat::window::Handle w = mainWindow;
  // Cleared before the call because destroying a window sends messages to SYS_WindowProc while it
  // runs; a nested exit then finds no window to destroy twice.
  mainWindow = 0;
  plat::window::destroyWindow(w);
}

void SYS_Exit(const char* format, ...) {
  char reason[kFatalLen];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  LOG_Printf("%s", reason);
  SYS_ReleaseAll();
  destroyMainWindow();
  // Closed only after the release, which still writes to the log through MEM_Report.
  LOG_Close();
  plat::exitProcess(0);
}

void SYS_FatalError(const char* format, ...) {
  char text[kFatalLen];  // longer messages are cut to 255 characters
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (!plat::isMainThread()) {
    // Mended: the timer thread hands the error to the main thread, which runs the one fatal
    // path; the timer thread stops at once and is never joined from itself.
    {
      std::lock_guard<std::mutex> lock(pendingMutex);
      std::memcpy(pendingText, text, sizeof text);
      fatalPending = true;
    }
    // Gives the pump a message to fetch; the window procedure leaves it to default handling, and
    // takePendingFatal follows in the same pass.
    plat::window::postMessage(mainWindow, plat::window::msg::User, 0, 0);
    plat::timer::abandonCallback();
  }
  LOG_Printf("%s", text);
  SYS_ReleaseAll();
  // Brings back the cursor that WinMain hid, before the box needs it. The main window is destroyed
  // only afterwards because it owns the box.
  plat::window::showCursor(true);
  plat::window::messageBox(mainWindow, text, "Error");
  destroyMainWindow();
  LOG_Close();
  plat::exitProcess(1);
}

// Reads the error from the shared DDRVAL, which must still hold the failed call's result on entry.
// The log shows the whole code in hex and its low 16 bits in decimal: 0x88760096 gives [88760096]
// [150].
void SYS_DirectXFatal(const char* what, long line, const char* sourceFile) {
  LOG_Printf("%s", what);
  LOG_Printf("FATAL ERROR on line %ld in file %s {Error Code- [%08x] [%ld]}", line, sourceFile,
             DDRVAL, static_cast<long>(DDRVAL & 0xFFFF));
  SYS_FatalError("Error Message:\n%s", ERR_DDText(DDRVAL));
}
