// IPitchMarkers: how the audio engine asks the project pitch in effect at a time, so that clips
// that follow the project pitch can be transposed. The sequence model implements it over its
// marker map and hands it to the engine's document.
#pragma once

#include "automation/timeconvert.h"
#include "platform/com/unknown.h"

KV_GUID(IID_IPitchMarkers, 0x75944AA0, 0x8569, 0x11D4, 0x91, 0xC4, 0x00, 0x50, 0xDA, 0xC3, 0x0E, 0xF6);

class IPitchMarkers : public IUnknown {
 public:
  // The pitch (0..11 from A) in effect at a time in ticks: the default pitch of the marker map,
  // replaced by the pitch of each marker before the time that has one. E_POINTER for a null out.
  virtual HRESULT GetPitchAt(TIME ticks, int* pitch) = 0;

 protected:
  ~IPitchMarkers() = default;
};
KV_DEFINE_IID(IPitchMarkers, IID_IPitchMarkers)
