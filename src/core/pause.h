// Pause mode: a key press freezes the game. While `paused` is set the timer counts no ticks
// and only objects flagged to run while paused are updated. The race installs it at every
// start with the P key; the in-race pause menu also sets and clears `paused` directly.
#pragma once
#include <atomic>
#include <cstdint>

using PauseFn = void (*)();

// Bit 0: the game is paused. Read by the timer thread.
extern std::atomic<uint8_t> paused;
extern uint8_t pauseEnabled;
extern uint8_t pauseKey;  // DirectInput key code
extern PauseFn pauseCallback, resumeCallback;

void Pause_Init(uint8_t key, PauseFn onPause, PauseFn onResume);
void Pause_Toggle();
// First thing of every tick: a fresh press of the pause key toggles (console closed).
void Pause_Poll();
void Pause_Release();
