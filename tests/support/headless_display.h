// The headless platform as the shell starts it for the display suites: the platform in headless
// mode over a data folder, a test window of its own class, the program's life and memory begun,
// the display record cleared; then the display built at 640 x 480 x 16 with the shell's wanted
// capabilities; at the end the display released, with no surface, DirectDraw or 3D object left.
#pragma once
#include <string>

#include "support/headless_start.h"

// Call through ASSERT_NO_FATAL_FAILURE.
void startHeadless(const std::string& dataDir, const char* windowClass);
void endHeadless();
// The checks and the platform's end alone, for a display already released (by release-all).
void finishHeadless();
