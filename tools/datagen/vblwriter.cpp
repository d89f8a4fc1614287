/*
 * Builds the text of a visuals list, a header and the page entries followed by a header and the
 * file names, and throws on any entry that breaks the format's limits.
 */
#include "vblwriter.h"

#include <cstdio>
#include <stdexcept>

#include "visual/texpage.h"
#include "visual/vbl.h"

namespace {

void checkName(const std::string& name, size_t limit) {
  // Whitespace or '[' inside a name would break up the token or look like a header.
  if (name.empty() || name.size() > limit || name.find_first_of(" \t\r\n\v\f[") != std::string::npos)
    throw std::invalid_argument("bad name in a visuals list: \"" + name + "\"");
}

}  // namespace

std::string writeVbl(const std::vector<VblPage>& pages, const std::vector<std::string>& visualsFiles) {
  if (pages.size() > size_t(kMaxTexturePages)) throw std::invalid_argument("a visuals list has at most 32 pages");
  std::string out = std::string(kVblPagesHeader) + "\r\n";
  for (const VblPage& p : pages) {
    if (p.mipCount < 1 || p.mipCount > kTexMaxMips) throw std::invalid_argument("a page has 1 to 9 mip levels");
    checkName(p.name, size_t(kPageNameSize) - 1);
    char prefix[16];
    // Priority 20 with one mip level gives "020.1."; the widest prefix is six characters, well
    // within the buffer.
    std::snprintf(prefix, sizeof prefix, "%03u.%u.", unsigned(p.priority), unsigned(p.mipCount));
    out += prefix + p.name + "\r\n";
  }
  out += std::string(kVblVisualsHeader) + "\r\n";
  // Every name ends with a line end: the reader drops a last name that nothing follows.
  for (const std::string& f : visualsFiles) {
    checkName(f, kVblMaxToken);
    out += f + "\r\n";
  }
  return out;
}
