// Vertex lighting: each light kind's value at known points, attenuation over the normalised
// distance, spot cones, specular highlights, ambient, emissive and the material alpha.
#include <cmath>

#include "raster_test.h"

namespace rastertest {
namespace {

D3DLIGHT2 light(uint32_t type, D3DCOLORVALUE colour) {
  D3DLIGHT2 l{};
  l.dwSize = sizeof l;
  l.dltType = type;
  l.dcvColor = colour;
  l.dvRange = 100.0f;
  l.dvAttenuation0 = 1.0f;
  l.dwFlags = D3DLIGHT_ACTIVE;
  return l;
}

D3DMATERIAL material(float diffuse, float ambient = 0, float specular = 0, float emissive = 0,
                     float power = 0, float alpha = 1) {
  D3DMATERIAL m{};
  m.dwSize = sizeof m;
  m.diffuse = {diffuse, diffuse, diffuse, alpha};
  m.ambient = {ambient, ambient, ambient, 1};
  m.specular = {specular, specular, specular, 1};
  m.emissive = {emissive, emissive, emissive, 1};
  m.power = power;
  return m;
}

// The eye at the origin looking along +z; one lit point drawn and read back at its pixel.
struct LitScene : Scene {
  LitScene() {
    EXPECT_TRUE(p.setTransform(D3DTRANSFORMSTATE_PROJECTION, projection(1.0f, 5000.0f)));
    p.setMaterial(material(1.0f));
  }
  // A point at model position pos with normal n (world = translation by origin), drawn at its pixel.
  uint16_t litPoint(D3DVECTOR pos, D3DVECTOR n, D3DVECTOR origin = {0, 0, 0}) {
    D3DMATRIX world = identity();
    world.m[3][0] = origin.x, world.m[3][1] = origin.y, world.m[3][2] = origin.z;
    EXPECT_TRUE(p.setTransform(D3DTRANSFORMSTATE_WORLD, world));
    D3DVERTEX v{pos.x, pos.y, pos.z, n.x, n.y, n.z, 0, 0};
    EXPECT_EQ(p.drawPrimitive(D3DPT_POINTLIST, D3DVT_VERTEX, &v, 1), Result::Ok);
    D3DVECTOR wp{pos.x + origin.x, pos.y + origin.y, pos.z + origin.z};
    int x = 32 + int(std::lrint(32.0f * wp.x / wp.z)), y = 24 - int(std::lrint(32.0f * wp.y / wp.z));
    return at(x, y);
  }
};

// Each 565 field holds the expected fraction of 255 to within one step.
::testing::AssertionResult shows(uint16_t pixel, float r, float g, float b) {
  int pr = pixel >> 11, pg = (pixel >> 5) & 63, pb = pixel & 31;
  int er = int(std::lrint(255 * r)) >> 3, eg = int(std::lrint(255 * g)) >> 2, eb = int(std::lrint(255 * b)) >> 3;
  if (std::abs(pr - er) <= 1 && std::abs(pg - eg) <= 1 && std::abs(pb - eb) <= 1)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "fields (" << pr << ", " << pg << ", " << pb << ") expected ("
                                       << er << ", " << eg << ", " << eb << ")";
}
::testing::AssertionResult shows(uint16_t pixel, float grey) { return shows(pixel, grey, grey, grey); }

const D3DVECTOR kAhead{0, 0, 10}, kFacingEye{0, 0, -1};
const D3DCOLORVALUE kWhite{1, 1, 1, 1};

TEST(RasterAmbient, TimesTheMaterialAmbientPlusEmissive) {
  LitScene s;
  s.p.setAmbient(0xFF804020);
  s.p.setMaterial(material(1.0f, 1.0f));
  EXPECT_TRUE(shows(s.litPoint(kAhead, kFacingEye), 128 / 255.0f, 64 / 255.0f, 32 / 255.0f));
  s.p.setMaterial(material(1.0f, 0.5f, 0, 0.25f));
  EXPECT_TRUE(shows(s.litPoint(kAhead, kFacingEye), 0.25f + 0.5f * 128 / 255, 0.25f + 0.5f * 64 / 255,
                    0.25f + 0.5f * 32 / 255));
}

struct DirCase {
  float angle;  // between the normal and the direction to the light
  float expected;
};

class RasterDirectional : public ::testing::TestWithParam<DirCase> {};

TEST_P(RasterDirectional, ShinesByTheCosineOfTheAngle) {
  LitScene s;
  D3DLIGHT2 l = light(D3DLIGHT_DIRECTIONAL, {1.0f, 0.5f, 0.25f, 1});
  l.dvDirection = {0, 0, 2};  // away from the eye, so it lights faces turned toward the eye
  ASSERT_TRUE(s.p.setLights(&l, 1));
  float a = GetParam().angle;
  float e = GetParam().expected;
  EXPECT_TRUE(shows(s.litPoint(kAhead, {std::sin(a), 0, -std::cos(a)}), e, e * 0.5f, e * 0.25f)) << a;
}

INSTANTIATE_TEST_SUITE_P(Angles, RasterDirectional,
                         ::testing::Values(DirCase{0.0f, 1.0f}, DirCase{1.0471976f, 0.5f},
                                           DirCase{1.3f, 0.2675f}, DirCase{2.0f, 0.0f}));

struct PointCase {
  const char* name;
  float distance, range;
  float att0, att1, att2;
  float colour;
  float expected;
};

class RasterPointLight : public ::testing::TestWithParam<PointCase> {};

TEST_P(RasterPointLight, AttenuatesOverTheNormalisedDistance) {
  const PointCase& c = GetParam();
  LitScene s;
  D3DLIGHT2 l = light(D3DLIGHT_POINT, {c.colour, c.colour, c.colour, 1});
  l.dvPosition = {0, 0, 10 - c.distance};  // between the eye and the point
  l.dvRange = c.range;
  l.dvAttenuation0 = c.att0, l.dvAttenuation1 = c.att1, l.dvAttenuation2 = c.att2;
  ASSERT_TRUE(s.p.setLights(&l, 1));
  EXPECT_TRUE(shows(s.litPoint(kAhead, kFacingEye), c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Distances, RasterPointLight,
    ::testing::Values(PointCase{"Constant", 5, 10, 1, 0, 0, 1, 1.0f},
                      PointCase{"LinearHalf", 5, 10, 0, 1, 0, 1, 0.5f},
                      PointCase{"LinearNear", 2.5f, 10, 0, 1, 0, 1, 0.75f},
                      PointCase{"Squared", 5, 10, 0, 0, 1, 1, 0.25f},
                      PointCase{"Mixed", 5, 10, 0.2f, 0.4f, 0.4f, 1, 0.2f + 0.2f + 0.1f},
                      PointCase{"BrightColour", 5, 10, 0, 1, 0, 1.5f, 0.75f},
                      PointCase{"Saturates", 5, 10, 0, 1, 0, 2.5f, 1.0f},
                      PointCase{"BeyondRange", 12, 10, 1, 0, 0, 1, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

struct SpotCase {
  float offAxis, falloff, expected;
};

class RasterSpotLight : public ::testing::TestWithParam<SpotCase> {};

TEST_P(RasterSpotLight, FullInsideThetaNoneOutsidePhi) {
  const SpotCase& c = GetParam();
  LitScene s;
  // Theta 0.2 and phi 0.6: full light within 0.1 of the axis, none beyond 0.3.
  D3DLIGHT2 l = light(D3DLIGHT_SPOT, kWhite);
  l.dvPosition = {0, 0, 5};
  l.dvDirection = {std::sin(c.offAxis), 0, std::cos(c.offAxis)};
  l.dvTheta = 0.2f, l.dvPhi = 0.6f, l.dvFalloff = c.falloff;
  ASSERT_TRUE(s.p.setLights(&l, 1));
  EXPECT_TRUE(shows(s.litPoint(kAhead, kFacingEye), c.expected));
}

// In the penumbra: ((cos a - cos 0.3) / (cos 0.1 - cos 0.3)) ^ falloff.
INSTANTIATE_TEST_SUITE_P(Angles, RasterSpotLight,
                         ::testing::Values(SpotCase{0.0f, 1, 1.0f}, SpotCase{0.05f, 1, 1.0f},
                                           SpotCase{0.2f, 1, 0.6235f}, SpotCase{0.2f, 2, 0.3887f},
                                           SpotCase{0.4f, 1, 0.0f}));

TEST(RasterParallelPoint, TakesItsDirectionFromTheObjectOrigin) {
  // A vertex 5 to the right of its object's origin, facing right; the light is level with
  // the vertex but nearer the eye. As a point light it grazes the vertex; as a parallel
  // point light it shines along origin -> light, at cos = 5 / sqrt(125).
  const D3DVECTOR pos{5, 0, 0}, n{1, 0, 0}, origin{0, 0, 10};
  for (auto [type, expected] : {std::pair{D3DLIGHT_POINT, 0.0f}, {D3DLIGHT_PARALLELPOINT, 0.4472f}}) {
    LitScene s;
    D3DLIGHT2 l = light(type, kWhite);
    l.dvPosition = {5, 0, 0};
    ASSERT_TRUE(s.p.setLights(&l, 1));
    EXPECT_TRUE(shows(s.litPoint(pos, n, origin), expected)) << type;
  }
}

TEST(RasterSpecular, HighlightWithTheMaterialPower) {
  struct Case {
    bool enable;
    uint32_t flags;
    float tilt, expected;
  };
  for (Case c : {Case{true, D3DLIGHT_ACTIVE, 0.0f, 1.0f}, Case{true, D3DLIGHT_ACTIVE, 0.3f, 0.6333f},
                 Case{false, D3DLIGHT_ACTIVE, 0.0f, 0.0f},
                 Case{true, D3DLIGHT_ACTIVE | D3DLIGHT_NO_SPECULAR, 0.0f, 0.0f}}) {
    LitScene s;
    s.state(D3DRENDERSTATE_SPECULARENABLE, c.enable);
    s.p.setMaterial(material(0.0f, 0, 1.0f, 0, 10.0f));  // no diffuse: only the highlight shows
    D3DLIGHT2 l = light(D3DLIGHT_DIRECTIONAL, kWhite);
    l.dvDirection = {0, 0, 1};
    l.dwFlags = c.flags;
    ASSERT_TRUE(s.p.setLights(&l, 1));
    // The eye and the light are both straight ahead: the half vector is the view axis.
    EXPECT_TRUE(shows(s.litPoint(kAhead, {std::sin(c.tilt), 0, -std::cos(c.tilt)}), c.expected))
        << c.enable << " " << c.tilt;
  }
}

TEST(RasterLights, OnlyActiveOnesShineAndTheyAdd) {
  LitScene s;
  D3DLIGHT2 ls[3] = {light(D3DLIGHT_DIRECTIONAL, {0.25f, 0.25f, 0.25f, 1}),
                     light(D3DLIGHT_DIRECTIONAL, {0.5f, 0.5f, 0.5f, 1}),
                     light(D3DLIGHT_DIRECTIONAL, {1, 1, 1, 1})};
  for (auto& l : ls) l.dvDirection = {0, 0, 1};
  ls[2].dwFlags = 0;
  ASSERT_TRUE(s.p.setLights(ls, 3));
  EXPECT_TRUE(shows(s.litPoint(kAhead, kFacingEye), 0.75f));
}

TEST(RasterMaterial, DiffuseAlphaBecomesTheVertexAlpha) {
  LitScene s;
  s.fill(0xFFFF);
  s.state(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
  s.state(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  s.state(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  s.p.setMaterial(material(0.0f, 0, 0, 0, 0, 0.25f));  // black at a quarter: white shows 3/4
  EXPECT_TRUE(shows(s.litPoint(kAhead, kFacingEye), 0.75f));
}

TEST(RasterLights, MoreThanThePoolIsRefused) {
  Pipeline p;
  std::vector<D3DLIGHT2> many(kMaxLights + 1, light(D3DLIGHT_POINT, kWhite));
  EXPECT_FALSE(p.setLights(many.data(), many.size()));
  EXPECT_FALSE(p.setLights(nullptr, 1));
  EXPECT_TRUE(p.setLights(many.data(), kMaxLights));
  EXPECT_TRUE(p.setLights(nullptr, 0));
}

}  // namespace
}  // namespace rastertest
