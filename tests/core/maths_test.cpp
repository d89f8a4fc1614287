// Maths: the trig tables and their block, the table arc-tangent (including the inputs that
// would index outside the table), vectors, matrices and the camera transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

#include "core/maths.h"
#include "core/memory.h"
#include "core/objects.h"
#include "display/screen.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "support/exit_trap.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Absolute tolerance for each component. Floats near 100, the largest coordinate used here, lie
// about 8e-6 apart, so 1e-4 leaves room for several roundings.
constexpr float kTol = 1e-4f;

// The tables exist only between SetUp and TearDown, so a test that destroys them itself has to
// create them again before it ends.
class TrigTest : public ::testing::Test {
 protected:
  void SetUp() override { TRIG_Create(); }
  void TearDown() override { TRIG_Destroy(); }
};

void expectNear(const Vec3& got, const Vec3& want) {
  EXPECT_NEAR(got.x, want.x, kTol);
  EXPECT_NEAR(got.y, want.y, kTol);
  EXPECT_NEAR(got.z, want.z, kTol);
}

// Reads the global viewMatrix, so the result belongs to the last VIEW_Set call; set the view
// first.
Vec3 toView(const Vec3& p) {
  Vec3 v;
  MAT_Transform(viewMatrix, p.x, p.y, p.z, v.x, v.y, v.z);
  return v;
}

// --- Tables -------------------------------------------------------------------------------

TEST_F(TrigTest, TablesLiveInOneNamedBlock) {
  const MemBlock* found = nullptr;
  // The slot is found by address, not by name, so the name can be checked on its own afterwards.
  for (const MemBlock& b : memBlocks)
    if (b.block == sinTable) found = &b;
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->name, "Trig Tables");
  // 81920 floats take 327680 bytes and 32769 two-byte arc-tangents take 65538. The sum, 393218,
  // rounded up to a multiple of four is 393220.
  EXPECT_EQ(found->size, 393220u);
  // cos(a) equals sin(a + a quarter turn), and a quarter of 65536 is 16384. One run of 65536 +
  // 16384 = 81920 floats therefore serves both functions without wrapping the index.
  EXPECT_EQ(cosTable, sinTable + 16384);
  const auto* end = reinterpret_cast<const uint8_t*>(sinTable) + 393220;
  EXPECT_LE(reinterpret_cast<const uint8_t*>(atanTable + 32769), end);
  EXPECT_GE(reinterpret_cast<const uint8_t*>(atanTable),
            reinterpret_cast<const uint8_t*>(sinTable + 81920));
}

TEST_F(TrigTest, DestroyFreesTheBlock) {
  // The address is saved first because TRIG_Destroy sets sinTable to null; MEM_Size then gives 0
  // for a block the watcher no longer holds.
  void* block = sinTable;
  TRIG_Destroy();
  EXPECT_EQ(MEM_Size(block), 0u);
  EXPECT_EQ(sinTable, nullptr);
  EXPECT_EQ(atanTable, nullptr);
  TRIG_Create();  // for TearDown
}

TEST_F(TrigTest, SineAndCosineAtTheirExactPoints) {
  EXPECT_EQ(cosTable[0], 1.0f);
  EXPECT_EQ(sinTable[0x4000], 1.0f);
  EXPECT_EQ(sinTable[0], 0.0f);
  EXPECT_EQ(sinTable[0xC000], -1.0f);
  EXPECT_EQ(cosTable[0x8000], -1.0f);
  EXPECT_FLOAT_EQ(sinTable[0x2000], std::sqrt(0.5f));
  // The last cosine entry is read from the sine table's last entry.
  EXPECT_EQ(&cosTable[0xFFFF], &sinTable[81919]);
  // Index 0xFFFF is one unit short of a full turn, which has the same cosine as minus one unit.
  EXPECT_EQ(cosTable[0xFFFF], static_cast<float>(std::cos(-2.0 * std::numbers::pi / 65536.0)));
  // The stride is 3 less than 0x1000, so the 17 samples, 0 to 65488, drift away from the round
  // sixteenths of a turn instead of hitting them again.
  for (uint32_t a = 0; a < 65536; a += 4093) {
    const double rad = a * 2.0 * std::numbers::pi / 65536.0;
    EXPECT_NEAR(sinTable[a], std::sin(rad), 1e-7) << a;
    EXPECT_NEAR(cosTable[a], std::cos(rad), 1e-7) << a;
  }
}

// Index 32768 is a valid entry, so the table needs 32769 of them. With 32769 as the divisor the
// last angle is about 8191.84 and the middle one about 4835.89; cutting off the fraction instead
// of rounding would give 8191 and 4835.
TEST_F(TrigTest, ArcTangentTableEnds) {
  EXPECT_EQ(atanTable[0], 0);
  EXPECT_EQ(atanTable[16384], 4836);  // atan(16384 / 32769), rounded half up
  EXPECT_EQ(atanTable[32768], 8192);
}

// Doesn't use the fixture, because here TRIG_Create itself has to fail and there are no tables to
// tear down.
TEST(TrigFatal, NoBlockIsFatal) {
  plat::shutdown();
  plat::Options options;
  options.headless = true;
  ASSERT_TRUE(plat::init(options));
  ExitTrap trap;
  // Armed directly before TRIG_Create, so that the table block is the allocation that fails and
  // not some earlier one.
  plat::system::failNextLocalAlloc();
  // Starts at a value other than 1, so a TRIG_Create that returns normally fails the check below.
  int code = -1;
  try {
    TRIG_Create();
  } catch (const ProcessExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(trap.boxText(), "Failed to allocate memory to generate the sin table");
  EXPECT_EQ(trap.boxTitle(), "Error");
  EXPECT_EQ(sinTable, nullptr);
  plat::shutdown();
}

// --- TRIG_Atan2 ---------------------------------------------------------------------------

struct AtanCase {
  // The angle runs from the +b axis toward +a: (0, 1) is 0 and (1, 0) is 0x4000. With x as a and z
  // as b this is a heading, where 0 faces +z and 0x4000 faces +x.
  float a, b;
  // In units of 1/65536 of a turn, so 0x4000 is 90 degrees and the type wraps exactly at a full
  // turn.
  uint16_t angle;
};
class AtanTable : public TrigTest, public ::testing::WithParamInterface<AtanCase> {};

TEST_P(AtanTable, GivesTheHeading) {
  const AtanCase c = GetParam();
  EXPECT_EQ(TRIG_Atan2(c.a, c.b), c.angle) << c.a << ", " << c.b;
}

INSTANTIATE_TEST_SUITE_P(Axes, AtanTable,
                         ::testing::Values(AtanCase{0, 0, 0x4000}, AtanCase{0, 1, 0x0000},
                                           AtanCase{1, 0, 0x4000}, AtanCase{0, -1, 0x8000},
                                           AtanCase{-1, 0, 0xC000}, AtanCase{-0.0f, 1, 0},
                                           AtanCase{1, 1, 0x2000}, AtanCase{1, -1, 0x6000},
                                           AtanCase{-1, -1, 0xA000}, AtanCase{-1, 1, 0xE000}));
// All the ratios of 1 to 2 lead to the same table angle, 4836, which is then mirrored into its
// octant: (2, 1) is past 45 degrees, so it becomes 0x4000 - 4836. In the last two cases the larger
// value divided by the smaller would overflow a float, while the smaller divided by the larger
// just becomes 0.
INSTANTIATE_TEST_SUITE_P(Octants, AtanTable,
                         ::testing::Values(AtanCase{1, 2, 4836}, AtanCase{2, 1, 0x4000 - 4836},
                                           AtanCase{-1, 2, 0x10000 - 4836},
                                           AtanCase{-2, -1, 0x8000 + 0x4000 - 4836},
                                           AtanCase{1e-30f, 1e30f, 0},
                                           AtanCase{1e30f, 1e-30f, 0x4000}));
// NaN reads as (0, 0); an infinity outweighs any finite value, and two infinities make the
// diagonal their signs give.
INSTANTIATE_TEST_SUITE_P(NotFinite, AtanTable,
                         ::testing::Values(AtanCase{kNaN, 1, 0x4000}, AtanCase{1, kNaN, 0x4000},
                                           AtanCase{kNaN, kNaN, 0x4000}, AtanCase{kInf, 0, 0x4000},
                                           AtanCase{-kInf, 5, 0xC000}, AtanCase{0, -kInf, 0x8000},
                                           AtanCase{3, kInf, 0}, AtanCase{kInf, kInf, 0x2000},
                                           AtanCase{kInf, -kInf, 0x6000},
                                           AtanCase{-kInf, -kInf, 0xA000},
                                           AtanCase{-kInf, kInf, 0xE000}));

// --- Vectors and matrices -----------------------------------------------------------------

TEST(Vectors, NormaliseLeavesTheZeroVectorAlone) {
  // Dividing by a length of zero would give NaN. The negative zero shows that the components
  // aren't even rewritten: -0.0f == 0.0f holds, so only the sign bit can tell.
  Vec3 v{0.0f, -0.0f, 0.0f};
  EXPECT_EQ(&VEC_Normalise(v), &v);
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_TRUE(std::signbit(v.y));
  EXPECT_FALSE(std::isnan(v.z));
  Vec3 w{3.0f, 0.0f, -4.0f};
  expectNear(VEC_Normalise(w), Vec3{0.6f, 0.0f, -0.8f});
}

TEST(Vectors, CrossTriangleNormalAndArea) {
  Vec3 out;
  VEC_Cross(out, Vec3{1, 0, 0}, Vec3{0, 1, 0});
  expectNear(out, Vec3{0, 0, 1});
  Vec3 a{0, 2, 0};
  // Writing straight into the output would go wrong here: once x is 6, y would be worked out from
  // the new x as 0 * 0 - 6 * 3 = -18 instead of 0.
  VEC_Cross(a, a, Vec3{0, 0, 3});  // the result may overwrite an input
  expectNear(a, Vec3{6, 0, 0});
  // (p0 - p1) x (p0 - p2), not normalised.
  VEC_TriNormal(Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 0, 1}, out);
  // The differences are (-1, 0, 0) and (0, 0, -1), whose cross product is (0, -1, 0). Swapping two
  // corners flips the sign, so the winding order matters.
  expectNear(out, Vec3{0, -1, 0});
  EXPECT_FLOAT_EQ(VEC_TriArea(Vec3{0, 0, 0}, Vec3{3, 0, 0}, Vec3{0, 4, 0}), 6.0f);
}

// Rows of a meet columns of b: the first entry is 1*2 + 2*0 + 3*1 + 4*(-2) = -3. Small whole
// numbers are exact in floats, which is why the results can be compared byte by byte.
TEST(Matrices, MultiplyGivesTheRowByColumnProduct) {
  const Matrix a{{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
  const Matrix b{{{2, 0, 1, 0}, {0, 3, 0, -1}, {1, 0, 0, 2}, {-2, 1, 4, 0}}};
  const Matrix want{{{-3, 10, 17, 4}, {1, 26, 37, 8}, {5, 42, 57, 12}, {9, 58, 77, 16}}};
  Matrix out;
  EXPECT_EQ(&MAT_Multiply(out, a, b), &out);
  EXPECT_EQ(std::memcmp(&out, &want, sizeof want), 0);
  // The output may also be the left operand; the entries of a row must not be overwritten while
  // later columns still need them.
  Matrix inPlace = a;
  MAT_Multiply(inPlace, inPlace, b);
  EXPECT_EQ(std::memcmp(&inPlace, &want, sizeof want), 0);
}

// Not a full transpose. The upper 3x3 part is swapped, but the right column 4, 8, 12, 16 stays in
// place and also fills the bottom row, so 13, 14 and 15 from the source appear nowhere.
TEST(Matrices, TransposeKeepsTheRightColumnAndCopiesItBelow) {
  const Matrix m{{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
  const Matrix want{{{1, 5, 9, 4}, {2, 6, 10, 8}, {3, 7, 11, 12}, {4, 8, 12, 16}}};
  Matrix out;
  MAT_Transpose(out, m);
  EXPECT_EQ(std::memcmp(&out, &want, sizeof want), 0);
}

TEST(Matrices, ProjectDividesByW) {
  Matrix m{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 1}, {0, 0, 0, 0}}};
  float x, y, z;
  // The point is a row vector with an implied fourth component of 1, multiplied from the left: (1,
  // 2, 4, 1) gives (2, 4, 8) with w = 4, taken from the right column.
  MAT_Project(m, 1, 2, 4, x, y, z);
  EXPECT_FLOAT_EQ(x, 0.5f);
  EXPECT_FLOAT_EQ(y, 1.0f);
  EXPECT_FLOAT_EQ(z, 2.0f);
}

TEST(Matrices, LookAtBuildsAnUprightFrame) {
  Matrix m{};
  // A marker outside the 3x3 part, to show that MAT_LookAt leaves this entry alone.
  m.m[3][3] = 7.0f;
  // Neither vector has unit length and the up vector leans toward forward. Taking its forward part
  // away leaves (0, 2, 0), which normalises to (0, 1, 0); the rows then hold right, up and
  // forward.
  MAT_LookAt(m, Vec3{0, 0, 5}, Vec3{0, 2, 1});
  expectNear(Vec3{m.m[0][0], m.m[0][1], m.m[0][2]}, Vec3{1, 0, 0});
  expectNear(Vec3{m.m[1][0], m.m[1][1], m.m[1][2]}, Vec3{0, 1, 0});
  expectNear(Vec3{m.m[2][0], m.m[2][1], m.m[2][2]}, Vec3{0, 0, 1});
  EXPECT_EQ(m.m[3][3], 7.0f);
}

// The outer points p0 and p3 shape the curve but are not on this segment: t = 0 gives p1 and t = 1
// gives p2.
TEST(Splines, CatmullRomPassesThroughTheInnerPoints) {
  const Vec3 p0{0, 0, 0}, p1{1, 2, 3}, p2{4, 5, 6}, p3{9, 9, 9};
  Vec3 out;
  SPL_Interpolate(out, 0.0f, p0, p1, p2, p3);
  expectNear(out, p1);
  SPL_Interpolate(out, 1.0f, p0, p1, p2, p3);
  expectNear(out, p2);
}

// --- Camera transforms --------------------------------------------------------------------

// A camera's own axes as the object matrix gives them for its angles: right, up, forward.
void cameraAxes(uint16_t pitch, uint16_t heading, uint16_t roll, Vec3 axes[3]) {
  // Uses the library's sine and cosine in double precision rather than the tables, so the expected
  // axes don't depend on the code under test.
  const double p = pitch * 2 * std::numbers::pi / 65536, h = heading * 2 * std::numbers::pi / 65536,
               r = roll * 2 * std::numbers::pi / 65536;
  using std::cos, std::sin;
  axes[0] = Vec3{float(sin(p) * sin(h) * sin(r) + cos(h) * cos(r)), float(cos(p) * sin(r)),
                 float(sin(p) * cos(h) * sin(r) - sin(h) * cos(r))};
  axes[1] = Vec3{float(sin(p) * sin(h) * cos(r) - cos(h) * sin(r)), float(cos(p) * cos(r)),
                 float(sin(p) * cos(h) * cos(r) + sin(h) * sin(r))};
  // A positive pitch makes the y part negative, so it looks down. With all three angles at 0 the
  // axes are +x, +y and +z.
  axes[2] = Vec3{float(sin(h) * cos(p)), float(-sin(p)), float(cos(h) * cos(p))};
}

class ViewAxes : public TrigTest, public ::testing::WithParamInterface<CameraView> {};

// A point ahead of the camera lands on +z in view space, one to its right on +x, one above on +y.
TEST_P(ViewAxes, CameraAxesBecomeViewAxes) {
  const CameraView cam = GetParam();
  VIEW_Set(cam);
  Vec3 axes[3];
  cameraAxes(cam.pitch, cam.heading, cam.roll, axes);
  const Vec3 unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int k = 0; k < 3; ++k) {
    // Going 7 units from the camera's own position checks the translation and the rotation
    // together, and a result of length 7 also rules out any scaling.
    const Vec3 p{cam.x + 7 * axes[k].x, cam.y + 7 * axes[k].y, cam.z + 7 * axes[k].z};
    expectNear(toView(p), Vec3{7 * unit[k].x, 7 * unit[k].y, 7 * unit[k].z});
  }
}

// CameraView lists position, pitch, heading, roll. The cases go from no rotation through heading
// alone to all three angles together; 0xF000 stands for -22.5 degrees.
INSTANTIATE_TEST_SUITE_P(Angles, ViewAxes,
                         ::testing::Values(CameraView{0, 0, 0, 0, 0, 0},
                                           CameraView{10, 2, -5, 0, 0x4000, 0},
                                           CameraView{-3, 8, 1, 0x0800, 0x2000, 0},
                                           CameraView{4, -1, 9, 0xF000, 0x9000, 0x1800},
                                           CameraView{1, 1, 1, 0x0400, 0xC000, 0xE000}));

// The points are worked out by hand, without cameraAxes, so a wrong convention shared by that
// helper and VIEW_Set would still show up here.
TEST_F(TrigTest, ViewOfACameraFacingPlusX) {
  VIEW_Set(CameraView{10, 2, -5, 0, 0x4000, 0});
  expectNear(toView(Vec3{17, 2, -5}), Vec3{0, 0, 7});
  expectNear(toView(Vec3{10, 5, -5}), Vec3{0, 3, 0});
  expectNear(toView(Vec3{10, 2, -9}), Vec3{4, 0, 0});  // facing +x, the right is -z
}

struct ChaseCase {
  // May exceed the width of the integer: a plain C++ shift by 40 on a 32-bit value is undefined,
  // yet the expected result is a step of one unit.
  uint32_t shift;
  // The difference is taken around the circle: from 0xFF80 to 0x0080 is +0x100, not -0xFF00.
  // Exactly half a turn, 0x8000, counts as positive.
  uint16_t cameraHeading, objectHeading;
  // Zero means follow gradually. In the case with 0x8000 the camera goes straight to object
  // heading plus offset, 0x2000 + 0x8000 = 0xA000, whatever its old heading and shift.
  int32_t headingOffset;
  uint16_t newHeading;
};
class ChaseStep : public TrigTest, public ::testing::WithParamInterface<ChaseCase> {};

// Rounding the step up lets the camera arrive: at shift 4 a difference below 16 would otherwise
// give a step of 0 and the camera would stop short.
TEST_P(ChaseStep, TurnsTowardTheObject) {
  const ChaseCase c = GetParam();
  WorldObject obj{};
  obj.angles[ANGLE_YR] = c.objectHeading;
  Screen screen{};
  screen.camera.heading = c.cameraHeading;
  screen.chaseShift = c.shift;
  screen.chaseHeadingOffset = c.headingOffset;
  VIEW_PlaceBehind(obj, screen);
  EXPECT_EQ(screen.camera.heading, c.newHeading);
}

// The step is the heading difference divided by 2^shift, rounded up.
INSTANTIATE_TEST_SUITE_P(
    Follow, ChaseStep,
    ::testing::Values(ChaseCase{4, 0x1F00, 0x2000, 0, 0x1F10},         // 0x100 behind: 0x10 a call
                      ChaseCase{4, 0x2100, 0x2000, 0, 0x20F0},         // 0x100 ahead
                      ChaseCase{4, 0x1F10, 0x2000, 0, 0x1F1F},         // 0xF0: 15
                      ChaseCase{4, 0x1FFF, 0x2000, 0, 0x2000},         // 1 rounds up to 1
                      ChaseCase{4, 0x2000, 0x2000, 0, 0x2000},         // nothing to turn
                      ChaseCase{0, 0x7000, 0x1000, 0, 0x1000},         // shift 0 snaps
                      ChaseCase{4, 0xFF80, 0x0080, 0, 0xFF90},         // across 0
                      ChaseCase{40, 0x0000, 0x8000, 0, 0x0001},        // huge shift: one unit
                      ChaseCase{4, 0x1234, 0x2000, 0x8000, 0xA000}));  // fixed offset

TEST_F(TrigTest, ChaseCameraSitsBehindAndAboveAndSeesTheObject) {
  WorldObject obj{};
  obj.position = Vec3{100, 5, 50};
  obj.angles[ANGLE_YR] = 0x4000;
  Screen screen{};
  // The heading already matches the object's, so no turn mixes into the position check; the odd
  // roll is there to show that it gets reset.
  screen.camera = CameraView{0, 0, 0, 0, 0x4000, 0x1234};
  screen.chaseHeight = 2.0f;
  // Negative distances lie behind the object. It faces +x, so x becomes 100 - 10 = 90, and the
  // height lifts y from 5 to 7.
  screen.chaseDistance = -10.0f;
  VIEW_PlaceBehind(obj, screen);
  // A reference, so the checks after the second VIEW_PlaceBehind see the updated camera.
  const CameraView& cam = screen.camera;
  expectNear(Vec3{cam.x, cam.y, cam.z}, Vec3{90, 7, 50});
  EXPECT_EQ(cam.pitch, 0);
  EXPECT_EQ(cam.roll, 0);
  // Tilted down by the elevation, the object stays straight ahead of the view.
  obj.angles[ANGLE_XR] = 0x0200;
  // Any height would lift the camera off the line through the object, which would then no longer
  // be at exactly (0, 0, 10).
  screen.chaseHeight = 0.0f;
  screen.chaseElevation = 0x0800;
  VIEW_PlaceBehind(obj, screen);
  // The subtraction is done in int and gives -0x600; the cast wraps it to 0xFA00, as the stored
  // angle does.
  EXPECT_EQ(cam.pitch, static_cast<uint16_t>(0x0200 - 0x0800));
  VIEW_Set(cam);
  expectNear(toView(obj.position), Vec3{0, 0, 10});
}

TEST_F(TrigTest, PlaceOffsetMovesByTheNegatedOffsetInTheViewFrame) {
  CameraView view{1, 2, 3, 0, 0x4000, 0};
  VIEW_PlaceOffset(view, 0, 0, 0);
  expectNear(Vec3{view.x, view.y, view.z}, Vec3{1, 2, 3});
  // Facing +x, the negated offset of +5 forward moves x from 1 to 6. The call changes the view in
  // place, so repeated calls add up.
  VIEW_PlaceOffset(view, 0, 0, -5);
  expectNear(Vec3{view.x, view.y, view.z}, Vec3{6, 2, 3});
}

TEST_F(TrigTest, PlaceRelativeFollowsTheObjectFrame) {
  WorldObject obj{};
  obj.position = Vec3{1, 2, 3};
  obj.angles[ANGLE_YR] = 0x4000;
  ViewAttachment att{};
  att.offset = Vec3{0, 1, 10};
  att.heading = 0x100;
  att.pitch = 0x20;
  VIEW_PlaceRelative(obj, att);
  // The object faces +x, so 10 forward and 1 up from (1, 2, 3) is (11, 3, 3). The attachment's own
  // heading turns only the view, not the offset.
  expectNear(Vec3{att.view.x, att.view.y, att.view.z}, Vec3{11, 3, 3});
  EXPECT_EQ(att.view.heading, 0x4100);
  EXPECT_EQ(att.view.pitch, 0x20);
}

TEST_F(TrigTest, AimPitchesAtOnceAndTurnsAnEighth) {
  WorldObject obj{};
  obj.position = Vec3{10, -10, 0};
  AimedView aimed{};
  VIEW_Aim(obj, aimed);
  // Measured on the ground plane only; with the drop of 10 included it would be about 14.14.
  EXPECT_FLOAT_EQ(aimed.distance, 10.0f);
  EXPECT_EQ(aimed.view.pitch, 0x2000);  // 45 degrees down
  // The object lies toward +x, heading 0x4000, and an eighth of that turn is 0x0800.
  EXPECT_EQ(aimed.view.heading, 0x0800);
  obj.position = Vec3{-10, 0, 0};  // a quarter turn the other way
  // Undoes the turn from the first call, so that the step is again an eighth of a quarter turn: 0
  // - 0x0800 wraps to 0xF800.
  aimed.view.heading = 0;
  VIEW_Aim(obj, aimed);
  EXPECT_EQ(aimed.view.heading, 0xF800);
}

TEST(DebugNudges, ActOnObjectZero) {
  // The nudges are relative and the pool is global, so the angles have to start from a known
  // state.
  OBJ_ResetPool();
  objectPool[0].visual = 5;
  OBJ_NudgeVisual();
  EXPECT_EQ(objectPool[0].visual, 10);
  OBJ_NudgeVisual();
  EXPECT_EQ(objectPool[0].visual, 0);  // 15 goes back to 0
  objectPool[0].visual = 12;
  OBJ_NudgeVisual();
  EXPECT_EQ(objectPool[0].visual, 17);  // only exactly 15 wraps
  OBJ_NudgeYRDown();
  // Each nudge is 0x100, and going below 0 wraps around in 16 bits.
  EXPECT_EQ(objectPool[0].angles[ANGLE_YR], 0xFF00);
  OBJ_NudgeXRUp();
  OBJ_NudgeZRDown();
  OBJ_NudgeZRDown();
  EXPECT_EQ(objectPool[0].angles[ANGLE_XR], 0x0100);
  EXPECT_EQ(objectPool[0].angles[ANGLE_ZR], 0xFE00);
}

}  // namespace
