/*
 * Defines two constant configuration records, with buildConfig pointing at the dry one by default.
 */
#include "core/buildcfg.h"

const BuildConfig kDryBuild = {"G2", 0, 0, 24, 0.9975f};
const BuildConfig kWetBuild = {"G1", 1, 1, 12, 0.995f};
const BuildConfig* buildConfig = &kDryBuild;
