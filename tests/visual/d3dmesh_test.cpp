// The track mesh loader: the generator's writer against the game's reader, hostile mesh and
// texture files, the module's life cycle and the statistics.
#include "visual/d3dmesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/memory.h"
#include "core/shell.h"
#include "d3dwriter.h"
#include "ddsf.h"
#include "platform/files.h"
#include "support/exit_trap.h"

namespace {

namespace fs = std::filesystem;

const char* const kMesh = "meshes\\t.d3d";
const char* const kPages = "meshes\\t.dds";

MeshLight light(const char* name, uint32_t type) {
  MeshLight l{};
  std::strncpy(l.name, name, kLightNameLen);
  l.type = type;
  l.position = {1, 2, 3};
  l.target = {4, 5, 6};
  l.innerAngle = 0.5f;
  l.outerAngle = 4.0f;
  l.red = 0.25f, l.green = 0.5f, l.blue = 0.75f;
  return l;
}

MeshFace face(std::initializer_list<uint32_t> corners, uint8_t flags, uint8_t surface,
              uint8_t page) {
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

// Two zones of 10 x 10: a quad in zone 0; two triangles and a raised quad in zone 1, whose
// list does not run in face order. Two paths, two placements, three lights.
D3dModel fourFaces() {
  D3dModel m;
  m.grid.zonesX = 2, m.grid.zonesY = 1, m.grid.zonesZ = 1;
  m.grid.zoneSizeX = m.grid.zoneSizeY = m.grid.zoneSizeZ = 10;
  m.grid.worldMinX = 0, m.grid.worldMaxX = 20;
  m.grid.worldMinY = -5, m.grid.worldMaxY = 5;
  m.grid.worldMinZ = 0, m.grid.worldMaxZ = 10;
  for (float y : {0.0f, 2.0f})
    for (float z : {0.0f, 10.0f})
      for (float x : {0.0f, 10.0f, 20.0f}) m.vertices.push_back({{x, y, z}, {0, 1, 0}});
  // Vertices: 0-2 along x at z 0, 3-5 at z 10; 6-11 the same two rows raised to y 2.
  m.faces = {face({0, 3, 1, 4}, 0, kSurfaceRoad, 0), face({1, 4, 2}, 0, kSurfaceGrass, 1),
             face({4, 5, 2}, kFaceFlat, kSurfaceGrass, 1),
             face({7, 10, 8, 11}, kFaceTranslucent, kSurfaceWall, 0)};
  m.zones = {{0}, {3, 1, 2}};
  m.addPath("RACEPOINT1", {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}});
  m.addPath("camlane", {{15, 0, 5}, {16, 0, 6}});
  m.placements = {{1, 2, 3, 0x100, 0x4000, 0xFFFF}, {5, 6, 7, 1, 2, 3}};
  m.lights = {light("AMBIENT", kLightAmbient), light("SPOT1", kLightSpot),
              light("DIRECTSUN", kLightAmbient)};
  return m;
}

DdsfImage page(uint32_t size, bool withPalette) {
  DdsfImage image;
  image.width = image.height = size;
  image.texels.assign(size * size, 7);
  if (withPalette) image.palette.assign(256, DdsfRgb{10, 20, 30});
  return image;
}

std::vector<uint8_t> twoPages() { return writeDdsf({page(4, true), page(8, true)}); }

uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | b[at + 1] << 8 | b[at + 2] << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}
void setU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void setF32(std::vector<uint8_t>& b, size_t at, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  setU32(b, at, v);
}

// A data root of its own with the memory watcher and the module started as at start-up.
class MeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');
    dir_ = fs::temp_directory_path() /
           ("corvanta-mesh-" + std::to_string(std::random_device{}()) + "-" + test);
    fs::create_directories(dir_);
    plat::files::setDataRoot(dir_.string());
    SYS_BeginLife();
    MEM_Init();
    MESH_Init();
  }
  void TearDown() override {
    MESH_Release();
    EXPECT_EQ(memBlocksHeld, 0u);
    MEM_Report();
    plat::files::setDataRoot("");
    fs::remove_all(dir_);
  }
  void put(const std::string& gameName, const std::vector<uint8_t>& bytes) {
    std::string relative = gameName;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  void putPair(const std::vector<uint8_t>& mesh, const std::vector<uint8_t>& pages = twoPages()) {
    put(kMesh, mesh);
    put(kPages, pages);
  }
  // Runs f, which must end in the fatal path; gives the message box text.
  template <typename F>
  std::string fatalText(F f) {
    ExitTrap trap;
    try {
      f();
    } catch (const ProcessExit& e) {
      EXPECT_EQ(e.code, 1);
      return trap.boxText();
    }
    ADD_FAILURE() << "no fatal error";
    return "";
  }
  static std::string loadError(const char* name, size_t size) {
    return std::string("Load Error (File {") + name + "} of size " + std::to_string(size) +
           " bytes)";
  }

  fs::path dir_;
  LogCapture log;
};

// ---- Writer to loader ----

using MeshRoundTrip = MeshTest;

TEST_F(MeshRoundTrip, ReadsBackEverySectionAsWritten) {
  const D3dModel m = fourFaces();
  putPair(writeD3d(m));
  MESH_LoadLocal(kMesh, kPages, 0);
  ASSERT_EQ(meshState, MESH_LOADED);
  const TrackMesh& h = *meshSections.header;
  EXPECT_EQ(h.version, kMeshVersion);
  EXPECT_EQ(h.vertexCount, m.vertices.size());
  EXPECT_EQ(h.faceCount, m.faces.size());
  EXPECT_EQ(h.zoneCount, 2u);
  EXPECT_EQ(h.pathCount, 2u);
  EXPECT_EQ(h.pointCount, 5u);
  EXPECT_EQ(h.lightCount, 3u);
  EXPECT_EQ(h.placementCount, 2u);
  EXPECT_EQ(h.worldMaxX, 20.0f);
  EXPECT_EQ(h.worldMinY, -5.0f);
  for (size_t i = 0; i < m.vertices.size(); ++i) {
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
  EXPECT_EQ(meshSections.lights[1].outerAngle, 4.0f);
  EXPECT_EQ(meshSections.lights[1].blue, 0.75f);
  EXPECT_EQ(meshTextureCount, 2u);
  EXPECT_EQ(meshImages[1].width, 8u);
  ASSERT_NE(meshImages[1].palette, nullptr);
  EXPECT_EQ(meshImages[1].palette[2], 30);
  EXPECT_EQ(meshMaterialCount, 1u);
  EXPECT_EQ(meshMaterial.desc.diffuse.a, 0.5f);
  EXPECT_EQ(meshMaterial.desc.ambient.r, 1.0f);
}

TEST_F(MeshRoundTrip, FillsTheGridTheZoneQueriesAndTheCullingRead) {
  D3dModel m = fourFaces();
  m.grid.zoneSizeX = m.grid.zoneSizeZ = 40;
  m.grid.zoneSizeY = 10;
  m.grid.worldMinX = -100, m.grid.worldMinZ = 60;
  putPair(writeD3d(m));
  MESH_LoadLocal(kMesh, kPages, 0);
  EXPECT_EQ(meshZoneSize, 10.0f);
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
  meshDrawDistance = 24;
  EXPECT_EQ(MESH_CullDistSq(), 48400.0f);
}

// ---- Life cycle ----

using MeshLifeCycle = MeshTest;

TEST_F(MeshLifeCycle, ASecondLoadUnloadsTheFirstAndResetsTheDrawDistance) {
  putPair(writeD3d(fourFaces()));
  MESH_LoadLocal(kMesh, kPages, 0);
  const uint32_t blocks = memBlocksHeld;
  meshDrawDistance = 24;
  MESH_LoadLocal(kMesh, kPages, 0);
  EXPECT_EQ(meshState, MESH_LOADED);
  EXPECT_EQ(meshDrawDistance, kMeshInitDrawDistance);
  EXPECT_EQ(memBlocksHeld, blocks);
  EXPECT_EQ(meshMaterialCount, 1u);
}

TEST_F(MeshLifeCycle, UnloadFreesEverythingAndLeavesTheModuleReady) {
  putPair(writeD3d(fourFaces()));
  MESH_LoadLocal(kMesh, kPages, 0);
  meshDrawDistance = 12;
  MESH_Unload();
  EXPECT_EQ(meshState, MESH_READY);
  EXPECT_EQ(meshDrawDistance, kMeshInitDrawDistance);
  EXPECT_EQ(meshSections.faces, nullptr);
  EXPECT_EQ(meshSections.zoneTable, nullptr);
  EXPECT_EQ(meshTextureCount, 0u);
  EXPECT_EQ(meshMaterialCount, 0u);
  EXPECT_EQ(meshZonesX, 0);
  EXPECT_EQ(memBlocksHeld, 0u);
  MESH_Release();
  EXPECT_EQ(meshState, 0u);
}

TEST_F(MeshLifeCycle, ALoadBeforeStartUpIsFatal) {
  putPair(writeD3d(fourFaces()));
  MESH_Release();
  EXPECT_EQ(fatalText([] { MESH_LoadLocal(kMesh, kPages, 0); }), "[MESH ERROR: Not initialised]");
}

TEST_F(MeshLifeCycle, AMissingMeshIsTheFileLoadersError) {
  put(kPages, twoPages());
  EXPECT_EQ(fatalText([] { MESH_Load(kMesh, kPages, 0); }), loadError(kMesh, 0));
}

// ---- Hostile mesh files ----

struct Hostile {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> edit;
};
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.what; }
class HostileMesh : public MeshTest, public ::testing::WithParamInterface<Hostile> {};

// Offsets of the records in the fixture's file, read from its header.
size_t faceAt(const std::vector<uint8_t>& b, uint32_t i) {
  return u32At(b, kMeshHdrFaceOffset) + i * kMeshFaceSize;
}
size_t zoneRecordAt(const std::vector<uint8_t>& b, uint32_t zone) {
  return u32At(b, u32At(b, kMeshHdrZoneOffset) + zone * kZoneIndexSize);
}

TEST_P(HostileMesh, IsTheLoadErrorNamingTheFile) {
  std::vector<uint8_t> bytes = writeD3d(fourFaces());
  GetParam().edit(bytes);
  putPair(bytes);
  EXPECT_EQ(fatalText([] { MESH_LoadLocal(kMesh, kPages, 0); }), loadError(kMesh, bytes.size()));
  EXPECT_NE(meshState, MESH_LOADED);  // a refused file never counts as loaded
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileMesh,
    ::testing::Values(
        Hostile{"cut inside the header", [](auto& b) { b.resize(kMeshHeaderSize - 1); }},
        Hostile{"cut inside the last section", [](auto& b) { b.pop_back(); }},
        Hostile{
            "vertices past the end",
            [](auto& b) { setU32(b, kMeshHdrVertexOffset, static_cast<uint32_t>(b.size()) - 8); }},
        Hostile{"vertex count beyond the file",
                [](auto& b) { setU32(b, kMeshHdrVertexCount, 0x08000000); }},
        Hostile{"face count whose bytes pass 32 bits",
                [](auto& b) { setU32(b, kMeshHdrFaceCount, 0xFFFFFFFF); }},
        Hostile{"a corner beyond the vertices",
                [](auto& b) { setU32(b, faceAt(b, 1) + kFaceCorners + 4, 12); }},
        Hostile{"a quad's fourth corner beyond the vertices",
                [](auto& b) {
                  b[faceAt(b, 1) + kFaceFlags] |= kFaceQuad;
                  setU32(b, faceAt(b, 1) + kFaceCorners + 12, 0xFFFFFFFF);
                }},
        Hostile{"a zone count that is not NX x NY x NZ",
                [](auto& b) { setU32(b, kMeshHdrZonesX, 3); }},
        Hostile{"a grid whose zone count wraps 32 bits to the table's",
                [](auto& b) { setU32(b, kMeshHdrZonesX + 8, 0x80000001); }},
        Hostile{
            "zone table past the end",
            [](auto& b) { setU32(b, kMeshHdrZoneOffset, static_cast<uint32_t>(b.size()) - 4); }},
        Hostile{"a zone record past the end",
                [](auto& b) {
                  setU32(b, u32At(b, kMeshHdrZoneOffset), static_cast<uint32_t>(b.size()) - 2);
                }},
        Hostile{"a zone's face count beyond the file",
                [](auto& b) { setU32(b, zoneRecordAt(b, 1), 0x40000000); }},
        Hostile{"a listed face beyond the faces",
                [](auto& b) { setU32(b, zoneRecordAt(b, 1) + kZoneCountSize + 4, 4); }},
        Hostile{
            "a path's points past the end",
            [](auto& b) { setU32(b, u32At(b, kMeshHdrPathOffset) + kPathFirstPoint, 0x10000000); }},
        Hostile{"a path's point count that wraps 32 bits",
                [](auto& b) {
                  setU32(b, u32At(b, kMeshHdrPathOffset) + kMeshPathSize + kPathPointCount,
                         0xFFFFFFFE);
                }},
        Hostile{"path count beyond the file",
                [](auto& b) { setU32(b, kMeshHdrPathCount, 0x01000000); }},
        Hostile{"light count beyond the file",
                [](auto& b) { setU32(b, kMeshHdrLightCount, 1000); }},
        Hostile{
            "placements past the end",
            [](auto& b) { setU32(b, kMeshHdrPlacementOffset, static_cast<uint32_t>(b.size())); }},
        Hostile{"a zone size of 0", [](auto& b) { setF32(b, kMeshHdrZoneSize, 0.0f); }},
        Hostile{"a zone size that is no number",
                [](auto& b) {
                  setF32(b, kMeshHdrZoneSize + 8, std::numeric_limits<float>::quiet_NaN());
                }},
        Hostile{"an infinite world minimum",
                [](auto& b) { setF32(b, kMeshHdrWorld, -std::numeric_limits<float>::infinity()); }},
        Hostile{"a face on a page the container lacks",
                [](auto& b) { b[faceAt(b, 3) + kFacePage] = 2; }}));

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
  ASSERT_EQ(meshState, MESH_LOADED);
  GetParam().holds();
}

INSTANTIATE_TEST_SUITE_P(
    Files, ToleratedMesh,
    ::testing::Values(
        Tolerated{"a triangle's unused fourth corner",
                  [](auto& b) { setU32(b, faceAt(b, 1) + kFaceCorners + 12, 0xFFFFFFFF); },
                  [] { EXPECT_EQ(meshSections.faces[1].corners[3], 0u); }},
        Tolerated{"two zones sharing one record",
                  [](auto& b) { setU32(b, u32At(b, kMeshHdrZoneOffset) + 4, zoneRecordAt(b, 0)); },
                  [] {
                    EXPECT_EQ(MESH_ZoneList(meshSections, 1), MESH_ZoneList(meshSections, 0));
                    EXPECT_EQ(MESH_ZoneList(meshSections, 1)[0], 1u);
                  }},
        Tolerated{"an empty zone", [](auto& b) { setU32(b, u32At(b, kMeshHdrZoneOffset), 0); },
                  [] {
                    EXPECT_EQ(MESH_ZoneList(meshSections, 0), nullptr);
                    EXPECT_EQ(meshStats.emptyZones, 1u);
                  }},
        Tolerated{"a path name that fills its field",
                  [](auto& b) { std::memset(&b[u32At(b, kMeshHdrPathOffset)], 'P', kPathNameLen); },
                  [] { EXPECT_EQ(std::string(meshSections.paths[0].name), std::string(24, 'P')); }},
        Tolerated{"no placements at a wild offset",
                  [](auto& b) {
                    setU32(b, kMeshHdrPlacementCount, 0);
                    setU32(b, kMeshHdrPlacementOffset, 0xFFFFFFF0);
                  },
                  [] { EXPECT_EQ(meshSections.header->placementCount, 0u); }},
        Tolerated{"a face stored as taken by a walk",
                  [](auto& b) { b[faceAt(b, 0) + kFaceFlags] |= kFaceQueued; },
                  [] { EXPECT_EQ(meshSections.faces[0].flags, kFaceQuad | kFaceQueued); }}));

TEST_F(MeshTest, TheVersionMustBe5) {
  std::vector<uint8_t> bytes = writeD3d(fourFaces());
  setU32(bytes, kMeshHdrVersion, 4);
  putPair(bytes);
  EXPECT_EQ(fatalText([] { MESH_LoadLocal(kMesh, kPages, 0); }),
            "[MESH ERROR: Currently unsupported version]");
}

TEST_F(MeshTest, MoreLightsThanThePoolHasIsRefusedButAmbientLightsTakeNoSlot) {
  D3dModel m = fourFaces();
  m.lights.assign(kMeshLightSlots, light("SPOT", kLightSpot));
  m.lights.push_back(light("AMBIENT", kLightAmbient));
  putPair(writeD3d(m));
  MESH_LoadLocal(kMesh, kPages, 1);
  EXPECT_EQ(meshSections.header->lightCount, kMeshLightSlots + 1);
  m.lights.push_back(light("DIRECTSUN", kLightAmbient));  // directional whatever its type
  const std::vector<uint8_t> bytes = writeD3d(m);
  put(kMesh, bytes);
  EXPECT_EQ(fatalText([] { MESH_LoadLocal(kMesh, kPages, 1); }), loadError(kMesh, bytes.size()));
}

// Random damage anywhere in a file is either loaded or refused, never read out of bounds.
TEST_F(MeshTest, RandomlyDamagedFilesAreLoadedOrRefused) {
  const std::vector<uint8_t> sound = writeD3d(fourFaces());
  std::mt19937 random(12345);
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = sound;
    const int hits = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < hits; ++k)
      bytes[random() % bytes.size()] = static_cast<uint8_t>(random() >> (k % 3 ? 0 : 24));
    putPair(bytes);
    SYS_BeginLife();
    MESH_Init();
    ExitTrap trap;
    try {
      MESH_LoadLocal(kMesh, kPages, 0);
      MESH_Unload();
    } catch (const ProcessExit&) {
      ++refused;
      const std::string text = trap.boxText();
      EXPECT_TRUE(text == loadError(kMesh, bytes.size()) ||
                  text == "[MESH ERROR: Currently unsupported version]")
          << text;
    }
    ASSERT_EQ(memBlocksHeld, 0u) << "round " << round;
  }
  EXPECT_GT(refused, 30);
}

// ---- Texture pages ----

struct PageCase {
  const char* what;
  const char* name;
  std::vector<uint8_t> container;
  const char* expected;  // the fatal text; "" loads
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.what; }
class MeshPages : public MeshTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(MeshPages, ComeFromADdsfContainerOnly) {
  const PageCase& c = GetParam();
  put(kMesh, writeD3d(fourFaces()));
  put(c.name, c.container);
  const std::string name = c.name;
  const std::string text = c.expected;
  if (text.empty()) {
    MESH_LoadLocal(kMesh, c.name, 0);
    EXPECT_EQ(meshTextureCount, 2u);
    return;
  }
  EXPECT_EQ(fatalText([&] { MESH_LoadLocal(kMesh, name.c_str(), 0); }),
            text == "load error" ? loadError(c.name, c.container.size()) : text);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, MeshPages,
    ::testing::Values(
        PageCase{"an extension in capitals", "meshes\\T.DDS", twoPages(), ""},
        PageCase{"no extension", "meshes\\tex", twoPages(),
                 "I don't know what to do with meshes\\tex"},
        PageCase{"PCX pages", "meshes\\tex?.pcx", twoPages(), "I can't load .pcx files"},
        PageCase{"another extension", "meshes\\t.TGA", twoPages(), "I can't load .TGA files"},
        PageCase{"a page without its palette", "meshes\\t.dds",
                 writeDdsf({page(4, true), page(4, false)}), "load error"},
        PageCase{"a page of no texels", "meshes\\t.dds", writeDdsf({page(4, true), page(0, true)}),
                 "load error"},
        PageCase{"a chunk cut short", "meshes\\t.dds",
                 [] {
                   std::vector<uint8_t> b = twoPages();
                   b.resize(b.size() - 5);
                   return b;
                 }(),
                 "Invalid DDS Chunk"},
        PageCase{"more than 256 pages", "meshes\\t.dds",
                 writeDdsf(std::vector<DdsfImage>(257, page(1, true))), "Invalid DDS Chunk"}));

// ---- Statistics ----

using MeshStatsTest = MeshTest;

TEST_F(MeshStatsTest, CountOverEachZonesOwnFaceList) {
  putPair(writeD3d(fourFaces()));
  MESH_LoadLocal(kMesh, kPages, 0);
  const MeshStats& s = meshStats;
  EXPECT_EQ(s.usedZones, 2u);
  EXPECT_EQ(s.emptyZones, 0u);
  EXPECT_EQ(s.mostFaces, 3u);
  EXPECT_EQ(s.leastFaces, 1u);
  EXPECT_EQ(s.totalListed, 4u);
  // Zone 1 lists faces 3, 1, 2: a quad and two triangles, not the three faces from 3 on.
  EXPECT_EQ(s.quadsInZones, 2u);
  EXPECT_EQ(s.trianglesInZones, 2u);
  EXPECT_DOUBLE_EQ(s.smallestArea, 50.0);
  EXPECT_DOUBLE_EQ(s.largestArea, 100.0);
  EXPECT_DOUBLE_EQ(s.averageArea, 75.0);
}

TEST_F(MeshStatsTest, MeshInfoPrintsTheStatisticsOnlyWithAMeshLoaded) {
  const int slot = Con_FindCommand("Mesh_Info");
  ASSERT_GE(slot, 0);
  EXPECT_EQ(commandTable[slot].handler, &Mesh_Info);
  consoleLine = 0;
  std::memset(consoleLines, 0, sizeof consoleLines);
  EXPECT_EQ(Mesh_Info(1, nullptr), 1);
  EXPECT_EQ(consoleLine, 0);
  putPair(writeD3d(fourFaces()));
  MESH_LoadLocal(kMesh, kPages, 0);
  EXPECT_EQ(Mesh_Info(1, nullptr), 1);
  ASSERT_EQ(consoleLine, 10);
  EXPECT_STREQ(consoleLines[1], "NumFaces 4 NumVertices 12 NumZones 2");
  EXPECT_STREQ(consoleLines[2], "Quads In Zones 2 Triangles In Zones 2");
  EXPECT_STREQ(consoleLines[3], "NumXZones 2 NumYZones 1 NumZZones 1");
  EXPECT_STREQ(consoleLines[8], "Emtpy Zones 0 Used Zones 2");
  EXPECT_STREQ(consoleLines[9],
               "Zone Poly usage Most 3 Least 1 Average 2 Overdraw potential 1.000000");
  EXPECT_STREQ(consoleLines[10],
               "Smallest area 50.000000 Largest area 100.000000 Average area 75.000000");
}

}  // namespace
