// Lap timing and race positions: once a race tick, after the driving and the contact steps, the
// race tick advances every car's lap and race times, records best laps and notes the end of the
// race (raceUpdateTimes), then ranks each car by the progress keys the drivers' node step
// writes (raceUpdatePosition). Times are ticks, 30 a second; startFormatTime shows them.
#pragma once
#include <cstdint>

struct CarSlot;

constexpr uint16_t kResultsDelay = 150;  // ticks from the end of the race to the results page

// lapCount x 2^25 + countedNode x 2^16 + (0xFFFF - (d AND 0xFFFF)), d = 100 x distance to the
// target point, truncated: further along the lap, or nearer the target, gives the larger key.
uint32_t raceProgressKey(int8_t lapCount, uint16_t countedNode, float distance);
// Per race tick: lap and race times of every car, best laps, the end of the race.
void raceUpdateTimes();
// Per race tick and car: carCount less the cars with a smaller key (ties share the worse).
void raceUpdatePosition(CarSlot* car);
