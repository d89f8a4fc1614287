#include "storm.h"

#include <cstring>

#include "core/input.h"
#include "core/objects.h"
#include "data/objrecord.h"
#include "frontend/mousepointer.h"
#include "frontend/pages.h"
#include "frontend/rmenu.h"
#include "frontend/settings.h"

const std::vector<uint8_t> kStormKeys = {dik::Up,     dik::Down,   dik::Left,      dik::Right,   dik::Tab,
                                         dik::LShift, dik::Return, dik::Escape,    dik::Backspace,
                                         0x1E /* A */, 0x02 /* 1 */, dik::Space, 0x0C /* - */};

void Storm::next(int t, uint8_t raw[256], ControlState& mouse, PointerRecord* pointer) {
  mouse.mouseDx = mouse.mouseDy = 0;
  switch ((t / 250) % 4) {
    case 0:  // every storm key flips every tick, neighbours out of step
      std::memset(raw, 0, 256);
      for (size_t i = 0; i < keys_.size(); ++i) raw[keys_[i]] = (t + int(i)) % 2 ? 0x80 : 0;
      mouse.mouseButtons = uint8_t(t % 2);
      break;
    case 1:  // every key at once, three ticks down and three up
      std::memset(raw, t % 6 < 3 ? 0x80 : 0, 256);
      mouse.mouseButtons = t % 6 < 3 ? 3 : 0;
      break;
    case 2: {  // clicks on a 16-pixel grid, with Escape now and then to open the confirmation
      std::memset(raw, 0, 256);
      const int g = (t / 4 * 7) % (40 * 30);  // four ticks a point: arrive, hover, press, release
      const bool onStart = t / 4 % 25 == 0;  // START RACE now and then, so races start too
      if (pointer && !pointer->glide) {
        pointer->x = int16_t(onStart ? 500 : g % 40 * 16);
        pointer->y = int16_t(onStart ? 390 : g / 40 * 16);
      }
      mouse.mouseButtons = t % 4 == 2 ? 1 : 0;
      if (t % 151 == 0) raw[dik::Escape] = 0x80;
      if (t % 23 == 0) raw[dik::Return] = 0x80;
      break;
    }
    default: {  // random keys, motion and buttons
      std::memset(raw, 0, 256);
      for (uint8_t k : keys_) raw[k] = rng_() % 3 == 0 ? 0x80 : 0;
      mouse.mouseDx = int8_t(int(rng_() % 81) - 40);
      mouse.mouseDy = int8_t(int(rng_() % 81) - 40);
      mouse.mouseButtons = uint8_t(rng_() % 4);
      break;
    }
  }
}

bool rowTextsMatch(std::string* bad) {
  const auto* settings = reinterpret_cast<const uint8_t*>(&raceSettings);
  for (int page = 0; page < PG_COUNT; ++page) {
    int count = 0;
    const RestoreEntry* restore = FE_PageRestore(page, &count);
    for (int row = 0; row < kPageRows; ++row) {
      const RowAction& a = kPageActions[page][row];
      if (a.kind != RA_CYCLE && a.kind != RA_COUNT_UP && a.kind != RA_CONDITIONS) continue;
      const uint8_t v = settings[a.field];
      const std::string shown = frontEndPages[page][row].value;
      bool ok = a.kind == RA_COUNT_UP ? shown == std::to_string(v) : v < a.count && shown == a.texts[v];
      for (int e = 0; e < count; ++e)
        if (restore[e].row == row && restore[e].value == v && shown == restore[e].text) ok = true;
      if (!ok) {
        *bad = std::to_string(page) + ":" + std::to_string(row) + " shows " + shown;
        return false;
      }
    }
  }
  return true;
}

int wipeOutObjects() {
  int n = 0;
  for (ObjectNode* node = activeObjects.head.next; node->object; node = node->next)
    n += node->object->draw == FE_WipeOutDraw;
  return n;
}
