// The worker pool: a worker notes the generation, looks for work, and sleeps only if no wake
// came since it looked, so a wake is never lost; the owner takes the lock and wakes only when
// a worker sleeps.
#include "platform/workers.h"

namespace plat::workers {

Pool::Pool(int threads, WorkFn fn, void* context) : threads_(threads < 1 ? 1 : threads), fn_(fn), context_(context) {
  workers_.reserve(size_t(threads_));
  for (int i = 1; i < threads_; ++i) workers_.emplace_back([this, i] { work(i); });
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

// A worker counts itself a sleeper before it tests the generation, and the owner moves the
// generation on before it counts the sleepers (both in one total order), so either the worker
// sees the new generation or the owner sees the sleeper and wakes it.
void Pool::wake() {
  if (threads_ == 1) return;
  generation_.fetch_add(1);
  if (sleepers_.load() == 0) return;
  { std::lock_guard<std::mutex> lock(mutex_); }
  wake_.notify_all();
}

void Pool::work(int thread) {
  for (;;) {
    const uint64_t seen = generation_.load();
    if (stopping_.load()) return;
    if (fn_(context_, thread)) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1);
    wake_.wait(lock, [&] { return stopping_.load() || generation_.load() != seen; });
    sleepers_.fetch_sub(1);
  }
}

}  // namespace plat::workers
