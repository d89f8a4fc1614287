#include "display/d3dutils.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"

namespace {

// A run pair gives at most 63 bytes from 2 bytes of file: more than 32 decoded bytes for each
// byte of data cannot come from a sound picture.
constexpr uint64_t kMaxDecodedPerByte = 32;

// Decodes rows of rowBytes each into out. A run that reaches past a row's end is not continued
// on the next row. False when the data ends first.
bool decodeRows(ByteReader& in, uint32_t rowBytes, uint32_t rows, uint8_t* out) {
  for (uint32_t row = 0; row < rows; ++row, out += rowBytes) {
    uint32_t x = 0;
    while (x < rowBytes) {
      uint8_t value;
      if (!in.read_u8(value)) return false;
      uint32_t count = 1;
      if (value >= kPcxRunFlag) {
        count = value & kPcxMaxRun;
        if (!in.read_u8(value)) return false;
      }
      count = std::min(count, rowBytes - x);
      std::memset(out + x, value, count);
      x += count;
    }
  }
  return true;
}

// Runs equal to their predecessor after position x, at most 63, within the row.
uint32_t runAfter(const uint8_t* bytes, uint32_t count, uint32_t x) {
  uint32_t run = 0;
  while (run < kPcxMaxRun && x + run + 1 < count && bytes[x + run + 1] == bytes[x + run]) ++run;
  return run;
}

// Reads and decodes a whole picture file, at most maxRows rows. 0, with its log line, when the
// file is missing, bad or of an unsupported depth.
int loadPicture(const char* name, uint32_t maxRows, PcxImage& image) {
  plat::files::File file;
  if (!file.open(name, plat::files::Mode::Read)) {
    LOG_Printf("File %s not found", name);
    return 0;
  }
  const int64_t size = file.size();
  PcxStatus status = PcxStatus::Bad;
  if (size >= 0 && size <= int64_t(kPcxMaxFileBytes)) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (file.read(bytes.data(), bytes.size()) == bytes.size())
      status = PCX_Decode(bytes.data(), bytes.size(), maxRows, image);
  }
  file.close();
  if (status == PcxStatus::Unsupported)
    LOG_Printf("Unsupported Colour Depth (%d planes)", image.header.planes);
  else if (status == PcxStatus::Bad)
    LOG_Printf("Bad PCX picture %s", name);
  return status == PcxStatus::Ok;
}

}  // namespace

PcxHeader PCX_MakeHeader(uint16_t width, uint16_t height, uint8_t planes) {
  PcxHeader h{};
  h.manufacturer = kPcxManufacturer;
  h.version = kPcxVersion;
  h.encoding = kPcxEncodingRle;
  h.bitsPerPixel = kPcxBitsPerPlane;
  h.xmax = static_cast<uint16_t>(width - 1);
  h.ymax = static_cast<uint16_t>(height - 1);
  h.hres = width;
  h.vres = height;
  h.planes = planes;
  h.bytesPerLine = width;
  h.paletteInfo = kPcxPaletteInfo;
  return h;
}

void PCX_EncodeHeader(const PcxHeader& h, std::vector<uint8_t>& out) {
  auto u16 = [&out](uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  out.insert(out.end(), {h.manufacturer, h.version, h.encoding, h.bitsPerPixel});
  for (uint16_t v : {h.xmin, h.ymin, h.xmax, h.ymax, h.hres, h.vres}) u16(v);
  out.insert(out.end(), std::begin(h.egaPalette), std::end(h.egaPalette));
  out.insert(out.end(), {h.reserved, h.planes});
  u16(h.bytesPerLine);
  u16(h.paletteInfo);
  out.insert(out.end(), std::begin(h.filler), std::end(h.filler));
}

bool PCX_ParseHeader(ByteReader& in, PcxHeader& h) {
  return in.remaining() >= kPcxHeaderSize && in.read_u8(h.manufacturer) && in.read_u8(h.version) &&
         in.read_u8(h.encoding) && in.read_u8(h.bitsPerPixel) && in.read_u16(h.xmin) &&
         in.read_u16(h.ymin) && in.read_u16(h.xmax) && in.read_u16(h.ymax) && in.read_u16(h.hres) &&
         in.read_u16(h.vres) && in.read_bytes(h.egaPalette, kPcxEgaPaletteBytes) &&
         in.read_u8(h.reserved) && in.read_u8(h.planes) && in.read_u16(h.bytesPerLine) &&
         in.read_u16(h.paletteInfo) && in.read_bytes(h.filler, kPcxFillerBytes);
}

bool PCX_ReadHeader(plat::files::File& file, PcxHeader& header) {
  uint8_t bytes[kPcxHeaderSize];
  if (file.read(bytes, kPcxHeaderSize) != kPcxHeaderSize) return false;
  ByteReader in(bytes, kPcxHeaderSize);
  return PCX_ParseHeader(in, header);
}

// Kept: a run codes the bytes equal to their predecessor, so its last byte is coded again from
// its own position; a lone byte at or above 0xC0 is written as a run of one.
void PCX_EncodeRow(const uint8_t* bytes, uint32_t count, std::vector<uint8_t>& out) {
  uint32_t x = 0;
  while (x < count) {
    const uint32_t run = runAfter(bytes, count, x);
    if (run != 0) {
      out.push_back(static_cast<uint8_t>(kPcxRunFlag | run));
      out.push_back(bytes[x]);
      x += run;
    } else {
      if (bytes[x] >= kPcxRunFlag) out.push_back(kPcxRunFlag | 1);
      out.push_back(bytes[x]);
      ++x;
    }
  }
}

// Mended: every field, run and the palette are checked against the file, so a bad picture is
// refused instead of being read or written past its buffers.
PcxStatus PCX_Decode(const uint8_t* file, size_t size, uint32_t maxRows, PcxImage& image) {
  ByteReader in(file, size);
  PcxHeader& h = image.header;
  if (!PCX_ParseHeader(in, h)) return PcxStatus::Bad;
  if (h.xmax < h.xmin || h.ymax < h.ymin) return PcxStatus::Bad;
  if (h.planes != 1 && h.planes != 3) return PcxStatus::Unsupported;
  image.width = uint32_t(h.xmax - h.xmin) + 1;
  image.height = uint32_t(h.ymax - h.ymin) + 1;
  image.planes = h.planes;
  image.rows = std::min(image.height, maxRows);
  size_t dataEnd = size;
  if (h.planes == 1) {
    // Mended: a one-plane picture without its palette has no colours; it is refused.
    if (size < kPcxHeaderSize + kPcxPaletteTail || file[size - kPcxPaletteTail] != kPcxPaletteMarker)
      return PcxStatus::Bad;
    dataEnd = size - kPcxPaletteTail;
    std::memcpy(image.palette.data(), file + dataEnd + 1, kPcxPaletteBytes);
  } else {
    image.palette.fill(0);
  }
  ByteReader data;
  if (!in.sub(kPcxHeaderSize, dataEnd - kPcxHeaderSize, data)) return PcxStatus::Bad;
  const uint32_t rowBytes = image.width * image.planes;
  const uint64_t decoded = uint64_t(rowBytes) * image.rows;
  if (decoded > data.remaining() * kMaxDecodedPerByte) return PcxStatus::Bad;
  image.data.assign(static_cast<size_t>(decoded), 0);
  if (!decodeRows(data, rowBytes, image.rows, image.data.data())) return PcxStatus::Bad;
  return PcxStatus::Ok;
}

int PCX_LoadToMemory(const char* fileName, uint32_t palette[kPcxPaletteEntries],
                     std::vector<uint8_t>& indices, PcxHeader& header) {
  PcxImage image;
  if (!loadPicture(fileName, UINT32_MAX, image)) return 0;
  // Mended: a three-plane picture is refused (0) instead of answering 1 with nothing decoded.
  if (image.planes != 1) {
    LOG_Printf("Unsupported Colour Depth (%d planes)", image.header.planes);
    return 0;
  }
  header = image.header;
  for (uint32_t i = 0; i < kPcxPaletteEntries; ++i) {
    const uint8_t* e = &image.palette[i * 3];
    const uint32_t rgb = uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
    // Only index 0 is black: any other black entry becomes a very dark grey.
    palette[i] = i == 0 ? 0 : rgb != 0 ? rgb : 0x000F0F0F;
  }
  indices = std::move(image.data);
  return 1;
}
