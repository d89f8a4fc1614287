// The index map of the visual sets: the visual indices and texture page numbers at which the
// game finds its models and pages in each list file, and the files each set is made of, in
// load order. The set writer checks every model against its slot, so a set whose indices
// drift from this map is never written.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "models.h"

// Race sets ("obj\dry1.VBL", "obj\rain.VBL", "obj\snow.VBL", "obj\night.VBL").
constexpr int kRaceCarModels = 4;
constexpr uint16_t kRaceCarVisual = 0;         // model m at 7 m; its bumpers at +1, +2, wheels +3 to +6
constexpr uint16_t kRaceLowDetailVisual = 28;  // + model
constexpr uint16_t kPitTyreRoot = 32;          // the tyre model's parts are 33 to 36
constexpr uint16_t kPitBodyRoot = 37;          // the body model's parts are 38 to 41
constexpr uint16_t kConeVisual = 42;
constexpr uint16_t kTyreWallVisual = 43;    // + 3 - state: 43 intact .. 46 destroyed
constexpr uint16_t kFlyingTyreVisual = 47;  // + variant
constexpr uint16_t kSceneryVisual = 49;     // the scenery kit, 49 to 154
constexpr uint16_t kSceneryNodes = 106;
constexpr uint16_t kPlacementVisual = 155;  // + (placement AND 1) on the third track
constexpr uint16_t kRaceVisualCount = 157;

constexpr int kRacePageCaptions = 0;  // the set-up editor's captions
constexpr int kRacePageHud = 1;       // HUD sprites and the car shadow
constexpr int kRacePageText = 2;      // the fonts' glyphs
constexpr int kRacePageCars1 = 3;
constexpr int kRacePageEffects = 4;  // flares, smoke, dust, gravel, snowflakes
constexpr int kRacePageSky = 5;
constexpr int kRacePageFrames = 6;  // the fonts' glyphs again: the panels' frames
constexpr int kRacePageCars2 = 7;
constexpr int kRacePageTrackside = 8;
constexpr int kRacePageCount = 9;

// The front end's set ("obj\Menu.VBL").
constexpr int kMenuCarClasses = 6;
constexpr uint16_t kMenuCarVisual = 0;        // class c at 7 c, its wheels at +3 to +6
constexpr uint16_t kMenuTrackVisual = 42;     // + track
constexpr uint16_t kMenuBackdropVisual = 46;  // with its turning part at 47
constexpr uint16_t kMenuVisualCount = 48;

constexpr int kMenuPageGfx1 = 0;  // menugfx1's glyphs: arrows, panels, the sign
constexpr int kMenuPageBackdrop = 1;
constexpr int kMenuPageFlag = 2;  // the chequered flag's cloth
constexpr int kMenuPageGfx2 = 3;  // menugfx2's glyphs: the options panel, the start lights
constexpr int kMenuPageText = 4;  // the fonts' glyphs
constexpr int kMenuPageCars3 = 5;
constexpr int kMenuPageBig = 6;  // the fonts' glyphs again: the big font
constexpr int kMenuPageCars1 = 7;
constexpr int kMenuPageCars2 = 8;
constexpr int kMenuPageCount = 9;

// One visuals file of a set: its game name, the first visual index it takes and how many.
struct VisualSlot {
  std::string file;
  uint16_t first, nodes;
  std::function<ModelFile()> make;
};

struct VisualSet {
  std::string listName;
  std::vector<std::string> pages;  // page names in page-number order
  std::vector<VisualSlot> slots;   // in load order
  uint16_t visualCount;
};

// The five sets: dry, rain, snow, night, then the front end's.
std::vector<VisualSet> visualSets();
