// The track mesh loader: the generator's writer against the game's reader, hostile mesh, texture
// and PCX files, the texture pages as device textures and their restore, the mesh lights in the
// light pool, the default material, the module's life cycle and the statistics.
#include "visual/d3dmesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "d3dwriter.h"
#include "ddsf.h"
#include "display/lights.h"
#include "meshdraw_fixture.h"
#include "pcx.h"

namespace {

namespace dd = plat::video;

const char* const kMesh = "meshes\\t.d3d";
const char* const kPages = "meshes\\t.dds";

// Position and target differ by (3, 3, 3), so the lights test can expect that direction and a
// range of sqrt(27). The outer angle of 4 lies above pi on purpose, to show the loader's limit.
MeshLight light(const char* name, uint32_t type) {
  MeshLight l{};
  // strncpy fills the rest of the field with zeros but adds no terminator to a name that takes the
  // whole field.
  std::strncpy(l.name, name, kLightNameLen);
  l.type = type;
  l.position = {1, 2, 3};
  l.target = {4, 5, 6};
  l.innerAngle = 0.5f;
  l.outerAngle = 4.0f;
  l.red = 0.25f, l.green = 0.5f, l.blue = 0.75f;
  return l;
}

// Takes three or four corners. The count decides the shape: four add kFaceQuad, three leave the
// last corner at 0. It also shifts the texture coordinates, which start at 0.375 for a triangle
// and 0.5 for a quad, so mixed-up faces show.
MeshFace face(std::initializer_list<uint32_t> corners, uint8_t flags, uint8_t surface, uint8_t page) {
  MeshFace f{};
  int k = 0;
  for (uint32_t c : corners) f.corners[k++] = c;
  f.flags = flags | (k == 4 ? kFaceQuad : 0);
  f.surface = surface;
  f.page = page;
  f.normal = {0, 1, 0};
  for (int i = 0; i < 8; ++i) f.uv[i] = 0.125f * static_cast<float>(i + k);
  return f;
}

// Two zones of 10 x 10: a quad in zone 0; two triangles and a raised quad in zone 1, whose list
// does not run in face order. Two paths, two placements, three lights.
D3dModel fourFaces() {
  // Many expected numbers below come from this model: 12 vertices, 4 faces, 2 zones, 5 path
  // points. A change here has to be carried into those tests and into the hostile cases.
  D3dModel m;
  m.grid.zonesX = 2, m.grid.zonesY = 1, m.grid.zonesZ = 1;
  m.grid.zoneSizeX = m.grid.zoneSizeY = m.grid.zoneSizeZ = 10;
  m.grid.worldMinX = 0, m.grid.worldMaxX = 20;
  m.grid.worldMinY = -5, m.grid.worldMaxY = 5;
  m.grid.worldMinZ = 0, m.grid.worldMaxZ = 10;
  // The nesting gives the index 6 for the raised rows, plus 3 for z 10, plus x / 10. The point
  // (10, 2, 10) is therefore vertex 6 + 3 + 1 = 10.
  for (float y : {0.0f, 2.0f})
    for (float z : {0.0f, 10.0f})
      for (float x : {0.0f, 10.0f, 20.0f}) m.vertices.push_back({{x, y, z}, {0, 1, 0}});
  // Vertices: 0-2 along x at z 0, 3-5 at z 10; 6-11 the same two rows raised to y 2.
  m.faces = {face({0, 3, 1, 4}, 0, kSurfaceRoad, 0), face({1, 4, 2}, 0, kSurfaceGrass, 1),
             face({4, 5, 2}, kFaceFlat, kSurfaceGrass, 1),
             face({7, 10, 8, 11}, kFaceTranslucent, kSurfaceWall, 0)};
  // Zone 1 starts with the highest face number, so code that read its faces as a run from the
  // first one would leave the face list, and the statistics test would notice.
  m.zones = {{0}, {3, 1, 2}};
  // Three points here make the second path start at point 3, which the round trip checks.
  m.addPath("RACEPOINT1", {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}});
  m.addPath("camlane", {{15, 0, 5}, {16, 0, 6}});
  // The angles use the full 16 bits, so a sign extension or a swapped field would show when they
  // are read back.
  m.placements = {{1, 2, 3, 0x100, 0x4000, 0xFFFF}, {5, 6, 7, 1, 2, 3}};
  // DIRECTSUN is stored with the ambient type, but its name makes it a directional light. Of these
  // three, AMBIENT alone sets the ambient colour.
  m.lights = {light("AMBIENT", kLightAmbient), light("SPOT1", kLightSpot), light("DIRECTSUN", kLightAmbient)};
  return m;
}

// A size of 0 gives a page without texels, and withPalette false one without colours; both serve
// as containers the loader must refuse.
DdsfImage page(uint32_t size, bool withPalette, uint8_t texel = 7) {
  DdsfImage image;
  image.width = image.height = size;
  image.texels.assign(size * size, texel);
  if (withPalette) image.palette.assign(256, DdsfRgb{10, 20, 30});
  return image;
}

// The faces of fourFaces use pages 0 and 1, so two pages are the fewest that load. Their sizes and
// texel values differ so that a test can tell them apart.
std::vector<uint8_t> twoPages() { return writeDdsf({page(4, true), page(8, true, 9)}); }

// Lowest byte first: 01 02 00 00 reads as 513. The top byte is cast before its shift, because as a
// promoted int a value from 0x80 up would be shifted into the sign bit.
uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | b[at + 1] << 8 | b[at + 2] << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}
// Overwrites four bytes in place, lowest first, and never grows the file, so at + 3 must lie
// inside it.
void setU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Copies the bit pattern, so NaN and infinity reach the file unchanged.
void setF32(std::vector<uint8_t>& b, size_t at, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  setU32(b, at, v);
}

// The palette index at (x, y) of an 8-bit page's system-memory copy.
int texelAt(const TextureSurface& t, uint32_t x, uint32_t y) {
  dd::SurfaceDesc d;
  d.dwSize = dd::kSurfaceDescSize;
  // -1 stands for a missing copy or a failed lock; a real palette index is 0 to 255, so the two
  // can't be confused.
  if (!t.systemSurface || t.systemSurface->lock(nullptr, &d, dd::DDLOCK_WAIT) != DD_OK) return -1;
  // Rows are lPitch bytes apart, which may be more than the page's width.
  const int v = static_cast<const uint8_t*>(d.lpSurface)[size_t(y) * d.lPitch + x];
  t.systemSurface->unlock();
  return v;
}

// Shared fixture for the whole file. The using aliases further down give groups of tests their own
// suite names over this same class.
class MeshTest : public MeshWorld {
 protected:
  // Stores the mesh and its pages under the two names the tests load. A test with its own damaged
  // mesh can leave out the pages and gets the good pair.
  void putPair(const std::vector<uint8_t>& mesh, const std::vector<uint8_t>& pages = twoPages()) {
    put(kMesh, mesh);
    put(kPages, pages);
  }
};

// ---- Writer to loader ----

using MeshRoundTrip = MeshTest;

TEST_F(MeshRoundTrip, ReadsBackEverySectionAsWritten) {
  const D3dModel m = fourFaces();
  putPair(writeD3d(m));
  MESH_LoadLocal(kMesh, kPages, 0);
  // An ASSERT, because the lines below read through meshSections, which a failed load would not
  // have filled.
  ASSERT_EQ(meshState, MESH_LOADED);
  const TrackMesh& h = *meshSections.header;
  EXPECT_EQ(h.version, kMeshVersion);
  EXPECT_EQ(h.vertexCount, m.vertices.size());
  EXPECT_EQ(h.faceCount, m.faces.size());
  EXPECT_EQ(h.zoneCount, 2u);
  EXPECT_EQ(h.pathCount, 2u);
  EXPECT_EQ(h.pointCount, 5u);
  EXPECT_EQ(h.lightCount, 3u) << "without the lights flag the count stays as stored";
  EXPECT_EQ(h.placementCount, 2u);
  EXPECT_EQ(h.worldMaxX, 20.0f);
  EXPECT_EQ(h.worldMinY, -5.0f);
  for (size_t i = 0; i < m.vertices.size(); ++i) {
    // Twelve bytes are three floats, compared bit for bit, since loading should not round
    // anything.
    EXPECT_EQ(std::memcmp(&meshSections.vertices[i].position, &m.vertices[i].position, 12), 0) << i;
    EXPECT_EQ(std::memcmp(&meshSections.vertices[i].normal, &m.vertices[i].normal, 12), 0) << i;
  }
  for (size_t i = 0; i < m.faces.size(); ++i) {
    const MeshFace &a = meshSections.faces[i], &b = m.faces[i];
    EXPECT_EQ(std::vector<uint32_t>(a.corners, a.corners + 4),
              std::vector<uint32_t>(b.corners, b.corners + 4))
        << i;
    EXPECT_EQ(a.flags, b.flags) << i;
    EXPECT_EQ(a.surface, b.surface) << i;
    EXPECT_EQ(a.page, b.page) << i;
    EXPECT_EQ(std::memcmp(a.uv, b.uv, sizeof a.uv), 0) << i;
    EXPECT_EQ(a.normal.y, 1.0f) << i;
  }
  for (uint32_t z = 0; z < 2; ++z) {
    // The first word of a list is its count and the face numbers follow. Zone 1 reads 3, 3, 1, 2,
    // so the compared range runs from list + 1 to list + 4.
    const uint32_t* list = MESH_ZoneList(meshSections, z);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(list + 1, list + 1 + list[0]), m.zones[z]) << z;
  }
  EXPECT_STREQ(meshSections.paths[1].name, "camlane");
  EXPECT_EQ(meshSections.paths[1].firstPoint, 3u);
  EXPECT_EQ(meshSections.paths[1].pointCount, 2u);
  EXPECT_EQ(meshSections.pathPoints[4].z, 6.0f);
  EXPECT_EQ(meshSections.placements[0].heading, 0x4000);
  EXPECT_EQ(meshSections.placements[0].roll, 0xFFFF);
  EXPECT_EQ(meshSections.placements[1].x, 5.0f);
  EXPECT_STREQ(meshSections.lights[2].name, "DIRECTSUN");
  // Still the stored 4 here; the limit to pi applies to the pool light made when the lights flag
  // is on.
  EXPECT_EQ(meshSections.lights[1].outerAngle, 4.0f);
  EXPECT_EQ(meshSections.lights[1].blue, 0.75f);
  EXPECT_EQ(meshLightsLoaded, 0);
  EXPECT_EQ(lightsInUse, 0u);
}

TEST_F(MeshRoundTrip, MakesEachPageADeviceTextureAndTheMaterialADeviceMaterial) {
  putPair(writeD3d(fourFaces()));
  // Taken before the load, so the difference afterwards shows what the load kept. Buffers used for
  // the container must be back by then.
  const uint32_t blocks = memBlocksHeld;
  MESH_LoadLocal(kMesh, kPages, 0);
  ASSERT_EQ(meshTextureCount, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const TextureSurface& t = meshTexturePages[i];
    EXPECT_NE(t.videoSurface, nullptr) << i;
    EXPECT_NE(t.videoTexture, nullptr) << i;
    EXPECT_NE(t.textureHandle, 0u) << i;
    EXPECT_EQ(t.transparent, 1u) << "mesh pages are colour-keyed";
    EXPECT_EQ(t.texels, nullptr) << "the container is gone once the page is made";
  }
  EXPECT_EQ(meshTexturePages[1].width, 8u);
  // The last texel of the 8 x 8 page. The value 9 belongs to that page alone, so page 0's data
  // would give 7 and be noticed.
  EXPECT_EQ(texelAt(meshTexturePages[1], 7, 7), 9);
  EXPECT_EQ(memBlocksHeld, blocks + 1) << "the mesh's own block only";
  ASSERT_NE(meshMaterial.material, nullptr);
  EXPECT_NE(meshMaterial.handle, 0u);
  EXPECT_EQ(meshMaterialCount, 1u);
  EXPECT_EQ(meshMaterial.desc.diffuse.a, 0.5f);
  EXPECT_EQ(meshMaterial.desc.ambient.r, 1.0f);
  EXPECT_EQ(meshMaterial.desc.hTexture, 0u);
}

TEST_F(MeshRoundTrip, FillsTheGridTheZoneQueriesAndTheCullingRead) {
  D3dModel m = fourFaces();
  // X and Z zones are 40 wide and Y zones 10, so the expected meshZoneSize of 10 can't have come
  // from X or Z.
  m.grid.zoneSizeX = m.grid.zoneSizeZ = 40;
  m.grid.zoneSizeY = 10;
  m.grid.worldMinX = -100, m.grid.worldMinZ = 60;
  putPair(writeD3d(m));
  MESH_LoadLocal(kMesh, kPages, 0);
  EXPECT_EQ(meshZoneSize, 10.0f);
  // The asserted entries follow ((n - 2) * 10) squared, with 10 as the zone size: ring 24 gives
  // 220 squared, 48400, and ring 63 gives 610 squared. Rings 0 and 1 would come out above 0 by
  // that formula and are held to 0.
  EXPECT_EQ(meshRingDistSq[24], 48400.0f);
  EXPECT_EQ(meshRingDistSq[0], 0.0f);
  EXPECT_EQ(meshRingDistSq[1], 0.0f);
  EXPECT_EQ(meshRingDistSq[2], 0.0f);
  EXPECT_EQ(meshRingDistSq[63], 3721.0f * 100.0f);
  EXPECT_EQ(meshWorldMinX, -100.0f);
  EXPECT_EQ(meshWorldMinZ, 60.0f);
  EXPECT_EQ(meshZoneSizeX, 40.0f);
  EXPECT_EQ(meshZonesX, 2);
  EXPECT_EQ(meshZonesZ, 1);
  // The cull distance is looked up by draw distance, so 24 must give the ring 24 entry checked
  // above.
  meshDrawDistance = 24;
  EXPECT_EQ(MESH_CullDistSq(), 48400.0f);
}

// ---- Life cycle ----

using MeshLifeCycle = MeshTest;

TEST_F(MeshLifeCycle, ASecondLoadUnloadsTheFirstAndResetsTheDrawDistance) {
  putPair(writeD3d(fourFaces()));
  MESH_LoadLocal(kMesh, kPages, 1);
  // All counts are taken with the first mesh loaded. The second load of the same pair must end on
  // the same numbers, which fails if anything of the first is left behind.
  const uint32_t blocks = memBlocksHeld;
  const int objects = plat::device3d::liveObjects(), surfaces = dd::liveSurfaces();
  const uint32_t lights = lightsInUse;
  // Set by hand so that the second load has something to put back.
  meshDrawDistance = 24;
  MESH_LoadLocal(kMesh, kPages, 1);
  EXPECT_EQ(meshState, MESH_LOADED);
  EXPECT_EQ(meshDrawDistance, kMeshInitDrawDistance);
  EXPECT_EQ(memBlocksHeld, blocks);
  EXPECT_EQ(plat::device3d::liveObjects(), objects);
  EXPECT_EQ(dd::liveSurfaces(), surfaces);
  EXPECT_EQ(lightsInUse, lights);
  EXPECT_EQ(meshMaterialCount, 1u);
}

TEST_F(MeshLifeCycle, UnloadReleasesEverythingAndLeavesTheModuleReady) {
  // Counted before any mesh is loaded, with the module already started, so unloading has to return
  // to exactly these numbers.
  const int objects = plat::device3d::liveObjects(), surfaces = dd::liveSurfaces();
  const uint32_t blocks = memBlocksHeld;
  putPair(writeD3d(fourFaces()));
  MESH_LoadLocal(kMesh, kPages, 1);
  meshDrawDistance = 12;
  MESH_Unload();
  EXPECT_EQ(meshState, MESH_READY);
  EXPECT_EQ(meshDrawDistance, kMeshInitDrawDistance);
  EXPECT_EQ(meshSections.faces, nullptr);
  EXPECT_EQ(meshSections.zoneTable, nullptr);
  EXPECT_EQ(meshTextureCount, 0u);
  EXPECT_EQ(meshTexturePages[0].videoSurface, nullptr);
  EXPECT_EQ(meshMaterial.material, nullptr);
  EXPECT_EQ(meshMaterialCount, 0u);
  EXPECT_EQ(meshZonesX, 0);
  EXPECT_EQ(lightsInUse, 0u);
  EXPECT_EQ(memBlocksHeld, blocks);
  EXPECT_EQ(plat::device3d::liveObjects(), objects);
  EXPECT_EQ(dd::liveSurfaces(), surfaces);
  // Unloading leaves the module ready for another mesh; this second step ends the module itself
  // and brings the state to 0.
  MESH_Release();
  EXPECT_EQ(meshState, 0u);
  EXPECT_EQ(memBlocksHeld, blocks - 1) << "the view cones go at shut-down";
}

TEST_F(MeshLifeCycle, ALoadBeforeStartUpIsFatal) {
  putPair(writeD3d(fourFaces()));
  // Ends the module the fixture started, while both files are present, so the fatal text can have
  // no other cause than the missing start-up.
  MESH_Release();
  EXPECT_EQ(fatalText([] { MESH_LoadLocal(kMesh, kPages, 0); }), "[MESH ERROR: Not initialised]");
}

TEST_F(MeshLifeCycle, AMissingMeshIsTheFileLoadersError) {
  put(kPages, twoPages());
  // With no file to read, the error reports a size of 0.
  EXPECT_EQ(fatalText([] { MESH_Load(kMesh, kPages, 0); }), loadError(kMesh, 0));
}

// ---- Hostile mesh files ----

struct Hostile {
  // One way to damage a good file. The edit works on the bytes of fourFaces, so a case breaks one
  // thing and leaves the rest valid, and a refusal can be put down to that change.
  const char* what;
  std::function<void(std::vector<uint8_t>&)> edit;
};
// Lets googletest print the case's description when it fails instead of the raw bytes of the
// struct.
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.what; }
class HostileMesh : public MeshTest, public ::testing::WithParamInterface<Hostile> {};

// Offsets of the records in the fixture's file, read from its header.
size_t faceAt(const std::vector<uint8_t>& b, uint32_t i) {
  // The header gives the start of the face section and the records follow without gaps.
  return u32At(b, kMeshHdrFaceOffset) + i * kMeshFaceSize;
}
size_t zoneRecordAt(const std::vector<uint8_t>& b, uint32_t zone) {
  // Two lookups: the table entry of the zone holds the file offset of its record, and the record
  // begins with the face count. An entry of 0 marks an empty zone.
  return u32At(b, u32At(b, kMeshHdrZoneOffset) + zone * kZoneIndexSize);
}

TEST_P(HostileMesh, IsTheLoadErrorNamingTheFile) {
  std::vector<uint8_t> bytes = writeD3d(fourFaces());
  GetParam().edit(bytes);
  putPair(bytes);
  // The error text includes the file's size, so it is built from the bytes after the edit, which
  // may have shortened them.
  EXPECT_EQ(fatalText([] { MESH_LoadLocal(kMesh, kPages, 0); }), loadError(kMesh, bytes.size()));
  EXPECT_NE(meshState, MESH_LOADED);  // a refused file never counts as loaded
}

// Many values sit just past a limit: corner 12 of vertices 0 to 11, listed face 4 of faces 0 to 3,
// page 2 of pages 0 and 1. Others catch sums done in 32 bits. A grid of 2 x 1 x 0x80000001 zones
// makes 0x100000002, which wraps to 2 and would match the zone table.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileMesh,
    ::testing::Values(
        Hostile{"cut inside the header", [](auto& b) { b.resize(kMeshHeaderSize - 1); }},
        Hostile{"cut inside the last section", [](auto& b) { b.pop_back(); }},
        Hostile{"vertices past the end",
                [](auto& b) { setU32(b, kMeshHdrVertexOffset, static_cast<uint32_t>(b.size()) - 8); }},
        Hostile{"vertex count beyond the file", [](auto& b) { setU32(b, kMeshHdrVertexCount, 0x08000000); }},
        Hostile{"face count whose bytes pass 32 bits",
                [](auto& b) { setU32(b, kMeshHdrFaceCount, 0xFFFFFFFF); }},
        Hostile{"a corner beyond the vertices",
                [](auto& b) { setU32(b, faceAt(b, 1) + kFaceCorners + 4, 12); }},
        Hostile{"a quad's fourth corner beyond the vertices",
                [](auto& b) {
                  // Face 1 is a triangle, so the flag has to be set for its fourth corner to
                  // count. The same corner value without the flag is among the tolerated cases.
                  b[faceAt(b, 1) + kFaceFlags] |= kFaceQuad;
                  setU32(b, faceAt(b, 1) + kFaceCorners + 12, 0xFFFFFFFF);
                }},
        Hostile{"a zone count that is not NX x NY x NZ", [](auto& b) { setU32(b, kMeshHdrZonesX, 3); }},
        Hostile{"a grid whose zone count wraps 32 bits to the table's",
                [](auto& b) { setU32(b, kMeshHdrZonesX + 8, 0x80000001); }},
        Hostile{"zone table past the end",
                [](auto& b) { setU32(b, kMeshHdrZoneOffset, static_cast<uint32_t>(b.size()) - 4); }},
        Hostile{
            "a zone record past the end",
            [](auto& b) { setU32(b, u32At(b, kMeshHdrZoneOffset), static_cast<uint32_t>(b.size()) - 2); }},
        Hostile{"a zone's face count beyond the file",
                [](auto& b) { setU32(b, zoneRecordAt(b, 1), 0x40000000); }},
        Hostile{"a listed face beyond the faces",
                [](auto& b) { setU32(b, zoneRecordAt(b, 1) + kZoneCountSize + 4, 4); }},
        Hostile{"a path's points past the end",
                [](auto& b) { setU32(b, u32At(b, kMeshHdrPathOffset) + kPathFirstPoint, 0x10000000); }},
        Hostile{"a path's point count that wraps 32 bits",
                [](auto& b) {
                  // The second path starts at point 3, and 3 + 0xFFFFFFFE wraps to 1 in 32 bits,
                  // which would pass as lying within the 5 points.
                  setU32(b, u32At(b, kMeshHdrPathOffset) + kMeshPathSize + kPathPointCount, 0xFFFFFFFE);
                }},
        Hostile{"path count beyond the file", [](auto& b) { setU32(b, kMeshHdrPathCount, 0x01000000); }},
        Hostile{"a path of no points",
                [](auto& b) { setU32(b, u32At(b, kMeshHdrPathOffset) + kMeshPathSize + kPathPointCount, 0); }},
        Hostile{"the paths inside the header", [](auto& b) { setU32(b, kMeshHdrPathOffset, kMeshHdrZonesX); }},
        Hostile{"the vertices inside the header", [](auto& b) { setU32(b, kMeshHdrVertexOffset, 0); }},
        Hostile{"the zone table inside the header", [](auto& b) { setU32(b, kMeshHdrZoneOffset, kMeshHdrVersion); }},
        Hostile{"a zone record inside the header",
                [](auto& b) { setU32(b, u32At(b, kMeshHdrZoneOffset), kMeshHdrZonesX); }},
        Hostile{"light count beyond the file", [](auto& b) { setU32(b, kMeshHdrLightCount, 1000); }},
        Hostile{"placements past the end",
                [](auto& b) { setU32(b, kMeshHdrPlacementOffset, static_cast<uint32_t>(b.size())); }},
        Hostile{"a zone size of 0", [](auto& b) { setF32(b, kMeshHdrZoneSize, 0.0f); }},
        Hostile{"a zone size that is no number",
                [](auto& b) { setF32(b, kMeshHdrZoneSize + 8, std::numeric_limits<float>::quiet_NaN()); }},
        Hostile{"an infinite world minimum",
                [](auto& b) { setF32(b, kMeshHdrWorld, -std::numeric_limits<float>::infinity()); }},
        Hostile{"a face on a page the container lacks", [](auto& b) { b[faceAt(b, 3) + kFacePage] = 2; }}));

// An odd but acceptable file. After the load, holds checks what the loader made of the odd value,
// so a case proves more than the absence of an error.
struct Tolerated {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> edit;
  std::function<void()> holds;
};
void PrintTo(const Tolerated& t, std::ostream* os) { *os << t.what; }
class ToleratedMesh : public MeshTest, public ::testing::WithParamInterface<Tolerated> {};

TEST_P(ToleratedMesh, Loads) {
  std::vector<uint8_t> bytes = writeD3d(fourFaces());
  GetParam().edit(bytes);
  putPair(bytes);
  MESH_LoadLocal(kMesh, kPages, 0);
  // Must stop the test on failure, as holds reads the loaded sections.
  ASSERT_EQ(meshState, MESH_LOADED);
  GetParam().holds();
}

// The cases fix where the loader is lenient. An unused fourth corner is reset to 0, a name without
// a terminator in its field still reads as 24 characters, and a face stored as queued comes out
// hidden as well.
INSTANTIATE_TEST_SUITE_P(
    Files, ToleratedMesh,
    ::testing::Values(
        Tolerated{"a triangle's unused fourth corner",
                  [](auto& b) { setU32(b, faceAt(b, 1) + kFaceCorners + 12, 0xFFFFFFFF); },
                  [] { EXPECT_EQ(meshSections.faces[1].corners[3], 0u); }},
        Tolerated{"two zones sharing one record",
                  [](auto& b) { setU32(b, u32At(b, kMeshHdrZoneOffset) + 4, zoneRecordAt(b, 0)); },
                  [] {
                    // Equal pointers: both zones use the one record in place, and no copy is made.
                    // Its count is 1, the quad of zone 0.
                    EXPECT_EQ(MESH_ZoneList(meshSections, 1), MESH_ZoneList(meshSections, 0));
                    EXPECT_EQ(MESH_ZoneList(meshSections, 1)[0], 1u);
                  }},
        Tolerated{"an empty zone", [](auto& b) { setU32(b, u32At(b, kMeshHdrZoneOffset), 0); },
                  [] {
                    // A table entry of 0 gives no list at all, so callers of MESH_ZoneList have to
                    // expect null.
                    EXPECT_EQ(MESH_ZoneList(meshSections, 0), nullptr);
                    EXPECT_EQ(meshStats.emptyZones, 1u);
                  }},
        Tolerated{"a path name that fills its field",
                  [](auto& b) { std::memset(&b[u32At(b, kMeshHdrPathOffset)], 'P', kPathNameLen); },
                  [] { EXPECT_EQ(std::string(meshSections.paths[0].name), std::string(24, 'P')); }},
        Tolerated{"no placements at a wild offset",
                  [](auto& b) {
                    // With a count of 0 there is nothing to read, so the offset, far beyond the
                    // file, must not lead to a refusal.
                    setU32(b, kMeshHdrPlacementCount, 0);
                    setU32(b, kMeshHdrPlacementOffset, 0xFFFFFFF0);
                  },
                  [] { EXPECT_EQ(meshSections.header->placementCount, 0u); }},
        Tolerated{"a face stored as taken by a walk, which stays hidden",
                  [](auto& b) { b[faceAt(b, 0) + kFaceFlags] |= kFaceQueued; },
                  [] { EXPECT_EQ(meshSections.faces[0].flags, kFaceQuad | kFaceQueued | kFaceHidden); }}));

TEST_F(MeshTest, TheVersionMustBe5) {
  std::vector<uint8_t> bytes = writeD3d(fourFaces());
  // The rest of the file stays valid. A wrong version has its own message, different from the
  // general load error.
  setU32(bytes, kMeshHdrVersion, 4);
  putPair(bytes);
  EXPECT_EQ(fatalText([] { MESH_LoadLocal(kMesh, kPages, 0); }),
            "[MESH ERROR: Currently unsupported version]");
}

// Random damage anywhere in a file is either parsed or refused, never read out of bounds.
TEST_F(MeshTest, RandomlyDamagedFilesAreParsedOrRefused) {
  const std::vector<uint8_t> sound = writeD3d(fourFaces());
  const uint32_t blocks = memBlocksHeld;
  // The fixed seed makes a failing round come out the same on the next run.
  std::mt19937 random(12345);
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = sound;
    // One to four bytes are changed per round; two hits may fall on the same place.
    const int hits = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < hits; ++k)
      bytes[random() % bytes.size()] = static_cast<uint8_t>(random() >> (k % 3 ? 0 : 24));
    MeshSections parsed{};
    // The parser is called directly because it returns its refusal, where MESH_LoadLocal would end
    // in a fatal stop on the first bad file.
    const MeshParse result =
        MESH_ParseFile(bytes.data(), static_cast<uint32_t>(bytes.size()), "damaged", parsed);
    // A parsed mesh owns one block that the caller frees. A refused one must have freed its own,
    // which the block count below checks in both cases.
    if (result == MeshParse::Ok)
      MEM_Free(parsed.block);
    else
      ++refused;
    ASSERT_EQ(memBlocksHeld, blocks) << "round " << round;
  }
  // Keeps the test meaningful: a parser that accepted nearly everything would pass the rounds
  // above but fail here.
  EXPECT_GT(refused, 30);
}

// ---- Texture pages ----

struct PageCase {
  // The fields are the description, the file name given to the loader, the bytes stored under it
  // and the outcome. "load error" in expected is a marker, replaced by the full text with name and
  // size when the test runs.
  const char* what;
  const char* name;
  std::vector<uint8_t> container;
  const char* expected;  // the fatal text; "" loads
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.what; }
class MeshPages : public MeshTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(MeshPages, ComeFromADdsfContainer) {
  const PageCase& c = GetParam();
  put(kMesh, writeD3d(fourFaces()));
  put(c.name, c.container);
  const std::string name = c.name;
  const std::string text = c.expected;
  // An empty expectation means the pair has to load, with both pages made.
  if (text.empty()) {
    MESH_LoadLocal(kMesh, c.name, 0);
    EXPECT_EQ(meshTextureCount, 2u);
    return;
  }
  EXPECT_EQ(fatalText([&] { MESH_LoadLocal(kMesh, name.c_str(), 0); }),
            text == "load error" ? loadError(c.name, c.container.size()) : text);
}

// The ending of the name is judged first, whatever its case, so the two wrong names fail although
// their contents are good. Page faults give the load error naming the container, while a broken
// chunk or a 257th page gives the chunk message.
INSTANTIATE_TEST_SUITE_P(
    Containers, MeshPages,
    ::testing::Values(PageCase{"an extension in capitals", "meshes\\T.DDS", twoPages(), ""},
                      PageCase{"no extension", "meshes\\tex", twoPages(),
                               "I don't know what to do with meshes\\tex"},
                      PageCase{"another extension", "meshes\\t.TGA", twoPages(), "I can't load .TGA files"},
                      PageCase{"a page without its palette", "meshes\\t.dds",
                               writeDdsf({page(4, true), page(4, false)}), "load error"},
                      PageCase{"a page of no texels", "meshes\\t.dds",
                               writeDdsf({page(4, true), page(0, true)}), "load error"},
                      PageCase{"a chunk cut short", "meshes\\t.dds",
                               [] {
                                 std::vector<uint8_t> b = twoPages();
                                 // Takes five bytes off the last chunk, so it holds less than it
                                 // announces.
                                 b.resize(b.size() - 5);
                                 return b;
                               }(),
                               "Invalid DDS Chunk"},
                      PageCase{"more than 256 pages", "meshes\\t.dds",
                               writeDdsf(std::vector<DdsfImage>(257, page(1, true))), "Invalid DDS Chunk"}));

// An 8-bit picture whose texel at (x, y) is (x + 2y) mod 251 + 1, with a palette of greys.
PcxPicture picture(uint32_t width, uint32_t height) {
  // Values run from 1 to 251 and are never 0, so a 0 found in a page is known to be filling and
  // not part of the picture.
  PcxPicture p;
  p.width = width, p.height = height;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) p.pixels.push_back(static_cast<uint8_t>((x + 2 * y) % 251 + 1));
  for (int i = 0; i < 256; ++i) p.palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
  return p;
}

using PcxPages = MeshTest;

TEST_F(PcxPages, AQuestionMarkTakesPagesAToTheFirstMissingPicture) {
  put(kMesh, writeD3d(fourFaces()));
  for (const char* name :
       {"pcx\\texa.pcx", "pcx\\texb.pcx", "pcx\\texc.pcx", "pcx\\texd.pcx", "pcx\\texf.pcx"})
    put(name, writePcx(picture(256, 256)));
  // The question mark stands for the letters from a on. Pictures a to d exist and e does not, so
  // the count ends at 4 even though f is there.
  MESH_LoadLocal(kMesh, "pcx\\tex?.pcx", 1);
  EXPECT_EQ(meshTextureCount, 4u) << "texe.pcx is missing, so texf.pcx is never read";
  EXPECT_NE(meshTexturePages[3].textureHandle, 0u);
  EXPECT_EQ(meshTexturePages[4].videoSurface, nullptr);
  // From the picture formula: (5 + 2 * 3) mod 251 + 1 = 12.
  EXPECT_EQ(texelAt(meshTexturePages[2], 5, 3), 12);
}

TEST_F(PcxPages, ASingleNameMakesPageZero) {
  D3dModel m = fourFaces();
  // One picture makes one page, and a face on a page that doesn't exist is refused, so the faces
  // on page 1 are moved to page 0.
  for (MeshFace& f : m.faces) f.page = 0;
  put(kMesh, writeD3d(m));
  put("pcx\\tex.pcx", writePcx(picture(256, 256)));
  MESH_LoadLocal(kMesh, "pcx\\tex.pcx", 0);
  EXPECT_EQ(meshTextureCount, 1u);
  EXPECT_TRUE(meshTexturePages[0].transparent);
}

TEST_F(PcxPages, ASmallerPictureFillsItsCornerAndIsReported) {
  // Too wide and too low at once, so one picture shows both the cut at column 256 and the empty
  // rows from 200 on.
  put("pcx\\p.pcx", writePcx(picture(320, 200)));
  ASSERT_TRUE(MESH_LoadPcxPage("pcx\\p.pcx", 0));
  const TextureSurface& t = meshTexturePages[0];
  EXPECT_EQ(t.width, 256u);
  EXPECT_EQ(t.height, 256u);
  // 255 + 2 * 199 = 653, which leaves 151 after division by 251, so the texel is 152.
  EXPECT_EQ(texelAt(t, 255, 199), (255 + 398) % 251 + 1) << "columns past 255 are cut";
  EXPECT_EQ(texelAt(t, 0, 200), 0) << "rows the picture leaves are index 0";
  EXPECT_TRUE(
      log.contains("WARNING: PCX pcx\\p.pcx is smaller than 256 x 256. (Texture space will be wasted)"));
  EXPECT_EQ(meshTextureCount, 1u);
  // A missing picture is an ordinary false, not a fatal stop; the question mark loading can end on
  // it. The page count stays as it was.
  EXPECT_FALSE(MESH_LoadPcxPage("pcx\\none.pcx", 1));
  EXPECT_EQ(meshTextureCount, 1u);
}

// The page buffer comes from the memory watcher and goes back to it, also when the picture
// cannot be opened.
TEST_F(PcxPages, TakeTheirBufferFromTheMemoryWatcher) {
  put("pcx\\p.pcx", writePcx(picture(256, 256)));
  const uint32_t held = memBlocksHeld;
  ASSERT_TRUE(MESH_LoadPcxPage("pcx\\p.pcx", 0));
  // 256 x 256 texels of one byte make 65536. The buffer is already freed by now, so the log line
  // is the evidence that it came from the watcher.
  EXPECT_TRUE(log.contains("of 65536 bytes Name {PCX page}."));
  EXPECT_EQ(memBlocksHeld, held);
  EXPECT_FALSE(MESH_LoadPcxPage("pcx\\none.pcx", 1));
  EXPECT_EQ(memBlocksHeld, held);
}

TEST_F(PcxPages, TakeTheirPaletteInTheTextureByteOrder) {
  PcxPicture p = picture(256, 256);
  // Three different values, so red and blue in the wrong order would fail the test.
  p.palette[12] = {200, 100, 50};
  put("pcx\\p.pcx", writePcx(p));
  ASSERT_TRUE(MESH_LoadPcxPage("pcx\\p.pcx", 0));
  dd::PaletteEntry e[256];
  ASSERT_NE(meshTexturePages[0].ddPalette, nullptr);
  ASSERT_EQ(meshTexturePages[0].ddPalette->getEntries(0, 0, 256, e), DD_OK);
  EXPECT_EQ(e[12].peRed, 200);
  EXPECT_EQ(e[12].peGreen, 100);
  EXPECT_EQ(e[12].peBlue, 50);
}

// The picture is built by a function, so the bytes are made when the case runs and not while the
// list of cases is set up.
struct BadPcx {
  const char* what;
  std::function<std::vector<uint8_t>()> file;
  const char* expected;  // "load error" for the load error naming the picture
};
void PrintTo(const BadPcx& b, std::ostream* os) { *os << b.what; }
class HostilePcx : public MeshTest, public ::testing::WithParamInterface<BadPcx> {};

TEST_P(HostilePcx, IsRefused) {
  const std::vector<uint8_t> bytes = GetParam().file();
  put("pcx\\p.pcx", bytes);
  const std::string expected = GetParam().expected;
  EXPECT_EQ(fatalText([] { MESH_LoadPcxPage("pcx\\p.pcx", 0); }),
            expected == "load error" ? loadError("pcx\\p.pcx", bytes.size()) : expected);
}

// A well-formed picture of the wrong kind gets its own message; damaged ones get the load error
// with name and size.
INSTANTIATE_TEST_SUITE_P(Pictures, HostilePcx,
                         ::testing::Values(BadPcx{"a 24-bit picture",
                                                  [] {
                                                    PcxPicture p;
                                                    p.width = p.height = 4, p.planes = 3;
                                                    // 4 x 4 pixels in three planes are 48 bytes.
                                                    p.pixels.assign(48, 9);
                                                    return writePcx(p);
                                                  },
                                                  "PCX must have 8 bits per pixel"},
                                           BadPcx{"a header cut short",
                                                  [] { return std::vector<uint8_t>(100, 10); }, "load error"},
                                           BadPcx{"runs cut short",
                                                  [] {
                                                    std::vector<uint8_t> b = writePcx(picture(256, 256));
                                                    // The 128-byte header stays whole, and the data ends
                                                    // long before 65536 texels are decoded.
                                                    b.resize(2000);
                                                    return b;
                                                  },
                                                  "load error"},
                                           BadPcx{"a minimum past the maximum",
                                                  [] {
                                                    std::vector<uint8_t> b = writePcx(picture(256, 256));
                                                    // Little-endian 0x7FFF, or 32767, far past the
                                                    // maximum of 255, so a width worked out from the two
                                                    // would be negative.
                                                    b[4] = 0xFF, b[5] = 0x7F;  // xmin
                                                    return b;
                                                  },
                                                  "load error"}));

// ---- Lights ----

using MeshLights = MeshTest;

TEST_F(MeshLights, TheConsoleCommandLoadsAPairWithItsLights) {
  D3dModel m = fourFaces();
  // A single light that isn't ambient, so exactly one pool light shows that the command passed the
  // flag on.
  m.lights = {light("POINT", kLightPoint)};
  putPair(writeD3d(m));
  Con_Initialise();
  ASSERT_EQ(Con_Execute("MeshLoad meshes/t.d3d meshes/t.dds"), 1);  // typed slashes name the files
  EXPECT_EQ(meshState, MESH_LOADED);
  EXPECT_EQ(meshLightsLoaded, 1) << "the command loads with the lights flag on";
  EXPECT_EQ(lightsInUse, 1u);
}

TEST_F(MeshLights, AmbientLightsSetTheAmbientAndTheOthersTakePoolLights) {
  D3dModel m = fourFaces();
  MeshLight second = light("AMBIENT2", kLightAmbient);
  // Pure red differs from the first ambient light in all channels, so the result tells which of
  // the two was kept. The mean of 255, 0 and 0 is the alpha of 85.
  second.red = 1.0f, second.green = 0.0f, second.blue = 0.0f;
  MeshLight point = light("POINT", kLightPoint);
  // With both ambient lights removed, the rest move up: SPOT1 is 0, POINT 1, DIRECTSUN 2 and ODD
  // 3. The indices into meshLights below use these new places.
  m.lights = {light("AMBIENT", kLightAmbient),
              light("SPOT1", kLightSpot),
              second,
              point,
              light("DIRECTSUN", kLightAmbient),
              light("ODD", 7)};
  putPair(writeD3d(m));
  MESH_LoadLocal(kMesh, kPages, 1);
  EXPECT_EQ(meshLightsLoaded, 1);
  EXPECT_EQ(meshSections.header->lightCount, 4u) << "six lights less the two ambient ones";
  EXPECT_EQ(sceneLighting.ambientRed, 255) << "the second ambient light wins";
  EXPECT_EQ(sceneLighting.ambientGreen, 0);
  EXPECT_EQ(sceneLighting.ambientAlpha, 85) << "the mean of the colour";
  ASSERT_EQ(lightsInUse, 3u) << "the light of another type takes none";
  ASSERT_NE(meshLights[2], nullptr);
  // The light of unknown type keeps its place in the list and its share in the count, but its
  // pointer is null. Code that walks meshLights has to allow for that.
  EXPECT_EQ(meshLights[3], nullptr);

  const D3DLIGHT2& spot = meshLights[0]->desc;
  EXPECT_EQ(spot.dltType, D3DLIGHT_SPOT);
  EXPECT_EQ(spot.dvPhi, 3.14159274f) << "an outer angle of 4 is held to pi";
  EXPECT_EQ(spot.dvTheta, 0.5f);
  // Target minus position, 4 - 1 = 3, not scaled to length 1. The range below is the length of
  // this same vector.
  EXPECT_EQ(spot.dvDirection.x, 3.0f);
  EXPECT_FLOAT_EQ(spot.dvRange, std::sqrt(27.0f));
  EXPECT_EQ(spot.dvAttenuation0, 1.0f);
  EXPECT_EQ(spot.dvPosition.y, 2.0f);
  EXPECT_EQ(spot.dcvColor.b, 0.75f);
  EXPECT_EQ(meshLights[0]->changed, 1);

  const D3DLIGHT2& pointLight = meshLights[1]->desc;
  EXPECT_EQ(pointLight.dltType, D3DLIGHT_POINT);
  // A point light has no use for its target, so its range is the zone size instead.
  EXPECT_EQ(pointLight.dvRange, meshZoneSize);
  EXPECT_EQ(pointLight.dvAttenuation2, 1.0f);

  const D3DLIGHT2& sun = meshLights[2]->desc;
  EXPECT_EQ(sun.dltType, D3DLIGHT_DIRECTIONAL) << "a DIRECT name makes a directional light";
  EXPECT_EQ(sun.dvDirection.z, 3.0f);

  MESH_Unload();
  EXPECT_EQ(lightsInUse, 0u);
  EXPECT_EQ(meshLights[0], nullptr);
}

TEST_F(MeshLights, ALightWithoutAFreePoolEntryIsSkipped) {
  std::vector<Light*> taken;
  // Takes all pool lights but one, so the first spot gets the last free light and the second finds
  // none.
  for (uint32_t i = 0; i + 1 < MAX_LIGHTS; ++i) taken.push_back(LGT_Alloc());
  D3dModel m = fourFaces();
  m.lights = {light("SPOT1", kLightSpot), light("SPOT2", kLightSpot)};
  putPair(writeD3d(m));
  MESH_LoadLocal(kMesh, kPages, 1);
  EXPECT_NE(meshLights[0], nullptr);
  EXPECT_EQ(meshLights[1], nullptr);
  EXPECT_EQ(meshSections.header->lightCount, 2u);
  MESH_Unload();
  // Unloading gives back the mesh's own light alone; those taken by the test are still in use and
  // are freed below.
  EXPECT_EQ(lightsInUse, MAX_LIGHTS - 1);
  for (Light* l : taken) LGT_Free(l);
}

TEST_F(MeshLights, MoreThanThePoolHoldsIsRefusedButAmbientLightsTakeNoSlot) {
  D3dModel m = fourFaces();
  // Fills the slots exactly. The ambient light added next makes the file's count one higher than
  // the slots, and the mesh must still load.
  m.lights.assign(kMeshLightSlots, light("SPOT", kLightSpot));
  m.lights.push_back(light("AMBIENT", kLightAmbient));
  putPair(writeD3d(m));
  MESH_LoadLocal(kMesh, kPages, 1);
  EXPECT_EQ(lightsInUse, kMeshLightSlots);
  // One more light that needs a slot, which takes the total past the limit. A check by stored type
  // alone would miss it.
  m.lights.push_back(light("DIRECTSUN", kLightAmbient));  // directional whatever its type
  const std::vector<uint8_t> bytes = writeD3d(m);
  put(kMesh, bytes);
  EXPECT_EQ(fatalText([] { MESH_LoadLocal(kMesh, kPages, 1); }), loadError(kMesh, bytes.size()));
}

// ---- Restore ----

TEST_F(MeshTest, LostPagesAreRebuiltWithNewHandles) {
  putPair(writeD3d(fourFaces()));
  MESH_LoadLocal(kMesh, kPages, 0);
  dd::loseSurfaces();
  ASSERT_EQ(meshTexturePages[1].videoSurface->isLost(), DDERR_SURFACELOST);
  // Brings back the display's own surfaces first. The texture pages are a separate step, and the
  // surface count is taken between the two.
  ASSERT_TRUE(Vid_RestoreSurfaces());
  const int surfaces = dd::liveSurfaces();
  EXPECT_TRUE(MESH_RestoreTextures());
  for (uint32_t i = 0; i < meshTextureCount; ++i) {
    const TextureSurface& t = meshTexturePages[i];
    EXPECT_EQ(t.videoSurface->isLost(), DD_OK) << i;
    EXPECT_NE(t.textureHandle, 0u) << i;
  }
  EXPECT_EQ(dd::liveSurfaces(), surfaces) << "each rebuilt surface replaces its lost one";
}

TEST_F(MeshTest, APageWhoseSurfaceWillNotRestoreWaitsForTheNextCall) {
  putPair(writeD3d(fourFaces()));
  MESH_LoadLocal(kMesh, kPages, 0);
  dd::loseSurfaces();
  ASSERT_TRUE(Vid_RestoreSurfaces());
  // Armed after Vid_RestoreSurfaces, so that the failure falls on the first page and not on one of
  // the display's surfaces.
  dd::failNextRestore();
  // Still reports success with page 0 lost. The failure must not keep page 1 from being rebuilt,
  // and the next call tries page 0 again.
  EXPECT_TRUE(MESH_RestoreTextures());
  EXPECT_EQ(meshTexturePages[0].videoSurface->isLost(), DDERR_SURFACELOST);
  EXPECT_EQ(meshTexturePages[1].videoSurface->isLost(), DD_OK);
  EXPECT_TRUE(MESH_RestoreTextures());
  EXPECT_EQ(meshTexturePages[0].videoSurface->isLost(), DD_OK);
}

// ---- Statistics ----

using MeshStatsTest = MeshTest;

TEST_F(MeshStatsTest, CountOverEachZonesOwnFaceList) {
  putPair(writeD3d(fourFaces()));
  MESH_LoadLocal(kMesh, kPages, 0);
  const MeshStats& s = meshStats;
  // Zone 0 lists 1 face and zone 1 lists 3, which gives the least, the most and the total of 4.
  EXPECT_EQ(s.usedZones, 2u);
  EXPECT_EQ(s.emptyZones, 0u);
  EXPECT_EQ(s.mostFaces, 3u);
  EXPECT_EQ(s.leastFaces, 1u);
  EXPECT_EQ(s.totalListed, 4u);
  // Zone 1 lists faces 3, 1, 2: a quad and two triangles, not the three faces from 3 on.
  EXPECT_EQ(s.quadsInZones, 2u);
  EXPECT_EQ(s.trianglesInZones, 2u);
  // A triangle is half of a 10 x 10 square, 50, and a quad the whole, 100. Two of each average
  // (100 + 50 + 50 + 100) / 4 = 75.
  EXPECT_DOUBLE_EQ(s.smallestArea, 50.0);
  EXPECT_DOUBLE_EQ(s.largestArea, 100.0);
  EXPECT_DOUBLE_EQ(s.averageArea, 75.0);
}

TEST_F(MeshStatsTest, MeshInfoPrintsTheStatisticsOnlyWithAMeshLoaded) {
  const int slot = Con_FindCommand("Mesh_Info");
  ASSERT_GE(slot, 0);
  EXPECT_EQ(commandTable[slot].handler, &Mesh_Info);
  // Starts from an empty console, so the line number afterwards equals the number of lines
  // printed.
  consoleLine = 0;
  std::memset(consoleLines, 0, sizeof consoleLines);
  EXPECT_EQ(Mesh_Info(1, nullptr), 1);
  // Without a mesh the command still returns 1 but prints nothing.
  EXPECT_EQ(consoleLine, 0);
  putPair(writeD3d(fourFaces()));
  MESH_LoadLocal(kMesh, kPages, 0);
  EXPECT_EQ(Mesh_Info(1, nullptr), 1);
  // Ten lines, found at indices 1 to 10; index 0 stays unused. An ASSERT, since the comparisons
  // below rely on those positions.
  ASSERT_EQ(consoleLine, 10);
  EXPECT_STREQ(consoleLines[1], "NumFaces 4 NumVertices 12 NumZones 2");
  EXPECT_STREQ(consoleLines[2], "Quads In Zones 2 Triangles In Zones 2");
  EXPECT_STREQ(consoleLines[3], "NumXZones 2 NumYZones 1 NumZZones 1");
  // Compared letter for letter, so the spelling here must follow the text the command prints.
  EXPECT_STREQ(consoleLines[8], "Emtpy Zones 0 Used Zones 2");
  // The average is 4 listed faces over 2 used zones.
  EXPECT_STREQ(consoleLines[9], "Zone Poly usage Most 3 Least 1 Average 2 Overdraw potential 1.000000");
  EXPECT_STREQ(consoleLines[10], "Smallest area 50.000000 Largest area 100.000000 Average area 75.000000");
}

}  // namespace
