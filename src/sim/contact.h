// Contact between a car and the world: the test of a moving point against the track mesh (the
// plain zone scan and the faster per-zone cell search that returns the same face and fraction),
// the impulse that pushes a car at a body point, the car's hull test and response for the
// collision list, and the three matrix operations of the car step.
#pragma once
#include <cstdint>

#include "core/maths.h"

struct WorldObject;
struct CollisionHit;
struct MeshFace;

// On from the first suspension step to the driveline relaxation: the mesh test then takes only
// the drivable classes.
extern uint8_t simWheelPhase;
// The contact point of the last mesh or hull test.
extern Vec3 simContactPoint;

// The nearest face of the end point's zone that the segment enters from its front side, with
// its fraction in t; null for none (t 1.0 outside the grid, unwritten for a zone without faces).
const MeshFace* simMeshSegmentTest(const Vec3& from, const Vec3& to, float& t);
// The same test over every face of the zone in list order; the reference for the cell search.
const MeshFace* simMeshSegmentTestPlain(const Vec3& from, const Vec3& to, float& t);
// Drops the cells made for the loaded mesh; the next test makes them again.
void simMeshCellsReset();

void simSetContactPoint(const Vec3& from, const Vec3& to, float fraction);
// Pushes the car by scale x vector (world space) at a body-space point.
void simApplyImpulse(WorldObject* car, float scale, const Vec3& vector, const Vec3& bodyPoint);

// Test callback of a car's collision node: the first hull triangle the segment enters.
int simHullCollide(WorldObject* car, const Vec3& from, const Vec3& motion, float scale, CollisionHit* hit);
// Respond callback: the car takes the opposite of what its hit gave the querier.
void simCollisionResponse(WorldObject* car);

// The 3 x 3 rotation part of out = a x b; the translations are not touched.
void simMatMul(Matrix& out, const Matrix& a, const Matrix& b);
void simMatToAngles(const Matrix& m, uint16_t& heading, uint16_t& pitch, uint16_t& roll);
// The inverse of a rigid object matrix.
void simMatInverse(Matrix& out, const Matrix& object);
