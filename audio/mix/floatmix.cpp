#include "audio/mix/floatmix.h"

#include <cmath>
#include <cstdint>

#include "audio/base/audext.h"
#include "audio/base/dxconfig.h"
#include "audio/mix/kernellevel.h"
#include "audio/mix/samplebits.h"
#include "audio/mix/simdkernels.h"
#include "audio/mix/sampleconv.h"

namespace {

using kvaudio::Load;
using kvaudio::Read24;

struct Int16Source {
  static constexpr int kBytes = 2;
  static double Get(const std::uint8_t* p) { return Load<std::int16_t>(p); }
};
struct Int24Source {
  static constexpr int kBytes = 3;
  static double Get(const std::uint8_t* p) { return Read24(p); }
};
struct FloatSource {
  static constexpr int kBytes = 4;
  static double Get(const std::uint8_t* p) { return Load<float>(p); }
};

// One member of the family. kRamp advances gain += slope, slope += curve after every frame for
// each channel the layout uses; stereo into mono always advances (one member for both entries).
template <typename Src, int kSrcCh, int kDstCh, bool kOverwrite, bool kRamp>
void Kernel(FloatMixParams& p) {
  constexpr bool kTwoGains = !(kSrcCh == 1 && kDstCh == 1);
  const auto* s = static_cast<const std::uint8_t*>(p.source);
  float* d = p.destination;
  double g0 = p.gain[0], g1 = p.gain[1];
  double s0 = p.slope[0], s1 = p.slope[1];
  const double c0 = p.curve[0], c1 = p.curve[1];
  const DWORD frames = p.frames;
  for (DWORD f = 0; f < frames; ++f, s += kSrcCh * Src::kBytes, d += kDstCh) {
    if constexpr (kSrcCh == 1 && kDstCh == 1) {
      const double x = Src::Get(s);
      d[0] = kOverwrite ? static_cast<float>(x * g0) : static_cast<float>(d[0] + x * g0);
    } else if constexpr (kSrcCh == 1) {
      const double x = Src::Get(s);
      d[0] = kOverwrite ? static_cast<float>(x * g0) : static_cast<float>(d[0] + x * g0);
      d[1] = kOverwrite ? static_cast<float>(x * g1) : static_cast<float>(d[1] + x * g1);
    } else if constexpr (kDstCh == 2) {
      const double l = Src::Get(s), r = Src::Get(s + Src::kBytes);
      d[0] = kOverwrite ? static_cast<float>(l * g0) : static_cast<float>(d[0] + l * g0);
      d[1] = kOverwrite ? static_cast<float>(r * g1) : static_cast<float>(d[1] + r * g1);
    } else {
      const double l = Src::Get(s), r = Src::Get(s + Src::kBytes);
      d[0] = kOverwrite ? static_cast<float>(l * g0 + r * g1) : static_cast<float>((d[0] + l * g0) + r * g1);
    }
    if constexpr (kRamp) {
      g0 += s0;
      s0 += c0;
      if constexpr (kTwoGains) {
        g1 += s1;
        s1 += c1;
      }
    }
  }
  p.gain[0] = g0;
  p.gain[1] = g1;
}

// Stereo into mono has one member for the constant and the ramp entry.
template <typename Src, int kSrcCh, int kDstCh, bool kOverwrite, bool kRamp>
constexpr FloatMixKernel Member() {
  return &Kernel<Src, kSrcCh, kDstCh, kOverwrite, kRamp || (kSrcCh == 2 && kDstCh == 1)>;
}

template <bool kOverwrite>
constexpr FloatMixKernel kHalf[16] = {
    Member<Int16Source, 1, 1, kOverwrite, false>(), Member<Int16Source, 1, 1, kOverwrite, true>(),
    Member<Int16Source, 1, 2, kOverwrite, false>(), Member<Int16Source, 1, 2, kOverwrite, true>(),
    Member<FloatSource, 1, 1, kOverwrite, false>(), Member<FloatSource, 1, 1, kOverwrite, true>(),
    Member<FloatSource, 1, 2, kOverwrite, false>(), Member<FloatSource, 1, 2, kOverwrite, true>(),
    Member<Int16Source, 2, 1, kOverwrite, false>(), Member<Int16Source, 2, 1, kOverwrite, true>(),
    Member<Int16Source, 2, 2, kOverwrite, false>(), Member<Int16Source, 2, 2, kOverwrite, true>(),
    Member<FloatSource, 2, 1, kOverwrite, false>(), Member<FloatSource, 2, 1, kOverwrite, true>(),
    Member<FloatSource, 2, 2, kOverwrite, false>(), Member<FloatSource, 2, 2, kOverwrite, true>(),
};

// Accumulate-constant, accumulate-ramp, overwrite-constant, overwrite-ramp.
constexpr FloatMixKernel k24[4] = {
    Member<Int24Source, 1, 1, false, false>(), Member<Int24Source, 1, 1, false, true>(),
    Member<Int24Source, 1, 1, true, false>(), Member<Int24Source, 1, 1, true, true>(),
};

bool AllZero(const FloatMixParams& p) {
  return p.gain[0] == 0.0 && p.gain[1] == 0.0 && p.slope[0] == 0.0 && p.slope[1] == 0.0 && p.curve[0] == 0.0 &&
         p.curve[1] == 0.0;
}

bool IsRamp(const FloatMixParams& p) {
  return p.slope[0] != 0.0 || p.slope[1] != 0.0 || p.curve[0] != 0.0 || p.curve[1] != 0.0;
}

// Whether packed 24-bit stereo source and stereo float destination share no byte.
bool Apart(const FloatMixParams& p) {
  const auto source = reinterpret_cast<std::uintptr_t>(p.source);
  const auto destination = reinterpret_cast<std::uintptr_t>(p.destination);
  return source + std::uintptr_t{p.frames} * 6 <= destination || destination + std::uintptr_t{p.frames} * 8 <= source;
}

void ScaleAll(FloatMixParams& p, double factor) {
  for (int c = 0; c < 2; ++c) {
    p.gain[c] *= factor;
    p.slope[c] *= factor;
    p.curve[c] *= factor;
  }
}

}  // namespace

FloatMixKernel kvaudio::scalar::GetFloatMixKernel(int bits, int sourceChannels, int destinationChannels, int overwrite,
                                                  int ramp) {
  if (bits == 24) return k24[(overwrite ? 2 : 0) + (ramp ? 1 : 0)];
  const int index = 8 * (sourceChannels == 2) + 4 * (bits == 32) + 2 * (destinationChannels == 2) + (ramp ? 1 : 0);
  return overwrite ? kHalf<true>[index] : kHalf<false>[index];
}

FloatMixKernel GetFloatMixKernel(int bits, int sourceChannels, int destinationChannels, int overwrite, int ramp) {
  // The vector levels have the constant members (and stereo into mono, which serves both); AVX2
  // has the ramp members too.
  const bool stereoToMono = sourceChannels == 2 && destinationChannels != 2;
  const kvaudio::KernelLevel level = kvaudio::GetKernelLevel();
  if (bits != 24 && ramp && level == kvaudio::KernelLevel::kAvx2)
    return kvaudio::avx2::RampFloatMixKernel(sourceChannels, destinationChannels, bits == 32, overwrite != 0);
  if (bits != 24 && (!ramp || stereoToMono)) {
    if (level == kvaudio::KernelLevel::kAvx2)
      return kvaudio::avx2::ConstantFloatMixKernel(sourceChannels, destinationChannels, bits == 32, overwrite != 0);
    if (level == kvaudio::KernelLevel::kSse2)
      return kvaudio::sse2::ConstantFloatMixKernel(sourceChannels, destinationChannels, bits == 32, overwrite != 0);
  }
  return kvaudio::scalar::GetFloatMixKernel(bits, sourceChannels, destinationChannels, overwrite, ramp);
}

void MixIntoFloatBuf(FloatMixParams& params, int sourceWidth, int sourceChannels, int destinationChannels,
                     int accumulate, float* scratch) {
  if (params.frames == 0) return;
  if (AllZero(params)) {
    if (!accumulate)
      ZeroFillFloatBuf(params.destination, static_cast<int>(params.frames) * (destinationChannels == 2 ? 2 : 1));
    return;
  }
  int width = sourceWidth;
  if (width == 3 && sourceChannels == 2 && destinationChannels == 2 && !IsRamp(params) && params.frames % 4 == 0 &&
      kvaudio::GetKernelLevel() == kvaudio::KernelLevel::kAvx2 && Apart(params)) {
    kvaudio::avx2::Int24StereoFloatMixKernel(!accumulate)(params);
    return;
  }
  if (width == 3 && !(sourceChannels != 2 && destinationChannels != 2)) {
    CopyInt24ToFloat(scratch, const_cast<void*>(params.source),
                     static_cast<int>(params.frames) * (sourceChannels == 2 ? 2 : 1), 1.0);
    params.source = scratch;
    width = 4;
  }
  const FloatMixKernel kernel = GetFloatMixKernel(8 * width, sourceChannels, destinationChannels, !accumulate, IsRamp(params));
  const bool fold = sourceChannels == 2 && destinationChannels != 2;
  if (fold) ScaleAll(params, 0.5);
  kernel(params);
  if (fold) ScaleAll(params, 2.0);
}

void AverageStereoFloat(float* frames, int count) {
  for (int i = 0; i < count; ++i) {
    const auto mean = static_cast<float>((static_cast<double>(frames[2 * i]) + frames[2 * i + 1]) * 0.5);
    frames[2 * i] = mean;
    frames[2 * i + 1] = mean;
  }
}

FloatMixParams MakeDezipperRamp(FloatMixParams& block, double previousGain0, double previousGain1, LONG sampleRate) {
  constexpr double kEpsilon = 1.1920928955078125e-7;
  const CDXConfig* config = CAudExtension::GetConfig();
  const std::int64_t usec = config ? config->m_nDezipperUsec : 1000;
  const auto perDb = static_cast<std::int32_t>(std::int64_t{sampleRate} * usec / 1000000);
  FloatMixParams segment = block;
  segment.frames = 0;
  if (IsRamp(block)) return segment;
  const double previous[2] = {previousGain0, previousGain1};
  if (std::fabs(block.gain[0] - previous[0]) <= kEpsilon && std::fabs(block.gain[1] - previous[1]) <= kEpsilon)
    return segment;
  const double ratio0 = block.gain[0] / (previous[0] > kEpsilon ? previous[0] : kEpsilon);
  const double ratio1 = block.gain[1] / (previous[1] > kEpsilon ? previous[1] : kEpsilon);
  const double r = std::fmax(std::fabs(ratio0), std::fabs(ratio1));
  const double exact = std::trunc(std::fabs(std::log10(r)) * perDb * 20.0);
  // A gain of 0 has no finite length: the gains jump.
  if (!(exact > 0.0) || !std::isfinite(exact)) return segment;
  const DWORD length = exact >= static_cast<double>(block.frames) ? block.frames : static_cast<DWORD>(exact);
  if (length == 0) return segment;
  segment.frames = length;
  for (int c = 0; c < 2; ++c) {
    segment.gain[c] = previous[c];
    segment.slope[c] = (block.gain[c] - previous[c]) / length;
    segment.curve[c] = 0.0;
  }
  block.source = static_cast<const std::uint8_t*>(block.source) +
                 static_cast<std::size_t>(length) * block.sourceChannels * block.sourceWidth;
  block.destination += static_cast<std::size_t>(length) * block.destinationChannels;
  block.frames -= length;
  return segment;
}
