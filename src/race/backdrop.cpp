#include "race/backdrop.h"

#include <cstdint>

#include "core/buildcfg.h"
#include "core/objects.h"
#include "core/shell.h"
#include "data/worldobject.h"
#include "display/screen.h"
#include "display/screens.h"
#include "race/world.h"
#include "visual/visdraw.h"
#include "visual/visual.h"

void bkdCreate() {
  WorldObject* o = OBJ_Alloc();
  if (!o) SYS_FatalError("Failed to allocate backdrop object");
  o->renderCategory = RENDER_FIRST;
  o->draw = bkdDraw;
  o->update = nullptr;
  o->destroy = nullptr;
  o->alive = 1;
  o->visible = 1;
  o->transparent = 1;
}

void bkdDraw(WorldObject*) {
  if (!currentScreen) return;
  const CameraView& view = currentScreen->camera;
  // A full turn moves the texture two widths across; a pitch of 0x2000 one height down.
  const float a = static_cast<float>(view.heading) / 32768.0f;
  const float b = static_cast<float>(view.pitch) / 8192.0f;
  const VisUV uv[4] = {{a, b + 0.5f}, {a + 0.8f, b + 0.5f}, {a + 0.8f, b + 2.5f}, {a, b + 2.5f}};
  // The wet configuration sets its sky nearer in a player race.
  const float depth = !attractMode && buildConfig ? buildConfig->skyDepth : kSkyDepth;
  visSetBlendMode(VIS_BLEND_OPAQUE);
  visDrawQuad2DB(0.0f, 0.0f, 640.0f, kSkyHeight, depth, kSkyPage, uv, 0xFF);
  bkdZWriteOn();
}

void bkdZWriteOn() { visSetBlendMode(VIS_BLEND_ZWRITE | 1); }

void bkdNothing() {}
