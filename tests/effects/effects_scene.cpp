/*
 * Sets up a headless display for the effect tests, frames their drawing and reads the result back
 * from the 16-bit back buffer. SetUp starts the display and object pool, creates the recording
 * device and its two textures, and makes the fixture's Screen current. A test then draws between
 * beginFrame and endFrame, and uses pixel or saveShot to look at the picture. The Screen is shared
 * through the global currentScreen, so TearDown clears that pointer first and releases the
 * device's textures before the device.
 */
#include "effects_scene.h"

#include <filesystem>

#include "console/ctrlpanel.h"
#include "core/input.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/shell.h"
#include "display/d3dfuncs.h"
#include "display/d3dutils.h"
#include "display/lights.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "platform/platform.h"
#include "platform/video.h"
#include "platform/video_profile.h"
#include "platform/window.h"
#include "support/headless_display.h"
#include "support/testdata.h"
#include "visual/texpage.h"
#include "visual/visual.h"
#include "visual/d3dmesh.h"

// A fatal failure inside a helper only leaves the helper, so the macro is needed to end SetUp as
// well.
void EffectsScene::SetUp() {
  // The render start-up loads the debug font from the data set.
  ASSERT_NO_FATAL_FAILURE(startHeadless(testDataDir(), "EffectsScene"));
  buildHeadlessDisplay();
  SCR_Startup();
  OBJ_ResetPool();
  OBJ_InitFreeList();
  device = std::make_unique<RecordingDevice>();
  texturePages[1].textureHandle = device->solidTexture(0x8410);  // mid grey: the shadow page
  texturePages[4].textureHandle = device->solidTexture(0xC618);  // light grey: the effects page
  D3D_SetupViewports(&screen.viewport1, &screen.viewport2, &screen.clearRect, 0, 0, 640, 480);
  Matrix projection;
  D3D_SetProjection(&projection, 1.0f, 5000.0f, 0x4000);
  screen.projection = projection;
  currentScreen = &screen;
  look(CameraView{});
}

void EffectsScene::TearDown() {
  currentScreen = nullptr;
  OBJ_FreeAll();
  // The pages hold handles made by the recording device, so they are emptied before the device is
  // destroyed.
  texturePages[1] = TexturePage{};
  texturePages[4] = TexturePage{};
  device.reset();
  MESH_Release();
  visRelease();
  LGT_DestroyBuffers();
  EB_DestroyStatic();
  CP_Shutdown();
  TRIG_Destroy();
  INP_Release();
  endHeadless();
}

// The camera is stored in the Screen and also passed to the view functions, so code reading either
// one sees the same view.
void EffectsScene::look(const CameraView& view) {
  screen.camera = view;
  SCR_SetViewAngles(view.pitch, view.heading, view.roll);
  VIEW_Set(view);
}

void EffectsScene::beginFrame() {
  ASSERT_EQ(VidCtrl.lpD3DDev2->beginScene(), DD_OK);
  // The flag is raised just before the default states are applied. Culling is turned off after
  // them, so that the defaults cannot replace it and quads show whichever way they wind.
  VidCtrl.render.defaultsPending = 1;
  SCR_DefaultRenderStates();
  VidCtrl.lpD3DDev2->setRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  D3D_Clear(VidCtrl.clearRect, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
}

void EffectsScene::endFrame() { VidCtrl.lpD3DDev2->endScene(); }

uint16_t EffectsScene::pixel(uint32_t x, uint32_t y) const {
  const auto* p = static_cast<const uint16_t*>(D3D_LockSurface(VidCtrl.backBuffer));
  // The pitch is in bytes and a pixel takes two, so half the pitch is the step from one row to the
  // next. It can be larger than the visible width.
  const uint16_t v = p[size_t(y) * (VidCtrl.scratchDesc.lPitch / 2) + x];
  VidCtrl.backBuffer->unlock();
  return v;
}

std::string EffectsScene::saveShot(const char* name) const {
  const auto* p = static_cast<const uint16_t*>(D3D_LockSurface(VidCtrl.backBuffer));
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  // PCX_Save opens below the data root; the picture goes there and is moved out.
  PCX_Save(p, 640, 480, name);
  // The surface stays locked until the picture is written, because p points straight into it.
  VidCtrl.backBuffer->unlock();
  std::error_code ec;
  // A rename cannot cross file systems, so when it fails the file is copied instead, replacing an
  // older shot of that name. The error code overloads report failure without throwing.
  std::filesystem::rename(std::filesystem::path(testDataDir()) / name, path, ec);
  if (ec) std::filesystem::copy_file(std::filesystem::path(testDataDir()) / name, path,
                                     std::filesystem::copy_options::overwrite_existing, ec);
  return path;
}
