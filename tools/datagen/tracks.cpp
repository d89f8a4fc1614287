/*
 * Holds the hand-laid descriptions of the five circuits and turns them into mesh and texture
 * files. writeTracks drives it: for each track number it fetches a description, has the mesh built
 * and validated, and writes it, then paints and writes the shared texture containers. Descriptions
 * get their nodes in one of two ways, either copied from a point list as it stands or worked out
 * from the corners of a polygon. The name tables, the look table and the switch over track numbers
 * are tied together by index alone, so their orders must agree.
 */
#include "tracks.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "dataset.h"
#include "ddsf.h"
#include "trackcheck.h"

// Indexed by the track number trackDescription takes, so entry 3 names the mesh built from the
// mountain circuit.
const char* const kTrackMeshNames[kTrackCount] = {"meshes\\track1.d3d", "meshes\\track2.d3d",
                                                  "meshes\\track3.d3d", "meshes\\track4.d3d",
                                                  "meshes\\track5.d3d"};
const char* const kTrackTextureNames[kTrackTextureCount] = {
    "meshes\\track1.dds", "meshes\\track2.dds", "meshes\\track3.dds"};
// The last two tracks reuse container 0, so five meshes need only three containers. Each entry
// must stay below kTrackTextureCount.
const int kTrackTextureOf[kTrackCount] = {0, 1, 2, 0, 0};
// Look k is painted into container k of kTrackTextureNames; reorder the two tables together.
const TrackLook kTrackLooks[kTrackTextureCount] = {TrackLook::Country, TrackLook::City,
                                                   TrackLook::Ring};

namespace {

// A node of a description's point list: plan position, height and gravel on either side.
struct Point {
  // The brace lists below depend on this member order: {330, 500, 6, 0, 8} is height 6, no gravel
  // on the left and 8 on the right. Members left out are 0, and no list here gives a camber.
  float x, z, height = 0, gravelLeft = 0, gravelRight = 0, camber = 0;
};

// Only what Point lacks, such as the width, survives from base.
std::vector<TrackNode> nodesFrom(const TrackNode& base, std::initializer_list<Point> points) {
  std::vector<TrackNode> nodes;
  for (const Point& p : points) {
    TrackNode n = base;
    n.x = p.x, n.z = p.z, n.height = p.height;
    // Copied even when zero, so gravel or camber set on base would be lost here.
    n.gravelLeft = p.gravelLeft, n.gravelRight = p.gravelRight, n.camber = p.camber;
    nodes.push_back(n);
  }
  return nodes;
}

// A circuit of straights between corners, each corner rounded to the radius: nodes where
// each bend begins, peaks and ends, and nodes a little way along each straight so the spline
// keeps it straight. The start point, on the straight from the last corner to the first,
// becomes node 0.
std::vector<TrackNode> roundedCircuit(const TrackNode& base, Point start,
                                      const std::vector<Point>& corners, float radius) {
  // Yields one start node and five per corner: the street circuit's 8 corners give 41.
  // Neighbouring corners must be distinct and far enough apart for both roundings, and each must
  // really turn, since a straight-through corner has no bisector to divide by. Only the position
  // and height of a Point are used; gravel and camber stay as base has them.
  std::vector<TrackNode> nodes;
  const auto add = [&](float x, float z, float height) {
    TrackNode n = base;
    n.x = x, n.z = z, n.height = height;
    nodes.push_back(n);
  };
  add(start.x, start.z, start.height);
  const size_t count = corners.size();
  for (size_t i = 0; i < count; ++i) {
    // Indices wrap, so the first corner is entered from the last one; adding count first keeps the
    // unsigned subtraction from going below zero.
    const Point& prev = corners[(i + count - 1) % count];
    const Point& c = corners[i];
    const Point& next = corners[(i + 1) % count];
    const float inLen = std::hypot(c.x - prev.x, c.z - prev.z);
    const float outLen = std::hypot(next.x - c.x, next.z - c.z);
    const float ax = (c.x - prev.x) / inLen, az = (c.z - prev.z) / inLen;
    const float bx = (next.x - c.x) / outLen, bz = (next.z - c.z) / outLen;
    // The angle between the unit directions in and out. Rounding can push their dot product just
    // past 1, where acos gives NaN, hence the clamp.
    const float turn = std::acos(std::clamp(ax * bx + az * bz, -1.0f, 1.0f));
    // Distance from the corner back to where the arc touches each straight. Street corner (0, 415)
    // with radius 24 turns 90 degrees, so cut is 24 and the arc runs from (0, 391) to (24, 415).
    const float cut = radius * std::tan(turn / 2);
    // Out direction minus in direction points to the inside of the bend, along the line through
    // the arc's centre.
    const float bisX = bx - ax, bisZ = bz - az, bisLen = std::hypot(bisX, bisZ);
    // Gap between the corner and the arc's peak: for that same corner 24 / cos 45 - 24, about 9.9,
    // which puts the peak node near (7, 408).
    const float bulge = radius / std::cos(turn / 2) - radius;
    // The extra node on the straight sits one more cut away, but never more than a quarter of the
    // straight, which limits how far the nodes of its two corners reach toward each other.
    const float lead = std::min(cut, inLen / 4);
    // From here the order is the driving order: lead-in, arc start, peak, arc end, lead-out. The
    // spline follows the nodes in sequence, so they can't be swapped.
    add(c.x - ax * (cut + lead), c.z - az * (cut + lead), c.height);
    add(c.x - ax * cut, c.z - az * cut, c.height);
    add(c.x + bisX / bisLen * bulge, c.z + bisZ / bisLen * bulge, c.height);
    add(c.x + bx * cut, c.z + bz * cut, c.height);
    add(c.x + bx * (cut + std::min(cut, outLen / 4)), c.z + bz * (cut + std::min(cut, outLen / 4)),
        c.height);
  }
  return nodes;
}

// Climbs to height 10 at nodes 8 and 9 and is back at 0 by node 22, so the lap closes level.
// Verges, wall height and pit are not set here and keep the defaults of TrackDesc.
TrackDesc raceCircuit() {
  TrackDesc d;
  d.name = "RACE CIRCUIT";
  TrackNode base;
  base.width = 18;  // at 12 the computer cars ran wide off its corners
  d.nodes = nodesFrom(base, {{0, 0},
                             {0, 150},
                             {0, 300},
                             {20, 400, 1, 10},
                             {100, 460, 2, 8},
                             {220, 460, 4},
                             {330, 500, 6, 0, 8},
                             {400, 600, 8},
                             {520, 660, 10, 10},
                             {660, 620, 10, 12},
                             {740, 500, 8, 12},
                             {720, 360, 6, 8},
                             {620, 280, 5, 0, 8},
                             {560, 180, 4},
                             {600, 60, 4, 8},
                             {680, -40, 5},
                             {700, -180, 6, 10},
                             {620, -300, 6, 10},
                             {480, -340, 4},
                             {360, -290, 3, 0, 8},
                             {260, -360, 2, 8},
                             {160, -470, 1, 10},
                             {40, -470, 0, 10},
                             {0, -380},
                             {0, -250},
                             {0, -120}});
  d.hills = 25;
  d.tyreWalls = {{9, -1}, {16, -1}, {21, -1}};
  d.lightGroups = {{"FLARE1", -220, 220, 40, 1}, {"LIGHT1", -120, -50, 35, -1}};
  return d;
}

// Its shortest straights are 160 long. Each corner uses 24 for the arc and 24 for the lead at
// either end, which leaves 64 clear; a larger radius eats into that from both sides.
TrackDesc streetCircuit() {
  TrackDesc d;
  d.name = "STREET CIRCUIT";
  TrackNode base;
  base.width = 11;
  d.nodes = roundedCircuit(base, {0, 100},
                           {{0, 415},
                            {185, 415},
                            {185, 575},
                            {455, 575},
                            {455, 215},
                            {295, 215},
                            {295, -195},
                            {0, -195}},
                           24);
  d.vergeLeft = d.vergeRight = 2;
  d.wallHeight = 2.5f;
  d.kerbWidth = 0.8f;
  d.hills = 0;
  d.camEvery = 70;
  d.pit = {-1, -420, -340, -250, -150, -30, 60, 18, 8, 8, -135};
  d.lightGroups = {{"FLARE1", -200, 250, 45, 1}};
  return d;
}

TrackDesc speedRing() {
  TrackDesc d;
  d.name = "SPEED RING";
  TrackNode base;
  base.width = 16;
  // Flat: on a banked ring the cars lost the road where the bank begins and ends.
  // Four corners of radius 90 joined by straights: through corners the cars take at full
  // speed a faster car never meets a slower one, so the field ran in file and hardly passed
  // after the start. Corners tight enough to brake for bunch the cars on the way in and let the
  // inside and outside lanes go at different speeds.
  d.nodes = roundedCircuit(base, {0, 0}, {{0, 630}, {480, 630}, {480, -430}, {0, -430}}, 90);
  d.vergeLeft = 8;
  d.vergeRight = 10;
  d.wallHeight = 1.6f;
  d.hills = 10;
  d.camEvery = 110;
  d.pit = {1, -620, -540, -190, -100, 70, 170, 18, 9, 8, -85};
  d.grid = {60, 18, 4};
  // Six placements 80 apart, with first values from -140 to 260.
  for (int k = 0; k < 6; ++k)
    d.placements.push_back({-140 + 80.0f * static_cast<float>(k), -1, 14});
  // Four more, 90 apart, from 1100 to 1370.
  for (int k = 0; k < 4; ++k)
    d.placements.push_back({1100 + 90.0f * static_cast<float>(k), -1, 16});
  d.lightGroups = {
      {"FLARE1", -200, 380, 48, -1}, {"FLARE2", 1000, 1500, 50, -1}, {"LIGHT1", -80, 0, 40, 1}};
  return d;
}

// Climbs from 0 to 82 at node 14 and comes down to 0 again over the last two nodes, so the end of
// the list meets node 0 at the same height.
TrackDesc mountainCircuit() {
  TrackDesc d;
  d.name = "MOUNTAIN CIRCUIT";
  TrackNode base;
  base.width = 10;
  d.nodes = nodesFrom(base, {{0, 0},
                             {0, 150},
                             {0, 300, 2},
                             {40, 420, 10, 6},
                             {140, 480, 20},
                             {260, 470, 30, 6},
                             {300, 400, 38},
                             {250, 340, 44},
                             {200, 280, 50},
                             {230, 200, 56},
                             {330, 180, 62},
                             {430, 230, 70, 6},
                             {470, 330, 76},
                             {520, 420, 80},
                             {620, 440, 82, 6},
                             {700, 380, 80, 8},
                             {690, 280, 74},
                             {620, 220, 66},
                             {600, 120, 58},
                             {660, 40, 50, 6},
                             {680, -80, 42, 6},
                             {600, -180, 34},
                             {480, -160, 28},
                             {400, -80, 24},
                             {320, -140, 18},
                             {280, -260, 12, 6},
                             {180, -320, 6},
                             {60, -300, 2},
                             {0, -200},
                             {0, -100}});
  d.vergeLeft = d.vergeRight = 4;
  d.wallHeight = 1.2f;
  d.hills = 90;
  d.camEvery = 80;
  d.pit = {-1, -420, -340, -190, -100, 60, 150, 18, 8, 8, -90};
  d.tyreWalls = {{5, -1}, {15, -1}, {25, -1}};
  d.lightGroups = {{"FLARE1", -180, 200, 45, 1}};
  return d;
}

// Rises no higher than 6, at nodes 9 and 10. As in the other point lists, the first node is not
// repeated at the end.
TrackDesc clubCircuit() {
  TrackDesc d;
  d.name = "CLUB CIRCUIT";
  TrackNode base;
  base.width = 10;
  d.nodes = nodesFrom(base, {{0, 0},          {0, 150},          {0, 300},
                             {30, 380, 0, 6}, {110, 410, 1},     {190, 380, 2, 0, 6},
                             {230, 300, 3},   {300, 260, 4},     {380, 290, 5, 6},
                             {430, 370, 6},   {510, 390, 6, 6},  {570, 320, 5, 6},
                             {560, 210, 4},   {480, 140, 3},     {440, 40, 2, 0, 6},
                             {480, -60, 2},   {430, -160, 1, 6}, {320, -180, 1},
                             {220, -130, 0},  {160, -200, 0, 6}, {70, -250, 0, 6},
                             {10, -220},      {0, -120}});
  d.vergeLeft = d.vergeRight = 5;
  d.hills = 15;
  d.camEvery = 75;
  d.pit = {-1, -380, -300, -200, -110, 40, 130, 18, 8, 8, -100};
  d.tyreWalls = {{4, -1}, {11, -1}};
  d.lightGroups = {{"FLARE1", -200, 200, 40, 1}, {"LIGHT1", -100, -30, 35, -1}};
  return d;
}

}  // namespace

// Takes numbers from 0, one below the number in the mesh name. Raising kTrackCount without adding
// a case makes writeTracks throw here.
TrackDesc trackDescription(int track) {
  switch (track) {
    case 0:
      return raceCircuit();
    case 1:
      return streetCircuit();
    case 2:
      return speedRing();
    case 3:
      return mountainCircuit();
    case 4:
      return clubCircuit();
    default:
      break;
  }
  throw std::invalid_argument("no track " + std::to_string(track));
}

D3dModel buildCheckedTrack(const TrackDesc& desc) {
  D3dModel model = buildTrack(desc);
  // The validator gets the page count every container has, so the result holds for whichever
  // container the track is paired with.
  const std::vector<std::string> problems = checkTrack(model, kTrackPageCount);
  if (problems.empty()) return model;
  // All problems go into one message, one indented line each, so a single run shows everything
  // wrong with the track.
  std::string text = desc.name + " fails its check:";
  for (const std::string& p : problems) text += "\n  " + p;
  throw std::runtime_error(text);
}

// A mesh that fails its check throws before its own write and ends the run; meshes of lower number
// are on disk by then, the containers are not.
void writeTracks(const std::filesystem::path& dir) {
  for (int t = 0; t < kTrackCount; ++t)
    writeGameFile(dir, kTrackMeshNames[t], writeD3d(buildCheckedTrack(trackDescription(t))));
  for (int k = 0; k < kTrackTextureCount; ++k)
    writeGameFile(dir, kTrackTextureNames[k], writeDdsf(makeTrackTextures(kTrackLooks[k])));
}
