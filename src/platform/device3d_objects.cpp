// Viewports (descriptions, clear, background, lights), materials, lights and textures of the
// 3D device.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "platform/device3d.h"
#include "platform/device3d_internal.h"

namespace plat::device3d {

namespace {

// Clamps first, then rounds to nearest: 0.5 gives 127.5 and so 128, while 1.7 gives 255.
uint8_t colorByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The rectangle cut to the viewport's area and the surface; false when nothing is left.
bool cut(const D3DRECT& r, const D3DRECT& area, const video::Surface::Object& s, D3DRECT& out) {
  // The result takes the innermost of each edge. The right and bottom edges are exclusive: x from
  // 0 to 700, cut to an area from 100 to 500 on a surface 640 wide, leaves columns 100 to 499.
  out.x1 = std::max({r.x1, area.x1, 0});
  out.y1 = std::max({r.y1, area.y1, 0});
  out.x2 = std::min({r.x2, area.x2, int32_t(s.width)});
  out.y2 = std::min({r.y2, area.y2, int32_t(s.height)});
  return out.x1 < out.x2 && out.y1 < out.y2;
}

// Does no bounds check of its own, so the rectangle must already have been through cut. The pitch
// is in bytes and the storage in 16-bit units: a pitch of 1280 steps 640 units per row.
void fill16(video::Surface::Object& s, const D3DRECT& r, uint16_t value) {
  const size_t stride = size_t(s.pitch) / 2;
  for (int32_t y = r.y1; y < r.y2; ++y) {
    uint16_t* row = s.storage.data() + size_t(y) * stride;
    std::fill(row + r.x1, row + r.x2, value);
  }
}

// The handle is looked up at each clear, so a later change to the material's diffuse colour shows
// in the next one. A handle that finds no material gives pixel 0.
uint16_t backgroundPixel(const Viewport::Object& v, const video::PixelFormat& format) {
  const Material::Object* m = findMaterial(v.background);
  if (!m) return 0;
  const D3DCOLORVALUE& c = m->desc.diffuse;
  return video::packColor(format, colorByte(c.r), colorByte(c.g), colorByte(c.b));
}

// A new version for a texture's texels (at creation and whenever its surface was written),
// never used before, so the rasterizer's expanded copy of an older texture at the same
// address is never taken.
uint32_t nextTextureVersion() {
  // One counter serves all textures, and it is atomic so that two threads cannot be given the same
  // version. The first one handed out is 1.
  static std::atomic<uint32_t> last{0};
  return ++last;
}

// Matches the exact channel masks, not just the bit depth. A 16-bit 5-5-5 surface without its
// alpha bit flagged is therefore not drawn, and refresh returns null for it.
std::optional<raster::Format> drawnFormat(const video::PixelFormat& f) {
  if (f.dwFlags & video::DDPF_PALETTEINDEXED8) return raster::Format::Pal8;
  if (!(f.dwFlags & video::DDPF_RGB) || f.dwRGBBitCount != 16) return std::nullopt;
  if (f.dwRBitMask == 0xF800 && f.dwGBitMask == 0x07E0 && f.dwBBitMask == 0x001F)
    return raster::Format::Rgb565;
  if (f.dwRBitMask == 0x7C00 && f.dwGBitMask == 0x03E0 && f.dwBBitMask == 0x001F &&
      (f.dwFlags & video::DDPF_ALPHAPIXELS) && f.dwRGBAlphaBitMask == 0x8000)
    return raster::Format::Argb1555;
  return std::nullopt;
}

}  // namespace

// ---- Viewport ---------------------------------------------------------------------------

Viewport::Object::Object() { countObject(1); }
// Lights can outlive the viewport and point back to it with a plain pointer. Clearing that pointer
// avoids leaving it dangling and lets the light be added to another viewport.
Viewport::Object::~Object() {
  for (const auto& l : lights) l->viewport = nullptr;
  countObject(-1);
}

// The right and bottom edges are exclusive: x 10 and width 100 give 10 to 110. Before any
// description is set, this reads the zeroed second kind and gives an empty rectangle.
D3DRECT Viewport::Object::area() const {
  const uint32_t x = kind == 1 ? v1.dwX : v2.dwX, y = kind == 1 ? v1.dwY : v2.dwY;
  const uint32_t w = kind == 1 ? v1.dwWidth : v2.dwWidth, h = kind == 1 ? v1.dwHeight : v2.dwHeight;
  return D3DRECT{int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)};
}

Viewport::Viewport(std::shared_ptr<Object> object) : object_(std::move(object)) {}
Viewport::~Viewport() = default;

uint32_t Viewport::setViewport(const D3DVIEWPORT* desc) {
  if (!desc || desc->dwSize != kViewportSize || desc->dwWidth == 0 || desc->dwHeight == 0)
    return DDERR_INVALIDPARAMS;
  object_->v1 = *desc;
  // The last description set decides which kind counts. The other stays stored, but its getter
  // refuses it until that kind is set again.
  object_->kind = 1;
  note(CallRecord::SetViewport, this, 1);
  return D3D_OK;
}

uint32_t Viewport::getViewport(D3DVIEWPORT* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  if (object_->kind != 1) return D3DERR_VIEWPORTDATANOTSET;
  *out = object_->v1;
  return D3D_OK;
}

uint32_t Viewport::setViewport2(const D3DVIEWPORT2* desc) {
  if (!desc || desc->dwSize != kViewportSize || desc->dwWidth == 0 || desc->dwHeight == 0)
    return DDERR_INVALIDPARAMS;
  object_->v2 = *desc;
  object_->kind = 2;
  note(CallRecord::SetViewport, this, 2);
  return D3D_OK;
}

uint32_t Viewport::getViewport2(D3DVIEWPORT2* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  if (object_->kind != 2) return D3DERR_VIEWPORTDATANOTSET;
  *out = object_->v2;
  return D3D_OK;
}

uint32_t Viewport::transformUnclipped(uint32_t count, const D3DVECTOR* in, D3DTLVERTEX* out) {
  if (count && (!in || !out)) return DDERR_INVALIDPARAMS;
  // The viewport holds its device weakly, so the device may be gone. The lock keeps it alive until
  // this call returns.
  const auto device = object_->device.lock();
  if (!device) return D3DERR_VIEWPORTHASNODEVICE;
  // Points the pipeline at this viewport first, since the transform below runs on whatever the
  // pipeline was last given.
  if (const uint32_t r = device->prepare(*object_); r != D3D_OK) return r;
  std::vector<raster::ScreenPoint> points(count);
  if (device->pipeline.transformVertices({in, count}, points) != raster::Result::Ok)
    return D3DERR_VIEWPORTDATANOTSET;
  // Only the position and 1/w come from the transform; colour, specular and texture coordinates
  // are written as 0.
  for (uint32_t i = 0; i < count; ++i)
    out[i] = D3DTLVERTEX{points[i].sx, points[i].sy, points[i].sz, points[i].rhw, 0, 0, 0, 0};
  return D3D_OK;
}

uint32_t Viewport::clear(uint32_t count, const D3DRECT* rects, uint32_t flags) {
  const Object& v = *object_;
  // Flag bits other than target and Z-buffer are refused before anything is touched.
  if ((count && !rects) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER))) return DDERR_INVALIDPARAMS;
  const auto device = v.device.lock();
  if (!device) return D3DERR_VIEWPORTHASNODEVICE;
  if (v.kind == 0) return D3DERR_VIEWPORTDATANOTSET;
  video::Surface::Object& target = *device->target;
  if (target.lost) return DDERR_SURFACELOST;
  video::Surface::Object* z = target.zBuffer.get();
  if ((flags & D3DCLEAR_ZBUFFER) && z && z->lost) return DDERR_SURFACELOST;
  // Drawing may still be recorded and not yet done. It has to finish before the fill, or older
  // triangles would land on top of the cleared pixels. The Z-buffer gets the same treatment even
  // when only the target is cleared.
  if (const uint32_t r = finishDrawingInto(&target, nullptr); r != D3D_OK) return r;
  if (z)
    if (const uint32_t r = finishDrawingInto(z, nullptr); r != D3D_OK) return r;
  const uint16_t color = backgroundPixel(v, target.format);
  for (uint32_t i = 0; i < count; ++i) {
    D3DRECT r;
    // A rectangle wholly outside the viewport or target is skipped without an error. With a count
    // of 0 nothing is filled, yet the call succeeds and is noted.
    if (!cut(rects[i], v.area(), target, r)) continue;
    if (flags & D3DCLEAR_TARGET) fill16(target, r, color);
    // Asking for a Z clear on a target that has no Z-buffer is quietly ignored.
    if ((flags & D3DCLEAR_ZBUFFER) && z) fill16(*z, r, 0xFFFF);
  }
  note(CallRecord::Clear, this, flags, count);
  return D3D_OK;
}

uint32_t Viewport::setBackground(uint32_t materialHandle) {
  if (!findMaterial(materialHandle)) return DDERR_INVALIDPARAMS;
  // Keeps the handle and not the material, so the viewport does not keep the material alive. This
  // is why getBackground looks the handle up again to report whether it is still valid.
  object_->background = materialHandle;
  return D3D_OK;
}

uint32_t Viewport::getBackground(uint32_t* materialHandle, int* valid) {
  if (!materialHandle || !valid) return DDERR_INVALIDPARAMS;
  *materialHandle = object_->background;
  *valid = findMaterial(object_->background) != nullptr;
  return D3D_OK;
}

uint32_t Viewport::addLight(Light* light) {
  if (!light) return DDERR_INVALIDPARAMS;
  const auto& l = light->object();
  // A light belongs to one viewport at a time; adding it again to the same one is refused too, so
  // the list holds no duplicates.
  if (l->viewport) return D3DERR_LIGHTHASVIEWPORT;
  // The list shares ownership of the light, while the light's pointer back is plain, so the two do
  // not keep each other alive.
  l->viewport = object_.get();
  object_->lights.push_back(l);
  return D3D_OK;
}

uint32_t Viewport::deleteLight(Light* light) {
  if (!light) return DDERR_INVALIDPARAMS;
  const auto& l = light->object();
  if (l->viewport != object_.get()) return D3DERR_LIGHTNOTINTHISVIEWPORT;
  auto& list = object_->lights;
  // The light's own face still holds the object after the list lets go of it, so the back pointer
  // can be cleared afterwards.
  list.erase(std::remove(list.begin(), list.end(), l), list.end());
  l->viewport = nullptr;
  return D3D_OK;
}

// ---- Material and light -----------------------------------------------------------------

Material::Object::Object() { countObject(1); }
Material::Object::~Object() {
  // Takes the handle out of the shared namespace before the object goes, so a later lookup cannot
  // reach a dead material.
  dropHandle(handle);
  countObject(-1);
}

Material::Material(std::shared_ptr<Object> object) : object_(std::move(object)) {}
Material::~Material() = default;

uint32_t Material::setMaterial(const D3DMATERIAL* desc) {
  if (!desc || desc->dwSize != kMaterialSize) return DDERR_INVALIDPARAMS;
  object_->desc = *desc;
  return D3D_OK;
}

uint32_t Material::getMaterial(D3DMATERIAL* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = object_->desc;
  return D3D_OK;
}

// The device must be given but plays no part in the result, since handles are shared by all
// devices.
uint32_t Material::getHandle(Device* device, uint32_t* handle) {
  if (!device || !handle) return DDERR_INVALIDPARAMS;
  *handle = materialHandle(*object_);
  return D3D_OK;
}

Light::Object::Object() { countObject(1); }
Light::Object::~Object() { countObject(-1); }

Light::Light(std::shared_ptr<Object> object) : object_(std::move(object)) {}
Light::~Light() = default;

uint32_t Light::setLight(const D3DLIGHT2* desc) {
  if (!desc || desc->dwSize != kLightSize) return DDERR_INVALIDPARAMS;
  // A range test is enough because the four light types, point, spot, directional and parallel
  // point, are numbered in a row.
  if (desc->dltType < D3DLIGHT_POINT || desc->dltType > D3DLIGHT_PARALLELPOINT) return DDERR_INVALIDPARAMS;
  object_->desc = *desc;
  return D3D_OK;
}

uint32_t Light::getLight(D3DLIGHT2* out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = object_->desc;
  return D3D_OK;
}

// ---- Texture ----------------------------------------------------------------------------

Texture::Object::Object() { countObject(1); }
Texture::Object::~Object() {
  dropHandle(handle);
  countObject(-1);
}

// Returns a pointer into this object that the next refresh overwrites. Its texels are the
// surface's own storage, not a copy, so the result is good only while the texture and surface
// live.
const raster::Texture* Texture::Object::refresh() {
  video::Surface::Object& s = *surface;
  const auto format = drawnFormat(s.format);
  if (!format || s.lost) return nullptr;
  // Texels written through a lock or a blit since the last draw make a new version, so the
  // rasterizer expands them again.
  if (s.writes != surfaceWrites) {
    surfaceWrites = s.writes;
    drawn.version = nextTextureVersion();
  }
  drawn.fmt = *format;
  drawn.width = static_cast<int>(s.width);
  drawn.height = static_cast<int>(s.height);
  // The rasterizer's pitch counts texels: one byte each for palettized surfaces, two otherwise. A
  // byte pitch of 512 stays 512 for the first and becomes 256 for the second.
  drawn.pitch = *format == raster::Format::Pal8 ? s.pitch : s.pitch / 2;
  drawn.texels = s.storage.data();
  drawn.colorKeyed = s.hasSourceKey;
  // Reset first, so a surface that has lost its palette does not go on using the old table.
  drawn.palette = nullptr;
  if (*format == raster::Format::Pal8 && s.palette) {
    // Rebuilt on every call, because a palette change need not raise the surface's write count.
    // Red 0x12, green 0x34 and blue 0x56 pack to 0x00123456.
    for (size_t i = 0; i < palette.size(); ++i) {
      const video::PaletteEntry& e = s.palette->entries[i];
      palette[i] = uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue;
    }
    drawn.palette = palette.data();
  }
  return &drawn;
}

uint32_t queryTexture(video::Surface* surface, Texture** out) {
  if (!surface || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // Only a surface created with the texture capability has this face.
  if (!(surface->object()->caps & video::DDSCAPS_TEXTURE)) return video::kResultNoInterface;
  auto t = std::make_shared<Texture::Object>();
  t->surface = surface->object();
  // Takes the current write count along with a fresh version, so the first refresh does not make
  // another version unless the surface is written in between.
  t->surfaceWrites = t->surface->writes;
  t->drawn.version = nextTextureVersion();
  *out = new Texture(std::move(t));
  return D3D_OK;
}

Texture::Texture(std::shared_ptr<Object> object) : object_(std::move(object)) {}
Texture::~Texture() = default;

uint32_t Texture::getHandle(Device* device, uint32_t* handle) {
  if (!device || !handle) return DDERR_INVALIDPARAMS;
  *handle = textureHandle(*object_);
  return D3D_OK;
}

uint32_t Texture::load(Texture* source) {
  if (!source) return DDERR_INVALIDPARAMS;
  video::Surface::Object& to = *object_->surface;
  const video::Surface::Object& from = *source->object_->surface;
  if (to.lost || from.lost) return DDERR_SURFACELOST;
  // Texels are copied as they are, with no scaling or conversion of depth, so width, height and
  // bits per pixel must agree.
  if (to.width != from.width || to.height != from.height || to.bitsPerPixel() != from.bitsPerPixel())
    return D3DERR_TEXTURE_LOAD_FAILED;
  // Rounds up to whole bytes: 5 texels of 4 bits are 20 bits, so 3 bytes. Each surface steps by
  // its own pitch, and the padding after a row is not copied.
  const size_t rowBytes = (size_t(from.width) * from.bitsPerPixel() + 7) / 8;
  for (uint32_t y = 0; y < from.height; ++y)
    std::copy_n(from.bytes() + size_t(y) * from.pitch, rowBytes, to.bytes() + size_t(y) * to.pitch);
  // Copies the entries into the destination's own palette object, so the two stay separate and
  // anything else using that palette sees the new colours. If either surface has none, palettes
  // are left alone.
  if (to.palette && from.palette) to.palette->entries = from.palette->entries;
  ++to.writes;  // every texture of the surface expands the new texels at its next draw
  return D3D_OK;
}

}  // namespace plat::device3d
