// SMOKE: tyre smoke and dust. A particle system is an object that owns a chain of particles of
// the pool (prt.h) and travels on; the emitters add one particle of a kind to a system; at render
// time each visible system queues its particles and the smoke handler, drawn last, draws the
// queue as camera-facing sprites without Z writes. The wheel step emits; the race set-up
// initialises it after the pool, the teardown releases it, the pause menu scrams it.
#pragma once
#include <cstdint>

#include "core/maths.h"

struct Particle;
struct WorldObject;

struct SmokeQueueEntry {
  SmokeQueueEntry* next;
  Particle* particle;
};

// The type area of a particle system.
struct ParticleSystem {
  Particle* chain;  // newest first
  WorldObject** ownerRef;
};

extern WorldObject* smkHandler;
extern SmokeQueueEntry* smkQueue;  // prtCount entries
extern int32_t smkQueueCount;
extern SmokeQueueEntry* smkQueueHead;

ParticleSystem& smkArea(WorldObject* system);

void smkInitialize();
void smkScram();
void smkRelease();
// A system at pos moving with (vel.x, 0, vel.z); null when no object is free.
WorldObject* smkCreateSystem(const Vec3& pos, const Vec3& vel, WorldObject** ownerRef);
void smkSmokes(WorldObject* system, const Vec3& pos, const Vec3& vel);
void smkDusts(WorldObject* system, const Vec3& pos, const Vec3& vel);
void smkGravels(WorldObject* system, const Vec3& pos, const Vec3& vel, float vy);
void smkSystemUpdate(WorldObject* system);
void smkSystemDraw(WorldObject* system);
void smkDrawQueued(WorldObject* handler);

// Sprite half size and alpha of a particle as drawn, by kind and life.
float smkSpriteSize(const Particle& p);
uint8_t smkSpriteAlpha(const Particle& p);
