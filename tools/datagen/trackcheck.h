// The track validator: checks a built mesh, before it is written, for everything the game
// relies on: the zone grid, the faces as the game reads them, the lanes and markers the race
// follows, and walls that keep cars and cameras on the grid. Each problem is one line that
// begins with the name of the check ("zones:", "faces:", "lanes:", "markers:", "walls:",
// "walk:").
#pragma once
#include <string>
#include <vector>

#include "d3dwriter.h"

// Every problem found (none for a sound mesh). pageCount is the number of texture pages the
// mesh is paired with.
std::vector<std::string> checkTrack(const D3dModel& model, uint32_t pageCount);

// The race's draw distance in zones, and the most polygons (a quad counts two) the zone walk may
// queue from any lane camera at it: the polygon pool of 8192 keeps the rest for eight cars, the
// HUD and the effects.
constexpr uint32_t kRaceDrawDistance = 24;
constexpr uint32_t kWalkPolygonLimit = 5000;

// The camera of the heaviest zone walk along the six lanes: one camera at every lane point, 2.5
// above it and heading for the point after next, walking the view cones as the game does.
struct WalkLoad {
  uint32_t polygons = 0;  // queued, a quad counting two
  uint32_t zones = 0;     // drawn by that walk
  int lane = -1;          // index into kLaneNames; -1 when the mesh has no lanes
  uint32_t point = 0;
};
WalkLoad heaviestWalk(const D3dModel& model, uint32_t drawDistance);
