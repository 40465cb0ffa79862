#include "platform/win/clock.h"

#include <chrono>
#include <fstream>
#include <string>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace kv {
namespace {

std::chrono::nanoseconds SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

#if defined(__x86_64__)
// Reading the steady clock costs tens of nanoseconds on a virtual machine, and the audio path
// asks for milliseconds far more often than once a millisecond. Each thread keeps the cycle
// counter at its last real reading and how many cycles surely stay within that reading's
// millisecond; below that it answers the same millisecond. The bound uses a cycle rate 10 %
// under the measured one, so the answer is always what a real reading would give. Only where
// the kernel itself keeps time from the cycle counter (then steady across cores).
class CycleGate {
 public:
  static CycleGate& Get() {
    static CycleGate gate;
    return gate;
  }
  bool usable() const { return usable_; }
  // Cycles per nanosecond, lowered by the margin; 0 until measured.
  double SafeRate(std::uint64_t cycles, std::int64_t ns) {
    double rate = rate_.load(std::memory_order_relaxed);
    if (rate > 0) return rate;
    const std::int64_t span = ns - startNs_;
    if (span < 20'000'000 || cycles <= startCycles_) return 0;  // measured over 20 ms at least
    rate = 0.9 * static_cast<double>(cycles - startCycles_) / static_cast<double>(span);
    rate_.store(rate, std::memory_order_relaxed);
    return rate;
  }

 private:
  CycleGate() {
    std::ifstream source("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    std::string name;
    usable_ = static_cast<bool>(source >> name) && name == "tsc";
    // The clock before the counter here and after it at the measuring reading: a thread put off
    // in between can only make the span longer, so the rate comes out low, never high.
    startNs_ = SteadyNow().count();
    startCycles_ = __rdtsc();
  }
  bool usable_ = false;
  std::uint64_t startCycles_ = 0;
  std::int64_t startNs_ = 0;
  std::atomic<double> rate_{0};
};

struct MillisecondCache {
  std::uint64_t cycles = 0;  // the counter just before the last real reading
  std::uint64_t within = 0;  // cycles after it that surely stay in its millisecond
  std::uint64_t ms = 0;
};
// The default TLS model: a process may load this library after its start (a plug-in host).
constinit thread_local MillisecondCache t_ms;

std::uint64_t SteadyMilliseconds() {
  MillisecondCache& cache = t_ms;
  const std::uint64_t cycles = __rdtsc();
  if (cycles - cache.cycles < cache.within) return cache.ms;
  const std::int64_t ns = SteadyNow().count();
  cache.cycles = cycles;
  cache.ms = static_cast<std::uint64_t>(ns / 1'000'000);
  cache.within = 0;
  CycleGate& gate = CycleGate::Get();
  if (gate.usable()) {
    const double rate = gate.SafeRate(cycles, ns);
    cache.within = static_cast<std::uint64_t>(static_cast<double>(1'000'000 - ns % 1'000'000) * rate);
  }
  return cache.ms;
}
#else
std::uint64_t SteadyMilliseconds() { return static_cast<std::uint64_t>(SteadyNow().count() / 1'000'000); }
#endif

class SteadyClock final : public Clock {
 public:
  std::uint64_t Milliseconds() const override { return SteadyMilliseconds(); }
  std::int64_t Counter() const override { return SteadyNow().count() / 100; }
  std::int64_t CounterFrequency() const override { return 10'000'000; }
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
