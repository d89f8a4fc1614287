// The shared workers. Pools are found in a fixed table of slots; a worker counts itself a user
// of a slot before it reads the pool there, and a pool's end empties its slot and then waits
// for the slot's users to leave, so no worker calls into a pool that is gone. A worker notes
// the generation, looks for work, and sleeps only if no wake came since it looked, so a wake is
// never lost; an owner wakes only the workers it draws with, and takes a worker's lock only
// when that worker sleeps.
#include "platform/workers.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace plat::workers {

struct Shared {
  static constexpr int kSlots = 64;
  struct alignas(64) Slot {
    std::atomic<Pool*> pool{nullptr};
    std::atomic<int> users{0};
  };

  // Where worker k sleeps (sleepers[k]; 0 is never used), so that a pool wakes only the
  // workers it draws with.
  struct alignas(64) Sleeper {
    std::mutex mutex;  // for sleeping only: the busy path takes no lock
    std::condition_variable wakeUp;
    std::atomic<bool> asleep{false};  // asleep or about to be
  };

  Slot slots[kSlots];
  std::atomic<int> slotsInUse{0};  // slots below this may hold a pool
  Sleeper sleepers[Pool::kMaxThreads];
  std::atomic<uint64_t> generation{0};  // moves on at every wake
  std::atomic<bool> stopping{false};
  std::vector<std::thread> threads;  // worker k is threads[k - 1]; changed under lifeMutex()
  int pools = 0;                     // pools alive; under lifeMutex()

  // Pools come and go under this lock. Never destroyed, so a pool ending at exit still finds it.
  static std::mutex& lifeMutex() {
    static auto* m = new std::mutex;
    return *m;
  }
  static Shared*& instance() {
    static Shared* s = nullptr;
    return s;
  }

  // Wakes workers 1..threads-1.
  void wake(int threads) {
    generation.fetch_add(1);
    for (int k = 1; k < threads; ++k) {
      Sleeper& z = sleepers[k];
      if (!z.asleep.load()) continue;
      { std::lock_guard<std::mutex> lock(z.mutex); }
      z.wakeUp.notify_one();
    }
  }

  // A worker marks itself asleep before it tests the generation, and an owner moves the
  // generation on before it looks at the marks (both in one total order), so either the
  // worker sees the new generation or the owner sees the mark and wakes it.
  void work(int thread) {
    for (;;) {
      const uint64_t seen = generation.load();
      if (stopping.load()) return;
      bool did = false;
      const int n = slotsInUse.load(std::memory_order_acquire);
      for (int i = 0; i < n; ++i) {
        Slot& s = slots[i];
        s.users.fetch_add(1);
        if (Pool* p = s.pool.load(); p && thread < p->threads_) did |= p->fn_(p->context_, thread);
        s.users.fetch_sub(1);
      }
      if (did) continue;
      Sleeper& z = sleepers[thread];
      std::unique_lock<std::mutex> lock(z.mutex);
      z.asleep.store(true);
      z.wakeUp.wait(lock, [&] { return stopping.load() || generation.load() != seen; });
      z.asleep.store(false);
    }
  }

  void stop() {
    stopping.store(true);
    for (Sleeper& z : sleepers) {
      { std::lock_guard<std::mutex> lock(z.mutex); }
      z.wakeUp.notify_one();
    }
    for (std::thread& t : threads) t.join();
  }
};

Pool::Pool(int threads, WorkFn fn, void* context)
    : threads_(std::clamp(threads, 1, kMaxThreads)), fn_(fn), context_(context) {
  if (threads_ == 1) return;
  std::lock_guard<std::mutex> life(Shared::lifeMutex());
  Shared*& shared = Shared::instance();
  if (!shared) shared = new Shared;
  Shared& s = *shared;
  int slot = 0;
  while (slot < Shared::kSlots && s.slots[slot].pool.load()) ++slot;
  if (slot == Shared::kSlots) {
    if (s.pools == 0) delete shared, shared = nullptr;
    throw std::length_error("too many drawing pools at once");
  }
  // The slot before the workers can reach it, then the workers the pool needs.
  slot_ = slot;
  s.slots[slot].pool.store(this);
  if (slot >= s.slotsInUse.load()) s.slotsInUse.store(slot + 1, std::memory_order_release);
  ++s.pools;
  shared_ = shared;
  try {
    while (int(s.threads.size()) < threads_ - 1) {
      const int k = int(s.threads.size()) + 1;
      s.threads.emplace_back([&s, k] { s.work(k); });
    }
  } catch (...) {
    leave();
    throw;
  }
}

Pool::~Pool() {
  if (!shared_) return;
  std::lock_guard<std::mutex> life(Shared::lifeMutex());
  leave();
}

// Under lifeMutex().
void Pool::leave() {
  Shared*& shared = Shared::instance();
  Shared::Slot& slot = shared->slots[slot_];
  slot.pool.store(nullptr);
  while (slot.users.load() != 0) std::this_thread::yield();
  if (--shared->pools == 0) {
    shared->stop();
    delete shared;
    shared = nullptr;
  }
}

void Pool::wake() {
  if (shared_) shared_->wake(threads_);
}

int Pool::running() {
  std::lock_guard<std::mutex> life(Shared::lifeMutex());
  const Shared* s = Shared::instance();
  return s ? int(s->threads.size()) : 0;
}

}  // namespace plat::workers
