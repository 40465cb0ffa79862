#include "audio/engine/blocklength.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/engine/deviceset.h"
#include "audio/mix/samplebits.h"

namespace kvaudio {
void WidenPacked24(void* buffer, LONG count);
}  // namespace kvaudio

namespace {

// Channels of one frame that the linear path keeps aside while it overwrites in place.
constexpr int kMaxChannels = 64;

template <typename T>
struct Sample;
template <>
struct Sample<short> {
  static short Make(double v) { return static_cast<short>(kvaudio::TruncSaturate(v, -32768, 32767)); }
};
template <>
struct Sample<LONG> {
  static LONG Make(double v) { return kvaudio::TruncSaturate(v, INT32_MIN, INT32_MAX); }
};
template <>
struct Sample<float> {
  static float Make(double v) { return static_cast<float>(v); }
};

// The last four stereo frames of each slot, per representation; oldest first.
template <typename T>
struct History {
  T left[4];
  T right[4];
};
template <typename T>
History<T> g_history[128];

// The process-wide scratch of the four-point path, large enough for every representation.
alignas(16) std::uint8_t g_scratch[kBlockLengthScratchFrames * 2 * 4];

int SlotIndex(int slot) { return (slot >= 0 && slot < 128) ? slot : 0; }

bool UsesScrubPath(int channels, LONG n, LONG m) { return channels == 2 && n < m && CDXDeviceSet::IsScrubbing(); }

// Arguments the adjusters work with: n and m positive, a channel count the in-place path can
// hold, and a scrub block that fits the scratch.
bool Acceptable(int channels, LONG n, LONG m) {
  if (n <= 0 || m <= 0 || channels <= 0 || channels > kMaxChannels) return false;
  return !(UsesScrubPath(channels, n, m) && m > kBlockLengthScratchFrames);
}

// Linear interpolation in place. Mono truncates the source position; other channel counts round
// it to the nearest frame. A growing block is produced from the last frame back; the one source
// frame that this can overwrite before its last use (the frame after the current one) is kept
// aside, so every output is computed from the input samples.
template <typename T>
void Linear(T* buf, int channels, LONG n, LONG m) {
  const double r = static_cast<double>(n) / static_cast<double>(m);
  const bool grow = n < m;
  T saved[kMaxChannels];
  T out[kMaxChannels];
  LONG savedFrame = -1;
  auto at = [&](LONG k, int c) -> double {
    return k == savedFrame ? static_cast<double>(saved[c]) : static_cast<double>(buf[static_cast<std::size_t>(k) * channels + c]);
  };
  for (LONG step = 0; step < m; ++step) {
    const LONG i = grow ? m - 1 - step : step;
    const double x = static_cast<double>(i) * r;
    const double i0d = channels == 1 ? std::trunc(x) : std::nearbyint(x);
    const auto i0 = static_cast<LONG>(i0d);
    const double t = x - i0d;
    for (int c = 0; c < channels; ++c) {
      if (i0 + 1 < n) {
        const double s0 = at(i0, c);
        out[c] = Sample<T>::Make(s0 + (at(i0 + 1, c) - s0) * t);
      } else {
        out[c] = Sample<T>::Make(at(n - 1, c));
      }
    }
    T* frame = buf + static_cast<std::size_t>(i) * channels;
    if (grow && i < n) {
      std::memcpy(saved, frame, sizeof(T) * channels);
      savedFrame = i;
    }
    std::memcpy(frame, out, sizeof(T) * channels);
  }
}

// Four-point interpolation of a growing stereo block through the slot's history; the output
// trails the source by two frames.
template <typename T>
BOOL FourPoint(int slot, T* buf, LONG n, LONG m) {
  if (n <= 0 || m <= 0 || m > kBlockLengthScratchFrames) return FALSE;
  History<T>& h = g_history<T>[SlotIndex(slot)];
  T* scratch = reinterpret_cast<T*>(g_scratch);
  const double r = static_cast<double>(n) / static_cast<double>(m);
  LONG last = -1;
  auto point = [](const T* s, double t) {
    const double s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
    return Sample<T>::Make(((s1 + s2 - s0 - s3) * (1.0 - t) * 0.5 + (s2 - s1)) * t + s1);
  };
  for (LONG i = 0; i < m; ++i) {
    const double x = static_cast<double>(i) * r;
    const auto i0 = static_cast<LONG>(x);
    const double t = x - static_cast<double>(i0);
    if (i0 != last) {
      std::memmove(h.left, h.left + 1, sizeof(T) * 3);
      std::memmove(h.right, h.right + 1, sizeof(T) * 3);
      h.left[3] = buf[2 * static_cast<std::size_t>(i0)];
      h.right[3] = buf[2 * static_cast<std::size_t>(i0) + 1];
      last = i0;
    }
    scratch[2 * static_cast<std::size_t>(i)] = point(h.left, t);
    scratch[2 * static_cast<std::size_t>(i) + 1] = point(h.right, t);
  }
  std::memcpy(buf, scratch, sizeof(T) * 2 * static_cast<std::size_t>(m));
  return TRUE;
}

template <typename T>
void Adjust(int slot, int channels, T* buffer, LONG n, LONG m, BOOL (*scrub)(int, T*, LONG, LONG)) {
  if (UsesScrubPath(channels, n, m))
    scrub(slot, buffer, n, m);
  else
    Linear(buffer, channels, n, m);
}

}  // namespace

BOOL ScrubInterpolate16(int slot, short* buffer, LONG n, LONG m) { return FourPoint(slot, buffer, n, m); }
BOOL ScrubInterpolate32(int slot, LONG* buffer, LONG n, LONG m) { return FourPoint(slot, buffer, n, m); }
BOOL ScrubInterpolateFloat(int slot, float* buffer, LONG n, LONG m) { return FourPoint(slot, buffer, n, m); }

LONG AdjustBlockLength16(int slot, int channels, short* buffer, LONG n, LONG d) {
  const LONG m = n + d;
  if (Acceptable(channels, n, m)) Adjust(slot, channels, buffer, n, m, &ScrubInterpolate16);
  return 0;
}

LONG AdjustBlockLengthFloat(int slot, int channels, float* buffer, LONG n, LONG d) {
  const LONG m = n + d;
  if (Acceptable(channels, n, m)) Adjust(slot, channels, buffer, n, m, &ScrubInterpolateFloat);
  return 0;
}

LONG AdjustBlockLength32(int slot, int channels, LONG* buffer, LONG n, LONG d, int words) {
  const LONG m = n + d;
  if (!Acceptable(channels, n, m)) return 0;
  if (words) {
    Adjust(slot, channels, buffer, n, m, &ScrubInterpolate32);
    return 0;
  }
  // Packed 24-bit: widened exactly (no whole last group, which could pass the buffer's end),
  // interpolated as 24-bit values and handed back left-justified.
  const std::size_t in = static_cast<std::size_t>(n) * channels;
  const std::size_t out = static_cast<std::size_t>(m) * channels;
  kvaudio::WidenPacked24(buffer, static_cast<LONG>(in));
  for (std::size_t i = 0; i < in; ++i) buffer[i] >>= 8;
  Adjust(slot, channels, buffer, n, m, &ScrubInterpolate32);
  for (std::size_t i = 0; i < out; ++i)
    buffer[i] = static_cast<LONG>(static_cast<std::uint32_t>(std::clamp<LONG>(buffer[i], -8388608, 8388607)) << 8);
  return 0;
}
