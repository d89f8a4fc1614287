// The cars: each design's shape, its textured flanks, bonnet, nose and tail, the cabin, the
// bumpers and the wheels, and the one-node far version.
#include <array>

#include "carpages.h"
#include "models.h"

namespace {

// The lower body's profile must stay convex: the nose and the tail no higher than the belt.
struct CarShape {
  float length, width;
  float sill, belt;        // y of the lower body's bottom and of its top along the cabin
  float noseTop, tailTop;  // y of the bonnet's front edge and of the boot's rear edge
  float roof;
  float screenBase, roofFront, roofRear, rearBase;  // z of the cabin's corners
  float cabinWidth, roofWidth;                      // fractions of the width
  float wheelRadius, wheelWidth, wheelFront, wheelRear;
  float wing;  // height of the rear wing above the tail, 0 for none
};

constexpr std::array<CarShape, kCarDesigns> kShapes = {{
    // Saloons: three boxes, tall cabin in the middle.
    {4.40f, 1.72f, -0.42f, 0.28f, 0.12f, 0.22f, 0.92f, 0.55f, 0.05f, -1.05f, -1.45f, 0.90f, 0.78f, 0.32f, 0.24f, 1.35f,
     -1.35f, 0.0f},
    {4.50f, 1.76f, -0.42f, 0.30f, 0.18f, 0.27f, 0.95f, 0.72f, 0.15f, -1.00f, -1.30f, 0.92f, 0.80f, 0.32f, 0.24f, 1.40f,
     -1.38f, 0.06f},
    // Clubman sports car: short, low, long bonnet, tall wing.
    {3.80f, 1.66f, -0.45f, 0.02f, -0.12f, 0.00f, 0.50f, 0.10f, -0.30f, -0.90f, -1.30f, 0.80f, 0.60f, 0.30f, 0.26f,
     1.20f, -1.15f, 0.32f},
    // Touring sports car: long sloping rear.
    {4.30f, 1.80f, -0.45f, 0.12f, -0.02f, 0.10f, 0.68f, 0.45f, -0.15f, -1.00f, -1.75f, 0.86f, 0.66f, 0.32f, 0.26f,
     1.35f, -1.30f, 0.10f},
    // Grand tourers: a fastback and a notchback coupe.
    {4.60f, 1.86f, -0.46f, 0.06f, -0.10f, 0.05f, 0.60f, 0.30f, -0.35f, -1.10f, -2.00f, 0.84f, 0.60f, 0.34f, 0.28f,
     1.45f, -1.45f, 0.22f},
    {4.50f, 1.90f, -0.46f, 0.08f, -0.06f, 0.06f, 0.62f, 0.50f, -0.20f, -0.75f, -1.20f, 0.82f, 0.62f, 0.34f, 0.28f,
     1.40f, -1.40f, 0.26f},
}};

constexpr uint32_t kGlass = 0x1C2633;
constexpr uint32_t kUnderside = 0x18181A;
constexpr uint32_t kTyre = 0x1E1E20;
constexpr uint32_t kRimLight = 0xB4B4BC;
constexpr uint32_t kRimDark = 0x4A4A52;

// Textures and colours of one car in one set.
struct CarLooks {
  UvMap rightFlank, leftFlank, bonnet, tail, nose;
  Look rightSide, leftSide, bonnetLook, tailLook, noseLook, paint, trim, glass, under;
};

Look textured(uint8_t page, const UvMap& map, uint8_t flags = 0x01) {
  Look l = colour(0xFFFFFF, flags);
  l.page = page;
  l.uv = &map;
  return l;
}

// Rain makes the paint shine; at night the lamp panels light themselves.
void makeLooks(ModelFile& f, int design, Conditions c, CarLooks& k) {
  const CarShape& s = kShapes[design];
  const Livery liv = liveryOf(design);
  const uint8_t page = f.page(liveryPageOf(design));
  const float zf = s.length / 2, zr = -s.length / 2, w = s.width / 2;
  k.rightFlank = {liv.side, {0, s.belt, zr}, {0, 0, 1 / s.length}, {0, -1 / (s.belt - s.sill), 0}};
  k.leftFlank = {liv.side, {0, s.belt, zf}, {0, 0, -1 / s.length}, {0, -1 / (s.belt - s.sill), 0}};
  k.bonnet = {liv.bonnet, {-w, 0, zf}, {1 / s.width, 0, 0}, {0, 0, -1 / (zf - s.screenBase)}};
  k.tail = {liv.tail, {-w, s.tailTop, 0}, {1 / s.width, 0, 0}, {0, -1 / (s.tailTop - s.sill), 0}};
  k.nose = {liv.nose, {w, s.noseTop, 0}, {-1 / s.width, 0, 0}, {0, -1 / (s.noseTop - s.sill), 0}};
  const uint8_t shine = c == Conditions::Rain ? OBD_SPECULAR : 0x01;
  const uint8_t lamps = c == Conditions::Night ? OBD_SELFLIT : 0x01;
  k.rightSide = textured(page, k.rightFlank, shine);
  k.leftSide = textured(page, k.leftFlank, shine);
  k.bonnetLook = textured(page, k.bonnet, shine);
  k.tailLook = textured(page, k.tail, lamps);
  k.noseLook = textured(page, k.nose, lamps);
  k.paint = colour(liv.body, shine);
  k.trim = colour(liv.trim);
  k.glass = colour(kGlass, OBD_SPECULAR);
  k.under = colour(kUnderside);
}

std::vector<std::pair<float, float>> bodyProfile(const CarShape& s) {
  const float zf = s.length / 2, zr = -s.length / 2;
  return {{zr + 0.10f, s.sill},   {zr, s.tailTop}, {s.rearBase, s.belt},
          {s.screenBase, s.belt}, {zf, s.noseTop}, {zf - 0.12f, s.sill + 0.05f}};
}

void lowerBody(Mesh& m, const CarShape& s, const CarLooks& k) {
  const float w = s.width / 2;
  // Bands: tail, boot deck, under the cabin, bonnet, nose, underside.
  m.prismX(-w, w, bodyProfile(s), k.leftSide, k.rightSide,
           {k.tailLook, k.paint, k.paint, k.bonnetLook, k.noseLook, k.under});
}

void cabin(Mesh& m, const CarShape& s, const CarLooks& k) {
  const float cw = s.width * s.cabinWidth / 2, rw = s.width * s.roofWidth / 2;
  const Vec3 c[8] = {{-cw, s.belt, s.rearBase},   {cw, s.belt, s.rearBase},  {cw, s.belt, s.screenBase},
                     {-cw, s.belt, s.screenBase}, {-rw, s.roof, s.roofRear}, {rw, s.roof, s.roofRear},
                     {rw, s.roof, s.roofFront},   {-rw, s.roof, s.roofFront}};
  m.hexa(c, {k.under, k.paint, k.glass, k.glass, k.glass, k.glass});
}

void details(Mesh& m, const CarShape& s, const CarLooks& k) {
  const float zr = -s.length / 2, cw = s.width * s.cabinWidth / 2;
  for (float side : {-1.0f, 1.0f}) {  // door mirrors
    const float x = side * (cw + 0.06f);
    m.box({x - 0.06f, s.belt + 0.08f, s.screenBase - 0.22f}, {x + 0.06f, s.belt + 0.16f, s.screenBase - 0.10f},
          k.paint);
  }
  if (s.wing <= 0) return;
  const float w = s.width * 0.46f, y = s.tailTop + s.wing;
  m.box({-w, y, zr + 0.04f}, {w, y + 0.05f, zr + 0.38f}, k.trim);
  if (s.wing < 0.1f) return;  // a lip on the boot, no struts
  for (float side : {-1.0f, 1.0f})
    m.box({side * 0.5f * w - 0.03f, s.tailTop - 0.02f, zr + 0.16f}, {side * 0.5f * w + 0.03f, y, zr + 0.26f}, k.trim);
}

ObdNode bumper(const CarShape& s, const CarLooks& k, bool front) {
  ObdNode n;
  Mesh m(n);
  const float w = s.width * 0.49f, z = front ? s.length / 2 - 0.12f : -s.length / 2 - 0.10f;
  m.box({-w, s.sill + 0.02f, z}, {w, s.sill + 0.20f, z + 0.22f}, k.trim);
  return n;
}

ObdNode wheel(const CarShape& s, float x, float z) {
  ObdNode n = childAt({x, 0, z});
  Mesh m(n);
  Look tread = colour(kTyre);
  tread.smoothing = 1;
  m.cylinderX({0, 0, 0}, s.wheelRadius, s.wheelWidth / 2, 10, tread, colour(kRimLight), colour(kRimDark));
  return n;
}

float wheelX(const CarShape& s) { return s.width / 2 - s.wheelWidth / 2 - 0.02f; }

}  // namespace

ModelFile carModel(int design, Conditions c) {
  const CarShape& s = kShapes[design];
  ModelFile f("car");
  CarLooks k;
  makeLooks(f, design, c, k);
  Mesh body(f.file.root);
  lowerBody(body, s, k);
  cabin(body, s, k);
  details(body, s, k);
  const float x = wheelX(s);
  f.file.root.kids = {bumper(s, k, false),       bumper(s, k, true),        wheel(s, x, s.wheelRear),
                      wheel(s, -x, s.wheelRear), wheel(s, x, s.wheelFront), wheel(s, -x, s.wheelFront)};
  return f;
}

ModelFile lowDetailCar(int design, Conditions c) {
  const CarShape& s = kShapes[design];
  ModelFile f("car far");
  CarLooks k;
  makeLooks(f, design, c, k);
  Mesh m(f.file.root);
  lowerBody(m, s, k);
  cabin(m, s, k);
  const float x = wheelX(s), hw = s.wheelWidth / 2, r = s.wheelRadius;
  for (float z : {s.wheelFront, s.wheelRear})
    for (float side : {-1.0f, 1.0f})
      m.box({side * x - hw, kWheelCentreY - r, z - r}, {side * x + hw, kWheelCentreY + r, z + r}, colour(kTyre));
  return f;
}
