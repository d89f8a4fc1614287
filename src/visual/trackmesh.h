// The track mesh file ".d3d" (version 5): its byte layout, which the loader reads and the data
// generator writes, and the checked in-memory records the loader turns a file into. The file's
// 32-bit offsets are never kept as pointers: the parser copies every section into one block and
// the zone table keeps positions into its own zone lists, resolved at use.
#pragma once
#include <cstdint>

#include "core/maths.h"

// ---- File layout. Every offset counts from the first byte of the file; all little-endian. ----

constexpr uint32_t kMeshVersion = 5;

// Header, 112 bytes at offset 0. The first four bytes and the word at 0x64 are not read.
constexpr uint32_t kMeshHeaderSize = 112;
constexpr uint32_t kMeshHdrVersion = 0x04;
constexpr uint32_t kMeshHdrPathOffset = 0x08;
constexpr uint32_t kMeshHdrVertexOffset = 0x0C;
constexpr uint32_t kMeshHdrFaceOffset = 0x10;
constexpr uint32_t kMeshHdrZoneOffset = 0x14;
constexpr uint32_t kMeshHdrLightOffset = 0x18;
constexpr uint32_t kMeshHdrPathCount = 0x1C;
constexpr uint32_t kMeshHdrVertexCount = 0x20;
constexpr uint32_t kMeshHdrFaceCount = 0x24;
constexpr uint32_t kMeshHdrZoneCount = 0x28;
constexpr uint32_t kMeshHdrZonesX = 0x2C;    // then NY, NZ
constexpr uint32_t kMeshHdrZoneSize = 0x38;  // x, y, z
constexpr uint32_t kMeshHdrWorld = 0x44;     // minimum x, maximum x, then y, then z
constexpr uint32_t kMeshHdrLightCount = 0x5C;
constexpr uint32_t kMeshHdrPointOffset = 0x60;
constexpr uint32_t kMeshHdrPlacementOffset = 0x68;
constexpr uint32_t kMeshHdrPlacementCount = 0x6C;

// MeshVertex, 32 bytes: position, normal, 8 bytes not read.
constexpr uint32_t kMeshVertexSize = 32;
constexpr uint32_t kVertexPosition = 0x00;
constexpr uint32_t kVertexNormal = 0x0C;

// MeshFace, 64 bytes: four corner indices, flags, surface class, texture page, a byte not
// read, the face normal and the u, v of corners 0 to 3.
constexpr uint32_t kMeshFaceSize = 64;
constexpr uint32_t kFaceCorners = 0x00;
constexpr uint32_t kFaceFlags = 0x10;
constexpr uint32_t kFaceSurface = 0x11;
constexpr uint32_t kFacePage = 0x12;
constexpr uint32_t kFaceNormal = 0x14;
constexpr uint32_t kFaceUV = 0x20;

// A zone record: u32 face count n, then n u32 face indices. A zone-table entry of 0 is empty.
constexpr uint32_t kZoneCountSize = 4;
constexpr uint32_t kZoneIndexSize = 4;

// MeshLight, 80 bytes.
constexpr uint32_t kMeshLightSize = 80;
constexpr uint32_t kLightNameLen = 32;
constexpr uint32_t kLightType = 0x20;
constexpr uint32_t kLightPosition = 0x24;
constexpr uint32_t kLightTarget = 0x30;
constexpr uint32_t kLightInner = 0x3C;
constexpr uint32_t kLightOuter = 0x40;
constexpr uint32_t kLightColour = 0x44;

// MeshPath, 32 bytes: name, index of the first point in the point array, number of points.
constexpr uint32_t kMeshPathSize = 32;
constexpr uint32_t kPathNameLen = 24;
constexpr uint32_t kPathFirstPoint = 0x18;
constexpr uint32_t kPathPointCount = 0x1C;

// MeshPathPoint, 16 bytes: x, y, z, 4 bytes not read.
constexpr uint32_t kMeshPathPointSize = 16;

// MeshPlacement, 32 bytes: x, y, z, then pitch, heading and roll as 16-bit angles.
constexpr uint32_t kMeshPlacementSize = 32;
constexpr uint32_t kPlacementAngles = 0x0C;

// Face flags.
constexpr uint8_t kFaceQuad = 0x01;         // four corners, outline 0-1-3-2; clear: triangle
constexpr uint8_t kFaceColourKey = 0x02;    // texel colour 0 is transparent
constexpr uint8_t kFaceFlat = 0x04;         // every corner takes the face normal
constexpr uint8_t kFaceTranslucent = 0x08;  // alpha blended, in the translucent bucket
constexpr uint8_t kFaceHidden = 0x40;       // never drawn
constexpr uint8_t kFaceQueued = 0x80;       // taken by the zone walk this frame

// Surface classes the simulation knows; faces of any other class are invisible to it.
constexpr uint8_t kSurfaceRoad = 34;
constexpr uint8_t kSurfaceGrass = 16;
constexpr uint8_t kSurfaceGravel = 29;   // the third drivable class
constexpr uint8_t kSurfaceWall = 30;     // not drivable: body probes and tyres only
constexpr uint8_t kSurfaceBarrier = 32;  // not drivable

// Light types; a name beginning "DIRECT" makes a directional light whatever the type.
constexpr uint32_t kLightSpot = 0, kLightPoint = 1, kLightAmbient = 2;
// The mesh takes at most this many pool lights.
constexpr uint32_t kMeshLightSlots = 32;

// ---- In memory ----

struct MeshVertex {
  Vec3 position;
  Vec3 normal;
};

struct MeshFace {
  uint32_t corners[4];  // a triangle's fourth is 0: nothing reads it
  uint8_t flags;
  uint8_t surface;
  uint8_t page;
  Vec3 normal;
  float uv[8];  // u, v of corners 0, 1, 2, 3
};

struct MeshLight {
  char name[kLightNameLen + 1];
  uint32_t type;
  Vec3 position;
  Vec3 target;
  float innerAngle, outerAngle;
  float red, green, blue;
};

struct MeshPath {
  char name[kPathNameLen + 1];
  uint32_t firstPoint;
  uint32_t pointCount;
};

struct MeshPathPoint {
  float x, y, z;
};

struct MeshPlacement {
  float x, y, z;
  uint16_t pitch, heading, roll;
};

// The header as read. The file gives no count of path points: pointCount is how many the
// paths' ranges reach.
struct TrackMesh {
  uint32_t version;
  uint32_t pathCount, vertexCount, faceCount;
  uint32_t zoneCount, zonesX, zonesY, zonesZ;
  float zoneSizeX, zoneSizeY, zoneSizeZ;
  float worldMinX, worldMaxX, worldMinY, worldMaxY, worldMinZ, worldMaxZ;
  uint32_t lightCount;
  uint32_t placementCount;
  uint32_t pointCount;
};

// A parsed mesh: every section in the one watched block.
struct MeshSections {
  void* block;
  TrackMesh* header;
  MeshPath* paths;
  MeshVertex* vertices;
  MeshFace* faces;
  // Per zone 0 (empty) or the position in zoneLists of the zone's face count, which its face
  // indices follow. Position 0 of zoneLists is never a list.
  uint32_t* zoneTable;
  uint32_t* zoneLists;
  MeshLight* lights;
  MeshPathPoint* pathPoints;
  MeshPlacement* placements;
};

enum class MeshParse { Ok, BadVersion, BadFile, NoMemory };

// Checks every offset, count and index of a loaded file and copies it into a block named
// blockName. Only Ok leaves a block held (in out); nothing else is changed otherwise.
MeshParse MESH_ParseFile(const uint8_t* file, uint32_t size, const char* blockName,
                         MeshSections& out);
// Zone i's face list (count, then the indices) or null for an empty zone; i must be below the
// zone count.
const uint32_t* MESH_ZoneList(const MeshSections& mesh, uint32_t zone);
// A light whose name begins "DIRECT" is directional whatever its type.
bool MESH_LightIsDirectional(const MeshLight& light);
// Lights that take a pool light when applied: every light but the ambient ones.
uint32_t MESH_SlotLights(const MeshLight* lights, uint32_t count);
