// Small inline helpers shared by the sample kernels: packed 24-bit access and float-to-integer
// rounding. Unaligned access goes through memcpy, which compiles to plain loads and stores.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kvaudio {

inline std::int32_t Read24(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  const std::uint32_t u = b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16);
  return static_cast<std::int32_t>(u << 8) >> 8;
}

inline void Write24(void* p, std::int32_t v) {
  auto* b = static_cast<std::uint8_t*>(p);
  const auto u = static_cast<std::uint32_t>(v);
  b[0] = static_cast<std::uint8_t>(u);
  b[1] = static_cast<std::uint8_t>(u >> 8);
  b[2] = static_cast<std::uint8_t>(u >> 16);
}

template <typename T>
inline T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Rounds to nearest, ties to even (the default rounding mode), as a double; NaN stays NaN.
inline double RoundEven(double v) { return std::nearbyint(v); }

// True when the rounded value r fits the 32-bit range.
inline bool FitsInt32(double r) { return r >= -2147483648.0 && r <= 2147483647.0; }

// Clamps to [lo, hi] after rounding; NaN gives lo.
inline std::int32_t ClampRounded(double r, std::int32_t lo, std::int32_t hi) {
  if (r > hi) return hi;
  if (r >= lo) return static_cast<std::int32_t>(r);
  return lo;
}

// Count rounded up to a multiple of four.
inline int RoundUp4(int count) { return (count + 3) & ~3; }

// Truncates toward zero and saturates to [lo, hi]; NaN gives 0.
inline std::int32_t TruncSaturate(double v, std::int32_t lo, std::int32_t hi) {
  if (v >= static_cast<double>(hi)) return hi;
  if (v <= static_cast<double>(lo)) return lo;
  if (v != v) return 0;
  return static_cast<std::int32_t>(v);
}

}  // namespace kvaudio
