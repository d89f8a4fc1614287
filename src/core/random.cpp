#include "core/random.h"

uint32_t randomState = 1;

int32_t RND_Next() {
  randomState = randomState * 1103515245u + 12345u;
  return static_cast<int32_t>((randomState >> 16) & 0x7FFF);
}
