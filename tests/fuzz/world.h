// The world every fuzz target runs the game's loaders in: the headless platform over a private
// copy of the generated data set, the game window, the memory watcher, the display and the
// render start-up, built as the shell builds them, once per process. A loader's load error ends
// in the fatal path; the world stands through it, and only the module under test is released and
// made again, so an input costs its load and its first use. After every input the world must
// hold exactly what it held when it was built (watched blocks, surfaces, 3D objects, world
// objects); anything more is a leak and stops the run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "d3dwriter.h"
#include "display/screen.h"

namespace fuzz {

// The data root: the generated data set copied once per process into a folder of its own.
const std::string& dataRoot();
// Writes a file by its game name below the data root.
void put(const std::string& gameName, const uint8_t* data, size_t size);
void put(const std::string& gameName, const std::vector<uint8_t>& bytes);
void put(const std::string& gameName, const std::string& text);
// The bytes of a file of the data set.
std::vector<uint8_t> take(const std::string& gameName);

// Builds the world when it is not standing.
void ensureWorld();
// Runs step with the world standing. A fatal stop inside it (the game's load errors) is caught:
// reset then releases what the step's loader left of its module (as release-all would) and makes
// it again, and the window the fatal path closed is opened again; false then. Either way the
// world is checked against what it held when built.
template <typename F, typename R>
bool run(F step, R reset);
// For steps whose loaders own nothing past a fatal stop.
template <typename F>
bool run(F step);
// Adds to the standing world what a target keeps for all its inputs (a fatal stop in it aborts);
// the world is checked against what it holds after.
template <typename F>
void extend(F step);

// A race view of 160 x 120 pixels from the camera, drawn once with the object lists.
void drawView(const CameraView& camera);

// The small floor the walk-based targets draw: nx x nz zones of 10 x 10, one quad each, on
// page 0 of the one-page container "meshes\fuzzfloor.dds", with a path "RACEPOINT2" along x.
extern const char* const kFloorMesh;
extern const char* const kFloorPages;
void putFloor(uint32_t nx, uint32_t nz);
// That floor as a model.
D3dModel floorModel(uint32_t nx, uint32_t nz);
// A texture container of count pages of 4 x 4 texels with their palettes.
std::vector<uint8_t> tinyPages(uint32_t count);

// Draws visuals first .. first + count - 1 once, each as an object 20 ahead of the camera in
// the first render list; the objects are freed again.
void drawVisuals(uint16_t first, uint16_t count, const CameraView& camera);

// Loads a list file as the front end does and draws at most `most` of the visuals it loaded,
// then empties the module again.
void loadListAndDraw(const char* listName, uint16_t most);

// A camera 2.5 above the first point of the loaded mesh's path RACEPOINT2 (or of its first path
// with points), looking along it: the start line.
CameraView startLine();

bool runGuarded(void (*step)(void*), void* stepContext, void (*reset)(void*), void* resetContext);
void extendGuarded(void (*step)(void*), void* context);

template <typename F>
void extend(F step) {
  extendGuarded([](void* c) { (*static_cast<F*>(c))(); }, &step);
}

template <typename F, typename R>
bool run(F step, R reset) {
  return runGuarded([](void* c) { (*static_cast<F*>(c))(); }, &step, [](void* c) { (*static_cast<R*>(c))(); },
                    &reset);
}

template <typename F>
bool run(F step) {
  return run(step, [] {});
}

}  // namespace fuzz
