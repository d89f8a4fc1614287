// A pool of worker threads for the 3D device. Each worker calls the pool's work function over
// and over while it finds work, and sleeps when it finds none until the owner wakes the pool
// (no spinning while there is nothing to draw). The workers start with the pool and stop at
// its end. The owner's own thread takes part by calling the work function itself.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace plat::workers {

// Does some work if there is any, on worker `thread` (1..threads-1; 0 is the owner); returns
// whether it did.
using WorkFn = bool (*)(void* context, int thread);

class Pool {
 public:
  // threads: the owner included; 1 starts none.
  Pool(int threads, WorkFn fn, void* context);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  int threads() const { return threads_; }
  // New work may be there: sleeping workers look again.
  void wake();

 private:
  void work(int thread);

  const int threads_;
  WorkFn fn_;
  void* context_;
  std::mutex mutex_;  // for sleeping only: the busy path takes no lock
  std::condition_variable wake_;
  std::atomic<uint64_t> generation_{0};  // moves on at every wake
  std::atomic<int> sleepers_{0};         // workers asleep or about to be
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> workers_;
};

}  // namespace plat::workers
