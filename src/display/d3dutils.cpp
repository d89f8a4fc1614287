#include "display/d3dutils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/input.h"
#include "core/shell.h"
#include "core/update.h"
#include "display/blit.h"
#include "display/d3dfuncs.h"
#include "display/vidctrl.h"

namespace dd = plat::video;

uint32_t pcxShotNumber = 0;
uint16_t pictureTimeout = 0;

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

// The whole picture file; false, logged, when it cannot be opened. A file too long to be a
// picture, or one that cannot be read, gives no bytes, which the decoder refuses.
bool readPictureFile(const char* name, std::vector<uint8_t>& bytes) {
  plat::files::File file;
  if (!file.open(name, plat::files::Mode::Read)) {
    LOG_Printf("File %s not found", name);
    return false;
  }
  const int64_t size = file.size();
  bytes.clear();
  if (size >= 0 && size <= int64_t(kPcxMaxFileBytes)) {
    bytes.resize(static_cast<size_t>(size));
    if (file.read(bytes.data(), bytes.size()) != bytes.size()) bytes.clear();
  }
  return true;
}

// Logs a refused picture; true when it was decoded. Mended: a picture of neither one nor three
// planes is refused like a bad one, not answered with success and nothing drawn.
bool decoded(PcxStatus status, const char* name, const PcxImage& image) {
  if (status == PcxStatus::Unsupported)
    LOG_Printf("Unsupported Colour Depth (%d planes)", image.header.planes);
  else if (status == PcxStatus::Bad)
    LOG_Printf("Bad PCX picture %s", name);
  return status == PcxStatus::Ok;
}

// Writes the decoded rows onto a locked 16-bit surface through the colour tables; columns
// beyond the surface's width are dropped.
void drawPicture(const PcxImage& image, const dd::SurfaceDesc& d) {
  const uint32_t columns = std::min(image.width, d.dwWidth);
  const uint32_t w = image.width;
  for (uint32_t y = 0; y < image.rows; ++y) {
    const uint8_t* src = image.data.data() + size_t(y) * w * image.planes;
    uint8_t* dst = static_cast<uint8_t*>(d.lpSurface) + size_t(y) * size_t(d.lPitch);
    for (uint32_t x = 0; x < columns; ++x) {
      const uint8_t* rgb = image.planes == 1 ? &image.palette[src[x] * 3u] : nullptr;
      const uint16_t p = rgb ? BLT_Pixel(rgb[0], rgb[1], rgb[2]) : BLT_Pixel(src[x], src[w + x], src[2 * w + x]);
      std::memcpy(dst + 2 * x, &p, sizeof p);
    }
  }
}

// 8-bit red, green and blue of a display pixel, by the display's bit depth (5-5-5 or 5-6-5).
void splitPixel(uint16_t p, uint8_t& red, uint8_t& green, uint8_t& blue) {
  if (VidCtrl.mode.bitDepth == 15) {
    red = uint8_t(((p >> 10) & 31) << 3);
    green = uint8_t(((p >> 5) & 31) << 3);
  } else {
    red = uint8_t(((p >> 11) & 31) << 3);
    green = uint8_t(((p >> 5) & 63) << 2);
  }
  blue = uint8_t((p & 31) << 3);
}

// Picture screens: the pictures' own frame functions and the state they share.
constexpr const char* kFlipFailed = "Failed to flip the display";
bool waitTimed = false;
uint32_t waitLimit = 0;
KeySnapshot pictureKeys = {};

// Draws the picture on the back buffer and shows it; false when it could not be read. A failed
// flip is fatal with the text, line and source of its caller.
bool showPicture(const char* name, const char* flipFailed, long line, const char* source) {
  if (!PCX_LoadToSurface(name, VidCtrl.backBuffer)) return false;
  DDRVAL = VidCtrl.primary->flip(nullptr, dd::DDFLIP_WAIT);
  if (DDRVAL != DD_OK) SYS_DirectXFatal(flipFailed, line, source);
  return true;
}

// Runs the message pump with a frame function and puts the previous one back.
void pumpWith(FrameFnPtr frame) {
  const FrameFnPtr previous = frameFn;
  SYS_PumpMessages(frame);
  Loop_SetFrameFn(previous);
}

bool buttonDown() {
  ControlState state{};
  INP_ReadJoystick(0, state);
  return (state.bits & buttonBit(0)) != 0;
}

void untilPressed() {
  if (buttonDown() || (waitTimed && tickCount.load() > waitLimit)) loopDone = 1;
}

void untilReleased() {
  if (!buttonDown()) loopDone = 1;
}

// Waits for button 0 of joystick 0 (or, timed, the tick limit), then for its release.
void waitForButton(bool timed, uint32_t limit) {
  waitTimed = timed;
  waitLimit = limit;
  pumpWith(untilPressed);
  pumpWith(untilReleased);
}

bool freshPress(uint8_t key) { return KeyState[key] == 1; }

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
  std::vector<uint8_t> bytes;
  if (!readPictureFile(fileName, bytes) ||
      !decoded(PCX_Decode(bytes.data(), bytes.size(), UINT32_MAX, image), fileName, image))
    return 0;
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

int PCX_LoadToSurface(const char* fileName, dd::Surface* surface) {
  std::vector<uint8_t> bytes;
  if (!readPictureFile(fileName, bytes)) return 0;
  dd::SurfaceDesc& d = VidCtrl.scratchDesc;
  d = dd::SurfaceDesc{};
  d.dwSize = dd::kSurfaceDescSize;
  DDRVAL = surface->lock(nullptr, &d, dd::DDLOCK_WAIT);
  // Mended: a failed lock answers 0 (nothing shown) rather than 1.
  if (DDRVAL != DD_OK) {
    LOG_Printf("Failed to lock the destination surface");
    return 0;
  }
  PcxImage image;
  bool drawn = false;
  // Mended: only a 16-bit destination is written, so no row can be written past the surface.
  if (d.ddpfPixelFormat.dwRGBBitCount != 16)
    LOG_Printf("The destination surface is not 16-bit");
  else
    drawn = decoded(PCX_Decode(bytes.data(), bytes.size(), d.dwHeight, image), fileName, image);
  if (drawn) drawPicture(image, d);
  DDRVAL = surface->unlock();
  if (DDRVAL != DD_OK) SYS_DirectXFatal("Failed to Unlock the display", 550, "d3dutils");
  return drawn;
}

void PCX_Save(const uint16_t* pixels, uint32_t width, uint32_t height, const char* fileName) {
  plat::files::File file;
  if (!file.open(fileName, plat::files::Mode::Write)) return;
  std::vector<uint8_t> out;
  PCX_EncodeHeader(PCX_MakeHeader(uint16_t(width), uint16_t(height), 3), out);
  std::vector<uint8_t> planes(size_t(width) * 3);
  const auto* rows = reinterpret_cast<const uint8_t*>(pixels);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = rows + size_t(y) * size_t(VidCtrl.scratchDesc.lPitch);
    for (uint32_t x = 0; x < width; ++x) {
      uint16_t p;
      std::memcpy(&p, row + 2 * x, sizeof p);
      splitPixel(p, planes[x], planes[width + x], planes[2 * width + x]);
    }
    for (uint32_t plane = 0; plane < 3; ++plane) PCX_EncodeRow(&planes[plane * width], width, out);
  }
  file.write(out.data(), out.size());
  file.close();
}

void PCX_Screenshot() {
  char name[24];
  for (;; ++pcxShotNumber) {
    std::snprintf(name, sizeof name, "pict%04u.pcx", pcxShotNumber);
    plat::files::File probe;
    if (!probe.open(name, plat::files::Mode::Read)) break;
  }
  const void* pixels = D3D_LockSurface(VidCtrl.backBuffer);
  PCX_Save(static_cast<const uint16_t*>(pixels), VidCtrl.scratchDesc.dwWidth, VidCtrl.scratchDesc.dwHeight, name);
  DDRVAL = VidCtrl.backBuffer->unlock();
  if (DDRVAL != DD_OK) SYS_DirectXFatal("Failed to Unlock the display", 356, "d3dutils");
}

void PIC_Show(const char* fileName) { showPicture(fileName, kFlipFailed, 792, "d3dutils"); }

void PIC_ShowAndWait(const char* fileName) {
  if (showPicture(fileName, kFlipFailed, 741, "d3dutils")) waitForButton(false, 0);
}

void PIC_ShowTimed(const char* fileName, uint32_t ticks) {
  if (!showPicture(fileName, kFlipFailed, 775, "d3dutils")) return;
  tickCount = 0;
  waitForButton(true, ticks);
}

void startShowPicture(const char* fileName, uint16_t ticks) {
  if (!showPicture(fileName, "\n\nFailed to flip the display", 548, "start")) return;
  tickCount = 0;
  pictureTimeout = ticks;
  INP_ResetRing();
  inputBuffering = 1;
  pumpWith(startPictureFrame);
  inputBuffering = 0;
}

void startPictureFrame() {
  ControlState pointer{};
  INP_ReadJoystick(0, pointer);
  // Mended: the keys are read here on the main thread, not from the ring entry that the timer
  // thread is writing at the same time.
  INP_ReadKeyboard(pictureKeys);
  pictureKeys.newKeyCount = 0;
  INP_ScanKeys(KeyState, pictureKeys.keys, currentKeys);
  if (pointer.mouseButtons != 0 || freshPress(dik::Escape) || freshPress(dik::Return) ||
      freshPress(dik::Space) || tickCount.load() > pictureTimeout)
    loopDone = 1;
  INP_ResetRing();
}
