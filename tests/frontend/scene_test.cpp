// The main screen as the front end builds it (flag, frames, captions, panels, pointer, the
// front-end view), driven through the headless input backend by a --script file that takes a
// screenshot of the main screen with F12, opens the exit confirmation, moves the pointer onto
// YES and takes another. Both are kept in the temporary folder: corvanta-frontend-main.pcx and
// corvanta-frontend-scene.pcx.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "console/ctrlpanel.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/d3dfuncs.h"
#include "display/screens.h"
#include "display/text2d.h"
#include "display/vidctrl.h"
#include "frontend/flag.h"
#include "frontend/hotspots.h"
#include "frontend/listmenu.h"
#include "frontend/mousepointer.h"
#include "frontend/settings.h"
#include "frontend_fixture.h"
#include "platform/platform.h"
#include "platform/video.h"
#include "platform/window.h"
#include "support/exit_trap.h"
#include "support/testdata.h"
#include "visual/vbl.h"
#include "visual/visual.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSceneTicks = 100;
constexpr const char* kScript =
    "# the main screen once the pointer has glided onto START RACE\n"
    "25 down F12\n"
    "26 up F12\n"
    "# then the exit confirmation, and the pointer comes up onto YES\n"
    "30 down Escape\n"
    "31 up Escape\n"
    "60 mouse -90 -70 0\n"
    "61 mouse -90 -70 0\n"
    "90 down F12\n"
    "91 up F12\n";

int sceneTicks = 0;

// The front end's tick hook as far as this scene needs it: Escape opens the confirmation.
void sceneTick() {
  if (KeyState[dik::Escape] == 1 && !FE_AnyMenuActive() && hotspotManager &&
      FE_Hotspot(hotspotManager)->state == kManagerNormal) {
    KeyState[dik::Escape] |= 0x80;
    frontEndMenus[kExitMenu]->openRequest ^= 1;
    FE_SaveRestoreHotspots(1);
    FE_EnableAllHotspots(0);
  }
  Upd_Tick();
  if (++sceneTicks >= kSceneTicks) loopDone = 1;
}

// The frame function, with a stop should the ticks never come.
int sceneFrames = 0;
void sceneFrame() {
  Upd_Frame();
  if (++sceneFrames > 200000) loopDone = 1;
}

WorldObject* drawnLast(ObjectFn draw) {
  WorldObject* o = OBJ_Alloc();
  o->draw = draw;
  OBJ_SetRenderList(o, RENDER_LAST);
  return o;
}

// The front-end view: the whole display, camera 20 back, black background.
void frontEndView() {
  Screen* s = SCR_Alloc(0);
  ASSERT_NE(s, nullptr);
  D3D_SetupViewports(&s->viewport1, &s->viewport2, &s->clearRect, 0, 0, 640, 480);
  s->renderCallback = Upd_RenderViewNoMesh;
  D3D_SetProjection(&s->projection, 1.0f, 5000.0f, 0x238C);
  s->camera = CameraView{0, 0, -20.0f, 0, 0, 0};
  s->viewportsChanged = s->projectionChanged = 1;
  sceneBackground.clearFlags = 3;
}

TEST(FrontEndScene, ExitConfirmationOverTheMainScreen) {
  const fs::path root = fs::temp_directory_path() / ("corvanta-scene-" + std::to_string(std::random_device{}()));
  fs::remove_all(root);
  fs::copy(testDataDir(), root, fs::copy_options::recursive);
  std::ofstream(root / "scene.txt") << kScript;

  plat::shutdown();
  plat::Options o;
  o.headless = true;
  o.dataDir = root.string();
  o.script = (root / "scene.txt").string();
  ASSERT_TRUE(plat::init(o));
  ExitTrap trap;
  LogCapture log;
  ASSERT_TRUE(plat::window::registerClass({"SceneTest", SYS_WindowProc}));
  mainWindow = plat::window::createWindow("SceneTest", "Corvanta", 0, 0, 640, 480);
  ASSERT_NE(mainWindow, 0u);
  SYS_BeginLife();
  MEM_Init();
  Vid_ClearRecord();
  Vid_EnumCards();
  Vid_ScoreDrivers(VidCtrl.cards, VidCtrl.cardCount, &VidCtrl.chosenCard, &VidCtrl.chosenDriver, 1, 4, 1, 9, 2, 0x208);
  Vid_Init(VidCtrl.cards, VidCtrl.chosenCard, VidCtrl.chosenDriver, 640, 480, 16);
  plat::window::setFocus(mainWindow);
  INP_Init(1, mainWindow);
  SCR_Startup();
  OBJ_ResetPool();
  Int_Init(Upd_TimerTick, 30);
  FE_SetDefaults();
  overlayTextOn = 0;  // as the game main leaves the overlay

  // The main screen in the front end's order.
  mainScreenLive = 1;
  drawnLast(FE_DrawFrames);
  RSYS_CreateSpriteQueue();
  drawnLast(FE_DrawCaptions);
  ASSERT_GT(visLoadVBL("obj\\Menu.VBL"), 0);
  visSetBlendMode(VIS_BLEND_OPAQUE);
  flagCreate(2, 9, 7, -22.5f, 16.0f, 30.0f, 1.0f, 0x00FFFFFF);
  FE_CreateHotspotRing();
  FE_InitPanels();
  frontEndView();
  mousePointer = MOUSE_Create();
  INP_ResetRing();
  inputBuffering = 1;
  MOUSE_GlideTo(mousePointer, 500, 390);
  sceneTicks = sceneFrames = 0;
  TickHookFn old = Loop_SetTickHook(sceneTick);
  try {
    SYS_PumpMessages(sceneFrame);
  } catch (const ProcessExit& e) {
    ADD_FAILURE() << "the scene ended the program with code " << e.code;
  }
  inputBuffering = 0;
  Loop_SetTickHook(old);
  ASSERT_EQ(sceneTicks, kSceneTicks);

  const MenuContext* exitMenu = frontEndMenus[kExitMenu];
  EXPECT_EQ(exitMenu->animState, MENU_OPEN);
  EXPECT_EQ(exitMenu->currentRow, 2) << "YES under the pointer";
  EXPECT_EQ(mainScreenLive, 0);
  const PointerRecord& p = *MOUSE_Record(mousePointer);
  EXPECT_EQ(p.x, 317);  // the glide stopped at (497, 387)
  EXPECT_EQ(p.y, 247);
  for (const char* name : {"pict0000.pcx", "pict0001.pcx"}) {
    const fs::path shot = root / name;
    ASSERT_TRUE(fs::exists(shot)) << name;
    EXPECT_GT(fs::file_size(shot), 128u + 640u * 480u / 4);
  }
  // Kept for a look: the main screen, then the exit confirmation over it.
  fs::copy_file(root / "pict0000.pcx", fs::temp_directory_path() / "corvanta-frontend-main.pcx",
                fs::copy_options::overwrite_existing);
  fs::copy_file(root / "pict0001.pcx", fs::temp_directory_path() / "corvanta-frontend-scene.pcx",
                fs::copy_options::overwrite_existing);

  clearFrontEnd();
  SCR_InitScreenAllocation();
  SYS_ReleaseAll();
  EXPECT_EQ(plat::video::liveSurfaces(), 0);
  plat::window::destroyWindow(mainWindow);
  mainWindow = 0;
  plat::shutdown();
  overlayTextOn = 1;
  fs::remove_all(root);
}

}  // namespace
