// The mouse pointer: glides (each step a quarter of the way, rounded down, stopping within 4
// pixels), the clamp rectangle, the tail colour by buttons, the moved flag and Enter.
#include <gtest/gtest.h>

#include <vector>

#include "core/input.h"
#include "core/objects.h"
#include "frontend_fixture.h"

namespace {

// Drives the mouse pointer through its update one tick at a time and checks its position, button
// state and drawn arrow. SetUp builds a fresh pointer over the front-end fixture, so every case
// starts at (320, 240). Tests then write deltas and buttons into ControlStates[0], or set the
// pointer's record directly, and let MOUSE_Update turn them into a new tip, arrow vertices and the
// mouseMoved flag. A glide started by MOUSE_GlideTo takes over from that input until it ends.
class Pointer : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    mousePointer = MOUSE_Create();
    ASSERT_NE(mousePointer, nullptr);
  }
  // One tick of input: all three fields are overwritten on every call, so a button left out counts
  // as released and no motion carries over from an earlier move.
  void move(int8_t dx, int8_t dy, uint8_t buttons = 0) {
    ControlStates[0].mouseDx = dx;
    ControlStates[0].mouseDy = dy;
    ControlStates[0].mouseButtons = buttons;
    MOUSE_Update(mousePointer);
  }
};

TEST_F(Pointer, StartsInTheMiddleClampedAndDrawn) {
  const PointerRecord& p = pointer();
  EXPECT_EQ(p.x, 320);
  EXPECT_EQ(p.y, 240);
  EXPECT_EQ(p.flags, kPointerClamped | kPointerDrawn);
  EXPECT_EQ(p.clampX1, 610);
  EXPECT_EQ(p.clampY1, 450);
  EXPECT_EQ(mousePointer->type, OT_POINTER);
  EXPECT_EQ(mousePointer->renderCategory, RENDER_LAST);
  EXPECT_TRUE(mousePointer->runWhilePaused);
}

// xs and ys are read with the same tick index, so they must have equal lengths, which also fix how
// many ticks the glide lasts.
struct GlideCase {
  const char* name;
  int16_t x, y, targetX, targetY;
  uint8_t flags;
  std::vector<int16_t> xs, ys;  // after each tick; the glide ends with the last
};

void PrintTo(const GlideCase& c, std::ostream* os) { *os << c.name; }

class Glide : public Pointer, public ::testing::WithParamInterface<GlideCase> {};

TEST_P(Glide, StepsAQuarterOfTheWayAndStopsWithin4Pixels) {
  const GlideCase& c = GetParam();
  PointerRecord& p = pointer();
  p.flags = c.flags;
  p.x = c.x;
  p.y = c.y;
  MOUSE_GlideTo(mousePointer, c.targetX, c.targetY);
  ControlStates[0].mouseDx = 50;  // the mouse is not read while gliding
  // The flag is checked before each tick and once more after the last, so a glide ending a tick
  // early or late fails.
  for (size_t t = 0; t < c.xs.size(); ++t) {
    EXPECT_EQ(p.glide, 1) << "before tick " << t;
    MOUSE_Update(mousePointer);
    EXPECT_EQ(p.x, c.xs[t]) << "tick " << t;
    EXPECT_EQ(p.y, c.ys[t]) << "tick " << t;
    EXPECT_EQ(mouseMoved, 1) << "a gliding tick counts as movement";
  }
  EXPECT_EQ(p.glide, 0);
}

// In RightAndUp, x goes from 100 by 20/4 = 5 to 105, then by 15/4 = 3 to 108, while y takes -15/4
// as -4, from 95 to 91. At tick 6 y is already 3 away, but the glide runs on until x reaches 117,
// since both axes must be under 4 pixels from the target.
INSTANTIATE_TEST_SUITE_P(
    Glides, Glide,
    ::testing::Values(
        GlideCase{"RightAndUp", 100, 100, 120, 80, kPointerClamped,
                  {105, 108, 111, 113, 114, 115, 116, 117}, {95, 91, 88, 86, 84, 83, 82, 81}},
        // Rounding toward minus infinity makes the way back shorter.
        GlideCase{"Left", 20, 100, 0, 100, kPointerClamped, {15, 11, 8, 6, 4, 3}, {100, 100, 100, 100, 100, 100}},
        // A target outside the clamp rectangle is moved inside it, so the glide still ends.
        GlideCase{"PastTheClamp", 600, 440, 700, 500, kPointerClamped, {602, 604, 605, 606, 607},
                  {442, 444, 445, 446, 447}},
        GlideCase{"UnclampedGoesOffScreen", 0, 0, -20, 0, 0, {-5, -9, -12, -14, -16, -17}, {0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pointer, ClampedPointerStaysInsideItsRectangle) {
  // The last case repeats the first without the clamp flag: 605 + 20 stays 625 and 5 - 20 stays
  // -15.
  struct Case {
    int16_t x, y;
    int8_t dx, dy;
    uint8_t flags;
    int16_t wantX, wantY;
  } cases[] = {
      {605, 5, 20, -20, kPointerClamped, 610, 0},   {5, 445, -20, 20, kPointerClamped, 0, 450},
      {300, 200, 10, 10, kPointerClamped, 310, 210}, {605, 5, 20, -20, kPointerDrawn, 625, -15},
  };
  for (const Case& c : cases) {
    pointer().x = c.x;
    pointer().y = c.y;
    pointer().flags = c.flags;
    move(c.dx, c.dy);
    EXPECT_EQ(pointer().x, c.wantX) << c.x << "," << c.y;
    EXPECT_EQ(pointer().y, c.wantY) << c.x << "," << c.y;
  }
  int16_t x = -3, y = 900;
  MOUSE_Clamp(&x, &y, 0, 0, 610, 450);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 450);
}

TEST_F(Pointer, TailColourFollowsTheButtons) {
  // The order of the cases matters: 4 keeps the colour set by 3, and 7 keeps the one set by the 0
  // before it.
  struct Case {
    uint8_t buttons;
    uint32_t tail;
  } cases[] = {{0, 0x200000FF}, {1, 0x2000A000}, {2, 0x20800000}, {3, 0x20FF00FF},
               {4, 0x20FF00FF} /* other values keep the last */, {0, 0x200000FF}, {7, 0x200000FF}};
  for (const Case& c : cases) {
    move(0, 0, c.buttons);
    EXPECT_EQ(pointer().buttons, c.buttons);
    for (int i = 2; i <= 5; ++i) EXPECT_EQ(mouseArrow[i].colour, c.tail) << int(c.buttons) << " vertex " << i;
    for (int i : {0, 1, 6}) EXPECT_EQ(mouseArrow[i].colour, 0xFFFFFFFFu);
  }
}

TEST_F(Pointer, LiveVerticesSitAtTheTip) {
  move(10, -20);
  // Offsets from the tip, which the move takes to (330, 220). The largest is 28, so at the clamp
  // corner (610, 450) the arrow reaches 638 and 478.
  const float want[7][2] = {{0, 0}, {21, 0}, {16.1f, 4.9f}, {28, 14}, {14, 28}, {4.9f, 16.1f}, {0, 21}};
  for (int i = 0; i < kArrowPoints; ++i) {
    EXPECT_FLOAT_EQ(mouseArrow[i].x, 330 + want[i][0]);
    EXPECT_FLOAT_EQ(mouseArrow[i].y, 220 + want[i][1]);
  }
}

TEST_F(Pointer, MovedOnlyWhenTheTipChanged) {
  move(0, 0);
  // The flag is read only after a second still tick, so the result does not depend on what the
  // first one compared against.
  move(0, 0);
  EXPECT_EQ(mouseMoved, 0);
  move(3, 0);
  EXPECT_EQ(mouseMoved, 1);
  move(0, 0);
  EXPECT_EQ(mouseMoved, 0);
  pointer().x = 610;
  // Absorbs the jump made by writing x directly, so the next tick measures the push alone.
  move(0, 0);
  move(40, 0);  // pushed against the clamp: the tip stays
  EXPECT_EQ(mouseMoved, 0);
}

TEST_F(Pointer, PulseAdvancesEveryTick) {
  // One step of 0x800 below the 16-bit limit, so the first tick wraps the phase to 0.
  mousePulsePhase = 0xF800;
  move(0, 0);
  EXPECT_EQ(mousePulsePhase, 0);
  move(0, 0);
  EXPECT_EQ(mousePulsePhase, 0x800);
}

TEST_F(Pointer, EnterPressesOnlyWhenNotGliding) {
  KeyState[dik::Return] = 1;
  move(0, 0, 2);
  EXPECT_EQ(pointer().buttons, 1) << "Enter is a left press";
  KeyState[dik::Return] = 0x81;  // handled: no longer a fresh press
  move(0, 0, 0);
  EXPECT_EQ(pointer().buttons, 0);
  move(0, 0, 1);
  MOUSE_GlideTo(mousePointer, 500, 390);
  KeyState[dik::Return] = 1;
  // The target is far from (320, 240), so the glide is still running when Enter and the held
  // button arrive together.
  move(0, 0, 1);
  EXPECT_EQ(pointer().buttons, 0) << "neither Enter nor a held button counts while gliding";
}

TEST_F(Pointer, ReleaseForgetsOnlyTheCurrentPointer) {
  WorldObject* const current = mousePointer;
  WorldObject* other = MOUSE_Create();  // an in-race menu's own pointer
  ASSERT_NE(other, nullptr);
  OBJ_Free(other);
  EXPECT_EQ(mousePointer, current) << "freeing another pointer leaves the current one";
  EXPECT_TRUE(log.contains("RSYSTEM: Mouse Deallocated"));
  OBJ_Free(mousePointer);
  EXPECT_EQ(mousePointer, nullptr);
}

}  // namespace
