// The pit crew display: while the viewed car stands in its bay, a world object drawn last
// darkens the scene and shows two panels (the bumpers' repair as "ENGINE", the tyre change)
// with percentages, two turning models tinted by the damage and wear left, and the pit clock.
// Its update does the crew's work on the car and holds it in the bay; 60 ticks after the work
// is done it releases the car and removes itself. The drivers start it at pit step 3.
#pragma once
#include <cstdint>

struct WorldObject;

extern WorldObject* pitsObject;  // null while there is no display
extern uint16_t pitRepairing;
extern uint16_t pitChanging;
extern float pitTyreRate;  // wear taken off per tick
extern float pitClock;     // seconds
extern uint8_t pitReleaseCountdown;
extern uint16_t pitTyreShown;  // tyreWear x 1000
extern uint16_t pitBodyShown;  // rearBumper + frontBumper

// Starts the display for the viewed car; nothing when one exists. Without a free object the
// car makes the plain stop of the drivers.
void pitBegin();
void pitUpdate(WorldObject* object);
void pitDrawDisplay(WorldObject* object);
void pitEnd();
void pitDrawPanel(float cx, float cy, float hw, float hh);
void pitZWriteOn();

// The tint of each of a model's four parts for a shown value v (tyreWear x 1000 or the bumper
// damage): parts are tinted while the running count from v stays above 200, every tinted part
// in the colour of the whole value, halved while the blink flag is 0.
struct PitPartColour {
  bool tinted;
  float red, green, blue;
};
void pitPartColours(uint16_t v, bool blinkOn, PitPartColour parts[4]);
// The blink flag, the low byte of the pointer's pulse word.
bool pitBlinkOn();

// Every fixed text of the display with its font slot.
struct PitText {
  const char* text;
  int font;
};
extern const PitText pitFixedTexts[];
extern const int pitFixedTextCount;
