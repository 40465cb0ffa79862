#include "core/track.h"

#include <new>

#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"

CTrack::CTrack(ITimeConvert* converter, int port) : CXContainer<CStream>(converter), m_nPort(port) {}

CTrack* CTrack::Create(CSeq* seq, int index, int port) {
  if (seq == nullptr || index < 0) return nullptr;
  auto* track = new (std::nothrow) CTrack(seq->GetTimeServer(), port);
  if (track == nullptr) return nullptr;
  track->SetParent(seq);
  track->m_nId = index;
  if (!seq->m_tracks.Add(index, track)) {
    delete track;
    return nullptr;
  }
  return track;
}

void CTrack::Destroy(CTrack* track) {
  if (track == nullptr) return;
  if (CSeq* seq = track->GetSeq()) {
    CTrack* entry = nullptr;
    if (seq->m_tracks.Lookup(track->m_nId, &entry) && entry == track) seq->m_tracks.RemoveKey(track->m_nId);
  }
  while (track->m_streams.GetCount() > 0) {
    CStream* first = track->m_streams.GetItem(0);
    CStream::Destroy(first);
    // A stream that is not in the list by its type still must not keep the loop alive.
    if (track->m_streams.GetCount() > 0 && track->m_streams.GetItem(0) == first) track->m_streams.RemoveAt(0);
  }
  track->m_streams.RemoveAll();
  delete track;
}

CSeq* CTrack::GetSeq() const { return static_cast<CSeq*>(GetParent()); }

HRESULT CTrack::SetId(int index) {
  if (index < 0) return E_FAIL;
  if (m_bHidden != 0 && index != kHiddenIndex) return E_FAIL;
  if (index == m_nId) return S_FALSE;
  CSeq* seq = GetSeq();
  if (seq == nullptr) return E_FAIL;
  CTrack* entry = nullptr;
  if (!seq->m_tracks.Lookup(m_nId, &entry) || entry != this) return E_FAIL;
  if (seq->m_tracks.Lookup(index, nullptr)) return E_FAIL;
  const int old = m_nId;
  m_nId = index;
  seq->m_tracks.RemoveKey(old);
  seq->m_tracks.Add(index, this);
  return S_OK;
}

void CTrack::InvalidateTimes() {
  CBaseSeqCont::InvalidateTimes();
  const int n = m_streams.GetCount();
  for (int i = 0; i < n; ++i) {
    if (CStream* stream = m_streams.GetItem(i)) stream->CBaseSeqCont::InvalidateTimes();
  }
}

CXTime* CTrack::GetLowTime(CXTime* out) {
  if (out != nullptr) {
    out->ComPtrAssign(nullptr);
    out->SetUTicks(0);
  }
  return out;
}

CXTime* CTrack::GetHighTime(CXTime* out) { return GetLowTime(out); }

int CTrack::IsAudio() const { return m_nPort < 0 && m_bHidden == 0 ? 1 : 0; }

void CTrack::SetPort(int port) {
  if (m_bHidden != 0) return;
  if (m_streams.GetCount() > 0 && (port < 0) != (m_nPort < 0)) return;
  m_nPort = port;
}

int CTrack::GetEventCount() {
  if (m_nEventCount == -1) {
    m_nEventCount = 0;
    const int n = m_streams.GetCount();
    for (int i = 0; i < n; ++i) {
      if (CStream* stream = m_streams.GetItem(i)) m_nEventCount += stream->GetEventCount();
    }
  }
  return m_nEventCount;
}
