/*
 * Routes printf-style debug lines into one-frame overlay text and supplies the parameterless
 * actions that debug keys run. Most actions change a global owned by another module, such as
 * VidCtrl.render, meshDrawDistance or consoleOpen, and leave that module to act on it. The device
 * context half keeps its state in debugDC and debugDisplayOn, so initialisation must come before
 * the colour call and release.
 */
#include "console/debug.h"

#include <cstdarg>
#include <cstdio>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/input.h"
#include "core/objects.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/lights.h"
#include "display/vidctrl.h"
#include "net/lockstep.h"
#include "net/messages.h"
#include "visual/d3dmesh.h"
#include "visual/visual.h"

uint8_t debugDisplayOn = 0;
plat::gdi::Dc debugDC = 0;
plat::gdi::Font debugFont = 0;
uint8_t lightingToggleCount = 0;

namespace {
constexpr plat::gdi::ColourRef kWhite = 0x00FFFFFF;
constexpr plat::gdi::ColourRef kBlack = 0x00000000;
constexpr uint32_t kFewestRings = 4;
constexpr uint32_t kMostRings = 63;

// Flips one render setting; the next frame re-sends every default render state.
void flipRenderSetting(uint32_t VidCtrlRecord::RenderSettings::*setting) {
  VidCtrlRecord::RenderSettings& r = VidCtrl.render;
  r.*setting = r.*setting ? 0 : 1;
  r.defaultsPending = 1;
}
}  // namespace

// Needs mainWindow to exist. The context is fetched first because both the font selection and the
// colour call work on debugDC.
void Dbg_InitSecondaryDisplay() {
  LOG_Printf("Secondary display debugging enabled");
  debugDisplayOn = 1;
  debugDC = plat::gdi::getDC(mainWindow);
  plat::gdi::FontDesc font;
  font.height = 18;
  font.face = "Lucida Console";
  debugFont = plat::gdi::createFont(font);
  plat::gdi::selectObject(debugDC, debugFont);
  Dbg_SetTextColours(kWhite, kBlack);
  timInitialize();
}

void Dbg_PrintAt(int32_t column, int32_t row, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Passing the finished text through "%s" keeps a percent sign in it, as in "50%", from being
  // read as a format.
  CP_TextAt(column, row, "%s", text);
}

void Dbg_ReleaseDisplay() {
  // Makes a second release, or one without initialisation, do nothing.
  if (debugDisplayOn != 1) return;
  plat::gdi::releaseDC(mainWindow, debugDC);
  debugDisplayOn = 0;
  debugDC = 0;
}

void Dbg_SetTextColours(plat::gdi::ColourRef text, plat::gdi::ColourRef background) {
  plat::gdi::setTextColor(debugDC, text);
  plat::gdi::setBkColor(debugDC, background);
}

void HotKey_AmbientDown() {
  const SceneLighting& l = sceneLighting;
  LGT_SetAmbient(l.ambientRed, l.ambientGreen, l.ambientBlue, static_cast<uint8_t>(l.ambientAlpha - 16));
  VidCtrl.render.defaultsPending = 1;
}

void HotKey_AmbientUp() {
  const SceneLighting& l = sceneLighting;
  LGT_SetAmbient(l.ambientRed, static_cast<uint8_t>(l.ambientGreen + 16), l.ambientBlue, l.ambientAlpha);
  VidCtrl.render.defaultsPending = 1;
}

void HotKey_VisHook() { visHook(); }

void HotKey_ToggleLighting() {
  ++lightingToggleCount;
  // Odd counts disable and even counts enable, so the first press disables. The wrap from 255 to 0
  // keeps the alternation.
  if (lightingToggleCount & 1)
    LGT_Disable();
  else
    LGT_Enable();
}

void HotKey_Quit() {
  // In a lockstep race every machine closes together through the close game message.
  if (directPlayReady.load() && netRaceRunning.load())
    Net_PostClientMessage(GM_CLOSE, nullptr, 0);
  else
    plat::window::postMessage(mainWindow, plat::window::msg::Close, 0, 0);
}

void HotKey_DetailDown() {
  // Stops at 4; the matching key stops at 63.
  if (meshDrawDistance > kFewestRings) --meshDrawDistance;
}

void HotKey_DetailUp() {
  if (meshDrawDistance < kMostRings) ++meshDrawDistance;
}

void HotKey_ToggleFilter() { flipRenderSetting(&VidCtrlRecord::RenderSettings::bilinearFiltering); }

void HotKey_ToggleGouraud() { flipRenderSetting(&VidCtrlRecord::RenderSettings::gouraudShading); }

void HotKey_ToggleFog() { flipRenderSetting(&VidCtrlRecord::RenderSettings::fogEnable); }

// Steps 0, 1, 2 and back to 0.
void HotKey_CycleSortMode() { transparencySortMode = (transparencySortMode + 1) % 3; }

void HotKey_ToggleOverlayText() { overlayTextOn = overlayTextOn ? 0 : 1; }

void HotKey_ToggleConsole() {
  consoleOpen = consoleOpen.load() ? 0 : 1;
  if (!consoleOpen.load()) return;
  // Only opening gets here; it drops the last key so the console does not start with a stale one.
  lastKeyCode = 0;
  lastKeyAscii = 0;
}
