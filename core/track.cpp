#include "core/track.h"

#include <new>

#include "audio/base/audseqdoc.h"
#include "core/clip.h"
#include "core/layouts.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/trackconnections.h"

CTrack::CTrack(ITimeConvert* converter, int port)
    : CXContainer<CStream>(converter), CQVSPersistObject(MakePersistId(kClassId, 0)), m_strip(this, port) {}

CTrack::~CTrack() {
  if (m_pKeyOffsetGroup != nullptr) m_pKeyOffsetGroup->Release();
  if (m_pVelOffsetGroup != nullptr) m_pVelOffsetGroup->Release();
}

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
  if (seq->m_pAudBridge != nullptr) seq->m_pAudBridge->EnsureAudTrack(track);
  KVComPtr<IAutomationDoc> automation;
  if (seq->m_pAudDoc != nullptr) automation = seq->m_pAudDoc->GetAutomationDocument();
  track->m_pConnections = CTrackConnections::Create(track, automation);
  if (track->m_pConnections == nullptr) {
    if (seq->m_pAudBridge != nullptr) seq->m_pAudBridge->DestroyTrack(track);
    seq->m_tracks.RemoveKey(index);
    delete track;
    return nullptr;
  }
  track->m_pConnections->SetActive(1);
  if (port >= 0) track->m_pConnections->SetPort(port);
  track->SetTabLayout(CTabLayout::Create());
  return track;
}

void CTrack::Destroy(CTrack* track) {
  if (track == nullptr) return;
  CSeq* seq = track->GetSeq();
  if (seq != nullptr) {
    if (track->m_strip.GetSolo()) seq->CountSolo(FALSE);
    if (track->m_strip.GetArm()) seq->CountArmed(FALSE);
    BYTE flags = 0;
    track->m_strip.UpdateMuteState(&flags);
    if (flags & CXStrip::kMuteUser) seq->CountMuted(FALSE);
    if (seq->m_pAudBridge != nullptr) seq->m_pAudBridge->DestroyTrack(track);
  }
  CTrackConnections::Destroy(track->m_pConnections);
  track->m_pConnections = nullptr;
  if (track->m_pVolumeConn != nullptr) track->ReleaseMixerConnections();
  if (seq != nullptr) {
    seq->RemoveMidiFxInsert(track->m_nId);
    CTrack* entry = nullptr;
    if (seq->m_tracks.Lookup(track->m_nId, &entry) && entry == track) seq->m_tracks.RemoveKey(track->m_nId);
  }
  CPercLayout::Destroy(track->m_pPercLayout);
  track->m_pPercLayout = nullptr;
  CTabLayout::Destroy(track->m_pTabLayout);
  track->m_pTabLayout = nullptr;
  while (track->m_streams.GetCount() > 0) {
    CStream* first = track->m_streams.GetItem(0);
    CStream::Destroy(first);
    // A stream that is not in the list by its type still must not keep the loop alive.
    if (track->m_streams.GetCount() > 0 && track->m_streams.GetItem(0) == first) track->m_streams.RemoveAt(0);
  }
  track->m_streams.RemoveAll();
  delete track;
}

int CTrack::MoveToSequence(CSeq* seq) {
  CSeq* old = GetSeq();
  if (seq == nullptr || seq == old) return seq != nullptr ? 1 : 0;
  if (seq->m_tracks.Lookup(m_nId, nullptr)) return 0;
  const int solo = m_strip.GetSolo();
  BYTE flags = 0;
  m_strip.UpdateMuteState(&flags);
  const int muted = (flags & CXStrip::kMuteUser) != 0 ? 1 : 0;
  const int armed = m_strip.GetArm();
  if (old != nullptr) {
    if (solo) old->CountSolo(FALSE);
    if (muted) old->CountMuted(FALSE);
    if (armed) old->CountArmed(FALSE);
    CTrack* entry = nullptr;
    if (old->m_tracks.Lookup(m_nId, &entry) && entry == this) old->m_tracks.RemoveKey(m_nId);
  }
  seq->m_tracks.Add(m_nId, this);
  if (old != nullptr) old->RemoveMidiFxInsert(m_nId);
  SetParent(seq);
  CXContainer<CStream>::SetTimeConverter(seq->GetTimeServer());
  if (old != nullptr && old->m_pAudBridge != nullptr && seq->m_pAudBridge != nullptr) {
    old->m_pAudBridge->SwapTrackDocument(m_nId, seq->m_pAudBridge);
  }
  if (solo) seq->CountSolo(TRUE);
  if (muted) seq->CountMuted(TRUE);
  if (armed) seq->CountArmed(TRUE);
  return 1;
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
  if (seq->m_pAudBridge != nullptr) seq->m_pAudBridge->RenumberTrack(old, index);
  seq->RekeyMidiFxInsert(old, index);
  // A track-contained envelope follows the new index.
  if (index < 2048) {
    const int count = GetChildCount();
    for (int i = 0; i < count; ++i) {
      if (CStream* stream = GetChildAt(i)) stream->RebindEnvelope();
    }
  }
  return S_OK;
}

void CTrack::InvalidateTimes() {
  CBaseSeqCont::InvalidateTimes();
  const int n = m_streams.GetCount();
  for (int i = 0; i < n; ++i) {
    if (CStream* stream = m_streams.GetItem(i)) stream->CBaseSeqCont::InvalidateTimes();
  }
}

HRESULT CTrack::Sort() {
  SortStreams();
  return 1;
}

CXTime* CTrack::GetLowTime(CXTime* out) {
  if (out != nullptr) {
    out->ComPtrAssign(nullptr);
    out->SetUTicks(0);
  }
  return out;
}

CXTime* CTrack::GetHighTime(CXTime* out) { return GetLowTime(out); }

int CTrack::IsAudio() const { return GetPort() < 0 && m_bHidden == 0 ? 1 : 0; }

void CTrack::SetPort(int port) {
  if (m_bHidden != 0) return;
  if (m_streams.GetCount() > 0 && (port < 0) != (GetPort() < 0)) return;
  m_strip.SetPort(port);
  if (IsAudio()) CreateMixerConnections();
}

int CTrack::SetHidden(int hidden) {
  if (hidden != 0 && m_nId != kHiddenIndex) return 0;
  m_bHidden = hidden != 0 ? 1 : 0;
  return 1;
}

BYTE* CTrack::GetMuteFlags(BYTE* out) {
  m_strip.UpdateMuteState(out);
  return out;
}

void CTrack::SetMute(int on) {
  if (on != 0) {
    ChangeMuteFlags(CXStrip::kMuteUser, 0);
  } else {
    ChangeMuteFlags(0, CXStrip::kMuteUser);
  }
}

void CTrack::SetTabLayout(CTabLayout* layout) {
  if (layout != nullptr && layout == m_pTabLayout) return;
  CTabLayout::Destroy(m_pTabLayout);
  m_pTabLayout = layout;
}

void CTrack::SetPercLayout(CPercLayout* layout) {
  if (layout != nullptr && layout == m_pPercLayout) return;
  CPercLayout::Destroy(m_pPercLayout);
  m_pPercLayout = layout;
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

IStripSeq* CTrack::GetStripSeq() { return GetSeq(); }

HRESULT CTrack::SetConnectionSetPort(int port) {
  return m_pConnections != nullptr ? m_pConnections->SetPort(port) : S_FALSE;
}

CAudTrack* CTrack::GetAudTrack() {
  CSeq* seq = GetSeq();
  if (seq == nullptr || seq->m_pAudBridge == nullptr || seq->m_pAudDoc == nullptr) return nullptr;
  auto* audio = kv::audio::AudDocumentServices();
  return audio != nullptr ? audio->GetTrack(seq->m_pAudDoc, m_nId, 0) : nullptr;
}
