#include "audio/mix/kernellevel.h"

#include <atomic>

namespace kvaudio {

namespace {

KernelLevel Detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return KernelLevel::kAvx2;
  return KernelLevel::kSse2;
#else
  return KernelLevel::kScalar;
#endif
}

// -1 until first asked.
std::atomic<int> g_level{-1};

}  // namespace

KernelLevel BestKernelLevel() {
  static const KernelLevel best = Detect();
  return best;
}

KernelLevel GetKernelLevel() {
  int level = g_level.load(std::memory_order_relaxed);
  if (level < 0) {
    level = static_cast<int>(BestKernelLevel());
    g_level.store(level, std::memory_order_relaxed);
  }
  return static_cast<KernelLevel>(level);
}

void SetKernelLevel(KernelLevel level) {
  const int capped = static_cast<int>(level) < static_cast<int>(BestKernelLevel()) ? static_cast<int>(level)
                                                                                    : static_cast<int>(BestKernelLevel());
  g_level.store(capped, std::memory_order_relaxed);
}

}  // namespace kvaudio
