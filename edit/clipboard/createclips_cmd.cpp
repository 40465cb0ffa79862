#include "app/selection/trkevtsel.h"
#include "app/undo/snapshot.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/clipboard/clipcmds.h"

CCmdCreateClips::CCmdCreateClips(CSeq* seq)
    : m_from(seq != nullptr ? seq->GetTimeServer() : nullptr, TIME{0}),
      m_thru(seq != nullptr ? seq->GetTimeServer() : nullptr, TIME{0}) {}

BOOL CCmdCreateClips::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  m_pSelection = selection;
  m_pCheckedSnapshot = snapshot;
  return TRUE;
}

BOOL CCmdCreateClips::DoIt(CSelection* working) {
  if (working == nullptr) return FALSE;
  m_newClips.clear();
  working->GetStartTime(m_from);
  working->GetEndTime(m_thru);
  m_bSort = FALSE;
  m_pass = 0;
  // Each selected stream gets its own store first, so that its linked copies keep their events.
  if (!working->ForEachSelectedStream(this, TRUE, kKindAll)) return FALSE;
  if (!working->ForEachSelectedEvent(this, FALSE, FALSE, kKindAll)) return FALSE;
  m_pass = 1;
  if (!working->ForEachSelectedStream(this, FALSE, kKindAll)) return FALSE;
  auto* snapshot = dynamic_cast<CSnapshot*>(m_pCheckedSnapshot);
  auto* kept = snapshot != nullptr ? dynamic_cast<CTrkEvtSelection*>(snapshot->GetSelectionCopy(m_pSelection)) : nullptr;
  for (CTrkEvtSelection* selection : {kept, dynamic_cast<CTrkEvtSelection*>(working)}) {
    if (selection == nullptr) continue;
    selection->DeselectAll();
    for (auto& [track, clip] : m_newClips) {
      (void)clip->Sort();
      selection->SelectAllEvents(clip);
    }
  }
  return TRUE;
}

int CCmdCreateClips::Visit(CSelection*, CStream* stream) {
  if (m_pass == 0) {
    if (stream->IsLinked()) (void)stream->Unlink();
    return kVisitNext;
  }
  if (stream->GetEventCount() == 0) {
    ForgetStream(stream);
    CStream::Destroy(stream);
    return kVisitRemoved;
  }
  if (m_bSort && stream->GetAudioEventCount() > 0) (void)stream->Sort();
  return kVisitNext;
}

void CCmdCreateClips::KeepPart(CStream* part) {
  if (part == nullptr) return;
  if (part->GetEventCount() == 0) {
    CStream::Destroy(part);
    return;
  }
  AddNewStream(part);
}

int CCmdCreateClips::Visit(CSelection*, CStream* stream, int index) {
  CTrack* track = stream->GetTrack();
  if (track == nullptr) return kVisitStop;
  CStream*& clip = m_newClips[track->GetId()];
  if (clip == nullptr) {
    clip = CStream::Create(track, 1, CStream::kClipStream);
    if (clip == nullptr) {
      m_newClips.erase(track->GetId());
      return kVisitStop;
    }
    AddNewStream(clip);
  }
  CEvent event = stream->GetEventCopy(index);
  if (!EventHasExtent(event)) {
    (void)clip->InsertEvent(clip->GetEventCount(), &event);
    stream->RemoveEvents(index, 1, 1);
    return kVisitRemoved;
  }
  int result = kVisitRemoved;
  CStream* target = stream;
  int at = index;
  CStream* before = nullptr;
  if (CCmdSlideOrWipe::SplitEventAt(stream, index, m_from, &before)) {
    m_bSort = TRUE;
    result = kVisitNext;
    if (before != nullptr) {
      target = before;
      at = 0;
    } else {
      at = index + 1;
    }
  }
  CStream* after = nullptr;
  if (CCmdSlideOrWipe::SplitEventAt(target, at, m_thru, &after)) m_bSort = TRUE;
  CEvent inside = target->GetEventCopy(at);
  const BOOL appended = clip->InsertEvent(clip->GetEventCount(), &inside) != 0;
  if (appended) target->RemoveEvents(at, 1, 1);
  if (target != stream) KeepPart(target);
  KeepPart(after);
  return appended ? result : kVisitStop;
}
