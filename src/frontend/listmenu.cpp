/*
 * Lists of rows that open, take input and close, driven once a tick by an owner object and drawn
 * separately. MNU_RunOwner calls MNU_Update, which first moves the animation on and reads input
 * only when the menu is fully open and the owner's hot-spot has the focus. A press yields a row
 * number, which is held in the owner's selection word and passed to the page handler on release.
 * MNU_Draw takes the positions, scale and colours from the fields the update left in the
 * MenuContext. Key presses are shared with other code through KeyState, where a used key is
 * marked.
 */
#include "frontend/listmenu.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/input.h"
#include "core/maths.h"
#include "display/text2d.h"
#include "frontend/hotspots.h"
#include "frontend/mousepointer.h"
#include "visual/visual.h"

// A fixed pool: MNU_Create hands out the first slot whose inUse is 0 and MNU_Free clears it, so a
// context pointer must not be used after its menu is freed.
MenuContext menuContexts[kMenuContexts];

const uint32_t kColWhiteGrey[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFA0A0A0, 0xFFA0A0A0};
const uint32_t kColWhiteGreyDim[4] = {0x80FFFFFF, 0x80FFFFFF, 0x80A0A0A0, 0x80A0A0A0};
const uint32_t kColWhiteOrange[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFA000, 0xFFFFA000};
const uint32_t kColWhiteYellow[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFF00};
uint32_t menuPulseA[4];
uint32_t menuPulseB[4];

namespace {

constexpr uint8_t kKeyHandled = 0x80;
constexpr uint32_t kPanelBoxColour = 0x80FFFFFF;
constexpr uint32_t kPanelFill = 0xC0000020;
constexpr int kPanelMarginX = 15, kPanelMarginY = 10;
constexpr int kGlideDown = 7;         // a keyboard glide aims this far below the row's top
constexpr int kValueRoom = 18;        // a text value stops growing this far from the panel's edge
constexpr int kTextLimit = 100;
constexpr float kShadow = 2.0f;
constexpr uint8_t kSmallFontPage = 4;
constexpr uint8_t kBackspaceRepeat = 4;
constexpr int kCursorW = 12, kCursorH = 14, kCursorBlink = 7;
constexpr uint32_t kCursorTop = 0xFF20FF30, kCursorBottom = 0x2020FF30;
constexpr int kSliderLeft = 20, kSliderInset = 2;
constexpr uint32_t kSliderLeftColour = 0x8000AA5A, kSliderRightColour = 0xFF00AA5A;

uint32_t cursorDraws = 0;  // the text cursor shows and hides in turn every 7 draws

uint32_t grey(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

// A fresh press reads exactly 1. After handled() the value is 0x81, so any later test for 1 fails
// and one press acts once.
bool pressed(uint8_t key) { return KeyState[key] == 1; }
void handled(uint8_t key) { KeyState[key] |= kKeyHandled; }

bool skippedByKeys(uint8_t type) { return type == MI_BLANK || type == MI_TITLE; }

uint16_t textWidth(const char* text, const FontGlyph* font) {
  uint16_t w = 0, h = 0;
  RSYS_TextExtent(text, 1.0f, 1.0f, font, &w, &h);
  return w;
}

// animate compares the fade with 0 and 1 using ==, which works only because the last step returns
// the target itself and not a sum near it.
float moveToward(float v, float target, float step) {
  // Within a step (and a rounding error of it) the value lands on the target, so five steps of
  // 0.2 take the fade from one end to the other.
  if (std::fabs(target - v) <= step * 1.0001f) return target;
  return v < target ? v + step : v - step;
}

// The sums are made in int, so a step below 0 is caught by the clamp instead of wrapping round.
// From 0 to 0x4000 (16384) in steps of 1400 takes 12 ticks, the last going from 15400 to 16384; on
// the way back 984 - 1400 becomes 0.
uint16_t swingToward(uint16_t v, uint16_t target) {
  if (v < target) return static_cast<uint16_t>(std::min<int>(v + kMenuSwingStep, target));
  return static_cast<uint16_t>(std::max<int>(v - kMenuSwingStep, target));
}

Hotspot* ownerSpot(WorldObject* owner) { return owner ? FE_Hotspot(owner) : nullptr; }

// Runs the animation one tick; false when the menu finished closing in it.
bool animate(WorldObject* owner, MenuContext* m) {
  Hotspot* spot = ownerSpot(owner);
  switch (m->animState) {
    case MENU_CLOSED:
      // A request is looked at only here and in MENU_OPEN. One withdrawn during the fade or swing
      // in takes effect after the menu is fully open, and one made while it closes waits until it
      // is closed.
      if (m->openRequest == 1) {
        m->animState = MENU_FADE_IN;
        m->active = 1;
        mainScreenLive = 0;
      }
      break;
    case MENU_FADE_IN:
      m->swingAngle = 0;
      m->fade = moveToward(m->fade, 1.0f, kMenuFadeStep);
      if (m->fade == 1.0f) {
        m->active = 1;
        m->animState = MENU_SWING_IN;
        // Must come before FE_FocusNext, which passes over disabled hot-spots. Without the focus
        // MNU_Update would ignore all input to this menu.
        if (spot) spot->enabled = 1;
        FE_FocusNext();  // the owner: the panels were disabled when the menu opened
      }
      break;
    case MENU_SWING_IN:
      m->swingAngle = swingToward(m->swingAngle, kMenuSwingOpen);
      if (m->swingAngle == kMenuSwingOpen) m->animState = MENU_OPEN;
      break;
    case MENU_OPEN:
      if (m->openRequest == 0) m->animState = MENU_SWING_OUT;
      break;
    case MENU_SWING_OUT:
      // Disabling through FE_SetEnabled also drops the focus, which a plain write to the flag
      // would not do.
      if (spot) FE_SetEnabled(spot, 0);
      // Tested before the step, so the tick that brings the angle to 0 still counts as swinging
      // and the fade starts one tick later.
      if (m->swingAngle == 0) m->animState = MENU_FADE_OUT;
      m->swingAngle = swingToward(m->swingAngle, 0);
      break;
    case MENU_FADE_OUT:
      m->fade = moveToward(m->fade, 0.0f, kMenuFadeStep);
      if (m->fade == 0.0f) {
        m->animState = MENU_CLOSED;
        FE_SaveRestoreHotspots(0);
        m->active = 0;
        mainScreenLive = 1;
        return false;
      }
      break;
    default:
      break;
  }
  return true;
}

// Both ends are excluded. With rows 16 high from y = 100, a pointer at y = 116 is over neither row
// 0 nor row 1.
bool inside(int v, int lo, int hi) { return lo < v && v < hi; }

// The last row whose rectangle strictly holds the pointer, or -1.
int hoveredRow(const MenuContext* m, const PointerRecord* p) {
  if (!p) return -1;
  int hovered = -1;
  const int half = m->width / 2;
  // The row type is not tested: a title, blank or disabled row under the pointer counts too, and a
  // press on it sends its number to the handler, which has to cope with it.
  for (int row = 0; row < m->rowCount; ++row)
    if (inside(p->x, m->centreX - half, m->centreX + half) &&
        inside(p->y, m->topY + row * m->rowHeight, m->topY + (row + 1) * m->rowHeight))
      hovered = row;
  return hovered;
}

// Typed keys, slider keys: what the current row takes while it is current.
void editCurrentRow(MenuContext* m) {
  // No row is current while a keyboard glide is starting, so typed keys then change nothing.
  if (m->currentRow < 0 || m->currentRow >= m->rowCount) return;
  MenuItem& item = m->page[m->currentRow];
  // With centreX 320 and width 200 the edge is 402. Once the text's right end reaches it, the
  // limit becomes the present length: further letters are refused but Backspace still works.
  const int edge = m->centreX + m->width / 2 - kValueRoom;
  const int length = int(std::strlen(item.value));
  switch (item.type) {
    case MI_TEXT:
      MNU_TextEntry(item.value, m->centreX + item.extra + textWidth(item.value, m->font) >= edge ? length : kTextLimit);
      break;
    case MI_TEXT2:
      // This value is centred, so only half its width lies right of the centre line.
      MNU_TextEntry(item.value, m->centreX + textWidth(item.value, m->font) / 2 >= edge ? length : kTextLimit);
      break;
    case MI_SLIDER: {
      // An extra of 0x00050A03 means value 3, maximum 10, step 5. Right gives 8, and a second
      // Right gives 13, which is held at 10.
      const int value = item.extra & 0xFF, maximum = (item.extra >> 8) & 0xFF, step = (item.extra >> 16) & 0xFF;
      int next = value;
      if (pressed(dik::Right) && value < maximum) next = value + step;
      if (pressed(dik::Left) && value > 0) next = value - step;
      // Mended: a step past either end stops at it, so the byte never wraps.
      next = std::clamp(next, 0, maximum);
      item.extra = (item.extra & ~0xFF) | next;
      // Both arrows are marked even when the value did not move, so at either end of the slider
      // the press is still used up here.
      handled(dik::Right);
      handled(dik::Left);
      break;
    }
    default:
      break;
  }
}

// The row a key walk starts from: the current one, or the one a keyboard glide heads for.
int walkStart(const MenuContext* m, const PointerRecord* p) {
  if (m->currentRow >= 0) return m->currentRow;
  if (p && p->glide && m->glideRow >= 0) return m->glideRow;
  return -1;
}

// The aim has to fall strictly inside the row for hoveredRow to find it, so rowHeight must be more
// than kGlideDown. Storing the row lets a second key press during the glide carry on from the
// target instead of starting again.
void glideToRow(MenuContext* m, WorldObject* pointer, int row) {
  MOUSE_GlideTo(pointer, static_cast<int16_t>(m->centreX), static_cast<int16_t>(m->topY + row * m->rowHeight + kGlideDown));
  m->glideRow = static_cast<int8_t>(row);
  m->currentRow = -1;  // the hover sets it again when the pointer arrives
}

void keyWalk(MenuContext* m, WorldObject* pointer, const PointerRecord* p) {
  if (pressed(dik::Up)) {
    handled(dik::Up);
    // Mended: from no row (and no glide) the walk starts at row 0, so the pointer is never sent
    // above the page.
    int row = std::max(walkStart(m, p), 0);
    // Blank and title rows are passed over, so Up from row 3 with a blank row 2 goes to row 1. The
    // walk ends at row 0 whatever its type. Disabled rows are not passed over.
    while (row > 0) {
      --row;
      if (!skippedByKeys(m->page[row].type)) break;
    }
    glideToRow(m, pointer, row);
  }
  if (pressed(dik::Down)) {
    handled(dik::Down);
    // A start of -1 is kept here, unlike for Up, so that the first step down lands on row 0 and
    // tests its type.
    int row = walkStart(m, p);
    while (row < m->rowCount - 1) {
      ++row;
      if (!skippedByKeys(m->page[row].type)) break;
    }
    glideToRow(m, pointer, std::max(row, 0));
  }
}

void drawText(const char* text, float x, float y, float xScale, const uint32_t* colours, const FontGlyph* font,
              uint8_t page, bool centred) {
  if (centred)
    RSYS_DrawTextShadowed2(text, x, y, xScale, 1.0f, colours, font, page, 0, kShadow);
  else
    RSYS_DrawTextShadowed(text, x, y, xScale, 1.0f, colours, font, page, 0, kShadow);
}

// A label whose right end sits on the centre line.
void drawLabelToCentre(const MenuContext* m, const char* label, float y, const uint32_t* colours) {
  drawText(label, float(m->centreX - textWidth(label, m->font)), y, 1.0f, colours, m->font, m->texturePage, false);
}

void drawCentred(const MenuContext* m, const char* text, float y, const uint32_t* colours) {
  drawText(text, float(m->centreX), y, 1.0f, colours, m->font, m->texturePage, true);
}

void drawTitle(const MenuContext* m, const char* text, float y) {
  drawText(text, float(m->centreX), y, 1.0f, kColWhiteGreyDim, rsysFonts[FONT_SMALL], kSmallFontPage, true);
}

// Corners run clockwise from the top left. A top-to-bottom shade therefore lists its colours in
// pairs, while the slider's left-to-right shade is left, right, right, left.
void drawQuad(float x0, float y0, float x1, float y1, const uint32_t corners[4]) {
  const VisPoint2D q[4] = {{x0, y0, corners[0]}, {x1, y0, corners[1]}, {x1, y1, corners[2]}, {x0, y1, corners[3]}};
  visDrawFan2D(q, 4);
}

void drawCursor(float x, float y) {
  // Draws 0 to 6 show the cursor, 7 to 13 hide it. The count is shared by all menus and moves only
  // when a current text row is drawn.
  if ((cursorDraws++ / kCursorBlink) % 2 != 0) return;
  const uint32_t c[4] = {kCursorTop, kCursorTop, kCursorBottom, kCursorBottom};
  drawQuad(x, y, x + kCursorW, y + kCursorH, c);
}

// The label ends on the centre line and the value starts item.extra to the right of it, so the
// rows line up in two columns whatever their label lengths.
void drawOption(const MenuContext* m, const MenuItem& item, float y, const uint32_t* label, const uint32_t* value) {
  drawLabelToCentre(m, item.label, y, label);
  drawText(item.value, float(m->centreX + item.extra), y, 1.0f, value, m->font, m->texturePage, false);
}

// A row while the menu swings in (state 2) or out (state 4).
void drawSwinging(const MenuContext* m, const MenuItem& item, float y, bool swingingIn) {
  // The two directions differ: MI_TEXT2 and disabled rows are drawn only on the way in, and a
  // title changes to the menu's own font on the way out. MI_TEXT2 shows its label here but its
  // value once open. Sliders fall to the default and appear only in the open menu.
  switch (item.type) {
    case MI_ACTION: drawCentred(m, item.label, y, m->colours); break;
    case MI_TEXT2:
      if (swingingIn) drawCentred(m, item.label, y, m->colours);
      break;
    case MI_OPTION:
    case MI_TEXT: drawOption(m, item, y, m->colours, kColWhiteOrange); break;
    case MI_TITLE:
      if (swingingIn)
        drawTitle(m, item.label, y);
      else
        drawCentred(m, item.label, y, m->colours);
      break;
    case MI_DISABLED:
      if (swingingIn) drawCentred(m, item.label, y, kColWhiteGreyDim);
      break;
    default: break;
  }
}

void drawOpenRow(const MenuContext* m, const MenuItem& item, int row, float y) {
  const bool current = row == m->currentRow;
  switch (item.type) {
    case MI_ACTION: drawCentred(m, item.label, y, current ? menuPulseA : m->colours); break;
    case MI_OPTION:
      drawOption(m, item, y, current ? menuPulseA : m->colours, current ? menuPulseB : kColWhiteOrange);
      break;
    case MI_TEXT:
      drawOption(m, item, y, current ? menuPulseA : m->colours, current ? menuPulseB : kColWhiteOrange);
      if (current) drawCursor(float(m->centreX + item.extra + textWidth(item.value, m->font) + 1), y);
      break;
    case MI_TEXT2: {
      drawCentred(m, item.value, y, current ? kColWhiteYellow : kColWhiteOrange);
      if (current) drawCursor(float(m->centreX + (textWidth(item.value, m->font) + 1) / 2), y);
      break;
    }
    case MI_TITLE: drawTitle(m, item.label, y); break;
    case MI_SLIDER: {
      drawLabelToCentre(m, item.label, y, current ? menuPulseA : menuPulseB);
      const int value = item.extra & 0xFF, maximum = (item.extra >> 8) & 0xFF;
      if (maximum == 0) break;  // Mended: no bar rather than a division by zero
      // A full slider reaches the panel's half width. With centreX 320, width 200, value 5 and
      // maximum 10 the bar runs from 340 to 370; at 10 it ends at 420.
      const float right = float(m->centreX) + float(value) / float(maximum) * float(m->width) / 2.0f;
      const uint32_t c[4] = {kSliderLeftColour, kSliderRightColour, kSliderRightColour, kSliderLeftColour};
      drawQuad(float(m->centreX + kSliderLeft), y + kSliderInset, right, y + float(m->rowHeight) - kSliderInset, c);
      break;
    }
    case MI_DISABLED: drawCentred(m, item.label, y, kColWhiteGreyDim); break;
    default: break;
  }
}

}  // namespace

void MNU_UpdatePulse() {
  // The sine swings v between 129 and 255, so it fits the byte without wrapping. At 255 the lower
  // corners are 0xFFFFFF00 in set A and 0xFFFF3F00 in set B.
  const uint8_t v = static_cast<uint8_t>(std::lround(sinTable[mousePulsePhase] * 63.0f + 192.0f));
  menuPulseA[0] = menuPulseA[1] = grey(v, v, v);
  menuPulseA[2] = menuPulseA[3] = grey(v, v, 0);
  menuPulseB[0] = menuPulseB[1] = grey(v, v, v);
  menuPulseB[2] = menuPulseB[3] = grey(v, uint8_t(v / 4), 0);
}

MenuContext* MNU_Create(uint16_t centreX, uint16_t topY, uint8_t rowCount, const uint32_t* colours, MenuItem* firstPage,
                        uint8_t rowHeight, uint8_t texturePage, const FontGlyph* font, MenuHandler handler) {
  MenuContext* m = nullptr;
  for (MenuContext& c : menuContexts)
    if (!c.inUse) {
      m = &c;
      break;
    }
  // Callers must expect null when all the contexts are in use.
  if (!m) return nullptr;
  *m = MenuContext{};
  m->inUse = 1;
  m->centreX = centreX;
  m->topY = topY;
  m->rowCount = rowCount;
  m->colours = colours;
  m->rowHeight = rowHeight;
  m->texturePage = texturePage;
  m->font = font;
  m->page = m->rootPage = firstPage;
  m->handler = m->rootHandler = handler;
  m->currentRow = -1;
  m->glideRow = -1;
  // Only labels are measured, not values, and firstPage must hold at least rowCount rows. A page
  // shown later is drawn with the same rowCount and box unless its handler changes them.
  for (int row = 0; row < rowCount; ++row) m->width = std::max(m->width, textWidth(firstPage[row].label, font));
  m->height = static_cast<uint16_t>(rowCount * rowHeight);
  // With centreX 320, width 200, topY 100 and five rows of 16, the box is 205 to 435 across and 90
  // to 190 down. MNU_Draw turns these into unsigned numbers, so the menu must be placed where left
  // and top are not negative.
  const float left = float(centreX - m->width / 2 - kPanelMarginX), right = float(centreX + m->width / 2 + kPanelMarginX);
  const float top = float(topY - kPanelMarginY), bottom = float(topY + m->height + kPanelMarginY);
  m->panelBox[0] = {left, top, kPanelBoxColour};
  m->panelBox[1] = {right, top, kPanelBoxColour};
  m->panelBox[2] = {right, bottom, kPanelBoxColour};
  m->panelBox[3] = {left, bottom, kPanelBoxColour};
  return m;
}

void MNU_Free(MenuContext* context) {
  if (context) *context = MenuContext{};
}

int MNU_Update(WorldObject* owner, MenuContext* m, WorldObject* pointer) {
  MNU_UpdatePulse();
  if (!animate(owner, m)) return -1;
  const Hotspot* spot = ownerSpot(owner);
  if (!m->active || !spot || !spot->focused || m->animState != MENU_OPEN) return -1;
  const PointerRecord* p = pointer ? MOUSE_Record(pointer) : nullptr;
  const int hovered = hoveredRow(m, p);
  // Runs before the hover is applied, so keys go to the row that was current at the end of the
  // last tick.
  editCurrentRow(m);
  if (hovered >= 0) m->currentRow = static_cast<int8_t>(hovered);
  // Comes after the hover, so the walk starts from the row under the pointer and the -1 it leaves
  // in currentRow lasts out this tick; a press in the same tick then chooses nothing.
  keyWalk(m, pointer, p);
  const uint8_t buttons = p ? p->buttons : 0;
  int result = -1;
  if (buttons == 1 && hovered >= 0 && !m->pendingPage) {
    result = m->currentRow;
  } else if ((buttons == 1 && hovered < 0 && !m->pendingPage) || pressed(dik::Escape)) {
    // Mended: Escape is marked handled, so a held Escape neither reopens the exit confirmation
    // nor reaches the race's pause key under a closing menu.
    if (pressed(dik::Escape)) handled(dik::Escape);
    m->page = m->rootPage;
    m->handler = m->rootHandler;
    // The request is 1 here, as animate would have left MENU_OPEN otherwise, so this closes the
    // menu. The next tick returns before reaching this point, so a held button cannot toggle it
    // back.
    m->openRequest ^= 1;
  }
  // The swap waits until the tick's input is done, so rows are read from one page throughout. A
  // choice is refused while a swap is pending.
  if (m->pendingPage) {
    m->page = m->pendingPage;
    m->pendingPage = nullptr;
  }
  return result;
}

void MNU_RunOwner(WorldObject* owner, MenuContext* context, int16_t* selection, WorldObject* pointer) {
  const int chosen = MNU_Update(owner, context, pointer);
  // The word is rewritten each tick the button is held over a row: press on row 2, drag to row 3,
  // release, and the handler gets 3. The owner must start it at -1.
  if (chosen >= 0) *selection = static_cast<int16_t>(chosen);
  const uint8_t buttons = pointer ? MOUSE_Record(pointer)->buttons : 0;
  if (buttons != 0 || !context->handler || *selection < 0) return;
  // Copied so that the word can be cleared before the handler runs; one press then gives one call
  // at most.
  const int row = *selection;
  *selection = -1;
  // Mended: a choice is dropped when its menu began closing before the release, so a press
  // dragged off the rows never runs a row of the restored first page.
  if (context->animState == MENU_OPEN && context->openRequest == 1) context->handler(owner, context, row);
}

void MNU_TextEntry(char* text, int limit) {
  // Mended: the value field holds 34 characters, whatever the limit asks.
  limit = std::min(limit, kMenuValueMax);
  for (uint32_t k = 0; k < currentKeys.newKeyCount && k < uint32_t(kMaxNewKeys); ++k) {
    const uint8_t key = currentKeys.newKeys[k];
    // Measured again for each key, since several keys in one tick each change the length. The
    // buffer needs room for the limit plus the closing zero.
    size_t length = std::strlen(text);
    if (key == dik::Backspace) {
      if (length > 0) text[length - 1] = 0;
      keyRepeat[dik::Backspace] = kBackspaceRepeat;
      continue;
    }
    const uint8_t c = INP_KeyToAscii(key);
    if (c != 0 && int(length) < limit) {
      text[length] = static_cast<char>(std::toupper(c));
      text[length + 1] = 0;
    }
  }
}

void MNU_Draw(WorldObject*, MenuContext* m) {
  if (m->active)
    MNU_DrawPanel(uint16_t(m->panelBox[0].x), uint16_t(m->panelBox[0].y), uint16_t(m->panelBox[2].x),
                  uint16_t(m->panelBox[2].y), uint8_t(m->swingAngle >> 6), 1);
  // Set after the panel, because MNU_DrawPanel switches to alpha blending and leaves it on.
  visSetBlendMode(VIS_BLEND_ADDITIVE);
  const float middle = float(m->topY) + float(m->rowCount * m->rowHeight) / 2.0f;
  const float swing = sinTable[m->swingAngle];
  auto swungY = [&](int row) {
    // Rows spread out from the panel's middle. With topY 100 and five rows of 16 the middle is
    // 140; row 0 is drawn at 140 for a sine of 0, at 120 for 0.5 and at 100 for 1, which is its
    // place in the open menu, so nothing jumps.
    return middle + (float(row * m->rowHeight) - float(m->rowCount * m->rowHeight) / 2.0f) * swing;
  };
  switch (m->animState) {
    case MENU_CLOSED: m->active = 0; break;
    case MENU_FADE_IN:
    case MENU_FADE_OUT:
      // The swing angle is 0 in both fades, so all labels lie on the middle line, and the fade is
      // used as their horizontal scale: they widen from nothing.
      for (int row = 0; row < m->rowCount; ++row)
        drawText(m->page[row].label, float(m->centreX), swungY(row), m->fade, m->colours, m->font, m->texturePage, true);
      break;
    case MENU_SWING_IN:
    case MENU_SWING_OUT:
      for (int row = 0; row < m->rowCount; ++row)
        drawSwinging(m, m->page[row], std::round(swungY(row)), m->animState == MENU_SWING_IN);
      break;
    case MENU_OPEN:
      for (int row = 0; row < m->rowCount; ++row) drawOpenRow(m, m->page[row], row, float(m->topY + row * m->rowHeight));
      break;
    default: break;
  }
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
}

void MNU_DrawPanel(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t, uint8_t withFrame) {
  visSetBlendMode(VIS_BLEND_ALPHA);
  const uint32_t fill[4] = {kPanelFill, kPanelFill, kPanelFill, kPanelFill};
  drawQuad(float(x0), float(y0 + 1), float(x1), float(y1 + 1), fill);
  const FontGlyph* big = rsysFonts[FONT_BIG];
  // If the big font is not loaded the fill is still drawn and only the frame is left out.
  if (!withFrame || !big) return;
  constexpr uint8_t kFramePage = 6;
  const int16_t left = int16_t(x0), top = int16_t(y0), right = int16_t(x1), bottom = int16_t(y1);
  RSYS_DrawSprite(float(x0), float(y0), &big[0], kFramePage);
  RSYS_DrawSprite(float(x1), float(y0), &big[1], kFramePage);
  RSYS_DrawSprite(float(x0), float(y1), &big[2], kFramePage);
  RSYS_DrawSprite(float(x1), float(y1), &big[3], kFramePage);
  const int16_t midX = int16_t((left + right) / 2), midY = int16_t((top + bottom) / 2);
  // The edge pieces are 16 shorter than the box to leave room for the corner sprites. A box from
  // 205 to 435 gives a midpoint of 320 and a length of 214; a framed box must be larger than 16
  // each way to keep the lengths positive.
  const int16_t across = int16_t(right - left - 16), down = int16_t(bottom - top - 16);
  RSYS_DrawSpriteSized(midX, top, across, 0, &big[4], kFramePage);
  RSYS_DrawSpriteSized(midX, bottom, across, 0, &big[5], kFramePage);
  RSYS_DrawSpriteSized(left, midY, 0, down, &big[6], kFramePage);
  RSYS_DrawSpriteSized(right, midY, 0, down, &big[7], kFramePage);
}
