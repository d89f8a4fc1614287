#include "race/start.h"

#include "audio/sound.h"
#include "console/ctrlpanel.h"
#include "core/update.h"
#include "display/d3dutils.h"
#include "frontend/hotspots.h"
#include "frontend/rmenu.h"
#include "frontend/settings.h"
#include "platform/window.h"
#include "sim/seditor.h"
#include "sim/setup.h"

// Until the race arrives the game main alternates the front end with its loading screen only:
// START RACE and the attract countdown come straight back to a fresh front end. The race's
// own game main replaces this loop.
void startGameMain() {
  Int_Init(Upd_TimerTick, 30);
  overlayTextOn = 0;  // the control-panel text stays empty from here on
  FE_SetDefaults();
  sedInitialize();
  PIC_Show(kPicLoading);
  for (;;) {
    // Each front-end pass loads the race samples and sets the master volume to full.
    Snd_LoadSampleList(gameSampleList, SAMPLE_ENGINE);
    Snd_SetMasterVolume(0);
    FE_Start();
    // A closed window ends the game as the exit confirmation's YES does.
    if (quitGame || plat::window::mainWindow() == 0) break;
    FE_LoadingScreen();
    FE_Shutdown();
  }
  FE_Shutdown();
}
