// The vector forms of the hot kernels. Each computes exactly what the scalar member computes:
// the same double products and sums in the same order, rounded once to float or to an integer
// with the default rounding mode (nearest, ties to even). No fused multiply-add is used, since
// it would round differently. The AVX2 code is compiled for that instruction set only inside its
// own region and runs only when the processor has it.
#include "audio/mix/simdkernels.h"

#include <cstdint>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_SIMD_X86 1
#endif

namespace kvaudio {

#if KV_SIMD_X86

namespace {

// The frames a vector loop left over go through the scalar member (constant gains, so the gains
// written back are the ones the block started with).
void ScalarTail(FloatMixParams& p, DWORD done, int sourceBytesPerFrame, int destinationChannels, FloatMixKernel scalar) {
  if (done == p.frames) return;
  FloatMixParams rest = p;
  rest.source = static_cast<const std::uint8_t*>(p.source) + static_cast<std::size_t>(done) * sourceBytesPerFrame;
  rest.destination = p.destination + static_cast<std::size_t>(done) * destinationChannels;
  rest.frames = p.frames - done;
  scalar(rest);
  p.gain[0] = rest.gain[0];
  p.gain[1] = rest.gain[1];
}

// A voice mix for a vector loop of `step` frames: the first frames (what the step does not
// divide) are mixed by the scalar member; the loop runs from `start`.
struct VoiceBlock {
  LONG start, voices, frames;
  std::ptrdiff_t stride;
  const std::uint8_t* first;  // the first voice's first frame
  std::uint8_t* out;
  VoiceBlock(WaveMix* mix, LONG step)
      : start(mix->frames % step), voices(mix->voices), frames(mix->frames), stride(mix->voiceStride),
        first(static_cast<const std::uint8_t*>(mix->source) - (voices - 1) * stride - (frames - 1) * std::ptrdiff_t{4}),
        out(static_cast<std::uint8_t*>(mix->destination)) {
    if (start == 0) return;
    WaveMix head = *mix;
    head.frames = start;
    head.source = static_cast<std::uint8_t*>(mix->source) - static_cast<std::ptrdiff_t>(frames - start) * 4;
    scalar::WaveMix_Stereo(&head);
  }
  const std::uint8_t* At(LONG voice, LONG frame) const { return first + voice * stride + frame * std::ptrdiff_t{4}; }
};

}  // namespace

namespace sse2 {
namespace {

inline __m128d Load2(const std::int16_t* p) {
  std::int32_t pair;
  __builtin_memcpy(&pair, p, 4);
  const __m128i x = _mm_cvtsi32_si128(pair);
  return _mm_cvtepi32_pd(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
}
inline __m128d Load2(const float* p) { return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))); }
inline __m128d LoadDest2(const float* p) { return Load2(p); }
inline void Store2(float* p, __m128d v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v))); }

template <typename S, int kSc, int kDc, bool kOverwrite>
void Constant(FloatMixParams& p) {
  const S* s = static_cast<const S*>(p.source);
  float* d = p.destination;
  const __m128d g0 = _mm_set1_pd(p.gain[0]), g1 = _mm_set1_pd(p.gain[1]), gg = _mm_set_pd(p.gain[1], p.gain[0]);
  const DWORD vectorFrames = p.frames & ~DWORD{1};
  for (DWORD f = 0; f < vectorFrames; f += 2, s += 2 * kSc, d += 2 * kDc) {
    if constexpr (kSc == 1 && kDc == 1) {
      __m128d y = _mm_mul_pd(Load2(s), g0);
      if constexpr (!kOverwrite) y = _mm_add_pd(LoadDest2(d), y);
      Store2(d, y);
    } else if constexpr (kSc == 1) {
      const __m128d x = Load2(s);
      const __m128d a = _mm_mul_pd(x, g0), b = _mm_mul_pd(x, g1);
      __m128d lo = _mm_unpacklo_pd(a, b), hi = _mm_unpackhi_pd(a, b);
      if constexpr (!kOverwrite) {
        lo = _mm_add_pd(LoadDest2(d), lo);
        hi = _mm_add_pd(LoadDest2(d + 2), hi);
      }
      Store2(d, lo);
      Store2(d + 2, hi);
    } else if constexpr (kDc == 2) {
      __m128d lo = _mm_mul_pd(Load2(s), gg), hi = _mm_mul_pd(Load2(s + 2), gg);
      if constexpr (!kOverwrite) {
        lo = _mm_add_pd(LoadDest2(d), lo);
        hi = _mm_add_pd(LoadDest2(d + 2), hi);
      }
      Store2(d, lo);
      Store2(d + 2, hi);
    } else {
      const __m128d lo = _mm_mul_pd(Load2(s), gg), hi = _mm_mul_pd(Load2(s + 2), gg);
      const __m128d left = _mm_unpacklo_pd(lo, hi), right = _mm_unpackhi_pd(lo, hi);
      Store2(d, kOverwrite ? _mm_add_pd(left, right) : _mm_add_pd(_mm_add_pd(LoadDest2(d), left), right));
    }
  }
  ScalarTail(p, vectorFrames, kSc * static_cast<int>(sizeof(S)), kDc,
             scalar::GetFloatMixKernel(sizeof(S) == 4 ? 32 : 16, kSc, kDc, kOverwrite, 0));
}

// Stereo into mono serves the ramp entry too: with any slope or curve it is the scalar member.
template <typename S, bool kOverwrite>
void StereoToMono(FloatMixParams& p) {
  if (p.slope[0] != 0.0 || p.slope[1] != 0.0 || p.curve[0] != 0.0 || p.curve[1] != 0.0)
    scalar::GetFloatMixKernel(sizeof(S) == 4 ? 32 : 16, 2, 1, kOverwrite, 1)(p);
  else
    Constant<S, 2, 1, kOverwrite>(p);
}

}  // namespace

#include "audio/mix/simdkernels_level.inc"

void CopyInt16ToFloat(float* dest, const void* source, int count, double scale) {
  const auto* s = static_cast<const std::int16_t*>(source);
  const __m128d k = _mm_set1_pd(scale);
  for (int i = count - 4; i >= 0; i -= 4) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
    const __m128i w = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
    const __m128d lo = _mm_mul_pd(_mm_cvtepi32_pd(w), k);
    const __m128d hi = _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(w, 8)), k);
    _mm_storeu_ps(dest + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
  }
}

void CopyInt32ToFloat(float* dest, const void* source, int count, double scale) {
  const auto* s = static_cast<const std::int32_t*>(source);
  const __m128d k = _mm_set1_pd(scale);
  for (int i = 0; i < count; i += 4) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128d lo = _mm_mul_pd(_mm_cvtepi32_pd(w), k);
    const __m128d hi = _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(w, 8)), k);
    _mm_storeu_ps(dest + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
  }
}

namespace {
// Four floats times the scale, clamped (NaN to the lower bound) and rounded: four int32.
inline __m128i ClampRound4(const float* s, __m128d k, __m128d lo, __m128d hi) {
  const __m128 x = _mm_loadu_ps(s);
  const __m128d a = _mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_cvtps_pd(x), k), lo), hi);
  const __m128d b = _mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), k), lo), hi);
  return _mm_unpacklo_epi64(_mm_cvtpd_epi32(a), _mm_cvtpd_epi32(b));
}
}  // namespace

void CopyFloatToInt16Clip(short* dest, const float* source, int count, double scale) {
  const __m128d k = _mm_set1_pd(scale), lo = _mm_set1_pd(-32768.0), hi = _mm_set1_pd(32767.0);
  const int vector = count & ~3;
  for (int i = 0; i < vector; i += 4) {
    const __m128i v = ClampRound4(source + i, k, lo, hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + i), _mm_packs_epi32(v, v));
  }
  scalar::CopyFloatToInt16Clip(dest + vector, source + vector, count - vector, scale);
}

void CopyFloatToInt32Clip(LONG* dest, const float* source, int count, double scale) {
  const __m128d k = _mm_set1_pd(scale), lo = _mm_set1_pd(-8388608.0), hi = _mm_set1_pd(8388607.0);
  const int vector = count & ~3;
  for (int i = 0; i < vector; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), ClampRound4(source + i, k, lo, hi));
  scalar::CopyFloatToInt32Clip(dest + vector, source + vector, count - vector, scale);
}

void WaveMix_Stereo(WaveMix* mix) {
  if (mix->frames <= 0 || mix->voices <= 0) return;
  const VoiceBlock b(mix, 4);
  const LONG voices = b.voices;
  const __m128i leftLanes = _mm_set_epi32(0, -1, 0, -1);
  // Each voice's multipliers (16-bit lanes) and its two shifts, made once a call for the first
  // voices.
  constexpr LONG kHoisted = 64;
  struct Voice {
    __m128i mul, left, right;
  } hoisted[kHoisted];
  auto steps = [&](LONG v) {
    const WaveMixGainStep l = WaveMix_GainStep(static_cast<int>(mix->gains[v] >> 16));
    const WaveMixGainStep r = WaveMix_GainStep(static_cast<int>(mix->gains[v] & 0xFFFF));
    const auto ml = static_cast<short>(l.multiplier), mr = static_cast<short>(r.multiplier);
    return Voice{_mm_set_epi16(mr, ml, mr, ml, mr, ml, mr, ml), _mm_cvtsi32_si128(l.shift), _mm_cvtsi32_si128(r.shift)};
  };
  for (LONG v = 0; v < voices && v < kHoisted; ++v) hoisted[v] = steps(v);
  for (LONG f = b.start; f < b.frames; f += 4) {
    __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
    for (LONG v = 0; v < voices; ++v) {
      const Voice g = v < kHoisted ? hoisted[v] : steps(v);
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.At(v, f)));
      const __m128i plo = _mm_mullo_epi16(x, g.mul), phi = _mm_mulhi_epi16(x, g.mul);
      auto shifted = [&](__m128i p) {
        return _mm_or_si128(_mm_and_si128(leftLanes, _mm_sra_epi32(p, g.left)), _mm_andnot_si128(leftLanes, _mm_sra_epi32(p, g.right)));
      };
      acc0 = _mm_add_epi32(acc0, shifted(_mm_unpacklo_epi16(plo, phi)));
      acc1 = _mm_add_epi32(acc1, shifted(_mm_unpackhi_epi16(plo, phi)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b.out + 4 * f), _mm_packs_epi32(acc0, acc1));
  }
}

}  // namespace sse2

#pragma GCC push_options
#pragma GCC target("avx2")

namespace avx2 {
namespace {

inline __m256d Load4(const std::int16_t* p) {
  return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline __m256d Load4(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
// Packed 24-bit samples as read from a file: four in twelve bytes, read as eight and four, so
// that nothing beyond the fourth is touched. Each is exact in a double, as it is in a float.
struct Int24 {
  std::uint8_t bytes[3];
};
static_assert(sizeof(Int24) == 3);
inline __m256d Load4(const Int24* p) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(p);
  std::int32_t tail;
  __builtin_memcpy(&tail, b + 8, 4);
  const __m128i bytes = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), _mm_cvtsi32_si128(tail));
  const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  return _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_shuffle_epi8(bytes, spread), 8));
}
inline __m256d LoadDest4(const float* p) { return Load4(p); }
inline void Store4(float* p, __m256d v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }

// The gains of four frames as per-frame (first, second) pairs: frames 0, 1 in `lo`, frames 2, 3
// in `hi`. Constant ones are broadcast. A ramp's are a chain of additions made one frame after
// the other in the scalar member's order; the two channels' chains share the two lanes of one
// register, so the chain stays in registers (four scalar stores read back as one wide load would
// stall the forwarding every four frames).
template <bool kRamp, bool kTwoGains>
struct Gains4 {
  __m128d g, slope, curve;
  explicit Gains4(const FloatMixParams& p)
      : g(_mm_set_pd(p.gain[1], p.gain[0])),
        // One gain: the second lane stays put and is not written back.
        slope(_mm_set_pd(kTwoGains ? p.slope[1] : 0.0, p.slope[0])),
        curve(_mm_set_pd(kTwoGains ? p.curve[1] : 0.0, p.curve[0])) {}
  void Next(__m256d& lo, __m256d& hi) {
    if constexpr (!kRamp) {
      lo = hi = _mm256_set_m128d(g, g);
    } else {
      // Written out: a loop over an array of the four would leave them on the stack.
      auto step = [this] {
        const __m128d x = g;
        g = _mm_add_pd(g, slope);
        slope = _mm_add_pd(slope, curve);
        return x;
      };
      const __m128d f0 = step(), f1 = step(), f2 = step(), f3 = step();
      lo = _mm256_set_m128d(f1, f0);
      hi = _mm256_set_m128d(f3, f2);
    }
  }
  // The first gains of the four frames.
  static __m256d First(__m256d lo, __m256d hi) { return _mm256_permute4x64_pd(_mm256_unpacklo_pd(lo, hi), 0xD8); }
  // What the scalar member goes on from after the vector frames.
  void WriteBack(FloatMixParams& p) const {
    p.gain[0] = _mm_cvtsd_f64(g);
    p.slope[0] = _mm_cvtsd_f64(slope);
    if constexpr (kTwoGains) {
      p.gain[1] = _mm_cvtsd_f64(_mm_unpackhi_pd(g, g));
      p.slope[1] = _mm_cvtsd_f64(_mm_unpackhi_pd(slope, slope));
    }
  }
};

template <typename S, int kSc, int kDc, bool kOverwrite, bool kRamp = false>
void Mix(FloatMixParams& p) {
  const S* s = static_cast<const S*>(p.source);
  float* d = p.destination;
  using Gains = Gains4<kRamp, !(kSc == 1 && kDc == 1)>;
  Gains gains(p);
  const DWORD vectorFrames = p.frames & ~DWORD{3};
  for (DWORD f = 0; f < vectorFrames; f += 4, s += 4 * kSc, d += 4 * kDc) {
    // Per frame (first gain, second gain) pairs: frames 0, 1 and frames 2, 3.
    __m256d ggLo, ggHi;
    gains.Next(ggLo, ggHi);
    if constexpr (kSc == 1 && kDc == 1) {
      __m256d y = _mm256_mul_pd(Load4(s), Gains::First(ggLo, ggHi));
      if constexpr (!kOverwrite) y = _mm256_add_pd(LoadDest4(d), y);
      Store4(d, y);
    } else if constexpr (kDc == 2) {
      __m256d lo, hi;
      if constexpr (kSc == 1) {
        // Each sample twice, once for each gain of its frame.
        const __m256d x = Load4(s);
        lo = _mm256_mul_pd(_mm256_permute4x64_pd(x, 0x50), ggLo);
        hi = _mm256_mul_pd(_mm256_permute4x64_pd(x, 0xFA), ggHi);
      } else {
        lo = _mm256_mul_pd(Load4(s), ggLo);
        hi = _mm256_mul_pd(Load4(s + 4), ggHi);
      }
      if constexpr (!kOverwrite) {
        lo = _mm256_add_pd(LoadDest4(d), lo);
        hi = _mm256_add_pd(LoadDest4(d + 4), hi);
      }
      Store4(d, lo);
      Store4(d + 4, hi);
    } else {
      const __m256d v0 = _mm256_mul_pd(Load4(s), ggLo), v1 = _mm256_mul_pd(Load4(s + 4), ggHi);
      // Frames in the order 0, 2, 1, 3 until the final permutation.
      const __m256d left = _mm256_unpacklo_pd(v0, v1), right = _mm256_unpackhi_pd(v0, v1);
      __m256d y;
      if constexpr (kOverwrite) {
        y = _mm256_add_pd(left, right);
      } else {
        y = _mm256_add_pd(_mm256_add_pd(_mm256_permute4x64_pd(LoadDest4(d), 0xD8), left), right);
      }
      Store4(d, _mm256_permute4x64_pd(y, 0xD8));
    }
  }
  // Packed 24-bit blocks come whole (frames a multiple of four).
  if constexpr (!std::is_same_v<S, Int24>) {
    FloatMixParams rest = p;
    gains.WriteBack(rest);
    ScalarTail(rest, vectorFrames, kSc * static_cast<int>(sizeof(S)), kDc,
               scalar::GetFloatMixKernel(sizeof(S) == 4 ? 32 : 16, kSc, kDc, kOverwrite, kRamp));
    p.gain[0] = rest.gain[0];
    p.gain[1] = rest.gain[1];
  }
}

template <typename S, int kSc, int kDc, bool kOverwrite>
void Constant(FloatMixParams& p) {
  Mix<S, kSc, kDc, kOverwrite, false>(p);
}

template <typename S, int kSc, int kDc, bool kOverwrite>
void Ramp(FloatMixParams& p) {
  Mix<S, kSc, kDc, kOverwrite, true>(p);
}

template <typename S, bool kOverwrite>
void StereoToMono(FloatMixParams& p) {
  if (p.slope[0] != 0.0 || p.slope[1] != 0.0 || p.curve[0] != 0.0 || p.curve[1] != 0.0)
    Ramp<S, 2, 1, kOverwrite>(p);
  else
    Constant<S, 2, 1, kOverwrite>(p);
}

}  // namespace

#include "audio/mix/simdkernels_level.inc"

FloatMixKernel Int24StereoFloatMixKernel(bool overwrite) {
  return overwrite ? &Constant<Int24, 2, 2, true> : &Constant<Int24, 2, 2, false>;
}

FloatMixKernel RampFloatMixKernel(int sourceChannels, int destinationChannels, bool floatSource, bool overwrite) {
  const int index = 8 * (overwrite ? 1 : 0) + 4 * (sourceChannels == 2) + 2 * (destinationChannels == 2) + (floatSource ? 1 : 0);
  static constexpr FloatMixKernel kTable[16] = {
      &Ramp<std::int16_t, 1, 1, false>, &Ramp<float, 1, 1, false>, &Ramp<std::int16_t, 1, 2, false>,
      &Ramp<float, 1, 2, false>,        &StereoToMono<std::int16_t, false>, &StereoToMono<float, false>,
      &Ramp<std::int16_t, 2, 2, false>, &Ramp<float, 2, 2, false>,  &Ramp<std::int16_t, 1, 1, true>,
      &Ramp<float, 1, 1, true>,         &Ramp<std::int16_t, 1, 2, true>,  &Ramp<float, 1, 2, true>,
      &StereoToMono<std::int16_t, true>, &StereoToMono<float, true>, &Ramp<std::int16_t, 2, 2, true>,
      &Ramp<float, 2, 2, true>,
  };
  return kTable[index];
}

void CopyInt16ToFloat(float* dest, const void* source, int count, double scale) {
  const auto* s = static_cast<const std::int16_t*>(source);
  const __m256d k = _mm256_set1_pd(scale);
  // From the last group of four back: each group is read before the floats over it are written.
  for (int i = count - 4; i >= 0; i -= 4) _mm_storeu_ps(dest + i, _mm256_cvtpd_ps(_mm256_mul_pd(Load4(s + i), k)));
}

namespace {
inline __m128i ClampRound4(const float* s, __m256d k, __m256d lo, __m256d hi) {
  return _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(_mm256_mul_pd(Load4(s), k), lo), hi));
}
}  // namespace

// Packed 24-bit: twelve bytes hold four samples, spread into the top three bytes of four words.
// Every group but the one at the end of the buffer is read and written as sixteen bytes; the
// four extra bytes belong to the next group (read and ignored, or written and then overwritten).
void CopyInt24ToFloat(float* dest, const void* source, int count, double scale) {
  const auto* s = static_cast<const std::uint8_t*>(source);
  const __m256d k = _mm256_set1_pd(scale);
  const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  auto group = [&](int i, __m128i bytes) {
    const __m128i words = _mm_srai_epi32(_mm_shuffle_epi8(bytes, spread), 8);
    _mm_storeu_ps(dest + i, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(words), k)));
  };
  // From the last group back, so that the conversion may run in place.
  const int last = count - 4;
  std::int32_t tail;
  __builtin_memcpy(&tail, s + 3 * last + 8, 4);
  group(last, _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 3 * last)), _mm_cvtsi32_si128(tail)));
  for (int i = last - 4; i >= 0; i -= 4) group(i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i)));
}

void CopyFloatToInt24Clip(void* dest, const float* source, int count, double scale) {
  auto* d = static_cast<std::uint8_t*>(dest);
  const __m256d k = _mm256_set1_pd(scale), lo = _mm256_set1_pd(-8388608.0), hi = _mm256_set1_pd(8388607.0);
  const __m128i gather = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const int last = count - 4;
  for (int i = 0; i < last; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i), _mm_shuffle_epi8(ClampRound4(source + i, k, lo, hi), gather));
  const __m128i packed = _mm_shuffle_epi8(ClampRound4(source + last, k, lo, hi), gather);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 3 * last), packed);
  const std::int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
  __builtin_memcpy(d + 3 * last + 8, &tail, 4);
}

void CopyInt32ToFloat(float* dest, const void* source, int count, double scale) {
  const auto* s = static_cast<const std::int32_t*>(source);
  const __m256d k = _mm256_set1_pd(scale);
  for (int i = 0; i < count; i += 4) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_ps(dest + i, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(w), k)));
  }
}


void CopyFloatToInt16Clip(short* dest, const float* source, int count, double scale) {
  const __m256d k = _mm256_set1_pd(scale), lo = _mm256_set1_pd(-32768.0), hi = _mm256_set1_pd(32767.0);
  const int vector = count & ~7;
  for (int i = 0; i < vector; i += 8) {
    const __m128i a = ClampRound4(source + i, k, lo, hi), b = ClampRound4(source + i + 4, k, lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_packs_epi32(a, b));
  }
  scalar::CopyFloatToInt16Clip(dest + vector, source + vector, count - vector, scale);
}

void CopyFloatToInt32Clip(LONG* dest, const float* source, int count, double scale) {
  const __m256d k = _mm256_set1_pd(scale), lo = _mm256_set1_pd(-8388608.0), hi = _mm256_set1_pd(8388607.0);
  const int vector = count & ~3;
  for (int i = 0; i < vector; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), ClampRound4(source + i, k, lo, hi));
  scalar::CopyFloatToInt32Clip(dest + vector, source + vector, count - vector, scale);
}

void WaveMix_Stereo(WaveMix* mix) {
  if (mix->frames <= 0 || mix->voices <= 0) return;
  const VoiceBlock b(mix, 8);
  const LONG voices = b.voices;
  // Each voice's multipliers and shifts as vectors, made once a call for the first voices.
  constexpr LONG kHoisted = 64;
  __m256i mul[kHoisted], shift[kHoisted];
  auto steps = [&](LONG v, __m256i& m, __m256i& sh) {
    const WaveMixGainStep l = WaveMix_GainStep(static_cast<int>(mix->gains[v] >> 16));
    const WaveMixGainStep r = WaveMix_GainStep(static_cast<int>(mix->gains[v] & 0xFFFF));
    m = _mm256_set_epi32(r.multiplier, l.multiplier, r.multiplier, l.multiplier, r.multiplier, l.multiplier,
                         r.multiplier, l.multiplier);
    sh = _mm256_set_epi32(r.shift, l.shift, r.shift, l.shift, r.shift, l.shift, r.shift, l.shift);
  };
  for (LONG v = 0; v < voices && v < kHoisted; ++v) steps(v, mul[v], shift[v]);
  // Eight frames (one 32-byte output store) from frame f, or sixteen when kWide: a whole cache
  // line of each voice in one pass over the voices, where eight would come back for the second
  // half of the line after the other voices' lines have pushed it out.
  auto mixAt = [&]<bool kWide>(LONG f, auto allHoisted) {
    __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    for (LONG v = 0; v < voices; ++v) {
      __m256i m, sh;
      if (allHoisted || v < kHoisted) {
        m = mul[v];
        sh = shift[v];
      } else {
        steps(v, m, sh);
      }
      const std::uint8_t* at = b.At(v, f);
      auto add = [&](int k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
        acc[k] = _mm256_add_epi32(acc[k], _mm256_srav_epi32(_mm256_mullo_epi32(_mm256_cvtepi16_epi32(x), m), sh));
      };
      add(0);
      add(1);
      if constexpr (kWide) {
        add(2);
        add(3);
      }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b.out + 4 * f), _mm256_permute4x64_epi64(_mm256_packs_epi32(acc[0], acc[1]), 0xD8));
    if constexpr (kWide)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(b.out + 4 * f + 32), _mm256_permute4x64_epi64(_mm256_packs_epi32(acc[2], acc[3]), 0xD8));
  };
  // Two copies of the loops: with every voice hoisted (the usual case) the voice loop has no
  // branch and no call to keep the accumulators around.
  auto mixFrames = [&](auto allHoisted) {
    LONG f = b.start;
    for (; f + 16 <= b.frames; f += 16) mixAt.template operator()<true>(f, allHoisted);
    if (f < b.frames) mixAt.template operator()<false>(f, allHoisted);
  };
  if (voices <= kHoisted)
    mixFrames(std::true_type{});
  else
    mixFrames(std::false_type{});
}

}  // namespace avx2

#pragma GCC pop_options

#else  // no vector forms: every level is the scalar member

#define KV_SCALAR_LEVEL(ns)                                                                                        \
  namespace ns {                                                                                                  \
  void CopyInt16ToFloat(float* d, const void* s, int n, double k) { scalar::CopyInt16ToFloat(d, s, n, k); }       \
  void CopyInt32ToFloat(float* d, const void* s, int n, double k) { scalar::CopyInt32ToFloat(d, s, n, k); }       \
  void CopyFloatToInt16Clip(short* d, const float* s, int n, double k) { scalar::CopyFloatToInt16Clip(d, s, n, k); } \
  void CopyFloatToInt32Clip(LONG* d, const float* s, int n, double k) { scalar::CopyFloatToInt32Clip(d, s, n, k); } \
  FloatMixKernel ConstantFloatMixKernel(int, int, bool, bool) { return nullptr; }                                 \
  void WaveMix_Stereo(WaveMix* mix) { scalar::WaveMix_Stereo(mix); }                                              \
  }
KV_SCALAR_LEVEL(sse2)
KV_SCALAR_LEVEL(avx2)
#undef KV_SCALAR_LEVEL

#endif

}  // namespace kvaudio
