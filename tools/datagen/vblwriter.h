// The visuals list-file (".VBL") writer: the page entries and the visuals files of one set, in
// the text layout the game's list reader takes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct VblPage {
  uint8_t priority = 100;  // pages of lower priority shrink first when texture memory is short
  uint8_t mipCount = 1;    // 1 to 9
  std::string name;        // the page's file name; its ".TEX" file is loaded
};

// The list text. Throws std::invalid_argument for more than 32 pages, a mip count outside 1
// to 9, an empty name or one with whitespace or '[', or a token too long for the reader.
std::string writeVbl(const std::vector<VblPage>& pages, const std::vector<std::string>& visualsFiles);
