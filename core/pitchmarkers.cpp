#include "core/pitchmarkers.h"

#include <new>

#include "core/markermap.h"
#include "platform/win/sync.h"

HRESULT CPitchMarkers::Create(CPitchMarkers** out, CMarkerMap* map) {
  if (out == nullptr) return E_POINTER;
  *out = new (std::nothrow) CPitchMarkers(map);
  if (*out == nullptr) return E_OUTOFMEMORY;
  (*out)->AddRef();
  return S_OK;
}

HRESULT CPitchMarkers::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPitchMarkers) {
    *ppv = static_cast<IPitchMarkers*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CPitchMarkers::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

ULONG CPitchMarkers::Release() {
  const LONG count = InterlockedDecrement(&m_refCount);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT CPitchMarkers::GetPitchAt(TIME ticks, int* pitch) {
  if (pitch == nullptr) return E_POINTER;
  if (m_map == nullptr) {
    *pitch = -1;
    return S_OK;
  }
  *pitch = m_map->GetDefaultPitch();
  for (int i = 0; i < m_map->GetCount(); ++i) {
    const Marker& marker = m_map->GetAt(i);
    if (UTicksToTicks(m_map->GetMarkerTime(marker)) >= ticks) break;
    if (marker.pitch != -1) *pitch = marker.pitch;
  }
  return S_OK;
}
