/*
 * Moves a fixed pool of droplets through a box of air ahead of a camera and draws them as rain
 * streaks or snow flakes. A droplet sits on one singly linked chain at a time, the free list or a
 * handler's own, and changes chain by relinking, so nothing is allocated after tenkiInitialize.
 * tenkiUpdate does a tick's work: it places the box, throws back, moves and frees droplets, spawns
 * toward tenkiHageshisa and picks the draw routine. Droplets live in the pool, so a handler that
 * still holds some must not be updated or drawn after tenkiRelease.
 */
#include "effects/tenki.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/objects.h"
#include "core/random.h"
#include "display/screen.h"
#include "display/screens.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

Droplet* tenkiShizukuPool = nullptr;
Droplet* tenkiFreeList = nullptr;
int32_t tenkiHageshisa = 0;
uint8_t tenkiYuki = 0;
int32_t tenkiPoolSize = 0;

namespace {

constexpr float kBoxAhead = 22.5f, kBoxAbove = 7.5f;
constexpr float kBoxHalfXZ = 30.0f, kBoxHalfY = 15.0f;
// A random byte less 128, times these, gives -15 to about 14.9 across and -7.5 to about 7.4 in
// height. That is half the box's reach, so a droplet thrown back lands well inside the faces.
constexpr float kScatterXZ = 0.1171875f, kScatterY = 0.05859375f;
constexpr float kJumpSquared = 8.0f;
constexpr uint32_t kMaxIntensity = 1024;
constexpr float kFlakeHalfSize = 0.075f;
constexpr uint8_t kFlakeAlpha = 0xB0;
constexpr uint8_t kEffectsPage = 4;
constexpr VisUV kFlakeUV[4] = {
    {14.0f / 255, 115.0f / 255}, {23.0f / 255, 115.0f / 255}, {23.0f / 255, 124.0f / 255}, {14.0f / 255, 124.0f / 255}};

// Droplets follow the camera, so they draw from the view generator; low 8 bits.
int32_t r8() { return viewRandom.next() & 0xFF; }

}  // namespace

TenkiHandler& tenkiArea(WorldObject* handler) { return *reinterpret_cast<TenkiHandler*>(handler->typeArea); }

// A call that fails, or comes while a pool exists, returns before the console commands are added.
// An n of zero or less leaves the same way as a failed allocation.
void tenkiInitialize(int32_t n) {
  LOG_Printf("+ TENKI: Module initialization.");
  if (tenkiShizukuPool) {
    LOG_Printf("! TENKI: Attempted multiple initialization.");
    return;
  }
  Droplet* pool = n > 0 ? new (std::nothrow) Droplet[static_cast<size_t>(n)] : nullptr;
  if (!pool) {
    LOG_Printf("! TENKI: Can't allocate %d shizuku.", n);
    return;
  }
  tenkiShizukuPool = pool;
  tenkiPoolSize = n;
  for (int32_t i = 0; i < n; ++i) pool[i] = Droplet{{}, {}, i + 1 < n ? &pool[i + 1] : nullptr};
  tenkiFreeList = pool;
  tenkiHageshisa = 0;
  Con_AddCommand("WEATHER", tenkiWeatherCommand);
  Con_AddCommand("NDROPS", tenkiNDropsCommand);
}

void tenkiRelease() {
  LOG_Printf("+ TENKI: Module release.");
  if (!tenkiShizukuPool) {
    LOG_Printf("! TENKI: Released when uninitialized.");
    return;
  }
  delete[] tenkiShizukuPool;
  tenkiShizukuPool = nullptr;
  tenkiFreeList = nullptr;
  tenkiPoolSize = 0;
}

WorldObject* tenkiCreateHandler(Screen* screen) {
  WorldObject* o = OBJ_Alloc();
  if (!o) {
    LOG_Printf("! TENKI: Allocate failed.");
    return nullptr;
  }
  LOG_Printf("+ TENKI: Handler initialization.");
  o->type = OT_WEATHER;
  o->subtype = 0;
  std::strcpy(o->kind, "Weather Handler");
  std::strcpy(o->name, "It's raining!");
  o->transparent = 1;
  o->update = tenkiUpdate;
  o->draw = tenkiDrawSnow;
  o->position = Vec3{0, 0, 0};
  o->velocity = Vec3{0, 0, 0};
  tenkiArea(o) = TenkiHandler{screen, nullptr, 0};
  return o;
}

// The head is passed by value and its own link by address, so each call advances h.drops and the
// loop ends at null.
void tenkiFlush(WorldObject* handler) {
  TenkiHandler& h = tenkiArea(handler);
  while (h.drops) tenkiFreeDrop(h.drops, &h.drops);
}

// Does nothing when the free list is empty. The caller raises dropCount, so it must check the list
// first.
void tenkiSpawnDrop(WorldObject* handler, const Vec3& c) {
  Droplet* d = tenkiFreeList;
  if (!d) return;
  tenkiFreeList = d->next;
  TenkiHandler& h = tenkiArea(handler);
  d->next = h.drops;
  h.drops = d;
  d->pos.x = c.x + static_cast<float>(r8() - 128) * kScatterXZ;
  // New droplets start 1.875 to about 3.74 above the centre.
  d->pos.y = c.y + static_cast<float>(r8() + 256) * 0.00732421875f;
  d->pos.z = c.z + static_cast<float>(r8() - 128) * kScatterXZ;
  d->vel.x = static_cast<float>(r8() - 128) / 1024.0f;
  // Snow falls 0.125 to about 0.25 units a tick, rain 2 to about 4. The speed is fixed here, so
  // droplets already in the air keep theirs when the weather is switched.
  d->vel.y = tenkiYuki ? -static_cast<float>(r8() + 256) / 2048.0f : -static_cast<float>(r8() + 256) / 128.0f;
  d->vel.z = static_cast<float>(r8() - 128) / 1024.0f;
}

// link must be the pointer that leads to the droplet. It is redirected first, because the next
// line overwrites droplet->next.
void tenkiFreeDrop(Droplet* droplet, Droplet** link) {
  *link = droplet->next;
  droplet->next = tenkiFreeList;
  tenkiFreeList = droplet;
}

int32_t tenkiFreeCount() {
  int32_t n = 0;
  for (const Droplet* d = tenkiFreeList; d; d = d->next) ++n;
  return n;
}

void tenkiUpdate(WorldObject* handler) {
  TenkiHandler& h = tenkiArea(handler);
  handler->draw = tenkiYuki ? tenkiDrawSnow : tenkiDrawRain;
  const CameraView& view = h.screen->camera;
  Vec3 c{view.x + kBoxAhead * sinTable[view.heading], view.y + kBoxAbove,
         view.z + kBoxAhead * cosTable[view.heading]};
  // The handler's position holds last tick's centre without lead, so d is how far the box moved. A
  // move of 1 unit puts the box 1 further on; a move of 3 gives 9, not under 8, and counts as a
  // jump with no lead.
  const Vec3 d{c.x - handler->position.x, c.y - handler->position.y, c.z - handler->position.z};
  if (d.x * d.x + d.y * d.y + d.z * d.z < kJumpSquared) {
    handler->velocity = d;
    c = Vec3{c.x + d.x, c.y + d.y, c.z + d.z};
  } else {
    handler->velocity = Vec3{0, 0, 0};
  }
  for (Droplet** link = &h.drops; *link;) {
    Droplet* p = *link;
    // Throwing back comes before the motion, axis by axis, so a droplet left behind by the camera
    // is reused, while one whose own motion then carries it out is freed below.
    if (p->pos.x < c.x - kBoxHalfXZ || p->pos.x > c.x + kBoxHalfXZ)
      p->pos.x = c.x + static_cast<float>(r8() - 128) * kScatterXZ;
    if (p->pos.y < c.y - kBoxHalfY || p->pos.y > c.y + kBoxHalfY)
      p->pos.y = c.y + static_cast<float>(r8() - 128) * kScatterY;
    if (p->pos.z < c.z - kBoxHalfXZ || p->pos.z > c.z + kBoxHalfXZ)
      p->pos.z = c.z + static_cast<float>(r8() - 128) * kScatterXZ;
    p->pos.x += p->vel.x;
    p->pos.y += p->vel.y;
    p->pos.z += p->vel.z;
    if (p->pos.x < c.x - kBoxHalfXZ || p->pos.x > c.x + kBoxHalfXZ || p->pos.y < c.y - kBoxHalfY ||
        p->pos.y > c.y + kBoxHalfY || p->pos.z < c.z - kBoxHalfXZ || p->pos.z > c.z + kBoxHalfXZ) {
      // link stays put here: it already leads to the following droplet once this one is unlinked.
      tenkiFreeDrop(p, link);
      --h.dropCount;
    } else {
      link = &p->next;
    }
  }
  const Vec3& v = handler->velocity;
  // Taking the lead off again stores the plain centre for the next tick's difference.
  handler->position = Vec3{c.x - v.x, c.y - v.y, c.z - v.z};
  const int attempts = tenkiYuki ? 3 : 8;
  for (int i = 0; i < attempts; ++i) {
    // The chance is the shortfall in 256ths: 64 missing gives one in four, 256 or more always
    // passes, none missing never does. Surplus droplets are not culled; they go as they leave the
    // box.
    if (r8() < tenkiHageshisa - h.dropCount && tenkiFreeList) {
      tenkiSpawnDrop(handler, c);
      ++h.dropCount;
    }
  }
  CP_TextAt(1, 3, "Droplet Count [%d]", h.dropCount);
}

void tenkiDrawRain(WorldObject* handler) {
  TenkiHandler& h = tenkiArea(handler);
  if (currentScreen != h.screen) return;
  visSetBlendMode(VIS_BLEND_ALPHA);
  const Vec3& hv = handler->velocity;
  static const uint16_t kNoTurn[3] = {0, 0, 0};
  for (const Droplet* p = h.drops; p; p = p->next) {
    // The tail lies two ticks of fall behind the head, shifted by the box's own motion: a fall of
    // 3 puts it 6 higher. The last point repeats the second, so the two triangles have opposite
    // winding and one faces the viewer from either side.
    const VisPoint3D fan[4] = {
        {-2.0f * p->vel.x + hv.x, -2.0f * p->vel.y + hv.y, -2.0f * p->vel.z + hv.z, 0x30303030},
        {0.04f, 0, 0, 0xC0808080},
        {-0.04f, 0, 0, 0xC0808080},
        {0.04f, 0, 0, 0xC0808080}};
    visDrawFan3D(fan, 4, &p->pos, kNoTurn);
  }
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
}

void tenkiDrawSnow(WorldObject* handler) {
  TenkiHandler& h = tenkiArea(handler);
  if (currentScreen != h.screen) return;
  visSetBlendMode(VIS_BLEND_ADDITIVE);
  for (const Droplet* p = h.drops; p; p = p->next)
    visDrawQuad3D(p->pos, kFlakeHalfSize, kFlakeHalfSize, kEffectsPage, kFlakeUV, kFlakeAlpha);
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
}

// Only the first letter counts; any other text, or none, keeps the choice and just prints it.
uint8_t tenkiWeatherCommand(uint32_t argc, char** argv) {
  if (argc > 1) {
    const char first = argv[1][0];
    if (first == 's' || first == 'S') tenkiYuki = 1;
    if (first == 'r' || first == 'R') tenkiYuki = 0;
  }
  CP_ConsolePrintf("Hai, Yuki wa %s", tenkiYuki ? "erabimasu" : "erabimasen");
  return 1;
}

uint8_t tenkiNDropsCommand(uint32_t argc, char** argv) {
  if (argc > 1) {
    // A text with no number in front leaves the intensity as it was; "-1" reads as the
    // largest unsigned value and is ignored like any other above 1024.
    const char* text = argv[1];
    char* end = nullptr;
    // Base 0 also takes hex and octal, so "0x40" is 64 and "010" is 8; text after the number is
    // ignored.
    const unsigned long value = std::strtoul(text, &end, 0);
    if (end != text && value < kMaxIntensity + 1)
      tenkiHageshisa = static_cast<int32_t>(value);
  }
  CP_ConsolePrintf("Hai, Hageshisa wa %d desu", tenkiHageshisa);
  return 1;
}
