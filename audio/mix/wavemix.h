// Integer sample-layout kernels (planar and interleaved stereo, packed 24-bit, widening, stereo
// folding, reversal), the peak and fraction helpers, the integer voice mixers of the clip mixer
// and the min/max scanners of waveform pictures.
//
// "bits" arguments choose the layout by (bits + 7) / 8 bytes a sample: 2, 3 or 4. Planar pitches
// ("stride") count samples of 2 bytes for 16-bit data and of 4 bytes for 24-bit and 32-bit data.
// Routines that work in groups of four round their count up and touch the whole last group.
// Nothing allocates or locks; every member is re-entrant.
#pragma once

#include "platform/win/types.h"

void WaveMix_Interleave(int bits, void* dest, void* source, LONG frames);
void WaveMix_Deinterleave(int bits, void* source, void* dest, LONG frames, LONG stride);
void WaveMix_DeinterleaveAndPack(LONG* source, void* dest, LONG frames, LONG stride);
void WaveMix_Pack(void* dest, LONG* source, LONG count, int shift);
void WaveMix_Widen16(int bits, void* buffer, LONG count);
void WaveMix_Widen24(void* buffer, LONG count);
void WaveMix_Stereo2Mono(int bits, void* source, void* dest, LONG frames);
void WaveMix_Mono2Stereo(int bits, void* dest, void* source, LONG count);
// dest may equal source.
void WaveMix_Reverse(int frameBits, void* dest, void* source, LONG frames);

// Largest absolute left value in the low 16 bits, right in the high 16 bits (0 .. 32768).
DWORD ScanPeaks_16S(short* frames, LONG count);
DWORD ScanPeaks_24S(void* frames, LONG count);
DWORD ScanPeaks_32S(LONG* frames, LONG count, int bits);
// 1, 0 or -1 as a / b is above, equal to or below c / d (b and d positive).
LONG FractCmp(LONG a, LONG b, LONG c, LONG d);

// The record of the voice mixers (one per mix output of the clip mixer).
struct WaveMix {
  LONG frames;             // output frames, at least 1
  LONG voiceStride;        // bytes between the buffers of successive voices
  void* source;            // the last voice's last frame
  void* destination;       // 16-bit mono samples, or stereo frames as 32-bit words (left low)
  LONG voices;             // voice count N
  LONG changed;            // voice count or a gain changed since the last mix
  LONG kernelState;        // accepted and unused: the mixers build no code
  void* kernelEntry;       // accepted and unused
  const DWORD* gains;      // N entries: gain index of the mono or left channel high, right low
  LONG voiceTracks[64];    // per voice: track number low, velocity high; -1 no voice
};

// Gain index 0..127 to (multiplier, right shift): G = multiplier / 2^shift; 103 is unity.
struct WaveMixGainStep {
  int multiplier;
  int shift;
};
WaveMixGainStep WaveMix_GainStep(int gainIndex);

// Mixes the voices, each sample times its gain step rounded toward minus infinity, into
// saturated 16-bit output. Audio thread or offline mixdown.
void WaveMix_Mono(WaveMix* mix);
void WaveMix_Stereo(WaveMix* mix);
// Ends of the two routines; with no code to copy they are empty functions.
void WaveMix_MonoEND();
void WaveMix_StereoEND();

// The record of the display scanners.
struct WaveMixScan {
  LONG width;              // bucket width: the counter's reload
  void* source;
  LONG count;              // samples (frames in stereo)
  void* output;            // current slot, advanced
  LONG step;               // subtracted from the counter per sample
  LONG counter;            // left channel's counter, carried from call to call
  LONG rightCounter;       // stereo only
  LONG reserved;
  LONG bytesPerSample;     // 2, 3 or 4
  LONG wide;               // mono: 32-bit pairs
};

// Reduce samples to (minimum, maximum) pairs a bucket; a bucket may span calls.
void WaveMix_MinMaxMono(WaveMixScan* scan);
void WaveMix_MinMaxStereo(WaveMixScan* scan);
