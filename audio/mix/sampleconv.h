// Sample-format kernels: integer samples (16-bit, packed 24-bit, 32-bit words) to and from the
// engine's 32-bit floats, stereo pairs inside wider interleaved buffers, and the float "zero" fill
// that keeps denormals out of the mixing code.
//
// Plain functions without state of their own; they run on whatever thread calls them (audio
// thread, disk thread, offline renders) and never allocate. A count of 0 or less touches nothing.
// Members marked "count rounded up" work four samples a step: they read and write the whole last
// group, and callers size their buffers for it.
#pragma once

#include "platform/win/types.h"

// Integer to float: dest[i] = source[i] x scale, rounded once to float. The Sum forms add the
// product to dest[i] and round the sum once. Count rounded up. The 16-bit and 24-bit forms work
// from the last sample back, so source and dest may start at the same address.
void CopyInt16ToFloat(float* dest, void* source, int count, double scale);
void SumInt16ToFloat(float* dest, void* source, int count, double scale);
void CopyInt24ToFloat(float* dest, void* source, int count, double scale);
void SumInt24ToFloat(float* dest, void* source, int count, double scale);
void CopyInt32ToFloat(float* dest, void* source, int count, double scale);
void SumInt32ToFloat(float* dest, void* source, int count, double scale);

// Float to integer: source[i] x scale rounded to nearest, ties to even. Count rounded up.
// 16-bit: a value outside -32768..32767 stores -32768.
void CopyFloatToInt16Wrap(short* dest, float* source, int count, double scale);
// Packed 24-bit: the low 24 bits of the 32-bit value (0 for values outside the 32-bit range).
void CopyFloatToInt24Wrap(LONG* dest, float* source, int count, double scale);
// 32-bit words: a value outside the 32-bit range stores -2147483648.
void CopyFloatToInt32Wrap(LONG* dest, float* source, int count, double scale);

// Clipping forms. Contiguous when channels is 1 or channels x bytes per dest sample equals
// stride; otherwise the source is interleaved stereo and each frame is written as one pair at
// dest, dest + stride, ... (count / 2 frames), leaving the other channels of the dest frame alone.
// 16-bit and 32-bit counts are exact; the 24-bit count is rounded up in both forms.
void CopyFloatToInt16Clip(short* dest, float* source, int count, double scale, int channels, int stride);
void CopyFloatToInt24Clip(LONG* dest, float* source, int count, double scale, int channels, int stride);
// Clipped to the 24-bit range -8388608..8388607: the words carry right-justified 24-bit values.
void CopyFloatToInt32Clip(LONG* dest, float* source, int count, double scale, int channels, int stride);

// Stereo pairs at buffer + i x stride bytes, i < frames: zeroed, or copied to dest (packed).
void ZeroFillStereoInt16(short* buffer, int frames, int stride);
void ZeroFillStereoInt24(LONG* buffer, int frames, int stride);
void ZeroFillStereoInt32(LONG* buffer, int frames, int stride);
void ExtractStereoInt16(short* dest, short* source, int frames, int stride);
void ExtractStereoInt24(LONG* dest, LONG* source, int frames, int stride);
void ExtractStereoInt32(LONG* dest, LONG* source, int frames, int stride);

// Fills count floats with the pattern of theAudCfg.m_nZeroFillMethod at the amplitude
// theAudCfg.m_fZeroFillLevel: 2 one value whose sign flips every call, 3 alternating signs,
// 4 noise, anything else exact zeros. The sign toggle and the noise table are process-wide.
void ZeroFillFloatBuf(float* buffer, int count);
