/*
 * Holds the four race conditions as constant tables and writes the chosen one into the shared
 * weather, display, ambient and sun settings. The RC_ functions differ only in the table they hand
 * to apply, and RC_Apply picks one by number. Fog parameters are written only by the presets that
 * carry them; the others just switch fog off.
 */
#include "effects/conditions.h"

#include "display/lights.h"
#include "display/vidctrl.h"
#include "effects/flare.h"
#include "effects/shade.h"
#include "effects/tenki.h"
#include "frontend/settings.h"
#include "race/world.h"

namespace {

struct Preset {
  int32_t intensity;
  uint8_t snow;
  bool carLights;
  bool lightsBeforeFlares;
  bool fogOption;  // fog enable from the fogging option; else off
  uint8_t ambient;
  float sun;
  float sunZ;
  bool fog;  // the fog settings below are set
  float fogStart, fogEnd, fogDensity, fogGrey;
  bool scan;
};

constexpr Preset kDry{0, 0, false, true, false, 0x80, 1.0f, -1.0f, false, 0, 0, 0, 0, false};
constexpr Preset kRain{200, 0, true, false, true, kRainAmbient, kRainSun, 0.0f, true, 50.0f, 1000.0f, 0.01f, 0.45f, false};
constexpr Preset kSnow{200, 1, true, true, true, 0x80, 1.0f, 0.0f, true, 70.0f, 100.0f, 0.01f, 0.55f, false};
constexpr Preset kNight{0, 0, true, false, false, 0x30, 0.3f, 0.0f, false, 0, 0, 0, 0, true};

void carLights(bool on) {
  for (int i = 0; i < carCount; ++i) {
    if (on) carLightCreate(&carSlots[i]);
    else carLightRelease(&carSlots[i]);
  }
}

int apply(const Preset& p) {
  if (p.lightsBeforeFlares) carLights(p.carLights);
  flrInitialize();
  tenkiHageshisa = p.intensity;
  tenkiYuki = p.snow;
  if (!p.lightsBeforeFlares) carLights(p.carLights);
  VidCtrl.render.fogEnable = p.fogOption ? raceSettings.fogging : 0;
  VidCtrl.render.defaultsPending = 1;
  LGT_SetAmbient(p.ambient, p.ambient, p.ambient, p.ambient);
  // Without a sun the rest of the preset still applies. Only z of the direction is replaced: from
  // (0, -1, -1), rain gives (0, -1, 0), while dry keeps the slant.
  if (sunLight) {
    sunLight->desc.dcvColor.r = sunLight->desc.dcvColor.g = sunLight->desc.dcvColor.b = p.sun;
    sunLight->desc.dvDirection.z = p.sunZ;
    sunLight->changed = 1;
  }
  // Fog mode 1 is exponential on eye-space depth: at density 0.01, 37 % is left at 100 units.
  // Start and end go with it unused.
  if (p.fog) LGT_SetFogF(D3DFOG_EXP, p.fogStart, p.fogEnd, p.fogDensity, p.fogGrey, p.fogGrey, p.fogGrey, 1.0f);
  // Has to follow flrInitialize, because flrCreate makes nothing without the handler. FLARE paths
  // become type 1, LIGHT paths type 2.
  if (p.scan) flrScanLevel(1, 2);
  return 1;
}

}  // namespace

int RC_Dry() { return apply(kDry); }
int RC_Rain() { return apply(kRain); }
int RC_Snow() { return apply(kSnow); }
int RC_Night() { return apply(kNight); }

void RC_Apply(uint8_t conditions) {
  switch (conditions) {
    case 0: RC_Dry(); break;
    case 1: RC_Rain(); break;
    case 2: RC_Snow(); break;
    case 3: RC_Night(); break;
    default: break;
  }
}
