// The car-class and track selectors: the arrows' wraps through press and release, the visual,
// model and sign of every class and track, the DEMO countdown's first second.
#include <gtest/gtest.h>

#include "core/input.h"
#include "core/objects.h"
#include "frontend/rmenu.h"
#include "frontend/selectors.h"
#include "frontend/settings.h"
#include "frontend_fixture.h"

namespace {

// Clicks the arrows of the main screen's class and track selectors and checks the settings they
// change and what is then displayed. The fixture builds the whole screen and collects the hotspot
// ring, whose members the tests address by fixed index: the arrows by this enum, the class display
// as 6 and the track display as 9. Input goes through ControlStates[0] and the pointer position,
// and takes effect when frontEndTick runs. The DEMO countdown test needs none of this and calls
// its function directly.
enum Arrows { CLASS_PREV = 7, CLASS_NEXT = 8, TRACK_PREV = 10, TRACK_NEXT = 11 };

class Selectors : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    buildMainScreen();
    members = ringMembers();
    // The indices used throughout depend on this exact ring size; a mismatch here stops the test
    // before a member is looked up.
    ASSERT_EQ(members.size(), 12u);
    pointAt(600, 40);
  }
  // A click on a member: over it, armed, pressed, released.
  void click(int member) {
    // The target is the centre of the member's own rectangle, so the click follows the layout. Two
    // ticks pass in each phase, letting the hotspot take up the pointer, then the press, then the
    // release.
    const Hotspot* h = FE_Hotspot(members[member]);
    pointAt(int16_t((h->x0 + h->x1) / 2), int16_t((h->y0 + h->y1) / 2));
    frontEndTick();
    frontEndTick();
    ControlStates[0].mouseButtons = 1;
    frontEndTick();
    frontEndTick();
    ControlStates[0].mouseButtons = 0;
    frontEndTick();
    frontEndTick();
  }
  std::vector<WorldObject*> members;
};

struct WrapCase {
  const char* name;
  int arrow;
  // A pointer to member lets one test body serve both the class and the track setting.
  uint8_t RaceSettings::*field;
  uint8_t from, to;
};
class ArrowWrap : public Selectors, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(ArrowWrap, StepsOnceAPressAndWraps) {
  const WrapCase c = GetParam();
  raceSettings.*c.field = c.from;
  click(c.arrow);
  EXPECT_EQ(raceSettings.*c.field, c.to);
}

// Classes wrap over 0 to 5 and tracks over 0 to 3. The out-of-range start of 200 must also land on
// a valid class: 201 modulo 6 is 3.
INSTANTIATE_TEST_SUITE_P(
    Arrows, ArrowWrap,
    ::testing::Values(WrapCase{"ClassLeftFrom0", CLASS_PREV, &RaceSettings::carClass, 0, 5},
                      WrapCase{"ClassLeftFrom3", CLASS_PREV, &RaceSettings::carClass, 3, 2},
                      WrapCase{"ClassRightFrom5", CLASS_NEXT, &RaceSettings::carClass, 5, 0},
                      WrapCase{"ClassRightFrom0", CLASS_NEXT, &RaceSettings::carClass, 0, 1},
                      WrapCase{"ClassRightOutOfRange", CLASS_NEXT, &RaceSettings::carClass, 200, 3},
                      WrapCase{"TrackLeftFrom0", TRACK_PREV, &RaceSettings::track, 0, 3},
                      WrapCase{"TrackRightFrom3", TRACK_NEXT, &RaceSettings::track, 3, 0},
                      WrapCase{"TrackRightFrom1", TRACK_NEXT, &RaceSettings::track, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Selectors, HeldButtonStepsOnlyOnRelease) {
  const Hotspot* h = FE_Hotspot(members[CLASS_NEXT]);
  pointAt(int16_t((h->x0 + h->x1) / 2), int16_t((h->y0 + h->y1) / 2));
  frontEndTick();
  frontEndTick();
  ControlStates[0].mouseButtons = 1;
  // Twenty ticks with the button down show that holding does not repeat the step; the single tick
  // after the release makes it.
  for (int i = 0; i < 20; ++i) frontEndTick();
  EXPECT_EQ(raceSettings.carClass, 0);
  ControlStates[0].mouseButtons = 0;
  frontEndTick();
  EXPECT_EQ(raceSettings.carClass, 1);
}

// Model and sign are separate: class 0 has a model and no sign, class 2 a sign and no model, and
// class 1 both.
struct ShownCase {
  int value;
  bool model, sign;
};
class ClassShown : public Selectors, public ::testing::WithParamInterface<ShownCase> {};
TEST_P(ClassShown, VisualModelAndSign) {
  const ShownCase c = GetParam();
  raceSettings.carClass = static_cast<uint8_t>(c.value);
  // The setting is written directly, so a tick must run before the ring member shows the new
  // visual. Class visuals are seven apart, so class 3 gives 21.
  frontEndTick();
  EXPECT_EQ(members[6]->visual, 7 * c.value);
  EXPECT_EQ(FE_ClassModelShown(c.value), c.model);
  EXPECT_EQ(!FE_ClassAvailable(c.value), c.sign);
}
INSTANTIATE_TEST_SUITE_P(Classes, ClassShown,
                         ::testing::Values(ShownCase{0, true, false}, ShownCase{1, true, true},
                                           ShownCase{2, false, true}, ShownCase{3, false, true},
                                           ShownCase{4, true, true}, ShownCase{5, true, true}));

class TrackShown : public Selectors, public ::testing::WithParamInterface<ShownCase> {};
TEST_P(TrackShown, VisualModelAndSign) {
  const ShownCase c = GetParam();
  raceSettings.track = static_cast<uint8_t>(c.value);
  frontEndTick();
  // Track visuals are consecutive from 42, past the 35 of the last class, so track 3 gives 45.
  EXPECT_EQ(members[9]->visual, 42 + c.value);
  EXPECT_EQ(FE_TrackModelShown(c.value), c.model);
  EXPECT_EQ(trackShown != 0, c.sign);
}
INSTANTIATE_TEST_SUITE_P(Tracks, TrackShown,
                         ::testing::Values(ShownCase{0, true, false}, ShownCase{1, true, true},
                                           ShownCase{2, true, true}, ShownCase{3, false, true}));

TEST_F(Selectors, TurntablesAndBackdropTurnEveryTick) {
  const uint16_t classHeading = members[6]->angles[0], trackHeading = members[9]->angles[0];
  const uint16_t backdrop = backdropAngle;
  frontEndTick();
  // The class turntable's heading falls while the track's rises, hence the swapped operands. The
  // cast to 16 bits keeps the difference right across a wrap: from 0x0010 down to 0xFFF0 is still
  // 0x20.
  EXPECT_EQ(uint16_t(classHeading - members[6]->angles[0]), kTurntableStep);
  EXPECT_EQ(uint16_t(members[9]->angles[0] - trackHeading), kTurntableStep);
  EXPECT_EQ(uint16_t(backdropAngle - backdrop), kBackdropStep);
  ASSERT_NE(mainMenuObject, nullptr);
  EXPECT_EQ(mainMenuObject->parent, hotspotManager);
}

struct DemoCase {
  int32_t timer;
  bool shown;
};
class Demo : public ::testing::TestWithParam<DemoCase> {};
TEST_P(Demo, BoxFromFiftySecondsLeft) { EXPECT_EQ(FE_DemoShown(GetParam().timer), GetParam().shown); }
// At 30 ticks a second, 1529 / 30 rounds down to 50 and shows the box, while 1530 is still 51
// seconds. It stays shown down to 0.
INSTANTIATE_TEST_SUITE_P(Countdown, Demo,
                         ::testing::Values(DemoCase{1800, false}, DemoCase{1530, false}, DemoCase{1529, true},
                                           DemoCase{30, true}, DemoCase{0, true}));

}  // namespace
