// One clock behind every time query of the platform layer.
//
// GetTickCount, GetTickCount64, timeGetTime and the performance counter all read
// kv::CurrentClock(). The real clock is the monotonic steady clock. Tests install a ManualClock,
// which only moves when the test sets or advances it (also to just below the 32-bit wrap of
// GetTickCount). Timed waits (Sleep, WaitForSingleObject, message waits) do not follow this clock:
// they always run in real time, so a thread that sleeps "until tick X" under a ManualClock wakes
// after the real delay and then reads the manual time.
//
// Any thread may read the clock; installing one is for tests only and must not race with a test's
// own threads starting up.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win/types.h"

namespace kv {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary origin.
  virtual std::uint64_t Milliseconds() const = 0;
  // The high-resolution counter, in units of 1 / CounterFrequency() seconds.
  virtual std::int64_t Counter() const = 0;
  // Counter units per second: constant and positive.
  virtual std::int64_t CounterFrequency() const = 0;
};

// A clock that stands still until it is set or advanced. Any thread may read it while the test
// thread moves it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t ms = 0) : us_(ms * 1000) {}

  // Moves to `ms` (backwards too, should a test want it).
  void Set(std::uint64_t ms) { us_.store(ms * 1000); }
  void Advance(std::uint64_t ms) { us_.fetch_add(ms * 1000); }
  void AdvanceMicroseconds(std::uint64_t us) { us_.fetch_add(us); }

  std::uint64_t Milliseconds() const override { return us_.load() / 1000; }
  std::int64_t Counter() const override { return static_cast<std::int64_t>(us_.load() * 10); }
  std::int64_t CounterFrequency() const override { return 10'000'000; }

 private:
  std::atomic<std::uint64_t> us_;
};

// The clock in use: the installed test clock, or the real one.
const Clock& CurrentClock();

// Tests only: route every time query through `clock` (null: back to the real clock). The clock
// must stay alive while it is installed.
void SetClockForTesting(const Clock* clock);

// Tests only: installs a clock for the lifetime of this object.
class ScopedClockForTesting {
 public:
  explicit ScopedClockForTesting(const Clock& clock) { SetClockForTesting(&clock); }
  ~ScopedClockForTesting() { SetClockForTesting(nullptr); }
  ScopedClockForTesting(const ScopedClockForTesting&) = delete;
  ScopedClockForTesting& operator=(const ScopedClockForTesting&) = delete;
};

}  // namespace kv

// Milliseconds of the clock, cut to 32 bits: wraps after about 49.7 days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// The multimedia timer's milliseconds: the same count as GetTickCount.
DWORD timeGetTime();
// The counter runs at 10 MHz, so counter * 1000 stays within 64 bits for centuries.
// Both return FALSE only for a null pointer.
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
