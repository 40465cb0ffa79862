#include "audio/mix/dither.h"

#include <cstdint>

#include "platform/win/clock.h"

namespace {

struct R250 {
  std::uint32_t words[250] = {};
  int lead = 103;
  int lag = 0;
  bool built = false;
};
R250 g_r250;

// The byte source that fills the table: a 32-bit linear congruential generator of which the
// caller takes the low 8 bits of the high half.
struct ByteSource {
  std::uint32_t state;
  std::uint32_t Next() {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFFu;
  }
};

void Build(std::uint32_t seed) {
  ByteSource bytes{seed};
  for (int i = 249; i >= 0; --i) {
    std::uint32_t w = 0;
    for (int b = 0; b < 4; ++b) w = (w << 8) | (bytes.Next() & 0xFFu);
    g_r250.words[i] = w;
  }
  // Makes the words linearly independent, so that the register never falls into a short cycle.
  for (int k = 0; k < 32; ++k) {
    std::uint32_t& w = g_r250.words[3 + 7 * k];
    w = (w & (0xFFFFFFFFu >> k)) | (0x80000000u >> k);
  }
  g_r250.lead = 103;
  g_r250.lag = 0;
  g_r250.built = true;
}

std::uint32_t Next() {
  if (!g_r250.built) Build(timeGetTime());
  g_r250.lead = (g_r250.lead + 1) % 250;
  g_r250.lag = (g_r250.lag + 1) % 250;
  std::uint32_t& w = g_r250.words[g_r250.lag];
  w ^= g_r250.words[g_r250.lead];
  return w;
}

// The noise value for a width of bits (1..32).
std::int32_t Noise(int bits) {
  const std::uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << bits) - 1u;
  const std::uint32_t half = std::uint32_t{1} << (bits - 1);
  return static_cast<std::int32_t>((Next() & mask) - half);
}

}  // namespace

void AudDitherInit(int fixedSeed) {
  if (fixedSeed != 0) {
    Build(0);
  } else if (!g_r250.built) {
    Build(timeGetTime());
  }
}

LONG AudDitherRand() { return static_cast<LONG>(Next()); }

void AudDither(LONG* buffer, int count, int bits) {
  if (bits <= 0 || bits > 32) return;
  for (int i = 0; i < count; ++i)
    buffer[i] = static_cast<LONG>(static_cast<std::uint32_t>(buffer[i]) + static_cast<std::uint32_t>(Noise(bits)));
}

void AudDither(float* buffer, int count, int bits) {
  if (bits <= 0 || bits > 32) return;
  for (int i = 0; i < count; ++i)
    buffer[i] = static_cast<float>(static_cast<double>(buffer[i]) + Noise(bits) * 5.960464477539063e-08);
}
