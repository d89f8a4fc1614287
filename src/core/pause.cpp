#include "core/pause.h"

std::atomic<uint8_t> paused{0};
