// The device profile: what the machine's display cards offer (modes, capabilities, Direct3D
// drivers with their descriptions and texture formats). The production profile is one primary
// card at 640x480x16 whose three drivers all draw through the software rasterizer; tests set
// other profiles before enumeration to walk the other paths.
#pragma once
#include <string>
#include <vector>

#include "platform/device3d.h"
#include "platform/video.h"

namespace plat::video {

struct DriverProfile {
  Guid guid;
  std::string description;
  std::string name;
  D3DDEVICEDESC hardware{};
  D3DDEVICEDESC emulation{};
  std::vector<PixelFormat> textureFormats;
};

struct ModeProfile {
  uint32_t width = 640, height = 480;
  PixelFormat format;  // RGB with its masks
  uint32_t refreshRate = 0;
};

struct CardProfile {
  bool primary = false;  // enumerated with a null GUID, and taken for a null GUID
  Guid guid;             // used when not primary
  std::string description;
  std::string name;
  bool createFails = false;  // DirectDrawCreate answers DDERR_NODIRECTDRAWHW
  bool direct3D = true;      // the object answers IDirect3D
  Caps hardware;
  Caps emulation;
  std::vector<ModeProfile> modes;   // the first is the desktop mode
  uint32_t monitorFrequency = 0;    // 0: GetMonitorFrequency answers E_NOTIMPL
  uint32_t videoMemory = 8u << 20;  // bytes for video-memory surfaces
  uint32_t pitchPadding = 0;        // bytes added to every row of a surface (made even)
  std::vector<DriverProfile> drivers;
};

struct DeviceProfile {
  std::vector<CardProfile> cards;
};

// An RGB (or palettised) pixel format of the given flags, bit count and channel masks.
PixelFormat rgbFormat(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0);
// Formats the production drivers offer, and the 16-bit display formats.
PixelFormat palettised8Format();
PixelFormat rgb565Format();
PixelFormat argb1555Format();
PixelFormat rgb555Format();
// A driver description of the rasterizer's abilities: colour key, bilinear filtering, alpha
// blending, fog, Gouraud colour and specular, point/spot/directional lights; no mip mapping,
// no Z-bufferless hidden-surface removal.
D3DDEVICEDESC rasterizerDeviceDesc();

const DeviceProfile& productionProfile();
// The profile in use; enumeration and object creation read it. setProfile affects DirectDraw
// objects created afterwards.
const DeviceProfile& profile();
void setProfile(const DeviceProfile& p);
void resetProfile();  // back to the production profile

}  // namespace plat::video
