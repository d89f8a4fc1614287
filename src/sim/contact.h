// Contact between a car's hull and what runs into it: the hull test and the response the
// collision list calls for a car.
#pragma once

#include "core/maths.h"

struct WorldObject;
struct CollisionHit;

// Test callback of a car's collision node: does the segment from `from` along `motion` hit the
// car's hull? Until the car physics lands no segment hits a hull.
int simHullCollide(WorldObject* car, const Vec3& from, const Vec3& motion, float scale, CollisionHit* hit);
// Respond callback of a car's collision node; waits for the car physics.
void simCollisionResponse(WorldObject* car);
