/*
 * Threads one heap array into a free list through `next`: prtPop takes from its head, prtFree and
 * prtFreeChain push back onto it. The same field links a particle into its owner's chain, so a
 * particle belongs to the free list or to one chain, not to both. prtInitialize has to succeed
 * before a pop can yield anything. prtUpdate moves a chain one tick and returns expired particles
 * to the list as it walks.
 */
#include "effects/prt.h"

#include <cstdint>
#include <new>

#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "sim/contact.h"
#include "visual/trackmesh.h"

Particle* prtPool = nullptr;
int32_t prtCount = 0;
Particle* prtFreeList = nullptr;

int prtInitialize(int32_t n) {
  LOG_Printf("+ Particle systems Initialization - %d particles", n);
  // A count of zero or less ends on the same failure path as a refused allocation.
  Particle* pool = n > 0 ? new (std::nothrow) Particle[static_cast<size_t>(n)]() : nullptr;
  if (!pool) {
    prtCount = 0;
    LOG_Printf("! Memory allocation failure in prtInitialize()");
    return 0;
  }
  LOG_Printf("  + Particle buffer at %p", static_cast<void*>(pool));
  prtPool = pool;
  prtCount = n;
  prtFreeList = nullptr;
  // Pushed in address order, so the last particle is handed out first.
  for (int32_t i = 0; i < n; ++i) {
    pool[i].next = prtFreeList;
    prtFreeList = &pool[i];
  }
  return 1;
}

void prtRelease() {
  if (prtCount == 0) {
    LOG_Printf("? Particle release without successful initialization.");
    return;
  }
  // Particles still linked into chains go with the array, so no chain may be walked after this.
  delete[] prtPool;
  prtPool = nullptr;
  prtCount = 0;
  prtFreeList = nullptr;
}

// Returns null when the pool is exhausted. A reused particle keeps its old field values, so the
// caller has to fill them in.
Particle* prtPop() {
  Particle* p = prtFreeList;
  if (p) prtFreeList = p->next;
  return p;
}

bool prtValid(const Particle* p) {
  // Mended: the check works on integer addresses, so a pointer below the pool or into no
  // object at all is compared without undefined pointer arithmetic.
  if (!prtPool || !p) return false;
  const uintptr_t base = reinterpret_cast<uintptr_t>(prtPool);
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  if (at < base) return false;
  const uintptr_t offset = at - base;
  // With 3 particles the offsets inside the pool divide to 0, 1 or 2; the first byte past the end
  // gives 3 and fails.
  return offset / sizeof(Particle) < static_cast<uintptr_t>(prtCount);
}

void prtFree(Particle* p, Particle** link) {
  if (!prtValid(p)) {
    CP_Message("PX Pointer Violation!");
    LOG_Printf("! Particle deallocator given invalid pointer %p", static_cast<void*>(p));
    if (link) *link = nullptr;
    return;
  }
  // The successor has to be read before the next line reuses `next` for the free list.
  if (link) *link = p->next;
  p->next = prtFreeList;
  prtFreeList = p;
}

void prtFreeChain(Particle* p) {
  while (p) {
    if (!prtValid(p)) {
      prtFree(p, nullptr);  // reports it
      return;
    }
    Particle* next = p->next;
    p->next = prtFreeList;
    prtFreeList = p;
    p = next;
  }
}

int32_t prtFreeCount() {
  int32_t n = 0;
  // The bound ends the walk even if the list were to loop; a result of prtCount + 1 then shows the
  // damage.
  for (const Particle* p = prtFreeList; p && n <= prtCount; p = p->next) ++n;
  return n;
}

// `link` is the field that holds the current particle, first the chain head and then a
// predecessor's `next`, so unlinking needs no special case for the head.
void prtUpdate(Particle* /*chain*/, Particle** link) {
  while (Particle* p = *link) {
    if (!prtValid(p)) {
      CP_Message("PU Pointer Violation!");
      LOG_Printf("! Particle subsystem given invalid pointer %p", static_cast<void*>(p));
      return;
    }
    Vec3 v;
    if (p->flags & kPrtAttractor) {
      const Vec3 d{p->accel.x - p->pos.x, p->accel.y - p->pos.y, p->accel.z - p->pos.z};
      // The pull has the size attraction / distance: 2 units away with attraction 4, s is 1 and
      // the acceleration is 2. The velocity then gains the mean of this and the last tick's value.
      const float s = p->attraction / (d.x * d.x + d.y * d.y + d.z * d.z);
      const Vec3 a{d.x * s, d.y * s, d.z * s};
      v = Vec3{p->vel.x + (a.x + p->lastAccel.x) / 2, p->vel.y + (a.y + p->lastAccel.y) / 2,
               p->vel.z + (a.z + p->lastAccel.z) / 2};
      p->lastAccel = a;
    } else {
      v = Vec3{p->vel.x + p->accel.x, p->vel.y + p->accel.y, p->vel.z + p->accel.z};
    }
    // Bounce mode: a step through a face of the track mesh ends just in front of it, the
    // velocity scaled along the face's normal by the bounce factor.
    const Vec3 to{p->pos.x + v.x, p->pos.y + v.y, p->pos.z + v.z};
    float t = 1.0f;
    const MeshFace* face = (p->flags & kPrtBounce) ? simMeshSegmentTest(p->pos, to, t) : nullptr;
    if (face) {
      const Vec3& n = face->normal;
      p->pos = Vec3{p->pos.x + t * v.x + 0.05f * n.x, p->pos.y + t * v.y + 0.05f * n.y,
                    p->pos.z + t * v.z + 0.05f * n.z};
      // With a unit normal, the speed along it is multiplied by 1 + bounce: a bounce of -2 turns
      // -3 into 3, and -1 stops it.
      const float k = (v.x * n.x + v.y * n.y + v.z * n.z) * p->bounce;
      v = Vec3{v.x + k * n.x, v.y + k * n.y, v.z + k * n.z};
    } else {
      p->pos = to;
    }
    p->vel = v;
    // The test comes before the decrement, so a life of 2 lasts three ticks. prtFree moves *link
    // on to the successor, which is why `link` stays put in this branch.
    if (p->life-- == 0) {
      prtFree(p, link);
    } else {
      link = &p->next;
    }
  }
}
