// The full-screen pictures the game shows, drawn by the generator: the loading picture, the
// credits, the ending, the key help and the four track loading screens, 640x480 in 8-bit
// colour with a palette of four colour ramps.
#pragma once
#include <string>
#include <vector>

#include "pcx.h"

constexpr uint32_t kPictureWidth = 640, kPictureHeight = 480;

struct GamePicture {
  std::string name;  // the game's file name
  PcxPicture picture;
};

// Every picture, each under its game name. Throws std::runtime_error when the font is missing.
std::vector<GamePicture> makePictures();
