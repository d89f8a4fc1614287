// The track meshes' texture pages: 256x256 8-bit pages, each with its own palette, generated
// from tileable noise and paint. Every container holds the same pages in the same order, so a
// mesh's page numbers hold with whichever container the race pairs it with.
#pragma once
#include <cstdint>
#include <vector>

#include "ddsf.h"

enum TrackPage : uint8_t {
  kPageRoad,    // asphalt, u across the road with its white edge lines
  kPageKerb,    // painted kerb blocks along v
  kPageVerge,   // grass (pavement in the city set), mapped on the world's x and z
  kPageGravel,  // gravel traps, mapped on the world
  kPageWall,    // concrete, u up the face, a painted band along the top
  kPageLine,    // the chequered start line
  kPagePit,     // pit lane asphalt with its painted lines
  kTrackPageCount
};

constexpr uint32_t kTrackPageSize = 256;
// Texels never use palette entry 0: mesh pages are colour-keyed on it.
constexpr uint8_t kTrackKeyIndex = 0;

// The three looks of "meshes\track1.dds" to "meshes\track3.dds".
enum class TrackLook { Country, City, Ring };

std::vector<DdsfImage> makeTrackTextures(TrackLook look);
