// Block length adjusters: turn a block of n frames into n + d frames in place by interpolation,
// to follow device drift and to play faster or slower while scrubbing. The buffer holds
// max(n, n + d) frames of the given channel count. Audio and disk threads, one block at a time.
//
// While the device set scrubs and a stereo block grows, a four-point interpolator with a short
// per-slot history (slots 0..127; any other slot uses 0) takes over so that slow scrubbing stays
// continuous from block to block; it writes through one process-wide scratch buffer, and a block
// larger than that buffer is refused and left unchanged. Every function returns 0.
#pragma once

#include "platform/win/types.h"

// Frames of the scrub scratch (stereo): the largest block the four-point path accepts.
constexpr LONG kBlockLengthScratchFrames = 16384;

LONG AdjustBlockLength16(int slot, int channels, short* buffer, LONG n, LONG d);
// words non-zero: 32-bit words. Zero: the buffer holds packed 24-bit samples, which are widened
// first; the caller then gets left-justified 32-bit words.
LONG AdjustBlockLength32(int slot, int channels, LONG* buffer, LONG n, LONG d, int words);
LONG AdjustBlockLengthFloat(int slot, int channels, float* buffer, LONG n, LONG d);

// The four-point interpolators of the scrub path (stereo, r < 1); called only by the above.
// They return FALSE when the block exceeds the scratch.
BOOL ScrubInterpolate16(int slot, short* buffer, LONG n, LONG m);
BOOL ScrubInterpolate32(int slot, LONG* buffer, LONG n, LONG m);
BOOL ScrubInterpolateFloat(int slot, float* buffer, LONG n, LONG m);
