// The 3D device: Direct3D of a DirectDraw object, the two device faces and their render-state
// blocks, DrawPrimitive through the rasterizer, the shared handle namespace and the journal.
#include "platform/device3d.h"

#include <algorithm>
#include <thread>

#include "platform/device3d_internal.h"

namespace plat::device3d {

// Callers pass one of these to choose a driver; findDriver compares it with the drivers of the
// card's profile. The extern declarations in the header give these constants external linkage.
const Guid IID_IDirect3DRampDevice = {
    0xF2086B20, 0x259F, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
const Guid IID_IDirect3DRGBDevice = {
    0xA4665C60, 0x2673, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
const Guid IID_IDirect3DHALDevice = {
    0x84E63DE0, 0x46AA, 0x11CF, {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
const Guid IID_IDirect3DMMXDevice = {
    0x881949A1, 0xD6F3, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};

namespace {

// Borrowed from the caller of setJournal, so it must outlive the recording; null means nothing is
// recorded.
std::vector<CallRecord>* journal = nullptr;
int objectsAlive = 0;
// Read by the device constructor; setRenderThreads holds it to 1..raster::kMaxThreads.
int threadsForDevices = 1;

// Live devices, for the video layer's hook: drawing pending into a surface is done before the
// surface is touched outside the device.
std::vector<Device::Object*>& liveDevices() {
  // Raw pointers: Device::Object adds itself when made and takes itself out when destroyed.
  static std::vector<Device::Object*> devices;
  return devices;
}

}  // namespace

// Finishes the pending drawing of the devices that use the touched surface as target or as
// attached Z-buffer; null matches any surface. The device in except is passed over, which lets a
// device that is about to draw flush the others without flushing itself. A failure does not stop
// the loop, so the remaining devices still draw, and the last failure is returned.
uint32_t finishDrawingInto(const video::Surface::Object* touched, const Device::Object* except) {
  uint32_t result = D3D_OK;
  for (Device::Object* d : liveDevices()) {
    const video::Surface::Object& t = *d->target;
    if (d == except || (touched && touched != &t && touched != t.zBuffer.get())) continue;
    if (const uint32_t r = d->finish(); r != D3D_OK) result = r;
  }
  return result;
}

namespace {

// One namespace for material and texture handles: handle h is entry h - 1.
struct HandleEntry {
  // At most one of the two is set, and both null marks a free slot. The pointers do not keep their
  // object alive, so a handle has to be dropped before its object goes.
  Material::Object* material = nullptr;
  Texture::Object* texture = nullptr;
};
std::vector<HandleEntry>& handles() {
  static std::vector<HandleEntry> table;
  return table;
}

// Takes the first free slot before growing the table: with handles 1 to 3 given out and 2 dropped,
// the next one is 2 again. A number kept after its drop can therefore come to name another object.
uint32_t newHandle(const HandleEntry& entry) {
  auto& table = handles();
  const auto freeSlot = std::find_if(table.begin(), table.end(),
                                     [](const HandleEntry& e) { return !e.material && !e.texture; });
  if (freeSlot != table.end()) {
    *freeSlot = entry;
    return static_cast<uint32_t>(freeSlot - table.begin()) + 1;
  }
  table.push_back(entry);
  return static_cast<uint32_t>(table.size());
}

// Handle 0 and numbers past the table give null. The pointer is into the vector, so it must not be
// kept across newHandle, which may move the entries.
const HandleEntry* entryOf(uint32_t handle) {
  const auto& table = handles();
  return (handle == 0 || handle > table.size()) ? nullptr : &table[handle - 1];
}

const video::DriverProfile* findDriver(const video::CardProfile& card, const Guid& guid) {
  for (const video::DriverProfile& d : card.drivers)
    if (d.guid == guid) return &d;
  return nullptr;
}

// 16 bits a pixel is a requirement of prepare, which hands the rasterizer a pitch counted in
// 16-bit units.
bool drawableTarget(const video::Surface::Object& s) {
  return (s.caps & video::DDSCAPS_3DDEVICE) && (s.format.dwFlags & video::DDPF_RGB) &&
         s.format.dwRGBBitCount == 16;
}

// Shared by both device faces; version decides which methods the new device answers. A lost
// surface is reported before its format is judged, and out is null on failures after the argument
// check.
uint32_t makeDevice(video::Surface* surface, const video::CardProfile& card, const Guid& guid, int version,
                    Device** out) {
  if (!surface || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  const auto& target = surface->object();
  if (target->lost) return DDERR_SURFACELOST;
  if (!drawableTarget(*target)) return DDERR_INVALIDCAPS;
  const video::DriverProfile* driver = findDriver(card, guid);
  if (!driver) return video::kResultNoInterface;
  *out = new Device(std::make_shared<Device::Object>(target, *driver), version);
  return DD_OK;
}

uint32_t drawResult(raster::Result r) {
  switch (r) {
    case raster::Result::Ok:
      return D3D_OK;
    case raster::Result::NoTarget:
      return DDERR_SURFACELOST;
    // Results other than Ok and NoTarget are reported as bad arguments.
    default:
      return DDERR_INVALIDPARAMS;
  }
}

}  // namespace

// The object pointer serves as an identity in the record and is not followed here.
void note(CallRecord::Op op, const void* object, uint32_t a, uint32_t b) {
  if (journal) journal->push_back(CallRecord{op, object, a, b});
}
void countObject(int delta) { objectsAlive += delta; }
void setJournal(std::vector<CallRecord>* j) { journal = j; }

// Does not touch live devices; setLiveRenderThreads does that as well.
void setRenderThreads(int threads) { threadsForDevices = std::clamp(threads, 1, raster::kMaxThreads); }
int renderThreads() { return threadsForDevices; }
uint32_t setLiveRenderThreads(int threads) {
  setRenderThreads(threads);
  uint32_t result = D3D_OK;
  for (Device::Object* d : liveDevices()) {
    // What the device has recorded is drawn before its thread count changes. A failure is
    // remembered while the loop goes on, so the remaining devices still get the new count.
    if (const uint32_t r = d->finish(); r != D3D_OK) result = r;
    if (d->pipeline.setThreads(threadsForDevices) != raster::Result::Ok) result = DDERR_GENERIC;
  }
  return result;
}
int defaultRenderThreads() {
  // hardware_concurrency may answer 0 when the count is unknown; that gives -1 and is raised to 1.
  // Four cores give 3 threads.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 1, raster::kMaxThreads);
}
int liveObjects() { return objectsAlive; }

// The handle is made on first request and then kept in the material, so repeated calls answer the
// same number. textureHandle works the same way.
uint32_t materialHandle(Material::Object& material) {
  if (material.handle == 0) material.handle = newHandle(HandleEntry{&material, nullptr});
  return material.handle;
}

uint32_t textureHandle(Texture::Object& texture) {
  if (texture.handle == 0) texture.handle = newHandle(HandleEntry{nullptr, &texture});
  return texture.handle;
}

// Null for handle 0, a free slot or a texture's handle, since both kinds share one table.
const Material::Object* findMaterial(uint32_t handle) {
  const HandleEntry* e = entryOf(handle);
  return e ? e->material : nullptr;
}

// The rasterizer's lookup callback, registered by the device constructor; the unused first
// parameter is the context, passed there as null. The texture is refreshed at each lookup, so the
// rasterizer gets what refresh returns now and not an older pointer.
const raster::Texture* findTexture(void*, uint32_t handle) {
  const HandleEntry* e = entryOf(handle);
  return (e && e->texture) ? e->texture->refresh() : nullptr;
}

// Empties the slot without removing it, because removal would shift the handles behind it.
void dropHandle(uint32_t handle) {
  if (handle != 0 && handle <= handles().size()) handles()[handle - 1] = HandleEntry{};
}

// ---- Direct3D ---------------------------------------------------------------------------

namespace {
// The two public queries differ in the version they pass, and that version later decides whether
// createDevice is available. A card profile without Direct3D answers as if the interface did not
// exist.
uint32_t queryDirect3DVersion(video::DirectDraw* directDraw, int version, Direct3D** out) {
  if (!directDraw || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (!directDraw->object()->card.direct3D) return video::kResultNoInterface;
  *out = new Direct3D(std::make_shared<Direct3D::Object>(Direct3D::Object{directDraw->object()}), version);
  return DD_OK;
}
}  // namespace

uint32_t queryDirect3D(video::DirectDraw* directDraw, Direct3D** out) {
  return queryDirect3DVersion(directDraw, 1, out);
}
uint32_t queryDirect3D2(video::DirectDraw* directDraw, Direct3D** out) {
  return queryDirect3DVersion(directDraw, 2, out);
}

uint32_t queryDevice(video::Surface* surface, const Guid& driver, Device** out) {
  if (!surface) return DDERR_INVALIDPARAMS;
  // The surface refers to its DirectDraw object weakly, so that object may be gone already; the
  // locked pointer keeps it and its card alive through the call.
  const auto owner = surface->object()->owner.lock();
  if (!owner) return DDERR_INVALIDOBJECT;
  return makeDevice(surface, owner->card, driver, 1, out);
}

Direct3D::Direct3D(std::shared_ptr<Object> object, int version)
    : object_(std::move(object)), version_(version) {
  countObject(1);
}
Direct3D::~Direct3D() { countObject(-1); }

// A callback that answers false ends the enumeration early, which still counts as success.
uint32_t Direct3D::enumDevices(const DeviceEnumFn& callback) {
  if (!callback) return DDERR_INVALIDPARAMS;
  for (const video::DriverProfile& d : object_->directDraw->card.drivers)
    if (!callback(d.guid, d.description.c_str(), d.name.c_str(), d.hardware, d.emulation)) break;
  return D3D_OK;
}

// The new viewport belongs to no device; it must go through addViewport before it can become
// current.
uint32_t Direct3D::createViewport(Viewport** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = new Viewport(std::make_shared<Viewport::Object>());
  return D3D_OK;
}

uint32_t Direct3D::createMaterial(Material** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = new Material(std::make_shared<Material::Object>());
  return D3D_OK;
}

uint32_t Direct3D::createLight(Light** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = new Light(std::make_shared<Light::Object>());
  return D3D_OK;
}

uint32_t Direct3D::createDevice(const Guid& deviceClass, video::Surface* surface, Device** out) {
  // Cleared first, so out is also null when the version check refuses the call; makeDevice deals
  // with a null out.
  if (out) *out = nullptr;
  if (version_ < 2) return video::kResultNoInterface;
  return makeDevice(surface, object_->directDraw->card, deviceClass, 2, out);
}

// ---- Device -----------------------------------------------------------------------------

Device::Object::Object(std::shared_ptr<video::Surface::Object> renderTarget,
                       const video::DriverProfile& driverProfile)
    : target(std::move(renderTarget)), driver(driverProfile) {
  countObject(1);
  pipeline.setThreads(threadsForDevices);
  // The hook looks up the live devices when it runs, so it can stay installed after the last one
  // is gone. It passes no exception: a surface touched from outside needs the drawing of all its
  // devices finished.
  if (liveDevices().empty())
    video::setFinishDrawing([](const video::Surface::Object* touched) { return finishDrawingInto(touched, nullptr); });
  liveDevices().push_back(this);
  // A driver with this capability gets no Z-buffer in prepare and starts with Z testing off.
  zBufferless = (driver.hardware.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_ZBUFFERLESSHSR) != 0;
  pipeline.setTextureLookup(findTexture, nullptr);
  // The block starts as the rasterizer starts; Z is on when the device uses the Z-buffer.
  const raster::State& s = pipeline.state();
  // getRenderState reads this block, so it has to be seeded with the rasterizer's own starting
  // values; otherwise a state read before it was set could differ from what is drawn.
  renderStates[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = s.perspective;
  renderStates[D3DRENDERSTATE_FILLMODE] = s.fillMode;
  renderStates[D3DRENDERSTATE_SHADEMODE] = s.shadeMode;
  renderStates[D3DRENDERSTATE_ZWRITEENABLE] = s.zWriteEnable;
  renderStates[D3DRENDERSTATE_TEXTUREMAG] = s.textureMag;
  renderStates[D3DRENDERSTATE_TEXTUREMIN] = s.textureMin;
  renderStates[D3DRENDERSTATE_SRCBLEND] = s.srcBlend;
  renderStates[D3DRENDERSTATE_DESTBLEND] = s.destBlend;
  renderStates[D3DRENDERSTATE_TEXTUREMAPBLEND] = s.textureMapBlend;
  renderStates[D3DRENDERSTATE_CULLMODE] = s.cullMode;
  renderStates[D3DRENDERSTATE_ZFUNC] = s.zFunc;
  renderStates[D3DRENDERSTATE_ALPHAFUNC] = s.alphaFunc;
  renderStates[D3DRENDERSTATE_PLANEMASK] = 0xFFFFFFFF;
  // Goes through setState rather than a plain store, so that the block and the rasterizer agree on
  // it.
  setState(D3DRENDERSTATE_ZENABLE, zBufferless ? 0 : 1);
}

Device::Object::~Object() {
  auto& devices = liveDevices();
  // Without this, finishDrawingInto would go on to call a destroyed device.
  devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
  countObject(-1);
}

uint32_t Device::Object::finish() { return pipeline.flush() == raster::Result::Ok ? D3D_OK : DDERR_GENERIC; }

// Indexes the block unchecked: callers must keep state below kRenderStates, as
// Device::setRenderState does.
void Device::Object::setState(uint32_t state, uint32_t value) {
  renderStates[state] = value;
  pipeline.setRenderState(state, value);  // states the rasterizer does not draw are kept only
}

void Device::Object::setLight(uint32_t state, uint32_t value) {
  lightStates[state] = value;
  // Ambient goes to the rasterizer at once. The material handle is just stored here and looked up
  // by prepare at each draw, so later changes to the material reach the next draw.
  if (state == D3DLIGHTSTATE_AMBIENT) pipeline.setAmbient(value);
}

bool Device::Object::owns(const Viewport::Object* viewport) const {
  return std::any_of(viewports.begin(), viewports.end(), [&](const auto& v) { return v.get() == viewport; });
}

// Brings the rasterizer up to date before each draw: target, viewport, lights, material and
// texture. The surfaces and the viewport can change between draws without the device being told,
// so these are read afresh each time.
uint32_t Device::Object::prepare(const Viewport::Object& viewport) {
  video::Surface::Object& t = *target;
  if (t.lost) return DDERR_SURFACELOST;
  // Another device drawing into the same target or Z-buffer draws its part first, so the
  // draws of both land in the order they came.
  if (const uint32_t r = finishDrawingInto(&t, this); r != D3D_OK) return r;
  // The call above finds devices whose target or Z-buffer is this target; this one finds devices
  // that draw elsewhere but share the Z-buffer.
  if (t.zBuffer)
    if (const uint32_t r = finishDrawingInto(t.zBuffer.get(), this); r != D3D_OK) return r;
  raster::Target rt;
  rt.color = t.storage.data();
  // The surface pitch is in bytes and the rasterizer counts 16-bit units: a pitch of 1280 becomes
  // 640.
  rt.colorPitch = t.pitch / 2;
  rt.width = static_cast<int>(t.width);
  rt.height = static_cast<int>(t.height);
  const video::Surface::Object* z = t.zBuffer.get();
  // With a lost or missing Z-buffer the draw still goes ahead, with the Z fields of the target
  // left as they were initialised.
  if (!zBufferless && z && !z->lost) {
    rt.z = t.zBuffer->storage.data();
    rt.zPitch = z->pitch / 2;
  }
  pipeline.setTarget(rt);
  // The kind records which of the two descriptions the viewport holds; any other value means none
  // has been set, and the draw is refused.
  if (viewport.kind == 1)
    pipeline.setViewport(viewport.v1);
  else if (viewport.kind == 2)
    pipeline.setViewport2(viewport.v2);
  else
    return D3DERR_VIEWPORTDATANOTSET;
  // A member that is refilled per draw, so its memory can be reused. Lights beyond
  // raster::kMaxLights are left out.
  lightScratch.clear();
  for (const auto& l : viewport.lights) lightScratch.push_back(l->desc);
  pipeline.setLights(lightScratch.data(), std::min(lightScratch.size(), raster::kMaxLights));
  if (const Material::Object* m = findMaterial(lightStates[D3DLIGHTSTATE_MATERIAL]))
    pipeline.setMaterial(m->desc);
  // The texture is looked up again, so a released texture is never drawn from.
  pipeline.setRenderState(D3DRENDERSTATE_TEXTUREHANDLE, renderStates[D3DRENDERSTATE_TEXTUREHANDLE]);
  return D3D_OK;
}

// Device adds nothing to the live count; its Object does, in its own constructor.
Device::Device(std::shared_ptr<Object> object, int version) : object_(std::move(object)), version_(version) {}
Device::~Device() = default;

uint32_t Device::getCaps(D3DDEVICEDESC* hardware, D3DDEVICEDESC* emulation) {
  if (!hardware || !emulation) return DDERR_INVALIDPARAMS;
  *hardware = object_->driver.hardware;
  *emulation = object_->driver.emulation;
  return D3D_OK;
}

uint32_t Device::enumTextureFormats(const TextureFormatEnumFn& callback) {
  if (!callback) return DDERR_INVALIDPARAMS;
  for (const video::PixelFormat& f : object_->driver.textureFormats) {
    video::SurfaceDesc d;
    d.dwSize = video::kSurfaceDescSize;
    // Tells the callback which fields of the description are filled in: the caps and the pixel
    // format.
    d.dwFlags = video::DDSD_CAPS | video::DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = video::DDSCAPS_TEXTURE;
    d.ddpfPixelFormat = f;
    if (!callback(d)) break;
  }
  return D3D_OK;
}

uint32_t Device::addViewport(Viewport* viewport) {
  if (!viewport) return DDERR_INVALIDPARAMS;
  const auto& v = viewport->object();
  // A viewport belongs to one device at a time. Its link back is weak while the device holds the
  // viewport strongly, so the two do not keep each other alive, and a viewport whose device is
  // gone can be added again.
  if (!v->device.expired()) return DDERR_INVALIDPARAMS;
  v->device = object_;
  object_->viewports.push_back(v);
  return D3D_OK;
}

uint32_t Device::deleteViewport(Viewport* viewport) {
  if (!viewport || !object_->owns(viewport->object().get())) return DDERR_INVALIDPARAMS;
  auto& list = object_->viewports;
  // The caller's Viewport still holds the object, so it survives this erase and can be used below.
  list.erase(std::remove(list.begin(), list.end(), viewport->object()), list.end());
  // Otherwise later draws would go on through a viewport the device no longer owns.
  if (object_->current == viewport->object()) object_->current.reset();
  viewport->object()->device.reset();
  return D3D_OK;
}

// Scenes do not nest. The flag is what drawIndexedPrimitive checks, and refused calls leave no
// journal record.
uint32_t Device::beginScene() {
  if (object_->inScene) return D3DERR_SCENE_IN_SCENE;
  object_->inScene = true;
  note(CallRecord::BeginScene, this);
  return D3D_OK;
}

uint32_t Device::endScene() {
  if (!object_->inScene) return D3DERR_SCENE_NOT_IN_SCENE;
  object_->inScene = false;
  note(CallRecord::EndScene, this);
  // Drawing still pending is done here, so its failure can surface as the result of endScene; the
  // scene is closed in either case.
  return object_->finish();
}

uint32_t Device::setCurrentViewport(Viewport* viewport) {
  if (version_ < 2) return video::kResultNoInterface;
  // The viewport must have been added to this device first.
  if (!viewport || !object_->owns(viewport->object().get())) return DDERR_INVALIDPARAMS;
  object_->current = viewport->object();
  note(CallRecord::SetCurrentViewport, this);
  return D3D_OK;
}

uint32_t Device::setRenderState(uint32_t state, uint32_t value) {
  if (version_ < 2) return video::kResultNoInterface;
  // The number indexes the state block, so this check keeps the access within it.
  if (state >= kRenderStates) return DDERR_INVALIDPARAMS;
  object_->setState(state, value);
  note(CallRecord::SetRenderState, this, state, value);
  return D3D_OK;
}

// Answers from the device's own block, which also holds the states the rasterizer does not draw.
uint32_t Device::getRenderState(uint32_t state, uint32_t* value) {
  if (version_ < 2) return video::kResultNoInterface;
  if (state >= kRenderStates || !value) return DDERR_INVALIDPARAMS;
  *value = object_->renderStates[state];
  return D3D_OK;
}

uint32_t Device::setLightState(uint32_t state, uint32_t value) {
  if (version_ < 2) return video::kResultNoInterface;
  // Light states count from 1, so 0 is refused along with numbers past the block.
  if (state == 0 || state >= kLightStates) return DDERR_INVALIDPARAMS;
  object_->setLight(state, value);
  return D3D_OK;
}

uint32_t Device::getLightState(uint32_t state, uint32_t* value) {
  if (version_ < 2) return video::kResultNoInterface;
  if (state == 0 || state >= kLightStates || !value) return DDERR_INVALIDPARAMS;
  *value = object_->lightStates[state];
  return D3D_OK;
}

uint32_t Device::setTransform(uint32_t which, const D3DMATRIX* matrix) {
  if (version_ < 2) return video::kResultNoInterface;
  // The rasterizer judges the transform number; its refusal becomes DDERR_INVALIDPARAMS and leaves
  // no journal record.
  if (!matrix || !object_->pipeline.setTransform(which, *matrix)) return DDERR_INVALIDPARAMS;
  note(CallRecord::SetTransform, this, which);
  return D3D_OK;
}

uint32_t Device::getTransform(uint32_t which, D3DMATRIX* matrix) {
  if (version_ < 2) return video::kResultNoInterface;
  // The range is checked here because transform() returns a matrix and has no way to report a bad
  // number.
  if (!matrix || which < D3DTRANSFORMSTATE_WORLD || which > D3DTRANSFORMSTATE_PROJECTION)
    return DDERR_INVALIDPARAMS;
  *matrix = object_->pipeline.transform(which);
  return D3D_OK;
}

uint32_t Device::multiplyTransform(uint32_t which, const D3DMATRIX* matrix) {
  if (version_ < 2) return video::kResultNoInterface;
  if (!matrix || !object_->pipeline.multiplyTransform(which, *matrix)) return DDERR_INVALIDPARAMS;
  // Recorded as SetTransform, so the journal does not tell a multiply from a set.
  note(CallRecord::SetTransform, this, which);
  return D3D_OK;
}

uint32_t Device::drawPrimitive(uint32_t primitiveType, uint32_t vertexType, const void* vertices,
                               uint32_t vertexCount, uint32_t) {
  // Null indices select the plain path in the call below, so both entry points share the same
  // checks and preparation.
  return drawIndexedPrimitive(primitiveType, vertexType, vertices, vertexCount, nullptr, 0, 0);
}

uint32_t Device::drawIndexedPrimitive(uint32_t primitiveType, uint32_t vertexType, const void* vertices,
                                      uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                      uint32_t) {
  // The order of the checks decides which error a caller sees: version, open scene, current
  // viewport, then whatever prepare reports, such as a lost target.
  if (version_ < 2) return video::kResultNoInterface;
  Object& d = *object_;
  if (!d.inScene) return D3DERR_SCENE_NOT_IN_SCENE;
  if (!d.current) return DDERR_INVALIDPARAMS;
  if (const uint32_t r = d.prepare(*d.current); r != D3D_OK) return r;
  // Noted after prepare has passed and before the rasterizer runs: a draw refused by the checks
  // above is absent from the journal, while one the rasterizer refuses is present. Without indices
  // the index count is recorded as 0, whatever was passed.
  note(CallRecord::DrawPrimitive, this, vertexCount, indices ? indexCount : 0);
  const raster::Result r = indices
                               ? d.pipeline.drawIndexedPrimitive(primitiveType, vertexType, vertices,
                                                                 vertexCount, indices, indexCount)
                               : d.pipeline.drawPrimitive(primitiveType, vertexType, vertices, vertexCount);
  return drawResult(r);
}

}  // namespace plat::device3d
