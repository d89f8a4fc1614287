/*
 * Describes five visual sets as data: a list name, pages in number order and model slots in load
 * order. No model is built here; each slot stores a function that builds its model when called.
 * The race sets share one layout and differ in folder, list name, sky page and the conditions
 * passed to some of the models.
 */
#include "index_map.h"

#include "carpages.h"

namespace {

// Indexed by the value of Conditions, as are the list names, so the order must stay dry, rain,
// snow, night.
const char* const kSetFolders[4] = {"obj\\dry\\", "obj\\rain\\", "obj\\snow\\", "obj\\night\\"};
const char* const kRaceLists[4] = {"obj\\dry1.VBL", "obj\\rain.VBL", "obj\\snow.VBL", "obj\\night.VBL"};

VisualSet raceSet(Conditions c) {
  const int k = int(c);
  const std::string dir = kSetFolders[k];
  VisualSet s{kRaceLists[k], {}, {}, kRaceVisualCount};
  // A page's position is its number, so the fonts page is listed twice, at 2 and 6.
  s.pages = {kPageCaptions,    kPageHud,   kPageFonts,       kCarPageNames[0], kPageEffects,
             kSkyPageNames[k], kPageFonts, kCarPageNames[1], kPageTrackside};
  // The helper's own references last only for this call, but the stored builders outlive it, so
  // they must capture their values by copy.
  auto add = [&](const std::string& file, uint16_t first, uint16_t nodes, std::function<ModelFile()> make) {
    s.slots.push_back({dir + file, first, nodes, std::move(make)});
  };
  // Car 2 takes visuals 14 to 20; the four cars fill 0 to 27, right below the low-detail cars at
  // 28.
  for (int m = 0; m < kRaceCarModels; ++m)
    add("car" + std::to_string(m) + ".obd", uint16_t(kRaceCarVisual + kCarNodes * m), kCarNodes,
        [m, c] { return raceCarModel(m, c); });
  for (int m = 0; m < kRaceCarModels; ++m)
    add("far" + std::to_string(m) + ".obd", uint16_t(kRaceLowDetailVisual + m), 1,
        [m, c] { return lowDetailCar(m, c); });
  add("pittyre.obd", kPitTyreRoot, 5, pitTyreModel);
  add("pitbody.obd", kPitBodyRoot, 5, pitBodyModel);
  add("cone.obd", kConeVisual, 1, coneModel);
  // Counts down so that the indices rise in load order: state 3 gets 43 and state 0 gets 46.
  for (int state = 3; state >= 0; --state)
    add("wall" + std::to_string(state) + ".obd", uint16_t(kTyreWallVisual + 3 - state), 1,
        [state, c] { return tyreWallModel(state, c); });
  for (int v = 0; v < 2; ++v)
    add("tyre" + std::to_string(v) + ".obd", uint16_t(kFlyingTyreVisual + v), 1, [v] { return flyingTyreModel(v); });
  // 106 nodes from 49 end at 154, so the placements follow at 155.
  add("scenery.obd", kSceneryVisual, kSceneryNodes, [c] { return sceneryModel(kSceneryNodes, c); });
  add("stand.obd", kPlacementVisual, 1, [c] { return placementModel(0, c); });
  add("hoarding.obd", kPlacementVisual + 1, 1, [c] { return placementModel(1, c); });
  return s;
}

VisualSet menuSet() {
  VisualSet s{"obj\\Menu.VBL", {}, {}, kMenuVisualCount};
  s.pages = {kPageMenuGfx1,    kPageBackdrop, kPageFlag,        kPageMenuGfx2,   kPageFonts,
             kCarPageNames[2], kPageFonts,    kCarPageNames[0], kCarPageNames[1]};
  // Here c is a car class, not a condition. Class 5 takes 35 to 41, just below the tracks at 42.
  for (int c = 0; c < kMenuCarClasses; ++c)
    s.slots.push_back({"obj\\menu\\class" + std::to_string(c) + ".obd", uint16_t(kMenuCarVisual + kCarNodes * c),
                       kCarNodes, [c] { return carModel(c, Conditions::Dry); }});
  for (int t = 0; t < 4; ++t)
    s.slots.push_back({"obj\\menu\\track" + std::to_string(t) + ".obd", uint16_t(kMenuTrackVisual + t), 1,
                       [t] { return trackModel(t); }});
  s.slots.push_back({"obj\\menu\\backdrop.obd", kMenuBackdropVisual, 2, backdropModel});
  return s;
}

}  // namespace

std::vector<VisualSet> visualSets() {
  return {raceSet(Conditions::Dry), raceSet(Conditions::Rain), raceSet(Conditions::Snow), raceSet(Conditions::Night),
          menuSet()};
}
