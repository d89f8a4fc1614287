// The whole data set the generator writes: every data file by its game name below one folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

// Writes one file given by its game name ('\' or '/' separated) below dir, creating its
// folders. Throws std::runtime_error naming the file when it cannot be written.
void writeGameFile(const std::filesystem::path& dir, std::string_view gameName,
                   const std::vector<uint8_t>& bytes);
// Creates dir and writes every data file into it.
void writeDataSet(const std::filesystem::path& dir);
