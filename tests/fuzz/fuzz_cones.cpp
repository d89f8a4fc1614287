// The view-cone file as the render start-up loads it, then its first use: the zone walk over
// a small floor through the cone the first byte picks and through cone 63, whose list is the
// file's last, at the largest draw distance.
#include <cstddef>
#include <cstdint>

#include "visual/d3dmesh.h"
#include "visual/zones.h"
#include "world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The cones are this target's own: the world stands without them between inputs.
  static const bool floor = (fuzz::extend(MESH_FreeCones), fuzz::putFloor(8, 8), true);
  (void)floor;
  const uint16_t heading = static_cast<uint16_t>((size ? data[0] % kConeCount : 0) << kConeHeadingShift);
  fuzz::put(kConeFileName, data, size);
  fuzz::run(
      [&] {
        MESH_LoadCones();
        MESH_LoadLocal(fuzz::kFloorMesh, fuzz::kFloorPages, 0);
        CameraView camera{40, 2.5f, 40, 0, heading, 0};
        fuzz::drawView(camera);
        camera.heading = static_cast<uint16_t>(63u << kConeHeadingShift);
        fuzz::drawView(camera);
        MESH_Unload();
        MESH_FreeCones();
      },
      [] {
        MESH_Unload();
        MESH_FreeCones();
      });
  return 0;
}
