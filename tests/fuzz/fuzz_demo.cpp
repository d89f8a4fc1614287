// A demo file as playback loads it (the menu's visuals loaded, so a start pose can name one),
// then its first use: played back tick by tick to its end, and the car it placed drawn once.
#include <cstddef>
#include <cstdint>

#include "console/demo.h"
#include "core/objects.h"
#include "visual/vbl.h"
#include "visual/visual.h"
#include "world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool menu = (fuzz::extend([] { visLoadVBL("obj\\Menu.VBL"); }), true);
  (void)menu;
  fuzz::put("Demo_000.bin", data, size);
  fuzz::run([] {
    WorldObject* car = OBJ_Alloc();
    demoLoadNumber = 0;
    Demo_Init(kDemoPlaying);
    for (uint32_t tick = 0; tick < kDemoRecords && demoMode == kDemoPlaying; ++tick) {
      ControlState state{};
      Demo_Frame(state);
    }
    if (car == &objectPool[0]) {
      car->visible = 1;
      car->halfAngle = 0xFFFF;
      car->draw = visDrawObject;
      OBJ_SetRenderList(car, RENDER_FIRST);
      fuzz::drawView(CameraView{car->position.x, car->position.y + 3.0f, car->position.z - 20.0f, 0, 0, 0});
    }
    if (car) OBJ_Free(car);
    demoMode = kDemoNone;
  });
  return 0;
}
