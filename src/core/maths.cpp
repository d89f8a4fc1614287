/*
 * Provides table-based trigonometry, vector and matrix helpers, and the camera placement built on
 * them. Angles are 16-bit with 65536 to a full turn, so sums wrap by themselves. Points are row
 * vectors multiplied from the left, with the translation in row 3 of a matrix. TRIG_Create must
 * run before the angle look-ups and the views that use them. VIEW_BuildRotation overwrites the
 * shared viewRotations, so each user builds them just before use.
 */
#include "core/maths.h"

#include <cmath>
#include <numbers>

#include "core/errors.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/shell.h"
#include "display/d3dfuncs.h"
#include "display/screen.h"

// Owns the block that holds all the tables; cosTable and atanTable point into it and are not freed
// on their own.
float* sinTable = nullptr;
float* cosTable = nullptr;
uint16_t* atanTable = nullptr;
Matrix viewMatrix;
Matrix viewRotations[3];

namespace {

// A full turn is 0x10000, so 90 degrees is 0x4000.
constexpr uint16_t kRightAngle = 0x4000;
constexpr uint16_t kHalfTurn = 0x8000;
constexpr float kAtanScale = 32768.0f;  // a ratio of 1 indexes the last atanTable entry

// Mended: every look-up takes a 16-bit angle, so no angle can index past the tables.
float sinOf(uint16_t a) { return sinTable[a]; }
float cosOf(uint16_t a) { return cosTable[a]; }

Matrix identity() {
  Matrix m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// atanTable entry for |num| / |den| with |num| <= |den|, den non-zero.
uint16_t atanOfRatio(float num, float den) {
  // A ratio of 0.5 reads entry 16384, which holds 4836, about 26.6 degrees.
  const float index = std::fabs(num) / std::fabs(den) * kAtanScale;
  // Mended: the index is held to the table, whatever the ratio.
  const float held = std::fmin(std::fmax(index, 0.0f), kAtanScale);
  return atanTable[static_cast<uint32_t>(held)];
}

// v x (about z) x (about x) x (about y): an offset in the rotated frame, in world axes.
Vec3 rotateToWorld(const Vec3& v) {
  // VIEW_Set turns by y, x, z with negated angles. Going z, x, y with rotations built from angles
  // negated once more undoes that, so callers pass negated angles to VIEW_BuildRotation first.
  // MAT_Rotate takes its inputs by value, so out can be source and target.
  Vec3 out;
  MAT_Rotate(viewRotations[kViewRotZ], v.x, v.y, v.z, out.x, out.y, out.z);
  MAT_Rotate(viewRotations[kViewRotX], out.x, out.y, out.z, out.x, out.y, out.z);
  MAT_Rotate(viewRotations[kViewRotY], out.x, out.y, out.z, out.x, out.y, out.z);
  return out;
}

// A w of 1 adds the translation in row 3; a w of 0 leaves it out.
void rowTimes(const Matrix& m, float x, float y, float z, float w, float out[4]) {
  for (int j = 0; j < 4; ++j)
    out[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + w * m.m[3][j];
}

float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

void TRIG_Create() {
  void* block = MEM_Alloc(kTrigBlockSize, "Trig Tables");
  if (!block) SYS_FatalError("Failed to allocate memory to generate the sin table");
  sinTable = static_cast<float*>(block);
  // Cosine shares the sine entries from an offset start, so no separate table is filled.
  cosTable = sinTable + kCosTableOffset;
  atanTable = reinterpret_cast<uint16_t*>(sinTable + kSinTableEntries);
  for (uint32_t i = 0; i < kSinTableEntries; ++i)
    sinTable[i] = static_cast<float>(std::sin(i * 2.0 * std::numbers::pi / 65536.0));
  // The scale makes a half turn 32768, and 0.5 rounds to nearest. The entry for a ratio of 1 comes
  // to 8191.84 and is stored as 8192, which is 45 degrees.
  for (uint32_t i = 0; i < kAtanTableEntries; ++i)
    atanTable[i] = static_cast<uint16_t>(std::atan(i / 32769.0) * 32768.0 / std::numbers::pi + 0.5);
  LOG_Printf("Sin, Cos and Atan table created");
}

// One free covers all three tables. The pointers are cleared, so a second call frees nothing, and
// look-ups need a new TRIG_Create.
void TRIG_Destroy() {
  if (sinTable) MEM_Free(sinTable);
  sinTable = cosTable = nullptr;
  atanTable = nullptr;
  LOG_Printf("Sin, Cos and Atan table destroyed");
}

// The angle whose sine part is a and cosine part is b: (0, 1) gives 0 and (1, 0) gives 0x4000. The
// table covers only 45 degrees; symmetry gives the rest.
uint16_t TRIG_Atan2(float a, float b) {
  // Mended: NaN gives the angle of (0, 0); two infinities give the diagonal their signs make.
  if (std::isnan(a) || std::isnan(b)) return kRightAngle;
  if (std::isinf(a) && std::isinf(b)) {
    a = std::copysign(1.0f, a);
    b = std::copysign(1.0f, b);
  }
  uint16_t g;
  // The smaller value is divided by the larger to keep the ratio within 1; here the angle is the
  // complement, 90 degrees less the table value. If a is 0 in this branch, b is 0 as well, and no
  // division may follow.
  if (std::fabs(a) >= std::fabs(b)) {
    if (a == 0.0f) return kRightAngle;
    g = static_cast<uint16_t>(kRightAngle - atanOfRatio(b, a));
  } else {
    g = atanOfRatio(a, b);
  }
  // The signs choose the quadrant. With g = 0x2000, (1, -1) gives 0x6000, (-1, -1) gives 0xA000
  // and (-1, 1) gives 0xE000.
  if (a >= 0) return b >= 0 ? g : static_cast<uint16_t>(kHalfTurn - g);
  return b >= 0 ? static_cast<uint16_t>(-g) : static_cast<uint16_t>(kHalfTurn + g);
}

// A zero vector has no direction and is returned unchanged, which avoids dividing by 0.
Vec3& VEC_Normalise(Vec3& v) {
  if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) return v;
  const float inv = 1.0f / std::sqrt(dot(v, v));
  v.x *= inv;
  v.y *= inv;
  v.z *= inv;
  return v;
}

// The result is complete before it is assigned, so out may be a or b.
void VEC_Cross(Vec3& out, const Vec3& a, const Vec3& b) {
  out = Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The normal is not unit length: its length is twice the area, which VEC_TriArea relies on.
// Swapping two corners flips its direction.
void VEC_TriNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2, Vec3& out) {
  VEC_Cross(out, Vec3{p0.x - p1.x, p0.y - p1.y, p0.z - p1.z},
            Vec3{p0.x - p2.x, p0.y - p2.y, p0.z - p2.z});
}

float VEC_TriArea(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  Vec3 n;
  VEC_TriNormal(p0, p1, p2, n);
  return 0.5f * std::sqrt(dot(n, n));
}

Matrix& MAT_Multiply(Matrix& out, const Matrix& a, const Matrix& b) {
  // Mended: the product is built apart and copied, so out may also be a or b.
  Matrix p;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      p.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
  out = p;
  return out;
}

// The angles turn about x, y and z in that order. They are negated because a view moves the world
// opposite to the camera; the negation wraps, so 0x1000 becomes 0xF000.
void VIEW_BuildRotation(uint16_t a, uint16_t b, uint16_t c) {
  const float sa = sinOf(-a), ca = cosOf(-a);
  const float sb = sinOf(-b), cb = cosOf(-b);
  const float sc = sinOf(-c), cc = cosOf(-c);
  Matrix& ry = viewRotations[kViewRotY] = identity();
  ry.m[0][0] = cb, ry.m[0][2] = -sb, ry.m[2][0] = sb, ry.m[2][2] = cb;
  Matrix& rz = viewRotations[kViewRotZ] = identity();
  rz.m[0][0] = cc, rz.m[0][1] = sc, rz.m[1][0] = -sc, rz.m[1][1] = cc;
  Matrix& rx = viewRotations[kViewRotX] = identity();
  rx.m[1][1] = ca, rx.m[1][2] = sa, rx.m[2][1] = -sa, rx.m[2][2] = ca;
}

// The translation comes first so that the world turns about the eye, followed by heading, pitch
// and roll. Another order would give a different view.
void VIEW_Set(const CameraView& view) {
  Matrix translation = identity();
  translation.m[3][0] = -view.x;
  translation.m[3][1] = -view.y;
  translation.m[3][2] = -view.z;
  VIEW_BuildRotation(view.pitch, view.heading, view.roll);
  MAT_Multiply(viewMatrix, translation, viewRotations[kViewRotY]);
  MAT_Multiply(viewMatrix, viewMatrix, viewRotations[kViewRotX]);
  MAT_Multiply(viewMatrix, viewMatrix, viewRotations[kViewRotZ]);
  D3D_SetViewTransform(viewMatrix);
}

void VIEW_PlaceBehind(const WorldObject& object, Screen& screen) {
  CameraView& cam = screen.camera;
  const uint16_t objHeading = object.angles[ANGLE_YR];
  const uint16_t objPitch = object.angles[ANGLE_XR];
  // The signed 16-bit difference takes the short way round: camera 0x0100 and object 0xFF00 differ
  // by 0x0200.
  const int d = static_cast<int16_t>(cam.heading - objHeading);
  // Shifts beyond 16 give the same step as 16 (1 for any difference), so the count stops there.
  const uint32_t shift = screen.chaseShift < 16 ? screen.chaseShift : 16;
  // Divides by a power of two, rounding up: a difference of 5 with shift 2 gives (5 + 3) >> 2 = 2.
  // The step is thus at least 1 until the headings meet and never larger than the difference.
  const uint16_t step = static_cast<uint16_t>((std::abs(d) + (1u << shift) - 1) >> shift);
  uint16_t heading;
  // A non-zero offset ties the heading to the object at once; otherwise it closes in by one step
  // per call.
  if (screen.chaseHeadingOffset != 0)
    heading = static_cast<uint16_t>(objHeading + screen.chaseHeadingOffset);
  else
    heading = static_cast<uint16_t>(d >= 0 ? cam.heading - step : cam.heading + step);
  VIEW_BuildRotation(static_cast<uint16_t>(-objPitch), static_cast<uint16_t>(-heading), 0);
  const uint16_t e = static_cast<uint16_t>(screen.chaseElevation);
  const float h = screen.chaseHeight, dist = screen.chaseDistance;
  // Height and distance are turned together by the elevation: at 0 the offset is (0, h, dist), at
  // a quarter turn (0, dist, -h). The pitch below is lowered by the same angle.
  const Vec3 offset =
      rotateToWorld(Vec3{0.0f, h * cosOf(e) + dist * sinOf(e), dist * cosOf(e) - h * sinOf(e)});
  cam.x = object.position.x + offset.x;
  cam.y = object.position.y + offset.y;
  cam.z = object.position.z + offset.z;
  cam.pitch = static_cast<uint16_t>(objPitch - e);
  cam.heading = heading;
  cam.roll = 0;
}

// Works on a copy, so out may be in. For a pure rotation the result is its inverse.
void MAT_Transpose(Matrix& out, const Matrix& in) {
  Matrix t = in;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = in.m[j][i];
  for (int i = 0; i < 4; ++i) t.m[3][i] = in.m[i][3];
  out = t;
}

// Takes from up the part along forward, so up need not be at right angles to direction, but it
// must not be parallel to it or nothing is left. Only the first three columns of rows 0 to 2 are
// written, so a position in row 3 stays.
void MAT_LookAt(Matrix& out, const Vec3& direction, const Vec3& up) {
  Vec3 forward = direction;
  VEC_Normalise(forward);
  const float along = dot(up, forward);
  Vec3 upright{up.x - along * forward.x, up.y - along * forward.y, up.z - along * forward.z};
  VEC_Normalise(upright);
  Vec3 right;
  VEC_Cross(right, upright, forward);
  const Vec3 rows[3] = {right, upright, forward};
  for (int i = 0; i < 3; ++i) {
    out.m[i][0] = rows[i].x;
    out.m[i][1] = rows[i].y;
    out.m[i][2] = rows[i].z;
  }
}

// A Catmull-Rom curve from p1 at t = 0 to p2 at t = 1; p0 and p3 only shape the tangents. The
// weights add up to 2, hence the 0.5: at t = 0.5 they are -0.125, 1.125, 1.125 and -0.125.
void SPL_Interpolate(Vec3& out, float t, const Vec3& p0, const Vec3& p1, const Vec3& p2,
                     const Vec3& p3) {
  const float t2 = t * t, t3 = t2 * t;
  const float w0 = -t3 + 2.0f * t2 - t;
  const float w1 = 3.0f * t3 - 5.0f * t2 + 2.0f;
  const float w2 = -3.0f * t3 + 4.0f * t2 + t;
  const float w3 = t3 - t2;
  out = Vec3{0.5f * (w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x),
             0.5f * (w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y),
             0.5f * (w0 * p0.z + w1 * p1.z + w2 * p2.z + w3 * p3.z)};
}

void MAT_Rotate(const Matrix& m, float x, float y, float z, float& ox, float& oy, float& oz) {
  float r[4];
  rowTimes(m, x, y, z, 0.0f, r);
  ox = r[0], oy = r[1], oz = r[2];
}

void MAT_Transform(const Matrix& m, float x, float y, float z, float& ox, float& oy, float& oz) {
  float r[4];
  rowTimes(m, x, y, z, 1.0f, r);
  ox = r[0], oy = r[1], oz = r[2];
}

// Divides by the transformed w, so the caller must keep out points for which it is 0.
void MAT_Project(const Matrix& m, float x, float y, float z, float& ox, float& oy, float& oz) {
  float r[4];
  rowTimes(m, x, y, z, 1.0f, r);
  ox = r[0] / r[3], oy = r[1] / r[3], oz = r[2] / r[3];
}

// Moves the view along its own axes, by the negated offset. A zero offset returns before
// viewRotations is rebuilt.
void VIEW_PlaceOffset(CameraView& view, float dx, float dy, float dz) {
  if (dx == 0.0f && dy == 0.0f && dz == 0.0f) return;
  VIEW_BuildRotation(static_cast<uint16_t>(-view.pitch), static_cast<uint16_t>(-view.heading),
                     static_cast<uint16_t>(-view.roll));
  const Vec3 step = rotateToWorld(Vec3{-dx, -dy, -dz});
  view.x += step.x;
  view.y += step.y;
  view.z += step.z;
}

// The offset is given in the object's own axes and turns with it. The angle sums wrap: 0xF000 +
// 0x2000 gives 0x1000.
void VIEW_PlaceRelative(const WorldObject& object, ViewAttachment& attachment) {
  const uint16_t heading = object.angles[ANGLE_YR];
  const uint16_t pitch = object.angles[ANGLE_XR];
  const uint16_t roll = object.angles[ANGLE_ZR];
  VIEW_BuildRotation(static_cast<uint16_t>(-pitch), static_cast<uint16_t>(-heading),
                     static_cast<uint16_t>(-roll));
  const Vec3 offset = rotateToWorld(attachment.offset);
  CameraView& view = attachment.view;
  view.x = object.position.x + offset.x;
  view.y = object.position.y + offset.y;
  view.z = object.position.z + offset.z;
  view.pitch = static_cast<uint16_t>(pitch + attachment.pitch);
  view.heading = static_cast<uint16_t>(heading + attachment.heading);
  view.roll = static_cast<uint16_t>(roll + attachment.roll);
}

// Turns the view towards the object without moving it. The distance is horizontal only, and the
// pitch is set at once while the heading is eased.
void VIEW_Aim(const WorldObject& object, AimedView& aimed) {
  CameraView& view = aimed.view;
  const float dx = object.position.x - view.x;
  const float dz = object.position.z - view.z;
  aimed.distance = std::sqrt(dx * dx + dz * dz);
  // The height is negated, so an object above gives a negative pitch: 45 degrees up is 0xE000.
  view.pitch = TRIG_Atan2(-(object.position.y - view.y), aimed.distance);
  const int turn = static_cast<int16_t>(TRIG_Atan2(dx, dz) - view.heading);
  // Moves about an eighth of the remaining turn. Adding 7 rounds up, so turns of 1 to 8 move one
  // unit, while -7 to 0 move none.
  view.heading = static_cast<uint16_t>(view.heading + ((turn + 7) >> 3));
}

namespace {
// Acts on the first pool object; the cast wraps, so 0 less 0x100 becomes 0xFF00.
void nudgeAngle(int index, int delta) {
  uint16_t& angle = objectPool[0].angles[index];
  angle = static_cast<uint16_t>(angle + delta);
}
}  // namespace

// Steps through 0, 5 and 10. The wrap tests for exactly 15, so it relies on the value being one of
// these.
void OBJ_NudgeVisual() {
  int32_t& visual = objectPool[0].visual;
  visual += 5;
  if (visual == 15) visual = 0;
}
// A step of 0x100 is 1/256 of a turn, about 1.4 degrees.
void OBJ_NudgeYRDown() { nudgeAngle(ANGLE_YR, -0x100); }
void OBJ_NudgeYRUp() { nudgeAngle(ANGLE_YR, 0x100); }
void OBJ_NudgeXRDown() { nudgeAngle(ANGLE_XR, -0x100); }
void OBJ_NudgeXRUp() { nudgeAngle(ANGLE_XR, 0x100); }
void OBJ_NudgeZRDown() { nudgeAngle(ANGLE_ZR, -0x100); }
void OBJ_NudgeZRUp() { nudgeAngle(ANGLE_ZR, 0x100); }
