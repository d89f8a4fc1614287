/*
 * Serialises a D3dModel in two passes. layOut first adds up the record sizes to fix where each
 * section starts, because the header stores those offsets ahead of the data. writeD3d then emits
 * the header and the sections in the same order, and padTo fills the gap up to each planned offset
 * or throws if the bytes already run past it. A change to a record's size or to the section order
 * therefore has to be made in both passes.
 */
#include "d3dwriter.h"

#include <cstring>
#include <stdexcept>

#include "bytewriter.h"

// The name must be shorter than its field: the record starts zeroed and only the characters are
// copied, so the last byte stays zero and findPath can compare it as a C string. The length check
// comes before any change, so a rejected name leaves the model as it was.
void D3dModel::addPath(const std::string& name, const std::vector<MeshPathPoint>& pathPoints) {
  if (name.size() >= kPathNameLen) throw std::invalid_argument("path name too long: " + name);
  MeshPath p{};
  std::memcpy(p.name, name.c_str(), name.size());
  // Must be read before the insert below. With 10 points held and 4 added, the path gets
  // firstPoint 10 and pointCount 4, and the next path starts at 14.
  p.firstPoint = static_cast<uint32_t>(points.size());
  p.pointCount = static_cast<uint32_t>(pathPoints.size());
  paths.push_back(p);
  points.insert(points.end(), pathPoints.begin(), pathPoints.end());
}

// Searches in insertion order, so the first of two paths with equal names wins. The pointer refers
// into the paths vector, and a later addPath may reallocate that and leave the pointer dangling.
const MeshPath* D3dModel::findPath(const std::string& name) const {
  for (const MeshPath& p : paths)
    if (name == p.name) return &p;
  return nullptr;
}

MeshPath* D3dModel::findPath(const std::string& name) {
  // Dropping const is legal here because this overload is only called on a non-const model.
  return const_cast<MeshPath*>(static_cast<const D3dModel&>(*this).findPath(name));
}

namespace {

// Pads with zeros up to a field's offset; a writer already past it has broken the layout.
void padTo(ByteWriter& out, size_t at) {
  if (out.pos() > at) throw std::logic_error("d3d writer: record layout overrun");
  while (out.pos() < at) out.write_u8(0);
}

void writeVec3(ByteWriter& out, const Vec3& v) {
  out.write_f32(v.x);
  out.write_f32(v.y);
  out.write_f32(v.z);
}

// Writes exactly field bytes, at least one of them a closing zero, so a name that would fill the
// field completely is refused.
void writeName(ByteWriter& out, const char* name, uint32_t field) {
  const size_t length = std::strlen(name);
  if (length >= field) throw std::invalid_argument(std::string("name too long: ") + name);
  out.write_bytes(name, length);
  for (size_t i = length; i < field; ++i) out.write_u8(0);
}

// Where each section starts; everything follows the header in this order.
struct Sections {
  uint32_t paths, points, vertices, faces, zoneTable, zoneRecords, lights, placements, end;
};

// Offsets and counts are 32 bits wide in the file, so a larger value throws instead of wrapping to
// a wrong but plausible one.
uint32_t u32(size_t v) {
  if (v > UINT32_MAX) throw std::invalid_argument("d3d writer: file too large");
  return static_cast<uint32_t>(v);
}

Sections layOut(const D3dModel& m) {
  Sections s{};
  size_t at = kMeshHeaderSize;
  s.paths = u32(at);
  at += m.paths.size() * kMeshPathSize;
  s.points = u32(at);
  at += m.points.size() * kMeshPathPointSize;
  s.vertices = u32(at);
  at += m.vertices.size() * kMeshVertexSize;
  s.faces = u32(at);
  at += m.faces.size() * kMeshFaceSize;
  s.zoneTable = u32(at);
  at += m.zones.size() * kZoneIndexSize;
  s.zoneRecords = u32(at);
  // Only zones with faces get a record, a count followed by its indices. Zones of 3, 0 and 2 faces
  // take two counts and five indices. writeZones must skip the same zones, or the offsets in its
  // table go wrong.
  for (const auto& zone : m.zones)
    if (!zone.empty()) at += kZoneCountSize + zone.size() * kZoneIndexSize;
  s.lights = u32(at);
  at += m.lights.size() * kMeshLightSize;
  s.placements = u32(at);
  at += m.placements.size() * kMeshPlacementSize;
  s.end = u32(at);
  return s;
}

void writeHeader(ByteWriter& out, const D3dModel& m, const Sections& s) {
  const TrackMesh& g = m.grid;
  out.write_bytes("D3DM", 4);
  padTo(out, kMeshHdrVersion);
  out.write_u32(kMeshVersion);
  padTo(out, kMeshHdrPathOffset);
  // These values fill consecutive fields, so their order is the file format; padTo would not
  // notice two of them swapped. The offsets of points and placements have fields of their own
  // further on.
  for (uint32_t offset : {s.paths, s.vertices, s.faces, s.zoneTable, s.lights})
    out.write_u32(offset);
  padTo(out, kMeshHdrPathCount);
  for (size_t count : {m.paths.size(), m.vertices.size(), m.faces.size(), m.zones.size()})
    out.write_u32(u32(count));
  padTo(out, kMeshHdrZonesX);
  for (uint32_t n : {g.zonesX, g.zonesY, g.zonesZ}) out.write_u32(n);
  padTo(out, kMeshHdrZoneSize);
  for (float v : {g.zoneSizeX, g.zoneSizeY, g.zoneSizeZ}) out.write_f32(v);
  padTo(out, kMeshHdrWorld);
  for (float v : {g.worldMinX, g.worldMaxX, g.worldMinY, g.worldMaxY, g.worldMinZ, g.worldMaxZ})
    out.write_f32(v);
  padTo(out, kMeshHdrLightCount);
  out.write_u32(u32(m.lights.size()));
  padTo(out, kMeshHdrPointOffset);
  out.write_u32(s.points);
  padTo(out, kMeshHdrPlacementOffset);
  out.write_u32(s.placements);
  padTo(out, kMeshHdrPlacementCount);
  out.write_u32(u32(m.placements.size()));
  padTo(out, kMeshHeaderSize);
}

void writePath(ByteWriter& out, const MeshPath& p) {
  // The field constants count from the start of the record, while padTo takes a position in the
  // whole file, hence the sum at each field.
  const size_t start = out.pos();
  writeName(out, p.name, kPathNameLen);
  padTo(out, start + kPathFirstPoint);
  out.write_u32(p.firstPoint);
  padTo(out, start + kPathPointCount);
  out.write_u32(p.pointCount);
  padTo(out, start + kMeshPathSize);
}

void writeFace(ByteWriter& out, const MeshFace& f) {
  const size_t start = out.pos();
  padTo(out, start + kFaceCorners);
  for (uint32_t c : f.corners) out.write_u32(c);
  padTo(out, start + kFaceFlags);
  out.write_u8(f.flags);
  padTo(out, start + kFaceSurface);
  out.write_u8(f.surface);
  padTo(out, start + kFacePage);
  out.write_u8(f.page);
  padTo(out, start + kFaceNormal);
  writeVec3(out, f.normal);
  padTo(out, start + kFaceUV);
  for (float t : f.uv) out.write_f32(t);
  padTo(out, start + kMeshFaceSize);
}

void writeLight(ByteWriter& out, const MeshLight& l) {
  const size_t start = out.pos();
  writeName(out, l.name, kLightNameLen);
  padTo(out, start + kLightType);
  out.write_u32(l.type);
  padTo(out, start + kLightPosition);
  writeVec3(out, l.position);
  padTo(out, start + kLightTarget);
  writeVec3(out, l.target);
  padTo(out, start + kLightInner);
  out.write_f32(l.innerAngle);
  padTo(out, start + kLightOuter);
  out.write_f32(l.outerAngle);
  padTo(out, start + kLightColour);
  for (float c : {l.red, l.green, l.blue}) out.write_f32(c);
  padTo(out, start + kMeshLightSize);
}

void writeZones(ByteWriter& out, const D3dModel& m, const Sections& s) {
  uint32_t record = s.zoneRecords;
  for (const auto& zone : m.zones) {
    // An offset of 0 marks an empty zone; it cannot be a real record, since the header lies there.
    // For zones of 3, 0 and 2 faces the table reads R, 0, R + kZoneCountSize + 3 * kZoneIndexSize,
    // where R is s.zoneRecords.
    out.write_u32(zone.empty() ? 0 : record);
    if (!zone.empty()) record += u32(kZoneCountSize + zone.size() * kZoneIndexSize);
  }
  padTo(out, s.zoneRecords);
  for (const auto& zone : m.zones) {
    if (zone.empty()) continue;
    out.write_u32(u32(zone.size()));
    for (uint32_t face : zone) out.write_u32(face);
  }
}

}  // namespace

std::vector<uint8_t> writeD3d(const D3dModel& m) {
  // The product is taken in 64 bits: a grid of 65536 x 65536 x 1 would wrap to 0 in 32 bits and
  // pass for an empty zone list.
  if (static_cast<uint64_t>(m.grid.zonesX) * m.grid.zonesY * m.grid.zonesZ != m.zones.size())
    throw std::invalid_argument("d3d writer: the zone lists do not match the grid");
  const Sections s = layOut(m);
  ByteWriter out;
  // The stream only grows forward, so the sections have to be written in the order layOut placed
  // them.
  writeHeader(out, m, s);
  for (const MeshPath& p : m.paths) writePath(out, p);
  padTo(out, s.points);
  for (const MeshPathPoint& p : m.points) {
    const size_t start = out.pos();
    for (float v : {p.x, p.y, p.z}) out.write_f32(v);
    padTo(out, start + kMeshPathPointSize);
  }
  padTo(out, s.vertices);
  for (const MeshVertex& v : m.vertices) {
    const size_t start = out.pos();
    padTo(out, start + kVertexPosition);
    writeVec3(out, v.position);
    padTo(out, start + kVertexNormal);
    writeVec3(out, v.normal);
    padTo(out, start + kMeshVertexSize);
  }
  padTo(out, s.faces);
  for (const MeshFace& f : m.faces) writeFace(out, f);
  padTo(out, s.zoneTable);
  writeZones(out, m, s);
  padTo(out, s.lights);
  for (const MeshLight& l : m.lights) writeLight(out, l);
  padTo(out, s.placements);
  for (const MeshPlacement& p : m.placements) {
    const size_t start = out.pos();
    for (float v : {p.x, p.y, p.z}) out.write_f32(v);
    padTo(out, start + kPlacementAngles);
    for (uint16_t a : {p.pitch, p.heading, p.roll}) out.write_u16(a);
    padTo(out, start + kMeshPlacementSize);
  }
  padTo(out, s.end);
  if (out.pos() != s.end) throw std::logic_error("d3d writer: section sizes");
  return out.bytes();
}
