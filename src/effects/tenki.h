// TENKI: rain and snow around the main camera. One pool of droplets ("shizuku") on the plain
// heap; a handler object keeps its droplets in a box that travels 22.5 units ahead of and 7.5
// above its Screen's camera, throws back those the box leaves behind, frees those that fall out
// and spawns new ones up to the intensity ("Hageshisa"). The race set-up initialises the module
// and makes the handler; the presets and the console commands "WEATHER" and "NDROPS" set the
// intensity and the snow choice ("Yuki").
#pragma once
#include <cstdint>

#include "core/maths.h"

struct Screen;
struct WorldObject;

struct Droplet {
  Vec3 pos;
  Vec3 vel;  // world units per tick
  Droplet* next;
};

// The type area of a weather handler.
struct TenkiHandler {
  Screen* screen;  // the Screen it follows and alone draws in
  Droplet* drops;
  int32_t dropCount;
};

extern Droplet* tenkiShizukuPool;  // null while the module is not initialised
extern Droplet* tenkiFreeList;
extern int32_t tenkiHageshisa;  // the droplets a handler aims to keep
extern uint8_t tenkiYuki;       // 1 snow, 0 rain; not reset by tenkiInitialize
extern int32_t tenkiPoolSize;   // droplets in the pool (0 while uninitialised)

TenkiHandler& tenkiArea(WorldObject* handler);

void tenkiInitialize(int32_t n);
void tenkiRelease();
// The handler for a Screen; null when no object is free.
WorldObject* tenkiCreateHandler(Screen* screen);
// Every droplet of the handler back to the free list (dropCount is left as it was).
void tenkiFlush(WorldObject* handler);
void tenkiSpawnDrop(WorldObject* handler, const Vec3& centre);
void tenkiFreeDrop(Droplet* droplet, Droplet** link);
void tenkiUpdate(WorldObject* handler);
void tenkiDrawRain(WorldObject* handler);
void tenkiDrawSnow(WorldObject* handler);
// Droplets on the free list.
int32_t tenkiFreeCount();

uint8_t tenkiWeatherCommand(uint32_t argc, char** argv);
uint8_t tenkiNDropsCommand(uint32_t argc, char** argv);
