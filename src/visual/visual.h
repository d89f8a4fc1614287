// The visual module: every loaded visual model (cars, trackside objects, front-end models) as
// trees of Visual nodes in fixed pools, the shared Direct3D materials (the "Alligator"), the
// blend modes, the matrix helpers and the per-visual material lists. Render start-up starts it
// (visInit), release-all ends it (visRelease); the list-file loader (vbl.h) fills it and every
// list-file load empties it first (visFlush).
#pragma once
#include <cstdint>
#include <vector>

#include "core/maths.h"

namespace plat::device3d {
class Material;
}
struct WorldObject;
struct DisplayDriver;

// Pool sizes.
constexpr uint16_t kMaxVisuals = 512;
constexpr uint32_t kVertexPoolSize = 196608;
constexpr uint32_t kPolygonPoolSize = 262144;
constexpr int kMaxMaterials = 128;
constexpr int kMatListSize = 8;
// Limits of one node's geometry as the build area holds it.
constexpr uint32_t kMaxNodeTriangles = 1024;

constexpr uint16_t kNoVisual = 0xFFFF;
constexpr uint8_t kNoMaterial = 0xFF;
constexpr uint16_t kNormalEntry = 0xFFFF;  // link of a vertex entry that holds a unit normal
constexpr uint16_t kFirstBatchStamp = 0x8000;

// Material flags (also the render state of a triangle).
constexpr uint8_t VIS_BLEND_MASK = 0x03;
constexpr uint8_t VIS_ENVMAP = 0x04;       // texture coordinates from the normal, U wraps
constexpr uint8_t VIS_SELFLIT = 0x08;      // colour goes to the emissive term
constexpr uint8_t VIS_SMOOTH = 0x10;       // Gouraud shading
constexpr uint8_t VIS_SPECULAR = 0x20;     // specular highlight, power 50
constexpr uint8_t VIS_COLOURKEY = 0x40;    // colour-keyed texture
constexpr uint8_t VIS_TRANSLUCENT = 0x80;  // alpha blending, depth bias 15

// Blend modes of visSetBlendMode.
constexpr uint8_t VIS_BLEND_OPAQUE = 0;
constexpr uint8_t VIS_BLEND_ALPHA = 1;
constexpr uint8_t VIS_BLEND_ADDITIVE = 2;
constexpr uint8_t VIS_BLEND_DARKEN = 3;
constexpr uint8_t VIS_BLEND_ZWRITE = 0x80;  // with bit 0: only the Z-write state

// Strip codes, the low byte of a triangle's strip word.
constexpr uint8_t VIS_STRIP_LONE = 0;
constexpr uint8_t VIS_STRIP_FAN_FIRST = 2;
constexpr uint8_t VIS_STRIP_FAN_NEXT = 4;

// Texture formats the module can use.
constexpr uint8_t VIS_TEXFMT_NONE = 0;
constexpr uint8_t VIS_TEXFMT_8BIT = 1;
constexpr uint8_t VIS_TEXFMT_16BIT = 2;

// One entry of a node's vertex table: a corner (position, u, v, the link to its normal entry,
// the material while the model is built) or a normal entry (unit normal in x, y, z, link
// kNormalEntry). The tag becomes the batch tag while the node is drawn.
struct VisVertex {
  float x, y, z;
  float u, v;
  uint16_t link;
  uint16_t tag;
};

// One triangle of a node.
struct VisPolygon {
  uint32_t strip;            // low byte the strip code, high 16 bits the smoothing mask
  Vec3 normal;               // unit face normal
  uint32_t number;           // programmer's number, low byte the blend mode, second byte the group byte
  uint16_t corners[3];       // corner entries in the node's vertex table
  uint16_t uv[3];            // u in the low byte, v in the high byte, each / 255
  uint16_t fileVertices[3];  // vertex indices of the visuals file
  uint8_t material;
};

// Node callback: fills an extra offset and angles (heading, pitch, roll) for the node, all
// zero when called; any non-zero value gives the node an extra matrix when drawn.
using VisNodeCallback = int (*)(uint16_t visual, void* userData, float offset[3], uint16_t angles[3]);

struct Visual {
  VisVertex* vertices;   // the node's entries inside the vertex pool
  VisPolygon* polygons;  // the node's triangles inside the polygon pool
  VisNodeCallback callback;
  void* userData;
  Matrix local;  // identity unless the visuals file gives one
  uint16_t triangleCount;
  uint16_t vertexCount;
  uint16_t parent;      // kNoVisual for a root
  uint16_t firstChild;  // newest child first
  uint16_t nextSibling;
  uint32_t groupBits;  // 0, or the bit of a named child
  uint16_t batchStamp;
};

struct VisMaterial {
  plat::device3d::Material* material;  // shared between records by reference count
  uint32_t handle;
  uint32_t texture;  // 0 for untextured
  uint32_t colour;   // 0xAARRGGBB untextured, 0x00FFFFFF textured
  uint8_t flags;
  uint8_t alpha;  // the alpha the material was made with
};

struct VisMatList {
  uint8_t materials[kMatListSize];
  uint8_t count;
};

// Components of a colour cache entry, and the four colours each holds in this order.
constexpr int VIS_ALPHA = 0, VIS_RED = 1, VIS_GREEN = 2, VIS_BLUE = 3;
constexpr int VIS_DIFFUSE = 0, VIS_SPECULAR_COLOUR = 1, VIS_EMISSIVE = 2, VIS_AMBIENT = 3;
struct VisColourCache {
  float value[4][4];  // [component][colour]
};

extern Visual visuals[kMaxVisuals];
extern VisVertex visVertexPool[kVertexPoolSize];
extern VisPolygon visPolygonPool[kPolygonPoolSize];
extern VisPolygon visBuildArea[kMaxNodeTriangles];  // a node's triangles while it is built
extern VisMaterial visMaterials[kMaxMaterials];
extern VisMatList visMatLists[kMaxVisuals];
extern VisColourCache visMatColourCache[kMaxMaterials];

extern uint8_t visModuleReady;
extern uint8_t visInitialised;
extern uint8_t visTextureFormat;  // VIS_TEXFMT_*
extern uint16_t visCount;
extern uint32_t visVertexCursor;
extern uint32_t visPolygonCursor;
extern uint8_t visMaterialCount;
extern uint8_t visDrawMask;  // triangles whose group byte shares a bit with it are not drawn
extern Matrix visNodeMatrix;
extern uint32_t visLoadStatus;

// Render start-up, after the display exists: starts the module and builds the object pool.
// No usable texture format is fatal.
void visInit();
// Release-all: flushes the module when it was started and its last load succeeded.
void visRelease();
void visInitModule(const DisplayDriver* driver);
void visReleaseModule();
// Releases every texture page and material and forgets every visual.
void visFlush();

// A new node under parent (kNoVisual for a root) at index visCount, which only committing its
// triangles advances; kNoVisual when the visual table is full.
uint16_t visAllocVisual(uint16_t parent);
void visSetCallback(uint16_t visual, VisNodeCallback callback);
void visSetUserData(uint16_t visual, void* userData);

// Summed RGB distance of two packed colours turned into a closeness: tolerance - distance
// within the tolerance (2 x materials made + 8), else 0.
int visColourCloseness(uint32_t a, uint32_t b);
// A material for a colour (0xAARRGGBB), texture handle and flags, shared with an existing one
// that is close enough; kNoMaterial when none can be had.
uint8_t visAllocMaterial(uint32_t colour, uint32_t texture, uint8_t flags);

void visSetBlendMode(uint8_t mode);
void visMatrixFromAngles(Matrix& m, const Vec3& position, const uint16_t angles[3]);
void visIdentity(Matrix& m);

// Load-time order of triangles: true when x goes strictly before y.
bool visComparePolys(const VisPolygon& x, const VisPolygon& y);
// Merge sort of pointers by visComparePolys; of equal triangles the later one goes first.
void visSortPolys(const VisPolygon** items, uint32_t count);

// The distinct materials of the first n visuals, and the colour cache of every material.
void visBuildMatLists(uint16_t n);
// Sets a component of all four colours of the visual's materials (-1.0: restore it from the
// cache).
void visSetColours(uint16_t visual, float alpha, float red, float green, float blue);
void visSetMaterialColours(uint8_t material, const float values[3], uint8_t flags);
void visSetDrawMask(uint8_t mask);
// Points the materials of one texture handle at another (a page restored after a loss).
void visRetargetTexture(uint32_t from, uint32_t to);

// Reads a whole data file (list file, visuals file or page); false when it cannot be opened
// or read.
bool visReadFile(const char* name, std::vector<uint8_t>& bytes);

// Draw callback of objects that show a visual.
void visDrawObject(WorldObject* object);
void visHook();
