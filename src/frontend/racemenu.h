// The two list menus of a race: the pause menu (Escape in a player race) with its CAMERA SETUP
// and VISUAL FX pages, which change the camera and effect settings of the running race at once,
// and the race-over menu (EXIT TO MENU, RACE AGAIN). Each is owned by a world object that runs
// while the game is paused, draws the menu in the main view only and works it with its own
// pointer, which is neither drawn nor clamped. In a network race the menus never pause the game
// on one machine: the race runs on in lockstep underneath, a restart is refused and leaving goes
// to every machine at once.
#pragma once
#include <cstdint>

#include "frontend/listmenu.h"

struct WorldObject;

// The menus while their owners exist, else null; the race tick opens no pause menu while either
// is set.
extern MenuContext* pauseMenu;
extern MenuContext* raceOverMenu;

constexpr int kPauseRows = 9;
constexpr int kRaceOverRows = 2;
// The pages; the handlers rewrite the value texts in place.
extern MenuItem pausePage[kPauseRows];
extern MenuItem visualFxPage[kPauseRows];
extern MenuItem cameraPage[kPauseRows];
extern MenuItem raceOverPage[kRaceOverRows];

// Nothing when no object is free (or, for the pause menu, while either menu exists).
void RaceMenu_OpenPause();
void RaceMenu_OpenRaceOver();

void RaceMenu_PauseUpdate(WorldObject* owner);
void RaceMenu_RaceOverUpdate(WorldObject* owner);
void RaceMenu_PauseRender(WorldObject* owner);
void RaceMenu_RaceOverRender(WorldObject* owner);
void RaceMenu_PauseRelease(WorldObject* owner);
void RaceMenu_RaceOverRelease(WorldObject* owner);

void RaceMenu_PauseHandler(WorldObject* owner, MenuContext* context, int row);
void RaceMenu_VisualFxHandler(WorldObject* owner, MenuContext* context, int row);
void RaceMenu_CameraHandler(WorldObject* owner, MenuContext* context, int row);
void RaceMenu_RaceOverHandler(WorldObject* owner, MenuContext* context, int row);
// RE-START RACE and RACE AGAIN: the race back on the grid, then the menu closes.
void RaceMenu_Restart(MenuContext* context);

// The value text of each option row of the VISUAL FX and CAMERA SETUP pages from the current
// settings (a field out of range is taken modulo its count).
void RaceMenu_ShowSettings();
// The pointer an owner works its menu with (null when none).
WorldObject* RaceMenu_Pointer(const MenuContext* context);
