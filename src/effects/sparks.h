// Sparks: a static table of 64 sparks that fly from the corners of the viewed car when it hits a
// car or a wall. The race tick updates them and, while the car's contact flag is set, emits from
// the corner hit counts (each request taken is one hit less for the bumper damage); the car
// shadow pass draws them after the viewed car's lights.
#pragma once
#include <cstdint>

#include "core/maths.h"

struct CarSlot;

constexpr int kMaxSparks = 64;

struct Spark {
  Vec3 pos;
  Vec3 vel;
  float barX, barZ;  // half extent of the head bar, across the motion
  uint8_t life;      // 255 at emission, 0 free
};

extern Spark sparks[kMaxSparks];
extern uint16_t sparkTop;  // one past the highest entry that may be alive

void sparkEmit(CarSlot* slot);
void sparkUpdate();
void sparkDraw();
// The alpha a spark of that life is drawn with.
uint8_t sparkAlpha(uint8_t life);
int sparkLiveCount();
