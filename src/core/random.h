// The game's pseudo-random generators: one formula (state = state x 1103515245 + 12345, the
// result bits 16 to 30 of the state, 0 to 32767), two states, both seeded with 1 at program
// start and never reseeded. The simulation's generator serves everything that decides the race,
// so every run draws the same sequence; the view generator serves what follows the camera or
// the viewed car (droplets, smoke, dust, sparks, the lightning), so the race's sequence never
// depends on camera, view or frame rate.
#pragma once
#include <cstdint>

struct RandomGenerator {
  uint32_t state = 1;
  int32_t next() {
    state = state * 1103515245u + 12345u;
    return static_cast<int32_t>((state >> 16) & 0x7FFF);
  }
};

// The simulation's generator.
extern RandomGenerator simRandom;
// The second generator, for what follows the camera.
extern RandomGenerator viewRandom;

// The simulation's next value, 0..32767.
inline int32_t RND_Next() { return simRandom.next(); }
