/*
 * Keeps device contexts and fonts as records in two maps behind one lock and draws nothing. getDC
 * and createFont hand out handles; the other calls look a handle up and answer with a failure
 * value when it is unknown. Setters return the previous value, so a caller can put it back.
 */
#include "platform/gdi.h"

#include <map>
#include <mutex>
#include <utility>

namespace plat::gdi {

namespace {

struct State {
  std::mutex m;
  std::map<Dc, DcRecord> contexts;
  std::map<Font, FontDesc> fonts;
  // One counter serves contexts and fonts, so their handles do not coincide. It is raised before
  // use, which keeps 0 free for "none", and resetAll leaves it running so that old handles stay
  // unknown.
  uintptr_t lastHandle = 0;
};

State& state() {
  static State s;
  return s;
}

// Call with the lock held. Map entries do not move, so the pointer stays good until that context
// is erased.
DcRecord* findDc(State& s, Dc dc) {
  const auto it = s.contexts.find(dc);
  return it == s.contexts.end() ? nullptr : &it->second;
}

}  // namespace

Dc getDC(window::Handle w) {
  if (w != 0 && w != window::mainWindow()) return 0;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  const Dc dc = ++s.lastHandle;
  s.contexts[dc].window = w;
  return dc;
}

bool releaseDC(window::Handle w, Dc dc) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  const DcRecord* rec = findDc(s, dc);
  if (!rec || rec->window != w) return false;
  s.contexts.erase(dc);
  return true;
}

Font createFont(const FontDesc& desc) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  const Font f = ++s.lastHandle;
  s.fonts[f] = desc;
  return f;
}

Font selectObject(Dc dc, Font font) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  DcRecord* rec = findDc(s, dc);
  if (!rec || s.fonts.count(font) == 0) return 0;
  return std::exchange(rec->font, font);
}

ColourRef setTextColor(Dc dc, ColourRef colour) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  DcRecord* rec = findDc(s, dc);
  return rec ? std::exchange(rec->textColour, colour) : kClrInvalid;
}

ColourRef setBkColor(Dc dc, ColourRef colour) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  DcRecord* rec = findDc(s, dc);
  return rec ? std::exchange(rec->backColour, colour) : kClrInvalid;
}

bool textOut(Dc dc, int x, int y, std::string_view text) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  DcRecord* rec = findDc(s, dc);
  if (!rec) return false;
  rec->texts.push_back(TextRecord{x, y, std::string(text)});
  return true;
}

const DcRecord* dcRecord(Dc dc) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  // The pointer outlives the lock: it is valid until the context is released or resetAll runs.
  return findDc(s, dc);
}

const FontDesc* fontDesc(Font font) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  const auto it = s.fonts.find(font);
  return it == s.fonts.end() ? nullptr : &it->second;
}

int liveContexts() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  return static_cast<int>(s.contexts.size());
}

void resetAll() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.m);
  s.contexts.clear();
  s.fonts.clear();
}

}  // namespace plat::gdi
