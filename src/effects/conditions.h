// The racing-conditions presets: one call per race (0 dry, 1 rain, 2 snow, 3 night) sets the
// weather, the car lights, the lens flares, the ambient light, the sun and fog. The race set-up
// applies the race's preset after it has made the weather handler and the sun light.
#pragma once
#include <cstdint>

struct Light;

// The sun: a directional light the race set-up creates, colour (1, 1, 1), direction
// (0, -1, -1), range 1500; null until it does.
extern Light* sunLight;  // the race set-up makes it (start.cpp)

// The rain preset's light, which the lightning of the heads-up display restores.
constexpr uint8_t kRainAmbient = 0x60;
constexpr float kRainSun = 0.4f;

int RC_Dry();
int RC_Rain();
int RC_Snow();
int RC_Night();
// The preset of a conditions value; another value applies none.
void RC_Apply(uint8_t conditions);
