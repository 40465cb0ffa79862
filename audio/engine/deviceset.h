// CDXDeviceSet: the engine's one device set (open devices, stream state, position, rate
// correction). So far it holds the scrubbing flag that the block length adjusters read; the
// rest of the set joins it here.
#pragma once

#include "platform/win/types.h"

class CDXDeviceSet {
 public:
  // TRUE while the engine scrubs. Read from the audio and disk threads without a lock.
  static BOOL IsScrubbing();
  static void SetScrubbing(BOOL on);
};
