// Platform layer entry: the backend choice, program options and the process exit.
// Everything the game took from the operating system goes through plat::; nothing here
// includes a game header.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

enum class Backend { Sdl, Headless };

struct Options {
  bool window = false;    // --window: a window instead of full-screen desktop
  bool headless = false;  // --headless: no window, no audio device, virtual time
  int64_t ticks = -1;     // --ticks N: after N timer periods post the normal close
  std::string dataDir;    // --data DIR: data root (default: the working directory)
  bool log = false;       // --log: the diagnostic log is written to its file
  std::string script;     // --script FILE: scripted input (headless)
  std::string audioOut;   // --audio-out FILE: headless, the null sound device's mix as WAV
  int renderThreads = 0;  // --render-threads N: the 3D device's drawing threads, 1..8 (0: the default)
};

// Results of parseOptions.
constexpr int kOptionsGoOn = 0;  // start the program
constexpr int kOptionsHelp = 1;  // --help: usage shown on stdout; the program ends with code 0
constexpr int kOptionsBad = 2;   // bad or unknown option: message and usage on stderr; exit code 2
// Parses the command line (argv[0] is the program name) into out.
int parseOptions(int argc, char** argv, Options& out);
// The option lines of the usage text (after "usage: <program> [options]").
const char* usageText();

// Sets the backend, the data root and virtual time from the options. Call once, before the
// game starts. Returns false (with a message on stderr) when the data root cannot be entered.
bool init(const Options& opts);
// Back to the state before init: closes any window, stops timers, clears queues. Tests use it.
void shutdown();

Backend backend();
const Options& options();

// True on the thread that called init (the main thread; before init, the thread that started
// the program).
bool isMainThread();

// Ends the process with the code: shuts the platform down (on another thread: stops the timers
// only), flushes stdio and exits. A test may install a hook; it is called first and may throw
// to unwind back into the test (if it returns, the process ends as usual).
using ExitHook = void (*)(int code);
void setExitHook(ExitHook hook);
[[noreturn]] void exitProcess(int code);

}  // namespace plat
