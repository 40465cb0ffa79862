#include "platform/media/seeking.h"

CPosPassThru::CPosPassThru(const char* name, IUnknown* outer, HRESULT* result, IPin* pin)
    : CUnknown(name, outer), m_pPin(pin) {
  if (pin == nullptr && result != nullptr) *result = E_POINTER;
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(iid, ppv);
}

template <class Call>
HRESULT CPosPassThru::ToPeer(Call call) {
  if (m_pPin == nullptr) return E_NOTIMPL;
  IPin* peer = nullptr;
  if (FAILED(m_pPin->ConnectedTo(&peer)) || peer == nullptr) return E_NOTIMPL;
  IMediaSeeking* seeking = nullptr;
  HRESULT hr = peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
  peer->Release();
  if (FAILED(hr) || seeking == nullptr) return E_NOTIMPL;
  hr = call(seeking);
  seeking->Release();
  return hr;
}

HRESULT CPosPassThru::GetCapabilities(DWORD* c) {
  return ToPeer([&](IMediaSeeking* s) { return s->GetCapabilities(c); });
}
HRESULT CPosPassThru::CheckCapabilities(DWORD* c) {
  return ToPeer([&](IMediaSeeking* s) { return s->CheckCapabilities(c); });
}
HRESULT CPosPassThru::IsFormatSupported(const GUID* f) {
  return ToPeer([&](IMediaSeeking* s) { return s->IsFormatSupported(f); });
}
HRESULT CPosPassThru::QueryPreferredFormat(GUID* f) {
  return ToPeer([&](IMediaSeeking* s) { return s->QueryPreferredFormat(f); });
}
HRESULT CPosPassThru::GetTimeFormat(GUID* f) {
  return ToPeer([&](IMediaSeeking* s) { return s->GetTimeFormat(f); });
}
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* f) {
  return ToPeer([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(f); });
}
HRESULT CPosPassThru::SetTimeFormat(const GUID* f) {
  return ToPeer([&](IMediaSeeking* s) { return s->SetTimeFormat(f); });
}
HRESULT CPosPassThru::GetDuration(LONGLONG* d) {
  return ToPeer([&](IMediaSeeking* s) { return s->GetDuration(d); });
}
HRESULT CPosPassThru::GetStopPosition(LONGLONG* p) {
  return ToPeer([&](IMediaSeeking* s) { return s->GetStopPosition(p); });
}
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* p) {
  return ToPeer([&](IMediaSeeking* s) { return s->GetCurrentPosition(p); });
}
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                        const GUID* sourceFormat) {
  return ToPeer([&](IMediaSeeking* s) { return s->ConvertTimeFormat(target, targetFormat, source, sourceFormat); });
}
HRESULT CPosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  return ToPeer([&](IMediaSeeking* s) { return s->SetPositions(current, currentFlags, stop, stopFlags); });
}
HRESULT CPosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop) {
  return ToPeer([&](IMediaSeeking* s) { return s->GetPositions(current, stop); });
}
HRESULT CPosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  return ToPeer([&](IMediaSeeking* s) { return s->GetAvailable(earliest, latest); });
}
HRESULT CPosPassThru::SetRate(double rate) {
  return ToPeer([&](IMediaSeeking* s) { return s->SetRate(rate); });
}
HRESULT CPosPassThru::GetRate(double* rate) {
  return ToPeer([&](IMediaSeeking* s) { return s->GetRate(rate); });
}
HRESULT CPosPassThru::GetPreroll(LONGLONG* preroll) {
  return ToPeer([&](IMediaSeeking* s) { return s->GetPreroll(preroll); });
}
