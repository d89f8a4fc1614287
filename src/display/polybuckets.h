// The polygon bucket renderer: the track mesh's visible faces are queued as PrimPolygons into
// buckets keyed by drawing mode and texture, then drawn bucket by bucket with as few render-state
// changes and DrawIndexedPrimitive calls as the states allow. Translucent polygons share one
// bucket drawn after all opaque ones. The zone walk allocates, queues and flushes once a frame.
#pragma once
#include <cstdint>

#include "platform/device3d.h"

struct MeshFace;
struct TextureSurface;

constexpr uint32_t kPrimPoolSize = 8192;
constexpr uint32_t kPrimBuckets = 1280;
constexpr uint32_t kPrimTranslucentBucket = 1024;
constexpr uint32_t kPrimBatchSize = 2048;  // vertices and indices of one batch
constexpr uint32_t kPrimTextures = 256;

// Mode bits.
constexpr uint32_t PRIM_COLORKEY = 0x1;
constexpr uint32_t PRIM_GOURAUD = 0x2;
constexpr uint32_t PRIM_TRANSLUCENT = 0x80000000;

struct PrimPolygon {
  D3DTLVERTEX corners[4];  // read only by a flush of pre-transformed vertices
  const MeshFace* face;    // corner vertices, flags, normal and texture coordinates
  uint32_t textureIndex;   // 0 to 255: a texture page of the track mesh
  uint32_t mode;           // PRIM_COLORKEY, PRIM_GOURAUD, PRIM_TRANSLUCENT
  uint32_t cornerCount;    // 3 or 4
  PrimPolygon* next;       // the next polygon of the same bucket
};

// The frame's polygon counter (a quad counts two): the zone walk clears it, the flush and the
// object drawing add to it.
extern uint32_t primFramePolygons;
// The fill mode last sent to lpD3DDev2 (D3DFILL_SOLID or D3DFILL_WIREFRAME); whoever sends
// FILLMODE records it here.
extern uint32_t primFillMode;

// Empties the buckets and the pool and registers "ToggleWire" (the track-mesh start-up).
void Prim_Init();
// The track mesh's texture pages, whose handles the buckets send; page i is texture index i.
void Prim_SetTexturePages(const TextureSurface* pages, uint32_t count);
// A polygon with texture index, mode and corner count cleared; once the 8192 of a frame are
// taken, the sink, which is never drawn.
PrimPolygon* Prim_AllocPolygon();
// Links the polygon into its bucket.
void Prim_AddPolygon(PrimPolygon* polygon);
// Draws and empties every bucket and frees the whole pool, inside the scene. preTransformed 0:
// vertices come from the mesh and the device transforms and lights them; 1: the polygons'
// corners are drawn as they are.
void Prim_Flush(uint32_t preTransformed);
// Appends one polygon to the batch as mode 0 and counts its triangles; a polygon without corners
// is logged as "NULL polygon in the list". Nothing calls it: the batch is drawn when it fills.
void Prim_DrawPolygon(const PrimPolygon* polygon);
// Console: flips the wireframe fill, sent at the next flush; 1, a new console line.
uint8_t ToggleWire(uint32_t argc, char** argv);
