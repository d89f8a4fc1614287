// A ".VBL" list file as the front end and the race load one, naming the generated pages and
// visuals files, then its first use: the first visuals it loaded drawn once.
#include <cstddef>
#include <cstdint>

#include "visual/vbl.h"
#include "visual/visual.h"
#include "world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::put("obj\\fuzz.vbl", data, size);
  fuzz::run([] {
    const uint16_t loaded = visLoadVBL("obj\\fuzz.vbl");
    if (loaded) fuzz::drawVisuals(0, loaded < 8 ? loaded : 8, CameraView{0, 0, 0, 0, 0, 0});
    visFlush();
  });
  return 0;
}
