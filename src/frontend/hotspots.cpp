#include "frontend/hotspots.h"

#include <cstring>

#include "core/errors.h"
#include "core/input.h"
#include "core/objects.h"
#include "core/shell.h"
#include "data/objrecord.h"
#include "display/text2d.h"
#include "frontend/listmenu.h"
#include "frontend/mousepointer.h"
#include "frontend/pages.h"
#include "frontend/selectors.h"
#include "frontend/settings.h"
#include "visual/visual.h"

HotspotRing hotspotRing = {};
uint8_t hotspotCount = 0;
Hotspot* hotspotFocus = nullptr;
uint8_t mainScreenLive = 1;
WorldObject* hotspotManager = nullptr;
MenuContext* frontEndMenus[3] = {};
uint8_t quitGame = 0;

namespace {

constexpr uint8_t kKeyHandled = 0x80;
constexpr uint8_t kGfx1Page = 0, kGfx2Page = 3, kSmallPage = 4, kMenuFontPage = 4;
constexpr float kShadow = 2.0f;

// Saved enabled flags, one for every member the ring can hold, in ring order.
// Mended: one byte per possible member, so a long ring never writes past the store.
uint8_t savedFlags[MAX_OBJECTS];

bool pressed(uint8_t key) { return KeyState[key] == 1; }
void handled(uint8_t key) { KeyState[key] |= kKeyHandled; }

// Calls f on every ring member in ring order, at most once each.
template <typename F>
void forEachMember(F f) {
  WorldObject* o = hotspotRing.first;
  for (int i = 0; o && i < MAX_OBJECTS; ++i) {
    f(o, i);
    o = FE_Hotspot(o)->next;
    if (o == hotspotRing.first) break;
  }
}

uint8_t buttons() { return mousePointer ? MOUSE_Record(mousePointer)->buttons : 0; }

// From current along the next (or prev) links to the first enabled member, back at the start
// at the latest; it becomes current. Returns it, or null on an empty ring.
WorldObject* stepRing(bool forward) {
  WorldObject* start = hotspotRing.current;
  if (!start) return nullptr;
  WorldObject* o = start;
  for (int i = 0; i < MAX_OBJECTS; ++i) {
    o = forward ? FE_Hotspot(o)->next : FE_Hotspot(o)->prev;
    if (FE_Hotspot(o)->enabled || o == start) break;
  }
  hotspotRing.current = o;
  return o;
}

void glideToCentre(const Hotspot* h) {
  MOUSE_GlideTo(mousePointer, static_cast<int16_t>(h->x0 + (h->x1 - h->x0) / 2),
                static_cast<int16_t>(h->y0 + (h->y1 - h->y0) / 2));
}

void moveFocus(bool forward) {
  WorldObject* start = hotspotRing.current;
  WorldObject* to = stepRing(forward);
  if (!to || to == start) return;
  glideToCentre(FE_Hotspot(to));
  FE_SetFocus(FE_Hotspot(to));
}

Hotspot* setUp(WorldObject* o, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t enabled) {
  return FE_SetUpHotspot(o, x0, y0, x1, y1, enabled);
}

void commonStates(WorldObject* o, Hotspot* h) { FE_CommonStates(o, h); }

// ---- START RACE ----

constexpr int kDiscTriangles = 16;
constexpr int kDiscPoints = kDiscTriangles + 2;  // the centre, then the rim points of a fan
constexpr uint16_t kDiscStep = 0xFFF;
constexpr float kDiscRadius = 20.0f;
constexpr float kLightsX = 500.0f;
constexpr float kDiscY[3] = {366.0f, 390.0f, 414.0f};
constexpr uint32_t kDiscColour[3] = {0xFFFF0000, 0xFFFF8000, 0xFF00FF00};
enum Disc { DISC_RED, DISC_AMBER, DISC_GREEN };
VisPoint2D startDiscs[3][kDiscPoints];

void buildDiscs() {
  for (int d = 0; d < 3; ++d) {
    startDiscs[d][0] = VisPoint2D{kLightsX, kDiscY[d], kDiscColour[d]};
    // Triangle k joins the centre and the rim at k x 0xFFF and (k + 1) x 0xFFF.
    for (int k = 0; k <= kDiscTriangles; ++k) {
      const uint16_t a = static_cast<uint16_t>(k * kDiscStep);
      startDiscs[d][k + 1] = VisPoint2D{kLightsX + sinTable[a] * kDiscRadius, kDiscY[d] - cosTable[a] * kDiscRadius,
                                        kDiscColour[d] & 0x00FFFFFF};
    }
  }
}

void startLightsUpdate(WorldObject* o) {
  Hotspot* h = FE_Hotspot(o);
  switch (h->state) {
    case HS_HOVER:
      // Only class 0 on track 0 can be started in this edition.
      if (raceSettings.carClass != 0 || raceSettings.track != 0) {
        h->state = HS_LEAVING;
      } else {
        h->state = HS_ARMED;
        FE_SetFocus(h);
      }
      break;
    case HS_ARMED:
      if (FE_MouseInHotspot(o) && buttons() == 1) {
        // Mended: no start while a list menu is still open or closing; its close would give
        // the panels back after this press took them.
        if (FE_AnyMenuActive()) break;
        h->state = HS_PRESSED;
        if (hotspotManager) FE_Hotspot(hotspotManager)->state = kManagerStartPressed;
        FE_EnableAllHotspots(0);
        break;
      }
      commonStates(o, h);
      break;
    default: commonStates(o, h); break;
  }
}

void startLightsDraw(WorldObject* o) {
  const Hotspot* h = FE_Hotspot(o);
  if (!mainScreenLive || h->state == HS_NONE) return;
  if (rsysFonts[FONT_MENUGFX2]) RSYS_QueueSprite(kLightsX, kDiscY[DISC_AMBER], &rsysFonts[FONT_MENUGFX2][2], kGfx2Page);
  int disc = -1;
  switch (h->state) {
    case HS_IDLE: disc = DISC_RED; break;
    case HS_HOVER:
    case HS_ARMED: disc = DISC_AMBER; break;
    case HS_PRESSED: disc = DISC_GREEN; break;
    default: break;
  }
  if (disc < 0) return;
  visSetBlendMode(VIS_BLEND_ALPHA);
  visDrawFan2D(startDiscs[disc], kDiscPoints);
}

// ---- VEHICLE SETUP and GAME OPTIONS ----

// The panel's list menu opens when the press is released.
void menuPanelUpdate(WorldObject* o, int menu) {
  Hotspot* h = FE_Hotspot(o);
  switch (h->state) {
    case HS_HOVER: h->state = HS_ARMED; break;
    case HS_PRESSED:
      if (buttons() != 0) break;
      h->state = HS_ARMED;
      // Mended: the menu opens only while no other front-end menu is active, since the closing
      // one would give the panels back under it.
      if (FE_AnyMenuActive() || !frontEndMenus[menu]) break;
      frontEndMenus[menu]->openRequest ^= 1;
      FE_SaveRestoreHotspots(1);
      FE_EnableAllHotspots(0);
      break;
    default: commonStates(o, h); break;
  }
}

void vehiclePanelUpdate(WorldObject* o) { menuPanelUpdate(o, kVehicleMenu); }
void optionsPanelUpdate(WorldObject* o) { menuPanelUpdate(o, kOptionsMenu); }

void queueGlyph(int font, int glyph, float x, float y, uint8_t page) {
  if (rsysFonts[font]) RSYS_QueueSprite(x, y, &rsysFonts[font][glyph], page);
}

void vehiclePanelDraw(WorldObject* o) {
  const uint8_t s = FE_Hotspot(o)->state;
  if (!mainScreenLive || s == HS_NONE) return;
  queueGlyph(FONT_MENUGFX1, s == HS_ARMED || s == HS_PRESSED ? 5 : 4, 120, 390, kGfx1Page);
}

void optionsPanelDraw(WorldObject* o) {
  const uint8_t s = FE_Hotspot(o)->state;
  if (!mainScreenLive) return;
  queueGlyph(FONT_MENUGFX2, s == HS_HOVER || s == HS_ARMED || s == HS_PRESSED ? 1 : 0, 320, 390, kGfx2Page);
}

// ---- the menus' pages ----

// The exit page and its selection word.
MenuItem exitPage[5] = {
    {MI_TITLE, "EXIT, ARE YOU SURE?", "", 0}, {MI_BLANK, "", "", 0}, {MI_ACTION, "YES", "", 0},
    {MI_ACTION, "NO", "", 0},                 {MI_BLANK, "", "", 0},
};
int16_t exitSelection = -1;

// The menus' selection words; the pages are the set-up and option pages.
int16_t vehicleSelection = -1;
int16_t optionsSelection = -1;

void exitMenuDraw(WorldObject* o) {
  if (frontEndMenus[kExitMenu]) MNU_Draw(o, frontEndMenus[kExitMenu]);
}
void vehicleMenuDraw(WorldObject* o) {
  if (frontEndMenus[kVehicleMenu]) MNU_Draw(o, frontEndMenus[kVehicleMenu]);
}
void optionsMenuDraw(WorldObject* o) {
  if (frontEndMenus[kOptionsMenu]) MNU_Draw(o, frontEndMenus[kOptionsMenu]);
}

WorldObject* createMenuOwner(WorldObject* panel, ObjectFn update, ObjectFn draw, int menu, MenuItem* root,
                             MenuHandler handler) {
  WorldObject* o = FE_CreateHotspot(panel);
  if (!o) return nullptr;
  const Hotspot* p = FE_Hotspot(panel);
  setUp(o, p->x0, p->y0, p->x1, p->y1, 0);
  o->update = update;
  o->draw = draw;
  frontEndMenus[menu] = MNU_Create(320, 290, 8, kColWhiteGrey, root, 20, kMenuFontPage, rsysFonts[FONT_MAIN], handler);
  return o;
}

// ---- captions ----

struct ClassCaption {
  const char* name;
  const char* rating;
};
constexpr ClassCaption kClassCaptions[6] = {
    {"SALOON", "2000CC  *+++"},       {"SALOON", "2000CC  *+++"},       {"CLUBMAN SPORT", "2000CC  **++"},
    {"KESTRA TOURER", "2000CC  ***+"}, {"GRAND TOURER", "3000CC  ****"}, {"GRAND TOURER", "3000CC  ****"},
};
constexpr const char* kTrackNames[4] = {"RACE CIRCUIT", "STREET CIRCUIT", "SPEED RING", "MOUNTAIN CIRCUIT"};

void caption(const char* text, float x, float y, bool centred) {
  const FontGlyph* small = rsysFonts[FONT_SMALL];
  if (centred)
    RSYS_DrawTextShadowed2(text, x, y, 1.0f, 1.0f, kColWhiteGrey, small, kSmallPage, 0, kShadow);
  else
    RSYS_DrawTextShadowed(text, x, y, 1.0f, 1.0f, kColWhiteGrey, small, kSmallPage, 0, kShadow);
}

}  // namespace

const PanelInit PanelInitTable[] = {
    FE_ExitPanelInit, FE_StartLightsInit, FE_OptionsPanelInit, FE_VehiclePanelInit, FE_ClassPanelInit, FE_TrackPanelInit,
    nullptr,
};

Hotspot* FE_Hotspot(WorldObject* object) { return OBJ_Record<Hotspot>(object); }

Hotspot* FE_SetUpHotspot(WorldObject* o, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t enabled) {
  Hotspot* h = FE_Hotspot(o);
  h->x0 = x0;
  h->y0 = y0;
  h->x1 = x1;
  h->y1 = y1;
  h->enabled = enabled;
  return h;
}

uint8_t FE_PointerButtons() { return buttons(); }

void FE_CommonStates(WorldObject* o, Hotspot* h) {
  const bool in = FE_MouseInHotspot(o) != 0;
  switch (h->state) {
    case HS_IDLE:
      if (in) h->state = HS_HOVER;
      break;
    case HS_ARMED:
      if (!in)
        h->state = HS_LEAVING;
      else if (buttons() == 1)
        h->state = HS_PRESSED;
      break;
    case HS_LEAVING: h->state = HS_IDLE; break;
    default: break;
  }
}

void FE_ClearHotspotRing() {
  hotspotRing = HotspotRing{};
  hotspotCount = 0;
  hotspotFocus = nullptr;  // Mended: the focus goes with the ring, never left on a freed record.
}

WorldObject* FE_CreateHotspotRing() {
  FE_ClearHotspotRing();
  WorldObject* o = OBJ_Alloc();
  hotspotManager = o;
  if (!o) return nullptr;
  o->type = OT_HOTSPOT;
  o->draw = nullptr;
  o->update = FE_HotspotRingUpdate;
  OBJ_SetRenderList(o, RENDER_LAST);
  OBJ_StartRecord<Hotspot>(o);
  return o;
}

WorldObject* FE_CreateHotspot(WorldObject* parent) {
  WorldObject* o = OBJ_Alloc();
  if (!o) return nullptr;
  o->type = OT_HOTSPOT;
  o->draw = nullptr;
  OBJ_SetRenderList(o, RENDER_LAST);
  Hotspot* h = OBJ_StartRecord<Hotspot>(o);
  h->manager = hotspotManager;
  if (!hotspotRing.first) {
    hotspotRing.first = hotspotRing.current = hotspotRing.last = o;
    h->next = h->prev = o;
  } else {
    Hotspot* last = FE_Hotspot(hotspotRing.last);
    Hotspot* first = FE_Hotspot(hotspotRing.first);
    h->prev = hotspotRing.last;
    h->next = hotspotRing.first;
    last->next = o;
    first->prev = o;
    hotspotRing.last = o;
  }
  if (parent) OBJ_Adopt(parent, o);
  ++hotspotCount;
  return o;
}

void FE_SetFocus(Hotspot* record) {
  // Mended: a disabled member is not given the focus (START RACE disabled by a menu opening
  // between its hover and its arming would otherwise hold it).
  if (!hotspotRing.first || (record && !record->enabled)) return;
  if (hotspotFocus) hotspotFocus->focused = 0;
  hotspotFocus = record;
  if (record) record->focused = 1;
}

WorldObject* FE_FocusNext() {
  WorldObject* o = stepRing(true);
  // Mended: the member landed on gets the focus even when it is where the walk started, so an
  // opening menu's owner takes the keys wherever the pointer is.
  if (o) FE_SetFocus(FE_Hotspot(o));
  return o;
}

void FE_SetEnabled(Hotspot* record, uint8_t value) {
  record->enabled = value;
  // A disabled member never holds the focus.
  if (!value && record == hotspotFocus) {
    record->focused = 0;
    hotspotFocus = nullptr;
  }
}

void FE_EnableAllHotspots(uint8_t value) {
  if (!hotspotRing.first) return;
  forEachMember([&](WorldObject* o, int) { FE_SetEnabled(FE_Hotspot(o), value); });
  hotspotRing.current = hotspotRing.first;
}

void FE_SaveRestoreHotspots(uint8_t save) {
  if (!hotspotRing.first) return;
  forEachMember([&](WorldObject* o, int i) {
    Hotspot* h = FE_Hotspot(o);
    if (save)
      savedFlags[i] = h->enabled;
    else
      FE_SetEnabled(h, savedFlags[i]);
  });
  hotspotRing.current = hotspotRing.first;
}

int FE_MouseInHotspot(WorldObject* object) {
  const Hotspot* h = FE_Hotspot(object);
  if (!h->enabled || !mousePointer) return 0;
  const PointerRecord* p = MOUSE_Record(mousePointer);
  return h->x0 < p->x && p->x < h->x1 && h->y0 < p->y && p->y < h->y1 ? 1 : 0;
}

int FE_AnyMenuActive() {
  // A menu asked to open counts from the request on: it turns active only at its owner's next
  // update, and a second opening in between would save the flags the first has just cleared.
  for (const MenuContext* m : frontEndMenus)
    if (m && (m->active || m->openRequest)) return 1;
  return 0;
}

void FE_HotspotRingUpdate(WorldObject* manager) {
  Hotspot* self = FE_Hotspot(manager);
  if (self->state == kManagerLeave) {
    loopDone = 1;
    return;
  }
  // Mended: Left Shift counts as held whenever its state is non-zero, handled or not.
  const bool shift = KeyState[dik::LShift] != 0;
  if ((pressed(dik::Tab) && !shift) || pressed(dik::Right) || pressed(dik::Down)) {
    handled(dik::Tab);
    handled(dik::Down);
    handled(dik::Right);
    moveFocus(true);
  }
  if ((pressed(dik::Tab) && shift) || pressed(dik::Left) || pressed(dik::Up)) {
    handled(dik::Left);
    handled(dik::Up);
    handled(dik::Tab);
    handled(dik::LShift);
    moveFocus(false);
  }
}

void FE_InitPanels() {
  for (int i = 0; PanelInitTable[i]; ++i) {
    WorldObject* o = FE_CreateHotspot(hotspotManager);
    if (!o) {
      LOG_Printf("Menu INIT Failed [%x] ", unsigned(i));
      continue;
    }
    PanelInitTable[i](o);
  }
  FE_CreateMainMenuObject();
}

void FE_HotspotDebugRender(WorldObject* object) {
  if (!object->visible || !FE_MouseInHotspot(object)) return;
  const Hotspot* h = FE_Hotspot(object);
  const float x0 = h->x0, y0 = h->y0, x1 = h->x1, y1 = h->y1;
  const float edges[4][4] = {{x0, y0, x1, y0 + 1}, {x0, y1 - 1, x1, y1}, {x0, y0, x0 + 1, y1}, {x1 - 1, y0, x1, y1}};
  for (const auto& e : edges) {
    const VisPoint2D q[4] = {{e[0], e[1], 0xFFFFFFFF}, {e[2], e[1], 0xFFFFFFFF}, {e[2], e[3], 0xFFFFFFFF},
                             {e[0], e[3], 0xFFFFFFFF}};
    visDrawFan2D(q, 4);
  }
}

void FE_ExitPanelInit(WorldObject* o) {
  setUp(o, 210, 220, 410, 320, 0);
  o->update = FE_ExitMenuUpdate;
  o->draw = exitMenuDraw;
  OBJ_SetRenderList(o, RENDER_LAST);
  exitSelection = -1;
  frontEndMenus[kExitMenu] =
      MNU_Create(320, 200, 5, kColWhiteGrey, exitPage, 20, kMenuFontPage, rsysFonts[FONT_MAIN], FE_ExitHandler);
}

void FE_StartLightsInit(WorldObject* o) {
  setUp(o, 475, 345, 525, 435, 1);
  o->update = startLightsUpdate;
  o->draw = startLightsDraw;
  buildDiscs();
}

void FE_OptionsPanelInit(WorldObject* o) {
  setUp(o, 260, 330, 380, 450, 1);
  o->update = optionsPanelUpdate;
  o->draw = optionsPanelDraw;
  FE_CreateOptionsMenu(o);
}

void FE_VehiclePanelInit(WorldObject* o) {
  setUp(o, 70, 340, 170, 440, 1);
  o->update = vehiclePanelUpdate;
  o->draw = vehiclePanelDraw;
  FE_CreateVehicleMenu(o);
}

WorldObject* FE_CreateVehicleMenu(WorldObject* panel) {
  vehicleSelection = -1;
  return createMenuOwner(panel, FE_VehicleMenuUpdate, vehicleMenuDraw, kVehicleMenu, vehicleRootPage,
                         FE_VehicleSetupHandler);
}

WorldObject* FE_CreateOptionsMenu(WorldObject* panel) {
  optionsSelection = -1;
  FE_PrepareOptionPages();
  return createMenuOwner(panel, FE_OptionsMenuUpdate, optionsMenuDraw, kOptionsMenu, optionsRootPage,
                         FE_GameOptionsHandler);
}

void FE_ExitMenuUpdate(WorldObject* o) {
  if (FE_MouseInHotspot(o)) FE_SetFocus(FE_Hotspot(o));
  if (frontEndMenus[kExitMenu]) MNU_RunOwner(o, frontEndMenus[kExitMenu], &exitSelection, mousePointer);
}

void FE_VehicleMenuUpdate(WorldObject* o) {
  if (frontEndMenus[kVehicleMenu]) MNU_RunOwner(o, frontEndMenus[kVehicleMenu], &vehicleSelection, mousePointer);
}

void FE_OptionsMenuUpdate(WorldObject* o) {
  if (frontEndMenus[kOptionsMenu]) MNU_RunOwner(o, frontEndMenus[kOptionsMenu], &optionsSelection, mousePointer);
}

void FE_ExitHandler(WorldObject*, MenuContext* context, int row) {
  if (row == 2) {  // YES
    loopDone = 1;
    quitGame = 1;
  } else if (row == 3) {  // NO: the panels come back at once, before the menu has closed
    context->openRequest ^= 1;
    FE_SaveRestoreHotspots(0);
  }
}


void FE_DrawFrames(WorldObject*) {
  MNU_DrawPanel(20, 95, 300, 150, 0xFF, 1);
  MNU_DrawPanel(340, 95, 620, 150, 0xFF, 1);
  if (mainScreenLive) MNU_DrawPanel(20, 320, 620, 460, 0xFF, 1);
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
}

void FE_DrawCaptions(WorldObject*) {
  if (raceSettings.carClass < 6) {
    caption(kClassCaptions[raceSettings.carClass].name, 130, 110, false);
    caption(kClassCaptions[raceSettings.carClass].rating, 130, 125, false);
  }
  if (raceSettings.track < 4) caption(kTrackNames[raceSettings.track], 450, 110, false);
  if (mainScreenLive) {
    caption("VEHICLE SETUP", 120, 340, true);
    caption("GAME OPTIONS", 320, 340, true);
    caption("START RACE", 500, 340, true);
  }
}
