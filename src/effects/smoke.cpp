/*
 * Emits, ages and draws puffs of smoke, dust and gravel. Each system object is a child of the
 * handler and holds a chain of particles from the PRT pool; the three emitters push new particles
 * onto it and smkSystemUpdate ticks them. Drawing takes two stages: smkSystemDraw only queues
 * pointers to the particles, and the handler's smkDrawQueued later draws the queue and empties it.
 * Queued particles must therefore stay allocated until that draw. The pool has to be initialised
 * before smkInitialize, which sizes the queue from prtCount.
 */
#include "effects/smoke.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/objects.h"
#include "core/random.h"
#include "effects/prt.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

WorldObject* smkHandler = nullptr;
SmokeQueueEntry* smkQueue = nullptr;
int32_t smkQueueCount = 0;
SmokeQueueEntry* smkQueueHead = nullptr;

namespace {

constexpr uint16_t kParticleLife = 100;
constexpr uint8_t kEffectsPage = 4;

struct Rect {
  VisUV uv[4];
};
constexpr Rect rect(float l, float t, float r, float b) {
  // Corners run from left-top through right-top and right-bottom to left-bottom. Dividing by 255
  // puts page coordinate 255 at exactly 1.0.
  return Rect{{{l / 255, t / 255}, {r / 255, t / 255}, {r / 255, b / 255}, {l / 255, b / 255}}};
}
// Set and Clear refer to the kPrtVariant bit, which chooses between two pictures of the same kind.
constexpr Rect kPuffSet = rect(53, 150, 114, 211), kPuffClear = rect(120, 150, 181, 211);
constexpr Rect kGravelSet = rect(187, 150, 216, 179), kGravelClear = rect(187, 185, 216, 214);

bool handlerShown() { return smkHandler && smkHandler->visible; }

// Smoke and dust follow the viewed car, so they draw from the view generator.
int32_t rnd() { return viewRandom.next(); }

// wrongLog is used as a format string, so each text must take the type as a number and then two
// strings.
struct EmitterNames {
  const char* nullMessage;
  const char* wrongMessage;
  const char* wrongLog;
};
constexpr EmitterNames kSmokes{"! Smokes to null pointer!", "! Smokes to non-smoke object!",
                               "! Smokes to type %04X object: %s (%s)."};
constexpr EmitterNames kDusts{"! Dusts to null pointer!", "! Dusts to non-smoke object!",
                              "! Dusts to type %04X object: %s (%s)."};
constexpr EmitterNames kGravels{"! Gravels to null pointer!", "! Gravels to non-smoke object!",
                                "! Gravels to type %04X object: %s (%s)."};

// The target check and the particle every emitter starts with; null when nothing is emitted.
Particle* emit(WorldObject* system, const Vec3& pos, uint16_t kind, const EmitterNames& names) {
  if (!system) {
    CP_Message("%s", names.nullMessage);
    return nullptr;
  }
  // The type area is read as a ParticleSystem below, so another kind of object has to be turned
  // away first.
  if (system->type != OT_PARTICLE_SYSTEM || system->subtype != 1) {
    CP_Message("%s", names.wrongMessage);
    LOG_Printf(names.wrongLog, system->type, system->kind, system->name);
    return nullptr;
  }
  Particle* p = prtPop();
  // With the pool exhausted the puff is silently dropped, and no random number is drawn.
  if (!p) return nullptr;
  ParticleSystem& s = smkArea(system);
  // New particles go to the front, so a chain runs from newest to oldest.
  p->next = s.chain;
  s.chain = p;
  p->pos = pos;
  p->life = kParticleLife;
  // Masking the random number leaves 0 or 4, so the picture is picked once and kept for the
  // particle's life.
  p->flags = static_cast<uint16_t>(kind | (rnd() & kPrtVariant));
  p->lastAccel = Vec3{0, 0, 0};
  // Velocity and acceleration still hold values from an earlier use here; each emitter sets both.
  p->attraction = p->bounce = 0;
  return p;
}

void scatter(Particle* p, const Vec3& vel, float vy, float spread) {
  // Each value is 0 to 255, so the offset runs from -128 to 127 steps. With a spread of 0.0003
  // that is -0.0384 to 0.0381 per tick. The vertical speed is vy alone; vel.y is not used.
  const int32_t rx = rnd() & 0xFF, rz = rnd() & 0xFF;
  p->vel = Vec3{vel.x + static_cast<float>(rx - 128) * spread, vy, vel.z + static_cast<float>(rz - 128) * spread};
}

}  // namespace

ParticleSystem& smkArea(WorldObject* system) { return *reinterpret_cast<ParticleSystem*>(system->typeArea); }

void smkInitialize() {
  smkHandler = OBJ_Alloc();
  if (!smkHandler) {
    LOG_Printf("! SMOKE: Can't create the handling object.");
    return;
  }
  smkHandler->type = OT_HANDLER;
  smkHandler->subtype = 0x403;
  smkHandler->visible = 1;
  smkHandler->draw = smkDrawQueued;
  // The queue has to be filled before it is drawn, hence the last render list.
  OBJ_SetRenderList(smkHandler, RENDER_LAST);
  std::strcpy(smkHandler->kind, "Handler");
  std::strcpy(smkHandler->name, "Smoke particles");
  // One entry for each particle in the pool. If this is null, smkSystemDraw queues nothing.
  smkQueue = prtCount > 0 ? new (std::nothrow) SmokeQueueEntry[static_cast<size_t>(prtCount)]() : nullptr;
  smkQueueCount = 0;
  smkQueueHead = nullptr;
}

void smkScram() {
  LOG_Printf("+ SMOKE: Scramming");
  if (smkHandler) {
    while (WorldObject* system = smkHandler->firstChild) {
      ParticleSystem& s = smkArea(system);
      // The particles go back to the pool before the object is freed, because the chain's head is
      // stored in the object.
      prtFreeChain(s.chain);
      s.chain = nullptr;
      // Clears the creator's pointer, which would otherwise still name the freed system.
      if (s.ownerRef) *s.ownerRef = nullptr;
      OBJ_Free(system);
    }
  }
  smkQueueCount = 0;
  smkQueueHead = nullptr;
  LOG_Printf("+ SMOKE: Scrammed");
}

void smkRelease() {
  delete[] smkQueue;
  smkQueue = nullptr;
  smkQueueCount = 0;
  smkQueueHead = nullptr;
  smkHandler = nullptr;  // freed with every other object by the teardown
}

WorldObject* smkCreateSystem(const Vec3& pos, const Vec3& vel, WorldObject** ownerRef) {
  // Mended: without a handler there is no system (it would have no parent to free it).
  if (!smkHandler) return nullptr;
  WorldObject* o = OBJ_AllocChild(smkHandler);
  if (!o) return nullptr;
  o->type = OT_PARTICLE_SYSTEM;
  o->subtype = 1;
  o->alive = o->visible = o->transparent = 1;
  o->visual = 1;
  o->draw = smkSystemDraw;
  o->update = smkSystemUpdate;
  o->position = pos;
  // The system itself drifts only horizontally; its particles move by their own velocities.
  o->velocity = Vec3{vel.x, 0, vel.z};
  std::strcpy(o->kind, "Particle System");
  std::strcpy(o->name, "Smoke");
  smkArea(o) = ParticleSystem{nullptr, ownerRef};
  return o;
}

void smkSmokes(WorldObject* system, const Vec3& pos, const Vec3& vel) {
  Particle* p = emit(system, pos, kPrtSmoke, kSmokes);
  if (!p) return;
  // The acceleration is fixed at emission. With vel.x 1 the particle loses 0.04 per tick, so
  // leaving the scatter aside it stops after 25 ticks and then drifts back.
  p->accel = Vec3{-0.04f * vel.x, 0, -0.04f * vel.z};
  scatter(p, vel, 0.1f, 0.0003f);
}

void smkDusts(WorldObject* system, const Vec3& pos, const Vec3& vel) {
  Particle* p = emit(system, pos, kPrtDust, kDusts);
  if (!p) return;
  // Unlike smoke, dust is pulled down: its rise of 0.1 is used up after 10 ticks and it then
  // sinks.
  p->accel = Vec3{-0.04f * vel.x, -0.01f, -0.04f * vel.z};
  scatter(p, vel, 0.1f, 0.0003f);
}

void smkGravels(WorldObject* system, const Vec3& pos, const Vec3& vel, float vy) {
  Particle* p = emit(system, pos, kPrtGravel, kGravels);
  if (!p) return;
  // Gravel slows far less than smoke or dust, and its upward speed comes from the caller.
  p->accel = Vec3{-0.01f * vel.x, -0.001f, -0.01f * vel.z};
  scatter(p, vel, vy, 0.0005f);
}

void smkSystemUpdate(WorldObject* system) {
  system->position = Vec3{system->position.x + system->velocity.x, system->position.y + system->velocity.y,
                          system->position.z + system->velocity.z};
  ParticleSystem& s = smkArea(system);
  // Tested before the tick, so a system whose last particle expires below survives until its next
  // update and can still be given new ones. One that has no particles by its first update is freed
  // there.
  if (!s.chain) {
    if (s.ownerRef) *s.ownerRef = nullptr;
    OBJ_Free(system);
    return;
  }
  // Passing the address of the head lets prtUpdate replace it when the first particle expires.
  prtUpdate(s.chain, &s.chain);
}

void smkSystemDraw(WorldObject* system) {
  if (!handlerShown() || !smkQueue) return;
  for (Particle* p = smkArea(system).chain; p; p = p->next) {
    // Mended: the queue stops at its size, so more queued particles than the pool holds (a
    // system drawn twice in one pass) cannot write past it.
    if (smkQueueCount >= prtCount) return;
    SmokeQueueEntry& e = smkQueue[smkQueueCount++];
    e.particle = p;
    // Each entry goes in front of the last, so particles queued as A, B, C are drawn as C, B, A.
    e.next = smkQueueHead;
    smkQueueHead = &e;
  }
}

float smkSpriteSize(const Particle& p) {
  switch (p.flags & kPrtKindMask) {
    case kPrtKindOne: return 1.0f - 0.006f * static_cast<float>(std::min<uint16_t>(p.life, 255));
    case kPrtGravel: return 0.2f;
    // Puffs grow as they age: 1.4 at a life of 100, 1.5 at 0.
    default: return 1.5f - 0.001f * static_cast<float>(p.life);
  }
}

uint8_t smkSpriteAlpha(const Particle& p) {
  switch (p.flags & kPrtKindMask) {
    case kPrtKindOne: return static_cast<uint8_t>(std::min<uint16_t>(p.life, 255) / 4);
    case kPrtGravel: return 0;
    // Smoke and dust fade out with age: a life of 100 gives 12, and below 8 the result is 0.
    default: return static_cast<uint8_t>(std::min(p.life / 8, 255));
  }
}

void smkDrawQueued(WorldObject* handler) {
  if (!handler->visible) {
    // A hidden handler still empties the queue, so that no entry outlives the particle it points
    // to.
    smkQueueCount = 0;
    smkQueueHead = nullptr;
    return;
  }
  if (!smkQueueHead) return;
  visSetBlendMode(VIS_BLEND_ZWRITE | 0);
  for (const SmokeQueueEntry* e = smkQueueHead; e; e = e->next) {
    const Particle& p = *e->particle;
    const uint16_t kind = p.flags & kPrtKindMask;
    const bool variant = p.flags & kPrtVariant;
    const Rect& r = kind == kPrtGravel ? (variant ? kGravelSet : kGravelClear) : (variant ? kPuffSet : kPuffClear);
    const uint32_t rgb = kind == kPrtGravel ? 0xC0D0E0u : kind == kPrtDust ? 0xF0C080u : 0xFFFFFFu;
    const uint32_t colours[4] = {rgb, rgb, rgb, rgb};
    // Set for each sprite because the queue mixes kinds: gravel darkens what is behind it, the
    // others add light.
    visSetBlendMode(kind == kPrtGravel ? VIS_BLEND_DARKEN : VIS_BLEND_ADDITIVE);
    const float s = smkSpriteSize(p);
    visDrawQuad3DB(p.pos, s, s, kEffectsPage, r.uv, colours, smkSpriteAlpha(p));
  }
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
  // Resetting the count lets the next frame reuse the entries from the start.
  smkQueueCount = 0;
  smkQueueHead = nullptr;
}
