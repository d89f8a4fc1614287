/*
 * Builds the main menu screen out of pool objects, ticks it, wipes it in and out, tears it down
 * and draws the loading frame. FE_BuildMainScreen creates the objects and installs FE_TickHook and
 * Upd_Frame; from then on the objects' update and draw callbacks do the work. An expired idle
 * countdown starts the wipe-out, whose last state sets the hot-spot manager to kManagerLeave. The
 * wipes advance in their draw callbacks, so their length counts draws, not ticks. FE_Shutdown has
 * to run before another build, because the build overwrites the object globals without freeing
 * what they held.
 */
#include "frontend/rmenu.h"

#include <cstdio>
#include <cstring>

#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/input.h"
#include "core/maths.h"
#include "core/objects.h"
#include "core/pause.h"
#include "core/shell.h"
#include "core/update.h"
#include "data/objrecord.h"
#include "display/d3dfuncs.h"
#include "display/d3dutils.h"
#include "display/lights.h"
#include "display/screens.h"
#include "display/text2d.h"
#include "display/vidctrl.h"
#include "frontend/flag.h"
#include "frontend/hotspots.h"
#include "frontend/listmenu.h"
#include "frontend/mousepointer.h"
#include "frontend/settings.h"
#include "platform/window.h"
#include "race/world.h"
#include "visual/texpage.h"
#include "visual/vbl.h"
#include "visual/visual.h"

// Serves two countdowns in turn: the idle wait while attractMode is 0, then kAttractRace once
// FE_TickHook has set attractMode to 1.
int32_t attractTimer = 0;
int32_t attractCameraTimer = 0;
uint8_t showKeysPicture = 1;
WorldObject* flagBackdrop = nullptr;
Screen* frontEndScreen = nullptr;

// Indexed by track % 4, in the same order as the numbered loading pictures. FE_LoadingScreen
// prints texts 0 and 2.
const TrackInfoRecord TrackInfo[4] = {
    {{"RACE CIRCUIT", "", "1.8 MILES", "", ""}},
    {{"STREET CIRCUIT", "", "1.35 MILES", "", ""}},
    {{"SPEED RING", "", "3.1 MILES", "", ""}},
    {{"MOUNTAIN CIRCUIT", "", "1.8 MILES", "", ""}},
};
const char* const kConditionNames[4] = {"DRY", "WET", "SNOW", "NIGHT"};

// Wipe-in progress per strip: draws still to wait, then pixels of width left. The arrays are
// shared by the whole file, so two wipe-ins at once would disturb each other.
uint8_t wipeStripDelay[kWipeStrips];
uint8_t wipeStripWidth[kWipeStrips];
uint16_t wipeHold = 0;
// Wipe-out progress per cell, row by row: the wait left, then the half size reached so far.
int16_t wipeCellDelay[kWipeColumns * kWipeRows];
uint8_t wipeCellSize[kWipeColumns * kWipeRows];
WorldObject* wipeOutObject = nullptr;

namespace {

constexpr const char* kSource = "rmenu";
constexpr const char* kMenuVisuals = "obj\\Menu.VBL";
// The menu list must hold the car, track and backdrop models and the pages the screen draws from.
constexpr uint16_t kMenuVisualsNeeded = 48;
// Page 4 holds the text drawn here and in the selectors, which also draw from pages 0 and 6.
constexpr uint8_t kMenuPagesNeeded[] = {0, 2, 3, 4, 6};
constexpr uint32_t kBlack = 0xFF000000;
// 16 strips of 40 cover the 640 pixels. The width shrinks by 4 a draw and is tested against 0, so
// it must stay a multiple of 4.
constexpr uint8_t kStripWidth = 40;
constexpr uint16_t kHoldFrames = 20;
// A half size: 40 either side of the centre fills an 80-pixel cell, and 8 by 6 such cells cover
// 640 by 480.
constexpr uint8_t kCellFull = 40;
constexpr int16_t kStartGlideX = 500, kStartGlideY = 390;
// Added to a key state of 1 to give 0x81, so later tests for exactly 1 do not act on the same
// press again.
constexpr uint8_t kKeyHandled = 0x80;
constexpr uint8_t kTextPage = 4;

// The corners run round the rectangle in order, as a fan needs; a crossed order would leave part
// of it unfilled.
void quad(float x0, float y0, float x1, float y1, uint32_t colour) {
  const VisPoint2D q[4] = {{x0, y0, colour}, {x1, y0, colour}, {x1, y1, colour}, {x0, y1, colour}};
  visDrawFan2D(q, 4);
}

// Makes an object with a draw callback and no update of its own, which is why the wipes step their
// state while drawing.
WorldObject* drawnLast(ObjectFn draw) {
  WorldObject* o = OBJ_Alloc();
  if (!o) return nullptr;
  o->draw = draw;
  OBJ_SetRenderList(o, RENDER_LAST);
  return o;
}

// Mended: a menu list short of the visuals or pages the screen draws is a load error, not a
// draw from a missing model later.
void checkMenuVisuals(uint16_t loaded) {
  bool pagesThere = true;
  // The page number is checked against visPageCount first, so the table is not read past the
  // loaded pages.
  for (uint8_t page : kMenuPagesNeeded)
    if (page >= visPageCount || texturePages[page].name[0] == 0) pagesThere = false;
  if (loaded < kMenuVisualsNeeded || !pagesThere) SYS_FatalError("Failed to load %s", kMenuVisuals);
}

// The second device is begun only if the first succeeded, so DDRVAL still holds the first failure
// when it is reported. The line argument is just the number passed on to the error report.
void beginScene(long line) {
  DDRVAL = VidCtrl.lpD3DDev->beginScene();
  if (DDRVAL == DD_OK) DDRVAL = VidCtrl.lpD3DDev2->beginScene();
  if (DDRVAL != DD_OK) SYS_DirectXFatal("\n\nFailed to execute BeginScene", line, kSource);
}

void endScene(long line) {
  DDRVAL = VidCtrl.lpD3DDev->endScene();
  if (DDRVAL == DD_OK) DDRVAL = VidCtrl.lpD3DDev2->endScene();
  if (DDRVAL != DD_OK) SYS_DirectXFatal("\n\nFailed to execute EndScene", line, kSource);
}

// The edit-mode rectangle: state 0 waits for a press, 1 follows the drag, 2 is done.
struct EditBox {
  uint8_t state;
  int16_t x, y, w, h;
  // Top-left corner of the last finished box. The X and Y keys move the pointer back to it, so the
  // next box can be lined up with that one.
  int16_t lastX, lastY;
};

// Follows one drag after another. Pressing at 100,50 and releasing at 180,90 gives w 80 and h 40,
// logs them and makes a hot-spot from 100,50 to 180,90; the state then returns to 0 for the next
// box.
void editUpdate(WorldObject* o) {
  EditBox* e = OBJ_Record<EditBox>(o);
  if (!mousePointer) return;
  PointerRecord* p = MOUSE_Record(mousePointer);
  if (KeyState[dik::X] == 1) {
    KeyState[dik::X] |= kKeyHandled;
    p->x = e->lastX;
  }
  if (KeyState[dik::Y] == 1) {
    KeyState[dik::Y] |= kKeyHandled;
    p->y = e->lastY;
  }
  switch (e->state) {
    case 0:
      // Until the press, the box start follows the pointer, so the drag begins exactly where the
      // button went down.
      e->x = p->x, e->y = p->y, e->w = e->h = 0;
      if (p->buttons & 1) e->state = 1;
      break;
    case 1:
      e->w = static_cast<int16_t>(p->x - e->x);
      e->h = static_cast<int16_t>(p->y - e->y);
      if (!(p->buttons & 1)) {
        e->state = 0;
        e->lastX = e->x, e->lastY = e->y;
        LOG_Printf("EDITBOX : %d,%d,%d,%d", e->x, e->y, e->w, e->h);
        // The box is logged before this, so its numbers are kept even when no hot-spot can be
        // made.
        if (WorldObject* h = FE_CreateHotspot(hotspotManager)) {
          Hotspot* r = FE_Hotspot(h);
          r->x0 = static_cast<uint16_t>(e->x), r->y0 = static_cast<uint16_t>(e->y);
          r->x1 = static_cast<uint16_t>(e->x + e->w), r->y1 = static_cast<uint16_t>(e->y + e->h);
          r->enabled = 1;
          h->alive = h->visible = 1;
          h->draw = FE_HotspotDebugRender;
        }
      }
      break;
    default: break;
  }
  CP_TextAtTimed(0, 2, 2, "Edit Mode %d : %d %d %d %d", e->state, e->x, e->y, e->w, e->h);
}

void editDraw(WorldObject* o) {
  const EditBox* e = OBJ_Record<EditBox>(o);
  CP_TextAtTimed(0, 3, 2, "Drawing [%d]", e->state);
  if (e->state == 1) FE_DrawOutline(e->x, e->y, e->x + e->w, e->y + e->h, 0xFFFFFFFF);
}

}  // namespace

// The four strips lie inside the rectangle: the bottom one covers y1 - 1 to y1. They overlap at
// the corners, which are therefore drawn twice.
void FE_DrawOutline(float x0, float y0, float x1, float y1, uint32_t colour) {
  quad(x0, y0, x1, y0 + 1, colour);
  quad(x0, y1 - 1, x1, y1, colour);
  quad(x0, y0, x0 + 1, y1, colour);
  quad(x1 - 1, y0, x1, y1, colour);
}

WorldObject* FE_CreateFrameObject() { return drawnLast(FE_DrawFrames); }
WorldObject* FE_CreateCaptionObject() { return drawnLast(FE_DrawCaptions); }
void FE_RequestExit() { loopDone = 1; }

// The order matters in places: lights are freed before FE_CreateViewport allocates its own, the
// pointer exists before it is told to glide, and the tick hook goes in last, once the things it
// looks at have been set up.
void FE_BuildMainScreen() {
  mainScreenLive = 1;
  // Cleared first because FE_StartWipeOut refuses to work while it is set, and a stale pointer
  // would keep the new screen from ever wiping out.
  wipeOutObject = nullptr;
  FE_CreateFrameObject();
  RSYS_CreateSpriteQueue();
  FE_CreateCaptionObject();
  checkMenuVisuals(visLoadVBL(kMenuVisuals));
  if (showKeysPicture) {
    startShowPicture(kPicKeys, kKeysPictureTicks);
    showKeysPicture = 0;
  }
  visSetBlendMode(VIS_BLEND_OPAQUE);
  flagBackdrop = flagCreate(2, 9, 7, -22.5f, 16.0f, 30.0f, 1.0f, 0x00FFFFFF);
  LGT_FreeAll();
  FE_CreateHotspotRing();
  FE_InitPanels();
  FE_CreateViewport();
  mousePointer = MOUSE_Create();
  FE_StartWipeIn();
  INP_ResetRing();
  inputBuffering = 1;
  MOUSE_GlideTo(mousePointer, kStartGlideX, kStartGlideY);
  attractTimer = kAttractIdle;
  attractMode = 0;
  // A race left while paused must not freeze the menus, and P does nothing here.
  Pause_Release();
  Loop_SetTickHook(FE_TickHook);
  Loop_SetFrameFn(Upd_Frame);
}

void FE_Start() {
  FE_BuildMainScreen();
  // A window closed during the keys picture has already taken its quit message.
  if (plat::window::mainWindow() != 0) SYS_PumpMessages(Upd_Frame);
  // Runs after the message loop has returned, so it replaces whatever name was set while the
  // screen was up.
  std::snprintf(raceSettings.playerName, sizeof raceSettings.playerName, "%s", "PLAYER 1");
}

// Runs once a tick ahead of Upd_Tick, so a menu request or wipe-out made here is in place before
// the objects update.
void FE_TickHook() {
  const bool leaving = hotspotManager && FE_Hotspot(hotspotManager)->state != kManagerNormal;
  // Escape is taken only while no menu is active and the screen is not on its way out, so the exit
  // menu cannot open over a running wipe.
  if (KeyState[dik::Escape] == 1 && !FE_AnyMenuActive() && hotspotManager && !leaving && !wipeOutObject &&
      frontEndMenus[kExitMenu]) {
    KeyState[dik::Escape] |= kKeyHandled;
    frontEndMenus[kExitMenu]->openRequest ^= 1;
    // Comes before the disabling call; the other way round it would meet hot-spots already
    // switched off.
    FE_SaveRestoreHotspots(1);
    FE_EnableAllHotspots(0);
  }
  // Tested before the expiry check, so a pointer movement on the very tick the timer stands at 0
  // still cancels the attract race.
  if (mouseMoved && attractMode == 0) attractTimer = kAttractIdle;
  // attractMode becomes 1 here, so this branch runs once and pointer movement no longer reloads
  // the timer.
  if (attractTimer == 0 && attractMode == 0) {
    attractMode = 1;
    attractTimer = kAttractRace;
    attractCameraTimer = kAttractCamera;
    FE_StartWipeOut();
  } else if (attractTimer > 0) {
    --attractTimer;  // Mended: the countdown stops at 0 rather than running below it.
  }
  Upd_Tick();
}

// FE_WipeInDraw sets up its arrays in state 0, so the new record has to start there. With no free
// object the screen simply appears without a wipe.
WorldObject* FE_StartWipeIn() {
  WorldObject* o = drawnLast(FE_WipeInDraw);
  if (o) OBJ_StartRecord<WipeRecord>(o);
  return o;
}

WorldObject* FE_StartWipeOut() {
  // One wipe-out a front end: a second request (attract expiry after START RACE) is ignored.
  if (wipeOutObject) return nullptr;
  WorldObject* o = drawnLast(FE_WipeOutDraw);
  if (!o) {
    // Mended: with no object for the wipe the screen is left at once, so the loop still ends.
    if (hotspotManager) FE_Hotspot(hotspotManager)->state = kManagerLeave;
    FE_EnableAllHotspots(0);
    return nullptr;
  }
  OBJ_StartRecord<WipeRecord>(o);
  // From here on further requests return null, including the one FE_ClassModelUpdate makes when it
  // sees the kManagerStartPressed set below.
  wipeOutObject = o;
  // No panel or Escape takes input once the screen is going.
  if (hotspotManager && FE_Hotspot(hotspotManager)->state == kManagerNormal)
    FE_Hotspot(hotspotManager)->state = kManagerStartPressed;
  FE_EnableAllHotspots(0);
  return o;
}

// Holds black for 21 draws, then narrows 16 black strips towards their centres, each starting two
// draws after its left neighbour. Strip 15 waits 30 draws, shrinks for 10 and counts as finished
// on the 41st, which ends the wipe.
void FE_WipeInDraw(WorldObject* o) {
  WipeRecord* w = OBJ_Record<WipeRecord>(o);
  visSetBlendMode(VIS_BLEND_ALPHA);
  switch (w->state) {
    case 0:
      for (int i = 0; i < kWipeStrips; ++i) {
        wipeStripDelay[i] = static_cast<uint8_t>(2 * i);
        wipeStripWidth[i] = kStripWidth;
      }
      wipeHold = kHoldFrames;
      w->alpha = 255;
      w->state = 1;
      quad(0, 0, 640, 480, kBlack);
      break;
    case 1:
      // The hold was set to 20 in state 0, so black is drawn 20 more times, including on the draw
      // that moves to state 2.
      if (--wipeHold == 0) w->state = 2;
      quad(0, 0, 640, 480, kBlack);
      break;
    case 2: {
      int finished = 0;
      const uint32_t colour = uint32_t(w->alpha) << 24;
      for (int i = 0; i < kWipeStrips; ++i) {
        if (wipeStripDelay[i] != 0)
          --wipeStripDelay[i];
        else if (wipeStripWidth[i] != 0)
          wipeStripWidth[i] = static_cast<uint8_t>(wipeStripWidth[i] - 4);
        else
          ++finished;
        const float centre = 40.0f * i + 20.0f, half = wipeStripWidth[i] / 2.0f;
        quad(centre - half, 0, centre + half, 480, colour);
      }
      // The strips fade while they narrow. After 41 draws alpha has gone from 255 to 91, so the
      // byte does not wrap below 0.
      w->alpha = static_cast<uint8_t>(w->alpha - 4);
      if (finished == kWipeStrips) w->state = 3;
      break;
    }
    default:
      visSetBlendMode(VIS_BLEND_ZWRITE | 1);
      // The object frees itself from its own draw callback, so nothing may touch o or its record
      // after this.
      OBJ_Free(o);
      return;
  }
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
}

// Grows 48 black squares from their cell centres, starting one after another from the top left,
// until they cover the screen. State 0 only prepares the arrays and draws nothing.
void FE_WipeOutDraw(WorldObject* o) {
  WipeRecord* w = OBJ_Record<WipeRecord>(o);
  switch (w->state) {
    case 0:
      for (int i = 0; i < kWipeColumns * kWipeRows; ++i) {
        wipeCellDelay[i] = static_cast<int16_t>(i + 1);
        wipeCellSize[i] = 0;
      }
      w->alpha = 0;
      w->state = 1;
      return;
    case 1: {
      visSetBlendMode(VIS_BLEND_ALPHA);
      int full = 0;
      for (int row = 0; row < kWipeRows; ++row) {
        for (int col = 0; col < kWipeColumns; ++col) {
          const int i = row * kWipeColumns + col;
          if (wipeCellDelay[i] > 0) {
            // The wait drops by 2 a draw and stops at 0, so cells start in pairs. The last cell
            // begins at 48, waits 24 draws, grows for 20 and counts as full on the next.
            wipeCellDelay[i] = static_cast<int16_t>(wipeCellDelay[i] > 2 ? wipeCellDelay[i] - 2 : 0);
            continue;
          }
          const float cx = 80.0f * col + 40.0f, cy = 80.0f * row + 40.0f, half = wipeCellSize[i];
          quad(cx - half, cy - half, cx + half, cy + half, uint32_t(w->alpha) << 24);
          if (wipeCellSize[i] < kCellFull)
            wipeCellSize[i] = static_cast<uint8_t>(wipeCellSize[i] + 2);
          else
            ++full;
        }
        // Sits inside the row loop, so alpha rises by up to 6 a draw and lower rows are slightly
        // darker than upper ones. The test stops the byte wrapping from 255 to 0.
        if (w->alpha < 255) ++w->alpha;
      }
      if (full == kWipeColumns * kWipeRows) w->state = 2;
      break;
    }
    default:
      visSetBlendMode(VIS_BLEND_ALPHA);
      quad(0, 0, 640, 480, kBlack);
      // Repeated on each later draw. The object is not freed here: it keeps the screen black until
      // FE_Shutdown empties the pool.
      if (hotspotManager) FE_Hotspot(hotspotManager)->state = kManagerLeave;
      break;
  }
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
}

// Sets up the one 3D view of the front end. No free screen is fatal, while no free light is
// tolerated and leaves just the ambient light.
void FE_CreateViewport() {
  Screen* s = SCR_Alloc(0);
  if (!s) SYS_FatalError("Failed to allocate a viewport");
  frontEndScreen = s;
  s->cameraCallback = FE_ViewportDraw;
  s->renderCallback = Upd_RenderViewNoMesh;
  if (Light* l = LGT_Alloc()) {
    l->desc = D3DLIGHT2{};
    l->desc.dwSize = sizeof(D3DLIGHT2);
    l->desc.dltType = D3DLIGHT_DIRECTIONAL;
    l->desc.dcvColor = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
    // Points downwards and along +z, away from the camera that starts at z -20, so it lights the
    // sides of the models that face the viewer.
    l->desc.dvDirection = D3DVECTOR{0.0f, -0.5f, 1.0f};
    l->changed = 1;
  }
  s->camera = CameraView{0.0f, 0.0f, -20.0f, 0, 0, 0};
  s->chaseHeight = 0.0f;
  s->chaseDistance = -20.0f;
  s->chaseElevation = 0;
  s->chaseHeadingOffset = 0;
  s->chaseShift = 4;
  s->chaseObject = 1;
  D3D_SetupViewports(&s->viewport1, &s->viewport2, &s->clearRect, 0, 0, VidCtrl.mode.width, VidCtrl.mode.height);
  D3D_SetProjection(&s->projection, 1.0f, 5000.0f, 0x238C);
  // Marks both as changed, since the viewports and projection have just been rewritten.
  s->viewportsChanged = s->projectionChanged = 1;
  LGT_SetAmbient(255, 255, 255, 255);
  // Mended: the front end draws without fog, so a race's fog never carries over into it.
  LGT_SetFog(D3DFOG_NONE, 0.1f, 1.0f, 0.1f, 135, 178, 206, 0);
  LGT_SetBackground(3, 0, 0, 0, 0);
}

void FE_ViewportDraw(Screen* screen) {
  // Mended: the view follows the sprite queue this front end made (the second object it takes),
  // not whatever object sits at pool index 1 after a race.
  for (ObjectNode* n = activeObjects.head.next; n && n->object; n = n->next) {
    WorldObject* o = n->object;
    // Both type and draw callback must match, so another queue object is not taken for this one.
    // If none is found the camera stays as it was.
    if (o->type == OT_QUEUE && o->draw == RSYS_DrawSpriteQueue) {
      VIEW_PlaceBehind(*o, *screen);
      return;
    }
  }
}

// Can run on a half-built screen, since each global is tested before it is freed. The loop hooks
// are removed first, so they cannot be called on objects that are gone.
void FE_Shutdown() {
  LGT_FreeAll();
  inputBuffering = 0;
  Loop_SetTickHook(nullptr);
  Loop_SetFrameFn(nullptr);
  if (mousePointer) {
    OBJ_Free(mousePointer);
    mousePointer = nullptr;
  }
  if (hotspotManager) {
    OBJ_Free(hotspotManager);
    hotspotManager = nullptr;
  }
  if (flagBackdrop) {
    OBJ_Free(flagBackdrop);
    flagBackdrop = nullptr;
  }
  if (frontEndScreen) {
    SCR_Free(frontEndScreen);
    frontEndScreen = nullptr;
  }
  // m is a reference, so the null is written into frontEndMenus itself.
  for (MenuContext*& m : frontEndMenus) {
    if (m) MNU_Free(m);
    m = nullptr;
  }
  // Sweeps up the objects no global was tested for above, such as the frames, captions and wipes;
  // wipeOutObject is nulled just after because it may have pointed at one of them.
  OBJ_FreeAll();
  visFlush();
  wipeOutObject = nullptr;
  hotspotRing = HotspotRing{};
  FE_ClearHotspotRing();
}

void FE_LoadingScreen() {
  char name[32];
  // Track numbers wrap at 4 and pictures count from 1, so track 5 uses picture 2.
  std::snprintf(name, sizeof name, kPicLevelFormat, raceSettings.track % 4 + 1);
  // The picture goes into the back buffer before the scene begins, so the panel and text land on
  // top of it.
  if (VidCtrl.backBuffer) PCX_LoadToSurface(name, VidCtrl.backBuffer);
  beginScene(503);
  MNU_DrawPanel(40, 260, 600, 380, 0xFF, 1);
  static const char* const kLabels[4] = {"TRACK NAME", "NUMBER OF LAPS", "TRACK LENGTH", "CONDITIONS"};
  char laps[12];
  std::snprintf(laps, sizeof laps, "%d", raceSettings.laps);
  const TrackInfoRecord& info = TrackInfo[raceSettings.track % 4];
  const char* values[4] = {info.text[0], laps, info.text[2], kConditionNames[raceSettings.conditions % 4]};
  const FontGlyph* font = rsysFonts[FONT_MAIN];
  for (int i = 0; i < 4; ++i) {
    const float y = 280.0f + 20.0f * i;
    RSYS_DrawTextShadowed(kLabels[i], 60, y, 1.0f, 1.0f, kColWhiteGrey, font, kTextPage, 0, 2.0f);
    RSYS_DrawTextShadowed(values[i], 360, y, 1.0f, 1.0f, kColWhiteOrange, font, kTextPage, 0, 2.0f);
  }
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
  endScene(524);
  if (VidCtrl.primary) {
    // Shows the finished frame at once, as no frame loop is involved here.
    DDRVAL = VidCtrl.primary->flip(nullptr, plat::video::DDFLIP_WAIT);
    if (DDRVAL != DD_OK) SYS_DirectXFatal("\n\nFailed to flip the display", 525, kSource);
  }
}

// Like the wipes, the box relies on its record starting in state 0. Unlike them it also has an
// update callback, which does the dragging.
WorldObject* FE_StartEditMode() {
  WorldObject* o = OBJ_Alloc();
  if (!o) return nullptr;
  o->type = OT_POINTER;
  o->update = editUpdate;
  o->draw = editDraw;
  OBJ_SetRenderList(o, RENDER_LAST);
  OBJ_StartRecord<EditBox>(o);
  return o;
}
