// Trackside models: the pit crew's tyre and body, the cone, the tyre-wall states, flying
// tyres, the scenery kit and the objects of the track placements.
#include <cmath>

#include "carpages.h"
#include "models.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr uint32_t kRubber = 0x1E1E20, kRubberGrey = 0x3A3A3E, kWhitePaint = 0xE8E8E8;
constexpr uint32_t kSnow = 0xF4F6FA;
constexpr uint32_t kPitGrey = 0x9AA4B0;

Vec3 at(float x, float y, float z) { return {x, y, z}; }

// The quads of a tyre ring about the x axis between angles a0 and a1 (radians), in steps.
void tyreSector(Mesh& m, const Vec3& c, float outer, float inner, float halfWidth, float a0, float a1, int steps,
                const Look& tread, const Look& wall) {
  // Angle 0 points up and grows toward +z.
  auto ringPoint = [&](float r, float a, float x) { return at(c.x + x, c.y + r * std::cos(a), c.z + r * std::sin(a)); };
  for (int i = 0; i < steps; ++i) {
    const float a = a0 + (a1 - a0) * float(i) / float(steps), b = a0 + (a1 - a0) * float(i + 1) / float(steps);
    const float mid = (a + b) / 2;
    m.faceOut({ringPoint(outer, a, -halfWidth), ringPoint(outer, b, -halfWidth), ringPoint(outer, b, halfWidth),
               ringPoint(outer, a, halfWidth)},
              tread, c);
    // The bore: the reference point lies outside the ring at twice the outer radius, so these
    // quads face the axis.
    m.faceOut({ringPoint(inner, a, -halfWidth), ringPoint(inner, b, -halfWidth), ringPoint(inner, b, halfWidth),
               ringPoint(inner, a, halfWidth)},
              tread, ringPoint(2 * outer, mid, 0));
    for (float side : {-1.0f, 1.0f}) {
      const float x = side * halfWidth;
      m.faceOut({ringPoint(inner, a, x), ringPoint(outer, a, x), ringPoint(outer, b, x), ringPoint(inner, b, x)}, wall,
                ringPoint((inner + outer) / 2, mid, 0));
    }
  }
}

// A stack of tyres standing on the ground: bands of two tyres in alternating rubber.
void tyreStack(Mesh& m, float x, float z, int bands, Conditions c) {
  constexpr float kBand = 0.5f, kRadius = 0.3f;
  for (int b = 0; b < bands; ++b) {
    const Look side = colour(b == bands - 1 ? kWhitePaint : (b % 2 ? kRubberGrey : kRubber));
    const Look top = colour(c == Conditions::Snow ? kSnow : kRubber);
    m.cylinderY({x, kBand * float(b), z}, kRadius, kRadius, kBand, 6, side, top, nullptr);
  }
}

// bay is a single bit, so that a mask of lost bays can be tested against it.
struct Stack {
  float x, z;
  int bay;  // 2 left, 1 middle, 4 right
};
// A U of twelve stacks 0.6 apart, which is twice their radius, so neighbours touch. The left and
// right bays hold five each, counting their arm along +z, and the middle bay two.
constexpr Stack kStacks[] = {{-1.5f, -0.3f, 2}, {-0.9f, -0.3f, 2}, {-0.3f, -0.3f, 1}, {0.3f, -0.3f, 1},
                             {0.9f, -0.3f, 4},  {1.5f, -0.3f, 4},  {-1.5f, 0.3f, 2},  {-1.5f, 0.9f, 2},
                             {-1.5f, 1.5f, 2},  {1.5f, 0.3f, 4},   {1.5f, 0.9f, 4},   {1.5f, 1.5f, 4}};

// Ring of trunk and a cone of foliage, a prop of the scenery.
void tree(Mesh& m, float scale, Conditions c) {
  m.cylinderY({0, 0, 0}, 0.18f * scale, 0.12f * scale, 1.6f * scale, 5, colour(0x5A3E28), colour(0x5A3E28), nullptr);
  // The two foliage cones overlap: at scale 1 the lower spans y 1.2 to 3.8 and the upper 2.6 to
  // 4.4, and the trunk ends at 1.6 inside the lower.
  m.cylinderY({0, 1.2f * scale, 0}, 1.3f * scale, 0, 2.6f * scale, 7,
              colour(c == Conditions::Snow ? 0xDDE6EA : 0x2F6A2A), colour(0x2F6A2A), nullptr);
  m.cylinderY({0, 2.6f * scale, 0}, 0.9f * scale, 0, 1.8f * scale, 7, colour(c == Conditions::Snow ? kSnow : 0x3C7E33),
              colour(0x3C7E33), nullptr);
}

// A flat board on two posts facing +z, its face textured from the trackside page.
void board(ModelFile& f, Mesh& m, float width, float height, float lift, const TexRect& art, UvMap& map) {
  const float w = width / 2;
  map = {art, {w, lift + height, 0}, {-1 / width, 0, 0}, {0, -1 / height, 0}};  // read from the front (+z)
  Look front = colour(0xFFFFFF);
  front.page = f.page(kPageTrackside);
  // The Look keeps only the address, so the caller owns map and must keep it alive and in place
  // while the mesh uses it.
  front.uv = &map;
  m.box({-w, lift, -0.1f}, {w, lift + height, 0}, colour(0x30343A));
  // Drawn 0.01 in front of the box, since two faces in the same plane would flicker.
  m.faceOut({{-w, lift + height, 0.01f}, {w, lift + height, 0.01f}, {w, lift, 0.01f}, {-w, lift, 0.01f}}, front,
            {0, lift, -1});
  for (float side : {-1.0f, 1.0f})
    m.box({side * w * 0.8f - 0.08f, 0, -0.18f}, {side * w * 0.8f + 0.08f, lift, -0.1f}, colour(0x50545A));
}

// Builds one piece of the kit at the node's origin, standing on y = 0. Only the two board kinds
// fill map; the others leave it untouched.
void prop(ModelFile& f, Mesh& m, int kind, int variant, Conditions c, UvMap& map) {
  // Sizes run from 0.8 to 1.2 and repeat every five variants; only the tree and the shape of case
  // 1 use them.
  const float s = 0.8f + 0.1f * float(variant % 5);
  switch (kind) {
    case 0:
      tree(m, s, c);
      break;
    case 1:
      m.cylinderY({0, 0, 0}, 1.0f * s, 0.7f * s, 1.1f * s, 6, colour(0x3F7435),
                  colour(c == Conditions::Snow ? kSnow : 0x4A8040), nullptr);
      break;
    case 2:
      board(f, m, 1.0f, 1.6f, 0.4f, kDistanceBoardRects[variant % 3], map);
      break;
    case 3:  // lamp post
      m.cylinderY({0, 0, 0}, 0.1f, 0.07f, 7.0f, 5, colour(0x6A6E74), colour(0x6A6E74), nullptr);
      m.box({-0.5f, 6.8f, -0.15f}, {0.5f, 7.0f, 0.15f}, colour(0xFFF2C0, OBD_SELFLIT));
      break;
    case 4:
      board(f, m, 6.0f, 1.2f, 0.3f, kSponsorRects[variant % 3], map);
      break;
    case 5:  // marshal post
      m.box({-1.0f, 0, -1.0f}, {1.0f, 2.2f, 1.0f}, colour(0xE0E0D8));
      m.box({-1.2f, 2.2f, -1.2f}, {1.2f, 2.4f, 1.2f}, colour(c == Conditions::Snow ? kSnow : 0xB03030));
      break;
    case 6:
      m.box({-0.6f, 0, -0.4f}, {0.6f, 0.8f, 0.4f}, colour(c == Conditions::Snow ? 0xE8E4D0 : 0xC8A850));
      break;  // bale
    default:  // flag pole
      m.cylinderY({0, 0, 0}, 0.06f, 0.04f, 6.0f, 4, colour(0xC0C0C8), colour(0xC0C0C8), nullptr);
      // Reference points at z = -1 and z = 1 give two copies facing opposite ways.
      for (float side : {-1.0f, 1.0f})  // the flag seen from both sides
        m.faceOut({{0.05f, 6.0f, 0}, {1.6f, 6.0f, 0}, {1.6f, 5.0f, 0}, {0.05f, 5.0f, 0}}, colour(0x2050C0),
                  {0.8f, 5.5f, side});
  }
}

// Must match the cases of prop: a smaller value drops the last kinds, a larger one repeats the
// flag pole.
constexpr int kPropKinds = 8;

}  // namespace

// A hub in the root and four child nodes of a quarter ring each. Child q spans q to q + 1 right
// angles from the top toward +z, in four steps of 22.5 degrees.
ModelFile pitTyreModel() {
  ModelFile f("pit tyre");
  Mesh hub(f.file.root);
  hub.cylinderX({0, 0, 0}, 0.3f, 0.3f, 8, colour(0x808088), colour(0xA0A0A8), colour(0x707078));
  for (int q = 0; q < 4; ++q) {
    ObdNode part;
    Mesh m(part);
    tyreSector(m, {0, 0, 0}, 0.95f, 0.55f, 0.32f, kPi / 2 * float(q), kPi / 2 * float(q + 1), 4, colour(kPitGrey),
               colour(kPitGrey + 0x101010));
    f.file.root.kids.push_back(part);
  }
  return f;
}

ModelFile pitBodyModel() {
  ModelFile f("pit body");
  Mesh floor(f.file.root);
  floor.box({-0.75f, -0.45f, -1.6f}, {0.75f, -0.4f, 1.6f}, colour(0x404048));
  const Look grey = colour(kPitGrey), light = colour(kPitGrey + 0x101010);
  struct Part {
    Vec3 lo, hi;
  };
  // Nose with the front bumper, bonnet and wings, cabin, tail with the rear bumper.
  constexpr Part kParts[4] = {{{-0.8f, -0.4f, 1.1f}, {0.8f, 0.0f, 1.75f}},
                              {{-0.8f, -0.4f, 0.3f}, {0.8f, 0.15f, 1.1f}},
                              {{-0.65f, -0.4f, -0.7f}, {0.65f, 0.75f, 0.3f}},
                              {{-0.8f, -0.4f, -1.75f}, {0.8f, 0.2f, -0.7f}}};
  for (int k = 0; k < 4; ++k) {
    ObdNode part;
    Mesh m(part);
    m.box(kParts[k].lo, kParts[k].hi, k % 2 ? light : grey);
    f.file.root.kids.push_back(part);
  }
  return f;
}

ModelFile coneModel() {
  ModelFile f("cone");
  Mesh m(f.file.root);
  const Look orange = colour(0xF06010), white = colour(kWhitePaint), base = colour(0x202020);
  m.box({-0.25f, 0, -0.25f}, {0.25f, 0.04f, 0.25f}, base);
  auto r = [](float y) { return 0.2f - 0.26f * y; };  // the cone's radius at height y above the base
  // Each band starts at the radius and height where the one below ends: 0.2 to 0.135, then to
  // 0.096. The last closes to a point at y = 0.70 instead of following r.
  m.cylinderY({0, 0.04f, 0}, r(0), r(0.25f), 0.25f, 8, orange, orange, nullptr);
  m.cylinderY({0, 0.29f, 0}, r(0.25f), r(0.4f), 0.15f, 8, white, white, nullptr);
  m.cylinderY({0, 0.44f, 0}, r(0.4f), 0, 0.26f, 8, orange, orange, nullptr);
  return f;
}

ModelFile tyreWallModel(int state, Conditions c) {
  ModelFile f("tyre wall");
  Mesh m(f.file.root);
  // State 2 has lost its left bay, state 1 its right, state 0 all three.
  const int gone = state == 3 ? 0 : state == 2 ? 2 : state == 1 ? 4 : 7;
  // A lost stack keeps one band, 0.5 high against 2.0, so it shrinks and does not vanish. In state
  // 2, gone is 2 and the five stacks with bay 2 drop.
  for (const Stack& s : kStacks) tyreStack(m, s.x, s.z, (gone & s.bay) ? 1 : 4, c);
  return f;
}

ModelFile flyingTyreModel(int variant) {
  ModelFile f("tyre");
  Mesh m(f.file.root);
  Look tread = colour(kRubber);
  tread.smoothing = 1;
  tyreSector(m, {0, 0, 0}, 0.3f, 0.17f, 0.11f, 0, 2 * kPi, 8, tread, colour(variant ? 0xD0D0D0 : kRubberGrey));
  return f;
}

// nodes counts the root too, so nodes - 1 props are placed.
ModelFile sceneryModel(int nodes, Conditions c) {
  ModelFile f("scenery");
  Mesh ground(f.file.root);
  const Look grass = colour(c == Conditions::Snow ? kSnow : 0x3E6B30);
  ground.faceOut({{-48, 0, -24}, {-48, 0, 24}, {48, 0, 24}, {48, 0, -24}}, grass, {0, -1, 0});
  // One map per node, allocated before the loop: the looks hold addresses into it, and growing it
  // would move them. Slot 0 stays unused.
  std::vector<UvMap> maps(static_cast<size_t>(nodes));
  for (int i = 1; i < nodes; ++i) {
    // Rows of 15, 6 apart. For i = 17 the node goes to x = -36, z = -12, and the prop is kind 0,
    // variant 2: a tree at scale 1.0. Seven rows, 105 props, stay inside the ground.
    ObdNode n = childAt({-42.0f + 6.0f * float((i - 1) % 15), 0, -18.0f + 6.0f * float((i - 1) / 15)});
    Mesh m(n);
    prop(f, m, (i - 1) % kPropKinds, (i - 1) / kPropKinds, c, maps[size_t(i)]);
    f.file.root.kids.push_back(n);
  }
  return f;
}

ModelFile placementModel(int kind, Conditions c) {
  ModelFile f(kind ? "hoarding" : "grandstand");
  Mesh m(f.file.root);
  UvMap map{};
  if (kind) {
    board(f, m, 14.0f, 3.5f, 1.0f, kSponsorRects[0], map);
    return f;
  }
  constexpr int kTiers = 5;
  constexpr float kWidth = 24.0f, kStep = 1.2f, kRise = 0.9f;
  const float w = kWidth / 2;
  const Look concrete = colour(0xA8A8A0), roofLook = colour(c == Conditions::Snow ? kSnow : 0x8A2A2A);
  Look crowd = colour(0xFFFFFF);
  crowd.page = f.page(kPageTrackside);
  std::vector<UvMap> maps(kTiers);
  for (int t = 0; t < kTiers; ++t) {
    // Each tier steps 1.2 back and 0.9 up: the first has its front at z = 3.0 and y 0 to 0.9, the
    // fifth at z = -1.8 and y 3.6 to 4.5.
    const float zFront = 3.0f - kStep * float(t), y0 = kRise * float(t), y1 = y0 + kRise;
    maps[size_t(t)] = {kCrowdRect, {w, y1, 0}, {-1 / kWidth, 0, 0}, {0, -1 / kRise, 0}};
    crowd.uv = &maps[size_t(t)];
    m.faceOut({{-w, y1, zFront}, {w, y1, zFront}, {w, y0, zFront}, {-w, y0, zFront}}, crowd, {0, y0, zFront - 1});
    m.faceOut({{-w, y1, zFront - kStep}, {w, y1, zFront - kStep}, {w, y1, zFront}, {-w, y1, zFront}}, concrete,
              {0, y0, zFront});
    for (float side : {-1.0f, 1.0f})  // the end walls, one column per tier
      m.faceOut({{side * w, 0, zFront},
                 {side * w, y1, zFront},
                 {side * w, y1, zFront - kStep},
                 {side * w, 0, zFront - kStep}},
                concrete, {0, y0, zFront});
  }
  // The rear edge of the last tier: z = -3.0 and height 4.5, from which the back wall, the posts
  // and the roof are placed.
  const float back = 3.0f - kStep * kTiers, top = kRise * kTiers;
  m.faceOut({{w, top, back}, {-w, top, back}, {-w, 0, back}, {w, 0, back}}, concrete, {0, top / 2, 0});
  for (float side : {-1.0f, 1.0f})
    m.box({side * w - 0.2f, 0, back - 0.2f}, {side * w + 0.2f, top + 3.0f, back + 0.2f}, concrete);
  m.box({-w - 0.5f, top + 3.0f, back - 0.5f}, {w + 0.5f, top + 3.3f, 3.5f}, roofLook);
  return f;
}
