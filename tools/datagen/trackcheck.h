// The track validator: checks a built mesh, before it is written, for everything the game
// relies on: the zone grid, the faces as the game reads them, the lanes and markers the race
// follows, and walls that keep cars and cameras on the grid. Each problem is one line that
// begins with the name of the check ("zones:", "faces:", "lanes:", "markers:", "walls:").
#pragma once
#include <string>
#include <vector>

#include "d3dwriter.h"

// Every problem found (none for a sound mesh). pageCount is the number of texture pages the
// mesh is paired with.
std::vector<std::string> checkTrack(const D3dModel& model, uint32_t pageCount);
