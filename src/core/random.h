// The program's one pseudo-random generator: state = state x 1103515245 + 12345, the result
// bits 16 to 30 of the state (0..32767). Seeded with 1 at program start and never reseeded, so
// every run draws the same sequence; the simulation, the effects and the race all draw from it.
#pragma once
#include <cstdint>

extern uint32_t randomState;

// The next value, 0..32767.
int32_t RND_Next();
