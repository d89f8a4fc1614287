// The view-cone table "cones\vcones.bin": for each of the 64 cones, the zones a camera may see
// while its heading lies in the cone's range, ring by ring out from the camera's zone. Ring 0 is
// the camera's own zone and ring 1 its eight neighbours, whatever the heading; from ring 2 on, a
// ring holds the zones at that distance (in zones, the larger of the two axes) that the widest
// view can reach from anywhere in the camera's zone. Every list ends with an empty ring at
// distance 63, which no draw distance reaches.
#pragma once
#include <cstdint>
#include <vector>

#include "visual/zones.h"

struct ConeOffset {
  int16_t dx, dz;
};

struct ConeRing {
  int16_t distance;
  std::vector<ConeOffset> offsets;
};

using ViewCone = std::vector<ConeRing>;

// Half the widest field of view of a race camera (the fish-eye 0x4800), with a margin for the
// view's pitch and roll, as a 16-bit angle.
constexpr uint32_t kConeHalfView = 0x2400 + 0x200;

// The 64 cones, cone k serving the headings from 1024 k - 256 to 1024 k + 767.
std::vector<ViewCone> makeViewCones();
// The file's bytes. Throws std::invalid_argument when the cones cannot be written as a file (not
// 64 of them, or a ring of more offsets than its count holds).
std::vector<uint8_t> writeViewCones(const std::vector<ViewCone>& cones);
