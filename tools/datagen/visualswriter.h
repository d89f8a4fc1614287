// The visuals-file ("ObD") writer: one model as a tree of nodes, each with its positions and
// polygons, written with the game's own section tags and limits.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/maths.h"
#include "visual/vbl.h"

struct ObdCorner {
  uint16_t vertex = 0;
  uint8_t u = 0, v = 0;  // 0..255 for 0.0..1.0
};

struct ObdPolygon {
  uint8_t flags = 0x01;  // OBD_* bits; never 0 (bit 0x01 has no effect)
  uint8_t red = 0, green = 0, blue = 0;
  uint8_t page = kObdUntextured;  // index into the file's page map
  uint16_t smoothing = 0;
  uint32_t number = 0;             // low two bits: the blend of a translucent polygon; second byte: group
  std::vector<ObdCorner> corners;  // at least 3, a convex fan, clockwise seen from the front
};

struct ObdNode {
  std::string name;  // a named child gets a group bit; the root's name is the file's
  // The local matrix of a child: rotation rows x, y, z, then the translation.
  std::array<float, 12> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::vector<Vec3> positions;
  std::vector<ObdPolygon> polygons;
  std::vector<ObdNode> kids;
};

struct ObdFile {
  std::vector<std::string> pageMap;  // page names as the list file's pages are named once loaded
  ObdNode root;
};

// Number of nodes of a tree, the root included: the visual indices it takes.
size_t obdNodeCount(const ObdNode& node);
// The whole file. Throws std::invalid_argument when a node passes the reader's limits (1024
// positions, 1024 triangles, 16384 polygon bytes), a polygon has fewer than 3 corners, a
// corner names no position, a page is not in the page map, or a page name is too long.
std::vector<uint8_t> writeObd(const ObdFile& file);
