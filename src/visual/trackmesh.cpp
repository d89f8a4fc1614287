#include "visual/trackmesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "core/memory.h"

namespace {

// The header's section offsets.
struct Offsets {
  uint32_t paths, vertices, faces, zones, lights, points, placements;
};

bool readVec3(ByteReader& in, Vec3& v) {
  return in.read_f32(v.x) && in.read_f32(v.y) && in.read_f32(v.z);
}

bool readHeader(ByteReader in, TrackMesh& h, Offsets& o) {
  return in.seek(kMeshHdrVersion) && in.read_u32(h.version) && in.read_u32(o.paths) &&
         in.read_u32(o.vertices) && in.read_u32(o.faces) && in.read_u32(o.zones) &&
         in.read_u32(o.lights) && in.read_u32(h.pathCount) && in.read_u32(h.vertexCount) &&
         in.read_u32(h.faceCount) && in.read_u32(h.zoneCount) && in.seek(kMeshHdrZonesX) &&
         in.read_u32(h.zonesX) && in.read_u32(h.zonesY) && in.read_u32(h.zonesZ) &&
         in.seek(kMeshHdrZoneSize) && in.read_f32(h.zoneSizeX) && in.read_f32(h.zoneSizeY) &&
         in.read_f32(h.zoneSizeZ) && in.seek(kMeshHdrWorld) && in.read_f32(h.worldMinX) &&
         in.read_f32(h.worldMaxX) && in.read_f32(h.worldMinY) && in.read_f32(h.worldMaxY) &&
         in.read_f32(h.worldMinZ) && in.read_f32(h.worldMaxZ) && in.seek(kMeshHdrLightCount) &&
         in.read_u32(h.lightCount) && in.seek(kMeshHdrPointOffset) && in.read_u32(o.points) &&
         in.seek(kMeshHdrPlacementOffset) && in.read_u32(o.placements) &&
         in.seek(kMeshHdrPlacementCount) && in.read_u32(h.placementCount);
}

bool positiveFinite(float v) { return std::isfinite(v) && v > 0.0f; }

// The zone lookup divides by the zone sizes and counts from the minimums, and every zone index
// (z x NY + y) x NX + x must fall inside the table.
bool gridIsSound(const TrackMesh& h) {
  return positiveFinite(h.zoneSizeX) && positiveFinite(h.zoneSizeY) &&
         positiveFinite(h.zoneSizeZ) && std::isfinite(h.worldMinX) && std::isfinite(h.worldMinY) &&
         std::isfinite(h.worldMinZ) &&
         static_cast<uint64_t>(h.zonesX) * h.zonesY * h.zonesZ == h.zoneCount;
}

// A view of count records of the given size at offset; false when they do not all lie in the
// file behind its header. A section of no records needs no room, whatever its offset.
bool section(const ByteReader& file, uint32_t offset, uint64_t count, uint32_t recordSize,
             ByteReader& out) {
  if (count == 0) {
    out = ByteReader();
    return true;
  }
  // Mended: a section that starts inside the header is refused, not read from the header.
  if (offset < kMeshHeaderSize) return false;
  const uint64_t bytes = count * recordSize;
  return bytes <= file.size() && file.sub(offset, static_cast<size_t>(bytes), out);
}

// Where each section goes in the one block.
struct Layout {
  size_t total = 0;
  template <typename T>
  size_t take(uint64_t count) {
    total = (total + alignof(T) - 1) / alignof(T) * alignof(T);
    const size_t at = total;
    total += static_cast<size_t>(count) * sizeof(T);
    return at;
  }
};

template <typename T>
T* place(void* block, size_t at) {
  return reinterpret_cast<T*>(static_cast<uint8_t*>(block) + at);
}

void copyName(ByteReader& in, char* name, uint32_t length) {
  in.read_bytes(name, length);
  name[length] = 0;  // a name that fills its field is cut there
}

bool readPath(ByteReader& in, MeshPath& p) {
  const size_t start = in.pos();
  copyName(in, p.name, kPathNameLen);
  return in.seek(start + kPathFirstPoint) && in.read_u32(p.firstPoint) &&
         in.read_u32(p.pointCount) && in.seek(start + kMeshPathSize);
}

bool readVertex(ByteReader& in, MeshVertex& v) {
  const size_t start = in.pos();
  return in.seek(start + kVertexPosition) && readVec3(in, v.position) &&
         in.seek(start + kVertexNormal) && readVec3(in, v.normal) &&
         in.seek(start + kMeshVertexSize);
}

bool readFace(ByteReader& in, MeshFace& f, uint32_t vertexCount) {
  const size_t start = in.pos();
  if (!in.seek(start + kFaceCorners)) return false;
  for (uint32_t& c : f.corners)
    if (!in.read_u32(c)) return false;
  if (!in.seek(start + kFaceFlags) || !in.read_u8(f.flags) || !in.seek(start + kFaceSurface) ||
      !in.read_u8(f.surface) || !in.seek(start + kFacePage) || !in.read_u8(f.page) ||
      !in.seek(start + kFaceNormal) || !readVec3(in, f.normal) || !in.seek(start + kFaceUV))
    return false;
  for (float& t : f.uv)
    if (!in.read_f32(t)) return false;
  if (!(f.flags & kFaceQuad)) f.corners[3] = 0;
  // A face stored with the walk's mark is never drawn: it is hidden, since the walk clears the
  // mark of every face of the zones it drew.
  if (f.flags & kFaceQueued) f.flags |= kFaceHidden;
  const int corners = (f.flags & kFaceQuad) ? 4 : 3;
  for (int k = 0; k < corners; ++k)
    if (f.corners[k] >= vertexCount) return false;
  return in.seek(start + kMeshFaceSize);
}

bool readLight(ByteReader& in, MeshLight& l) {
  const size_t start = in.pos();
  copyName(in, l.name, kLightNameLen);
  return in.seek(start + kLightType) && in.read_u32(l.type) && in.seek(start + kLightPosition) &&
         readVec3(in, l.position) && in.seek(start + kLightTarget) && readVec3(in, l.target) &&
         in.seek(start + kLightInner) && in.read_f32(l.innerAngle) &&
         in.seek(start + kLightOuter) && in.read_f32(l.outerAngle) &&
         in.seek(start + kLightColour) && in.read_f32(l.red) && in.read_f32(l.green) &&
         in.read_f32(l.blue) && in.seek(start + kMeshLightSize);
}

bool readPoint(ByteReader& in, MeshPathPoint& p) {
  const size_t start = in.pos();
  return in.read_f32(p.x) && in.read_f32(p.y) && in.read_f32(p.z) &&
         in.seek(start + kMeshPathPointSize);
}

bool readPlacement(ByteReader& in, MeshPlacement& p) {
  const size_t start = in.pos();
  return in.read_f32(p.x) && in.read_f32(p.y) && in.read_f32(p.z) &&
         in.seek(start + kPlacementAngles) && in.read_u16(p.pitch) && in.read_u16(p.heading) &&
         in.read_u16(p.roll) && in.seek(start + kMeshPlacementSize);
}

// The distinct zone-record offsets, each with the zones that name it; zones sharing a record
// share one copy of its list.
struct ZoneRecord {
  uint32_t offset, zone;
};

// The file from offset to its end; false when offset lies beyond it.
bool tail(const ByteReader& file, uint32_t offset, ByteReader& out) {
  return offset <= file.size() && file.sub(offset, file.size() - offset, out);
}

// Sizes the zone lists: false when a record does not fit the file, or when the lists together
// would hold more words than the file has (only records overlapping each other could do that).
bool sizeZoneLists(const ByteReader& file, const std::vector<ZoneRecord>& records,
                   uint64_t& words) {
  words = 1;  // position 0 is never a list
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0 && records[i].offset == records[i - 1].offset) continue;
    ByteReader in;
    uint32_t count;
    // Mended: a zone record that starts inside the header is refused like a section there.
    if (records[i].offset < kMeshHeaderSize || !tail(file, records[i].offset, in) ||
        !in.read_u32(count) || count > in.remaining() / kZoneIndexSize)
      return false;
    words += 1 + static_cast<uint64_t>(count);
    if (words > file.size() / kZoneIndexSize + 1) return false;
  }
  return true;
}

// Copies the lists and fills the zone table; false on a face index outside the faces.
bool copyZoneLists(const ByteReader& file, const std::vector<ZoneRecord>& records,
                   uint32_t faceCount, uint32_t* table, uint32_t* lists) {
  uint32_t at = 1;
  uint32_t listAt = 0;
  lists[0] = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i == 0 || records[i].offset != records[i - 1].offset) {
      ByteReader in;
      tail(file, records[i].offset, in);
      uint32_t count = 0;
      in.read_u32(count);
      listAt = at;
      lists[at++] = count;
      for (uint32_t k = 0; k < count; ++k) {
        uint32_t face = 0;
        in.read_u32(face);
        if (face >= faceCount) return false;
        lists[at++] = face;
      }
    }
    table[records[i].zone] = listAt;
  }
  return true;
}

// Every section read and checked into the block; false on the first bad record.
bool fill(const ByteReader& file, const Offsets& o, const std::vector<ZoneRecord>& records,
          MeshSections& m) {
  const TrackMesh& h = *m.header;
  ByteReader in;
  section(file, o.paths, h.pathCount, kMeshPathSize, in);
  for (uint32_t i = 0; i < h.pathCount; ++i)
    if (!readPath(in, m.paths[i])) return false;
  section(file, o.points, h.pointCount, kMeshPathPointSize, in);
  for (uint32_t i = 0; i < h.pointCount; ++i)
    if (!readPoint(in, m.pathPoints[i])) return false;
  section(file, o.vertices, h.vertexCount, kMeshVertexSize, in);
  for (uint32_t i = 0; i < h.vertexCount; ++i)
    if (!readVertex(in, m.vertices[i])) return false;
  section(file, o.faces, h.faceCount, kMeshFaceSize, in);
  for (uint32_t i = 0; i < h.faceCount; ++i)
    if (!readFace(in, m.faces[i], h.vertexCount)) return false;
  section(file, o.lights, h.lightCount, kMeshLightSize, in);
  for (uint32_t i = 0; i < h.lightCount; ++i)
    if (!readLight(in, m.lights[i])) return false;
  section(file, o.placements, h.placementCount, kMeshPlacementSize, in);
  for (uint32_t i = 0; i < h.placementCount; ++i)
    if (!readPlacement(in, m.placements[i])) return false;
  std::fill(m.zoneTable, m.zoneTable + h.zoneCount, 0u);
  return copyZoneLists(file, records, h.faceCount, m.zoneTable, m.zoneLists) &&
         MESH_SlotLights(m.lights, h.lightCount) <= kMeshLightSlots;
}

// How many points the paths reach; false when a path's range cannot lie in the file or a path
// holds no points.
bool countPoints(const ByteReader& file, uint32_t offset, uint32_t pathCount, uint64_t& points) {
  ByteReader in;
  if (!section(file, offset, pathCount, kMeshPathSize, in)) return false;
  points = 0;
  for (uint32_t i = 0; i < pathCount; ++i) {
    MeshPath p;
    // Mended: a path of no points is refused; the race divides by a lane's count and indexes by it.
    if (!readPath(in, p) || p.pointCount == 0) return false;
    points = std::max<uint64_t>(points, static_cast<uint64_t>(p.firstPoint) + p.pointCount);
  }
  return points <= file.size() / kMeshPathPointSize;
}

}  // namespace

bool MESH_LightIsDirectional(const MeshLight& light) {
  return std::strncmp(light.name, "DIRECT", 6) == 0;
}

uint32_t MESH_SlotLights(const MeshLight* lights, uint32_t count) {
  uint32_t slots = count;
  for (uint32_t i = 0; i < count; ++i)
    if (!MESH_LightIsDirectional(lights[i]) && lights[i].type == kLightAmbient) --slots;
  return slots;
}

const uint32_t* MESH_ZoneList(const MeshSections& mesh, uint32_t zone) {
  const uint32_t at = mesh.zoneTable[zone];
  return at ? mesh.zoneLists + at : nullptr;
}

MeshParse MESH_ParseFile(const uint8_t* bytes, uint32_t size, const char* blockName,
                         MeshSections& out) {
  const ByteReader file(bytes, size);
  TrackMesh h{};
  Offsets o{};
  if (size < kMeshHeaderSize || !readHeader(file, h, o)) return MeshParse::BadFile;
  if (h.version != kMeshVersion) return MeshParse::BadVersion;
  uint64_t points = 0, zoneWords = 0;
  ByteReader probe;
  if (!gridIsSound(h) || !countPoints(file, o.paths, h.pathCount, points) ||
      !section(file, o.points, points, kMeshPathPointSize, probe) ||
      !section(file, o.vertices, h.vertexCount, kMeshVertexSize, probe) ||
      !section(file, o.faces, h.faceCount, kMeshFaceSize, probe) ||
      !section(file, o.lights, h.lightCount, kMeshLightSize, probe) ||
      !section(file, o.placements, h.placementCount, kMeshPlacementSize, probe) ||
      !section(file, o.zones, h.zoneCount, kZoneIndexSize, probe))
    return MeshParse::BadFile;
  h.pointCount = static_cast<uint32_t>(points);

  std::vector<ZoneRecord> records;
  for (uint32_t z = 0; z < h.zoneCount; ++z) {
    uint32_t entry = 0;
    probe.read_u32(entry);
    if (entry) records.push_back({entry, z});
  }
  std::sort(records.begin(), records.end(), [](const ZoneRecord& a, const ZoneRecord& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.zone < b.zone;
  });
  if (!sizeZoneLists(file, records, zoneWords)) return MeshParse::BadFile;

  Layout layout;
  const size_t atHeader = layout.take<TrackMesh>(1);
  const size_t atPaths = layout.take<MeshPath>(h.pathCount);
  const size_t atVertices = layout.take<MeshVertex>(h.vertexCount);
  const size_t atFaces = layout.take<MeshFace>(h.faceCount);
  const size_t atTable = layout.take<uint32_t>(h.zoneCount);
  const size_t atLists = layout.take<uint32_t>(zoneWords);
  const size_t atLights = layout.take<MeshLight>(h.lightCount);
  const size_t atPoints = layout.take<MeshPathPoint>(h.pointCount);
  const size_t atPlacements = layout.take<MeshPlacement>(h.placementCount);
  if (layout.total > UINT32_MAX) return MeshParse::NoMemory;
  void* block = MEM_Alloc(static_cast<uint32_t>(layout.total), blockName);
  if (!block) return MeshParse::NoMemory;

  MeshSections m{block,
                 place<TrackMesh>(block, atHeader),
                 place<MeshPath>(block, atPaths),
                 place<MeshVertex>(block, atVertices),
                 place<MeshFace>(block, atFaces),
                 place<uint32_t>(block, atTable),
                 place<uint32_t>(block, atLists),
                 place<MeshLight>(block, atLights),
                 place<MeshPathPoint>(block, atPoints),
                 place<MeshPlacement>(block, atPlacements)};
  *m.header = h;
  if (!fill(file, o, records, m)) {
    MEM_Free(block);
    return MeshParse::BadFile;
  }
  out = m;
  return MeshParse::Ok;
}
