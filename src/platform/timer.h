// Periodic timer, millisecond clock and performance counter. The real timer is a thread with
// absolute deadlines; in virtual time no thread runs and the message pump fires one period at a
// time (see window::peekMessage), so runs are deterministic.
#pragma once
#include <cstdint>

namespace plat::timer {

// The five-argument periodic callback: id, message (0), user value, two reserved words.
using Callback = void (*)(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2);

// Starts a periodic timer; returns its id (non-zero) or 0 on failure.
uint32_t setEvent(uint32_t periodMs, uint32_t resolutionMs, Callback cb, uintptr_t user);
// Stops it; after return the callback is no longer running (unless called from the callback
// itself, which never joins its own thread). Unknown ids are ignored. Returns false for them.
bool killEvent(uint32_t id);

// Virtual time: in virtual time fireOnePeriod() advances the clock by the shortest live
// period (by 1 ms when no timer runs), then runs every live timer's callback once on the
// calling thread. Switching stops any running timer and restarts the clock at 0.
void setVirtual(bool on);
bool isVirtual();
void fireOnePeriod();

// Number of periods delivered so far by all timers (for --ticks and the idle wait).
uint64_t periodsDelivered();
// Blocks until a period is delivered after `seen`, or timeoutMs passes. Real time only: in
// virtual time no period can come while waiting, so it returns at once.
void waitForPeriodAfter(uint64_t seen, uint32_t timeoutMs);
// Called after every delivered period, on the thread that delivered it (the window's idle
// wait listens). Platform-internal; null = none.
using PeriodListener = void (*)();
void setPeriodListener(PeriodListener listener);
// Virtual time: called on the firing thread after each fireOnePeriod that ran a timer's
// callbacks (the null sound device mixes one period there). Platform-internal; null = none.
void setVirtualPeriodHook(PeriodListener hook);

// Called by a callback that must end its own timer thread at once (a fatal error raised on
// that thread): never returns; that timer delivers no more periods (in virtual time too), and
// killEvent still stops it. Calling it outside a timer callback aborts the program.
[[noreturn]] void abandonCallback();

// Milliseconds since init (virtual time: the virtual clock).
uint32_t timeGetTime();
// The performance counter at 10,000,000 counts a second (virtual time: derived from the
// virtual clock). The game rejects a frequency that needs more than 32 bits.
bool queryPerformanceFrequency(int64_t& freq);
bool queryPerformanceCounter(int64_t& count);

// Test switches.
void failNextSetEvent();
// Make queryPerformanceFrequency report no counter (false) or a frequency (0 = real one).
void setPerformanceFrequencyOverride(bool available, int64_t frequency);

// Stops every timer, resets the clock and the period count to 0 and clears the test switches
// (shutdown and tests). The virtual-time setting is kept.
void resetAll();

}  // namespace plat::timer
