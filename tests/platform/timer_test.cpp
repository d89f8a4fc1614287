// The periodic timer in virtual and real time, the millisecond clock and the counter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

#include "platform/platform.h"
#include "platform/timer.h"

namespace timer = plat::timer;

namespace {

// One delivered callback, with the time the clock showed inside it.
struct Call {
  uint32_t id;
  uintptr_t user;
  uint32_t clock;
};
std::vector<Call> calls;  // virtual time: all on the test's thread
// The callbacks are plain functions, so the tests pass ids to them and get them back through these
// globals.
uint32_t killTarget = 0;
uint32_t started = 0;

// Checks that the arguments other than id and user arrive as 0. The other virtual callbacks call
// this first, so their calls are recorded too.
void recordCall(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2) {
  EXPECT_EQ(msg, 0u);
  EXPECT_EQ(dw1, 0u);
  EXPECT_EQ(dw2, 0u);
  calls.push_back({id, user, timer::timeGetTime()});
}
// Expects the kill to succeed, so killTarget must name a live timer each time this runs.
void killingCall(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2) {
  recordCall(id, msg, user, dw1, dw2);
  EXPECT_TRUE(timer::killEvent(killTarget));
}
void startingCall(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2) {
  recordCall(id, msg, user, dw1, dw2);
  // Starts the second timer only once. Without the check every period would add another.
  if (started == 0) started = timer::setEvent(50, 0, recordCall, 77);
}
// Records before abandoning, so the abandoned call still shows up in calls although it doesn't
// count as a delivered period.
void abandoningCall(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2) {
  recordCall(id, msg, user, dw1, dw2);
  timer::abandonCallback();
}

int callsOf(uint32_t id) {
  int n = 0;
  for (const Call& c : calls) n += c.id == id;
  return n;
}

class VirtualTimer : public ::testing::Test {
 protected:
  // The recorded calls and ids are globals that outlive the fixture, so they are cleared here. A
  // headless init puts the timer into virtual time.
  void SetUp() override {
    calls.clear();
    killTarget = started = 0;
    plat::Options opts;
    opts.headless = true;
    ASSERT_TRUE(plat::init(opts));
    ASSERT_TRUE(timer::isVirtual());
  }
  void TearDown() override { plat::shutdown(); }
};

// Timers fire in the order they were started, once per period each, whatever their own lengths.
// The clock moves by the shorter 11 ms, so the calls are slow and fast at 11, then slow and fast
// at 22. periodsDelivered counts callbacks, which makes it 4 after two periods.
TEST_F(VirtualTimer, EachLiveTimerFiresOncePerPeriodAfterTheClockMoves) {
  const uint32_t slow = timer::setEvent(33, 0, recordCall, 1);
  const uint32_t fast = timer::setEvent(11, 0, recordCall, 2);
  ASSERT_NE(slow, 0u);
  ASSERT_NE(fast, 0u);
  ASSERT_NE(slow, fast);
  timer::fireOnePeriod();
  timer::fireOnePeriod();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].id, slow);
  EXPECT_EQ(calls[0].user, 1u);
  EXPECT_EQ(calls[0].clock, 11u);  // the callback sees the period's end
  EXPECT_EQ(calls[1].id, fast);
  EXPECT_EQ(calls[1].user, 2u);
  EXPECT_EQ(calls[3].clock, 22u);
  EXPECT_EQ(timer::periodsDelivered(), 4u);
}

TEST_F(VirtualTimer, TheClockStepsByTheShortestLivePeriod) {
  timer::fireOnePeriod();
  EXPECT_EQ(timer::timeGetTime(), 1u);  // no timer: 1 ms
  const uint32_t a = timer::setEvent(33, 0, recordCall, 0);
  ASSERT_NE(timer::setEvent(100, 0, recordCall, 0), 0u);
  // The step is 33, the shorter of the two live periods, so 1 becomes 34. Once that timer is
  // killed the step is 100 and the clock reaches 134.
  timer::fireOnePeriod();
  EXPECT_EQ(timer::timeGetTime(), 34u);
  ASSERT_TRUE(timer::killEvent(a));
  timer::fireOnePeriod();
  EXPECT_EQ(timer::timeGetTime(), 134u);
}

TEST_F(VirtualTimer, AKillInsideACallbackTakesEffectAtOnce) {
  // The killer is started first so that it runs first and can remove the victim before its turn.
  const uint32_t killer = timer::setEvent(33, 0, killingCall, 0);
  const uint32_t victim = timer::setEvent(33, 0, recordCall, 0);
  killTarget = victim;
  timer::fireOnePeriod();
  EXPECT_EQ(callsOf(killer), 1);
  EXPECT_EQ(callsOf(victim), 0);  // killed before its turn in the same period
  killTarget = killer;           // now it kills itself
  timer::fireOnePeriod();
  timer::fireOnePeriod();
  // One call from the first period and one from the second, in which it killed itself. The third
  // period adds none.
  EXPECT_EQ(callsOf(killer), 2);
  EXPECT_FALSE(timer::killEvent(killer));
  EXPECT_FALSE(timer::killEvent(victim));
}

TEST_F(VirtualTimer, ATimerStartedInsideACallbackFiresFromTheNextPeriod) {
  // The new timer is live by the end of the first period but sits that one out, so after two
  // periods it has one call and its starter two.
  const uint32_t starter = timer::setEvent(33, 0, startingCall, 0);
  timer::fireOnePeriod();
  ASSERT_NE(started, 0u);
  EXPECT_EQ(callsOf(started), 0);
  timer::fireOnePeriod();
  EXPECT_EQ(callsOf(starter), 2);
  EXPECT_EQ(callsOf(started), 1);
}

TEST_F(VirtualTimer, AnAbandonedTimerDeliversNothingMore) {
  const uint32_t quitter = timer::setEvent(33, 0, abandoningCall, 0);
  const uint32_t other = timer::setEvent(33, 0, recordCall, 0);
  timer::fireOnePeriod();
  timer::fireOnePeriod();
  EXPECT_EQ(callsOf(quitter), 1);
  EXPECT_EQ(callsOf(other), 2);
  EXPECT_EQ(timer::periodsDelivered(), 2u);  // the abandoned call delivered no period
  // Abandoning stops the callbacks but leaves the timer's id valid, so it still has to be killed.
  EXPECT_TRUE(timer::killEvent(quitter));
}

// A start is refused by returning 0, which is never a live id. A zero period, a null callback and
// the failure switch are tried in turn, and the switch is used up by one call.
TEST_F(VirtualTimer, RefusedStarts) {
  EXPECT_EQ(timer::setEvent(0, 0, recordCall, 0), 0u);
  EXPECT_EQ(timer::setEvent(33, 0, nullptr, 0), 0u);
  timer::failNextSetEvent();
  EXPECT_EQ(timer::setEvent(33, 0, recordCall, 0), 0u);
  EXPECT_NE(timer::setEvent(33, 0, recordCall, 0), 0u);  // one-shot
  EXPECT_FALSE(timer::killEvent(0));
  EXPECT_FALSE(timer::killEvent(12345));
}

// In virtual time nothing else delivers a period, so the wait returns at once (well inside its
// minute), moving neither the clock nor the count of periods.
TEST_F(VirtualTimer, WaitingForAPeriodDoesNotBlock) {
  ASSERT_NE(timer::setEvent(33, 0, recordCall, 1), 0u);
  // No period has come since this count, so in real time the wait would have to block until the
  // next one.
  const uint64_t seen = timer::periodsDelivered();
  const uint32_t clock = timer::timeGetTime();
  const auto start = std::chrono::steady_clock::now();
  timer::waitForPeriodAfter(seen, 60'000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(timer::periodsDelivered(), seen);
  EXPECT_EQ(timer::timeGetTime(), clock);
  EXPECT_TRUE(calls.empty());
}

// A frequency setting and what both queries should then give once 330 ms have passed. A frequency
// of 0 asks for the default.
struct CounterCase {
  bool available;
  int64_t frequency;  // asked for
  bool reported;
  int64_t expectedFrequency;
  int64_t countAfter330ms;
};

class PerformanceCounter : public VirtualTimer, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(PerformanceCounter, FollowsTheVirtualClockAtTheFrequency) {
  const CounterCase c = GetParam();
  timer::setPerformanceFrequencyOverride(c.available, c.frequency);
  ASSERT_NE(timer::setEvent(33, 0, recordCall, 0), 0u);
  for (int i = 0; i < 10; ++i) timer::fireOnePeriod();
  // Starts at -1 to show that both values are written even when the counter is reported as
  // missing: that row expects 0, not -1.
  int64_t freq = -1, count = -1;
  EXPECT_EQ(timer::queryPerformanceFrequency(freq), c.reported);
  EXPECT_EQ(timer::queryPerformanceCounter(count), c.reported);
  EXPECT_EQ(freq, c.expectedFrequency);
  EXPECT_EQ(count, c.countAfter330ms);
}

// The count is the frequency times 0.33 s: 10,000,000 gives 3,300,000 and 1000 gives 330. In the
// last row, 3,300,000 default ticks times the frequency would be about 2.8e19, above the 64-bit
// signed limit, although the result itself fits.
INSTANTIATE_TEST_SUITE_P(Frequencies, PerformanceCounter,
                         ::testing::Values(CounterCase{true, 0, true, 10'000'000, 3'300'000},
                                           CounterCase{false, 0, false, 0, 0},
                                           CounterCase{true, 1000, true, 1000, 330},
                                           // Too fine for the game's 32 bits, and for 64-bit products.
                                           CounterCase{true, int64_t{1000} << 33, true, int64_t{1000} << 33,
                                                       int64_t{330} << 33}));

TEST_F(VirtualTimer, ResetStopsTimersAndRestartsTheClock) {
  ASSERT_NE(timer::setEvent(33, 0, recordCall, 0), 0u);
  timer::fireOnePeriod();
  // Hides the counter so that the query after the reset can show that the override was cleared as
  // well.
  timer::setPerformanceFrequencyOverride(false, 0);
  timer::resetAll();
  EXPECT_EQ(timer::timeGetTime(), 0u);
  EXPECT_EQ(timer::periodsDelivered(), 0u);
  EXPECT_TRUE(timer::isVirtual());
  int64_t freq = 0;
  EXPECT_TRUE(timer::queryPerformanceFrequency(freq));
  timer::fireOnePeriod();
  // Still the one call from before the reset, since the timer is gone. Virtual mode itself
  // survives the reset.
  EXPECT_EQ(calls.size(), 1u);
}

// Real time: threads with absolute deadlines.
std::atomic<int> realCalls{0};
// Set by the timer threads and read by the test thread, hence atomic. It is true only while
// realCall runs.
std::atomic<bool> inCallback{false};
// The number of the call that should kill or abandon its timer. Calls count from 1, so 0 means
// none does.
std::atomic<int> killAt{0};
// -1 until a callback has tried its kill, then 1 for success or 0 for failure.
std::atomic<int> killResult{-1};

void realCall(uint32_t id, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
  inCallback = true;
  // Takes this call's own number from the increment, so with several timers running only one call
  // can match killAt.
  const int n = ++realCalls;
  if (n == killAt) killResult = timer::killEvent(id) ? 1 : 0;
  inCallback = false;
}
void realAbandon(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
  if (++realCalls == killAt) timer::abandonCallback();
}

class RealTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    realCalls = 0;
    killAt = 0;
    killResult = -1;
    plat::Options opts;
    opts.headless = true;
    ASSERT_TRUE(plat::init(opts));
    // A headless init starts in virtual time. The switch comes before any test starts a timer, so
    // every timer here runs on a real thread.
    timer::setVirtual(false);
  }
  void TearDown() override { plat::shutdown(); }

  // Waits (up to a few seconds) for the condition, a period or a few ms at a time.
  static bool eventually(const std::function<bool()>& done) {
    // At most 500 waits of 10 ms, about 5 seconds. A period ends a wait early, so the condition is
    // usually checked again soon after it changes.
    for (int i = 0; i < 500 && !done(); ++i) timer::waitForPeriodAfter(timer::periodsDelivered(), 10);
    return done();
  }
  // No period may come while waiting a little longer.
  static void expectQuiet(int calls) {
    // 20 ms is many times the 1 or 2 ms periods used here, so a timer that was still running would
    // very likely show up.
    timer::waitForPeriodAfter(timer::periodsDelivered(), 20);
    EXPECT_EQ(realCalls, calls);
  }
};

TEST_F(RealTimer, DeliversPeriodsAndStopsWhenKilled) {
  const uint32_t id = timer::setEvent(1, 0, realCall, 0);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(eventually([] { return realCalls >= 5; }));
  EXPECT_TRUE(timer::killEvent(id));
  EXPECT_FALSE(inCallback);  // joined: no callback runs after the kill returns
  // The count is passed by value and read after the kill, so it is a snapshot that later calls
  // would exceed.
  expectQuiet(realCalls);
  EXPECT_FALSE(timer::killEvent(id));
}

TEST_F(RealTimer, AKillFromItsOwnCallbackDoesNotDeadlock) {
  // Set before the timer starts, because its thread reads this from the first call on.
  killAt = 3;
  const uint32_t id = timer::setEvent(1, 0, realCall, 0);
  ASSERT_NE(id, 0u);
  // Waits for the kill's result and not for the third call, since the count reaches 3 before
  // killEvent has returned.
  ASSERT_TRUE(eventually([] { return killResult != -1; }));
  EXPECT_EQ(killResult, 1);
  expectQuiet(3);
  EXPECT_FALSE(timer::killEvent(id));
}

TEST_F(RealTimer, AbandoningEndsDeliveryAndKillStillWorks) {
  killAt = 2;
  const uint32_t id = timer::setEvent(1, 0, realAbandon, 0);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(eventually([] { return realCalls >= 2; }));
  expectQuiet(2);
  // The first call completed and counts as a period. The second was abandoned and doesn't,
  // although realCalls is 2.
  EXPECT_EQ(timer::periodsDelivered(), 1u);
  EXPECT_TRUE(timer::killEvent(id));  // joins the ended thread at once
}

// Two timers run at once, so the reset has to end both threads. No callback may be running when it
// returns.
TEST_F(RealTimer, ResetStopsEveryTimer) {
  ASSERT_NE(timer::setEvent(1, 0, realCall, 0), 0u);
  ASSERT_NE(timer::setEvent(2, 0, realCall, 0), 0u);
  ASSERT_TRUE(eventually([] { return realCalls >= 4; }));
  timer::resetAll();
  EXPECT_FALSE(inCallback);
  expectQuiet(realCalls);
  EXPECT_EQ(timer::periodsDelivered(), 0u);
}

TEST_F(RealTimer, TheCounterFitsInThirtyTwoBitsAndMoves) {
  int64_t freq = 0, first = 0, second = 0;
  ASSERT_TRUE(timer::queryPerformanceFrequency(freq));
  EXPECT_EQ(freq, 10'000'000);
  ASSERT_TRUE(timer::queryPerformanceCounter(first));
  const uint32_t id = timer::setEvent(1, 0, realCall, 0);
  // The first reading was taken before the timer started, and two calls of a 1 ms timer are at
  // least one full period apart. At 10,000,000 ticks a second that is 10,000 ticks.
  ASSERT_TRUE(eventually([] { return realCalls >= 2; }));
  ASSERT_TRUE(timer::queryPerformanceCounter(second));
  EXPECT_GE(second - first, 10'000);  // at least the 1 ms the periods took
  timer::killEvent(id);
}

}  // namespace
