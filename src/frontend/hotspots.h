// Hot-spots and the main-screen panels: clickable rectangles, each a world object, in a ring
// kept by the HotspotManager object. Tab and the arrow keys move the keyboard focus round the
// ring and glide the pointer to it. The panels of the lower half of the main screen (START
// RACE, VEHICLE SETUP, GAME OPTIONS, the exit confirmation) and the frames and captions drawn
// behind them live here too.
#pragma once
#include <cstdint>

struct WorldObject;
struct MenuContext;

// The private record of a hot-spot object (type OT_HOTSPOT); zeroed at creation. The manager
// keeps its own state in `state`.
struct Hotspot {
  uint16_t x0, y0, x1, y1;  // the pointer is inside when x0 < x < x1 and y0 < y < y1
  uint8_t enabled;          // 0: ignores the pointer and is skipped by the focus
  uint8_t state;            // HotspotState
  uint8_t focused;          // 1 on the one hot-spot with the keyboard focus
  WorldObject* manager;
  WorldObject* next;
  WorldObject* prev;
};

enum HotspotState : uint8_t { HS_IDLE = 0, HS_HOVER = 1, HS_ARMED = 2, HS_PRESSED = 3, HS_NONE = 4, HS_LEAVING = 5 };
// Manager states.
constexpr uint8_t kManagerNormal = 0, kManagerStartPressed = 99, kManagerLeave = 100;

struct HotspotRing {
  WorldObject* first;
  WorldObject* current;
  WorldObject* last;
};
extern HotspotRing hotspotRing;
extern uint8_t hotspotCount;
extern Hotspot* hotspotFocus;  // the record that carries focused = 1, or null
// 1 while no list menu is open: the lower panels, the bottom frame and the captions show.
extern uint8_t mainScreenLive;

// Front-end globals the shell shares (its loop reads them).
extern WorldObject* hotspotManager;
// The exit confirmation, the vehicle set-up and the game options.
constexpr int kExitMenu = 0, kVehicleMenu = 1, kOptionsMenu = 2;
extern MenuContext* frontEndMenus[3];
extern uint8_t quitGame;

Hotspot* FE_Hotspot(WorldObject* object);
// Sets a hot-spot's rectangle and enabled flag.
Hotspot* FE_SetUpHotspot(WorldObject* object, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint8_t enabled);
// The states every clickable panel shares: idle to hover inside, armed to leaving outside or to
// pressed on a left press inside, leaving back to idle; hover and pressed are the panel's own.
void FE_CommonStates(WorldObject* object, Hotspot* record);
// The pointer's button byte, 0 without a pointer.
uint8_t FE_PointerButtons();

WorldObject* FE_CreateHotspotRing();
// Empties the ring and drops the focus.
void FE_ClearHotspotRing();
WorldObject* FE_CreateHotspot(WorldObject* parent);
// Moves the focus to an enabled record; nothing on an empty ring or for a disabled record.
void FE_SetFocus(Hotspot* record);
WorldObject* FE_FocusNext();
void FE_EnableAllHotspots(uint8_t value);
void FE_SaveRestoreHotspots(uint8_t save);
// Sets a hot-spot's enabled flag; a hot-spot disabled while it has the focus loses it.
void FE_SetEnabled(Hotspot* record, uint8_t value);
int FE_MouseInHotspot(WorldObject* object);
void FE_InitPanels();
void FE_HotspotDebugRender(WorldObject* object);
void FE_HotspotRingUpdate(WorldObject* manager);
// 1 when one of the front-end list menus is active or asked to open; nothing may open another
// menu then (the Escape of the front-end tick hook included).
int FE_AnyMenuActive();

// Panel initialisation: each takes a freshly created hot-spot.
using PanelInit = void (*)(WorldObject* object);
extern const PanelInit PanelInitTable[];
void FE_ExitPanelInit(WorldObject* object);
void FE_StartLightsInit(WorldObject* object);
void FE_OptionsPanelInit(WorldObject* object);
void FE_VehiclePanelInit(WorldObject* object);
WorldObject* FE_CreateVehicleMenu(WorldObject* panel);
WorldObject* FE_CreateOptionsMenu(WorldObject* panel);

void FE_ExitMenuUpdate(WorldObject* object);
void FE_VehicleMenuUpdate(WorldObject* object);
void FE_OptionsMenuUpdate(WorldObject* object);
void FE_ExitHandler(WorldObject* owner, MenuContext* context, int row);

// Draw callbacks of the frame and caption objects.
void FE_DrawFrames(WorldObject* object);
void FE_DrawCaptions(WorldObject* object);
