// The game's little-endian reader: the platform's, under the name the game uses.
#pragma once
#include "platform/bytes.h"

using ByteReader = plat::ByteReader;
