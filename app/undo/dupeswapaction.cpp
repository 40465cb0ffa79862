#include "app/undo/dupeswapaction.h"

#include "app/document/korvantadoc.h"
#include "app/undo/duperswapper.h"
#include "app/undo/snapshot.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/resource.h"

CUndoDupeAndSwap::CUndoDupeAndSwap(UINT nameId, CKorvantaDoc* document) : m_pDocument(document), m_nameId(nameId) {}

CUndoDupeAndSwap::~CUndoDupeAndSwap() {
  if (m_pSnapshot != nullptr) m_pSnapshot->Release();
}

namespace {

CUndoDupeAndSwap* CreateForTimeServer(UINT nameId, CSelection* selection, CSeq* seq) {
  auto* step = new CUndoDupeAndSwap(nameId, CKorvantaDoc::FromSeq(seq));
  if (!step->MakeSnapshot(selection)) {
    delete step;
    return nullptr;
  }
  auto* snapshot = dynamic_cast<CSnapshot*>(step->GetSnapshot());
  if (snapshot == nullptr || !snapshot->DupeTimeServer() || snapshot->GetWorkingSeq() == nullptr) {
    delete step;
    return nullptr;
  }
  return step;
}

}  // namespace

CUndoDupeAndSwap* CUndoDupeAndSwap::CreateForTempoMap(UINT nameId, CSelection* selection, CSeq* seq, CTempoMap** map) {
  CUndoDupeAndSwap* step = CreateForTimeServer(nameId, selection, seq);
  if (map != nullptr) *map = step != nullptr ? step->GetSnapshot()->GetWorkingSeq()->GetTempoMap() : nullptr;
  return step;
}

CUndoDupeAndSwap* CUndoDupeAndSwap::CreateForMeterMap(UINT nameId, CSelection* selection, CSeq* seq, CMeterMap** map) {
  CUndoDupeAndSwap* step = CreateForTimeServer(nameId, selection, seq);
  if (map != nullptr) *map = step != nullptr ? step->GetSnapshot()->GetWorkingSeq()->GetMeterMap() : nullptr;
  return step;
}

CUndoDupeAndSwap* CUndoDupeAndSwap::CreateForTrack(UINT nameId, CSelection* selection, CTrack* track, CTrack** working,
                                                   std::map<CStream*, CStream*>* streams) {
  if (track == nullptr) return nullptr;
  auto* step = new CUndoDupeAndSwap(nameId, CKorvantaDoc::FromSeq(track->GetSeq()));
  CTrack* copy = step->MakeSnapshot(selection) ? step->GetSnapshot()->DupeTrack(track) : nullptr;
  std::map<CStream*, CStream*> map;
  KVArray<CStream*>* own = copy != nullptr ? track->GetStreams() : nullptr;
  for (int i = 0; own != nullptr && i < own->GetCount(); ++i) {
    CStream* stream = own->GetItem(i);
    CStream* duplicate = step->GetSnapshot()->DupeStream(stream);
    if (duplicate == nullptr) {
      copy = nullptr;
      break;
    }
    map[stream] = duplicate;
  }
  if (copy == nullptr) {
    delete step;
    return nullptr;
  }
  if (working != nullptr) *working = copy;
  if (streams != nullptr) *streams = std::move(map);
  return step;
}

std::string CUndoDupeAndSwap::GetName() { return kv::ui::LoadResString(m_nameId).GetString(); }

BOOL CUndoDupeAndSwap::MakeSnapshot(CSelection* selection) {
  if (m_pSnapshot != nullptr || m_pDocument == nullptr || selection == nullptr) return m_pSnapshot != nullptr;
  m_pSnapshot = CDuperSwapper::Create(m_pDocument->GetSeq(), selection);
  return m_pSnapshot != nullptr ? TRUE : FALSE;
}

BOOL CUndoDupeAndSwap::CommitWithoutHistory() {
  if (m_pSnapshot == nullptr || m_state != kNew) return FALSE;
  m_pSnapshot->Swap(TRUE, TRUE);
  m_state = kDone;
  return TRUE;
}

BOOL CUndoDupeAndSwap::Commit() {
  if (!CommitWithoutHistory()) return FALSE;
  if (m_pDocument == nullptr || !m_pDocument->GetUndoHistory().Add(this)) {
    Undo();
    delete this;
    return FALSE;
  }
  return TRUE;
}

BOOL CUndoDupeAndSwap::Undo() {
  if (m_pSnapshot == nullptr || m_state != kDone) return FALSE;
  m_pSnapshot->Swap(FALSE, TRUE);
  m_state = kUndone;
  return TRUE;
}

BOOL CUndoDupeAndSwap::Redo() {
  if (m_pSnapshot == nullptr || m_state != kUndone) return FALSE;
  m_pSnapshot->Swap(FALSE, TRUE);
  m_state = kDone;
  return TRUE;
}
