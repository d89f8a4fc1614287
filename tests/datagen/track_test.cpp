// The track description library, its validator and the texture pages.
#include "track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "d3dwriter.h"
#include "ddsf.h"
#include "trackcheck.h"
#include "tracks.h"
#include "tracktex.h"

namespace {

// A small oval, lapped clockwise: start straight up the left at x 0 with the pits outside it.
TrackDesc smallOval() {
  TrackDesc d;
  d.name = "OVAL";
  // The twelve points close into a loop, the last joining the first at the origin. The straight
  // lines between them add up to about 1736 units, which the node counts of the cases below depend
  // on.
  const float points[][2] = {{0, 0},      {0, 250},    {40, 340},  {120, 370},
                             {200, 340},  {240, 250},  {240, 0},   {240, -250},
                             {200, -340}, {120, -370}, {40, -340}, {0, -250}};
  for (const auto& p : points) {
    TrackNode n;
    n.x = p[0], n.z = p[1];
    d.nodes.push_back(n);
  }
  d.hills = 0;
  // The fields are filled by position. The six values from -400 to 140 rise along the lap, and a
  // negative one lies before the start line.
  d.pit = {-1, -400, -330, -240, -150, 40, 140, 18, 8, 8, -130};
  d.tyreWalls = {{3, -1}};
  d.lightGroups = {{"FLARE1", -100, 100, 50, 1}};
  return d;
}

// A match on part of one line is enough, so a case still passes when its edit causes further
// problems as well. An empty text matches any line, but not an empty list.
bool mentions(const std::vector<std::string>& problems, const std::string& text) {
  return std::any_of(problems.begin(), problems.end(),
                     [&](const std::string& p) { return p.find(text) != std::string::npos; });
}

std::string joined(const std::vector<std::string>& problems) {
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  return all;
}

const D3dModel& soundOval() {
  // The model is built on the first call and shared by the tests after that. It is const, so a
  // test that wants to break it takes a copy.
  static const D3dModel model = buildTrack(smallOval());
  return model;
}

// The broken cases below all start from this oval. If it had problems of its own, they could be
// taken for the effect of an edit.
TEST(TrackCheck, PassesTheSoundOval) {
  const std::vector<std::string> problems = checkTrack(soundOval(), kTrackPageCount);
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST(TrackCheck, AFailedCheckStopsTheTrackWithItsProblems) {
  TrackDesc d = smallOval();
  d.camEvery = 0;
  // The whole message is compared, which EXPECT_THROW cannot do: the track's name, then each
  // problem on an indented line. The comparison also shows that this edit causes exactly one
  // problem.
  try {
    buildCheckedTrack(d);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "OVAL fails its check:\n  markers: there is no camlane");
  }
}

// Faces piled into the zone of RACEPOINT2's first point, facing up at its camera, push the
// heaviest walk past the limit; the check names the camera.
TEST(TrackCheck, FindsAWalkThatQueuesTooManyPolygons) {
  D3dModel m = soundOval();
  const WalkLoad sound = heaviestWalk(m, kRaceDrawDistance);
  // This has to stop the test, because the unsigned subtraction for extra below would wrap round
  // if the oval were already well past the limit.
  ASSERT_LE(sound.polygons, kWalkPolygonLimit);
  const MeshPathPoint p = m.points[m.findPath("RACEPOINT2")->firstPoint];
  // Zones are stored row by row along z. In a grid 10 zones wide, a point in row 3 and column 4
  // falls in zone 3 * 10 + 4 = 34. The casts round down, which is right because the offsets from
  // the grid's minimum are not negative.
  const auto zone = static_cast<size_t>((p.z - m.grid.worldMinZ) / m.grid.zoneSizeZ) * m.grid.zonesX +
                    static_cast<size_t>((p.x - m.grid.worldMinX) / m.grid.zoneSizeX);
  // The index is taken before the vertices are added, so it names the first of the three.
  const auto first = static_cast<uint32_t>(m.vertices.size());
  // The corners run from the point to +z and then to +x. The cross product of those two edges
  // points up, so the winding agrees with the normal given to the face.
  for (Vec3 v : {Vec3{p.x, p.y - 0.1f, p.z}, Vec3{p.x, p.y - 0.1f, p.z + 0.1f}, Vec3{p.x + 0.1f, p.y - 0.1f, p.z}})
    m.vertices.push_back({v, {0, 1, 0}});
  // Zeroed flags leave kFaceQuad unset, which makes this a triangle whose fourth corner is not
  // used.
  MeshFace f{};
  f.corners[0] = first, f.corners[1] = first + 1, f.corners[2] = first + 2;
  f.surface = kSurfaceRoad;
  f.normal = {0, 1, 0};
  // The pile brings the total to the limit plus 2, so it stays over the limit even if the walk
  // counts one polygon fewer. With a load of 100 and a limit of 1000, extra is 902 and the lowest
  // total accepted below is 1001.
  const uint32_t extra = kWalkPolygonLimit + 2 - sound.polygons;
  for (uint32_t k = 0; k < extra; ++k) {
    // The zone entry is made before the face is added, while the size of the face list is still
    // the new face's index.
    m.zones[zone].push_back(static_cast<uint32_t>(m.faces.size()));
    m.faces.push_back(f);
  }
  const WalkLoad heavy = heaviestWalk(m, kRaceDrawDistance);
  EXPECT_GE(heavy.polygons, sound.polygons + extra - 1) << "the pile's own camera sees it all";
  EXPECT_GT(heavy.polygons, kWalkPolygonLimit);
  EXPECT_TRUE(mentions(checkTrack(m, kTrackPageCount), "walk: from ")) << joined(checkTrack(m, kTrackPageCount));
}

struct BrokenDesc {
  const char* what;
  // The edit is applied to a fresh copy of the sound oval, so the cases do not depend on their
  // order.
  std::function<void(TrackDesc&)> edit;
  const char* problem;  // a line of the check's report that names it
};
// GoogleTest finds this overload through the type's own namespace and prints the case by its
// description. Without it, a failure would show the raw bytes of the struct.
void PrintTo(const BrokenDesc& b, std::ostream* os) { *os << b.what; }

// ---- Descriptions that cannot be built ----

class TrackBuildRefuses : public ::testing::TestWithParam<BrokenDesc> {};

TEST_P(TrackBuildRefuses, ADescriptionItCannotBuild) {
  TrackDesc d = smallOval();
  GetParam().edit(d);
  // The refusal has to come from buildTrack itself, before there is a model to check. The problem
  // text of these cases is therefore left empty and is not read.
  EXPECT_THROW(buildTrack(d), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, TrackBuildRefuses,
    ::testing::Values(
        BrokenDesc{"three nodes", [](TrackDesc& d) { d.nodes.resize(3); }, ""},
        BrokenDesc{"bays past the release", [](TrackDesc& d) { d.pit.firstBay = 0; }, ""},
        BrokenDesc{"an entry too short for its ramps",
                   [](TrackDesc& d) { d.pit.full = d.pit.fork + 50; }, ""},
        BrokenDesc{"pits beyond half a lap", [](TrackDesc& d) { d.pit.chanceFrom = -900; }, ""},
        BrokenDesc{"a zone of 3 ground cells", [](TrackDesc& d) { d.zoneSize = 12; }, ""}));

// ---- Broken descriptions ----

class TrackCheckRefusesDescription : public ::testing::TestWithParam<BrokenDesc> {};

TEST_P(TrackCheckRefusesDescription, BeforeAnythingIsWritten) {
  TrackDesc d = smallOval();
  GetParam().edit(d);
  // These descriptions have to get through buildTrack. If it threw here, the test would fail
  // before the check had run.
  const std::vector<std::string> problems = checkTrack(buildTrack(d), kTrackPageCount);
  EXPECT_TRUE(mentions(problems, GetParam().problem)) << joined(problems);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, TrackCheckRefusesDescription,
    ::testing::Values(
        BrokenDesc{"lane nodes a car passes in a tick", [](TrackDesc& d) {
                     for (TrackNode& n : d.nodes) n.x *= 0.85f, n.z *= 0.85f;  // under 512 nodes
                     // At this spacing the oval's full length of about 1736 would need some 579
                     // nodes. Shrunk to 0.85 it is about 1475 long and needs some 492, so the
                     // spacing is at fault and not the count.
                     d.nodeSpacing = 3.0f;
                   },
                   "a car at top speed passes them"},
        BrokenDesc{"more than 512 lane nodes",
                   [](TrackDesc& d) {
                     // The lap grows to about 4339 units, which at 5 units a node makes some 868
                     // nodes, well over 512.
                     for (TrackNode& n : d.nodes) n.x *= 2.5f, n.z *= 2.5f;
                     d.nodeSpacing = 5;
                   },
                   "lane nodes; the race takes 16 to 512"},
        BrokenDesc{"a pit entry by the racing lanes", [](TrackDesc& d) { d.pit.divider = 4; },
                   "PITENTRY lies within 20"},
        BrokenDesc{"a pit chance window across the line",
                   [](TrackDesc& d) { d.pit = {-1, -30, 30, 60, 150, 240, 340, 18, 8, 8, 160}; },
                   "the pit chance window"},
        BrokenDesc{
            "a pit exit window across the line",
            [](TrackDesc& d) { d.pit = {-1, -520, -440, -330, -240, -110, -30, 18, 8, 8, -225}; },
            "the pit exit window"},
        BrokenDesc{"a start grid whose counted nodes wrap", [](TrackDesc& d) { d.grid.first = 16; },
                   "its counted node wraps past node 0"},
        BrokenDesc{"no trackside camera points", [](TrackDesc& d) { d.camEvery = 0; },
                   "there is no camlane"},
        BrokenDesc{"a start grid on the walls", [](TrackDesc& d) { d.grid.lateral = 12.3f; },
                   "STARTPNT point"},
        BrokenDesc{"no walls", [](TrackDesc& d) { d.wallHeight = 0; }, "cars can reach"},
        BrokenDesc{"a verge wider than the bend", [](TrackDesc& d) { d.vergeRight = 120; },
                   "faces down"}));

// ---- Broken meshes: the invariants no description can break ----

struct BrokenMesh {
  const char* what;
  // The edit works on the finished model, after buildTrack, so it can produce states that
  // buildTrack would not.
  std::function<void(D3dModel&)> edit;
  const char* problem;
};
void PrintTo(const BrokenMesh& b, std::ostream* os) { *os << b.what; }
class TrackCheckRefusesMesh : public ::testing::TestWithParam<BrokenMesh> {};

TEST_P(TrackCheckRefusesMesh, BeforeAnythingIsWritten) {
  // This copy takes the edit, and the shared oval stays whole for the next case.
  D3dModel m = soundOval();
  GetParam().edit(m);
  const std::vector<std::string> problems = checkTrack(m, kTrackPageCount);
  EXPECT_TRUE(mentions(problems, GetParam().problem)) << joined(problems);
}

// The first face of the given surface class (and, with quad set, the first such quad).
MeshFace& firstFace(D3dModel& m, uint8_t surface, bool quad) {
  // With quad false, triangles and quads both match. The result refers into m.faces, so an edit
  // through it changes the model, and it holds until that vector is resized.
  for (MeshFace& f : m.faces)
    if (f.surface == surface && (!quad || (f.flags & kFaceQuad))) return f;
  // Without a matching face the case stops here, instead of going on with a model that was not
  // broken.
  throw std::logic_error("no such face");
}

MeshPathPoint& firstPoint(D3dModel& m, const char* path) {
  // The result of findPath is used without a test for null, so the path has to exist in the oval.
  // The other path helpers rely on the same thing.
  return m.points[m.findPath(path)->firstPoint];
}

MeshPath& path(D3dModel& m, const char* name) { return *m.findPath(name); }

// Point k of a path.
MeshPathPoint& pointOf(D3dModel& m, const char* name, uint32_t k) {
  // k counts from the start of the path and is not compared with its pointCount. A larger k would
  // reach the points of another path.
  return m.points[m.findPath(name)->firstPoint + k];
}

// Moves p by `by` straight away from q in the plan.
void pushAway(MeshPathPoint& p, const MeshPathPoint& q, float by) {
  // The offset is divided by its length to get a direction, so p and q must not share a spot in
  // the plan. With q at (0, 0), p at (3, 4) and by = 5, d is 5 and p ends at (6, 8). The height
  // stays as it was.
  const float dx = p.x - q.x, dz = p.z - q.z, d = std::hypot(dx, dz);
  p.x += dx / d * by;
  p.z += dz / d * by;
}

// The node of a lane nearest to p.
uint32_t nearestOf(D3dModel& m, const char* lane, const MeshPathPoint& p);

// Moves the first point of a marker path `by` straight away from the nearest point of a lane.
void pushOffLane(D3dModel& m, const char* marker, const char* lane, float by) {
  MeshPathPoint& p = m.points[m.findPath(marker)->firstPoint];
  // The nearest node is looked up before p moves. The distance to that node grows by exactly `by`,
  // while another node may be nearer afterwards.
  pushAway(p, pointOf(m, lane, nearestOf(m, lane, p)), by);
}

uint32_t nearestOf(D3dModel& m, const char* lane, const MeshPathPoint& p) {
  uint32_t best = 0;
  for (uint32_t n = 1; n < path(m, lane).pointCount; ++n) {
    const MeshPathPoint& a = pointOf(m, lane, n);
    const MeshPathPoint& b = pointOf(m, lane, best);
    // Distances are taken in the plan and to nodes, not to the line between them. On a tie the
    // lower index stays, because the comparison is strict.
    if (std::hypot(a.x - p.x, a.z - p.z) < std::hypot(b.x - p.x, b.z - p.z)) best = n;
  }
  return best;
}

// Each edit is paired with a part of the report line it should cause. Some edits break several
// rules at once, and the test looks for the named one.
INSTANTIATE_TEST_SUITE_P(
    Meshes, TrackCheckRefusesMesh,
    ::testing::Values(
        BrokenMesh{"two zone layers", [](D3dModel& m) { m.grid.zonesY = 2; }, "layers in height"},
        BrokenMesh{"an empty zone", [](D3dModel& m) { m.zones[0].clear(); },
                   "zone (0, 0) is empty"},
        BrokenMesh{"a face missing from a zone it overlaps",
                   [](D3dModel& m) {
                     for (auto& zone : m.zones)
                       if (zone.size() > 1) {
                         zone.erase(zone.begin());
                         return;
                       }
                   },
                   "which it overlaps"},
        BrokenMesh{"a face wound against its normal",
                   [](D3dModel& m) {
                     MeshFace& f = firstFace(m, kSurfaceRoad, false);
                     // Swapping two corners reverses the winding while the stored normal stays, so
                     // the two disagree.
                     std::swap(f.corners[1], f.corners[2]);
                   },
                   "does not follow its winding"},
        BrokenMesh{"a drivable face wound and facing down",
                   [](D3dModel& m) {
                     MeshFace& f = firstFace(m, kSurfaceRoad, false);
                     std::swap(f.corners[1], f.corners[2]);
                     // The normal is turned over along with the winding. The two agree again, and
                     // what is left to find is that a road face points down.
                     f.normal = {-f.normal.x, -f.normal.y, -f.normal.z};
                   },
                   "faces down"},
        BrokenMesh{"a quad's corners in ring order",
                   [](D3dModel& m) {
                     // A true quad is needed here, because the fourth corner of a triangle carries
                     // no meaning.
                     MeshFace& f = firstFace(m, kSurfaceRoad, true);
                     std::swap(f.corners[2], f.corners[3]);
                   },
                   "do not go round the outline 0-1-3-2"},
        BrokenMesh{"a normal that is not of unit length",
                   [](D3dModel& m) { firstFace(m, kSurfaceGrass, false).normal.y *= 2; },
                   "does not follow its winding"},
        BrokenMesh{"a corner that does not exist",
                   [](D3dModel& m) {
                     // The size of the vertex list is the first index past its end, the smallest
                     // one that is wrong.
                     firstFace(m, kSurfaceWall, false).corners[0] =
                         static_cast<uint32_t>(m.vertices.size());
                   },
                   "names a vertex that does not exist"},
        BrokenMesh{"a page the container lacks",
                   [](D3dModel& m) { firstFace(m, kSurfaceRoad, false).page = kTrackPageCount; },
                   "uses page 7 of 7"},
        BrokenMesh{"an unknown surface class",
                   [](D3dModel& m) { firstFace(m, kSurfaceGrass, false).surface = 77; },
                   "surface class 77"},
        BrokenMesh{"a lane a node short", [](D3dModel& m) { --path(m, "PITLANE2").pointCount; },
                   "PITLANE2 has"},
        BrokenMesh{"a lane out of step with the others",
                   [](D3dModel& m) {
                     const MeshPath& lane = path(m, "RACEPOINT3");
                     // Node 0 now holds what was node 5. The lane keeps its shape and its length,
                     // and just its numbering no longer matches the lanes beside it.
                     std::rotate(m.points.begin() + lane.firstPoint,
                                 m.points.begin() + lane.firstPoint + 5,
                                 m.points.begin() + lane.firstPoint + lane.pointCount);
                   },
                   "lies by node"},
        BrokenMesh{"camlane from point 0", [](D3dModel& m) { path(m, "camlane").firstPoint = 0; },
                   "camlane starts at point 0"},
        BrokenMesh{"no cones", [](D3dModel& m) { path(m, "cone48").pointCount = 0; },
                   "there is no cone48"},
        BrokenMesh{"a cone on the wall",
                   [](D3dModel& m) {
                     const MeshFace& top = firstFace(m, kSurfaceBarrier, false);
                     const Vec3& a = m.vertices[top.corners[0]].position;
                     const Vec3& b = m.vertices[top.corners[2]].position;
                     // A quad's outline runs 0-1-3-2, so corners 0 and 2 are neighbours there as
                     // they are in a triangle. The cone therefore lands on the middle of an edge
                     // of the barrier face.
                     firstPoint(m, "cone48") = {(a.x + b.x) / 2, a.y, (a.z + b.z) / 2};
                   },
                   "cone48 point 0"},
        BrokenMesh{"a pit entry on the racing line",
                   [](D3dModel& m) {
                     firstPoint(m, "PITENTRY") =
                         m.points[m.findPath("RACEPOINT2")->firstPoint + 30];
                   },
                   "PITENTRY lies within 20"},
        BrokenMesh{"the pit chance markers swapped",
                   [](D3dModel& m) {
                     // The points change places while the path names stay, so the window's start
                     // now lies after its end.
                     std::swap(firstPoint(m, "PITCHANCE1"), firstPoint(m, "PITCHANCE2"));
                   },
                   "the pit chance window"},
        BrokenMesh{"a wall face missing from the zones near it",
                   [](D3dModel& m) {
                     const MeshFace& wall = firstFace(m, kSurfaceWall, false);
                     // The index comes from the face's place in memory, which works because wall
                     // is a reference into m.faces and not a copy.
                     const auto index = static_cast<uint32_t>(&wall - m.faces.data());
                     for (auto& zone : m.zones) std::erase(zone, index);
                     // The face goes back into one zone, so it is still listed somewhere and what
                     // it lacks is its entry in the zones around it.
                     m.zones[0].push_back(index);
                   },
                   "within 4 of it"},
        BrokenMesh{"a bay missing",
                   [](D3dModel& m) { std::strcpy(path(m, "PITBAY8").name, "PITBAY9"); },
                   "there is no PITBAY8"},
        BrokenMesh{"a wall left out",
                   [](D3dModel& m) {
                     // The faces stay where they are but stop counting as walls, which opens a gap
                     // about 40 units long. The test is on z alone, so both sides of the track are
                     // opened. Walls and barriers both have to go, or one would still close the
                     // gap.
                     for (MeshFace& f : m.faces)
                       if ((f.surface == kSurfaceWall || f.surface == kSurfaceBarrier) &&
                           m.vertices[f.corners[0]].position.z > 100 &&
                           m.vertices[f.corners[0]].position.z < 140)
                         f.surface = kSurfaceGrass;
                   },
                   "cars can reach"},
        BrokenMesh{"an outer lane too near the middle one",
                   [](D3dModel& m) {
                     const MeshPathPoint mid = m.points[m.findPath("RACEPOINT2")->firstPoint + 12];
                     MeshPathPoint& p = m.points[m.findPath("RACEPOINT3")->firstPoint + 12];
                     // The node moves halfway towards its neighbour on the middle lane, so a gap
                     // of 6 units becomes 3. Index 12 is used for both because the lanes are
                     // numbered in step.
                     p.x = mid.x + (p.x - mid.x) * 0.5f;
                     p.z = mid.z + (p.z - mid.z) * 0.5f;
                   },
                   "RACEPOINT3 node 12 is"},
        BrokenMesh{"the first two start points swapped",
                   [](D3dModel& m) { std::swap(firstPoint(m, "STARTPNT1"), firstPoint(m, "STARTPNT2")); },
                   "STARTPNT1 is not on the side of RACEPOINT1"},
        BrokenMesh{"a cone on a racing lane",
                   [](D3dModel& m) {
                     // The cone takes the exact position of a lane node, so its distance from that
                     // lane is 0.
                     m.points[m.findPath("cone48")->firstPoint] = m.points[m.findPath("RACEPOINT4")->firstPoint + 7];
                   },
                   "cone48 point 0 lies within a car's width of"},
        BrokenMesh{"lane nodes a tick apart at the top speed",
                   [](D3dModel& m) {
                     const MeshPathPoint a = m.points[m.findPath("RACEPOINT2")->firstPoint + 20];
                     MeshPathPoint& b = m.points[m.findPath("RACEPOINT2")->firstPoint + 21];
                     const float dx = b.x - a.x, dz = b.z - a.z, d = std::hypot(dx, dz);
                     // Node 21 keeps its direction from node 20 and is put 3.1 units away in the
                     // plan, which the report prints as 3.10. Since a is a copy and b a reference,
                     // just the one node moves.
                     b.x = a.x + dx * 3.1f / d;
                     b.z = a.z + dz * 3.1f / d;
                   },
                   "RACEPOINT2 nodes 20 and 21 are 3.10 apart"},
        BrokenMesh{"the lanes starting a node past the line",
                   [](D3dModel& m) {
                     // All lanes turn by the same single node, so they stay in step with one
                     // another. What is wrong is where node 0 lies, unlike the case that turns
                     // RACEPOINT3 alone.
                     for (const char* lane : kLaneNames) {
                       const MeshPath& p = path(m, lane);
                       std::rotate(m.points.begin() + p.firstPoint, m.points.begin() + p.firstPoint + 1,
                                   m.points.begin() + p.firstPoint + p.pointCount);
                     }
                   },
                   "RACEPOINT2 node 0"},
        BrokenMesh{"a pit entry off the way into the pits",
                   [](D3dModel& m) { pushOffLane(m, "PITENTRY", "RACEPOINT2", 12); },
                   "PITENTRY lies 1"},
        BrokenMesh{"the pit lanes parted on the pit road",
                   [](D3dModel& m) {
                     // One index serves both pit lanes, as their nodes are numbered in step. Bay 4
                     // picks a node on the stretch alongside the bays, where the lanes are
                     // expected to run together.
                     const uint32_t n = nearestOf(m, "PITLANE1", firstPoint(m, "PITBAY4"));
                     pushAway(pointOf(m, "PITLANE1", n), pointOf(m, "PITLANE2", n), 3);
                   },
                   "PITLANE1 and PITLANE2 are"},
        BrokenMesh{"a bay out of lane 4's reach",
                   [](D3dModel& m) { pushOffLane(m, "PITBAY3", "PITLANE1", 8); },
                   "PITBAY3 lies"},
        BrokenMesh{"two bays on one spot",
                   [](D3dModel& m) {
                     firstPoint(m, "PITBAY5") = firstPoint(m, "PITBAY4");
                     // One unit along x gives the distance of 1.0 that the report is expected to
                     // print.
                     firstPoint(m, "PITBAY5").x += 1;
                   },
                   "PITBAY4 and PITBAY5 are 1.0 apart"}));

// ---- The writer ----

TEST(D3dWriter, RefusesWhatTheFileCannotHold) {
  D3dModel m;
  // A grid of 1 by 1 by 1 calls for exactly one zone list, which makes this the smallest model the
  // writer takes.
  m.grid.zonesX = m.grid.zonesY = m.grid.zonesZ = 1;
  m.zones.resize(1);
  // A name of kPathNameLen characters leaves no room for the closing zero. One character fewer is
  // accepted on the next line, even for a path without points.
  EXPECT_THROW(m.addPath(std::string(kPathNameLen, 'N'), {}), std::invalid_argument);
  m.addPath(std::string(kPathNameLen - 1, 'N'), {});
  // The model has to be written without error here, so that each refusal below comes from the one
  // change made just before it.
  EXPECT_NO_THROW(writeD3d(m));
  m.zones.resize(2);
  EXPECT_THROW(writeD3d(m), std::invalid_argument);
  // The zone count is put right again, which leaves the light as the sole reason for the next
  // refusal.
  m.zones.resize(1);
  m.lights.push_back(MeshLight{});
  // The name is filled to its last byte, so it has no closing zero within kLightNameLen.
  std::memset(m.lights[0].name, 'L', kLightNameLen);
  EXPECT_THROW(writeD3d(m), std::invalid_argument);
}

// ---- Texture pages ----

class TrackTextures : public ::testing::TestWithParam<TrackLook> {};

TEST_P(TrackTextures, AreSeven256By256PagesThatNeverUseTheKeyColour) {
  const std::vector<DdsfImage> pages = makeTrackTextures(GetParam());
  ASSERT_EQ(pages.size(), kTrackPageCount);
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].width, kTrackPageSize) << i;
    EXPECT_EQ(pages[i].height, kTrackPageSize) << i;
    EXPECT_EQ(pages[i].palette.size(), 256u) << i;
    EXPECT_EQ(std::count(pages[i].texels.begin(), pages[i].texels.end(), kTrackKeyIndex), 0) << i;
    // Something is drawn on every page: more than a handful of colours.
    std::vector<bool> used(256);
    for (uint8_t t : pages[i].texels) used[t] = true;
    // This counts different palette indices, and two are enough to pass. A page filled with a
    // single index fails.
    EXPECT_GT(std::count(used.begin(), used.end(), true), 1) << i;
  }
  EXPECT_NE(pages[kPageRoad].texels, pages[kPagePit].texels);
}

INSTANTIATE_TEST_SUITE_P(Looks, TrackTextures,
                         ::testing::Values(TrackLook::Country, TrackLook::City, TrackLook::Ring));

TEST(TrackTextures, EachContainerHasItsOwnLook) {
  const std::vector<DdsfImage> country = makeTrackTextures(TrackLook::Country);
  const std::vector<DdsfImage> city = makeTrackTextures(TrackLook::City);
  // One channel of one palette entry is enough to tell the two looks apart, so entry 100 of the
  // verge page has to keep a different green in each.
  EXPECT_NE(country[kPageVerge].palette[100].g, city[kPageVerge].palette[100].g);
}

}  // namespace

// Every flare and light of every circuit stands on a post of four sides that reaches to just
// below the point and never above it, so the post holds the light without hiding its marker.
TEST(TrackLights, EachFlareAndLightTopsAPostJustBelowIt) {
  for (int track = 0; track < kTrackCount; ++track) {
    // buildCheckedTrack throws when a circuit fails its check, so the posts are looked at on sound
    // circuits alone.
    const D3dModel model = buildCheckedTrack(trackDescription(track));
    int lights = 0;
    for (const MeshPath& path : model.paths) {
      const std::string name = path.name;
      // Searching backwards from position 0 can match at the very start and nowhere else, so this
      // asks whether the name begins with the word.
      if (name.rfind("FLARE", 0) != 0 && name.rfind("LIGHT", 0) != 0) continue;
      for (uint32_t k = 0; k < path.pointCount; ++k) {
        const MeshPathPoint& p = model.points[path.firstPoint + k];
        ++lights;
        int sides = 0;
        float top = -1e30f;
        for (const MeshFace& f : model.faces) {
          // A triangle has three corners in use, and reading its fourth would bring an unrelated
          // vertex into the test.
          const int corners = (f.flags & kFaceQuad) ? 4 : 3;
          bool near = true;
          float faceTop = -1e30f;
          for (int c = 0; c < corners; ++c) {
            const Vec3& v = model.vertices[f.corners[c]].position;
            // All corners have to lie within half a unit of the point in both x and z. A larger
            // ground face that passes under the post has corners outside that square and is not
            // counted as a side.
            near = near && std::fabs(v.x - p.x) < 0.5f && std::fabs(v.z - p.z) < 0.5f;
            faceTop = std::max(faceTop, v.y);
          }
          if (!near) continue;
          ++sides;
          top = std::max(top, faceTop);
          EXPECT_EQ(f.surface, kSurfaceWall) << name << " " << k;
        }
        EXPECT_EQ(sides, 4) << "track " << track << " " << name << " point " << k;
        EXPECT_LT(top, p.y) << "track " << track << " " << name << " point " << k;
        // For a light at height 10 the post has to end above 9 and below 10. With no face found,
        // top is still -1e30 and this line fails too.
        EXPECT_GT(top, p.y - 1) << "track " << track << " " << name << " point " << k;
      }
    }
    // A circuit without flares or lights would run none of the checks above, so it is made to fail
    // here.
    EXPECT_GT(lights, 0) << "track " << track;
  }
}
