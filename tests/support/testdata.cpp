/*
 * Picks the test data folder on the first call and keeps that answer for the process.
 */
#include "support/testdata.h"

#include <unistd.h>

#include <filesystem>

#include "dataset.h"

const std::string& testDataDir() {
  static const std::string dir = [] {
    if (std::filesystem::is_directory(CORVANTA_TEST_DATA)) return std::string(CORVANTA_TEST_DATA);
    // The process id keeps test programs running side by side apart.
    const auto tmp = std::filesystem::temp_directory_path() /
                     ("corvanta_testdata_" + std::to_string(::getpid()));
    writeDataSet(tmp);
    return tmp.string();
  }();
  return dir;
}
