// The effects together over a stretch of track on the headless display: rain streaks (then
// snow), tyre smoke and dust, a skid mark and sparks, drawn in the order the scene draws them.
// The pictures are kept in the temporary folder (corvanta-effects-rain.pcx,
// corvanta-effects-snow.pcx). Also the skid band's zero-length step.
#include <cmath>
#include <cstring>
#include <string>

#include "core/objects.h"
#include "core/random.h"
#include "display/screens.h"
#include "effects/prt.h"
#include "effects/skids.h"
#include "effects/smoke.h"
#include "effects/sparks.h"
#include "effects/tenki.h"
#include "effects_scene.h"
#include "race/world.h"
#include "visual/trackmesh.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

namespace {

class EffectsOverTrack : public EffectsScene {
 protected:
  void SetUp() override {
    EffectsScene::SetUp();
    tenkiYuki = 0;
    tenkiInitialize(200);
    weather = tenkiCreateHandler(&screen);
    ASSERT_EQ(prtInitialize(128), 1);
    smkInitialize();
    skdInitialize(64);
    std::memset(sparks, 0, sizeof sparks);
    sparkTop = 0;
    face.normal = Vec3{0, 1, 0};
    look(CameraView{0, 2.0f, 0, 0x0400, 0, 0});
  }
  void TearDown() override {
    tenkiFlush(weather);
    tenkiRelease();
    smkRelease();
    prtRelease();
    skdRelease();
    sparkTop = 0;
    EffectsScene::TearDown();
  }
  // Ticks of the effects: the weather box, a smoking wheel ahead, a skidding wheel, sparks.
  void run(int ticks) {
    CarSlot slot{};
    WorldObject* car = OBJ_Alloc();
    car->position = Vec3{1.5f, 0.3f, 14};
    slot.carObject = car;
    for (int i = 0; i < 4; ++i) slot.corners[i] = CarCorner{i < 2 ? -0.8f : 0.8f, 0, i % 2 ? 1.6f : -1.6f, 0};
    for (int t = 0; t < ticks; ++t) {
      tenkiUpdate(weather);
      if (!smoke) smoke = smkCreateSystem(Vec3{-1.5f, 0.3f, 12}, Vec3{0, 0, 0.05f}, &smoke);
      smkSmokes(smoke, Vec3{-1.5f, 0.3f, 12.0f + 0.05f * float(t)}, Vec3{0.02f, 0, 0.05f});
      if (t % 3 == 0) smkDusts(smoke, Vec3{-2.5f, 0.2f, 10.0f}, Vec3{-0.05f, 0, 0.03f});
      if (smoke) smkSystemUpdate(smoke);
      if (!skid) skid = skdCreateSkidder(Vec3{0.5f, 0, 6}, &skid, &face);
      skdAddPoint(skid, Vec3{0.5f + 0.05f * float(t), 0, 6.0f + 0.3f * float(t)}, &face);
      if (t % 4 == 0) slot.corners[t / 4 % 4].hits = 1;
      sparkEmit(&slot);
      sparkUpdate();
    }
  }
  // The scene in the order the render lists give: the track, the marks, the queued systems,
  // the weather among the sorted objects, the smoke handler and the sparks last.
  void draw() {
    beginFrame();
    visSetBlendMode(VIS_BLEND_OPAQUE);
    const VisPoint3D road[4] = {{-6, 0, 2, 0xFF444444}, {6, 0, 2, 0xFF444444}, {6, 0, 80, 0xFF444444},
                                {-6, 0, 80, 0xFF444444}};
    visDrawFan3D(road, 4, nullptr, nullptr);
    const VisPoint3D verge[4] = {{-40, -0.01f, 2, 0xFF2E5A2E}, {40, -0.01f, 2, 0xFF2E5A2E},
                                 {40, -0.01f, 200, 0xFF2E5A2E}, {-40, -0.01f, 200, 0xFF2E5A2E}};
    visDrawFan3D(verge, 4, nullptr, nullptr);
    if (skid) skdDraw(skid);
    if (smoke) smkSystemDraw(smoke);
    weather->draw(weather);
    smkDrawQueued(smkHandler);
    visSetBlendMode(VIS_BLEND_ADDITIVE);
    sparkDraw();
    endFrame();
  }
  int differing(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint16_t from) const {
    int n = 0;
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) n += pixel(x, y) != from;
    return n;
  }

  WorldObject* weather = nullptr;
  WorldObject* smoke = nullptr;
  WorldObject* skid = nullptr;
  MeshFace face{};
};

TEST_F(EffectsOverTrack, RainSmokeSkidAndSparksShowOverTheTrack) {
  tenkiHageshisa = 200;
  run(40);
  ASSERT_GT(tenkiArea(weather).dropCount, 20);
  ASSERT_NE(smoke, nullptr);
  draw();
  const std::string shot = saveShot("corvanta-effects-rain.pcx");
  std::printf("rain picture: %s\n", shot.c_str());
  // Streaks fall across the sky above the horizon, the smoke brightens the track ahead.
  EXPECT_GT(differing(0, 0, 640, 150, pixel(5, 5)), 100);
  const uint16_t road = pixel(320, 470);  // near the camera: no effect over it
  EXPECT_NE(pixel(290, 235), road);
  EXPECT_EQ(tenkiFreeCount() + tenkiArea(weather).dropCount, 200);
}

TEST_F(EffectsOverTrack, EachEffectChangesThePicture) {
  // The bare track first, then with the effects: smoke brightens the middle, rain streaks
  // cross the whole view.
  draw();
  const uint16_t bare = pixel(320, 300);
  tenkiHageshisa = 200;
  run(40);
  draw();
  EXPECT_GT(differing(0, 0, 640, 480, bare), 2000);
  tenkiYuki = 1;
  run(60);
  draw();
  saveShot("corvanta-effects-snow.pcx");
  EXPECT_EQ(weather->draw, tenkiDrawSnow);
}

TEST_F(EffectsOverTrack, AZeroLengthSkidStepDrawsNoQuadAndNoNaN) {
  WorldObject* ref = nullptr;
  ref = skdCreateSkidder(Vec3{0, 0, 8}, &ref, &face);
  skdAddPoint(ref, Vec3{0, 0, 8}, &face);  // the wheel spins on the spot
  device->clear();
  beginFrame();
  device->clear();
  skdDraw(ref);
  endFrame();
  EXPECT_EQ(device->trianglesDrawn(), 0u);
  skdAddPoint(ref, Vec3{0, 0, 9.5f}, &face);
  beginFrame();
  device->clear();
  skdDraw(ref);
  endFrame();
  EXPECT_GT(device->trianglesDrawn(), 0u);
  for (int i = 0; i < 4; ++i) {
    const D3DLVERTEX& v = visVertexBuffer.lit[i];
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_FLOAT_EQ(v.y, 0.1f);
    EXPECT_EQ(v.color, 0x80000000u);  // every edge half-dark
  }
  EXPECT_FLOAT_EQ(std::fabs(visVertexBuffer.lit[0].x - visVertexBuffer.lit[1].x), 0.4f);
}

}  // namespace
