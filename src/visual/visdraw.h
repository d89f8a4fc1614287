// Visual drawing and the immediate primitives: lit 3D fans and camera-facing quads for the
// effects, pre-transformed 2D fans and rectangles for the front end, the heads-up display and
// the glyph fonts. Everything goes to the DrawPrimitive face (VidCtrl.lpD3DDev2) inside the
// frame's scene, and every cached render state is compared with VidCtrl's cache first.
#pragma once
#include <cstdint>

#include "core/maths.h"
#include "platform/raster_d3d.h"

// The module's vertex and index buffers: the visual draw fills them as D3DVERTEX, the 3D
// primitives as D3DLVERTEX and the 2D primitives as D3DTLVERTEX.
constexpr uint32_t kVisBufferVertices = 1024;
constexpr uint32_t kVisBufferIndices = 1024;
union VisVertexBuffer {
  D3DVERTEX plain[kVisBufferVertices];
  D3DLVERTEX lit[kVisBufferVertices];
  D3DTLVERTEX screen[kVisBufferVertices];
};
extern VisVertexBuffer visVertexBuffer;
extern uint16_t visIndexBuffer[kVisBufferIndices];

// A texture coordinate pair; textured rectangles take four, in corner order.
struct VisUV {
  float u, v;
};
// A point of a 2D fan (screen pixels) and of a 3D fan (world units), with its colour 0xAARRGGBB.
struct VisPoint2D {
  float x, y;
  uint32_t colour;
};
struct VisPoint3D {
  float x, y, z;
  uint32_t colour;
};

// Batch limits of the visual draw: a triangle joins a batch only while it holds fewer.
constexpr uint32_t kVisBatchLimit = 1020;
// A vertex tag: the batch stamp in the high 5 bits, the vertex's number in its batch below.
constexpr uint16_t kVisStampMask = 0xF800;
constexpr uint16_t kVisStampStep = 0x0800;
constexpr uint16_t kVisTagIndexMask = 0x07FF;
constexpr uint32_t kVisAllGroups = 0xFFFF;

// Draws a visual tree at a placement: the root's children, each node placed relative to the
// base by its local matrix and the offset and angles its callback gives (nodes whose group
// bits share none with the mask's low 16 bits are skipped with their subtrees), then the root
// at the base. Triangles whose group byte shares a bit with visDrawMask are left out. Returns
// the root's triangle count; 0 for an index past the loaded visuals.
uint16_t visDrawAt(uint16_t visual, const Matrix& base, uint32_t groupMask);
// u, v of an environment-mapped corner from its normal turned by the placement.
VisUV visEnvMapUV(const Vec3& normal);

// The texture handle of a texture page; 0 (untextured) for a number past the page table.
uint32_t visPageTexture(uint8_t page);
// Switches specular off if the cache says on, then sets the shade mode (D3DSHADE_*), colour-key
// enable and texture handle, each only when it differs from its cache.
void visSetRenderStates(uint32_t shadeMode, uint32_t colourKey, uint32_t textureHandle);

// 3D fans of lit vertices, placed by visMatrixFromAngles(position, angles), or at the identity
// without a position. Untextured, colour key off; Gouraud when any colour differs from the
// first. The B form takes a u, v per point and a texture handle, colour key on.
void visDrawFan3D(const VisPoint3D* points, uint32_t count, const Vec3* position, const uint16_t angles[3]);
void visDrawFan3DB(const VisPoint3D* points, const VisUV* uv, uint32_t count, const Vec3* position,
                   const uint16_t angles[3], uint32_t textureHandle);
// A quad of half size (w, h) at a position, turned by the current screen's camera angles so it
// faces the camera; colour key on. White with the alpha, flat; the B form takes four RGB corner
// colours with the alpha, Gouraud.
void visDrawQuad3D(const Vec3& position, float w, float h, uint8_t page, const VisUV uv[4], uint8_t alpha);
void visDrawQuad3DB(const Vec3& position, float w, float h, uint8_t page, const VisUV uv[4],
                    const uint32_t rgb[4], uint8_t alpha);

// A 2D fan of screen points at depth 0, untextured, colour key off; Gouraud when any colour
// differs from the first.
void visDrawFan2D(const VisPoint2D* points, uint32_t count);
// Screen rectangles with corners (x, y), (x + w, y), (x + w, y + h), (x, y + h), textured from
// a page with colour key on, the u, v pairs in that corner order. Rect2D is white with one
// alpha, flat; Rect2DShaded takes four corner colours, Gouraud; the Quad2D forms take a depth.
void visDrawRect2D(float x, float y, float w, float h, uint8_t page, const VisUV uv[4], uint8_t alpha);
void visDrawRect2DShaded(float x, float y, float w, float h, uint8_t page, const VisUV uv[4],
                         const uint32_t colours[4]);
// Rect2DShaded for a row of rectangles of one page and one set of corner colours (a line of
// text), sent as one triangle list: the same triangles, in the same order, as one call each.
struct VisRect2D {
  float x, y, w, h;
  const VisUV* uv;  // four pairs
};
void visDrawRects2DShaded(const VisRect2D* rects, uint32_t count, uint8_t page, const uint32_t colours[4]);
void visDrawQuad2D(float x, float y, float w, float h, float z, uint8_t page, const VisUV uv[4],
                   const uint32_t colours[4]);
void visDrawQuad2DB(float x, float y, float w, float h, float z, uint8_t page, const VisUV uv[4], uint8_t alpha);
// Nothing calls these two. A 2D fan whose points give their own depth, drawn with the states as
// they stand; and a rectangle as visDrawRect2D, white with the alpha, flat, from a page, that
// leaves the colour key as it stands.
void visDrawFan2DB(const VisPoint3D* points, uint32_t count);
void visDrawQuad2DC(float x, float y, float w, float h, uint8_t page, const VisUV uv[4], uint8_t alpha);
