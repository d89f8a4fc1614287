// The set-up records: 18 records of every physical parameter of a car, the whole content of the
// set-up file "simRACE.bin" (read at every race set-up and by "sedLoad", written by "sedSave"),
// and sedApplySetup, which copies one record into a car scaled by the player's set-up choices.
// The table is kept as the file's bytes; fields are read and written at their offsets, which
// are also what the set-up editor and the data generator use.
#pragma once
#include <cstdint>

struct WorldObject;

constexpr const char* kSetupFileName = "simRACE.bin";
constexpr uint32_t kSetupRecords = 18;  // 0..8 human-driven cars, 9..17 computer-driven
constexpr uint32_t kSetupComputerBase = 9;
constexpr uint32_t kSetupRecordSize = 264;
constexpr uint32_t kSetupFileSize = kSetupRecords * kSetupRecordSize;  // 4752, no header

// SetupRecord offsets (little-endian f32 unless marked s16).
constexpr uint32_t kSetupFrontWheels = 0x000;  // WheelSetup of wheels 0 and 1
constexpr uint32_t kSetupRearWheels = 0x038;   // WheelSetup of wheels 2 and 3
constexpr uint32_t kSetupAngularResponse = 0x070;  // x, y, z
constexpr uint32_t kSetupReserved1 = 0x07C;        // not read
constexpr uint32_t kSetupMass = 0x080;
constexpr uint32_t kSetupCentreOfMassHeight = 0x084;
constexpr uint32_t kSetupDrag = 0x088;
constexpr uint32_t kSetupBandResponse = 0x08C;  // 8 entries
constexpr uint32_t kSetupGearTorque = 0x0AC;    // 8 entries
constexpr uint32_t kSetupGearRatio = 0x0CC;     // 8 entries
constexpr uint32_t kSetupSteerRate = 0x0EC;
constexpr uint32_t kSetupSteerSpeedFactor = 0x0F0;
constexpr uint32_t kSetupSteerAngleMax = 0x0F4;  // s16
constexpr uint32_t kSetupRearSteer = 0x0F6;      // s16
constexpr uint32_t kSetupSteerSkidDivisor = 0x0F8;
constexpr uint32_t kSetupSteerRateSkid = 0x0FC;
constexpr uint32_t kSetupGravityScale = 0x100;
constexpr uint32_t kSetupReserved2 = 0x104;  // 4 bytes, not read
constexpr uint32_t kSetupCurveEntries = 8;

// WheelSetup offsets, from the start of its group.
constexpr uint32_t kWheelSetupSize = 56;
constexpr uint32_t kWsLateralOffset = 0x00;  // wheels 0 and 2 as stored, 1 and 3 negated
constexpr uint32_t kWsLongitudinalOffset = 0x04;
constexpr uint32_t kWsForceHeight = 0x08;
constexpr uint32_t kWsMountHeight = 0x0C;
constexpr uint32_t kWsRestLength = 0x10;
constexpr uint32_t kWsTravel = 0x14;
constexpr uint32_t kWsSpring = 0x18;
constexpr uint32_t kWsDamper = 0x1C;
constexpr uint32_t kWsNormalDamping = 0x20;
constexpr uint32_t kWsGrip = 0x24;
constexpr uint32_t kWsInertia = 0x28;
constexpr uint32_t kWsRadius = 0x2C;
constexpr uint32_t kWsCamberGain = 0x30;  // s16
constexpr uint32_t kWsCamber = 0x32;      // s16
constexpr uint32_t kWsToe = 0x34;         // s16; wheels 1 and 3 as stored, 0 and 2 negated
constexpr uint32_t kWsReserved = 0x36;    // 2 bytes, not read

// The value kinds of the set-up editor: what each field may hold.
enum SetupKind : uint8_t {
  SED_HEADER = 0,
  SED_MASS = 1,      // f32 50..2500
  SED_RATE = 2,      // f32 0..500
  SED_RESPONSE = 3,  // f32 0.02..5
  SED_LENGTH = 4,    // f32 -5..5
  SED_ANGLE = 5,     // s16 -15000..15000
  SED_FACTOR = 6,    // f32 -1..1.5
  SED_RECORD = 7,    // the record selector
  SED_RESERVED = 8,  // f32 not read, only required to be a number
};
struct SetupKindRange {
  float step, lower, upper;
};
extern const SetupKindRange setupKindRanges[8];

// One field of a record: its offset, value kind, name, and whether it must be above zero.
struct SetupField {
  uint32_t offset;
  SetupKind kind;
  const char* name;
  bool positive;
};
extern const SetupField setupFields[];
extern const uint32_t setupFieldCount;

// The table, all zero until a good file is first read.
extern uint8_t SetupTable[kSetupRecords][kSetupRecordSize];
extern uint8_t setupTableLoaded;   // a good file has filled the table
extern uint32_t setupLastFileSize;  // bytes of the last file read, 0 when it could not be opened

// Field access at an offset of a record.
float sedGetF32(const uint8_t* record, uint32_t offset);
int16_t sedGetS16(const uint8_t* record, uint32_t offset);
void sedSetF32(uint8_t* record, uint32_t offset, float value);
void sedSetS16(uint8_t* record, uint32_t offset, int16_t value);

// Null when every field of the record holds a value its kind allows, else the first field
// that does not.
const SetupField* sedCheckRecord(const uint8_t* record);

// Copies record r (0..17) into the car, scaled by the player's set-up choices.
void sedApplySetup(WorldObject* car, uint32_t r);
// 1 when the file was read whole and every record passed the check (the table then holds it);
// 0 otherwise, with the table unchanged.
int sedReadFile();
int sedWriteFile();
uint8_t sedSave(uint32_t argc, char** argv);
uint8_t sedLoad(uint32_t argc, char** argv);
// With no caller: applies the record the set-up editor works on; copies one record over another.
void sedApplyCurrent(WorldObject* car);
void sedCopyRecord(uint32_t from, uint32_t to);
// The record the set-up editor works on.
extern uint8_t setupEditRecord;

// sedInitialize (the editor's layout and the three commands) is the set-up editor's.
