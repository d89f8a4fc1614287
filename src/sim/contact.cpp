#include "sim/contact.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/ctrlpanel.h"
#include "sim/collision.h"
#include "sim/vehicle.h"
#include "visual/d3dmesh.h"
#include "visual/trackmesh.h"
#include "visual/zones.h"

uint8_t simWheelPhase = 0;
Vec3 simContactPoint{0, 0, 0};

namespace {

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

bool testedClass(uint8_t surface) {
  if (surface == kSurfaceRoad || surface == kSurfaceGrass || surface == kSurfaceGravel) return true;
  return !simWheelPhase && (surface == kSurfaceWall || surface == kSurfaceBarrier);
}

bool knownClass(uint8_t surface) {
  return surface == kSurfaceRoad || surface == kSurfaceGrass || surface == kSurfaceGravel ||
         surface == kSurfaceWall || surface == kSurfaceBarrier;
}

// Inside test of H against the outline, corner 0-1-2 or 0-1-3-2 for a quad.
bool inside(const MeshFace& f, const Vec3& h) {
  const MeshVertex* v = meshSections.vertices;
  const uint32_t quad[4] = {f.corners[0], f.corners[1], f.corners[3], f.corners[2]};
  const uint32_t tri[3] = {f.corners[0], f.corners[1], f.corners[2]};
  const uint32_t* ring = (f.flags & kFaceQuad) ? quad : tri;
  const int n = (f.flags & kFaceQuad) ? 4 : 3;
  for (int i = 0; i < n; ++i) {
    const Vec3& cur = v[ring[i]].position;
    const Vec3& next = v[ring[(i + 1) % n]].position;
    if (dot(f.normal, cross(sub(next, cur), sub(h, cur))) < 0) return false;
  }
  return true;
}

// One face of the zone list against the segment: updates the best fraction and face.
void testFace(const MeshFace& f, const Vec3& from, const Vec3& d, float& best, const MeshFace*& bestFace) {
  if (!testedClass(f.surface)) return;
  const float denominator = dot(f.normal, d);
  if (!(denominator < 0)) return;
  const float frac = dot(sub(meshSections.vertices[f.corners[0]].position, from), f.normal) / denominator;
  if (frac < 0 || frac > best) return;
  const Vec3 h{from.x + frac * d.x, from.y + frac * d.y, from.z + frac * d.z};
  if (!inside(f, h)) return;
  best = frac;
  bestFace = &f;
  simContactPoint = h;
}

// The zone of the end point, whose faces are tested; -1 when there is nothing to test: no
// motion (t left as it is) or the end point outside the mesh (t = 1).
[[gnu::always_inline]] inline int32_t endZone(const Vec3& from, const Vec3& to, float& t) {
  if (to.x == from.x && to.y == from.y && to.z == from.z) return -1;
  int32_t zx, zy, zz;
  const int32_t zone = MESH_ZoneOfPoint(to.x, to.y, to.z, zx, zy, zz);
  if (zone < 0) t = 1.0f;
  return zone < 0 ? -1 : zone;
}

// ---- The cell search: each zone's faces of the known classes sorted into a small grid of
// cells over their plan extent. A face enters every cell its plan box (widened by a margin
// larger than any rounding) touches, so a face a segment can enter is always in a cell of the
// segment's plan box; the candidates are tested in the zone list's order, which keeps the
// plain test's answer (a later face winning an equal fraction). Each cell holds two lists: every
// known class for the body probes, and the drivable classes alone for the wheels, so a wheel's
// test never reads the walls listed in the zone.

constexpr int kCells = 8;  // a side
constexpr float kMargin = 0.05f;
constexpr int kBodyList = 0, kWheelList = 1;

struct alignas(16) ZoneCells {
  // The grid's corner and cells a unit, each twice, in the order of a segment's x0, x1, z0, z1.
  float origin[4] = {0, 0, 0, 0};
  float perCell[4] = {1, 1, 1, 1};
  uint32_t start[2][kCells * kCells + 1] = {};  // into entries, by list
  uint32_t faceBase = 0;                         // into faces, by list position
  bool built = false;
  bool listed = false;  // the zone has a face list (which the plain test would scan)
  bool empty = true;    // no face of a known class
};

// A face in a cell: its box, widened by the margin, and its position in the zone list. The box
// is kept as six upper bounds, the low edges negated (exact in float), so that a segment's box
// meets it when each is at least the segment's matching value: x1 >= x0, z1 >= z0, -x0 >= -x1,
// -z0 >= -z1, then y1 >= y0, -y0 >= -y1. The position and the unused word fill the last two
// lanes; read as floats they are never below the 0 the segment puts there.
struct alignas(16) CellEntry {
  float bounds[6];
  uint32_t position;
  uint32_t unused = 0;
};

CellEntry cellEntry(float x0, float x1, float z0, float z1, float y0, float y1, uint32_t position) {
  return {{x1, z1, -x0, -z0, y1, -y0}, position};
}

float margin(float v) { return kMargin + std::fabs(v) * 1e-5f; }

// The cell of a coordinate, clamped in float first (NaN gives cell 0). Faces are filed and
// segments looked up by this one monotonic function, so a face whose box meets a segment's box
// always shares a cell with it.
int cellOf(float v, float lo, float perCell) {
  const float c = (v - lo) * perCell;
  // Selects rather than branches: below 1 (or no number) gives 0, from the last cell on the last.
  const float low = c >= 1.0f ? c : 0.0f;
  const float clamped = low >= static_cast<float>(kCells - 1) ? static_cast<float>(kCells - 1) : low;
  return static_cast<int>(clamped);
}

// A segment's box (each coordinate's range widened by the margin of the start point's
// coordinate) as the entries compare it, and the cells of its x and z ends: x0, x1, z0, z1.
#if defined(__SSE2__)
struct SegmentBox {
  __m128 low, high;
  int cells[4];
};

// The same arithmetic as the plain form below, four lanes at a time: min and max keep
// std::min's and std::max's operand order, and the cell clamp gives cellOf's numbers (below 1,
// or no number, truncates to 0).
SegmentBox segmentBox(const Vec3& from, const Vec3& to, const ZoneCells& zc) {
  const __m128 f = _mm_setr_ps(from.x, from.z, from.y, 0);
  const __m128 t = _mm_setr_ps(to.x, to.z, to.y, 0);
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 m = _mm_add_ps(_mm_set1_ps(kMargin), _mm_mul_ps(_mm_andnot_ps(sign, f), _mm_set1_ps(1e-5f)));
  const __m128 lo = _mm_sub_ps(_mm_min_ps(t, f), m);                  // x0 z0 y0
  const __m128 hi = _mm_add_ps(_mm_max_ps(t, f), m);                  // x1 z1 y1
  const __m128 negHi = _mm_xor_ps(hi, sign);                          // -x1 -z1 -y1
  const __m128 ends = _mm_unpacklo_ps(lo, hi);                        // x0 x1 z0 z1
  __m128 c = _mm_mul_ps(_mm_sub_ps(ends, _mm_load_ps(zc.origin)), _mm_load_ps(zc.perCell));
  c = _mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), _mm_set1_ps(static_cast<float>(kCells - 1)));
  SegmentBox s;
  s.low = _mm_movelh_ps(lo, negHi);                                   // x0 z0 -x1 -z1
  s.high = _mm_and_ps(_mm_unpackhi_ps(lo, negHi), _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s.cells), _mm_cvttps_epi32(c));
  return s;
}

bool touches(const CellEntry& e, const SegmentBox& s) {
  const __m128 a = _mm_cmpge_ps(_mm_load_ps(e.bounds), s.low);
  const __m128 b = _mm_cmpge_ps(_mm_load_ps(e.bounds + 4), s.high);
  return _mm_movemask_ps(_mm_and_ps(a, b)) == 0xF;
}
#else
struct SegmentBox {
  float bounds[8];
  int cells[4];
};

SegmentBox segmentBox(const Vec3& from, const Vec3& to, const ZoneCells& zc) {
  const float x0 = std::min(from.x, to.x) - margin(from.x), x1 = std::max(from.x, to.x) + margin(from.x);
  const float z0 = std::min(from.z, to.z) - margin(from.z), z1 = std::max(from.z, to.z) + margin(from.z);
  const float y0 = std::min(from.y, to.y) - margin(from.y), y1 = std::max(from.y, to.y) + margin(from.y);
  return {{x0, z0, -x1, -z1, y0, -y1, 0, 0},
          {cellOf(x0, zc.origin[0], zc.perCell[0]), cellOf(x1, zc.origin[1], zc.perCell[1]),
           cellOf(z0, zc.origin[2], zc.perCell[2]), cellOf(z1, zc.origin[3], zc.perCell[3])}};
}

bool touches(const CellEntry& e, const SegmentBox& s) {
  bool all = true;
  for (int i = 0; i < 6; ++i) all &= e.bounds[i] >= s.bounds[i];
  return all;
}
#endif

// A face of a zone list as the segment test reads it: the plane and the corners in outline
// order, copied from the mesh so that a test reads one record.
struct CellFace {
  Vec3 normal;
  Vec3 ring[4];
  uint8_t corners;
  uint8_t surface;
  const MeshFace* face;
};

struct MeshCells {
  const void* block = nullptr;
  const TrackMesh* header = nullptr;
  uint32_t loadCount = 0;
  uint32_t zoneCount = 0;
  std::vector<ZoneCells> zones;
  std::vector<CellEntry> entries;  // ascending positions within a cell's list
  std::vector<CellFace> faces;     // each built zone's list, from its faceBase
  // Candidates of several cells as bits by list position; all clear between tests.
  std::vector<uint64_t> scratch;
};
MeshCells cells;

bool drivableClass(uint8_t surface) {
  return surface == kSurfaceRoad || surface == kSurfaceGrass || surface == kSurfaceGravel;
}

[[gnu::noinline]] void buildZone(uint32_t zone, ZoneCells& zc) {
  zc.built = true;
  const uint32_t* list = MESH_ZoneList(meshSections, zone);
  zc.listed = list != nullptr;
  if (!list || list[0] == 0) return;
  const MeshVertex* v = meshSections.vertices;
  struct Box {
    float x0, x1, z0, z1, y0, y1;
  };
  std::vector<Box> boxes(list[0]);
  bool any = false;
  for (uint32_t k = 0; k < list[0]; ++k) {
    const MeshFace& f = meshSections.faces[list[1 + k]];
    const int n = (f.flags & kFaceQuad) ? 4 : 3;
    Box b{INFINITY, -INFINITY, INFINITY, -INFINITY, INFINITY, -INFINITY};
    for (int c = 0; c < n; ++c) {
      const Vec3& p = v[f.corners[c]].position;
      b.y0 = std::min(b.y0, p.y - margin(p.y));
      b.y1 = std::max(b.y1, p.y + margin(p.y));
      b.x0 = std::min(b.x0, p.x - margin(p.x));
      b.x1 = std::max(b.x1, p.x + margin(p.x));
      b.z0 = std::min(b.z0, p.z - margin(p.z));
      b.z1 = std::max(b.z1, p.z + margin(p.z));
    }
    boxes[k] = b;
    any = any || knownClass(f.surface);
  }
  if (!any) return;
  zc.empty = false;
  zc.faceBase = static_cast<uint32_t>(cells.faces.size());
  for (uint32_t k = 0; k < list[0]; ++k) {
    const MeshFace& f = meshSections.faces[list[1 + k]];
    const bool quad = f.flags & kFaceQuad;
    const uint32_t order[4] = {f.corners[0], f.corners[1], quad ? f.corners[3] : f.corners[2], f.corners[2]};
    CellFace c{f.normal, {}, static_cast<uint8_t>(quad ? 4 : 3), f.surface, &f};
    for (int i = 0; i < c.corners; ++i) c.ring[i] = v[order[i]].position;
    cells.faces.push_back(c);
  }
  const size_t words = (list[0] + 63) / 64;
  if (cells.scratch.size() < words) cells.scratch.resize(words, 0);
  // The grid covers the zone itself; faces and segments beyond it fall into its border cells.
  const TrackMesh& h = *meshSections.header;
  const uint32_t zx = zone % h.zonesX, zz = zone / (h.zonesX * h.zonesY);
  const float minX = h.worldMinX + static_cast<float>(zx) * h.zoneSizeX;
  const float minZ = h.worldMinZ + static_cast<float>(zz) * h.zoneSizeZ;
  const float perCellX = 1.0f / std::max(h.zoneSizeX / kCells, 1e-3f);
  const float perCellZ = 1.0f / std::max(h.zoneSizeZ / kCells, 1e-3f);
  const float origin[4] = {minX, minX, minZ, minZ}, perCell[4] = {perCellX, perCellX, perCellZ, perCellZ};
  std::copy(origin, origin + 4, zc.origin);
  std::copy(perCell, perCell + 4, zc.perCell);
  std::vector<CellEntry> lists[2][kCells * kCells];
  for (uint32_t k = 0; k < list[0]; ++k) {
    const uint8_t surface = meshSections.faces[list[1 + k]].surface;
    if (!knownClass(surface)) continue;
    const Box& b = boxes[k];
    const CellEntry entry = cellEntry(b.x0, b.x1, b.z0, b.z1, b.y0, b.y1, k);
    const int cx0 = cellOf(b.x0, minX, perCellX), cx1 = cellOf(b.x1, minX, perCellX);
    const int cz0 = cellOf(b.z0, minZ, perCellZ), cz1 = cellOf(b.z1, minZ, perCellZ);
    for (int cz = cz0; cz <= cz1; ++cz)
      for (int cx = cx0; cx <= cx1; ++cx) {
        lists[kBodyList][cz * kCells + cx].push_back(entry);
        if (drivableClass(surface)) lists[kWheelList][cz * kCells + cx].push_back(entry);
      }
  }
  for (int l = 0; l < 2; ++l) {
    for (int c = 0; c < kCells * kCells; ++c) {
      zc.start[l][c] = static_cast<uint32_t>(cells.entries.size());
      cells.entries.insert(cells.entries.end(), lists[l][c].begin(), lists[l][c].end());
    }
    zc.start[l][kCells * kCells] = static_cast<uint32_t>(cells.entries.size());
  }
}

// testFace on a cell face of the list for the phase (so of a tested class): the same arithmetic
// on the same values.
void testCellFace(const CellFace& f, const Vec3& from, const Vec3& d, float& best, const MeshFace*& bestFace) {
  const float denominator = dot(f.normal, d);
  if (!(denominator < 0)) return;
  const float frac = dot(sub(f.ring[0], from), f.normal) / denominator;
  if (frac < 0 || frac > best) return;
  const Vec3 h{from.x + frac * d.x, from.y + frac * d.y, from.z + frac * d.z};
  for (int i = 0; i < f.corners; ++i) {
    const Vec3& cur = f.ring[i];
    const Vec3& next = f.ring[(i + 1) % f.corners];
    if (dot(f.normal, cross(sub(next, cur), sub(h, cur))) < 0) return;
  }
  best = frac;
  bestFace = f.face;
  simContactPoint = h;
}

// Cells for another mesh or load: none built yet. Kept out of line, as is the building, so that
// the test itself stays small.
[[gnu::noinline]] void startCells() {
  cells.block = meshSections.block;
  cells.header = meshSections.header;
  cells.loadCount = meshLoadCount;
  cells.zoneCount = meshSections.header->zoneCount;
  cells.zones.assign(cells.zoneCount, ZoneCells{});
  cells.entries.clear();
  cells.faces.clear();
}

ZoneCells& zoneCells(uint32_t zone) {
  if (cells.block != meshSections.block || cells.header != meshSections.header ||
      cells.loadCount != meshLoadCount || cells.zoneCount != meshSections.header->zoneCount) [[unlikely]]
    startCells();
  ZoneCells& zc = cells.zones[zone];
  if (!zc.built) [[unlikely]]
    buildZone(zone, zc);
  return zc;
}

}  // namespace

const MeshFace* simMeshSegmentTestPlain(const Vec3& from, const Vec3& to, float& t) {
  const int32_t zone = endZone(from, to, t);
  const uint32_t* list = zone < 0 ? nullptr : MESH_ZoneList(meshSections, static_cast<uint32_t>(zone));
  if (!list) return nullptr;
  const Vec3 d = sub(to, from);
  float best = 1.0f;
  const MeshFace* face = nullptr;
  for (uint32_t k = 1; k <= list[0]; ++k) testFace(meshSections.faces[list[k]], from, d, best, face);
  t = best;
  return face;
}

const MeshFace* simMeshSegmentTest(const Vec3& from, const Vec3& to, float& t) {
  // The zone's cells tell whether it has a face list, without looking the list up.
  const int32_t zone = endZone(from, to, t);
  if (zone < 0) return nullptr;
  const ZoneCells& zc = zoneCells(static_cast<uint32_t>(zone));
  if (!zc.listed) return nullptr;
  float best = 1.0f;
  const MeshFace* bestFace = nullptr;
  if (!zc.empty) {
    const Vec3 d = sub(to, from);
    const SegmentBox box = segmentBox(from, to, zc);
    const int cx0 = box.cells[0], cx1 = box.cells[1], cz0 = box.cells[2], cz1 = box.cells[3];
    const uint32_t* start = zc.start[simWheelPhase ? kWheelList : kBodyList];
    const CellEntry* entries = cells.entries.data();
    const CellFace* faces = cells.faces.data() + zc.faceBase;
    if (cx0 == cx1 && cz0 == cz1) {
      // The entries whose boxes touch, gathered without a branch a chunk at a time, then tested
      // in their order.
      const int c = cz0 * kCells + cx0;
      constexpr uint32_t kChunk = 32;
      uint32_t found[kChunk];
      for (uint32_t e = start[c]; e < start[c + 1];) {
        const uint32_t end = std::min(start[c + 1], e + kChunk);
        uint32_t n = 0;
        for (; e < end; ++e) {
          found[n] = entries[e].position;
          n += touches(entries[e], box);
        }
        for (uint32_t i = 0; i < n; ++i) testCellFace(faces[found[i]], from, d, best, bestFace);
      }
    } else {
      // Read back in ascending order, each once, and cleared behind.
      uint64_t* bits = cells.scratch.data();
      uint32_t lowWord = UINT32_MAX, highWord = 0;
      for (int cz = cz0; cz <= cz1; ++cz)
        for (int cx = cx0; cx <= cx1; ++cx) {
          const int c = cz * kCells + cx;
          for (uint32_t e = start[c]; e < start[c + 1]; ++e) {
            const uint32_t k = entries[e].position, word = k / 64;
            const bool in = touches(entries[e], box);
            bits[word] |= uint64_t{in} << (k % 64);
            lowWord = in ? std::min(lowWord, word) : lowWord;
            highWord = in ? std::max(highWord, word) : highWord;
          }
        }
      for (uint32_t word = lowWord; word <= highWord; ++word) {
        for (uint64_t b = bits[word]; b; b &= b - 1) {
          const uint32_t k = word * 64 + static_cast<uint32_t>(std::countr_zero(b));
          testCellFace(faces[k], from, d, best, bestFace);
        }
        bits[word] = 0;
      }
    }
  }
  t = best;
  return bestFace;
}

void simMeshCellsReset() {
  cells.block = nullptr;
  cells.header = nullptr;
  cells.zoneCount = 0;
  cells.zones.clear();
  cells.entries.clear();
  cells.faces.clear();
}

void simSetContactPoint(const Vec3& from, const Vec3& to, float f) {
  simContactPoint = {from.x + f * (to.x - from.x), from.y + f * (to.y - from.y), from.z + f * (to.z - from.z)};
}

namespace {
// out = a x b for the 3 x 3 parts, each held as rows of four floats (the fourth lane of b and
// out is worked but means nothing): out[i] = a[i][0] b[0] + a[i][1] b[1] + a[i][2] b[2], each element
// the same products summed in the same order as the scalar form, a row at a time where there
// are vector registers.
void rowsTimes(const float (*a)[4], const float (*b)[4], float (*out)[4]) {
#if defined(__SSE2__)
  const __m128 b0 = _mm_loadu_ps(b[0]), b1 = _mm_loadu_ps(b[1]), b2 = _mm_loadu_ps(b[2]);
  for (int i = 0; i < 3; ++i)
    _mm_storeu_ps(out[i], _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a[i][0]), b0), _mm_mul_ps(_mm_set1_ps(a[i][1]), b1)),
                                     _mm_mul_ps(_mm_set1_ps(a[i][2]), b2)));
#else
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
#endif
}
}  // namespace

void simApplyImpulse(WorldObject* car, float s, const Vec3& V, const Vec3& Q) {
  Vehicle& v = simVehicle(car);
  const Vec3 I{s * V.x, s * V.y, s * V.z};
  const Vec3 r = sub(v.centreOfMass, Q);
  Vec3 ib;
  MAT_Rotate(v.worldToBody, I.x, I.y, I.z, ib.x, ib.y, ib.z);
  car->velocity.x += v.inverseMass * I.x;
  car->velocity.y += v.inverseMass * I.y;
  car->velocity.z += v.inverseMass * I.z;
  const float rr = dot(r, r);
  // Mended: through the centre of mass (r . r at most 1e-12) only the velocity changes; the
  // division would give 0 / 0.
  if (!(rr > 1e-12f)) return;
  const float k = dot(r, ib) / rr;
  const Vec3 across{ib.x - r.x * k, ib.y - r.y * k, ib.z - r.z * k};
  const Vec3 tau = cross(r, across);
  float a = -(std::fabs(tau.x) * v.angularResponse.x + std::fabs(tau.y) * v.angularResponse.y +
              std::fabs(tau.z) * v.angularResponse.z);
  // Mended: a NaN or huge angle clamps before the conversion.
  if (!(a >= -300.0f)) a = -300.0f;
  const int32_t angle = static_cast<int32_t>(a);
  const float len2 = dot(tau, tau);
  if (!(len2 > 1e-8f)) return;
  // A turn of 0 leaves the spin as it is (the frame and its transpose cancel).
  if (angle == 0) return;
  const float len = std::sqrt(len2);
  const Vec3 kx{tau.x / len, tau.y / len, tau.z / len};
  Vec3 u{1, 0, 0};
  if (std::fabs(kx.z) + std::fabs(kx.x) > 0.0001f) {
    const float h = std::sqrt(kx.x * kx.x + kx.z * kx.z);
    u = {kx.z / h, 0, -kx.x / h};
  }
  const Vec3 w = cross(kx, u);
  const float F[3][4] = {{u.x, u.y, u.z, 0}, {w.x, w.y, w.z, 0}, {kx.x, kx.y, kx.z, 0}};
  const float Ft[3][4] = {{u.x, w.x, kx.x, 0}, {u.y, w.y, kx.y, 0}, {u.z, w.z, kx.z, 0}};
  const auto au = static_cast<uint16_t>(angle);
  const float c = cosTable[au], sn = sinTable[au];
  const float R[3][4] = {{c, sn, 0, 0}, {-sn, c, 0, 0}, {0, 0, 1, 0}};
  // spin = F^T x R x F x spin.
  float RF[3][4], T[3][4], out[3][4];
  rowsTimes(R, F, RF);
  rowsTimes(Ft, RF, T);
  rowsTimes(T, v.spin.m, out);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) v.spin.m[i][j] = out[i][j];
}

int simHullCollide(WorldObject* car, const Vec3& from, const Vec3& d, float s, CollisionHit* hit) {
  Vehicle& v = simVehicle(car);
  for (int i = 0; i < kHullTriangles; ++i) {
    const Vec3& n = v.hullNormals[i];
    const float nd = dot(n, d);
    if (!(nd < 0)) continue;
    const HullTriangle& tri = hullTriangles[i];
    const Vec3& c0 = v.hullPoints[tri.vertices[0]];
    const float f = dot(sub(c0, from), n) / nd;
    if (f > 1 || f < 0) continue;
    const Vec3 h{from.x + f * d.x, from.y + f * d.y, from.z + f * d.z};
    bool in = true;
    for (int e = 0; e < 3 && in; ++e) {
      const Vec3& cur = v.hullPoints[tri.vertices[e]];
      const Vec3& next = v.hullPoints[tri.vertices[(e + 1) % 3]];
      if (dot(n, cross(sub(next, cur), sub(h, cur))) < 0) in = false;
    }
    if (!in) continue;
    simContactPoint = h;
    const float depth = (0.1f - nd) * s;
    if (hit) {
      hit->point = h;
      hit->normal = n;
      hit->depth = depth;
      hit->fraction = f;
    }
    v.hullHitPoint = h;
    v.hullHitNormal = n;
    v.hullHitDepth = -depth;
    CP_Message("! Mesh collision %+3.3f", static_cast<double>(depth));
    return 1;
  }
  return 0;
}

void simCollisionResponse(WorldObject* car) {
  Vehicle& v = simVehicle(car);
  Vec3 q;
  MAT_Transform(v.worldToBody, v.hullHitPoint.x, v.hullHitPoint.y, v.hullHitPoint.z, q.x, q.y, q.z);
  simApplyImpulse(car, v.hullHitDepth, v.hullHitNormal, q);
}

void simMatMul(Matrix& out, const Matrix& a, const Matrix& b) {
  float r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.m[i][j] = r[i][j];
}

void simMatToAngles(const Matrix& m, uint16_t& heading, uint16_t& pitch, uint16_t& roll) {
  const float r0x = m.m[0][0], r0z = m.m[0][2];
  const float r1x = m.m[1][0], r1y = m.m[1][1], r1z = m.m[1][2];
  const float r2x = m.m[2][0], r2y = m.m[2][1], r2z = m.m[2][2];
  heading = TRIG_Atan2(r2x, r2z);
  if (std::fabs(r2y) > 0.7f) heading = static_cast<uint16_t>(TRIG_Atan2(r0x, r0z) - 0x4000);
  const float sh = sinTable[heading], ch = cosTable[heading];
  pitch = TRIG_Atan2(-r2y, sh * r2x + ch * r2z);
  const float sp = sinTable[pitch], cp = cosTable[pitch];
  roll = TRIG_Atan2(sh * r1z - ch * r1x, cp * r1y + sp * (sh * r1x + ch * r1z));
}

void simMatInverse(Matrix& out, const Matrix& o) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out.m[i][j] = o.m[j][i];
    out.m[i][3] = 0;
  }
  const float px = o.m[3][0], py = o.m[3][1], pz = o.m[3][2];
  for (int j = 0; j < 3; ++j) out.m[3][j] = -(px * o.m[j][0] + py * o.m[j][1] + pz * o.m[j][2]);
  out.m[3][3] = 1;
}
