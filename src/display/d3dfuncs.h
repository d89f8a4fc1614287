// Small Direct3D services of the display engine: the two viewports every picture is drawn
// through, screen rectangles as viewport descriptions, the projection matrix, the clear of a
// screen's rectangle, the static execute buffers and the surface lock. The render start-up
// creates the viewports and buffers; the screens switch them; the render callbacks clear.
#pragma once
#include <cstdint>

#include "display/vidctrl.h"
#include "platform/device3d.h"
#include "platform/video.h"

struct Matrix;

// The scene background the clear uses: the clear flags the render callbacks pass and the
// background colour bytes, in the order red, alpha, green, blue. The scene lighting sets them;
// they are zero until it does.
struct SceneBackground {
  uint32_t clearFlags;
  uint8_t red, alpha, green, blue;
};
extern SceneBackground sceneBackground;

// Locks the whole surface into VidCtrl's scratch description (which then holds its size and
// pitch) and returns its memory; fatal on failure. The caller unlocks.
void* D3D_LockSurface(plat::video::Surface* surface);
// The two viewport descriptions and the clear rectangle of a screen rectangle in pixels.
void D3D_SetupViewports(D3DVIEWPORT* v1, D3DVIEWPORT2* v2, D3DRECT* rect, uint32_t x, uint32_t y,
                        uint32_t width, uint32_t height);
// Sends a view matrix to lpD3DDev2 as the view transform (nothing before the device exists).
void D3D_SetViewTransform(const Matrix& view);
// Builds the perspective projection (field of view a 16-bit angle) and sends it to lpD3DDev2.
void D3D_SetProjection(Matrix* out, float nearZ, float farZ, uint16_t fieldOfView);
// Creates both viewports for the rectangle, adds them to their devices and makes viewport 2
// current on lpD3DDev2; fatal on any failure. Returns 1.
int D3D_CreateViewports(D3DVIEWPORT* v1Desc, plat::device3d::Viewport** v1, D3DVIEWPORT2* v2Desc,
                        plat::device3d::Viewport** v2, D3DRECT* rect, const D3DRECT** current, uint32_t x,
                        uint32_t y, uint32_t width, uint32_t height);
// Releases both viewports and clears the fields; 0 when a release leaves a reference.
int D3D_ReleaseViewports(plat::device3d::Viewport*& v1, plat::device3d::Viewport*& v2);
// Clears the current clear rectangle (D3DCLEAR_TARGET, D3DCLEAR_ZBUFFER); on a Z-bufferless
// device the target is cleared by a background quad over rect through an execute buffer.
void D3D_Clear(const D3DRECT* rect, uint32_t flags);

// The static execute buffers: at most 32 (returns 0 for more and creates nothing).
int EB_CreateStatic(uint32_t count);
int EB_DestroyStatic();
// Alternates between buffers 0 and 1.
StaticExecuteBuffer* EB_Next();
void* EB_Lock(StaticExecuteBuffer* entry);
void EB_Unlock(StaticExecuteBuffer* entry);
void EB_SetData(StaticExecuteBuffer* entry, uint32_t vertexCount, uint32_t instructionOffset,
                uint32_t instructionLength);
void EB_Execute(StaticExecuteBuffer* entry);
