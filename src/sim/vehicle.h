// The car: a world object of type OT_VEHICLE whose type area holds a Vehicle (body state,
// engine and gearbox, steering, hull and probe positions, four Wheels, the driver's slot and
// the link to its CarSlot), the geometry every car shares, and the car's life cycle: the module
// start, creation, placing and lifting, the draw callback with its level of detail, the wheel
// nodes' callback and the module's console commands. The race set-up makes the cars; the car
// step (simStepCar) runs them.
#pragma once
#include <cstdint>

#include "core/maths.h"
#include "data/worldobject.h"

struct CollisionNode;
struct CarSlot;
struct MeshFace;

constexpr int kWheels = 4;  // 0 and 1 front, 2 and 3 rear
constexpr int kGears = 8;   // 0 reverse, 1 neutral, 2..7 first to sixth
constexpr int kHullPoints = 12;
constexpr int kHullTriangles = 16;
constexpr int kBodyProbes = 13;

// Wheel state bits.
constexpr uint8_t kWheelGround = 0x10;
constexpr uint8_t kWheelSliding = 0x20;
constexpr uint8_t kWheelSpinning = 0x40;  // turning faster than 3100 a tick

// Vehicle flags.
constexpr uint8_t kCarDigital = 0x02;
constexpr uint8_t kCarDebugging = 0x04;
constexpr uint8_t kCarWheelOrder = 0x08;
constexpr uint8_t kCarFullDetail = 0x10;  // drawn in full detail this frame
constexpr uint8_t kCarFrontDrive = 0x20;
constexpr uint8_t kCarRearDrive = 0x40;

// stepMode bits.
constexpr uint8_t kStepSingle = 0x80;
constexpr uint8_t kStepRequested = 0x01;

struct Wheel {
  Vec3 mountPoint;  // body space
  Vec3 forcePoint;  // body space: the mount's x and z at its own height
  Vec3 contact;
  Vec3 lastContact;
  Vec3 mountWorld;
  Vec3 groundPoint;
  Vec3 contactVelocity;
  Vec3 axis;     // suspension axis, world space
  Vec3 heading;  // rolling direction, world space
  Vec3 sideForce;
  WorldObject* skidder;
  const MeshFace* groundFace;
  float spring;
  float damper;
  float normalDamping;
  float grip;
  float sideStiffness;
  float inertia;
  float inverseInertia;
  float gripLimit;
  float compression;  // -1..1, negative compressed
  float travel;       // half the suspension range
  float restLength;
  float inverseTravel;
  float radius;
  float brake;
  float spinRate;  // 16-bit angle units a tick
  float load;
  float groundSpeed;
  float driveTorque;
  uint16_t toe;
  int16_t steerAngle;
  uint16_t rollAngle;
  uint16_t camber;
  uint16_t camberGain;
  uint8_t state;  // kWheelGround, kWheelSliding, kWheelSpinning
  uint16_t skidLevel;
  uint8_t surface;
  uint8_t compound;
};

struct Vehicle {
  CollisionNode* collisionNode;  // first word of every collidable object's type area
  uint8_t debugOutput;
  Wheel wheels[kWheels];
  Vec3 centreOfMass;  // only the height is set
  float gravity;      // velocity lost downwards a tick
  float dragFactor;
  float mass;  // 10 x the set-up mass
  float inverseMass;
  Vec3 angularResponse;
  Matrix worldToBody;
  Matrix spin;  // the rotation the body makes a tick
  float driveSpeed;
  float engineSpeed;  // 0..65535
  float gearTorque[kGears];
  float bandResponse[kGears];
  float gearRatio[kGears];
  float clutch;
  Vec3 probeTrail[kBodyProbes];
  Vec3 hullPoints[kHullPoints];
  Vec3 hullNormals[kHullTriangles];
  Vec3 hullHitPoint;
  Vec3 hullHitNormal;
  float hullHitDepth;
  float steerRate;
  float steerRateSkid;
  float steerSpeedFactor;
  float steerSkidDivisor;
  uint16_t steerAngleMax;
  int16_t rearSteer;  // rear wheel angle x 4
  int16_t spinAngles[3];
  WorldObject* smokeSystem;
  uint8_t flags;
  uint8_t drawFlags;  // kCarDrawn and kCarDrawnShadow (effects/shade.h): drawn this frame
  int16_t steer;      // a human driver's steering, -128..128
  int8_t controllerSlot;  // -1 for a computer driver
  uint8_t gear;
  uint8_t shiftTimer;
  uint8_t gearHold;
  CarSlot* slot;
  Vec3 startPosition;
  uint8_t stepInterval;  // 0 = every tick
  uint8_t stepCountdown;
  uint8_t stepMode;  // kStepSingle, kStepRequested
};
static_assert(sizeof(Vehicle) <= kTypeAreaSize, "a Vehicle lives in an object's type area");

// The car's Vehicle in its object's type area.
inline Vehicle& simVehicle(WorldObject* car) { return *reinterpret_cast<Vehicle*>(car->typeArea); }

struct HullTriangle {
  uint8_t vertices[3];
  Vec3 normal;  // body space, outward
};
extern const Vec3 hullTable[kHullPoints];
extern const HullTriangle hullTriangles[kHullTriangles];
extern const Vec3 probeTable[kBodyProbes];

constexpr int kModelLabels = 10;
extern const char* const modelLabelTable[kModelLabels];

extern WorldObject* vehicleHandler;  // parent of every car
extern float airResistance;
extern float simGravityConstant;  // printed at start-up; nothing sets it
extern uint8_t simDebugMode;      // 0..3, set by "simDMode"
extern Matrix simScratch[3];      // the car step's and the impulse routine's scratch matrices
extern float simMeanStepTime, simStepTimeSum;
extern uint32_t simStepTimeCount;

// Module start at race set-up: the handler object, the scratch matrices, the console commands.
void simInitialize();
// Makes an allocated object car number carIndex (subtype, set-up record, instance name).
void simCreateCar(WorldObject* car, uint8_t carIndex, uint32_t spare, uint8_t debugOutput);
// Back to startPosition at rest, first gear, engine stopped.
void simPlaceCar(WorldObject* car);
// Recovery: up 2.0 at rest, heading kept; gear and engine speed kept.
void simLiftCar(WorldObject* car);
void simDrawCar(WorldObject* car);
void simStepCar(WorldObject* car);
// Node callback of the four wheel nodes: drops, steers and rolls the wheel models.
int simWheelNodeUpdate(uint16_t node, void* car, float offset[3], uint16_t angles[3]);

uint8_t simDMode(uint32_t argc, char** argv);
uint8_t simEnumerateCars(uint32_t argc, char** argv);

// Toggles nothing calls.
void simSetSingleStep(WorldObject* car);
void simSetRunNormal(WorldObject* car);
void simSetSlowStep(WorldObject* car);
void simSetDigitalControl(WorldObject* car, int request);
void simSetDebugging(WorldObject* car, int request);

// The hull and probe points and the hull normals in world space from the car's matrix.
void simBuildHull(WorldObject* car);
