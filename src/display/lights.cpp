/*
 * Manages a fixed pool of device lights together with the ambient, fog and background settings.
 * After LGT_CreateBuffers, an owner takes a light with LGT_Alloc, fills in desc and sets changed;
 * LGT_Update then decides each frame whether the light is in the viewport and sends its
 * description. Ambient and fog are only stored and marked here, and the polygon flush sends them
 * later. Device calls go through must, so a failure is fatal.
 */
#include "display/lights.h"

#include <utility>

#include "core/errors.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/d3dfuncs.h"
#include "display/vidctrl.h"
#include "visual/d3dmesh.h"

namespace d3d = plat::device3d;

Light lightPool[MAX_LIGHTS];
uint32_t lightsInUse = 0;
SceneLighting sceneLighting = {};
d3d::Material* backgroundMaterial = nullptr;
uint32_t backgroundHandle = 0;
D3DMATERIAL backgroundDesc = {};

namespace {

constexpr float kByteToUnit = 0.00392157f;  // 1/255

void must(uint32_t result, const char* text) {
  DDRVAL = result;
  if (DDRVAL != DD_OK) SYS_FatalError("%s", text);
}

// A colour value 0 to 1 as a byte, truncated.
// Mended: values outside 0 to 1 (and NaN) are held to the ends instead of overflowing the byte.
uint8_t unitToByte(float v) {
  // Written as a negated test because every comparison with NaN is false, which sends NaN to 0
  // too. Both limits must come before the cast; in between, 0.5 gives 127.5 and so 127.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(v * 255.0f);
}

uint32_t packColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  // Each byte is widened first, since alpha shifted by 24 as a signed int could overflow. Red 10,
  // green 20, blue 30 and alpha FF in hex give FF102030.
  return uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
}

void startSettings() {
  SceneLighting& s = sceneLighting;
  s = SceneLighting{};
  s.created = 1;
  // Both change marks start set so that the first polygon flush sends these start values to the
  // device.
  s.ambientChanged = 1;
  s.fogMode = D3DFOG_NONE;
  s.fogStart = 0.0f;
  s.fogEnd = 100.0f;
  s.fogDensity = 1.0f;
  s.fogChanged = 1;
  s.lightingOn = 1;
  lightsInUse = 0;
}

float squaredDistanceToCamera(const D3DVECTOR& p) {
  const float dx = p.x - renderCamera.x, dy = p.y - renderCamera.y, dz = p.z - renderCamera.z;
  return dx * dx + dy * dy + dz * dz;
}

// Where the light belongs this frame: 1 in the viewport, 0 out of it, -1 where it is.
int wantedInViewport(const Light& l) {
  if (!sceneLighting.lightingOn) return 0;
  switch (l.desc.dltType) {
    case D3DLIGHT_DIRECTIONAL:
      return 1;
    case D3DLIGHT_POINT:
    case D3DLIGHT_SPOT:
    case D3DLIGHT_PARALLELPOINT: {
      const float range = l.desc.dvRange;
      // Squares are compared, so no root is needed: the light is in while distance squared is
      // below range squared plus the cull value. With range 30 and a cull value of 2025, that is
      // 900 + 2025 = 2925, or out to about 54 units.
      return squaredDistanceToCamera(l.desc.dvPosition) - range * range < MESH_CullDistSq() ? 1 : 0;
    }
    default:
      return -1;
  }
}

// A light that enters is marked changed, so its description, now with D3DLIGHT_ACTIVE, is sent in
// the same call. Removal may drop a pending edit because re-entry sends desc again. An edit to a
// light that stays outside remains pending.
void updateLight(Light& l) {
  const int wanted = wantedInViewport(l);
  if (wanted == 1 && !l.inViewport) {
    LGT_AddToViewport(&l);
    l.changed = 1;
    l.desc.dwFlags |= D3DLIGHT_ACTIVE;
  } else if (wanted == 0 && l.inViewport) {
    LGT_RemoveFromViewport(&l);
    l.changed = 0;
    l.desc.dwFlags &= ~D3DLIGHT_ACTIVE;
  }
  if (l.changed && l.inViewport) {
    LGT_Set(&l);
    l.changed = 0;
  }
}

}  // namespace

void LGT_CreateBuffers() {
  // Mended: the pool counts as created from its first light, so a fatal stop part-way through
  // still releases what was made.
  startSettings();
  for (Light& l : lightPool) {
    l = Light{};
    l.desc.dwSize = d3d::kLightSize;
    must(VidCtrl.lpD3D2->createLight(&l.light), "Failed to create light");
  }
  LGT_CreateBackground();
  LOG_Printf("Lighting Buffers Created");
}

void LGT_DestroyBuffers() {
  if (!sceneLighting.created) return;
  // Must run before the releases, as taking a light out of the viewport still uses its device
  // light.
  LGT_FreeAll();
  for (Light& l : lightPool) {
    // A pool whose creation stopped part-way has null entries.
    if (!l.light) continue;
    const uint32_t left = std::exchange(l.light, nullptr)->release();
    if (left) {
      VidCtrl.releaseCount = left;
      LOG_Printf("Failed to release light (RefCount %d)", left);
    }
  }
  // Mended: the background material is released with the lights, so it does not outlive the
  // device.
  if (backgroundMaterial) std::exchange(backgroundMaterial, nullptr)->release();
  backgroundHandle = 0;
  sceneLighting.created = 0;
  LOG_Printf("Lighting Buffers Destroyed");
}

Light* LGT_Alloc() {
  // Mended: no light is handed out before the pool has its device lights.
  if (!sceneLighting.created || lightsInUse >= MAX_LIGHTS) return nullptr;
  for (Light& l : lightPool) {
    if (l.inUse) continue;
    l.inUse = 1;
    l.spare = l.changed = l.inViewport = 0;
    // Only the flags are cleared: the rest of desc keeps what the last owner left, so a new owner
    // must fill in every field it relies on, except dwSize.
    l.desc.dwFlags = 0;
    ++lightsInUse;
    return &l;
  }
  return nullptr;
}

void LGT_Free(Light* light) {
  // Mended: a light that is not in use is not freed again, so the count stays true.
  if (!light || !light->inUse) return;
  // LGT_Update skips lights that are not in use, so one left in the viewport here would stay
  // there.
  if (light->inViewport) LGT_RemoveFromViewport(light);
  light->inUse = 0;
  --lightsInUse;
}

void LGT_FreeAll() {
  for (Light& l : lightPool) LGT_Free(&l);
}

void LGT_AddToViewport(Light* light) {
  must(VidCtrl.viewport2->addLight(light->light), "Failed to add the light to the viewport");
  light->inViewport = 1;
}

void LGT_RemoveFromViewport(Light* light) {
  must(VidCtrl.viewport2->deleteLight(light->light), "Failed to delete light");
  light->inViewport = 0;
}

void LGT_Set(Light* light) { must(light->light->setLight(&light->desc), "Failed to set light"); }

// Stops once lightsInUse lights are handled: with slots 0 and 5 taken, it ends on reaching slot 6.
// This relies on the count matching the inUse marks; too low a count would leave later lights
// without updates.
void LGT_Update() {
  uint32_t handled = 0;
  for (Light& l : lightPool) {
    if (handled == lightsInUse) break;
    if (!l.inUse) continue;
    ++handled;
    updateLight(l);
  }
}

void LGT_Enable() { sceneLighting.lightingOn = 1; }
// Takes effect at the next LGT_Update; the lights stay allocated and can return after LGT_Enable.
void LGT_Disable() { sceneLighting.lightingOn = 0; }

void LGT_SetAmbient(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  SceneLighting& s = sceneLighting;
  s.ambientRed = red;
  s.ambientGreen = green;
  s.ambientBlue = blue;
  s.ambientAlpha = alpha;
  s.ambientColour = packColour(red, green, blue, alpha);
  // Set even when the colour is the same; of several calls before a flush, only the last is sent.
  s.ambientChanged = 1;
}

void LGT_SetAmbientF(float red, float green, float blue, float alpha) {
  LGT_SetAmbient(unitToByte(red), unitToByte(green), unitToByte(blue), unitToByte(alpha));
}

void LGT_SetFog(uint32_t mode, float start, float end, float density, uint8_t red, uint8_t green,
                uint8_t blue, uint8_t alpha) {
  SceneLighting& s = sceneLighting;
  s.fogMode = mode;
  s.fogStart = start;
  s.fogEnd = end;
  s.fogDensity = density;
  s.fogRed = red;
  s.fogGreen = green;
  s.fogBlue = blue;
  s.fogAlpha = alpha;
  s.fogColour = packColour(red, green, blue, alpha);
  s.fogChanged = 1;
}

void LGT_SetFogF(uint32_t mode, float start, float end, float density, float red, float green, float blue,
                 float alpha) {
  // Only the colour is converted; start, end and density pass through unchanged.
  LGT_SetFog(mode, start, end, density, unitToByte(red), unitToByte(green), unitToByte(blue),
             unitToByte(alpha));
}

void LGT_CreateBackground() {
  must(VidCtrl.lpD3D->createMaterial(&backgroundMaterial), "Failed to create the material");
  backgroundDesc = D3DMATERIAL{};
  backgroundDesc.dwSize = d3d::kMaterialSize;
  must(backgroundMaterial->setMaterial(&backgroundDesc), "Failed to set the material");
  must(backgroundMaterial->getHandle(VidCtrl.lpD3DDev, &backgroundHandle),
       "Failed to get the handle to the material");
  must(VidCtrl.viewport2->setBackground(backgroundHandle), "Failed to set the background");
}

void LGT_SetBackground(uint32_t clearFlags, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  sceneBackground.clearFlags = clearFlags;
  backgroundDesc.diffuse = D3DCOLORVALUE{red * kByteToUnit, green * kByteToUnit, blue * kByteToUnit,
                                         alpha * kByteToUnit};
  sceneBackground.red = red;
  sceneBackground.green = green;
  sceneBackground.blue = blue;
  sceneBackground.alpha = alpha;
  // Mended: before the pool has made the background material only the settings are kept.
  if (backgroundMaterial)
    must(backgroundMaterial->setMaterial(&backgroundDesc), "Failed to set the material");
}

void LGT_SetBackgroundF(uint32_t clearFlags, float red, float green, float blue, float alpha) {
  // The colour goes through bytes and back, so 0.5 becomes 127 and reaches the material as about
  // 0.498.
  LGT_SetBackground(clearFlags, unitToByte(red), unitToByte(green), unitToByte(blue), unitToByte(alpha));
}
