// The waving-flag backdrop behind the main screen: a grid of lit, textured vertices kept twice,
// in a grey and a white layer whose cells alternate like a chessboard, with the depth and the
// shading of every vertex following a travelling sine wave. Drawn first, as one indexed list.
#pragma once
#include <cstdint>

#include "platform/raster_d3d.h"

struct WorldObject;

// The flag's private record.
struct FlagRecord {
  uint8_t texturePage;
  uint8_t columns;  // vertices per row
  uint8_t rows;     // vertex rows
  float opacity;    // 1.0 opaque; vertex alpha = opacity x 255
  uint16_t vertexCount;  // 2 x columns x rows
  D3DLVERTEX* vertices;  // layer L, vertex (c, r) at L x columns x rows + r x columns + c
  uint16_t triangleCount;  // 2 x (columns - 1) x (rows - 1)
  uint16_t* indices;       // 3 x triangleCount
};

constexpr uint32_t kFlagGreyLayer = 0xFF888888;
constexpr float kFlagSpacing = 5.5f;
constexpr uint16_t kFlagWaveStep = 0x200;
constexpr uint16_t kFlagNeighbourPhase = 0x1800;

// The wave phase, a 16-bit angle.
extern uint16_t flagWavePhase;

// The flag object at (x, y, z) with its arrays; colour is the second layer's. No free object,
// or arrays that cannot be had, are fatal.
WorldObject* flagCreate(uint8_t page, uint8_t columns, uint8_t rows, float x, float y, float z, float opacity,
                        uint32_t colour);
void flagUpdate(WorldObject* object);
void flagRender(WorldObject* object);
void flagRelease(WorldObject* object);
// Red, green and blue of colour, each times 0.7 + 0.3 s and rounded; alpha 0.
uint32_t flagShade(uint32_t colour, float s);

FlagRecord* flagRecord(WorldObject* object);
