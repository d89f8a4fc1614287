// The DDSF container as the track mesh loads its texture pages from it: every image made a page,
// then the small floor that uses page 0 drawn once from its start line.
#include <cstddef>
#include <cstdint>

#include "visual/d3dmesh.h"
#include "world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool floor = (fuzz::putFloor(4, 4), true);
  (void)floor;
  fuzz::put("meshes\\fuzz.dds", data, size);
  fuzz::run([] {
    MESH_LoadLocal(fuzz::kFloorMesh, "meshes\\fuzz.dds", 0);
    fuzz::drawView(fuzz::startLine());
    MESH_Unload();
  }, MESH_Unload);
  return 0;
}
