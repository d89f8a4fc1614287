/*
 * Turns named paths of the track mesh into breakable tyre walls and runs the loose tyres knocked
 * out of them. Walls and tyres both register a test and a response with the collision module. The
 * test leaves its result in the object's own data, depth and bay for a wall, impulse and speed
 * limit for a tyre, and the response reads it, so a response must follow a successful test. A
 * wall's subtype is its state: the response changes it, and the next update derives outline and
 * visual from it.
 */
#include "sim/tyrewalls.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "console/ctrlpanel.h"
#include "core/objects.h"
#include "core/random.h"
#include "display/polybuckets.h"
#include "sim/collision.h"
#include "sim/contact.h"
#include "visual/d3dmesh.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

namespace {

Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scale(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The outline in wall space: 12 corners, then the normals of the left side, the front and the
// right side.
constexpr Vec3 kOutline[kTyreWallCorners + 3] = {
    {-1.8f, 2, 1.8f}, {-1.8f, 2, -0.6f}, {-0.6f, 2, -0.6f}, {0.6f, 2, -0.6f}, {1.8f, 2, -0.6f}, {1.8f, 2, 1.8f},
    {-1.8f, 0, 1.8f}, {-1.8f, 0, -0.6f}, {-0.6f, 0, -0.6f}, {0.6f, 0, -0.6f}, {1.8f, 0, -0.6f}, {1.8f, 0, 1.8f},
    {-1, 0, 0},       {0, 0, -1},        {1, 0, 0},
};
// The corners that move in to x -0.6 with the left bay gone, and to +0.6 with the right one.
constexpr int kLeftBay[4] = {0, 1, 6, 7};
// Corner i + 6 lies directly below corner i, so each list holds an upper pair and the lower pair
// beneath it.
constexpr int kRightBay[4] = {4, 5, 10, 11};

// Corners and normal are indices into the outline. The corners run round the face in the order
// that makes the edge test in tyrWallTest come out positive along the normal for inner points.
struct Face {
  int corners[4];
  int normal;
  uint32_t bay;
};
// The order matters: tyrWallTest skips faces 1 and 3 by index when their bay is gone. There is no
// back or top face, so nothing is hit there.
constexpr Face kFaces[kTyreWallFaces] = {
    {{0, 1, 7, 6}, 12, kBayLeft},  {{1, 2, 8, 7}, 13, kBayLeft},   {{2, 3, 9, 8}, 13, kBayMiddle},
    {{3, 4, 10, 9}, 13, kBayRight}, {{4, 5, 11, 10}, 14, kBayRight},
};

constexpr float kGravity = 0.03f;
constexpr float kTyreQueryScale = 5.0f;
// This is a speed of 0.01 a tick.
constexpr float kRestSpeedSquared = 0.0001f;
constexpr float kTyreRadiusSquared = 0.1f;
constexpr float kPushOverPusher = 0.5f;  // a pushed tyre moves at most this much faster

// Accepts names starting with TIRE or TYRE in any case. The zeroed buffer makes shorter names fail
// without reading past their end.
bool isWallPath(const char* name) {
  char head[5] = {};
  for (int i = 0; i < 4 && name[i]; ++i) head[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  return (head[0] == 'T' && head[1] == 'I' && head[2] == 'R' && head[3] == 'E') ||
         (head[0] == 'T' && head[1] == 'Y' && head[2] == 'R' && head[3] == 'E');
}

// The offset lets the tyre spin either way: a draw of 0x5000 gives 409 angle units a tick, a draw
// of 0x3000 gives -409.
int16_t turnRate() { return static_cast<int16_t>(std::trunc(static_cast<float>(RND_Next() - 0x4000) * 0.1f)); }

// The state's outline turned by the heading and moved to the wall's position.
void placeOutline(WorldObject* wall) {
  TyreWall& w = tyrWall(wall);
  const float s = sinTable[wall->angles[ANGLE_YR]], c = cosTable[wall->angles[ANGLE_YR]];
  Vec3 local[kTyreWallCorners + 3];
  for (int i = 0; i < kTyreWallCorners + 3; ++i) local[i] = kOutline[i];
  // Moving these corners brings the end face in to the edge of the middle bay. It also shrinks
  // that side's front face to zero width.
  if (wall->subtype == TYREWALL_LEFT_GONE)
    for (int i : kLeftBay) local[i].x = -0.6f;
  if (wall->subtype == TYREWALL_RIGHT_GONE)
    for (int i : kRightBay) local[i].x = 0.6f;
  const Vec3& p = wall->position;
  for (int i = 0; i < kTyreWallCorners + 3; ++i) {
    const Vec3& q = local[i];
    // A turn about the vertical axis. With sine 1 and cosine 0 the front normal (0, 0, -1) becomes
    // (-1, 0, 0). Normals are directions, so they are turned but not moved.
    const Vec3 turned{c * q.x + s * q.z, q.y, c * q.z - s * q.x};
    w.outline[i] = i < kTyreWallCorners ? add(turned, p) : turned;
  }
}

void twoTyres(const WorldObject* wall) {
  const Vec3& p = wall->position;
  tyrSpawnKinetic(p.x, p.y + 1.0f, p.z, 0);
  tyrSpawnKinetic(p.x, p.y + 1.5f, p.z, 1);
}

// A side bay knocked out; with the other side already gone the wall goes too.
void breakSide(WorldObject* wall, uint16_t gone, uint16_t otherGone) {
  // The old state is read before it is overwritten, because it tells whether the other side had
  // already gone. In that case four tyres fly and the middle bay falls as well.
  const uint16_t was = wall->subtype;
  twoTyres(wall);
  wall->subtype = gone;
  if (was == otherGone) {
    twoTyres(wall);
    wall->subtype = TYREWALL_DESTROYED;
  }
}

}  // namespace

void tyrCross2D(const Vec3& a, const Vec3& b, Vec3& out) { VEC_Cross(out, a, b); }

void tyrAllocWalls() {
  CP_Message("+ TyreWall allocation");
  if (!meshSections.header) return;
  CP_Message("  Zone Width: %+1.3f", static_cast<double>(meshSections.header->zoneSizeX));
  for (uint32_t i = 0; i < meshSections.header->pathCount; ++i) {
    const MeshPath& path = meshSections.paths[i];
    if (!isWallPath(path.name)) continue;
    // Mended: a path of fewer than two points has no heading, so it makes no wall.
    if (path.pointCount < 2 || path.firstPoint > meshSections.header->pointCount ||
        path.pointCount > meshSections.header->pointCount - path.firstPoint)
      continue;
    WorldObject* wall = OBJ_Alloc();
    // No free object: no wall, and none after it.
    if (!wall) return;
    // The last two points of the path define the wall: it stands on the first of them and takes
    // its heading from the line to the second. The added 0xC000 is three quarters of a turn, and
    // the 16-bit cast wraps it: 0x5000 becomes 0x1000.
    const MeshPathPoint& p0 = meshSections.pathPoints[path.firstPoint + path.pointCount - 2];
    const MeshPathPoint& p1 = meshSections.pathPoints[path.firstPoint + path.pointCount - 1];
    wall->position = {p0.x, p0.y, p0.z};
    wall->angles[ANGLE_YR] = static_cast<uint16_t>(TRIG_Atan2(p1.x - p0.x, p1.z - p0.z) + 0xC000);
    wall->angles[ANGLE_XR] = wall->angles[ANGLE_ZR] = 0;
    visMatrixFromAngles(wall->matrix, wall->position, wall->angles);
    wall->draw = tyrWallRender;
    wall->update = tyrWallUpdate;
    wall->visible = 1;
    wall->visual = kTyreWallVisual;
    wall->type = OT_TYREWALL;
    wall->subtype = TYREWALL_INTACT;
    std::snprintf(wall->kind, sizeof wall->kind, "Tyrewall");
    std::snprintf(wall->name, sizeof wall->name, "Intact");
    TyreWall& w = tyrWall(wall);
    // Clearing the data also clears the outline, so the outline is placed afterwards. It needs
    // position, heading and subtype set, and must exist before the wall is registered, as a test
    // may come before the first update.
    w = TyreWall{};
    placeOutline(wall);
    colAddObject(wall, tyrWallTest, tyrWallResponse);
  }
}

void tyrWallRender(WorldObject* object) {
  if (!object->alive || !object->visible) return;
  primFramePolygons += visDrawAt(static_cast<uint16_t>(object->visual), object->matrix, kVisAllGroups);
}

void tyrWallUpdate(WorldObject* wall) {
  placeOutline(wall);
  wall->visual = kTyreWallVisual + 3 - (wall->subtype & 3);
  for (uint8_t& flash : tyrWall(wall).hitFlash)
    if (flash) --flash;
}

// Tests the motion d starting at from against the standing faces, from last to first, and reports
// the first face that is struck.
int tyrWallTest(WorldObject* wall, const Vec3& from, const Vec3& d, float s, CollisionHit* hit) {
  const uint16_t state = wall->subtype;
  if (state == TYREWALL_DESTROYED) return 0;
  TyreWall& w = tyrWall(wall);
  const float depthScale = 1.2f * s;
  for (int f = kTyreWallFaces - 1; f >= 0; --f) {
    if ((f == 3 && state == TYREWALL_RIGHT_GONE) || (f == 1 && state == TYREWALL_LEFT_GONE)) continue;
    const Face& face = kFaces[f];
    const Vec3& n = w.outline[face.normal];
    const float nd = dot(n, d);
    // Only motion against the outward normal counts, so leaving through a face is no hit. This
    // also keeps the divisor below from being zero.
    if (!(nd < 0)) continue;
    // The fraction of the motion at which the face's plane is reached: a plane 1 unit ahead of a
    // head-on motion of 4 gives 0.25.
    const float t = dot(sub(w.outline[face.corners[0]], from), n) / nd;
    if (!(t >= 0 && t <= 1)) continue;
    const Vec3 H = add(from, scale(d, t));
    bool inside = true;
    for (int k = 0; k < 4 && inside; ++k) {
      const Vec3& current = w.outline[face.corners[k]];
      const Vec3& next = w.outline[face.corners[(k + 1) % 4]];
      Vec3 c;
      tyrCross2D(sub(next, current), sub(H, current), c);
      // The point must lie on the inner side of all four edges; a point exactly on an edge counts
      // as inside.
      inside = !(dot(n, c) < 0);
    }
    if (!inside) continue;
    w.hitFlash[f] = 31;
    uint32_t bay = face.bay;
    // With a side gone, its end face now closes the middle bay, so a blow there must break the
    // middle, not the missing side again.
    if ((bay == kBayLeft && state == TYREWALL_LEFT_GONE) || (bay == kBayRight && state == TYREWALL_RIGHT_GONE))
      bay = kBayMiddle;
    hit->point = H;
    hit->normal = n;
    // The depth grows with the speed into the face: with s at 1, an approach of 0.45 gives 0.5 x
    // 1.2 = 0.6.
    hit->depth = (0.05f - nd) * depthScale;
    hit->fraction = t;
    w.hitDepth = hit->depth;
    w.hitBay = bay;
    return 1;
  }
  return 0;
}

void tyrWallResponse(WorldObject* wall) {
  TyreWall& w = tyrWall(wall);
  // Blows up to the breaking depth leave the wall as it is.
  if (!(w.hitDepth > kTyreWallBreakDepth)) return;
  switch (w.hitBay) {
    case kBayLeft:
      breakSide(wall, TYREWALL_LEFT_GONE, TYREWALL_RIGHT_GONE);
      break;
    case kBayRight:
      breakSide(wall, TYREWALL_RIGHT_GONE, TYREWALL_LEFT_GONE);
      break;
    case kBayMiddle:
      twoTyres(wall);
      wall->subtype = TYREWALL_DESTROYED;
      break;
    default:
      break;
  }
}

void tyrSpawnKinetic(float x, float y, float z, int variant) {
  WorldObject* tyre = OBJ_Alloc();
  if (!tyre) return;
  tyre->angles[ANGLE_YR] = tyre->angles[ANGLE_XR] = tyre->angles[ANGLE_ZR] = 0;
  tyre->position = {x, y, z};
  visMatrixFromAngles(tyre->matrix, tyre->position, tyre->angles);
  std::snprintf(tyre->kind, sizeof tyre->kind, "Kinetic object");
  std::snprintf(tyre->name, sizeof tyre->name, "Tyre");
  tyre->type = OT_KINETIC;
  tyre->subtype = 0;
  FlyingTyre& t = tyrTyre(tyre);
  t = FlyingTyre{};
  // Sideways velocity can take either sign, while the vertical offset favours an upward start. A
  // draw of 0x4000 gives 0 sideways and about 0.33 upwards.
  tyre->velocity.x = static_cast<float>(RND_Next() - 0x4000) * 0.00003f;
  tyre->velocity.y = static_cast<float>(RND_Next() + 0x4000) * 0.00001f;
  tyre->velocity.z = static_cast<float>(RND_Next() - 0x4000) * 0.00003f;
  t.headingRate = turnRate();
  t.pitchRate = turnRate();
  // Life is counted in ticks: a draw of 0 gives 256, and 0x4000 gives 384.
  t.life = (RND_Next() + 0x8000) >> 7;
  tyre->visual = kFlyingTyreVisual + (variant & 1);
  tyre->visible = 1;
  tyre->draw = tyrWallRender;
  tyre->update = tyrKineticUpdate;
  colAddObject(tyre, tyrKineticTest, tyrKineticResponse);
}

void tyrKineticUpdate(WorldObject* tyre) {
  FlyingTyre& t = tyrTyre(tyre);
  if (t.life <= 0) {
    // The tyre leaves the collision list before it is freed, so no query meets a freed object.
    // Nothing may touch it afterwards.
    colRemoveObject(tyre);
    OBJ_Free(tyre);
    return;
  }
  --t.life;
  // The new velocity and position are worked out in copies and stored only at the end, which lets
  // a tyre at rest keep its old place.
  Vec3 v = tyre->velocity;
  v.y -= kGravity;
  Vec3 P = add(tyre->position, v);
  tyre->angles[ANGLE_YR] = static_cast<uint16_t>(tyre->angles[ANGLE_YR] + t.headingRate);
  tyre->angles[ANGLE_XR] = static_cast<uint16_t>(tyre->angles[ANGLE_XR] + t.pitchRate);
  if (CollisionHit* hit = colQuery(tyre, tyre->position, P, kTyreQueryScale)) {
    const Vec3 push = scale(hit->normal, 0.2f * hit->depth);
    v = add(v, push);
    P = add(P, push);
  }
  float f = 1.0f;
  // The segment runs from the old position to the one already pushed by objects, so a push cannot
  // carry the tyre through the track.
  if (const MeshFace* face = simMeshSegmentTest(tyre->position, P, f)) {
    const Vec3& n = face->normal;
    const float vn = dot(v, n);
    // Speed along the surface is halved, and the part into it is reversed at 0.6: falling at 1
    // onto flat ground gives 0.6 upwards.
    const Vec3 bounced = sub(scale(v, 0.5f), scale(n, 1.1f * vn));
    // With a hit at f = 0.25 the tyre travels a quarter of the tick at the old velocity and the
    // rest at the new one. The small lift along the normal keeps the next segment from starting on
    // the surface.
    P = add(add(add(tyre->position, scale(v, f)), scale(bounced, 1.0f - f)), scale(n, 0.0001f));
    tyre->angles[ANGLE_YR] = tyre->angles[ANGLE_XR] = 0;
    t.headingRate = turnRate();
    t.pitchRate = turnRate();
    v = bounced;
  }
  // A nearly still tyre keeps its last position and matrix, while its life goes on counting down.
  if (dot(v, v) < kRestSpeedSquared) {
    tyre->velocity = {0, 0, 0};
    return;
  }
  tyre->position = P;
  tyre->velocity = v;
  visMatrixFromAngles(tyre->matrix, tyre->position, tyre->angles);
}

int tyrKineticTest(WorldObject* tyre, const Vec3& from, const Vec3& d, float s, CollisionHit* hit) {
  const float dd = dot(d, d);
  if (!(dd > 0)) return 0;
  // The point of the motion nearest the tyre's centre, as a fraction. For a motion from 0 to 4
  // past a tyre at 1 it is 0.25. Nearest points at or beyond either end are no hit.
  const float f = dot(sub(tyre->position, from), d) / dd;
  if (!(f > 0 && f < 1)) return 0;
  const Vec3 q = add(from, scale(d, f));
  const Vec3 gap = sub(q, tyre->position);
  if (!(dot(gap, gap) < kTyreRadiusSquared)) return 0;
  hit->point = q;
  // This is the tyre's velocity, not a unit normal. In tyrKineticUpdate another tyre is thus
  // pushed by a fifth of it, and by nothing if this tyre is at rest.
  hit->normal = tyre->velocity;
  hit->depth = 1.0f;
  // Mended: the test reports where along the motion it hit, so the query can pick the nearest.
  hit->fraction = f;
  FlyingTyre& t = tyrTyre(tyre);
  const float length = std::sqrt(dd);
  // Dividing by the length gives a small fixed push along the motion, to which a tenth of the
  // motion is added: length 2 with s at 1 gives 0.201.
  t.impulse = scale(d, (0.001f / length + 0.1f) * s);
  // Mended: the push scales with the pusher's mass, which sent a tyre off at hundreds of units
  // a tick; it now leaves the tyre at most kPushOverPusher faster than the pusher moves.
  t.pushLimit = length + kPushOverPusher;
  return 1;
}

void tyrKineticResponse(WorldObject* tyre) {
  FlyingTyre& t = tyrTyre(tyre);
  Vec3 v = add(tyre->velocity, t.impulse);
  const float speed = std::sqrt(dot(v, v));
  // Scaling keeps the direction: a speed of 5 with a limit of 2.5 is halved.
  if (speed > t.pushLimit) v = scale(v, t.pushLimit / speed);
  tyre->velocity = v;
}
