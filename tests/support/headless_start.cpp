/*
 * Starts the platform without a screen and, as a separate later step, builds the display on it.
 * The two steps share no local state: the picked card and driver travel in VidCtrl.
 */
#include "support/headless_start.h"

#include "display/vidctrl.h"
#include "platform/platform.h"
#include "platform/video_profile.h"

intptr_t quietWindowProc(plat::window::Handle w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return plat::window::defWindowProc(w, message, wParam, lParam);
}

bool startHeadlessPlatform(const std::string& dataDir, const char* windowClass) {
  plat::shutdown();
  plat::Options o;
  o.headless = true;
  o.dataDir = dataDir;
  if (!plat::init(o)) return false;
  plat::video::resetProfile();
  return plat::window::registerClass({windowClass, quietWindowProc});
}

void buildHeadlessDisplay() {
  Vid_EnumCards();
  // Writes chosenCard and chosenDriver, which Vid_Init below takes, so scoring comes first.
  Vid_ScoreDrivers(VidCtrl.cards, VidCtrl.cardCount, &VidCtrl.chosenCard, &VidCtrl.chosenDriver, kCardCaps,
                   kPaletteCaps, kLightingCaps, kTextureCaps, kFilterCaps, kShadingCaps);
  Vid_Init(VidCtrl.cards, VidCtrl.chosenCard, VidCtrl.chosenDriver, 640, 480, 16);
}
