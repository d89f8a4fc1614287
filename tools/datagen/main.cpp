// racer-datagen DIR: writes the game's whole data set below DIR.
#include <cstdio>
#include <exception>

#include "dataset.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: racer-datagen DIR\n  writes every data file of the game below DIR\n");
    return 2;
  }
  try {
    writeDataSet(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "racer-datagen: %s\n", e.what());
    return 1;
  }
  return 0;
}
