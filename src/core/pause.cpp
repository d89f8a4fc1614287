/*
 * Flips bit 0 of the shared flag on a key press or, in a network game, on the host's answer.
 * Polling does nothing until Pause_Init has run.
 */
#include "core/pause.h"

#include "audio/sound.h"
#include "console/console.h"
#include "core/errors.h"
#include "core/input.h"
#include "net/lockstep.h"
#include "net/messages.h"

std::atomic<uint8_t> paused{0};
uint8_t pauseEnabled = 0;
uint8_t pauseKey = 0;
PauseFn pauseCallback = nullptr, resumeCallback = nullptr;

void Pause_Init(uint8_t key, PauseFn onPause, PauseFn onResume) {
  LOG_Printf("Pause Mode Initialised");
  paused = 0;
  pauseKey = key;
  pauseCallback = onPause;
  resumeCallback = onResume;
  pauseEnabled = 1;
}

void Pause_Toggle() {
  // fetch_xor returns the old value, so a clear old bit means the game has just become paused.
  const bool nowPaused = (paused.fetch_xor(1) & 1) == 0;
  Snd_PauseAll();
  const PauseFn after = nowPaused ? pauseCallback : resumeCallback;
  if (after) after();
}

void Pause_Poll() {
  if (!pauseEnabled) return;
  const bool press = KeyState[pauseKey] == 1 && !consoleOpen.load();
  // Bit 7 turns 1 into 0x81, which fails the fresh-press test.
  if (press) KeyState[pauseKey] |= 0x80;
  if (netEnabled.load()) {
    // In a network game the key asks the host; every machine toggles at the tick that takes
    // the host's answer.
    if (press) Net_PostClientMessage(GM_PAUSE_REQUEST, nullptr, 0);
    if (netPauseToggle.exchange(0)) Pause_Toggle();
    return;
  }
  if (press) Pause_Toggle();
}

void Pause_Release() {
  if (!pauseEnabled) return;
  pauseEnabled = 0;
  // Toggling also runs the resume callback.
  if (paused.load() & 1) Pause_Toggle();
}
