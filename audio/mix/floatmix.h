// Float mixing kernels: a 16-bit, packed 24-bit or float source block, mono or stereo, times one
// or two gains (constant or along a ramp) written over or added into an interleaved float
// destination of one or two channels. Every mixer of the engine goes through them.
//
// The products and sums are formed in double from the double gains and rounded to float once,
// when stored. No implicit scale: integer samples enter as their integer values. Re-entrant and
// lock-free; each caller owns its record. Audio thread, disk thread or offline renders.
#pragma once

#include "platform/win/types.h"

struct FloatMixParams {
  float* destination = nullptr;
  const void* source = nullptr;
  DWORD frames = 0;
  double gain[2] = {0.0, 0.0};
  double slope[2] = {0.0, 0.0};   // added to the gains after every frame
  double curve[2] = {0.0, 0.0};   // added to the slopes after every frame
  int sourceWidth = 2;            // bytes a source sample: 2, 3 or 4 (read by MakeDezipperRamp)
  int sourceChannels = 1;         // read by MakeDezipperRamp
  int destinationChannels = 1;    // read by MakeDezipperRamp
};

// A kernel mixes params.frames (at least 1) frames and writes back the gains the next frame
// would use; slopes and curves keep their values.
using FloatMixKernel = void (*)(FloatMixParams& params);

// The kernel for bits (16, 24 or 32), channel counts (2 is stereo, anything else mono),
// overwrite (else accumulate) and ramp. 24 bits has mono-into-mono members only.
FloatMixKernel GetFloatMixKernel(int bits, int sourceChannels, int destinationChannels, int overwrite, int ramp);

// The front door. Returns at once for 0 frames. All six gain values 0: overwrite fills the
// destination with ZeroFillFloatBuf, accumulate leaves it alone; the source is not read. A packed
// 24-bit source that is not mono into mono is first converted into scratch (frames x
// sourceChannels floats, rounded up to four), and params.source then points there; where the
// processor has AVX2, stereo into stereo at constant gains in whole groups of four frames, apart
// from the destination, is read straight into the mix instead (the same results, the source
// left as it was). Stereo into mono mixes the mean of the two weighted channels.
void MixIntoFloatBuf(FloatMixParams& params, int sourceWidth, int sourceChannels, int destinationChannels,
                     int accumulate, float* scratch);

// Both samples of each of count stereo frames become (left + right) x 0.5.
void AverageStereoFloat(float* frames, int count);

// Splits a gain change into a linear ramp of DezipperUsec microseconds a decibel: returns the
// ramp segment from the previous gains (0 frames when none is needed) and advances block past it.
FloatMixParams MakeDezipperRamp(FloatMixParams& block, double previousGain0, double previousGain1, LONG sampleRate);
