// The list-menu engine: one page of rows in a framed translucent panel that fades and swings
// open and shut and is worked with the arrow keys, Enter, Escape and the pointer. An owner
// object calls MNU_Update in its update and MNU_Draw in its draw, and hands the row chosen to
// the menu's page handler when the button is released (MNU_RunOwner). MNU_DrawPanel also
// frames the main screen, the loading screen and the race displays.
#pragma once
#include <cstdint>

#include "visual/visdraw.h"

struct WorldObject;
struct FontGlyph;
struct MenuContext;

enum MenuItemType : uint8_t {
  MI_ACTION = 0,
  MI_OPTION = 1,
  MI_BLANK = 2,
  MI_TEXT = 3,
  MI_TITLE = 4,
  MI_TEXT2 = 5,
  MI_SLIDER = 6,
  MI_DISABLED = 7,
};

constexpr int kMenuLabelLen = 40;
constexpr int kMenuValueLen = 35;
constexpr int kMenuValueMax = kMenuValueLen - 1;  // characters a value can hold

// One row of a page; the handlers rewrite the value texts in place.
struct MenuItem {
  uint8_t type;  // MenuItemType
  char label[kMenuLabelLen];
  char value[kMenuValueLen];
  // Option and text rows: x offset of the value from the centre. Sliders: byte 0 the value,
  // byte 1 the maximum, byte 2 the step.
  int32_t extra;
};

using MenuHandler = void (*)(WorldObject* owner, MenuContext* context, int row);

enum MenuAnimState : uint8_t {
  MENU_CLOSED = 0,
  MENU_FADE_IN = 1,
  MENU_SWING_IN = 2,
  MENU_OPEN = 3,
  MENU_SWING_OUT = 4,
  MENU_FADE_OUT = 5,
};

struct MenuContext {
  uint8_t openRequest;  // 1 asks the menu to open or stay open, 0 to close
  uint16_t centreX;
  uint16_t topY;
  uint16_t width;  // widest label of the first page
  uint16_t height;
  uint8_t rowHeight;
  uint8_t active;     // 1 from the start of opening to the end of closing
  uint8_t animState;  // MenuAnimState
  uint8_t rowCount;
  int8_t currentRow;  // -1 none
  const uint32_t* colours;
  uint8_t inUse;
  uint8_t texturePage;
  const FontGlyph* font;
  MenuItem* page;
  MenuItem* pendingPage;
  MenuItem* rootPage;
  MenuHandler handler;
  MenuHandler rootHandler;
  uint16_t swingAngle;  // 0..0x4000
  float fade;           // 0..1
  VisPoint2D panelBox[4];
  int8_t glideRow;  // the row a keyboard glide heads for; -1 none
};

constexpr int kMenuContexts = 10;
extern MenuContext menuContexts[kMenuContexts];

// Colour sets: four corners, the top two first.
extern const uint32_t kColWhiteGrey[4];
extern const uint32_t kColWhiteGreyDim[4];
extern const uint32_t kColWhiteOrange[4];
extern const uint32_t kColWhiteYellow[4];
// The pulsing highlight sets, recomputed by every MNU_Update.
extern uint32_t menuPulseA[4];
extern uint32_t menuPulseB[4];

constexpr uint16_t kMenuSwingStep = 0x578;
constexpr uint16_t kMenuSwingOpen = 0x4000;
constexpr float kMenuFadeStep = 0.2f;

MenuContext* MNU_Create(uint16_t centreX, uint16_t topY, uint8_t rowCount, const uint32_t* colours, MenuItem* firstPage,
                        uint8_t rowHeight, uint8_t texturePage, const FontGlyph* font, MenuHandler handler);
void MNU_Free(MenuContext* context);
// One tick of animation and input; the row chosen, or -1.
int MNU_Update(WorldObject* owner, MenuContext* context, WorldObject* pointer);
void MNU_Draw(WorldObject* owner, MenuContext* context);
void MNU_DrawPanel(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t unused, uint8_t withFrame);
// Applies the tick's typed keys to a value text of at most `limit` characters.
void MNU_TextEntry(char* text, int limit);
// The owner pattern: MNU_Update, the choice kept in the selection word, the handler called with
// it once the button byte is 0.
void MNU_RunOwner(WorldObject* owner, MenuContext* context, int16_t* selection, WorldObject* pointer);
// Recomputes the two pulsing sets from the pointer's pulse phase.
void MNU_UpdatePulse();
