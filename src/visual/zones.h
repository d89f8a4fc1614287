// View cones, zones and the zone walk: the view-cone table "cones\vcones.bin" that lists, for
// each of 64 camera headings, the zones around the camera ring by ring, nearest first; the zone
// lookup and the line of sight over the loaded track mesh's zone grid; and the walk that queues
// the visible, front-facing faces into the polygon buckets each frame. The render start-up runs
// MESH_LoadCones; the race view's render callback runs MESH_Draw; the simulation, the render
// lists and the effects ask for zones.
#pragma once
#include <cstdint>

#include "core/maths.h"
#include "platform/device3d.h"
#include "visual/d3dmesh.h"

struct CameraView;
struct ObjectList;

// ---- The view-cone file. Offsets count from the first byte of the file; little-endian. ----

constexpr const char* kConeFileName = "cones\\vcones.bin";
constexpr uint32_t kConeVersionAt = 3;  // the first three bytes are not examined
constexpr char kConeVersion = '1';
constexpr uint32_t kConeCountAt = 4;
constexpr uint32_t kConeOffsetsAt = 8;  // u32 offset of each cone's ring list, cone 0 first
constexpr uint32_t kConeCount = 64;
constexpr uint32_t kConeHeaderSize = kConeOffsetsAt + kConeCount * 4;
// A ring: s16 distance from the camera's zone in zones, u16 count, then count offsets of s16
// dx and s16 dz. A list has no terminator but must reach a ring this far (or of negative
// distance) before the file ends; the generator ends each with one.
constexpr uint32_t kRingHeaderSize = 4;
constexpr uint32_t kRingOffsetSize = 4;
constexpr int32_t kConeFarRing = 63;
// Cone k serves the headings from 1024 k - 256 to 1024 k + 767.
constexpr uint32_t kConeHeadingBias = 256;
constexpr uint32_t kConeHeadingShift = 10;

// The zones one walk can draw.
constexpr uint32_t kDrawnZoneMax = 2048;

// The loaded cone file and where each cone's rings lie in it, checked at load: a read between
// start and end never passes the file.
struct ViewCones {
  uint8_t* block;
  uint32_t size;
  uint32_t start[kConeCount];
  uint32_t end[kConeCount];
};
extern ViewCones viewCones;

// The last walk: its cone, the camera's zone index, the distance of the last ring read, the
// zones examined (in the grid), outside the grid and drawn, the faces listed in the drawn
// zones, the polygons queued (a quad counts two), and the milliseconds of the set-up (the walk)
// and of the rendering (the flush and the two object lists).
struct ZoneWalk {
  uint32_t cone;
  int32_t cameraZone;
  int32_t lastRing;
  uint32_t examined, outside, drawn, facesListed, polygonsQueued;
  uint32_t setupMs, renderMs;
};
extern ZoneWalk zoneWalk;
// The zone indices the last walk drew, in walk order (the first min(drawn, 2048)).
extern uint32_t drawnZoneList[kDrawnZoneMax];
// Toggled by "cone": the walk's debug lines and the cone map.
extern uint8_t coneDebug;

// Start-up: MESH_Init, loads and checks the cone file, then the polygon renderer's Prim_Init.
// A bad file is fatal.
void MESH_LoadCones();
// Frees the cone file (shut-down).
void MESH_FreeCones();
// The cone of a camera heading.
constexpr uint32_t MESH_ConeOfHeading(uint16_t heading) {
  return ((uint32_t{heading} + kConeHeadingBias) >> kConeHeadingShift) & (kConeCount - 1);
}

// A world coordinate's zone coordinate along one axis, truncated toward zero. Beyond the
// 16-bit range, and for a value that is no number, it saturates, which lies outside any grid.
inline int32_t MESH_ZoneCoord(float v, float minimum, float size) {
  const float z = (v - minimum) / size;
  if (!(z > -32769.0f)) return INT16_MIN;
  if (z >= 32768.0f) return INT16_MAX;
  return static_cast<int32_t>(z);
}

// The zone index of zone coordinates, or -1 outside the grid (or with no mesh loaded).
inline int32_t MESH_ZoneIndex(int32_t zx, int32_t zy, int32_t zz) {
  const TrackMesh* h = meshSections.header;
  if (!h || zx < 0 || zy < 0 || zz < 0) return -1;
  const auto x = static_cast<uint32_t>(zx), y = static_cast<uint32_t>(zy), z = static_cast<uint32_t>(zz);
  if (x >= h->zonesX || y >= h->zonesY || z >= h->zonesZ) return -1;
  // The loader holds NX x NY x NZ to the zone table's size, which fits the file.
  return static_cast<int32_t>((uint64_t{z} * h->zonesY + y) * h->zonesX + x);
}

// The zone of a point, or -1 outside the grid; the three coordinates are written either way.
// With one zone layer, zy is 0 whatever y is. Inline: the car step asks it for every segment.
inline int32_t MESH_ZoneOfPoint(float x, float y, float z, int32_t& zx, int32_t& zy, int32_t& zz) {
  const TrackMesh* h = meshSections.header;
  // Mended: without a loaded mesh every point lies outside the grid.
  if (!h) {
    zx = zy = zz = INT16_MIN;
    return -1;
  }
  zx = MESH_ZoneCoord(x, h->worldMinX, h->zoneSizeX);
  zy = h->zonesY == 1 ? 0 : MESH_ZoneCoord(y, h->worldMinY, h->zoneSizeY);
  zz = MESH_ZoneCoord(z, h->worldMinZ, h->zoneSizeZ);
  return MESH_ZoneIndex(zx, zy, zz);
}
// Line of sight over the bottom zone layer from the target zone to the camera's zone: false as
// soon as a zone on the line lies outside the grid or holds no faces.
bool MESH_ZoneVisible(int32_t tx, int32_t tz, int32_t cx, int32_t cz);

// The zone walk from the camera: queues the visible faces of the visible zones, flushes the
// buckets and draws the opaque and sorted render lists. Nothing without a loaded mesh.
void MESH_Draw(const CameraView& camera);
// The software-transform walk: the same walk, each face's corners transformed by the view and
// projected by the current screen here (a face with a corner not in front is dropped), drawn as
// pre-transformed vertices; no object lists. Nothing selects it (softMeshDraw stays 0).
void MESH_DrawSoft(const CameraView& camera);
// out = p x m, m row by row with the translation in the fourth row; the fourth column is not
// used.
void MESH_TransformPoint(const Matrix& m, const Vec3& p, Vec3& out);
// The same point projected to the 640 x 480 screen: x, y, z and 1/w of out, where w takes the
// fourth column. Answers out's z, or -1 (out untouched) when w is not above 0.
float MESH_ProjectPoint(const Matrix& m, const Vec3& p, D3DTLVERTEX& out);
// Calls the draw callback of every object of a render list, timing it as object drawing.
void MESH_DrawObjects(ObjectList* list);
// Console: toggles coneDebug; 1, a new console line.
uint8_t cone(uint32_t argc, char** argv);
// Debug: the zone grid, the camera's cone and the opaque objects plotted into the back buffer.
void MESH_DrawConeMap(const CameraView& camera);
// Plots one pixel into the locked back buffer (VidCtrl's scratch description) at column x and
// row y counted up from the bottom row; a point outside the buffer is not plotted.
void MESH_PlotPixel(int32_t x, int32_t y, uint8_t red, uint8_t green, uint8_t blue);
// A Bresenham line into the locked back buffer from (x0, y0) to (x1, y1), y counted up from the
// bottom row as MESH_PlotPixel, plotting only the points on the 640 x 480 screen.
void MESH_DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t red, uint8_t green, uint8_t blue);
