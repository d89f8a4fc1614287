/*
 * Edits one record of SetupTable in place and draws it as a scrolling list over the race view. The
 * editorRows table drives both halves: sedRowValue turns a row's offset and kind into text and a
 * bar, and step changes the same bytes by the same kind. sedInitialize must run first, because the
 * other functions loop up to the row and caption counts it finds. sedCreateEditor then hooks
 * sedUpdate and sedDraw to a hidden object. Each update takes keys and eases editorScroll towards
 * the selected row, and the draw starts from that scroll. Edits stay in the table; nothing here
 * passes them to a car.
 */
#include "sim/seditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/input.h"
#include "core/objects.h"
#include "sim/setup.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

WorldObject* editorObject = nullptr;
uint8_t selectedRow = 0;
uint8_t editorRowCount = 0;
uint8_t editorCaptionCount = 0;
int32_t editorScroll = 0;
int32_t maxScroll = 0;
float editorWindow[4] = {16, 16, 480, 200};
uint8_t captionPage = 0;

namespace {

// The same divisor turns caption corners into texture coordinates and edge cuts into coordinate
// shifts, so both must keep using it. Texel 255 maps to exactly 1.0.
constexpr float kTexel = 255.0f;
constexpr uint8_t kKeyHandled = 0x80;

// The label captions' places on the caption page: captions 0-8 (16 high) two to a row at the
// top, then the 13-high ones four to a row, leaving the digits' row 177 free.
constexpr EditorCaption label16(int i) { return EditorCaption{float(i % 2 * 128), float(i / 2 * 16), 120, 16, 0, 0}; }
// Rows 0 to 6 fill y 80 to 171 and the rest restart at 190, below the digits. For example n = 27
// is row 6 at y 158, n = 28 is row 7 at y 190, and the last, n = 44, ends at y 255.
constexpr EditorCaption label13(int n) {
  const int row = n / 4;
  const float y = row < 7 ? 80.0f + 13.0f * row : 190.0f + 13.0f * (row - 7);
  return EditorCaption{float(n % 4 * 64), y, 60, 13, 0, 0};
}
constexpr EditorCaption glyph(int n) { return EditorCaption{float(8 + 8 * n), 177, 8, 12, 0, 0}; }

// Header rows and the selector carry the record's reserved tail.
constexpr uint32_t kNoField = kSetupReserved2;
constexpr uint8_t X = kCaptionNone;

constexpr EditorRow row(uint32_t offset, uint8_t kind, uint8_t a, uint8_t b = X, uint8_t c = X) {
  return EditorRow{offset, {a, b, c}, kind};
}
constexpr EditorRow header(uint8_t a, uint8_t b, uint8_t c = X) { return row(kNoField, SED_HEADER, a, b, c); }

constexpr uint32_t F = kSetupFrontWheels, R = kSetupRearWheels;

const uint32_t kBarColour[2] = {0xFF0080FF, 0xFFFF0000};  // selected row, positive and negative

bool isHeader(int r) { return editorRows[r].kind == SED_HEADER; }

// The first caption sets the height, plus a gap of 2: 18 for a row that opens with a 16-high
// caption, 15 for a 13-high one. sedRowY, sedRowAt and sedDraw all add up these heights, so
// scrolling and drawing agree.
float rowHeight(int r) {
  const uint8_t c = editorRows[r].captions[0];
  return (c < kEditorCaptions ? editorCaptions[c].height : 13.0f) + 2.0f;
}

// The modulo keeps the index inside the table whatever setupEditRecord holds.
uint8_t* record() { return SetupTable[setupEditRecord % kSetupRecords]; }

// Accepts a key only while its state is exactly 1, then sets the handled bit, making it 0x81. A
// held key therefore acts once, until the entry becomes 1 again.
bool fresh(uint8_t key) {
  if (KeyState[key] != 1) return false;
  KeyState[key] |= kKeyHandled;
  return true;
}

void stepRow(int by) {
  const int n = editorRowCount;
  if (n == 0) return;
  int r = selectedRow;
  for (int i = 0; i < n; ++i) {
    // Adding n before the modulo keeps a backward step from going negative: with 75 rows, row 0
    // stepped by -1 gives 74. Headers are passed over, and the loop bound ends the walk even if
    // every row were a header.
    r = (r + by + n) % n;
    if (!isHeader(r)) break;
  }
  selectedRow = static_cast<uint8_t>(r);
}

void nextSection() {
  const int n = editorRowCount;
  if (n == 0) return;
  int r = selectedRow;
  // Walks on to the next header, then past it to the first field below. From the last section the
  // walk wraps through row 0, the record selector, which is no header, and so ends on row 2.
  for (int i = 0; i < n && !isHeader(r); ++i) r = (r + 1) % n;
  for (int i = 0; i < n && isHeader(r); ++i) r = (r + 1) % n;
  selectedRow = static_cast<uint8_t>(r);
}

// A caption at window position (x, y), cut at the window's edges.
void drawCaption(int index, float x, float y) {
  // This also rejects kCaptionNone, and every index before sedInitialize has set the count.
  if (index < 0 || index >= editorCaptionCount) return;
  const EditorCaption& c = editorCaptions[index];
  const float w = editorWindow[2], h = editorWindow[3];
  float x0 = x, y0 = y, x1 = x + c.width, y1 = y + c.height;
  if (x1 <= 0 || y1 <= 0 || x0 >= w || y0 >= h) return;
  float u0 = c.x, v0 = c.y, u1 = c.u1, v1 = c.v1;
  // Each cut shifts the texture corner before the position is clamped, since it needs the uncut
  // value. One texel covers one pixel, so x = -10 moves u0 right by 10 / 255 and the glyph is
  // trimmed, not squeezed.
  if (x0 < 0) u0 -= x0 / kTexel, x0 = 0;
  if (y0 < 0) v0 -= y0 / kTexel, y0 = 0;
  if (x1 > w) u1 -= (x1 - w) / kTexel, x1 = w;
  if (y1 > h) v1 -= (y1 - h) / kTexel, y1 = h;
  const VisUV uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  visDrawRect2D(editorWindow[0] + x0, editorWindow[1] + y0, x1 - x0, y1 - y0, captionPage, uv, 255);
}

void drawBar(float t, float f, bool header, bool selected) {
  // The bar's length is the size of the fraction, capped at the full window width; the sign only
  // picks the colour.
  const float a = std::min(std::fabs(f), 1.0f);
  float top = t + (header ? 7.0f : 5.0f), bottom = top + 8.0f;
  top = std::max(top, 0.0f);
  bottom = std::min(bottom, editorWindow[3]);
  if (bottom <= top || a <= 0.0f) return;
  uint32_t lit, dark = 0xFF000000;
  if (header) {
    lit = 0xFFC080FF;
  } else if (selected) {
    // Equal colours at all four corners make the selected bar solid, while the others fade between
    // lit and black.
    lit = dark = kBarColour[f < 0 ? 1 : 0];
  } else {
    // Brightness follows length: 0.5 gives 127, so a positive bar is lit with 0xFF00007F and a
    // negative one with 0xFF7F0000.
    const uint32_t hh = static_cast<uint32_t>(a * 255.0f);
    lit = f < 0 ? 0xFF000000 | hh << 16 : 0xFF000000 | hh;
  }
  const float x0 = editorWindow[0], y0 = editorWindow[1], x1 = x0 + editorWindow[2] * a;
  const VisPoint2D band[4] = {{x0, y0 + top, dark}, {x1, y0 + top, lit}, {x1, y0 + bottom, dark}, {x0, y0 + bottom, lit}};
  visDrawFan2D(band, 4);
}

void drawRow(int r, float y) {
  const float t = std::floor(y);
  char text[32];
  float f = 1.0f;
  sedRowValue(r, text, sizeof text, &f);
  drawBar(t, f, isHeader(r), r == selectedRow);
  const int len = static_cast<int>(std::strlen(text));
  // Nine pixels are reserved per character but only eight used, which leaves a small right margin:
  // "+1.00" starts at 435 and ends at 475 in a window 480 wide.
  float x = editorWindow[2] - 9.0f * len;
  for (int i = 0; i < len; ++i, x += 8.0f) {
    const char ch = text[i];
    // Whatever is not a digit or a sign is drawn as the point.
    const int cap = ch >= '0' && ch <= '9' ? kCaptionDigit0 + (ch - '0')
                    : ch == '+'            ? kCaptionPlus
                    : ch == '-'            ? kCaptionMinus
                                           : kCaptionPoint;
    drawCaption(cap, x, t);
  }
  float lx = 0;
  // Captions are packed from the left, so an unused slot may only follow the used ones.
  for (uint8_t c : editorRows[r].captions) {
    if (c == kCaptionNone) break;
    drawCaption(c, lx, t);
    if (c < kEditorCaptions) lx += editorCaptions[c].width;
  }
}

}  // namespace

// Rows refer to captions by position here, and the glyphs must stay at 50 to 62 in the order
// digits, point, plus, minus to match the kCaption constants. Inserting an entry shifts every
// later index.
EditorCaption editorCaptions[kEditorCaptions + 1] = {
    label16(0), label16(1), label16(2), label16(3), label16(4), label16(5), label16(6), label16(7), label16(8),
    label13(0), label13(1), label13(2), label13(3), label13(4), label13(5), label13(6), label13(7), label13(8),
    label13(9), label13(10), label13(11), label13(12), label13(13), label13(14), label13(15), label13(16),
    label13(17), label13(18), label13(19), label13(20), label13(21), label13(22), label13(23), label13(24),
    label13(25), label13(26), label13(27), label13(28), label13(29), label13(30), label13(31), label13(32),
    label13(33), label13(34), label13(35), label13(36), label13(37), label13(38), label13(39), label13(40),
    glyph(0), glyph(1), glyph(2), glyph(3), glyph(4), glyph(5), glyph(6), glyph(7), glyph(8), glyph(9),
    glyph(10), glyph(11), glyph(12),
    label13(41), label13(42), label13(43), label13(44),
    EditorCaption{-1, 0, 0, 0, 0, 0},
};

// List order is screen order. Each field's kind must match the one setupFields gives that offset,
// because step writes by kind: a float kind on a 16-bit angle would overwrite the two bytes after
// it.
const EditorRow editorRows[kEditorRows + 1] = {
    row(kNoField, SED_RECORD, 64),
    header(0, 1),
    row(kSetupMass, SED_MASS, 9),
    row(kSetupAngularResponse, SED_RESPONSE, 10, 11),
    row(kSetupAngularResponse + 4, SED_RESPONSE, 10, 12),
    row(kSetupAngularResponse + 8, SED_RESPONSE, 10, 13),
    row(kSetupCentreOfMassHeight, SED_LENGTH, 14),
    header(0, 2),
    row(kSetupDrag, SED_FACTOR, 15),
    row(kSetupSteerAngleMax, SED_ANGLE, 16),
    row(kSetupSteerSpeedFactor, SED_RATE, 16, 65),
    row(kSetupSteerRate, SED_FACTOR, 16, 26),
    row(kSetupSteerRateSkid, SED_FACTOR, 16, 63),
    row(kSetupSteerSkidDivisor, SED_RATE, 16, 48),
    row(kSetupRearSteer, SED_ANGLE, 13, 16),
    row(kSetupGravityScale, SED_FACTOR, 66),
    header(0, 3),
#define CURVE(base, first, i) row((base) + 4 * (i), SED_FACTOR, first, static_cast<uint8_t>(27 + (i)))
    row(kSetupBandResponse + 0, SED_FACTOR, 17, 18), row(kSetupBandResponse + 4, SED_FACTOR, 17, 19),
    row(kSetupBandResponse + 8, SED_FACTOR, 17, 20), row(kSetupBandResponse + 12, SED_FACTOR, 17, 21),
    row(kSetupBandResponse + 16, SED_FACTOR, 17, 22), row(kSetupBandResponse + 20, SED_FACTOR, 17, 23),
    row(kSetupBandResponse + 24, SED_FACTOR, 17, 24), row(kSetupBandResponse + 28, SED_FACTOR, 17, 25),
    CURVE(kSetupGearRatio, 26, 0), CURVE(kSetupGearRatio, 26, 1), CURVE(kSetupGearRatio, 26, 2),
    CURVE(kSetupGearRatio, 26, 3), CURVE(kSetupGearRatio, 26, 4), CURVE(kSetupGearRatio, 26, 5),
    CURVE(kSetupGearRatio, 26, 6), CURVE(kSetupGearRatio, 26, 7),
    CURVE(kSetupGearTorque, 35, 0), CURVE(kSetupGearTorque, 35, 1), CURVE(kSetupGearTorque, 35, 2),
    CURVE(kSetupGearTorque, 35, 3), CURVE(kSetupGearTorque, 35, 4), CURVE(kSetupGearTorque, 35, 5),
    CURVE(kSetupGearTorque, 35, 6), CURVE(kSetupGearTorque, 35, 7),
#undef CURVE
#define MOUNT(g)                                                                                              \
  row((g) + kWsLateralOffset, SED_LENGTH, 36), row((g) + kWsLongitudinalOffset, SED_LENGTH, 37),             \
      row((g) + kWsMountHeight, SED_LENGTH, 38), row((g) + kWsForceHeight, SED_LENGTH, 40, 39),              \
      row((g) + kWsRestLength, SED_LENGTH, 41), row((g) + kWsTravel, SED_LENGTH, 42),                        \
      row((g) + kWsToe, SED_ANGLE, 16, 65)
#define WHEEL(g)                                                                                              \
  row((g) + kWsRadius, SED_LENGTH, 43), row((g) + kWsNormalDamping, SED_LENGTH, 44),                         \
      row((g) + kWsInertia, SED_RATE, 9), row((g) + kWsCamberGain, SED_ANGLE, 45),                           \
      row((g) + kWsCamber, SED_ANGLE, 46), row((g) + kWsSpring, SED_RATE, 47, 48),                           \
      row((g) + kWsDamper, SED_RATE, 49, 48), row((g) + kWsGrip, SED_FACTOR, 63)
    header(4, 5, 8), MOUNT(F), header(4, 5, 7), WHEEL(F), header(4, 6, 8), MOUNT(R), header(4, 6, 7), WHEEL(R),
#undef MOUNT
#undef WHEEL
    row(kNoField, SED_RESERVED, X),
};

void sedInitialize() {
  captionPage = 0;
  editorScroll = 0;
  selectedRow = 0;
  // The captions become texture coordinates once a run; a second conversion would scale again.
  static bool converted = false;
  // Converted x values stay at zero or above and the terminator is never converted, so a repeated
  // call finds the same count.
  int n = 0;
  while (n < kEditorCaptions && editorCaptions[n].x != -1.0f) ++n;
  if (!converted) {
    for (int i = 0; i < n; ++i) {
      EditorCaption& c = editorCaptions[i];
      // The far corner is computed while x and y are still texels. Width and height are never
      // converted, as drawCaption uses them as pixel sizes.
      c.u1 = (c.x + c.width) / kTexel;
      c.v1 = (c.y + c.height) / kTexel;
      c.x /= kTexel;
      c.y /= kTexel;
    }
    converted = true;
  }
  editorCaptionCount = static_cast<uint8_t>(n);
  int rows = 0;
  while (rows < kEditorRows && editorRows[rows].kind != SED_RESERVED) ++rows;
  editorRowCount = static_cast<uint8_t>(rows);
  editorWindow[0] = 16, editorWindow[1] = 16, editorWindow[2] = 480, editorWindow[3] = 200;
  // This needs editorRowCount already set, since sedRowY stops at it. It is the start of the last
  // row: 7 headers of 18 and 67 rows of 15 give 1131.
  maxScroll = static_cast<int32_t>(sedRowY(editorRowCount - 1));
  Con_AddCommand("sedSave", sedSave);
  Con_AddCommand("sedLoad", sedLoad);
  Con_AddCommand("sedActive", sedActive);
}

int sedCreateEditor() {
  editorObject = OBJ_Alloc();
  // When no object can be had, the set-up file is still read below, so cars can be set up without
  // the editor.
  if (WorldObject* o = editorObject) {
    o->draw = sedDraw;
    o->update = sedUpdate;
    o->type = OT_SETUP_EDITOR;
    o->subtype = 0;
    o->visible = 0;
    OBJ_SetRenderList(o, RENDER_LAST);
  }
  setupEditRecord = 0;
  return sedReadFile();
}

float sedRowY(int n) {
  float y = 0;
  for (int r = 0; r < n && r < editorRowCount; ++r) y += rowHeight(r);
  return y;
}

int sedRowAt(int32_t position, float* offset) {
  float s = 0;
  for (int r = 0; r < editorRowCount; ++r) {
    const float h = rowHeight(r);
    // A position exactly on a boundary belongs to the row that ends there. Position 15 gives row 0
    // with offset -15; position 20 gives row 1, which starts at 15, with offset -5.
    if (s + h >= static_cast<float>(position)) {
      *offset = s - static_cast<float>(position);
      return r;
    }
    s += h;
  }
  *offset = 0;
  return editorRowCount;  // past the list: nothing to draw
}

void sedRowValue(int r, char* text, int size, float* fraction) {
  // The defaults are set first, so a header or an invalid row yields empty text and a full bar.
  // Below, each float kind is multiplied by the reciprocal of its upper limit, so 2500 in a mass
  // or 500 in a rate fills the bar.
  text[0] = 0;
  *fraction = 1.0f;
  if (r < 0 || r >= editorRowCount) return;
  const EditorRow& row = editorRows[r];
  const uint8_t* rec = record();
  switch (row.kind) {
    case SED_MASS:
    case SED_RATE: {
      const float v = sedGetF32(rec, row.offset);
      std::snprintf(text, size_t(size), "%+1.1f", double(v));
      *fraction = v * (row.kind == SED_MASS ? 0.0004f : 0.002f);
      break;
    }
    case SED_RESPONSE:
    case SED_LENGTH: {
      const float v = sedGetF32(rec, row.offset);
      std::snprintf(text, size_t(size), "%+1.2f", double(v));
      *fraction = v * 0.2f;
      break;
    }
    case SED_FACTOR: {
      const float v = sedGetF32(rec, row.offset);
      std::snprintf(text, size_t(size), "%+1.3f", double(v));
      *fraction = v * 0.6666666666666666f;
      break;
    }
    case SED_ANGLE: {
      // Kept: the angle shows as unsigned, so -100 reads as almost a full turn.
      const float f = static_cast<float>(static_cast<uint16_t>(sedGetS16(rec, row.offset))) * 0.0001f;
      // 65536 units make 360 degrees: 6.5536 * 54.93164. A stored 15000 gives f = 1.5 and shows
      // +82.4, and the bar is already full from 10000.
      std::snprintf(text, size_t(size), "%+1.1f", double(f * 54.93164f));
      *fraction = f;
      break;
    }
    case SED_RECORD:
      std::snprintf(text, size_t(size), "%d", setupEditRecord);
      *fraction = setupEditRecord * 0.058823529411764705f;
      break;
    default: break;
  }
}

namespace {
void step(bool up) {
  if (selectedRow >= editorRowCount) return;
  const EditorRow& row = editorRows[selectedRow];
  uint8_t* rec = record();
  // The range table has 8 entries, so a kind of 8 must not index it.
  const SetupKindRange& k = setupKindRanges[row.kind < 8 ? row.kind : 0];
  switch (row.kind) {
    case SED_MASS:
    case SED_RATE:
    case SED_RESPONSE:
    case SED_LENGTH:
    case SED_FACTOR: {
      const float v = sedGetF32(rec, row.offset);
      // Only the limit in the direction of travel is applied: a mass of 2480 stepped up by 50
      // stops at 2500.
      sedSetF32(rec, row.offset, up ? std::min(v + k.step, k.upper) : std::max(v - k.step, k.lower));
      break;
    }
    case SED_ANGLE: {
      // The step and limits are literals here and repeat the angle entry of setupKindRanges, so a
      // change must be made in both.
      const int v = sedGetS16(rec, row.offset);
      // Mended: an angle stops at 15000 on the way up; 15050 would be refused by the reader.
      const int next = up ? std::min(v + 100, 15000) : std::max(v - 100, -15000);
      sedSetS16(rec, row.offset, static_cast<int16_t>(next));
      break;
    }
    // This changes which record is edited, not its bytes, and stops at both ends without wrapping.
    case SED_RECORD:
      if (up)
        setupEditRecord = static_cast<uint8_t>(setupEditRecord < kSetupRecords - 1 ? setupEditRecord + 1 : 17);
      else if (setupEditRecord > 0)
        --setupEditRecord;
      break;
    default: break;
  }
}
}  // namespace

void sedIncrement() { step(true); }
void sedDecrement() { step(false); }

void sedUpdate(WorldObject* o) {
  if (!o->visible) return;
  // An open console keeps the keys, but the list still scrolls to its target. A row move is
  // handled before a value step, so with both in one update the step acts on the newly selected
  // row.
  if (!consoleOpen.load()) {
    if (fresh(kKeyNextRow))
      stepRow(1);
    else if (fresh(kKeyPrevRow))
      stepRow(-1);
    else if (fresh(kKeyNextSection))
      nextSection();
    if (fresh(kKeyIncrement))
      sedIncrement();
    else if (fresh(kKeyDecrement))
      sedDecrement();
  }
  // Half the window height is subtracted to hold the selected row near the middle, except at the
  // ends of the list.
  int32_t target = static_cast<int32_t>(sedRowY(selectedRow) - 0.5f * 200.0f);
  target = std::clamp(target, 0, std::max(maxScroll, 0));
  const int32_t d = target - editorScroll;
  // Moves a 32nd of the distance, rounded away from zero so that the target is always reached: a
  // distance of 100 moves 4, 1 moves 1 and -1 moves -1.
  editorScroll += d >= 0 ? (d + 31) >> 5 : (d - 31) >> 5;
}

void sedDraw(WorldObject* o) {
  if (!o->visible) return;
  visSetBlendMode(0);
  float offset = 0;
  int r = sedRowAt(editorScroll, &offset);
  // The scroll position lies 30 pixels below the window's top, so a partly scrolled first row
  // still has room above it.
  for (float y = offset + 30.0f; y < 200.0f && r < editorRowCount; ++r) {
    drawRow(r, y);
    y += rowHeight(r);
  }
  // Sets a fixed mode for whatever is drawn next; the mode found on entry is not saved.
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
}

// editorObject is not cleared when the object goes, so its contents decide: it must still have a
// node, the editor's type and the editor's draw function, which tells it from another object in
// the same place.
WorldObject* sedCurrentEditor() {
  WorldObject* o = editorObject;
  // Between races the object went with the others at the teardown.
  return o && o->node && o->type == OT_SETUP_EDITOR && o->draw == sedDraw ? o : nullptr;
}

uint8_t sedActive(uint32_t, char**) {
  WorldObject* o = sedCurrentEditor();
  if (!o) {
    CP_ConsolePrintf("No set-up editor outside a race.");
    return 1;
  }
  o->visible = o->visible ? 0 : 1;
  CP_ConsolePrintf(o->visible ? "Editor Enabled." : "Editor Disabled.");
  return 1;
}
