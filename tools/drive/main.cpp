// racer-drive: drives cars on a generated track with the driving harness and prints the report.
// Run it in the data folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drive.h"

namespace {
int usage() {
  std::fprintf(stderr, "usage: racer-drive [--track 1-5] [--record 0-17] [--laps 1-20]\n");
  return 2;
}
bool number(const char* text, int lo, int hi, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  int track = 1, record = 10, laps = 2;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--track") && hasValue) {
      if (!number(argv[++i], 1, 5, track)) return usage();
    } else if (!std::strcmp(argv[i], "--record") && hasValue) {
      if (!number(argv[++i], 0, 17, record)) return usage();
    } else if (!std::strcmp(argv[i], "--laps") && hasValue) {
      if (!number(argv[++i], 1, 20, laps)) return usage();
    } else {
      return usage();
    }
  }
  drive::World world(".");
  if (!world.ok() || !world.loadTrack(track)) {
    std::fprintf(stderr, "racer-drive: %s\n", world.error().c_str());
    return 1;
  }
  drive::RunOptions o;
  o.record = record;
  o.laps = laps;
  // Records 0 to 8 are driven by a player, 9 to 17 by the computer.
  o.human = record < 9;
  const std::vector<drive::CarReport> reports = drive::run(o);
  if (reports.empty()) {
    std::fprintf(stderr, "racer-drive: the track has no lane %s\n", o.lane.c_str());
    return 1;
  }
  std::fputs(drive::formatReport(reports, track, record).c_str(), stdout);
  return 0;
}
