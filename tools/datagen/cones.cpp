#include "cones.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <tuple>

#include "bytewriter.h"
#include "visual/zones.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kUnit = 2 * kPi / 65536;  // radians per unit of a 16-bit angle
// Cone k's headings run from 1024 k - 256 to 1024 k + 767.
constexpr double kConeSpan = 1024;
constexpr double kConeFirst = -256;

double wrap(double a) {
  a = std::remainder(a, 2 * kPi);
  return a <= -kPi ? a + 2 * kPi : a;
}

// The heading of a direction in the plane: 0 along +z, a quarter turn along +x.
double headingOf(double x, double z) { return std::atan2(x, z); }

// True when a point of the zone at (dx, dz) lies within half of the heading centre, seen from a
// point of the camera's zone: the square of side 2 around (dx, dz), which holds every difference
// of the two zones' points, meets the wedge. From distance 2 on the square leaves out the
// camera, so its headings span less than half a turn around the heading of its centre.
bool zoneInWedge(int dx, int dz, double centre, double half) {
  const double toZone = headingOf(dx, dz);
  double lo = 0, hi = 0;
  for (int cx : {-1, 1})
    for (int cz : {-1, 1}) {
      const double rel = wrap(headingOf(dx + cx, dz + cz) - toZone);
      lo = std::min(lo, rel);
      hi = std::max(hi, rel);
    }
  const double off = wrap(toZone - centre);
  return off + hi >= -half && off + lo <= half;
}

// The zones of one ring, nearest first, then by their turn from the cone's centre.
ConeRing makeRing(int d, double centre, double half) {
  using Keyed = std::tuple<int, double, int, int>;
  std::vector<Keyed> zones;
  const auto consider = [&](int dx, int dz) {
    if (d <= 1 || zoneInWedge(dx, dz, centre, half))
      zones.emplace_back(dx * dx + dz * dz, std::abs(wrap(headingOf(dx, dz) - centre)), dx, dz);
  };
  if (d == 0) consider(0, 0);
  for (int i = -d; i < d; ++i) {  // the ring's four sides, each without its last corner
    consider(i, -d);
    consider(d, i);
    consider(-i, d);
    consider(-d, -i);
  }
  std::sort(zones.begin(), zones.end());
  ConeRing ring{static_cast<int16_t>(d), {}};
  for (const Keyed& z : zones)
    ring.offsets.push_back({static_cast<int16_t>(std::get<2>(z)), static_cast<int16_t>(std::get<3>(z))});
  return ring;
}

ViewCone makeCone(uint32_t k) {
  const double centre = (kConeSpan * k + kConeFirst + (kConeSpan - 1) / 2) * kUnit;
  const double half = (kConeSpan / 2 + kConeHalfView) * kUnit;
  ViewCone cone;
  for (int d = 0; d < kConeFarRing; ++d) cone.push_back(makeRing(d, centre, half));
  cone.push_back({static_cast<int16_t>(kConeFarRing), {}});
  return cone;
}

uint32_t listSize(const ViewCone& cone) {
  uint32_t size = 0;
  for (const ConeRing& ring : cone)
    size += kRingHeaderSize + static_cast<uint32_t>(ring.offsets.size()) * kRingOffsetSize;
  return size;
}

}  // namespace

std::vector<ViewCone> makeViewCones() {
  std::vector<ViewCone> cones;
  for (uint32_t k = 0; k < kConeCount; ++k) cones.push_back(makeCone(k));
  return cones;
}

std::vector<uint8_t> writeViewCones(const std::vector<ViewCone>& cones) {
  if (cones.size() != kConeCount) throw std::invalid_argument("the view-cone table needs 64 cones");
  ByteWriter out;
  out.write_bytes("VCN", kConeVersionAt);
  out.write_u8(static_cast<uint8_t>(kConeVersion));
  out.write_u32(kConeCount);
  uint32_t at = kConeHeaderSize;
  for (const ViewCone& cone : cones) {
    out.write_u32(at);
    at += listSize(cone);
  }
  for (const ViewCone& cone : cones)
    for (const ConeRing& ring : cone) {
      if (ring.offsets.size() > UINT16_MAX)
        throw std::invalid_argument("a view-cone ring holds too many zones");
      out.write_u16(static_cast<uint16_t>(ring.distance));
      out.write_u16(static_cast<uint16_t>(ring.offsets.size()));
      for (const ConeOffset& o : ring.offsets) {
        out.write_u16(static_cast<uint16_t>(o.dx));
        out.write_u16(static_cast<uint16_t>(o.dz));
      }
    }
  return out.bytes();
}
