// A ".d3d" track mesh as the race loads one (with a container of as many small pages as the
// generated tracks use), then its first use: one frame through the zone walk from its start line.
#include <cstddef>
#include <cstdint>

#include "tracktex.h"
#include "visual/d3dmesh.h"
#include "world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool pages = (fuzz::put("meshes\\fuzzpages.dds", fuzz::tinyPages(kTrackPageCount)), true);
  (void)pages;
  fuzz::put("meshes\\fuzz.d3d", data, size);
  fuzz::run([] {
    MESH_LoadLocal("meshes\\fuzz.d3d", "meshes\\fuzzpages.dds", 1);
    meshDrawDistance = 24;
    fuzz::drawView(fuzz::startLine());
    MESH_Unload();
  }, MESH_Unload);
  return 0;
}
