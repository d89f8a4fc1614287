#include "support/program.h"

#include <gtest/gtest.h>

#include "audio/sound.h"
#include "core/input.h"
#include "core/objects.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/vidctrl.h"
#include "platform/platform.h"
#include "support/exit_trap.h"

int runProgram(const ProgramRun& run) {
  plat::shutdown();
  timerId = 0;
  plat::Options o;
  o.headless = true;
  o.ticks = run.ticks;
  o.dataDir = run.dataDir;
  o.script = run.script;
  o.audioOut = run.audioOut;
  EXPECT_TRUE(plat::init(o));
  SYS_BeginLife();
  try {
    return WinMain(1, 0, "", 0);
  } catch (const ProcessExit& e) {
    return e.code;
  }
}

void endProgram() {
  // A run cut short (its tick limit, a fatal exit caught by the test) can leave objects in the
  // pool, their handlers pointing at tables the exit freed: each is freed through its own destroy
  // callback (a flag hands back its arrays) and the next test starts from an empty pool.
  OBJ_FreeAll();
  OBJ_ResetPool();
  Int_Remove();
  INP_Release();
  Snd_Shutdown();
  Vid_Release();
  plat::shutdown();
}
