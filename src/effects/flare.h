// FLARE: lens flares for the track's lights. During the scene each flare draws nine tiny
// points of an exact marker colour at its projected position with depth testing; after the
// scene the flare pass locks the back buffer, counts the marker pixels that survived (weighted),
// paints them over and draws each flare's glow and ghost sprites additively with a brightness
// from that count. Every conditions preset initialises it; the night preset scans the track's
// "FLARE" and "LIGHT" point paths into flares; the teardown releases it.
#pragma once
#include <cstdint>

#include "core/maths.h"

struct WorldObject;

struct FlareElement {
  float uv[8];  // u, v of the corners: top left, top right, bottom right, bottom left
  float axisPos;
  float size;       // screen half size in pixels
  uint32_t colour;  // 0xAARRGGBB at full brightness
};

struct FlareType {
  const char* name;
  const FlareElement* elements;
  float glowUV[8];
  float glowSize;  // screen half size without a host; world size with one
  uint8_t elementCount;
  uint8_t alpha;
};

constexpr int kFlareTypes = 6;
extern const FlareType flareTypes[kFlareTypes];

// The type area of a flare.
struct FlareArea {
  WorldObject* host;
  int32_t markerX, markerY;
  uint8_t flags;  // bit 0: markers drawn this frame
  uint16_t brightness;  // 0-32
};

constexpr int32_t kFlareNoMarker = 0x0F000000;

extern WorldObject* flrHandler;
extern uint16_t flrMarkerColour;
extern float flrLeft, flrTop, flrRight, flrBottom;
extern float flrHalfWidth, flrHalfHeight;

FlareArea& flrArea(WorldObject* flare);

void flrInitialize();
void flrRelease();
void flrScanLevel(uint16_t flareType, uint16_t lightType);
// A flare of the type; with a host it follows it at `position` as offset, without one it stays
// at `position` (null: the origin). Null when no object is free.
WorldObject* flrCreate(WorldObject* host, const Vec3* position, uint16_t type);
void flrFollowHost(WorldObject* flare);
void flrDrawMarker(WorldObject* flare);
void flrDrawAll(WorldObject* handler);
void flrDrawOne(WorldObject* flare, uint16_t brightness);
void flrDrawQuad(float x, float y, float h, const float uv[8], uint32_t colour, float depth);
// Sets the viewport bounds and half extents from a Screen's clear rectangle.
void flrSetBounds(float left, float top, float right, float bottom);
// The weighted count of the surviving marker pixels around (x, y) of a 16-bit buffer (pitch in
// pixels), each counted pixel painted over; the brightness 0-32 it gives.
uint16_t flrOcclusion(uint16_t* pixels, int32_t pitch, int32_t x, int32_t y);
