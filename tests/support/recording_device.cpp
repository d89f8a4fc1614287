/*
 * Listens to the 3D device through a journal and reads its current state back for tests. The
 * journal grows as the game makes calls, and the query methods filter it down to calls on
 * VidCtrl.lpD3DDev2. Props made here are kept in three lists until releaseProps or the destructor
 * releases them. The failed-call checks are EXPECTs, so a test goes on with a zero or default
 * result.
 */
#include "support/recording_device.h"

#include <gtest/gtest.h>

#include "display/vidctrl.h"
#include "platform/device3d_internal.h"

namespace d3d = plat::device3d;
namespace dd = plat::video;

// The device keeps the address of journal_, so the object must stay where it is; copying is
// deleted for that.
RecordingDevice::RecordingDevice() { d3d::setJournal(&journal_); }

RecordingDevice::~RecordingDevice() {
  // The journal is detached before the props go, so no later call can write to a vector that is
  // being destroyed.
  d3d::setJournal(nullptr);
  releaseProps();
}

void RecordingDevice::clear() {
  journal_.clear();
  // The triangle count lives in the device, so without one there is just the journal to clear.
  if (VidCtrl.lpD3DDev2) VidCtrl.lpD3DDev2->object()->pipeline.resetStats();
}

std::vector<RecordingDevice::StateSet> RecordingDevice::states() const {
  std::vector<StateSet> out;
  for (const d3d::CallRecord& r : journal_)
    if (r.op == d3d::CallRecord::SetRenderState && r.object == VidCtrl.lpD3DDev2) out.push_back({r.a, r.b});
  return out;
}

std::vector<uint32_t> RecordingDevice::sent(uint32_t state) const {
  std::vector<uint32_t> out;
  for (const StateSet& s : states())
    if (s.state == state) out.push_back(s.value);
  return out;
}

std::vector<RecordingDevice::Draw> RecordingDevice::draws() const {
  std::vector<Draw> out;
  for (const d3d::CallRecord& r : journal_)
    if (r.op == d3d::CallRecord::DrawPrimitive && r.object == VidCtrl.lpD3DDev2) out.push_back({r.a, r.b});
  return out;
}

int RecordingDevice::transformsSet(uint32_t which) const {
  int n = 0;
  // The condition adds 1 for a matching record and 0 for another.
  for (const d3d::CallRecord& r : journal_)
    n += r.op == d3d::CallRecord::SetTransform && r.object == VidCtrl.lpD3DDev2 && r.a == which;
  return n;
}

uint32_t RecordingDevice::renderState(uint32_t state) const {
  uint32_t v = 0;
  EXPECT_EQ(VidCtrl.lpD3DDev2->getRenderState(state, &v), DD_OK);
  return v;
}

uint32_t RecordingDevice::lightState(uint32_t state) const {
  uint32_t v = 0;
  EXPECT_EQ(VidCtrl.lpD3DDev2->getLightState(state, &v), DD_OK);
  return v;
}

uint64_t RecordingDevice::trianglesDrawn() const {
  return VidCtrl.lpD3DDev2->object()->pipeline.stats().triangles;
}

bool RecordingDevice::inViewport2(d3d::Light* light) const {
  return light->object()->viewport == VidCtrl.viewport2->object().get();
}

D3DLIGHT2 RecordingDevice::lightDesc(d3d::Light* light) const {
  D3DLIGHT2 d{};
  EXPECT_EQ(light->getLight(&d), DD_OK);
  return d;
}

D3DCOLORVALUE RecordingDevice::background() const {
  uint32_t handle = 0;
  int valid = 0;
  EXPECT_EQ(VidCtrl.viewport2->getBackground(&handle, &valid), DD_OK);
  const d3d::Material::Object* m = d3d::findMaterial(handle);
  // A handle that finds no material gives -1 in all four channels, which no ordinary colour holds.
  return m ? m->desc.diffuse : D3DCOLORVALUE{-1, -1, -1, -1};
}

uint32_t RecordingDevice::solidTexture(uint16_t pixel, bool colourKeyed) {
  dd::SurfaceDesc d;
  d.dwSize = dd::kSurfaceDescSize;
  d.dwFlags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT | dd::DDSD_PIXELFORMAT;
  d.dwWidth = d.dwHeight = 8;
  d.ddsCaps.dwCaps = dd::DDSCAPS_TEXTURE | dd::DDSCAPS_SYSTEMMEMORY;
  d.ddpfPixelFormat.dwSize = sizeof(dd::PixelFormat);
  d.ddpfPixelFormat.dwFlags = dd::DDPF_RGB;
  d.ddpfPixelFormat.dwRGBBitCount = 16;
  // Five bits of red, six of green and five of blue: 0xF800 is full red, 0x07E0 full green.
  d.ddpfPixelFormat.dwRBitMask = 0xF800;
  d.ddpfPixelFormat.dwGBitMask = 0x07E0;
  d.ddpfPixelFormat.dwBBitMask = 0x001F;
  dd::Surface* surface = nullptr;
  EXPECT_EQ(VidCtrl.lpDD->createSurface(&d, &surface), DD_OK);
  if (!surface) return 0;
  // Stored at once, so the surface is released even when a later step fails.
  surfaces_.push_back(surface);
  dd::BltFx fx;
  fx.dwSize = dd::kBltFxSize;
  fx.dwFillColor = pixel;
  EXPECT_EQ(surface->blt(nullptr, nullptr, nullptr, dd::DDBLT_COLORFILL, &fx), DD_OK);
  if (colourKeyed) {
    // Low and high bound are both 0, so pixel value 0 alone is keyed out.
    const dd::ColorKey key{0, 0};
    EXPECT_EQ(surface->setColorKey(dd::DDCKEY_SRCBLT, &key), DD_OK);
  }
  d3d::Texture* texture = nullptr;
  EXPECT_EQ(d3d::queryTexture(surface, &texture), DD_OK);
  if (!texture) return 0;
  textures_.push_back(texture);
  uint32_t handle = 0;
  EXPECT_EQ(texture->getHandle(VidCtrl.lpD3DDev2, &handle), DD_OK);
  return handle;
}

uint32_t RecordingDevice::material(const D3DMATERIAL& desc) {
  d3d::Material* m = nullptr;
  EXPECT_EQ(VidCtrl.lpD3D2->createMaterial(&m), DD_OK);
  if (!m) return 0;
  materials_.push_back(m);
  EXPECT_EQ(m->setMaterial(&desc), DD_OK);
  uint32_t handle = 0;
  EXPECT_EQ(m->getHandle(VidCtrl.lpD3DDev2, &handle), DD_OK);
  return handle;
}

void RecordingDevice::releaseProps() {
  for (d3d::Texture* t : textures_) t->release();
  for (dd::Surface* s : surfaces_) s->release();
  for (d3d::Material* m : materials_) m->release();
  // Emptying the lists lets the destructor call this again without a second release.
  textures_.clear();
  surfaces_.clear();
  materials_.clear();
}
