// The car objects: the module start and its commands, what creating, placing and lifting leave
// in a car, the wheel nodes' callback, the draw callback's choice of nothing, full or low
// detail, and the toggles.
#include "sim/vehicle.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/objects.h"
#include "display/polybuckets.h"
#include "display/screens.h"
#include "index_map.h"
#include "platform/files.h"
#include "race/geometry.h"
#include "sim/collision.h"
#include "sim_fixture.h"
#include "support/testdata.h"
#include "visual/vbl.h"

namespace {

// Expected positions in the tests below come from the matrix through this helper, so they follow
// whatever orientation the car has.
Vec3 transformed(const Matrix& m, const Vec3& p) {
  Vec3 out;
  MAT_Transform(m, p.x, p.y, p.z, out.x, out.y, out.z);
  return out;
}

// The tolerance is absolute, 1e-4 on each axis. The index only labels a failure inside a loop; -1
// marks a check that belongs to no loop.
void expectNear(const Vec3& a, const Vec3& b, const char* what, int i = -1) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what << " " << i;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what << " " << i;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what << " " << i;
}

// Compares exactly, without a tolerance, so a matrix that was multiplied back to nearly identity
// fails. That is wanted here: the callers check for a reset, not for a small rotation.
bool isIdentity(const Matrix& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
  return true;
}

using VehicleStart = SimWorld;

TEST_F(VehicleStart, MakesTheHandlerRegistersTheCommandsAndReports) {
  simInitialize();
  ASSERT_NE(vehicleHandler, nullptr);
  EXPECT_EQ(vehicleHandler->type, OT_HANDLER);
  EXPECT_EQ(vehicleHandler->subtype, OT_VEHICLE);
  EXPECT_STREQ(vehicleHandler->kind, "Generic Handler");
  EXPECT_STREQ(vehicleHandler->name, "Vehicles");
  EXPECT_EQ(vehicleHandler->draw, nullptr);
  // The start message prints this value with five decimals, which is why the last check of this
  // test looks for +0.00346.
  EXPECT_FLOAT_EQ(airResistance, 0.0034615383f);
  for (const Matrix& m : simScratch) EXPECT_TRUE(isIdentity(m));
  EXPECT_GE(Con_FindCommand("simDMode"), 0);
  EXPECT_GE(Con_FindCommand("simEnumerateCars"), 0);
  EXPECT_TRUE(messaged("+ Simulation Initialized:"));
  EXPECT_TRUE(messaged("  Oversampling: 1x"));
  EXPECT_TRUE(messaged("  Gravity: +0.00000"));
  EXPECT_TRUE(messaged("  Air Resistance: +0.00346"));
}

// Draining the object pool until OBJ_Alloc returns null makes the handler's own allocation in
// simInitialize fail.
TEST_F(VehicleStart, WithoutAFreeObjectCarsStillWorkButHaveNoParent) {
  while (OBJ_Alloc()) {
  }
  simInitialize();
  EXPECT_EQ(vehicleHandler, nullptr);
  EXPECT_TRUE(log.contains("! SIM: Can't allocate the global vehicle object!"));
  // A negative index means the command is not registered: without a handler the start does not add
  // it.
  EXPECT_LT(Con_FindCommand("simEnumerateCars"), 0);
  // The command an earlier race registered finds no handler.
  log.clear();
  // Called directly, because the console cannot reach an unregistered command. It still returns 1
  // and answers with a message instead of walking the cars.
  EXPECT_EQ(simEnumerateCars(1, nullptr), 1);
  EXPECT_EQ(replies(), std::vector<std::string>{"The Vehicle Global Handler is unavailable."});
}

TEST_F(VehicleStart, EnumeratesTheCarsNewestFirst) {
  simInitialize();
  colInitialize(8);
  WorldObject* a = makeCar(0);
  WorldObject* b = makeCar(1);
  // Drops the start and creation messages, so that the exact comparison of the replies sees this
  // command's output alone.
  log.clear();
  Con_Execute("simEnumerateCars");
  char first[80], second[80];
  // Each line is the pool index as two hex digits, then the label. Car b was created last and must
  // come first.
  std::snprintf(first, sizeof first, "%02x: Car (%s)", b->poolIndex, modelLabelTable[1]);
  std::snprintf(second, sizeof second, "%02x: Car (Default)", a->poolIndex);
  EXPECT_EQ(replies(), (std::vector<std::string>{first, second}));
}

// One console line, the mode before it and after it, and the single reply expected.
struct DModeCase {
  const char* line;
  uint8_t before, after;
  const char* reply;  // null: no reply
};

class SimDMode : public SimWorld, public ::testing::WithParamInterface<DModeCase> {};

TEST_P(SimDMode, StoresTheModeAndNamesIt) {
  const DModeCase& c = GetParam();
  simInitialize();
  simDebugMode = c.before;
  log.clear();
  EXPECT_EQ(Con_Execute(c.line), 1);
  EXPECT_EQ(simDebugMode, c.after);
  // The whole reply list is compared, so a null reply demands silence and an extra message fails
  // as well.
  EXPECT_EQ(replies(), c.reply ? std::vector<std::string>{c.reply} : std::vector<std::string>{});
}

// Values outside 0 to 3 end as mode 0; those rows start from 2 so that a mode left unchanged would
// show. The bare command keeps the mode and names it, and mode 3 is stored but has no reply.
INSTANTIATE_TEST_SUITE_P(Modes, SimDMode,
                         ::testing::Values(DModeCase{"simDMode 1", 0, 1, "Forces debugging"},
                                           DModeCase{"simDMode 2", 0, 2, "Collision Mesh debugging"},
                                           DModeCase{"simDMode 3", 0, 3, nullptr},
                                           DModeCase{"simDMode 0", 2, 0, "No debugging"},
                                           DModeCase{"simDMode 7", 2, 0, "No debugging"},
                                           DModeCase{"simDMode -1", 2, 0, "No debugging"},
                                           DModeCase{"simDMode", 1, 1, "Forces debugging"},
                                           DModeCase{"simDMode", 3, 3, nullptr}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "simDMode -1" becomes "simDMode__1". The starting mode is appended
                           // because the bare command occurs twice and the names must differ.
                           std::string name = info.param.line;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name + "_from" + std::to_string(info.param.before);
                         });

// Starts the simulation before any car is made, since a new car takes vehicleHandler as its
// parent, and then the collision module, from which it gets its collision node.
class CarLife : public SimWorld {
 protected:
  void SetUp() override {
    SimWorld::SetUp();
    simInitialize();
    colInitialize(8);
  }
};

TEST_F(CarLife, CreationClearsWhatAnEarlierObjectLeftButTheSlotAndTheDriveBits) {
  // Empties the callbacks of the first two models' nodes, so that any callback found afterwards
  // was set by simCreateCar.
  for (uint16_t n = 0; n < 14; ++n) visSetCallback(n, nullptr);
  WorldObject* o = dirtyObject();
  // The visual and the position must be in place before creation: the first decides which nodes
  // get the callback, the second becomes the start position.
  o->visual = 7;
  o->position = {10, 2, -5};
  Vehicle& v = simVehicle(o);
  v.slot = &carSlots[3];
  // With all bits set beforehand, the check after creation shows that everything except the two
  // drive bits is cleared.
  v.flags = 0xFF;
  simCreateCar(o, 3, 0, 1);
  EXPECT_EQ(v.slot, &carSlots[3]);
  EXPECT_EQ(v.flags, kCarFrontDrive | kCarRearDrive);
  EXPECT_EQ(v.drawFlags, 0);
  EXPECT_EQ(v.smokeSystem, nullptr);
  EXPECT_EQ(v.hullHitDepth, 0.0f);
  EXPECT_EQ(v.controllerSlot, 0);
  EXPECT_EQ(v.steer, 0);
  EXPECT_EQ(v.driveSpeed, 0.0f);
  EXPECT_EQ(v.clutch, 0.0f);
  EXPECT_EQ(v.debugOutput, 1);
  EXPECT_EQ(v.gear, 2);
  EXPECT_EQ(v.engineSpeed, 0.0f);
  EXPECT_EQ(v.stepInterval, 0);
  EXPECT_EQ(v.stepCountdown, 5);
  EXPECT_EQ(v.stepMode, 0);
  EXPECT_TRUE(isIdentity(v.spin));
  expectNear(v.startPosition, {10, 2, -5}, "start position");
  EXPECT_EQ(o->type, OT_VEHICLE);
  EXPECT_EQ(o->subtype, 3);
  EXPECT_EQ(o->draw, simDrawCar);
  EXPECT_EQ(o->update, simStepCar);
  EXPECT_EQ(o->parent, vehicleHandler);
  EXPECT_STREQ(o->kind, "Car");
  EXPECT_STREQ(o->name, modelLabelTable[3]);
  EXPECT_NE(v.collisionNode, nullptr);
  EXPECT_EQ(v.collisionNode->object, o);
  // The set-up record of the car index went in.
  EXPECT_FLOAT_EQ(v.mass, 10 * sedGetF32(SetupTable[3], kSetupMass));
  // Only the four wheel nodes of its own model get the callback.
  for (uint16_t n = 0; n < 14; ++n)
    EXPECT_EQ(visuals[n].callback == simWheelNodeUpdate, n >= 10) << n;
  for (int i = 0; i < kWheels; ++i) {
    const Wheel& w = v.wheels[i];
    // A new car does not start with zero contact velocity; placing or lifting it does zero the
    // value, as CarRest checks.
    expectNear(w.contactVelocity, {-2, 0, 0}, "contact velocity", i);
    expectNear(w.mountWorld, transformed(o->matrix, w.mountPoint), "mount", i);
    // The rest length is taken straight off the world y, which fits only while the car stands
    // level. CarRest uses the car's own up axis instead.
    expectNear(w.lastContact, {w.mountWorld.x, w.mountWorld.y - w.restLength, w.mountWorld.z}, "last contact", i);
    EXPECT_EQ(w.state, 0);
    EXPECT_EQ(w.skidder, nullptr);
    EXPECT_EQ(w.compound, 0);
  }
}

TEST_F(CarLife, CarIndicesFourToNineHaveNoName) {
  for (uint8_t i = 0; i < 8; ++i) {
    WorldObject* o = makeCar(i);
    // Labels exist for indices 0 to 3. The cast makes a failure print the index as a number, since
    // a uint8_t streams as a character.
    EXPECT_EQ(std::string(o->name).empty(), i >= 4) << int(i);
  }
  // Mended: an index past the label table reads no label.
  WorldObject* o = dirtyObject();
  simCreateCar(o, 12, 0, 1);
  EXPECT_STREQ(o->name, "");
}

// What a place and a lift leave in a car that has been driving.
struct RestCase {
  const char* name;
  void (*act)(WorldObject*);
  Vec3 position;  // from a car driven to (5, 3, 7) with start (1, 2, 3)
  uint16_t heading;
  uint8_t gear;
  float engineSpeed;
};

// Runs one set of checks over both actions; the case holds only what differs between them.
class CarRest : public CarLife, public ::testing::WithParamInterface<RestCase> {};

TEST_P(CarRest, LeavesTheCarAtRestWithItsHullAndProbesWhereItStands) {
  const RestCase& c = GetParam();
  WorldObject* o = makeCar(0, {1, 2, 3});
  Vehicle& v = simVehicle(o);
  // Every field that the action must reset gets a non-zero value first, so one that is skipped
  // shows up below.
  o->position = {5, 3, 7};
  o->angles[ANGLE_YR] = 0x1234;
  o->angles[ANGLE_XR] = 0x0100;
  o->angles[ANGLE_ZR] = 0x0200;
  o->velocity = {1, 1, 1};
  v.gear = 5;
  v.engineSpeed = 3000;
  v.shiftTimer = v.gearHold = 4;
  v.spinAngles[0] = 9;
  v.spin.m[0][1] = 0.5f;
  for (Wheel& w : v.wheels) {
    w.compression = -0.5f;
    w.steerAngle = 100;
    w.rollAngle = 200;
    w.spinRate = 3;
    w.state = kWheelGround | kWheelSpinning;
    w.skidLevel = 7;
    w.contactVelocity = {3, 3, 3};
  }
  c.act(o);
  expectNear(o->position, c.position, "position");
  EXPECT_EQ(o->angles[ANGLE_YR], c.heading);
  EXPECT_EQ(o->angles[ANGLE_XR], 0);
  EXPECT_EQ(o->angles[ANGLE_ZR], 0);
  EXPECT_EQ(v.gear, c.gear);
  EXPECT_EQ(v.engineSpeed, c.engineSpeed);
  EXPECT_EQ(v.shiftTimer, 0);
  EXPECT_EQ(v.gearHold, 0);
  EXPECT_EQ(v.spinAngles[0], 0);
  EXPECT_TRUE(isIdentity(v.spin));
  expectNear(o->velocity, {0, 0, 0}, "velocity");
  Matrix m;
  visMatrixFromAngles(m, o->position, o->angles);
  // Compared byte for byte: the car's matrix must be the one built from its final position and
  // angles, not one left from before the move.
  EXPECT_EQ(std::memcmp(&m, &o->matrix, sizeof m), 0);
  // The trail and the hull are kept in world space, so they must move along with the car. Stale
  // points would still describe the place it came from.
  for (int i = 0; i < kBodyProbes; ++i) expectNear(v.probeTrail[i], transformed(m, probeTable[i]), "probe", i);
  for (int i = 0; i < kHullPoints; ++i) expectNear(v.hullPoints[i], transformed(m, hullTable[i]), "hull point", i);
  for (int i = 0; i < kHullTriangles; ++i) {
    Vec3 n;
    const Vec3& b = hullTriangles[i].normal;
    // Normals are directions, so they are only rotated; MAT_Transform would add the car's position
    // to them.
    MAT_Rotate(m, b.x, b.y, b.z, n.x, n.y, n.z);
    expectNear(v.hullNormals[i], n, "hull normal", i);
  }
  for (int i = 0; i < kWheels; ++i) {
    const Wheel& w = v.wheels[i];
    EXPECT_EQ(w.compression, 0.0f);
    EXPECT_EQ(w.steerAngle, 0);
    EXPECT_EQ(w.rollAngle, 0);
    EXPECT_EQ(w.spinRate, 0.0f);
    EXPECT_EQ(w.state, 0);
    EXPECT_EQ(w.skidLevel, 0);
    expectNear(w.contactVelocity, {0, 0, 0}, "contact velocity", i);
    expectNear(w.mountWorld, transformed(m, w.mountPoint), "mount", i);
    // Row 1 of the matrix is the car's up axis. The last contact lies one rest length below the
    // mount along it.
    const Vec3 up{m.m[1][0], m.m[1][1], m.m[1][2]};
    expectNear(w.lastContact,
               {w.mountWorld.x - up.x * w.restLength, w.mountWorld.y - up.y * w.restLength,
                w.mountWorld.z - up.z * w.restLength},
               "last contact", i);
  }
}

// Place returns to the start position with a fixed heading, gear 2 and a stopped engine. Lift
// raises the car by 2, from y 3 to 5, and keeps x, z, heading, gear and engine speed.
INSTANTIATE_TEST_SUITE_P(Cases, CarRest,
                         ::testing::Values(RestCase{"Place", simPlaceCar, {1, 2, 3}, 0xD000, 2, 0.0f},
                                           RestCase{"Lift", simLiftCar, {5, 5, 7}, 0x1234, 5, 3000.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Node n of a model (n modulo 7) and the wheel it shows.
struct WheelNodeCase {
  uint16_t node;
  int wheel;
  bool spinning;
  uint16_t heading;  // toe 0x10 + steer 0x200 (+ 0x8000 while spinning)
  uint16_t roll;     // from rollAngle 0x300
};

class WheelNode : public CarLife, public ::testing::WithParamInterface<WheelNodeCase> {};

TEST_P(WheelNode, DropsSteersAndRollsItsWheel) {
  const WheelNodeCase& c = GetParam();
  WorldObject* o = makeCar(0);
  Vehicle& v = simVehicle(o);
  // Compression, radius and mount height differ from wheel to wheel, so a node that reads the
  // wrong wheel gets a different drop.
  for (int i = 0; i < kWheels; ++i) {
    Wheel& w = v.wheels[i];
    w.toe = 0x10;
    w.steerAngle = 0x200;
    w.rollAngle = 0x300;
    // The other state is non-zero too, so the changed heading and roll must come from the spinning
    // bit and not from just any state.
    w.state = c.spinning ? kWheelSpinning : kWheelGround;
    w.compression = -0.25f * float(i + 1);
    w.travel = 0.2f;
    w.restLength = 0.8f;
    w.radius = 0.4f + 0.01f * float(i);
    w.mountPoint.y = -0.1f * float(i);
  }
  float offset[3] = {7, 0, 9};
  uint16_t angles[3] = {1, 1, 1};
  EXPECT_EQ(simWheelNodeUpdate(c.node, o, offset, angles), 0);
  const Wheel& w = v.wheels[c.wheel];
  // For wheel 2 this is -0.2 - (-0.75 * 0.2 + 0.8 - 0.42) = -0.43. Negative compression raises the
  // wheel, and the radius turns the contact height into the hub height.
  EXPECT_FLOAT_EQ(offset[1], w.mountPoint.y - (w.compression * w.travel + w.restLength - w.radius));
  EXPECT_EQ(offset[0], 7.0f);  // x and z are not written
  EXPECT_EQ(offset[2], 9.0f);
  EXPECT_EQ(angles[0], c.heading);
  EXPECT_EQ(angles[1], c.roll);
  EXPECT_EQ(angles[2], 0);
}

// The roll angle 0x300 negated in 16 bits, 0xFD00.
constexpr uint16_t kNeg = 0x10000 - 0x300;
// Wheels 1 and 2 roll with the negated angle and wheels 0 and 3 with the plain one. Spinning adds
// 0x8000 to the heading and swaps the signs. Nodes 10 to 13 repeat 3 to 6 to show that the model
// number does not matter.
INSTANTIATE_TEST_SUITE_P(
    Nodes, WheelNode,
    ::testing::Values(WheelNodeCase{3, 2, false, 0x210, kNeg}, WheelNodeCase{4, 3, false, 0x210, 0x300},
                      WheelNodeCase{5, 0, false, 0x210, 0x300}, WheelNodeCase{6, 1, false, 0x210, kNeg},
                      WheelNodeCase{10, 2, false, 0x210, kNeg}, WheelNodeCase{11, 3, false, 0x210, 0x300},
                      WheelNodeCase{12, 0, false, 0x210, 0x300}, WheelNodeCase{13, 1, false, 0x210, kNeg},
                      WheelNodeCase{3, 2, true, 0x8210, 0x300}, WheelNodeCase{4, 3, true, 0x8210, kNeg},
                      WheelNodeCase{12, 0, true, 0x8210, kNeg}, WheelNodeCase{6, 1, true, 0x8210, 0x300}),
    [](const auto& info) {
      // The suffix is needed for uniqueness, as several nodes appear both with and without
      // spinning.
      return "Node" + std::to_string(info.param.node) + "Wheel" + std::to_string(info.param.wheel) +
             (info.param.spinning ? "Spinning" : "");
    });

TEST_F(CarLife, NodesThatAreNoWheelsAndACarlessCallAreLeftAlone) {
  WorldObject* o = makeCar(0);
  // These are nodes 0 to 2 of the first two models, the ones modulo 7 that show no wheel.
  for (uint16_t node : {0, 1, 2, 7, 8, 9}) {
    float offset[3] = {0, 0, 0};
    uint16_t angles[3] = {0, 0, 0};
    EXPECT_EQ(simWheelNodeUpdate(node, o, offset, angles), 0);
    EXPECT_EQ(offset[1], 0.0f) << node;
    EXPECT_EQ(angles[1], 0) << node;
  }
  float offset[3] = {0, 0, 0};
  uint16_t angles[3] = {0, 0, 0};
  // Node 3 does show a wheel, so here it is the missing car alone that keeps the offset untouched.
  EXPECT_EQ(simWheelNodeUpdate(3, nullptr, offset, angles), 0);
  EXPECT_EQ(offset[1], 0.0f);
}

TEST_F(CarLife, TogglesSetAndClearTheirBitsAndSaySo) {
  WorldObject* o = makeCar(0);
  Vehicle& v = simVehicle(o);
  log.clear();
  simSetDigitalControl(o, 1);
  EXPECT_TRUE(v.flags & kCarDigital);
  // Besides 1, the value 3 switches digital control on as well; 2 switches it off.
  simSetDigitalControl(o, 3);
  EXPECT_TRUE(v.flags & kCarDigital);
  simSetDigitalControl(o, 2);
  EXPECT_FALSE(v.flags & kCarDigital);
  simSetDebugging(o, 1);
  simSetDebugging(o, 2);
  EXPECT_EQ(replies(), (std::vector<std::string>{"Digital control.", "Digital control.", "Analogue control.",
                                                 "Debugging", "Not debugging"}));
  // An exact comparison: both toggled bits are gone again and the drive bit of car 0 has survived.
  EXPECT_EQ(v.flags, kCarRearDrive);
  simSetSingleStep(o);
  EXPECT_EQ(v.stepMode, 0x81);
  // Slow stepping also ends the single-step mode set just before, and reloads the countdown with
  // the interval.
  simSetSlowStep(o);
  EXPECT_EQ(v.stepInterval, 5);
  EXPECT_EQ(v.stepCountdown, 5);
  EXPECT_EQ(v.stepMode, 0);
  simSetRunNormal(o);
  EXPECT_EQ(v.stepInterval, 0);
}

// ---- drawing ----

// The race's dry visual set loaded, a scene begun, three screens: the main camera's, the
// mirror's and another.
class CarDraw : public CarLife {
 protected:
  void SetUp() override {
    CarLife::SetUp();
    // The data root points at the test data only for loading the visuals, then goes back to the
    // fixture's own directory.
    plat::files::setDataRoot(testDataDir());
    ASSERT_EQ(visLoadVBL("obj\\dry1.VBL"), kRaceVisualCount);
    plat::files::setDataRoot(root_.string());
    visBuildMatLists(visCount);
    mainCamera.screen = SCR_Alloc(1);
    mirrorCamera.screen = SCR_Alloc(1);
    other = SCR_Alloc(1);
    for (Screen* s : {mainCamera.screen, mirrorCamera.screen, other}) {
      D3D_SetupViewports(&s->viewport1, &s->viewport2, &s->clearRect, 0, 0, 640, 480);
      D3D_SetProjection(&s->projection, 1.0f, 5000.0f, 0x3800);
    }
    // The draw tests call simDrawCar directly, so the scene has to be open already; TearDown
    // closes it.
    ASSERT_EQ(VidCtrl.lpD3DDev2->beginScene(), DD_OK);
  }
  void TearDown() override {
    VidCtrl.lpD3DDev2->endScene();
    // The global must not keep pointing at a screen of this test once the base fixture tears down.
    currentScreen = nullptr;
    CarLife::TearDown();
  }
  Screen* other = nullptr;
};

// The order matters: drawCaseName uses the value as an index into its name table.
enum class Shown { Nothing, Full, Low };
struct DrawCase {
  bool viewed;
  int screen;  // 0 main, 1 mirror, 2 another
  uint8_t mainMode, mirrorMode;
  float distance;  // along x from the screen's camera
  Shown shown;
};

class CarDrawTable : public CarDraw, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(CarDrawTable, ChoosesNothingFullOrLowDetail) {
  const DrawCase& c = GetParam();
  // Car index 1 with model 2. Its full model starts at visual 14, seven nodes per model, and its
  // far version is kRaceLowDetailVisual + 2.
  WorldObject* o = makeCar(1, {0, 0, 0}, 2);
  Vehicle& v = simVehicle(o);
  viewedCar = c.viewed ? 1 : 0;
  mainCamera.mode = c.mainMode;
  mirrorCamera.mode = c.mirrorMode;
  Screen* s = c.screen == 0 ? mainCamera.screen : c.screen == 1 ? mirrorCamera.screen : other;
  // The camera is also 3 units up. At 59.9 along x the straight distance is about 59.98, still
  // below 60, and at 60.0 it is about 60.07, so both rows stay on their side of the limit.
  s->camera = CameraView{c.distance, 3.0f, 0.0f, 0, 0xC000, 0};
  currentScreen = s;
  // Cleared beforehand, so that a full draw has to set the bit itself.
  v.flags &= static_cast<uint8_t>(~kCarFullDetail);
  v.drawFlags = 0;
  visSetDrawMask(0);
  // The polygon counter runs on through the frame, so only the difference belongs to this call.
  const uint32_t before = primFramePolygons;
  simDrawCar(o);
  const uint32_t drawn = primFramePolygons - before;
  switch (c.shown) {
    case Shown::Nothing:
      EXPECT_EQ(drawn, 0u);
      EXPECT_EQ(v.drawFlags, 0);
      EXPECT_EQ(visDrawMask, 0);
      break;
    case Shown::Full:
      // The triangle count tells which visual was drawn.
      EXPECT_EQ(drawn, visuals[14].triangleCount);
      EXPECT_TRUE(v.flags & kCarFullDetail);
      // Nodes 17 to 20 are the model's wheels, 14 + 3 to 14 + 6. Their user data must be this car,
      // since the wheel callback reads its wheels from the object.
      for (uint16_t n = 17; n <= 20; ++n) EXPECT_EQ(visuals[n].userData, o) << n;
      break;
    case Shown::Low:
      EXPECT_EQ(drawn, visuals[kRaceLowDetailVisual + 2].triangleCount);
      EXPECT_FALSE(v.flags & kCarFullDetail);
      break;
  }
  if (c.shown != Shown::Nothing) {
    EXPECT_EQ(v.drawFlags & 1, 1);
    EXPECT_EQ(visDrawMask, 2);
  }
}

std::string drawCaseName(const ::testing::TestParamInfo<DrawCase>& info) {
  const DrawCase& c = info.param;
  static const char* const kScreens[3] = {"Main", "Mirror", "Other"};
  static const char* const kShown[3] = {"Nothing", "Full", "Low"};
  // The distance is written in tenths because a name may not contain a point: 59.9 gives "At599"
  // and 60.0 gives "At600".
  return std::string(c.viewed ? "Viewed" : "Opponent") + kScreens[c.screen] + "Modes" + std::to_string(c.mainMode) +
         "_" + std::to_string(c.mirrorMode) + "At" + std::to_string(int(c.distance * 10)) + kShown[int(c.shown)];
}

// Each screen obeys its own camera's mode: the mirror hides the viewed car in mirror mode 0,
// whatever the main mode is, and the third screen ignores both modes. The last row shows that
// being viewed does not earn full detail at 60.
INSTANTIATE_TEST_SUITE_P(
    Decisions, CarDrawTable,
    ::testing::Values(
        // The viewed car is left out of an in-car view only.
        DrawCase{true, 0, 0, 1, 10.0f, Shown::Nothing}, DrawCase{true, 1, 1, 0, 10.0f, Shown::Nothing},
        DrawCase{true, 1, 0, 1, 10.0f, Shown::Low}, DrawCase{true, 0, 1, 0, 10.0f, Shown::Full},
        DrawCase{true, 2, 0, 0, 10.0f, Shown::Low}, DrawCase{false, 0, 0, 0, 10.0f, Shown::Full},
        // Full detail only in the main view, below 60 or in the trackside and lane views.
        DrawCase{false, 0, 1, 1, 59.9f, Shown::Full}, DrawCase{false, 0, 1, 1, 60.0f, Shown::Low},
        DrawCase{false, 0, 3, 1, 60.0f, Shown::Full}, DrawCase{false, 0, 4, 1, 60.0f, Shown::Full},
        DrawCase{false, 0, 10, 1, 60.0f, Shown::Full}, DrawCase{false, 0, 2, 1, 60.0f, Shown::Low},
        DrawCase{false, 1, 3, 1, 10.0f, Shown::Low}, DrawCase{false, 2, 1, 1, 59.9f, Shown::Low},
        DrawCase{true, 0, 1, 0, 60.0f, Shown::Low}),
    drawCaseName);

TEST_F(CarDraw, AnObjectNotAliveOrNotVisibleIsNotDrawn) {
  WorldObject* o = makeCar(0);
  currentScreen = mainCamera.screen;
  o->visible = 0;
  simDrawCar(o);
  // Bit 0 of the draw flags is set whenever a car is drawn, so zero means the call returned
  // without drawing.
  EXPECT_EQ(simVehicle(o).drawFlags, 0);
}

TEST_F(CarDraw, WithoutTheLowDetailVisualTheFullModelIsDrawn) {
  WorldObject* o = makeCar(1, {0, 0, 0}, 2);
  currentScreen = other;
  // Valid visuals lie below visCount, so this puts the far car just out of range. The third screen
  // would otherwise choose low detail.
  visCount = kRaceLowDetailVisual + 2;  // the far car of model 2 is not loaded
  const uint32_t before = primFramePolygons;
  simDrawCar(o);
  // Restored before the checks, so the shortened count covers the draw alone.
  visCount = kRaceVisualCount;
  EXPECT_EQ(primFramePolygons - before, visuals[14].triangleCount);
  EXPECT_TRUE(simVehicle(o).flags & kCarFullDetail);
}

}  // namespace
