/*
 * Produces every data file of the game below one folder. writeDataSet creates the folder and runs
 * the generators one after another; single files go through writeGameFile, which maps a game name
 * to a host path. An exception stops the run and leaves the files written so far.
 */
#include "dataset.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "cones.h"
#include "ddsf.h"
#include "debugfont.h"
#include "glyphs.h"
#include "pcx.h"
#include "pictures.h"
#include "setups.h"
#include "sounds.h"
#include "tracks.h"
#include "visualsets.h"

void writeGameFile(const std::filesystem::path& dir, std::string_view gameName,
                   const std::vector<uint8_t>& bytes) {
  std::string relative(gameName);
  for (char& c : relative)
    if (c == '\\') c = '/';
  const std::filesystem::path path = dir / relative;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) throw std::runtime_error("cannot create folder " + path.parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also catches a write that fails only at that
  // point, such as on a full disk.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeDataSet(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create folder " + dir.string());
  writeGameFile(dir, kDebugFontName, writeDdsf({makeDebugFont()}));
  writeFonts(dir);
  writeTracks(dir);
  writeGameFile(dir, kConeFileName, writeViewCones(makeViewCones()));
  writeVisualSets(dir);
  writeSetups(dir);
  for (const GamePicture& p : makePictures()) writeGameFile(dir, p.name, writePcx(p.picture));
  writeSounds(dir);
}
