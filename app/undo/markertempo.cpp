#include "app/undo/markertempo.h"

#include <optional>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/cropclips.h"
#include "app/undo/snapshot.h"
#include "core/seq.h"
#include "midi/transportedit.h"
#include "platform/ui/resource.h"

namespace {

void Hint(CSeq* seq, CView* sender, int hint, LONG value) {
  if (CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq)) doc->NotifyViews(sender, hint, value);
}

// A marker's time in whole ticks, halves rounded up.
LONG MarkerTicks(CSeq* seq, const Marker& marker) {
  const LONGLONG uticks = seq->GetMarkerMap()->GetMarkerTime(marker);
  return static_cast<LONG>((uticks + kUTicksPerTick / 2) / kUTicksPerTick);
}

// Runs a done action's factory step: a change that failed deletes the action.
template <class Action>
Action* Made(Action* action, BOOL done) {
  if (done) return action;
  delete action;
  return nullptr;
}

}  // namespace

namespace kv::undo {
BOOL FileAction(CSeq* seq, CUndoAction* action) {
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  if (doc != nullptr && doc->GetUndoHistory().Add(action)) return TRUE;
  delete action;
  return FALSE;
}
}  // namespace kv::undo

// ---- markers ---------------------------------------------------------------------------------

std::string CAddMarker::GetName() { return kv::undo::ResourceName(16882, "Markierung hinzufügen"); }

BOOL CAddMarker::AddUndoable(CSeq* seq, const Marker& marker, CView* sender) {
  if (seq == nullptr || seq->GetMarkerMap() == nullptr) return FALSE;
  auto* action = new CAddMarker(seq, marker);
  if (!action->Do(sender)) {
    delete action;
    return FALSE;
  }
  kv::undo::FileAction(seq, action);
  return TRUE;
}

BOOL CAddMarker::Do(CView* sender) {
  CMarkerMap* map = m_pSeq->GetMarkerMap();
  if (!map->Add(m_marker)) return FALSE;
  map->Sort();
  Hint(m_pSeq, sender, kv::hint::kMarkersChanged, MarkerTicks(m_pSeq, m_marker));
  m_state = kDone;
  return TRUE;
}

BOOL CAddMarker::Undo() {
  CMarkerMap* map = m_pSeq->GetMarkerMap();
  const int index = map->FindMarker(m_marker);
  if (index < 0 || !map->RemoveAt(index)) return FALSE;
  Hint(m_pSeq, nullptr, kv::hint::kMarkersChanged, MarkerTicks(m_pSeq, m_marker));
  m_state = kUndone;
  return TRUE;
}

std::string CRemoveMarker::GetName() { return kv::undo::ResourceName(16988, "Markierung löschen"); }

CRemoveMarker* CRemoveMarker::Create(CSeq* seq, int index, CView* sender) {
  if (seq == nullptr || seq->GetMarkerMap() == nullptr) return nullptr;
  auto* action = new CRemoveMarker(seq, index);
  return Made(action, action->Do(sender));
}

BOOL CRemoveMarker::RemoveUndoable(CSeq* seq, int index, CView* sender) {
  CRemoveMarker* action = Create(seq, index, sender);
  if (action == nullptr) return FALSE;
  kv::undo::FileAction(seq, action);
  return TRUE;
}

BOOL CRemoveMarker::Do(CView* sender) {
  CMarkerMap* map = m_pSeq->GetMarkerMap();
  if (m_index < 0 || m_index >= map->GetCount()) return FALSE;
  m_marker = map->GetAt(m_index);
  if (!map->RemoveAt(m_index)) return FALSE;
  Hint(m_pSeq, sender, kv::hint::kMarkersChanged, -1);
  m_state = kDone;
  return TRUE;
}

BOOL CRemoveMarker::Undo() {
  CMarkerMap* map = m_pSeq->GetMarkerMap();
  if (!map->Add(m_marker)) return FALSE;
  Hint(m_pSeq, nullptr, kv::hint::kMarkersChanged, -1);
  m_state = kUndone;
  return TRUE;
}

BOOL CRemoveMarker::Redo() {
  CMarkerMap* map = m_pSeq->GetMarkerMap();
  // Other edits may have moved the marker in the list.
  if (m_index < 0 || m_index >= map->GetCount() || map->GetAt(m_index) != m_marker) m_index = map->FindMarker(m_marker);
  if (m_index < 0 || !map->RemoveAt(m_index)) return FALSE;
  Hint(m_pSeq, nullptr, kv::hint::kMarkersChanged, -1);
  m_state = kDone;
  return TRUE;
}

std::string CModifyMarker::GetName() { return kv::undo::ResourceName(16883, "Markierung ändern"); }

CModifyMarker* CModifyMarker::Create(CSeq* seq, int index, const Marker& marker, CView* sender) {
  if (seq == nullptr || seq->GetMarkerMap() == nullptr) return nullptr;
  auto* action = new CModifyMarker(seq, index, marker);
  return Made(action, action->Do(sender));
}

BOOL CModifyMarker::ModifyUndoable(CSeq* seq, int index, const Marker& marker, CView* sender) {
  CModifyMarker* action = Create(seq, index, marker, sender);
  if (action == nullptr) return FALSE;
  kv::undo::FileAction(seq, action);
  return TRUE;
}

BOOL CModifyMarker::Do(CView* sender) {
  CMarkerMap* map = m_pSeq->GetMarkerMap();
  if (m_index < 0 || m_index >= map->GetCount()) return FALSE;
  m_old = map->GetAt(m_index);
  map->SetAt(m_index, m_new, 1);
  Hint(m_pSeq, sender, kv::hint::kMarkersChanged, -1);
  m_state = kDone;
  return TRUE;
}

BOOL CModifyMarker::Replace(const Marker& from, const Marker& to) {
  CMarkerMap* map = m_pSeq->GetMarkerMap();
  if (m_index < 0 || m_index >= map->GetCount() || map->GetAt(m_index) != from) m_index = map->FindMarker(from);
  if (m_index < 0) return FALSE;
  map->SetAt(m_index, to, 1);
  m_index = map->FindMarker(to);
  Hint(m_pSeq, nullptr, kv::hint::kMarkersChanged, -1);
  return TRUE;
}

BOOL CModifyMarker::Undo() {
  if (m_state != kDone || !Replace(m_new, m_old)) return FALSE;
  m_state = kUndone;
  return TRUE;
}

BOOL CModifyMarker::Redo() {
  if (m_state != kUndone || !Replace(m_old, m_new)) return FALSE;
  m_state = kDone;
  return TRUE;
}

// ---- tempo -------------------------------------------------------------------------------------

CTempoAction::CTempoAction(UINT nameId, CSeq* seq) : CUndoDupeAndSwap(nameId, CKorvantaDoc::FromSeq(seq)), m_pSeq(seq) {}

BOOL CTempoAction::Do(CView* sender) {
  // While recording, the tempo changes in place: the recording's own undo keeps its streams.
  CDocSelection* holder = m_pDocument != nullptr ? m_pDocument->GetDocSelection() : nullptr;
  if (!kv::transport::Control().IsRecording() && holder != nullptr && MakeSnapshot(holder->GetSelection())) {
    auto* snapshot = dynamic_cast<CSnapshot*>(m_pSnapshot);
    CSeq* working = m_pSnapshot->GetWorkingSeq();
    if (snapshot != nullptr && snapshot->DupeTimeServer() && working != nullptr && Apply(working->GetTempoMap(), working)) {
      CropClipsBeforeZero(working, m_pSnapshot);
      return Commit();
    }
    m_pSnapshot->Release();
    m_pSnapshot = nullptr;
  }
  if (!Direct(true)) {
    delete this;
    return FALSE;
  }
  m_state = kDone;
  Hint(m_pSeq, sender, kv::hint::kTempoChanged, -1);
  kv::undo::FileAction(m_pSeq, this);
  return TRUE;
}

BOOL CTempoAction::Direct(bool apply) {
  std::optional<CTransportEditGuard> guard;
  if (Guarded()) guard.emplace(m_pSeq);
  return apply ? Apply(m_pSeq->GetTempoMap(), m_pSeq) : Revert(m_pSeq->GetTempoMap(), m_pSeq);
}

BOOL CTempoAction::Undo() {
  if (m_pSnapshot != nullptr) return CUndoDupeAndSwap::Undo();
  if (m_state != kDone || !Direct(false)) return FALSE;
  Hint(m_pSeq, nullptr, kv::hint::kTempoChanged, -1);
  m_state = kUndone;
  return TRUE;
}

BOOL CTempoAction::Redo() {
  if (m_pSnapshot != nullptr) return CUndoDupeAndSwap::Redo();
  if (m_state != kUndone || !Direct(true)) return FALSE;
  Hint(m_pSeq, nullptr, kv::hint::kTempoChanged, -1);
  m_state = kDone;
  return TRUE;
}

std::string CAddTempo::GetName() { return kv::undo::ResourceName(16985, "Tempo hinzufügen"); }

BOOL CAddTempo::AddUndoable(CSeq* seq, const TempoEntry& entry, CView* sender) {
  if (seq == nullptr || seq->GetTempoMap() == nullptr) return FALSE;
  return (new CAddTempo(seq, entry))->Do(sender);
}

BOOL CAddTempo::Apply(CTempoMap* map, CSeq* seq) { return map->AddTempo(seq, m_entry, &m_index) ? TRUE : FALSE; }

BOOL CAddTempo::Revert(CTempoMap* map, CSeq* seq) {
  return m_index >= 0 && m_index < map->GetCount() && map->RemoveAt(seq, m_index) ? TRUE : FALSE;
}

std::string CModifyTempo::GetName() { return kv::undo::ResourceName(16986, "Tempo ändern"); }

BOOL CModifyTempo::ModifyUndoable(CSeq* seq, int index, const TempoEntry& entry, CView* sender) {
  if (seq == nullptr || seq->GetTempoMap() == nullptr) return FALSE;
  return (new CModifyTempo(seq, index, entry))->Do(sender);
}

bool CModifyTempo::Guarded() const { return m_pSeq->m_nClock != CSeq::kClockInternal; }

BOOL CModifyTempo::Apply(CTempoMap* map, CSeq* seq) {
  if (m_index < 0 || m_index >= map->GetCount()) return FALSE;
  m_old = map->GetEntry(m_index);
  return map->SetEntry(m_index, m_new, seq) ? TRUE : FALSE;
}

BOOL CModifyTempo::Revert(CTempoMap* map, CSeq* seq) {
  if (m_index < 0 || m_index >= map->GetCount()) return FALSE;
  return map->SetEntry(m_index, m_old, seq) ? TRUE : FALSE;
}
