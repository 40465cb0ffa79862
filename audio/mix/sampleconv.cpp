#include "audio/mix/sampleconv.h"

#include <cstdint>
#include <cstring>

#include "audio/base/inifile.h"
#include "audio/mix/dither.h"
#include "audio/mix/kernellevel.h"
#include "audio/mix/samplebits.h"
#include "audio/mix/simdkernels.h"

using kvaudio::ClampRounded;
using kvaudio::FitsInt32;
using kvaudio::Load;
using kvaudio::Read24;
using kvaudio::RoundEven;
using kvaudio::RoundUp4;
using kvaudio::Store;
using kvaudio::Write24;

namespace {

// Reads sample i of the source as an integer value.
struct From16 {
  static constexpr int kBytes = 2;
  static double Get(const std::uint8_t* s, int i) { return Load<std::int16_t>(s + 2 * i); }
};
struct From24 {
  static constexpr int kBytes = 3;
  static double Get(const std::uint8_t* s, int i) { return Read24(s + 3 * i); }
};
struct From32 {
  static constexpr int kBytes = 4;
  static double Get(const std::uint8_t* s, int i) { return Load<std::int32_t>(s + 4 * i); }
};

// Backward for the narrower sources so that the conversion may run in place; every sample is read
// before the float that overlaps it is written. Loads and stores go through memcpy because the
// two views alias.
template <typename From, bool kSum, bool kBackward>
void IntToFloat(float* dest, const void* source, int count, double scale) {
  if (count <= 0) return;
  const int n = RoundUp4(count);
  const auto* s = static_cast<const std::uint8_t*>(source);
  auto* d = reinterpret_cast<std::uint8_t*>(dest);
  for (int k = 0; k < n; ++k) {
    const int i = kBackward ? n - 1 - k : k;
    const double product = From::Get(s, i) * scale;
    if constexpr (kSum) {
      Store<float>(d + 4 * i, static_cast<float>(static_cast<double>(Load<float>(d + 4 * i)) + product));
    } else {
      Store<float>(d + 4 * i, static_cast<float>(product));
    }
  }
}

// The contiguous-or-paired layout of the clipping forms.
template <int kBytes, typename Put>
void ClipLayout(void* dest, int count, int channels, int stride, Put put) {
  auto* d = static_cast<std::uint8_t*>(dest);
  if (channels == 1 || channels * kBytes == stride) {
    for (int i = 0; i < count; ++i) put(d + kBytes * i, i);
    return;
  }
  for (int f = 0; f < count / 2; ++f) {
    put(d, 2 * f);
    put(d + kBytes, 2 * f + 1);
    d += stride;
  }
}

}  // namespace

namespace kvaudio::scalar {
void CopyInt16ToFloat(float* dest, const void* source, int count, double scale) {
  IntToFloat<From16, false, true>(dest, source, count, scale);
}
void CopyInt32ToFloat(float* dest, const void* source, int count, double scale) {
  IntToFloat<From32, false, false>(dest, source, count, scale);
}
void CopyFloatToInt16Clip(short* dest, const float* source, int count, double scale) {
  for (int i = 0; i < count; ++i) dest[i] = static_cast<short>(ClampRounded(RoundEven(source[i] * scale), -32768, 32767));
}
void CopyFloatToInt32Clip(LONG* dest, const float* source, int count, double scale) {
  for (int i = 0; i < count; ++i) dest[i] = ClampRounded(RoundEven(source[i] * scale), -8388608, 8388607);
}
}  // namespace kvaudio::scalar

namespace {
using kvaudio::KernelLevel;
KernelLevel Level() { return kvaudio::GetKernelLevel(); }
// Contiguous clipping with every element aligned for its type.
bool Plain(const void* dest, int bytes, int channels, int stride) {
  return (channels == 1 || channels * bytes == stride) && reinterpret_cast<std::uintptr_t>(dest) % bytes == 0;
}
}  // namespace

void CopyInt16ToFloat(float* dest, void* source, int count, double scale) {
  if (count <= 0) return;
  const int n = RoundUp4(count);
  // The vector forms need the destination on its float alignment and the source on its own.
  if (reinterpret_cast<std::uintptr_t>(dest) % 4 || reinterpret_cast<std::uintptr_t>(source) % 2)
    kvaudio::scalar::CopyInt16ToFloat(dest, source, n, scale);
  else if (Level() == KernelLevel::kAvx2)
    kvaudio::avx2::CopyInt16ToFloat(dest, source, n, scale);
  else if (Level() == KernelLevel::kSse2)
    kvaudio::sse2::CopyInt16ToFloat(dest, source, n, scale);
  else
    kvaudio::scalar::CopyInt16ToFloat(dest, source, n, scale);
}
void SumInt16ToFloat(float* dest, void* source, int count, double scale) {
  IntToFloat<From16, true, true>(dest, source, count, scale);
}
void CopyInt24ToFloat(float* dest, void* source, int count, double scale) {
  if (count > 0 && Level() == KernelLevel::kAvx2 && reinterpret_cast<std::uintptr_t>(dest) % 4 == 0)
    kvaudio::avx2::CopyInt24ToFloat(dest, source, RoundUp4(count), scale);
  else
    IntToFloat<From24, false, true>(dest, source, count, scale);
}
void SumInt24ToFloat(float* dest, void* source, int count, double scale) {
  IntToFloat<From24, true, true>(dest, source, count, scale);
}
void CopyInt32ToFloat(float* dest, void* source, int count, double scale) {
  if (count <= 0) return;
  const int n = RoundUp4(count);
  if (Level() == KernelLevel::kAvx2)
    kvaudio::avx2::CopyInt32ToFloat(dest, source, n, scale);
  else if (Level() == KernelLevel::kSse2)
    kvaudio::sse2::CopyInt32ToFloat(dest, source, n, scale);
  else
    kvaudio::scalar::CopyInt32ToFloat(dest, source, n, scale);
}
void SumInt32ToFloat(float* dest, void* source, int count, double scale) {
  IntToFloat<From32, true, false>(dest, source, count, scale);
}

void CopyFloatToInt16Wrap(short* dest, float* source, int count, double scale) {
  if (count <= 0) return;
  const int n = RoundUp4(count);
  for (int i = 0; i < n; ++i) {
    const double r = RoundEven(source[i] * scale);
    dest[i] = (r >= -32768.0 && r <= 32767.0) ? static_cast<short>(r) : static_cast<short>(-32768);
  }
}

void CopyFloatToInt24Wrap(LONG* dest, float* source, int count, double scale) {
  if (count <= 0) return;
  const int n = RoundUp4(count);
  auto* d = reinterpret_cast<std::uint8_t*>(dest);
  for (int i = 0; i < n; ++i) {
    const double r = RoundEven(source[i] * scale);
    Write24(d + 3 * i, FitsInt32(r) ? static_cast<std::int32_t>(r) : 0);
  }
}

void CopyFloatToInt32Wrap(LONG* dest, float* source, int count, double scale) {
  if (count <= 0) return;
  const int n = RoundUp4(count);
  for (int i = 0; i < n; ++i) {
    const double r = RoundEven(source[i] * scale);
    dest[i] = FitsInt32(r) ? static_cast<LONG>(r) : static_cast<LONG>(INT32_MIN);
  }
}

void CopyFloatToInt16Clip(short* dest, float* source, int count, double scale, int channels, int stride) {
  if (count <= 0) return;
  if (Plain(dest, 2, channels, stride)) {
    if (Level() == KernelLevel::kAvx2) return kvaudio::avx2::CopyFloatToInt16Clip(dest, source, count, scale);
    if (Level() == KernelLevel::kSse2) return kvaudio::sse2::CopyFloatToInt16Clip(dest, source, count, scale);
  }
  ClipLayout<2>(dest, count, channels, stride, [&](std::uint8_t* at, int i) {
    Store<std::int16_t>(at, static_cast<std::int16_t>(ClampRounded(RoundEven(source[i] * scale), -32768, 32767)));
  });
}

void CopyFloatToInt24Clip(LONG* dest, float* source, int count, double scale, int channels, int stride) {
  if (count <= 0) return;
  if ((channels == 1 || channels * 3 == stride) && Level() == KernelLevel::kAvx2)
    return kvaudio::avx2::CopyFloatToInt24Clip(dest, source, RoundUp4(count), scale);
  ClipLayout<3>(dest, RoundUp4(count), channels, stride, [&](std::uint8_t* at, int i) {
    Write24(at, ClampRounded(RoundEven(source[i] * scale), -8388608, 8388607));
  });
}

void CopyFloatToInt32Clip(LONG* dest, float* source, int count, double scale, int channels, int stride) {
  if (count <= 0) return;
  if (Plain(dest, 4, channels, stride)) {
    if (Level() == KernelLevel::kAvx2) return kvaudio::avx2::CopyFloatToInt32Clip(dest, source, count, scale);
    if (Level() == KernelLevel::kSse2) return kvaudio::sse2::CopyFloatToInt32Clip(dest, source, count, scale);
  }
  ClipLayout<4>(dest, count, channels, stride, [&](std::uint8_t* at, int i) {
    Store<std::int32_t>(at, ClampRounded(RoundEven(source[i] * scale), -8388608, 8388607));
  });
}

namespace {

template <int kPairBytes>
void ZeroPairs(void* buffer, int frames, int stride) {
  auto* b = static_cast<std::uint8_t*>(buffer);
  for (int i = 0; i < frames; ++i) std::memset(b + static_cast<std::ptrdiff_t>(i) * stride, 0, kPairBytes);
}

template <int kPairBytes>
void ExtractPairs(void* dest, const void* source, int frames, int stride) {
  auto* d = static_cast<std::uint8_t*>(dest);
  const auto* s = static_cast<const std::uint8_t*>(source);
  for (int i = 0; i < frames; ++i)
    std::memmove(d + static_cast<std::ptrdiff_t>(i) * kPairBytes, s + static_cast<std::ptrdiff_t>(i) * stride, kPairBytes);
}

}  // namespace

void ZeroFillStereoInt16(short* buffer, int frames, int stride) { ZeroPairs<4>(buffer, frames, stride); }
void ZeroFillStereoInt24(LONG* buffer, int frames, int stride) { ZeroPairs<6>(buffer, frames, stride); }
void ZeroFillStereoInt32(LONG* buffer, int frames, int stride) { ZeroPairs<8>(buffer, frames, stride); }
void ExtractStereoInt16(short* dest, short* source, int frames, int stride) { ExtractPairs<4>(dest, source, frames, stride); }
void ExtractStereoInt24(LONG* dest, LONG* source, int frames, int stride) { ExtractPairs<6>(dest, source, frames, stride); }
void ExtractStereoInt32(LONG* dest, LONG* source, int frames, int stride) { ExtractPairs<8>(dest, source, frames, stride); }

namespace {

// Process-wide, like the dither generator: every caller draws from one pattern.
bool g_zeroFillNegative = false;
bool g_noiseBuilt = false;
float g_noise[2048];

}  // namespace

void ZeroFillFloatBuf(float* buffer, int count) {
  if (count <= 0) return;
  const float v = theAudCfg.m_fZeroFillLevel;
  switch (theAudCfg.m_nZeroFillMethod) {
    case 2: {
      const float value = g_zeroFillNegative ? -v : v;
      g_zeroFillNegative = !g_zeroFillNegative;
      for (int i = 0; i < count; ++i) buffer[i] = value;
      break;
    }
    case 3: {
      const int head = count % 8;
      for (int i = 0; i < head; ++i) buffer[i] = v;
      for (int i = head; i < count; ++i) buffer[i] = ((i - head) & 1) ? v : -v;
      break;
    }
    case 4: {
      if (!g_noiseBuilt) {
        for (float& entry : g_noise)
          entry = static_cast<float>(static_cast<double>(AudDitherRand()) * (1.0 / 2147483647.0) * v);
        g_noiseBuilt = true;
      }
      int k = static_cast<int>(AudDitherRand() & 2047);
      for (int i = 0; i < count; ++i) {
        buffer[i] = g_noise[k];
        k = (k + 1) & 2047;
      }
      break;
    }
    default:
      std::memset(buffer, 0, sizeof(float) * static_cast<std::size_t>(count));
      break;
  }
}
