#include "race/start.h"

#include "core/input.h"
#include "core/shell.h"
#include "core/update.h"

namespace {
void idleTick() {}
}  // namespace

// Until the front end and the race exist the game main runs one interactive loop: the 30 Hz
// timer, the input ring and the frame function with an empty tick hook, ended by the window's
// close (which takes the normal exit).
void startGameMain() {
  Int_Init(Upd_TimerTick, 30);
  INP_ResetRing();
  TickHookFn oldHook = Loop_SetTickHook(idleTick);
  inputBuffering = 1;
  SYS_PumpMessages(Upd_Frame);
  inputBuffering = 0;
  Loop_SetTickHook(oldHook);
}
