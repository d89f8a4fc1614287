// Test support: what the game told the DrawPrimitive face (VidCtrl.lpD3DDev2) and what that
// face and viewport 2 hold now. Render states come from the device journal in the order they
// were sent; light states, lights in the viewport, triangles drawn and the background are read
// back from the device. It also makes the props a scene needs (solid textures, materials) and
// releases them before the display goes. Make one after the display exists.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/device3d.h"
#include "platform/video.h"

class RecordingDevice {
 public:
  struct StateSet {
    uint32_t state, value;
    bool operator==(const StateSet&) const = default;
  };

  RecordingDevice();
  ~RecordingDevice();
  RecordingDevice(const RecordingDevice&) = delete;
  RecordingDevice& operator=(const RecordingDevice&) = delete;

  // Forgets what was recorded so far and zeroes the triangle count.
  void clear();
  // The render states sent to lpD3DDev2 since the last clear, in order.
  std::vector<StateSet> states() const;
  // The values sent for one state, in order.
  std::vector<uint32_t> sent(uint32_t state) const;
  // How many times a transform was set on lpD3DDev2.
  int transformsSet(uint32_t which) const;

  uint32_t renderState(uint32_t state) const;
  uint32_t lightState(uint32_t state) const;
  uint64_t trianglesDrawn() const;
  // The vertex and index counts of every DrawPrimitive call on lpD3DDev2, in order.
  struct Draw {
    uint32_t vertices, indices;
    bool operator==(const Draw&) const = default;
  };
  std::vector<Draw> draws() const;
  bool inViewport2(plat::device3d::Light* light) const;
  D3DLIGHT2 lightDesc(plat::device3d::Light* light) const;
  // Viewport 2's background material's diffuse colour.
  D3DCOLORVALUE background() const;

  // A texture of one 16-bit 565 colour (8x8), optionally colour-keyed on black; its handle.
  uint32_t solidTexture(uint16_t pixel, bool colourKeyed = false);
  // A material on the device; its handle.
  uint32_t material(const D3DMATERIAL& desc);
  // Releases the props (before the display is released).
  void releaseProps();

 private:
  std::vector<plat::device3d::CallRecord> journal_;
  std::vector<plat::video::Surface*> surfaces_;
  std::vector<plat::device3d::Texture*> textures_;
  std::vector<plat::device3d::Material*> materials_;
};
