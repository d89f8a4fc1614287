/*
 * Defines the two generator states, each starting at 1.
 */
#include "core/random.h"

RandomGenerator simRandom;
RandomGenerator viewRandom;
