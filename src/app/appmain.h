// Shared body of the two programs: options, platform start, then the game's own entry.
#pragma once
#include "core/buildcfg.h"

int runProgram(int argc, char** argv, const BuildConfig& config);
