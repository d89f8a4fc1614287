/*
 * Serialises a model tree into the bytes of a visuals file. writeObd puts down the header, the
 * root's name and the page map, then writeBody walks the tree depth first, with writeGeometry
 * adding each node's positions and polygons. Input that breaks a limit of the format throws before
 * any bytes are returned.
 */
#include "visualswriter.h"

#include <stdexcept>

#include "bytewriter.h"

namespace {

// Always throws, so callers carry on below it without a return.
void fail(const std::string& what) { throw std::invalid_argument("visuals file: " + what); }

// Byte by byte: an insert into the still empty buffer trips a false overflow warning of the
// optimiser.
void writeTag(ByteWriter& out, const char (&tag)[kObdTagSize]) {
  for (char c : tag) out.write_u8(static_cast<uint8_t>(c));
}

void writeText(ByteWriter& out, const std::string& text) {
  out.write_bytes(text.data(), text.size());
  out.write_u8(0);
}

void writeGeometry(ByteWriter& out, const ObdNode& node, size_t pageCount) {
  if (node.positions.size() > kObdMaxVertices) fail("more than 1024 positions in " + node.name);
  writeTag(out, kObdVisTag);
  out.write_u16(uint16_t(node.positions.size()));
  for (const Vec3& p : node.positions) {
    out.write_f32(p.x);
    out.write_f32(p.y);
    out.write_f32(p.z);
  }
  size_t bytes = 0, triangles = 0;
  for (const ObdPolygon& p : node.polygons) {
    // A polygon starts with its flags, and a zero byte there ends the list, so flags of 0 can't be
    // written. The corner count must fit one byte.
    if (p.flags == 0 || p.corners.size() < 3 || p.corners.size() > 255) fail("bad polygon in " + node.name);
    if (p.page != kObdUntextured && p.page >= pageCount) fail("unmapped page in " + node.name);
    bytes += kObdPolygonHeader + kObdCornerSize * p.corners.size();
    // Counted as a fan: five corners make three triangles.
    triangles += p.corners.size() - 2;
    out.write_u8(p.flags);
    out.write_u8(p.red);
    out.write_u8(p.green);
    out.write_u8(p.blue);
    out.write_u8(uint8_t(p.corners.size()));
    out.write_u8(p.page);
    out.write_u16(p.smoothing);
    out.write_u32(p.number);
    for (const ObdCorner& c : p.corners) {
      if (c.vertex >= node.positions.size()) fail("corner without a position in " + node.name);
      out.write_u16(c.vertex);
      // u goes in the low byte and v in the high one: u 16 and v 2 give 528.
      out.write_u16(uint16_t(c.u | c.v << 8));
    }
  }
  // The totals are known only after the loop; a throw here discards the partly filled buffer.
  if (bytes > kObdMaxPolygonBytes || triangles > kObdMaxTriangles) fail("node too large: " + node.name);
  out.write_u8(0);
}

void writeBody(ByteWriter& out, const ObdNode& node, size_t pageCount) {
  writeGeometry(out, node, pageCount);
  for (const ObdNode& kid : node.kids) {
    // The tag tells the reader whether a name comes before the matrix.
    if (kid.name.empty()) {
      writeTag(out, kObdKidTag);
    } else {
      writeTag(out, kObdNamedKidTag);
      writeText(out, kid.name);
    }
    for (float v : kid.matrix) out.write_f32(v);
    writeBody(out, kid, pageCount);
  }
  // Closes this node's list of kids, which has no count in front.
  writeTag(out, kObdEndTag);
}

}  // namespace

size_t obdNodeCount(const ObdNode& node) {
  size_t n = 1;
  for (const ObdNode& kid : node.kids) n += obdNodeCount(kid);
  return n;
}

std::vector<uint8_t> writeObd(const ObdFile& file) {
  if (file.pageMap.size() > kObdMaxPages) fail("more than 32 pages");
  ByteWriter out;
  writeTag(out, kObdMagic);
  writeText(out, file.root.name);
  writeTag(out, kObdPageMapTag);
  for (const std::string& page : file.pageMap) {
    // An empty name would read as the zero byte that ends the map.
    if (page.empty() || page.size() > kObdPageNameMax) fail("bad page name \"" + page + "\"");
    writeText(out, page);
  }
  out.write_u8(0);
  // The root's matrix is not written; only kids carry one.
  writeBody(out, file.root, file.pageMap.size());
  return out.bytes();
}
