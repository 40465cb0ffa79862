#include "midi/twostateconnection.h"

#include "core/seq.h"
#include "core/track.h"
#include "core/mvxqueue.h"
#include "audio/base/auddocument.h"
#include "midi/playthread.h"
#include "core/transport_services.h"

HRESULT CTwoStateParamConnection::Create(CTwoStateParamConnection** out, IAutomationDoc* document, IUnknown* outer) {
  return CreateInstance(out, document, outer, true);
}

void CTwoStateParamConnection::SetTrack(CTrack* track) {
  DecimatorLock lock(this);
  m_pTrack = track;
}

CTrack* CTwoStateParamConnection::GetTrack() const {
  DecimatorLock lock(this);
  return m_pTrack;
}

HRESULT CTwoStateParamConnection::Render(CMidiEventQueue* queue, TIME from, TIME to) {
  DecimatorLock lock(this);
  m_pQueue = queue;
  if (!RenderIfEmptyHeld(from, to)) RenderHeld(from, to);
  return S_OK;
}

void CTwoStateParamConnection::OnDecimatedPoint(double value, TIME tick, BOOL) {
  // The decimator holds its lock here.
  if (InPunch(tick)) {
    m_stateValue = value;
    return;
  }
  const bool on = value > 0.5;
  if (on == (m_stateValue > 0.5) || m_pQueue == nullptr) return;
  m_stateValue = value;
  const DWORD id = m_pTrack != nullptr ? static_cast<DWORD>(m_pTrack->GetTrackIndex()) : 0;
  m_pQueue->AddTwoStateEvent(on ? TRUE : FALSE, tick, id);
}

double CTwoStateParamConnection::GetStateValue() const {
  DecimatorLock lock(this);
  return m_stateValue;
}

HRESULT CTwoStateParamConnection::GetParamInfo(_MP_PARAMINFO* info) {
  if (info == nullptr) return E_INVALIDARG;
  return FillParamInfo(info, MPT_BOOL, u"%");
}

HRESULT CTwoStateParamConnection::OnNotify(double value) {
  CTrack* track = GetTrack();
  CSeq* seq = kv::midi::TransportServices().GetActiveSeq();
  if (track == nullptr || seq == nullptr) return S_OK;
  KVComPtr<IAutomationDoc> played;
  if (seq->m_pAudDoc != nullptr) played = seq->m_pAudDoc->GetAutomationDocument();
  // Only a definite "another document" stops it; a comparison that fails lets it through.
  if (IsEqualDoc(played.Get()) == S_FALSE) return S_OK;
  NotifyTrackOutput(track);
  DecimatorLock lock(this);
  m_stateValue = value;
  return S_OK;
}

HRESULT CTwoStateParamConnection::OnReset() { return OnNotify(0.0); }

HRESULT CTwoStateParamConnection::OnAddEnvelope(ULONG count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG, LONGLONG) {
  return AddEnvelope(count, segments);
}

HRESULT CTwoStateParamConnection::OnFlushEnvelope(LONGLONG start, LONGLONG end) {
  FlushEnvelope(start, end);
  return S_OK;
}

HRESULT CTwoStateParamConnection::OnPunchIn(LONGLONG start, PUNCH_TYPE) {
  BeginPunch(start);
  return S_OK;
}

HRESULT CTwoStateParamConnection::OnPunchOut(LONGLONG end, PUNCH_TYPE) {
  EndPunch(end);
  // The group is asked outside the lock.
  double value = 0.0;
  GetCurrentValue(&value);
  return OnNotify(value);
}

HRESULT CTwoStateParamConnection::OnEndRecord() {
  ForgetPunch();
  return S_OK;
}
