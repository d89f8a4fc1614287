// The build configuration record: the two programs differ only in the record they select
// before start-up.
#pragma once
#include <cstdint>

struct BuildConfig {
  const char* label;            // build label on the main menu
  uint8_t defaultConditions;    // 0 dry, 1 wet, 2 snow, 3 night
  uint8_t firstCycledCondition; // the conditions option cycles from here up to night
  uint8_t playerDrawDistance;   // track-mesh draw distance in a player race
  float skyDepth;               // sky backdrop depth outside attract mode
};

extern const BuildConfig kDryBuild;  // racer
extern const BuildConfig kWetBuild;  // racer-wet
extern const BuildConfig* buildConfig;
