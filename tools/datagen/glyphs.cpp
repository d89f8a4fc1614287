#include "glyphs.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "carpages.h"
#include "dataset.h"
#include "font.h"

namespace {

constexpr int kSide = TexCanvas::kSide;
constexpr int kGap = 1;                 // clear texels between cells, so filtering never reaches a neighbour
constexpr uint8_t kInkThreshold = 96;   // coverage from which a texel is ink
constexpr const char* kFontFace = "DejaVuSans-Bold.ttf";
constexpr Rgba kClear{0, 0, 0, 0};

// The printable characters a keyboard's letter and number rows give, less the lower-case
// letters, which share the capitals.
constexpr char kFullSet[] = " !\"#$%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kBigSet[] = " !&'(),-./0123456789:?ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kNumberSet[] = " -.0123456789:";

struct TextFont {
  int slot;
  uint32_t pixels;
  const char* characters;
  int firstRow;  // -1: right below the font laid out before it
};
// In layout order.
constexpr TextFont kTextFonts[] = {{FONT_MAIN, kMainFontPixels, kFullSet, 0},
                                   {FONT_BIG, kBigFontPixels, kBigSet, -1},
                                   {FONT_NUMBER, kNumberFontPixels, kNumberSet, -1},
                                   {FONT_SMALL, kSmallFontPixels, kFullSet, kSmallFontTop}};

// The big font's frame pieces, glyphs 0 to 7: the corners top-left, top-right, bottom-left and
// bottom-right, the top and bottom edges (stretched along x) and the left and right edges
// (stretched along y). Each is centred on its corner or edge, so the frame line runs through
// the middle of the piece.
constexpr int kFramePieces = 8;
constexpr int kFrameSize = 16, kFrameEdge = 4;
constexpr int kBandFirst = 5, kBandLast = 10;  // texels across a piece that the frame line covers

struct Glyph {
  int code;
  Coverage ink;  // as large as the glyph's rectangle
};

struct Atlas {
  std::array<TdtTable, kFontSlots> tables{};
  std::array<std::vector<Glyph>, kFontSlots> glyphs;
};

// Rows of cells filled left to right, a new row below when one is full.
class Shelves {
 public:
  explicit Shelves(int top) : y_(top) {}
  TdtGlyph place(int w, int h) {
    if (x_ + w > kSide) {
      y_ += rowHeight_ + kGap;
      x_ = rowHeight_ = 0;
    }
    if (w > kSide || y_ + h > kSide) throw std::runtime_error("the glyph atlas is full");
    const TdtGlyph r{uint16_t(x_), uint16_t(y_), uint16_t(x_ + w), uint16_t(y_ + h)};
    x_ += w + kGap;
    rowHeight_ = std::max(rowHeight_, h);
    return r;
  }
  int end() const { return y_ + rowHeight_ + kGap; }  // the first row below every cell

 private:
  int x_ = 0, y_, rowHeight_ = 0;
};

// The rows [top, bottom) of a line that any glyph of the set inks.
void inkedRows(const std::vector<Coverage>& lines, uint32_t& top, uint32_t& bottom) {
  top = UINT32_MAX;
  bottom = 0;
  for (const Coverage& line : lines)
    for (uint32_t y = 0; y < line.height; ++y)
      for (uint32_t x = 0; x < line.width; ++x)
        if (line.at(x, y) >= kInkThreshold) top = std::min(top, y), bottom = std::max(bottom, y + 1);
  if (top >= bottom) throw std::runtime_error("a font without ink");
}

Coverage rowsOf(const Coverage& line, uint32_t top, uint32_t bottom) {
  Coverage cell;
  cell.width = line.width;
  cell.height = bottom - top;
  cell.alpha.assign(line.alpha.begin() + long(size_t(top) * line.width),
                    line.alpha.begin() + long(size_t(bottom) * line.width));
  return cell;
}

// Lays out one text font below `top`: each glyph a cell as wide as its advance and as tall as
// the font's inked rows, so all glyphs share one baseline.
int layOutText(const TextFont& f, int top, Atlas& atlas) {
  const TextRasteriser face(std::string(kDejaVuDir) + kFontFace, f.pixels);
  std::vector<Coverage> lines;
  for (const char* c = f.characters; *c; ++c) lines.push_back(face.renderLine(std::string_view(c, 1)));
  uint32_t inkTop, inkBottom;
  inkedRows(lines, inkTop, inkBottom);
  Shelves shelves(top);
  TdtTable& table = atlas.tables[f.slot];
  for (size_t i = 0; f.characters[i]; ++i) {
    const auto code = static_cast<unsigned char>(f.characters[i]);
    table[code] = shelves.place(int(lines[i].width), int(inkBottom - inkTop));
    atlas.glyphs[f.slot].push_back({code, rowsOf(lines[i], inkTop, inkBottom)});
    if (code >= 'A' && code <= 'Z') table[code + ('a' - 'A')] = table[code];
  }
  if (f.slot == FONT_BIG)
    for (int piece = 0; piece < kFramePieces; ++piece) {
      const bool alongX = piece == 4 || piece == 5, alongY = piece == 6 || piece == 7;
      table[size_t(piece)] = shelves.place(alongX ? kFrameEdge : kFrameSize, alongY ? kFrameEdge : kFrameSize);
    }
  return shelves.end();
}

TdtTable sheetTable(const GlyphRect* rects, size_t count) {
  TdtTable table{};
  for (size_t i = 0; i < count; ++i)
    table[i] = {uint16_t(rects[i].left), uint16_t(rects[i].top), uint16_t(rects[i].right), uint16_t(rects[i].bottom)};
  return table;
}

Atlas buildAtlas() {
  Atlas atlas;
  atlas.tables[FONT_MENUGFX1] = sheetTable(kMenuGfx1Glyphs, std::size(kMenuGfx1Glyphs));
  atlas.tables[FONT_MENUGFX2] = sheetTable(kMenuGfx2Glyphs, std::size(kMenuGfx2Glyphs));
  int next = 0;
  for (const TextFont& f : kTextFonts) {
    const int top = f.firstRow < 0 ? next : f.firstRow;
    if (top < next)
      throw std::runtime_error("the glyph atlas's fonts overlap: row " + std::to_string(next) + " is taken, " +
                               kFontFiles[f.slot] + " starts at " + std::to_string(top));
    next = layOutText(f, top, atlas);
  }
  return atlas;
}

const Atlas& atlas() {
  static const Atlas built = buildAtlas();
  return built;
}

// Light ink: the more a texel is covered, the brighter; the corner colours tint it.
Rgba inkOf(uint8_t coverage) {
  const auto g = uint8_t(160 + 95 * coverage / 255);
  return {g, g, g, 255};
}

// The frame line across a piece: dark rims around a bright bar.
Rgba bandTexel(int across) {
  static constexpr Rgba kShades[kBandLast - kBandFirst + 1] = {
      {32, 40, 48, 255}, {232, 236, 244, 255}, {200, 208, 220, 255}, {160, 170, 186, 255}, {128, 138, 154, 255},
      {32, 40, 48, 255}};
  return across >= kBandFirst && across <= kBandLast ? kShades[across - kBandFirst] : kClear;
}

Rgba frameTexel(int piece, int x, int y) {
  if (piece == 4 || piece == 5) return bandTexel(y);
  if (piece == 6 || piece == 7) return bandTexel(x);
  // A corner: a rivet where the lines meet, one arm toward the frame's inside on each axis.
  const float d = std::hypot(float(x) + 0.5f - kFrameSize / 2.0f, float(y) + 0.5f - kFrameSize / 2.0f);
  if (d < 3.0f) return {240, 244, 250, 255};
  if (d < 4.5f) return {32, 40, 48, 255};
  const bool right = piece == 1 || piece == 3, bottom = piece == 2 || piece == 3;
  if (right ? x <= kBandLast : x >= kBandFirst) {
    const Rgba c = bandTexel(y);
    if (c.a) return c;
  }
  return (bottom ? y <= kBandLast : y >= kBandFirst) ? bandTexel(x) : kClear;
}

void clearRect(TexCanvas& page, const TdtGlyph& r) { page.fill(r.left, r.top, r.right, r.bottom, kClear); }

}  // namespace

const TdtTable& glyphTable(int slot) { return atlas().tables.at(size_t(slot)); }

void drawFontAtlas(TexCanvas& page, int slot) {
  const Atlas& a = atlas();
  for (const Glyph& g : a.glyphs.at(size_t(slot))) {
    const TdtGlyph& r = a.tables[size_t(slot)][size_t(g.code)];
    clearRect(page, r);
    for (uint32_t y = 0; y < g.ink.height; ++y)
      for (uint32_t x = 0; x < g.ink.width; ++x)
        if (g.ink.at(x, y) >= kInkThreshold) page.set(r.left + int(x), r.top + int(y), inkOf(g.ink.at(x, y)));
  }
  if (slot != FONT_BIG) return;
  for (int piece = 0; piece < kFramePieces; ++piece) {
    const TdtGlyph& r = a.tables[FONT_BIG][size_t(piece)];
    clearRect(page, r);
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (const Rgba c = frameTexel(piece, x - r.left, y - r.top); c.a) page.set(x, y, c);
  }
}

TexImage glyphAtlasPage() {
  TexCanvas page;
  for (const TextFont& f : kTextFonts) drawFontAtlas(page, f.slot);
  return texQuantise(page);
}

void writeFonts(const std::filesystem::path& dir) {
  for (int slot = 0; slot < kFontSlots; ++slot) writeGameFile(dir, kFontFiles[slot], writeTdt(glyphTable(slot)));
}
