/*
 * Holds the set-up and option menus as parallel tables indexed by PageId and then by row: what a
 * row shows, what it does, which defaults a page restores and which handler serves it. A page's
 * handler passes its own page number to FE_RunPage, which looks up the row's action and changes
 * raceSettings, the row's text or the menu context. Settings are reached by byte offset, so one
 * routine serves all the pages. The tables are matched by position alone, so a page or row added,
 * moved or removed in one must change in the others too.
 */
#include "frontend/pages.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/buildcfg.h"
#include "data/objrecord.h"
#include "frontend/hotspots.h"
#include "frontend/settings.h"

namespace {

constexpr int32_t kValueOffset = 20;  // option values sit 20 pixels right of the centre

// Base builder for the labelled rows: A, D and O call it and then change the type. The copy stops
// one short of kMenuLabelLen, so the last byte keeps its initial zero and a long label is cut but
// still terminated.
constexpr MenuItem T(const char* label) {
  MenuItem m{MI_TITLE, {}, {}, 0};
  for (int i = 0; label[i] && i < kMenuLabelLen - 1; ++i) m.label[i] = label[i];
  return m;
}
constexpr MenuItem B() { return MenuItem{MI_BLANK, {}, {}, 0}; }
constexpr MenuItem A(const char* label) {
  MenuItem m = T(label);
  m.type = MI_ACTION;
  return m;
}
constexpr MenuItem D(const char* label) {
  MenuItem m = T(label);
  m.type = MI_DISABLED;
  return m;
}
// An option row carries a starting value text as well as a label. The text is a literal and is not
// looked up from the setting, so it has to agree with the value that setting starts with.
constexpr MenuItem O(const char* label, const char* value) {
  MenuItem m = T(label);
  m.type = MI_OPTION;
  for (int i = 0; value[i] && i < kMenuValueMax; ++i) m.value[i] = value[i];
  m.extra = kValueOffset;
  return m;
}

// A setting stores an index into its text array, so the order of the texts is the meaning of the
// stored number. For the percentages 0 is 90%, 1 is 100% and 2 is 110%, which is why the restore
// tables write 1 to get 100%.
const char* const kPercent[3] = {"90%", "100%", "110%"};
const char* const kDurability[3] = {"INDESTRUCTABLE", "RESILIENT", "FRAIL"};
const char* const kDrive[3] = {"REAR WHEEL", "FOUR WHEEL", "FRONT WHEEL"};
const char* const kTyreType[3] = {"SLIKS", "WETS", "MONSOON"};
const char* const kCompound[4] = {"(A) COMPOUND", "(B) COMPOUND", "(C) COMPOUND", "(D) COMPOUND"};
const char* const kCompetition[2] = {"CLASS", "OPEN"};
const char* const kSkill[3] = {"NOVICE", "INTERMEDIATE", "EXPERT"};
const char* const kConditions[4] = {"DRY", "WET", "SNOW", "NIGHT"};
const char* const kOffOn[2] = {"OFF", "ON"};

// Turns a RaceSettings member into its byte offset, so the tables can name a setting as a plain
// number. Array elements work too, as in F(enginePower[1]).
#define F(name) static_cast<uint16_t>(offsetof(RaceSettings, name))
constexpr RowAction N{RA_NONE, 0, 0, 0, nullptr};
constexpr RowAction Go(uint8_t page) { return RowAction{RA_GOTO, page, 0, 0, nullptr}; }
// The count must not exceed the number of texts, since FE_RunPage indexes the texts with any value
// below it.
constexpr RowAction Cyc(uint16_t field, uint8_t count, const char* const* texts) {
  return RowAction{RA_CYCLE, 0, field, count, texts};
}
constexpr RowAction Pct(uint16_t field) { return Cyc(field, 3, kPercent); }
// Here the count is the highest value itself, not the number of values: Up(F(laps), 5) runs from 1
// to 5. There are no texts, because the number is printed directly.
constexpr RowAction Up(uint16_t field, uint8_t highest) { return RowAction{RA_COUNT_UP, 0, field, highest, nullptr}; }
// Carries no data of its own: FE_RunPage finds the entries in kRestores by the page number.
constexpr RowAction R{RA_RESTORE, 0, 0, 0, nullptr};
constexpr RowAction X{RA_CLOSE, 0, 0, 0, nullptr};

// Restore tables: fields, their defaults and the rows that show them.
// Kept: the first durability text and the restored compound texts differ from the cycled ones.
const RestoreEntry kChassisRestore[] = {
    {F(durability), 0, 1, "INDESTUCTABLE"}, {F(drag), 1, 3, "100%"}, {F(downforce), 1, 4, "100%"}};
// Each entry gives the field, the value to store, the row on the same page and the text for that
// row. The first one stores 1 in enginePower[0] and writes "100%" on row 2, the 0-3K RPM row.
const RestoreEntry kPowerRestore[] = {
    {F(enginePower[0]), 1, 2, "100%"}, {F(enginePower[1]), 1, 3, "100%"}, {F(enginePower[2]), 1, 4, "100%"}};
const RestoreEntry kTorqueRestore[] = {
    {F(engineTorque[0]), 1, 2, "100%"}, {F(engineTorque[1]), 1, 3, "100%"}, {F(engineTorque[2]), 1, 4, "100%"}};
const RestoreEntry kGearRestore[] = {
    {F(gearRatios[0]), 1, 2, "100%"}, {F(gearRatios[1]), 1, 3, "100%"}, {F(gearRatios[2]), 1, 4, "100%"}};
// The compound default 2 is the third entry of kCompound, so the next press on that row moves on
// to index 3, the (D) compound.
const RestoreEntry kTyreRestore[] = {
    {F(tyreType), 0, 2, "SLIKS"}, {F(frontCompound), 2, 3, "C COMPOUND"}, {F(rearCompound), 2, 4, "C COMPOUND"}};
const RestoreEntry kWidthRestore[] = {{F(trackWidth[0]), 1, 2, "100%"}, {F(trackWidth[1]), 1, 3, "100%"}};
const RestoreEntry kSpringRestore[] = {{F(springForce[0]), 1, 2, "100%"}, {F(springForce[1]), 1, 3, "100%"}};
const RestoreEntry kDampingRestore[] = {{F(damping[0]), 1, 2, "100%"}, {F(damping[1]), 1, 3, "100%"}};
const RestoreEntry kTravelRestore[] = {{F(travel[0]), 1, 2, "100%"}, {F(travel[1]), 1, 3, "100%"}};
const RestoreEntry kAngleRestore[] = {
    {F(steerAngle[0]), 1, 2, "100%"}, {F(steerAngle[1]), 1, 3, "100%"}, {F(steerAngle[2]), 1, 4, "100%"}};
const RestoreEntry kResponseRestore[] = {{F(steerResponse[0]), 1, 2, "100%"}, {F(steerResponse[1]), 1, 3, "100%"}};
// The rows start at 1 here, because this page has no blank row under its title.
const RestoreEntry kSurfaceRestore[] = {{F(roadGrip), 1, 1, "100%"},
                                        {F(offRoadGrip), 1, 2, "100%"},
                                        {F(roadBraking), 1, 3, "100%"},
                                        {F(offRoadBraking), 1, 4, "100%"}};

// A restore table with its length, so tables of different sizes can sit in one array. An empty one
// has a null pointer and a count of 0, and a loop over it does nothing.
struct RestoreList {
  const RestoreEntry* entries;
  int count;
};
// The length is deduced from the array, so adding an entry to a restore table needs no count
// changed by hand.
template <size_t N>
constexpr RestoreList list(const RestoreEntry (&e)[N]) {
  return RestoreList{e, static_cast<int>(N)};
}
// In PageId order, with {} holding the place of each page that has no defaults. Dropping one of
// those would shift every later page onto another page's table.
const RestoreList kRestores[PG_COUNT] = {
    {}, list(kChassisRestore), {}, list(kPowerRestore), list(kTorqueRestore), {}, list(kGearRestore),
    list(kTyreRestore), {}, list(kWidthRestore), list(kSpringRestore), list(kDampingRestore), list(kTravelRestore),
    {}, list(kAngleRestore), list(kResponseRestore), {}, {}, {}, {}, list(kSurfaceRestore),
};

// Returns a reference into raceSettings, so assigning to it changes the setting at once. It
// handles one byte and checks no bounds: the offset must come from F on a single-byte member.
uint8_t& field(uint16_t offset) { return reinterpret_cast<uint8_t*>(&raceSettings)[offset]; }

// Cuts a text that is too long for the row and always terminates it.
void setText(MenuItem& item, const char* text) { std::snprintf(item.value, sizeof item.value, "%s", text); }

}  // namespace

// The row positions are shared with kPageActions and with the row numbers in the restore tables.
// Moving DRAG from row 3 of the chassis page, for instance, means moving its action and changing
// the 3 in kChassisRestore.
MenuItem frontEndPages[PG_COUNT][kPageRows] = {
    // vehicle set-up
    {A("            CHASSIS SETUP            "), A("ENGINE SETUP"), A("TRANSMISSION SETUP"), A("TYRE SETUP"),
     A("SUSPENSION SETUP"), A("STEERING SETUP"), D("LOAD/SAVE SETUP"), A("EXIT")},
    {T("* CHASSIS SETUP *"), O("DURABILITY:", "INDESTUCTABLE"), B(), O("DRAG:", "100%"), O("DOWNFORCE:", "100%"), B(),
     A("RESTORE DEFAULTS"), A("BACK")},
    {T("* ENGINE SETUP *"), B(), A("ENGINE POWER"), A("ENGINE TORQUE"), B(), B(), B(), A("BACK")},
    {T("* ENGINE POWER SETUP *"), B(), O("0-3K RPM:", "100%"), O("3-6K RPM:", "100%"), O("6K+ RPM:", "100%"), B(),
     A("RESTORE DEFAULTS"), A("BACK")},
    {T("* ENGINE TORQUE SETUP *"), B(), O("0-3K RPM:", "100%"), O("3-6K RPM:", "100%"), O("6K+ RPM:", "100%"), B(),
     A("RESTORE DEFAULTS"), A("BACK")},
    {T("* TRANSMISSION SETUP *"), B(), O("DRIVE:", "FOUR WHEEL"), B(), A("GEAR BOX"), B(), B(), A("BACK")},
    {T("* GEARBOX SETUP *"), B(), O("RATIOS 1-2:", "100%"), O("RATIOS 3-4:", "100%"), O("RATIOS 5-6:", "100%"), B(),
     A("RESTORE DEFAULTS"), A("BACK")},
    {T("* TYRE SETUP *"), B(), O("TYPE:", "SLIKS"), O("FRONT:", "(C) COMPOUND"), O("REAR:", "(C) COMPOUND"), B(),
     A("RESTORE DEFAULTS"), A("BACK")},
    {T("* SUSPENSION SETUP *"), B(), A("TRACK WIDTH"), A("SPRING FORCE"), A("DAMPING FORCE"), A("SUSPENSION TRAVEL"),
     B(), A("BACK")},
    {T("* TRACK WIDTH SETUP *"), B(), O("FRONT:", "100%"), O("REAR:", "100%"), B(), A("RESTORE DEFAULTS"), B(),
     A("BACK")},
    {T("* SPRING FORCE SETUP *"), B(), O("FRONT:", "100%"), O("REAR:", "100%"), B(), A("RESTORE DEFAULTS"), B(),
     A("BACK")},
    {T("* DAMPING FORCE SETUP *"), B(), O("FRONT:", "100%"), O("REAR:", "100%"), B(), A("RESTORE DEFAULTS"), B(),
     A("BACK")},
    {T("* SUSPENSION TRAVEL SETUP *"), B(), O("FRONT:", "100%"), O("REAR:", "100%"), B(), A("RESTORE DEFAULTS"), B(),
     A("BACK")},
    {T("* STEERING SETUP *"), B(), A("STEERING ANGLE"), A("STEERING RESPONSE"), B(), B(), B(), A("BACK")},
    {T("* STEERING ANGLE SETUP *"), B(), O("LOW SPEED:", "100%"), O("HIGH SPEED:", "100%"), O("DURING SKID:", "100%"),
     B(), A("RESTORE DEFAULTS"), A("BACK")},
    {T("* STEERING RESPONSE SETUP *"), B(), O("NORMAL:", "100%"), O("DURING SKID:", "100%"), B(),
     A("RESTORE DEFAULTS"), B(), A("BACK")},
    // game options
    {A("RACE SETUP"), D("CONTROL SETUP"), D("VIDEO DISPLAY SETUP"), D("AUDIO SETUP"), D("REPLAY THEATRE"),
     D("           LOAD/SAVE SETUP           "), B(), A("EXIT")},
    {T("* RACE SETUP *"), B(), A("SINGLE RACE"), D("CHAMPIONSHIP COMPETITION"), D("STUNT COMPETITION"), B(), B(),
     A("BACK")},
    {T("* SINGLE RACE SETUP *"), O("COMPETITION TYPE:", "CLASS"), O("OPPONENT DRIVER:", "EXPERT"),
     O("NUMBER OF VEHICLES:", "2"), O("LAPS TO RACE:", "5"), B(), A("ENVIRONMENT"), A("BACK")},
    {T("* ENVIRONMENT SETUP *"), B(), O("RACING CONDITIONS:", "DRY"), O("SLIPSTREAM:", "ON"), B(),
     A("SURFACE PROPERTIES"), B(), A("BACK")},
    {T("* SURFACE PROPERTIES *"), O("ROAD GRIP:", "100%"), O("OFF-ROAD GRIP:", "100%"), O("ROAD BRAKING:", "100%"),
     O("OFF-ROAD BRAKING:", "100%"), B(), A("RESTORE DEFAULTS"), A("BACK")},
};

// Points at the page's first row in frontEndPages, not at a copy, so rewritten value texts show
// through it.
MenuItem* const vehicleRootPage = frontEndPages[PG_VEHICLE_ROOT];
MenuItem* const optionsRootPage = frontEndPages[PG_OPTIONS_ROOT];

// Mirrors frontEndPages row by row. Titles, blanks and disabled rows hold N, so choosing one does
// nothing. On the chassis page row 3 reads DRAG and cycles the drag field, and row 6 restores the
// defaults.
const RowAction kPageActions[PG_COUNT][kPageRows] = {
    {Go(PG_CHASSIS), Go(PG_ENGINE), Go(PG_TRANSMISSION), Go(PG_TYRE), Go(PG_SUSPENSION), Go(PG_STEERING), N, X},
    {N, Cyc(F(durability), 3, kDurability), N, Pct(F(drag)), Pct(F(downforce)), N, R, Go(PG_VEHICLE_ROOT)},
    {N, N, Go(PG_ENGINE_POWER), Go(PG_ENGINE_TORQUE), N, N, N, Go(PG_VEHICLE_ROOT)},
    {N, N, Pct(F(enginePower[0])), Pct(F(enginePower[1])), Pct(F(enginePower[2])), N, R, Go(PG_ENGINE)},
    {N, N, Pct(F(engineTorque[0])), Pct(F(engineTorque[1])), Pct(F(engineTorque[2])), N, R, Go(PG_ENGINE)},
    {N, N, Cyc(F(driveLayout), 3, kDrive), N, Go(PG_GEARBOX), N, N, Go(PG_VEHICLE_ROOT)},
    {N, N, Pct(F(gearRatios[0])), Pct(F(gearRatios[1])), Pct(F(gearRatios[2])), N, R, Go(PG_TRANSMISSION)},
    {N, N, Cyc(F(tyreType), 3, kTyreType), Cyc(F(frontCompound), 4, kCompound), Cyc(F(rearCompound), 4, kCompound), N,
     R, Go(PG_VEHICLE_ROOT)},
    {N, N, Go(PG_TRACK_WIDTH), Go(PG_SPRING), Go(PG_DAMPING), Go(PG_TRAVEL), N, Go(PG_VEHICLE_ROOT)},
    {N, N, Pct(F(trackWidth[0])), Pct(F(trackWidth[1])), N, R, N, Go(PG_SUSPENSION)},
    {N, N, Pct(F(springForce[0])), Pct(F(springForce[1])), N, R, N, Go(PG_SUSPENSION)},
    {N, N, Pct(F(damping[0])), Pct(F(damping[1])), N, R, N, Go(PG_SUSPENSION)},
    {N, N, Pct(F(travel[0])), Pct(F(travel[1])), N, R, N, Go(PG_SUSPENSION)},
    {N, N, Go(PG_STEERING_ANGLE), Go(PG_STEERING_RESPONSE), N, N, N, Go(PG_VEHICLE_ROOT)},
    {N, N, Pct(F(steerAngle[0])), Pct(F(steerAngle[1])), Pct(F(steerAngle[2])), N, R, Go(PG_STEERING)},
    {N, N, Pct(F(steerResponse[0])), Pct(F(steerResponse[1])), N, R, N, Go(PG_STEERING)},
    {Go(PG_RACE_SETUP), N, N, N, N, N, N, X},
    {N, N, Go(PG_SINGLE_RACE), N, N, N, N, Go(PG_OPTIONS_ROOT)},
    // Kept: BACK on SINGLE RACE SETUP leaves two levels at once, to the options root.
    {N, Cyc(F(competition), 2, kCompetition), Cyc(F(opponentSkill), 3, kSkill), Up(F(vehicleCount), 2),
     Up(F(laps), 5), N, Go(PG_ENVIRONMENT), Go(PG_OPTIONS_ROOT)},
    {N, N, RowAction{RA_CONDITIONS, 0, F(conditions), 4, kConditions}, Cyc(F(slipstream), 2, kOffOn), N,
     Go(PG_SURFACE), N, Go(PG_SINGLE_RACE)},
    {N, Pct(F(roadGrip)), Pct(F(offRoadGrip)), Pct(F(roadBraking)), Pct(F(offRoadBraking)), N, R, Go(PG_ENVIRONMENT)},
};
#undef F

// Must follow the PageId order: FE_RunPage takes a target page's rows and its handler by the same
// index, and FE_PageOfHandler returns the index as the page.
const MenuHandler kPageHandlers[PG_COUNT] = {
    FE_VehicleSetupHandler, FE_ChassisHandler,     FE_EngineHandler,       FE_EnginePowerHandler,
    FE_EngineTorqueHandler, FE_TransmissionHandler, FE_GearboxHandler,     FE_TyreHandler,
    FE_SuspensionHandler,   FE_TrackWidthHandler,  FE_SpringHandler,       FE_DampingHandler,
    FE_TravelHandler,       FE_SteeringHandler,    FE_SteeringAngleHandler, FE_SteeringResponseHandler,
    FE_GameOptionsHandler,  FE_RaceSetupHandler,   FE_SingleRaceHandler,   FE_EnvironmentHandler,
    FE_SurfaceHandler,
};

// The count is written on every path, so a caller can loop on it without testing the pointer
// first; the count argument itself must not be null. A page without defaults gives null and 0. The
// entries are static and stay owned by this table.
const RestoreEntry* FE_PageRestore(int page, int* count) {
  if (page < 0 || page >= PG_COUNT) {
    *count = 0;
    return nullptr;
  }
  *count = kRestores[page].count;
  return kRestores[page].entries;
}

// Compares function addresses, which works because each page has its own handler function. The -1
// for a handler of some other menu is a page number that FE_RunPage ignores.
int FE_PageOfHandler(MenuHandler handler) {
  for (int i = 0; i < PG_COUNT; ++i)
    if (kPageHandlers[i] == handler) return i;
  return -1;
}

// The owner may be null, as only the closing action uses it. A null context or a page or row out
// of range is ignored before any table is read.
void FE_RunPage(int page, WorldObject* owner, MenuContext* context, int row) {
  if (page < 0 || page >= PG_COUNT || row < 0 || row >= kPageRows || !context) return;
  const RowAction& a = kPageActions[page][row];
  MenuItem& item = frontEndPages[page][row];
  switch (a.kind) {
    case RA_GOTO:
      // Handler and page change together, since the handler decides which page's actions a row
      // number runs. With the old handler left in place, rows of the new page would run the old
      // page's actions.
      context->handler = kPageHandlers[a.target];
      context->pendingPage = frontEndPages[a.target];
      break;
    case RA_CYCLE: {
      // An out-of-range value is taken modulo the count, so its text always exists.
      uint8_t& f = field(a.field);
      // With a count of 3, a stored 0 becomes 1 and 2 wraps to 0. A stray 7 is first reduced to 1
      // and then becomes 2.
      f = static_cast<uint8_t>((f % a.count + 1) % a.count);
      setText(item, a.texts[f]);
      break;
    }
    case RA_COUNT_UP: {
      uint8_t& f = field(a.field);
      // The whole test before the question mark picks between 1 and the next number. With a
      // highest value of 5, 4 becomes 5 and 5 goes back to 1; a stored 0 becomes 1, so this never
      // writes 0.
      f = static_cast<uint8_t>(f + 1 > a.count || f == 0xFF ? 1 : f + 1);
      std::snprintf(item.value, sizeof item.value, "%d", f);
      break;
    }
    case RA_CONDITIONS: {
      uint8_t& f = field(a.field);
      // The second configuration never offers DRY: it cycles up from its first wet condition.
      const uint8_t first = buildConfig ? buildConfig->firstCycledCondition : 0;
      // Like the plain cycle, but the wrap goes to first instead of 0. With first at 1 the order
      // is 1, 2, 3, 1; with first at 0, or no build configuration, 3 goes back to 0 (DRY). The
      // value of first is not reduced by the count, so it has to be a valid index into the texts.
      f = static_cast<uint8_t>(f % a.count + 1 >= a.count ? first : f % a.count + 1);
      setText(item, a.texts[f]);
      break;
    }
    case RA_RESTORE: {
      const RestoreList& r = kRestores[page];
      for (int i = 0; i < r.count; ++i) {
        // Setting and text are written as a pair, because the row is not redrawn from the setting.
        // The text comes from the entry and not from the cycle's texts.
        field(r.entries[i].field) = r.entries[i].value;
        setText(frontEndPages[page][r.entries[i].row], r.entries[i].text);
      }
      break;
    }
    case RA_CLOSE:
      // Flips the request instead of clearing it: 1 becomes 0 and asks the menu to close. It
      // relies on the request being 1 when EXIT is chosen, as a 0 would turn into a request to
      // open.
      context->openRequest ^= 1;
      // Through the setter, so a closed menu's owner never keeps the focus.
      if (owner) FE_SetEnabled(FE_Hotspot(owner), 0);
      break;
    default: break;
  }
}

void FE_PrepareOptionPages() {
  static bool prepared = false;
  // Without a build configuration it returns before setting the flag, so a later call can still do
  // the work. Once done, further calls leave the row alone and do not overwrite a condition the
  // player has since chosen.
  if (prepared || !buildConfig) return;
  prepared = true;
  // Row 2 is RACING CONDITIONS. Only its text changes here, not raceSettings.conditions; the
  // remainder keeps the index inside the four texts.
  setText(frontEndPages[PG_ENVIRONMENT][2], kConditions[buildConfig->defaultConditions % 4]);
}

// A menu handler receives no page number, so each page gets a small function with its number built
// in.
#define PAGE_HANDLER(name, page) \
  void name(WorldObject* owner, MenuContext* context, int row) { FE_RunPage(page, owner, context, row); }
// Each pair must agree with kPageHandlers: the handler stored at index PG_TYRE has to run PG_TYRE,
// or its rows would act on another page.
PAGE_HANDLER(FE_VehicleSetupHandler, PG_VEHICLE_ROOT)
PAGE_HANDLER(FE_ChassisHandler, PG_CHASSIS)
PAGE_HANDLER(FE_EngineHandler, PG_ENGINE)
PAGE_HANDLER(FE_EnginePowerHandler, PG_ENGINE_POWER)
PAGE_HANDLER(FE_EngineTorqueHandler, PG_ENGINE_TORQUE)
PAGE_HANDLER(FE_TransmissionHandler, PG_TRANSMISSION)
PAGE_HANDLER(FE_GearboxHandler, PG_GEARBOX)
PAGE_HANDLER(FE_TyreHandler, PG_TYRE)
PAGE_HANDLER(FE_SuspensionHandler, PG_SUSPENSION)
PAGE_HANDLER(FE_TrackWidthHandler, PG_TRACK_WIDTH)
PAGE_HANDLER(FE_SpringHandler, PG_SPRING)
PAGE_HANDLER(FE_DampingHandler, PG_DAMPING)
PAGE_HANDLER(FE_TravelHandler, PG_TRAVEL)
PAGE_HANDLER(FE_SteeringHandler, PG_STEERING)
PAGE_HANDLER(FE_SteeringAngleHandler, PG_STEERING_ANGLE)
PAGE_HANDLER(FE_SteeringResponseHandler, PG_STEERING_RESPONSE)
PAGE_HANDLER(FE_GameOptionsHandler, PG_OPTIONS_ROOT)
PAGE_HANDLER(FE_RaceSetupHandler, PG_RACE_SETUP)
PAGE_HANDLER(FE_SingleRaceHandler, PG_SINGLE_RACE)
PAGE_HANDLER(FE_EnvironmentHandler, PG_ENVIRONMENT)
PAGE_HANDLER(FE_SurfaceHandler, PG_SURFACE)
#undef PAGE_HANDLER
