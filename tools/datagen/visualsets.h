// The visual sets on disk: the five list files, the visuals files they name and their texture
// pages, each model checked against its slot in the index map before anything is written.
#pragma once
#include <filesystem>
#include <string>

#include "texwriter.h"

// The painted page of a page name (a name of carpages.h).
TexImage pageImage(const std::string& name);
// Writes every list file, visuals file and page below dir. Throws std::runtime_error when a
// model does not take the indices its slot gives.
void writeVisualSets(const std::filesystem::path& dir);
