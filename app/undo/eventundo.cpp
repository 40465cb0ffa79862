#include "app/undo/eventundo.h"

#include <algorithm>
#include <set>

#include "app/document/korvantadoc.h"
#include "app/selection/selection.h"
#include "app/undo/markertempo.h"
#include "app/undo/snapshot.h"
#include "core/clip.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "platform/ui/resource.h"

namespace {

bool IsAudio(const CEvent& event) { return event.GetKind() == CEvent::kAudio; }

// Audio events change while the transport of their sequence is stopped.
template <class F>
void MaybeGuarded(CStream* stream, bool guarded, F&& change) {
  if (guarded) {
    CTransportEditGuard guard(stream->GetSeq());
    change();
  } else {
    change();
  }
}

// The event as the stream keeps it: its time relative to the stream start.
CEvent RawEvent(CStream* stream, int index) { return *stream->GetChildAt(index); }

void ResendEnvelope(CStream* stream) {
  if (stream != nullptr && stream->GetContentType() == CStream::kContentEnvelope) stream->ResendEnvelope(FALSE);
}

}  // namespace

namespace kv::undo {

void LinkedBounds::Take(CStream* stream) {
  m_bounds.clear();
  if (stream == nullptr) return;
  auto take = [this](CStream* s) { m_bounds.push_back({s, s->GetStart(), s->GetStartOffset(), s->GetLength()}); };
  take(stream);
  CSet<CStream*>& sharers = stream->GetSharers();
  for (int i = 0; i < sharers.GetCount(); ++i) {
    if (sharers.GetAt(i) != stream) take(sharers.GetAt(i));
  }
}

void LinkedBounds::Restore() const {
  for (const Bounds& b : m_bounds) {
    b.stream->SetStart(b.start);
    b.stream->SetStartOffset(b.offset);
    b.stream->SetLength(b.length);
  }
}

void SendLinkedTrackHints(CStream* stream, CView* sender) {
  if (stream == nullptr) return;
  CSeq* seq = stream->GetSeq();
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  if (doc == nullptr) return;
  std::set<int> tracks;
  if (stream->GetTrack() != nullptr) tracks.insert(stream->GetTrack()->GetId());
  CSet<CStream*>& sharers = stream->GetSharers();
  for (int i = 0; i < sharers.GetCount(); ++i) {
    CStream* other = sharers.GetAt(i);
    if (other->GetSeq() == seq && other->GetTrack() != nullptr) tracks.insert(other->GetTrack()->GetId());
  }
  // A change that shows in other clips of the sequence reaches every view, the sender too.
  CView* to = tracks.size() > 1 || stream->CountLinksInSequence() > 0 ? nullptr : sender;
  for (int track : tracks) doc->NotifyViews(to, kv::hint::kTrackContentChanged, static_cast<LONG>(track));
}

}  // namespace kv::undo

// ---- inserting -------------------------------------------------------------------------------------

CInsertEvent::CInsertEvent(CStream* stream, int index, const CEvent& event) : m_pStream(stream), m_index(index), m_event(event) {
  m_bounds.Take(stream);
}

std::string CInsertEvent::GetName() { return kv::undo::ResourceName(16541, "Event einfügen"); }

BOOL CInsertEvent::InsertUndoable(CStream* stream, int index, const CEvent& event, CView* sender) {
  if (stream == nullptr) return FALSE;
  auto* action = new CInsertEvent(stream, index, event);
  if (!action->Do(sender)) {
    delete action;
    return FALSE;
  }
  kv::undo::FileAction(stream->GetSeq(), action);
  return TRUE;
}

BOOL CInsertEvent::Insert(CView* sender) {
  int inserted = 0;
  MaybeGuarded(m_pStream, IsAudio(m_event), [&] {
    CEvent event(m_event);
    if (m_distance < 0 && m_pStream->GetContentType() != CStream::kContentEnvelope) {
      // Before the start: the stream starts at the event and keeps its other events in place.
      CXTime start(m_pStream->GetStart());
      const XTimeValue earlier = XTimeValue::FromUTicks(start.GetUTicks() + m_distance);
      m_pStream->MoveStartKeepEvents(&earlier);
      event.SetTimeUTicks(0);
    }
    inserted = m_pStream->InsertEventAt(m_index, &event);
  });
  if (!inserted) return FALSE;
  if (m_bHints) kv::undo::SendLinkedTrackHints(m_pStream, sender);
  ResendEnvelope(m_pStream);
  return TRUE;
}

BOOL CInsertEvent::Do(CView* sender) {
  m_distance = m_event.GetTimeUTicks();
  if (m_distance < 0) m_index = 0;
  if (!Insert(sender)) return FALSE;
  m_state = kDone;
  return TRUE;
}

BOOL CInsertEvent::Undo() {
  if (m_state != kDone || m_index < 0 || m_index >= m_pStream->GetEventCount()) return FALSE;
  // A redo inserts exactly what is there now.
  CEvent current = RawEvent(m_pStream, m_index);
  if (m_distance >= 0) m_event = current;
  MaybeGuarded(m_pStream, IsAudio(m_event), [&] {
    m_pStream->RemoveEvents(m_index, 1, 0);
    if (m_distance < 0 && m_pStream->GetContentType() != CStream::kContentEnvelope) {
      CXTime start(m_pStream->GetStart());
      const XTimeValue later = XTimeValue::FromUTicks(start.GetUTicks() - m_distance);
      m_pStream->MoveStartKeepEvents(&later);
    }
    m_bounds.Restore();
  });
  if (m_bHints) kv::undo::SendLinkedTrackHints(m_pStream, nullptr);
  ResendEnvelope(m_pStream);
  m_state = kUndone;
  return TRUE;
}

BOOL CInsertEvent::Redo() {
  if (m_state != kUndone || !Insert(nullptr)) return FALSE;
  m_state = kDone;
  return TRUE;
}

// ---- removing ----------------------------------------------------------------------------------------

std::string CRemoveEvent::GetName() { return kv::undo::ResourceName(16542, "Event löschen"); }

CRemoveEvent* CRemoveEvent::Create(CStream* stream, int index, CSelection* selection, BOOL removeEmptyClip, BOOL hints) {
  if (stream == nullptr || index < 0 || index >= stream->GetEventCount()) return nullptr;
  auto* action = new CRemoveEvent(stream, index, removeEmptyClip, hints);
  if (!action->Execute(selection)) {
    delete action;
    return nullptr;
  }
  return action;
}

BOOL CRemoveEvent::RemoveUndoable(CStream* stream, int index, CSelection* selection) {
  // The stream may leave the project with its clip: the document is found first.
  CKorvantaDoc* doc = stream != nullptr ? CKorvantaDoc::FromSeq(stream->GetSeq()) : nullptr;
  CRemoveEvent* action = Create(stream, index, selection, TRUE, TRUE);
  if (action == nullptr) return FALSE;
  if (doc == nullptr || !doc->GetUndoHistory().Add(action)) delete action;
  return TRUE;
}

BOOL CRemoveEvent::Execute(CSelection* selection) {
  m_workingContent = m_pStream->GetContentType();
  if (m_pStream->GetEventCount() < 2 && m_bRemoveEmptyClip) {
    // The clip goes with its last event: a command on a snapshot, so that undo restores it all.
    m_bCommandPath = TRUE;
    return CCommand::Execute(selection);
  }
  m_bCommandPath = FALSE;
  return RemoveDirect();
}

BOOL CRemoveEvent::RemoveDirect() {
  if (m_index >= m_pStream->GetEventCount()) return FALSE;
  m_event = RawEvent(m_pStream, m_index);
  MaybeGuarded(m_pStream, IsAudio(m_event), [&] { m_pStream->RemoveEvents(m_index, 1, 0); });
  if (m_bHints) kv::undo::SendLinkedTrackHints(m_pStream, nullptr);
  ResendEnvelope(m_pStream);
  m_state = kDone;
  return TRUE;
}

BOOL CRemoveEvent::CheckParameters(CSelection*, CDuperSwapper* snapshot) {
  if (snapshot == nullptr) return FALSE;
  if (auto* own = dynamic_cast<CSnapshot*>(snapshot)) own->SetHintFlag(m_bHints);
  m_pWorking = snapshot->DupeStream(m_pStream);
  return m_pWorking != nullptr ? TRUE : FALSE;
}

BOOL CRemoveEvent::DoIt(CSelection*) {
  if (m_pWorking == nullptr || m_index >= m_pWorking->GetEventCount()) return FALSE;
  m_pWorking->RemoveEvents(m_index, 1, 0);
  ResendEnvelope(m_pWorking);
  const bool clipContent = m_workingContent == CStream::kContentMidi || m_workingContent == CStream::kContentAudio;
  if (m_pWorking->GetEventCount() == 0 && m_bRemoveEmptyClip && clipContent) {
    // The clip's other streams (its envelopes) leave with it.
    std::vector<CStream*> others;
    KVArray<CStream*>& clipStreams = m_pStream->GetClipStreams();
    for (int i = 0; i < clipStreams.GetCount(); ++i) {
      if (clipStreams.GetItem(i) != m_pStream) others.push_back(clipStreams.GetItem(i));
    }
    for (CStream* other : others) {
      CStream* duplicate = GetSnapshot()->DupeStream(other);
      if (duplicate == nullptr) return FALSE;
      ForgetStream(duplicate);
      CStream::Destroy(duplicate);
    }
    ForgetStream(m_pWorking);
    CStream::Destroy(m_pWorking);
    m_pWorking = nullptr;
  }
  return TRUE;
}

BOOL CRemoveEvent::Undo() {
  if (m_bCommandPath) return CCommand::Undo();
  if (m_state != kDone) return FALSE;
  int inserted = 0;
  MaybeGuarded(m_pStream, IsAudio(m_event), [&] { inserted = m_pStream->InsertEventAt(m_index, &m_event); });
  if (!inserted) return FALSE;
  if (m_bHints) kv::undo::SendLinkedTrackHints(m_pStream, nullptr);
  ResendEnvelope(m_pStream);
  m_state = kUndone;
  return TRUE;
}

BOOL CRemoveEvent::Redo() {
  if (m_bCommandPath) return CCommand::Redo();
  if (m_state != kUndone) return FALSE;
  return RemoveDirect();
}

// ---- changing ------------------------------------------------------------------------------------

CModifyEvent::CModifyEvent(CStream* stream, int index, CStream* target, const CEvent& event, const char* name)
    : m_pStream(stream), m_index(index), m_pTarget(target != nullptr ? target : stream), m_new(event),
      m_name(name != nullptr ? name : "") {
  m_bounds.Take(m_pTarget);
}

std::string CModifyEvent::GetName() { return m_name.empty() ? kv::undo::ResourceName(16624, "Event modifizieren") : m_name; }

CModifyEvent* CModifyEvent::Create(CStream* stream, int index, CStream* target, const CEvent& event, CView* sender,
                                   int* newIndex, const char* name) {
  if (stream == nullptr || index < 0 || index >= stream->GetEventCount()) return nullptr;
  auto* action = new CModifyEvent(stream, index, target, event, name);
  if (!action->Do(sender, newIndex)) {
    delete action;
    return nullptr;
  }
  return action;
}

BOOL CModifyEvent::ModifyUndoable(CStream* stream, int index, CStream* target, const CEvent& event, CView* sender,
                                  int* newIndex, const char* name) {
  CModifyEvent* action = Create(stream, index, target, event, sender, newIndex, name);
  if (action == nullptr) return FALSE;
  kv::undo::FileAction(stream->GetSeq(), action);
  return TRUE;
}

int CModifyEvent::Replace(CStream* from, int at, CStream* to, const CEvent& event, bool inPlace) {
  if (inPlace) {
    CEvent copy(event);
    from->ReplaceEvent(at, &copy);
    return at;
  }
  from->RemoveEvents(at, 1, 0);
  // In time order: after every event at or before its time.
  int index = 0;
  const LONGLONG time = event.GetTimeUTicks();
  while (index < to->GetEventCount() && RawEvent(to, index).GetTimeUTicks() <= time) ++index;
  CEvent copy(event);
  to->InsertEventAt(index, &copy);
  return index;
}

void CModifyEvent::Hints(CView* sender) {
  kv::undo::SendLinkedTrackHints(m_pStream, sender);
  if (m_pTarget != m_pStream) kv::undo::SendLinkedTrackHints(m_pTarget, sender);
  ResendEnvelope(m_pStream);
  if (m_pTarget != m_pStream) ResendEnvelope(m_pTarget);
}

BOOL CModifyEvent::Do(CView* sender, int* newIndex) {
  m_old = RawEvent(m_pStream, m_index);
  m_difference = m_new.GetTimeUTicks() - m_old.GetTimeUTicks();
  m_inPlace = m_pTarget == m_pStream && m_difference == 0;
  MaybeGuarded(m_pStream, IsAudio(m_old) && m_difference != 0,
               [&] { m_targetIndex = Replace(m_pStream, m_index, m_pTarget, m_new, m_inPlace); });
  if (newIndex != nullptr) *newIndex = m_targetIndex;
  Hints(sender);
  m_state = kDone;
  return TRUE;
}

BOOL CModifyEvent::Undo() {
  if (m_state != kDone || m_targetIndex < 0 || m_targetIndex >= m_pTarget->GetEventCount()) return FALSE;
  MaybeGuarded(m_pStream, IsAudio(m_old) && m_difference != 0, [&] {
    if (m_inPlace) {
      CEvent copy(m_old);
      m_pStream->ReplaceEvent(m_index, &copy);
    } else {
      m_pTarget->RemoveEvents(m_targetIndex, 1, 0);
      CEvent copy(m_old);
      m_pStream->InsertEventAt(m_index, &copy);
    }
    m_bounds.Restore();
  });
  Hints(nullptr);
  m_state = kUndone;
  return TRUE;
}

BOOL CModifyEvent::Redo() {
  if (m_state != kUndone || m_index >= m_pStream->GetEventCount()) return FALSE;
  MaybeGuarded(m_pStream, IsAudio(m_old) && m_difference != 0,
               [&] { m_targetIndex = Replace(m_pStream, m_index, m_pTarget, m_new, m_inPlace); });
  Hints(nullptr);
  m_state = kDone;
  return TRUE;
}

// ---- the snap offset ---------------------------------------------------------------------------

CModifySnapOffset* CModifySnapOffset::Create(CKorvantaDoc*, CStream* stream, LONG offset, CView* sender) {
  // The hints find the document through the stream's sequence.
  if (stream == nullptr || stream->GetClipPtr() == nullptr) return nullptr;
  auto* action = new CModifySnapOffset(stream, offset);
  if (!action->Do(sender)) {
    delete action;
    return nullptr;
  }
  return action;
}

std::string CModifySnapOffset::GetName() { return kv::undo::ResourceName(18366, "Ankerpunkt modifizieren"); }

BOOL CModifySnapOffset::Exchange(CView* sender) {
  IClip* clip = m_pStream->GetClipPtr();
  LONG current = 0;
  if (clip == nullptr || FAILED(clip->GetContentOffset(&current)) || FAILED(clip->SetContentOffset(m_offset))) {
    return FALSE;
  }
  m_offset = current;
  kv::undo::SendLinkedTrackHints(m_pStream, sender);
  return TRUE;
}

BOOL CModifySnapOffset::Do(CView* sender) {
  if (m_state != kNew || !Exchange(sender)) return FALSE;
  m_state = kDone;
  return TRUE;
}

BOOL CModifySnapOffset::Undo() {
  if (m_state != kDone || !Exchange(nullptr)) return FALSE;
  m_state = kUndone;
  return TRUE;
}

BOOL CModifySnapOffset::Redo() {
  if (m_state != kUndone || !Exchange(nullptr)) return FALSE;
  m_state = kDone;
  return TRUE;
}
