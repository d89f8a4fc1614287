// The race overlay: one world object drawn last over every screen. Its update runs the start
// countdown (which sets raceRunning), the start beeps, the thunder, the blink and results
// timers and the split clock; its draw callback draws the frame behind the mirror, the start
// lights, the race display (bars, rev counter, gear, speed, damage icons, lap, position and
// times with the split marks), the results page, the lightning of a wet race, the opening
// black screen, and in an attract race the "DEMO" caption, the advertisement pages and the
// best-lap table. While the pit crew display is up it draws nothing but the mirror's frame.
#pragma once
#include <cstdint>

struct CarSlot;
struct WorldObject;

extern WorldObject* hudObject;
extern uint16_t resultsDelay;  // ticks until the results page; the timing sets it to 150
extern uint8_t hudBlink;       // 30-tick cycle
extern int32_t splitTimer;     // ticks since the last split mark
extern int32_t splitShown;     // the split on display
// Lightning: frames left of the flash, its strength (0-127: the lower, the brighter the flash
// and the louder the thunder) and the ticks until the thunder.
extern uint8_t flashCount;
extern uint8_t flashStrength;
extern uint16_t thunderDelay;

// The overlay object (draw hudDraw, update hudTick, drawn last); a full pool is fatal, as no
// race can start without it.
void hudCreate();
void hudTick(WorldObject* object);
void hudDraw(WorldObject* object);

// Drawing pieces, in screen pixels of the 640 x 480 display.
void hudStartLights(float x, float y, int lit, bool go);
void hudDrawRaceInfo();
void hudRaceResults();
void hudBestLapTimes();
void hudDrawNumber(int32_t value, float x, float y, int places);
struct HudPoint {
  float x, y;
};
// A 4-point 2D fan with per-corner colours (0xAARRGGBB).
void hudGradientQuad(const HudPoint points[4], const uint32_t colours[4]);
// A 20-pixel bar of dark red fading to the right from x (Left) or to the left from x (Right).
void hudPanelLeft(float x, float y, float width);
void hudPanelRight(float x, float y, float width);
void hudZWriteOn();

// ---- What the pieces show, by the values they read ----

// Lit lamps and the go row by the countdown.
struct HudLamps {
  int lit;
  bool go;
};
HudLamps hudLampsFor(int32_t countdown);
// The lap value text of a car ("1/3", "2/3", and "3/3" after the finish).
void hudLapText(const CarSlot& car, char out[16]);
// Icon cells 0-4 of the bumper and tyre strips.
int hudBumperCell(const CarSlot& car);
int hudTyreCell(const CarSlot& car);
// The speed shown: 0 when not finite, at most 999.
int32_t hudShownSpeed(float speed);
// The digit in each of `places` places (right-aligned), -1 for an empty place.
void hudNumberDigits(int32_t value, int places, int8_t* digits);
// The split marks of the viewed car against the car behind (leader) or ahead (follower).
void hudUpdateSplits();

// One row of the results page.
struct HudResultRow {
  float y;
  const char* place;  // "1ST" to "8TH"
  char name[17];
  char time[16];  // the total time, or "DNF"
};
// The rows of the cars with a finishing place of 1 to 8, in slot order; their count.
int hudResultRows(HudResultRow rows[8]);

// The attract pages by whole seconds left.
constexpr int kHudNoPage = -1;
constexpr int kHudBestLapPage = -2;
constexpr int kHudAdPages = 17;
struct HudAdLine {
  const char* text;
  int16_t y;
  uint8_t numberFont;  // 1: the number font, else the big font
};
struct HudAdPage {
  int16_t first, last;  // seconds left, inclusive
  uint8_t lineCount;
  HudAdLine lines[4];
};
extern const HudAdPage hudAdPages[kHudAdPages];
// An index into hudAdPages, kHudBestLapPage or kHudNoPage.
int hudAttractPage(int32_t secondsLeft);
extern const char* const hudBestLapNames[8];
extern const char* const hudBestLapTimeTexts[8];
// Every fixed text of the overlay with its font slot (the generator's fonts must hold them).
struct HudText {
  const char* text;
  int font;
};
extern const HudText hudFixedTexts[];
extern const int hudFixedTextCount;
