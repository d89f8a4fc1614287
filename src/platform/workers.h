// A pool of worker threads for the 3D device: the thread that owns the pool hands it a number
// of tasks and takes part in them itself, and the call returns when every task is done. The
// workers sleep while there is nothing to do, start with the pool and stop at its end.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace plat::workers {

// A task: its number (0..count-1) and the thread running it (0 the owner, 1..threads-1 the
// workers), so a task can use per-thread scratch memory without locks.
using TaskFn = void (*)(void* context, int task, int thread);

class Pool {
 public:
  // threads: the owner included; 1 starts none.
  explicit Pool(int threads);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  int threads() const { return int(workers_.size()) + 1; }

  // Runs fn for tasks 0..count-1 on the owner and the workers; returns when all are done.
  // Tasks are taken in rising order, each by one thread. Returns false when a task threw: the
  // other tasks still ran, and the error is left for the owner (error()).
  bool run(int count, TaskFn fn, void* context);
  std::exception_ptr error() const { return error_; }

 private:
  void work(int thread);
  void take(int thread);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  uint64_t generation_ = 0;  // under mutex_: a new batch of tasks
  bool stopping_ = false;
  // The batch: set by the owner under mutex_ before the generation moves on.
  TaskFn fn_ = nullptr;
  void* context_ = nullptr;
  int count_ = 0;
  int next_ = 0;        // under mutex_: the next task to take
  int unfinished_ = 0;  // under mutex_: tasks not yet done
  std::exception_ptr error_;
};

}  // namespace plat::workers
