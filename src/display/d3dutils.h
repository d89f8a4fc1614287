// PCX pictures as the game uses them: decoded onto a surface in the display's format or into
// an index buffer with its palette (the track mesh's PCX pages), screenshots of the back
// buffer to "pict%04d.pcx", and the picture screens that show a picture full screen.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bytes.h"
#include "platform/files.h"
#include "platform/video.h"

// PCX layout: a 128-byte little-endian header, run-length coded rows (plane by plane within a
// row, each plane row width bytes) and, for one-plane pictures, the marker byte 12 and 768
// palette bytes (red, green, blue for 0..255) at the very end of the file.
constexpr uint32_t kPcxHeaderSize = 128;
constexpr uint32_t kPcxEgaPaletteBytes = 48;
constexpr uint32_t kPcxFillerBytes = 58;
constexpr uint8_t kPcxManufacturer = 0x0A;
constexpr uint8_t kPcxVersion = 5;
constexpr uint8_t kPcxEncodingRle = 1;
constexpr uint8_t kPcxBitsPerPlane = 8;
constexpr uint16_t kPcxPaletteInfo = 1;
constexpr uint8_t kPcxRunFlag = 0xC0;  // a byte at or above it is a count in its low six bits
constexpr uint8_t kPcxMaxRun = 63;
constexpr uint8_t kPcxPaletteMarker = 12;
constexpr uint32_t kPcxPaletteEntries = 256;
constexpr uint32_t kPcxPaletteBytes = kPcxPaletteEntries * 3;
constexpr uint32_t kPcxPaletteTail = kPcxPaletteBytes + 1;  // the marker and the palette
// The pictures the game shows: the loading picture, the closing pictures, the key help and the
// track loading screens (track number 1..4 in the name).
constexpr const char* kPicLoading = "pcx\\loading.pcx";
constexpr const char* kPicCredits = "pcx\\credits.pcx";
constexpr const char* kPicEnding = "pcx\\ending.pcx";
constexpr const char* kPicKeys = "pcx\\keys.pcx";
constexpr const char* kPicLevelFormat = "ldscr\\level%d.pcx";
constexpr int kPicLevels = 4;
// Pictures larger than this are refused unread (a 640x480 24-bit picture is below 2 MB).
constexpr uint32_t kPcxMaxFileBytes = 64u << 20;

struct PcxHeader {
  uint8_t manufacturer;
  uint8_t version;
  uint8_t encoding;
  uint8_t bitsPerPixel;  // per pixel and plane
  uint16_t xmin, ymin, xmax, ymax;
  uint16_t hres, vres;
  uint8_t egaPalette[kPcxEgaPaletteBytes];
  uint8_t reserved;
  uint8_t planes;
  uint16_t bytesPerLine;
  uint16_t paletteInfo;
  uint8_t filler[kPcxFillerBytes];
};

// The header the game writes for a picture of that size: 8 bits a plane, run-length coded,
// one plane row of width bytes.
PcxHeader PCX_MakeHeader(uint16_t width, uint16_t height, uint8_t planes);
// Appends the 128 header bytes.
void PCX_EncodeHeader(const PcxHeader& header, std::vector<uint8_t>& out);
// Reads the 128 header bytes; false when fewer remain.
bool PCX_ParseHeader(ByteReader& in, PcxHeader& header);
// Reads the header from the start of an open file; false when the file is shorter.
bool PCX_ReadHeader(plat::files::File& file, PcxHeader& header);
// Appends one run-length coded plane row as the game writes it.
void PCX_EncodeRow(const uint8_t* bytes, uint32_t count, std::vector<uint8_t>& out);

// A decoded picture: rows of planes x width bytes, each row plane by plane (red, green, blue
// for three planes), with the palette of a one-plane picture.
struct PcxImage {
  PcxHeader header;
  uint32_t width, height, planes;
  uint32_t rows;  // rows decoded: the height, or less when the caller asked for fewer
  std::vector<uint8_t> data;
  std::array<uint8_t, kPcxPaletteBytes> palette;
};

enum class PcxStatus { Ok, Unsupported, Bad };

// Decodes a whole PCX file held in memory, at most maxRows rows. Bad: the header, a run, the
// palette or the size does not fit the file; Unsupported: neither one nor three planes.
PcxStatus PCX_Decode(const uint8_t* file, size_t size, uint32_t maxRows, PcxImage& image);

// Decodes a one-plane picture into width x height indices, row after row, and its palette as
// 0x00RRGGBB (entry 0 black, any other black entry 0x000F0F0F). 0 when the file is missing,
// bad or not one-plane; otherwise 1.
int PCX_LoadToMemory(const char* fileName, uint32_t palette[kPcxPaletteEntries],
                     std::vector<uint8_t>& indices, PcxHeader& header);

// Decodes the picture onto a 16-bit surface through the colour tables: rows up to the
// surface's height, columns up to its width. 0 when the file is missing or bad or the surface
// cannot be locked (nothing is drawn then); otherwise 1.
int PCX_LoadToSurface(const char* fileName, plat::video::Surface* surface);
// Writes a three-plane PCX of width x height display pixels whose rows lie one VidCtrl
// scratch-description pitch apart. Nothing is written when the file cannot be created.
void PCX_Save(const uint16_t* pixels, uint32_t width, uint32_t height, const char* fileName);
// The screenshot number: the next "pict%04d.pcx" is searched from it and it keeps the number
// last used, for the life of the program.
extern uint32_t pcxShotNumber;
// Writes the back buffer to the first "pict%04d.pcx" that does not exist yet.
void PCX_Screenshot();

// Picture screens: the picture drawn onto the back buffer and flipped to the front. A picture
// that cannot be read shows nothing and waits for nothing.
void PIC_Show(const char* fileName);
// Waits for button 0 of joystick 0 to go down and up again.
void PIC_ShowAndWait(const char* fileName);
// As PIC_ShowAndWait, ending also once tickCount has passed ticks.
void PIC_ShowTimed(const char* fileName, uint32_t ticks);

// The game's picture screen (credits, ending, key help): shown until a mouse button, a fresh
// press of Escape, Return or Space, or until tickCount has passed ticks.
extern uint16_t pictureTimeout;
void startShowPicture(const char* fileName, uint16_t ticks);
// Its frame function: no ticks run and nothing is drawn while the picture waits.
void startPictureFrame();
