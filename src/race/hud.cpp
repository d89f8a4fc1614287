/*
 * Draws the race overlay and runs the start countdown that lets the race begin. One object carries
 * both: its update callback counts the timers and plays the beeps and the thunder, and its draw
 * callback picks attract pages, results or race information for the current screen. Drawing also
 * changes state: it starts lightning flashes, whose thunder the tick plays later, and moves the
 * split marks against a timer the tick advances. Sprites and quads use the blend mode in force, so
 * callers set it first, and a full draw ends by setting the depth-writing mode.
 */
#include "race/hud.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/sound.h"
#include "core/maths.h"
#include "core/objects.h"
#include "core/random.h"
#include "core/shell.h"
#include "display/lights.h"
#include "display/screens.h"
#include "display/text2d.h"
#include "effects/conditions.h"
#include "frontend/listmenu.h"
#include "frontend/settings.h"
#include "race/cameras.h"
#include "race/geometry.h"
#include "race/pits.h"
#include "race/start.h"
#include "race/world.h"
#include "sim/seditor.h"
#include "sim/vehicle.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

WorldObject* hudObject = nullptr;
// Ticks left before the results table may replace the race information once the race is over.
uint16_t resultsDelay = 0;
// Runs from 30 down to 0 and starts again, a cycle of 31 ticks.
uint8_t hudBlink = 0;
// Ticks since the last split mark was set; hudUpdateSplits copies it to splitShown and restarts
// it.
int32_t splitTimer = 0;
int32_t splitShown = 0;
// Draws left in the current flash, counted down by drawLightning; the odd values are the bright
// ones.
uint8_t flashCount = 0;
// Works in reverse: a higher value, up to 127, means a fainter flash with later thunder at a lower
// volume.
uint8_t flashStrength = 0;
uint16_t thunderDelay = 0;

namespace {

constexpr uint8_t kSpritePage = 1;
constexpr uint8_t kFontPage = 2;
constexpr uint8_t kWet = 1;
constexpr float kShadow = 2.0f;
constexpr float kBigShadow = 4.0f;

constexpr uint32_t kWhite[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
constexpr uint32_t kYellow[4] = {0xFFFFFF00, 0xFFFFFF00, 0xFFFFFF00, 0xFFFFFF00};
constexpr uint32_t kGreen[4] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
constexpr uint32_t kRed[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
constexpr uint32_t kWhiteOverGrey[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFA0A0A0, 0xFFA0A0A0};
constexpr uint32_t kWhiteOverYellow[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFF00};
constexpr uint32_t kWhiteOverBlue[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFF0000FF, 0xFF0000FF};

const char* const kPlaceTexts[8] = {"1ST", "2ND", "3RD", "4TH", "5TH", "6TH", "7TH", "8TH"};

// The flash quad over the whole display; its corner colours are set per flash.
VisPoint2D flashQuad[4] = {{0, 0, 0}, {640, 0, 0}, {640, 480, 0}, {0, 480, 0}};

const FontGlyph* fontOf(int slot) { return rsysFonts[slot]; }

void text(const char* s, float x, float y, const uint32_t* colours, int font, float shadow = kShadow) {
  RSYS_DrawTextShadowed(s, x, y, 1.0f, 1.0f, colours, fontOf(font), kFontPage, 0, shadow);
}
void textCentred(const char* s, float x, float y, const uint32_t* colours, int font, float shadow = kShadow) {
  RSYS_DrawTextShadowed2(s, x, y, 1.0f, 1.0f, colours, fontOf(font), kFontPage, 0, shadow);
}

// A sprite of page 1 from texel (u0, v0) to (u1, v1), drawn w x h at (x, y).
void sprite(float x, float y, float w, float h, int u0, int v0, int u1, int v1, uint8_t alpha = 0xFF) {
  // Texture coordinates are fractions of a page 256 texels wide and high.
  const float a = float(u0) / 256.0f, b = float(v0) / 256.0f, c = float(u1) / 256.0f, d = float(v1) / 256.0f;
  const VisUV uv[4] = {{a, b}, {c, b}, {c, d}, {a, d}};
  visDrawRect2D(x, y, w, h, kSpritePage, uv, alpha);
}

void rect(float x0, float y0, float x1, float y1, const uint32_t colours[4]) {
  const HudPoint p[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  hudGradientQuad(p, colours);
}

// The bar of hudPanelLeft (dir 1) or hudPanelRight (dir -1): the opaque end at x.
void panel(float x, float y, float width, float dir) {
  constexpr float kHeight = 20.0f, kRule = 2.0f, kEnd = 4.0f;
  const float far = x + dir * width;
  const float x0 = std::min(x, far), x1 = std::max(x, far);
  auto fade = [&](uint32_t rgb) {
    // The clear end keeps the same red, green and blue with zero alpha, so only the opacity fades
    // along the bar. The corners run top left, top right, bottom right, bottom left, as rect
    // passes them.
    const uint32_t solid = 0xFF000000u | rgb, clear = rgb;
    return dir > 0 ? std::array<uint32_t, 4>{solid, clear, clear, solid}
                   : std::array<uint32_t, 4>{clear, solid, solid, clear};
  };
  visSetBlendMode(VIS_BLEND_ALPHA);
  rect(x0, y, x1, y + kHeight, fade(0x500000).data());
  rect(x0, y, x1, y + kRule, fade(0x000000).data());
  rect(x0, y + kHeight - kRule, x1, y + kHeight, fade(0x000000).data());
  const uint32_t black[4] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
  // The black cap lies inside the bar at its opaque end, so for dir -1 it starts 4 to the left of
  // x.
  const float e0 = dir > 0 ? x : x - kEnd;
  rect(e0, y, e0 + kEnd, y + kHeight, black);
}

void timeText(uint32_t ticks, char out[16]) { startFormatTime(ticks, out); }

// The progress of a car for the split marks.
uint32_t splitKey(const CarSlot& c) { return uint32_t(int32_t(c.lapCount) * 512 + int32_t(c.countedNode)); }

void drawLightning() {
  // A new flash waits until the last one and its thunder are over, and then has a chance of 1 in
  // 128 on each draw. Strength 40, for example, gives alpha 88, thunder after 80 ticks, ambient
  // 152 and a sun of 9.8.
  if (flashCount == 0 && thunderDelay == 0 && (viewRandom.next() & 0x7F) == 0) {
    flashCount = uint8_t(viewRandom.next() & 7);
    flashStrength = uint8_t(viewRandom.next() & 0x7F);
    thunderDelay = uint16_t(2 * flashStrength);
    const uint32_t colour = (uint32_t(0x80 - flashStrength) << 24) | 0xFFFFFFu;
    for (VisPoint2D& p : flashQuad) p.colour = colour;
  }
  if (flashCount == 0) return;
  // Counted down before the parity test, so the last draw reaches 0, which is even, and puts the
  // rain lighting back. A count of 7 therefore shows three bright draws, at 5, 3 and 1.
  --flashCount;
  visSetBlendMode(VIS_BLEND_ADDITIVE);
  float sun = kRainSun;
  if (flashCount & 1) {
    visDrawFan2D(flashQuad, 4);
    const uint8_t ambient = uint8_t(0xC0 - flashStrength);
    LGT_SetAmbient(ambient, ambient, ambient, ambient);
    sun = 1.0f + 0.1f * float(0x80 - flashStrength);
  } else {
    LGT_SetAmbient(kRainAmbient, kRainAmbient, kRainAmbient, kRainAmbient);
  }
  if (sunLight) {
    sunLight->desc.dcvColor.r = sunLight->desc.dcvColor.g = sunLight->desc.dcvColor.b = sun;
    sunLight->changed = 1;
  }
}

void drawAttract() {
  textCentred("DEMO", 320, 420, kWhiteOverGrey, FONT_SMALL);
  // The page is chosen by the timer in units of 30, so each step of the page table lasts 30 timer
  // counts.
  const int page = hudAttractPage(attractTimer / 30);
  if (page == kHudBestLapPage) {
    hudBestLapTimes();
  } else if (page >= 0) {
    const HudAdPage& p = hudAdPages[page];
    for (int i = 0; i < p.lineCount; ++i) {
      const HudAdLine& l = p.lines[i];
      textCentred(l.text, 320, l.y, kWhiteOverGrey, l.numberFont ? FONT_NUMBER : FONT_BIG, kBigShadow);
    }
  }
}

}  // namespace

// Each page gives the first and last timer step it is shown, its line count, and for each line the
// text, the y and whether the number font draws it. The ranges join without gaps from 10 to 64;
// steps below 10 belong to the best lap page.
const HudAdPage hudAdPages[kHudAdPages] = {
    {62, 64, 2, {{"FULL VERSION", 160, 0}, {"TO INCLUDE", 220, 0}}},
    {59, 61, 2, {{"ACCURATELY MODELLED", 160, 0}, {"VEHICLE SIMULATOR", 220, 0}}},
    {56, 58, 3, {{"EIGHT REAL TIME", 120, 0}, {"ENVIRONMENT MAPPED", 180, 0}, {"VEHICLES", 240, 0}}},
    {53, 55, 2, {{"FOUR INTERNATIONAL", 160, 0}, {"RACING TRACKS", 220, 0}}},
    {50, 52, 2, {{"FOUR CHALLENGING", 160, 0}, {"RACING LEAGUES", 220, 0}}},
    {47, 49, 4,
     {{"RACE SALOONS", 100, 0}, {"CLUBMAN SPORTS", 160, 0}, {"KESTRA TOURERS", 220, 0}, {"AND GRAND TOURERS", 280, 0}}},
    {44, 46, 2, {{"VARIABLE", 160, 0}, {"WEATHER CONDITIONS", 220, 0}}},
    {41, 43, 3, {{"INTENSE", 120, 0}, {"CLOSE CONTACT", 180, 0}, {"PACK RACING", 240, 0}}},
    {38, 40, 2, {{"DESTRUCTABLE", 160, 0}, {"TYRE WALLS", 220, 0}}},
    {35, 37, 2, {{"LOSE BUMPERS", 160, 0}, {"IN FIERCE COLLISIONS", 220, 0}}},
    {32, 34, 2, {{"WRECK YOUR CAR", 160, 0}, {"AND BURN YOUR TYRES", 220, 0}}},
    {29, 31, 2, {{"SIMPLE AND EFFECTIVE", 180, 0}, {"PIT STOPS", 240, 0}}},
    {26, 28, 2, {{"EXTENSIVE RANGE", 160, 0}, {"OF REPLAY CAMERAS", 220, 0}}},
    {23, 25, 2, {{"LIFELIKE TV", 160, 0}, {"CAMERA FOOTAGE", 220, 0}}},
    {20, 22, 2, {{"EIGHT WAY", 160, 0}, {"MULTIPLAYER LINK", 220, 0}}},
    {15, 19, 3, {{"ARRIVING", 120, 0}, {"CHRISTMAS", 180, 0}, {"1998", 240, 1}}},
    {10, 14, 1, {{"CORVANTA", 200, 0}}},
};

const char* const hudBestLapNames[8] = {"ACE",    "BLUEY", "DOC",   "FLASH",
                                        "GIZMO",  "MAVERICK", "ROCKET", "ZIPPY"};
// Ready-made strings paired by index with the names above, so both arrays must keep the same order
// and length.
const char* const hudBestLapTimeTexts[8] = {"1:18.75", "1:19.02", "1:19.17", "1:19.89",
                                        "1:20.33", "1:21.60", "1:22.31", "1:23.64"};

// Overlay texts with the font each is drawn in. The draw calls use their own literals, so a text
// or font changed there has to be changed here too.
const HudText hudFixedTexts[] = {
    {"LAP", FONT_SMALL},       {"POSITION", FONT_SMALL}, {"BEST", FONT_SMALL},
    {"SPLIT", FONT_SMALL},     {"DEMO", FONT_SMALL},     {"* RACE RESULTS *", FONT_SMALL},
    {"0123456789/", FONT_MAIN}, {"--:--:--", FONT_MAIN}, {"00:00:00", FONT_MAIN},
    {"DNF", FONT_MAIN},        {"1ST 2ND 3RD 4TH 5TH 6TH 7TH 8TH", FONT_MAIN},
    {"BEST LAP TIMES", FONT_MAIN}, {"C0 P0", FONT_MAIN},
};
const int hudFixedTextCount = int(sizeof hudFixedTexts / sizeof hudFixedTexts[0]);

int hudAttractPage(int32_t s) {
  // Tested before the table, whose ranges start at 10. A step above 64 matches no page, and then
  // only the DEMO line is drawn.
  if (s < 10) return kHudBestLapPage;
  for (int i = 0; i < kHudAdPages; ++i)
    if (s >= hudAdPages[i].first && s <= hudAdPages[i].last) return i;
  return kHudNoPage;
}

void hudCreate() {
  hudObject = OBJ_Alloc();
  // Mended: without the overlay the countdown never sets raceRunning, so a full pool is fatal.
  if (!hudObject) SYS_FatalError("Failed to allocate HUD object");
  hudObject->draw = hudDraw;
  hudObject->update = hudTick;
  hudObject->alive = 1;
  // The last render list puts the overlay after the scene's other lists.
  OBJ_SetRenderList(hudObject, RENDER_LAST);
  // Cleared so that a flash or thunder still pending from an earlier race does not carry into this
  // one.
  flashCount = 0;
  thunderDelay = 0;
}

void hudTick(WorldObject*) {
  if (startCountdown > 0) --startCountdown;
  // Set from 89 down, one tick after the high beep and the green lamps at 90. It is set again on
  // every later tick, because the countdown stays at 0.
  if (startCountdown < 90) raceRunning = 1;
  // The countdown has already been lowered, so each value is met once. The four low beeps fall on
  // the ticks at which hudLampsFor lights one more lamp: 210 gives one, 120 gives four.
  switch (startCountdown) {
    case 210:
    case 180:
    case 150:
    case 120:
      Snd_SetFrequency(SAMPLE_BEEP, 8000);
      Snd_Play(SAMPLE_BEEP, 0, 0, 0, -1, 0);
      break;
    case 90:
      // The same sample at a higher playback rate makes the higher start tone.
      Snd_SetFrequency(SAMPLE_BEEP, 10000);
      Snd_Play(SAMPLE_BEEP, 0, 0, 0, -1, 0);
      break;
    default: break;
  }
  // Only the tick that takes the delay from 1 to 0 plays the thunder; a delay already at 0 stays
  // silent.
  if (raceSettings.conditions == kWet && thunderDelay > 0) {
    --thunderDelay;
    // Mended: the volume goes with the play, so the play does not set it back to full.
    if (thunderDelay == 0)
      Snd_Play(flashStrength > 16 ? SAMPLE_THUNDER1 : SAMPLE_THUNDER2, 0, 0, int16_t(-64 * flashStrength), -1, 0);
  }
  hudBlink = hudBlink == 0 ? 30 : uint8_t(hudBlink - 1);
  if (resultsDelay > 0) --resultsDelay;
  ++splitTimer;
}

// The lamp count changes exactly on the beep values: 151 still shows two lamps, 150 shows three.
HudLamps hudLampsFor(int32_t c) {
  if (c > 210) return {0, false};
  if (c > 180) return {1, false};
  if (c > 150) return {2, false};
  if (c > 120) return {3, false};
  if (c > 90) return {4, false};
  return {4, true};
}

void hudDraw(WorldObject*) {
  Screen* mirror = mirrorCamera.screen;
  const bool mirrorLive = mirror && mirror->renderCallback;
  // This comes before the return below, so the white area behind the mirror is still drawn on the
  // main screen while the pits object exists.
  if (mirrorLive && currentScreen == mainCamera.screen) {
    visSetBlendMode(VIS_BLEND_ALPHA);
    rect(238, 8, 402, 72, kWhite);
  }
  // The draw runs for more than one screen; the mirror gets no overlay, and neither does any
  // screen while the pits object exists.
  if ((mirror && currentScreen == mirror) || pitsObject) return;

  if (startCountdown > 0) {
    const HudLamps l = hudLampsFor(startCountdown);
    hudStartLights(500, 120, l.lit, l.go);
    hudStartLights(66, 120, l.lit, l.go);
  }
  if (attractMode) {
    drawAttract();
  } else {
    // Until resultsDelay runs out, the race information stays up although the race is over.
    if (raceOver && resultsDelay == 0)
      hudRaceResults();
    else
      hudDrawRaceInfo();
    if (editorObject && editorObject->visible) {
      char s[16];
      std::snprintf(s, sizeof s, autopilot ? "C%d" : "P%d", viewedCar);
      RSYS_DrawText(s, 10, 450, 1.0f, 1.0f, kWhiteOverGrey, fontOf(FONT_MAIN), kFontPage, VIS_BLEND_ALPHA);
    }
    if (raceSettings.conditions == kWet) drawLightning();
  }
  visSetBlendMode(VIS_BLEND_ALPHA);
  // Drawn after everything else, so it hides both the scene and the overlay until the countdown
  // reaches 240. The alpha blend is set again above because the lamps and the lightning leave
  // other modes behind.
  if (startCountdown > 240) {
    const uint32_t black[4] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
    rect(0, 0, 640, 480, black);
  }
  hudZWriteOn();
}

void hudZWriteOn() { visSetBlendMode(VIS_BLEND_ZWRITE | 1); }

// The points must run round the outline, because the quad is drawn as a fan from p[0]; colour i
// belongs to point i.
void hudGradientQuad(const HudPoint p[4], const uint32_t c[4]) {
  const VisPoint2D fan[4] = {{p[0].x, p[0].y, c[0]}, {p[1].x, p[1].y, c[1]}, {p[2].x, p[2].y, c[2]},
                             {p[3].x, p[3].y, c[3]}};
  visDrawFan2D(fan, 4);
}

void hudPanelLeft(float x, float y, float width) { panel(x, y, width, 1.0f); }
void hudPanelRight(float x, float y, float width) { panel(x, y, width, -1.0f); }

void hudStartLights(float x, float y, int lit, bool go) {
  visSetBlendMode(VIS_BLEND_OPAQUE);
  // The same housing is drawn twice, 17 apart, to make a two-row box: red lamps light in the upper
  // row, green ones 29 lower.
  sprite(x - 16, y - 12, 102, 29, 1, 156, 103, 185);
  sprite(x - 16, y + 5, 102, 29, 1, 156, 103, 185);
  const float ly = go ? y + 29 : y;
  // Half alpha in the middle and zero at the rim let the glow fade out without changing its
  // colour.
  const uint32_t centre = go ? 0x8000FF00u : 0x80FF0000u;
  const uint32_t rim = go ? 0x0000FF00u : 0x00FF0000u;
  for (int k = 0; k < lit; ++k) {
    const float lx = x + 24.0f * float(k);
    visSetBlendMode(VIS_BLEND_OPAQUE);
    if (go)
      sprite(lx - 13, ly - 9, 22, 23, 133, 159, 155, 182);
    else
      sprite(lx - 13, ly - 9, 22, 23, 107, 159, 129, 182);
    visSetBlendMode(VIS_BLEND_ADDITIVE);
    // The glow is centred on the lamp sprite.
    const float gx = lx - 2.0f, gy = ly + 2.5f;
    // One centre and seven rim points: the last repeats the first through the modulo 6, which
    // closes the hexagon. Each step is a sixth of the 65536 angle units, so the largest, 54613,
    // still fits 16 bits.
    VisPoint2D fan[8];
    fan[0] = {gx, gy, centre};
    for (int i = 1; i < 8; ++i) {
      float s, c;
      mathSinCos(uint16_t(((i - 1) % 6) * 65536 / 6), s, c);
      fan[i] = {gx + 40.0f * c, gy + 40.0f * s, rim};
    }
    visDrawFan2D(fan, 8);
  }
}

void hudLapText(const CarSlot& car, char out[16]) {
  // The shown lap stays within the race: with 5 laps, a count of 0 before the first crossing reads
  // 1/5, and 6 after the finish reads 5/5.
  const int laps = raceSettings.laps;
  if (car.lapCount < 1)
    std::snprintf(out, 16, "1/%d", laps);
  else if (car.lapCount <= laps)
    std::snprintf(out, 16, "%d/%d", car.lapCount, laps);
  else
    std::snprintf(out, 16, "%d/%d", laps, laps);
}

int hudBumperCell(const CarSlot& car) {
  // Subtracting 1 puts each multiple of 200 in the lower cell: damage 200 gives cell 0, 201 gives
  // 1, and both bumpers at the ceiling of 500 give 999 / 200 = 4. With no damage the division
  // truncates to 0.
  const int level = (int(car.rearBumper) + int(car.frontBumper) - 1) / 200;
  return std::clamp(level, 0, 4);
}

int hudTyreCell(const CarSlot& car) {
  // The factor just under 5 keeps full wear in the last cell: 0.5 gives 2.495, cell 2, and 1.0
  // gives 4.99, cell 4. The negated test below also sends a NaN to cell 0.
  const float w = car.tyreWear * 4.99f;
  if (!(w > 0.0f)) return 0;
  return w >= 4.0f ? 4 : int(w);
}

int32_t hudShownSpeed(float speed) {
  // A speed of 2.5 shows as 150. Limits are applied before the conversion, since an out-of-range
  // or non-finite float has no defined integer value; 999 is the most three places can hold.
  const float v = speed * 60.0f;
  if (!std::isfinite(v) || v <= 0.0f) return 0;
  return v >= 999.0f ? 999 : int32_t(v);
}

void hudNumberDigits(int32_t value, int places, int8_t* digits) {
  if (value < 0) value = 0;
  // The places start blank as -1 and fill from the right, so 42 in three places gives -1, 4, 2.
  // Zero still writes one digit, and 1234 in three places keeps only 2, 3, 4.
  for (int i = 0; i < places; ++i) digits[i] = -1;
  for (int i = places - 1; i >= 0; --i) {
    digits[i] = int8_t(value % 10);
    value /= 10;
    if (value == 0) break;
  }
}

void hudDrawNumber(int32_t value, float x, float y, int places) {
  int8_t digits[16];
  // Keeps the count within the digit buffer.
  places = std::clamp(places, 0, 16);
  hudNumberDigits(value, places, digits);
  for (int i = 0; i < places; ++i) {
    const int d = digits[i];
    if (d < 0) continue;
    // Digit cells lie 17 texels apart, so 3 starts at texel 53. Blank places still take their 19
    // units of width, which keeps the units digit in place.
    sprite(x + 19.0f * float(i), y, 16, 29, 2 + 17 * d, 1, 18 + 17 * d, 30);
  }
}

// Measures the gap to the neighbouring car: the car ahead leaves its progress as a mark, and the
// ticks until the follower reaches it are the split. If the leader marks 1034 and the second car
// gets there 45 ticks later, 45 is shown and a new mark is set. A leading viewed car is timed
// against second place, any other against the car directly ahead, whose splitMark is used.
void hudUpdateSplits() {
  if (viewedCar >= carCount) return;
  CarSlot& me = carSlots[viewedCar];
  for (uint8_t j = 0; j < carCount; ++j) {
    CarSlot& other = carSlots[j];
    if (j == viewedCar) continue;
    if (me.racePosition == 1) {
      if (other.racePosition == 2 && splitKey(other) >= me.splitMark) {
        splitShown = splitTimer;
        me.splitMark = splitKey(me);
        splitTimer = 0;
      }
    } else if (other.racePosition + 1 == me.racePosition && splitKey(me) >= other.splitMark) {
      splitShown = splitTimer;
      other.splitMark = splitKey(other);
      splitTimer = 0;
    }
  }
}

void hudDrawRaceInfo() {
  if (viewedCar >= carCount) return;
  CarSlot& car = carSlots[viewedCar];
  hudPanelLeft(10, 12, 200);
  hudPanelLeft(10, 42, 200);
  hudPanelLeft(10, 72, 200);
  hudPanelRight(630, 12, 200);
  hudPanelRight(630, 42, 200);

  // The rev counter and its needle, turning about (571, 416).
  visSetBlendMode(VIS_BLEND_ALPHA);
  sprite(505, 350, 127, 124, 0, 30, 127, 154, 0x5A);
  // The limit of 13 is reached at an engine level of 65000 and stops the needle at the end of its
  // sweep.
  const float r = std::clamp(float(car.engineLevel) * 0.0002f, 0.0f, 13.0f);
  // Angle 0 points straight down and larger angles turn clockwise on screen. Level 30000 gives r =
  // 6 and 0x2400 + 15360 = 0x6000, up and to the left.
  const int32_t a = 0x2400 + int32_t(r * 2560.0f);
  auto at = [](int32_t t, float q) {
    float s, c;
    mathSinCos(uint16_t(t), s, c);
    return HudPoint{571.0f - q * s, 416.0f + q * c};
  };
  // The first two points form the wide tail, 10 out on the far side of the centre, and the last
  // two the narrow tip at 55. This order keeps the outline from crossing itself; sums outside 16
  // bits wrap in the cast.
  HudPoint needle[4] = {at(a - 0x8500, 10), at(a - 0x7B00, 10), at(a - 0x80, 55), at(a + 0x80, 55)};
  const uint32_t black[4] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
  const uint32_t orange[4] = {0xFFFF8800, 0xFFFF8800, 0xFFFF8800, 0xFFFF8800};
  // Drawn first in black as a shadow, then moved 2 up and left and drawn in orange.
  hudGradientQuad(needle, black);
  for (HudPoint& p : needle) p.x -= 2, p.y -= 2;
  hudGradientQuad(needle, orange);

  if (car.carObject) {
    const int g = simVehicle(car.carObject).gear;
    // Gear symbols sit three to a row in cells of 34 by 30, so gear 4 is at (187, 79).
    const int u = 153 + 34 * (g % 3), v = 49 + 30 * (g / 3);
    sprite(585, 439, 33, 29, u, v, u + 33, v + 29);
  }
  hudDrawNumber(hudShownSpeed(car.speed), 425, 440, 3);
  sprite(485, 455, 22, 11, 221, 109, 243, 120);

  MNU_DrawPanel(20, 420, 60, 460, 0xFF, 1);
  MNU_DrawPanel(70, 420, 110, 460, 0xFF, 1);
  // Set again after the panels, so the icons do not depend on the mode the panel drawing leaves.
  visSetBlendMode(VIS_BLEND_ALPHA);
  const int b = hudBumperCell(car), t = hudTyreCell(car);
  sprite(25, 425, 32, 33, 32 * b, 187, 32 * b + 32, 219);
  sprite(75, 425, 32, 33, 32 * t, 219, 32 * t + 32, 251);

  char s[16];
  text("LAP", 530, 10, kYellow, FONT_SMALL);
  hudLapText(car, s);
  text(s, 570, 6, kWhite, FONT_MAIN);
  text("POSITION", 485, 40, kYellow, FONT_SMALL);
  std::snprintf(s, sizeof s, "%d/%d", car.racePosition, carCount);
  text(s, 570, 36, kWhite, FONT_MAIN);
  text("BEST", 20, 10, kYellow, FONT_SMALL);
  // Zero means no lap time has been recorded yet.
  if (car.bestLap == 0)
    std::snprintf(s, sizeof s, "--:--:--");
  else
    timeText(car.bestLap, s);
  text(s, 80, 6, kWhite, FONT_MAIN);
  text("LAP", 20, 40, kYellow, FONT_SMALL);
  timeText(car.lapTime, s);
  text(s, 80, 36, kWhite, FONT_MAIN);
  // Updated before the text below, so a new split appears in the same draw. The marks therefore
  // move only while this information is being drawn.
  hudUpdateSplits();
  text("SPLIT", 20, 70, kYellow, FONT_SMALL);
  timeText(uint32_t(std::max(splitShown, 0)), s);
  text(s, 80, 66, car.racePosition == 1 ? kGreen : kRed, FONT_MAIN);
}

int hudResultRows(HudResultRow rows[8]) {
  int n = 0;
  for (uint8_t i = 0; i < carCount && n < 8; ++i) {
    const CarSlot& c = carSlots[i];
    // Cars without a place are left out, and the test also keeps the index into kPlaceTexts within
    // its eight entries.
    if (c.finishPlace < 1 || c.finishPlace > 8) continue;
    HudResultRow& r = rows[n++];
    // The row follows from the place, not from the slot order, so no sorting is needed: third
    // place lands at 160.
    r.y = 110.0f + 25.0f * float(c.finishPlace - 1);
    r.place = kPlaceTexts[c.finishPlace - 1];
    std::memcpy(r.name, c.driverName, sizeof c.driverName);
    // Ends a name that fills all 16 bytes.
    r.name[16] = 0;
    // The driver code gives this time to a car still on the road when the race is closed, together
    // with the last place, so that car gets a row as well.
    if (c.totalTime == kDidNotFinish)
      std::snprintf(r.time, sizeof r.time, "DNF");
    else
      timeText(c.totalTime, r.time);
  }
  return n;
}

void hudRaceResults() {
  // The panel grows 25 for each car, in step with the rows: eight cars make it 330 high.
  MNU_DrawPanel(60, 60, 580, uint16_t(130 + 25 * raceSettings.vehicleCount), 0xFF, 0);
  textCentred("* RACE RESULTS *", 320, 80, kWhite, FONT_SMALL);
  HudResultRow rows[8];
  const int n = hudResultRows(rows);
  for (int i = 0; i < n; ++i) {
    const HudResultRow& r = rows[i];
    hudPanelLeft(120, r.y + 5, 400);
    text(r.place, 140, r.y, kYellow, FONT_MAIN);
    text(r.name, 220, r.y, kYellow, FONT_MAIN);
    text(r.time, 380, r.y, kWhite, FONT_MAIN);
  }
}

void hudBestLapTimes() {
  textCentred("BEST LAP TIMES", 320, 70, kWhiteOverBlue, FONT_MAIN);
  for (int k = 0; k < 8; ++k) {
    const float y = 100.0f + 25.0f * float(k);
    text(hudBestLapNames[k], 180, y, kWhiteOverYellow, FONT_MAIN);
    text(hudBestLapTimeTexts[k], 360, y, kWhiteOverYellow, FONT_MAIN);
  }
}
