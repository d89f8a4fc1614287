// Test support: the whole program, headless, as its shell starts it, worked by a --script file.
#pragma once
#include <cstdint>
#include <string>

struct ProgramRun {
  int64_t ticks = 0;     // the tick limit, after which the window closes
  std::string dataDir;
  std::string script;    // path of the --script file
  std::string audioOut;  // --audio-out file; empty for none
};

// Starts the platform headless with these options and runs WinMain; gives its exit code. A fatal
// or normal exit is caught as a ProcessExit, so the caller holds an ExitTrap.
int runProgram(const ProgramRun& run);
// Releases what a run left behind: timer, input, sound, display and the platform.
void endProgram();
