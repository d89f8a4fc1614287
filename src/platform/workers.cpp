// The worker pool: a worker notes the generation, looks for work, and sleeps only if no wake
// came since it looked, so a wake is never lost.
#include "platform/workers.h"

namespace plat::workers {

Pool::Pool(int threads, WorkFn fn, void* context) : threads_(threads < 1 ? 1 : threads), fn_(fn), context_(context) {
  workers_.reserve(size_t(threads_));
  for (int i = 1; i < threads_; ++i) workers_.emplace_back([this, i] { work(i); });
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void Pool::wake() {
  if (threads_ == 1) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
  }
  wake_.notify_all();
}

void Pool::work(int thread) {
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      seen = generation_;
    }
    if (fn_(context_, thread)) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
  }
}

}  // namespace plat::workers
