// A PCX picture as the game reads its pictures: shown full screen on the back buffer as the
// picture screens show one, and made a track-mesh page as the PCX page loader makes one.
#include <cstddef>
#include <cstdint>

#include "display/d3dutils.h"
#include "display/vidctrl.h"
#include "visual/d3dmesh.h"
#include "world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::put("pcx\\fuzz.pcx", data, size);
  fuzz::run([] {
    PCX_LoadToSurface("pcx\\fuzz.pcx", VidCtrl.backBuffer);
    MESH_LoadPcxPage("pcx\\fuzz.pcx", 0);
    MESH_Unload();  // releases the page
  }, MESH_Unload);
  return 0;
}
