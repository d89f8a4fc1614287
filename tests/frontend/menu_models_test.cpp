// Every model of obj\Menu.VBL drawn through the front-end view of the main screen as the front
// end builds it (the wipe-in taken away): each car class (with its wheels) on the class turntable and each track
// miniature on the track turntable, at eight angles of a whole turn, found as the pixels the
// model changes. A class must turn in the left half of the screen, a miniature in the right,
// and neither may reach into the frames round the selectors' captions or the panel of the three
// buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/objects.h"
#include "display/d3dfuncs.h"
#include "display/d3dutils.h"
#include "display/screens.h"
#include "display/text2d.h"
#include "frontend/hotspots.h"
#include "frontend/rmenu.h"
#include "frontend/selectors.h"
#include "frontend/settings.h"
#include "display/vidctrl.h"
#include "support/testdata.h"
#include "visual/visdraw.h"
#include "visual/vbl.h"
#include "visual/visual.h"
#include "visual/meshdraw_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Box {
  int x0 = 640, y0 = 480, x1 = -1, y1 = -1;
  int pixels = 0, left = 0;  // left: those in the screen's left half
  bool overlaps(int ax0, int ay0, int ax1, int ay1) const {
    return pixels > 0 && x0 < ax1 && ax0 <= x1 && y0 < ay1 && ay0 <= y1;
  }
};

// The frames FE_DrawFrames draws, as (x0, y0, x1, y1).
constexpr int kFrames[3][4] = {{20, 95, 300, 150}, {340, 95, 620, 150}, {20, 320, 620, 460}};

class MenuModels : public MeshWorld {
 protected:
  void SetUp() override {
    MeshWorld::SetUp();
    fs::copy(testDataDir(), root_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const auto& e : fs::directory_iterator(root_))
      if (e.path().filename().string().rfind("pict", 0) == 0) fs::remove(e.path());
    OBJ_ResetPool();
    FE_SetDefaults();
  }
  void TearDown() override {
    FE_Shutdown();
    MeshWorld::TearDown();
  }
  // One frame of every view, read back from the back buffer (16-bit pixels, row after row).
  static std::vector<uint16_t> frame() {
    SCR_RenderAll(&activeScreens);
    const auto* pixels = static_cast<const uint16_t*>(D3D_LockSurface(VidCtrl.backBuffer));
    std::vector<uint16_t> out(pixels, pixels + 640 * 480);
    VidCtrl.backBuffer->unlock();
    return out;
  }
  // Where the turntable's model changes the main screen: the frame drawn without and with it
  // at the same moment (nothing moves between two drawings without a tick).
  Box modelBox(WorldObject* model) {
    model->draw = nullptr;
    const std::vector<uint16_t> without = frame();
    model->draw = drawModelAlone;
    const std::vector<uint16_t> with = frame();
    Box b;
    if (without.size() != 640u * 480u || with.size() != without.size()) return b;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        if (with[size_t(y) * 640 + x] == without[size_t(y) * 640 + x]) continue;
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        ++b.pixels;
        b.left += x < 320;
      }
    return b;
  }
  // The turntable's model whether or not the screen would show it (classes 2 and 3 and track 3
  // are hidden there), without the NOT AVAILABLE sign.
  static void drawModelAlone(WorldObject* o) {
    for (int w = 3; w <= 6; ++w) visSetUserData(static_cast<uint16_t>(o->visual + w), o);
    visDrawAt(static_cast<uint16_t>(o->visual), o->matrix, kVisAllGroups);
  }
};

WorldObject* objectUpdatedBy(ObjectFn update) {
  for (ObjectNode* n = activeObjects.head.next; n && n->object; n = n->next)
    if (n->object->update == update) return n->object;
  return nullptr;
}

struct ModelCase {
  const char* name;
  bool isClass;
  int count;
};
class MenuModelCases : public MenuModels, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(MenuModelCases, StayInTheirHalfClearOfTheFrames) {
  const ModelCase& c = GetParam();
  showKeysPicture = 0;
  FE_BuildMainScreen();
  ASSERT_GE(visCount, kBackdropTurnVisual + 1);
  for (int t = 0; t < 120; ++t) FE_TickHook();  // the pointer's glide over
  for (ObjectNode* n = activeObjects.head.next; n && n->object; n = n->next)
    if (n->object->draw == FE_WipeInDraw) n->object->draw = nullptr;  // as if wiped in
  SCR_RenderAll(&activeScreens);  // the sprites the ticks queued go out with this frame
  WorldObject* model = objectUpdatedBy(c.isClass ? FE_ClassModelUpdate : FE_TrackModelUpdate);
  ASSERT_NE(model, nullptr);
  // A whole turn is 0x10000 / kTurntableStep updates; eight angles spread over it.
  constexpr int kTurn = 0x10000 / kTurntableStep + 1, kAngles = 8;
  for (int m = 0; m < c.count; ++m) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(m));
    if (c.isClass)
      raceSettings.carClass = uint8_t(m);
    else
      raceSettings.track = uint8_t(m);
    for (int a = 0; a < kAngles; ++a) {
      for (int u = 0; u < kTurn / kAngles; ++u) model->update(model);
      const Box b = modelBox(model);
      SCOPED_TRACE("angle " + std::to_string(model->angles[0]));
      ASSERT_GT(b.pixels, 200) << "the model is drawn";
      // The half holds the model's middle and all but a sliver of it: turned corner-on, a
      // miniature's plinth reaches a little over the middle line.
      const int inHalf = c.isClass ? b.left : b.pixels - b.left;
      EXPECT_EQ((b.x0 + b.x1) / 2 < 320, c.isClass) << "middle at x " << (b.x0 + b.x1) / 2;
      EXPECT_GE(inHalf, b.pixels * 95 / 100) << inHalf << " of " << b.pixels << " pixels in its half";
      for (const auto& f : kFrames)
        EXPECT_FALSE(b.overlaps(f[0], f[1], f[2], f[3]))
            << "box (" << b.x0 << "," << b.y0 << ")-(" << b.x1 << "," << b.y1 << ") reaches the frame at (" << f[0]
            << "," << f[1] << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Turntables, MenuModelCases,
                         ::testing::Values(ModelCase{"Class", true, kClassCount},
                                           ModelCase{"Track", false, kTrackCount}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
