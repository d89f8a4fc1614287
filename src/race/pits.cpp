/*
 * Runs the viewed car's pit stop as one world object that both does the work and draws it.
 * pitBegin takes an object from the pool, decides from the car's wear and damage which jobs are
 * due, dims the sun and switches the mirror off. From then on pitUpdate works the car's own values
 * down every tick and copies them into the shown values, which pitDrawDisplay turns into
 * percentages and tints. When both jobs are finished a short countdown runs, then pitEnd frees the
 * object and undoes the dimming and the mirror change.
 */
#include "race/pits.h"

#include <cmath>
#include <cstdio>

#include "core/errors.h"
#include "core/objects.h"
#include "core/random.h"
#include "core/update.h"
#include "display/d3dfuncs.h"
#include "display/lights.h"
#include "display/screens.h"
#include "display/text2d.h"
#include "frontend/listmenu.h"
#include "frontend/mousepointer.h"
#include "frontend/settings.h"
#include "race/cameras.h"
#include "race/geometry.h"
#include "race/start.h"
#include "race/world.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

WorldObject* pitsObject = nullptr;
uint16_t pitRepairing = 0;
uint16_t pitChanging = 0;
float pitTyreRate = 0.0f;
float pitClock = 0.0f;
uint8_t pitReleaseCountdown = 0;
uint16_t pitTyreShown = 0;
uint16_t pitBodyShown = 0;

const PitText pitFixedTexts[] = {
    {"REPAIRING", FONT_MAIN}, {"ENGINE", FONT_MAIN},     {"ENGINE O.K.", FONT_MAIN}, {"CHANGING", FONT_MAIN},
    {"TYRES", FONT_MAIN},     {"TYRES O.K.", FONT_MAIN}, {"0123456789%", FONT_MAIN}, {"0123456789.", FONT_NUMBER},
};
const int pitFixedTextCount = int(sizeof pitFixedTexts / sizeof pitFixedTexts[0]);

namespace {

constexpr uint16_t kTyreModel = 33;
constexpr uint16_t kBodyModel = 38;
constexpr uint8_t kFontPage = 2;
constexpr uint32_t kWhite[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

// Multiplies the colour in place and keeps no original, so the 0.01 of pitBegin has to be matched
// by one 100 in pitEnd. Without a sun light it does nothing.
void scaleSun(float factor) {
  if (!sunLight) return;
  D3DCOLORVALUE& c = sunLight->desc.dcvColor;
  c.r *= factor;
  c.g *= factor;
  c.b *= factor;
  sunLight->changed = 1;
}

void mainText(const char* s, float x, float y) {
  RSYS_DrawTextShadowed(s, x, y, 1.0f, 1.0f, kWhite, rsysFonts[FONT_MAIN], kFontPage, 0, 2.0f);
}

// A panel's texts: while the crew works, what it does and the percentage done of the shown
// value (0 to 1000 left); otherwise the part's "O.K.".
void panelTexts(bool working, float x, float percentX, const char* doing, const char* part, const char* done,
                uint16_t shown) {
  if (!working) {
    mainText(done, x, 68);
    return;
  }
  mainText(doing, x, 68);
  mainText(part, x, 85);
  char s[16];
  // The value counts what is left, so 437 gives 100 - 43 = 57%. The division truncates, and a
  // value over 1000 would print a negative number.
  std::snprintf(s, sizeof s, "%d%%", 100 - shown / 10);
  mainText(s, percentX, 130);
}

}  // namespace

bool pitBlinkOn() { return (mousePulsePhase & 0xFF) != 0; }

void pitBegin() {
  // A second start would dim the sun twice and lose the pointer to the first object.
  if (pitsObject) return;
  if (viewedCar >= carCount) return;
  WorldObject* o = OBJ_Alloc();
  // Mended: debris can fill the pool in a long race; the car then makes the drivers' plain stop.
  if (!o) {
    LOG_Printf("Failed to allocate pits object");
    return;
  }
  pitsObject = o;
  o->draw = pitDrawDisplay;
  o->update = pitUpdate;
  o->alive = 1;
  o->transparent = 0;
  o->visible = 0;
  o->visual = kTyreModel;
  OBJ_SetRenderList(o, RENDER_LAST);

  const CarSlot& car = carSlots[viewedCar];
  pitClock = 0.0f;
  pitReleaseCountdown = 0;
  // The divisor is 250 to 377, so a change takes about that many ticks whatever the wear: roughly
  // 8 to 13 seconds at 30 ticks a second.
  pitTyreRate = car.tyreWear / float(250 + (RND_Next() & 127));
  // Damage below 200 in total, or wear up to 0.2, is left on the car. If neither job is due, the
  // first update already starts the release countdown.
  pitRepairing = int(car.rearBumper) + int(car.frontBumper) >= 200 ? 1 : 0;
  pitChanging = car.tyreWear > 0.2f ? 1 : 0;
  pitTyreShown = uint16_t(car.tyreWear * 1000.0f);
  pitBodyShown = uint16_t(car.rearBumper + car.frontBumper);
  scaleSun(0.01f);
  if (mirrorCamera.screen) mirrorCamera.screen->renderCallback = nullptr;
}

void pitUpdate(WorldObject* object) {
  object->angles[ANGLE_XR] = 0x1000;
  object->angles[ANGLE_ZR] = 0x1000;
  object->angles[ANGLE_YR] = uint16_t(object->angles[ANGLE_YR] + 0x200);
  CarSlot& car = carSlots[viewedCar];
  // Written again every tick, so the timer cannot run out while the crew is busy; only the release
  // below sets it to 1.
  car.pitTimer = 100;
  // The clock stops once the countdown has started, so the final time stays on display until the
  // car leaves.
  if (pitReleaseCountdown == 0) pitClock += 0.03333333f;
  if (pitRepairing) {
    // Both bumpers mend at once, one point a tick, so the worse one sets the time: 120 and 90 take
    // 120 ticks.
    if (car.rearBumper > 0) --car.rearBumper;
    if (car.frontBumper > 0) --car.frontBumper;
    if (car.rearBumper == 0 && car.frontBumper == 0) pitRepairing = 0;
  }
  if (pitChanging) {
    car.tyreWear -= pitTyreRate;
    if (car.tyreWear < 0.0f) {
      car.tyreWear = 0.0f;
      pitChanging = 0;
    }
  }
  pitTyreShown = uint16_t(car.tyreWear * 1000.0f);
  pitBodyShown = uint16_t(car.rearBumper + car.frontBumper);
  if (!pitRepairing && !pitChanging) {
    // Set and counted down in the same tick, so the release comes on the 60th update, counting
    // this one: two seconds.
    if (pitReleaseCountdown == 0) pitReleaseCountdown = 60;
    if (--pitReleaseCountdown == 0) {
      car.pitTimer = 1;
      if (car.carObject) car.carObject->visible = 1;
      car.bumperMask = 0xFFFF;
      // Frees the very object this update was called for, so nothing after this may use it.
      pitEnd();
    }
  }
}

void pitEnd() {
  if (pitsObject) OBJ_Free(pitsObject);
  scaleSun(100.0f);
  pitsObject = nullptr;
  // With rearView 2 the mirror stays off here; startRaceTick decides it by the gear again once
  // pitsObject is null.
  if (mirrorCamera.screen) mirrorCamera.screen->renderCallback = raceSettings.rearView == 1 ? Upd_RenderView : nullptr;
}

void pitPartColours(uint16_t v, bool blinkOn, PitPartColour parts[4]) {
  float r = 0, g = 0, b = 0;
  if (v >= 800)
    r = 1;
  else if (v >= 600)
    r = 1, g = 0.5f;
  else if (v >= 400)
    r = 1, g = 1;
  else if (v >= 200)
    g = 1;
  if (!blinkOn) r *= 0.5f, g *= 0.5f, b *= 0.5f;
  int u = v;
  // For v = 650 the running counts are 650, 450, 250 and 50, so three parts are tinted, all
  // orange. At 200 or less no part is, so the colour is not used.
  for (int i = 0; i < 4; ++i, u -= 200) parts[i] = {u > 200, r, g, b};
}

void pitZWriteOn() { visSetBlendMode(VIS_BLEND_ZWRITE | 1); }

// Takes the centre and half sizes of the lower panel and sets a title band 42 pixels high, 15
// above it. For (180, 240, 120, 120) the panel spans y 120 to 360 and the band 63 to 105. The
// corners are cast to unsigned, so they must not be negative.
void pitDrawPanel(float cx, float cy, float hw, float hh) {
  visSetBlendMode(VIS_BLEND_ALPHA);
  const VisPoint2D band[4] = {{cx - hw, cy - hh - 57, 0xC0000080},
                              {cx + hw, cy - hh - 57, 0xC0800000},
                              {cx + hw, cy - hh - 15, 0xC0800000},
                              {cx - hw, cy - hh - 15, 0xC0000080}};
  visDrawFan2D(band, 4);
  MNU_DrawPanel(uint16_t(cx - hw), uint16_t(cy - hh), uint16_t(cx + hw), uint16_t(cy + hh), 0xFF, 1);
  MNU_DrawPanel(uint16_t(cx - hw), uint16_t(cy - hh - 57), uint16_t(cx + hw), uint16_t(cy - hh - 15), 0xFF, 1);
}

void pitDrawDisplay(WorldObject* object) {
  Screen* view = mainCamera.screen;
  // Mended: drawn only in the main view, so it blinks once a frame and the main view's
  // projection never goes to another screen.
  if (!view || currentScreen != view) return;
  // Flips the low byte between 0 and 1 and keeps the high byte, which gives the tint's blink on
  // alternate frames.
  mousePulsePhase = uint16_t((mousePulsePhase & 0xFF00) | (pitBlinkOn() ? 0 : 1));
  visSetBlendMode(VIS_BLEND_ALPHA);
  pitDrawPanel(180, 240, 120, 120);
  pitDrawPanel(460, 240, 120, 120);

  char s[24];
  const float whole = std::floor(pitClock);
  std::snprintf(s, sizeof s, "%02d.%02d", int(whole), int((pitClock - whole) * 100.0f));
  RSYS_DrawTextShadowed(s, 400, 400, 1.0f, 1.0f, kWhite, rsysFonts[FONT_NUMBER], kFontPage, 0, 4.0f);
  panelTexts(pitRepairing != 0, 70, 220, "REPAIRING", "ENGINE", "ENGINE O.K.", pitBodyShown);
  panelTexts(pitChanging != 0, 350, 500, "CHANGING", "TYRES", "TYRES O.K.", pitTyreShown);

  static const D3DRECT kWholeScreen{0, 0, 640, 480};
  // The scene has already filled the depth buffer; without the clear, nearer scenery would hide
  // the models.
  D3D_Clear(&kWholeScreen, D3DCLEAR_ZBUFFER);
  pitZWriteOn();
  // Mended: the projection found here is put back afterwards (the pit view's own), not the
  // cameras' default, so the view does not zoom after the first frame.
  const Matrix found = view->projection;
  D3D_SetProjection(&view->projection, 1.0f, 5000.0f, 0x2AA8);
  view->projectionChanged = 1;

  for (int k = 0; k < 2; ++k) {
    const uint16_t v = k == 0 ? pitTyreShown : pitBodyShown;
    const uint16_t first = k == 0 ? kTyreModel : kBodyModel;
    // Negated once per model, so the two turn in opposite directions, and after both passes the
    // angles are again those pitUpdate set.
    for (uint16_t& a : object->angles) a = uint16_t(-a);
    geoPlaceOffset(object, view->camera, k == 0 ? 2.2f : -2.2f, 0.0f, 9.0f);
    visMatrixFromAngles(object->matrix, object->position, object->angles);
    PitPartColour parts[4];
    pitPartColours(v, pitBlinkOn(), parts);
    for (int i = 0; i < 4; ++i) {
      // The four parts of a model are consecutive visuals: 33 to 36 for the tyres, 38 to 41 for
      // the body.
      const uint16_t visual = uint16_t(first + i);
      visSetBlendMode(VIS_BLEND_OPAQUE);
      if (parts[i].tinted)
        visSetColours(visual, 1.0f, parts[i].red, parts[i].green, parts[i].blue);
      else
        visSetColours(visual, 1.0f, -1.0f, -1.0f, -1.0f);
      visDrawAt(visual, object->matrix, kVisAllGroups);
      // Puts the -1 values back after the draw, so that this part's tint does not stay set on the
      // visual.
      visSetColours(visual, -1.0f, -1.0f, -1.0f, -1.0f);
      pitZWriteOn();
    }
  }
  view->projection = found;
  view->projectionChanged = 1;
}
