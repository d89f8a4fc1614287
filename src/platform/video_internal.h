// Platform-internal: the objects behind the video device's faces, for the 3D device (which
// draws into surfaces and enumerates the card's drivers) and the presentation. Game code never
// includes this header.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/video.h"
#include "platform/video_profile.h"

namespace plat::video {

struct DirectDraw::Object {
  explicit Object(const CardProfile& cardProfile);
  ~Object();
  CardProfile card;  // a copy: a later profile change leaves a live object as it was
  window::Handle window = 0;
  uint32_t cooperativeLevel = 0;
  size_t mode = 0;  // index into card.modes; 0 is the desktop mode
  uint32_t videoUsed = 0;
  bool primaryExists = false;
  bool exclusive() const { return (cooperativeLevel & DDSCL_EXCLUSIVE) != 0; }
};

struct Palette::Object {
  uint32_t caps = 0;
  uint32_t count = 0;  // 16 or 256
  std::array<PaletteEntry, 256> entries{};
};

struct Surface::Object {
  Object();
  ~Object();
  std::weak_ptr<DirectDraw::Object> owner;
  uint32_t caps = 0;
  uint32_t width = 0, height = 0;
  int32_t pitch = 0;  // bytes per row
  PixelFormat format;
  std::vector<uint16_t> storage;  // pitch x height bytes; 16-bit pixels are its elements
  uint32_t videoBytes = 0;        // taken from the owner's video memory
  bool primary = false;           // the front of the owner's flipping chain
  bool lost = false;
  bool locked = false;
  bool hasSourceKey = false;
  uint32_t writes = 0;  // counts what may have changed the pixels: unlocks, blits, restores
  ColorKey sourceKey;
  std::shared_ptr<Palette::Object> palette;
  std::shared_ptr<Object> next;     // the next back buffer of a flipping chain, or mip level
  std::shared_ptr<Object> zBuffer;  // attached Z-buffer

  uint32_t bitsPerPixel() const;
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(storage.data()); }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(storage.data()); }
  size_t byteSize() const { return size_t(pitch) * height; }
  // Address of pixel (x, y); the caller has checked the point lies inside.
  uint8_t* at(uint32_t x, uint32_t y) { return bytes() + size_t(y) * pitch + size_t(x) * bitsPerPixel() / 8; }
  // DDERR_SURFACELOST or DDERR_SURFACEBUSY when the surface cannot be used now, else DD_OK.
  uint32_t usable() const;
};

// The colour of (red, green, blue) bytes as a pixel of a 16-bit RGB format (through the masks).
uint16_t packColor(const PixelFormat& format, uint8_t red, uint8_t green, uint8_t blue);

// Drawing the 3D device has recorded but not yet done: before anything outside the device
// reads or writes a surface's pixels, or swaps, restores or loses them, the drawing pending
// into it is done. The 3D device installs the hook (null touched: every surface); the result
// is DD_OK or the error of a failed drawing thread, which the caller returns.
using FinishDrawingFn = uint32_t (*)(const Surface::Object* touched);
void setFinishDrawing(FinishDrawingFn fn);
uint32_t finishDrawing(const Surface::Object* touched);

// Presentation of the front buffer in the SDL window (nothing headless).
void present(const Surface::Object& front);
void stopPresenting();

}  // namespace plat::video
