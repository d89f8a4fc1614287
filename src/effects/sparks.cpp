#include "effects/sparks.h"

#include <algorithm>

#include "core/objects.h"
#include "core/random.h"
#include "race/world.h"
#include "visual/visdraw.h"

Spark sparks[kMaxSparks];
uint16_t sparkTop = 0;

namespace {

constexpr int kSparksPerRequest = 3;
constexpr int kSparksPerCall = 8;
constexpr float kBarHalf = 0.03f;

// Sparks follow the viewed car, so they draw from the view generator.
float rnd() { return static_cast<float>(viewRandom.next()); }

}  // namespace

void sparkEmit(CarSlot* slot) {
  if (sparkTop >= kMaxSparks || !slot || !slot->carObject) return;
  const WorldObject& car = *slot->carObject;
  int emitted = 0, entry = 0;
  for (CarCorner& corner : slot->corners) {
    while (corner.hits != 0) {
      // One hit per request of up to three sparks.
      --corner.hits;
      for (int k = 0; k < kSparksPerRequest; ++k) {
        while (entry < kMaxSparks && sparks[entry].life != 0) ++entry;
        if (entry >= kMaxSparks) return;
        Spark& s = sparks[entry];
        s.pos = Vec3{car.position.x + corner.x, car.position.y + 0.2f, car.position.z + corner.z};
        s.vel.x = car.velocity.x + (0.5f - rnd() / 32768.0f) * 0.05f;
        s.vel.z = car.velocity.z + (0.5f - rnd() / 32768.0f) * 0.05f;
        s.vel.y = rnd() / 98304.0f;
        // Mended: the bar lies across the motion at every heading (it lay along it on the
        // diagonals, where the spark narrowed to a line).
        const uint16_t a = TRIG_Atan2(s.vel.x, s.vel.z);
        s.barX = kBarHalf * cosTable[a];
        s.barZ = -kBarHalf * sinTable[a];
        s.life = 255;
        viewRandom.next();  // drawn and dropped
        ++sparkTop;
        if (++emitted == kSparksPerCall || sparkTop >= kMaxSparks) return;
      }
    }
  }
}

void sparkUpdate() {
  for (int i = 0; i < sparkTop; ++i) {
    Spark& s = sparks[i];
    if (s.life == 0) continue;
    s.pos = Vec3{s.pos.x + s.vel.x, s.pos.y + s.vel.y, s.pos.z + s.vel.z};
    s.vel.x *= 0.97f;
    s.vel.z *= 0.97f;
    s.vel.y -= 0.02f;
    // A spark with less than 10 left dies, so one emitted at 255 lives 26 ticks.
    s.life = s.life < 10 ? 0 : static_cast<uint8_t>(s.life - 10);
  }
  while (sparkTop > 0 && sparks[sparkTop - 1].life == 0) --sparkTop;
}

uint8_t sparkAlpha(uint8_t life) { return static_cast<uint8_t>(std::min(2 * life, 255)); }

int sparkLiveCount() {
  int n = 0;
  for (int i = 0; i < sparkTop; ++i) n += sparks[i].life != 0;
  return n;
}

void sparkDraw() {
  for (int i = 0; i < sparkTop; ++i) {
    const Spark& s = sparks[i];
    if (s.life == 0) continue;
    const uint32_t alpha = static_cast<uint32_t>(sparkAlpha(s.life)) << 24;
    const uint32_t tail = alpha | 0xFF0000u, head = alpha | 0xFF7F00u;
    const VisPoint3D fan[4] = {{-s.vel.x, -s.vel.y, -s.vel.z, tail},
                               {-s.barX, 0, -s.barZ, head},
                               {s.barX, 0, s.barZ, head},
                               {-s.barX, 0, -s.barZ, head}};
    static const uint16_t kNoTurn[3] = {0, 0, 0};
    visDrawFan3D(fan, 4, &s.pos, kNoTurn);
  }
}
