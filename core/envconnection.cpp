#include "core/envconnection.h"

HRESULT CParamConnectionEnvelope::Create(CParamConnectionEnvelope** out, IAutomationDoc* document,
                                         CPCEDescendent* stream) {
  if (out == nullptr || document == nullptr || stream == nullptr) return E_POINTER;
  if (auto* factory = kv::detail::g_envelopeConnectionFactory.load(std::memory_order_acquire)) {
    return factory->Create(out, document, stream);
  }
  CParamConnectionEnvelope* connection = nullptr;
  const HRESULT hr = CreateInstance(&connection, document, nullptr, false);
  if (FAILED(hr)) return hr;
  // Only a registered connection forwards to the stream.
  connection->m_pDescendent = stream;
  *out = connection;
  return S_OK;
}

HRESULT CParamConnectionEnvelope::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (iid == IID_IParamConnectionEnvelope) {
    *ppv = static_cast<IParamConnectionEnvelope*>(this);
    AddRef();
    return S_OK;
  }
  return Base::QueryInterface(iid, ppv);
}

HRESULT CParamConnectionEnvelope::OnAdvise(IParamConnection* param) { return m_pDescendent->OnAdvise(param); }
HRESULT CParamConnectionEnvelope::OnUnadvise(IParamConnection* param) { return m_pDescendent->OnUnadvise(param); }
HRESULT CParamConnectionEnvelope::OnNotify(double value) { return m_pDescendent->OnNotify(value); }
HRESULT CParamConnectionEnvelope::OnReset() { return m_pDescendent->OnReset(); }
HRESULT CParamConnectionEnvelope::OnAddEnvelope(ULONG count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start,
                                                LONGLONG end) {
  return m_pDescendent->OnAddEnvelope(count, segments, start, end);
}
HRESULT CParamConnectionEnvelope::OnFlushEnvelope(LONGLONG start, LONGLONG end) {
  return m_pDescendent->OnFlushEnvelope(start, end);
}
HRESULT CParamConnectionEnvelope::OnInitRecord() { return m_pDescendent->OnInitRecord(); }
HRESULT CParamConnectionEnvelope::OnEndRecord() { return m_pDescendent->OnEndRecord(); }
HRESULT CParamConnectionEnvelope::OnPunchIn(LONGLONG start, PUNCH_TYPE punch) {
  return m_pDescendent->OnPunchIn(start, punch);
}
HRESULT CParamConnectionEnvelope::OnPunchOut(LONGLONG end, PUNCH_TYPE punch) {
  return m_pDescendent->OnPunchOut(end, punch);
}
HRESULT CParamConnectionEnvelope::GetEnvelope(LONGLONG start, LONGLONG end, ULONG* count,
                                              _MP_ENVELOPE_SEGMENT** segments, ULONG filled) {
  return m_pDescendent->GetEnvelope(start, end, count, segments, filled);
}
HRESULT CParamConnectionEnvelope::GetValueAt(LONGLONG* time, double* value) {
  return m_pDescendent->GetValueAt(time, value);
}
