// Worker threads for the 3D device, one set shared by every pool alive (every device's
// drawing), started with the first pool and stopped at the last one's end. Each worker calls
// the pools' work functions over and over while it finds work, and sleeps when it finds none
// until some owner wakes the pools (no spinning while there is nothing to draw). An owner's
// own thread takes part by calling its work function itself.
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

}  // namespace plat::workers
