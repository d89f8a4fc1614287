// Platform-internal: the objects behind the 3D device's faces, shared by device3d*.cpp.
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "platform/device3d.h"
#include "platform/raster.h"
#include "platform/video_internal.h"

namespace plat::device3d {

constexpr uint32_t kRenderStates = 256;
constexpr uint32_t kLightStates = 8;

struct Direct3D::Object {
  std::shared_ptr<video::DirectDraw::Object> directDraw;
};

struct Light::Object {
  Object();
  ~Object();
  D3DLIGHT2 desc{};
  const Viewport::Object* viewport = nullptr;  // the viewport it was added to
};

struct Material::Object {
  Object();
  ~Object();
  D3DMATERIAL desc{};
  uint32_t handle = 0;
};

struct Texture::Object {
  Object();
  ~Object();
  std::shared_ptr<video::Surface::Object> surface;
  uint32_t handle = 0;
  raster::Texture drawn;                // rebuilt from the surface at every lookup
  uint32_t surfaceWrites = 0;           // the surface's write count the version stands for
  std::array<uint32_t, 256> palette{};  // 0x00RRGGBB
  // The surface as the rasterizer draws it; null when its format is not one it draws.
  const raster::Texture* refresh();
};

struct Viewport::Object {
  Object();
  ~Object();
  std::weak_ptr<Device::Object> device;
  int kind = 0;  // description kind set last: 0 none, 1 or 2
  D3DVIEWPORT v1{};
  D3DVIEWPORT2 v2{};
  uint32_t background = 0;  // material handle; 0 none
  std::vector<std::shared_ptr<Light::Object>> lights;
  // The viewport's rectangle on its target.
  D3DRECT area() const;
};

struct ExecuteBuffer::Object {
  Object();
  ~Object();
  std::vector<uint8_t> memory;
  bool locked = false;
  D3DEXECUTEDATA data{};
};

struct Device::Object {
  Object(std::shared_ptr<video::Surface::Object> renderTarget, const video::DriverProfile& driverProfile);
  ~Object();
  std::shared_ptr<video::Surface::Object> target;
  video::DriverProfile driver;
  raster::Pipeline pipeline;
  std::array<uint32_t, kRenderStates> renderStates{};
  std::array<uint32_t, kLightStates> lightStates{};
  std::vector<std::shared_ptr<Viewport::Object>> viewports;
  std::shared_ptr<Viewport::Object> current;
  std::vector<D3DLIGHT2> lightScratch;  // the viewport's lights as the pipeline takes them
  bool inScene = false;
  bool zBufferless = false;  // hidden-surface removal without the Z-buffer

  void setState(uint32_t state, uint32_t value);
  void setLight(uint32_t state, uint32_t value);
  bool owns(const Viewport::Object* viewport) const;
  // Points the pipeline at the target, the viewport, its lights, the material and the current
  // texture; DDERR_SURFACELOST or D3DERR_VIEWPORTDATANOTSET when it cannot draw.
  uint32_t prepare(const Viewport::Object& viewport);
  // Does the drawing recorded so far: D3D_OK, or DDERR_GENERIC when a drawing thread failed.
  uint32_t finish();
};

// Has the drawing of every device into `touched` (its target or Z-buffer; every surface when
// null) done, but for `except`'s. D3D_OK, or the error of a failed drawing thread.
uint32_t finishDrawingInto(const video::Surface::Object* touched, const Device::Object* except);

// The handle namespace shared by both device faces and the viewports.
uint32_t materialHandle(Material::Object& material);
uint32_t textureHandle(Texture::Object& texture);
const Material::Object* findMaterial(uint32_t handle);
const raster::Texture* findTexture(void* context, uint32_t handle);
void dropHandle(uint32_t handle);

// The journal (tests): records a call when one is kept.
void note(CallRecord::Op op, const void* object, uint32_t a = 0, uint32_t b = 0);
// Live object counting.
void countObject(int delta);

// DirectX 5 results beyond the shared table.
constexpr uint32_t D3DERR_VIEWPORTDATANOTSET = 0x88760305;
constexpr uint32_t D3DERR_VIEWPORTHASNODEVICE = 0x88760306;
constexpr uint32_t D3DERR_LIGHTHASVIEWPORT = 0x887602EF;
constexpr uint32_t D3DERR_LIGHTNOTINTHISVIEWPORT = 0x887602F0;
constexpr uint32_t D3DERR_SCENE_IN_SCENE = 0x887602F8;
constexpr uint32_t D3DERR_SCENE_NOT_IN_SCENE = 0x887602F9;

}  // namespace plat::device3d
