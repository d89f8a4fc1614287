// Screenshots the game wrote (three-plane PCX files), read back as 0xRRGGBB pixels row after
// row, for tests that compare a picture before and after a change.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

// Empty when the file is missing or does not decode as a three-plane picture.
std::vector<uint32_t> readShotPixels(const std::filesystem::path& path);
