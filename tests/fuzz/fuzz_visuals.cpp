// A visuals file ("ObD") as the list loader reads one, with every page name of the generated
// lists loaded (without their files, so each goes without a texture), then its first use: its
// visuals drawn once.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "world.h"

namespace {
// The base names of the pages of the generated lists.
std::set<std::string> pageNames() {
  std::set<std::string> names;
  for (const char* list : {"obj\\Menu.VBL", "obj\\dry1.VBL", "obj\\night.VBL", "obj\\rain.VBL", "obj\\snow.VBL"}) {
    const std::vector<uint8_t> bytes = fuzz::take(list);
    const std::string text(bytes.begin(), bytes.end());
    for (size_t at = text.find(".TEX"); at != std::string::npos; at = text.find(".TEX", at + 1)) {
      const size_t from = text.find_last_of("\\.", at - 1) + 1;
      names.insert(text.substr(from, at - from));
    }
  }
  return names;
}

void putList() {
  std::string list = "[Texture Pages List]\n";
  size_t count = 0;
  for (const std::string& name : pageNames())
    if (count++ < 32) list += "100.1.nowhere\\" + name + "\n";
  list += "[Visuals Files List]\nobj\\fuzz.obd\n";
  fuzz::put("obj\\fuzzobd.vbl", list);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool list = (putList(), true);
  (void)list;
  fuzz::put("obj\\fuzz.obd", data, size);
  fuzz::loadListAndDraw("obj\\fuzzobd.vbl", 16);
  return 0;
}
