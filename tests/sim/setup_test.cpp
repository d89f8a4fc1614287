// The set-up records: the generator's record layout against literal offsets, the file through
// the writer and the reader, what a record gives a car under each set-up choice, the console
// commands, and hostile files that must leave the table alone.
#include "sim/setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frontend/settings.h"
#include "setups.h"
#include "sim_fixture.h"

namespace {

// ---- the record layout ----

// A record of distinct values, each field's value telling its offset.
SetupValues distinctValues() {
  // The lambda fills twelve floats with base to base + 11 and three angles with base + 12 to base
  // + 14, so the front wheels hold 100 to 114 and the rear ones 200 to 214. No two fields of the
  // record share a value, which makes a swapped pair show up as differing bytes.
  SetupValues v{};
  auto wheel = [](float base) {
    WheelSetupValues w{};
    // The order of these pointers is the record's order in four-byte steps: goldenRecord() puts
    // base + i at group + 4 * i. Entry 6, the spring, therefore belongs at 0x18 of its group.
    // Reordering this list without the same change in the record format breaks the layout test.
    float* f[] = {&w.lateralOffset, &w.longitudinalOffset, &w.forceHeight, &w.mountHeight, &w.restLength, &w.travel,
                  &w.spring,        &w.damper,             &w.normalDamping, &w.grip,      &w.inertia,    &w.radius};
    for (int i = 0; i < 12; ++i) *f[i] = base + float(i);
    w.camberGain = int16_t(base + 12), w.camber = int16_t(base + 13), w.toe = int16_t(base + 14);
    return w;
  };
  v.front = wheel(100);
  v.rear = wheel(200);
  v.angularResponse[0] = 300, v.angularResponse[1] = 301, v.angularResponse[2] = 302;
  v.mass = 303, v.centreOfMassHeight = 304, v.drag = 305;
  // The three curves take 310 to 317, 320 to 327 and 330 to 337, so a value names both its curve
  // and its entry.
  for (int i = 0; i < 8; ++i) {
    v.bandResponse[i] = 310 + float(i);
    v.gearTorque[i] = 320 + float(i);
    v.gearRatio[i] = 330 + float(i);
  }
  v.steerRate = 340, v.steerSpeedFactor = 341, v.steerAngleMax = 342, v.rearSteer = 343;
  v.steerSkidDivisor = 344, v.steerRateSkid = 345, v.gravityScale = 346;
  return v;
}

// Writes the float's bits low byte first by shifting, which gives the same bytes whatever the
// host's byte order: 1.0f, bits 0x3F800000, becomes 00 00 80 3F. The vector must already reach at
// + 4, as the indexing does not grow it.
void putF32(std::vector<uint8_t>& b, size_t at, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(u >> (8 * i));
}
// Two's complement, low byte first. Going through unsigned keeps the shift well defined for
// negative values: -15001 is 0xC567 in sixteen bits and is stored as 67 C5.
void putS16(std::vector<uint8_t>& b, size_t at, int v) {
  b[at] = uint8_t(v), b[at + 1] = uint8_t(unsigned(v) >> 8);
}

// The same record laid out by hand at the file's offsets.
std::vector<uint8_t> goldenRecord() {
  // 264 is 0x108, the whole record. Bytes that nothing below writes stay zero, so the comparison
  // also demands zeros from the writer in the gaps at 0x036, 0x06E, 0x07C and 0x104.
  std::vector<uint8_t> g(264, 0);
  // Both wheel groups share one inner layout: twelve floats up to 0x2F, then three 16-bit angles
  // at 0x30, 0x32 and 0x34. The front group starts at 0x000 and the rear at 0x038.
  for (size_t group : {0x000u, 0x038u}) {
    const float base = group ? 200.0f : 100.0f;
    for (size_t i = 0; i < 12; ++i) putF32(g, group + 4 * i, base + float(i));
    putS16(g, group + 0x30, int(base) + 12);
    putS16(g, group + 0x32, int(base) + 13);
    putS16(g, group + 0x34, int(base) + 14);
  }
  putF32(g, 0x070, 300), putF32(g, 0x074, 301), putF32(g, 0x078, 302);
  putF32(g, 0x080, 303), putF32(g, 0x084, 304), putF32(g, 0x088, 305);
  for (size_t i = 0; i < 8; ++i) {
    putF32(g, 0x08C + 4 * i, 310 + float(i));
    putF32(g, 0x0AC + 4 * i, 320 + float(i));
    putF32(g, 0x0CC + 4 * i, 330 + float(i));
  }
  putF32(g, 0x0EC, 340), putF32(g, 0x0F0, 341), putS16(g, 0x0F4, 342), putS16(g, 0x0F6, 343);
  putF32(g, 0x0F8, 344), putF32(g, 0x0FC, 345), putF32(g, 0x100, 346);
  return g;
}

// The vectors are compared as a whole, so a record of the wrong length fails as well as a
// misplaced byte.
TEST(SetupRecordLayout, EveryFieldLandsAtItsOffset) {
  EXPECT_EQ(writeSetupRecord(distinctValues()), goldenRecord());
}

// Each field adds one to every byte it spans. A count of 0 then means a byte the check would let
// through unseen, and 2 means two overlapping fields. The four bytes at 0x07C are expected to be
// covered although they carry no set-up value; the ReservedNaN case below depends on that.
TEST(SetupRecordLayout, TheCheckCoversEveryFieldButTheReservedBytesOnce) {
  std::vector<int> covered(kSetupRecordSize, 0);
  for (uint32_t i = 0; i < setupFieldCount; ++i) {
    const SetupField& f = setupFields[i];
    // Angles are 16-bit in the record and the other kinds are 32-bit, so a new kind of another
    // width would need its own case here.
    const uint32_t width = f.kind == SED_ANGLE ? 2 : 4;
    for (uint32_t b = 0; b < width; ++b) ++covered[f.offset + b];
  }
  for (uint32_t b = 0; b < kSetupRecordSize; ++b) {
    const bool reserved = (b >= 0x104) || (b >= 0x036 && b < 0x038) || (b >= 0x06E && b < 0x070);
    EXPECT_EQ(covered[b], reserved ? 0 : 1) << "byte " << b;
  }
}

// ---- the file ----

class SetupFileTest : public SimWorld {
 protected:
  void putFile(const std::vector<uint8_t>& bytes) { put(kSetupFileName, bytes); }
  // Binary mode keeps the bytes free of line-end translation. A file that cannot be opened reads
  // as an empty vector, which fails a comparison with the table.
  std::vector<uint8_t> fileBytes() const {
    std::ifstream in(root_ / kSetupFileName, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Flattens the table's rows into one vector. The rows lie back to back in memory in file order,
  // so the result can be compared directly with the bytes of a file.
  static std::vector<uint8_t> table() {
    const auto* p = &SetupTable[0][0];
    return std::vector<uint8_t>(p, p + kSetupFileSize);
  }
};

// The fixture has already filled the table from the same generator, so it is zeroed and its loaded
// flag dropped first; otherwise a reader that did nothing would pass. The file is removed before
// the write for the same reason: the bytes read back must come from sedWriteFile().
TEST_F(SetupFileTest, WriterToReaderAndBack) {
  std::memset(SetupTable, 0, sizeof SetupTable);
  setupTableLoaded = 0;
  const std::vector<uint8_t> file = makeSetupFile();
  putFile(file);
  ASSERT_EQ(sedReadFile(), 1);
  EXPECT_EQ(table(), file);
  EXPECT_EQ(setupTableLoaded, 1);
  std::filesystem::remove(root_ / kSetupFileName);
  ASSERT_EQ(sedWriteFile(), 1);
  EXPECT_EQ(fileBytes(), file);
}

// No file is put in place here, while the fixture's table is full, so a reader that cleared the
// table before opening the file would be caught.
TEST_F(SetupFileTest, AMissingFileFailsAndLeavesTheTable) {
  const std::vector<uint8_t> before = table();
  EXPECT_EQ(sedReadFile(), 0);
  EXPECT_EQ(table(), before);
}

// One way to damage a good file. The function edits the bytes in place and may change their
// number; everything it leaves alone stays valid, so the refusal can be put down to that one edit.
struct HostileCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> spoil;
  const char* logged;  // part of the log line
};

class HostileSetupFile : public SetupFileTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileSetupFile, IsRefusedWithTheTableUnchanged) {
  std::vector<uint8_t> file = makeSetupFile();
  GetParam().spoil(file);
  putFile(file);
  // The table holds something else, which must survive.
  for (uint32_t r = 0; r < kSetupRecords; ++r) sedSetF32(SetupTable[r], kSetupMass, 999.0f);
  const std::vector<uint8_t> before = table();
  // Cleared just before the read, so the lines found below come from this attempt and not from the
  // fixture's start-up.
  log.clear();
  EXPECT_EQ(sedReadFile(), 0);
  EXPECT_EQ(table(), before);
  EXPECT_TRUE(log.contains(GetParam().logged)) << GetParam().logged;
  EXPECT_TRUE(log.contains("simRACE.bin"));
  EXPECT_TRUE(messaged("simRACE.bin"));
  // The bad file is still in place, so the console command meets the same refusal. Clearing the
  // log again leaves the command's own reply as the one console line to compare.
  log.clear();
  Con_Execute("sedLoad");
  EXPECT_EQ(replies(), std::vector<std::string>{"Error loading setup."});
}

// Byte position of a field in the file: at(4, 0x088) is 4 * 264 + 136 = 1192, the drag of record
// 4.
size_t at(uint32_t record, uint32_t offset) { return record * kSetupRecordSize + offset; }

// The good size is 18 records of 264 bytes, 4752, tried one byte short, one byte long and empty.
// The value cases each spoil a different record, so the log must name the right index as well as
// the right field. Offsets written 0x038 + n lie in the rear wheel group. The names become test
// names and must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileSetupFile,
    ::testing::Values(
        HostileCase{"Short", [](auto& f) { f.pop_back(); }, "4751 bytes, not 4752"},
        HostileCase{"Long", [](auto& f) { f.push_back(0); }, "4753 bytes, not 4752"},
        HostileCase{"Empty", [](auto& f) { f.clear(); }, "0 bytes, not 4752"},
        HostileCase{"NaN",
                    [](auto& f) { putF32(f, at(4, 0x088), std::numeric_limits<float>::quiet_NaN()); },
                    "record 4, drag"},
        HostileCase{"Infinity",
                    [](auto& f) { putF32(f, at(17, 0x038 + 0x18), std::numeric_limits<float>::infinity()); },
                    "record 17, rearWheels.spring"},
        HostileCase{"ReservedNaN",
                    [](auto& f) { putF32(f, at(0, 0x07C), std::numeric_limits<float>::quiet_NaN()); },
                    "record 0, reserved"},
        HostileCase{"ZeroMass", [](auto& f) { putF32(f, at(9, 0x080), 0.0f); }, "record 9, mass"},
        HostileCase{"ZeroTravel", [](auto& f) { putF32(f, at(1, 0x014), 0.0f); }, "record 1, frontWheels.travel"},
        HostileCase{"ZeroRadius", [](auto& f) { putF32(f, at(2, 0x038 + 0x2C), 0.0f); },
                    "record 2, rearWheels.radius"},
        HostileCase{"ZeroInertia", [](auto& f) { putF32(f, at(3, 0x028), 0.0f); }, "record 3, frontWheels.inertia"},
        HostileCase{"ZeroRestLength", [](auto& f) { putF32(f, at(5, 0x010), 0.0f); },
                    "record 5, frontWheels.restLength"},
        HostileCase{"ZeroSkidDivisor", [](auto& f) { putF32(f, at(6, 0x0F8), 0.0f); }, "record 6, steerSkidDivisor"},
        HostileCase{"AngleOutOfRange", [](auto& f) { putS16(f, at(7, 0x0F4), 20000); }, "record 7, steerAngleMax"},
        HostileCase{"AngleBelowRange", [](auto& f) { putS16(f, at(8, 0x034), -15001); },
                    "record 8, frontWheels.toe"},
        HostileCase{"MassAboveRange", [](auto& f) { putF32(f, at(10, 0x080), 2600.0f); }, "record 10, mass"},
        HostileCase{"FactorAboveRange", [](auto& f) { putF32(f, at(11, 0x0CC + 28), 1.6f); },
                    "record 11, gearRatio[7]"}),
    [](const auto& info) { return std::string(info.param.name); });

// Together with the hostile cases this brackets the accepted angles: -15000 loads and -15001 does
// not, 15099 loads and 20000 does not. Narrowing the check to a round 15000 at the top would fail
// here.
TEST_F(SetupFileTest, AnglesAnEditCanLeaveStillLoad) {
  std::vector<uint8_t> file = makeSetupFile();
  putS16(file, at(0, 0x0F4), 15099);
  putS16(file, at(1, 0x0F6), -15000);
  putFile(file);
  EXPECT_EQ(sedReadFile(), 1);
}

// The log is cleared once, so the three replies are compared in order: two refusals for the extra
// word, then the save that goes through. The file must then equal the table byte for byte.
TEST_F(SetupFileTest, SaveRepliesAndRefusesArguments) {
  log.clear();
  Con_Execute("sedSave now");
  Con_Execute("sedLoad now");
  Con_Execute("sedSave");
  EXPECT_EQ(replies(), (std::vector<std::string>{"Takes no arguments.", "Takes no arguments.", "Simulation data saved."}));
  EXPECT_EQ(fileBytes(), table());
  // A folder in the file's place cannot be written.
  std::filesystem::remove(root_ / kSetupFileName);
  std::filesystem::create_directory(root_ / kSetupFileName);
  log.clear();
  Con_Execute("sedSave");
  EXPECT_EQ(replies(), std::vector<std::string>{"Error saving setup."});
}

// Record 5 lies between source and target, so a copy that ran over several records would change
// it. Valid indices end at 17.
TEST_F(SetupFileTest, CopyRecordCopiesOneRecordOnly) {
  sedSetF32(SetupTable[4], kSetupMass, 777.0f);
  sedCopyRecord(4, 6);
  EXPECT_EQ(std::memcmp(SetupTable[4], SetupTable[6], kSetupRecordSize), 0);
  EXPECT_NE(sedGetF32(SetupTable[5], kSetupMass), 777.0f);
  sedCopyRecord(4, 18);  // no such record: nothing
}

// ---- applying a record ----

class SetupApply : public SimWorld {
 protected:
  // The base set-up must run first: it fills the table and clears the car slots, and makeCar()
  // then writes the car's link into slot 0. The defaults are restored here so that each test
  // starts from the same choices, whatever an earlier one did to raceSettings.
  void SetUp() override {
    SimWorld::SetUp();
    FE_SetDefaults();
    simInitialize();
    colInitialize(8);
    car = makeCar(0);
  }
  WorldObject* car = nullptr;
};

// Expected values are read from the live table instead of being written out, so they follow the
// generator and any edit a test makes before applying. Without a second argument they come from
// record 0.
float rec(uint32_t offset, uint32_t r = 0) { return sedGetF32(SetupTable[r], offset); }
int recS16(uint32_t offset, uint32_t r = 0) { return sedGetS16(SetupTable[r], offset); }

// Record 1 is used so that code falling back to the first record is noticed wherever the two
// differ. The comparisons are exact, so the factor of a default choice has to come out as
// precisely one.
TEST_F(SetupApply, AtTheDefaultsEveryValueIsTheRecordsButGripAndTheFixedScalings) {
  sedApplySetup(car, 1);
  const Vehicle& v = simVehicle(car);
  // The car works with ten times the stored mass: 880 in the record becomes 8800.
  EXPECT_EQ(v.mass, 10.0f * rec(kSetupMass, 1));
  EXPECT_EQ(v.inverseMass, 1.0f / v.mass);
  // The factors are multiplied in this order because float products can differ in the last bit
  // when regrouped, and the comparison is exact. A scale of 1 gives about 0.2834.
  EXPECT_EQ(v.gravity, rec(kSetupGravityScale, 1) * 9.81f * 0.028888889f);
  EXPECT_EQ(v.centreOfMass.y, rec(kSetupCentreOfMassHeight, 1));
  EXPECT_EQ(v.dragFactor, rec(kSetupDrag, 1));
  EXPECT_EQ(v.steerAngleMax, recS16(kSetupSteerAngleMax, 1));
  EXPECT_EQ(v.steerRate, rec(kSetupSteerRate, 1));
  EXPECT_EQ(v.steerRateSkid, rec(kSetupSteerRateSkid, 1));
  EXPECT_EQ(v.steerSpeedFactor, rec(kSetupSteerSpeedFactor, 1));
  EXPECT_EQ(v.steerSkidDivisor, rec(kSetupSteerSkidDivisor, 1));
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(v.gearRatio[i], rec(kSetupGearRatio + 4 * i, 1)) << i;
    EXPECT_EQ(v.gearTorque[i], rec(kSetupGearTorque + 4 * i, 1)) << i;
    EXPECT_EQ(v.bandResponse[i], rec(kSetupBandResponse + 4 * i, 1)) << i;
  }
  for (int w = 0; w < kWheels; ++w) {
    const Wheel& wh = v.wheels[w];
    // Wheels 0 and 1 read the front group, 2 and 3 the rear one. Within each pair the even wheel
    // keeps the stored sideways offset and the odd one gets it negated.
    const uint32_t g = w >= 2 ? kSetupRearWheels : kSetupFrontWheels;
    const bool stored = w == 0 || w == 2;
    EXPECT_EQ(wh.mountPoint.x, (stored ? 1 : -1) * rec(g + kWsLateralOffset, 1)) << w;
    EXPECT_EQ(wh.forcePoint.x, wh.mountPoint.x) << w;
    EXPECT_EQ(wh.mountPoint.z, rec(g + kWsLongitudinalOffset, 1)) << w;
    EXPECT_EQ(wh.mountPoint.y, rec(g + kWsMountHeight, 1)) << w;
    EXPECT_EQ(wh.forcePoint.y, rec(g + kWsForceHeight, 1)) << w;
    EXPECT_EQ(wh.travel, rec(g + kWsTravel, 1)) << w;
    EXPECT_EQ(wh.inverseTravel, 1.0f / wh.travel) << w;
    EXPECT_EQ(wh.spring, rec(g + kWsSpring, 1)) << w;
    EXPECT_EQ(wh.damper, rec(g + kWsDamper, 1)) << w;
    // Grip is the one choice whose default is not a factor of one: it is 1.1 here, against 0.9 and
    // 1.2 in the Compounds case below.
    EXPECT_EQ(wh.grip, rec(g + kWsGrip, 1) * 1.1f) << w;
    // Taken from the mass as stored, not from the tenfold mass of the car: 880 gives 264.
    EXPECT_EQ(wh.sideStiffness, 0.3f * rec(kSetupMass, 1)) << w;
    EXPECT_EQ(wh.radius, rec(g + kWsRadius, 1)) << w;
    EXPECT_EQ(wh.inverseInertia, 1.0f / rec(g + kWsInertia, 1)) << w;
  }
}

// Opposite signs on the two axles show that the mirroring flips the value and does not force a
// sign. A front toe of 100 reaches wheel 0 as -100, which its unsigned 16-bit field holds as
// 65436, and wheel 1 as 100. The rear toe of -200 gives 200 on wheel 2 and 65336 on wheel 3.
TEST_F(SetupApply, TheRightWheelsTakeTheOffsetAsStoredTheLeftOnesTheToe) {
  sedSetF32(SetupTable[0], kSetupFrontWheels + kWsLateralOffset, 0.8f);
  sedSetF32(SetupTable[0], kSetupRearWheels + kWsLateralOffset, 0.9f);
  sedSetS16(SetupTable[0], kSetupFrontWheels + kWsToe, 100);
  sedSetS16(SetupTable[0], kSetupRearWheels + kWsToe, -200);
  sedSetS16(SetupTable[0], kSetupRearWheels + kWsCamber, -300);
  sedApplySetup(car, 0);
  const Vehicle& v = simVehicle(car);
  EXPECT_EQ(v.wheels[0].mountPoint.x, 0.8f);
  EXPECT_EQ(v.wheels[1].mountPoint.x, -0.8f);
  EXPECT_EQ(v.wheels[2].mountPoint.x, 0.9f);
  EXPECT_EQ(v.wheels[3].mountPoint.x, -0.9f);
  EXPECT_EQ(v.wheels[0].toe, uint16_t(-100));
  EXPECT_EQ(v.wheels[1].toe, 100);
  EXPECT_EQ(v.wheels[2].toe, 200);
  EXPECT_EQ(v.wheels[3].toe, uint16_t(-200));
  EXPECT_EQ(v.wheels[3].camber, uint16_t(-300));
}

// One set-up choice moved off its default and the fields it scales.
struct ApplyCase {
  const char* name;
  std::function<void(RaceSettings&)> choose;
  std::function<void(const Vehicle&)> expect;
};

class SetupChoice : public SetupApply, public ::testing::WithParamInterface<ApplyCase> {};

// SetUp() has restored the defaults, so the case's edit is the sole difference. It must come
// before the apply, which is when the settings are turned into factors.
TEST_P(SetupChoice, ScalesItsFieldsOnly) {
  GetParam().choose(raceSettings);
  sedApplySetup(car, 0);
  GetParam().expect(simVehicle(car));
}

// Curve entries 0-3 follow the first setting, 4-5 the second, 6-7 the third.
void expectCurve(const float* curve, uint32_t offset, const float (&factor)[3]) {
  // Maps a curve entry to its setting: entry 5 falls in group 1 and is scaled by factor[1].
  static constexpr int kGroup[8] = {0, 0, 0, 0, 1, 1, 2, 2};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(curve[i], rec(offset + 4 * i) * factor[kGroup[i]]) << i;
}

// Written as a whole number times 0.1f because the comparisons are exact: 9 * 0.1f rounds to
// 0.90000004, while the literal 0.9f is 0.89999998. Replacing these by plain literals would break
// the cases that use p09.
const float p09 = 9 * 0.1f, p10 = 10 * 0.1f, p11 = 11 * 0.1f, p12 = 12 * 0.1f;

// A choice of 0 scales by 0.9, 1 by 1.0 and 2 by 1.1; the compounds reach 3 for 1.2. The curve
// cases give their three settings three different factors in different orders, so a mixed-up group
// cannot pass by luck.
INSTANTIATE_TEST_SUITE_P(
    Choices, SetupChoice,
    ::testing::Values(
        ApplyCase{"EnginePower",
                  [](RaceSettings& s) { s.enginePower[0] = 0, s.enginePower[1] = 2, s.enginePower[2] = 1; },
                  [](const Vehicle& v) { expectCurve(v.bandResponse, kSetupBandResponse, {p09, p11, p10}); }},
        ApplyCase{"EngineTorque",
                  [](RaceSettings& s) { s.engineTorque[0] = 2, s.engineTorque[1] = 1, s.engineTorque[2] = 0; },
                  [](const Vehicle& v) { expectCurve(v.gearTorque, kSetupGearTorque, {p11, p10, p09}); }},
        ApplyCase{"GearRatios",
                  [](RaceSettings& s) { s.gearRatios[0] = 1, s.gearRatios[1] = 0, s.gearRatios[2] = 2; },
                  [](const Vehicle& v) { expectCurve(v.gearRatio, kSetupGearRatio, {p10, p09, p11}); }},
        ApplyCase{"Compounds",
                  [](RaceSettings& s) { s.frontCompound = 0, s.rearCompound = 3; },
                  [](const Vehicle& v) {
                    // An offset without a group means the front wheels, since that group starts
                    // the record. The factor replaces the default 1.1 and is not multiplied on top
                    // of it.
                    for (int w = 0; w < 2; ++w) EXPECT_EQ(v.wheels[w].grip, rec(kWsGrip) * p09);
                    for (int w = 2; w < 4; ++w) EXPECT_EQ(v.wheels[w].grip, rec(kSetupRearWheels + kWsGrip) * p12);
                  }},
        ApplyCase{"FrontTrackWidth", [](RaceSettings& s) { s.trackWidth[0] = 2; },
                  [](const Vehicle& v) {
                    // The rear offset in the last check must stay at the record's value, which
                    // shows that index 0 of the setting reaches the front axle alone.
                    EXPECT_EQ(v.wheels[0].mountPoint.x, rec(kWsLateralOffset) * p11);
                    EXPECT_EQ(v.wheels[1].forcePoint.x, -(rec(kWsLateralOffset) * p11));
                    EXPECT_EQ(v.wheels[2].mountPoint.x, rec(kSetupRearWheels + kWsLateralOffset));
                  }},
        ApplyCase{"RearTravelSpringsDampers",
                  [](RaceSettings& s) { s.travel[1] = 0, s.springForce[1] = 2, s.damping[0] = 0; },
                  [](const Vehicle& v) {
                    // Each of the three settings moves one axle while a wheel of the other is
                    // checked for the plain value. The inverse must be taken from the scaled
                    // travel, or it would no longer match the travel beside it.
                    EXPECT_EQ(v.wheels[3].travel, rec(kSetupRearWheels + kWsTravel) * p09);
                    EXPECT_EQ(v.wheels[3].inverseTravel, 1.0f / (rec(kSetupRearWheels + kWsTravel) * p09));
                    EXPECT_EQ(v.wheels[1].travel, rec(kWsTravel));
                    EXPECT_EQ(v.wheels[2].spring, rec(kSetupRearWheels + kWsSpring) * p11);
                    EXPECT_EQ(v.wheels[0].spring, rec(kWsSpring));
                    EXPECT_EQ(v.wheels[0].damper, rec(kWsDamper) * p09);
                    EXPECT_EQ(v.wheels[2].damper, rec(kSetupRearWheels + kWsDamper));
                  }},
        ApplyCase{"Steering",
                  [](RaceSettings& s) {
                    s.steerAngle[0] = 2, s.steerAngle[1] = 0, s.steerAngle[2] = 2;
                    s.steerResponse[0] = 0, s.steerResponse[1] = 2;
                  },
                  [](const Vehicle& v) {
                    // The angle is scaled as a float and then cut to a whole number: 1000 would
                    // become 1100.
                    EXPECT_EQ(v.steerAngleMax, uint16_t(float(recS16(kSetupSteerAngleMax)) * p11));
                    EXPECT_EQ(v.steerSpeedFactor, rec(kSetupSteerSpeedFactor) * p09);
                    EXPECT_EQ(v.steerSkidDivisor, rec(kSetupSteerSkidDivisor) * p11);
                    EXPECT_EQ(v.steerRate, rec(kSetupSteerRate) * p09);
                    EXPECT_EQ(v.steerRateSkid, rec(kSetupSteerRateSkid) * p11);
                  }},
        ApplyCase{"DragAndDownforce", [](RaceSettings& s) { s.drag = 0, s.downforce = 2; },
                  [](const Vehicle& v) {
                    EXPECT_EQ(v.dragFactor, rec(kSetupDrag) * p09);
                    EXPECT_EQ(v.gravity, rec(kSetupGravityScale) * 9.81f * 0.028888889f * p11);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// -100 * 1.1 is -110, and C++ leaves the conversion of a negative float to an unsigned integer
// undefined, so the clamp to 0 has to come before the cast. The second half shows that a large
// value passes unclamped: 15099 * 1.1 is 16608.9, stored as 16608.
TEST_F(SetupApply, AnAngleIsClampedToItsFieldBeforeItBecomesAnInteger) {
  raceSettings.steerAngle[0] = 2;
  sedSetS16(SetupTable[0], kSetupSteerAngleMax, -100);
  sedApplySetup(car, 0);
  EXPECT_EQ(simVehicle(car).steerAngleMax, 0);
  sedSetS16(SetupTable[0], kSetupSteerAngleMax, 15099);
  sedApplySetup(car, 0);
  EXPECT_EQ(simVehicle(car).steerAngleMax, uint16_t(15099 * p11));
}

// The mass is zeroed in the table itself, after loading, so the check has to run again when the
// record is applied. Comparing the whole Vehicle shows that nothing was written before the
// refusal; with a mass of zero, the inverse mass could not be formed.
TEST_F(SetupApply, ARecordPushedOutsideTheCheckIsNotApplied) {
  Vehicle before;
  std::memcpy(&before, &simVehicle(car), sizeof before);
  sedSetF32(SetupTable[2], kSetupMass, 0.0f);
  log.clear();
  sedApplySetup(car, 2);
  EXPECT_EQ(std::memcmp(&before, &simVehicle(car), sizeof before), 0);
  EXPECT_TRUE(log.contains("Record 2 not applied: mass"));
}

// The loaded flag alone decides: the table still holds the fixture's good records, yet applying
// one is fatal. The message reports the size kept from the last read attempt.
TEST_F(SetupApply, NoCarIsBuiltFromATableNoGoodFileFilled) {
  setupTableLoaded = 0;
  setupLastFileSize = 4751;
  EXPECT_EQ(fatalText([&] { sedApplySetup(car, 0); }), "Load Error (File {simRACE.bin} of size 4751 bytes)");
}

// sedLoad: records by slot, the viewed car taking its own number unless every car is computer
// driven.
struct LoadCase {
  // records[i] is the record expected for the car in slot i, so it needs at least as many entries
  // as there are cars.
  uint8_t cars, viewed, attract, autopilot;
  std::vector<uint32_t> records;
};

class SedLoadAssignment : public SimWorld, public ::testing::WithParamInterface<LoadCase> {};

// Record r is given the mass 100 + r, which makes a car's mass name its record: 10 * (100 + 9) =
// 1090 means record 9. The race globals are set after the cars exist and before the command, which
// uses them to share out the records.
TEST_P(SedLoadAssignment, GivesEachSlotItsRecord) {
  const LoadCase& c = GetParam();
  simInitialize();
  colInitialize(8);
  std::vector<uint8_t> file = makeSetupFile();
  for (uint32_t r = 0; r < kSetupRecords; ++r) putF32(file, at(r, kSetupMass), 100.0f + float(r));
  put(kSetupFileName, file);
  std::vector<WorldObject*> cars;
  for (uint8_t i = 0; i < c.cars; ++i) cars.push_back(makeCar(i));
  carCount = c.cars;
  viewedCar = c.viewed;
  attractMode = c.attract;
  autopilot = c.autopilot;
  log.clear();
  Con_Execute("sedLoad");
  EXPECT_EQ(replies(), std::vector<std::string>{"Simulation data loaded."});
  for (size_t i = 0; i < cars.size(); ++i)
    EXPECT_EQ(simVehicle(cars[i]).mass, 10.0f * (100.0f + float(c.records[i]))) << i;
}

// The viewed car in slot i takes record i, the others take 9 + i: four cars with slot 3 viewed
// give 9, 10, 11, 3. In attract mode or on autopilot the viewed car follows the second rule too,
// so slot 0 gets 9.
INSTANTIATE_TEST_SUITE_P(Slots, SedLoadAssignment,
                         ::testing::Values(LoadCase{2, 0, 0, 0, {0, 10}}, LoadCase{2, 1, 0, 0, {9, 1}},
                                           LoadCase{2, 0, 1, 0, {9, 10}}, LoadCase{2, 0, 0, 1, {9, 10}},
                                           LoadCase{4, 3, 0, 0, {9, 10, 11, 3}}, LoadCase{1, 0, 0, 0, {0}}),
                         [](const auto& info) {
                           const LoadCase& c = info.param;
                           // The suffixes keep the names apart, as three cases share two cars with
                           // slot 0 viewed.
                           return "Cars" + std::to_string(c.cars) + "Viewed" + std::to_string(c.viewed) +
                                  (c.attract ? "Attract" : "") + (c.autopilot ? "Autopilot" : "");
                         });

// dirtyObject() fills the type area with 0xAB. Slot 1 still points at the freed object and the car
// count still includes it, so applying a record by count alone would write a vehicle over that
// pattern. The success reply shows that the file was read all the same.
TEST_F(SetupFileTest, LoadBetweenRacesReadsTheFileAndAppliesNothing) {
  putFile(makeSetupFile());
  carCount = 2;  // left from a race whose cars are gone
  WorldObject* gone = dirtyObject();
  OBJ_Free(gone);
  carSlots[1].carObject = gone;
  log.clear();
  Con_Execute("sedLoad");
  EXPECT_EQ(replies(), std::vector<std::string>{"Simulation data loaded."});
  EXPECT_EQ(gone->typeArea[200], 0xAB);  // the freed object is left alone
}

}  // namespace
