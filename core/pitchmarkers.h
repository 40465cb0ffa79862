// CPitchMarkers: tells the audio engine the project pitch in effect at a time, so that clips that
// follow the project pitch can be transposed. A reference-counted object over the sequence's
// marker map (not owned: the sequence keeps the map alive as long as the engine's document holds
// this object). Called on the user-interface thread; the reference count is interlocked.
#pragma once

#include "core/xtime.h"
#include "platform/com/unknown.h"

class CMarkerMap;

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
