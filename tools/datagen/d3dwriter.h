// The track mesh writer: a D3dModel (the game's own in-memory mesh records, the paths with their
// points and the face list of every zone) becomes a ".d3d" file laid out with the game's layout
// constants, so the game's loader reads back exactly the model.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "visual/trackmesh.h"

struct D3dModel {
  // The zone grid: zone counts, zone sizes and world bounds. The writer fills the counts of
  // everything else from the vectors below.
  TrackMesh grid{};
  std::vector<MeshVertex> vertices;
  std::vector<MeshFace> faces;
  std::vector<MeshPath> paths;  // each names its range of points
  std::vector<MeshPathPoint> points;
  std::vector<MeshPlacement> placements;
  std::vector<MeshLight> lights;
  std::vector<std::vector<uint32_t>> zones;  // face indices of zone (z x NY + y) x NX + x

  // Appends a named path after the points already held.
  void addPath(const std::string& name, const std::vector<MeshPathPoint>& pathPoints);
  // The path of that exact name, or null.
  const MeshPath* findPath(const std::string& name) const;
  MeshPath* findPath(const std::string& name);
};

// The file's bytes. Throws std::invalid_argument when the model cannot be written as a file
// (a name too long for its field, a zone table that does not match the grid).
std::vector<uint8_t> writeD3d(const D3dModel& model);
