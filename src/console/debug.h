// The debug text device and the debug hot keys. The secondary display prepares a device
// context on the main window with a fixed-pitch font and routes formatted debug lines into
// one-frame overlay text; the hot keys are parameterless actions of the form key bindings call.
#pragma once
#include <cstdint>

#include "platform/gdi.h"

extern uint8_t debugDisplayOn;
extern plat::gdi::Dc debugDC;
extern plat::gdi::Font debugFont;
extern uint8_t lightingToggleCount;

void Dbg_InitSecondaryDisplay();
// One frame of overlay text at a character cell; the formatted text is passed on as text.
void Dbg_PrintAt(int32_t column, int32_t row, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Dbg_ReleaseDisplay();
void Dbg_SetTextColours(plat::gdi::ColourRef text, plat::gdi::ColourRef background);

void HotKey_AmbientDown();
void HotKey_AmbientUp();
void HotKey_VisHook();
void HotKey_ToggleLighting();
void HotKey_Quit();
void HotKey_DetailDown();
void HotKey_DetailUp();
void HotKey_ToggleFilter();
void HotKey_ToggleGouraud();
void HotKey_CycleSortMode();
void HotKey_ToggleFog();
void HotKey_ToggleOverlayText();
void HotKey_ToggleConsole();
