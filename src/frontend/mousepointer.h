// The mouse pointer: a world object that follows the mouse of controller slot 0, glides by
// itself to a target when the keyboard focus moves, reports its buttons to the panels and list
// menus and draws an arrow with a shadow. It also keeps the pulse phase that throbs the menu
// highlights and the moved flag the front end's attract countdown reads.
#pragma once
#include <cstdint>

#include "visual/visdraw.h"

struct WorldObject;

// The pointer's private record (object type OT_POINTER).
struct PointerRecord {
  int16_t x, y;              // the arrow's tip on the 640 x 480 screen
  int16_t targetX, targetY;  // glide target
  int32_t glide;             // 1 while gliding to the target
  uint8_t buttons;           // bit 0 left, bit 1 right; 1 alone is a left press
  int16_t clampX0, clampY0, clampX1, clampY1;
  uint8_t flags;  // kPointerClamped, kPointerDrawn
};

constexpr uint8_t kPointerClamped = 0x01;  // keep the position inside the clamp rectangle
constexpr uint8_t kPointerDrawn = 0x02;
constexpr int kArrowPoints = 7;
constexpr uint16_t kPulseStep = 0x800;

// The current pointer; null after its release.
extern WorldObject* mousePointer;
// A 16-bit angle advanced every pointer update; the list menus and the pit display throb by it.
extern uint16_t mousePulsePhase;
// 1 when the last pointer update moved the tip.
extern uint8_t mouseMoved;
// The arrow's live vertices, placed at the tip by the last update.
extern VisPoint2D mouseArrow[kArrowPoints];

// A pointer at (320, 240), clamped to (0, 0)-(610, 450) and drawn; null when no object is
// free. The caller keeps it (the front end in mousePointer).
WorldObject* MOUSE_Create();
void MOUSE_Update(WorldObject* object);
void MOUSE_Render(WorldObject* object);
void MOUSE_Release(WorldObject* object);
void MOUSE_Clamp(int16_t* x, int16_t* y, int16_t x0, int16_t y0, int16_t x1, int16_t y1);

PointerRecord* MOUSE_Record(WorldObject* pointer);
// Starts a glide of the pointer to (x, y); nothing without a pointer.
void MOUSE_GlideTo(WorldObject* pointer, int16_t x, int16_t y);
