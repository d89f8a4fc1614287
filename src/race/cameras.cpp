#include "race/cameras.h"

RaceCamera mainCamera{};
RaceCamera mirrorCamera{};
