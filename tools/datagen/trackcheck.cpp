/*
 * Validates a finished track model and returns a list of readable problems, empty when nothing was
 * reported. checkTrack builds a Checker, whose run first tests that the zone grid can be indexed
 * and then goes through faces, zone lists, lanes, markers, car room, walls and drawing load. Later
 * checks lean on state left by earlier ones: plan boxes from the face check, lane pointers and the
 * node count from the lane check. Messages gather in a Report that caps each kind. heaviestWalk
 * can also be called by itself and measures how many polygons the game's zone walk would queue
 * from points along the lanes.
 */
#include "trackcheck.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

#include "cones.h"
#include "models.h"
#include "track.h"
#include "trackmath.h"
#include "tracktex.h"

namespace {

constexpr float kCameraMargin = 24;  // a chase or trackside camera stays this near the cars
// Edge length of a flood-fill cell in checkWalls, in world units. The wall sampling step and the
// camera margin in cells are both derived from it.
constexpr float kFloodCell = 1.0f;
constexpr size_t kReportsPerCheck = 6;

// Collects the problems, a few of each check, and how many more there were.
class Report {
 public:
  // Takes printf-style arguments. The attribute counts the implicit this as argument 1, so the
  // format is argument 3 and the values start at 4. Text longer than 255 characters is cut.
  void add(const char* check, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    // The count goes up even when the line is dropped, so finish can tell how many were left out.
    if (counts_[check]++ >= kReportsPerCheck) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    lines_.push_back(std::string(check) + ": " + text);
  }
  // Adds the tails for the kinds that overflowed: 9 reports of one check give 6 lines and "... and
  // 3 more". The tails go into lines_ itself, so a second call would append them again.
  std::vector<std::string> finish() {
    for (const auto& [check, count] : counts_)
      if (count > kReportsPerCheck)
        lines_.push_back(std::string(check) + ": ... and " +
                         std::to_string(count - kReportsPerCheck) + " more");
    return lines_;
  }

 private:
  std::map<std::string, size_t> counts_;
  std::vector<std::string> lines_;
};

bool isDrivable(uint8_t surface) {
  return surface == kSurfaceRoad || surface == kSurfaceGrass || surface == kSurfaceGravel;
}
bool isKnownSurface(uint8_t surface) {
  return isDrivable(surface) || surface == kSurfaceWall || surface == kSurfaceBarrier;
}
// A triangle's fourth corner index is never read, so it may hold anything.
int cornerCount(const MeshFace& f) { return (f.flags & kFaceQuad) ? 4 : 3; }

// The corners in outline order: 0-1-2, or 0-1-3-2 for a quad.
struct Ring {
  // For a triangle the fourth entry stays zero and is not a corner; loops must stop at n.
  Vec3 p[4];
  size_t n;
  size_t size() const { return n; }
  const Vec3& operator[](size_t k) const { return p[k]; }
  const Vec3* begin() const { return p; }
  const Vec3* end() const { return p + n; }
};

// Reads the vertices without a range test, so a face has to pass cornersExist or an equivalent
// test before it comes here.
Ring outline(const D3dModel& m, const MeshFace& f) {
  static const int kQuad[4] = {0, 1, 3, 2};
  Ring out{};
  out.n = static_cast<size_t>(cornerCount(f));
  for (size_t k = 0; k < out.n; ++k)
    out.p[k] = m.vertices[f.corners[out.n == 4 ? kQuad[k] : k]].position;
  return out;
}

// Runs the checks over one model and keeps what they share. The model is held by reference and
// lane pointers point into its points, so it must outlive the checker and stay unchanged during
// run.
class Checker {
 public:
  Checker(const D3dModel& m, uint32_t pages) : m_(m), pages_(pages) {}

  std::vector<std::string> run() {
    // The order matters. Without a sound grid the zone lookups would index past the lists, so
    // nothing else runs. checkFaces fills boxes_, which groundUnder needs from checkLanes on, and
    // checkLanes sets lanes_ and navCount_, which the later checks read.
    if (checkGrid()) {
      checkFaces();
      checkZones();
      checkLanes();
      checkMarkers();
      checkRoom();
      checkWalls();
      checkWalk();
    }
    return report_.finish();
  }

 private:
  // ---- The grid ----

  bool checkGrid() {
    const TrackMesh& g = m_.grid;
    if (g.zonesY != 1)
      report_.add("zones", "the grid has %u layers in height; the game walks one", g.zonesY);
    // Written as a negated comparison so that a NaN size is refused as well as zero or a negative
    // one.
    if (g.zonesX == 0 || g.zonesZ == 0 || !(g.zoneSizeX > 0) || !(g.zoneSizeZ > 0))
      report_.add("zones", "the grid has no zones");
    else if (!(g.zoneSizeY >= std::min(g.zoneSizeX, g.zoneSizeZ)))
      report_.add("zones", "the height zone %.1f is smaller than the plan zones", g.zoneSizeY);
    if (m_.zones.size() != static_cast<size_t>(g.zonesX) * g.zonesY * g.zonesZ)
      report_.add("zones", "%zu zone lists for a grid of %u zones", m_.zones.size(),
                  g.zonesX * g.zonesY * g.zonesZ);
    // Repeats just the conditions that make zone indexing possible. A height zone that is too
    // small is reported above but does not stop the other checks.
    return g.zonesY == 1 && g.zonesX && g.zonesZ && g.zoneSizeX > 0 && g.zoneSizeZ > 0 &&
           m_.zones.size() == static_cast<size_t>(g.zonesX) * g.zonesZ;
  }

  // The cast truncates toward zero, so a coordinate less than one zone below the grid's minimum
  // also gives 0: with minimum 0 and size 10, x = -1 becomes -0.1 and then zone 0. Hence inGrid
  // compares against the minimum before it looks at the zone.
  int zoneX(float x) const { return static_cast<int>((x - m_.grid.worldMinX) / m_.grid.zoneSizeX); }
  int zoneZ(float z) const { return static_cast<int>((z - m_.grid.worldMinZ) / m_.grid.zoneSizeZ); }
  bool inGrid(float x, float z) const {
    const TrackMesh& g = m_.grid;
    return x >= g.worldMinX && z >= g.worldMinZ && zoneX(x) < static_cast<int>(g.zonesX) &&
           zoneZ(z) < static_cast<int>(g.zonesZ);
  }

  // ---- Faces as the game reads them ----

  bool cornersExist(const MeshFace& f) const {
    for (int k = 0; k < cornerCount(f); ++k)
      if (f.corners[k] >= m_.vertices.size()) return false;
    return true;
  }

  // Checks each face by itself and fills boxes_ along the way. A face with a missing vertex is
  // reported and skipped, which leaves its box empty.
  void checkFaces() {
    // Marks the vertices used by at least one shaded face; flat faces do not need vertex normals,
    // so vertices used by those alone are not tested.
    std::vector<uint8_t> shaded(m_.vertices.size(), 0);
    boxes_.assign(m_.faces.size(), Box{});
    for (uint32_t i = 0; i < m_.faces.size(); ++i) {
      const MeshFace& f = m_.faces[i];
      if (!cornersExist(f)) {
        report_.add("faces", "face %u names a vertex that does not exist", i);
        continue;
      }
      for (const Vec3& p : outline(m_, f)) boxes_[i].add(p);
      if (!isKnownSurface(f.surface))
        report_.add("faces", "face %u has surface class %u", i, f.surface);
      if (f.page >= pages_) report_.add("faces", "face %u uses page %u of %u", i, f.page, pages_);
      if (f.flags & (kFaceQueued | kFaceHidden))
        report_.add("faces", "face %u is stored hidden", i);
      checkShape(i, f);
      if (!(f.flags & kFaceFlat))
        for (int k = 0; k < cornerCount(f); ++k) shaded[f.corners[k]] = 1;
    }
    for (uint32_t v = 0; v < m_.vertices.size(); ++v)
      if (shaded[v] && std::fabs(length(m_.vertices[v].normal) - 1) > 1e-3f)
        report_.add("faces", "vertex %u of a shaded face has no unit normal", v);
  }

  // The normal must follow the winding (corner 1 - corner 0) x (corner 2 - corner 0), a quad's
  // corners must lie in one plane and go round its outline 0-1-3-2 as the contact test reads it.
  void checkShape(uint32_t i, const MeshFace& f) {
    // w is the winding normal, not normalised: its length is twice the area of triangle 0-1-2.
    // Dividing a dot product with w by that length gives a cosine or a distance, which is why a
    // face without area has to leave first.
    const Vec3& p0 = m_.vertices[f.corners[0]].position;
    const Vec3 w = cross(sub(m_.vertices[f.corners[1]].position, p0),
                         sub(m_.vertices[f.corners[2]].position, p0));
    const float wl = length(w);
    if (wl < 1e-6f) return report_.add("faces", "face %u has no area", i);
    const Vec3& n = f.normal;
    // A cosine of 0.999 allows the stored normal to lean about 2.6 degrees from the winding.
    if (std::fabs(length(n) - 1) > 1e-3f || dot(n, w) / wl < 0.999f)
      report_.add("faces", "face %u: its normal does not follow its winding", i);
    if (isDrivable(f.surface) && !(n.y > 0)) report_.add("faces", "drivable face %u faces down", i);
    if (!(f.flags & kFaceQuad)) return;
    const Vec3& p3 = m_.vertices[f.corners[3]].position;
    // The distance of the fourth corner from the plane of the first three, at most 0.02 world
    // units.
    if (std::fabs(dot(sub(p3, p0), w)) / wl > 0.02f) report_.add("faces", "quad %u is not flat", i);
    const Ring ring = outline(m_, f);
    // For each edge of the ring, the two corners not on it must lie on its inner side as seen from
    // the front. This refuses crossed outlines and dented ones; the small negative bound absorbs
    // rounding.
    for (size_t k = 0; k < 4; ++k)
      for (size_t other = 0; other < 4; ++other) {
        const Vec3& a = ring[k];
        const Vec3& b = ring[(k + 1) % 4];
        if (other == k || other == (k + 1) % 4) continue;
        if (dot(n, cross(sub(b, a), sub(ring[other], a))) < -1e-4f)
          return report_.add("faces", "quad %u: its corners do not go round the outline 0-1-3-2",
                             i);
      }
  }

  // ---- Zones ----

  // Whether the plan outline meets the closed rectangle: an edge crosses or touches it, or the
  // rectangle lies wholly inside the outline.
  static bool meets(const Ring& ring, float x0, float z0, float x1, float z1) {
    // Clips each edge against the rectangle's four sides. t0 and t1 bound the part of the edge
    // still inside, as fractions of its length. For an edge from (-1, 0.5) to (3, 0.5) and the
    // rectangle 0 to 1, t0 = 1/4 and t1 = 2/4, so they meet. Equal values mean a touch and count
    // too.
    for (size_t k = 0; k < ring.size(); ++k) {
      const Vec3& a = ring[k];
      const Vec3& b = ring[(k + 1) % ring.size()];
      float t0 = 0, t1 = 1;
      const float dx = b.x - a.x, dz = b.z - a.z;
      const float p[4] = {-dx, dx, -dz, dz};
      const float q[4] = {a.x - x0, x1 - a.x, a.z - z0, z1 - a.z};
      bool inside = true;
      for (int e = 0; e < 4 && inside; ++e) {
        // The edge runs parallel to this side, so there is nothing to divide: it is either within
        // the side along its whole length or out altogether.
        if (p[e] == 0) {
          inside = q[e] >= 0;
        } else if (p[e] < 0) {
          t0 = std::max(t0, q[e] / p[e]);
        } else {
          t1 = std::min(t1, q[e] / p[e]);
        }
      }
      if (inside && t0 <= t1) return true;
    }
    // No edge reaches the rectangle, so it lies wholly inside or wholly outside, and its centre
    // can speak for it. The centre is inside a convex outline when it is on the same side of each
    // edge.
    const float cx = (x0 + x1) / 2, cz = (z0 + z1) / 2;
    int sign = 0;
    for (size_t k = 0; k < ring.size(); ++k) {
      const Vec3& a = ring[k];
      const Vec3& b = ring[(k + 1) % ring.size()];
      const float c = (b.x - a.x) * (cz - a.z) - (b.z - a.z) * (cx - a.x);
      if (c == 0) continue;
      if (sign == 0) sign = c > 0 ? 1 : -1;
      if ((c > 0 ? 1 : -1) != sign) return false;
    }
    // An upright wall is just a line in the plan. If the centre lies on that line no edge gives a
    // sign, and the answer is no, since such an outline encloses nothing.
    return sign != 0;
  }

  // Compares the zone lists with the geometry: each face with valid corners must be listed
  // wherever its outline meets a zone, and walls a margin beyond that. A list may hold additional
  // faces without a report.
  void checkZones() {
    const TrackMesh& g = m_.grid;
    // A sorted copy, so that membership can be tested by binary search while the model keeps its
    // own list order.
    std::vector<std::vector<uint32_t>> sorted = m_.zones;
    for (uint32_t z = 0; z < sorted.size(); ++z) {
      if (sorted[z].empty())
        report_.add("zones", "zone (%u, %u) is empty", z % g.zonesX, z / g.zonesX);
      for (uint32_t face : sorted[z])
        if (face >= m_.faces.size())
          report_.add("zones", "zone %u lists face %u of %zu", z, face, m_.faces.size());
      std::sort(sorted[z].begin(), sorted[z].end());
    }
    for (uint32_t i = 0; i < m_.faces.size(); ++i) {
      const MeshFace& f = m_.faces[i];
      if (!cornersExist(f)) continue;
      const Ring ring = outline(m_, f);
      float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
      for (const Vec3& p : ring)
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), z0 = std::min(z0, p.z),
        z1 = std::max(z1, p.z);
      // A face touching a zone's lower edge lies in the zone by truncation, so the bounds'
      // own zones are all it can meet.
      const int ix0 = std::max(0, zoneX(x0)), ix1 = std::min<int>(g.zonesX - 1, zoneX(x1));
      // Clamping keeps the indices within the lists. A face wholly beyond the far side gets a
      // first zone greater than its last, so the loops do nothing. With zones of 10 from 0, a face
      // ending at x = 20 reaches zone 2 and must be listed there, though it only touches it.
      const int iz0 = std::max(0, zoneZ(z0)), iz1 = std::min<int>(g.zonesZ - 1, zoneZ(z1));
      for (int iz = iz0; iz <= iz1; ++iz)
        for (int ix = ix0; ix <= ix1; ++ix) {
          const float zx0 = g.worldMinX + g.zoneSizeX * static_cast<float>(ix);
          const float zz0 = g.worldMinZ + g.zoneSizeZ * static_cast<float>(iz);
          if (!meets(ring, zx0, zz0, zx0 + g.zoneSizeX, zz0 + g.zoneSizeZ)) continue;
          const auto& list = sorted[static_cast<size_t>(iz) * g.zonesX + static_cast<size_t>(ix)];
          if (!std::binary_search(list.begin(), list.end(), i))
            report_.add("zones", "face %u is not listed in zone (%d, %d), which it overlaps", i, ix,
                        iz);
        }
      if (f.surface == kSurfaceWall || f.surface == kSurfaceBarrier) checkWallReach(i, ring, sorted);
    }
  }

  // A wall face is listed in every zone within kWallZoneReach of its outline.
  void checkWallReach(uint32_t i, const Ring& ring, const std::vector<std::vector<uint32_t>>& sorted) {
    // Tests the whole grid, because the reach may cross several zones. Each zone is grown by r on
    // all four sides and stays a rectangle, so the distance counts per axis: diagonally off a
    // corner, a wall up to about 1.41 r away still has to be listed.
    const TrackMesh& g = m_.grid;
    const float r = kWallZoneReach;
    for (uint32_t iz = 0; iz < g.zonesZ; ++iz)
      for (uint32_t ix = 0; ix < g.zonesX; ++ix) {
        const float zx0 = g.worldMinX + g.zoneSizeX * static_cast<float>(ix);
        const float zz0 = g.worldMinZ + g.zoneSizeZ * static_cast<float>(iz);
        if (!meets(ring, zx0 - r, zz0 - r, zx0 + g.zoneSizeX + r, zz0 + g.zoneSizeZ + r)) continue;
        const auto& list = sorted[static_cast<size_t>(iz) * g.zonesX + ix];
        if (!std::binary_search(list.begin(), list.end(), i))
          report_.add("zones", "wall face %u is not listed in zone (%u, %u), within %.0f of it", i, ix, iz,
                      static_cast<double>(r));
      }
  }

  // ---- Ground under a point ----

  // The lowest face under (x, z) that the track height lookup would take, as the game tests
  // it: faces of the point's zone no steeper than 45 degrees whose outline holds the point.
  const MeshFace* groundUnder(float x, float z, float& height) const {
    // Returns null when no face qualifies, and then height is not meaningful: it is left unset
    // outside the grid and at 10000 when nothing was found. Needs boxes_ from checkFaces.
    if (!inGrid(x, z)) return nullptr;
    const MeshFace* best = nullptr;
    height = 10000.0f;
    for (uint32_t i :
         m_.zones[static_cast<size_t>(zoneZ(z)) * m_.grid.zonesX + static_cast<size_t>(zoneX(x))]) {
      // The box test also keeps out faces with missing vertices, whose boxes are empty, so outline
      // is reached only with corners that exist. The bound on normal.y also makes the division
      // below possible.
      if (i >= m_.faces.size() || m_.faces[i].normal.y < 0.7f || !boxes_[i].holds(x, z)) continue;
      const MeshFace& f = m_.faces[i];
      const Ring ring = outline(m_, f);
      bool inside = true;
      for (size_t k = 0; k < ring.size() && inside; ++k) {
        const Vec3& p = ring[k];
        const Vec3& q = ring[(k + 1) % ring.size()];
        // This is the upward part of the edge's cross product with its sign turned, so points
        // inside an upward-facing outline give zero or less. Points on an edge count as inside, so
        // two faces sharing an edge leave no gap.
        inside = (q.x - p.x) * (z - p.z) - (q.z - p.z) * (x - p.x) <= 0;
      }
      if (!inside) continue;
      const Vec3& p0 = ring[0];
      // The face's plane solved for y. With a corner at (0, 5, 0) and normal (0.6, 0.8, 0), x = 4
      // gives 5 - 2.4 / 0.8 = 2.
      const float y = p0.y - (f.normal.x * (x - p0.x) + f.normal.z * (z - p0.z)) / f.normal.y;
      if (y < height) height = y, best = &f;
    }
    return best;
  }

  // The point must be within 3 units in height of the lowest ground found there. A point on a deck
  // is therefore measured against the road beneath it if that is in the same zone's list.
  void checkDrivable(const char* check, const char* what, uint32_t index, const MeshPathPoint& p) {
    float y;
    const MeshFace* f = groundUnder(p.x, p.z, y);
    if (!f || !isDrivable(f->surface) || std::fabs(y - p.y) > 3)
      report_.add(check, "%s point %u (%.1f, %.1f) is not over drivable ground", what, index, p.x,
                  p.z);
  }

  // ---- Lanes ----

  const MeshPathPoint* pathPoints(const char* name, uint32_t& count) const {
    // Gives null and a count of 0 when the path is absent or runs past the point array; the sum is
    // made in 64 bits so that it cannot wrap. A path that exists but has no points can give a
    // pointer with count 0, so callers test the count before reading.
    const MeshPath* p = m_.findPath(name);
    count = 0;
    if (!p || static_cast<uint64_t>(p->firstPoint) + p->pointCount > m_.points.size())
      return nullptr;
    count = p->pointCount;
    return m_.points.data() + p->firstPoint;
  }

  static float planDist(const MeshPathPoint& a, const MeshPathPoint& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
  }

  // A search of the whole lane in the plan, where the first of equally near nodes wins. Height is
  // ignored. It needs the lanes to be set, and with navCount_ at 0 it answers 0.
  uint32_t nearestNode(int lane, const MeshPathPoint& p) const {
    uint32_t best = 0;
    float bestDist = 1e30f;
    for (uint32_t n = 0; n < navCount_; ++n) {
      const float d = planDist(lanes_[lane][n], p);
      if (d < bestDist) bestDist = d, best = n;
    }
    return best;
  }

  // Publishes lanes_ and navCount_ for the checks that follow. Any early return leaves navCount_
  // at 0, which tells them that the lanes cannot be used.
  void checkLanes() {
    uint32_t counts[6];
    for (int k = 0; k < 6; ++k) {
      lanes_[k] = pathPoints(kLaneNames[k], counts[k]);
      if (!lanes_[k]) report_.add("lanes", "there is no lane %s", kLaneNames[k]);
    }
    for (int k = 0; k < 6; ++k)
      if (!lanes_[k]) return;
    // The first lane sets the number of nodes, since the same node index is used across all six
    // lanes.
    navCount_ = counts[0];
    for (int k = 1; k < 6; ++k)
      if (counts[k] != navCount_)
        report_.add("lanes", "%s has %u points, RACEPOINT1 %u", kLaneNames[k], counts[k],
                    navCount_);
    if (navCount_ > kMaxLaneNodes || navCount_ < 16)
      report_.add("lanes", "%u lane nodes; the race takes 16 to %u", navCount_, kMaxLaneNodes);
    // A shorter lane would be read past its end, so the lane checks stop. A longer one is reported
    // above but does not stop them; its surplus nodes are ignored.
    if (*std::min_element(counts, counts + 6) != navCount_ || navCount_ > kMaxLaneNodes ||
        navCount_ < 16) {
      navCount_ = 0;
      return;
    }
    for (int k = 0; k < 6; ++k)
      for (uint32_t n = 0; n < navCount_; ++n) {
        const MeshPathPoint& p = lanes_[k][n];
        // The lanes are closed loops, so the last node is measured to node 0.
        const float step = planDist(p, lanes_[k][(n + 1) % navCount_]);
        if (!(step > kTopSpeed))
          report_.add("lanes",
                      "%s nodes %u and %u are %.2f apart; a car at top speed passes them in a tick",
                      kLaneNames[k], n, (n + 1) % navCount_, step);
        // Node n of each lane should lie beside node n of lane 1, give or take one. The difference
        // is taken both ways round the loop: with 100 nodes, node 99 lying by node 0 gives 1 and
        // 99, so it is off by 1 and passes.
        const uint32_t near = nearestNode(1, p);
        const uint32_t off =
            std::min((near + navCount_ - n) % navCount_, (n + navCount_ - near) % navCount_);
        if (off > 1)
          report_.add("lanes", "%s node %u lies by node %u of RACEPOINT2", kLaneNames[k], n, near);
        checkDrivable("lanes", kLaneNames[k], n, p);
      }
    // Laps count at node 0: on the road's lanes it must lie on the start line (the pit lanes
    // pass the line on the pit road beside it).
    for (int k = 0; k < 4; ++k) {
      const MeshPathPoint& p = lanes_[k][0];
      float nearest = 1e30f;
      for (const MeshFace& f : m_.faces)
        if (f.page == kPageLine) nearest = std::min(nearest, planDistToFace(f, p.x, p.z));
      // If no face uses the start line's page, nearest stays at 1e30 and all four lanes are
      // reported.
      if (!(nearest <= kLineReach))
        report_.add("lanes", "%s node 0 (%.1f, %.1f) is not on the start line", kLaneNames[k], p.x,
                    p.z);
    }
  }

  // The plan distance from (x, z) to a face's outline; 0 inside it.
  float planDistToFace(const MeshFace& f, float x, float z) const {
    // Expects a face wound to face upwards, as in groundUnder; for the other winding an interior
    // point gets the distance to the nearest edge instead of 0. segmentDist reads no heights, so
    // they are passed as 0.
    const Ring ring = outline(m_, f);
    bool inside = true;
    float best = 1e30f;
    for (size_t k = 0; k < ring.size(); ++k) {
      const Vec3& a = ring[k];
      const Vec3& b = ring[(k + 1) % ring.size()];
      inside = inside && (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x) <= 0;
      best = std::min(best, segmentDist({x, 0, z}, {a.x, 0, a.z}, {b.x, 0, b.z}));
    }
    return inside ? 0.0f : best;
  }

  // ---- Markers ----

  const MeshPathPoint* marker(const std::string& name) {
    // Returns the first point of the named path. This is where a missing marker gets reported, so
    // checks that want it again use pathPoints and skip it silently.
    uint32_t count;
    const MeshPathPoint* p = pathPoints(name.c_str(), count);
    if (!p || count == 0) {
      report_.add("markers", "there is no %s", name.c_str());
      return nullptr;
    }
    return p;
  }

  // Projects p onto the segment and holds the result between its ends. From (13, 4) to the segment
  // (0, 0)-(10, 0), t is 1.3, held at 1, and the distance is 5. A segment of no length acts as its
  // single point.
  static float segmentDist(const MeshPathPoint& p, const MeshPathPoint& a, const MeshPathPoint& b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    const float t =
        len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.z - a.z) * dz) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(p.x - (a.x + t * dx), p.z - (a.z + t * dz));
  }

  // Tests first what needs no lanes, then, if the lanes are usable, where the pit markers and bays
  // lie along them.
  void checkMarkers() {
    for (const MeshPath& p : m_.paths)
      for (uint32_t k = 0; k < p.pointCount && p.firstPoint + k < m_.points.size(); ++k)
        if (!inGrid(m_.points[p.firstPoint + k].x, m_.points[p.firstPoint + k].z))
          report_.add("markers", "%s point %u lies outside the grid", p.name, k);
    for (const char* name : {"camlane", "cone48"}) {
      const MeshPath* p = m_.findPath(name);
      if (!p || p->pointCount == 0)
        report_.add("markers", "there is no %s", name);
      else if (p->firstPoint == 0)
        report_.add("markers", "%s starts at point 0, which the race reads as none", name);
    }
    const MeshPathPoint* entry = marker("PITENTRY");
    const MeshPathPoint* chance1 = marker("PITCHANCE1");
    const MeshPathPoint* chance2 = marker("PITCHANCE2");
    const MeshPathPoint* pitEnd = marker("PITEND");
    marker("PITRADIUS");
    for (uint32_t k = 1; k <= kPitBays; ++k)
      if (const MeshPathPoint* bay = marker("PITBAY" + std::to_string(k)))
        checkDrivable("markers", "PITBAY", k, *bay);
    uint32_t cones = 0;
    if (const MeshPathPoint* cone = pathPoints("cone48", cones))
      for (uint32_t k = 0; k < cones; ++k) checkDrivable("markers", "cone48", k, cone[k]);
    // For a tyre wall the ground is tested under its last point but one, so paths with fewer than
    // two points are passed over.
    for (const MeshPath& p : m_.paths)
      if ((hasPrefixNoCase(p.name, "TYRE") || hasPrefixNoCase(p.name, "TIRE")) &&
          p.pointCount >= 2 && p.firstPoint + p.pointCount <= m_.points.size())
        checkDrivable("markers", p.name, p.pointCount - 2,
                      m_.points[p.firstPoint + p.pointCount - 2]);
    for (uint32_t k = 1; k <= kStartPoints; ++k) {
      const MeshPathPoint* start = marker("STARTPNT" + std::to_string(k));
      if (!start) continue;
      checkDrivable("markers", "STARTPNT", k, *start);
      // With 100 nodes, a start point nearest to node 94 passes and one nearest to node 95 is
      // reported, since 95 + 5 reaches the end of the lane.
      if (navCount_ && nearestNode(1, *start) + 5 >= navCount_)
        report_.add("markers", "STARTPNT%u at node %u: its counted node wraps past node 0", k,
                    nearestNode(1, *start));
    }
    // What follows measures against the lanes and cannot run without them.
    if (!navCount_) return;
    // The entry circle must stay clear of the four road lanes, or cars racing past would fall
    // within it. One report for each lane is enough.
    if (entry)
      for (int lane = 0; lane < 4; ++lane)
        for (uint32_t n = 0; n < navCount_; ++n)
          if (segmentDist(*entry, lanes_[lane][n], lanes_[lane][(n + 1) % navCount_]) <
              kPitEntryRadius) {
            report_.add("markers", "PITENTRY lies within %.0f of %s by node %u", kPitEntryRadius,
                        kLaneNames[lane], n);
            break;
          }
    if (chance1 && chance2 && nearestNode(4, *chance1) > nearestNode(4, *chance2))
      report_.add("markers", "the pit chance window (nodes %u to %u) wraps past node 0",
                  nearestNode(4, *chance1), nearestNode(4, *chance2));
    // With 100 nodes, the pit end may lie by node 89 at the latest.
    if (pitEnd && nearestNode(4, *pitEnd) + 10 >= navCount_)
      report_.add("markers", "the pit exit window from node %u wraps past node 0",
                  nearestNode(4, *pitEnd));
    // A car on its way in follows lane 5 and is taken in when it comes within the radius.
    if (entry && !(laneDist(5, *entry) < kPitEntryRadius / 2))
      report_.add("markers", "PITENTRY lies %.1f from PITLANE2, off the way into the pits",
                  laneDist(5, *entry));
    // Along the pit road a car switches between lanes 5 and 4 at once (to its bay and back).
    if (entry && pitEnd) {
      // The start is an index on lane 5 and the end one on lane 4. They can be mixed because equal
      // indices lie side by side on all lanes. The walk wraps at the end of the lane and stops
      // before the end node: from 95 to 5 of 100 it visits 95 to 99 and 0 to 4.
      const uint32_t from = nearestNode(5, *entry), to = nearestNode(4, *pitEnd);
      for (uint32_t n = from; n != to; n = (n + 1) % navCount_) {
        const float d = planDist(lanes_[4][n], lanes_[5][n]);
        if (!(d <= kPitLanesApart)) {
          report_.add("markers", "PITLANE1 and PITLANE2 are %.1f apart at node %u of the pit road",
                      d, n);
          break;
        }
      }
    }
    // A car turns off lane 4 for its bay and stands on it; the next bay's car must not touch it.
    const PointBox hull = hullBox();
    // Bay centres must be a car's length plus 0.6 apart, which is the hull's extent along z with
    // 0.3 to spare for each car.
    const float clearance = hull.hi.z - hull.lo.z + 0.6f;
    for (uint32_t k = 1; k <= kPitBays; ++k) {
      uint32_t count;
      const MeshPathPoint* bay = pathPoints(("PITBAY" + std::to_string(k)).c_str(), count);
      if (!bay || count == 0) continue;
      if (!(laneDist(4, *bay) <= kBayReach))
        report_.add("markers", "PITBAY%u lies %.1f from PITLANE1, out of a car's reach", k,
                    laneDist(4, *bay));
      // Comparing only with lower-numbered bays takes each pair once.
      for (uint32_t j = 1; j < k; ++j) {
        const MeshPathPoint* other = pathPoints(("PITBAY" + std::to_string(j)).c_str(), count);
        if (other && count && !(planDist(*bay, *other) >= clearance))
          report_.add("markers", "PITBAY%u and PITBAY%u are %.1f apart; parked cars need %.1f", j,
                      k, planDist(*bay, *other), clearance);
      }
    }
  }

  // Tyre-wall paths are found by their first four characters in any case.
  static bool hasPrefixNoCase(const char* name, const char* prefix) {
    // The prefix must be given in capitals, since just the name is converted. A name shorter than
    // the prefix fails at its terminating zero, before anything beyond it is read.
    for (; *prefix; ++name, ++prefix)
      if (std::toupper(static_cast<unsigned char>(*name)) != *prefix) return false;
    return true;
  }

  // ---- Room for the cars ----

  // The distance from p to lane k's line, the nearest of its segments.
  float laneDist(int lane, const MeshPathPoint& p) const {
    float best = 1e30f;
    for (uint32_t n = 0; n < navCount_; ++n)
      best = std::min(best, segmentDist(p, lanes_[lane][n], lanes_[lane][(n + 1) % navCount_]));
    return best;
  }

  // Cars side by side on lanes 0, 1 and 2 never touch: their corners sit half a width plus
  // 0.3 out from their lane, so the outer lanes keep the widest car's width plus 0.6 from the
  // middle one. Each start point lies on the side of the lane its car starts on (even cars
  // lane 0, odd cars lane 2), and the cones and tyre walls leave a car's width to lanes 0 to 3.
  void checkRoom() {
    if (!navCount_) return;
    const PointBox hull = hullBox();
    const float width = hull.hi.x - hull.lo.x;
    for (int lane : {0, 2})
      for (uint32_t n = 0; n < navCount_; ++n) {
        // Distances are taken between nodes of equal index, not to the nearest point of the other
        // line. One report for each outer lane is enough.
        const float d = planDist(lanes_[lane][n], lanes_[1][n]);
        if (d < sideBySideRoom()) {
          report_.add("room", "%s node %u is %.2f from RACEPOINT2; side by side cars need %.2f",
                      kLaneNames[lane], n, d, sideBySideRoom());
          break;
        }
      }
    for (uint32_t k = 1; k <= kStartPoints; ++k) {
      uint32_t count;
      const MeshPathPoint* start = pathPoints(("STARTPNT" + std::to_string(k)).c_str(), count);
      if (!start || count == 0) continue;
      const uint32_t n = nearestNode(1, *start);
      // Start points count from 1 and cars from 0: STARTPNT1 is for car 0 on lane 0, STARTPNT2 for
      // car 1 on lane 2. The expression 2 - own below names the opposite lane.
      const int own = (k - 1) % 2 == 0 ? 0 : 2;
      if (!(planDist(*start, lanes_[own][n]) < planDist(*start, lanes_[2 - own][n])))
        report_.add("room", "STARTPNT%u is not on the side of %s, where its car starts", k,
                    kLaneNames[own]);
    }
    // Reports a point against the first lane it crowds and then stops, so a cone near two lanes
    // gives one line.
    const auto clear = [&](const char* what, const MeshPathPoint& p, uint32_t index) {
      for (int lane = 0; lane < 4; ++lane)
        if (laneDist(lane, p) < width) {
          report_.add("room", "%s point %u lies within a car's width of %s", what, index,
                      kLaneNames[lane]);
          return;
        }
    };
    uint32_t cones = 0;
    if (const MeshPathPoint* cone = pathPoints("cone48", cones))
      for (uint32_t k = 0; k < cones; ++k) clear("cone48", cone[k], k);
    for (const MeshPath& p : m_.paths)
      if ((hasPrefixNoCase(p.name, "TYRE") || hasPrefixNoCase(p.name, "TIRE")) &&
          p.firstPoint + p.pointCount <= m_.points.size())
        for (uint32_t k = 0; k < p.pointCount; ++k) clear(p.name, m_.points[p.firstPoint + k], k);
  }

  // ---- Walls ----

  // From the start points, everywhere a car can go without crossing a wall face must stay
  // a camera's reach inside the grid, and every lane and marker point must lie there.
  void checkWalls() {
    // A flood fill over a fine plan grid of its own, separate from the zones. The steps depend on
    // their order: walls are drawn first, then the start cells are seeded, then the fill spreads,
    // and at the end the path points are looked up in what it reached.
    const TrackMesh& g = m_.grid;
    const int w = static_cast<int>(std::ceil((g.worldMaxX - g.worldMinX) / kFloodCell));
    const int h = static_cast<int>(std::ceil((g.worldMaxZ - g.worldMinZ) / kFloodCell));
    std::vector<uint8_t> cells(static_cast<size_t>(w) * h, 0);  // 1 wall, 2 reached
    const auto cellOf = [&](float x, float z, int& cx, int& cz) {
      cx = static_cast<int>(std::floor((x - g.worldMinX) / kFloodCell));
      cz = static_cast<int>(std::floor((z - g.worldMinZ) / kFloodCell));
      return cx >= 0 && cz >= 0 && cx < w && cz < h;
    };
    for (const MeshFace& f : m_.faces) {
      if ((f.surface != kSurfaceWall && f.surface != kSurfaceBarrier) || !cornersExist(f)) continue;
      const Ring ring = outline(m_, f);
      for (size_t k = 0; k < ring.size(); ++k) {
        const Vec3& a = ring[k];
        const Vec3& b = ring[(k + 1) % ring.size()];
        // Samples the edge at steps shorter than a quarter cell: 3 units give 13 steps. The added
        // 1 keeps the count above zero for an upright edge, which has no length in the plan, and
        // so prevents a division by zero below.
        const int steps = static_cast<int>(std::hypot(b.x - a.x, b.z - a.z) / (kFloodCell / 4)) + 1;
        for (int s = 0; s <= steps; ++s) {
          const float t = static_cast<float>(s) / static_cast<float>(steps);
          int cx, cz;
          if (cellOf(a.x + (b.x - a.x) * t, a.z + (b.z - a.z) * t, cx, cz))
            cells[static_cast<size_t>(cz) * w + cx] = 1;
        }
      }
    }
    std::deque<std::pair<int, int>> queue;
    for (uint32_t k = 1; k <= kStartPoints; ++k) {
      uint32_t count;
      const MeshPathPoint* p = pathPoints(("STARTPNT" + std::to_string(k)).c_str(), count);
      int cx, cz;
      // A start point outside the grid or on a wall cell seeds nothing. If none seeds, no cell is
      // reached and the driven points are reported as outside.
      if (p && count && cellOf(p->x, p->z, cx, cz) &&
          cells[static_cast<size_t>(cz) * w + cx] == 0) {
        cells[static_cast<size_t>(cz) * w + cx] = 2;
        queue.push_back({cx, cz});
      }
    }
    const int margin = static_cast<int>(kCameraMargin / kFloodCell);
    bool escaped = false;
    while (!queue.empty()) {
      const auto [cx, cz] = queue.front();
      queue.pop_front();
      // Reported once, at the first cell found too near the edge, yet the fill goes on: the path
      // test below needs the complete set of reached cells.
      if (!escaped && (cx < margin || cz < margin || cx >= w - margin || cz >= h - margin)) {
        escaped = true;
        report_.add("walls", "cars can reach (%.0f, %.0f), within %.0f of the grid's edge",
                    g.worldMinX + cx * kFloodCell, g.worldMinZ + cz * kFloodCell, kCameraMargin);
      }
      // The fill spreads across cell sides and not corners, so a slanted wall whose cells touch
      // only at their corners still holds it.
      const int next[4][2] = {{cx + 1, cz}, {cx - 1, cz}, {cx, cz + 1}, {cx, cz - 1}};
      for (const auto& n : next) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
        uint8_t& c = cells[static_cast<size_t>(n[1]) * w + n[0]];
        if (c) continue;
        // Marked when queued rather than when taken out, so a cell enters the queue once.
        c = 2;
        queue.push_back({n[0], n[1]});
      }
    }
    const auto reached = [&](const MeshPathPoint& p) {
      int cx, cz;
      if (!cellOf(p.x, p.z, cx, cz)) return false;
      // Looks at the neighbouring cells too, so a point close to a wall, whose own cell is marked
      // as wall, still counts when the track is right beside it.
      for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = cx + dx, z = cz + dz;
          if (x >= 0 && z >= 0 && x < w && z < h && cells[static_cast<size_t>(z) * w + x] == 2)
            return true;
        }
      return false;
    };
    for (const MeshPath& p : m_.paths) {
      const bool driven = !std::strncmp(p.name, "RACEPOINT", 9) ||
                          !std::strncmp(p.name, "PIT", 3) || !std::strncmp(p.name, "STARTPNT", 8) ||
                          !std::strcmp(p.name, "cone48") || !std::strcmp(p.name, "camlane");
      // The prefix PIT would take in PITRADIUS as well, but that marker does not have to lie on
      // the track.
      if (!driven || !std::strcmp(p.name, "PITRADIUS")) continue;
      for (uint32_t k = 0; k < p.pointCount && p.firstPoint + k < m_.points.size(); ++k)
        if (!reached(m_.points[p.firstPoint + k]))
          report_.add("walls", "%s point %u lies outside the walled track", p.name, k);
    }
  }

  // ---- The zone walk ----

  void checkWalk() {
    // navCount_ above zero also means that the lanes exist and have enough points for heaviestWalk
    // to use.
    if (!navCount_) return;
    const WalkLoad w = heaviestWalk(m_, kRaceDrawDistance);
    if (w.polygons > kWalkPolygonLimit)
      report_.add("walk", "from %s point %u the walk at draw distance %u queues %u polygons; at most %u",
                  kLaneNames[w.lane], w.point, kRaceDrawDistance, w.polygons, kWalkPolygonLimit);
  }

  // A face's bounds in the plan; empty for a face with a bad corner.
  struct Box {
    // The bounds start inside out, so the first point added sets all four, and a box that never
    // got a point holds nothing.
    float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
    void add(const Vec3& p) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), z0 = std::min(z0, p.z),
      z1 = std::max(z1, p.z);
    }
    bool holds(float x, float z) const { return x >= x0 && x <= x1 && z >= z0 && z <= z1; }
  };

  const D3dModel& m_;
  uint32_t pages_;
  std::vector<Box> boxes_;
  Report report_;
  // Lanes 0 to 3 run on the road, 4 and 5 are PITLANE1 and PITLANE2. The pointers lead into the
  // model's points and are used by later checks only when navCount_ is not 0.
  const MeshPathPoint* lanes_[6] = {};
  uint32_t navCount_ = 0;
};

// The game's zone walk over a model: the camera's cone ring by ring, nearest first, until a ring
// that reaches the draw distance or draws no zone, each face queued once when its front faces the
// camera. Every zone of a sound mesh holds faces, so every zone of the grid is in sight.
class ZoneWalker {
 public:
  // The cones are built once and serve all walks, so one walker should be kept for many cameras.
  explicit ZoneWalker(const D3dModel& m) : m_(m), cones_(makeViewCones()), taken_(m.faces.size(), 0) {}

  // Returns the polygons queued from one camera and sets zones to the number of zones drawn.
  // Raising walks_ makes the marks of earlier walks stale without clearing taken_; it starts at 1
  // because 0 is the mark of a face never taken.
  uint32_t walk(const Vec3& camera, uint16_t heading, uint32_t drawDistance, uint32_t& zones) {
    ++walks_;
    zones = 0;
    const TrackMesh& g = m_.grid;
    // Rounds down instead of truncating, so a camera just outside the lower edge gets zone -1 and
    // not zone 0.
    const int cx = static_cast<int>(std::floor((camera.x - g.worldMinX) / g.zoneSizeX));
    const int cz = static_cast<int>(std::floor((camera.z - g.worldMinZ) / g.zoneSizeZ));
    uint32_t polygons = 0;
    for (const ConeRing& ring : cones_[MESH_ConeOfHeading(heading)]) {
      if (ring.distance < 0 || static_cast<uint32_t>(ring.distance) >= drawDistance) break;
      bool drawn = false;
      for (const ConeOffset& o : ring.offsets) {
        const int x = cx + o.dx, z = cz + o.dz;
        if (x < 0 || z < 0 || x >= static_cast<int>(g.zonesX) || z >= static_cast<int>(g.zonesZ))
          continue;
        // The limit on drawn zones ends the walk at once, with the polygons queued so far.
        if (zones == kDrawnZoneMax) return polygons;
        ++zones;
        drawn = true;
        for (uint32_t i : m_.zones[static_cast<size_t>(z) * g.zonesX + static_cast<size_t>(x)])
          polygons += queued(i, camera);
      }
      // A ring with no zone inside the grid ends the walk, even if a farther ring had some.
      if (!drawn) break;
    }
    return polygons;
  }

 private:
  uint32_t queued(uint32_t i, const Vec3& c) {
    if (i >= m_.faces.size() || taken_[i] == walks_) return 0;
    // Marked before the facing test: a face listed in several zones is judged once, and one turned
    // away is not tried again.
    taken_[i] = walks_;
    const MeshFace& f = m_.faces[i];
    if (f.corners[0] >= m_.vertices.size()) return 0;
    const Vec3& p = m_.vertices[f.corners[0]].position;
    // Negative when the camera is in front of the face's plane. For ground at height 0 with its
    // normal straight up and a camera at 2.5, the value is -2.5 and the face is queued. A camera
    // exactly in the plane does not see it.
    const float side = (p.x - c.x) * f.normal.x + (p.y - c.y) * f.normal.y + (p.z - c.z) * f.normal.z;
    if (!(side < 0.0f)) return 0;
    // A quad counts as two polygons.
    return (f.flags & kFaceQuad) ? 2 : 1;
  }

  const D3dModel& m_;
  std::vector<ViewCone> cones_;
  std::vector<uint32_t> taken_;  // the walk that last took each face
  uint32_t walks_ = 0;
};

}  // namespace

// Puts a camera over each node of each usable lane and keeps the heaviest view; among equal loads
// the first one stays. It does its own tests of the zone lists and paths because it can be called
// without a Checker.
WalkLoad heaviestWalk(const D3dModel& model, uint32_t drawDistance) {
  WalkLoad worst;
  if (model.zones.size() != static_cast<size_t>(model.grid.zonesX) * model.grid.zonesZ) return worst;
  ZoneWalker walker(model);
  for (int lane = 0; lane < 6; ++lane) {
    const MeshPath* path = model.findPath(kLaneNames[lane]);
    // Three points are the least that work: with two, the node two steps ahead would be the same
    // node and there would be no direction to look in.
    if (!path || path->pointCount < 3 ||
        static_cast<uint64_t>(path->firstPoint) + path->pointCount > model.points.size())
      continue;
    const MeshPathPoint* p = model.points.data() + path->firstPoint;
    for (uint32_t n = 0; n < path->pointCount; ++n) {
      const MeshPathPoint& a = p[n];
      const MeshPathPoint& b = p[(n + 2) % path->pointCount];
      // The camera looks toward the node two steps ahead. Heading 0 points along +z and a quarter
      // turn along +x.
      const double turns = std::atan2(b.x - a.x, b.z - a.z) / 6.283185307179586;
      // A full turn is 65536 steps. The mask brings negative angles into range: -0.25 turns is
      // -16384, which becomes 49152.
      const uint16_t heading = static_cast<uint16_t>(std::lround(turns * 65536.0) & 0xFFFF);
      uint32_t zones = 0;
      const uint32_t polygons = walker.walk({a.x, a.y + 2.5f, a.z}, heading, drawDistance, zones);
      // A negative lane means that no walk has been recorded yet, so the first one is taken even
      // if it queued nothing.
      if (polygons > worst.polygons || worst.lane < 0) worst = {polygons, zones, lane, n};
    }
  }
  return worst;
}

std::vector<std::string> checkTrack(const D3dModel& model, uint32_t pageCount) {
  return Checker(model, pageCount).run();
}
