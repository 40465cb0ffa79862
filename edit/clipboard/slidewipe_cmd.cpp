#include <vector>

#include "app/undo/duperswapper.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/clipboard/clipboardcopy.h"
#include "edit/clipboard/clipcmds.h"

using namespace kv::clipboard;

namespace {

std::vector<CStream*> StreamsOf(CTrack* track) {
  std::vector<CStream*> out;
  KVArray<CStream*>* list = track != nullptr ? track->GetStreams() : nullptr;
  for (int i = 0; list != nullptr && i < list->GetCount(); ++i) out.push_back(list->GetItem(i));
  return out;
}

CXTime EventEnd(CStream* stream, const CEvent& event) {
  const CXTime at(stream->GetTimeConverter(), event.GetRawTime());
  CXTime duration(stream->GetTimeConverter());
  event.GetDurationXTime(&duration, stream->GetTimeConverter(), 0);
  return at + duration;
}

}  // namespace

CCmdSlideOrWipe::CCmdSlideOrWipe(CSeq* seq, const CXTime& start, const CXTime& end, const CXTime* slideAmount,
                                 BOOL clipLevel)
    : m_pSeq(seq),
      m_start(start),
      m_end(end),
      m_amount(slideAmount != nullptr ? *slideAmount : CXTime(seq != nullptr ? seq->GetTimeServer() : nullptr, TIME{0})),
      m_bClipLevel(clipLevel) {}

BOOL CCmdSlideOrWipe::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  CSeq* seq = selection != nullptr ? selection->GetSeq() : m_pSeq;
  if (seq == nullptr || snapshot == nullptr) return FALSE;
  for (int index : m_tracks) {
    CTrack* track = seq->GetTrack(index);
    if (track == nullptr || snapshot->DupeTrack(track) == nullptr) return FALSE;
    for (CStream* stream : StreamsOf(track)) {
      CXTime b;
      CXTime e;
      stream->GetTimeRange(&b, &e, 1);
      if (IsWipe() && b > m_end) break;
      if (e < m_start) continue;
      if (snapshot->DupeStream(stream) == nullptr) return FALSE;
    }
  }
  return TRUE;
}

BOOL CCmdSlideOrWipe::DoIt(CSelection* working) {
  CSeq* seq = working != nullptr ? working->GetSeq() : nullptr;
  if (seq == nullptr) return FALSE;
  m_stores.clear();
  m_handled.clear();
  m_lengths.clear();
  for (int index : m_tracks) {
    for (CStream* stream : StreamsOf(seq->GetTrack(index))) m_lengths.emplace(stream, stream->GetLength());
  }
  for (int index : m_tracks) {
    CTrack* track = seq->GetTrack(index);
    if (track == nullptr) return FALSE;
    for (CStream* stream : StreamsOf(track)) {
      if (Visit(working, stream) == kVisitStop) return FALSE;
    }
    if (Visit(working, track) == kVisitStop) return FALSE;
  }
  return TRUE;
}

int CCmdSlideOrWipe::Visit(CSelection*, CTrack* track) {
  track->SortStreams();
  return kVisitNext;
}

void CCmdSlideOrWipe::WipeEvents(CStream* stream) {
  for (int i = stream->GetEventCount() - 1; i >= 0; --i) {
    CEvent event = stream->GetEventCopy(i);
    const CXTime at(stream->GetTimeConverter(), event.GetRawTime());
    if (!(at < m_start) && at < m_end) {
      stream->RemoveEvents(i, 1, 1);
    } else if (at < m_start && EventEnd(stream, event) > m_start) {
      // Reaching into the range: it ends at the range start.
      if (EventHasExtent(event)) {
        CEvent before;
        event.SplitAt(&before, m_start);
        stream->ReplaceEvent(i, &before);
      } else {
        event.SetDuration(static_cast<int>(m_start.GetTIME() - at.GetTIME()));
        stream->ReplaceEvent(i, &event);
      }
    }
  }
}

void CCmdSlideOrWipe::SlideEvents(CStream* stream) {
  for (int i = stream->GetEventCount() - 1; i >= 0; --i) {
    CEvent event = stream->GetEventCopy(i);
    const CXTime at(stream->GetTimeConverter(), event.GetRawTime());
    if (!(at > m_start)) break;
    event.SetXTimeRaw(at + m_amount.InFormOf(at));
    stream->ReplaceEvent(i, &event);
  }
}

int CCmdSlideOrWipe::Visit(CSelection*, CStream* stream) {
  if (m_handled.contains(stream)) return kVisitNext;
  // Linked copies share one store: its events change once.
  const bool firstOfStore = m_stores.insert(stream->GetImp()).second;
  CXTime b;
  CXTime e;
  stream->GetTimeRange(&b, &e, 1);
  if (!(e > m_start)) return kVisitNext;
  if (IsWipe() && b > m_end) return kVisitNext;
  if (stream->GetContentType() == CStream::kContentEnvelope && stream->IsNonClipEnvelope()) {
    if (!firstOfStore) return kVisitNext;
    if (IsWipe()) {
      (void)stream->ClearEnvelopeRange(&m_start, &m_end);
    } else {
      (void)stream->ShiftEventsAfter(m_start.GetUTicks(), m_amount.GetUTicks());
    }
    return kVisitNext;
  }
  if (IsWipe()) {
    if (!(b < m_start) && !(e > m_end)) {
      ForgetStream(stream);
      CStream::Destroy(stream);
      return kVisitRemoved;
    }
    const bool startInside = b < m_start;
    const bool endInside = m_end < e;
    if (!m_bClipLevel) {
      if (firstOfStore) WipeEvents(stream);
      return kVisitNext;
    }
    if (startInside && endInside) {
      CDict<CStream*, CStream*> pairs;
      if (stream->DuplicateViaClip(stream->GetTrack(), 2, &pairs) == nullptr) return kVisitStop;
      for (int i = 0; i < pairs.GetCount(); ++i) {
        m_handled.insert(pairs.GetKeyAt(i));
        AddNewStream(pairs.GetItem(i));
        CXTime pb;
        CXTime pe;
        pairs.GetKeyAt(i)->GetTimeRange(&pb, &pe, 1);
        KeepRightPart(pairs.GetItem(i), m_end, pe);
        if (pairs.GetKeyAt(i) != stream) KeepLeftPart(pairs.GetKeyAt(i), pb, m_start);
      }
      KeepLeftPart(stream, b, m_start);
    } else if (startInside) {
      KeepLeftPart(stream, b, m_start);
    } else {
      KeepRightPart(stream, m_end, e);
    }
    return kVisitNext;
  }
  // A slide.
  const bool moves = m_bClipLevel ? !(b < m_start) : b > m_start;
  if (moves) {
    CXTime start = stream->GetStart();
    start.Add(m_amount.InFormOf(start));
    (void)stream->SetStart(start);
    return kVisitNext;
  }
  if (!m_bClipLevel) {
    // The window grows first, so that the moved events fall inside it.
    CXTime length = m_lengths.contains(stream) ? m_lengths.at(stream) : stream->GetLength();
    length.Add(m_amount.InFormOf(length));
    (void)stream->SetLength(length);
    if (firstOfStore) SlideEvents(stream);
    return kVisitNext;
  }
  CDict<CStream*, CStream*> pairs;
  if (stream->DuplicateViaClip(stream->GetTrack(), 2, &pairs) == nullptr) return kVisitStop;
  for (int i = 0; i < pairs.GetCount(); ++i) {
    CStream* right = pairs.GetItem(i);
    m_handled.insert(pairs.GetKeyAt(i));
    AddNewStream(right);
    CXTime pb;
    CXTime pe;
    pairs.GetKeyAt(i)->GetTimeRange(&pb, &pe, 1);
    KeepRightPart(right, m_start, pe);
    CXTime start = right->GetStart();
    start.Add(m_amount.InFormOf(start));
    (void)right->SetStart(start);
    if (pairs.GetKeyAt(i) != stream) KeepLeftPart(pairs.GetKeyAt(i), pb, m_start);
  }
  KeepLeftPart(stream, b, m_start);
  return kVisitNext;
}

// ---- the split of one event --------------------------------------------------------------------

BOOL CCmdSlideOrWipe::SplitEventAt(CStream* stream, int index, const CXTime& time, CStream** newClip) {
  if (newClip != nullptr) *newClip = nullptr;
  if (stream == nullptr || index < 0 || index >= stream->GetEventCount()) return FALSE;
  CEvent after = stream->GetEventCopy(index);
  if (!EventHasExtent(after)) return FALSE;
  CEvent before;
  after.SplitAt(&before, time);
  if (before.GetKind() == CEvent::kNone || after.GetKind() == CEvent::kNone) return FALSE;
  const bool audio = after.GetKind() == CEvent::kAudio;
  const bool ownClip = audio && stream->IsGrooveClip() == 0;
  if (ownClip && newClip == nullptr) return FALSE;
  // The second half's clip is made before the first half is cut: when it cannot be made the
  // event stays whole.
  CStream* fresh = nullptr;
  if (ownClip) {
    fresh = CStream::Create(stream->GetTrack(), 1, CStream::kClipStream);
    if (fresh == nullptr) return FALSE;
    if (fresh->InsertEvent(0, &after) == 0) {
      CStream::Destroy(fresh);
      return FALSE;
    }
  }
  if (stream->IsLinked()) (void)stream->Unlink();
  CStreamHold hold(stream);
  stream->ReplaceEvent(index, &before);
  if (audio && stream->GetEventCount() == 1) {
    CXTime duration(stream->GetTimeConverter());
    before.GetDurationXTime(&duration, stream->GetTimeConverter(), 0);
    const CXTime end = CXTime(stream->GetTimeConverter(), before.GetRawTime()) + duration;
    (void)stream->SetLength((end - stream->GetStart()).InFormOf(stream->GetLength()));
  }
  if (ownClip) {
    *newClip = fresh;
    return TRUE;
  }
  return stream->InsertEvent(index + 1, &after) != 0 ? TRUE : FALSE;
}

