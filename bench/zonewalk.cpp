// The zone walk and the track drawing at 640 x 480: track 1 seen from 16 cameras spread along its
// middle racing lane, 2.5 above the road and looking along it, at the race's draw distance of
// 24. One iteration is one frame from the next camera: the whole race view (clear, walk, buckets,
// rasterization), or the walk and the buckets alone, outside a scene, where the device draws
// nothing. Reports milliseconds per frame with the zones and polygons of the frames. Then, for
// every circuit, the heaviest walk from any lane camera at that draw distance: its polygons and
// zones, and the lane and point of the camera.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "cones.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/shell.h"
#include "core/update.h"
#include "dataset.h"
#include "ddsf.h"
#include "debugfont.h"
#include "display/d3dfuncs.h"
#include "display/lights.h"
#include "display/polybuckets.h"
#include "display/screens.h"
#include "display/vidctrl.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "trackcheck.h"
#include "tracks.h"
#include "visual/d3dmesh.h"
#include "visual/zones.h"

namespace {

constexpr int kCameras = 16;

intptr_t quietProc(plat::window::Handle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return plat::window::defWindowProc(w, m, wp, lp);
}

// Track 1 loaded in a started display, with one race view.
struct World {
  Screen* view = nullptr;
  CameraView cameras[kCameras];

  World() {
    const auto dir =
        std::filesystem::temp_directory_path() / ("corvanta-zonewalk-" + std::to_string(::getpid()));
    writeGameFile(dir, kDebugFontName, writeDdsf({makeDebugFont()}));
    writeGameFile(dir, kConeFileName, writeViewCones(makeViewCones()));
    writeGameFile(dir, kTrackMeshNames[0], writeD3d(buildCheckedTrack(trackDescription(0))));
    writeGameFile(dir, kTrackTextureNames[0], writeDdsf(makeTrackTextures(kTrackLooks[0])));
    plat::Options o;
    o.headless = true;
    o.dataDir = dir.string();
    plat::init(o);
    plat::window::registerClass({"ZoneWalk", quietProc});
    mainWindow = plat::window::createWindow("ZoneWalk", "Corvanta", 0, 0, 640, 480);
    SYS_BeginLife();
    MEM_Init();
    Vid_ClearRecord();
    Vid_EnumCards();
    Vid_ScoreDrivers(VidCtrl.cards, VidCtrl.cardCount, &VidCtrl.chosenCard, &VidCtrl.chosenDriver, 1, 4, 1, 9,
                     2, 0x208);
    Vid_Init(VidCtrl.cards, VidCtrl.chosenCard, VidCtrl.chosenDriver, 640, 480, 16);
    SCR_Startup();
    MESH_Load(kTrackMeshNames[0], kTrackTextureNames[0], 1);
    meshDrawDistance = 24;
    LGT_SetBackground(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 90, 140, 200, 255);
    placeCameras();
    view = SCR_Alloc(1);
    D3D_SetupViewports(&view->viewport1, &view->viewport2, &view->clearRect, 0, 0, 640, 480);
    D3D_SetProjection(&view->projection, 1.0f, 5000.0f, 0x3800);
    view->renderCallback = Upd_RenderView;
    view->viewportsChanged = view->projectionChanged = 1;
    std::filesystem::remove_all(dir);
  }

  void placeCameras() {
    const MeshPath* lane = nullptr;
    for (uint32_t i = 0; i < meshSections.header->pathCount; ++i)
      if (std::strcmp(meshSections.paths[i].name, "RACEPOINT2") == 0) lane = &meshSections.paths[i];
    for (int c = 0; c < kCameras; ++c) {
      const uint32_t n = lane->pointCount * static_cast<uint32_t>(c) / kCameras;
      const MeshPathPoint& a = meshSections.pathPoints[lane->firstPoint + n];
      const MeshPathPoint& b = meshSections.pathPoints[lane->firstPoint + (n + 2) % lane->pointCount];
      cameras[c] =
          CameraView{a.x, a.y + 2.5f, a.z, TRIG_Atan2(2.5f, 40.0f), TRIG_Atan2(b.x - a.x, b.z - a.z), 0};
    }
  }
};

World& world() {
  static World w;
  return w;
}

// Averages per frame (the time of one iteration is that of one frame): the zones drawn, the
// polygons queued and those the buckets handed to the device; a quad counts two.
struct Tally {
  double zones = 0, queued = 0, drawn = 0;
  void add() {
    zones += zoneWalk.drawn;
    queued += zoneWalk.polygonsQueued;
    drawn += primFramePolygons;
  }
  void report(benchmark::State& state) const {
    const double frames = static_cast<double>(state.iterations());
    state.counters["zones"] = zones / frames;
    state.counters["queued"] = queued / frames;
    state.counters["drawn"] = drawn / frames;
  }
};

void BM_Track1Frame(benchmark::State& state) {
  World& w = world();
  Tally tally;
  int c = 0;
  for (auto _ : state) {
    w.view->camera = w.cameras[c++ % kCameras];
    SCR_RenderAll(&activeScreens);
    tally.add();
  }
  tally.report(state);
}
BENCHMARK(BM_Track1Frame)->Unit(benchmark::kMillisecond)->Iterations(160);

void BM_Track1WalkAndBuckets(benchmark::State& state) {
  World& w = world();
  Tally tally;
  int c = 0;
  for (auto _ : state) {
    MESH_Draw(w.cameras[c++ % kCameras]);
    tally.add();
  }
  tally.report(state);
}
BENCHMARK(BM_Track1WalkAndBuckets)->Unit(benchmark::kMillisecond)->Iterations(1600);

// One iteration builds the circuit and walks from every camera of its six lanes.
void BM_HeaviestWalk(benchmark::State& state) {
  const TrackDesc desc = trackDescription(static_cast<int>(state.range(0)));
  WalkLoad worst;
  size_t faces = 0;
  for (auto _ : state) {
    const D3dModel model = buildTrack(desc);
    faces = model.faces.size();
    worst = heaviestWalk(model, kRaceDrawDistance);
  }
  state.SetLabel(desc.name + (worst.lane >= 0 ? std::string(" worst at ") + kLaneNames[worst.lane] +
                                                    " point " + std::to_string(worst.point)
                                              : std::string(" no lanes")));
  state.counters["polygons"] = worst.polygons;
  state.counters["zones"] = worst.zones;
  state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_HeaviestWalk)->DenseRange(0, kTrackCount - 1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
