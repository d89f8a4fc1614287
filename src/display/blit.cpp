/*
 * Draws flat rectangles and sprites on the back buffer through DirectDraw, and makes, fills and
 * releases the offscreen surfaces that serve as their sources. A picture normally goes from
 * BLT_CreateSurface through BLT_UploadSurface to one of the copy functions. The clipped copies
 * share clipToScreen, while the others pass their rectangles on as given. VidCtrl must already
 * hold the back buffer, the mode size and the colour tables. Fills and uploads leave their result
 * in DDRVAL, whereas copies only return theirs.
 */
#include "display/blit.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "display/texture.h"
#include "display/vidctrl.h"

namespace dd = plat::video;

// Starts at 1,228,800 bytes, which the log shows as 1200K.
uint32_t bltVideoBytes = kBltDisplayBytes;
uint32_t bltSystemBytes = 0;

namespace {

// A null rect fills the whole back buffer. The result stays in DDRVAL, where fillLogged picks it
// up for its message.
uint32_t fill(const dd::Rect* rect, uint8_t red, uint8_t green, uint8_t blue) {
  dd::BltFx fx;
  fx.dwSize = dd::kBltFxSize;
  fx.dwFillColor = BLT_Pixel(red, green, blue);
  DDRVAL = VidCtrl.backBuffer->blt(rect, nullptr, nullptr, dd::DDBLT_COLORFILL | dd::DDBLT_WAIT, &fx);
  return DDRVAL;
}

void fillLogged(const dd::Rect* rect, uint8_t red, uint8_t green, uint8_t blue, const char* what) {
  // Only the low 16 bits, the code part of the result, are logged: 0x887601C2 prints as 450.
  if (fill(rect, red, green, blue) != DD_OK) LOG_Printf("Error in %s %d", what, static_cast<int>(DDRVAL & 0xFFFF));
}

int32_t screenWidth() { return static_cast<int32_t>(VidCtrl.mode.width); }
int32_t screenHeight() { return static_cast<int32_t>(VidCtrl.mode.height); }

// These two results mean that video memory cannot take the surface, so system memory is worth a
// try; other failures are final.
bool shortOfVideoMemory(uint32_t result) {
  return result == DDERR_OUTOFVIDEOMEMORY || result == DDERR_NODIRECTDRAWHW;
}

dd::SurfaceDesc plainDesc(uint32_t width, uint32_t height, uint32_t memory) {
  dd::SurfaceDesc d;
  d.dwSize = dd::kSurfaceDescSize;
  // The flags name the fields that DirectDraw may read. No pixel format is among them, so the
  // surface takes the display's own.
  d.dwFlags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT;
  d.ddsCaps.dwCaps = dd::DDSCAPS_OFFSCREENPLAIN | memory;
  d.dwWidth = width;
  d.dwHeight = height;
  return d;
}

// Cuts a copy to (x, y) down to a screen of the given size: what lies beyond the right or the
// bottom edge is cut from the source's right or bottom, a negative x or y moves the source's
// left or top in and the destination to 0. False when nothing of it lies on the screen.
bool clipToScreen(int32_t& x, int32_t& y, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                  int32_t screenW, int32_t screenH, dd::Rect& from) {
  if (x >= screenW || y >= screenH || x + width <= 0 || y + height <= 0) return false;
  // While x is still negative, screenW - x also counts the hidden columns, which the next step
  // takes off. On a 640 screen, x = -10 with width 1000 gives 650 here and 640 in the end.
  width = std::min(width, screenW - x);
  height = std::min(height, screenH - y);
  if (x < 0) {
    // Subtracting a negative x moves the source right: x = -10, sourceX = 100 and width 50 become
    // x = 0 and source columns 110 to 150.
    sourceX -= x;
    width += x;
    x = 0;
  }
  if (y < 0) {
    sourceY -= y;
    height += y;
    y = 0;
  }
  from = dd::Rect{sourceX, sourceY, sourceX + width, sourceY + height};
  return true;
}

}  // namespace

uint16_t BLT_Pixel(uint8_t red, uint8_t green, uint8_t blue) {
  // Each table holds its channel's bits already in position, so OR puts the pixel together.
  return static_cast<uint16_t>(VidCtrl.redTable[red] | VidCtrl.greenTable[green] | VidCtrl.blueTable[blue]);
}

void BLT_ClrScreen(uint8_t red, uint8_t green, uint8_t blue) {
  fillLogged(nullptr, red, green, blue, "BLT_ClrScreen");
}

void BLT_ClrRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t red, uint8_t green,
                 uint8_t blue) {
  const dd::Rect r{left, top, right, bottom};
  fillLogged(&r, red, green, blue, "BLT_ClrRect");
}

void BLT_ClrRectClipped(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t red,
                        uint8_t green, uint8_t blue) {
  // On a 640-wide screen, columns -20 to 50 become 0 to 50, while 800 to 900 become 800 to 640,
  // which the test below drops.
  const dd::Rect r{std::max(left, 0), std::max(top, 0), std::min(right, screenWidth()),
                   std::min(bottom, screenHeight())};
  // Mended: a rectangle that keeps no pixel on the screen (wholly outside, or empty) draws
  // nothing rather than being sent and refused.
  if (r.left >= r.right || r.top >= r.bottom) return;
  fillLogged(&r, red, green, blue, "BLT_ClrRectClipped");
}

uint32_t BLT_Sprite(int32_t x, int32_t y, dd::Surface* source, int32_t sourceX, int32_t sourceY, int32_t width,
                    int32_t height) {
  dd::Rect from;
  if (!clipToScreen(x, y, sourceX, sourceY, width, height, screenWidth(), screenHeight(), from)) return DD_OK;
  // bltFast takes only a destination corner and refuses a copy that runs off the surface, hence
  // the clipping first. A lost surface is returned but not logged, as the frame loop restores
  // surfaces.
  const uint32_t r =
      VidCtrl.backBuffer->bltFast(x, y, source, &from, dd::DDBLTFAST_SRCCOLORKEY | dd::DDBLTFAST_WAIT);
  if (r != DD_OK && r != DDERR_SURFACELOST) LOG_Printf("Error drawing sprite");
  return r;
}

int BLT_Block(int32_t x, int32_t y, dd::Surface* source, int32_t sourceX, int32_t sourceY, int32_t width,
              int32_t height) {
  // Both rectangles have the same size, so blt copies without stretching.
  const dd::Rect to{x, y, x + width, y + height};
  const dd::Rect from{sourceX, sourceY, sourceX + width, sourceY + height};
  const uint32_t r = VidCtrl.backBuffer->blt(&to, source, &from, dd::DDBLT_WAIT, nullptr);
  if (r == DD_OK) return 1;
  if (r != DDERR_SURFACELOST) LOG_Printf("Error drawing block");
  return 0;
}

int BLT_BlockTo(dd::Surface* dest, int32_t x, int32_t y, dd::Surface* source, int32_t sourceX, int32_t sourceY,
                int32_t width, int32_t height) {
  const dd::Rect to{x, y, x + width, y + height};
  const dd::Rect from{sourceX, sourceY, sourceX + width, sourceY + height};
  // A null destination is turned into an error code and so takes the same logged failure path as a
  // refused blit.
  const uint32_t r = dest ? dest->blt(&to, source, &from, dd::DDBLT_WAIT, nullptr) : DDERR_INVALIDOBJECT;
  if (r == DD_OK) return 1;
  LOG_Printf("Error drawing block TO %d", static_cast<int>(r & 0x7FFF));
  return 0;
}

int BLT_BlockClipped(int32_t x, int32_t y, dd::Surface* source, int32_t sourceX, int32_t sourceY, int32_t width,
                     int32_t height) {
  dd::Rect from;
  if (!clipToScreen(x, y, sourceX, sourceY, width, height, screenWidth(), screenHeight(), from)) return 1;
  const uint32_t r = VidCtrl.backBuffer->bltFast(x, y, source, &from, dd::DDBLTFAST_NOCOLORKEY | dd::DDBLTFAST_WAIT);
  if (r == DD_OK) return 1;
  if (r != DDERR_SURFACELOST) LOG_Printf("Error drawing block");
  return 0;
}

uint32_t BLT_SpriteTo(dd::Surface* dest, int32_t x, int32_t y, dd::Surface* source, int32_t sourceX,
                      int32_t sourceY, int32_t width, int32_t height) {
  dd::Rect from;
  if (!clipToScreen(x, y, sourceX, sourceY, width, height, 640, 480, from)) return DD_OK;
  // The size comes from the clipped source, because blt would stretch if the two differed. At x =
  // 600 a sprite 100 wide keeps 40 columns and lands on 600 to 640.
  const dd::Rect to{x, y, x + (from.right - from.left), y + (from.bottom - from.top)};
  const uint32_t r =
      dest ? dest->blt(&to, source, &from, dd::DDBLT_KEYSRC | dd::DDBLT_WAIT, nullptr) : DDERR_INVALIDOBJECT;
  if (r != DD_OK) LOG_Printf("Error drawing sprite to");
  return r;
}

dd::Surface* BLT_CreateSurface(uint32_t width, uint32_t height, int colourKey, int videoMemory) {
  uint32_t memory = videoMemory ? dd::DDSCAPS_VIDEOMEMORY : dd::DDSCAPS_SYSTEMMEMORY;
  dd::SurfaceDesc desc = plainDesc(width, height, memory);
  dd::Surface* surface = nullptr;
  uint32_t r = Tex_CreateSurface3(VidCtrl.lpDD, &desc, &surface);
  // Only a video memory request is retried. The memory variable is changed as well, since it later
  // decides which account the surface is added to.
  if (videoMemory && shortOfVideoMemory(r)) {
    LOG_Printf("*** Warning: Insufficient memory to create a surface of %d by %d in video memory",
               static_cast<int>(width), static_cast<int>(height));
    memory = dd::DDSCAPS_SYSTEMMEMORY;
    desc = plainDesc(width, height, memory);
    r = Tex_CreateSurface3(VidCtrl.lpDD, &desc, &surface);
  }
  if (r != DD_OK) {
    LOG_Printf("Surface Create failed");
    return nullptr;
  }
  LOG_Printf("Surface Created");
  if (colourKey) {
    // Low and high ends of the key are both 0, so exactly the pixel value 0 is transparent. If the
    // key cannot be set, the surface is still returned, unkeyed.
    const dd::ColorKey black{0, 0};
    if (surface->setColorKey(dd::DDCKEY_SRCBLT, &black) != DD_OK) {
      LOG_Printf("Set Color failed");
      return surface;
    }
    LOG_Printf("Transparency set on surface");
  }
  (memory == dd::DDSCAPS_VIDEOMEMORY ? bltVideoBytes : bltSystemBytes) += width * height * 2;
  // Surfaces are counted at two bytes a pixel, so one of 256 by 128 has just added 64K to its
  // account.
  LOG_Printf(" Video Memory Used %dK", static_cast<int>(bltVideoBytes / 1024));
  LOG_Printf("System Memory Used %dK", static_cast<int>(bltSystemBytes / 1024));
  return surface;
}

uint32_t BLT_ReleaseSurface(dd::Surface* surface) {
  if (!surface) return 0;
  // A count above 0 means that something else still holds a reference, so the surface lives on.
  const uint32_t left = surface->release();
  if (left != 0) LOG_Printf("Failed to release blitter surface %d", static_cast<int>(left));
  return left;
}

uint32_t BLT_UploadSurface(dd::Surface* surface, const uint16_t* pixels, uint32_t width, uint32_t height) {
  dd::SurfaceDesc d;
  // DirectDraw checks the size field, so it must be set before the lock. If the lock fails,
  // nothing is held and there is nothing to unlock.
  d.dwSize = dd::kSurfaceDescSize;
  if ((DDRVAL = surface->lock(nullptr, &d, dd::DDLOCK_WAIT)) != DD_OK) return DDRVAL;
  LOG_Printf("Surface Locked");
  // Mended: the pixels must fit the 16-bit surface, so a larger block cannot write past it.
  uint32_t r = DD_OK;
  if (d.ddpfPixelFormat.dwRGBBitCount != 16)
    r = DDERR_INVALIDPIXELFORMAT;
  else if (width > d.dwWidth || height > d.dwHeight)
    r = DDERR_INVALIDRECT;
  // A refused block skips the copy through the loop condition. Destination rows are lPitch bytes
  // apart, which can exceed width * 2: with width 100 and pitch 256, row 2 is read from pixel 200
  // and written at byte 512.
  for (uint32_t y = 0; r == DD_OK && y < height; ++y)
    std::memcpy(static_cast<uint8_t*>(d.lpSurface) + size_t(y) * size_t(d.lPitch), pixels + size_t(y) * width,
                size_t(width) * 2);
  // Reached after a refusal too, because the surface must not stay locked.
  const uint32_t unlocked = surface->unlock();
  LOG_Printf("Surface Unlocked");
  // A refusal outranks the unlock result, so the caller learns the first cause.
  DDRVAL = r != DD_OK ? r : unlocked;
  return DDRVAL;
}
