// The main screen's frame at 640 x 480 on the software device with one drawing thread: the real
// front end built as the game builds it (frames, captions, the waving flag, both turntables, the
// panels, the pointer, the front-end view), its wipe-in over, and a list menu open over it: the
// exit confirmation or the VEHICLE SETUP page. One iteration is one front-end tick (its tick hook)
// and one frame (every view drawn, then the flip). Reports milliseconds per frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/shell.h"
#include "core/update.h"
#include "dataset.h"
#include "display/screens.h"
#include "display/text2d.h"
#include "display/vidctrl.h"
#include "frontend/hotspots.h"
#include "frontend/listmenu.h"
#include "frontend/pages.h"
#include "frontend/rmenu.h"
#include "frontend/settings.h"
#include "platform/platform.h"
#include "platform/window.h"

namespace {

intptr_t quietProc(plat::window::Handle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return plat::window::defWindowProc(w, m, wp, lp);
}

// The generated data set in a folder of its own and a started display, for the whole run.
struct Display {
  std::filesystem::path dir;
  bool ok = false;

  Display() {
    dir = std::filesystem::temp_directory_path() / ("corvanta-mainscreen-" + std::to_string(::getpid()));
    writeDataSet(dir);
    plat::Options o;
    o.headless = true;
    o.dataDir = dir.string();
    o.renderThreads = 1;
    if (!plat::init(o)) return;
    plat::window::registerClass({"MainScreen", quietProc});
    mainWindow = plat::window::createWindow("MainScreen", "Corvanta", 0, 0, 640, 480);
    SYS_BeginLife();
    MEM_Init();
    Con_Initialise();
    Vid_ClearRecord();
    Vid_EnumCards();
    Vid_ScoreDrivers(VidCtrl.cards, VidCtrl.cardCount, &VidCtrl.chosenCard, &VidCtrl.chosenDriver, 1, 4, 1, 9,
                     2, 0x208);
    Vid_Init(VidCtrl.cards, VidCtrl.chosenCard, VidCtrl.chosenDriver, 640, 480, 16);
    SCR_Startup();
    FE_SetDefaults();
    ok = rsysFonts[FONT_MAIN] != nullptr;
  }
  ~Display() { std::filesystem::remove_all(dir); }
};

// The frame function's work without its timer: one front-end tick, every view drawn, the flip.
void frame() {
  attractTimer = kAttractIdle;  // as if the pointer moved: no attract race starts meanwhile
  FE_TickHook();
  SCR_RenderAll(&activeScreens);
  VidCtrl.primary->flip(nullptr, plat::video::DDFLIP_WAIT);
}

// A key pressed for one tick and released at the next, through the keyboard scan the tick pump
// uses.
void tap(uint8_t key) {
  uint8_t raw[256] = {};
  raw[key] = 0x80;
  INP_ScanKeys(KeyState, raw, currentKeys);
  frame();
  raw[key] = 0;
  INP_ScanKeys(KeyState, raw, currentKeys);
  frame();
}

// Arg 0: the exit confirmation (Escape); arg 1: the VEHICLE SETUP page (Return on the focused
// panel after three Tabs have moved the focus onto it).
void BM_MainScreenFrame(benchmark::State& state) {
  static Display display;
  if (!display.ok) {
    state.SkipWithError("no display or fonts");
    return;
  }
  showKeysPicture = 0;
  FE_BuildMainScreen();
  for (int t = 0; t < 120; ++t) frame();  // the wipe-in and the pointer's glide over
  if (state.range(0) == 0) {
    tap(dik::Escape);
  } else {
    for (int i = 0; i < 3; ++i) {  // START RACE, GAME OPTIONS, VEHICLE SETUP
      tap(dik::Tab);
      for (int t = 0; t < 30; ++t) frame();  // the pointer glides onto it
    }
    tap(dik::Return);
  }
  for (int t = 0; t < 60; ++t) frame();
  int open = 0;
  for (const MenuContext* m : frontEndMenus) open += m && m->animState == MENU_OPEN;
  if (open != 1) {
    char why[96];
    std::snprintf(why, sizeof why, "no menu opened (states %d %d %d)", frontEndMenus[0] ? frontEndMenus[0]->animState : -1,
                  frontEndMenus[1] ? frontEndMenus[1]->animState : -1, frontEndMenus[2] ? frontEndMenus[2]->animState : -1);
    state.SkipWithError(why);
    FE_Shutdown();
    return;
  }
  for (auto _ : state) frame();
  state.counters["objects"] = 0;
  for (ObjectNode* n = activeObjects.head.next; n && n->object; n = n->next) state.counters["objects"] += 1;
  FE_Shutdown();
}
BENCHMARK(BM_MainScreenFrame)->ArgName("page")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
