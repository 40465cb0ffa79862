#include "audio/mix/dither.h"

#include <cstdint>
#include <limits>

namespace {
std::uint32_t g_ditherState = 1;

std::uint32_t NextNoise() {
  // A linear congruential generator: cheap, allocation-free and good enough for noise.
  g_ditherState = g_ditherState * 1664525u + 1013904223u;
  return g_ditherState;
}
}  // namespace

void AudDitherInit(DWORD seed) { g_ditherState = seed; }

void AudDither(LONG* buffer, int count, int bits) {
  if (buffer == nullptr || count <= 0 || bits < 1 || bits > 31) return;
  const int shift = 32 - bits;  // one step of the target depth is 2^shift
  for (int i = 0; i < count; ++i) {
    // Uniform in [-step/2, step/2).
    const std::int64_t noise = static_cast<std::int64_t>(NextNoise() >> (32 - shift)) - (std::int64_t{1} << (shift - 1));
    std::int64_t value = static_cast<std::int64_t>(buffer[i]) + noise;
    if (value > std::numeric_limits<LONG>::max()) value = std::numeric_limits<LONG>::max();
    if (value < std::numeric_limits<LONG>::min()) value = std::numeric_limits<LONG>::min();
    buffer[i] = static_cast<LONG>(value);
  }
}
