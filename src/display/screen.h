// Screens: the camera views drawn each frame into their own rectangle of the back buffer (the
// race's main view and mirror, the front end's view). The screen pool and its render pass use
// these records; the cameras and the place-behind operation write their views.
#pragma once
#include <cstdint>

#include "core/maths.h"
#include "platform/device3d.h"

// Camera position and angles (pitch, heading, roll; 16-bit angles).
struct CameraView {
  float x, y, z;
  uint16_t pitch, heading, roll;
};

// A view fixed to an object: its offset in the object's frame and three angle offsets.
struct ViewAttachment {
  CameraView view;
  Vec3 offset;
  uint16_t pitch, heading, roll;
};

// A view that aims itself at an object, keeping its horizontal distance to it.
struct AimedView {
  CameraView view;
  float distance;
};

struct Screen;
struct ScreenNode {
  ScreenNode* next;
  ScreenNode* prev;
  Screen* screen;  // null in the head and tail nodes
};

using ScreenFn = void (*)(Screen* screen);

constexpr int MAX_SCREENS = 32;

// One camera view of the screen pool. The owner fills the viewport descriptions and the clear
// rectangle (D3D_SetupViewports) and sets viewportsChanged; it changes the projection with
// D3D_SetProjection and sets projectionChanged.
struct Screen {
  D3DVIEWPORT viewport1;    // for viewport 1 (execute-buffer device)
  D3DVIEWPORT2 viewport2;   // for viewport 2 (DrawPrimitive device)
  D3DRECT clearRect;        // the screen's area of the back buffer
  ScreenFn cameraCallback;  // before the others at render time, or at tick time (tickCamera)
  ScreenFn preRenderCallback;
  ScreenFn renderCallback;  // draws the scene
  ScreenFn postRenderCallback;
  ScreenNode* node;  // null for a screen never taken
  CameraView camera;
  float chaseHeight;           // camera height above the followed object
  float chaseDistance;         // along the view heading; negative is behind
  int32_t chaseElevation;      // 16-bit angle: tilts the offset and pitches the view down
  int32_t chaseHeadingOffset;  // 16-bit angle: fixed heading offset; 0 follows smoothly
  uint32_t chaseShift;         // 0..4: the heading step is the difference shifted right by this
  uint32_t chaseObject;        // pool index of the followed object
  uint8_t tickCamera;          // set: the camera callback runs in the tick pass
  Matrix projection;
  uint8_t viewportsChanged;
  uint8_t projectionChanged;
};
