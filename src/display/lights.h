// Lights, ambient, fog and background: the pool of 32 scene lights with their 3D-device light
// objects, put into viewport 2 or taken out by their distance from the camera every frame, and
// the scene-lighting settings beside it. The render start-up creates the pool, release-all
// destroys it, the render callbacks update it; the polygon renderer sends ambient and fog, the
// clear uses the background.
#pragma once
#include <cstdint>

#include "platform/device3d.h"

constexpr uint32_t MAX_LIGHTS = 32;

struct Light {
  D3DLIGHT2 desc;  // D3DLIGHT_ACTIVE in dwFlags is kept by LGT_Update
  plat::device3d::Light* light;
  uint8_t inUse;
  uint8_t spare;
  uint8_t changed;     // set by the owner after editing desc; cleared when desc is sent
  uint8_t inViewport;  // 1 while added to viewport 2
};

struct SceneLighting {
  uint8_t created;
  uint32_t ambientColour;  // 0xAARRGGBB
  uint8_t ambientRed, ambientGreen, ambientBlue, ambientAlpha;
  uint32_t ambientChanged;  // the polygon renderer sends the ambient light state and clears it
  uint32_t fogMode;         // D3DFOGMODE
  float fogStart, fogEnd;
  float fogDensity;
  uint32_t fogColour;  // 0xAARRGGBB
  uint8_t fogRed, fogGreen, fogBlue, fogAlpha;
  uint32_t fogChanged;  // the polygon renderer sends the fog states and clears it
  uint8_t lightingOn;   // off: LGT_Update takes every light out of the viewport
};

extern Light lightPool[MAX_LIGHTS];
extern uint32_t lightsInUse;
extern SceneLighting sceneLighting;
// The background material of viewport 2 (its diffuse colour is the background colour).
extern plat::device3d::Material* backgroundMaterial;
extern uint32_t backgroundHandle;
extern D3DMATERIAL backgroundDesc;

// Creates the 32 lights and the background and sets the start values; fatal on failure.
void LGT_CreateBuffers();
// Frees and releases every light and the background; nothing unless created.
void LGT_DestroyBuffers();
// A free light (in use, flags clear) or null when all 32 are taken.
Light* LGT_Alloc();
// Takes the light out of the viewport and returns it to the pool; nothing for null or a light
// not in use.
void LGT_Free(Light* light);
void LGT_FreeAll();
void LGT_AddToViewport(Light* light);
void LGT_RemoveFromViewport(Light* light);
// Sends the light's description to its device light.
void LGT_Set(Light* light);
// Per frame, once the camera is known: viewport membership by distance, changed lights re-sent.
void LGT_Update();
void LGT_Enable();
void LGT_Disable();

void LGT_SetAmbient(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
// Each value 0 to 1, times 255 and truncated.
void LGT_SetAmbientF(float red, float green, float blue, float alpha);
void LGT_SetFog(uint32_t mode, float start, float end, float density, uint8_t red, uint8_t green,
                uint8_t blue, uint8_t alpha);
void LGT_SetFogF(uint32_t mode, float start, float end, float density, float red, float green, float blue,
                 float alpha);
// Makes the background material and sets it as viewport 2's background.
void LGT_CreateBackground();
// The clear flags of the render callbacks and the background colour.
void LGT_SetBackground(uint32_t clearFlags, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
void LGT_SetBackgroundF(uint32_t clearFlags, float red, float green, float blue, float alpha);
