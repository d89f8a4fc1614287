// The generated view-cone table: the rings of every cone, the view each cone must cover, and
// the file's layout.
#include "cones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

const std::vector<ViewCone>& cones() {
  static const std::vector<ViewCone> table = makeViewCones();
  return table;
}

// How often each zone offset within the far ring is listed in a cone.
class Listed {
 public:
  // Counts listings instead of setting a flag, so a missing zone reads 0 and a zone listed twice
  // reads 2.
  explicit Listed(const ViewCone& cone) {
    for (const ConeRing& ring : cone)
      for (const ConeOffset& o : ring.offsets) ++counts_[at(o.dx, o.dz)];
  }
  int count(int dx, int dz) const { return counts_[at(dx, dz)]; }

 private:
  static constexpr int kSide = 2 * kConeFarRing + 1;
  // The corner (-kConeFarRing, -kConeFarRing) maps to 0 and the opposite one to kSide * kSide - 1.
  // Nothing checks the range: dx and dz must both stay within kConeFarRing either way.
  static size_t at(int dx, int dz) {
    return static_cast<size_t>((dz + kConeFarRing) * kSide + dx + kConeFarRing);
  }
  std::vector<int> counts_ = std::vector<int>(kSide * kSide, 0);
};

TEST(ViewCones, EveryConeRunsRingByRingFromTheCamerasZoneToTheFarRing) {
  ASSERT_EQ(cones().size(), kConeCount);
  for (uint32_t k = 0; k < kConeCount; ++k) {
    const ViewCone& cone = cones()[k];
    // An ASSERT, since the lines below index cone[0] and cone[1] and a shorter cone would be read
    // past its end.
    ASSERT_EQ(cone.size(), static_cast<size_t>(kConeFarRing) + 1) << k;
    EXPECT_EQ(cone[0].offsets.size(), 1u) << k;
    EXPECT_EQ(cone[0].offsets[0].dx, 0) << k;
    EXPECT_EQ(cone[1].offsets.size(), 8u) << "the whole 3 x 3 neighbourhood; cone " << k;
    EXPECT_EQ(cone.back().distance, kConeFarRing) << k;
    EXPECT_TRUE(cone.back().offsets.empty()) << k;
    const Listed listed(cone);
    int misplaced = 0, repeated = 0;
    for (size_t d = 0; d < cone.size(); ++d) {
      EXPECT_EQ(cone[d].distance, static_cast<int16_t>(d)) << k;
      for (const ConeOffset& o : cone[d].offsets) {
        // A zone's distance is the larger of |dx| and |dz|, so (-2, 1) belongs to ring 2. In ring
        // 0 this also catches a non-zero dz, which the check above leaves open.
        misplaced += std::max(std::abs(o.dx), std::abs(o.dz)) != static_cast<int>(d);
        repeated += listed.count(o.dx, o.dz) != 1;
      }
    }
    EXPECT_EQ(misplaced, 0) << "zones in a ring of another distance; cone " << k;
    EXPECT_EQ(repeated, 0) << "zones listed twice; cone " << k;
  }
}

// Rays of the widest view, from points all over the camera's zone, for the first, middle and
// last heading of each cone: every zone a ray crosses within the far ring is listed.
TEST(ViewCones, CoverTheWidestViewFromAnywhereInTheCamerasZone) {
  constexpr double kUnit = 6.283185307179586 / 65536;
  for (uint32_t k = 0; k < kConeCount; ++k) {
    const Listed listed(cones()[k]);
    for (int heading : {1024 * static_cast<int>(k) - 256, 1024 * static_cast<int>(k) + 255,
                        1024 * static_cast<int>(k) + 767})
      for (int side = -2; side <= 2; ++side)
        for (double fx : {0.01, 0.5, 0.99})
          for (double fz : {0.01, 0.99}) {
            // 65536 units make a full turn. With side from -2 to 2 the rays reach 9216 units,
            // about 50.6 degrees, to either side of the heading.
            const double a = (heading + side * 0x2400 / 2) * kUnit;
            const double sx = std::sin(a), sz = std::cos(a);
            for (double t = 0; t < kConeFarRing; t += 0.1) {
              // floor, because a cast would truncate -0.3 to the camera's own zone 0 instead of
              // zone -1.
              const int dx = static_cast<int>(std::floor(fx + t * sx)),
                        dz = static_cast<int>(std::floor(fz + t * sz));
              // The far ring lists no zones, so the ray stops before asking for one; this also
              // keeps count's arguments in range.
              if (std::max(std::abs(dx), std::abs(dz)) >= kConeFarRing) break;
              ASSERT_EQ(listed.count(dx, dz), 1)
                  << "cone " << k << " heading " << heading << " zone " << dx << ", " << dz;
            }
          }
  }
}

TEST(ViewCones, LeaveOutWhatLiesBehindAndBesideTheView) {
  for (uint32_t k = 0; k < kConeCount; ++k) {
    const double a = (1024.0 * k + 255.5) * 6.283185307179586 / 65536;
    const Listed listed(cones()[k]);
    const auto at = [&](double turn, double r) {
      return listed.count(static_cast<int>(std::lround(r * std::sin(a + turn))),
                          static_cast<int>(std::lround(r * std::cos(a + turn))));
    };
    EXPECT_EQ(at(3.14159, 10), 0) << "behind; cone " << k;
    EXPECT_EQ(at(1.5708, 20), 0) << "square to the side; cone " << k;
    // A full ring d has 8d zones, 192 here, so fewer than 96 may be listed.
    EXPECT_LT(cones()[k][24].offsets.size(), 8u * 24 / 2) << "less than half of ring 24; cone " << k;
  }
}

uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
  // Low byte first. The top byte is widened before its shift: promoted to int, 0x80 << 24 would
  // not fit.
  return static_cast<uint32_t>(b[at]) | b[at + 1] << 8 | b[at + 2] << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(ViewConeFile, HoldsTheVersionTheCountAndEachConesRingsAtItsOffset) {
  // A ring takes 4 bytes plus 4 per offset, so these hand-made cones take 8 + 4 = 12 bytes. Cone 1
  // gets a middle ring of two offsets, 12 bytes more, which makes 24.
  std::vector<ViewCone> table(kConeCount, ViewCone{{0, {{0, 0}}}, {kConeFarRing, {}}});
  table[1] = {{0, {{0, 0}}}, {1, {{-1, 2}, {3, -4}}}, {kConeFarRing, {}}};
  const std::vector<uint8_t> file = writeViewCones(table);
  EXPECT_EQ(file[kConeVersionAt], '1');
  EXPECT_EQ(u32At(file, kConeCountAt), 64u);
  EXPECT_EQ(u32At(file, kConeOffsetsAt), kConeHeaderSize);
  const uint32_t second = u32At(file, kConeOffsetsAt + 4);
  EXPECT_EQ(second, kConeHeaderSize + 12);
  EXPECT_EQ(u32At(file, kConeOffsetsAt + 8), second + 24);
  EXPECT_EQ(file.size(), u32At(file, kConeOffsetsAt + 4 * 63) + 12);
  // Skips cone 1's 8-byte ring 0. Then come distance 1, count 2 and the pairs (-1, 2) and (3, -4)
  // as little-endian 16-bit values.
  const std::vector<uint8_t> ring1(file.begin() + second + 8, file.begin() + second + 20);
  EXPECT_EQ(ring1, (std::vector<uint8_t>{1, 0, 2, 0, 0xFF, 0xFF, 2, 0, 3, 0, 0xFC, 0xFF}));
}

TEST(ViewConeFile, NeedsSixtyFourCones) {
  EXPECT_THROW(writeViewCones(std::vector<ViewCone>(63)), std::invalid_argument);
}

}  // namespace
