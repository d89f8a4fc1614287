// The front-end shell: FE_Start builds the main screen out of world objects (frames, captions,
// the waving flag, the panels, the pointer, a 3D view), wipes it in and runs its own loop until
// START RACE, the attract countdown or YES on the exit confirmation ends it; FE_LoadingScreen
// shows the track's loading frame and FE_Shutdown releases it all. The game main calls them.
#pragma once
#include <cstdint>

struct Screen;
struct WorldObject;

// Idle countdown in ticks; reloaded with kAttractIdle whenever the pointer moves.
extern int32_t attractTimer;
// attractMode (race/world.h): 1 while an attract race is due or running.
// Set to kAttractCamera when attract mode starts; the race counts it down.
extern int32_t attractCameraTimer;
// The key-help picture shows before the first front end only.
extern uint8_t showKeysPicture;
extern WorldObject* flagBackdrop;
extern Screen* frontEndScreen;

constexpr int32_t kAttractIdle = 1800;
constexpr int32_t kAttractRace = 3600;
constexpr int32_t kAttractCamera = 450;
constexpr uint32_t kKeysPictureTicks = 900;

// The race facts of a track: text 0 its name, text 2 its length, the others empty.
constexpr int kTrackInfoLen = 40;
struct TrackInfoRecord {
  char text[5][kTrackInfoLen];
};
extern const TrackInfoRecord TrackInfo[4];
extern const char* const kConditionNames[4];

// Wipe states as the wipe objects keep them.
struct WipeRecord {
  uint8_t state;
  uint8_t alpha;
};
constexpr int kWipeStrips = 16;
constexpr int kWipeColumns = 8, kWipeRows = 6;
extern uint8_t wipeStripDelay[kWipeStrips];
extern uint8_t wipeStripWidth[kWipeStrips];
extern uint16_t wipeHold;
extern int16_t wipeCellDelay[kWipeColumns * kWipeRows];
extern uint8_t wipeCellSize[kWipeColumns * kWipeRows];
// The wipe-out of the current front end, null before one starts.
extern WorldObject* wipeOutObject;

void FE_Start();
// FE_Start's steps before its loop: the main screen built and wiping in, the front end's tick
// hook and frame function set. FE_Start then runs the loop until the screen is left.
void FE_BuildMainScreen();
void FE_Shutdown();
void FE_LoadingScreen();
void FE_TickHook();
// Each returns its object, or null when no object is free.
WorldObject* FE_StartWipeIn();
WorldObject* FE_StartWipeOut();
void FE_WipeInDraw(WorldObject* object);
void FE_WipeOutDraw(WorldObject* object);
void FE_CreateViewport();
void FE_ViewportDraw(Screen* screen);
WorldObject* FE_CreateFrameObject();
WorldObject* FE_CreateCaptionObject();
void FE_RequestExit();
// Developer edit mode: draws a rectangle with the pointer and makes it a hot-spot.
WorldObject* FE_StartEditMode();
// The 1-pixel outline of a rectangle.
void FE_DrawOutline(float x0, float y0, float x1, float y1, uint32_t colour);
