/*
 * Puts the front end's global state into a known condition before each test and takes it down
 * again afterwards. SetUp resets the globals and swaps in the test font; a test then builds the
 * main screen if it needs one, sets keys, buttons or the pointer directly in the globals, and runs
 * ticks to let the objects react. TearDown frees the objects and menus before the trig tables go,
 * and puts the saved fonts back.
 */
#include "frontend_fixture.h"

#include <cstring>

#include "core/input.h"
#include "core/maths.h"
#include "core/objects.h"
#include "core/pause.h"
#include "core/shell.h"
#include "frontend/rmenu.h"
#include "frontend/settings.h"

FontGlyph FrontEndTest::testFont[kTdtGlyphs];

void FrontEndTest::SetUp() {
  TRIG_Create();
  OBJ_ResetPool();
  paused = 0;
  std::memset(KeyState, 0, sizeof KeyState);
  std::memset(keyRepeat, 0, sizeof keyRepeat);
  currentKeys = KeySnapshot{};
  for (ControlState& s : ControlStates) s = ControlState{};
  for (MenuContext& m : menuContexts) m = MenuContext{};
  for (MenuContext*& m : frontEndMenus) m = nullptr;
  FE_ClearHotspotRing();
  hotspotManager = nullptr;
  mousePointer = nullptr;
  mousePulsePhase = 0;
  mainScreenLive = 1;
  quitGame = 0;
  loopDone = 0;
  raceSettings.carClass = 0;
  raceSettings.track = 0;
  // Texture coordinates of an 8 by 16 pixel glyph on a 256 pixel page: 0.03125 wide and 0.0625
  // high.
  constexpr float kW = 8.0f / 256.0f, kH = 16.0f / 256.0f;
  for (FontGlyph& g : testFont)
    g = FontGlyph{{{0, 0}, {kW, 0}, {kW, kH}, {0, kH}}};
  for (int i = 0; i < kFontSlots; ++i) {
    savedFonts[i] = rsysFonts[i];
    rsysFonts[i] = testFont;
  }
}

void FrontEndTest::TearDown() {
  clearMainScreen();
  for (int i = 0; i < kFontSlots; ++i) rsysFonts[i] = savedFonts[i];
  std::memset(KeyState, 0, sizeof KeyState);
  loopDone = 0;
  TRIG_Destroy();
}

void FrontEndTest::buildMainScreen() {
  mainScreenLive = 1;
  FE_CreateHotspotRing();
  FE_InitPanels();
  mousePointer = MOUSE_Create();
}

void FrontEndTest::clearMainScreen() { clearFrontEnd(); }

void clearFrontEnd() {
  OBJ_FreeAll();
  for (MenuContext*& m : frontEndMenus) {
    MNU_Free(m);
    m = nullptr;
  }
  FE_ClearHotspotRing();
  hotspotManager = nullptr;
  mousePointer = nullptr;
  wipeOutObject = nullptr;
}

void FrontEndTest::frontEndTick() {
  // Only the value 1, a fresh press, counts.
  if (KeyState[dik::Escape] == 1 && !FE_AnyMenuActive() && hotspotManager &&
      FE_Hotspot(hotspotManager)->state == kManagerNormal && frontEndMenus[kExitMenu]) {
    // The 0x80 bit marks the press as used: the key then reads 0x81, so the updates below and
    // later ticks with the key held do not see a fresh press.
    KeyState[dik::Escape] |= 0x80;
    frontEndMenus[kExitMenu]->openRequest ^= 1;
    // Saving has to come before disabling, or the flags restored later would all be off.
    FE_SaveRestoreHotspots(1);
    FE_EnableAllHotspots(0);
  }
  tick();
}

void FrontEndTest::tick() { OBJ_RunHandlers(&activeObjects); }

void FrontEndTest::tap(uint8_t key) {
  KeyState[key] = 1;
  frontEndTick();
  // Clears the used mark too, so the next tap is a fresh press again.
  KeyState[key] = 0;
}

void FrontEndTest::pointAt(int16_t x, int16_t y) const {
  PointerRecord& p = pointer();
  p.x = x;
  p.y = y;
  p.glide = 0;
}

bool FrontEndTest::tickUntilOpen(const MenuContext* m) {
  for (int i = 0; i < 40 && m->animState != MENU_OPEN; ++i) frontEndTick();
  return m->animState == MENU_OPEN;
}

bool FrontEndTest::tickUntilClosed(const MenuContext* m) {
  for (int i = 0; i < 40 && m->animState != MENU_CLOSED; ++i) frontEndTick();
  return m->animState == MENU_CLOSED;
}

std::vector<WorldObject*> ringMembers() {
  std::vector<WorldObject*> out;
  WorldObject* o = hotspotRing.first;
  // The ring is circular and ends where it began. The limit of 600 stops the walk if broken links
  // never lead back to the first member.
  while (o && out.size() < 600) {
    out.push_back(o);
    o = FE_Hotspot(o)->next;
    if (o == hotspotRing.first) break;
  }
  return out;
}

std::vector<uint8_t> ringEnabled() {
  std::vector<uint8_t> out;
  for (WorldObject* o : ringMembers()) out.push_back(FE_Hotspot(o)->enabled);
  return out;
}
