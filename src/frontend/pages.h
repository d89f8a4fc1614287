// The pages of the VEHICLE SETUP and GAME OPTIONS list menus, as data: eight rows each and a
// table of what each row does (cycle a RaceSettings field and rewrite its value text, restore a
// page's defaults, go to another page, close the menu). The named page handlers each run their
// page's table. The page texts are static and always show the current settings.
#pragma once
#include <cstdint>

#include "frontend/listmenu.h"

struct WorldObject;
struct MenuContext;

constexpr int kPageRows = 8;

enum PageId : uint8_t {
  PG_VEHICLE_ROOT,
  PG_CHASSIS,
  PG_ENGINE,
  PG_ENGINE_POWER,
  PG_ENGINE_TORQUE,
  PG_TRANSMISSION,
  PG_GEARBOX,
  PG_TYRE,
  PG_SUSPENSION,
  PG_TRACK_WIDTH,
  PG_SPRING,
  PG_DAMPING,
  PG_TRAVEL,
  PG_STEERING,
  PG_STEERING_ANGLE,
  PG_STEERING_RESPONSE,
  PG_OPTIONS_ROOT,
  PG_RACE_SETUP,
  PG_SINGLE_RACE,
  PG_ENVIRONMENT,
  PG_SURFACE,
  PG_COUNT,
};

// The rows of a page; the handlers rewrite the value texts in place.
extern MenuItem frontEndPages[PG_COUNT][kPageRows];
extern MenuItem* const vehicleRootPage;
extern MenuItem* const optionsRootPage;
extern const MenuHandler kPageHandlers[PG_COUNT];

// What the handler of a page does with a row.
enum RowActionKind : uint8_t { RA_NONE, RA_GOTO, RA_CYCLE, RA_COUNT_UP, RA_RESTORE, RA_CLOSE, RA_CONDITIONS };
struct RowAction {
  uint8_t kind;
  uint8_t target;            // RA_GOTO: the page
  uint16_t field;            // RA_CYCLE, RA_COUNT_UP, RA_CONDITIONS: byte offset in RaceSettings
  uint8_t count;             // values of a cycle; the highest value of a count-up
  const char* const* texts;  // value texts of a cycle (null: "%d")
};
extern const RowAction kPageActions[PG_COUNT][kPageRows];
// RESTORE DEFAULTS of a page: each field, its value and the row and text that show it.
struct RestoreEntry {
  uint16_t field;
  uint8_t value;
  uint8_t row;
  const char* text;
};
// The entries of a page's RESTORE DEFAULTS; count set to their number.
const RestoreEntry* FE_PageRestore(int page, int* count);

// The page a handler belongs to, or -1.
int FE_PageOfHandler(MenuHandler handler);
// Runs a page's row action on the menu.
void FE_RunPage(int page, WorldObject* owner, MenuContext* context, int row);
// In the second configuration RACING CONDITIONS starts at the build's default; once per run.
void FE_PrepareOptionPages();

void FE_VehicleSetupHandler(WorldObject* owner, MenuContext* context, int row);
void FE_ChassisHandler(WorldObject* owner, MenuContext* context, int row);
void FE_EngineHandler(WorldObject* owner, MenuContext* context, int row);
void FE_EnginePowerHandler(WorldObject* owner, MenuContext* context, int row);
void FE_EngineTorqueHandler(WorldObject* owner, MenuContext* context, int row);
void FE_TransmissionHandler(WorldObject* owner, MenuContext* context, int row);
void FE_GearboxHandler(WorldObject* owner, MenuContext* context, int row);
void FE_TyreHandler(WorldObject* owner, MenuContext* context, int row);
void FE_SuspensionHandler(WorldObject* owner, MenuContext* context, int row);
void FE_TrackWidthHandler(WorldObject* owner, MenuContext* context, int row);
void FE_SpringHandler(WorldObject* owner, MenuContext* context, int row);
void FE_DampingHandler(WorldObject* owner, MenuContext* context, int row);
void FE_TravelHandler(WorldObject* owner, MenuContext* context, int row);
void FE_SteeringHandler(WorldObject* owner, MenuContext* context, int row);
void FE_SteeringAngleHandler(WorldObject* owner, MenuContext* context, int row);
void FE_SteeringResponseHandler(WorldObject* owner, MenuContext* context, int row);
void FE_GameOptionsHandler(WorldObject* owner, MenuContext* context, int row);
void FE_RaceSetupHandler(WorldObject* owner, MenuContext* context, int row);
void FE_SingleRaceHandler(WorldObject* owner, MenuContext* context, int row);
void FE_EnvironmentHandler(WorldObject* owner, MenuContext* context, int row);
void FE_SurfaceHandler(WorldObject* owner, MenuContext* context, int row);
