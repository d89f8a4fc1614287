/*
 * Lays skid marks as chains of points taken in turn from one shared ring. skdCreateSkidder makes a
 * child of the handler, skdAddPoint extends its chain, and skdDraw turns the chain into a band of
 * quads. Because points are handed out in ring order, the slot about to be reused holds the first
 * point of its owner's chain, and recycling relies on that. ownerRef lets a mark clear its
 * creator's pointer when it is freed, unless skdLetGo has cut that tie.
 */
#include "effects/skids.h"

#include <cmath>
#include <cstring>
#include <new>

#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/objects.h"
#include "visual/trackmesh.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

WorldObject* skdHandler = nullptr;
SkidPoint* skdRing = nullptr;
int32_t skdRingSize = 0;
int32_t skdNext = 0;
uint8_t skdRecycling = 0;

namespace {

// Compared with a squared distance, so points lie at least about 0.89 units apart.
constexpr float kMinSpacingSquared = 0.8f;
constexpr float kHalfWidth = 0.2f;
constexpr float kLift = 0.1f;
// Mended: every edge of the band is half-dark, so a long mark shows along its whole length
// (with only the two end edges dark its middle was transparent).
constexpr uint32_t kEdgeColour = 0x80000000u;

// The handler's visible flag is the switch for the whole effect: while it is off, no mark is
// created, extended or drawn.
bool handlerShown() { return skdHandler && skdHandler->visible; }

}  // namespace

// Only valid for objects made by skdCreateSkidder; the cast itself checks nothing.
Skidder& skdArea(WorldObject* skidder) { return *reinterpret_cast<Skidder*>(skidder->typeArea); }

void skdInitialize(int32_t n) {
  skdHandler = OBJ_Alloc();
  if (skdHandler) {
    skdHandler->type = OT_HANDLER;
    skdHandler->subtype = 0x404;
    skdHandler->visible = 1;
    skdHandler->draw = nullptr;
    std::strcpy(skdHandler->kind, "Handler");
    std::strcpy(skdHandler->name, "Skidmarks");
  }
  skdRing = n > 0 ? new (std::nothrow) SkidPoint[static_cast<size_t>(n)]() : nullptr;
  // A failed allocation leaves the size at 0, which skdAddPoint tests before it indexes the ring.
  skdRingSize = skdRing ? n : 0;
  skdNext = 0;
  skdRecycling = 0;
  LOG_Printf("+ SKIDS: Initializing");
}

WorldObject* skdCreateSkidder(const Vec3& start, WorldObject** ownerRef, const MeshFace* /*face*/) {
  if (!handlerShown()) return nullptr;
  WorldObject* o = OBJ_AllocChild(skdHandler);
  if (!o) {
    CP_Message("! Can't allocate a skidder!");
    return nullptr;
  }
  o->type = OT_SKIDMARK;
  o->subtype = 0;
  o->draw = skdDraw;
  o->update = skdUpdate;
  o->transparent = 1;
  o->visible = 1;
  o->halfAngle = 0x2400;
  o->position = start;
  std::strcpy(o->kind, "Skidmark");
  std::strcpy(o->name, "generic");
  // The owner's variable is only remembered here, not written; the caller stores the returned
  // pointer itself.
  skdArea(o) = Skidder{nullptr, nullptr, start, ownerRef};
  return o;
}

void skdAddPoint(WorldObject* skidder, const Vec3& pos, const MeshFace* face) {
  if (!skidder) {
    CP_Message("! NULL Skidder!");
    return;
  }
  if (!handlerShown() || skdRingSize == 0) return;
  if (skidder->type != OT_SKIDMARK) {
    CP_Message("! Skids to non-skid object!");
    LOG_Printf("! Skids to type %04X object: %s (%s).", skidder->type, skidder->kind, skidder->name);
    return;
  }
  Skidder& s = skdArea(skidder);
  // The first point has nothing to be measured against and is accepted at any distance from the
  // start.
  if (s.last) {
    const float dx = pos.x - s.last->pos.x, dy = pos.y - s.last->pos.y, dz = pos.z - s.last->pos.z;
    if (dx * dx + dy * dy + dz * dz < kMinSpacingSquared) return;
  }
  SkidPoint* p = &skdRing[skdNext++];
  // Takes the slot's old point off the front of its owner's chain. This has to happen before the
  // slot is overwritten, since its `next` becomes that chain's new head.
  if (skdRecycling && p->owner) {
    Skidder& old = skdArea(p->owner);
    old.first = p->next;
    if (!old.first) old.last = nullptr;
  }
  // In a ring of 3 the third point brings skdNext to 3 and wraps it to 0, so the fourth point
  // reuses the first slot.
  if (skdNext >= skdRingSize) {
    skdNext = 0;
    skdRecycling = 1;
    CP_Message("+ Skids recycling.");
  }
  *p = SkidPoint{skidder, nullptr, face, pos};
  // Tested afresh because the recycled point may have been this skidder's only one, as in a ring
  // of one slot; the chain is then empty and starts again at p.
  if (s.last) s.last->next = p;
  else s.first = p;
  s.last = p;
}

void skdLetGo(WorldObject* skidder) {
  if (!skidder || skidder->type != OT_SKIDMARK) return;
  Skidder& s = skdArea(skidder);
  // From here on the owner may reuse its variable for another skidder without this mark clearing
  // it.
  s.ownerRef = nullptr;
  if (s.first && s.first == s.last) {
    // Without this, recycling the slot would later follow a pointer to the freed object.
    s.first->owner = nullptr;
    OBJ_Free(skidder);
  }
}

Vec3 skdStartPoint(WorldObject* skidder) { return skdArea(skidder).start; }

void skdScram() {
  LOG_Printf("+ SKIDS: Scramming");
  if (skdHandler) {
    // Freeing the first child makes the next one first, so the loop runs until none is left.
    while (WorldObject* child = skdHandler->firstChild) {
      Skidder& s = skdArea(child);
      if (s.ownerRef) *s.ownerRef = nullptr;
      OBJ_Free(child);
    }
  }
  // The entries still name owners that were just freed, so they are reset before the ring is used
  // again.
  for (int32_t i = 0; i < skdRingSize; ++i) skdRing[i] = SkidPoint{};
  skdNext = 0;
  skdRecycling = 0;
  LOG_Printf("+ SKIDS: Scrammed");
}

void skdRelease() {
  delete[] skdRing;
  skdRing = nullptr;
  skdRingSize = 0;
  skdNext = 0;
  skdRecycling = 0;
  skdHandler = nullptr;  // freed with every other object by the teardown
  LOG_Printf("+ SKIDS: Released");
}

void skdUpdate(WorldObject* skidder) {
  Skidder& s = skdArea(skidder);
  // A mark lives as long as it has points, so a new skidder needs its first point before its next
  // update.
  if (s.first) return;
  if (s.ownerRef) *s.ownerRef = nullptr;
  OBJ_Free(skidder);
}

void skdDraw(WorldObject* skidder) {
  Skidder& s = skdArea(skidder);
  if (!s.first || !handlerShown()) return;
  visSetBlendMode(VIS_BLEND_ALPHA);
  // The band begins at the stored start, so a single point is enough for one quad.
  Vec3 q = s.start;
  Vec3 prevLeft{}, prevRight{};
  Vec3 w{};
  bool first = true;
  for (const SkidPoint* p = s.first; p; p = p->next) {
    Vec3 u{p->pos.x - q.x, p->pos.y - q.y, p->pos.z - q.z};
    // Mended: a step of no length (a wheel spinning on the spot) draws nothing and keeps the
    // previous edge, where normalising it gave NaN corners.
    if (u.x * u.x + u.y * u.y + u.z * u.z <= 0.0f) continue;
    VEC_Normalise(u);
    const Vec3 n = p->face ? p->face->normal : Vec3{0, 1, 0};
    // w lies in the face, at right angles to the direction of travel. On flat ground with travel
    // along z it points along x, and the edges 0.2 to either side make a band 0.4 wide.
    VEC_Cross(w, n, u);
    if (first) {
      prevLeft = Vec3{q.x - kHalfWidth * w.x, q.y - kHalfWidth * w.y + kLift, q.z - kHalfWidth * w.z};
      prevRight = Vec3{q.x + kHalfWidth * w.x, q.y + kHalfWidth * w.y + kLift, q.z + kHalfWidth * w.z};
      first = false;
    }
    const Vec3 left{p->pos.x - kHalfWidth * w.x, p->pos.y - kHalfWidth * w.y + kLift, p->pos.z - kHalfWidth * w.z};
    const Vec3 right{p->pos.x + kHalfWidth * w.x, p->pos.y + kHalfWidth * w.y + kLift,
                     p->pos.z + kHalfWidth * w.z};
    // The corners run round the outline as a fan needs, and are already world positions, so no
    // origin or turn is passed.
    const VisPoint3D quad[4] = {{left.x, left.y, left.z, kEdgeColour},
                                {right.x, right.y, right.z, kEdgeColour},
                                {prevRight.x, prevRight.y, prevRight.z, kEdgeColour},
                                {prevLeft.x, prevLeft.y, prevLeft.z, kEdgeColour}};
    visDrawFan3D(quad, 4, nullptr, nullptr);
    // The next quad starts from this same edge, so the band has no gaps at bends.
    prevLeft = left;
    prevRight = right;
    q = p->pos;
  }
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
}
