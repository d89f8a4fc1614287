/*
 * Turns track faces, visual corners and 16-bit angles into plain numbers for its callers. A track
 * height comes from finding the zone under a point, walking that zone's face list and solving the
 * plane of the faces that pass a slope test and an outline test. The extent functions share one
 * scan of a visual's corners, and the rotations read sinTable and cosTable. The mesh, visuals and
 * tables are only read, so no state is kept between calls.
 */
#include "race/geometry.h"

#include <algorithm>
#include <cmath>

#include "core/maths.h"
#include "data/worldobject.h"
#include "display/screen.h"
#include "visual/d3dmesh.h"
#include "visual/visual.h"
#include "visual/zones.h"

namespace {

constexpr float kFlatEnough = 0.7f;   // faces whose normal y is lower are walls to this test
constexpr float kNoHeight = 10000.0f;  // heights at or above it are not kept

// Whether (x, z) lies inside the face's outline in the plane; a point on an edge counts.
bool contains(const MeshSections& mesh, const MeshFace& f, float x, float z) {
  // Corners 2 and 3 are swapped to walk round the quad, since the stored order would cross it.
  static constexpr uint8_t kQuadOutline[4] = {0, 1, 3, 2};
  static constexpr uint8_t kTriOutline[3] = {0, 1, 2};
  const bool quad = (f.flags & kFaceQuad) != 0;
  const uint8_t* outline = quad ? kQuadOutline : kTriOutline;
  const int n = quad ? 4 : 3;
  for (int k = 0; k < n; ++k) {
    const Vec3& P = mesh.vertices[f.corners[outline[k]]].position;
    const Vec3& Q = mesh.vertices[f.corners[outline[(k + 1) % n]]].position;
    // The cross product of edge and point is positive on the outer side, so this works for one
    // winding only; zero is the edge itself.
    if ((Q.x - P.x) * (z - P.z) - (Q.z - P.z) * (x - P.x) > 0) return false;
  }
  return true;
}

// The lowest and highest coordinate of a visual's corners along one axis, both starting at 0.
void bounds(uint16_t visual, float Vec3::*axis, float& lo, float& hi) {
  lo = hi = 0;
  if (visual >= visCount || visual >= kMaxVisuals) return;
  const Visual& v = visuals[visual];
  for (uint16_t i = 0; i < v.vertexCount; ++i) {
    const VisVertex& e = v.vertices[i];
    if (e.link == kNormalEntry) continue;  // a normal, not a corner
    const Vec3 p{e.x, e.y, e.z};
    lo = std::min(lo, p.*axis);
    hi = std::max(hi, p.*axis);
  }
}

float extent(uint16_t visual, float Vec3::*axis) {
  float lo, hi;
  bounds(visual, axis, lo, hi);
  return (std::fabs(lo) + std::fabs(hi)) * 0.5f;
}

}  // namespace

float trkHeightAt(float x, float fallback, float z) {
  int32_t zx, zy, zz;
  const int32_t zone = MESH_ZoneOfPoint(x, 0.0f, z, zx, zy, zz);
  if (zone < 0) return fallback;
  const uint32_t* list = MESH_ZoneList(meshSections, static_cast<uint32_t>(zone));
  if (!list) return fallback;
  float best = kNoHeight;
  for (uint32_t i = 0; i < list[0]; ++i) {
    const MeshFace& f = meshSections.faces[list[1 + i]];
    if (f.normal.y < kFlatEnough) continue;
    if (!contains(meshSections, f, x, z)) continue;
    const Vec3& p0 = meshSections.vertices[f.corners[0]].position;
    // The face's plane solved for y: with normal (0.6, 0.8, 0) and x 4 beyond p0 the surface is 3
    // lower. The slope test above also keeps the divisor away from zero.
    const float y = p0.y - (f.normal.x * (x - p0.x) + f.normal.z * (z - p0.z)) / f.normal.y;
    if (y < best) best = y;
  }
  return best < kNoHeight ? best : fallback;
}

float mathFastDist(float a, float b) {
  a = std::fabs(a);
  b = std::fabs(b);
  // Exact along an axis and too long between the axes: 3 and 4 give 5.758, not 5.
  return a + b - 0.414f * std::min(a, b);
}

uint16_t mathHeading(float x1, float z1, float x2, float z2) { return TRIG_Atan2(x2 - x1, z2 - z1); }

// From 0xFFF0 to 0x0010 the raw -0xFFE0 becomes 0x20, the short way round. The single wrap is
// enough only for inputs within 0 to 0xFFFF.
int32_t mathAngleDiff(int32_t a, int32_t b) {
  int32_t d = b - a;
  if (d > 0x8000) d -= 0x10000;
  if (d < -0x8000) d += 0x10000;
  return d;
}

void mathCross(const float a[3], const float b[3], float out[3]) {
  // Computed into locals first, so out may be the same array as a or b.
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x, out[1] = y, out[2] = z;
}

void mathSinCos(uint16_t angle, float& sine, float& cosine) {
  sine = sinTable[angle];
  cosine = cosTable[angle];
}

float geoExtentX(uint16_t visual) { return extent(visual, &Vec3::x); }
float geoExtentY(uint16_t visual) { return extent(visual, &Vec3::y); }
float geoExtentZ(uint16_t visual) { return extent(visual, &Vec3::z); }

float geoEndZ(uint16_t visual, bool front) {
  float lo, hi;
  bounds(visual, &Vec3::z, lo, hi);
  return front ? hi : std::fabs(lo);
}

void geoRotateByAngles(float& x, float& y, float& z, uint16_t pitch, uint16_t heading, uint16_t roll) {
  if (roll) {
    const float s = sinTable[roll], c = cosTable[roll];
    const float nx = x * c - y * s, ny = x * s + y * c;
    x = nx, y = ny;
  }
  if (pitch) {
    const float s = sinTable[pitch], c = cosTable[pitch];
    const float ny = y * c - z * s, nz = y * s + z * c;
    y = ny, z = nz;
  }
  if (heading) {
    const float s = sinTable[heading], c = cosTable[heading];
    const float nx = x * c + z * s, nz = z * c - x * s;
    x = nx, z = nz;
  }
}

void geoPlaceOffset(WorldObject* object, const CameraView& view, float dx, float dy, float dz) {
  geoRotateByAngles(dx, dy, dz, view.pitch, view.heading, view.roll);
  object->position = {view.x + dx, view.y + dy, view.z + dz};
}
