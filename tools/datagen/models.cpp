/*
 * Builds polygon models out of simple solids. The solid builders compute corner positions and hand
 * each face to faceOut, which picks the winding; face then turns positions into shared vertex
 * indices and texel coordinates and appends the polygon to the node. Mesh holds that node by
 * reference, so it must stay in place while faces are added. Winding is judged against a centre
 * inside the solid, which is dependable only for convex shapes.
 */
#include "models.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The polygon's normal as the game computes it, summed round the polygon so that no nearly
// straight corner decides it: (p1 - p0) x (p2 - p1).
Vec3 frontOf(const std::vector<Vec3>& p) {
  // The sum is not normalised: a unit square gives a vector of length 4. That is enough for
  // faceOut, which uses only the sign of a dot product.
  Vec3 n{0, 0, 0};
  for (size_t i = 0; i < p.size(); ++i) {
    const Vec3 c = cross(sub(p[(i + 1) % p.size()], p[i]), sub(p[(i + 2) % p.size()], p[(i + 1) % p.size()]));
    n = {n.x + c.x, n.y + c.y, n.z + c.z};
  }
  return n;
}

// Plain mean of the corners. The list must not be empty, as the division would then be by zero.
Vec3 centroid(const std::vector<Vec3>& p) {
  Vec3 c{0, 0, 0};
  for (const Vec3& q : p) c = {c.x + q.x, c.y + q.y, c.z + q.z};
  const float n = float(p.size());
  return {c.x / n, c.y / n, c.z / n};
}

// Interpolates from a to b and rounds: 10 to 20 at 0.25 gives 12.5, stored as 13. The clamp guards
// the byte range, not the rectangle, so t = 1.5 gives 25. With a greater than b the texture is
// mirrored.
uint8_t texel(uint8_t a, uint8_t b, float t) {
  return uint8_t(std::lround(std::clamp(float(a) + (float(b) - float(a)) * t, 0.0f, 255.0f)));
}

constexpr float kPi = 3.14159265f;

}  // namespace

// Polygons store this index, so names are only appended and a repeated name gets its first index
// back.
uint8_t ModelFile::page(const std::string& name) {
  for (size_t i = 0; i < file.pageMap.size(); ++i)
    if (file.pageMap[i] == name) return uint8_t(i);
  file.pageMap.push_back(name);
  return uint8_t(file.pageMap.size() - 1);
}

// Takes 0xRRGGBB: 0x204060 becomes red 32, green 64, blue 96. The page keeps its untextured
// default.
Look colour(uint32_t rgb, uint8_t flags) {
  Look l;
  l.flags = flags;
  l.red = uint8_t(rgb >> 16);
  l.green = uint8_t(rgb >> 8);
  l.blue = uint8_t(rgb);
  return l;
}

// Reuses a vertex only when all three coordinates are exactly equal; positions that differ by
// rounding stay separate. The search comes before the limit check, so a full node still accepts
// points it already has.
uint16_t Mesh::point(const Vec3& p) {
  for (size_t i = 0; i < node_.positions.size(); ++i) {
    const Vec3& q = node_.positions[i];
    if (q.x == p.x && q.y == p.y && q.z == p.z) return uint16_t(i);
  }
  if (node_.positions.size() >= kObdMaxVertices) throw std::runtime_error("model node has too many points");
  node_.positions.push_back(p);
  return uint16_t(node_.positions.size() - 1);
}

// Keeps the winding of the points as given. The mapping behind look.uv is read only during this
// call, and without one the corners keep their default texel coordinates.
void Mesh::face(const std::vector<Vec3>& points, const Look& look) {
  ObdPolygon poly;
  poly.flags = look.flags;
  poly.red = look.red, poly.green = look.green, poly.blue = look.blue;
  poly.page = look.page;
  poly.smoothing = look.smoothing;
  poly.number = look.number;
  for (const Vec3& p : points) {
    ObdCorner c;
    c.vertex = point(p);
    if (look.uv) {
      const UvMap& m = *look.uv;
      // Each axis has length 1 / span: across a span of 2 it is 0.5 long, so a point 2 units from
      // the origin along it gives t = 1.
      const Vec3 d = sub(p, m.origin);
      c.u = texel(m.rect.u0, m.rect.u1, dot(d, m.uAxis));
      c.v = texel(m.rect.v0, m.rect.v1, dot(d, m.vAxis));
    }
    poly.corners.push_back(c);
  }
  node_.polygons.push_back(poly);
}

// Reverses the points when their normal looks toward centre. Texturing is unaffected, because face
// works out u and v from each position, not from its place in the list. A face whose plane passes
// through centre gives about 0, so its winding can't be decided this way.
void Mesh::faceOut(std::vector<Vec3> points, const Look& look, const Vec3& centre) {
  if (dot(frontOf(points), sub(centroid(points), centre)) < 0) std::reverse(points.begin(), points.end());
  face(points, look);
}

void Mesh::hexa(const Vec3 (&c)[8], const Look (&looks)[6]) {
  const Vec3 centre = centroid(std::vector<Vec3>(std::begin(c), std::end(c)));
  faceOut({c[0], c[1], c[2], c[3]}, looks[0], centre);
  faceOut({c[4], c[5], c[6], c[7]}, looks[1], centre);
  // Side k joins bottom edge k to k + 1 with the top corners four places on; side 3 wraps round to
  // corners 3, 0, 4 and 7.
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4;
    faceOut({c[k], c[n], c[4 + n], c[4 + k]}, looks[2 + k], centre);
  }
}

void Mesh::box(const Vec3& lo, const Vec3& hi, const Look& look) {
  // Both rings must run round the box in the same order; listing the corners row by row would make
  // crossed faces.
  const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z},
                     {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  hexa(c, {look, look, look, look, look, look});
}

// Profile pairs hold z first, then y. Band looks repeat when there are fewer than edges, so one
// look can cover the whole prism, but the list must not be empty.
void Mesh::prismX(float x0, float x1, const std::vector<std::pair<float, float>>& profile, const Look& sideLeft,
                  const Look& sideRight, const std::vector<Look>& bands) {
  std::vector<Vec3> left, right;
  for (auto [z, y] : profile) {
    left.push_back({x0, y, z});
    right.push_back({x1, y, z});
  }
  std::vector<Vec3> all = left;
  all.insert(all.end(), right.begin(), right.end());
  const Vec3 centre = centroid(all);
  faceOut(left, sideLeft, centre);
  faceOut(right, sideRight, centre);
  for (size_t k = 0; k < profile.size(); ++k) {
    const size_t n = (k + 1) % profile.size();
    faceOut({left[k], left[n], right[n], right[k]}, bands[k % bands.size()], centre);
  }
}

void Mesh::cylinderY(const Vec3& base, float r0, float r1, float height, int segments, const Look& side,
                     const Look& top, const Look* bottom) {
  std::vector<Vec3> low, high;
  for (int i = 0; i < segments; ++i) {
    const float a = 2 * kPi * float(i) / float(segments);
    low.push_back({base.x + r0 * std::sin(a), base.y, base.z + r0 * std::cos(a)});
    high.push_back({base.x + r1 * std::sin(a), base.y + height, base.z + r1 * std::cos(a)});
  }
  // Half the height keeps the centre inside the solid even when the top shrinks to a point.
  const Vec3 centre{base.x, base.y + height / 2, base.z};
  for (int i = 0; i < segments; ++i) {
    const int n = (i + 1) % segments;
    // With r1 at 0 all the upper points coincide, so the sides become triangles to one tip and the
    // top face is left out.
    if (r1 > 0)
      faceOut({low[i], low[n], high[n], high[i]}, side, centre);
    else
      faceOut({low[i], low[n], high[0]}, side, centre);
  }
  if (r1 > 0) faceOut(high, top, centre);
  if (bottom) faceOut(low, *bottom, centre);
}

// The caps are fans of triangles round a hub point, which point() stores once per side. Looks
// alternate by segment, so an even count is needed for a regular pattern: with 5, segments 4 and 0
// meet with the same look.
void Mesh::cylinderX(const Vec3& centre, float radius, float halfWidth, int segments, const Look& tread,
                     const Look& spokeA, const Look& spokeB) {
  std::vector<Vec3> outer[2];
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < segments; ++i) {
      const float a = 2 * kPi * float(i) / float(segments);
      outer[side].push_back({centre.x + (side ? halfWidth : -halfWidth), centre.y + radius * std::cos(a),
                             centre.z + radius * std::sin(a)});
    }
  for (int i = 0; i < segments; ++i) {
    const int n = (i + 1) % segments;
    faceOut({outer[0][i], outer[0][n], outer[1][n], outer[1][i]}, tread, centre);
    for (int side = 0; side < 2; ++side) {
      const Vec3 hub{centre.x + (side ? halfWidth : -halfWidth), centre.y, centre.z};
      faceOut({hub, outer[side][i], outer[side][n]}, i % 2 ? spokeB : spokeA, centre);
    }
  }
}

ObdNode childAt(const Vec3& at, const std::string& name) {
  ObdNode n;
  n.name = name;
  // Elements 9 to 11 hold the translation; the others keep the node's defaults.
  n.matrix[9] = at.x;
  n.matrix[10] = at.y;
  n.matrix[11] = at.z;
  return n;
}
