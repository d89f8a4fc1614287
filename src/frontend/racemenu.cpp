#include "frontend/racemenu.h"

#include <cstdio>

#include "audio/sound.h"
#include "core/objects.h"
#include "core/pause.h"
#include "core/update.h"
#include "data/objrecord.h"
#include "display/d3dfuncs.h"
#include "display/screens.h"
#include "display/text2d.h"
#include "display/vidctrl.h"
#include "effects/skids.h"
#include "effects/smoke.h"
#include "frontend/hotspots.h"
#include "frontend/mousepointer.h"
#include "frontend/settings.h"
#include "net/lockstep.h"
#include "net/messages.h"
#include "race/cameras.h"
#include "race/start.h"
#include "race/world.h"

MenuContext* pauseMenu = nullptr;
MenuContext* raceOverMenu = nullptr;

namespace {

constexpr uint8_t kMenuTexturePage = 2;
constexpr uint8_t kRowHeight = 20;

MenuItem action(const char* label) {
  MenuItem m{};
  m.type = MI_ACTION;
  std::snprintf(m.label, sizeof m.label, "%s", label);
  return m;
}
MenuItem blank() {
  MenuItem m{};
  m.type = MI_BLANK;
  return m;
}
MenuItem title(const char* label) {
  MenuItem m = action(label);
  m.type = MI_TITLE;
  return m;
}
MenuItem option(const char* label, const char* value) {
  MenuItem m = action(label);
  m.type = MI_OPTION;
  std::snprintf(m.value, sizeof m.value, "%s", value);
  return m;
}

}  // namespace

// "EXIT" padded with 17 spaces on each side sets the width of all three pause pages.
MenuItem pausePage[kPauseRows] = {
    action("                 EXIT                 "),
    action("RE-START RACE"),
    blank(),
    action("CAMERA SETUP"),
    action("VISUAL FX"),
    blank(),
    blank(),
    blank(),
    action("RETURN TO GAME"),
};
MenuItem visualFxPage[kPauseRows] = {
    title("* VISUAL FX *"), blank(), option("TYRE SMOKE:", "ON"), option("SKIDMARKS:", "OFF"), option("FOGGING:", "ON"),
    blank(),           blank(), blank(),                     action("BACK"),
};
MenuItem cameraPage[kPauseRows] = {
    title("* CAMERA SETUP *"),
    option("CAMERA TYPE:", "DIRECTION"),
    option("CAMERA DISTANCE:", "NEAR"),
    option("CAMERA HEIGHT:", "LOW"),
    option("CAMERA MOVEMENT:", "SHORT DELAY"),
    option("REAR VIEW CAMERA:", "ON IN REV GEAR"),
    option("FOCAL LENGTH:", "FISH-EYE"),
    option("CAMERA PIVOT:", "CENTRE"),
    action("BACK"),
};
MenuItem raceOverPage[kRaceOverRows] = {action("EXIT TO MENU"), action("RACE AGAIN")};

namespace {

// What an option row shows and cycles: its RaceSettings field and value texts.
struct OptionRow {
  MenuItem* page;
  int row;
  uint8_t RaceSettings::*field;
  uint8_t count;
  const char* const* texts;
};

constexpr const char* kOffOn[] = {"OFF", "ON"};
constexpr const char* kCameraTypes[] = {"DIRECTION", "MOTION", "FIRST PERSON"};
constexpr const char* kDistances[] = {"NEAR", "MEDIUM", "FAR"};
constexpr const char* kHeights[] = {"LOW", "MEDIUM", "HIGH"};
constexpr const char* kMovements[] = {"NO DELAY", "SHORT DELAY", "LONG DELAY"};
constexpr const char* kRearViews[] = {"OFF", "ON", "ON IN REV GEAR"};
constexpr const char* kFocalLengths[] = {"NORMAL", "FISH-EYE"};
constexpr const char* kPivots[] = {"IN-FRONT", "CENTRE"};

const OptionRow kOptionRows[] = {
    {visualFxPage, 2, &RaceSettings::tyreSmoke, 2, kOffOn},
    {visualFxPage, 3, &RaceSettings::skidMarks, 2, kOffOn},
    {visualFxPage, 4, &RaceSettings::fogging, 2, kOffOn},
    {cameraPage, 1, &RaceSettings::cameraType, 3, kCameraTypes},
    {cameraPage, 2, &RaceSettings::cameraDistance, 3, kDistances},
    {cameraPage, 3, &RaceSettings::cameraHeight, 3, kHeights},
    {cameraPage, 4, &RaceSettings::cameraMovement, 3, kMovements},
    {cameraPage, 5, &RaceSettings::rearView, 3, kRearViews},
    {cameraPage, 6, &RaceSettings::focalLength, 2, kFocalLengths},
    {cameraPage, 7, &RaceSettings::cameraPivot, 2, kPivots},
};

constexpr uint8_t kCameraDirection = 0, kCameraMotion = 1;  // FIRST PERSON is 2
constexpr uint8_t kModeOfCameraType[3] = {1, 2, 0};
constexpr uint8_t kNoDelay = 0, kLongDelay = 2;
constexpr uint8_t kRearOn = 1;
constexpr uint8_t kFishEye = 1;
constexpr uint16_t kFovFishEye = 0x4800, kFovNormal = 0x3800;

// Each owner's menu, pointer and selection word.
struct Owner {
  MenuContext** menu;
  WorldObject* object;
  WorldObject* pointer;
  int16_t selection;
  bool pauses;  // the pause menu pauses the game; the race-over menu does not
  bool closing; // the owner frees itself because its menu closed: the race goes on
};
Owner pauseOwner{&pauseMenu, nullptr, nullptr, -1, true, false};
Owner raceOverOwner{&raceOverMenu, nullptr, nullptr, -1, false, false};

// The race ended while the pause menu was open: the race-over menu follows it.
bool raceOverPending = false;

// A network race is never paused or silenced on one machine alone.
bool networkRace() { return netEnabled.load() != 0; }

void writeValue(const OptionRow& r) {
  const uint8_t v = static_cast<uint8_t>(raceSettings.*r.field % r.count);
  std::snprintf(r.page[r.row].value, sizeof r.page[r.row].value, "%s", r.texts[v]);
}

// Cycles the option of a row of the page and shows its new value; the new value, or -1 when
// the row holds no option.
int cycle(const MenuItem* page, int row) {
  for (const OptionRow& r : kOptionRows) {
    if (r.page != page || r.row != row) continue;
    uint8_t& field = raceSettings.*r.field;
    field = static_cast<uint8_t>((field % r.count + 1) % r.count);
    writeValue(r);
    return field;
  }
  return -1;
}

void gotoPage(MenuContext* context, MenuItem* page, MenuHandler handler) {
  context->pendingPage = page;
  context->handler = handler;
}

// The main camera's preset again, so that it picks up changed settings.
void resetMainCameraMode() {
  if (raceSettings.cameraType == kCameraDirection || raceSettings.cameraType == kCameraMotion)
    camSetMode(&mainCamera, kModeOfCameraType[raceSettings.cameraType]);
}

// The owner's record: a hot-spot outside the ring, enabled and focused, so the list-menu engine
// takes its input.
Hotspot ownerArea(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
  Hotspot h{};
  h.x0 = x0;
  h.y0 = y0;
  h.x1 = x1;
  h.y1 = y1;
  h.enabled = 1;
  h.state = HS_IDLE;
  h.focused = 1;
  return h;
}

void open(Owner& owner, ObjectFn update, ObjectFn draw, ObjectFn destroy, const Hotspot& area, int16_t pointerY,
          uint16_t centreX, uint16_t topY, uint8_t rows, MenuItem* page, MenuHandler handler) {
  WorldObject* o = OBJ_Alloc();
  if (!o) return;
  WorldObject* pointer = MOUSE_Create();
  MenuContext* menu = MNU_Create(centreX, topY, rows, kColWhiteGrey, page, kRowHeight, kMenuTexturePage,
                                 rsysFonts[FONT_MAIN], handler);
  // Mended: with no pointer or no menu context free the menu is not opened (and the game is
  // neither paused nor silenced), since an owner without them could never close.
  if (!pointer || !menu) {
    MNU_Free(menu);
    if (pointer) OBJ_Free(pointer);
    OBJ_Free(o);
    return;
  }
  if (!networkRace()) {
    Snd_Stop(SAMPLE_ENGINE);
    if (owner.pauses) paused = 1;
  }
  PointerRecord* p = MOUSE_Record(pointer);
  p->flags = 0;
  p->x = p->targetX = 320;
  p->y = p->targetY = pointerY;
  mousePointer = pointer;
  o->type = OT_HOTSPOT;
  o->update = update;
  o->draw = draw;
  o->destroy = destroy;
  o->runWhilePaused = 1;
  o->alive = 1;
  o->visible = 1;
  *OBJ_StartRecord<Hotspot>(o) = area;
  OBJ_SetRenderList(o, RENDER_LAST);
  RaceMenu_ShowSettings();
  owner.object = o;
  owner.pointer = pointer;
  owner.selection = -1;
  owner.closing = false;
  *owner.menu = menu;
  menu->openRequest = 1;
}

void update(Owner& owner, WorldObject* o) {
  MenuContext* menu = *owner.menu;
  if (!menu) return;
  MNU_RunOwner(o, menu, &owner.selection, owner.pointer);
  if (menu->openRequest != 0 || menu->animState != MENU_CLOSED) return;
  if (owner.pointer) OBJ_Free(owner.pointer);
  owner.pointer = nullptr;
  owner.closing = true;
  OBJ_Free(o);
  if (!networkRace()) paused = 0;
}

void render(const Owner& owner, WorldObject* o) {
  if (!*owner.menu || (mirrorCamera.screen && currentScreen == mirrorCamera.screen)) return;
  MNU_Draw(o, *owner.menu);
}

void release(Owner& owner) {
  MNU_Free(*owner.menu);
  *owner.menu = nullptr;
  owner.object = nullptr;
  owner.pointer = nullptr;
  owner.selection = -1;
  if (owner.pauses && !networkRace()) {
    // Mended: a game paused with the pause key before the menu opened leaves the key's pause as
    // the key would, so the sounds that pause stopped play again and the next press pauses.
    if (soundPaused && pauseEnabled) {
      paused = 1;
      Pause_Toggle();
    }
    paused = 0;
  }
  // Kept out of the teardown: a menu freed with the race's objects leaves the engine stopped.
  if (owner.closing && !networkRace()) Snd_Play(SAMPLE_ENGINE, 0, 0, 0, -1, 1);
  owner.closing = false;
}

// Leaves the race: at the next race tick, or on every machine at once in a network race.
void endRace() {
  if (networkRace())
    Net_SetLoopExitAll(1);
  else
    endRaceRequest = 1;
}

}  // namespace

void RaceMenu_ShowSettings() {
  for (const OptionRow& r : kOptionRows) writeValue(r);
}

WorldObject* RaceMenu_Pointer(const MenuContext* context) {
  if (context && context == pauseMenu) return pauseOwner.pointer;
  if (context && context == raceOverMenu) return raceOverOwner.pointer;
  return nullptr;
}

void RaceMenu_OpenPause() {
  // Mended: one in-race menu at a time; a second owner would strand the first one's pointer.
  if (pauseMenu || raceOverMenu) return;
  open(pauseOwner, RaceMenu_PauseUpdate, RaceMenu_PauseRender, RaceMenu_PauseRelease, ownerArea(220, 180, 420, 280),
       190, 320, 180, kPauseRows, pausePage, RaceMenu_PauseHandler);
}

void RaceMenu_OpenRaceOver() {
  if (raceOverMenu) return;
  // Mended: a race that ends under the pause menu (a network race runs on beneath it) closes
  // that menu first; the race-over menu opens once the pause menu's owner has gone, so that one
  // menu is open at a time.
  if (pauseMenu) {
    raceOverPending = true;
    pauseMenu->openRequest = 0;
    return;
  }
  open(raceOverOwner, RaceMenu_RaceOverUpdate, RaceMenu_RaceOverRender, RaceMenu_RaceOverRelease,
       ownerArea(210, 350, 410, 450), 360, 310, 350, kRaceOverRows, raceOverPage, RaceMenu_RaceOverHandler);
}

void RaceMenu_PauseUpdate(WorldObject* o) {
  update(pauseOwner, o);
  if (raceOverPending && !pauseMenu) {
    raceOverPending = false;
    RaceMenu_OpenRaceOver();
  }
}
void RaceMenu_RaceOverUpdate(WorldObject* o) { update(raceOverOwner, o); }
void RaceMenu_PauseRender(WorldObject* o) { render(pauseOwner, o); }
void RaceMenu_RaceOverRender(WorldObject* o) { render(raceOverOwner, o); }
void RaceMenu_PauseRelease(WorldObject*) {
  // Freed with the race's objects, the pause menu takes a race-over menu still to come with it.
  if (!pauseOwner.closing) raceOverPending = false;
  release(pauseOwner);
}
void RaceMenu_RaceOverRelease(WorldObject*) { release(raceOverOwner); }

void RaceMenu_Restart(MenuContext* context) {
  // A reset on one machine alone would split a network race.
  if (networkRace()) return;
  raceReset();
  context->openRequest = 0;
}

void RaceMenu_PauseHandler(WorldObject*, MenuContext* context, int row) {
  switch (row) {
    case 0:  // EXIT: the menu stays until the teardown frees its owner
      raceConditions = 0;
      endRace();
      break;
    case 1: RaceMenu_Restart(context); break;
    case 3: gotoPage(context, cameraPage, RaceMenu_CameraHandler); break;
    case 4: gotoPage(context, visualFxPage, RaceMenu_VisualFxHandler); break;
    case 8: context->openRequest = 0; break;
    default: break;
  }
}

void RaceMenu_VisualFxHandler(WorldObject*, MenuContext* context, int row) {
  if (row == 8) {
    gotoPage(context, pausePage, RaceMenu_PauseHandler);
    return;
  }
  const int now = cycle(visualFxPage, row);
  switch (row) {
    case 2:
      if (now == 1) smkScram();
      break;
    case 3:
      if (now == 1) skdScram();
      break;
    case 4:
      // Fog shows only in rain and snow; the other conditions keep the fog off and only the
      // setting changes.
      if (raceSettings.conditions == 1 || raceSettings.conditions == 2) {
        VidCtrl.render.fogEnable = raceSettings.fogging;
        VidCtrl.render.defaultsPending = 1;
      }
      break;
    default: break;
  }
}

void RaceMenu_CameraHandler(WorldObject*, MenuContext* context, int row) {
  if (row == 8) {
    gotoPage(context, pausePage, RaceMenu_PauseHandler);
    return;
  }
  const int now = cycle(cameraPage, row);
  if (now < 0) return;
  Screen* mainScreen = mainCamera.screen;
  switch (row) {
    case 1: camSetMode(&mainCamera, kModeOfCameraType[now]); break;
    case 2:
    case 3: resetMainCameraMode(); break;
    case 4:
      // SHORT DELAY waits for the presets' next mode change.
      if (mainScreen && (now == kNoDelay || now == kLongDelay)) mainScreen->chaseShift = uint32_t(now + 2);
      break;
    case 5:
      if (mirrorCamera.screen) mirrorCamera.screen->renderCallback = now == kRearOn ? Upd_RenderView : nullptr;
      break;
    case 6:
      defaultFov = now == kFishEye ? kFovFishEye : kFovNormal;
      if (mainScreen) {
        D3D_SetProjection(&mainScreen->projection, 1.0f, 5000.0f, defaultFov);
        mainScreen->projectionChanged = 1;
      }
      camSetMode(&mainCamera, mainCamera.mode);
      break;
    default: break;  // CAMERA PIVOT: the chase views read it
  }
}

void RaceMenu_RaceOverHandler(WorldObject*, MenuContext* context, int row) {
  if (row == 0)
    endRace();
  else if (row == 1)
    RaceMenu_Restart(context);
}
