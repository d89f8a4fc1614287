// A ".TEX" page as the list loader loads it (the full chain of nine levels wanted), then its
// first use: the texture made from it drawn on a square that names the page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "visualswriter.h"
#include "world.h"

namespace {
void putList() {
  ObdNode n;
  n.positions = {{-5, -5, 0}, {-5, 5, 0}, {5, 5, 0}, {5, -5, 0}};
  ObdPolygon p;
  p.flags = 0x01;
  p.page = 0;
  for (uint16_t v = 0; v < 4; ++v) p.corners.push_back({v, uint8_t(v & 1 ? 255 : 0), uint8_t(v & 2 ? 255 : 0)});
  n.polygons = {p};
  ObdFile f;
  f.root = n;
  f.pageMap = {"PAGE"};
  fuzz::put("obj\\fuzztex.obd", writeObd(f));
  const std::string list = "[Texture Pages List]\n100.9.obj\\fuzz\\PAGE.TEX\n[Visuals Files List]\nobj\\fuzztex.obd\n";
  fuzz::put("obj\\fuzztex.vbl", list);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool list = (putList(), true);
  (void)list;
  fuzz::put("obj\\fuzz\\PAGE.TEX", data, size);
  fuzz::loadListAndDraw("obj\\fuzztex.vbl", 1);
  return 0;
}
