/*
 * Runs the turning car and track models of the main menu, the arrows that step them, and the
 * backdrop with its titles and demo countdown. The arrows write straight into raceSettings; the
 * model updates read those fields each time, copy them to classShown and trackShown and pick the
 * visual, and the draws work from the copies. The car model's update also watches the hot-spot
 * manager and starts the wipe-out when START RACE has been pressed. Settings are reduced modulo
 * their count wherever they are read.
 */
#include "frontend/selectors.h"

#include <cstdio>

#include "core/buildcfg.h"
#include "core/objects.h"
#include "data/objrecord.h"
#include "display/text2d.h"
#include "frontend/hotspots.h"
#include "frontend/listmenu.h"
#include "frontend/rmenu.h"
#include "frontend/settings.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

uint8_t classShown = 0;
uint8_t trackShown = 0;
uint8_t wipeOutTrigger = 0;
uint16_t backdropAngle = 0;
WorldObject* mainMenuObject = nullptr;

namespace {

constexpr uint8_t kGfx1Page = 0, kTextPage = 4, kBigPage = 6;
constexpr float kShadow = 2.0f;
constexpr int kSignGlyph = 6;
constexpr uint32_t kColOrange[4] = {0xFFFFA000, 0xFFFFA000, 0xFFFFA000, 0xFFFFA000};
constexpr const char* kBuildDate = "22ND MAY 1998  V002";

// An arrow's private record: the hot-spot, then which setting it steps and how.
struct Arrow {
  // Must stay the first field: FE_SetUpHotspot and the other hot-spot code are handed just the
  // object and find a Hotspot at the start of its record.
  Hotspot spot;
  // Points into raceSettings, so a click changes the setting itself and the model follows on its
  // next update.
  uint8_t* field;
  int8_t step;
  uint8_t count;
  int16_t x, y;
};

Arrow* arrowOf(WorldObject* o) { return OBJ_Record<Arrow>(o); }

// The box is 30 pixels square and x, y is its middle: a corner at 35,105 gives a box to 65,135 and
// the point 50,120.
void makeArrow(WorldObject* o, uint16_t x0, uint16_t y0, uint8_t* field, int8_t step, uint8_t count) {
  FE_SetUpHotspot(o, x0, y0, static_cast<uint16_t>(x0 + 30), static_cast<uint16_t>(y0 + 30), 1);
  Arrow* a = arrowOf(o);
  a->field = field;
  a->step = step;
  a->count = count;
  a->x = static_cast<int16_t>(x0 + 15);
  a->y = static_cast<int16_t>(y0 + 15);
  o->alive = o->visible = 1;
  o->angles[0] = o->angles[1] = o->angles[2] = 0;
  o->update = FE_ArrowUpdate;
  o->draw = FE_ArrowDraw;
  OBJ_SetRenderList(o, RENDER_LAST);
}

// x is the middle of half the 640-pixel screen: 160 for the car side, 480 for the track side.
void sign(float x) {
  if (rsysFonts[FONT_MENUGFX1]) RSYS_QueueSprite(x, 240, &rsysFonts[FONT_MENUGFX1][kSignGlyph], kGfx1Page);
  RSYS_DrawTextShadowed2("NOT AVAILABLE", x, 232, 1.0f, 1.0f, kColWhiteGrey, rsysFonts[FONT_SMALL], kTextPage, 0,
                         kShadow);
}

void drawModel(WorldObject* o) { visDrawAt(static_cast<uint16_t>(o->visual), o->matrix, kVisAllGroups); }

void rebuild(WorldObject* o) { visMatrixFromAngles(o->matrix, o->position, o->angles); }

// Ends by building the matrix, so the model can be drawn even before its first update. The caller
// still has to set the update and draw callbacks.
void modelSetUp(WorldObject* o, float x, uint16_t heading, int visual, uint16_t x0, uint16_t y0, uint16_t x1,
                uint16_t y1) {
  FE_SetUpHotspot(o, x0, y0, x1, y1, 0);
  o->position = Vec3{x, -3.0f, -2.0f};
  o->angles[0] = heading;
  o->angles[1] = o->angles[2] = 0;
  o->visual = visual;
  o->alive = o->visible = 1;
  OBJ_SetRenderList(o, RENDER_LAST);
  rebuild(o);
}

}  // namespace

// Class 0 alone is available; the others get the NOT AVAILABLE sign.
bool FE_ClassAvailable(int carClass) { return carClass % kClassCount == 0; }
// Classes 2 and 3 have no model drawn, just the sign. Class 1 gets both.
bool FE_ClassModelShown(int carClass) {
  const int c = carClass % kClassCount;
  return c != 2 && c != 3;
}
bool FE_TrackModelShown(int track) { return track % kTrackCount != 3; }
// Takes 30 ticks as a second. The cast keeps a byte: 1800 ticks give 60 and 3600 give 120, but
// from 7680 up the count would wrap to 0.
bool FE_DemoShown(int32_t attractTicks) { return static_cast<uint8_t>(attractTicks / 30) <= kDemoSeconds; }

void FE_ClassPanelInit(WorldObject* o) {
  classShown = static_cast<uint8_t>(raceSettings.carClass % kClassCount);
  modelSetUp(o, -5.0f, 0x4000, kVisualsPerClass * classShown, 85, 105, 115, 135);
  o->update = FE_ClassModelUpdate;
  o->draw = FE_ClassModelDraw;
  // Visuals 3 to 6 in each class's block get the callback up front, so switching class later needs
  // no new registration.
  for (int c = 0; c < kClassCount; ++c)
    for (int w = 3; w <= 6; ++w) visSetCallback(static_cast<uint16_t>(kVisualsPerClass * c + w), FE_CarVisualCallback);
  // Left at done by the last screen's wipe-out, so it is reset for the new one.
  wipeOutTrigger = 0;
  if (WorldObject* a = FE_CreateHotspot(o)) FE_ClassPrevInit(a);
  if (WorldObject* a = FE_CreateHotspot(o)) FE_ClassNextInit(a);
}

void FE_TrackPanelInit(WorldObject* o) {
  trackShown = static_cast<uint8_t>(raceSettings.track % kTrackCount);
  modelSetUp(o, 3.5f, 0, kTrackVisualBase + trackShown, 240, 304, 517, 416);
  o->update = FE_TrackModelUpdate;
  o->draw = FE_TrackModelDraw;
  if (WorldObject* a = FE_CreateHotspot(o)) FE_TrackPrevInit(a);
  if (WorldObject* a = FE_CreateHotspot(o)) FE_TrackNextInit(a);
}

void FE_ClassPrevInit(WorldObject* o) { makeArrow(o, 35, 105, &raceSettings.carClass, -1, kClassCount); }
void FE_ClassNextInit(WorldObject* o) { makeArrow(o, 85, 105, &raceSettings.carClass, 1, kClassCount); }
void FE_TrackPrevInit(WorldObject* o) { makeArrow(o, 355, 105, &raceSettings.track, -1, kTrackCount); }
void FE_TrackNextInit(WorldObject* o) { makeArrow(o, 405, 105, &raceSettings.track, 1, kTrackCount); }

// Shifts the visual by -0.4 on its second axis and leaves its angles alone.
int FE_CarVisualCallback(uint16_t, void*, float offset[3], uint16_t[3]) {
  offset[1] = -0.4f;
  return 0;
}

// Hands over the global angle that FE_MainMenuUpdate advances, so this one visual turns separately
// from the backdrop object.
int FE_BackdropAngle(uint16_t, void*, float[3], uint16_t angles[3]) {
  angles[0] = backdropAngle;
  return 0;
}

// Steps the setting when the button is released, not when it goes down, then returns to armed, so
// one click makes one step. States not handled here go to FE_CommonStates.
void FE_ArrowUpdate(WorldObject* o) {
  Arrow* a = arrowOf(o);
  Hotspot* h = &a->spot;
  switch (h->state) {
    case HS_HOVER:
      h->state = HS_ARMED;
      FE_SetFocus(h);
      break;
    case HS_PRESSED:
      if (FE_PointerButtons() != 0) break;
      // An out-of-range value is taken modulo the count first, so the step always lands in range.
      *a->field = static_cast<uint8_t>(((*a->field % a->count) + a->step + a->count) % a->count);
      h->state = HS_ARMED;
      break;
    case HS_LEAVING:
      // Waits for the button to come up, so a press dragged off the arrow does not step the
      // setting.
      if (FE_PointerButtons() == 0) h->state = HS_IDLE;
      break;
    default: FE_CommonStates(o, h); break;
  }
}

void FE_ArrowDraw(WorldObject* o) {
  const Arrow* a = arrowOf(o);
  if (!o->alive || !o->visible || !rsysFonts[FONT_MENUGFX1]) return;
  // Glyphs 0 and 1 are the back arrow idle and active, 2 and 3 the forward arrow.
  const int glyph = (a->step < 0 ? 0 : 2) + (a->spot.state == HS_IDLE ? 0 : 1);
  RSYS_QueueSprite(a->x, a->y, &rsysFonts[FONT_MENUGFX1][glyph], kGfx1Page);
}

void FE_ClassModelUpdate(WorldObject* o) {
  // The manager also reaches this state when the attract countdown starts a wipe-out itself; the
  // call below then finds one running and returns null.
  if (hotspotManager && FE_Hotspot(hotspotManager)->state == kManagerStartPressed && wipeOutTrigger < 4)
    wipeOutTrigger = kWipeTriggerArmed;
  rebuild(o);
  classShown = static_cast<uint8_t>(raceSettings.carClass % kClassCount);
  // The heading is 16 bits wide and wraps by itself, so the turntable needs no range check. The
  // track model turns the other way.
  o->angles[0] = static_cast<uint16_t>(o->angles[0] - kTurntableStep);
  o->visual = kVisualsPerClass * classShown;
  if (wipeOutTrigger == kWipeTriggerArmed) {
    FE_StartWipeOut();
    wipeOutTrigger = kWipeTriggerDone;
  }
}

void FE_ClassModelDraw(WorldObject* o) {
  if (!o->alive || !o->visible) return;
  // Covers the same four visuals that FE_ClassPanelInit gave a callback, in the block of the class
  // now shown.
  for (int w = 3; w <= 6; ++w) visSetUserData(static_cast<uint16_t>(o->visual + w), o);
  if (FE_ClassModelShown(classShown)) drawModel(o);
  if (!FE_ClassAvailable(classShown)) sign(160);
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
}

void FE_TrackModelUpdate(WorldObject* o) {
  trackShown = static_cast<uint8_t>(raceSettings.track % kTrackCount);
  o->angles[0] = static_cast<uint16_t>(o->angles[0] + kTurntableStep);
  o->visual = kTrackVisualBase + trackShown;
  rebuild(o);
}

void FE_TrackModelDraw(WorldObject* o) {
  if (!o->alive || !o->visible) return;
  if (FE_TrackModelShown(trackShown)) drawModel(o);
  // Track 0 is the one without a sign; track 3 shows the sign with no model behind it.
  if (trackShown != 0) sign(480);
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
}

WorldObject* FE_CreateMainMenuObject() {
  WorldObject* o = OBJ_Alloc();
  // Stored before the null test, so the global does not keep an old pointer when allocation fails.
  mainMenuObject = o;
  if (!o) return nullptr;
  if (hotspotManager) OBJ_Adopt(hotspotManager, o);
  o->visual = kBackdropVisual;
  o->position = Vec3{-10.0f, -1.0f, 9.0f};
  o->angles[0] = o->angles[1] = o->angles[2] = 0;
  o->alive = o->visible = 1;
  o->update = FE_MainMenuUpdate;
  o->draw = FE_MainMenuDraw;
  OBJ_SetRenderList(o, RENDER_LAST);
  // Registered here because FE_MainMenuDraw draws this visual as part of the backdrop and relies
  // on the callback for its extra turn.
  visSetCallback(kBackdropTurnVisual, FE_BackdropAngle);
  rebuild(o);
  return o;
}

// Two separate turns: the backdrop as a whole through its heading, and one visual inside it
// through backdropAngle. Both wrap at 16 bits.
void FE_MainMenuUpdate(WorldObject* o) {
  backdropAngle = static_cast<uint16_t>(backdropAngle + kBackdropStep);
  o->angles[0] = static_cast<uint16_t>(o->angles[0] - kMainMenuTurn);
  rebuild(o);
}

// The backdrop model is drawn first so that the titles and the countdown panel lie over it.
void FE_MainMenuDraw(WorldObject* o) {
  const uint8_t seconds = static_cast<uint8_t>(attractTimer / 30);
  visSetUserData(kBackdropTurnVisual, o);
  drawModel(o);
  RSYS_DrawTextShadowed2("MAIN MENU", 320, 10, 1.0f, 1.0f, kColWhiteGrey, rsysFonts[FONT_BIG], kBigPage, 0, kShadow);
  char label[64];
  // Without a build configuration the label is left empty and just the fixed date text appears.
  std::snprintf(label, sizeof label, "%s %s ", kBuildDate, buildConfig ? buildConfig->label : "");
  RSYS_DrawTextShadowed2(label, 320, 65, 1.0f, 1.0f, kColOrange, rsysFonts[FONT_SMALL], kTextPage, 0, kShadow);
  if (FE_DemoShown(attractTimer)) {
    MNU_DrawPanel(540, 20, 620, 65, 0xFF, 1);
    RSYS_DrawTextShadowed2("DEMO", 580, 30, 1.0f, 1.0f, kColWhiteGrey, rsysFonts[FONT_SMALL], kTextPage, 0, kShadow);
    char count[8];
    // Shows whole seconds rounded down, so 1799 ticks read 59. The value is a byte, so three
    // digits at most fit the buffer easily.
    std::snprintf(count, sizeof count, "%d", seconds);
    RSYS_DrawTextShadowed2(count, 580, 45, 1.0f, 1.0f, kColWhiteGrey, rsysFonts[FONT_MAIN], kTextPage, 0, kShadow);
  }
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
}
