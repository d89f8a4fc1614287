// Front-end models: a miniature of each circuit on a plinth, and the main-menu backdrop with
// its turning crown.
#include <algorithm>
#include <cmath>

#include "carpages.h"
#include "models.h"
#include "tracks.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kMiniatureSize = 6.0f;  // the larger side of a track miniature
// The cap guards the triangle count: 150 pieces of 6 triangles make 900, which leaves room in the
// same node for the plinth.
constexpr size_t kMaxPieces = 150;      // 6 triangles each within a node's 1024

struct Point2 {
  float x, z;
};

// The closed centre line through the nodes, blended between them (Catmull-Rom).
std::vector<Point2> centreLine(const std::vector<TrackNode>& nodes) {
  std::vector<Point2> out;
  const size_t n = nodes.size();
  // Up to four samples per node, cut so the total stays within kMaxPieces: 40 nodes give 150 / 40
  // = 3 samples and 120 pieces. From 76 nodes on it is one sample each, so the cap holds for
  // tracks of at most 150 nodes.
  const int samples = int(std::clamp<size_t>(kMaxPieces / std::max<size_t>(n, 1), 1, 4));
  for (size_t i = 0; i < n; ++i) {
    // Indices wrap so the curve closes; adding n first keeps the unsigned index from going below
    // zero at i = 0.
    const TrackNode &p0 = nodes[(i + n - 1) % n], &p1 = nodes[i], &p2 = nodes[(i + 1) % n], &p3 = nodes[(i + 2) % n];
    for (int s = 0; s < samples; ++s) {
      // t stops short of 1, because that point is the next node's t = 0, where the blend gives
      // exactly p1.
      const float t = float(s) / float(samples), t2 = t * t, t3 = t2 * t;
      auto blend = [&](float a, float b, float c, float d) {
        return 0.5f * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (3 * b - a - 3 * c + d) * t3);
      };
      out.push_back({blend(p0.x, p1.x, p2.x, p3.x), blend(p0.z, p1.z, p2.z, p3.z)});
    }
  }
  return out;
}

Vec3 lifted(const Point2& p, float y) { return {p.x, y, p.z}; }

}  // namespace

// Turns the centre line into a ring of slabs on a plinth. The nodes must cover some distance in x
// or z, because the scale divides by the larger extent.
ModelFile trackModel(int track) {
  ModelFile f("track miniature");
  Mesh m(f.file.root);
  std::vector<Point2> line = centreLine(trackDescription(track).nodes);
  float x0 = 1e9f, x1 = -1e9f, z0 = 1e9f, z1 = -1e9f;
  for (const Point2& p : line)
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), z0 = std::min(z0, p.z), z1 = std::max(z1, p.z);
  const float scale = kMiniatureSize / std::max(x1 - x0, z1 - z0);
  for (Point2& p : line) p = {(p.x - (x0 + x1) / 2) * scale, (p.z - (z0 + z1) / 2) * scale};
  const float halfX = (x1 - x0) * scale / 2 + 0.6f, halfZ = (z1 - z0) * scale / 2 + 0.6f;
  m.box({-halfX, -0.3f, -halfZ}, {halfX, 0, halfZ}, colour(0x2E5A2A));
  constexpr float kHalfWidth = 0.16f, kTop = 0.22f;
  const Look road = colour(0x4A4A52), kerbRed = colour(0xC02020), kerbWhite = colour(0xE8E8E8);
  const size_t n = line.size();
  for (size_t i = 0; i < n; ++i) {
    const Point2 &a = line[i], &b = line[(i + 1) % n];
    // The floor on the length keeps the divisions finite when two points coincide; the slab then
    // collapses to nothing.
    const float dx = b.x - a.x, dz = b.z - a.z, len = std::max(std::hypot(dx, dz), 1e-6f);
    // Mitre-free: each piece is its own small slab, slightly longer than its step.
    const float ox = -dz / len * kHalfWidth, oz = dx / len * kHalfWidth, ex = dx / len * 0.03f, ez = dz / len * 0.03f;
    // c[0] and c[1] lie on one long side, c[2] and c[3] on the other. The index lists of the faces
    // below depend on this order, with the top corners four places after the ground ones.
    const Point2 c[4] = {{a.x - ex + ox, a.z - ez + oz},
                         {b.x + ex + ox, b.z + ez + oz},
                         {b.x + ex - ox, b.z + ez - oz},
                         {a.x - ex - ox, a.z - ez - oz}};
    const Vec3 corners[8] = {lifted(c[0], 0),    lifted(c[1], 0),    lifted(c[2], 0),    lifted(c[3], 0),
                             lifted(c[0], kTop), lifted(c[1], kTop), lifted(c[2], kTop), lifted(c[3], kTop)};
    const Look& kerb = i % 2 ? kerbRed : kerbWhite;
    const Look& top = i == 0 ? kerbWhite : road;  // the start line
    // The top and the two long sides; the ends and the bottom are hidden.
    const Vec3 inside{(a.x + b.x) / 2, kTop / 2, (a.z + b.z) / 2};
    m.faceOut({corners[4], corners[5], corners[6], corners[7]}, top, inside);
    m.faceOut({corners[0], corners[1], corners[5], corners[4]}, kerb, inside);
    m.faceOut({corners[2], corners[3], corners[7], corners[6]}, kerb, inside);
  }
  return f;
}

ModelFile backdropModel() {
  ModelFile f("main menu backdrop");
  Mesh m(f.file.root);
  const uint8_t page = f.page(kPageBackdrop);
  Look metal = colour(0xFFFFFF);
  metal.page = page;
  const UvMap metalMap{kBackdropMetalRect, {-9, 0, -9}, {1 / 18.0f, 0, 0}, {0, 0, 1 / 18.0f}};
  metal.uv = &metalMap;
  m.cylinderY({0, -1.0f, 0}, 9.0f, 8.5f, 1.0f, 12, colour(0x30343C), metal, nullptr);
  m.cylinderY({0, 0, 0}, 0.9f, 0.6f, 10.0f, 8, colour(0xB8BCC4, OBD_SPECULAR), colour(0xB8BCC4), nullptr);
  // Banners round the stage, each facing out.
  std::vector<UvMap> banners(6);
  for (int k = 0; k < 6; ++k) {
    const float a = 2 * kPi * float(k) / 6, b = a + 0.7f;
    const Vec3 p0{7.5f * std::sin(a), 0, 7.5f * std::cos(a)}, p1{7.5f * std::sin(b), 0, 7.5f * std::cos(b)};
    const float span = std::hypot(p1.x - p0.x, p1.z - p0.z);
    // Dividing the edge vector by its squared length makes u run from 0 at p1 to 1 at p0. v goes
    // from 0 at y = 3 to 1 at y = 1.
    banners[size_t(k)] = {kBackdropBannerRect,
                          {p1.x, 3.0f, p1.z},
                          {(p0.x - p1.x) / (span * span), 0, (p0.z - p1.z) / (span * span)},
                          {0, -1 / 2.0f, 0}};
    Look banner = colour(0xFFFFFF);
    banner.page = page;
    banner.uv = &banners[size_t(k)];
    m.faceOut({{p0.x, 3.0f, p0.z}, {p1.x, 3.0f, p1.z}, {p1.x, 1.0f, p1.z}, {p0.x, 1.0f, p0.z}}, banner, {0, 2, 0});
  }
  // The crown turning about the column's top.
  ObdNode crown = childAt({0, 10.0f, 0});
  Mesh c(crown);
  Look panel = colour(0xFFFFFF);
  panel.page = page;
  std::vector<UvMap> panels(8);
  for (int k = 0; k < 8; ++k) {
    const float a = 2 * kPi * float(k) / 8, b = 2 * kPi * float(k + 1) / 8;
    const Vec3 lo0{3.0f * std::sin(a), 0, 3.0f * std::cos(a)}, lo1{3.0f * std::sin(b), 0, 3.0f * std::cos(b)};
    const Vec3 hi0{4.2f * std::sin(a), 1.8f, 4.2f * std::cos(a)}, hi1{4.2f * std::sin(b), 1.8f, 4.2f * std::cos(b)};
    const float span = std::hypot(hi1.x - hi0.x, hi1.z - hi0.z);
    // u is measured along the upper edge alone. The lower edge is shorter, at radius 3.0 against
    // 4.2, so it takes u from about 0.14 to 0.86 and the picture is not squeezed.
    panels[size_t(k)] = {kBackdropPanelRect,
                         hi1,
                         {(hi0.x - hi1.x) / (span * span), 0, (hi0.z - hi1.z) / (span * span)},
                         {0, -1 / 1.8f, 0}};
    panel.uv = &panels[size_t(k)];
    const float mid = (a + b) / 2;
    c.faceOut({hi0, hi1, lo1, lo0}, panel, {0, 0.9f, 0});                                             // facing out
    // The reference point at radius 8 lies beyond the panel, which turns this copy toward the
    // axis.
    c.faceOut({hi0, hi1, lo1, lo0}, colour(0x202228), {8 * std::sin(mid), 0.9f, 8 * std::cos(mid)});  // its back
  }
  c.cylinderY({0, -0.3f, 0}, 1.2f, 0.4f, 0.6f, 8, colour(0xD0A030, OBD_SPECULAR), colour(0xD0A030), nullptr);
  f.file.root.kids.push_back(crown);
  return f;
}
