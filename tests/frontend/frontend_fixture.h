// The world the front-end pieces run in without a display: the trig tables, a fresh object
// pool, cleared keys, controls, menus and ring, and a made-up font whose glyphs are all 8 by 16
// pixels. The main-screen helpers build the ring and panels as the front end does, and a
// front-end tick runs the Escape step of the front end's tick hook and then the object updates.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "display/text2d.h"
#include "frontend/hotspots.h"
#include "frontend/listmenu.h"
#include "frontend/mousepointer.h"
#include "support/exit_trap.h"

class FrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Hot-spot ring, panels and then the pointer, so the pointer updates first.
  void buildMainScreen();
  // Frees every object and forgets the menus.
  void clearMainScreen();
  // The Escape step of the front end's tick hook, then every object's update.
  void frontEndTick();
  // Object updates only.
  static void tick();
  // One tick with a fresh key press (state 1), released again after the tick.
  void tap(uint8_t key);
  PointerRecord& pointer() const { return *MOUSE_Record(mousePointer); }
  // Puts the pointer at (x, y), not gliding.
  void pointAt(int16_t x, int16_t y) const;
  // Runs front-end ticks until the menu is open (at most 40); false if it never opens.
  bool tickUntilOpen(const MenuContext* m);
  bool tickUntilClosed(const MenuContext* m);

  static FontGlyph testFont[kTdtGlyphs];
  FontGlyph* savedFonts[kFontSlots] = {};
  LogCapture log;
};

// Frees every object and forgets the front-end menus, the ring and the pointer.
void clearFrontEnd();
// Every ring member's enabled flag in ring order.
std::vector<uint8_t> ringEnabled();
std::vector<WorldObject*> ringMembers();
