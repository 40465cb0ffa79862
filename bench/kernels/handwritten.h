// Hand-written AVX2 versions of the timed operations: the yardstick the engine's kernels are
// measured against. Each does one fixed case directly, with no dispatch and no tails (the
// frame counts are multiples of eight).
#pragma once

#include <cstdint>

namespace handwritten {

bool Available();

// Accumulate at constant gains: d += x * g.
void Mono16(float* d, const std::int16_t* s, int frames, double g);
void Stereo16(float* d, const std::int16_t* s, int frames, double g0, double g1);
void MonoFloat(float* d, const float* s, int frames, double g);
void StereoFloat(float* d, const float* s, int frames, double g0, double g1);
// Accumulate along ramps (gain += slope, slope += curve after every frame); the gains of the
// next frame are returned through g.
void Mono16Ramp(float* d, const std::int16_t* s, int frames, double g[2], const double slope[2], const double curve[2]);
void MonoFloatRamp(float* d, const float* s, int frames, double g[2], const double slope[2], const double curve[2]);
void Stereo16Ramp(float* d, const std::int16_t* s, int frames, double g[2], const double slope[2], const double curve[2]);
void StereoFloatRamp(float* d, const float* s, int frames, double g[2], const double slope[2], const double curve[2]);

void Int16ToFloat(float* d, const std::int16_t* s, int count, double scale);
void Int32ToFloat(float* d, const std::int32_t* s, int count, double scale);
void Int24ToFloat(float* d, const std::uint8_t* s, int count, double scale);
void FloatToInt24Clip(std::uint8_t* d, const float* s, int count, double scale);
void FloatToInt16Clip(std::int16_t* d, const float* s, int count, double scale);
void FloatToInt32Clip24(std::int32_t* d, const float* s, int count, double scale);

// 16-bit stereo voices, voice v frame f at voices + v x stride + f x 4 bytes, with per-voice
// (multiplier, shift) pairs for the left and the right channel; saturated 16-bit output.
void MixVoices(std::int16_t* out, const std::uint8_t* voices, int voiceCount, int stride, int frames,
               const int* leftMul, const int* leftShift, const int* rightMul, const int* rightShift);

}  // namespace handwritten
