// Worker threads for the 3D device, one set shared by every pool alive (every device's
// drawing), started with the first pool and stopped at the last one's end. Each worker calls
// the pools' work functions over and over while it finds work, and sleeps when it finds none
// until some owner wakes the pools (no spinning while there is nothing to draw). An owner's
// own thread takes part by calling its work function itself. Ranges split one loop among the
// owner and the workers.
#pragma once
#include <atomic>
#include <cstdint>

namespace plat::workers {

struct Shared;

// Does some work if there is any, on worker `thread` (1..threads-1; 0 is the owner); returns
// whether it did. Worker k calls the function of every pool of more than k threads, and one
// worker runs one function at a time.
using WorkFn = bool (*)(void* context, int thread);

class Pool {
 public:
  // threads: the owner included; 1 uses no worker. The shared workers grow to the most any
  // pool has asked for since they started (kMaxThreads - 1 at most); a worker a pool does not
  // use only sleeps.
  static constexpr int kMaxThreads = 16;
  Pool(int threads, WorkFn fn, void* context);
  // No worker is in fn once this returns.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  int threads() const { return threads_; }
  // New work may be there: sleeping workers look again. The caller wakes one sleeper at most;
  // each worker woken so wakes up to two more, until every sleeper of the pool is awake.
  void wake();

  // The workers running now (0 when no pool of more than one thread is alive).
  static int running();

 private:
  friend struct Shared;
  void leave();
  const int threads_;
  WorkFn fn_;
  void* context_;
  Shared* shared_ = nullptr;  // the workers, while this pool uses them
  int slot_ = -1;             // where they find this pool
};

// One loop over [0, count) split into ranges of `step`, run by the owner and by the pool's
// workers at once: the owner calls run(), and the pool's work function calls help() before
// anything else, so that the workers take ranges as soon as they look for work. A range is
// taken by one thread, whole; run() returns once every range is done. A range that throws is
// counted as failed (the loop goes on with the others) and run() returns false.
class Ranges {
 public:
  using Fn = void (*)(void* context, uint32_t begin, uint32_t end);
  static constexpr uint32_t kMaxRanges = 0xFFFF;

  // On the owner's thread, one loop at a time; count / step is held to kMaxRanges ranges.
  bool run(Pool& pool, uint32_t count, uint32_t step, Fn fn, void* context);
  // Takes and runs one range of the loop under way, if any is left; returns whether it did.
  bool help();

 private:
  void take(uint32_t range);
  // The ranges of the loop under way and the next to take, in one word so that a range is
  // taken at once: ranges << 16 | next.
  std::atomic<uint32_t> claim_{0};
  alignas(64) std::atomic<uint32_t> done_{0};  // ranges done
  std::atomic<bool> failed_{false};
  // Set by the owner before the loop's claim word is stored; read only by a thread that has
  // taken one of its ranges, so never while the owner sets them.
  Fn fn_ = nullptr;
  void* context_ = nullptr;
  uint32_t count_ = 0, step_ = 1;
};

}  // namespace plat::workers
