// Rectangular dither noise before a word-length reduction. The generator is a 250-word shift
// register (R250) filled from a small seedable byte source of ours, so a fixed seed gives the same
// noise on every build. Its state is one process-wide instance without a lock: all callers (the
// audio thread, offline renders, the zero-fill noise) draw from one sequence.
#pragma once

#include "platform/win/types.h"

// Builds the generator. Non-zero: always rebuilds from the fixed seed 0 (reproducible noise).
// Zero: does nothing when the generator was built already, else builds it from the millisecond
// time. The engine's open call uses 0.
void AudDitherInit(int fixedSeed);
// The next 32-bit word of the generator (builds it from the time on first use).
LONG AudDitherRand();
// Adds (word AND (2^bits - 1)) - 2^(bits - 1) to each integer, a uniform value in
// -2^(bits-1) .. 2^(bits-1) - 1, as a plain 32-bit addition that wraps. One word a sample.
// bits 0 or less, or above 32, changes nothing and draws nothing.
void AudDither(LONG* buffer, int count, int bits);
// The same noise values times 2^-24, added to floats.
void AudDither(float* buffer, int count, int bits);
