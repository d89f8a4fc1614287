// Track geometry helpers shared by the race, the cameras, the car simulation and the effects:
// the track height under a point, a fast plane distance, headings and angle differences in
// 16-bit angle units, the half extents of a visual, a rotation by three angles, a placement in
// front of a view and a cross product.
#pragma once
#include <cstdint>

struct WorldObject;
struct CameraView;

// The lane slots the player's car may take: 0, 1, 2 and the pit lane 4.
constexpr uint8_t kPlayerLaneCandidates[4] = {0, 1, 2, 4};

// The height of the track surface under (x, z): the lowest face no steeper than about 45
// degrees that contains the point in the plane, or `fallback` when none does (or the point lies
// outside the zone grid, or its zone holds no faces).
float trkHeightAt(float x, float fallback, float z);
// |a| + |b| - 0.414 x min(|a|, |b|): an octagonal plane distance.
float mathFastDist(float a, float b);
// The heading from (x1, z1) to (x2, z2).
uint16_t mathHeading(float x1, float z1, float x2, float z2);
// b - a brought into -0x8000..0x8000.
int32_t mathAngleDiff(int32_t a, int32_t b);
void mathCross(const float a[3], const float b[3], float out[3]);
void mathSinCos(uint16_t angle, float& sine, float& cosine);
// Half the extent of a visual's corners along one axis, the origin always counted in.
float geoExtentX(uint16_t visual);
float geoExtentY(uint16_t visual);
float geoExtentZ(uint16_t visual);
// How far a visual's corners reach from its origin to the front (+z) or to the back (-z), the
// origin always counted in.
float geoEndZ(uint16_t visual, bool front);
// Rotates (x, y, z) in place by roll, then pitch, then heading.
void geoRotateByAngles(float& x, float& y, float& z, uint16_t pitch, uint16_t heading, uint16_t roll);
// The object's position = the view's position + (dx, dy, dz) turned by the view's angles.
void geoPlaceOffset(WorldObject* object, const CameraView& view, float dx, float dy, float dz);
