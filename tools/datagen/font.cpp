/*
 * Turns text into coverage bitmaps with FreeType. The constructor opens one face at a fixed size,
 * and each rendered line walks its text twice: once to add up the width, then again to draw into a
 * buffer of that size. Both passes load into the face's single glyph slot, so a glyph must be used
 * before the next is loaded.
 */
#include "font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <stdexcept>

// Closes the face before its library, since closing the library also frees its faces. The null
// checks cover a constructor that threw halfway: face_ is already built then, so its destructor
// still runs.
struct TextRasteriser::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

TextRasteriser::TextRasteriser(const std::string& fontPath, uint32_t pixelHeight)
    : face_(std::make_unique<Face>()) {
  if (FT_Init_FreeType(&face_->library) != 0) throw std::runtime_error("cannot start FreeType");
  if (FT_New_Face(face_->library, fontPath.c_str(), 0, &face_->face) != 0 ||
      FT_Set_Pixel_Sizes(face_->face, 0, pixelHeight) != 0)
    throw std::runtime_error("cannot open the font " + fontPath);
}

// Defined here because unique_ptr can delete Face only where the type is complete.
TextRasteriser::~TextRasteriser() = default;

namespace {

// Adds a rendered glyph bitmap to the line with its top-left corner at (left, top).
void blendGlyph(const FT_Bitmap& bitmap, int left, int top, Coverage& line) {
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const int y = top + int(row);
    if (y < 0 || y >= int(line.height)) continue;
    for (unsigned col = 0; col < bitmap.width; ++col) {
      const int x = left + int(col);
      if (x < 0 || x >= int(line.width)) continue;
      uint8_t& dst = line.alpha[size_t(y) * line.width + size_t(x)];
      // Keeps the stronger coverage where neighbouring glyphs overlap, so a faint edge can't erase
      // ink.
      dst = std::max(dst, bitmap.buffer[row * unsigned(bitmap.pitch) + col]);
    }
  }
}

}  // namespace

Coverage TextRasteriser::renderLine(std::string_view text) const {
  FT_Face face = face_->face;
  // FreeType metrics are in 1/64 pixel: 960 >> 6 is 15. The descender is negative below the
  // baseline, hence the sign change.
  const int ascent = int(face->size->metrics.ascender >> 6);
  const int descent = int(-face->size->metrics.descender >> 6);
  // First pass: the advances give the width.
  long width = 0;
  for (char c : text) {
    if (FT_Load_Char(face, FT_ULong(static_cast<unsigned char>(c)), FT_LOAD_DEFAULT) != 0)
      throw std::runtime_error("cannot load a glyph");
    width += face->glyph->advance.x >> 6;
  }
  Coverage line;
  // Empty text still gives a bitmap one column wide.
  line.width = uint32_t(std::max(width, 1L));
  line.height = uint32_t(ascent + descent);
  line.alpha.assign(size_t(line.width) * line.height, 0);
  int pen = 0;
  for (char c : text) {
    if (FT_Load_Char(face, FT_ULong(static_cast<unsigned char>(c)), FT_LOAD_RENDER) != 0)
      throw std::runtime_error("cannot render a glyph");
    const FT_GlyphSlot g = face->glyph;
    // bitmap_top counts upwards from the baseline: with ascent 15 and bitmap_top 12 the glyph
    // starts at row 3.
    blendGlyph(g->bitmap, pen + g->bitmap_left, ascent - g->bitmap_top, line);
    pen += int(g->advance.x >> 6);
  }
  return line;
}
