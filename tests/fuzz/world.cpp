/*
 * Runs each fuzz step against a game world that stays up between inputs, and aborts if the step
 * changes what that world holds. Input bytes go in through put, which writes them below a private
 * data root where the game's loaders find them by name. runGuarded builds the world on first use,
 * runs the step, turns the exit hook's exception into a false result and compares the live counts
 * with built. extendGuarded takes those counts anew after a deliberate addition. The drawing
 * helpers share the one view that ensureWorld makes, so they need the world standing.
 */
#include "world.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/maths.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/shell.h"
#include "core/update.h"
#include "d3dwriter.h"
#include "ddsf.h"
#include "display/d3dfuncs.h"
#include "display/lights.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "platform/device3d.h"
#include "platform/platform.h"
#include "platform/video.h"
#include "platform/video_profile.h"
#include "platform/window.h"
#include "support/headless_start.h"
#include "visual/d3dmesh.h"
#include "visual/vbl.h"
#include "visual/visual.h"

namespace fs = std::filesystem;

namespace fuzz {

const char* const kFloorMesh = "meshes\\fuzzfloor.d3d";
const char* const kFloorPages = "meshes\\fuzzfloor.dds";

namespace {

bool standing = false;
Screen* view = nullptr;

// Thrown by the exit hook in place of ending the process. It unwinds through the game code to
// runGuarded or extendGuarded, destroying locals on the way; what the game keeps in globals stays
// for the reset to release.
struct ProcessExit {};
[[noreturn]] void throwExit(int) { throw ProcessExit{}; }

// The error_code form is used because an exception leaving an exit handler would end in
// std::terminate. std::abort runs no exit handlers, so the folder stays behind after an aborted
// run.
void removeRoot() {
  std::error_code ec;
  fs::remove_all(dataRoot(), ec);
}

}  // namespace

const std::string& dataRoot() {
  // Kept for the whole run, so the exit handler that removes the folder can still name it.
  static const std::string* root = [] {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    // The process id keeps parallel fuzz processes apart. Clearing the folder first removes what
    // an earlier process with the same id left.
    const fs::path dir = base / ("corvanta-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::copy(CORVANTA_FUZZ_DATA, dir, fs::copy_options::recursive);
    std::atexit(removeRoot);
    return new std::string(dir.string());
  }();
  return *root;
}

// Game names use backslashes, so obj\fuzz.vbl becomes obj/fuzz.vbl below the root. Truncating
// drops the tail of a longer former input, and the temporary stream closes at the end of its
// statement, before a loader opens the file.
void put(const std::string& gameName, const uint8_t* data, size_t size) {
  std::string relative = gameName;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const fs::path p = fs::path(dataRoot()) / relative;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void put(const std::string& gameName, const std::vector<uint8_t>& bytes) {
  put(gameName, bytes.data(), bytes.size());
}

void put(const std::string& gameName, const std::string& text) {
  put(gameName, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Maps the name as put does. A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> take(const std::string& gameName) {
  std::string relative = gameName;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  std::ifstream in(fs::path(dataRoot()) / relative, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// What the standing world holds; every input must leave it so.
struct Held {
  // The defaulted comparison covers every field, so a new count is checked as soon as held() fills
  // it; the message in checkHeld must be extended by hand.
  uint32_t memBlocks = 0, memBytes = 0;
  int surfaces = 0, directDraws = 0, objects3d = 0, worldObjects = 0;
  bool operator==(const Held&) const = default;
};

Held held() {
  Held h;
  h.memBlocks = memBlocksHeld;
  h.memBytes = memBytesHeld;
  h.surfaces = plat::video::liveSurfaces();
  h.directDraws = plat::video::liveDirectDraws();
  h.objects3d = plat::device3d::liveObjects();
  // The list ends at a node whose object is null, not at a null pointer.
  for (const ObjectNode* n = activeObjects.head.next; n->object; n = n->next) ++h.worldObjects;
  return h;
}

Held built;

void openWindow() {
  mainWindow = plat::window::createWindow("FuzzWorld", "Corvanta", 0, 0, 640, 480);
  if (!mainWindow) std::abort();
  // Nothing pumps the queue here; the window's opening messages are dropped.
  plat::window::Message m;
  while (plat::window::peekMessage(m)) {
  }
}

// A lower count aborts as well as a higher one, so a step that frees part of the standing world is
// caught too.
void checkHeld(const char* after) {
  const Held now = held();
  if (now == built) return;
  std::fprintf(stderr,
               "fuzz world: %s, the world holds %u blocks (%u bytes), %d surfaces, %d DirectDraws, %d 3D objects, "
               "%d world objects; built with %u (%u), %d, %d, %d, %d\n",
               after, now.memBlocks, now.memBytes, now.surfaces, now.directDraws, now.objects3d, now.worldObjects,
               built.memBlocks, built.memBytes, built.surfaces, built.directDraws, built.objects3d,
               built.worldObjects);
  std::abort();
}

}  // namespace

// The exit hook is set before the game's own start-up, so a fatal stop there throws as well. The
// callers run this outside their try blocks, which keeps such a stop from passing as a refused
// input. The counts are taken last, when the view and display are already part of them.
void ensureWorld() {
  if (standing) return;
  if (!startHeadlessPlatform(dataRoot(), "FuzzWorld")) std::abort();
  plat::setExitHook(throwExit);
  plat::video::resetSwitches();
  SYS_BeginLife();
  // Release-all runs once a life. Run here, before anything is built, it releases nothing and
  // leaves the world standing through every later fatal stop; each input's reset releases the
  // module under test with that module's own part of release-all.
  SYS_ReleaseAll();
  openWindow();
  MEM_Init();
  Vid_ClearRecord();
  buildHeadlessDisplay();
  SCR_Startup();
  // The race view every target draws through.
  view = SCR_Alloc(1);
  D3D_SetupViewports(&view->viewport1, &view->viewport2, &view->clearRect, 0, 0, 160, 120);
  D3D_SetProjection(&view->projection, 1.0f, 5000.0f, 0x3800);
  view->renderCallback = Upd_RenderView;
  view->viewportsChanged = view->projectionChanged = 1;
  standing = true;
  built = held();
}

// reset runs only after a fatal stop, so a step that succeeds must release what it loaded itself,
// or checkHeld aborts. The result is true when the step ran to its end.
bool runGuarded(void (*step)(void*), void* stepContext, void (*reset)(void*), void* resetContext) {
  ensureWorld();
  bool loaded = true;
  try {
    step(stepContext);
  } catch (const ProcessExit&) {
    loaded = false;
    try {
      reset(resetContext);
    } catch (const ProcessExit&) {
      std::fprintf(stderr, "fuzz world: the reset after a fatal stop stopped too\n");
      std::abort();
    }
    // The world stands with no world object: what the step placed is its own.
    OBJ_FreeAll();
    // The fatal path closed the window.
    openWindow();
  }
  checkHeld(loaded ? "after a loaded input" : "after a refused input");
  return loaded;
}

// There is no reset here: a half-built addition could not be told from a leak later, so a fatal
// stop aborts.
void extendGuarded(void (*step)(void*), void* context) {
  ensureWorld();
  try {
    step(context);
  } catch (const ProcessExit&) {
    std::fprintf(stderr, "fuzz world: a fatal stop while the world was built\n");
    std::abort();
  }
  built = held();
}

void drawView(const CameraView& camera) {
  view->camera = camera;
  LGT_SetBackground(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 16, 32, 64, 255);
  SCR_RenderAll(&activeScreens);
}

// Draws fewer objects when OBJ_Alloc runs out. If drawing stops fatally, the frees at the end are
// skipped and runGuarded's OBJ_FreeAll does their work.
void drawVisuals(uint16_t first, uint16_t count, const CameraView& camera) {
  std::vector<WorldObject*> objects;
  for (uint16_t i = 0; i < count; ++i) {
    WorldObject* o = OBJ_Alloc();
    if (!o) break;
    o->visual = first + i;
    o->position = Vec3{camera.x, camera.y, camera.z + 20.0f};
    o->visible = 1;
    o->halfAngle = 0xFFFF;
    o->draw = visDrawObject;
    OBJ_SetRenderList(o, RENDER_FIRST);
    objects.push_back(o);
  }
  drawView(camera);
  for (WorldObject* o : objects) OBJ_Free(o);
}

void loadListAndDraw(const char* listName, uint16_t most) {
  run(
      [&] {
        const uint16_t loaded = visLoadVBL(listName);
        // With most at 8, a list that loads 3 visuals draws 3 and one that loads 20 draws the
        // first 8. The flush below runs even when nothing loaded, so the counts return to built.
        if (loaded) drawVisuals(0, loaded < most ? loaded : most, CameraView{0, 0, 0, 0, 0, 0});
        visFlush();
      },
      visFlush);
}

std::vector<uint8_t> tinyPages(uint32_t count) {
  std::vector<DdsfImage> pages(count);
  for (uint32_t i = 0; i < count; ++i) {
    pages[i].width = pages[i].height = 4;
    // Indices run from 1 to 200 and then repeat: page 0 uses 1, page 199 uses 200, page 200 uses 1
    // again. All 256 palette entries of a page are equal, so its colour does not depend on the
    // index.
    pages[i].texels.assign(16, static_cast<uint8_t>(1 + i % 200));
    pages[i].palette.assign(256, DdsfRgb{static_cast<uint8_t>(i), 120, 200});
  }
  return writeDdsf(pages);
}

D3dModel floorModel(uint32_t nx, uint32_t nz) {
  constexpr float kZone = 10.0f;
  D3dModel m;
  m.grid.zonesX = nx, m.grid.zonesY = 1, m.grid.zonesZ = nz;
  m.grid.zoneSizeX = m.grid.zoneSizeY = m.grid.zoneSizeZ = kZone;
  m.grid.worldMinX = 0, m.grid.worldMaxX = kZone * static_cast<float>(nx);
  m.grid.worldMinY = -5, m.grid.worldMaxY = 5;
  m.grid.worldMinZ = 0, m.grid.worldMaxZ = kZone * static_cast<float>(nz);
  m.zones.resize(size_t{nx} * nz);
  for (uint32_t z = 0; z < nz; ++z)
    for (uint32_t x = 0; x < nx; ++x) {
      const auto first = static_cast<uint32_t>(m.vertices.size());
      const float x0 = kZone * static_cast<float>(x), z0 = kZone * static_cast<float>(z);
      // Each quad has four vertices of its own, in zigzag order: both z ends of the low x side,
      // then both of the high x side.
      for (const Vec3& p : {Vec3{x0, 0, z0}, Vec3{x0, 0, z0 + kZone}, Vec3{x0 + kZone, 0, z0},
                            Vec3{x0 + kZone, 0, z0 + kZone}})
        m.vertices.push_back({p, {0, 1, 0}});
      MeshFace f{};
      f.corners[0] = first, f.corners[1] = first + 1, f.corners[2] = first + 2, f.corners[3] = first + 3;
      f.flags = kFaceQuad;
      f.surface = kSurfaceRoad;
      f.normal = {0, 1, 0};
      // The face's index is taken before the face is added, so the size is still its index. Zones
      // are stored row by row: with nx 3, zone x 1, z 2 is entry 7.
      m.zones[size_t{z} * nx + x].push_back(static_cast<uint32_t>(m.faces.size()));
      m.faces.push_back(f);
    }
  const float mid = kZone * static_cast<float>(nz) / 2;
  // The points keep x 5, 15 and 25 whatever nx is; only mid follows the size, 10 for nz 2.
  m.addPath("RACEPOINT2", {{5, 0, mid}, {15, 0, mid}, {25, 0, mid}});
  return m;
}

void putFloor(uint32_t nx, uint32_t nz) {
  put(kFloorMesh, writeD3d(floorModel(nx, nz)));
  put(kFloorPages, tinyPages(1));
}

// Reads the header without a check, so a mesh must be loaded first. With no usable path the camera
// stands over the low corner of the mesh's bounds with zero angles.
CameraView startLine() {
  const MeshPath* lane = nullptr;
  const TrackMesh& h = *meshSections.header;
  for (uint32_t i = 0; i < h.pathCount && !lane; ++i)
    if (std::string(meshSections.paths[i].name) == "RACEPOINT2") lane = &meshSections.paths[i];
  for (uint32_t i = 0; i < h.pathCount && !lane; ++i)
    if (meshSections.paths[i].pointCount > 0) lane = &meshSections.paths[i];
  if (!lane) return CameraView{h.worldMinX, h.worldMinY + 2.5f, h.worldMinZ, 0, 0, 0};
  const MeshPathPoint& a = meshSections.pathPoints[lane->firstPoint];
  // Aims at the third point, or at the last of a shorter path. On putFloor's path that is from x 5
  // to x 25 at equal z, a heading straight along x.
  const uint32_t ahead = lane->pointCount > 2 ? 2 : lane->pointCount - 1;
  const MeshPathPoint& b = meshSections.pathPoints[lane->firstPoint + ahead];
  return CameraView{a.x, a.y + 2.5f, a.z, TRIG_Atan2(2.5f, 40.0f), TRIG_Atan2(b.x - a.x, b.z - a.z), 0};
}

}  // namespace fuzz
