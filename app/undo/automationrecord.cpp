#include "app/undo/automationrecord.h"

#include <algorithm>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/duperswapper.h"
#include "app/undo/snapshot.h"
#include "audio/base/auddocument.h"
#include "automation/automation.h"
#include "automation/guids.h"
#include "base/kvcomptr.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

namespace {

// The groups of the sequence's automation document, each with a reference; false without one.
bool Groups(CSeq* seq, std::vector<KVComPtr<IParamConnectionGroup>>& out) {
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return false;
  KVComPtr<IAutomationDoc> automation = seq->m_pAudDoc->GetAutomationDocument();
  if (automation.Get() == nullptr) return false;
  void* raw = nullptr;
  if (FAILED(automation->QueryInterface(IID_IParamConnectionGroups, &raw)) || raw == nullptr) return false;
  KVComPtr<IParamConnectionGroups> groups;
  groups.Attach(static_cast<IParamConnectionGroups*>(raw));
  IEnumParamConnectionGroups* walk = nullptr;
  if (FAILED(groups->Enum(&walk)) || walk == nullptr) return false;
  IParamConnectionGroup* group = nullptr;
  ULONG got = 0;
  while (walk->Next(1, &group, &got) == S_OK && got == 1 && group != nullptr) out.emplace_back().Attach(group);
  walk->Release();
  return true;
}

std::vector<KVComPtr<IParamConnection>> Connections(IParamConnectionGroup* group) {
  std::vector<KVComPtr<IParamConnection>> out;
  IEnumParamConnections* walk = nullptr;
  if (FAILED(group->EnumParamConnections(&walk)) || walk == nullptr) return out;
  IParamConnection* connection = nullptr;
  ULONG got = 0;
  while (walk->Next(1, &connection, &got) == S_OK && got == 1 && connection != nullptr) out.emplace_back().Attach(connection);
  walk->Release();
  return out;
}

// The track a connection's container lies on: a track's chain by its number, the buses and
// mains on the hidden track; -1 for other containers.
int TargetTrack(IParamConnection* connection, GUID* kindOut = nullptr, INT* numberOut = nullptr, GUID* guidOut = nullptr) {
  GUID kind{};
  INT number = 0;
  GUID guid{};
  if (FAILED(connection->GetContainerAttributes(&kind, &number, &guid))) return -1;
  if (kindOut != nullptr) *kindOut = kind;
  if (numberOut != nullptr) *numberOut = number;
  if (guidOut != nullptr) *guidOut = guid;
  if (kind == CONTAINER_TRACK) return number;
  if (kind == CONTAINER_AUX || kind == CONTAINER_MAIN) return CTrack::kHiddenIndex;
  return -1;
}

bool IsEnvelope(IParamConnection* connection) {
  GUID type{};
  return SUCCEEDED(connection->GetConnectionType(&type)) && type == CONNTYPE_ENVELOPE;
}

}  // namespace

CUndoAutomationRecord::~CUndoAutomationRecord() {
  if (m_pSnapshot != nullptr) m_pSnapshot->Release();
}

std::string CUndoAutomationRecord::GetName() {
  return kv::undo::ResourceName(m_nameId, m_nameId == 17096 ? "AUTOMATION SNAPSHOT" : "Automationsaufnahme");
}

CSeq* CUndoAutomationRecord::ActiveSeq() const {
  CSeq* active = GetActiveSeq();
  return active != nullptr ? active : (m_pDocument != nullptr ? m_pDocument->GetSeq() : nullptr);
}

CStream* CUndoAutomationRecord::StreamOf(CSeq* seq, IParamConnection* connection) {
  auto* tracks = seq->GetChildren();
  for (int t = 0; t < tracks->GetCount(); ++t) {
    KVArray<CStream*>* streams = tracks->GetItem(t)->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CParamConnectionEnvelope* own = streams->GetItem(s)->GetEnvelopeConnection();
      if (own != nullptr && own->AsConnection() == connection) return streams->GetItem(s);
    }
  }
  // A swapped-in version carries its own connection: the envelope of the same target.
  GUID kind{};
  INT number = 0;
  GUID guid{};
  const int track = TargetTrack(connection, &kind, &number, &guid);
  GUID parameter{};
  ULONG parameterNumber = 0;
  if (track < 0 || FAILED(connection->GetParameterAttributes(&parameter, &parameterNumber))) return nullptr;
  return CKorvantaDoc::FindEnvelopeStream(seq->GetTrack(track), &parameter, static_cast<LONG>(parameterNumber), &kind,
                                          &guid, &number);
}

IParamConnection* CUndoAutomationRecord::TrackEnvelope(IParamConnectionGroup* group, int* trackIndex) {
  for (KVComPtr<IParamConnection>& connection : Connections(group)) {
    if (!IsEnvelope(connection.Get())) continue;
    const int track = TargetTrack(connection.Get());
    if (track < 0) continue;
    if (trackIndex != nullptr) *trackIndex = track;
    connection->AddRef();
    return connection.Get();
  }
  return nullptr;
}

HRESULT CUndoAutomationRecord::Begin(CKorvantaDoc* document, BOOL snapshot) {
  m_pDocument = document;
  m_nameId = snapshot ? 17096 : 17095;
  m_wasModified = document == nullptr || document->IsModified();
  CSeq* seq = ActiveSeq();
  std::vector<KVComPtr<IParamConnectionGroup>> groups;
  if (!Groups(seq, groups)) return E_FAIL;
  auto snapshotFor = [&]() -> CDuperSwapper* {
    if (m_pSnapshot == nullptr && m_pDocument != nullptr && m_pDocument->GetDocSelection() != nullptr) {
      m_pSnapshot = CDuperSwapper::Create(m_pDocument->GetSeq(), m_pDocument->GetDocSelection()->GetSelection());
    }
    return m_pSnapshot;
  };
  bool prepared = false;
  for (KVComPtr<IParamConnectionGroup>& group : groups) {
    int track = -1;
    KVComPtr<IParamConnection> envelope;
    envelope.Attach(TrackEnvelope(group.Get(), &track));
    if (envelope.Get() != nullptr) {
      // The pass writes into this envelope: its present events are kept for undo.
      CStream* stream = StreamOf(seq, envelope.Get());
      if (stream == nullptr) break;
      if (snapshotFor() == nullptr) return E_FAIL;
      if (m_pSnapshot->DupeStream(stream) == nullptr) return E_OUTOFMEMORY;
      stream->Unlink();
      m_prepared.push_back(stream);
      prepared = true;
      continue;
    }
    // A group without an envelope gets a new, empty one on the track of its last connection.
    std::vector<KVComPtr<IParamConnection>> connections = Connections(group.Get());
    if (connections.empty()) continue;
    IParamConnection* last = connections.back().Get();
    GUID kind{};
    INT number = 0;
    GUID guid{};
    track = TargetTrack(last, &kind, &number, &guid);
    if (track < 0) continue;
    GUID parameter{};
    ULONG parameterNumber = 0;
    GUID category{};
    GUID clsid{};
    HRESULT hr = last->GetParameterAttributes(&parameter, &parameterNumber);
    if (SUCCEEDED(hr)) hr = last->GetCategoryAttributes(&category, &clsid);
    if (FAILED(hr)) return hr;
    if (snapshotFor() == nullptr) return E_FAIL;
    CSeq* working = m_pSnapshot->GetWorkingSeq();
    CTrack* workingTrack = working->GetTrack(track);
    if (workingTrack == nullptr) {
      CTrack* projectTrack = seq->GetTrack(track);
      // A track made for the pass stays after it.
      if (projectTrack == nullptr) m_wasModified = true;
      workingTrack = projectTrack != nullptr ? m_pSnapshot->DupeTrack(projectTrack) : CTrack::Create(working, track, 0);
    }
    if (workingTrack == nullptr) return E_OUTOFMEMORY;
    CStream* fresh = CStream::Create(workingTrack, 1, CStream::kClipStream);
    if (fresh == nullptr) return E_OUTOFMEMORY;
    hr = fresh->SetEnvelopeTarget(&kind, number, &guid, &parameter, parameterNumber, &category, &clsid, FALSE);
    if (FAILED(hr)) {
      CStream::Destroy(fresh);
      return hr;
    }
    m_pSnapshot->AddNewStream(fresh);
    m_prepared.push_back(fresh);
    m_created.push_back(fresh);
    prepared = true;
  }
  if (!prepared || m_pSnapshot == nullptr) return S_FALSE;
  m_pSnapshot->Swap(FALSE, TRUE);
  m_state = 1;
  m_pDocument->ApplyPendingModifications();
  m_modificationsAfterBegin = m_pDocument->GetModificationCount();
  return S_OK;
}

HRESULT CUndoAutomationRecord::End(BOOL cancel) {
  CSeq* seq = m_pDocument != nullptr ? m_pDocument->GetSeq() : nullptr;
  bool untouched = false;
  if (m_pDocument != nullptr && m_state == 1 && !m_wasModified) {
    m_pDocument->ApplyPendingModifications();
    untouched = m_pDocument->GetModificationCount() == m_modificationsAfterBegin;
  }
  // The envelopes the pass was prepared to write into; those it left empty are not kept.
  for (CStream* stream : m_prepared) {
    if (seq == nullptr || stream->GetSeq() != seq) continue;
    if (stream->GetEventCount() > 0) {
      untouched = false;
      continue;
    }
    if (std::find(m_created.begin(), m_created.end(), stream) == m_created.end()) untouched = false;
    if (auto* own = dynamic_cast<CSnapshot*>(m_pSnapshot)) own->ForgetStream(stream);
    m_pDocument->NotifyViews(nullptr, kv::hint::kStreamCreatedOrDestroyed, kv::hint::StreamRef{stream});
    CStream::Destroy(stream);
  }
  m_prepared.clear();
  m_created.clear();
  if (cancel && untouched) m_pDocument->SetModifiedFlag(FALSE);
  if (cancel || m_state != 1) return 1;
  if (m_pSnapshot == nullptr || m_pDocument == nullptr) return E_FAIL;
  m_state = 2;
  if (!m_pDocument->GetUndoHistory().Add(this)) return E_FAIL;
  auto* tracks = m_pSnapshot->GetWorkingSeq()->GetChildren();
  std::vector<int> indices;
  for (int i = 0; i < tracks->GetCount(); ++i) indices.push_back(tracks->GetItem(i)->GetId());
  for (int index : indices) m_pDocument->NotifyViews(nullptr, kv::hint::kTrackContentChanged, static_cast<LONG>(index));
  return S_OK;
}

BOOL CUndoAutomationRecord::Undo() {
  if (m_pSnapshot == nullptr || m_state != 2) return FALSE;
  m_pSnapshot->Swap(FALSE, TRUE);
  m_state = 3;
  return TRUE;
}

BOOL CUndoAutomationRecord::Redo() {
  if (m_pSnapshot == nullptr || m_state != 3) return FALSE;
  m_pSnapshot->Swap(FALSE, TRUE);
  m_state = 2;
  return TRUE;
}
