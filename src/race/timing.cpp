#include "race/timing.h"

#include "core/pause.h"
#include "race/hud.h"
#include "race/world.h"

uint32_t raceProgressKey(int8_t lapCount, uint16_t countedNode, float distance) {
  const float scaled = 100.0f * distance;
  // Only the low 16 bits of the truncated distance count; anything out of range counts as 0.
  uint32_t d = 0;
  if (scaled >= 0.0f && scaled < 4294967040.0f) d = static_cast<uint32_t>(scaled);
  const uint32_t lap = static_cast<uint32_t>(static_cast<int32_t>(lapCount));
  return lap * (1u << 25) + static_cast<uint32_t>(countedNode) * (1u << 16) + (0xFFFFu - (d & 0xFFFFu));
}

void raceUpdateTimes() {
  // Mended: the times count the race ticks that run unpaused, one each, instead of the timer's
  // tick count since the last call: that count also runs while the window is inactive and no
  // tick runs, which put the whole time away from the game on the clock at the next tick.
  const uint32_t delta = (paused.load() & 1) ? 0 : 1;
  if (!raceRunning) return;
  bool over = true;
  for (uint8_t i = 0; i < carCount; ++i) {
    CarSlot& s = carSlots[i];
    s.lapTime += delta;
    if (s.finishPlace == 0) {
      s.totalTime += delta;
      over = false;
    }
    if (s.lapDone) {
      if (s.bestLap == 0 || s.bestLap > s.lapTime) s.bestLap = s.lapTime;
      s.lapDone = 0;
      s.lapTime = 0;
    }
  }
  if (over && !raceOver) {
    resultsDelay = kResultsDelay;
    raceOver = 1;
  }
}

void raceUpdatePosition(CarSlot* car) {
  // Mended: a finished car holds its finishing place. Its counted node still wraps at the line
  // but no lap is counted any more, so its key fell behind the cars that finished after it and
  // the winner's POSITION showed 2/8 once it had run on over the line.
  if (car->finishPlace != 0) {
    car->racePosition = car->finishPlace;
    return;
  }
  uint8_t behind = 0;
  for (uint8_t i = 0; i < carCount; ++i) {
    const CarSlot& other = carSlots[i];
    if (&other != car && other.progressKey < car->progressKey) ++behind;
  }
  car->racePosition = static_cast<uint8_t>(carCount - behind);
}
