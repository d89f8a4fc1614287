/*
 * Writes the visual sets: models, list files and texture pages. writeVisualSets runs writeSet for
 * each set, which builds the models slot by slot, checks their numbering and writes them with the
 * list that names them. The page names of all sets are gathered on the way and painted last
 * through pageImage.
 */
#include "visualsets.h"

#include <map>
#include <set>
#include <stdexcept>

#include "carpages.h"
#include "dataset.h"
#include "index_map.h"
#include "vblwriter.h"
#include "visualswriter.h"

namespace {

// Pages of lower priority shrink first when texture memory runs short.
uint8_t priorityOf(const std::string& page) {
  static const std::map<std::string, uint8_t> priorities = {
      {kPageHud, 250},  {kPageFonts, 250},    {kPageMenuGfx1, 250},  {kPageMenuGfx2, 250}, {kPageEffects, 240},
      {kPageFlag, 160}, {kPageBackdrop, 120}, {kPageTrackside, 100}, {kPageCaptions, 20}};
  const auto it = priorities.find(page);
  if (it != priorities.end()) return it->second;
  // Tests for a prefix. Any name not in the table lands here, so an unknown page quietly gets 150.
  return page.rfind("CARS", 0) == 0 ? 180 : 150;  // the cars, then the skies
}

void writeSet(const std::filesystem::path& dir, const VisualSet& set) {
  std::vector<std::string> files;
  uint16_t next = 0;
  for (const VisualSlot& slot : set.slots) {
    const ModelFile model = slot.make();
    // Visuals are numbered by running count, so slots must join without gaps: after a first slot
    // of 3 nodes the next has to start at 3. The count includes the root and all its descendants.
    if (slot.first != next || obdNodeCount(model.file.root) != slot.nodes)
      throw std::runtime_error(slot.file + " does not take visuals " + std::to_string(slot.first) + " to " +
                               std::to_string(slot.first + slot.nodes - 1));
    writeGameFile(dir, slot.file, writeObd(model.file));
    files.push_back(slot.file);
    next = uint16_t(next + slot.nodes);
  }
  // Catches a set whose slots join up but end short of, or beyond, the expected total.
  if (next != set.visualCount) throw std::runtime_error(set.listName + " does not hold the visuals of its map");
  std::vector<VblPage> pages;
  for (const std::string& name : set.pages) pages.push_back({priorityOf(name), 1, pageFileName(name)});
  const std::string text = writeVbl(pages, files);
  writeGameFile(dir, set.listName, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace

TexImage pageImage(const std::string& name) {
  // Sky and car names are tried first because their painters take an index; the table holds only
  // painters without arguments.
  for (int c = 0; c < 4; ++c)
    if (name == kSkyPageNames[c]) return skyPage(Conditions(c));
  for (int k = 0; k < kCarPages; ++k)
    if (name == kCarPageNames[k]) return carPage(k);
  static const std::map<std::string, TexImage (*)()> painters = {
      {kPageCaptions, captionsPage},   {kPageHud, hudPage},
      {kPageFonts, fontAtlasPage},     {kPageEffects, effectsPage},
      {kPageTrackside, tracksidePage}, {kPageMenuGfx1, menuGfx1Page},
      {kPageMenuGfx2, menuGfx2Page},   {kPageFlag, flagPage},
      {kPageBackdrop, backdropPage}};
  const auto it = painters.find(name);
  if (it == painters.end()) throw std::runtime_error("no texture page named " + name);
  return it->second();
}

void writeVisualSets(const std::filesystem::path& dir) {
  // A page used by several sets is kept once, so it is painted and written once.
  std::set<std::string> pages;
  for (const VisualSet& set : visualSets()) {
    writeSet(dir, set);
    pages.insert(set.pages.begin(), set.pages.end());
  }
  for (const std::string& name : pages) writeGameFile(dir, pageFileName(name), writeTex(pageImage(name)));
}
