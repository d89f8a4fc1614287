/*
 * Draws the ground shadows and light glows of the cars from one handler object whose draw callback
 * is shdDraw. It depends on the car draw having set kCarDrawn: a first pass over the vehicle list
 * uses the flag for shadows, a second over the car slots uses it for glows and clears it. The
 * head, tail and brake calls pick a table by setupClass and pass each entry to carLightBeam, which
 * places a mirrored pair of glows, fades them by viewing angle and draws them facing the camera.
 * Spot lights live in the slots and are moved in the second pass.
 */
#include "effects/shade.h"

#include <cmath>
#include <cstring>

#include "core/errors.h"
#include "core/objects.h"
#include "display/lights.h"
#include "display/screens.h"
#include "effects/sparks.h"
#include "race/geometry.h"
#include "race/world.h"
#include "sim/vehicle.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

WorldObject* shdHandler = nullptr;

namespace {

constexpr uint8_t kShadowPage = 1;
constexpr float kShadowLift = 0.04f;
constexpr uint16_t kRimStep = 0x2AAB;
constexpr uint16_t kQuarter = 0x4000;

// a, b and c scale the car's half width, half height and reach towards one end; a positive c means
// the front. r is the glow's radius in world units.
struct Glow {
  float a, b, c, r;
};
struct GlowSet {
  Glow glows[2];
  int count;
};
// By setupClass 0 and 1.
constexpr GlowSet kHeadlights[2] = {{{{0.7f, 0.07f, 1.0f, 0.4f}, {0.45f, 0.07f, 1.0f, 0.4f}}, 2},
                                    {{{0.5f, 0.15f, 1.0f, 0.4f}, {0.7f, 0.15f, 1.0f, 0.4f}}, 2}};
// The count of 1 keeps the empty second entry from being drawn.
constexpr GlowSet kTailLights[2] = {{{{0.6f, 0.2f, -1.0f, 0.2f}, {}}, 1},
                                    {{{0.63f, 0.5f, -0.95f, 0.2f}, {0.47f, 0.5f, -0.95f, 0.2f}}, 2}};
constexpr GlowSet kBrakeLights[2] = {{{{0.6f, 0.2f, -1.0f, 0.15f}, {}}, 1},
                                     {{{0.63f, 0.5f, -0.95f, 0.2f}, {0.47f, 0.5f, -0.95f, 0.2f}}, 2}};
// The top byte is the alpha before fading, so tail lights start at about half the strength of
// brake lights.
constexpr uint32_t kHeadColour = 0xFFFFFFFFu, kTailColour = 0x80FF0000u, kBrakeColour = 0xFFFF0000u;

void drawGlows(CarSlot* slot, const GlowSet (&sets)[2], uint32_t colour) {
  // The tables have rows for classes 0 and 1 only; a car of another class gets no glows.
  if (slot->setupClass > 1) return;
  const GlowSet& set = sets[slot->setupClass];
  for (int i = 0; i < set.count; ++i) {
    const Glow& g = set.glows[i];
    carLightBeam(slot, colour, g.a, g.b, g.c, g.r, 0);
  }
}

// A centre point and a hexagonal rim whose colour is zero, so the glow falls off towards its edge.
void drawGlow(const Vec3& at, uint32_t colour, float r, const uint16_t angles[3]) {
  VisPoint3D fan[8];
  fan[0] = VisPoint3D{0, 0, 0, colour};
  for (int k = 0; k < 7; ++k) {
    // The modulo makes the seventh rim point repeat the first exactly. Six steps of 0x2AAB come to
    // 65538, which would wrap to angle 2 and not 0.
    const uint16_t w = static_cast<uint16_t>((k % 6) * kRimStep);
    fan[k + 1] = VisPoint3D{r * sinTable[w], r * cosTable[w], 0, 0};
  }
  visDrawFan3D(fan, 8, &at, angles);
}

}  // namespace

void shdInitialize(const Vec3& dir, float a, float b) {
  WorldObject* o = OBJ_Alloc();
  if (!o) {
    LOG_Printf("! SHADE: Can't create the handling object.");
    return;
  }
  o->type = OT_HANDLER;
  o->subtype = 0x403;
  o->visible = 1;
  o->draw = shdDraw;
  OBJ_SetRenderList(o, RENDER_LAST);
  // VEC_Normalise changes its argument, so it works on a copy of the const parameter.
  Vec3 d = dir;
  *reinterpret_cast<ShadeHandler*>(o->typeArea) = ShadeHandler{VEC_Normalise(d), a, b};
  shdHandler = o;
}

// Does nothing when the slot already has a light, so repeated calls don't take a second one.
void carLightCreate(CarSlot* slot) {
  if (slot->carLight) return;
  Light* l = LGT_Alloc();
  if (!l) {
    // Mended: with every light taken the car goes without a spot light; its glows still draw.
    LOG_Printf("! SHADE: No light for car %d.", slot->slotIndex);
    return;
  }
  D3DLIGHT2& d = l->desc;
  d.dltType = D3DLIGHT_SPOT;
  d.dcvColor = D3DCOLORVALUE{10.0f, 10.0f, 10.0f, 0.0f};
  d.dvRange = 50.0f;
  d.dvFalloff = 0.0f;
  d.dvAttenuation0 = 0.0f;
  d.dvAttenuation1 = 1.0f;
  d.dvAttenuation2 = 0.0f;
  // Equal inner and outer cone angles leave no soft band at the edge of the spot.
  d.dvTheta = d.dvPhi = 1.5f;
  d.dwFlags = D3DLIGHT_ACTIVE;
  // Direction and position are placeholders until carLightUpdate sets them from the car.
  d.dvDirection = D3DVECTOR{1.0f, 0.0f, 0.0f};
  d.dvPosition = D3DVECTOR{0.0f, 0.0f, 0.0f};
  l->changed = 1;
  slot->carLight = l;
}

void carLightRelease(CarSlot* slot) {
  if (!slot->carLight) return;
  LGT_Free(slot->carLight);
  // Clearing the slot makes a second release harmless and lets carLightCreate allocate again.
  slot->carLight = nullptr;
}

void carLightUpdate(CarSlot* slot) {
  Light* l = slot->carLight;
  const WorldObject* car = slot->carObject;
  if (!l || !car) return;
  const uint16_t h = car->angles[ANGLE_YR], p = car->angles[ANGLE_XR];
  // On a level car the y part is the sine of minus a quarter turn, -1, against a horizontal part
  // of length 1, so the beam points 45 degrees down along the heading.
  l->desc.dvDirection = D3DVECTOR{sinTable[h], sinTable[static_cast<uint16_t>(p - kQuarter)], cosTable[h]};
  l->desc.dvPosition =
      D3DVECTOR{car->position.x + 10.0f * sinTable[h], car->position.y + 15.0f, car->position.z + 10.0f * cosTable[h]};
  l->changed = 1;
}

uint8_t carLightFade(uint8_t alpha, uint16_t carHeading, uint16_t cameraHeading, bool forward) {
  // The 16-bit cast gives the shorter way round: headings 0x0100 and 0xFF00 differ by 0x0200, not
  // by nearly a full turn.
  const int16_t diff = static_cast<int16_t>(carHeading - cameraHeading);
  int32_t t = diff < 0 ? -int32_t(diff) : int32_t(diff);
  // Front glows are strongest when car and camera face each other, rear glows when both look the
  // same way. A tail light of alpha 128 seen 45 degrees off gives 128 * 0.707, so 90. Beyond a
  // quarter turn the clamp brings the alpha to zero.
  if (forward) t = 0x8000 - t;
  if (t > kQuarter) t = kQuarter;
  return static_cast<uint8_t>(static_cast<float>(alpha) * cosTable[static_cast<uint16_t>(t)]);
}

void carLightBeam(CarSlot* slot, uint32_t colour, float a, float b, float c, float r, int /*mode*/) {
  const WorldObject* car = slot->carObject;
  if (!car || !currentScreen) return;
  const CameraView& eye = currentScreen->camera;
  const uint8_t alpha = carLightFade(static_cast<uint8_t>(colour >> 24), car->angles[ANGLE_YR], eye.heading, c > 0);
  const uint32_t faded = uint32_t(alpha) << 24 | (colour & 0x00FFFFFFu);
  // Mended: the lengthwise offset is the reach of the body to the end the light is on, not
  // halfLength: the car's origin is not at the middle of its length (a race car reaches further
  // back than forward), so at halfLength the tail and brake glows lay inside the body, hidden,
  // and the headlight glows floated ahead of the nose.
  // A car without a loaded visual keeps halfLength.
  float end = geoEndZ(static_cast<uint16_t>(car->visual), c > 0);
  if (!(end > 0.0f)) end = slot->halfLength;
  Vec3 at[2];
  for (int side = 0; side < 2; ++side) {
    // `end` is a positive reach in both directions, and the sign of c sends it forward or back.
    // The second side mirrors x: with halfWidth 1 and a 0.7 the glows sit at 0.7 and -0.7.
    float x = slot->halfWidth * (side ? -a : a), y = slot->halfHeight * b, z = end * c;
    geoRotateByAngles(x, y, z, car->angles[ANGLE_XR], car->angles[ANGLE_YR], car->angles[ANGLE_ZR]);
    at[side] = Vec3{car->position.x + x, car->position.y + y, car->position.z + z};
  }
  const float d0 = mathFastDist(at[0].x - eye.x, at[0].z - eye.z);
  const float d1 = mathFastDist(at[1].x - eye.x, at[1].z - eye.z);
  const uint16_t angles[3] = {eye.heading, 0, eye.roll};
  // The glow farther from the camera is drawn first, so the nearer one blends over it.
  const int farther = d0 > d1 ? 0 : 1;
  drawGlow(at[farther], faded, r, angles);
  drawGlow(at[1 - farther], faded, r, angles);
}

void carLightHead(CarSlot* slot) { drawGlows(slot, kHeadlights, kHeadColour); }
void carLightTail(CarSlot* slot) { drawGlows(slot, kTailLights, kTailColour); }
void carLightBrake(CarSlot* slot) { drawGlows(slot, kBrakeLights, kBrakeColour); }

void carDrawShadow(WorldObject* car) {
  const CarSlot* slot = simVehicle(car).slot;
  if (!slot) return;
  // Lists the corners in the order that matches kUV, so that the fan runs round the outline.
  static constexpr int kOrder[4] = {2, 3, 1, 0};
  static constexpr VisUV kUV[4] = {
      {243.0f / 256, 3.0f / 256}, {243.0f / 256, 37.0f / 256}, {176.0f / 256, 37.0f / 256}, {176.0f / 256, 3.0f / 256}};
  VisPoint3D fan[4];
  for (int i = 0; i < 4; ++i) {
    const CarCorner& k = slot->corners[kOrder[i]];
    // Each corner takes its own track height, so the shadow follows slopes. The lift keeps it
    // clear of the surface: over a height of 12 the corner lies at 12.04.
    const float y = trkHeightAt(car->position.x + k.x, car->position.y, car->position.z + k.z) + kShadowLift;
    fan[i] = VisPoint3D{k.x, y, k.z, 0x00FFFFFFu};
  }
  // The y values above are already world heights, so the origin adds only x and z. The corner
  // offsets are used unrotated in the height lookup as well, hence no turn here.
  const Vec3 at{car->position.x, 0, car->position.z};
  static const uint16_t kNoTurn[3] = {0, 0, 0};
  visDrawFan3DB(fan, kUV, 4, &at, kNoTurn, visPageTexture(kShadowPage));
}

void shdDraw(WorldObject* /*handler*/) {
  visSetBlendMode(VIS_BLEND_DARKEN);
  if (vehicleHandler) {
    for (WorldObject* car = vehicleHandler->firstChild; car; car = car->nextSibling) {
      Vehicle& v = simVehicle(car);
      if (!(v.drawFlags & kCarDrawn)) continue;
      carDrawShadow(car);
      // kCarDrawn has to stay set here, because the glow pass below still tests it.
      v.drawFlags &= static_cast<uint8_t>(~kCarDrawnShadow);
    }
  }
  visSetBlendMode(VIS_BLEND_ADDITIVE);
  for (int i = 0; i < carCount; ++i) {
    CarSlot* slot = &carSlots[i];
    // Comes before the drawn test, so the spot light keeps following a car that was not drawn this
    // frame.
    if (slot->carLight) carLightUpdate(slot);
    WorldObject* car = slot->carObject;
    if (!car || car->type != OT_VEHICLE) continue;
    Vehicle& v = simVehicle(car);
    if (!(v.drawFlags & kCarDrawn)) continue;
    // Uses up the flag; the car has to be drawn again before its next shadow and glows.
    v.drawFlags &= static_cast<uint8_t>(~kCarDrawn);
    visSetBlendMode(VIS_BLEND_ZWRITE | 0);
    if (slot->carLight) {
      carLightHead(slot);
      if (slot->brakeTimer) carLightBrake(slot);
      else carLightTail(slot);
    } else if (slot->brakeTimer) {
      carLightBrake(slot);
    }
    visSetBlendMode(VIS_BLEND_ZWRITE | 1);
    if (i == viewedCar) sparkDraw();
  }
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
}
