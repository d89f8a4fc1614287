// The worker pool: one mutex guards the batch, workers wait on a condition variable between
// batches (no spinning), and the owner waits on another until the last task is done.
#include "platform/workers.h"

namespace plat::workers {

Pool::Pool(int threads) {
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { work(i); });
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

bool Pool::run(int count, TaskFn fn, void* context) {
  if (count <= 0) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fn_ = fn;
    context_ = context;
    count_ = count;
    next_ = 0;
    unfinished_ = count;
    error_ = nullptr;
    ++generation_;
  }
  if (!workers_.empty()) wake_.notify_all();
  take(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return unfinished_ == 0; });
  fn_ = nullptr;
  return !error_;
}

// Takes tasks of the current batch until none is left.
void Pool::take(int thread) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (next_ < count_) {
    const int task = next_++;
    const TaskFn fn = fn_;
    void* const context = context_;
    lock.unlock();
    std::exception_ptr failed;
    try {
      fn(context, task, thread);
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    if (failed && !error_) error_ = failed;
    if (--unfinished_ == 0) done_.notify_one();
  }
}

void Pool::work(int thread) {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    take(thread);
  }
}

}  // namespace plat::workers
