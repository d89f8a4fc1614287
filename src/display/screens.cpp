/*
 * Hands out camera views from a fixed pool and runs their callbacks in a tick pass and a render
 * pass, sending the device only the viewports and projection that differ from those sent last. The
 * order of the active list is the order of drawing. SCR_InitScreenAllocation must have linked the
 * pool before a screen is taken. While a screen's render callbacks run, currentScreen points at
 * it, and VidCtrl remembers what was sent last, so the comparison carries over from one frame to
 * the next.
 */
#include "display/screens.h"

#include <cstring>
#include <iterator>

#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/input.h"
#include "core/links.h"
#include "core/objects.h"
#include "display/d3dfuncs.h"
#include "display/lights.h"
#include "display/polybuckets.h"
#include "display/vidctrl.h"
#include "visual/visual.h"
#include "visual/zones.h"

Screen screens[MAX_SCREENS];
ScreenNode screenNodes[MAX_SCREENS];
ScreenList freeScreens;
ScreenList activeScreens;
Screen* currentScreen = nullptr;
Matrix screenViewRotations[3];

namespace {

constexpr float kNearZ = 1.0f;
constexpr float kFarZ = 5000.0f;
// Where a full turn is 0x10000, 0x4000 is a quarter turn, 90 degrees.
constexpr uint16_t kFieldOfView = 0x4000;

// The render-state settings and shared caches as the render start-up leaves them.
void startRenderSettings() {
  VidCtrl.render = VidCtrlRecord::RenderSettings{};
  VidCtrlRecord::RenderSettings& r = VidCtrl.render;
  // Arms SCR_DefaultRenderStates; until that runs, the values here are only records and the device
  // has received none of them.
  r.defaultsPending = 1;
  r.bilinearFiltering = 1;
  r.perspectiveCorrection = 1;
  r.gouraudShading = 1;
  r.zEnable = 1;
  r.fogEnable = 0;
  r.specularEnable = 0;
  r.shadingModeCache = D3DSHADE_FLAT;
  r.specularCache = -1;
  r.alphaBlendCache = 1;
  r.colorKeyCache = 0;
  r.textureHandleCache = 0;
  transparencySortMode = 1;
}

// Switches the viewports and the projection to this screen's when they differ from those
// sent last.
void selectScreen(Screen* s) {
  // The flag catches a rectangle edited in place, the address a switch between screens. Two active
  // screens therefore resend both viewports at each switch, while a single unchanged screen sends
  // nothing.
  if (s->viewportsChanged || VidCtrl.lastViewportScreen != s) {
    s->viewportsChanged = 0;
    VidCtrl.lastViewportScreen = s;
    VidCtrl.viewport1->setViewport(&s->viewport1);
    VidCtrl.viewport2->setViewport2(&s->viewport2);
    VidCtrl.clearRect = &s->clearRect;
  }
  // The projection is tracked by the address of the matrix, so writing new values into the same
  // matrix goes unnoticed unless projectionChanged is set.
  if (s->projectionChanged || VidCtrl.lastProjection != &s->projection) {
    s->projectionChanged = 0;
    D3DMATRIX m;
    std::memcpy(m.m, s->projection.m, sizeof m.m);
    VidCtrl.lpD3DDev2->setTransform(D3DTRANSFORMSTATE_PROJECTION, &m);
    VidCtrl.lastProjection = &s->projection;
  }
}

void rowsOf(Matrix& m, const float (&rows)[4][4]) { std::memcpy(m.m, rows, sizeof m.m); }

}  // namespace

void SCR_Startup() {
  CP_Init();
  CP_Ready();
  TRIG_Create();
  VidCtrl.ebDesc = D3DEXECUTEBUFFERDESC{};
  VidCtrl.ebDesc.dwSize = plat::device3d::kExecuteBufferDescSize;
  VidCtrl.ebData = D3DEXECUTEDATA{};
  VidCtrl.ebData.dwSize = plat::device3d::kExecuteDataSize;
  EB_CreateStatic(2);
  startRenderSettings();
  // Reads the width and height of the display mode, so the mode must be set before start-up.
  D3D_CreateViewports(&VidCtrl.viewport1Desc, &VidCtrl.viewport1, &VidCtrl.viewport2Desc, &VidCtrl.viewport2,
                      &VidCtrl.startupClearRect, &VidCtrl.clearRect, 0, 0, VidCtrl.mode.width,
                      VidCtrl.mode.height);
  SCR_InitScreenAllocation();
  LGT_CreateBuffers();
  INP_InitBuffers();
  visInit();  // with the world-object pool
  MESH_LoadCones();  // with the track-mesh module and the polygon renderer
}

int SCR_DefaultRenderStates() {
  VidCtrlRecord::RenderSettings& r = VidCtrl.render;
  // The flag is cleared before sending, so later calls return at once until something sets it to 1
  // again.
  if (r.defaultsPending != 1) return 1;
  r.defaultsPending = 0;
  // The table is built at the call, so settings altered since start-up are the ones sent.
  const uint32_t states[][2] = {
      {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW},
      {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRENDERSTATE_ZENABLE, r.zEnable},
      {D3DRENDERSTATE_ZWRITEENABLE, 1},
      {D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID},
      {D3DRENDERSTATE_WRAPU, 0},
      {D3DRENDERSTATE_WRAPV, 0},
      {D3DRENDERSTATE_TEXTUREPERSPECTIVE, r.perspectiveCorrection},
      {D3DRENDERSTATE_TEXTUREMAG, r.bilinearFiltering ? D3DFILTER_LINEAR : D3DFILTER_NEAREST},
      {D3DRENDERSTATE_ANTIALIAS, D3DANTIALIAS_NONE},
      {D3DRENDERSTATE_DITHERENABLE, 0},
      {D3DRENDERSTATE_FOGENABLE, r.fogEnable},
      {D3DRENDERSTATE_SHADEMODE, r.gouraudShading ? D3DSHADE_GOURAUD : D3DSHADE_FLAT},
      {D3DRENDERSTATE_PLANEMASK, 0xFFFFFFFF},
      {D3DRENDERSTATE_BLENDENABLE, 0},
  };
  for (const auto& [state, value] : states) VidCtrl.lpD3DDev2->setRenderState(state, value);
  // Mended: the cached states sent here are recorded, so every cache says what the device holds.
  r.shadingModeCache = r.gouraudShading ? D3DSHADE_GOURAUD : D3DSHADE_FLAT;
  r.alphaBlendCache = 0;
  primFillMode = D3DFILL_SOLID;
  return 1;
}

void SCR_InitScreenAllocation() {
  LOG_Printf("Initialising Screen Allocation");
  // This clears the node pointer too, so SCR_Free ignores a screen pointer kept from before until
  // that screen is taken again.
  for (Screen& s : screens) s = Screen{};
  linkEmpty(freeScreens);
  linkEmpty(activeScreens);
  // Screen 31 ends at the front, so it is taken first.
  for (int i = 0; i < MAX_SCREENS; ++i) {
    screenNodes[i] = ScreenNode{nullptr, nullptr, &screens[i]};
    linkAfter(&freeScreens.head, &screenNodes[i]);
  }
}

Screen* SCR_Alloc(uint8_t atEnd) {
  ScreenNode* node = freeScreens.head.next;
  // With the pool used up, the first node is the tail, whose null screen ends the search.
  if (!node || !node->screen) return nullptr;
  unlink(node);
  linkAfter(atEnd ? activeScreens.tail.prev : &activeScreens.head, node);
  Screen* s = node->screen;
  // Only the callbacks, node and projection are renewed. Camera, chase values and viewport
  // descriptions stay as the last user left them, so the new owner must fill in those it relies
  // on.
  s->cameraCallback = s->preRenderCallback = s->renderCallback = s->postRenderCallback = nullptr;
  s->node = node;
  D3D_SetProjection(&s->projection, kNearZ, kFarZ, kFieldOfView);
  return s;
}

void SCR_Free(Screen* screen) {
  if (!screen || !screen->node) return;
  unlink(screen->node);
  linkAfter(&freeScreens.head, screen->node);
}

void SCR_WalkCallbacks(ScreenList* list) {
  // The next node is read after the callback returns, so a callback must leave its own screen in
  // this list.
  for (ScreenNode* n = list->head.next; n && n->screen; n = n->next)
    if (n->screen->cameraCallback && n->screen->tickCamera) n->screen->cameraCallback(n->screen);
}

void SCR_RenderAll(ScreenList* list) {
  for (ScreenNode* n = list->head.next; n && n->screen; n = n->next) {
    Screen* s = n->screen;
    currentScreen = s;
    // Selection comes before the callbacks, so a viewport or projection change flagged inside one
    // is sent the next time the screen is selected.
    selectScreen(s);
    if (s->cameraCallback && !s->tickCamera) s->cameraCallback(s);
    if (s->preRenderCallback) s->preRenderCallback(s);
    if (s->renderCallback) s->renderCallback(s);
    if (s->postRenderCallback) s->postRenderCallback(s);
  }
}

void SCR_SetViewAngles(uint16_t a, uint16_t b, uint16_t c) {
  const float sa = sinTable[a], ca = cosTable[a];
  const float sb = sinTable[b], cb = cosTable[b];
  const float sc = sinTable[c], cc = cosTable[c];
  // The matrices are not in argument order: b turns about y in matrix 0, c about z in matrix 1 and
  // a about x in matrix 2.
  rowsOf(screenViewRotations[0], {{cb, 0, -sb, 0}, {0, 1, 0, 0}, {sb, 0, cb, 0}, {0, 0, 0, 1}});
  rowsOf(screenViewRotations[1], {{cc, sc, 0, 0}, {-sc, cc, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  rowsOf(screenViewRotations[2], {{1, 0, 0, 0}, {0, ca, sa, 0}, {0, -sa, ca, 0}, {0, 0, 0, 1}});
}
