// CDXDeviceSet: the engine's one device set (open devices, stream state, position, rate
// correction). So far it holds the scrubbing flag that the block length adjusters read and the
// stream figures the load meters read; the rest of the set joins it here.
#pragma once

#include "platform/win/types.h"

class CDXDeviceSet {
 public:
  // TRUE while the engine scrubs. Read from the audio and disk threads without a lock.
  static BOOL IsScrubbing();
  static void SetScrubbing(BOOL on);

  // The stream state (2 while the devices stream), the sample rate, the bits per sample and the
  // buffer length in frames. Read by the meters from any thread without a lock; 0 until the set
  // opens its devices.
  static int GetStreamState();
  static LONG GetSampleRate();
  static int GetBitsPerSample();
  static LONG GetBufferLength();
  // Set as the devices open, prepare and stop.
  static void SetStreamFigures(int state, LONG sampleRate, int bits, LONG bufferLength);
};
