// racer-race: whole races in the attract rotation, eight cars, five laps, each to its end,
// without rendering; prints each race and the races against their bounds. Run it in the data
// folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "race.h"

namespace {
int usage() {
  std::fprintf(stderr, "usage: racer-race [--races 1-100] [--player]\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  int races = 4;
  bool player = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--races") && i + 1 < argc) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (!*argv[i] || *end || v < 1 || v > 100) return usage();
      races = static_cast<int>(v);
    } else if (!std::strcmp(argv[i], "--player")) {
      player = true;
    } else {
      return usage();
    }
  }
  racing::Program program(".");
  if (!program.ok()) {
    std::fprintf(stderr, "racer-race: %s\n", program.error().c_str());
    return 1;
  }
  std::vector<racing::RaceResult> results;
  for (int k = 0; k < races; ++k) {
    racing::RaceOptions o;
    o.player = player;
    // Every other race the cars are FRAIL, so contact damage calls for stops too.
    o.frail = k % 2 == 1;
    results.push_back(racing::runRace(o));
    std::fputs(racing::formatRace(results.back(), k + 1).c_str(), stdout);
    std::fflush(stdout);
  }
  std::fputs(racing::formatSummary(results).c_str(), stdout);
  return 0;
}
