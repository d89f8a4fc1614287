// Maths: 16-bit angles with the sine, cosine and arc-tangent tables built at render start-up,
// small vector and 4 x 4 matrix operations, and the camera transforms (the view matrix of the
// render callbacks, the chase placement of the front-end backdrop).
#pragma once
#include <cstdint>

struct WorldObject;
struct CameraView;
struct Screen;
struct ViewAttachment;
struct AimedView;

struct Vec3 {
  float x, y, z;
};

// Row-major with row vectors: a point multiplies on the left, the translation is row 3.
struct Matrix {
  float m[4][4];
};

// Angles: 65536 to a turn; heading 0 faces +z and 0x4000 faces +x.
constexpr uint32_t kSinTableEntries = 81920;  // 1.25 turns, so cosTable reads inside it
constexpr uint32_t kCosTableOffset = 16384;
constexpr uint32_t kAtanTableEntries = 32769;
constexpr uint32_t kTrigBlockSize = 393220;

// Read directly by every module; index them with a 16-bit angle.
extern float* sinTable;
extern float* cosTable;  // sinTable + kCosTableOffset
extern uint16_t* atanTable;

// Builds the tables in the "Trig Tables" block; fatal when the block cannot be had.
void TRIG_Create();
// Frees the block if it exists.
void TRIG_Destroy();
// Angle of the direction (a, b): 0 along +b, 0x4000 along +a, so TRIG_Atan2(dx, dz) is a heading.
uint16_t TRIG_Atan2(float a, float b);

Vec3& VEC_Normalise(Vec3& v);
void VEC_Cross(Vec3& out, const Vec3& a, const Vec3& b);
// (p0 - p1) x (p0 - p2), not normalised.
void VEC_TriNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2, Vec3& out);
float VEC_TriArea(const Vec3& p0, const Vec3& p1, const Vec3& p2);

// out = a x b.
Matrix& MAT_Multiply(Matrix& out, const Matrix& a, const Matrix& b);

// The view state: the last view matrix built, and the three rotations of VIEW_BuildRotation
// in the order about y, about z, about x.
constexpr int kViewRotY = 0, kViewRotZ = 1, kViewRotX = 2;
extern Matrix viewMatrix;
extern Matrix viewRotations[3];

// Rotations by -a about x, -b about y and -c about z.
void VIEW_BuildRotation(uint16_t a, uint16_t b, uint16_t c);
// viewMatrix = translation by -position x (about y) x (about x) x (about z), sent to the device
// as the view transform.
void VIEW_Set(const CameraView& view);
// Places the screen's camera behind the object, turning toward its heading by the chase shift.
void VIEW_PlaceBehind(const WorldObject& object, Screen& screen);

// Operations that nothing in the game calls.
void MAT_Transpose(Matrix& out, const Matrix& in);
void MAT_LookAt(Matrix& out, const Vec3& direction, const Vec3& up);
void SPL_Interpolate(Vec3& out, float t, const Vec3& p0, const Vec3& p1, const Vec3& p2,
                     const Vec3& p3);
void MAT_Rotate(const Matrix& m, float x, float y, float z, float& ox, float& oy, float& oz);
void MAT_Transform(const Matrix& m, float x, float y, float z, float& ox, float& oy, float& oz);
void MAT_Project(const Matrix& m, float x, float y, float z, float& ox, float& oy, float& oz);
void VIEW_PlaceOffset(CameraView& view, float dx, float dy, float dz);
void VIEW_PlaceRelative(const WorldObject& object, ViewAttachment& attachment);
void VIEW_Aim(const WorldObject& object, AimedView& view);

// Debug nudges of object 0: its visual steps by 5 (back to 0 at 15), its angles by 0x100.
void OBJ_NudgeVisual();
void OBJ_NudgeYRDown();
void OBJ_NudgeYRUp();
void OBJ_NudgeXRDown();
void OBJ_NudgeXRUp();
void OBJ_NudgeZRDown();
void OBJ_NudgeZRUp();
