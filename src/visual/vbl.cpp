#include "visual/vbl.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/errors.h"
#include "display/vidctrl.h"
#include "visual/texpage.h"
#include "visual/visual.h"

namespace {

std::string lastListName;
bool haveLastList = false;

// Priority bonus of a shrunk page by its new side 1, 2, 4, ... 256.
constexpr uint8_t kShrinkBonus[9] = {136, 84, 52, 32, 20, 12, 8, 4, 0};
constexpr uint8_t kTopPriority = 255;

// Blend mode and alpha of a translucent polygon by the low two bits of its number.
struct Translucency {
  uint8_t blend, alpha;
};
constexpr Translucency kTranslucency[4] = {
    {VIS_BLEND_ALPHA, 128}, {VIS_BLEND_ADDITIVE, 200}, {VIS_BLEND_DARKEN, 255}, {VIS_BLEND_ALPHA, 48}};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The list file as text, read character by character.
class ListText {
 public:
  explicit ListText(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool get(char& c) {
    if (pos_ >= bytes_.size()) return false;
    c = static_cast<char>(bytes_[pos_++]);
    return true;
  }
  // Compares the next characters with text.
  bool expect(std::string_view text) {
    for (char want : text) {
      char c;
      if (!get(c) || c != want) return false;
    }
    return true;
  }
  // Skips whitespace; false at the end of the text.
  bool skipSpace(char& first) {
    while (get(first))
      if (!isSpace(first)) return true;
    return false;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
};

enum class TokenEnd { Space, Bracket, End, TooLong };

// The rest of a token whose first character is first; it ends at whitespace, at '[' when
// brackets end it, or at the end of the text.
TokenEnd readToken(ListText& text, char first, bool bracketEnds, std::string& token) {
  token.assign(1, first);
  char c;
  while (text.get(c)) {
    if (isSpace(c)) return TokenEnd::Space;
    if (bracketEnds && c == '[') return TokenEnd::Bracket;
    if (token.size() >= kVblMaxToken) return TokenEnd::TooLong;  // 116 characters fail the load
    token.push_back(c);
  }
  return TokenEnd::End;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "PPP.M.NAME" into the page; false when the entry is malformed.
bool parsePageEntry(const std::string& token, TexturePage& page) {
  if (token.size() <= kVblEntryPrefix) return false;
  for (size_t i = 0; i < kVblPriorityDigits; ++i)
    if (!isDigit(token[i])) return false;
  if (token[3] != '.' || !isDigit(token[4]) || token[5] != '.') return false;
  const std::string name = token.substr(kVblEntryPrefix);
  // Mended: a name that does not fit the page's name field, or a mip count outside 1 to 9,
  // fails the load.
  if (name.size() >= sizeof page.name) return false;
  const int mips = token[4] - '0';
  if (mips < 1 || mips > kTexMaxMips) return false;
  page = TexturePage{};
  page.priority = static_cast<uint8_t>(std::stoi(token.substr(0, kVblPriorityDigits)));
  page.mipCount = static_cast<uint8_t>(mips);
  page.sizeCode = kTexTopSizeCode;
  for (size_t i = 0; i < name.size(); ++i)
    page.name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  return true;
}

// The page entries up to and including the visuals header; false on any fault.
bool readPageEntries(ListText& text) {
  std::string token;
  while (visPageCount < kMaxTexturePages) {
    char first;
    if (!text.skipSpace(first)) return false;
    if (first == '[') return text.expect(kVblVisualsHeader + 1);
    const TokenEnd end = readToken(text, first, true, token);
    if (end == TokenEnd::Bracket) return text.expect(kVblVisualsHeader + 1);
    if (end != TokenEnd::Space || !parsePageEntry(token, texturePages[visPageCount])) return false;
    ++visPageCount;
  }
  // Mended: after a full page table the visuals header must follow; a 33rd entry fails.
  char first;
  return text.skipSpace(first) && first == '[' && text.expect(kVblVisualsHeader + 1);
}

// The free texture memory in texels: the card's free video memory (what the texture query of
// DirectDraw's available memory gives on this display), halved for 16-bit texels.
bool availableTexels(uint32_t& texels) {
  if (!VidCtrl.lpDD) return false;
  plat::video::Caps hardware, emulation;
  hardware.dwSize = emulation.dwSize = plat::video::kCapsSize;
  if (VidCtrl.lpDD->getCaps(&hardware, &emulation) != DD_OK) return false;
  texels = hardware.dwVidMemFree;
  if (visTextureFormat == VIS_TEXFMT_16BIT) texels /= 2;
  return true;
}

// False at the first bad page, which is logged by its file name. Kept: a page whose file is
// missing only goes without a texture.
// Mended: a page whose file is there but does not read whole fails the list's load.
bool loadPages() {
  for (uint8_t i = 0; i < visPageCount; ++i) {
    TexturePage& page = texturePages[i];
    const std::string fileName = texFileName(page.name);
    const uint32_t result = LoadTexture(i);
    if (result != TEX_OK && result != TEX_OPEN_FAILED) {
      LOG_Printf("Bad texture page {%s}", fileName.c_str());
      return false;
    }
    if (const char* slash = std::strrchr(page.name, '\\')) std::memmove(page.name, slash + 1, std::strlen(slash));
  }
  return true;
}

// Reads and parses one visuals file.
uint32_t loadVisualsFile(const std::string& name) {
  std::vector<uint8_t> bytes;
  if (!visReadFile(name.c_str(), bytes)) return VIS_LOAD_READ_ERROR;
  return visParseFile(bytes.data(), bytes.size());
}

uint16_t failLoad() {
  visFlush();
  return 0;
}

// ---- visuals files ----

// State of one visuals file's parse: the page map and the group-bit generator.
struct FileParse {
  uint8_t pages[kObdMaxPages];
  size_t pageCount = 0;
  uint32_t groupGenerator = 1;
  uint32_t pendingGroup = 0;
};

// Scratch of one node's geometry.
Vec3 filePositions[kObdMaxVertices];

bool readTag(ByteReader& in, char tag[kObdTagSize]) { return in.read_bytes(tag, kObdTagSize); }
bool tagIs(const char tag[kObdTagSize], const char (&want)[kObdTagSize]) {
  return std::memcmp(tag, want, kObdTagSize) == 0;
}

// A zero-terminated text of at most max characters (without limit when max is 0).
bool readText(ByteReader& in, std::string& out, size_t max) {
  out.clear();
  uint8_t c;
  while (in.read_u8(c)) {
    if (c == 0) return true;
    if (max && out.size() >= max) return false;
    out.push_back(static_cast<char>(std::toupper(c)));
  }
  return false;
}

bool readPageMap(ByteReader& in, FileParse& f) {
  std::string name;
  while (true) {
    if (!readText(in, name, kObdPageNameMax)) return false;  // 32 characters fail the load
    if (name.empty()) return true;
    if (f.pageCount >= kObdMaxPages) return false;  // Mended: a 33rd name fails the load
    uint8_t page = 0;
    while (page < visPageCount && name != texturePages[page].name) ++page;
    if (page == visPageCount) return false;
    f.pages[f.pageCount++] = page;
  }
}

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Mended: a zero vector (a degenerate triangle, or normals that cancel) stays zero instead of
// becoming not-a-number.
Vec3 unit(Vec3 v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len > 0) v = {v.x / len, v.y / len, v.z / len};
  return v;
}

uint8_t materialFlags(uint8_t fileFlags, uint16_t smoothing, uint8_t blend) {
  uint8_t flags = fileFlags & 0x2F;
  if (fileFlags & OBD_COLOURKEY) flags |= VIS_COLOURKEY;
  if (fileFlags & OBD_TRANSLUCENT) flags |= VIS_TRANSLUCENT;
  if (smoothing) flags |= VIS_SMOOTH;
  return static_cast<uint8_t>((flags & ~VIS_BLEND_MASK) | blend);
}

struct PolygonHeader {
  uint8_t flags, red, green, blue, count, page;
  uint16_t smoothing;
  uint32_t number;
};

bool readPolygonHeader(ByteReader& in, PolygonHeader& h) {
  return in.read_u8(h.red) && in.read_u8(h.green) && in.read_u8(h.blue) && in.read_u8(h.count) && in.read_u8(h.page) &&
         in.read_u16(h.smoothing) && in.read_u32(h.number);
}

// Appends the polygon's fan to the build area as triangles.
void addFan(const PolygonHeader& h, const uint16_t* indices, const uint16_t* uvs, uint8_t material, uint8_t blend,
            uint16_t& triangles) {
  const int fan = h.count - 2;
  for (int k = 0; k < fan; ++k) {
    VisPolygon& t = visBuildArea[triangles++];
    t = VisPolygon{};
    const uint8_t code = fan == 1 ? VIS_STRIP_LONE : (k == 0 ? VIS_STRIP_FAN_FIRST : VIS_STRIP_FAN_NEXT);
    t.strip = code | uint32_t(h.smoothing) << 16;
    t.number = (h.number & ~0xFFu) | blend;
    const int corner[3] = {0, k + 1, k + 2};
    for (int c = 0; c < 3; ++c) {
      t.fileVertices[c] = indices[corner[c]];
      t.uv[c] = uvs[corner[c]];
    }
    t.material = material;
    const Vec3& p0 = filePositions[t.fileVertices[0]];
    const Vec3& p1 = filePositions[t.fileVertices[1]];
    const Vec3& p2 = filePositions[t.fileVertices[2]];
    t.normal = unit(cross(sub(p1, p0), sub(p2, p1)));
  }
}

// Reads the polygons after the positions into the build area, counting the node's triangles.
uint32_t readPolygons(ByteReader& in, const FileParse& f, uint16_t vertexCount, uint16_t& triangles) {
  size_t rawBytes = 0;
  triangles = 0;
  uint16_t indices[255], uvs[255];
  while (true) {
    PolygonHeader h{};
    if (!in.read_u8(h.flags)) return VIS_LOAD_READ_ERROR;
    if (h.flags == 0) return VIS_LOAD_OK;
    if (!readPolygonHeader(in, h)) return VIS_LOAD_READ_ERROR;
    // Mended: polygons of fewer than 3 vertices, unmapped pages, vertex indices past the
    // positions and nodes past the size limits fail the load.
    rawBytes += kObdPolygonHeader + kObdCornerSize * h.count;
    if (h.count < 3 || rawBytes > kObdMaxPolygonBytes || triangles + h.count - 2u > kObdMaxTriangles)
      return VIS_LOAD_READ_ERROR;
    if (h.page != kObdUntextured && h.page >= f.pageCount) return VIS_LOAD_READ_ERROR;
    for (int i = 0; i < h.count; ++i)
      if (!in.read_u16(indices[i]) || !in.read_u16(uvs[i]) || indices[i] >= vertexCount) return VIS_LOAD_READ_ERROR;
    Translucency look{VIS_BLEND_OPAQUE, 0};
    if (h.flags & OBD_TRANSLUCENT) look = kTranslucency[h.number & 3];
    const uint8_t flags = materialFlags(h.flags, h.smoothing, look.blend);
    const uint32_t colour = uint32_t(look.alpha) << 24 | uint32_t(h.red) << 16 | uint32_t(h.green) << 8 | h.blue;
    const uint32_t texture = h.page == kObdUntextured ? 0 : texturePages[f.pages[h.page]].textureHandle;
    const uint8_t material = visAllocMaterial(colour, texture, flags);
    // Mended: a triangle without a material (the table is full) fails the load.
    if (material == kNoMaterial) return VIS_LOAD_READ_ERROR;
    addFan(h, indices, uvs, material, look.blend, triangles);
  }
}

// The entry equal to e in the node's vertex table, added when there is none; false when the
// vertex pool is full.
bool findVertex(Visual& v, const VisVertex& e, uint16_t& index) {
  for (uint16_t i = 0; i < v.vertexCount; ++i) {
    const VisVertex& o = v.vertices[i];
    const bool same = o.link == e.link && o.x == e.x && o.y == e.y && o.z == e.z &&
                      (e.link == kNormalEntry || (o.u == e.u && o.v == e.v && o.tag == e.tag));
    if (same) {
      index = i;
      return true;
    }
  }
  if (visVertexCursor + v.vertexCount >= kVertexPoolSize) return false;
  index = v.vertexCount++;
  v.vertices[index] = e;
  return true;
}

// The corner's normal: the face normal, or the normalised sum of the face normals of the
// node's triangles that use the same file vertex and share a smoothing bit.
Vec3 cornerNormal(const VisPolygon& t, uint16_t fileVertex, uint16_t triangles) {
  const uint16_t smoothing = static_cast<uint16_t>(t.strip >> 16);
  if (smoothing == 0) return t.normal;
  Vec3 sum{0, 0, 0};
  for (uint16_t s = 0; s < triangles; ++s) {
    const VisPolygon& o = visBuildArea[s];
    const bool uses =
        o.fileVertices[0] == fileVertex || o.fileVertices[1] == fileVertex || o.fileVertices[2] == fileVertex;
    if (uses && (smoothing & (o.strip >> 16))) sum = {sum.x + o.normal.x, sum.y + o.normal.y, sum.z + o.normal.z};
  }
  return unit(sum);
}

bool addCorner(Visual& v, VisPolygon& t, int c, uint16_t triangles) {
  const Vec3 n = cornerNormal(t, t.fileVertices[c], triangles);
  uint16_t normal = 0;
  if (!findVertex(v, VisVertex{n.x, n.y, n.z, 0, 0, kNormalEntry, 0}, normal)) return false;
  const Vec3& p = filePositions[t.fileVertices[c]];
  const VisVertex corner{p.x,    p.y,       p.z, float(t.uv[c] & 0xFF) / 255.0f, float(t.uv[c] >> 8) / 255.0f,
                         normal, t.material};
  return findVertex(v, corner, t.corners[c]);
}

// Corner entries for every triangle; a further fan triangle shares its first two corners.
bool buildCorners(Visual& v, uint16_t triangles) {
  uint16_t fanStart = 0;
  for (uint16_t i = 0; i < triangles; ++i) {
    VisPolygon& t = visBuildArea[i];
    if ((t.strip & 0xFF) == VIS_STRIP_FAN_NEXT) {
      t.corners[0] = visBuildArea[fanStart].corners[0];
      t.corners[1] = visBuildArea[i - 1].corners[2];
      if (!addCorner(v, t, 2, triangles)) return false;
      continue;
    }
    fanStart = i;
    for (int c = 0; c < 3; ++c)
      if (!addCorner(v, t, c, triangles)) return false;
  }
  return true;
}

// Sorts the fans and lone triangles by render state into the polygon pool and commits the node.
uint32_t finishVisual(uint16_t node, uint16_t triangles) {
  if (visPolygonCursor + triangles > kPolygonPoolSize) return VIS_LOAD_READ_ERROR;
  std::vector<const VisPolygon*> heads;
  for (uint16_t i = 0; i < triangles; ++i)
    if ((visBuildArea[i].strip & 0xFF) != VIS_STRIP_FAN_NEXT) heads.push_back(&visBuildArea[i]);
  visSortPolys(heads.data(), static_cast<uint32_t>(heads.size()));
  Visual& v = visuals[node];
  v.polygons = visPolygonPool + visPolygonCursor;
  uint32_t out = 0;
  const VisPolygon* end = visBuildArea + triangles;
  for (const VisPolygon* head : heads) {
    v.polygons[out++] = *head;
    for (const VisPolygon* t = head + 1; t < end && (t->strip & 0xFF) == VIS_STRIP_FAN_NEXT; ++t)
      v.polygons[out++] = *t;
  }
  v.triangleCount = triangles;
  visVertexCursor += v.vertexCount;
  visPolygonCursor += triangles;
  ++visCount;
  return VIS_LOAD_OK;
}

uint32_t parseGeometry(ByteReader& in, const FileParse& f, uint16_t node) {
  uint16_t vertexCount = 0;
  if (!in.read_u16(vertexCount) || vertexCount > kObdMaxVertices) return VIS_LOAD_READ_ERROR;
  for (uint16_t i = 0; i < vertexCount; ++i) {
    Vec3& p = filePositions[i];
    if (!in.read_f32(p.x) || !in.read_f32(p.y) || !in.read_f32(p.z)) return VIS_LOAD_READ_ERROR;
  }
  uint16_t triangles = 0;
  if (const uint32_t r = readPolygons(in, f, vertexCount, triangles)) return r;
  if (!buildCorners(visuals[node], triangles)) return VIS_LOAD_READ_ERROR;
  return finishVisual(node, triangles);
}

uint32_t parseBody(ByteReader& in, FileParse& f, uint16_t node);

uint32_t parseKid(ByteReader& in, FileParse& f, uint16_t parent) {
  const uint16_t child = visAllocVisual(parent);
  if (child == kNoVisual) return VIS_LOAD_READ_ERROR;
  visuals[child].groupBits = f.pendingGroup;
  f.pendingGroup = 0;
  Matrix& m = visuals[child].local;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3; ++col)
      if (!in.read_f32(m.m[row][col])) return VIS_LOAD_READ_ERROR;
  return parseBody(in, f, child);
}

uint32_t parseBody(ByteReader& in, FileParse& f, uint16_t node) {
  bool haveGeometry = false;
  char tag[kObdTagSize];
  while (true) {
    if (!readTag(in, tag)) return VIS_LOAD_READ_ERROR;
    if (tagIs(tag, kObdEndTag)) return haveGeometry ? VIS_LOAD_OK : VIS_LOAD_READ_ERROR;
    if (tagIs(tag, kObdVisTag)) {
      // Mended: a body has exactly one "Vis", before its children and its end, so no two
      // nodes share an index.
      if (haveGeometry) return VIS_LOAD_READ_ERROR;
      if (const uint32_t r = parseGeometry(in, f, node)) return r;
      haveGeometry = true;
      continue;
    }
    const bool named = tagIs(tag, kObdNamedKidTag);
    if (!named && !tagIs(tag, kObdKidTag)) return VIS_LOAD_BAD_TAG;
    if (!haveGeometry) return VIS_LOAD_READ_ERROR;
    if (named) {
      std::string dropped;
      if (!readText(in, dropped, 0)) return VIS_LOAD_READ_ERROR;
      if (f.groupGenerator != 0) {
        f.pendingGroup = f.groupGenerator;
        f.groupGenerator <<= 1;
      }
    }
    if (const uint32_t r = parseKid(in, f, node)) return r;
  }
}

}  // namespace

uint32_t visPageEstimate(const TexturePage& page) {
  uint32_t total = 0;
  for (int i = 0; i < page.mipCount && i <= page.sizeCode; ++i) total += 1u << (page.sizeCode - i);
  return total;
}

void visFitPages(TexturePage* pages, uint32_t count, uint32_t budget) {
  while (true) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) total += visPageEstimate(pages[i]);
    if (total < budget) return;
    // Mended: a page already at 1 x 1 is not shrunk again, and fitting ends once no page can
    // shrink, so it always ends.
    TexturePage* lowest = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      TexturePage& p = pages[i];
      if (p.priority < kTopPriority && p.sizeCode >= 2 && (!lowest || p.priority < lowest->priority)) lowest = &p;
    }
    if (!lowest) return;
    lowest->sizeCode = static_cast<uint8_t>(lowest->sizeCode - 2);
    if (lowest->mipCount > 1) --lowest->mipCount;
    const int raised = lowest->priority + kShrinkBonus[lowest->sizeCode / 2];
    lowest->priority = static_cast<uint8_t>(raised < kTopPriority ? raised : kTopPriority);
  }
}

uint32_t visParseFile(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  char magic[kObdTagSize];
  std::string rootName;
  FileParse f;
  if (!readTag(in, magic) || !tagIs(magic, kObdMagic) || !readText(in, rootName, 0)) return VIS_LOAD_READ_ERROR;
  char tag[kObdTagSize];
  if (!readTag(in, tag) || !tagIs(tag, kObdPageMapTag) || !readPageMap(in, f)) return VIS_LOAD_READ_ERROR;
  const uint16_t root = visAllocVisual(kNoVisual);
  if (root == kNoVisual) return VIS_LOAD_READ_ERROR;
  return parseBody(in, f, root);
}

uint16_t visLoadVBL(const char* name) {
  lastListName = name;
  haveLastList = true;
  std::vector<uint8_t> bytes;
  const bool opened = visReadFile(name, bytes);
  visFlush();
  if (!opened) return 0;
  ListText text(bytes);
  if (!text.expect(kVblPagesHeader)) return 0;
  uint32_t budget = 0;
  if (!readPageEntries(text) || !availableTexels(budget)) {
    visPageCount = 0;
    return 0;
  }
  visFitPages(texturePages, visPageCount, budget);
  if (!loadPages()) {
    visLoadStatus = VIS_LOAD_READ_ERROR;
    return failLoad();
  }
  std::string file;
  char first;
  while (text.skipSpace(first)) {
    const TokenEnd end = readToken(text, first, false, file);
    if (end == TokenEnd::TooLong) return failLoad();
    // Kept: a last name without whitespace after it is not loaded.
    if (end == TokenEnd::End) break;
    visLoadStatus = loadVisualsFile(file);
    if (visLoadStatus != VIS_LOAD_OK) return failLoad();
  }
  return visCount;
}

uint16_t visReloadVBL() {
  if (!haveLastList) return 0;
  const std::string name = lastListName;
  return visLoadVBL(name.c_str());
}

uint32_t visGetLoadStatus() { return visLoadStatus; }
