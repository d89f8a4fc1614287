// The Screen pool and the render start-up: 32 screens in a free list and an ordered active
// list, the per-frame render pass that switches viewports and projection only when they change,
// the tick pass of tick-time cameras, the default render states and the view rotations. The
// shell runs SCR_Startup once after the display exists; the frame loop runs the two passes.
#pragma once
#include <cstdint>

#include "core/maths.h"
#include "display/screen.h"

// A list framed by a head and a tail node whose screens are null.
struct ScreenList {
  ScreenNode head;
  ScreenNode tail;
};

extern Screen screens[MAX_SCREENS];
extern ScreenNode screenNodes[MAX_SCREENS];  // node i holds screen i
extern ScreenList freeScreens;
extern ScreenList activeScreens;
// The screen being drawn, read by the render code of other modules.
extern Screen* currentScreen;
// Rotations about y, z and x built by SCR_SetViewAngles, read by the visual module.
extern Matrix screenViewRotations[3];

void SCR_Startup();
// Sends the default render states to lpD3DDev2 when they are pending; returns 1.
int SCR_DefaultRenderStates();
void SCR_InitScreenAllocation();
// A screen from the pool (null when all 32 are taken), at the end of the active list for a
// non-zero argument, else at its front.
Screen* SCR_Alloc(uint8_t atEnd);
// Returns a taken screen to the pool; nothing for one never taken.
void SCR_Free(Screen* screen);
// The tick pass: camera callbacks of screens flagged for tick-time cameras.
void SCR_WalkCallbacks(ScreenList* list);
// The render pass over the active screens in order.
void SCR_RenderAll(ScreenList* list);
void SCR_SetViewAngles(uint16_t xAngle, uint16_t yAngle, uint16_t zAngle);
