// The zoned track mesh module: loads a ".d3d" mesh with its texture pages (from a DDSF
// container or from 8-bit PCX pictures), its lights and its default material, restores the
// pages after a surface loss, unloads it, keeps its statistics for "Mesh_Info", and holds the
// state that the zone walk, the render lists, the race and the simulation read. The view-cone
// loader runs MESH_Init at start-up; the race loads one mesh per race and unloads it at
// teardown; release-all runs MESH_Release.
#pragma once
#include <array>
#include <cstdint>

#include "core/files.h"
#include "display/texture.h"
#include "platform/raster_d3d.h"
#include "visual/trackmesh.h"

struct Light;
namespace plat::device3d {
class Material;
}

// meshState: 0 not initialised, 1 ready, 2 loaded.
constexpr uint32_t MESH_READY = 1;
constexpr uint32_t MESH_LOADED = 2;
constexpr uint32_t kMeshRingCount = 64;
constexpr uint32_t kMeshInitDrawDistance = 63;
constexpr uint32_t kMeshMaxPages = 256;
// PCX pages: one 256 x 256 picture each, at most 26 of them ('?' replaced by 'a' to 'z').
constexpr uint32_t kMeshPcxPageSide = 256;
constexpr uint32_t kMeshPcxMaxPages = 26;

// MESH_Error codes.
constexpr int kMeshErrNotInitialised = 0;
constexpr int kMeshErrNotReady = 1;
constexpr int kMeshErrLoaded = 2;
constexpr int kMeshErrVersion = 3;

extern uint32_t meshState;
// Draw distance of the zone walk in zone rings: 10 before start-up, 63 after every MESH_Init.
extern uint32_t meshDrawDistance;
// Entry d: the squared world distance ((d - 2) x meshZoneSize)^2 of draw distance d (0 for d 0
// and 1); objects and lights are culled with the entry of meshDrawDistance. Until a mesh fills
// it nothing is culled by distance.
extern std::array<float, kMeshRingCount> meshRingDistSq;
// The smallest of the loaded mesh's three zone sizes.
extern float meshZoneSize;

// The loaded mesh's sections; every pointer null while no mesh is loaded.
extern MeshSections meshSections;
// Counts mesh loads and unloads, so what others build from a mesh knows when it changed.
extern uint32_t meshLoadCount;

// The zone grid of the loaded mesh (bottom layer) as the render lists' zone test reads it:
// world minimum, zone size and zone count along x and z. No zones while no mesh is loaded.
extern float meshWorldMinX, meshWorldMinZ;
extern float meshZoneSizeX, meshZoneSizeZ;
extern int32_t meshZonesX, meshZonesZ;

// The texture pages: page i is texture index i of the faces and of the polygon buckets.
extern TextureSurface meshTexturePages[kMeshMaxPages];
extern uint32_t meshTextureCount;

// The pool lights taken for the mesh's lights, filled from the front; only with the lights flag.
extern Light* meshLights[kMeshLightSlots];
extern uint8_t meshLightsLoaded;

// The default material of every mesh face: its handle on the device (what the polygon buckets
// set as the frame's material), the device material and its description.
struct MeshMaterial {
  uint32_t handle;
  plat::device3d::Material* material;
  D3DMATERIAL desc;
};
extern MeshMaterial meshMaterial;
extern uint32_t meshMaterialCount;  // materials made since MESH_Init: 0 or 1

struct MeshStats {
  double smallestArea, largestArea, averageArea;
  uint32_t emptyZones, usedZones;
  uint32_t mostFaces, leastFaces, totalListed;  // over the used zones' face lists
  uint32_t quadsInZones, trianglesInZones;
};
extern MeshStats meshStats;

// State ready, draw distance 63, nothing loaded; registers "Mesh_Info" and "cone".
void MESH_Init();
// The race's and the console's entry. Without a network session it loads the pair locally.
void MESH_Load(const char* meshName, const char* textureName, uint8_t lights);
// Loads a mesh and its texture pages, unloading a loaded one first; with the lights flag set
// it also applies the mesh's lights. Every failure is fatal; a file whose offsets, counts or
// indices do not hold is the load error naming the file.
void MESH_LoadLocal(const char* meshName, const char* textureName, uint8_t lights);
// Releases the loaded mesh (lights, pages, material, block) and runs MESH_Init.
void MESH_Unload();
// Shut-down: unloads, frees the view cones, state 0.
void MESH_Release();
// Rebuilds the lost texture pages whose surfaces restore; true.
bool MESH_RestoreTextures();
// Makes page `page` from a 256 x 256 region of an 8-bit PCX picture; false when the file cannot
// be opened.
bool MESH_LoadPcxPage(const char* fileName, uint32_t page);
// Makes one texture page from an 8-bit image with its palette; fatal when the device refuses.
void MESH_CreateTexture(const DdsImage& image, uint32_t page, uint8_t colourKey);
// Creates the device material of the record from the description and takes its handle.
void MESH_CreateMaterial(MeshMaterial& record, const D3DMATERIAL& desc);
// Recomputes meshStats; nothing without a loaded mesh.
void MESH_Stats();
// Console: prints the statistics (nothing without a mesh); 1, a new console line.
uint8_t Mesh_Info(uint32_t argc, char** argv);
[[noreturn]] void MESH_Error(int code);
// The file loader's load error, for a file that loaded but does not hold together.
[[noreturn]] void MESH_LoadError(const char* name, uint32_t size);

// The culling distance for the current draw distance.
float MESH_CullDistSq();
