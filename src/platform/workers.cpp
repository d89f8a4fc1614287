// The shared workers. Pools are found in a fixed table of slots; a worker counts itself a user
// of a slot before it reads the pool there, and a pool's end empties its slot and then waits
// for the slots' users to leave, so no worker calls into a pool that is gone.
//
// Waking: a worker going to sleep stores the generation it last looked at in its sleep word;
// an owner moves the generation on and claims one sleeper whose word shows an older
// generation, and every worker claimed so claims up to two more before it looks for work, so
// the owner pays for one wake, not one a worker. Only a sleeper that has not looked since
// the generation moved is claimed, which ends the wakes once all have looked (idle workers
// never wake each other in turn).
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

  // Where worker k sleeps (sleepers[k]; 0 is never used), and its sleep word: kAwake; or
  // asleep (or about to be) after looking at generation g: g << 8 | kAsleep; or claimed by a
  // wake for pools of up to `limit` threads, which it passes on: limit << 8 | kClaimed.
  static constexpr uint64_t kAwake = 0, kAsleep = 1, kClaimed = 2, kTag = 0xFF;
  static constexpr uint64_t kSeenMask = ~uint64_t{0} >> 8;  // the generation bits a word keeps
  struct alignas(64) Sleeper {
    std::mutex mutex;  // for sleeping only: the busy path takes no lock
    std::condition_variable wakeUp;
    std::atomic<uint64_t> word{kAwake};
  };
  static uint64_t asleepWord(uint64_t seen) { return (seen & kSeenMask) << 8 | kAsleep; }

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

  // Claims and wakes up to `most` of workers 1..limit-1 asleep since before the generation
  // now.
  void wakeSleepers(int limit, int most) {
    const uint64_t stale = generation.load() & kSeenMask;
    int woken = 0;
    for (int k = 1; k < limit && woken < most; ++k) {
      Sleeper& z = sleepers[k];
      uint64_t word = z.word.load();
      while ((word & kTag) == kAsleep && word >> 8 != stale) {
        if (!z.word.compare_exchange_weak(word, uint64_t(limit) << 8 | kClaimed)) continue;
        { std::lock_guard<std::mutex> lock(z.mutex); }
        z.wakeUp.notify_one();
        ++woken;
        break;
      }
    }
  }

  // Wakes workers 1..threads-1: the generation first, then one sleeper.
  void wake(int threads) {
    generation.fetch_add(1);
    wakeSleepers(threads, 1);
  }

  // Every sleeper of the generation before the owner's wake is claimed, by the owner or by a
  // worker claimed since: a worker stores its sleep word before it tests the generation, and
  // an owner moves the generation on before it reads the words (all in one total order), so
  // either the worker sees the new generation and stays up, or its word is there to be
  // claimed. While any such sleeper is left, every worker claimed claims at least one more,
  // so the wakes go on until none is left. A worker that took itself back finds its word
  // claimed when a wake came first, and passes that wake on as well.
  void work(int thread) {
    Sleeper& z = sleepers[thread];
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
      uint64_t word = asleepWord(seen);
      {
        std::unique_lock<std::mutex> lock(z.mutex);
        z.word.store(word);
        if (generation.load() == seen && !stopping.load())
          z.wakeUp.wait(lock, [&] { return stopping.load() || z.word.load() != word; });
        word = z.word.exchange(kAwake);
      }
      if ((word & kTag) == kClaimed) wakeSleepers(int(word >> 8), 2);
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
