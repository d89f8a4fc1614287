/*
 * Turns the command line into options, sets the platform modules up from them and takes everything
 * down again at exit. parseOptions only fills a struct; init keeps a copy, picks the backend and
 * hands some settings to their modules, while the rest stay readable through options(). shutdown
 * resets the modules and puts the default options and backend back. The options and backend are
 * plain variables, so init and shutdown must not run while another thread reads them; the main
 * thread's id and the exit hook are atomic.
 */
#include "platform/platform.h"

#include <SDL.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#include "platform/cdaudio.h"
#include "platform/device3d.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/input.h"
#include "platform/sound.h"
#include "platform/timer.h"
#include "platform/window.h"

namespace plat {

namespace {

Options currentOptions;
Backend currentBackend = Backend::Headless;  // no SDL until init asks for it
// Until init the main thread is the one that ran static initialisation.
std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};
std::atomic<ExitHook> exitHook{nullptr};

constexpr const char* kOptionLines =
    "  --window       play in a 640x480 window instead of full screen\n"
    "  --headless     no window, no audio device, virtual time\n"
    "  --ticks N      close the game after N timer periods\n"
    "  --data DIR     data root (default: the working directory)\n"
    "  --log          write the diagnostic log\n"
    "  --script FILE  scripted input (headless)\n"
    "  --audio-out FILE\n"
    "                 headless: write the sound mix to FILE as a WAV file\n"
    "  --render-threads N\n"
    "                 draw 3D scenes on N threads, 1 to 8 (default: the cores less one)\n"
    "  --help         show this text\n";

std::string programName(int argc, char** argv) {
  // Tested left to right, because argc may be 0 and argv[0] null or empty; a path must not be
  // built from null.
  if (argc < 1 || !argv[0] || !*argv[0]) return "racer";
  return std::filesystem::path(argv[0]).filename().string();
}

void printUsage(std::FILE* to, const std::string& program) {
  std::fprintf(to, "usage: %s [options]\n%s", program.c_str(), kOptionLines);
}

int badOption(const std::string& program, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), why.c_str());
  printUsage(stderr, program);
  return kOptionsBad;
}

// A tick count: decimal digits only, within range.
bool parseTicks(std::string_view text, int64_t& out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // "12x" stops early, so end falls short; a number past 64 bits sets ec; "-5" parses and is
  // refused by its sign. In that last case out has already been written, so callers must go by the
  // result.
  return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

// A drawing thread count: decimal digits, 1 to 8.
bool parseThreads(std::string_view text, int& out) {
  // Parsed wide and range-checked before narrowing: 4294967297 cast straight to a 32-bit int would
  // pass as 1.
  int64_t n = 0;
  if (!parseTicks(text, n) || n < 1 || n > 8) return false;
  out = static_cast<int>(n);
  return true;
}

}  // namespace

const char* usageText() { return kOptionLines; }

int parseOptions(int argc, char** argv, Options& out) {
  const std::string program = programName(argc, argv);
  // Filled locally and copied to out only at the end, so help or a bad option leaves out
  // untouched. A repeated option keeps its last value.
  Options opts;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    const bool hasValue = i + 1 < argc && argv[i + 1];
    if (arg == "--help") {
      printUsage(stdout, program);
      return kOptionsHelp;
    } else if (arg == "--window") {
      opts.window = true;
    } else if (arg == "--headless") {
      opts.headless = true;
    } else if (arg == "--log") {
      opts.log = true;
    } else if (arg == "--ticks" || arg == "--data" || arg == "--script" || arg == "--audio-out" ||
               arg == "--render-threads") {
      if (!hasValue || !*argv[i + 1]) return badOption(program, std::string(arg) + " needs a value");
      // Stepping i here keeps the loop from reading the value as an option of its own.
      const std::string_view value = argv[++i];
      if (arg == "--ticks" && !parseTicks(value, opts.ticks))
        return badOption(program, "--ticks needs a count of 0 or more, not '" + std::string(value) + "'");
      if (arg == "--render-threads" && !parseThreads(value, opts.renderThreads))
        return badOption(program, "--render-threads needs a count from 1 to 8, not '" + std::string(value) + "'");
      if (arg == "--data") opts.dataDir = value;
      if (arg == "--script") opts.script = value;
      if (arg == "--audio-out") opts.audioOut = value;
    } else {
      return badOption(program, "unknown option '" + std::string(arg) + "'");
    }
  }
  out = opts;
  return kOptionsGoOn;
}

bool init(const Options& opts) {
  std::error_code ec;
  // Checked before any state changes, so a bad directory leaves the platform as it was. The
  // error_code overload reports failure as false instead of throwing.
  if (!opts.dataDir.empty() && !std::filesystem::is_directory(opts.dataDir, ec)) {
    std::fprintf(stderr, "cannot use the data directory '%s'\n", opts.dataDir.c_str());
    return false;
  }
  currentOptions = opts;
  currentBackend = opts.headless ? Backend::Headless : Backend::Sdl;
  mainThread.store(std::this_thread::get_id());
  timer::setVirtual(opts.headless);
  // parseThreads never yields 0, so 0 still means the option was not given.
  device3d::setRenderThreads(opts.renderThreads ? opts.renderThreads : device3d::defaultRenderThreads());
  files::setDataRoot(opts.dataDir);
  if (!opts.script.empty()) {
    std::string error;
    if (!input::loadScript(opts.script, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
  }
  return true;
}

void shutdown() {
  window::resetAll();
  cdaudio::resetAll();
  sound::resetAll();  // before the timers: the null device mixes on their periods
  timer::resetAll();
  input::resetAll();
  gdi::resetAll();
  timer::setVirtual(false);
  files::setDataRoot("");
  device3d::setRenderThreads(1);
  // A mask of 0 asks for all initialised subsystems, so a run that never started SDL skips the
  // quit.
  if (SDL_WasInit(0) != 0) SDL_Quit();
  currentOptions = Options{};
  currentBackend = Backend::Headless;
}

Backend backend() { return currentBackend; }
// A reference to the live object: what a caller holds changes with init and shutdown.
const Options& options() { return currentOptions; }

bool isMainThread() { return std::this_thread::get_id() == mainThread.load(); }

void setExitHook(ExitHook hook) { exitHook.store(hook); }

void exitProcess(int code) {
  // Loaded once, so a change from another thread cannot turn it null between the test and the
  // call. A hook that throws leaves with nothing shut down yet.
  if (const ExitHook hook = exitHook.load()) hook(code);
  // No timer thread may run while the statics are torn down; SDL closes on the main thread only.
  if (isMainThread())
    shutdown();
  else
    timer::resetAll();
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace plat
