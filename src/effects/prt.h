// PRT: the particle pool. One pool of particles on the plain heap with a free list, and the
// tick of a chain of particles: velocity, acceleration, optional attraction and bounce, and a
// life counter that hands a particle back when it runs out. The smoke module owns the chains.
#pragma once
#include <cstdint>

#include "core/maths.h"

struct Particle {
  Vec3 pos;
  Vec3 vel;        // per tick
  Vec3 accel;      // per tick; in attractor mode the point attracted to
  Vec3 lastAccel;  // attractor mode: last tick's acceleration
  Particle* next;
  float attraction;
  float bounce;
  uint16_t life;  // ticks left
  uint16_t flags;
};

// Particle flags.
constexpr uint16_t kPrtKindMask = 0x0003;
constexpr uint16_t kPrtSmoke = 0, kPrtKindOne = 1, kPrtGravel = 2, kPrtDust = 3;
constexpr uint16_t kPrtVariant = 0x0004;
constexpr uint16_t kPrtAttractor = 0x0100;
constexpr uint16_t kPrtBounce = 0x0200;

extern Particle* prtPool;
extern int32_t prtCount;  // the pool size; 0 until a successful initialisation
extern Particle* prtFreeList;

int prtInitialize(int32_t n);
void prtRelease();
Particle* prtPop();
// Hands p back, with *link (when given) set to p's successor; a pointer outside the pool is
// reported and not followed.
void prtFree(Particle* p, Particle** link);
void prtFreeChain(Particle* p);
// One tick of every particle of the chain whose head *link is.
void prtUpdate(Particle* chain, Particle** link);
// True when p is a particle of the pool (the check prtFree makes).
bool prtValid(const Particle* p);
int32_t prtFreeCount();
