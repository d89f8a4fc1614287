// The track description library: a circuit as a closed centre-line spline with its road,
// kerbs, verges, gravel traps, walls, pit lane, start grid and trackside markers, and the
// builder that turns a description into a D3dModel: faces in zones, vertices, the named paths
// the race follows, placements and lights.
//
// Distances along the track ("at", "fork", ...) are measured on the centre line from the start
// line, negative before it. Laterals are measured from the centre line, positive to the right
// of the driving direction. The lap runs in the order of the nodes; lane node 0 lies on the
// start line.
#pragma once
#include <string>
#include <vector>

#include "d3dwriter.h"

// Game facts the builder and the validator share.
// World units per tick: the upper bound of a car's top speed on a flat plane (3.2); lane nodes
// must lie farther apart than a car covers in one tick.
constexpr float kTopSpeed = 3.2f;
// The least distance of racing lanes 0 and 2 from lane 1: the widest car's width plus 0.6, so
// cars side by side (corners half a width plus 0.3 out) never touch.
float sideBySideRoom();
constexpr float kPitEntryRadius = 20.0f;  // a car this near "PITENTRY" is taken into the pits
constexpr uint32_t kMaxLaneNodes = 512;
// Node 0 of the road's lanes lies within this of a start-line face.
constexpr float kLineReach = 0.5f;
// Along the pit road lanes 4 and 5 lie at most this far apart, so the switch between them, made
// at once, is a sidestep on the pit road.
constexpr float kPitLanesApart = 4.0f;
// A bay lies at most this far from lane 4: a car turns for it 40 away, so it turns by at most
// about 17 degrees.
constexpr float kBayReach = 12.0f;
constexpr uint32_t kPitBays = 8;
constexpr uint32_t kStartPoints = 8;
// Wall faces (classes 30 and 32) are listed in every zone within this distance of them.
constexpr float kWallZoneReach = 4.0f;
constexpr float kBaySpacing = 10.0f;
// The six lane slots' paths: racing lanes 0 to 3 (1 the middle one), the pit lane and the way
// into it.
inline constexpr const char* kLaneNames[6] = {"RACEPOINT1", "RACEPOINT2", "RACEPOINT3",
                                              "RACEPOINT4", "PITLANE1",   "PITLANE2"};

// A control point of the closed centre line: the road passes through the nodes in order and
// from the last back to the first; values between nodes are blended.
struct TrackNode {
  float x = 0, z = 0;  // plan position
  float height = 0;    // road height at the centre
  float width = 12;    // road width
  float camber = 0;    // height gained per unit across the road to the right (banking)
  float gravelLeft = 0, gravelRight = 0;  // gravel trap beyond each verge; 0 for none
};

// The pit lane beside the start straight: the entry road leaves the track at fork, moves out
// to its full offset by full, runs past the bays and back in from release, and has rejoined
// the track by merge. The computer drivers decide on a stop between chanceFrom and chanceTo.
struct PitDesc {
  int side = -1;  // -1 left of the road, +1 right
  float chanceFrom = -420, chanceTo = -340;
  float fork = -260, full = -170, release = 60, merge = 140;
  float divider = 18;  // between the road edge and the pit road at full offset
  float width = 8;     // pit road
  float apron = 8;     // garage apron beside the bays
  float firstBay = -120;
};

// The start grid: two cars a row, the front row first behind the line, each row rowGap
// further back and the right-hand car of a row half a gap behind the left.
struct GridDesc {
  float first = 60;
  float rowGap = 16;
  float lateral = 3;  // each car's distance from the centre line
};

// A tyre wall on the run-off beside one of the centre line's nodes.
struct TyreWallDesc {
  int node;
  int side;
};

// A group of flares (name "FLARE...") or lights ("LIGHT...") on poles beside the track.
struct LightGroupDesc {
  std::string name;
  float from, to, step;
  int side;
};

// A placed object beside the track, offset beyond the roadside wall, facing the track.
struct PlacementDesc {
  float at;
  int side;
  float offset;
};

struct TrackDesc {
  std::string name;
  std::vector<TrackNode> nodes;
  float vergeLeft = 6, vergeRight = 6;
  float wallHeight = 1.2f;
  float kerbWidth = 1.2f;
  float hills = 20;       // relief of the ground away from the track
  float nodeSpacing = 8;  // of the lane nodes
  int slicesPerNode = 3;  // road slices between two lane nodes
  float zoneSize = 32;
  float camEvery = 90;  // spacing of the trackside camera points; 0 for none
  PitDesc pit;
  GridDesc grid;
  std::vector<TyreWallDesc> tyreWalls;
  std::vector<LightGroupDesc> lightGroups;
  std::vector<PlacementDesc> placements;
};

// Builds the whole mesh. Throws std::invalid_argument for a description it cannot build:
// fewer than four nodes, pit distances out of order or beyond half a lap, a pit entry or exit
// too short for its ramps, a zone size that is not a power of two of ground cells.
D3dModel buildTrack(const TrackDesc& desc);
