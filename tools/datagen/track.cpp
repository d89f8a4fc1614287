#include "track.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "models.h"
#include "trackmath.h"
#include "tracktex.h"

float sideBySideRoom() {
  const PointBox hull = hullBox();
  return hull.hi.x - hull.lo.x + 0.6f;
}

namespace {

constexpr float kTwoPi = 6.28318531f;
constexpr float kWallWidth = 0.6f;
constexpr float kPitWallHeight = 1.0f;
constexpr float kPitRamp = 24;          // the pit road widens from nothing over this distance
constexpr float kPitBlend = 40;         // and the pit lanes move onto it over this one
constexpr float kPitLaneOffset = 1.2f;  // pit lanes beside the pit road's centre
constexpr float kKerbRadius = 150;      // kerbs begin on corners tighter than this
constexpr int kArcSamples = 64;         // per centre-line segment
constexpr float kFlareHeight = 7;
constexpr float kPostHalf = 0.15f;  // half the side of a lamp post
constexpr float kPostGap = 0.6f;    // from a post's top up to its light
constexpr float kPlanarTolerance = 0.01f;
constexpr float kCurveStep = 2;
constexpr float kSliceTolerance = 0.5f;  // how far a road slice left out may lie off the faces
// How far the faces of what is driven on (road, kerbs, pit road) may lie off their section where
// a twisted strip is laid as two triangles: any more and the cars hop over the ridges.
constexpr float kRoadTolerance = 0.03f;
// The outer aprons' ends only meet the ground, which lies under them: they may lie further off.
constexpr float kApronTolerance = 1.0f;
constexpr float kMaxSliceSpan = 64;      // the longest face along the track
constexpr uint32_t kZonesPerGroundCell = 2;  // a ground cell's side, in zones
constexpr float kGroundCellMin = 16;  // ground cells are halved down to this size beside the track

float clamp01(float t) { return std::clamp(t, 0.0f, 1.0f); }
float smoothstep(float t) {
  t = clamp01(t);
  return t * t * (3 - 2 * t);
}
float lerp(float a, float b, float t) { return a + (b - a) * t; }

uint16_t headingOf(float dx, float dz) {
  const float turns = std::atan2(dx, dz) / kTwoPi;
  return static_cast<uint16_t>(std::lround(turns * 65536.0f) & 0xFFFF);
}

// ---- The closed centre line: a centripetal Catmull-Rom spline through the nodes (it neither
// loops nor overshoots however unevenly the nodes are spaced), measured by its plan length. ----
class CentreLine {
 public:
  explicit CentreLine(const std::vector<TrackNode>& nodes) : nodes_(nodes) {
    const int n = static_cast<int>(nodes_.size());
    arc_.assign(1, 0.0f);
    Vec3 last = point(0);
    for (int k = 1; k <= n * kArcSamples; ++k) {
      const Vec3 p = point(static_cast<float>(k) / kArcSamples);
      arc_.push_back(arc_.back() + std::hypot(p.x - last.x, p.z - last.z));
      last = p;
    }
  }

  float length() const { return arc_.back(); }
  // The distance of node k from node 0.
  float distanceOf(int k) const {
    const size_t n = nodes_.size();
    return arc_[(static_cast<size_t>(k) % n) * kArcSamples];
  }

  // The spline parameter at distance s (wrapped into the lap).
  float paramAt(float s) const {
    const float L = length();
    s = std::fmod(s, L);
    if (s < 0) s += L;
    const auto it = std::upper_bound(arc_.begin(), arc_.end(), s);
    const size_t k = static_cast<size_t>(std::max<ptrdiff_t>(1, it - arc_.begin())) - 1;
    const float span = arc_[k + 1] - arc_[k];
    const float f = span > 0 ? (s - arc_[k]) / span : 0.0f;
    return (static_cast<float>(k) + f) / kArcSamples;
  }

  // Between nodes i and i + 1 at t = i + u.
  Vec3 point(float t) const {
    const int n = static_cast<int>(nodes_.size());
    const int i = static_cast<int>(std::floor(t));
    const float u = t - static_cast<float>(i);
    Vec3 p[4];
    for (int k = 0; k < 4; ++k) {
      const TrackNode& node = nodes_[static_cast<size_t>((((i - 1 + k) % n) + n) % n)];
      p[k] = {node.x, node.height, node.z};
    }
    float knot[4] = {0, 0, 0, 0};
    for (int k = 1; k < 4; ++k)
      knot[k] = knot[k - 1] +
                std::max(1e-3f, std::sqrt(std::hypot(p[k].x - p[k - 1].x, p[k].z - p[k - 1].z)));
    const float at = knot[1] + (knot[2] - knot[1]) * u;
    const auto blend = [](const Vec3& a, const Vec3& b, float ta, float tb, float t) {
      const float w = (t - ta) / (tb - ta);
      return Vec3{a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w};
    };
    const Vec3 a1 = blend(p[0], p[1], knot[0], knot[1], at);
    const Vec3 a2 = blend(p[1], p[2], knot[1], knot[2], at);
    const Vec3 a3 = blend(p[2], p[3], knot[2], knot[3], at);
    const Vec3 b1 = blend(a1, a2, knot[0], knot[2], at);
    const Vec3 b2 = blend(a2, a3, knot[1], knot[3], at);
    return blend(b1, b2, knot[1], knot[2], at);
  }

  // Node values blended between the two nodes around t.
  TrackNode blended(float t) const {
    const int n = static_cast<int>(nodes_.size());
    const int i = static_cast<int>(std::floor(t));
    const float u = smoothstep(t - static_cast<float>(i));
    const TrackNode& a = nodes_[static_cast<size_t>(((i % n) + n) % n)];
    const TrackNode& b = nodes_[static_cast<size_t>((((i + 1) % n) + n) % n)];
    TrackNode v;
    v.width = lerp(a.width, b.width, u);
    v.camber = lerp(a.camber, b.camber, u);
    v.gravelLeft = lerp(a.gravelLeft, b.gravelLeft, u);
    v.gravelRight = lerp(a.gravelRight, b.gravelRight, u);
    return v;
  }

 private:
  std::vector<TrackNode> nodes_;
  std::vector<float> arc_;  // plan length at every kArcSamples-th of a segment
};

// The centre line at one distance: position, forward and right in the plan, blended values.
struct Frame {
  float s, d;  // distance from the start line; the same within -L/2..L/2
  Vec3 centre;
  float fx, fz, rx, rz;
  TrackNode v;
  float curvature;  // heading change per unit, positive turning right
  float kerb;
  float innerReach;  // how far the roadside may reach on the inside of the bend before folding
};

// The pit lane's cross-section at one signed distance.
struct PitProfile {
  float width;  // pit road
  float inner;  // divider between road edge and pit road
  float blend;  // how far the pit lanes have left the racing line
  float wall;   // pit wall width, 0 where there is none
  float apron;
};

PitProfile pitAt(const PitDesc& p, float d) {
  PitProfile r{};
  if (d <= p.fork || d >= p.merge) return r;
  const float grow =
      std::min(smoothstep((d - p.fork) / kPitRamp), smoothstep((p.merge - d) / kPitRamp));
  r.width = p.width * grow;
  const float in0 = p.fork + kPitRamp + kPitBlend, out0 = p.merge - kPitRamp - kPitBlend;
  r.inner = p.divider * std::min(smoothstep((d - in0) / (p.full - in0)),
                                 smoothstep((out0 - d) / (out0 - p.release)));
  r.blend = std::min(smoothstep((d - p.fork) / (kPitRamp + kPitBlend)),
                     smoothstep((p.merge - d) / (kPitRamp + kPitBlend)));
  r.wall = (d > p.full + 10 && d < p.release - 10) ? kWallWidth : 0.0f;
  r.apron = p.apron * std::min(smoothstep((d - p.full) / 10), smoothstep((p.release - d) / 10));
  return r;
}

enum class UvMode { Across, World, Wall };

// What one segment of the cross-section is made of; the same for every slice.
struct SegmentKind {
  uint8_t surface, page;
  bool flat;  // flat-shaded (walls)
  UvMode uv;
  float repeat;   // units along the track per texture (Across, Wall) or across it (World)
  bool corridor;  // inside the walls' outer apron: no ground is laid under it
};

// One segment as it lies in a slice: where it ends outward and the u at its two ends.
struct SideSegment {
  SegmentKind kind;
  float dist, dy;  // outer end: distance from the centre line and height over the centre
  float u0, u1;    // u at the inner and outer ends
};

const SegmentKind kKerb{kSurfaceRoad, kPageKerb, false, UvMode::Across, 4, true};
const SegmentKind kGrass{kSurfaceGrass, kPageVerge, false, UvMode::World, 16, true};
const SegmentKind kGravel{kSurfaceGravel, kPageGravel, false, UvMode::World, 16, true};
const SegmentKind kPitRoad{kSurfaceRoad, kPagePit, false, UvMode::Across, 8, true};
const SegmentKind kOuterApron{kSurfaceGrass, kPageVerge, false, UvMode::World, 16, false};
const SegmentKind kWallFace{kSurfaceWall, kPageWall, true, UvMode::Wall, 6, true};
const SegmentKind kWallTop{kSurfaceBarrier, kPageWall, true, UvMode::Wall, 6, true};
const SegmentKind kRoad{kSurfaceRoad, kPageRoad, false, UvMode::Across, 0, true};
const SegmentKind kStartLine{kSurfaceRoad, kPageLine, false, UvMode::World, 4, true};
const SegmentKind kLampPost{kSurfaceWall, kPageWall, true, UvMode::Wall, 6, false};

class Builder {
 public:
  explicit Builder(const TrackDesc& desc) : desc_(desc), line_(desc.nodes) {
    L_ = line_.length();
    nodes_ = std::max<uint32_t>(8, static_cast<uint32_t>(std::lround(L_ / desc.nodeSpacing)));
    slices_ = nodes_ * static_cast<uint32_t>(desc.slicesPerNode);
    apronWidth_ = kGroundCellMin * 1.75f;
  }

  D3dModel build() {
    if (desc_.pit.chanceFrom <= -L_ / 2 || desc_.pit.merge >= L_ / 2)
      throw std::invalid_argument(desc_.name + ": the pits reach more than half a lap");
    sampleSlices();
    layOutGrid();
    shapeGround();
    buildRoad();
    buildGround();
    buildLampPosts();
    vertexNormals();
    fillZones();
    addPaths();
    addPlacements();
    addLights();
    return std::move(model_);
  }

 private:
  // ---- The centre line ----

  float wrapD(float s) const {
    float d = std::fmod(s, L_);
    if (d < 0) d += L_;
    return d >= L_ / 2 ? d - L_ : d;
  }

  // The heading change per unit over 8 units around s, sampled once per kCurveStep.
  void sampleCurvature() {
    const uint32_t count = static_cast<uint32_t>(std::ceil(L_ / kCurveStep));
    curvatures_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const float s = L_ * static_cast<float>(i) / static_cast<float>(count);
      const Frame a = basicFrame(s - 4), b = basicFrame(s + 4);
      float turn = std::atan2(b.fx, b.fz) - std::atan2(a.fx, a.fz);
      if (turn > kTwoPi / 2) turn -= kTwoPi;
      if (turn < -kTwoPi / 2) turn += kTwoPi;
      curvatures_[i] = turn / 8;
    }
  }

  float rawCurvature(float s) const {
    const size_t count = curvatures_.size();
    float at = std::fmod(s, L_) / L_ * static_cast<float>(count);
    if (at < 0) at += static_cast<float>(count);
    const size_t i = static_cast<size_t>(at) % count;
    return lerp(curvatures_[i], curvatures_[(i + 1) % count], at - std::floor(at));
  }

  Frame basicFrame(float s) const {
    Frame f{};
    f.s = s;
    f.d = wrapD(s);
    const float t = line_.paramAt(s);
    f.centre = line_.point(t);
    const Vec3 ahead = line_.point(t + 1e-3f), behind = line_.point(t - 1e-3f);
    const float dx = ahead.x - behind.x, dz = ahead.z - behind.z;
    const float len = std::hypot(dx, dz);
    f.fx = dx / len;
    f.fz = dz / len;
    f.rx = f.fz;
    f.rz = -f.fx;
    f.v = line_.blended(t);
    return f;
  }

  Frame frameAt(float s) const {
    Frame f = basicFrame(s);
    f.curvature = (rawCurvature(s - 8) + rawCurvature(s) + rawCurvature(s + 8)) / 3;
    f.kerb = desc_.kerbWidth * clamp01((std::fabs(f.curvature) * kKerbRadius - 1.0f));
    float sharpest = 1e-6f;
    for (float ds = -12; ds <= 12; ds += 4)
      sharpest = std::max(sharpest, std::fabs(rawCurvature(s + ds)));
    // An apron end nearer the bend's centre runs backward between slices and folds its face.
    f.innerReach = 0.7f / sharpest;
    return f;
  }

  Vec3 place(const Frame& f, float lateral, float dy) const {
    return {f.centre.x + f.rx * lateral, f.centre.y + dy, f.centre.z + f.rz * lateral};
  }

  // Height over the centre at a lateral on the road or the flat ground beside it.
  static float dyAt(const Frame& f, float lateral) {
    const float half = f.v.width / 2;
    return f.v.camber * std::clamp(lateral, -half, half);
  }

  // ---- Cross-sections ----

  // One side's segments, outward from the road edge. sigma -1 left, +1 right.
  std::vector<SideSegment> side(const Frame& f, int sigma) const {
    std::vector<SideSegment> out;
    float dist = f.v.width / 2;
    float dy = dyAt(f, sigma * dist);
    const auto flatBand = [&](const SegmentKind& kind, float width) {
      dist += width;
      out.push_back({kind, dist, dy, 0, 1});
    };
    const auto wallBand = [&](float width, float height) {
      const float base = dy;
      out.push_back({kWallFace, dist, base + height, 0.0f, 0.3f});
      dist += width;
      out.push_back({kWallTop, dist, base + height, 0.3f, 0.7f});
      out.push_back({kWallFace, dist, base, 0.7f, 1.0f});
    };
    flatBand(kKerb, f.kerb);
    if (sigma == desc_.pit.side) {
      const PitProfile p = pitAt(desc_.pit, f.d);
      flatBand(kGrass, (p.inner - p.wall) / 2);
      wallBand(p.wall, p.wall > 0 ? kPitWallHeight : 0.0f);
      flatBand(kGrass, (p.inner - p.wall) / 2);
      flatBand(kPitRoad, p.width);
      flatBand(kPitRoad, p.apron);
    }
    flatBand(kGrass, sigma < 0 ? desc_.vergeLeft : desc_.vergeRight);
    flatBand(kGravel, sigma < 0 ? f.v.gravelLeft : f.v.gravelRight);
    wallBand(desc_.wallHeight > 0 ? kWallWidth : 0.0f, desc_.wallHeight);
    // On the inside of a tight bend the apron stops short of the bend's centre.
    const bool inside = sigma * f.curvature > 0;
    dist += inside ? std::clamp(f.innerReach - dist, 0.0f, apronWidth_) : apronWidth_;
    const Vec3 end = place(f, sigma * dist, 0);
    const float ground = cornerHeights_.empty() ? f.centre.y : terrainAt(end.x, end.z);
    out.push_back({kOuterApron, dist, ground - f.centre.y, 0, 1});
    return out;
  }

  // Distance from the centre line to the outer face of the roadside wall.
  float wallDistance(const Frame& f, int sigma) const {
    const std::vector<SideSegment> segs = side(f, sigma);
    return segs[segs.size() - 2].dist;
  }

  struct CrossPoint {
    float lateral, dy;
  };

  // A slice's polyline from the far left to the far right, with the u at both ends of each
  // segment; kinds_ holds the segments' kinds (the same for every slice).
  void crossSection(const Frame& f, std::vector<CrossPoint>& points,
                    std::vector<std::pair<float, float>>& us, bool first) {
    const std::vector<SideSegment> left = side(f, -1), right = side(f, +1);
    points.clear();
    us.clear();
    std::vector<SegmentKind> kinds;
    points.push_back({-left.back().dist, left.back().dy});
    for (size_t k = left.size(); k-- > 0;) {
      const float innerDist = k > 0 ? left[k - 1].dist : f.v.width / 2;
      const float innerDy = k > 0 ? left[k - 1].dy : dyAt(f, -f.v.width / 2);
      points.push_back({-innerDist, innerDy});
      us.push_back({left[k].u1, left[k].u0});
      kinds.push_back(left[k].kind);
    }
    points.push_back({f.v.width / 2, dyAt(f, f.v.width / 2)});
    us.push_back({0, 1});
    kinds.push_back(kRoad);
    for (const SideSegment& seg : right) {
      points.push_back({seg.dist, seg.dy});
      us.push_back({seg.u0, seg.u1});
      kinds.push_back(seg.kind);
    }
    if (first) kinds_ = kinds;
    roadSegment_ = left.size();
  }

  // ---- Ground height away from the road ----

  // Beside the track the ground lies a little below the road nearest to it; away from the
  // track it rises into the description's hills.
  float groundHeight(float x, float z) const {
    double sum = 0, weights = 0;
    float nearest = 1e30f;
    for (const Vec3& c : groundSamples_) {
      const float d2 = (c.x - x) * (c.x - x) + (c.z - z) * (c.z - z);
      nearest = std::min(nearest, d2);
      const double w = 1.0 / ((d2 + 100.0) * (d2 + 100.0));
      sum += w * c.y;
      weights += w;
    }
    const float base = static_cast<float>(sum / weights) - 0.5f;
    const float relief = 0.5f + 0.25f * std::sin(x * 0.011f + 0.7f) * std::sin(z * 0.013f + 1.9f) +
                         0.25f * std::sin(x * 0.027f) * std::cos(z * 0.021f + 0.4f);
    return base + desc_.hills * relief * smoothstep((std::sqrt(nearest) - 80) / 200);
  }

  // ---- Build steps ----

  // Slices lie half a slice off the lane nodes, so no lane point falls on a face's edge.
  float sliceDistance(uint32_t i) const {
    return L_ * (static_cast<float>(i) + 0.5f) / static_cast<float>(slices_);
  }

  void sampleSlices() {
    sampleCurvature();
    frames_.resize(slices_);
    for (uint32_t i = 0; i < slices_; ++i) frames_[i] = frameAt(sliceDistance(i));
    for (uint32_t i = 0; i < slices_; i += 4) groundSamples_.push_back(frames_[i].centre);
  }

  void layOutGrid() {
    float minX = 1e30f, maxX = -1e30f, minZ = 1e30f, maxZ = -1e30f;
    for (const Frame& f : frames_)
      for (int sigma : {-1, 1}) {
        const float reach = side(f, sigma).back().dist;
        const Vec3 p = place(f, sigma * reach, 0);
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
      }
    const float zs = desc_.zoneSize, margin = 2 * zs;
    TrackMesh& g = model_.grid;
    g.worldMinX = std::floor((minX - margin) / zs) * zs;
    g.worldMinZ = std::floor((minZ - margin) / zs) * zs;
    // Whole ground cells cover the grid.
    const auto cells = [&](float extent) {
      const uint32_t zones = static_cast<uint32_t>(std::ceil(extent / zs));
      return (zones + kZonesPerGroundCell - 1) / kZonesPerGroundCell * kZonesPerGroundCell;
    };
    g.zonesX = cells(maxX + margin - g.worldMinX);
    g.zonesZ = cells(maxZ + margin - g.worldMinZ);
    g.zonesY = 1;
    g.zoneSizeX = g.zoneSizeZ = zs;
    g.worldMaxX = g.worldMinX + static_cast<float>(g.zonesX) * zs;
    g.worldMaxZ = g.worldMinZ + static_cast<float>(g.zonesZ) * zs;
  }

  uint32_t addVertex(const Vec3& p) {
    model_.vertices.push_back({p, {0, 0, 0}});
    return static_cast<uint32_t>(model_.vertices.size() - 1);
  }

  // A face over the given corners (3, or 4 in the outline order 0-1-3-2) with its uv; u and v
  // are shifted by whole textures so they stay small.
  void addFace(const SegmentKind& kind, std::initializer_list<uint32_t> corners,
               std::initializer_list<std::pair<float, float>> uv) {
    MeshFace f{};
    int k = 0;
    for (uint32_t c : corners) f.corners[k++] = c;
    if (k == 4) f.flags |= kFaceQuad;
    if (kind.flat) f.flags |= kFaceFlat;
    f.surface = kind.surface;
    f.page = kind.page;
    const Vec3& p0 = model_.vertices[f.corners[0]].position;
    const Vec3 n = cross(sub(model_.vertices[f.corners[1]].position, p0),
                         sub(model_.vertices[f.corners[2]].position, p0));
    const float len = length(n);
    if (len < 1e-6f) return;
    f.normal = {n.x / len, n.y / len, n.z / len};
    float minU = 1e30f, minV = 1e30f;
    for (const auto& [u, v] : uv) minU = std::min(minU, u), minV = std::min(minV, v);
    minU = std::floor(minU), minV = std::floor(minV);
    k = 0;
    for (const auto& [u, v] : uv) {
      f.uv[2 * k] = u - minU;
      f.uv[2 * k + 1] = v - minV;
      ++k;
    }
    model_.faces.push_back(f);
    corridor_.push_back(kind.corridor);
  }

  // How far a strip's fourth corner lies off the plane of the other three.
  static float twistOf(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3) {
    const Vec3 n = cross(sub(p1, p0), sub(p2, p0));
    return std::fabs(dot(n, sub(p3, p0))) / std::max(length(n), 1e-9f);
  }

  // A strip between two cross lines: a quad where flat enough, else two triangles; a side
  // of no length gives one triangle, both sides none nothing.
  void addStrip(const SegmentKind& kind, const uint32_t c[4], const std::pair<float, float> t[4]) {
    const auto& v = model_.vertices;
    const float back = length(sub(v[c[2]].position, v[c[0]].position));
    const float front = length(sub(v[c[3]].position, v[c[1]].position));
    if (back < 1e-4f && front < 1e-4f) return;
    if (back < 1e-4f) return addFace(kind, {c[0], c[1], c[3]}, {t[0], t[1], t[3]});
    if (front < 1e-4f) return addFace(kind, {c[0], c[1], c[2]}, {t[0], t[1], t[2]});
    const float off = twistOf(v[c[0]].position, v[c[1]].position, v[c[2]].position, v[c[3]].position);
    if (off <= kPlanarTolerance)
      return addFace(kind, {c[0], c[1], c[2], c[3]}, {t[0], t[1], t[2], t[3]});
    addFace(kind, {c[0], c[1], c[2]}, {t[0], t[1], t[2]});
    addFace(kind, {c[1], c[3], c[2]}, {t[1], t[3], t[2]});
  }

  // Across: u over the band, v along the track (the road repeats every road width, so its
  // texels stay square). World: both from the plan position. Wall: u up, over and down.
  static std::pair<float, float> uvAt(const SegmentKind& kind, const Frame& f, float s,
                                      const Vec3& p, float u) {
    if (kind.uv == UvMode::World) return {p.x / kind.repeat, p.z / kind.repeat};
    return {u, s / (kind.repeat > 0 ? kind.repeat : f.v.width)};
  }

  // The fine slices the road is built from: as few as keep every slice left out within
  // kSliceTolerance of the faces (the aprons' outer ends within kApronTolerance, the triangles of a
  // twisted road strip within kRoadTolerance), no face longer than kMaxSliceSpan; the last one
  // stays, so the start line keeps its width.
  std::vector<uint32_t> keptSlices(const std::vector<std::vector<CrossPoint>>& sections) const {
    const size_t perSlice = sections[0].size();
    std::vector<Vec3> at(static_cast<size_t>(slices_) * perSlice);
    for (uint32_t i = 0; i < slices_; ++i)
      for (size_t j = 0; j < perSlice; ++j)
        at[i * perSlice + j] = place(frames_[i], sections[i][j].lateral, sections[i][j].dy);
    const auto fits = [&](uint32_t a, uint32_t c) {
      const float span = frames_[c].s - frames_[a].s;
      // No point of the cross-section may run backward: a face on the inside of a bend would fold.
      for (size_t j = 0; j < perSlice; ++j) {
        const Vec3 d = sub(at[c * perSlice + j], at[a * perSlice + j]);
        for (const Frame* f : {&frames_[a], &frames_[c]})
          if (!(d.x * f->fx + d.z * f->fz > 0)) return false;
      }
      // A twisted strip is laid as two triangles, whose fold lies off the surface between the
      // slices by up to a quarter of the twist: on the road, a ridge the wheels would hop over.
      for (size_t j = 0; j + 1 < perSlice; ++j) {
        const float off = twistOf(at[a * perSlice + j], at[c * perSlice + j], at[a * perSlice + j + 1],
                                  at[c * perSlice + j + 1]);
        if (off / 4 > (kinds_[j].surface == kSurfaceRoad ? kRoadTolerance : kSliceTolerance)) return false;
      }
      for (uint32_t k = a + 1; k < c; ++k) {
        const float t = (frames_[k].s - frames_[a].s) / span;
        for (size_t j = 0; j < perSlice; ++j) {
          const Vec3 &p = at[a * perSlice + j], &q = at[c * perSlice + j], &m = at[k * perSlice + j];
          const Vec3 between{lerp(p.x, q.x, t), lerp(p.y, q.y, t), lerp(p.z, q.z, t)};
          const bool apronEnd = j == 0 || j + 1 == perSlice;
          if (length(sub(m, between)) > (apronEnd ? kApronTolerance : kSliceTolerance)) return false;
        }
      }
      return true;
    };
    std::vector<uint32_t> kept{0};
    const uint32_t last = slices_ - 1;
    while (kept.back() < last) {
      const uint32_t a = kept.back();
      uint32_t b = a + 1;
      for (uint32_t c = a + 2; c <= last && frames_[c].s - frames_[a].s <= kMaxSliceSpan && fits(a, c); ++c)
        b = c;
      kept.push_back(b);
    }
    return kept;
  }

  void buildRoad() {
    std::vector<std::vector<CrossPoint>> sections(slices_);
    std::vector<std::vector<std::pair<float, float>>> us(slices_);
    for (uint32_t i = 0; i < slices_; ++i) crossSection(frames_[i], sections[i], us[i], i == 0);
    const uint32_t perSlice = static_cast<uint32_t>(sections[0].size());
    for (uint32_t i = 0; i < slices_; ++i)
      if (sections[i].size() != perSlice) throw std::logic_error("track: cross-sections differ");
    const std::vector<uint32_t> kept = keptSlices(sections);
    const uint32_t count = static_cast<uint32_t>(kept.size());
    const uint32_t first = static_cast<uint32_t>(model_.vertices.size());
    for (uint32_t i : kept)
      for (const CrossPoint& p : sections[i]) addVertex(place(frames_[i], p.lateral, p.dy));
    for (uint32_t n = 0; n < count; ++n) {
      const uint32_t n1 = (n + 1) % count;
      const uint32_t i = kept[n], i1 = kept[n1];
      const float s0 = frames_[i].s, s1 = n1 ? frames_[i1].s : L_ + frames_[0].s;
      for (uint32_t j = 0; j + 1 < perSlice; ++j) {
        const SegmentKind& kind = (n1 == 0 && j == roadSegment_) ? kStartLine : kinds_[j];
        const uint32_t c[4] = {first + n * perSlice + j, first + n1 * perSlice + j,
                               first + n * perSlice + j + 1, first + n1 * perSlice + j + 1};
        const std::pair<float, float> t[4] = {
            uvAt(kind, frames_[i], s0, model_.vertices[c[0]].position, us[i][j].first),
            uvAt(kind, frames_[i1], s1, model_.vertices[c[1]].position, us[i1][j].first),
            uvAt(kind, frames_[i], s0, model_.vertices[c[2]].position, us[i][j].second),
            uvAt(kind, frames_[i1], s1, model_.vertices[c[3]].position, us[i1][j].second)};
        addStrip(kind, c, t);
      }
    }
  }

  // ---- Ground between and around the track ----

  // A face's outline in the plan (corners 0-1-2, or 0-1-3-2 for a quad) and its bounds.
  struct FacePlan {
    float x[4], z[4];
    int n;
    float x0, x1, z0, z1;
  };

  FacePlan planOf(const MeshFace& f) const {
    static const int kQuad[4] = {0, 1, 3, 2};
    FacePlan p{};
    p.n = (f.flags & kFaceQuad) ? 4 : 3;
    p.x0 = p.z0 = 1e30f;
    p.x1 = p.z1 = -1e30f;
    for (int k = 0; k < p.n; ++k) {
      const Vec3& v = model_.vertices[f.corners[p.n == 4 ? kQuad[k] : k]].position;
      p.x[k] = v.x, p.z[k] = v.z;
      p.x0 = std::min(p.x0, v.x), p.x1 = std::max(p.x1, v.x);
      p.z0 = std::min(p.z0, v.z), p.z1 = std::max(p.z1, v.z);
    }
    return p;
  }

  // Separating axes: the rectangle's two and the outline's edge normals; touching counts.
  static bool overlapsRect(const FacePlan& p, float x0, float z0, float x1, float z1) {
    constexpr float eps = 1e-3f;
    if (p.x1 < x0 - eps || p.x0 > x1 + eps || p.z1 < z0 - eps || p.z0 > z1 + eps) return false;
    for (int k = 0; k < p.n; ++k) {
      const int j = (k + 1) % p.n;
      const float nx = p.z[k] - p.z[j], nz = p.x[j] - p.x[k];
      const float len = std::sqrt(nx * nx + nz * nz);
      if (len < 1e-6f) continue;
      float lo = 1e30f, hi = -1e30f;
      for (int m = 0; m < p.n; ++m) {
        const float d = p.x[m] * nx + p.z[m] * nz;
        lo = d < lo ? d : lo;
        hi = d > hi ? d : hi;
      }
      const float rx0 = x0 * nx, rx1 = x1 * nx, rz0 = z0 * nz, rz1 = z1 * nz;
      const float rlo = (rx0 < rx1 ? rx0 : rx1) + (rz0 < rz1 ? rz0 : rz1);
      const float rhi = (rx0 > rx1 ? rx0 : rx1) + (rz0 > rz1 ? rz0 : rz1);
      if (hi < rlo - eps * len || lo > rhi + eps * len) return false;
    }
    return true;
  }

  // Calls fn(ix, iz) for every cell of a grid of the given cell size (from the world minimum,
  // nx by nz cells) that the face overlaps.
  template <typename Fn>
  void forCells(const MeshFace& f, float cell, uint32_t nx, uint32_t nz, Fn fn) const {
    const FacePlan p = planOf(f);
    const TrackMesh& g = model_.grid;
    constexpr float eps = 1e-2f;
    const int ix0 = std::max(0, static_cast<int>(std::floor((p.x0 - eps - g.worldMinX) / cell)));
    const int iz0 = std::max(0, static_cast<int>(std::floor((p.z0 - eps - g.worldMinZ) / cell)));
    const int ix1 = std::min(static_cast<int>(nx) - 1,
                             static_cast<int>(std::floor((p.x1 + eps - g.worldMinX) / cell)));
    const int iz1 = std::min(static_cast<int>(nz) - 1,
                             static_cast<int>(std::floor((p.z1 + eps - g.worldMinZ) / cell)));
    for (int iz = iz0; iz <= iz1; ++iz)
      for (int ix = ix0; ix <= ix1; ++ix) {
        const float cx0 = g.worldMinX + cell * static_cast<float>(ix);
        const float cz0 = g.worldMinZ + cell * static_cast<float>(iz);
        if (overlapsRect(p, cx0, cz0, cx0 + cell, cz0 + cell))
          fn(static_cast<uint32_t>(ix), static_cast<uint32_t>(iz));
      }
  }

  // ---- The ground: cells of kZonesPerGroundCell zones over the whole world, each halved where the track
  // crosses it down to kGroundCellMin; the smallest cells the track touches are left out, and
  // the outer apron beyond each wall closes the gap to the cells that remain. ----

  float groundCell() const { return desc_.zoneSize * kZonesPerGroundCell; }
  uint32_t groundCellsX() const { return model_.grid.zonesX / kZonesPerGroundCell; }
  uint32_t groundCellsZ() const { return model_.grid.zonesZ / kZonesPerGroundCell; }

  void shapeGround() {
    const TrackMesh& g = model_.grid;
    const uint32_t nx = groundCellsX(), nz = groundCellsZ();
    cornerHeights_.resize(static_cast<size_t>(nx + 1) * (nz + 1));
    for (uint32_t iz = 0; iz <= nz; ++iz)
      for (uint32_t ix = 0; ix <= nx; ++ix)
        cornerHeights_[iz * (nx + 1) + ix] =
            groundHeight(g.worldMinX + groundCell() * static_cast<float>(ix),
                         g.worldMinZ + groundCell() * static_cast<float>(iz));
  }

  // The ground's height: bilinear over the cell that holds the point, so the halved cells
  // meet their neighbours without cracks.
  float terrainAt(float x, float z) const {
    const TrackMesh& g = model_.grid;
    const uint32_t nx = groundCellsX(), nz = groundCellsZ();
    const float fx =
        std::clamp((x - g.worldMinX) / groundCell(), 0.0f, static_cast<float>(nx) - 1e-3f);
    const float fz =
        std::clamp((z - g.worldMinZ) / groundCell(), 0.0f, static_cast<float>(nz) - 1e-3f);
    const uint32_t ix = static_cast<uint32_t>(fx), iz = static_cast<uint32_t>(fz);
    const float tx = fx - static_cast<float>(ix), tz = fz - static_cast<float>(iz);
    const auto h = [&](uint32_t cx, uint32_t cz) { return cornerHeights_[cz * (nx + 1) + cx]; };
    return lerp(lerp(h(ix, iz), h(ix + 1, iz), tx), lerp(h(ix, iz + 1), h(ix + 1, iz + 1), tx), tz);
  }

  // The ground vertex at a point of the finest cell lattice, shared between cells.
  uint32_t groundVertex(uint32_t lx, uint32_t lz) {
    const uint64_t key = static_cast<uint64_t>(lz) << 32 | lx;
    const auto found = groundVertices_.find(key);
    if (found != groundVertices_.end()) return found->second;
    const TrackMesh& g = model_.grid;
    const float x = g.worldMinX + kGroundCellMin * static_cast<float>(lx);
    const float z = g.worldMinZ + kGroundCellMin * static_cast<float>(lz);
    const uint32_t v = addVertex({x, terrainAt(x, z), z});
    groundVertices_.emplace(key, v);
    return v;
  }

  // Track faces on the finest lattice of ground cells, summed so that any cell's count of
  // touched lattice cells is four lookups.
  void markTrack() {
    const uint32_t steps = static_cast<uint32_t>(std::lround(groundCell() / kGroundCellMin));
    fineX_ = groundCellsX() * steps, fineZ_ = groundCellsZ() * steps;
    std::vector<uint8_t> touched(static_cast<size_t>(fineX_) * fineZ_, 0);
    for (uint32_t i = 0; i < model_.faces.size(); ++i)
      if (corridor_[i])
        forCells(model_.faces[i], kGroundCellMin, fineX_, fineZ_, [&](uint32_t ix, uint32_t iz) {
          touched[static_cast<size_t>(iz) * fineX_ + ix] = 1;
        });
    touchedSum_.assign(static_cast<size_t>(fineX_ + 1) * (fineZ_ + 1), 0);
    for (uint32_t iz = 0; iz < fineZ_; ++iz)
      for (uint32_t ix = 0; ix < fineX_; ++ix)
        touchedSum_[(iz + 1) * (fineX_ + 1) + ix + 1] =
            touched[static_cast<size_t>(iz) * fineX_ + ix] +
            touchedSum_[iz * (fineX_ + 1) + ix + 1] + touchedSum_[(iz + 1) * (fineX_ + 1) + ix] -
            touchedSum_[iz * (fineX_ + 1) + ix];
  }

  uint32_t touchedIn(uint32_t lx, uint32_t lz, uint32_t size) const {
    const auto at = [&](uint32_t x, uint32_t z) {
      return touchedSum_[static_cast<size_t>(z) * (fineX_ + 1) + x];
    };
    return at(lx + size, lz + size) - at(lx, lz + size) - at(lx + size, lz) + at(lx, lz);
  }

  // One cell at lattice position (lx, lz), size steps of the lattice on a side: laid when the
  // track touches none of it, else halved, and left out at the lattice's own size.
  void groundCellAt(uint32_t lx, uint32_t lz, uint32_t size) {
    if (touchedIn(lx, lz, size)) {
      if (size == 1) return;
      const uint32_t half = size / 2;
      for (uint32_t dz = 0; dz < 2; ++dz)
        for (uint32_t dx = 0; dx < 2; ++dx) groundCellAt(lx + dx * half, lz + dz * half, half);
      return;
    }
    const uint32_t c[4] = {groundVertex(lx, lz), groundVertex(lx, lz + size),
                           groundVertex(lx + size, lz), groundVertex(lx + size, lz + size)};
    std::pair<float, float> t[4];
    for (int k = 0; k < 4; ++k) {
      const Vec3& p = model_.vertices[c[k]].position;
      t[k] = {p.x / kGrass.repeat, p.z / kGrass.repeat};
    }
    addStrip(kOuterApron, c, t);
  }

  void buildGround() {
    markTrack();
    const uint32_t steps = static_cast<uint32_t>(std::lround(groundCell() / kGroundCellMin));
    for (uint32_t iz = 0; iz < groundCellsZ(); ++iz)
      for (uint32_t ix = 0; ix < groundCellsX(); ++ix) groundCellAt(ix * steps, iz * steps, steps);
  }

  void vertexNormals() {
    std::vector<Vec3> sums(model_.vertices.size(), Vec3{0, 0, 0});
    for (const MeshFace& f : model_.faces) {
      if (f.flags & kFaceFlat) continue;
      for (int k = 0; k < ((f.flags & kFaceQuad) ? 4 : 3); ++k) {
        Vec3& s = sums[f.corners[k]];
        s = {s.x + f.normal.x, s.y + f.normal.y, s.z + f.normal.z};
      }
    }
    for (size_t i = 0; i < sums.size(); ++i) {
      const float len = length(sums[i]);
      model_.vertices[i].normal =
          len > 1e-6f ? Vec3{sums[i].x / len, sums[i].y / len, sums[i].z / len} : Vec3{0, 1, 0};
    }
  }

  void fillZones() {
    TrackMesh& g = model_.grid;
    model_.zones.assign(static_cast<size_t>(g.zonesX) * g.zonesZ, {});
    float minY = 1e30f, maxY = -1e30f;
    for (const MeshVertex& v : model_.vertices)
      minY = std::min(minY, v.position.y), maxY = std::max(maxY, v.position.y);
    g.worldMinY = std::floor(minY) - 2;
    g.worldMaxY = std::max(g.worldMinY + desc_.zoneSize, std::ceil(maxY) + 20);
    g.zoneSizeY = g.worldMaxY - g.worldMinY;
    for (uint32_t i = 0; i < model_.faces.size(); ++i) {
      const MeshFace& f = model_.faces[i];
      if (f.surface == kSurfaceWall || f.surface == kSurfaceBarrier) {
        // The car's mesh test reads only a segment's end point zone: a wall face is also listed
        // in every zone within kWallZoneReach of it, so a probe ending just past it still meets it.
        const FacePlan p = planOf(f);
        const float cell = desc_.zoneSize;
        for (uint32_t iz = 0; iz < g.zonesZ; ++iz)
          for (uint32_t ix = 0; ix < g.zonesX; ++ix) {
            const float cx0 = g.worldMinX + cell * static_cast<float>(ix);
            const float cz0 = g.worldMinZ + cell * static_cast<float>(iz);
            if (p.x1 + kWallZoneReach >= cx0 && p.x0 - kWallZoneReach <= cx0 + cell &&
                p.z1 + kWallZoneReach >= cz0 && p.z0 - kWallZoneReach <= cz0 + cell)
              model_.zones[iz * g.zonesX + ix].push_back(i);
          }
        continue;
      }
      forCells(f, desc_.zoneSize, g.zonesX, g.zonesZ,
               [&](uint32_t ix, uint32_t iz) { model_.zones[iz * g.zonesX + ix].push_back(i); });
    }
  }

  // ---- Named paths ----

  MeshPathPoint point(const Frame& f, float lateral, float lift = 0) const {
    const Vec3 p = place(f, lateral, dyAt(f, lateral) + lift);
    return {p.x, p.y, p.z};
  }

  // The six lanes' laterals at a frame: racing lanes 0 to 2 around the racing line, lane 3 on
  // the centre line, the pit lanes 4 (bay side) and 5 leaving lane 1 for the pit road.
  std::array<float, 6> lanes(const Frame& f, float racing) const {
    const float gap = std::max(f.v.width * 0.25f, sideBySideRoom() + 0.05f);
    const float reach = f.v.width / 2 - 1.5f - gap;
    const float l1 = std::clamp(racing, -reach, reach);
    const PitDesc& pd = desc_.pit;
    const PitProfile p = pitAt(pd, f.d);
    const float centre = pd.side * (f.v.width / 2 + f.kerb + p.inner + p.width / 2);
    const float beside = pd.side * kPitLaneOffset * p.width / pd.width;
    return {l1 - gap,
            l1,
            l1 + gap,
            0.0f,
            lerp(l1, centre + beside, p.blend),
            lerp(l1, centre - beside, p.blend)};
  }

  // The racing line leans to the inside of corners: a lateral from the smoothed curvature.
  std::vector<float> racingLine() const {
    std::vector<float> raw(slices_), out(slices_);
    for (uint32_t i = 0; i < slices_; ++i)
      raw[i] = std::clamp(frames_[i].curvature * 60, -1.0f, 1.0f) * frames_[i].v.width / 2;
    const uint32_t window = 10;
    for (uint32_t i = 0; i < slices_; ++i) {
      float sum = 0;
      for (uint32_t k = 0; k <= 2 * window; ++k) sum += raw[(i + slices_ - window + k) % slices_];
      out[i] = sum / static_cast<float>(2 * window + 1);
    }
    return out;
  }

  // The racing line's lateral at distance s, between the slices around it.
  float racingAt(const std::vector<float>& racing, float s) const {
    float at = std::fmod(s, L_) / L_ * static_cast<float>(slices_) - 0.5f;
    if (at < 0) at += static_cast<float>(slices_);
    const uint32_t i = static_cast<uint32_t>(at) % slices_;
    return lerp(racing[i], racing[(i + 1) % slices_], at - std::floor(at));
  }

  void addPaths() {
    const std::vector<float> racing = racingLine();
    std::vector<std::vector<MeshPathPoint>> lanePoints(6);
    for (uint32_t n = 0; n < nodes_; ++n) {
      const Frame f = frameAt(L_ * static_cast<float>(n) / static_cast<float>(nodes_));
      const std::array<float, 6> l = lanes(f, racingAt(racing, f.s));
      for (int k = 0; k < 6; ++k) lanePoints[k].push_back(point(f, l[k]));
    }
    for (int k = 0; k < 6; ++k) model_.addPath(kLaneNames[k], lanePoints[k]);
    addPitMarkers(lanePoints[4], racing);
    addGrid();
    addCameraLane();
    addCones();
    addTyreWalls();
    addLightGroups();
  }

  uint32_t nodeAt(float d) const {
    const float s = d < 0 ? d + L_ : d;
    return static_cast<uint32_t>(std::lround(s / L_ * static_cast<float>(nodes_))) % nodes_;
  }

  void addPitMarkers(const std::vector<MeshPathPoint>& pitLane, const std::vector<float>& racing) {
    const PitDesc& pd = desc_.pit;
    model_.addPath("PITCHANCE1", {pitLane[nodeAt(pd.chanceFrom)]});
    model_.addPath("PITCHANCE2", {pitLane[nodeAt(pd.chanceTo)]});
    const Frame entry = frameAt(pd.full);
    const MeshPathPoint e = point(entry, lanes(entry, racingAt(racing, entry.s))[5]);
    model_.addPath("PITENTRY", {e});
    model_.addPath("PITRADIUS", {{e.x + kPitEntryRadius, e.y, e.z}});
    model_.addPath("PITEND", {pitLane[nodeAt(pd.merge + 2 * desc_.nodeSpacing)]});
    for (uint32_t k = 0; k < kPitBays; ++k) {
      const Frame f = frameAt(pd.firstBay + kBaySpacing * static_cast<float>(k));
      const PitProfile p = pitAt(pd, f.d);
      const float lateral = pd.side * (f.v.width / 2 + f.kerb + p.inner + p.width + pd.apron / 2);
      model_.addPath("PITBAY" + std::to_string(k + 1), {point(f, lateral)});
    }
  }

  void addGrid() {
    const GridDesc& gd = desc_.grid;
    for (uint32_t i = 0; i < kStartPoints; ++i) {
      const bool right = i % 2 == 1;
      const float back =
          gd.first + gd.rowGap * static_cast<float>(i / 2) + (right ? gd.rowGap / 2 : 0);
      const Frame f = frameAt(-back);
      model_.addPath("STARTPNT" + std::to_string(i + 1),
                     {point(f, right ? gd.lateral : -gd.lateral)});
    }
  }

  // Trackside camera points on the verges, alternating sides, off the pit side by the pits.
  void addCameraLane() {
    if (desc_.camEvery <= 0) return;
    std::vector<MeshPathPoint> cams;
    int sigma = 1;
    for (float s = desc_.camEvery / 2; s < L_; s += desc_.camEvery, sigma = -sigma) {
      const Frame f = frameAt(s);
      const int side =
          (pitAt(desc_.pit, f.d).width > 0 && sigma == desc_.pit.side) ? -sigma : sigma;
      const float verge = side < 0 ? desc_.vergeLeft : desc_.vergeRight;
      cams.push_back(point(f, side * (f.v.width / 2 + f.kerb + verge * 0.6f)));
    }
    model_.addPath("camlane", cams);
  }

  // Cones along the divider where the pit road parts from the track.
  void addCones() {
    const PitDesc& pd = desc_.pit;
    std::vector<MeshPathPoint> cones;
    for (float d = pd.fork + kPitRamp + kPitBlend; d < pd.full; d += 6) {
      const Frame f = frameAt(d);
      const PitProfile p = pitAt(pd, f.d);
      if (p.inner < 2) continue;
      cones.push_back(point(f, pd.side * (f.v.width / 2 + f.kerb + p.inner / 2)));
    }
    model_.addPath("cone48", cones);
  }

  // A tyre wall's path holds its position and a second point; the wall faces the right-hand
  // side of the line between them, here toward the road.
  void addTyreWalls() {
    int number = 1;
    for (const TyreWallDesc& t : desc_.tyreWalls) {
      const Frame f = frameAt(line_.distanceOf(t.node));
      const float verge = t.side < 0 ? desc_.vergeLeft : desc_.vergeRight;
      const float gravel = t.side < 0 ? f.v.gravelLeft : f.v.gravelRight;
      const float runoff = gravel > 0 ? verge + gravel * 0.6f : verge * 0.6f;
      const float lateral = t.side * (f.v.width / 2 + f.kerb + runoff);
      const MeshPathPoint p0 = point(f, lateral);
      const float faceX = -t.side * f.rx, faceZ = -t.side * f.rz;  // toward the road
      model_.addPath("TYRE" + std::to_string(number++),
                     {p0, {p0.x - 2 * faceZ, p0.y, p0.z + 2 * faceX}});
    }
  }

  // The points of a group of flares or lights, one per step along its stretch.
  std::vector<MeshPathPoint> lightPoints(const LightGroupDesc& group) const {
    std::vector<MeshPathPoint> lights;
    for (float d = group.from; d <= group.to; d += group.step) {
      const Frame f = frameAt(d);
      lights.push_back(point(f, group.side * (wallDistance(f, group.side) + 3), kFlareHeight));
    }
    return lights;
  }

  void addLightGroups() {
    for (const LightGroupDesc& group : desc_.lightGroups) model_.addPath(group.name, lightPoints(group));
  }

  // Under every flare and light a square post from the ground to just below the point, so the
  // light has something to stand on and the post never hides its marker.
  void buildLampPosts() {
    for (const LightGroupDesc& group : desc_.lightGroups)
      for (const MeshPathPoint& p : lightPoints(group)) {
        const float top = p.y - kPostGap;
        const float ground = terrainAt(p.x, p.z) - 0.5f;  // sunk a little, so no gap shows on a slope
        if (!(top > ground + 1)) continue;
        // Corners counter-clockwise seen from above; each side faces outward.
        const float h = kPostHalf;
        const Vec3 at[4] = {{p.x - h, 0, p.z - h}, {p.x - h, 0, p.z + h}, {p.x + h, 0, p.z + h}, {p.x + h, 0, p.z - h}};
        for (int k = 0; k < 4; ++k) {
          const Vec3& a = at[k];
          const Vec3& b = at[(k + 1) % 4];
          const uint32_t c0 = addVertex({a.x, ground, a.z}), c1 = addVertex({b.x, ground, b.z});
          const uint32_t c2 = addVertex({a.x, top, a.z}), c3 = addVertex({b.x, top, b.z});
          addFace(kLampPost, {c0, c1, c2, c3}, {{0, 0}, {0.1f, 0}, {0, 1}, {0.1f, 1}});
        }
      }
  }

  void addPlacements() {
    for (const PlacementDesc& p : desc_.placements) {
      const Frame f = frameAt(p.at);
      const float lateral = p.side * (wallDistance(f, p.side) + p.offset);
      const Vec3 at = place(f, lateral, 0);
      model_.placements.push_back(
          {at.x, terrainAt(at.x, at.z), at.z, 0, headingOf(-p.side * f.rx, -p.side * f.rz), 0});
    }
  }

  static MeshLight light(const char* name, uint32_t type, Vec3 position, Vec3 target, Vec3 colour) {
    MeshLight l{};
    std::snprintf(l.name, sizeof l.name, "%s", name);
    l.type = type;
    l.position = position;
    l.target = target;
    l.innerAngle = 0.4f;
    l.outerAngle = 0.9f;
    l.red = colour.x, l.green = colour.y, l.blue = colour.z;
    return l;
  }

  // An ambient light, the sun, floodlights over the pits and a light over the start line.
  void addLights() {
    const Frame start = frameAt(0);
    const Vec3 c = start.centre;
    model_.lights.push_back(light("AMBIENT", kLightAmbient, c, c, {0.35f, 0.35f, 0.4f}));
    model_.lights.push_back(light("DIRECTSUN", kLightPoint, {c.x, c.y + 500, c.z},
                                  {c.x + 300, c.y, c.z + 200}, {0.9f, 0.88f, 0.8f}));
    for (int k = 0; k < 2; ++k) {
      const Frame f = frameAt(desc_.pit.firstBay + kBaySpacing * (1 + 5 * static_cast<float>(k)));
      const Vec3 bay =
          place(f, desc_.pit.side * (f.v.width / 2 + desc_.pit.divider + desc_.pit.width), 0);
      model_.lights.push_back(light(k ? "PITSPOT2" : "PITSPOT1", kLightSpot,
                                    {bay.x, bay.y + 12, bay.z}, bay, {1.0f, 0.95f, 0.8f}));
    }
    model_.lights.push_back(light("STARTLIGHT", kLightPoint, {c.x, c.y + 8, c.z}, c, {1, 1, 1}));
  }

  const TrackDesc& desc_;
  CentreLine line_;
  float L_ = 0;
  uint32_t nodes_ = 0, slices_ = 0;
  float apronWidth_ = 0;
  std::vector<Frame> frames_;
  std::vector<Vec3> groundSamples_;
  std::vector<SegmentKind> kinds_;
  size_t roadSegment_ = 0;
  std::vector<bool> corridor_;        // per face: part of the track inside the outer apron
  std::vector<float> cornerHeights_;  // ground height at the corners of the ground cells
  std::unordered_map<uint64_t, uint32_t> groundVertices_;
  uint32_t fineX_ = 0, fineZ_ = 0;    // the finest lattice of ground cells
  std::vector<uint32_t> touchedSum_;  // its summed counts of cells the track touches
  std::vector<float> curvatures_;     // raw curvature every kCurveStep along the lap
  D3dModel model_;
};

void checkDescription(const TrackDesc& d) {
  if (d.nodes.size() < 4) throw std::invalid_argument(d.name + ": a centre line needs four nodes");
  const PitDesc& p = d.pit;
  const float order[] = {p.chanceFrom, p.chanceTo, p.fork,
                         p.full,       p.firstBay, p.firstBay + kBaySpacing * (kPitBays - 1),
                         p.release,    p.merge};
  if (!std::is_sorted(std::begin(order), std::end(order)) || (p.side != -1 && p.side != 1))
    throw std::invalid_argument(d.name + ": pit distances out of order");
  if (p.full - p.fork <= kPitRamp + kPitBlend || p.merge - p.release <= kPitRamp + kPitBlend)
    throw std::invalid_argument(d.name + ": pit entry or exit too short");
  // Ground cells are halved down to the smallest: a power of two of them.
  const float steps = d.zoneSize * kZonesPerGroundCell / kGroundCellMin;
  if (!(steps >= 1) || std::exp2(std::round(std::log2(steps))) != steps)
    throw std::invalid_argument(d.name + ": a zone must be a power of two of ground cells");
}

}  // namespace

D3dModel buildTrack(const TrackDesc& desc) {
  checkDescription(desc);
  return Builder(desc).build();
}
