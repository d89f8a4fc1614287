#include "platform/timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace plat::timer {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kCounterFrequency = 10'000'000;  // 100 ns counts: fits the game's 32 bits
constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr auto kResyncLateness = std::chrono::seconds(1);

// Thrown by abandonCallback, caught where the timer's callbacks are called.
struct Abandoned {};

struct Timer {
  uint32_t id = 0;
  uint32_t periodMs = 0;
  Callback cb = nullptr;
  uintptr_t user = 0;
  std::mutex m;  // with cv: wakes the thread early when stopped
  std::condition_variable cv;
  std::atomic<bool> stop{false};
  std::atomic<bool> abandoned{false};  // virtual time: delivers nothing more
  std::thread thread;                  // real time; only killEvent and setEvent touch it
};
using TimerPtr = std::shared_ptr<Timer>;

struct State {
  std::mutex registryMutex;
  std::map<uint32_t, TimerPtr> timers;  // by id, so virtual periods fire in creation order
  uint32_t nextId = 1;
  std::atomic<bool> virtualTime{false};
  std::atomic<int64_t> epochNs{0};
  std::atomic<uint64_t> virtualMs{0};
  std::atomic<uint64_t> delivered{0};
  std::mutex waitMutex;
  std::condition_variable waitCv;
  std::atomic<PeriodListener> listener{nullptr};
  std::atomic<PeriodListener> virtualHook{nullptr};
  std::atomic<bool> failNextSet{false};
  std::atomic<bool> counterAvailable{true};
  std::atomic<int64_t> counterFrequency{kCounterFrequency};
};

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Never destroyed: a detached timer thread may still be finishing when statics are torn down.
State& state() {
  static State& s = *[] {
    auto* fresh = new State;
    fresh->epochNs = nowNs();
    return fresh;
  }();
  return s;
}

// The timer whose callback runs on this thread (for abandonCallback).
thread_local const Timer* runningTimer = nullptr;

class RunningGuard {
 public:
  explicit RunningGuard(const Timer& t) : outer_(std::exchange(runningTimer, &t)) {}
  ~RunningGuard() { runningTimer = outer_; }
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;

 private:
  const Timer* outer_;
};

void countPeriod() {
  State& s = state();
  s.delivered.fetch_add(1);
  { std::lock_guard<std::mutex> lock(s.waitMutex); }  // a waiter between test and wait sees it
  s.waitCv.notify_all();
  if (const PeriodListener listener = s.listener.load()) listener();
}

// One period of one timer; a period counts once its callback has returned.
void deliver(const Timer& t) {
  {
    RunningGuard running(t);
    t.cb(t.id, 0, t.user, 0, 0);
  }
  countPeriod();
}

// The next absolute deadline: one per period, unless more than a second behind.
Clock::time_point nextDeadline(Clock::time_point deadline, Clock::duration period) {
  const Clock::time_point next = deadline + period;
  const Clock::time_point now = Clock::now();
  return now - next > kResyncLateness ? now + period : next;
}

void runThread(const TimerPtr& t) {
  const Clock::duration period = std::chrono::milliseconds(t->periodMs);
  Clock::time_point deadline = Clock::now() + period;
  try {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(t->m);
        if (t->cv.wait_until(lock, deadline, [&] { return t->stop.load(); })) return;
      }
      deliver(*t);
      deadline = nextDeadline(deadline, period);
    }
  } catch (const Abandoned&) {
    // The callback gave up its thread; the timer stays registered until killEvent.
  }
}

uint32_t takeId(State& s) {
  while (s.nextId == 0 || s.timers.count(s.nextId) != 0) ++s.nextId;
  return s.nextId++;
}

void stopAndJoin(Timer& t) {
  {
    std::lock_guard<std::mutex> lock(t.m);
    t.stop = true;
  }
  t.cv.notify_all();
  if (!t.thread.joinable()) return;
  // From its own callback the thread cannot be joined; it ends when the callback returns.
  if (t.thread.get_id() == std::this_thread::get_id())
    t.thread.detach();
  else
    t.thread.join();
}

void stopAllAndRestartClock() {
  State& s = state();
  std::map<uint32_t, TimerPtr> all;
  {
    std::lock_guard<std::mutex> lock(s.registryMutex);
    all.swap(s.timers);
  }
  for (auto& entry : all) stopAndJoin(*entry.second);
  s.epochNs = nowNs();
  s.virtualMs = 0;
  s.delivered = 0;
}

int64_t elapsedNs() {
  const State& s = state();
  if (s.virtualTime) return static_cast<int64_t>(s.virtualMs.load()) * kNsPerMs;
  return nowNs() - s.epochNs.load();
}

}  // namespace

uint32_t setEvent(uint32_t periodMs, uint32_t /*resolutionMs*/, Callback cb, uintptr_t user) {
  State& s = state();
  if (s.failNextSet.exchange(false) || periodMs == 0 || !cb) return 0;
  auto t = std::make_shared<Timer>();
  t->periodMs = periodMs;
  t->cb = cb;
  t->user = user;
  std::lock_guard<std::mutex> lock(s.registryMutex);
  t->id = takeId(s);
  if (!s.virtualTime) {
    try {
      t->thread = std::thread(runThread, t);
    } catch (const std::system_error&) {
      return 0;
    }
  }
  s.timers.emplace(t->id, t);
  return t->id;
}

bool killEvent(uint32_t id) {
  State& s = state();
  TimerPtr t;
  {
    std::lock_guard<std::mutex> lock(s.registryMutex);
    const auto it = s.timers.find(id);
    if (it == s.timers.end()) return false;
    t = it->second;
    s.timers.erase(it);
  }
  stopAndJoin(*t);
  return true;
}

void setVirtual(bool on) {
  stopAllAndRestartClock();
  state().virtualTime = on;
}

bool isVirtual() { return state().virtualTime; }

void fireOnePeriod() {
  State& s = state();
  if (!s.virtualTime) return;
  std::vector<TimerPtr> live;
  {
    std::lock_guard<std::mutex> lock(s.registryMutex);
    for (const auto& entry : s.timers)
      if (!entry.second->abandoned) live.push_back(entry.second);
  }
  uint32_t step = live.empty() ? 1 : UINT32_MAX;
  for (const TimerPtr& t : live) step = std::min(step, t->periodMs);
  s.virtualMs += step;
  // Callbacks may kill or start timers: a timer killed earlier in this period is skipped, one
  // started now fires from the next period on.
  for (const TimerPtr& t : live) {
    if (t->stop) continue;
    try {
      deliver(*t);
    } catch (const Abandoned&) {
      t->abandoned = true;
    }
  }
  if (const PeriodListener hook = s.virtualHook.load(); hook && !live.empty()) hook();
}

uint64_t periodsDelivered() { return state().delivered.load(); }

void waitForPeriodAfter(uint64_t seen, uint32_t timeoutMs) {
  State& s = state();
  if (s.virtualTime) return;
  std::unique_lock<std::mutex> lock(s.waitMutex);
  s.waitCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.delivered.load() > seen; });
}

void setPeriodListener(PeriodListener listener) { state().listener = listener; }
void setVirtualPeriodHook(PeriodListener hook) { state().virtualHook = hook; }

void abandonCallback() {
  if (!runningTimer) {
    std::fputs("abandonCallback called outside a timer callback\n", stderr);
    std::abort();
  }
  throw Abandoned{};
}

uint32_t timeGetTime() { return static_cast<uint32_t>(elapsedNs() / kNsPerMs); }

bool queryPerformanceFrequency(int64_t& freq) {
  const State& s = state();
  freq = s.counterAvailable ? s.counterFrequency.load() : 0;
  return s.counterAvailable;
}

bool queryPerformanceCounter(int64_t& count) {
  const State& s = state();
  count = 0;
  if (!s.counterAvailable) return false;
  count = static_cast<int64_t>(static_cast<__int128>(elapsedNs()) * s.counterFrequency.load() / kNsPerSecond);
  return true;
}

void failNextSetEvent() { state().failNextSet = true; }

void setPerformanceFrequencyOverride(bool available, int64_t frequency) {
  State& s = state();
  s.counterAvailable = available;
  s.counterFrequency = frequency == 0 ? kCounterFrequency : frequency;
}

void resetAll() {
  stopAllAndRestartClock();
  setPerformanceFrequencyOverride(true, 0);
  state().failNextSet = false;
}

}  // namespace plat::timer
