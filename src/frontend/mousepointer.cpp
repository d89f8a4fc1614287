#include "frontend/mousepointer.h"

#include <cstdlib>

#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/input.h"
#include "core/objects.h"
#include "data/objrecord.h"
#include "visual/visual.h"

WorldObject* mousePointer = nullptr;
uint16_t mousePulsePhase = 0;
uint8_t mouseMoved = 0;
VisPoint2D mouseArrow[kArrowPoints];

namespace {

constexpr uint32_t kArrowWhite = 0xFFFFFFFF;
constexpr uint32_t kTailAlpha = 0x20000000;
constexpr uint32_t kShadowColour = 0x50000000;
constexpr float kShadowDx = 5.0f, kShadowDy = 3.0f;
constexpr int kGlideStop = 4;  // a glide ends closer than this on both axes

struct ArrowPoint {
  float dx, dy;
  bool tail;
};
constexpr ArrowPoint kArrowShape[kArrowPoints] = {{0, 0, false},       {21, 0, false}, {16.1f, 4.9f, true},
                                                  {28, 14, true},      {14, 28, true}, {4.9f, 16.1f, true},
                                                  {0, 21, false}};

uint32_t tailColour = kTailAlpha | 0x0000FF;
int16_t lastX = 0, lastY = 0;  // the tip after the previous update

// The tail by buttons: none blue, left green, right red, both magenta; others keep it.
void setTail(uint8_t buttons) {
  switch (buttons) {
    case 0: tailColour = kTailAlpha | 0x0000FF; break;
    case 1: tailColour = kTailAlpha | 0x00A000; break;
    case 2: tailColour = kTailAlpha | 0x800000; break;
    case 3: tailColour = kTailAlpha | 0xFF00FF; break;
    default: break;
  }
}

int16_t clampTo(int16_t v, int16_t lo, int16_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

PointerRecord* MOUSE_Record(WorldObject* pointer) { return OBJ_Record<PointerRecord>(pointer); }

WorldObject* MOUSE_Create() {
  WorldObject* o = OBJ_Alloc();
  if (!o) return nullptr;
  o->update = MOUSE_Update;
  o->draw = MOUSE_Render;
  o->destroy = MOUSE_Release;
  o->type = OT_POINTER;
  o->alive = 1;
  o->visible = 1;
  o->runWhilePaused = 1;
  OBJ_SetRenderList(o, RENDER_LAST);
  PointerRecord* p = OBJ_StartRecord<PointerRecord>(o);
  p->clampX0 = 0;
  p->clampY0 = 0;
  p->clampX1 = 610;
  p->clampY1 = 450;
  p->x = 320;
  p->y = 240;
  p->targetX = 0;
  p->glide = 0;
  p->flags = kPointerClamped | kPointerDrawn;
  return o;
}

void MOUSE_GlideTo(WorldObject* pointer, int16_t x, int16_t y) {
  if (!pointer) return;
  PointerRecord* p = MOUSE_Record(pointer);
  p->targetX = x;
  p->targetY = y;
  p->glide = 1;
}

void MOUSE_Update(WorldObject* object) {
  PointerRecord* p = MOUSE_Record(object);
  mousePulsePhase = static_cast<uint16_t>(mousePulsePhase + kPulseStep);
  if (p->flags & kPointerClamped)  // Mended: a target outside the clamp is moved in, so the glide ends.
    MOUSE_Clamp(&p->targetX, &p->targetY, p->clampX0, p->clampY0, p->clampX1, p->clampY1);
  if (!p->glide) {
    CP_Message("Here");
    const ControlState& slot = ControlStates[0];
    p->x = static_cast<int16_t>(p->x + slot.mouseDx);
    p->y = static_cast<int16_t>(p->y + slot.mouseDy);
    p->buttons = slot.mouseButtons;
    if (KeyState[dik::Return] == 1) p->buttons = 1;
  } else {
    // A quarter of the way each tick, rounded toward minus infinity.
    p->x = static_cast<int16_t>(p->x + ((p->targetX - p->x) >> 2));
    p->y = static_cast<int16_t>(p->y + ((p->targetY - p->y) >> 2));
    if (std::abs(p->x - p->targetX) < kGlideStop && std::abs(p->y - p->targetY) < kGlideStop) p->glide = 0;
    CP_Message("Moving %d %d   %d %d", p->x, p->y, p->targetX, p->targetY);
    // Mended: the buttons read as released while gliding, so a press made before an arrow key
    // never chooses the rows the glide passes.
    p->buttons = 0;
  }
  if (p->flags & kPointerClamped) MOUSE_Clamp(&p->x, &p->y, p->clampX0, p->clampY0, p->clampX1, p->clampY1);
  setTail(p->buttons);
  mouseMoved = (p->x != lastX || p->y != lastY) ? 1 : 0;
  lastX = p->x;
  lastY = p->y;
  for (int i = 0; i < kArrowPoints; ++i) {
    const ArrowPoint& s = kArrowShape[i];
    mouseArrow[i] = VisPoint2D{float(p->x) + s.dx, float(p->y) + s.dy, s.tail ? tailColour : kArrowWhite};
  }
}

void MOUSE_Render(WorldObject* object) {
  if (!(MOUSE_Record(object)->flags & kPointerDrawn)) return;
  visSetBlendMode(VIS_BLEND_OPAQUE);
  VisPoint2D shadow[kArrowPoints];
  for (int i = 0; i < kArrowPoints; ++i)
    shadow[i] = VisPoint2D{mouseArrow[i].x + kShadowDx, mouseArrow[i].y + kShadowDy, kShadowColour};
  visDrawFan2D(shadow, kArrowPoints);
  visDrawFan2D(mouseArrow, kArrowPoints);
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
}

void MOUSE_Release(WorldObject* object) {
  // Mended: only the pointer mousePointer names clears it, so freeing an in-race menu's own
  // pointer leaves another current pointer in place.
  if (mousePointer == object) mousePointer = nullptr;
  LOG_Printf("RSYSTEM: Mouse Deallocated");
}

void MOUSE_Clamp(int16_t* x, int16_t* y, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  *x = clampTo(*x, x0, x1);
  *y = clampTo(*y, y0, y1);
}
