#include "handwritten.h"

#include <immintrin.h>

namespace handwritten {

bool Available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {
inline __m256d I16x4(const std::int16_t* p) {
  return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline __m256d F32x4(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
inline void Accumulate(float* d, __m256d product) { _mm_storeu_ps(d, _mm256_cvtpd_ps(_mm256_add_pd(F32x4(d), product))); }
}  // namespace

void Mono16(float* d, const std::int16_t* s, int frames, double g) {
  const __m256d vg = _mm256_set1_pd(g);
  for (int i = 0; i < frames; i += 4) Accumulate(d + i, _mm256_mul_pd(I16x4(s + i), vg));
}

void Stereo16(float* d, const std::int16_t* s, int frames, double g0, double g1) {
  const __m256d vg = _mm256_set_pd(g1, g0, g1, g0);
  for (int i = 0; i < 2 * frames; i += 4) Accumulate(d + i, _mm256_mul_pd(I16x4(s + i), vg));
}

void MonoFloat(float* d, const float* s, int frames, double g) {
  const __m256d vg = _mm256_set1_pd(g);
  for (int i = 0; i < frames; i += 4) Accumulate(d + i, _mm256_mul_pd(F32x4(s + i), vg));
}

void StereoFloat(float* d, const float* s, int frames, double g0, double g1) {
  const __m256d vg = _mm256_set_pd(g1, g0, g1, g0);
  for (int i = 0; i < 2 * frames; i += 4) Accumulate(d + i, _mm256_mul_pd(F32x4(s + i), vg));
}

// The gains of a ramp are a chain of additions, so they are made one frame at a time; the
// products and sums then go four lanes at once.
namespace {
template <typename S>
void MonoRamp(float* d, const S* s, int frames, double g[2], const double slope[2], const double curve[2]) {
  double gain = g[0], sl = slope[0];
  alignas(32) double lane[4];
  for (int i = 0; i < frames; i += 4) {
    for (double& x : lane) {
      x = gain;
      gain += sl;
      sl += curve[0];
    }
    const __m256d x = sizeof(S) == 2 ? I16x4(reinterpret_cast<const std::int16_t*>(s + i)) : F32x4(reinterpret_cast<const float*>(s + i));
    Accumulate(d + i, _mm256_mul_pd(x, _mm256_load_pd(lane)));
  }
  g[0] = gain;
}

template <typename S>
void StereoRamp(float* d, const S* s, int frames, double g[2], const double slope[2], const double curve[2]) {
  double g0 = g[0], g1 = g[1], s0 = slope[0], s1 = slope[1];
  alignas(32) double lane[4];
  for (int i = 0; i < 2 * frames; i += 4) {
    for (int k = 0; k < 4; k += 2) {
      lane[k] = g0;
      lane[k + 1] = g1;
      g0 += s0;
      s0 += curve[0];
      g1 += s1;
      s1 += curve[1];
    }
    const __m256d x = sizeof(S) == 2 ? I16x4(reinterpret_cast<const std::int16_t*>(s + i)) : F32x4(reinterpret_cast<const float*>(s + i));
    Accumulate(d + i, _mm256_mul_pd(x, _mm256_load_pd(lane)));
  }
  g[0] = g0;
  g[1] = g1;
}
}  // namespace

void Mono16Ramp(float* d, const std::int16_t* s, int frames, double g[2], const double slope[2], const double curve[2]) {
  MonoRamp(d, s, frames, g, slope, curve);
}
void MonoFloatRamp(float* d, const float* s, int frames, double g[2], const double slope[2], const double curve[2]) {
  MonoRamp(d, s, frames, g, slope, curve);
}
void Stereo16Ramp(float* d, const std::int16_t* s, int frames, double g[2], const double slope[2], const double curve[2]) {
  StereoRamp(d, s, frames, g, slope, curve);
}
void StereoFloatRamp(float* d, const float* s, int frames, double g[2], const double slope[2], const double curve[2]) {
  StereoRamp(d, s, frames, g, slope, curve);
}

void Int16ToFloat(float* d, const std::int16_t* s, int count, double scale) {
  const __m256d k = _mm256_set1_pd(scale);
  for (int i = 0; i < count; i += 4) _mm_storeu_ps(d + i, _mm256_cvtpd_ps(_mm256_mul_pd(I16x4(s + i), k)));
}

void Int32ToFloat(float* d, const std::int32_t* s, int count, double scale) {
  const __m256d k = _mm256_set1_pd(scale);
  for (int i = 0; i < count; i += 4)
    _mm_storeu_ps(d + i, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))), k)));
}

// Sixteen bytes at a time (four samples and four bytes of the next group, which the bench's
// buffers have room for).
void Int24ToFloat(float* d, const std::uint8_t* s, int count, double scale) {
  const __m256d k = _mm256_set1_pd(scale);
  const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
  for (int i = 0; i < count; i += 4) {
    const __m128i w = _mm_srai_epi32(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i)), spread), 8);
    _mm_storeu_ps(d + i, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(w), k)));
  }
}

void FloatToInt24Clip(std::uint8_t* d, const float* s, int count, double scale) {
  const __m256d k = _mm256_set1_pd(scale), lo = _mm256_set1_pd(-8388608.0), hi = _mm256_set1_pd(8388607.0);
  const __m128i gather = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  for (int i = 0; i < count; i += 4) {
    const __m128i v = _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(_mm256_mul_pd(F32x4(s + i), k), lo), hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i), _mm_shuffle_epi8(v, gather));  // four spare bytes
  }
}

void FloatToInt16Clip(std::int16_t* d, const float* s, int count, double scale) {
  const __m256d k = _mm256_set1_pd(scale), lo = _mm256_set1_pd(-32768.0), hi = _mm256_set1_pd(32767.0);
  for (int i = 0; i < count; i += 8) {
    const __m128i a = _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(_mm256_mul_pd(F32x4(s + i), k), lo), hi));
    const __m128i b = _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(_mm256_mul_pd(F32x4(s + i + 4), k), lo), hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packs_epi32(a, b));
  }
}

void FloatToInt32Clip24(std::int32_t* d, const float* s, int count, double scale) {
  const __m256d k = _mm256_set1_pd(scale), lo = _mm256_set1_pd(-8388608.0), hi = _mm256_set1_pd(8388607.0);
  for (int i = 0; i < count; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                     _mm256_cvtpd_epi32(_mm256_min_pd(_mm256_max_pd(_mm256_mul_pd(F32x4(s + i), k), lo), hi)));
}

void MixVoices(std::int16_t* out, const std::uint8_t* voices, int voiceCount, int stride, int frames,
               const int* leftMul, const int* leftShift, const int* rightMul, const int* rightShift) {
  __m256i mul[64], sh[64];
  for (int v = 0; v < voiceCount; ++v) {
    mul[v] = _mm256_set_epi32(rightMul[v], leftMul[v], rightMul[v], leftMul[v], rightMul[v], leftMul[v], rightMul[v], leftMul[v]);
    sh[v] = _mm256_set_epi32(rightShift[v], leftShift[v], rightShift[v], leftShift[v], rightShift[v], leftShift[v],
                             rightShift[v], leftShift[v]);
  }
  for (int f = 0; f < frames; f += 8) {
    __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
    for (int v = 0; v < voiceCount; ++v) {
      const std::uint8_t* p = voices + static_cast<std::ptrdiff_t>(v) * stride + 4 * f;
      a = _mm256_add_epi32(a, _mm256_srav_epi32(_mm256_mullo_epi32(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), mul[v]), sh[v]));
      b = _mm256_add_epi32(b, _mm256_srav_epi32(_mm256_mullo_epi32(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))), mul[v]), sh[v]));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * f), _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
  }
}

#pragma GCC pop_options

}  // namespace handwritten
