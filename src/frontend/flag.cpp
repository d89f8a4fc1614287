/*
 * Builds a flat grid of vertices in two layers, waves it by rewriting depth and colour on each
 * update, and draws it in one call. flagCreate allocates both arrays and fixes the indices,
 * flagUpdate changes vertices only, flagRender sends them and flagRelease frees them. The wave
 * phase is shared by all flags, so each flag updated advances it. Rendering also changes device
 * state and the view for whatever is drawn next.
 */
#include "frontend/flag.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/maths.h"
#include "core/objects.h"
#include "core/shell.h"
#include "data/objrecord.h"
#include "display/vidctrl.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

uint16_t flagWavePhase = 0;

namespace {

constexpr uint32_t kDrawFlags = 8;  // D3DDP_DONOTUPDATEEXTENTS
constexpr uint16_t kFlagHalfAngle = 0x2800;
constexpr float kWaveDepth = 20.0f, kWaveAmplitude = 5.0f;

[[noreturn]] void noFlag() { SYS_FatalError("Failed to allocate \"Flag Layer\" object"); }

uint8_t channel(uint32_t colour, int shift, float factor) {
  return static_cast<uint8_t>(std::lround(float((colour >> shift) & 0xFF) * factor));
}

// Vertex (c, r) of a layer.
uint32_t vertexAt(const FlagRecord& f, int layer, int c, int r) {
  return uint32_t(layer) * f.columns * f.rows + uint32_t(r) * f.columns + uint32_t(c);
}

// The raw copy relies on both matrix types holding their elements in the same order and size.
void sendMatrix(uint32_t which, const Matrix& m) {
  D3DMATRIX d;
  std::memcpy(d.m, m.m, sizeof d.m);
  VidCtrl.lpD3DDev2->setTransform(which, &d);
}

// The view the flag leaves set: tilted down by 35 degrees, 4 up and 20 back; what is drawn after
// the flag in the same frame is seen through it.
constexpr Matrix kFlagView = {{{1, 0, 0, 0}, {0, 0.819f, -0.574f, 0}, {0, 0.574f, 0.819f, 0}, {0, 4.0f, 20.0f, 1}}};

}  // namespace

FlagRecord* flagRecord(WorldObject* object) { return OBJ_Record<FlagRecord>(object); }

// With s from -1 to 1 the factor runs from 0.4 to 1, so no channel can pass 255. Grey 0x88 (136)
// becomes 54 at s = -1, 95 at 0 and stays 136 at 1.
uint32_t flagShade(uint32_t colour, float s) {
  const float k = 0.7f + 0.3f * s;
  return uint32_t(channel(colour, 16, k)) << 16 | uint32_t(channel(colour, 8, k)) << 8 | channel(colour, 0, k);
}

WorldObject* flagCreate(uint8_t page, uint8_t columns, uint8_t rows, float x, float y, float z, float opacity,
                        uint32_t colour) {
  WorldObject* o = OBJ_Alloc();
  if (!o) noFlag();
  OBJ_SetRenderList(o, RENDER_FIRST);
  o->draw = flagRender;
  o->update = flagUpdate;
  o->destroy = flagRelease;
  o->angles[0] = o->angles[1] = o->angles[2] = 0;
  o->alive = o->transparent = o->visible = 1;
  o->halfAngle = kFlagHalfAngle;
  o->position = Vec3{x, y, z};
  FlagRecord* f = OBJ_StartRecord<FlagRecord>(o);
  f->texturePage = page;
  f->columns = columns;
  f->rows = rows;
  f->opacity = opacity;
  // The count and the indices are 16 bits wide, so columns x rows must not exceed 32767.
  f->vertexCount = static_cast<uint16_t>(2 * columns * rows);
  // Mended: arrays that cannot be had end the program like a missing object, instead of the
  // updates writing through a null pointer.
  f->vertices = new (std::nothrow) D3DLVERTEX[f->vertexCount];
  if (!f->vertices) noFlag();
  for (int layer = 0; layer < 2; ++layer)
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c)
        f->vertices[vertexAt(*f, layer, c, r)] =
            D3DLVERTEX{x + kFlagSpacing * float(c), y - kFlagSpacing * float(r), z, 0,
                       layer == 0 ? kFlagGreyLayer : colour, 0, 0.5f * float(c), 0.5f * float(r)};
  // The test keeps the count at zero for a grid without cells; with 0 columns and 0 rows the bare
  // product would give 2. A zero-length array still yields a non-null pointer, so such a flag is
  // not taken for a failed allocation.
  f->triangleCount = static_cast<uint16_t>(columns > 1 && rows > 1 ? 2 * (columns - 1) * (rows - 1) : 0);
  f->indices = new (std::nothrow) uint16_t[3 * size_t(f->triangleCount)];
  if (!f->indices) noFlag();
  uint16_t* out = f->indices;
  // Cells alternate between the layers like a chessboard, row by row.
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < columns; ++c) {
      // Neighbouring cells share corners but not colour, which is why each layer has its own copy
      // of every vertex.
      const int layer = (c + r) % 2;
      // Rows run downward, so a is bottom left, b top left, cc top right and d bottom right, and
      // both triangles wind clockwise. In a grid 4 wide, the first cell gives 4, 0, 1 and 4, 1, 5.
      const uint16_t a = uint16_t(vertexAt(*f, layer, c, r + 1)), b = uint16_t(vertexAt(*f, layer, c, r)),
                     cc = uint16_t(vertexAt(*f, layer, c + 1, r)), d = uint16_t(vertexAt(*f, layer, c + 1, r + 1));
      for (uint16_t i : {a, b, cc, a, cc, d}) *out++ = i;
    }
  return o;
}

void flagUpdate(WorldObject* object) {
  FlagRecord* f = flagRecord(object);
  // The phase wraps at 16 bits, so one full wave takes 65536 / 512 = 128 updates.
  flagWavePhase = static_cast<uint16_t>(flagWavePhase + kFlagWaveStep);
  // Opacity must lie within 0 to 1 for the result to fit the top byte; 0.5 gives 127.5, rounded to
  // 128.
  const uint32_t alpha = uint32_t(std::lround(f->opacity * 255.0f)) << 24;
  for (int layer = 0; layer < 2; ++layer) {
    const uint32_t base = layer == 0 ? kFlagGreyLayer : 0xFFFFFFFF;
    for (int r = 0; r < f->rows; ++r)
      for (int c = 0; c < f->columns; ++c) {
        // Vertices with equal c + r move together, so the crests run diagonally. The neighbour
        // step is 12 wave steps, so a vertex takes on its right or lower neighbour's phase 12
        // updates later and the wave travels toward the top left.
        const uint16_t a = static_cast<uint16_t>(flagWavePhase + kFlagNeighbourPhase * (c + r));
        D3DLVERTEX& v = f->vertices[vertexAt(*f, layer, c, r)];
        // Depth swings between 15 and 25.
        v.z = kWaveDepth - kWaveAmplitude * sinTable[a];
        // The brightness is read one neighbour step ahead of the depth, so light and dark bands
        // are offset from the crests. flagShade leaves the alpha byte clear for the OR.
        v.color = alpha | flagShade(base, sinTable[uint16_t(a + kFlagNeighbourPhase)]);
      }
  }
}

void flagRender(WorldObject* object) {
  const FlagRecord* f = flagRecord(object);
  plat::device3d::Device* dev = VidCtrl.lpD3DDev2;
  VidCtrlRecord::RenderSettings& cache = VidCtrl.render;
  Matrix identity;
  visIdentity(identity);
  // The vertices already hold world coordinates, so the object's position must not be applied
  // again.
  sendMatrix(D3DTRANSFORMSTATE_WORLD, identity);
  dev->setRenderState(D3DRENDERSTATE_ZWRITEENABLE, 1);
  const uint32_t texture = visPageTexture(f->texturePage);
  dev->setRenderState(D3DRENDERSTATE_TEXTUREHANDLE, texture);
  // The cached values are written along with the device state, so that they still match it after
  // the flag.
  cache.textureHandleCache = texture;
  dev->setRenderState(D3DRENDERSTATE_WRAPU, 0);
  dev->setRenderState(D3DRENDERSTATE_WRAPV, 0);
  // Linear filtering is forced only when the setting is off, and set back to nearest after the
  // draw.
  const bool filterForFlag = !cache.bilinearFiltering;
  if (filterForFlag) dev->setRenderState(D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR);
  dev->setRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
  cache.shadingModeCache = D3DSHADE_GOURAUD;
  // Only an opacity of exactly 1 counts as opaque.
  const bool blended = f->opacity != 1.0f;
  dev->setRenderState(D3DRENDERSTATE_BLENDENABLE, blended ? 1 : 0);
  dev->setRenderState(D3DRENDERSTATE_SRCBLEND, blended ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
  dev->setRenderState(D3DRENDERSTATE_DESTBLEND, blended ? D3DBLEND_INVSRCALPHA : D3DBLEND_ZERO);
  cache.alphaBlendCache = blended ? 1 : 0;
  dev->drawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DVT_LVERTEX, f->vertices, f->vertexCount, f->indices,
                            3u * f->triangleCount, kDrawFlags);
  if (filterForFlag) dev->setRenderState(D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_NEAREST);
  // This follows the draw call because the flag itself is seen through the view already set.
  sendMatrix(D3DTRANSFORMSTATE_VIEW, kFlagView);
}

// The pointers are cleared so that a repeated call deletes null, which does nothing.
void flagRelease(WorldObject* object) {
  FlagRecord* f = flagRecord(object);
  delete[] f->vertices;
  delete[] f->indices;
  f->vertices = nullptr;
  f->indices = nullptr;
}
