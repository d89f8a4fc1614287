// The debug text device and the debug hot keys.
#include <gtest/gtest.h>

#include <string>

#include "console/debug.h"
#include "core/objects.h"
#include "core/update.h"
#include "display/lights.h"
#include "display/vidctrl.h"
#include "panel_fixture.h"
#include "platform/gdi.h"
#include "visual/d3dmesh.h"

namespace {

class Debug : public PanelTest {
 protected:
  // The device is released while the drawing records still exist; only then are they reset, and
  // the base fixture closes last.
  void TearDown() override {
    Dbg_ReleaseDisplay();
    plat::gdi::resetAll();
    PanelTest::TearDown();
  }
  // Looks a text up by its cell, so tests do not depend on slot order. A slot without frames is
  // free whatever cell it still names; null means no text there.
  static const TextSlot* slotAt(int32_t column, int32_t row) {
    for (const TextSlot& t : textSlots)
      if (t.frames != 0 && t.column == column && t.row == row) return &t;
    return nullptr;
  }
};

TEST_F(Debug, TheSecondaryDisplayPreparesAContextWithTheFixedFont) {
  // Cleared first, so the positive value checked below can only come from the initialisation.
  secondsPerCount = 0.0f;
  Dbg_InitSecondaryDisplay();
  EXPECT_EQ(debugDisplayOn, 1);
  const plat::gdi::DcRecord* dc = plat::gdi::dcRecord(debugDC);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->font, debugFont);
  EXPECT_EQ(dc->textColour, 0xFFFFFFu);
  EXPECT_EQ(dc->backColour, 0x000000u);
  const plat::gdi::FontDesc* font = plat::gdi::fontDesc(debugFont);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->face, "Lucida Console");
  EXPECT_EQ(font->height, 18);
  EXPECT_EQ(font->width, 0);
  EXPECT_GT(secondsPerCount, 0.0f) << "the stopwatch is prepared too";
  Dbg_ReleaseDisplay();
  EXPECT_EQ(plat::gdi::liveContexts(), 0);
  Dbg_ReleaseDisplay();  // released once only
  EXPECT_EQ(debugDisplayOn, 0);
}

TEST_F(Debug, TextColoursGoToTheContext) {
  Dbg_InitSecondaryDisplay();
  // The two colours differ, so swapped arguments would show.
  Dbg_SetTextColours(0x0000FF, 0x00FF00);
  EXPECT_EQ(plat::gdi::dcRecord(debugDC)->textColour, 0x0000FFu);
  EXPECT_EQ(plat::gdi::dcRecord(debugDC)->backColour, 0x00FF00u);
}

TEST_F(Debug, ADebugLineIsOneFrameOfTextShownAsTyped) {
  // The text carries its own %d, so it must be formatted once only. Passed on as a format string,
  // it would read an argument that was not given.
  Dbg_PrintAt(9, 0, "%s", "50%d done");
  const TextSlot* t = slotAt(9, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->text, "50%d done");
  EXPECT_EQ(t->frames, 1);
  Dbg_PrintAt(0, 1, "FPS %3d", 30);
  // %3d pads 30 to three characters, which gives the second blank.
  EXPECT_STREQ(slotAt(0, 1)->text, "FPS  30");
}

TEST_F(Debug, TheDetailKeysStopAtFourAndSixtyThree) {
  // One step from the limit, so the first press reaches 4 and the second has to be held there. The
  // upper end is tested in the same way from 62.
  meshDrawDistance = 5;
  HotKey_DetailDown();
  EXPECT_EQ(meshDrawDistance, 4u);
  HotKey_DetailDown();
  EXPECT_EQ(meshDrawDistance, 4u);
  meshDrawDistance = 62;
  HotKey_DetailUp();
  EXPECT_EQ(meshDrawDistance, 63u);
  HotKey_DetailUp();
  EXPECT_EQ(meshDrawDistance, 63u);
}

TEST_F(Debug, RenderTogglesFlipTheirSettingAndSendTheDefaultsAgain) {
  VidCtrlRecord::RenderSettings& r = VidCtrl.render;
  // Pairs each key with the setting it must flip, so the loop puts the three through the same
  // steps.
  struct Toggle {
    void (*key)();
    uint32_t* setting;
  };
  for (const Toggle t : {Toggle{HotKey_ToggleFilter, &r.bilinearFiltering},
                         Toggle{HotKey_ToggleGouraud, &r.gouraudShading},
                         Toggle{HotKey_ToggleFog, &r.fogEnable}}) {
    *t.setting = 1;
    // Cleared so that a 1 afterwards is the key's own request to send the settings again.
    r.defaultsPending = 0;
    t.key();
    EXPECT_EQ(*t.setting, 0u);
    EXPECT_EQ(r.defaultsPending, 1u);
    t.key();
    EXPECT_EQ(*t.setting, 1u);
  }
}

TEST_F(Debug, TheSortModeCyclesThroughThree) {
  transparencySortMode = 0;
  HotKey_CycleSortMode();
  EXPECT_EQ(transparencySortMode, 1);
  HotKey_CycleSortMode();
  EXPECT_EQ(transparencySortMode, 2);
  HotKey_CycleSortMode();
  EXPECT_EQ(transparencySortMode, 0);
}

TEST_F(Debug, TogglesFlipTheOverlayAndTheConsole) {
  HotKey_ToggleOverlayText();
  EXPECT_EQ(overlayTextOn, 0);
  HotKey_ToggleOverlayText();
  EXPECT_EQ(overlayTextOn, 1);
  consoleOpen = 0;
  // Stands for a key pressed before the console opens. Opening must clear both fields, so that the
  // key is not left behind for the console.
  lastKeyCode = 0x1E;
  lastKeyAscii = 'a';
  HotKey_ToggleConsole();
  EXPECT_EQ(consoleOpen.load(), 1);
  EXPECT_EQ(lastKeyCode, 0);
  EXPECT_EQ(lastKeyAscii, 0);
  lastKeyCode = 0x1F;
  HotKey_ToggleConsole();
  EXPECT_EQ(consoleOpen.load(), 0);
  EXPECT_EQ(lastKeyCode, 0x1F) << "closing leaves the last key";
}

TEST_F(Debug, AmbientKeysStepOneByteAndWrap) {
  VidCtrlRecord::RenderSettings& r = VidCtrl.render;
  // The arguments are red, green, blue and alpha, which makes the colour 0x0810F830. The values
  // lie so near the ends of a byte that one step of 16 wraps.
  LGT_SetAmbient(0x10, 0xF8, 0x30, 0x08);
  sceneLighting.ambientChanged = 0;
  r.defaultsPending = 0;
  HotKey_AmbientDown();  // alpha 0x08 - 16 wraps to 0xF8, the colour bytes stay
  EXPECT_EQ(sceneLighting.ambientColour, 0xF810F830u);
  EXPECT_EQ(sceneLighting.ambientChanged, 1u);
  EXPECT_EQ(r.defaultsPending, 1u);
  r.defaultsPending = 0;
  HotKey_AmbientUp();  // green 0xF8 + 16 wraps to 0x08, alpha and the others stay
  EXPECT_EQ(sceneLighting.ambientColour, 0xF8100830u);
  EXPECT_EQ(r.defaultsPending, 1u);
  HotKey_AmbientUp();
  // A further step from 0x08 gives 0x18, this time without a wrap.
  EXPECT_EQ(sceneLighting.ambientGreen, 0x18);
}

TEST_F(Debug, LightingToggleTurnsOffOnOddCounts) {
  // The key goes by the parity of this count and not by the present state, so the count starts at
  // 0 while lighting is on. Presses 1 and 3 are odd and turn it off, press 2 turns it on.
  lightingToggleCount = 0;
  LGT_Enable();
  const uint8_t expected[] = {0, 1, 0};
  for (uint8_t want : expected) {
    HotKey_ToggleLighting();
    EXPECT_EQ(sceneLighting.lightingOn, want) << "after " << int(lightingToggleCount) << " presses";
  }
  EXPECT_EQ(sceneLighting.lightingOn, 0) << "three presses leave lighting off";
}

TEST_F(Debug, QuitPostsTheClose) {
  // The key only puts a close message in the queue and ends nothing itself, so the test can read
  // the message back.
  HotKey_Quit();
  plat::window::Message m;
  ASSERT_TRUE(plat::window::peekMessage(m));
  EXPECT_EQ(m.message, plat::window::msg::Close);
}

}  // namespace
