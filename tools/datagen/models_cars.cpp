// The cars: each design's shape, its textured flanks, bonnet, nose and tail, the cabin, the
// bumpers and the wheels, and the one-node far version.
#include <algorithm>
#include <array>

#include "carpages.h"
#include "models.h"
#include "sim/vehicle.h"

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

// The wheel radius of each set-up class's cars in the race sets.
constexpr float kRaceWheelRadius[kSetupClasses] = {0.48f, 0.5f};
// The race wheels are a little wider than the menu's, as the body is.
constexpr float kRaceTyreWidthScale = 1.25f;
// The fitted body keeps this far inside the hull box.
constexpr float kHullInset = 0.01f;

// Maps a design's body box onto the hull box, axis by axis.
struct BoxFit {
  Vec3 scale, shift;
  Vec3 apply(const Vec3& p) const { return {p.x * scale.x + shift.x, p.y * scale.y + shift.y, p.z * scale.z + shift.z}; }
};

float fitScale(float lo, float hi, float toLo, float toHi) { return (toHi - toLo) / (hi - lo); }

// The fit of a design: its body with both bumpers (the menu model's root and first two nodes).
BoxFit fitOf(int design) {
  const ModelFile car = carModel(design, Conditions::Dry);
  PointBox body;
  for (const Vec3& p : car.file.root.positions) body.add(p);
  for (int k = 0; k < 2; ++k)
    for (const Vec3& p : car.file.root.kids[size_t(k)].positions) body.add(p);
  PointBox to = hullBox();
  to.lo = {to.lo.x + kHullInset, to.lo.y + kHullInset, to.lo.z + kHullInset};
  to.hi = {to.hi.x - kHullInset, to.hi.y - kHullInset, to.hi.z - kHullInset};
  BoxFit f;
  f.scale = {fitScale(body.lo.x, body.hi.x, to.lo.x, to.hi.x), fitScale(body.lo.y, body.hi.y, to.lo.y, to.hi.y),
             fitScale(body.lo.z, body.hi.z, to.lo.z, to.hi.z)};
  f.shift = {to.lo.x - body.lo.x * f.scale.x, to.lo.y - body.lo.y * f.scale.y, to.lo.z - body.lo.z * f.scale.z};
  return f;
}

void fitNode(ObdNode& n, const BoxFit& f) {
  for (Vec3& p : n.positions) p = f.apply(p);
}

// A race wheel: the menu wheel resized to the class's radius and the wider tyre, at its place.
void fitWheel(ObdNode& n, const CarShape& s, float radius, float x, float z) {
  const float r = radius / s.wheelRadius;
  for (Vec3& p : n.positions) p = {p.x * kRaceTyreWidthScale, p.y * r, p.z * r};
  n.matrix[9] = x;
  n.matrix[10] = 0;
  n.matrix[11] = z;
}

}  // namespace

void PointBox::add(const Vec3& p) {
  lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
  hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}

PointBox hullBox() {
  PointBox b;
  for (const Vec3& p : hullTable) b.add(p);
  return b;
}

RaceWheelLayout raceWheelLayout(int setupClass) {
  RaceWheelLayout w{0, 0, 0, kRaceWheelRadius[setupClass]};
  for (int design = 2 * setupClass; design < 2 * setupClass + 2; ++design) {
    const CarShape& s = kShapes[design];
    const BoxFit f = fitOf(design);
    const Vec3 front = f.apply({wheelX(s), 0, s.wheelFront}), rear = f.apply({wheelX(s), 0, s.wheelRear});
    w.x += front.x / 2;
    w.frontZ += front.z / 2;
    w.rearZ += rear.z / 2;
  }
  return w;
}

ModelFile raceCarModel(int design, Conditions c) {
  const CarShape& s = kShapes[design];
  const BoxFit f = fitOf(design);
  const RaceWheelLayout w = raceWheelLayout(design / 2);
  ModelFile car = carModel(design, c);
  ObdNode& root = car.file.root;
  fitNode(root, f);
  fitNode(root.kids[0], f);
  fitNode(root.kids[1], f);
  // Nodes 3 to 6: rear right, rear left, front right, front left.
  fitWheel(root.kids[2], s, w.radius, w.x, w.rearZ);
  fitWheel(root.kids[3], s, w.radius, -w.x, w.rearZ);
  fitWheel(root.kids[4], s, w.radius, w.x, w.frontZ);
  fitWheel(root.kids[5], s, w.radius, -w.x, w.frontZ);
  return car;
}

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
  fitNode(f.file.root, fitOf(design));
  const RaceWheelLayout w = raceWheelLayout(design / 2);
  const float hw = s.wheelWidth / 2 * kRaceTyreWidthScale, r = w.radius, y = w.centreY();
  for (float z : {w.frontZ, w.rearZ})
    for (float side : {-1.0f, 1.0f})
      m.box({side * w.x - hw, y - r, z - r}, {side * w.x + hw, y + r, z + r}, colour(kTyre));
  return f;
}
