#include "platform/win/clock.h"

#include <chrono>

namespace kv {
namespace {

class SteadyClock final : public Clock {
 public:
  std::uint64_t Milliseconds() const override {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Now()).count());
  }
  std::int64_t Counter() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Now()).count() / 100;
  }
  std::int64_t CounterFrequency() const override { return 10'000'000; }

 private:
  static std::chrono::steady_clock::duration Now() {
    return std::chrono::steady_clock::now().time_since_epoch();
  }
};

const SteadyClock g_steady;
std::atomic<const Clock*> g_installed{nullptr};

}  // namespace

const Clock& CurrentClock() {
  const Clock* c = g_installed.load(std::memory_order_acquire);
  return c ? *c : g_steady;
}

void SetClockForTesting(const Clock* clock) { g_installed.store(clock, std::memory_order_release); }

}  // namespace kv

DWORD GetTickCount() { return static_cast<DWORD>(kv::CurrentClock().Milliseconds()); }

ULONGLONG GetTickCount64() { return kv::CurrentClock().Milliseconds(); }

DWORD timeGetTime() { return GetTickCount(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
  if (!counter) return FALSE;
  counter->QuadPart = kv::CurrentClock().Counter();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = kv::CurrentClock().CounterFrequency();
  return TRUE;
}
