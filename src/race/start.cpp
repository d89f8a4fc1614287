#include "race/start.h"

#include "audio/sound.h"
#include "core/input.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/d3dfuncs.h"
#include "display/d3dutils.h"
#include "display/screens.h"
#include "frontend/settings.h"
#include "net/messages.h"
#include "net/players.h"
#include "sim/setup.h"

// Until the front end and the race exist the game main runs one interactive loop: the 30 Hz
// timer, the input ring and one full-screen view cleared every frame, with the common tick;
// the window's close ends it through the normal exit.
void startGameMain() {
  Int_Init(Upd_TimerTick, 30);
  FE_SetDefaults();
  sedInitialize();
  PIC_Show(kPicLoading);
  // Each front-end pass loads the race samples and sets the master volume to full.
  Snd_LoadSampleList(gameSampleList, SAMPLE_ENGINE);
  Snd_SetMasterVolume(0);
  if (Screen* view = SCR_Alloc(0)) {
    D3D_SetupViewports(&view->viewport1, &view->viewport2, &view->clearRect, 0, 0, 640, 480);
    view->renderCallback = Upd_RenderViewNoMesh;
    sceneBackground.clearFlags = 3;  // target and Z-buffer
  }
  INP_ResetRing();
  TickHookFn oldHook = Loop_SetTickHook(Upd_Tick);
  inputBuffering = 1;
  SYS_PumpMessages(Upd_Frame);
  inputBuffering = 0;
  Loop_SetTickHook(oldHook);
  // With a network connection the close goes to the server as a game message.
  if (directPlayReady.load())
    Net_PostClientMessage(GM_CLOSE, nullptr, 0);
  else
    plat::window::postMessage(mainWindow, plat::window::msg::Close, 0, 0);
}
