#include "visual/zones.h"

#include <algorithm>
#include <cstdlib>

#include "console/debug.h"
#include "core/bytes.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/input.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/d3dfuncs.h"
#include "display/polybuckets.h"
#include "display/screen.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "platform/timer.h"
#include "visual/d3dmesh.h"

ViewCones viewCones{};
ZoneWalk zoneWalk{};
uint32_t drawnZoneList[kDrawnZoneMax];
uint8_t coneDebug = 0;

namespace {

constexpr const char* kSource = "d3dmesh";
constexpr uint8_t kKeyD = 0x20;  // the cone map logs its rings while D is freshly down
constexpr uint8_t kKeyHandled = 0x80;

// A ring of this distance ends the walk at this draw distance. Kept: a negative distance, read
// as unsigned against the draw distance, ends it too.
bool endsWalk(int32_t distance, uint32_t drawDistance) {
  return distance < 0 || static_cast<uint32_t>(distance) >= drawDistance;
}

bool readS16(ByteReader& in, int32_t& out) {
  uint16_t v = 0;
  if (!in.read_u16(v)) return false;
  out = static_cast<int16_t>(v);
  return true;
}

// ---- The cone file ----

enum class ConeCheck { Ok, Version, Count, Bad };

// Where the ring list starting at offset ends: just past the distance of its first ring that
// ends every walk. False when the offset or a ring's offsets lie beyond the file, or when the
// file ends before that ring.
// Mended: a list must reach its far ring; one that runs into the end of the file would leave
// a walk at the largest draw distance reading past it.
bool ringListEnd(const ByteReader& file, uint32_t offset, uint32_t& end) {
  ByteReader in;
  if (offset > file.size() || !file.sub(offset, file.size() - offset, in)) return false;
  for (;;) {
    int32_t distance = 0;
    uint16_t count = 0;
    if (!readS16(in, distance)) return false;
    if (endsWalk(distance, kConeFarRing)) break;
    if (!in.read_u16(count) || !in.skip(size_t{count} * kRingOffsetSize)) return false;
  }
  end = offset + static_cast<uint32_t>(in.pos());
  return true;
}

// Mended: every cone's offset and every ring's count are checked against the file, so no walk
// reads past it.
ConeCheck checkCones(ViewCones& cones) {
  ByteReader file(cones.block, cones.size);
  uint8_t version = 0;
  uint32_t count = 0;
  if (!file.seek(kConeVersionAt) || !file.read_u8(version) || version != kConeVersion)
    return ConeCheck::Version;
  if (!file.read_u32(count) || count != kConeCount) return ConeCheck::Count;
  for (uint32_t k = 0; k < kConeCount; ++k)
    if (!file.read_u32(cones.start[k]) || !ringListEnd(file, cones.start[k], cones.end[k]))
      return ConeCheck::Bad;
  return ConeCheck::Ok;
}

ByteReader coneRings(uint32_t cone) {
  return ByteReader(viewCones.block + viewCones.start[cone], viewCones.end[cone] - viewCones.start[cone]);
}

// ---- The walk ----

bool zoneHasFaces(int32_t zone) { return zone >= 0 && MESH_ZoneList(meshSections, zone); }

uint32_t polygonMode(uint8_t flags) {
  return ((flags & kFaceColourKey) ? PRIM_COLORKEY : 0) | ((flags & kFaceFlat) ? 0 : PRIM_GOURAUD) |
         ((flags & kFaceTranslucent) ? PRIM_TRANSLUCENT : 0);
}

// Takes a face for this walk; true when its front faces the camera.
bool takeFace(MeshFace& f, const CameraView& c) {
  if (f.flags & (kFaceHidden | kFaceQueued)) return false;
  f.flags |= kFaceQueued;
  const Vec3& p = meshSections.vertices[f.corners[0]].position;
  const float side = (p.x - c.x) * f.normal.x + (p.y - c.y) * f.normal.y + (p.z - c.z) * f.normal.z;
  return side < 0.0f;
}

PrimPolygon* newPolygon(MeshFace& f) {
  PrimPolygon* polygon = Prim_AllocPolygon();
  polygon->face = &f;
  polygon->cornerCount = (f.flags & kFaceQuad) ? 4 : 3;
  polygon->textureIndex = f.page;
  polygon->mode = polygonMode(f.flags);
  return polygon;
}

void queuePolygon(PrimPolygon* polygon) {
  Prim_AddPolygon(polygon);
  zoneWalk.polygonsQueued += polygon->cornerCount == 4 ? 2 : 1;
}

// Queues a face whose front faces the camera.
void queueFace(MeshFace& f, const CameraView& c) {
  if (takeFace(f, c)) queuePolygon(newPolygon(f));
}

// The software path: the corners are transformed by the view and projected by the current
// screen here; a face with a corner that does not project in front of the camera is dropped.
void queueFaceSoft(MeshFace& f, const CameraView& c) {
  if (!takeFace(f, c)) return;
  const Matrix& projection = currentScreen ? currentScreen->projection : viewMatrix;
  const uint32_t corners = (f.flags & kFaceQuad) ? 4 : 3;
  D3DTLVERTEX projected[4];
  for (uint32_t k = 0; k < corners; ++k) {
    Vec3 view;
    MESH_TransformPoint(viewMatrix, meshSections.vertices[f.corners[k]].position, view);
    if (!(MESH_ProjectPoint(projection, view, projected[k]) > 0.0f)) return;
    projected[k].color = 0x00FFFFFF;
    projected[k].specular = 0;
    projected[k].tu = f.uv[2 * k];
    projected[k].tv = f.uv[2 * k + 1];
  }
  PrimPolygon* polygon = newPolygon(f);
  std::copy_n(projected, corners, polygon->corners);
  queuePolygon(polygon);
}

using FaceQueue = void (*)(MeshFace& f, const CameraView& c);

// The camera's zone, from which a cone's offsets count.
struct Origin {
  int32_t x, y, z;
};

enum class Visit { Skipped, Drawn, Full };

// One offset of a ring.
Visit visitZone(int32_t tx, int32_t tz, const Origin& o, const CameraView& camera, FaceQueue queue) {
  ZoneWalk& w = zoneWalk;
  if (!MESH_ZoneVisible(tx, tz, o.x, o.z)) return Visit::Skipped;
  const int32_t zone = MESH_ZoneIndex(tx, o.y, tz);
  if (zone < 0) {
    ++w.outside;
    return Visit::Skipped;
  }
  ++w.examined;
  const uint32_t* list = MESH_ZoneList(meshSections, static_cast<uint32_t>(zone));
  if (!list) return Visit::Skipped;
  // Mended: a walk that fills the list of drawn zones stops before taking any face of the next
  // zone, so every face it marked is unmarked again after the walk.
  if (w.drawn == kDrawnZoneMax) {
    ++w.drawn;
    return Visit::Full;
  }
  drawnZoneList[w.drawn++] = static_cast<uint32_t>(zone);
  w.facesListed += list[0];
  for (uint32_t k = 1; k <= list[0]; ++k) queue(meshSections.faces[list[k]], camera);
  return Visit::Drawn;
}

// Mended: the offsets are added without 16-bit wrap-around, so a camera far off the grid never
// wraps onto it.
void walkCone(const CameraView& camera, FaceQueue queue) {
  ZoneWalk& w = zoneWalk;
  Origin o{};
  w.cameraZone = MESH_ZoneOfPoint(camera.x, camera.y, camera.z, o.x, o.y, o.z);
  w.cone = MESH_ConeOfHeading(camera.heading);
  ByteReader rings = coneRings(w.cone);
  int32_t distance = 0;
  while (readS16(rings, distance)) {
    w.lastRing = distance;
    uint16_t count = 0;
    if (endsWalk(distance, meshDrawDistance) || !rings.read_u16(count)) return;
    bool added = false;
    for (uint32_t k = 0; k < count; ++k) {
      int32_t dx = 0, dz = 0;
      if (!readS16(rings, dx) || !readS16(rings, dz)) return;
      const Visit v = visitZone(o.x + dx, o.z + dz, o, camera, queue);
      if (v == Visit::Full) return;
      added |= v == Visit::Drawn;
    }
    if (!added) return;
  }
}

void unmarkDrawnFaces() {
  const uint32_t drawn = std::min(zoneWalk.drawn, kDrawnZoneMax);
  for (uint32_t i = 0; i < drawn; ++i) {
    const uint32_t* list = MESH_ZoneList(meshSections, drawnZoneList[i]);
    for (uint32_t k = 1; k <= list[0]; ++k) meshSections.faces[list[k]].flags &= ~kFaceQueued;
  }
}

void printWalk(const CameraView& camera) {
  const ZoneWalk& w = zoneWalk;
  if (coneDebug) {
    Dbg_PrintAt(0, 57, "Dir %2x DrawDist %3d ClippedDrawDist %3d Zone %d", w.cone,
                static_cast<int>(meshDrawDistance), w.lastRing, w.cameraZone);
    Dbg_PrintAt(0, 58, "Polys %4d Visited %4d Zones Used %4d Emtpy %4d Total %4d",
                static_cast<int>(w.polygonsQueued), static_cast<int>(w.facesListed),
                static_cast<int>(w.examined), static_cast<int>(w.outside),
                static_cast<int>(w.examined + w.outside));
    MESH_DrawConeMap(camera);
  }
  Dbg_PrintAt(0, 59, "Polys %4d Setup %3d Render %3d", static_cast<int>(primFramePolygons),
              static_cast<int>(w.setupMs), static_cast<int>(w.renderMs));
}

// ---- The cone map ----

constexpr uint8_t kGrey = 128, kFull = 255;

// The cone's rings as the walk would read them, without stopping at an empty ring: red for a
// zone the walk could reach, green past an empty ring or out of sight; full zones brighter.
void plotCone(const Origin& o, uint32_t cone, int32_t ox, int32_t oy, bool logRings) {
  ByteReader rings = coneRings(cone);
  bool pastEmpty = false;
  int32_t distance = 0;
  while (readS16(rings, distance) && !endsWalk(distance, meshDrawDistance)) {
    uint16_t count = 0;
    if (!rings.read_u16(count)) return;
    if (logRings) LOG_Printf("Dist %d", distance);
    if (logRings) LOG_Printf("Num %d", count);
    bool anyFull = false;
    for (uint32_t k = 0; k < count; ++k) {
      int32_t dx = 0, dz = 0;
      if (!readS16(rings, dx) || !readS16(rings, dz)) return;
      if (logRings) LOG_Printf("X %d Y %d", dx, dz);
      const int32_t tx = o.x + dx, tz = o.z + dz;
      const bool full = zoneHasFaces(MESH_ZoneIndex(tx, o.y, tz));
      anyFull |= full;
      const uint8_t level = full ? kFull : kGrey;
      const bool reached = !pastEmpty && MESH_ZoneVisible(tx, tz, o.x, o.z);
      MESH_PlotPixel(ox + tx, oy + tz, reached ? level : 0, reached ? 0 : level, 0);
    }
    pastEmpty |= !anyFull;
  }
}

void plotObjects(const Origin& o, int32_t ox, int32_t oy) {
  const TrackMesh& h = *meshSections.header;
  for (ObjectNode* n = renderListOpaque.head.next; n->object; n = n->next) {
    const WorldObject& obj = *n->object;
    if (!obj.draw) continue;
    const int32_t fx = MESH_ZoneCoord(obj.position.x, h.worldMinX, h.zoneSizeX);
    const int32_t fz = MESH_ZoneCoord(obj.position.z, h.worldMinZ, h.zoneSizeZ);
    const uint8_t level = MESH_ZoneVisible(fx, fz, o.x, o.z) ? kFull : 0;
    MESH_PlotPixel(ox + fx, oy + fz, level, level, level);
  }
}

}  // namespace

void MESH_LoadCones() {
  MESH_Init();
  MESH_FreeCones();
  void* file = FILE_Load(kConeFileName);
  ViewCones cones{static_cast<uint8_t*>(file), lastLoadSize, {}, {}};
  const ConeCheck check = checkCones(cones);
  if (check != ConeCheck::Ok) {
    MEM_Free(file);
    if (check == ConeCheck::Version) SYS_FatalError("Unsupported view cone data");
    if (check == ConeCheck::Count) SYS_FatalError("Expecting 64 view cones");
    MESH_LoadError(kConeFileName, cones.size);
  }
  viewCones = cones;
  Prim_Init();
}

void MESH_FreeCones() {
  MEM_Free(viewCones.block);
  viewCones = ViewCones{};
}

bool MESH_ZoneVisible(int32_t tx, int32_t tz, int32_t cx, int32_t cz) {
  const int32_t dx = cx - tx, dz = cz - tz;
  const int32_t sx = dx < 0 ? -1 : 1, sz = dz < 0 ? -1 : 1;
  const bool alongX = std::abs(dx) > std::abs(dz);
  const int32_t major = alongX ? std::abs(dx) : std::abs(dz);
  const int32_t minor = alongX ? std::abs(dz) : std::abs(dx);
  int32_t error = 2 * minor - major;
  int32_t x = tx, z = tz;
  for (int32_t step = 0; step <= major; ++step) {
    if (!zoneHasFaces(MESH_ZoneIndex(x, 0, z))) return false;
    if (error >= 0) {
      x += sx;
      z += sz;
      error += 2 * minor - 2 * major;
    } else {
      (alongX ? x : z) += alongX ? sx : sz;
      error += 2 * minor;
    }
  }
  return true;
}

namespace {

// One walk: the zones' faces queued, the buckets flushed (pre-transformed for the software path,
// which draws no object lists), the timings, the debug lines, the overflow report, and the faces
// it took made free again.
void drawWalk(const CameraView& camera, FaceQueue queue, bool soft) {
  const uint32_t start = plat::timer::timeGetTime();
  primFramePolygons = 0;
  zoneWalk = ZoneWalk{};
  walkCone(camera, queue);
  const uint32_t walked = plat::timer::timeGetTime();
  Prim_Flush(soft ? 1 : 0);
  if (!soft) {
    MESH_DrawObjects(&renderListOpaque);
    MESH_DrawObjects(&renderListSorted);
  }
  const uint32_t end = plat::timer::timeGetTime();
  zoneWalk.setupMs = walked - start;
  zoneWalk.renderMs = end - walked;
  printWalk(camera);
  if (zoneWalk.drawn > kDrawnZoneMax) LOG_Printf("Zones drawn exceeds buffer space %d", zoneWalk.drawn);
  unmarkDrawnFaces();
}

}  // namespace

void MESH_Draw(const CameraView& camera) {
  if (meshState != MESH_LOADED || !viewCones.block) return;
  drawWalk(camera, queueFace, false);
}

void MESH_DrawSoft(const CameraView& camera) {
  if (meshState != MESH_LOADED || !viewCones.block) return;
  LOG_Printf("SetMatrixData() This command is no longer supported %s", kSource);
  drawWalk(camera, queueFaceSoft, true);
}

void MESH_TransformPoint(const Matrix& m, const Vec3& p, Vec3& out) {
  const auto& a = m.m;
  out.x = p.x * a[0][0] + p.y * a[1][0] + p.z * a[2][0] + a[3][0];
  out.y = p.x * a[0][1] + p.y * a[1][1] + p.z * a[2][1] + a[3][1];
  out.z = p.x * a[0][2] + p.y * a[1][2] + p.z * a[2][2] + a[3][2];
}

float MESH_ProjectPoint(const Matrix& m, const Vec3& p, D3DTLVERTEX& out) {
  Vec3 t;
  MESH_TransformPoint(m, p, t);
  const auto& a = m.m;
  const float w = p.x * a[0][3] + p.y * a[1][3] + p.z * a[2][3] + a[3][3];
  if (!(w > 0.0f)) return -1.0f;
  const float rhw = 1.0f / w;
  out.sx = 320.0f + 320.0f * rhw * t.x;
  out.sy = 240.0f - 240.0f * rhw * t.y;
  out.sz = 0.75f * rhw * t.z;
  out.rhw = rhw;
  return out.sz;
}

void MESH_DrawObjects(ObjectList* list) {
  const uint32_t start = plat::timer::timeGetTime();
  for (ObjectNode* n = list->head.next; n->object; n = n->next)
    if (n->object->draw) n->object->draw(n->object);
  frameStamps.objectTime += plat::timer::timeGetTime() - start;
}

uint8_t cone(uint32_t, char**) {
  coneDebug ^= 1;
  return 1;
}

void MESH_DrawConeMap(const CameraView& camera) {
  const bool logRings = KeyState[kKeyD] == 1;
  if (logRings) KeyState[kKeyD] |= kKeyHandled;
  if (!D3D_LockSurface(VidCtrl.backBuffer)) return;
  const TrackMesh& h = *meshSections.header;
  const int32_t nx = static_cast<int32_t>(std::min<uint32_t>(h.zonesX, INT16_MAX));
  const int32_t nz = static_cast<int32_t>(std::min<uint32_t>(h.zonesZ, INT16_MAX));
  const int32_t ox = 160 - nx / 2, oy = 120 - nz / 2;
  for (int32_t zz = 0; zz < nz; ++zz)
    for (int32_t zx = 0; zx < nx; ++zx)
      if (zoneHasFaces(MESH_ZoneIndex(zx, 0, zz))) MESH_PlotPixel(ox + zx, oy + zz, kGrey, kGrey, kGrey);
  Origin o{};
  MESH_ZoneOfPoint(camera.x, camera.y, camera.z, o.x, o.y, o.z);
  plotCone(o, MESH_ConeOfHeading(camera.heading), ox, oy, logRings);
  MESH_PlotPixel(ox + o.x, oy + o.z, 0, 0, kFull);
  plotObjects(o, ox, oy);
  DDRVAL = VidCtrl.backBuffer->unlock();
  if (DDRVAL != DD_OK) SYS_DirectXFatal("\n\nFailed to Unlock the display", 3457, kSource);
}

void MESH_DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t red, uint8_t green, uint8_t blue) {
  const int32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  const bool alongX = dx >= dy;
  const int32_t major = alongX ? dx : dy, minor = alongX ? dy : dx;
  int32_t error = 2 * minor - major;
  int32_t x = x0, y = y0;
  for (int32_t step = 0; step <= major; ++step) {
    if (x >= 0 && x < 640 && y >= 0 && y < 480) MESH_PlotPixel(x, y, red, green, blue);
    if (error > 0) {
      (alongX ? y : x) += alongX ? sy : sx;
      error -= 2 * major;
    }
    (alongX ? x : y) += alongX ? sx : sy;
    error += 2 * minor;
  }
}

void MESH_PlotPixel(int32_t x, int32_t y, uint8_t red, uint8_t green, uint8_t blue) {
  const plat::video::SurfaceDesc& d = VidCtrl.scratchDesc;
  // Mended: a point outside the locked buffer is not plotted; a large grid reaches past it.
  if (!d.lpSurface || x < 0 || y < 0 || static_cast<uint32_t>(x) >= d.dwWidth ||
      static_cast<uint32_t>(y) >= d.dwHeight)
    return;
  auto* row = static_cast<uint8_t*>(d.lpSurface) + static_cast<size_t>(d.dwHeight - 1 - y) * d.lPitch;
  reinterpret_cast<uint16_t*>(row)[x] =
      static_cast<uint16_t>(VidCtrl.redTable[red] | VidCtrl.greenTable[green] | VidCtrl.blueTable[blue]);
}
