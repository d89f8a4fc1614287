// The upper half of the main screen: the car-class and track turntables with their arrows,
// which step raceSettings.carClass and raceSettings.track, the NOT AVAILABLE signs, and the
// main-menu object behind everything (turning backdrop, heading, build label, DEMO countdown).
// The panel table creates the selectors; FE_InitPanels creates the main-menu object.
#pragma once
#include <cstdint>

struct WorldObject;

constexpr int kClassCount = 6, kTrackCount = 4;
constexpr int kVisualsPerClass = 7;
constexpr int kTrackVisualBase = 42;
constexpr int kBackdropVisual = 46, kBackdropTurnVisual = 47;
constexpr uint16_t kTurntableStep = 0x180;
constexpr uint16_t kBackdropStep = 0x160, kMainMenuTurn = 0x80;
constexpr int kDemoSeconds = 50;
constexpr uint8_t kWipeTriggerArmed = 5, kWipeTriggerDone = 6;

extern uint8_t classShown;
extern uint8_t trackShown;
extern uint8_t wipeOutTrigger;
extern uint16_t backdropAngle;
extern WorldObject* mainMenuObject;

void FE_ClassPanelInit(WorldObject* object);
void FE_TrackPanelInit(WorldObject* object);
void FE_ClassPrevInit(WorldObject* object);
void FE_ClassNextInit(WorldObject* object);
void FE_TrackPrevInit(WorldObject* object);
void FE_TrackNextInit(WorldObject* object);
int FE_CarVisualCallback(uint16_t visual, void* userData, float offset[3], uint16_t angles[3]);
int FE_BackdropAngle(uint16_t visual, void* userData, float offset[3], uint16_t angles[3]);
void FE_ClassModelUpdate(WorldObject* object);
void FE_ClassModelDraw(WorldObject* object);
void FE_TrackModelUpdate(WorldObject* object);
void FE_TrackModelDraw(WorldObject* object);
void FE_ArrowUpdate(WorldObject* object);
void FE_ArrowDraw(WorldObject* object);
WorldObject* FE_CreateMainMenuObject();
void FE_MainMenuUpdate(WorldObject* object);
void FE_MainMenuDraw(WorldObject* object);
// Whether this edition can race the class or the track (the sign is shown otherwise), and
// whether the turntable shows the model.
bool FE_ClassAvailable(int carClass);
bool FE_ClassModelShown(int carClass);
bool FE_TrackModelShown(int track);
// The DEMO box shows once the idle countdown holds 50 whole seconds or fewer.
bool FE_DemoShown(int32_t attractTicks);
