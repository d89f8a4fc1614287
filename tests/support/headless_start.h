// The headless start the test fixtures and the fuzz world share: the platform in headless mode
// over a data folder with a window class of their own, and the display built at 640 x 480 x 16
// with the shell's wanted capabilities.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window.h"

// The shell's wanted capability masks.
constexpr uint32_t kCardCaps = 1, kPaletteCaps = 4, kLightingCaps = 1, kTextureCaps = 9, kFilterCaps = 2,
                   kShadingCaps = 0x208;

// Leaves every message to the default procedure.
intptr_t quietWindowProc(plat::window::Handle w, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Any earlier start shut down, the platform started headless over dataDir, the video profile
// reset and windowClass registered with the quiet procedure; false when a step fails.
bool startHeadlessPlatform(const std::string& dataDir, const char* windowClass);
// The display's card and driver scored with the shell's wanted capabilities, then the display
// built at 640 x 480 x 16.
void buildHeadlessDisplay();
