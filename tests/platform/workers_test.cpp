// The drawing workers on their own: a wake reaches every sleeping worker a pool draws with,
// however the wakes fall against workers going to sleep, while the owner pays for one; idle
// workers sleep.
#include "platform/workers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using plat::workers::Pool;
using Clock = std::chrono::steady_clock;

// Work owed to each worker by name: only worker k can do what is owed to k, so a worker
// never woken leaves its work undone (another worker cannot cover for it).
struct Owed {
  std::atomic<uint32_t> to[Pool::kMaxThreads] = {};
  std::atomic<uint64_t> calls{0};  // work function calls, with work or not

  static bool work(void* self, int thread) {
    auto* o = static_cast<Owed*>(self);
    o->calls.fetch_add(1);
    return o->to[thread].exchange(0) != 0;
  }
  // Owes work to the workers in `mask` (bit k: worker k), wakes the pool and waits until it
  // is done; false if some worker was never woken.
  bool round(Pool& pool, uint32_t mask) {
    for (int k = 1; k < pool.threads(); ++k)
      if (mask >> k & 1) to[k].store(1);
    pool.wake();
    const auto deadline = Clock::now() + std::chrono::seconds(20);  // a lost wake, not a slow one
    for (int k = 1; k < pool.threads(); ++k)
      while (to[k].load() != 0) {
        if (Clock::now() > deadline) return false;
        std::this_thread::yield();
      }
    return true;
  }
};

// Rounds of work owed to a changing set of workers, some straight after the last (workers
// on their way to sleep), some after a pause (all asleep); two pools of different sizes at
// once, so that wakes for the smaller run through the same workers as the larger's.
TEST(Workers, WakeEveryWorkerAPoolDrawsWith) {
  Owed three, many;
  Pool small(3, Owed::work, &three), large(Pool::kMaxThreads, Owed::work, &many);
  auto rounds = [](Owed& owed, Pool& pool, uint32_t seed, bool& ok) {
    uint32_t x = seed;
    for (int r = 0; r < 1500 && ok; ++r) {
      x = x * 1664525u + 1013904223u;
      const uint32_t mask = (x >> 8) | (r % 7 == 0 ? ~0u : 0u);
      if (x % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(x >> 28));
      ok = owed.round(pool, mask);
    }
  };
  bool smallOk = true, largeOk = true;
  std::thread other([&] { rounds(three, small, 7, smallOk); });
  rounds(many, large, 11, largeOk);
  other.join();
  EXPECT_TRUE(largeOk) << "a worker of the larger pool was never woken";
  EXPECT_TRUE(smallOk) << "a worker of the smaller pool was never woken";
}

// One worker and an owner owing it work again the moment it is done: the wake comes while
// the worker is on its way to sleep, over and over.
TEST(Workers, WakeAWorkerOnItsWayToSleep) {
  Owed owed;
  Pool pool(2, Owed::work, &owed);
  for (int r = 0; r < 20000; ++r) ASSERT_TRUE(owed.round(pool, ~0u)) << "round " << r << ": the worker was never woken";
}

// Once the work is done the workers sleep: no worker looks for work again until a wake.
TEST(Workers, SleepWhenIdle) {
  Owed owed;
  Pool pool(8, Owed::work, &owed);
  for (int r = 0; r < 50; ++r) ASSERT_TRUE(owed.round(pool, ~0u));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const uint64_t before = owed.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(owed.calls.load(), before) << "idle workers went on looking for work";
  ASSERT_TRUE(owed.round(pool, ~0u));
  EXPECT_GT(owed.calls.load(), before);
}

}  // namespace
