// A ".VBL" list file as the front end and the race load one, naming the generated pages and
// visuals files, then its first use: the first visuals it loaded drawn once.
#include <cstddef>
#include <cstdint>

#include "world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::put("obj\\fuzz.vbl", data, size);
  fuzz::loadListAndDraw("obj\\fuzz.vbl", 8);
  return 0;
}
