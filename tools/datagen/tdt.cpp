/*
 * Checks each glyph's rectangle and writes it as a fixed-size record in character-code order, so a
 * record's place is its code; the first bad rectangle throws and nothing is returned.
 */
#include "tdt.h"

#include <stdexcept>
#include <string>

#include "bytewriter.h"

namespace {

void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

std::vector<uint8_t> writeTdt(const TdtTable& table) {
  ByteWriter out;
  for (size_t c = 0; c < table.size(); ++c) {
    const TdtGlyph& g = table[c];
    // Together the tests bound left and top too. Empty rectangles pass, and an edge may equal the
    // page side because it is exclusive.
    if (g.left > g.right || g.right > kGlyphPageSide || g.top > g.bottom || g.bottom > kGlyphPageSide)
      throw std::invalid_argument("glyph " + std::to_string(c) + " is not a rectangle on its page");
    uint8_t record[kTdtRecordSize] = {};  // the bytes from kTdtUnreadOffset stay zero
    put16(record + kTdtLeftOffset, g.left);
    put16(record + kTdtTopOffset, g.top);
    put16(record + kTdtRightOffset, g.right);
    put16(record + kTdtBottomOffset, g.bottom);
    out.write_bytes(record, sizeof record);
  }
  return out.bytes();
}
