// Texture surfaces: 8-bit palettised images turned into Direct3D textures in the format the
// device offers (a system-memory surface of converted texels and a video-memory texture loaded
// from it, with a colour key or an alpha format that stands in for one), display-format blit
// surfaces, and the rebuild of a texture after a surface loss. Used by the texture pages, the
// track mesh and the control-panel font.
#pragma once
#include <cstdint>

#include "platform/device3d.h"
#include "platform/video.h"

// Filled by the creator (DirectDraw object, texels, size, depth, palette, transparency, colour
// key, mip count), completed by Tex_CreateTexture or Tex_CreateBlitSurface.
struct TextureSurface {
  uint8_t alphaEmulation;  // an alpha format simulates the colour key
  plat::video::DirectDraw* directDraw;
  plat::video::Surface* systemSurface;
  plat::video::SurfaceDesc systemDesc;
  const uint8_t* texels;  // width x height palette indices, row after row
  uint32_t width, height;
  uint8_t bitDepth;  // asked for: 4, 8, 16, 24 or 32; then the depth of the format taken
  const plat::video::PaletteEntry* palette;  // 256 entries
  uint32_t transparent;                      // non-zero: index 0 is transparent
  plat::video::ColorKey colorKey;
  plat::video::Palette* ddPalette;  // made for 8-bit formats
  int32_t mipCount;                 // 0 when the device has no mip mapping
  plat::video::Surface* videoSurface;
  plat::video::SurfaceDesc videoDesc;
  plat::device3d::Texture* videoTexture;
  uint32_t textureHandle;  // what the renderers send as TEXTUREHANDLE
  plat::device3d::Texture* systemTexture;
};

// Creates the system surface with the converted texels and the video texture; with load set,
// loads the video texture and takes its handle on lpD3DDev. 0, or the first failing result
// (what was made so far stays in the record).
uint32_t Tex_CreateTexture(TextureSurface* t, int load);
// A system-memory surface in the display's format holding the converted texels, keyed on black
// when transparent. 0 or the failing result.
uint32_t Tex_CreateBlitSurface(TextureSurface* t);
// Releases the system and video surfaces, both textures and the palette, nulling each field
// its release frees; answers the count the palette release leaves.
uint32_t Tex_Release(TextureSurface* t);
// Converts width x height indices (size and pitch from dest) into dest's pixel format.
void Tex_ConvertTexels(const plat::video::SurfaceDesc* dest, const uint8_t* texels,
                       const plat::video::PaletteEntry* palette, void* destMemory);
// One mip level (nothing calls it): each texel of dest (size and pitch from dest) is the average
// colour of a 2^shift x 2^shift block of a 256-wide page of sourceRows rows of indices, packed
// into dest's fields, or for an 8-bit dest the palette index nearest to it (the lowest on ties).
// Nothing is written when the blocks would reach past the page.
void Tex_BuildMipLevel(const plat::video::SurfaceDesc* dest, const uint8_t* texels, uint32_t sourceRows,
                       const plat::video::PaletteEntry* palette, uint32_t shift, void* destMemory);

// The steps of the rebuild after a loss, so an owner can tell which one failed.
enum class TexRestoreStep { None, CreateSurface, Palette, QueryTexture, Load, Handle };
// Makes the video surface again from the video description (its palette and colour key with
// it), loads it from the system texture and takes the new handle. 0, or the failing result
// with the step in *failed.
uint32_t Tex_RestoreTexture(TextureSurface* t, TexRestoreStep* failed);

// Creates a surface and takes its IDirectDrawSurface3 face, releasing the first interface.
uint32_t Tex_CreateSurface3(plat::video::DirectDraw* dd, plat::video::SurfaceDesc* desc,
                            plat::video::Surface** out);
