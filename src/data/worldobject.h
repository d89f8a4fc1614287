// The world object: every scene thing (cars, tyres, debris, effect systems, module handlers,
// menu panels, text queues) is one of these, taken from the pool of the object module.
#pragma once
#include <cstdint>

#include "core/maths.h"

struct Light;
struct ObjectNode;
struct WorldObject;

using ObjectFn = void (*)(WorldObject* object);

enum ObjectType : uint16_t {
  OT_POINTER = 0x12,
  OT_HOTSPOT = 0x13,
  OT_QUEUE = 0x63,
  OT_HANDLER = 0x100,
  OT_HINGE = 0x101,
  OT_TYREWALL = 0x102,
  OT_KINETIC = 0x103,
  OT_VEHICLE = 0x400,
  OT_SETUP_EDITOR = 0x401,
  OT_PARTICLE_SYSTEM = 0x402,
  OT_SKIDMARK = 0x404,
  OT_FLARE = 0x405,
  OT_WEATHER = 0x406,
};

// Which render list an object goes to; other values are never drawn.
enum RenderCategory : uint8_t {
  RENDER_NEVER = 0,
  RENDER_FIRST = 1,   // drawn first, not culled
  RENDER_CULLED = 2,  // culled by distance, view angle and zone (set on allocation)
  RENDER_LAST = 3,    // drawn last, not culled
};

// Indices of `angles`.
constexpr int ANGLE_YR = 0;  // heading, about y
constexpr int ANGLE_XR = 1;  // pitch
constexpr int ANGLE_ZR = 2;  // roll

constexpr uint8_t kVisibleNoCull = 0x80;  // bit of `visible`: exempt from distance and zone culling
constexpr int kTypeAreaSize = 2148;
constexpr int kObjectNameLen = 64;

struct WorldObject {
  ObjectFn draw;     // called from the render lists
  ObjectFn update;   // once per tick; null = none
  ObjectFn destroy;  // first thing OBJ_Free calls; null = none
  WorldObject* parent;
  WorldObject* nextSibling;
  WorldObject* firstChild;  // newest child
  Vec3 position;
  uint16_t angles[3];  // YR, XR, ZR
  Matrix matrix;       // placement, rebuilt from position and angles when drawn
  uint8_t alive;
  uint8_t visible;  // non-zero: drawn; kVisibleNoCull: exempt from distance and zone culling
  uint8_t transparent;
  uint8_t runWhilePaused;
  int32_t visual;
  uint16_t type;  // ObjectType
  uint16_t subtype;
  uint16_t halfAngle;  // view half-angle for culling
  uint32_t poolIndex;  // fixed for the life of the program
  ObjectNode* node;    // its pool node while allocated, null when free
  Vec3 velocity;
  void* link;
  Light* light;
  alignas(8) uint8_t typeArea[kTypeAreaSize];
  char kind[kObjectNameLen];
  char name[kObjectNameLen];
  uint8_t renderCategory;  // RenderCategory
};

struct ObjectNode {
  ObjectNode* next;
  ObjectNode* prev;
  WorldObject* object;  // null in the head and tail nodes
  float distance;       // squared camera distance, kept by the sorted render list
};

// A list framed by two sentinels: head.next is the first node, tail.prev the last. A list
// starts empty; it is never copied, since its sentinels point at each other.
struct ObjectList {
  ObjectList() = default;
  ObjectList(const ObjectList&) = delete;
  ObjectList& operator=(const ObjectList&) = delete;
  ObjectNode head{&tail, nullptr, nullptr, 0.0f};
  ObjectNode tail{nullptr, &head, nullptr, 0.0f};
};
