#include "audio/mix/wavemix.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio/mix/kernellevel.h"
#include "audio/mix/samplebits.h"
#include "audio/mix/simdkernels.h"

using kvaudio::Load;
using kvaudio::Read24;
using kvaudio::Store;
using kvaudio::Write24;

namespace {

using Bytes = std::uint8_t*;
using CBytes = const std::uint8_t*;

int BytesOf(int bits) { return (bits + 7) / 8; }
LONG Groups4(LONG n) { return (n + 3) & ~LONG{3}; }

}  // namespace

void WaveMix_Interleave(int bits, void* dest, void* source, LONG frames) {
  const int b = BytesOf(bits);
  if (b != 2 && b != 4) return;
  auto* d = static_cast<Bytes>(dest);
  const auto* s = static_cast<CBytes>(source);
  for (LONG i = 0; i < frames; ++i) {
    std::memcpy(d + 2 * b * i, s + b * i, b);
    std::memcpy(d + 2 * b * i + b, s + b * (frames + i), b);
  }
}

void WaveMix_Deinterleave(int bits, void* source, void* dest, LONG frames, LONG stride) {
  const int b = BytesOf(bits);
  const auto* s = static_cast<CBytes>(source);
  auto* left = static_cast<Bytes>(dest);
  if (b == 2 || b == 4) {
    auto* right = left + static_cast<std::ptrdiff_t>(stride) * b;
    for (LONG i = 0; i < frames; ++i) {
      std::memcpy(left + b * i, s + 2 * b * i, b);
      std::memcpy(right + b * i, s + 2 * b * i + b, b);
    }
  } else if (b == 3) {
    auto* right = left + static_cast<std::ptrdiff_t>(stride) * 4;
    const LONG n = frames > 0 ? Groups4(frames) : 0;
    for (LONG i = 0; i < n; ++i) {
      std::memcpy(left + 3 * i, s + 6 * i, 3);
      std::memcpy(right + 3 * i, s + 6 * i + 3, 3);
    }
  }
}

void WaveMix_DeinterleaveAndPack(LONG* source, void* dest, LONG frames, LONG stride) {
  auto* left = static_cast<Bytes>(dest);
  auto* right = left + static_cast<std::ptrdiff_t>(stride) * 4;
  const LONG n = frames > 0 ? Groups4(frames) : 0;
  for (LONG i = 0; i < n; ++i) {
    Write24(left + 3 * i, source[2 * i]);
    Write24(right + 3 * i, source[2 * i + 1]);
  }
}

void WaveMix_Pack(void* dest, LONG* source, LONG count, int shift) {
  auto* d = static_cast<Bytes>(dest);
  const LONG n = count > 0 ? Groups4(count) : 0;
  const int s = shift & 31;
  for (LONG i = 0; i < n; ++i) Write24(d + 3 * i, static_cast<std::int32_t>(static_cast<std::uint32_t>(source[i]) >> s));
}

void WaveMix_Widen16(int bits, void* buffer, LONG count) {
  auto* p = static_cast<Bytes>(buffer);
  const int b = BytesOf(bits);
  if (count <= 0) return;
  if (b == 3) {
    for (LONG i = Groups4(count) - 1; i >= 0; --i) Write24(p + 3 * i, Load<std::int16_t>(p + 2 * i) * 256);
  } else if (b == 4) {
    const LONG n = (count + 1) & ~LONG{1};
    for (LONG i = n - 1; i >= 0; --i)
      Store<std::uint32_t>(p + 4 * i, static_cast<std::uint32_t>(Load<std::uint16_t>(p + 2 * i)) << 16);
  }
}

namespace kvaudio {
// Exactly count packed 24-bit samples to left-justified words, in place, from the last back.
void WidenPacked24(void* buffer, LONG count) {
  auto* p = static_cast<Bytes>(buffer);
  for (LONG i = count - 1; i >= 0; --i)
    Store<std::uint32_t>(p + 4 * i, static_cast<std::uint32_t>(Read24(p + 3 * i)) << 8);
}
}  // namespace kvaudio

void WaveMix_Widen24(void* buffer, LONG count) {
  if (count > 0) kvaudio::WidenPacked24(buffer, Groups4(count));
}

void WaveMix_Stereo2Mono(int bits, void* source, void* dest, LONG frames) {
  const int b = BytesOf(bits);
  const auto* s = static_cast<CBytes>(source);
  auto* d = static_cast<Bytes>(dest);
  if (b == 2) {
    for (LONG i = 0; i < frames; ++i)
      Store<std::int16_t>(d + 2 * i, static_cast<std::int16_t>(
                                         (Load<std::int16_t>(s + 4 * i) + Load<std::int16_t>(s + 4 * i + 2)) >> 1));
  } else if (b == 4) {
    // The sum is formed in 64 bits: two loud left-justified words must not wrap.
    for (LONG i = 0; i < frames; ++i) {
      const std::int64_t sum = std::int64_t{Load<std::int32_t>(s + 8 * i)} + Load<std::int32_t>(s + 8 * i + 4);
      Store<std::int32_t>(d + 4 * i, static_cast<std::int32_t>(sum >> 1));
    }
  }
}

void WaveMix_Mono2Stereo(int bits, void* dest, void* source, LONG count) {
  const int b = BytesOf(bits);
  if (b != 2 && b != 4) return;
  const auto* s = static_cast<CBytes>(source);
  auto* d = static_cast<Bytes>(dest);
  for (LONG i = count - 1; i >= 0; --i) {
    std::uint8_t sample[4];
    std::memcpy(sample, s + b * i, b);
    std::memcpy(d + 2 * b * i, sample, b);
    std::memcpy(d + 2 * b * i + b, sample, b);
  }
}

void WaveMix_Reverse(int frameBits, void* dest, void* source, LONG frames) {
  const int b = BytesOf(frameBits);
  if (b != 2 && b != 3 && b != 4 && b != 6 && b != 8) return;
  if (frames <= 0) return;
  const LONG n = b == 3 ? Groups4(frames) : frames;
  const auto* s = static_cast<CBytes>(source);
  auto* d = static_cast<Bytes>(dest);
  // Pairs from both ends are read before either is written, so dest may equal source.
  for (LONG i = 0; i < (n + 1) / 2; ++i) {
    const LONG j = n - 1 - i;
    std::uint8_t front[8], back[8];
    std::memcpy(front, s + b * i, b);
    std::memcpy(back, s + b * j, b);
    std::memcpy(d + b * j, front, b);
    std::memcpy(d + b * i, back, b);
  }
}

namespace {

DWORD Peaks(std::uint32_t left, std::uint32_t right) { return (right << 16) | (left & 0xFFFFu); }

}  // namespace

DWORD ScanPeaks_16S(short* frames, LONG count) {
  std::uint32_t l = 0, r = 0;
  for (LONG i = 0; i < count; ++i) {
    l = std::max<std::uint32_t>(l, static_cast<std::uint32_t>(std::abs(int{frames[2 * i]})));
    r = std::max<std::uint32_t>(r, static_cast<std::uint32_t>(std::abs(int{frames[2 * i + 1]})));
  }
  return Peaks(l, r);
}

DWORD ScanPeaks_24S(void* frames, LONG count) {
  const auto* s = static_cast<CBytes>(frames);
  std::uint32_t l = 0, r = 0;
  const LONG n = count > 0 ? (count + 1) & ~LONG{1} : 0;
  for (LONG i = 0; i < n; ++i) {
    l = std::max<std::uint32_t>(l, static_cast<std::uint32_t>(std::abs(Read24(s + 6 * i) >> 8)));
    r = std::max<std::uint32_t>(r, static_cast<std::uint32_t>(std::abs(Read24(s + 6 * i + 3) >> 8)));
  }
  return Peaks(l, r);
}

DWORD ScanPeaks_32S(LONG* frames, LONG count, int bits) {
  const int shift = (bits >= 1 && bits <= 32) ? 32 - bits : 0;
  std::uint32_t l = 0, r = 0;
  auto magnitude = [shift](LONG w) {
    const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(w) << shift);
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  };
  for (LONG i = 0; i < count; ++i) {
    l = std::max(l, magnitude(frames[2 * i]));
    r = std::max(r, magnitude(frames[2 * i + 1]));
  }
  return Peaks(l >> 16, r >> 16);
}

LONG FractCmp(LONG a, LONG b, LONG c, LONG d) {
  const std::int64_t left = std::int64_t{a} * d;
  const std::int64_t right = std::int64_t{c} * b;
  return left > right ? 1 : (left < right ? -1 : 0);
}

WaveMixGainStep WaveMix_GainStep(int gainIndex) {
  const int g = gainIndex & 127;
  if (g == 0) return {0, 0};
  if (g == 1) return {1, 14};
  if (g == 2) return {3, 15};
  if (g <= 6) return {g + 1, 15};  // 4/8 .. 7/8 of 2^-12
  return {8 + (g - 7) % 8, 15 - (g - 7) / 8};
}

namespace {

// Voice v's frame f lies at the first voice's first frame + v x stride + f x frame size.
template <bool kStereo>
void MixVoices(WaveMix* mix) {
  const LONG frames = mix->frames;
  const LONG voices = mix->voices;
  if (frames <= 0 || voices <= 0) return;
  constexpr int kFrameBytes = kStereo ? 4 : 2;
  const std::ptrdiff_t stride = mix->voiceStride;
  const CBytes first = static_cast<CBytes>(mix->source) - (voices - 1) * stride - (frames - 1) * std::ptrdiff_t{kFrameBytes};
  // The steps of the first voices are looked up once a call; a larger set looks the rest up
  // as it goes.
  constexpr LONG kCached = 256;
  WaveMixGainStep left[kCached], right[kCached];
  const LONG steps = std::min(voices, kCached);
  for (LONG v = 0; v < steps; ++v) {
    left[v] = WaveMix_GainStep(static_cast<int>(mix->gains[v] >> 16));
    right[v] = WaveMix_GainStep(static_cast<int>(mix->gains[v] & 0xFFFF));
  }
  auto* out = static_cast<Bytes>(mix->destination);
  for (LONG f = frames - 1; f >= 0; --f) {
    std::int32_t accL = 0, accR = 0;
    for (LONG v = voices - 1; v >= 0; --v) {
      const WaveMixGainStep gl = v < steps ? left[v] : WaveMix_GainStep(static_cast<int>(mix->gains[v] >> 16));
      const CBytes at = first + v * stride + f * std::ptrdiff_t{kFrameBytes};
      if (gl.multiplier != 0) accL += (Load<std::int16_t>(at) * gl.multiplier) >> gl.shift;
      if constexpr (kStereo) {
        const WaveMixGainStep gr = v < steps ? right[v] : WaveMix_GainStep(static_cast<int>(mix->gains[v] & 0xFFFF));
        if (gr.multiplier != 0) accR += (Load<std::int16_t>(at + 2) * gr.multiplier) >> gr.shift;
      }
    }
    const auto l = static_cast<std::uint16_t>(std::clamp(accL, -32768, 32767));
    if constexpr (kStereo) {
      const auto r = static_cast<std::uint16_t>(std::clamp(accR, -32768, 32767));
      Store<std::uint32_t>(out + 4 * f, (std::uint32_t{r} << 16) | l);
    } else {
      Store<std::uint16_t>(out + 2 * f, l);
    }
  }
}

}  // namespace

void WaveMix_Mono(WaveMix* mix) { MixVoices<false>(mix); }
void kvaudio::scalar::WaveMix_Stereo(WaveMix* mix) { MixVoices<true>(mix); }

void WaveMix_Stereo(WaveMix* mix) {
  // The vector forms read the 16-bit samples as whole frames: they need the voice buffers and the
  // output on the frames' alignment.
  const bool aligned = mix->voiceStride % 4 == 0 && reinterpret_cast<std::uintptr_t>(mix->source) % 4 == 0 &&
                       reinterpret_cast<std::uintptr_t>(mix->destination) % 4 == 0;
  const kvaudio::KernelLevel level = kvaudio::GetKernelLevel();
  if (aligned && level == kvaudio::KernelLevel::kAvx2)
    kvaudio::avx2::WaveMix_Stereo(mix);
  else if (aligned && level == kvaudio::KernelLevel::kSse2)
    kvaudio::sse2::WaveMix_Stereo(mix);
  else
    MixVoices<true>(mix);
}
void WaveMix_MonoEND() {}
void WaveMix_StereoEND() {}

namespace {

std::int32_t LeftJustified(CBytes p, int bytes) {
  if (bytes == 2) return static_cast<std::int32_t>(static_cast<std::uint32_t>(Load<std::uint16_t>(p)) << 16);
  if (bytes == 3) return static_cast<std::int32_t>(static_cast<std::uint32_t>(Read24(p)) << 8);
  return Load<std::int32_t>(p);
}

// One channel's pass: samples at source + i x frameBytes, pairs written through put/get.
// Returns the slot after the last written one.
template <typename Slot>
Bytes ScanChannel(const WaveMixScan& scan, CBytes source, int frameBytes, Bytes slot, LONG& counter, int slotBytes,
                  Slot slotIo) {
  std::int32_t lo, hi;
  slotIo.get(slot, lo, hi);
  for (LONG i = 0; i < scan.count; ++i) {
    const std::int32_t v = LeftJustified(source + static_cast<std::ptrdiff_t>(i) * frameBytes, static_cast<int>(scan.bytesPerSample));
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    counter -= scan.step;
    if (counter <= 0) {
      slotIo.put(slot, lo, hi);
      slot += slotBytes;
      lo = INT32_MAX;
      hi = INT32_MIN;
      counter += scan.width;
    }
  }
  slotIo.put(slot, lo, hi);
  return slot;
}

// A pair of 16-bit values (the top halves) at two offsets of a slot.
struct NarrowSlot {
  int minOffset, maxOffset;
  void get(CBytes s, std::int32_t& lo, std::int32_t& hi) const {
    lo = static_cast<std::int32_t>(static_cast<std::uint32_t>(Load<std::uint16_t>(s + minOffset)) << 16);
    hi = static_cast<std::int32_t>(static_cast<std::uint32_t>(Load<std::uint16_t>(s + maxOffset)) << 16);
  }
  void put(Bytes s, std::int32_t lo, std::int32_t hi) const {
    Store<std::int16_t>(s + minOffset, static_cast<std::int16_t>(lo >> 16));
    Store<std::int16_t>(s + maxOffset, static_cast<std::int16_t>(hi >> 16));
  }
};

struct WideSlot {
  void get(CBytes s, std::int32_t& lo, std::int32_t& hi) const {
    lo = Load<std::int32_t>(s);
    hi = Load<std::int32_t>(s + 4);
  }
  void put(Bytes s, std::int32_t lo, std::int32_t hi) const {
    Store<std::int32_t>(s, lo);
    Store<std::int32_t>(s + 4, hi);
  }
};

}  // namespace

void WaveMix_MinMaxMono(WaveMixScan* scan) {
  const int bytes = static_cast<int>(scan->bytesPerSample);
  if (bytes < 2 || bytes > 4) return;
  const auto* src = static_cast<CBytes>(scan->source);
  auto* slot = static_cast<Bytes>(scan->output);
  if (scan->wide || bytes > 2)
    slot = ScanChannel(*scan, src, bytes, slot, scan->counter, 8, WideSlot{});
  else
    slot = ScanChannel(*scan, src, bytes, slot, scan->counter, 4, NarrowSlot{0, 2});
  scan->output = slot;
}

void WaveMix_MinMaxStereo(WaveMixScan* scan) {
  const int bytes = static_cast<int>(scan->bytesPerSample);
  if (bytes < 2 || bytes > 4) return;
  const auto* src = static_cast<CBytes>(scan->source);
  auto* start = static_cast<Bytes>(scan->output);
  ScanChannel(*scan, src, 2 * bytes, start, scan->counter, 8, NarrowSlot{0, 4});
  scan->output = ScanChannel(*scan, src + bytes, 2 * bytes, start, scan->rightCounter, 8, NarrowSlot{2, 6});
}
