/*
 * Parses the options, starts the platform, then enters WinMain; parse code 1 exits early with
 * status 0.
 */
#include "app/appmain.h"

#include "core/shell.h"
#include "platform/platform.h"

int runProgram(int argc, char** argv, const BuildConfig& config) {
  plat::Options opts;
  if (const int code = plat::parseOptions(argc, argv, opts); code != 0) return code == 1 ? 0 : code;
  if (!plat::init(opts)) return 2;
  buildConfig = &config;
  return WinMain(1, 0, "", 0);
}
