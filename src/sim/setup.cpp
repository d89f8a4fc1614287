/*
 * Holds the set-up records as raw file bytes and moves them between disk, the editor and the cars.
 * sedCheckRecord, driven by setupFields and setupKindRanges, is the common gate: sedReadFile
 * applies it before filling the table, sedApplySetup before touching a car, and sedWriteFile
 * before replacing the file. The check is repeated because the sedSet functions write into the
 * table with no range test. A good file must have been read before sedApplySetup is called. The
 * console commands wrap these calls, and sedLoad also passes the new values to the cars of a
 * running race.
 */
#include "sim/setup.h"

#include <cmath>
#include <cstring>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/bytes.h"
#include "core/errors.h"
#include "core/files.h"
#include "frontend/settings.h"
#include "platform/files.h"
#include "race/world.h"
#include "sim/vehicle.h"

uint8_t SetupTable[kSetupRecords][kSetupRecordSize];
// Set by the first good read and not cleared by a later failed one, since the earlier table is
// then still in place.
uint8_t setupTableLoaded = 0;
uint32_t setupLastFileSize = 0;
uint8_t setupEditRecord = 0;

// Indexed by SetupKind, so the order must follow the enum. SED_RESERVED has no entry and must be
// handled before any lookup. For angles, step and fieldHolds use literals of their own, not this
// entry.
const SetupKindRange setupKindRanges[8] = {
    {0, 0, 0},                // header
    {50, 50, 2500},           // mass
    {10, 0, 500},             // rates
    {0.02f, 0.02f, 5},        // responses
    {0.1f, -5, 5},            // lengths
    {100, -15000, 15000},     // angles
    {0.025f, -1, 1.5f},       // factors
    {1, 0, kSetupRecords - 1},  // record selector
};

namespace {

// The offset becomes relative to the record: grip of the rear group is 0x38 + 0x24 = 0x5C.
constexpr SetupField wheelField(uint32_t group, uint32_t offset, SetupKind kind, const char* name, bool positive) {
  return {group + offset, kind, name, positive};
}

// Adjacent string literals join, so one list serves both axles and a message can name
// "rearWheels.grip". The fields marked true include travel and inertia, which applyWheel divides
// by.
#define SED_WHEEL_FIELDS(G, P)                                                  \
  wheelField(G, kWsLateralOffset, SED_LENGTH, P "lateralOffset", false),        \
      wheelField(G, kWsLongitudinalOffset, SED_LENGTH, P "longitudinalOffset", false), \
      wheelField(G, kWsForceHeight, SED_LENGTH, P "forceHeight", false),        \
      wheelField(G, kWsMountHeight, SED_LENGTH, P "mountHeight", false),        \
      wheelField(G, kWsRestLength, SED_LENGTH, P "restLength", true),           \
      wheelField(G, kWsTravel, SED_LENGTH, P "travel", true),                   \
      wheelField(G, kWsSpring, SED_RATE, P "spring", false),                    \
      wheelField(G, kWsDamper, SED_RATE, P "damper", false),                    \
      wheelField(G, kWsNormalDamping, SED_LENGTH, P "normalDamping", false),    \
      wheelField(G, kWsGrip, SED_FACTOR, P "grip", false),                      \
      wheelField(G, kWsInertia, SED_RATE, P "inertia", true),                   \
      wheelField(G, kWsRadius, SED_LENGTH, P "radius", true),                   \
      wheelField(G, kWsCamberGain, SED_ANGLE, P "camberGain", false),           \
      wheelField(G, kWsCamber, SED_ANGLE, P "camber", false),                   \
      wheelField(G, kWsToe, SED_ANGLE, P "toe", false)

#define SED_CURVE(O, N)                                                                           \
  SetupField{O + 0, SED_FACTOR, N "[0]", false}, SetupField{O + 4, SED_FACTOR, N "[1]", false},   \
      SetupField{O + 8, SED_FACTOR, N "[2]", false}, SetupField{O + 12, SED_FACTOR, N "[3]", false}, \
      SetupField{O + 16, SED_FACTOR, N "[4]", false}, SetupField{O + 20, SED_FACTOR, N "[5]", false}, \
      SetupField{O + 24, SED_FACTOR, N "[6]", false}, SetupField{O + 28, SED_FACTOR, N "[7]", false}

}  // namespace

// The order decides which field is reported when several are bad. Bytes with no entry here, such
// as kWsReserved and kSetupReserved2, are never checked.
const SetupField setupFields[] = {
    SED_WHEEL_FIELDS(kSetupFrontWheels, "frontWheels."),
    SED_WHEEL_FIELDS(kSetupRearWheels, "rearWheels."),
    {kSetupAngularResponse + 0, SED_RESPONSE, "angularResponse.x", false},
    {kSetupAngularResponse + 4, SED_RESPONSE, "angularResponse.y", false},
    {kSetupAngularResponse + 8, SED_RESPONSE, "angularResponse.z", false},
    {kSetupReserved1, SED_RESERVED, "reserved", false},
    {kSetupMass, SED_MASS, "mass", true},
    {kSetupCentreOfMassHeight, SED_LENGTH, "centreOfMassHeight", false},
    {kSetupDrag, SED_FACTOR, "drag", false},
    SED_CURVE(kSetupBandResponse, "bandResponse"),
    SED_CURVE(kSetupGearTorque, "gearTorque"),
    SED_CURVE(kSetupGearRatio, "gearRatio"),
    {kSetupSteerRate, SED_FACTOR, "steerRate", false},
    {kSetupSteerSpeedFactor, SED_RATE, "steerSpeedFactor", false},
    {kSetupSteerAngleMax, SED_ANGLE, "steerAngleMax", false},
    {kSetupRearSteer, SED_ANGLE, "rearSteer", false},
    {kSetupSteerSkidDivisor, SED_RATE, "steerSkidDivisor", true},
    {kSetupSteerRateSkid, SED_FACTOR, "steerRateSkid", false},
    {kSetupGravityScale, SED_FACTOR, "gravityScale", false},
};
const uint32_t setupFieldCount = sizeof setupFields / sizeof setupFields[0];

#undef SED_WHEEL_FIELDS
#undef SED_CURVE

// An offset that does not fit in the record gives 0, which a caller cannot tell from a stored 0.
float sedGetF32(const uint8_t* record, uint32_t offset) {
  ByteReader in(record, kSetupRecordSize);
  float v = 0;
  if (!in.seek(offset) || !in.read_f32(v)) return 0;
  return v;
}

int16_t sedGetS16(const uint8_t* record, uint32_t offset) {
  ByteReader in(record, kSetupRecordSize);
  uint16_t v = 0;
  if (!in.seek(offset) || !in.read_u16(v)) return 0;
  // The cast restores the sign: stored 0xFF9C reads as -100.
  return static_cast<int16_t>(v);
}

void sedSetF32(uint8_t* record, uint32_t offset, float value) {
  // The size is subtracted from the constant, not added to the offset, so a huge offset cannot
  // wrap round and pass.
  if (offset > kSetupRecordSize - 4) return;
  uint32_t u;
  std::memcpy(&u, &value, sizeof u);
  // Writing the low byte first keeps the file's byte order on any host: 1.0f, or 0x3F800000, is
  // stored as 00 00 80 3F.
  for (uint32_t i = 0; i < 4; ++i) record[offset + i] = static_cast<uint8_t>(u >> (8 * i));
}

void sedSetS16(uint8_t* record, uint32_t offset, int16_t value) {
  if (offset > kSetupRecordSize - 2) return;
  const auto u = static_cast<uint16_t>(value);
  record[offset] = static_cast<uint8_t>(u);
  record[offset + 1] = static_cast<uint8_t>(u >> 8);
}

namespace {

// Kept: the editor's step can leave a 16-bit value up to 15099 (one press from just below
// 15000), so a record saved after such an edit still loads.
constexpr int kAngleEditLimit = 15099;

bool fieldHolds(const uint8_t* record, const SetupField& f) {
  if (f.kind == SED_ANGLE) {
    const int v = sedGetS16(record, f.offset);
    // The upper limit is wider than the lower one: 15099 passes and 15100 fails, while -15001
    // already fails.
    return v >= -15000 && v <= kAngleEditLimit && (!f.positive || v > 0);
  }
  const float v = sedGetF32(record, f.offset);
  // Infinities and NaN are refused for reserved fields too, so this test comes before the early
  // return.
  if (!std::isfinite(v)) return false;
  if (f.kind == SED_RESERVED) return true;
  const SetupKindRange& r = setupKindRanges[f.kind];
  // Both limits are inclusive, and the positive flag then shuts out zero: 0 is valid for a spring
  // but not for inertia, though both are rates.
  return v >= r.lower && v <= r.upper && (!f.positive || v > 0);
}

// The percent factor of a set-up index: 0, 1, 2 give 0.9, 1.0, 1.1; compounds A to D 0.9 to 1.2.
float p(uint8_t index) { return static_cast<float>(index + 9) * 0.1f; }

// The settings index of curve entry i: entries 0-3 the first setting, 4-5 the second, 6-7 the
// third.
constexpr uint8_t kCurveGroup[kSetupCurveEntries] = {0, 0, 0, 0, 1, 1, 2, 2};

// An integer field's value from a scaled set-up value: clamped to the field's range first.
uint16_t toAngle(float v) {
  // Written as a negated test so that NaN also gives 0, along with negative values. Both bounds
  // come before the cast because converting a float outside the integer's range is undefined in
  // C++.
  if (!(v > 0)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<uint16_t>(v);
}

void applyWheel(Wheel& w, int index, const uint8_t* record, float recordMass) {
  // Wheels 0 and 1 are the front pair, 2 and 3 the rear; side picks the matching entry of the
  // player's two-element settings.
  const bool rear = index >= 2;
  const int side = rear ? 1 : 0;
  const uint32_t g = rear ? kSetupRearWheels : kSetupFrontWheels;
  const RaceSettings& s = raceSettings;
  const bool stored = index == 0 || index == 2;  // these take the offset as stored, the toe negated
  const float lateral = sedGetF32(record, g + kWsLateralOffset) * p(s.trackWidth[side]);
  // One stored offset serves both wheels of an axle by mirroring: with a factor of 1.0, a stored
  // 1.5 puts wheel 0 at 1.5 and wheel 1 at -1.5.
  const float x = stored ? lateral : -lateral;
  const float z = sedGetF32(record, g + kWsLongitudinalOffset);
  w.mountPoint = {x, sedGetF32(record, g + kWsMountHeight), z};
  w.forcePoint = {x, sedGetF32(record, g + kWsForceHeight), z};
  w.restLength = sedGetF32(record, g + kWsRestLength);
  w.travel = sedGetF32(record, g + kWsTravel) * p(s.travel[side]);
  w.spring = sedGetF32(record, g + kWsSpring) * p(s.springForce[side]);
  w.damper = sedGetF32(record, g + kWsDamper) * p(s.damping[side]);
  w.grip = sedGetF32(record, g + kWsGrip) * p(rear ? s.rearCompound : s.frontCompound);
  w.normalDamping = sedGetF32(record, g + kWsNormalDamping);
  // The cast keeps the bits, so a negative angle becomes its unsigned equivalent: -100 turns into
  // 65436.
  w.camber = static_cast<uint16_t>(sedGetS16(record, g + kWsCamber));
  w.camberGain = static_cast<uint16_t>(sedGetS16(record, g + kWsCamberGain));
  w.inertia = sedGetF32(record, g + kWsInertia);
  w.radius = sedGetF32(record, g + kWsRadius);
  const int toe = sedGetS16(record, g + kWsToe);
  // Toe is mirrored like the lateral offset but with the opposite wheel negated: a stored 50 gives
  // wheel 0 65486 and wheel 1 50.
  w.toe = static_cast<uint16_t>(stored ? -toe : toe);
  // Taken from the scaled travel, so it must follow that assignment. The record check has made
  // travel and inertia greater than zero, and the smallest factor is 0.9, so neither division
  // meets a zero.
  w.inverseTravel = 1.0f / w.travel;
  w.inverseInertia = 1.0f / w.inertia;
  // Uses the mass as stored, not the tenfold Vehicle mass: a record mass of 1000 gives 300.
  w.sideStiffness = 0.3f * recordMass;
}

void refuse(const char* why, uint32_t record, const char* field) {
  LOG_Printf("! SED: %s: %s (record %u, %s)", kSetupFileName, why, record, field);
  CP_Message("%s: %s (record %u, %s)", kSetupFileName, why, record, field);
}

}  // namespace

// Returns a pointer into the static setupFields table, so the caller can print its name and has
// nothing to free.
const SetupField* sedCheckRecord(const uint8_t* record) {
  for (uint32_t i = 0; i < setupFieldCount; ++i)
    if (!fieldHolds(record, setupFields[i])) return &setupFields[i];
  return nullptr;
}

void sedApplySetup(WorldObject* car, uint32_t r) {
  // Mended: no car is built from a table that no good file filled; that is the load error of
  // the set-up file, as a missing mesh is the mesh's.
  if (!setupTableLoaded) FILE_LoadError(kSetupFileName, setupLastFileSize);
  // From here on, a bad index or a failing record is logged and the function returns before any
  // write, so the car keeps its previous set-up whole.
  if (r >= kSetupRecords) {
    LOG_Printf("! SED: No set-up record %u", r);
    return;
  }
  const uint8_t* R = SetupTable[r];
  // Mended: a record pushed outside what the file may hold is not applied.
  if (const SetupField* bad = sedCheckRecord(R)) {
    LOG_Printf("! SED: Record %u not applied: %s out of range", r, bad->name);
    return;
  }
  Vehicle& v = simVehicle(car);
  const RaceSettings& s = raceSettings;
  const float recordMass = sedGetF32(R, kSetupMass);
  // The downforce choice acts through gravity. With a stored scale of 1 and a factor of 1.0 the
  // result is about 0.2834.
  v.gravity = sedGetF32(R, kSetupGravityScale) * 9.81f * 0.028888889f * p(s.downforce);
  v.angularResponse = {sedGetF32(R, kSetupAngularResponse), sedGetF32(R, kSetupAngularResponse + 4),
                       sedGetF32(R, kSetupAngularResponse + 8)};
  // A stored 1200 becomes 12000. inverseMass below is derived from this value and has to be
  // updated with it.
  v.mass = 10.0f * recordMass;
  // Only the height comes from the record; the other two components keep what the car already had.
  v.centreOfMass.y = sedGetF32(R, kSetupCentreOfMassHeight);
  v.dragFactor = sedGetF32(R, kSetupDrag) * p(s.drag);
  v.steerAngleMax = toAngle(static_cast<float>(sedGetS16(R, kSetupSteerAngleMax)) * p(s.steerAngle[0]));
  v.steerSpeedFactor = sedGetF32(R, kSetupSteerSpeedFactor) * p(s.steerAngle[1]);
  v.steerRate = sedGetF32(R, kSetupSteerRate) * p(s.steerResponse[0]);
  v.steerRateSkid = sedGetF32(R, kSetupSteerRateSkid) * p(s.steerResponse[1]);
  v.inverseMass = 1.0f / v.mass;
  v.steerSkidDivisor = sedGetF32(R, kSetupSteerSkidDivisor) * p(s.steerAngle[2]);
  // Copied with its sign and without a player factor, unlike steerAngleMax, where toAngle turns a
  // negative value into 0.
  v.rearSteer = sedGetS16(R, kSetupRearSteer);
  // Eight curve entries share three player settings through kCurveGroup: entry 5 belongs to group
  // 1, so its ratio, band response and torque are each scaled by element 1 of their own setting.
  for (int i = kSetupCurveEntries - 1; i >= 0; --i) {
    const auto at = static_cast<uint32_t>(4 * i);
    const uint8_t g = kCurveGroup[i];
    v.gearRatio[i] = sedGetF32(R, kSetupGearRatio + at) * p(s.gearRatios[g]);
    v.bandResponse[i] = sedGetF32(R, kSetupBandResponse + at) * p(s.enginePower[g]);
    v.gearTorque[i] = sedGetF32(R, kSetupGearTorque + at) * p(s.engineTorque[g]);
  }
  for (int w = kWheels - 1; w >= 0; --w) applyWheel(v.wheels[w], w, R, recordMass);
}

int sedReadFile() {
  plat::files::File file;
  // Cleared before the open, so a file that cannot be opened reports size 0 and not the size of an
  // earlier read.
  setupLastFileSize = 0;
  if (!file.open(kSetupFileName, plat::files::Mode::Read)) {
    LOG_Printf("! SED: Can't open %s", kSetupFileName);
    return 0;
  }
  // Mended: the file is read into scratch and copied only when it is whole and every record
  // passes the check, so a bad file leaves the table as it was.
  static uint8_t scratch[kSetupFileSize + 1];
  // The buffer is one byte larger than a valid file. A longer file therefore reads as 4753 bytes
  // and fails the size test below, instead of passing as its first 4752.
  const size_t got = file.read(scratch, sizeof scratch);
  const bool failed = file.error();
  file.close();
  setupLastFileSize = static_cast<uint32_t>(got);
  if (failed || got != kSetupFileSize) {
    LOG_Printf("! SED: %s: %u bytes, not %u", kSetupFileName, static_cast<uint32_t>(got), kSetupFileSize);
    CP_Message("%s: %u bytes, not %u", kSetupFileName, static_cast<uint32_t>(got), kSetupFileSize);
    return 0;
  }
  for (uint32_t r = 0; r < kSetupRecords; ++r)
    if (const SetupField* bad = sedCheckRecord(scratch + r * kSetupRecordSize)) {
      refuse("value out of range", r, bad->name);
      return 0;
    }
  // Reached only after all the records have passed. The whole table is replaced, including edits
  // that were not saved.
  std::memcpy(SetupTable, scratch, kSetupFileSize);
  setupTableLoaded = 1;
  return 1;
}

namespace {
constexpr const char* kSetupTempName = "simRACE.tmp";

// Returns 0 so that a caller can report the step and leave in one statement. Callers close the
// file first, because Windows generally will not remove a file that is still open.
int saveFailed(const char* step) {
  LOG_Printf("! SED: %s not saved: %s failed", kSetupFileName, step);
  plat::files::remove(kSetupTempName);
  return 0;
}
}  // namespace

// Mended: the table is checked first and written to a temporary file beside the set-up file,
// synced and renamed over it, so a failed save never leaves a cut or refused file behind.
int sedWriteFile() {
  // One bad record blocks the whole save, even if it is not the one being edited. A table that was
  // never filled is refused too: its zero restLength is not above zero.
  for (uint32_t r = 0; r < kSetupRecords; ++r)
    if (const SetupField* bad = sedCheckRecord(SetupTable[r])) {
      LOG_Printf("! SED: %s not saved: record %u %s out of range", kSetupFileName, r, bad->name);
      return 0;
    }
  {
    plat::files::File file;
    if (!file.open(kSetupTempName, plat::files::Mode::Write)) return saveFailed("create");
    if (file.write(SetupTable, kSetupFileSize) != kSetupFileSize || file.error()) {
      file.close();
      return saveFailed("write");
    }
    // The data must be on disk before the rename; otherwise a power cut could leave the new name
    // pointing at incomplete contents.
    if (!file.sync()) {
      file.close();
      return saveFailed("sync");
    }
    file.close();
    // The error is asked for again after closing, since a write failure may only show up then. The
    // block ends before the rename, so the File object is gone by that time.
    if (file.error()) return saveFailed("close");
  }
  if (!plat::files::rename(kSetupTempName, kSetupFileName)) return saveFailed("rename");
  return 1;
}

uint8_t sedSave(uint32_t argc, char** /*argv*/) {
  if (argc > 1) {
    CP_ConsolePrintf("Takes no arguments.");
    return 1;
  }
  // The outcome is shown only as console text; the return value is 1 either way.
  CP_ConsolePrintf(sedWriteFile() ? "Simulation data saved." : "Error saving setup.");
  return 1;
}

uint8_t sedLoad(uint32_t argc, char** /*argv*/) {
  if (argc > 1) {
    CP_ConsolePrintf("Takes no arguments.");
    return 1;
  }
  // On failure the function returns before the loop, so the cars keep their values just as the
  // table does.
  if (!sedReadFile()) {
    CP_ConsolePrintf("Error loading setup.");
    return 1;
  }
  for (uint32_t n = 0; n < carCount && n < kMaxCars; ++n) {
    WorldObject* car = carSlots[n].carObject;
    // Between races the cars are gone: nothing to apply.
    if (!car || !car->alive) continue;
    // Only the viewed car under the player's own control takes a record from the first half. Car 3
    // uses record 3 in that case, and record 9 + 3 = 12 when driven by the computer, in attract
    // mode or on autopilot.
    const bool player = n == viewedCar && !attractMode && !autopilot;
    sedApplySetup(car, player ? n : kSetupComputerBase + n);
  }
  CP_ConsolePrintf("Simulation data loaded.");
  return 1;
}

// Reads the table in memory, so edits can be tried on a car without saving; the checks of
// sedApplySetup still hold.
void sedApplyCurrent(WorldObject* car) { sedApplySetup(car, setupEditRecord); }

void sedCopyRecord(uint32_t from, uint32_t to) {
  if (from >= kSetupRecords || to >= kSetupRecords) return;
  // memmove allows from and to to be the same record. The bytes are copied unchecked, so an
  // invalid source makes an invalid copy.
  std::memmove(SetupTable[to], SetupTable[from], kSetupRecordSize);
}
