// CPitchMarkers: the sequence model's IPitchMarkers, which tells the audio engine the project
// pitch in effect at a time. A reference-counted object over the sequence's marker map (not
// owned: the sequence keeps the map alive as long as the engine's document holds this object).
// Called on the user-interface thread; the reference count is interlocked.
#pragma once

#include "audio/base/pitchmarkers.h"
#include "platform/com/unknown.h"

class CMarkerMap;

class CPitchMarkers final : public IPitchMarkers {
 public:
  // A new object with one reference in *out; E_POINTER for a null out, E_OUTOFMEMORY when it
  // cannot be made.
  static HRESULT Create(CPitchMarkers** out, CMarkerMap* map);

  // IID_IUnknown and IID_IPitchMarkers; anything else E_NOINTERFACE.
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  // Deletes the object at 0.
  ULONG Release() override;
  HRESULT GetPitchAt(TIME ticks, int* pitch) override;

 private:
  explicit CPitchMarkers(CMarkerMap* map) : m_map(map) {}
  virtual ~CPitchMarkers() = default;
  CPitchMarkers(const CPitchMarkers&) = delete;
  CPitchMarkers& operator=(const CPitchMarkers&) = delete;

  LONG m_refCount = 0;
  CMarkerMap* m_map;
};
