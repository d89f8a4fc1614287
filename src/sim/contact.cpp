#include "sim/contact.h"

int simHullCollide(WorldObject* /*car*/, const Vec3& /*from*/, const Vec3& /*motion*/, float /*scale*/,
                   CollisionHit* /*hit*/) {
  return 0;
}

void simCollisionResponse(WorldObject* /*car*/) {}
