// The 3D device: the Direct3D objects reached through the video device (Direct3D, the two
// device faces, viewports, materials, lights, textures, execute buffers) over the software
// rasterizer. Each device face draws at once into its render target surface and the Z-buffer
// attached to it, with a render-state block of its own; material and texture handles come
// from one namespace shared by both faces and the viewports.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/raster_d3d.h"
#include "platform/video.h"

// Direct3D 5 records the device takes besides those of the rasterizer, with their real field
// names. Sizes the caller puts in dwSize follow.
struct D3DRECT {
  int32_t x1, y1, x2, y2;
};

struct D3DTRANSFORMCAPS {
  uint32_t dwSize;
  uint32_t dwCaps;
};

struct D3DLIGHTINGCAPS {
  uint32_t dwSize;
  uint32_t dwCaps;
  uint32_t dwLightingModel;
  uint32_t dwNumLights;
};

struct D3DPRIMCAPS {
  uint32_t dwSize;
  uint32_t dwMiscCaps;
  uint32_t dwRasterCaps;
  uint32_t dwZCmpCaps;
  uint32_t dwSrcBlendCaps;
  uint32_t dwDestBlendCaps;
  uint32_t dwAlphaCmpCaps;
  uint32_t dwShadeCaps;
  uint32_t dwTextureCaps;
  uint32_t dwTextureFilterCaps;
  uint32_t dwTextureBlendCaps;
  uint32_t dwTextureAddressCaps;
  uint32_t dwStippleWidth;
  uint32_t dwStippleHeight;
};

struct D3DDEVICEDESC {
  uint32_t dwSize;
  uint32_t dwFlags;
  uint32_t dcmColorModel;
  uint32_t dwDevCaps;
  D3DTRANSFORMCAPS dtcTransformCaps;
  uint32_t bClipping;
  D3DLIGHTINGCAPS dlcLightingCaps;
  D3DPRIMCAPS dpcLineCaps;
  D3DPRIMCAPS dpcTriCaps;
  uint32_t dwDeviceRenderBitDepth;
  uint32_t dwDeviceZBufferBitDepth;
  uint32_t dwMaxBufferSize;
  uint32_t dwMaxVertexCount;
  uint32_t dwMinTextureWidth, dwMinTextureHeight;
  uint32_t dwMaxTextureWidth, dwMaxTextureHeight;
  uint32_t dwMinStippleWidth, dwMaxStippleWidth;
  uint32_t dwMinStippleHeight, dwMaxStippleHeight;
};

struct D3DEXECUTEBUFFERDESC {
  uint32_t dwSize;
  uint32_t dwFlags;
  uint32_t dwCaps;
  uint32_t dwBufferSize;
  void* lpData;
};

struct D3DSTATUS {
  uint32_t dwFlags;
  uint32_t dwStatus;
  D3DRECT drExtent;
};

struct D3DEXECUTEDATA {
  uint32_t dwSize;
  uint32_t dwVertexOffset;
  uint32_t dwVertexCount;
  uint32_t dwInstructionOffset;
  uint32_t dwInstructionLength;
  uint32_t dwHVertexOffset;
  D3DSTATUS dsStatus;
};

// Clear flags.
constexpr uint32_t D3DCLEAR_TARGET = 0x1, D3DCLEAR_ZBUFFER = 0x2;

// Device description flags (D3DDEVICEDESC::dwFlags) and capability bits.
constexpr uint32_t D3DDD_COLORMODEL = 0x1, D3DDD_DEVCAPS = 0x2, D3DDD_TRANSFORMCAPS = 0x4;
constexpr uint32_t D3DDD_LIGHTINGCAPS = 0x8, D3DDD_BCLIPPING = 0x10, D3DDD_LINECAPS = 0x20;
constexpr uint32_t D3DDD_TRICAPS = 0x40, D3DDD_DEVICERENDERBITDEPTH = 0x80;
constexpr uint32_t D3DDD_DEVICEZBUFFERBITDEPTH = 0x100, D3DDD_MAXBUFFERSIZE = 0x200;
constexpr uint32_t D3DDD_MAXVERTEXCOUNT = 0x400;
constexpr uint32_t D3DCOLOR_MONO = 1, D3DCOLOR_RGB = 2;
constexpr uint32_t D3DDEVCAPS_FLOATTLVERTEX = 0x1, D3DDEVCAPS_EXECUTESYSTEMMEMORY = 0x10;
constexpr uint32_t D3DDEVCAPS_TLVERTEXSYSTEMMEMORY = 0x40, D3DDEVCAPS_TEXTURESYSTEMMEMORY = 0x100;
constexpr uint32_t D3DDEVCAPS_DRAWPRIMTLVERTEX = 0x400;
constexpr uint32_t D3DLIGHTCAPS_POINT = 0x1, D3DLIGHTCAPS_SPOT = 0x2;
constexpr uint32_t D3DLIGHTCAPS_DIRECTIONAL = 0x4, D3DLIGHTCAPS_PARALLELPOINT = 0x8;
constexpr uint32_t D3DLIGHTINGMODEL_RGB = 0x1;
constexpr uint32_t D3DTRANSFORMCAPS_CLIP = 0x1;
constexpr uint32_t D3DPRASTERCAPS_DITHER = 0x1, D3DPRASTERCAPS_ZTEST = 0x10;
constexpr uint32_t D3DPRASTERCAPS_SUBPIXEL = 0x20, D3DPRASTERCAPS_FOGTABLE = 0x100;
constexpr uint32_t D3DPRASTERCAPS_STIPPLE = 0x200, D3DPRASTERCAPS_ZBIAS = 0x4000;
constexpr uint32_t D3DPRASTERCAPS_ZBUFFERLESSHSR = 0x8000;
constexpr uint32_t D3DPCMPCAPS_LESSEQUAL = 0x8, D3DPCMPCAPS_ALWAYS = 0x80;
constexpr uint32_t D3DPBLENDCAPS_ZERO = 0x1, D3DPBLENDCAPS_ONE = 0x2;
constexpr uint32_t D3DPBLENDCAPS_INVSRCCOLOR = 0x8, D3DPBLENDCAPS_SRCALPHA = 0x10;
constexpr uint32_t D3DPBLENDCAPS_INVSRCALPHA = 0x20;
constexpr uint32_t D3DPSHADECAPS_COLORFLATRGB = 0x2, D3DPSHADECAPS_COLORGOURAUDRGB = 0x8;
constexpr uint32_t D3DPSHADECAPS_SPECULARFLATRGB = 0x80;
constexpr uint32_t D3DPSHADECAPS_SPECULARGOURAUDRGB = 0x200;
constexpr uint32_t D3DPSHADECAPS_SPECULARPHONGRGB = 0x800;
constexpr uint32_t D3DPSHADECAPS_ALPHAGOURAUDBLEND = 0x4000;
constexpr uint32_t D3DPSHADECAPS_FOGFLAT = 0x40000, D3DPSHADECAPS_FOGGOURAUD = 0x80000;
constexpr uint32_t D3DPSHADECAPS_FOGPHONG = 0x100000;
constexpr uint32_t D3DPTEXTURECAPS_PERSPECTIVE = 0x1, D3DPTEXTURECAPS_POW2 = 0x2;
constexpr uint32_t D3DPTEXTURECAPS_ALPHA = 0x4, D3DPTEXTURECAPS_TRANSPARENCY = 0x8;
constexpr uint32_t D3DPTFILTERCAPS_NEAREST = 0x1, D3DPTFILTERCAPS_LINEAR = 0x2;
constexpr uint32_t D3DPTFILTERCAPS_MIPNEAREST = 0x4;
constexpr uint32_t D3DPTBLENDCAPS_MODULATE = 0x8;
constexpr uint32_t D3DPTADDRESSCAPS_WRAP = 0x1;

// Execute buffers: description flags, execute flags, instruction opcodes and record flags.
constexpr uint32_t D3DDEB_BUFSIZE = 0x1, D3DDEB_CAPS = 0x2, D3DDEB_LPDATA = 0x4;
constexpr uint32_t D3DEXECUTE_CLIPPED = 0x1, D3DEXECUTE_UNCLIPPED = 0x2;
constexpr uint8_t D3DOP_POINT = 1, D3DOP_LINE = 2, D3DOP_TRIANGLE = 3, D3DOP_MATRIXLOAD = 4;
constexpr uint8_t D3DOP_MATRIXMULTIPLY = 5, D3DOP_STATETRANSFORM = 6, D3DOP_STATELIGHT = 7;
constexpr uint8_t D3DOP_STATERENDER = 8, D3DOP_PROCESSVERTICES = 9, D3DOP_TEXTURELOAD = 10;
constexpr uint8_t D3DOP_EXIT = 11, D3DOP_BRANCHFORWARD = 12, D3DOP_SPAN = 13;
constexpr uint8_t D3DOP_SETSTATUS = 14;
constexpr uint32_t D3DPROCESSVERTICES_TRANSFORMLIGHT = 0x0, D3DPROCESSVERTICES_TRANSFORM = 0x1;
constexpr uint32_t D3DPROCESSVERTICES_COPY = 0x2, D3DPROCESSVERTICES_OPMASK = 0x7;
constexpr uint16_t D3DTRIFLAG_START = 0x0, D3DTRIFLAG_EDGEENABLE1 = 0x100;
constexpr uint16_t D3DTRIFLAG_EDGEENABLE2 = 0x200, D3DTRIFLAG_EDGEENABLE3 = 0x400;
constexpr uint16_t D3DTRIFLAG_EDGEENABLETRIANGLE = 0x700;

// Light states.
constexpr uint32_t D3DLIGHTSTATE_MATERIAL = 1, D3DLIGHTSTATE_AMBIENT = 2;
constexpr uint32_t D3DLIGHTSTATE_COLORMODEL = 3, D3DLIGHTSTATE_FOGMODE = 4;
constexpr uint32_t D3DLIGHTSTATE_FOGSTART = 5, D3DLIGHTSTATE_FOGEND = 6;
constexpr uint32_t D3DLIGHTSTATE_FOGDENSITY = 7;

namespace plat::device3d {

// Record sizes the caller puts in dwSize, as DirectX 5 has them.
constexpr uint32_t kDeviceDescSize = 204;
constexpr uint32_t kExecuteBufferDescSize = 20;
constexpr uint32_t kExecuteDataSize = 48;
constexpr uint32_t kViewportSize = 44;
constexpr uint32_t kMaterialSize = 80;
constexpr uint32_t kLightSize = 80;

// Execute-buffer records: each instruction is an opcode byte, a record-size byte and a record
// count word, followed by its records.
constexpr uint32_t kInstructionSize = 4;
constexpr uint32_t kStateSize = 8;             // state number, value
constexpr uint32_t kProcessVerticesSize = 16;  // flags, start word, destination word, count, reserved
constexpr uint32_t kTriangleSize = 8;          // three vertex words, flags word
constexpr uint32_t kTLVertexSize = 32;

using video::Counted;
using video::Guid;

// The device classes, with the values Direct3D gives their interface identifiers.
extern const Guid IID_IDirect3DRampDevice;
extern const Guid IID_IDirect3DRGBDevice;
extern const Guid IID_IDirect3DHALDevice;
extern const Guid IID_IDirect3DMMXDevice;

class Direct3D;
class Device;
class Viewport;
class Material;
class Light;
class Texture;
class ExecuteBuffer;

// IDirect3D (version 1) and IDirect3D2 (version 2) of a DirectDraw object.
uint32_t queryDirect3D(video::DirectDraw* directDraw, Direct3D** out);
uint32_t queryDirect3D2(video::DirectDraw* directDraw, Direct3D** out);
// IDirect3DDevice of a 3D-capable surface for one of its card's drivers: the execute-buffer face.
uint32_t queryDevice(video::Surface* surface, const Guid& driver, Device** out);
// IDirect3DTexture of a texture surface.
uint32_t queryTexture(video::Surface* surface, Texture** out);

class Direct3D : public Counted {
 public:
  struct Object;
  Direct3D(std::shared_ptr<Object> object, int version);
  ~Direct3D() override;

  // The callback answers true to go on.
  using DeviceEnumFn = std::function<bool(const Guid& guid, const char* description, const char* name,
                                          const D3DDEVICEDESC& hardware, const D3DDEVICEDESC& emulation)>;
  uint32_t enumDevices(const DeviceEnumFn& callback);
  uint32_t createViewport(Viewport** out);
  uint32_t createMaterial(Material** out);
  uint32_t createLight(Light** out);
  // IDirect3D2 only: the DrawPrimitive face of a device class on a 3D-capable surface.
  uint32_t createDevice(const Guid& deviceClass, video::Surface* surface, Device** out);

 private:
  std::shared_ptr<Object> object_;
  int version_;
};

// IDirect3DDevice (version 1: execute buffers) and IDirect3DDevice2 (version 2: render
// states, transforms, DrawPrimitive). Each device has its own render-state block.
class Device : public Counted {
 public:
  struct Object;
  Device(std::shared_ptr<Object> object, int version);
  ~Device() override;

  uint32_t getCaps(D3DDEVICEDESC* hardware, D3DDEVICEDESC* emulation);
  using TextureFormatEnumFn = std::function<bool(const video::SurfaceDesc& format)>;
  uint32_t enumTextureFormats(const TextureFormatEnumFn& callback);
  uint32_t addViewport(Viewport* viewport);
  uint32_t deleteViewport(Viewport* viewport);
  uint32_t beginScene();
  uint32_t endScene();

  // Version 1.
  uint32_t createExecuteBuffer(D3DEXECUTEBUFFERDESC* desc, ExecuteBuffer** out);
  uint32_t execute(ExecuteBuffer* buffer, Viewport* viewport, uint32_t flags);

  // Version 2.
  uint32_t setCurrentViewport(Viewport* viewport);
  uint32_t setRenderState(uint32_t state, uint32_t value);
  uint32_t getRenderState(uint32_t state, uint32_t* value);
  uint32_t setLightState(uint32_t state, uint32_t value);
  uint32_t getLightState(uint32_t state, uint32_t* value);
  uint32_t setTransform(uint32_t which, const D3DMATRIX* matrix);
  uint32_t getTransform(uint32_t which, D3DMATRIX* matrix);
  uint32_t multiplyTransform(uint32_t which, const D3DMATRIX* matrix);
  uint32_t drawPrimitive(uint32_t primitiveType, uint32_t vertexType, const void* vertices,
                         uint32_t vertexCount, uint32_t flags);
  uint32_t drawIndexedPrimitive(uint32_t primitiveType, uint32_t vertexType, const void* vertices,
                                uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                uint32_t flags);

  const std::shared_ptr<Object>& object() const { return object_; }
  int version() const { return version_; }

 private:
  std::shared_ptr<Object> object_;
  int version_;
};

// IDirect3DViewport and IDirect3DViewport2 (one class).
class Viewport : public Counted {
 public:
  struct Object;
  explicit Viewport(std::shared_ptr<Object> object);
  ~Viewport() override;

  uint32_t setViewport(const D3DVIEWPORT* desc);
  uint32_t getViewport(D3DVIEWPORT* out);
  uint32_t setViewport2(const D3DVIEWPORT2* desc);
  uint32_t getViewport2(D3DVIEWPORT2* out);
  // Fills the rectangles, cut to the viewport and the target, with the background material's
  // diffuse colour (black without one) and the Z-buffer with its farthest value. The viewport
  // must have been added to a device.
  uint32_t clear(uint32_t count, const D3DRECT* rects, uint32_t flags);
  uint32_t setBackground(uint32_t materialHandle);
  uint32_t getBackground(uint32_t* materialHandle, int* valid);
  uint32_t addLight(Light* light);
  uint32_t deleteLight(Light* light);
  // TransformVertices without clipping: each point through the device's world, view and
  // projection transforms and this viewport to the screen x, y, depth and 1/w the rasterizer
  // would draw at (colour, specular and texture coordinates zero).
  uint32_t transformUnclipped(uint32_t count, const D3DVECTOR* in, D3DTLVERTEX* out);

  const std::shared_ptr<Object>& object() const { return object_; }

 private:
  std::shared_ptr<Object> object_;
};

// IDirect3DMaterial.
class Material : public Counted {
 public:
  struct Object;
  explicit Material(std::shared_ptr<Object> object);
  ~Material() override;
  uint32_t setMaterial(const D3DMATERIAL* desc);
  uint32_t getMaterial(D3DMATERIAL* out);
  uint32_t getHandle(Device* device, uint32_t* handle);

 private:
  std::shared_ptr<Object> object_;
};

// IDirect3DLight (the version-2 description).
class Light : public Counted {
 public:
  struct Object;
  explicit Light(std::shared_ptr<Object> object);
  ~Light() override;
  uint32_t setLight(const D3DLIGHT2* desc);
  uint32_t getLight(D3DLIGHT2* out);

  const std::shared_ptr<Object>& object() const { return object_; }

 private:
  std::shared_ptr<Object> object_;
};

// IDirect3DTexture of a texture surface.
class Texture : public Counted {
 public:
  struct Object;
  explicit Texture(std::shared_ptr<Object> object);
  ~Texture() override;
  uint32_t getHandle(Device* device, uint32_t* handle);
  // Copies the source texture's texels (same size and format) and, when both have one, its
  // palette.
  uint32_t load(Texture* source);

 private:
  std::shared_ptr<Object> object_;
};

// IDirect3DExecuteBuffer.
class ExecuteBuffer : public Counted {
 public:
  struct Object;
  explicit ExecuteBuffer(std::shared_ptr<Object> object);
  ~ExecuteBuffer() override;
  uint32_t lock(D3DEXECUTEBUFFERDESC* desc);
  uint32_t unlock();
  uint32_t setExecuteData(const D3DEXECUTEDATA* data);
  uint32_t getExecuteData(D3DEXECUTEDATA* out);

  const std::shared_ptr<Object>& object() const { return object_; }

 private:
  std::shared_ptr<Object> object_;
};

// Test observation: the calls that change what a frame shows, in the order they were made.
struct CallRecord {
  enum Op : uint8_t {
    SetRenderState,  // a = state, b = value
    SetTransform,    // a = which
    SetViewport,     // a = 1 or 2 (the description kind)
    SetCurrentViewport,
    Clear,    // a = flags, b = rectangle count
    Execute,  // a = triangles drawn
    BeginScene,
    EndScene,
    DrawPrimitive,  // a = vertex count, b = index count (0 without indices)
  };
  Op op;
  const void* object;  // the device or viewport
  uint32_t a, b;
};
// Starts recording into journal (null stops it).
void setJournal(std::vector<CallRecord>* journal);
// Live device, viewport, material, light, texture and execute-buffer objects (leak checks).
int liveObjects();

// Drawing threads of devices made from now on (held to 1..8): 1 draws at once on the
// caller's thread; more record each scene's drawing and draw it in bands of rows on a pool
// of that many threads (one set of workers serves every device: it starts with the first
// device that needs it and stops at the last one's release). Whatever reads
// or writes the target or its Z-buffer outside the device (a lock, a blit or colour fill, a
// viewport clear, a flip, a restore, the end of the scene) has the drawing done first, so the
// game sees immediate drawing.
void setRenderThreads(int threads);
int renderThreads();
// The same for the live devices too, from their next drawing on (what they recorded is drawn
// first): D3D_OK, or DDERR_GENERIC when that drawing failed.
uint32_t setLiveRenderThreads(int threads);
// The default: the processor's cores less one, at least 1 and at most 8.
int defaultRenderThreads();

}  // namespace plat::device3d
