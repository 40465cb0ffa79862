// Rectangular dither noise for reducing the bit depth of integer samples. The generator is one
// process-wide state, seeded when the engine opens; it is meant for one thread at a time (the
// audio thread or an offline render).
#pragma once

#include "platform/win/types.h"

// Seeds the noise generator.
void AudDitherInit(DWORD seed);
// Adds noise of one step of a `bits`-bit sample (left-justified 32-bit samples) to each sample,
// saturating at the 32-bit limits. Nothing for bits outside 1..31.
void AudDither(LONG* buffer, int count, int bits);
