#include "platform/win/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(Clock, ManualClockDrivesEveryTimeQuery) {
  kv::ManualClock clock(1000);
  kv::ScopedClockForTesting use(clock);
  EXPECT_EQ(GetTickCount(), 1000u);
  EXPECT_EQ(timeGetTime(), 1000u);
  clock.Advance(250);
  EXPECT_EQ(GetTickCount64(), 1250u);
  clock.AdvanceMicroseconds(1500);
  EXPECT_EQ(GetTickCount(), 1251u);

  LARGE_INTEGER f{}, c{};
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  ASSERT_TRUE(QueryPerformanceCounter(&c));
  EXPECT_EQ(f.QuadPart, 10'000'000);
  EXPECT_EQ(c.QuadPart, 12'515'000);  // 1251.5 ms at 10 MHz
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
  EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
}

TEST(Clock, TickCountWrapsAt32Bits) {
  struct Case {
    std::uint64_t ms;
    DWORD tick;
  };
  const Case cases[] = {
      {0xFFFFFFFEull, 0xFFFFFFFEu},
      {0xFFFFFFFFull, 0xFFFFFFFFu},
      {0x100000000ull, 0u},
      {0x100000005ull, 5u},
  };
  kv::ManualClock clock;
  kv::ScopedClockForTesting use(clock);
  for (const Case& c : cases) {
    clock.Set(c.ms);
    EXPECT_EQ(GetTickCount(), c.tick) << c.ms;
    EXPECT_EQ(timeGetTime(), c.tick) << c.ms;
    EXPECT_EQ(GetTickCount64(), c.ms);
  }
  // Across the wrap the unsigned difference of two ticks still gives the elapsed time.
  clock.Set(0xFFFFFFFFull - 9);
  DWORD before = GetTickCount();
  clock.Advance(30);
  EXPECT_EQ(GetTickCount() - before, 30u);
}

TEST(Clock, RealClockIsMonotonicAndComesBack) {
  {
    kv::ManualClock clock(5);
    kv::ScopedClockForTesting use(clock);
    EXPECT_EQ(&kv::CurrentClock(), &clock);
  }
  EXPECT_EQ(dynamic_cast<const kv::ManualClock*>(&kv::CurrentClock()), nullptr) << "real clock back";
  ULONGLONG lastTick = GetTickCount64();
  LONGLONG lastCounter = 0;
  for (int i = 0; i < 10000; ++i) {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    ULONGLONG tick = GetTickCount64();
    ASSERT_GE(c.QuadPart, lastCounter);
    ASSERT_GE(tick, lastTick);
    lastCounter = c.QuadPart;
    lastTick = tick;
  }
}

// The tick count may answer from the last reading while it surely is the same millisecond: each
// answer must lie between the steady clock's milliseconds read just before and just after it, on
// every thread, across many millisecond edges (and past the first 20 ms, once the gate has its
// rate).
TEST(Clock, TickCountIsTheSteadyClocksMillisecondOnEveryThread) {
  auto steadyMs = [] {
    return static_cast<ULONGLONG>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  std::atomic<int> wrong{0};
  std::atomic<long> asked{0};
  auto probe = [&] {
    const ULONGLONG end = steadyMs() + 150;
    for (ULONGLONG before = steadyMs(); before < end; before = steadyMs()) {
      const ULONGLONG tick = GetTickCount64();
      const ULONGLONG after = steadyMs();
      if (tick < before || tick > after) wrong.fetch_add(1);
      asked.fetch_add(1, std::memory_order_relaxed);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back(probe);
  probe();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0) << "of " << asked.load() << " answers";
}

}  // namespace
