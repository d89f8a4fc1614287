// The 3D device: creation from the card's drivers, two device faces with their own render
// states over one target, handles shared between them, viewport clears, execute buffers read
// safely, scenes, lights and the release of every object.
#include "platform/device3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/device3d_internal.h"
#include "platform/platform.h"
#include "platform/video.h"
#include "platform/workers.h"
#include "platform/video_profile.h"
#include "platform/window.h"

namespace {

using namespace plat::video;
namespace d3d = plat::device3d;

// Holds one reference to an interface and releases it on reset or destruction. Copying is disabled
// because two holders would release the same reference twice. out() gives a creating call the
// address to fill and does not release what is already held, so it belongs on an empty holder.
template <typename T>
struct Held {
  T* p = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { reset(); }
  void reset() {
    if (p) p->release();
    // Nulling the pointer makes a second reset harmless, which matters because TearDown resets the
    // members and their destructors run reset again.
    p = nullptr;
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
  T* get() const { return p; }
};

intptr_t quietProc(plat::window::Handle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return plat::window::defWindowProc(w, m, wp, lp);
}

// An execute-buffer stream, little-endian as the device reads it.
struct Stream {
  std::vector<uint8_t> bytes;
  void u8(uint8_t v) { bytes.push_back(v); }
  // Low byte first, and u32 builds on this in the same way: 0x11223344 goes out as 44 33 22 11.
  void u16(uint16_t v) {
    u8(uint8_t(v));
    u8(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
  }
  // Copies the bits of the float, not its value: 1.0f is written as 0x3F800000.
  void f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  }
  // Writes the four-byte head of an instruction: opcode, size of one record and number of records.
  // The caller must then append that many records of that size, which the refused streams below
  // get wrong on purpose.
  void op(uint8_t code, uint8_t size, uint16_t count) {
    u8(code);
    u8(size);
    u16(count);
  }
  // Eight four-byte fields make 32 bytes: x, y, a fixed depth of 0.5, 1/w, colour, a zero specular
  // colour and zero texture coordinates.
  void vertex(float x, float y, float rhw, uint32_t color) {
    f32(x), f32(y), f32(0.5f), f32(rhw), u32(color), u32(0), f32(0), f32(0);
  }
  void state(uint32_t s, uint32_t v) { u32(s), u32(v); }
  // One record that copies count vertices from index start to index dest without transforming
  // them. Triangles in these streams come after such a copy, which provides the vertices they
  // index.
  void copy(uint16_t start, uint16_t dest, uint32_t count) {
    op(D3DOP_PROCESSVERTICES, d3d::kProcessVerticesSize, 1);
    u32(D3DPROCESSVERTICES_COPY), u16(start), u16(dest), u32(count), u32(0);
  }
  void triangle(uint16_t a, uint16_t b, uint16_t c) {
    u16(a), u16(b), u16(c), u16(D3DTRIFLAG_EDGEENABLETRIANGLE);
  }
  // An exit has no records, so it is the bare four-byte head. A stream without one is refused.
  void exit() { op(D3DOP_EXIT, d3d::kStateSize, 0); }
};

// Gives every test a 640 by 480 flip chain with a Z-buffer and two devices on the same back
// buffer: execDevice, driven by execute buffers, and drawDevice, driven by direct draw calls. Each
// has its own viewport, and the tests check what the two share and what they keep apart.
class Device3DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::shutdown();
    plat::Options o;
    o.headless = true;
    // Read here, so a derived fixture must set threads before SetUp runs, in its constructor.
    o.renderThreads = threads;
    ASSERT_TRUE(plat::init(o));
    ASSERT_TRUE(plat::window::registerClass({"DeviceTest", quietProc}));
    window = plat::window::createWindow("DeviceTest", "Device", 0, 0, 640, 480);
    ASSERT_EQ(directDrawCreate(nullptr, ddraw.out()), DD_OK);
    ASSERT_EQ(ddraw->setCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    SurfaceDesc d;
    d.dwSize = kSurfaceDescSize;
    d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    d.dwBackBufferCount = 1;
    ASSERT_EQ(ddraw->createSurface(&d, primary.out()), DD_OK);
    ASSERT_EQ(primary->getAttachedSurface(SurfaceCaps{DDSCAPS_BACKBUFFER}, back.out()), DD_OK);
    SurfaceDesc z = plain(DDSCAPS_ZBUFFER, 640, 480);
    z.dwFlags |= DDSD_ZBUFFERBITDEPTH;
    z.dwZBufferBitDepth = 16;
    ASSERT_EQ(ddraw->createSurface(&z, zBuffer.out()), DD_OK);
    // The Z-buffer is attached before the devices are made, because a device on a target with a
    // Z-buffer is expected to start with Z testing on.
    ASSERT_EQ(back->addAttachedSurface(zBuffer.get()), DD_OK);
    ASSERT_EQ(d3d::queryDirect3D(ddraw.get(), d3d1.out()), DD_OK);
    ASSERT_EQ(d3d::queryDirect3D2(ddraw.get(), d3d2.out()), DD_OK);
    // The two device faces are reached differently: this one by a query on the back buffer, the
    // next through createDevice of the second Direct3D interface.
    ASSERT_EQ(d3d::queryDevice(back.get(), d3d::IID_IDirect3DHALDevice, execDevice.out()), DD_OK);
    ASSERT_EQ(d3d2->createDevice(d3d::IID_IDirect3DHALDevice, back.get(), drawDevice.out()), DD_OK);
    ASSERT_EQ(d3d1->createViewport(viewport1.out()), DD_OK);
    ASSERT_EQ(d3d2->createViewport(viewport2.out()), DD_OK);
    ASSERT_EQ(execDevice->addViewport(viewport1.get()), DD_OK);
    ASSERT_EQ(drawDevice->addViewport(viewport2.get()), DD_OK);
    setArea(0, 0, 640, 480);
    // The viewport must already have been added to the device, hence its place after addViewport.
    ASSERT_EQ(drawDevice->setCurrentViewport(viewport2.get()), DD_OK);
  }
  // Drops the fixture's references first and then checks that no 3D object or surface is left, so
  // a reference leaked by any test fails here. The holders local to a test body are already gone
  // by now.
  void TearDown() override {
    for (auto* h : {&viewport1, &viewport2}) h->reset();
    execDevice.reset(), drawDevice.reset(), d3d1.reset(), d3d2.reset();
    zBuffer.reset(), back.reset(), primary.reset(), ddraw.reset();
    EXPECT_EQ(d3d::liveObjects(), 0);
    EXPECT_EQ(liveSurfaces(), 0);
    d3d::setJournal(nullptr);
    resetProfile();
    plat::shutdown();
  }
  static SurfaceDesc plain(uint32_t caps, uint32_t w, uint32_t h) {
    SurfaceDesc d;
    d.dwSize = kSurfaceDescSize;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = w;
    d.dwHeight = h;
    d.ddsCaps.dwCaps = caps;
    return d;
  }
  // Gives both viewports the same pixel rectangle, each through its own structure. The older one
  // states a scale of half the size, 320 and 240 for the full screen; the newer one states a clip
  // volume from -1 to 1.
  void setArea(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    D3DVIEWPORT v1{d3d::kViewportSize, x, y, w, h, w * 0.5f, h * 0.5f, 1, 1, 0, 1};
    D3DVIEWPORT2 v2{d3d::kViewportSize, x, y, w, h, -1, 1, 2, 2, 0, 1};
    ASSERT_EQ(viewport1->setViewport(&v1), DD_OK);
    ASSERT_EQ(viewport2->setViewport2(&v2), DD_OK);
  }
  // Reads one 16-bit pixel through a lock, so inside a scene it also forces what was drawn so far
  // to be visible. A failed lock returns 0xDEAD, a value that no test here expects.
  static uint16_t at(Surface* s, uint32_t x, uint32_t y) {
    SurfaceDesc d;
    d.dwSize = kSurfaceDescSize;
    if (s->lock(nullptr, &d, DDLOCK_WAIT) != DD_OK) return 0xDEAD;
    // The pitch is in bytes and the pixels take two, hence the halving. With a pitch of 1280,
    // pixel (320, 240) is element 240 * 640 + 320 = 153920.
    const uint16_t v = static_cast<uint16_t*>(d.lpSurface)[size_t(y) * (d.lPitch / 2) + x];
    s->unlock();
    return v;
  }
  // The material goes into the caller's holder so that it outlives this call, while the handle
  // comes from the execute device. Full red reads back as 0xF800 from the 16-bit target.
  uint32_t redMaterial(Held<d3d::Material>& m) {
    EXPECT_EQ(d3d1->createMaterial(m.out()), DD_OK);
    D3DMATERIAL desc{};
    desc.dwSize = d3d::kMaterialSize;
    desc.diffuse = D3DCOLORVALUE{1.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(m->setMaterial(&desc), DD_OK);
    uint32_t handle = 0;
    EXPECT_EQ(m->getHandle(execDevice.get(), &handle), DD_OK);
    return handle;
  }
  // Runs a stream with the given vertices in a fresh buffer on the execute device.
  uint32_t run(const Stream& vertices, uint32_t vertexCount, const Stream& code, uint32_t bufferSize = 1024) {
    Held<d3d::ExecuteBuffer> b;
    D3DEXECUTEBUFFERDESC desc{d3d::kExecuteBufferDescSize, D3DDEB_BUFSIZE, 0, bufferSize, nullptr};
    EXPECT_EQ(execDevice->createExecuteBuffer(&desc, b.out()), DD_OK);
    // The lock fills in desc.lpData, the address at which the buffer's memory can be written.
    EXPECT_EQ(b->lock(&desc), DD_OK);
    auto* mem = static_cast<uint8_t*>(desc.lpData);
    std::copy(vertices.bytes.begin(), vertices.bytes.end(), mem);
    // Vertices start at 0 and instructions at 512, so there is room for 16 vertices of 32 bytes.
    // With the default size of 1024 the code may take 512 bytes as well.
    std::copy(code.bytes.begin(), code.bytes.end(), mem + 512);
    // Has to come before the execute call, which refuses a buffer that is still locked.
    EXPECT_EQ(b->unlock(), DD_OK);
    D3DEXECUTEDATA data{};
    data.dwSize = d3d::kExecuteDataSize;
    data.dwVertexCount = vertexCount;
    data.dwInstructionOffset = 512;
    data.dwInstructionLength = static_cast<uint32_t>(code.bytes.size());
    EXPECT_EQ(b->setExecuteData(&data), DD_OK);
    EXPECT_EQ(execDevice->beginScene(), DD_OK);
    // The result is kept and returned after endScene, so that a refused stream does not leave the
    // scene open for the rest of the test.
    const uint32_t r = execDevice->execute(b.get(), viewport1.get(), D3DEXECUTE_CLIPPED);
    EXPECT_EQ(execDevice->endScene(), DD_OK);
    return r;
  }
  // A quad over (x1, y1)-(x2, y2) with 1/w 0, as the Z-bufferless clear writes it.
  static void quad(Stream& v, Stream& code, float x1, float y1, float x2, float y2, uint32_t color) {
    // The corners go round the rectangle, and the two triangles 0, 1, 2 and 0, 2, 3 share the
    // diagonal from the first corner to the third.
    v.vertex(x1, y1, 0, color), v.vertex(x2, y1, 0, color), v.vertex(x2, y2, 0, color),
        v.vertex(x1, y2, 0, color);
    code.copy(0, 0, 4);
    code.op(D3DOP_TRIANGLE, d3d::kTriangleSize, 2);
    code.triangle(0, 1, 2), code.triangle(0, 2, 3);
    code.exit();
  }

  int threads = 0;  // the devices' drawing threads (0: the default)
  plat::window::Handle window = 0;
  Held<DirectDraw> ddraw;
  Held<Surface> primary, back, zBuffer;
  Held<d3d::Direct3D> d3d1, d3d2;
  Held<d3d::Device> execDevice, drawDevice;
  Held<d3d::Viewport> viewport1, viewport2;
};

TEST_F(Device3DTest, DevicesComeFromTheCardsDriversOnThreeDSurfaces) {
  std::vector<std::string> names;
  d3d1->enumDevices(
      [&](const d3d::Guid&, const char*, const char* name, const D3DDEVICEDESC&, const D3DDEVICEDESC&) {
        names.emplace_back(name);
        // Returning true asks for the next driver, so the list runs to its end.
        return true;
      });
  EXPECT_EQ(names, (std::vector<std::string>{"Ramp Emulation", "RGB Emulation", "Direct3D HAL"}));
  int formats = 0;
  // The counter is raised before the comparison, so the callback returns true each time and all
  // the formats are counted.
  execDevice->enumTextureFormats([&](const SurfaceDesc&) { return ++formats > 0; });
  EXPECT_EQ(formats, 3);

  Held<d3d::Device> none;
  // The refused calls leave the holder empty, which is what allows none to be used again in the
  // checks below.
  EXPECT_EQ(d3d::queryDevice(back.get(), d3d::IID_IDirect3DMMXDevice, none.out()), kResultNoInterface);
  // The first Direct3D interface refuses createDevice for the very target that the second one
  // accepted in SetUp.
  EXPECT_EQ(d3d1->createDevice(d3d::IID_IDirect3DHALDevice, back.get(), none.out()), kResultNoInterface);
  // An ordinary offscreen surface without DDSCAPS_3DDEVICE cannot become a device's target.
  SurfaceDesc flat = plain(DDSCAPS_OFFSCREENPLAIN, 64, 64);
  Held<Surface> notThreeD;
  ASSERT_EQ(ddraw->createSurface(&flat, notThreeD.out()), DD_OK);
  EXPECT_EQ(d3d::queryDevice(notThreeD.get(), d3d::IID_IDirect3DHALDevice, none.out()), DDERR_INVALIDCAPS);
  EXPECT_EQ(execDevice->setRenderState(D3DRENDERSTATE_ZENABLE, 1), kResultNoInterface)
      << "the execute-buffer face takes its states from execute buffers";
}

// Sets Gouraud shading on one device and flat shading with no culling on the other through a
// stream, then reads the first one back. Both draw on the same back buffer, so states kept with
// the target would show up here.
TEST_F(Device3DTest, EachFaceKeepsItsOwnRenderStates) {
  ASSERT_EQ(drawDevice->setRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD), DD_OK);
  Stream v, code;
  code.op(D3DOP_STATERENDER, d3d::kStateSize, 2);
  code.state(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
  code.state(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  code.exit();
  // The stream contains nothing but state changes, so it runs without any vertices.
  ASSERT_EQ(run(v, 0, code), DD_OK);
  uint32_t value = 0;
  ASSERT_EQ(drawDevice->getRenderState(D3DRENDERSTATE_SHADEMODE, &value), DD_OK);
  EXPECT_EQ(value, D3DSHADE_GOURAUD);
  ASSERT_EQ(drawDevice->getRenderState(D3DRENDERSTATE_CULLMODE, &value), DD_OK);
  // Culling was not set on this device, so this is its starting value. The D3DCULL_NONE of the
  // stream must not have reached it.
  EXPECT_EQ(value, D3DCULL_CCW);
  ASSERT_EQ(drawDevice->getRenderState(D3DRENDERSTATE_ZENABLE, &value), DD_OK);
  EXPECT_EQ(value, 1u) << "Z starts on for a device with a Z-buffer";
}

// Material and texture handles are obtained from the execute device and then used on the other
// device and its viewport. The second half rewrites the texture in several ways and draws again,
// so a stale copy of the texels would be noticed.
TEST_F(Device3DTest, HandlesFromOneFaceServeTheOtherAndTheViewports) {
  Held<d3d::Material> red;
  const uint32_t handle = redMaterial(red);
  // A number that was not handed out as a handle is refused, and the valid one is set right after
  // it.
  EXPECT_EQ(viewport2->setBackground(handle + 100), DDERR_INVALIDPARAMS);
  ASSERT_EQ(viewport2->setBackground(handle), DD_OK);
  const D3DRECT all{0, 0, 640, 480};
  ASSERT_EQ(viewport2->clear(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER), DD_OK);
  EXPECT_EQ(at(back.get(), 320, 240), 0xF800);

  // A green texture whose handle the execute face gave, drawn by the DrawPrimitive face.
  SurfaceDesc t = plain(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 8, 8);
  t.dwFlags |= DDSD_PIXELFORMAT;
  t.ddpfPixelFormat = rgb565Format();
  Held<Surface> texSurface;
  ASSERT_EQ(ddraw->createSurface(&t, texSurface.out()), DD_OK);
  BltFx fx;
  fx.dwSize = kBltFxSize;
  fx.dwFillColor = 0x07E0;
  ASSERT_EQ(texSurface->blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  Held<d3d::Texture> texture;
  ASSERT_EQ(d3d::queryTexture(texSurface.get(), texture.out()), DD_OK);
  uint32_t texHandle = 0;
  ASSERT_EQ(texture->getHandle(execDevice.get(), &texHandle), DD_OK);
  EXPECT_NE(texHandle, handle) << "materials and textures share one namespace";
  // The handle was obtained from execDevice and is given here to drawDevice, which must find the
  // same texture.
  ASSERT_EQ(drawDevice->setRenderState(D3DRENDERSTATE_TEXTUREHANDLE, texHandle), DD_OK);
  ASSERT_EQ(drawDevice->setRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE), DD_OK);
  // The vertices are white, so the texture's colour comes through unchanged. The fan covers the
  // square from 0 to 100, and the pixel at (200, 200) outside it keeps the red of the clear.
  const D3DTLVERTEX quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
                               {100, 0, 0.5f, 1, 0xFFFFFFFF, 0, 1, 0},
                               {100, 100, 0.5f, 1, 0xFFFFFFFF, 0, 1, 1},
                               {0, 100, 0.5f, 1, 0xFFFFFFFF, 0, 0, 1}};
  // Draws the quad in a scene of its own. It lies at depth 0.5 on each call, so the later draws
  // have to pass the Z test at equal depth to show their new texels.
  const auto draw = [&] {
    ASSERT_EQ(drawDevice->beginScene(), DD_OK);
    EXPECT_EQ(drawDevice->drawPrimitive(D3DPT_TRIANGLEFAN, D3DVT_TLVERTEX, quad, 4, 0), DD_OK);
    EXPECT_EQ(drawDevice->endScene(), DD_OK);
  };
  draw();
  EXPECT_EQ(at(back.get(), 50, 50), 0x07E0);
  EXPECT_EQ(at(back.get(), 200, 200), 0xF800);

  // Texels rewritten in place, in every way a surface can be written, are what the next draw
  // shows.
  SurfaceDesc t2 = t;
  Held<Surface> other;
  ASSERT_EQ(ddraw->createSurface(&t2, other.out()), DD_OK);
  // A second texture in another colour serves as the source for the copy blit and the texture
  // load.
  fx.dwFillColor = 0xF81F;
  ASSERT_EQ(other->blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  Held<d3d::Texture> otherTexture;
  ASSERT_EQ(d3d::queryTexture(other.get(), otherTexture.out()), DD_OK);
  struct Rewrite {
    const char* how;
    std::function<void()> write;
    uint16_t shown;
  };
  // The order matters: the blit and the load both end in 0xF81F, and the restore between them
  // blanks the texture, so the load cannot pass on what the blit left behind. The colour fill also
  // changes fx, which is not used after it.
  const Rewrite rewrites[] = {
      {"lock",
       [&] {
         SurfaceDesc d;
         d.dwSize = kSurfaceDescSize;
         ASSERT_EQ(texSurface->lock(nullptr, &d, DDLOCK_WAIT), DD_OK);
         // Written row by row because the pitch may be wider than the 8 texels of a row.
         for (uint32_t y = 0; y < 8; ++y)
           std::fill_n(static_cast<uint16_t*>(d.lpSurface) + y * (d.lPitch / 2), 8, uint16_t(0x001F));
         ASSERT_EQ(texSurface->unlock(nullptr), DD_OK);
       },
       0x001F},
      {"colour fill",
       [&] {
         fx.dwFillColor = 0xFFFF;
         ASSERT_EQ(texSurface->blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
       },
       0xFFFF},
      {"copy blit", [&] { ASSERT_EQ(texSurface->blt(nullptr, other.get(), nullptr, 0, nullptr), DD_OK); }, 0xF81F},
      {"restore after loss",
       [&] {
         // Marks this one texture as lost, so the target and the Z-buffer can still be drawn on.
         texSurface->object()->lost = true;
         ASSERT_EQ(texSurface->restore(), DD_OK);  // back, but blank
       },
       0x0000},
      {"texture load", [&] { ASSERT_EQ(texture->load(otherTexture.get()), DD_OK); }, 0xF81F},
  };
  for (const Rewrite& r : rewrites) {
    r.write();
    draw();
    EXPECT_EQ(at(back.get(), 50, 50), r.shown) << r.how;
  }
}

TEST_F(Device3DTest, AViewportClearStaysInsideTheViewportAndClearsTheZBuffer) {
  Held<d3d::Material> red;
  ASSERT_EQ(viewport1->setBackground(redMaterial(red)), DD_OK);
  // The viewport covers pixels 10 to 29 in both directions. The clear asks for the whole screen
  // and must be cut down to that, so (15, 15) changes while (5, 15) and (30, 30) do not.
  setArea(10, 10, 20, 20);
  const D3DRECT all{0, 0, 640, 480};
  ASSERT_EQ(viewport1->clear(1, &all, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER), DD_OK);
  EXPECT_EQ(at(back.get(), 15, 15), 0xF800);
  // A cleared Z-buffer holds the farthest depth, 0xFFFF. Outside the viewport it still has the 0
  // it started with.
  EXPECT_EQ(at(zBuffer.get(), 15, 15), 0xFFFF);
  EXPECT_EQ(at(back.get(), 5, 15), 0);
  EXPECT_EQ(at(back.get(), 30, 30), 0) << "the viewport's right and bottom edges are outside it";
  EXPECT_EQ(at(zBuffer.get(), 31, 15), 0);
  // A flag that is neither target nor Z-buffer is refused, and so is a count of one without a
  // rectangle.
  EXPECT_EQ(viewport1->clear(1, &all, 0x4), DDERR_INVALIDPARAMS);
  EXPECT_EQ(viewport1->clear(1, nullptr, D3DCLEAR_TARGET), DDERR_INVALIDPARAMS);

  // This viewport is created but not added to any device, so it has no target to clear.
  Held<d3d::Viewport> loose;
  ASSERT_EQ(d3d2->createViewport(loose.out()), DD_OK);
  EXPECT_EQ(loose->clear(1, &all, D3DCLEAR_TARGET), d3d::D3DERR_VIEWPORTHASNODEVICE);
  // Comes last because every clear on the lost target is refused from here on.
  loseSurfaces();
  EXPECT_EQ(viewport1->clear(1, &all, D3DCLEAR_TARGET), DDERR_SURFACELOST);
}

TEST_F(Device3DTest, AQuadWithoutOneOverWFillsItsRectangle) {
  std::vector<d3d::CallRecord> journal;
  d3d::setJournal(&journal);
  const D3DRECT all{0, 0, 640, 480};
  // The Z-buffer starts at 0, the nearest depth, so a quad at 0.5 would be hidden without this
  // clear.
  ASSERT_EQ(viewport1->clear(1, &all, D3DCLEAR_ZBUFFER), DD_OK);
  Stream v, code;
  quad(v, code, 100, 50, 200, 150, 0xFF0000FF);
  ASSERT_EQ(run(v, 4, code), DD_OK);
  EXPECT_EQ(at(back.get(), 150, 100), 0x001F);
  // One pixel left of the edge at x = 100, and the next check looks just below the edge at y =
  // 150. Both must be untouched.
  EXPECT_EQ(at(back.get(), 99, 100), 0);
  EXPECT_EQ(at(back.get(), 150, 151), 0);
  ASSERT_FALSE(journal.empty());
  // run() calls endScene after execute, so the execute record is the last but one in the journal.
  EXPECT_EQ(journal[journal.size() - 2].op, d3d::CallRecord::Execute);
  EXPECT_EQ(journal[journal.size() - 2].a, 2u) << "two triangles drawn";
}

// A name for the test's label and a function that appends the faulty instructions to an empty
// stream.
struct StreamCase {
  const char* name;
  void (*build)(Stream& code);
};

class BadStreams : public Device3DTest, public ::testing::WithParamInterface<StreamCase> {};

// Each stream breaks one rule of the format while four valid vertices are supplied, so the refusal
// has to come from the instructions themselves.
TEST_P(BadStreams, AreRefusedWithoutDrawing) {
  Stream v, code;
  for (int i = 0; i < 4; ++i) v.vertex(10.0f * i, 10, 1, 0xFFFFFFFF);
  GetParam().build(code);
  EXPECT_EQ(run(v, 4, code), D3DERR_EXECUTE_FAILED);
  EXPECT_EQ(at(back.get(), 5, 9), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, BadStreams,
    ::testing::Values(
        StreamCase{"UnknownOpcode", [](Stream& c) { c.op(99, 8, 1), c.u32(0), c.u32(0), c.exit(); }},
        StreamCase{"CountPastTheEnd",
                   [](Stream& c) { c.op(D3DOP_STATERENDER, d3d::kStateSize, 40), c.state(9, 1); }},
        StreamCase{"WrongRecordSize", [](Stream& c) { c.op(D3DOP_STATERENDER, 4, 1), c.u32(0), c.exit(); }},
        StreamCase{"NoExit", [](Stream& c) { c.copy(0, 0, 4); }},
        StreamCase{"CopyPastTheVertices", [](Stream& c) { c.copy(2, 0, 3), c.exit(); }},
        StreamCase{"CopyPastTheDestination", [](Stream& c) { c.copy(0, 3, 2), c.exit(); }},
        StreamCase{"TriangleIndexPastTheVertices",
                   [](Stream& c) {
                     // Four vertices were copied, so the valid indices are 0 to 3 and index 4 is
                     // the first one outside.
                     c.copy(0, 0, 4), c.op(D3DOP_TRIANGLE, d3d::kTriangleSize, 1), c.triangle(0, 1, 4),
                         c.exit();
                   }},
        StreamCase{"TransformNotCopy",
                   [](Stream& c) {
                     // The record is complete and well formed, but it asks for transforming and
                     // lighting where only the plain copy is taken.
                     c.op(D3DOP_PROCESSVERTICES, d3d::kProcessVerticesSize, 1);
                     c.u32(D3DPROCESSVERTICES_TRANSFORMLIGHT), c.u16(0), c.u16(0), c.u32(4), c.u32(0),
                         c.exit();
                   }}),
    [](const ::testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

TEST_F(Device3DTest, ExecuteBuffersCheckTheirDataAndLocks) {
  Held<d3d::ExecuteBuffer> b;
  D3DEXECUTEBUFFERDESC desc{d3d::kExecuteBufferDescSize, D3DDEB_BUFSIZE, 0, 256, nullptr};
  ASSERT_EQ(execDevice->createExecuteBuffer(&desc, b.out()), DD_OK);
  D3DEXECUTEDATA data{};
  data.dwSize = d3d::kExecuteDataSize;
  data.dwVertexCount = 9;  // 288 bytes in a 256-byte buffer
  EXPECT_EQ(b->setExecuteData(&data), DDERR_INVALIDPARAMS);
  data.dwVertexCount = 4;
  // Instructions at 200 with length 57 would end at 257, one byte past the 256-byte buffer. Length
  // 56 ends exactly at its end and is accepted.
  data.dwInstructionOffset = 200;
  data.dwInstructionLength = 57;
  EXPECT_EQ(b->setExecuteData(&data), DDERR_INVALIDPARAMS);
  data.dwInstructionLength = 56;
  EXPECT_EQ(b->setExecuteData(&data), DD_OK);
  ASSERT_EQ(b->lock(&desc), DD_OK);
  // A buffer takes one lock at a time. While it is held execute is refused too, even inside a
  // scene, and a second unlock is refused once it is given back.
  EXPECT_EQ(b->lock(&desc), D3DERR_EXECUTE_LOCKED);
  ASSERT_EQ(execDevice->beginScene(), DD_OK);
  EXPECT_EQ(execDevice->execute(b.get(), viewport1.get(), D3DEXECUTE_CLIPPED), D3DERR_EXECUTE_LOCKED);
  ASSERT_EQ(b->unlock(), DD_OK);
  EXPECT_EQ(b->unlock(), D3DERR_EXECUTE_NOT_LOCKED);
  // The buffer is unlocked by now, so the remaining fault is viewport2, which was added to
  // drawDevice and not to this device.
  EXPECT_EQ(execDevice->execute(b.get(), viewport2.get(), D3DEXECUTE_CLIPPED), DDERR_INVALIDPARAMS)
      << "the viewport must belong to the device";
  ASSERT_EQ(execDevice->endScene(), DD_OK);
  // The structure's stated size must match what the device expects, and 24 does not.
  desc.dwSize = 24;
  Held<d3d::ExecuteBuffer> badSize;
  EXPECT_EQ(execDevice->createExecuteBuffer(&desc, badSize.out()), DDERR_INVALIDPARAMS);
}

TEST_F(Device3DTest, DrawingHappensOnlyInsideAScene) {
  const D3DTLVERTEX tri[3] = {};
  EXPECT_EQ(drawDevice->drawPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, tri, 3, 0),
            d3d::D3DERR_SCENE_NOT_IN_SCENE);
  EXPECT_EQ(drawDevice->endScene(), d3d::D3DERR_SCENE_NOT_IN_SCENE);
  ASSERT_EQ(drawDevice->beginScene(), DD_OK);
  // The refused second begin leaves the first scene open, since the calls after it fail for other
  // reasons and the final endScene succeeds.
  EXPECT_EQ(drawDevice->beginScene(), d3d::D3DERR_SCENE_IN_SCENE);
  // A triangle list needs three vertices for its first triangle, so two are refused.
  EXPECT_EQ(drawDevice->drawPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, tri, 2, 0), DDERR_INVALIDPARAMS);
  loseSurfaces();
  EXPECT_EQ(drawDevice->drawPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, tri, 3, 0), DDERR_SURFACELOST);
  // A scene can still be ended after its surfaces were lost, although drawing in it was refused.
  EXPECT_EQ(drawDevice->endScene(), DD_OK);
}

// Adding a light ties it to that viewport: another one can neither add nor delete it until its
// owner has let it go.
TEST_F(Device3DTest, ALightBelongsToOneViewport) {
  Held<d3d::Light> light;
  ASSERT_EQ(d3d2->createLight(light.out()), DD_OK);
  D3DLIGHT2 desc{};
  desc.dwSize = d3d::kLightSize;
  desc.dltType = D3DLIGHT_POINT;
  ASSERT_EQ(light->setLight(&desc), DD_OK);
  desc.dltType = 9;
  // A refused description does not spoil the light, which is still added to a viewport below.
  EXPECT_EQ(light->setLight(&desc), DDERR_INVALIDPARAMS);
  ASSERT_EQ(viewport2->addLight(light.get()), DD_OK);
  EXPECT_EQ(viewport1->addLight(light.get()), d3d::D3DERR_LIGHTHASVIEWPORT);
  EXPECT_EQ(viewport1->deleteLight(light.get()), d3d::D3DERR_LIGHTNOTINTHISVIEWPORT);
  EXPECT_EQ(viewport2->deleteLight(light.get()), DD_OK);
  // The light is left on viewport1 when its holder goes away, so the check for live objects in
  // TearDown also covers a light that was still attached.
  EXPECT_EQ(viewport1->addLight(light.get()), DD_OK);
}

// In the middle of a scene, whatever touches the target, its Z-buffer or a texture sees
// exactly what was drawn before it, and what is drawn after lands after it, on any number of
// drawing threads.
class MidScene : public Device3DTest, public ::testing::WithParamInterface<int> {
 protected:
  // Set in the constructor because the base SetUp passes threads to the platform's options.
  MidScene() { threads = GetParam(); }
  void SetUp() override {
    Device3DTest::SetUp();
    // Makes sure that the requested count really reached the pipeline, or the runs with different
    // parameters would test the same thing.
    ASSERT_EQ(drawDevice->object()->pipeline.threads(), GetParam());
    ASSERT_EQ(drawDevice->setRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE), DD_OK);
    // The Z-buffer starts at 0, where nothing at depth 0.5 would pass, so it is set to the
    // farthest depth first.
    fill(zBuffer.get(), 0, 0, 640, 480, 0xFFFF);
    // The scene stays open on return, and each test has to end it itself.
    ASSERT_EQ(drawDevice->beginScene(), DD_OK);
  }
  // A rectangle at depth z in small triangles, so that every band of rows it crosses has work.
  void rect(float x1, float y1, float x2, float y2, uint32_t color, float z = 0.5f) {
    // Cuts the rectangle into cells of 10 by 10 pixels with two triangles each. One of 320 by 240
    // becomes 768 cells, 1536 triangles and 4608 vertices.
    std::vector<D3DTLVERTEX> v;
    for (float y = y1; y < y2; y += 10)
      for (float x = x1; x < x2; x += 10) {
        // Cells on the right and bottom edges are shortened, so sizes that are not multiples of 10
        // do not spill over.
        const float xe = std::min(x + 10, x2), ye = std::min(y + 10, y2);
        // Six corners per cell, two triangles sharing a diagonal. The texture coordinates run from
        // 0 to 1 over the whole rectangle, not over one cell.
        for (auto [px, py] : {std::pair{x, y}, {xe, y}, {xe, ye}, {x, y}, {xe, ye}, {x, ye}})
          v.push_back({px, py, z, 1, color, 0, (px - x1) / (x2 - x1), (py - y1) / (y2 - y1)});
      }
    EXPECT_EQ(drawDevice->drawPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, v.data(), uint32_t(v.size()), 0), DD_OK);
  }
  // Ends the scene and looks at pixels of the back buffer.
  struct Probe {
    uint32_t x, y;
    uint16_t colour;
  };
  // The pixels are read after the scene has ended, so all the recorded drawing must have landed by
  // then.
  void endSceneAndSee(std::initializer_list<Probe> probes) {
    ASSERT_EQ(drawDevice->endScene(), DD_OK);
    for (const Probe& p : probes) EXPECT_EQ(at(back.get(), p.x, p.y), p.colour) << p.x << ", " << p.y;
  }
  // A colour fill on the Z-buffer writes depths, so 0xFFFF there means farthest, while on the
  // other surfaces the value is a 16-bit colour.
  void fill(Surface* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t value) {
    BltFx fx;
    fx.dwSize = kBltFxSize;
    fx.dwFillColor = value;
    Rect r{x1, y1, x2, y2};
    ASSERT_EQ(s->blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  }
};

constexpr uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F;

TEST_P(MidScene, ALockSeesWhatWasDrawnBeforeIt) {
  rect(0, 0, 320, 240, 0xFFFF0000);
  // at() locks the back buffer while the scene is open, so the red must be there although the
  // scene has not ended. The next line looks at the last pixel inside the rectangle.
  EXPECT_EQ(at(back.get(), 100, 100), kRed);
  EXPECT_EQ(at(back.get(), 319, 239), kRed);
  EXPECT_EQ(at(back.get(), 400, 300), 0);
  rect(50, 50, 150, 150, 0xFF0000FF);
  endSceneAndSee({{100, 100, kBlue}, {200, 200, kRed}});
}

TEST_P(MidScene, ABlitCopiesWhatWasDrawnBeforeIt) {
  Held<Surface> copy;
  SurfaceDesc d = plain(DDSCAPS_OFFSCREENPLAIN, 640, 480);
  d.dwFlags |= DDSD_PIXELFORMAT;
  d.ddpfPixelFormat = rgb565Format();
  ASSERT_EQ(ddraw->createSurface(&d, copy.out()), DD_OK);
  rect(0, 0, 320, 240, 0xFFFF0000);
  ASSERT_EQ(copy->blt(nullptr, back.get(), nullptr, 0, nullptr), DD_OK);
  // Drawn after the copy was taken: the back buffer must turn blue at (100, 100) while the copy
  // stays red there.
  rect(50, 50, 150, 150, 0xFF0000FF);
  ASSERT_EQ(drawDevice->endScene(), DD_OK);
  EXPECT_EQ(at(copy.get(), 100, 100), kRed);
  EXPECT_EQ(at(copy.get(), 400, 300), 0);
  EXPECT_EQ(at(back.get(), 100, 100), kBlue);
}

TEST_P(MidScene, AColourFillLandsBetweenTheDrawsAroundIt) {
  rect(0, 0, 320, 240, 0xFFFF0000);
  fill(back.get(), 0, 0, 100, 100, kGreen);
  rect(80, 80, 120, 120, 0xFF0000FF);
  // Pixel (90, 90) lies in all three areas and must show the last one. Pixel (110, 110) lies in
  // both draws but outside the fill.
  endSceneAndSee({{50, 50, kGreen}, {200, 200, kRed}, {110, 110, kBlue}, {90, 90, kBlue}});
}

TEST_P(MidScene, AZBufferFillLandsBetweenTheDrawsAroundIt) {
  // Nearer than the second draw at 0.5, so where the Z-buffer is left alone this red keeps the
  // blue out, as at (75, 75).
  rect(0, 0, 100, 100, 0xFFFF0000, 0.2f);
  fill(zBuffer.get(), 0, 0, 50, 50, 0xFFFF);  // far again: the next draw passes here only
  rect(0, 0, 100, 100, 0xFF0000FF, 0.5f);
  endSceneAndSee({{25, 25, kBlue}, {75, 75, kRed}});
}

TEST_P(MidScene, AViewportClearLandsBetweenTheDrawsAroundIt) {
  Held<d3d::Material> red;
  ASSERT_EQ(viewport2->setBackground(redMaterial(red)), DD_OK);
  rect(0, 0, 320, 240, 0xFF0000FF);
  const D3DRECT corner{0, 0, 100, 100};
  // Clears the colour but not the depth. The green rectangle after it has the same 0.5 as the blue
  // one and still passes at equal depth.
  ASSERT_EQ(viewport2->clear(1, &corner, D3DCLEAR_TARGET), DD_OK);
  rect(80, 80, 120, 120, 0xFF00FF00);
  endSceneAndSee({{50, 50, kRed}, {200, 200, kBlue}, {110, 110, kGreen}});
}

TEST_P(MidScene, ATextureRewriteShowsOnlyInLaterDraws) {
  SurfaceDesc t = plain(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 8, 8);
  t.dwFlags |= DDSD_PIXELFORMAT;
  t.ddpfPixelFormat = rgb565Format();
  Held<Surface> texSurface;
  ASSERT_EQ(ddraw->createSurface(&t, texSurface.out()), DD_OK);
  fill(texSurface.get(), 0, 0, 8, 8, kGreen);
  Held<d3d::Texture> texture;
  ASSERT_EQ(d3d::queryTexture(texSurface.get(), texture.out()), DD_OK);
  uint32_t handle = 0;
  ASSERT_EQ(texture->getHandle(drawDevice.get(), &handle), DD_OK);
  ASSERT_EQ(drawDevice->setRenderState(D3DRENDERSTATE_TEXTUREHANDLE, handle), DD_OK);
  rect(0, 0, 100, 100, 0xFFFFFFFF);
  SurfaceDesc d;
  d.dwSize = kSurfaceDescSize;
  // The first rectangle was drawn with the green texels and must keep them, so that draw has to be
  // finished or its texels kept before the lock lets them be overwritten.
  ASSERT_EQ(texSurface->lock(nullptr, &d, DDLOCK_WAIT), DD_OK);
  for (uint32_t y = 0; y < 8; ++y) std::fill_n(static_cast<uint16_t*>(d.lpSurface) + y * (d.lPitch / 2), 8, kBlue);
  ASSERT_EQ(texSurface->unlock(nullptr), DD_OK);
  rect(200, 0, 300, 100, 0xFFFFFFFF);
  endSceneAndSee({{50, 50, kGreen}, {250, 50, kBlue}});
}

TEST_P(MidScene, AFlipShowsWhatWasDrawnBeforeIt) {
  rect(0, 0, 320, 240, 0xFFFF0000);
  // After the flip primary holds what was just drawn and back refers to the other buffer, so both
  // must be read again through their holders.
  ASSERT_EQ(primary->flip(nullptr, DDFLIP_WAIT), DD_OK);
  EXPECT_EQ(at(primary.get(), 50, 50), kRed) << "shown by the flip";
  rect(0, 0, 100, 100, 0xFF0000FF);  // into the new back buffer
  ASSERT_EQ(drawDevice->endScene(), DD_OK);
  EXPECT_EQ(at(primary.get(), 50, 50), kRed);
  EXPECT_EQ(at(primary.get(), 200, 200), kRed);
  EXPECT_EQ(at(back.get(), 50, 50), kBlue);
  // The first rectangle covered this pixel before the flip, so a 0 here shows that the drawing
  // really goes to the other buffer.
  EXPECT_EQ(at(back.get(), 200, 200), 0);
}

TEST_P(MidScene, TwoDevicesOnOneTargetDrawInTurn) {
  // Both devices must run with the tested count, or the order between them would not be put to the
  // test.
  ASSERT_EQ(execDevice->object()->pipeline.threads(), GetParam());
  rect(0, 0, 200, 200, 0xFF0000FF);
  Stream v, code;
  quad(v, code, 100, 100, 300, 300, 0xFFFF0000);
  // This scene opens and closes on the execute device while drawDevice's is still open. Its red
  // must land over the blue drawn before it and under the green drawn after it.
  ASSERT_EQ(run(v, 4, code), DD_OK);  // the execute face, in a scene of its own
  rect(250, 250, 400, 400, 0xFF00FF00);
  endSceneAndSee({{50, 50, kBlue}, {150, 150, kRed}, {275, 275, kGreen}});
}

// The two devices draw with one set of workers, and a change of thread count on live devices
// mid-scene draws what was recorded first and then goes on with the new count.
TEST_P(MidScene, DevicesShareTheirWorkersAndChangeThreadsLive) {
  // The thread that draws counts as one of the threads, so 8 threads mean 7 workers, and 1 means
  // none. Two devices with pools of their own would show a larger number.
  EXPECT_EQ(plat::workers::Pool::running(), GetParam() - 1);
  rect(0, 0, 320, 240, 0xFFFF0000);
  // Picks a count that differs from the current one: 8 changes to 3 and all the others change to
  // 8.
  const int other = GetParam() == 8 ? 3 : 8;
  ASSERT_EQ(d3d::setLiveRenderThreads(other), DD_OK);
  EXPECT_EQ(drawDevice->object()->pipeline.threads(), other);
  EXPECT_EQ(execDevice->object()->pipeline.threads(), other);
  // From 2 to 8 the pool grows from 1 worker to 7, while from 8 to 3 it keeps its 7.
  EXPECT_EQ(plat::workers::Pool::running(), std::max(GetParam(), other) - 1) << "grown, never shrunk while in use";
  rect(50, 50, 150, 150, 0xFF0000FF);
  endSceneAndSee({{100, 100, kBlue}, {200, 200, kRed}, {400, 300, 0}});
  ASSERT_EQ(d3d::setLiveRenderThreads(1), DD_OK);
  // With a single thread on both devices nothing needs a worker, so the pool empties completely.
  EXPECT_EQ(plat::workers::Pool::running(), 0);
}

// A drawing thread that fails makes the end of the scene fail (which the game takes to its
// fatal path); the next scene draws again.
TEST_P(MidScene, AFailedDrawingThreadFailsTheEndOfTheScene) {
  // With a single thread there is no band on a worker that could fail later, at the end of the
  // scene.
  if (GetParam() == 1) GTEST_SKIP() << "one thread draws at once";
  // Armed before the draw, whose own call still returns DD_OK. The failure comes out at endScene.
  plat::raster::failNextBand();
  rect(0, 0, 100, 100, 0xFFFF0000);
  EXPECT_EQ(drawDevice->endScene(), DDERR_GENERIC);
  // The failed end must have closed the scene all the same, or this begin would be refused as a
  // nested one.
  ASSERT_EQ(drawDevice->beginScene(), DD_OK);
  rect(200, 200, 300, 300, 0xFF0000FF);
  EXPECT_EQ(drawDevice->endScene(), DD_OK);
  EXPECT_EQ(at(back.get(), 250, 250), kBlue);
}

// One thread covers the path that draws at once, and 2, 3 and 8 the paths with 1, 2 and 7 workers.
INSTANTIATE_TEST_SUITE_P(Threads, MidScene, ::testing::Values(1, 2, 3, 8));

}  // namespace
