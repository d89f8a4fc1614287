#include "platform/window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/platform.h"
#include "platform/sdl_input.h"
#include "platform/sdl_window.h"
#include "platform/timer.h"

namespace plat::window {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDefaultWidth = 640, kDefaultHeight = 480;  // headless screen and --window size
constexpr auto kIdleSlice = std::chrono::milliseconds(5);   // SDL events are read between slices
constexpr auto kIdleLimit = std::chrono::milliseconds(50);  // longest idle wait in real time

struct WindowRecord {
  Handle handle = 0;
  Proc proc = nullptr;
  SDL_Window* sdl = nullptr;
  bool destroying = false;
};

// Filled from any thread, emptied on the main thread; the idle wait sleeps on `wake`.
struct Queue {
  std::mutex m;
  std::condition_variable wake;
  std::deque<Message> messages;
};

// Main-thread state.
struct State {
  std::map<std::string, Proc> classes;
  std::optional<WindowRecord> window;
  bool closePosted = false;   // the --ticks close
  uint64_t periodsAtIdle = 0;  // periods delivered at the last empty return
  bool cursorShown = true;
  Priority priority = Priority::Normal;
  bool failRegister = false, failCreate = false;
};

State state;
Handle lastHandle = 0;  // never reused, so a stale handle never names a new window
std::atomic<Handle> liveWindow{0};
std::mutex boxMutex;
BoxRecord box;

// Never destroyed: a timer thread may still post while statics are torn down.
Queue& queue() {
  static Queue& q = *new Queue;
  return q;
}

bool usesSdl() { return backend() == Backend::Sdl; }

bool ensureSdlVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "cannot start the display: %s\n", SDL_GetError());
    return false;
  }
  SDL_DisableScreenSaver();
  return true;
}

std::pair<int, int> screenSize() {
  SDL_DisplayMode mode;
  if (!usesSdl() || !ensureSdlVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 ||
      mode.h <= 0)
    return {kDefaultWidth, kDefaultHeight};
  return {mode.w, mode.h};
}

SDL_Window* openSdlWindow(const std::string& title) {
  if (!ensureSdlVideo()) return nullptr;
  const Uint32 flags = options().window ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   kDefaultWidth, kDefaultHeight, flags);
  if (!w) {
    std::fprintf(stderr, "cannot open the window: %s\n", SDL_GetError());
    return nullptr;
  }
  SDL_ShowCursor(state.cursorShown ? SDL_ENABLE : SDL_DISABLE);
  return w;
}

void removeWindow() {
  if (!state.window) return;
  if (state.window->sdl) SDL_DestroyWindow(state.window->sdl);
  state.window.reset();
  liveWindow = 0;
}

bool takeMessage(Message& out) {
  Queue& q = queue();
  std::lock_guard<std::mutex> lock(q.m);
  if (q.messages.empty()) return false;
  out = q.messages.front();
  q.messages.pop_front();
  return true;
}

uintptr_t focusGainedState() {
  // A button held as focus arrives means the focus came with a click.
  return SDL_GetGlobalMouseState(nullptr, nullptr) != 0 ? kWaClickActive : kWaActive;
}

void translateSdlEvent(const SDL_Event& e) {
  const Handle w = mainWindow();
  if (w == 0) return;
  if (e.type == SDL_QUIT) {
    postMessage(w, msg::Close, 0, 0);
    return;
  }
  if (e.type != SDL_WINDOWEVENT || e.window.windowID != SDL_GetWindowID(state.window->sdl)) return;
  switch (e.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
      postMessage(w, msg::Close, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      postMessage(w, msg::Activate, focusGainedState(), 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      postMessage(w, msg::Activate, kWaInactive, 0);
      break;
    default:
      break;
  }
}

// SDL's queue is read on the main thread only; the input devices see every event first.
void readSdlEvents() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !isMainThread()) return;
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    input::handleSdlEvent(e);
    translateSdlEvent(e);
  }
}

void postTicksClose() {
  const int64_t ticks = options().ticks;
  const Handle w = mainWindow();
  if (state.closePosted || ticks < 0 || w == 0 || timer::periodsDelivered() < static_cast<uint64_t>(ticks))
    return;
  state.closePosted = true;
  postMessage(w, msg::Close, 0, 0);
}

void wakeIdleWait() {
  Queue& q = queue();
  { std::lock_guard<std::mutex> lock(q.m); }  // a waiter between test and wait sees it
  q.wake.notify_all();
}

// Real time: sleep until a timer period or a message arrives, reading SDL events between
// short slices, for at most kIdleLimit.
void waitForWork() {
  timer::setPeriodListener(wakeIdleWait);
  Queue& q = queue();
  const uint64_t seen = state.periodsAtIdle;
  const Clock::time_point limit = Clock::now() + kIdleLimit;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(q.m);
      const Clock::time_point until = std::min(Clock::now() + kIdleSlice, limit);
      if (q.wake.wait_until(lock, until,
                            [&] { return !q.messages.empty() || timer::periodsDelivered() != seen; }))
        return;
    }
    if (Clock::now() >= limit) return;
    readSdlEvents();
  }
}

}  // namespace

bool registerClass(const ClassDesc& desc) {
  if (std::exchange(state.failRegister, false) || desc.name.empty() || !desc.proc) return false;
  return state.classes.emplace(desc.name, desc.proc).second;
}

// The position and size are the game's full-screen request; the backend decides the real ones.
Handle createWindow(const std::string& className, const std::string& title, int /*x*/, int /*y*/,
                    int /*width*/, int /*height*/) {
  if (std::exchange(state.failCreate, false) || state.window) return 0;
  const auto cls = state.classes.find(className);
  if (cls == state.classes.end()) return 0;
  WindowRecord rec{0, cls->second, nullptr, false};
  if (usesSdl() && !(rec.sdl = openSdlWindow(title))) return 0;
  rec.handle = ++lastHandle;
  state.window = std::move(rec);
  liveWindow = lastHandle;
  sendMessage(lastHandle, msg::Create, 0, 0);
  postMessage(lastHandle, msg::Activate, kWaActive, 0);
  return lastHandle;
}

void destroyWindow(Handle w) {
  if (w == 0 || !state.window || state.window->handle != w || state.window->destroying) return;
  state.window->destroying = true;
  sendMessage(w, msg::Destroy, 0, 0);
  removeWindow();
}

Handle mainWindow() { return liveWindow.load(); }

int screenWidth() { return screenSize().first; }
int screenHeight() { return screenSize().second; }

// Nothing to paint: the video layer presents the display.
void updateWindow(Handle /*w*/) {}

void setFocus(Handle w) {
  if (state.window && state.window->handle == w && state.window->sdl) SDL_RaiseWindow(state.window->sdl);
}

bool peekMessage(Message& out) {
  readSdlEvents();
  postTicksClose();
  if (takeMessage(out)) return true;
  if (timer::isVirtual()) {
    timer::fireOnePeriod();
    return false;
  }
  if (timer::periodsDelivered() == state.periodsAtIdle) waitForWork();
  if (takeMessage(out)) return true;
  state.periodsAtIdle = timer::periodsDelivered();
  return false;
}

bool postMessage(Handle w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (w != 0 && w != liveWindow.load()) return false;
  Queue& q = queue();
  {
    std::lock_guard<std::mutex> lock(q.m);
    q.messages.push_back(Message{w, message, wParam, lParam});
  }
  q.wake.notify_all();
  return true;
}

void postQuitMessage(int code) { postMessage(0, msg::Quit, static_cast<uintptr_t>(code), 0); }

// Keys come from the input layer, not from character messages.
void translateMessage(const Message& /*m*/) {}

intptr_t dispatchMessage(const Message& m) { return sendMessage(m.window, m.message, m.wParam, m.lParam); }

intptr_t defWindowProc(Handle w, uint32_t message, uintptr_t /*wParam*/, intptr_t /*lParam*/) {
  if (message == msg::Close) destroyWindow(w);
  return 0;
}

intptr_t sendMessage(Handle w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const bool known = w != 0 && state.window && state.window->handle == w;
  const Proc proc = known ? state.window->proc : defWindowProc;
  return proc(w, message, wParam, lParam);
}

void messageBox(Handle /*owner*/, const std::string& text, const std::string& title) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  {
    std::lock_guard<std::mutex> lock(boxMutex);
    ++box.count;
    box.text = text;
    box.title = title;
  }
  if (!isMainThread()) return;
  if (SDL_Window* parent = sdlWindow()) SDL_ShowSimpleMessageBox(0, title.c_str(), text.c_str(), parent);
}

const BoxRecord& lastMessageBox() { return box; }

void showCursor(bool show) {
  state.cursorShown = show;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool cursorShown() { return state.cursorShown; }

void setPriority(Priority p) { state.priority = p; }
Priority priority() { return state.priority; }

void failNextRegisterClass() { state.failRegister = true; }
void failNextCreateWindow() { state.failCreate = true; }

void resetAll() {
  removeWindow();
  state = State{};
  Queue& q = queue();
  std::lock_guard<std::mutex> lock(q.m);
  q.messages.clear();
}

SDL_Window* sdlWindow() { return state.window ? state.window->sdl : nullptr; }

}  // namespace plat::window
