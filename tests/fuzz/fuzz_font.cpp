// The debug font as the control panel loads it at the render start-up, then its first use: a
// line of every character drawn onto the back buffer and the overlay drawn once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/ctrlpanel.h"
#include "world.h"

namespace {
const std::vector<uint8_t>& goodFont() {
  static const std::vector<uint8_t> good = fuzz::take(kDebugFontFile);
  return good;
}

// The world stands with the control panel made from the good font.
void restorePanel() {
  CP_Shutdown();
  fuzz::put(kDebugFontFile, goodFont());
  CP_Init();
  CP_Ready();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  goodFont();
  fuzz::run(
      [&] {
        fuzz::put(kDebugFontFile, data, size);
        CP_Shutdown();
        CP_Init();
        CP_Ready();
        char line[97];
        for (int i = 0; i < 96; ++i) line[i] = static_cast<char>(32 + i);
        line[96] = 0;
        CP_DrawString(0, 0, line);
        CP_TextAt(2, 3, "%s", line);
        CP_Draw();
        restorePanel();
      },
      restorePanel);
  return 0;
}
