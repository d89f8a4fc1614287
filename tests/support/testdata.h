// The generated data set for tests that start the whole program: the one the build writes
// (the `data` target), or, when that folder is missing, a fresh copy written once into a
// temporary folder.
#pragma once
#include <string>

const std::string& testDataDir();
