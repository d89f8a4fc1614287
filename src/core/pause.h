// Pause mode: while `paused` is set the timer counts no ticks and only objects flagged to run
// while paused are updated.
#pragma once
#include <atomic>
#include <cstdint>

// Non-zero: the game is paused. Read by the timer thread.
extern std::atomic<uint8_t> paused;
