// The SSE2 and AVX2 forms of the hot sample kernels, and the scalar members they fall back on
// for the frames a vector step does not cover. Internal to the kernels; callers use the plain
// functions, which pick a level (kernellevel.h).
#pragma once

#include "audio/mix/floatmix.h"
#include "audio/mix/wavemix.h"
#include "platform/win/types.h"

namespace kvaudio {

// The scalar members behind the plain functions.
namespace scalar {
FloatMixKernel GetFloatMixKernel(int bits, int sourceChannels, int destinationChannels, int overwrite, int ramp);
void CopyInt16ToFloat(float* dest, const void* source, int count, double scale);
void CopyInt32ToFloat(float* dest, const void* source, int count, double scale);
// Exact counts, contiguous.
void CopyFloatToInt16Clip(short* dest, const float* source, int count, double scale);
void CopyFloatToInt32Clip(LONG* dest, const float* source, int count, double scale);
void WaveMix_Stereo(WaveMix* mix);
}  // namespace scalar

// Each level: the same signatures. Counts of the conversions are multiples of four (integer to
// float, the 16-bit one working from the last sample back so it may run in place) or exact (the
// clipping ones, which do the rest with the scalar member).
#define KV_SIMD_LEVEL_DECLARATIONS                                                              \
  void CopyInt16ToFloat(float* dest, const void* source, int count, double scale);             \
  void CopyInt32ToFloat(float* dest, const void* source, int count, double scale);             \
  void CopyFloatToInt16Clip(short* dest, const float* source, int count, double scale);        \
  void CopyFloatToInt32Clip(LONG* dest, const float* source, int count, double scale);         \
  /* The constant member of a 16-bit or float layout (table index bits 1..4), or null. */      \
  FloatMixKernel ConstantFloatMixKernel(int sourceChannels, int destinationChannels, bool floatSource, bool overwrite); \
  void WaveMix_Stereo(WaveMix* mix);

namespace sse2 {
KV_SIMD_LEVEL_DECLARATIONS
}  // namespace sse2
namespace avx2 {
KV_SIMD_LEVEL_DECLARATIONS
// Packed 24-bit conversions (counts multiples of four; integer to float from the last group back,
// so it may run in place; float to integer contiguous and clipped).
void CopyInt24ToFloat(float* dest, const void* source, int count, double scale);
void CopyFloatToInt24Clip(void* dest, const float* source, int count, double scale);
// The ramp members (stereo into mono: the one member of both entries).
FloatMixKernel RampFloatMixKernel(int sourceChannels, int destinationChannels, bool floatSource, bool overwrite);
// The constant member reading packed 24-bit stereo straight into stereo (frames a multiple of
// four): the products of converting to float first and mixing the floats, without the copy.
FloatMixKernel Int24StereoFloatMixKernel(bool overwrite);
}  // namespace avx2

#undef KV_SIMD_LEVEL_DECLARATIONS

}  // namespace kvaudio
