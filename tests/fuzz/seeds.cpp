// Writes the seed corpus of every fuzz target from the generated data set: the generator's
// valid files of each kind, the fuzz world's small floor mesh, a short view-cone file, and a
// demo recorded in the game's own sample format. Usage: fuzz-seeds DATA_DIR CORPUS_DIR.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cones.h"
#include "console/demo.h"
#include "core/input.h"
#include "d3dwriter.h"
#include "world.h"

namespace fs = std::filesystem;

namespace {

struct Kind {
  const char* target;
  const char* folder;  // below the data set
  const char* extension;
};

// Each target's seeds: the files of one extension in a folder (and its subfolders).
const Kind kKinds[] = {
    {"fuzz_ddsf", "meshes", ".dds"},   {"fuzz_ddsf", "debug", ".dds"},    {"fuzz_font", "debug", ".dds"},
    {"fuzz_pcx", "pcx", ".pcx"},       {"fuzz_pcx", "ldscr", ".pcx"},     {"fuzz_tex", "obj", ".TEX"},
    {"fuzz_vbl", "obj", ".VBL"},       {"fuzz_visuals", "obj", ".obd"},   {"fuzz_mesh", "meshes", ".d3d"},
    {"fuzz_cones", "cones", ".bin"},   {"fuzz_tdt", "Fonts", ".TDT"},
};

void write(const fs::path& file, const std::vector<uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The generated cones cut to their first four rings, each list still ending with its far ring:
// a small valid file whose walks a fuzzer can reach quickly.
std::vector<uint8_t> shortCones() {
  std::vector<ViewCone> cones = makeViewCones();
  for (ViewCone& cone : cones) {
    const ConeRing far = cone.back();
    cone.resize(4);
    cone.push_back(far);
  }
  return writeViewCones(cones);
}

// A start pose on visual 0, a few hundred ticks of steering and throttle, then the end marker.
std::vector<uint8_t> demo() {
  std::vector<uint8_t> bytes(kDemoFileBytes, 0);
  const float pose[3] = {5.0f, 0.5f, 10.0f};
  std::memcpy(bytes.data(), pose, sizeof pose);  // little-endian floats, as the recorder stores them
  bytes[14] = 0x40;                              // heading a quarter turn
  uint8_t* record = bytes.data() + kDemoPoseBytes;
  for (uint32_t tick = 0; tick < 300; ++tick, record += kControlStateBytes) {
    ControlState s{};
    s.bits = (tick / 50) % 2 ? 0x4 : 0x5;
    for (uint8_t& a : s.axes) a = 0x80;
    s.axes[0] = static_cast<uint8_t>(0x60 + tick % 64);
    INP_PackState(s, record);
  }
  record[0] = kDemoEndMarker;
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz-seeds DATA_DIR CORPUS_DIR\n");
    return 2;
  }
  const fs::path data = argv[1], corpus = argv[2];
  for (const Kind& k : kKinds) {
    fs::create_directories(corpus / k.target);
    for (const auto& e : fs::recursive_directory_iterator(data / k.folder))
      if (e.is_regular_file() && e.path().extension() == k.extension)
        fs::copy_file(e.path(), corpus / k.target / (std::string(k.folder) + "-" + e.path().filename().string()),
                      fs::copy_options::overwrite_existing);
  }
  write(corpus / "fuzz_mesh" / "floor.d3d", writeD3d(fuzz::floorModel(2, 2)));
  write(corpus / "fuzz_demo" / "Demo_000.bin", demo());
  write(corpus / "fuzz_cones" / "short.bin", shortCones());
  return 0;
}
