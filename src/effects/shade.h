// SHADE: drawn after the scene, a soft shadow under every car drawn in the frame, then each
// car's light glows (headlights with lights on, brake lights while braking, tail lights
// otherwise), then the viewed car's sparks. Cars with lights carry a spot light that follows
// them. The race set-up initialises it; the presets and the world release create and free the
// spot lights.
#pragma once
#include <cstdint>

#include "core/maths.h"

struct CarSlot;
struct WorldObject;

// The type area of the handler.
struct ShadeHandler {
  Vec3 direction;  // normalised; nothing draws with it
  float a, b;
};

// The car draw's flag bits in the Vehicle's drawFlags: drawn in this frame, and its companion.
constexpr uint8_t kCarDrawn = 0x01;
constexpr uint8_t kCarDrawnShadow = 0x02;

extern WorldObject* shdHandler;

void shdInitialize(const Vec3& dir, float a, float b);
void shdDraw(WorldObject* handler);
void carDrawShadow(WorldObject* car);
void carLightCreate(CarSlot* slot);
void carLightRelease(CarSlot* slot);
void carLightUpdate(CarSlot* slot);
void carLightBeam(CarSlot* slot, uint32_t colour, float a, float b, float c, float r, int mode);
void carLightHead(CarSlot* slot);
void carLightTail(CarSlot* slot);
void carLightBrake(CarSlot* slot);
// The glow alpha after the fade by the angle between the car and the rendered camera.
uint8_t carLightFade(uint8_t alpha, uint16_t carHeading, uint16_t cameraHeading, bool forward);
