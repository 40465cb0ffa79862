// The questions a selection answers and the walks over its tracks, streams and events.
#include <set>

#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/track.h"

namespace {

bool IsLoopClip(CStream* stream) { return stream->IsLoopEnabled() || stream->IsGrooveClip(); }

// The first event starting at or after a UTicks time; the count when none.
int FirstEventAtOrAfter(CStream* stream, LONGLONG time) {
  int lo = 0;
  int hi = stream->GetEventCount();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    LONGLONG at = 0;
    stream->GetEventAtUTicks(mid, &at);
    if (at < time) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

BOOL CTrkEvtSelection::IsEventSelectionEmpty() {
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    if (!m_evtSels.GetItem(i)->IsEmpty()) return FALSE;
  }
  return TRUE;
}

BOOL CTrkEvtSelection::IsAnythingSelected() {
  CTypedCollection<CTrack*>* tracks = GetSeq()->GetChildren();
  for (int t = 0; t < tracks->GetCount(); ++t) {
    CTrack* track = tracks->GetItem(t);
    if (track == nullptr) continue;
    if (m_tracks.Contains(track->GetId())) return TRUE;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      const CEvtSel* evtSel = FindEvtSel(streams->GetItem(s));
      if (evtSel != nullptr && !evtSel->IsEmpty()) return TRUE;
    }
  }
  return FALSE;
}

BOOL CTrkEvtSelection::IsTrackSelected(int track) {
  if (m_tracks.Contains(track)) return TRUE;
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    CStream* stream = m_evtSels.GetKeyAt(i);
    if (TrackIndexOf(stream) == track && stream->GetEventCount() > 0 && !m_evtSels.GetItem(i)->IsEmpty()) return TRUE;
  }
  return FALSE;
}

BOOL CTrkEvtSelection::IsTrackSelectedEx(int track, BOOL eventsOnly) {
  if (GetSeq()->GetTrack(track) == nullptr) m_tracks.Remove(track);
  if (!eventsOnly && m_tracks.Contains(track)) return TRUE;
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    CStream* stream = m_evtSels.GetKeyAt(i);
    if (TrackIndexOf(stream) == track && stream->GetEventCount() > 0 && !m_evtSels.GetItem(i)->IsEmpty()) return TRUE;
  }
  return FALSE;
}

BOOL CTrkEvtSelection::HasSelectedAudioTrack() {
  for (int i = 0; i < m_tracks.GetCount(); ++i) {
    CTrack* track = GetSeq()->GetTrack(m_tracks.GetAt(i));
    if (track != nullptr && track->IsAudio()) return TRUE;
  }
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    CTrack* track = m_evtSels.GetKeyAt(i)->GetTrack();
    if (!m_evtSels.GetItem(i)->IsEmpty() && track != nullptr && track->IsAudio()) return TRUE;
  }
  return FALSE;
}

BOOL CTrkEvtSelection::HasSelectedMidiTrack() {
  for (int i = 0; i < m_tracks.GetCount(); ++i) {
    CTrack* track = GetSeq()->GetTrack(m_tracks.GetAt(i));
    if (track != nullptr && !track->IsAudio()) return TRUE;
  }
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    CTrack* track = m_evtSels.GetKeyAt(i)->GetTrack();
    if (!m_evtSels.GetItem(i)->IsEmpty() && track != nullptr && !track->IsAudio()) return TRUE;
  }
  return FALSE;
}

BOOL CTrkEvtSelection::HasEnvelopeStream() {
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    if (m_evtSels.GetItem(i)->IsOnEnvelopeStream()) return TRUE;
  }
  return FALSE;
}

BOOL CTrkEvtSelection::AreAllStreamsEnvelopes() {
  if (m_evtSels.GetCount() == 0) return FALSE;
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    if (!m_evtSels.GetItem(i)->IsOnEnvelopeStream()) return FALSE;
  }
  return TRUE;
}

BOOL CTrkEvtSelection::HasSelectedLoopClip() {
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    if (!m_evtSels.GetItem(i)->IsEmpty() && IsLoopClip(m_evtSels.GetKeyAt(i))) return TRUE;
  }
  return FALSE;
}

BOOL CTrkEvtSelection::AreAllSelectedClipsLoops() {
  if (m_evtSels.GetCount() == 0) return FALSE;
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    if (m_evtSels.GetItem(i)->IsEmpty()) continue;
    CStream* data = m_evtSels.GetKeyAt(i)->GetClipDataStream();
    if (data != nullptr && !IsLoopClip(data)) return FALSE;
  }
  return TRUE;
}

#define KV_ANY_EVTSEL(question)                                         \
  BOOL CTrkEvtSelection::question() {                                   \
    for (int i = 0; i < m_evtSels.GetCount(); ++i) {                    \
      if (m_evtSels.GetItem(i)->question()) return TRUE;                \
    }                                                                   \
    return FALSE;                                                       \
  }
KV_ANY_EVTSEL(HasSelectedAudioEvents)
KV_ANY_EVTSEL(HasSelectedPlainAudioEvents)
KV_ANY_EVTSEL(HasSelectedMidiEvents)
KV_ANY_EVTSEL(HasSelectedClipEnvelopeNodes)
KV_ANY_EVTSEL(HasSelectedTrackEnvelopeNodes)
#undef KV_ANY_EVTSEL

BOOL CTrkEvtSelection::SpansSeveralStreams() {
  int withEvents = 0;
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    if (!m_evtSels.GetItem(i)->IsEmpty() && ++withEvents > 1) return TRUE;
  }
  return FALSE;
}

BOOL CTrkEvtSelection::HasSeveralClipsOnOneTrack() {
  std::set<int> tracks;
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    if (m_evtSels.GetItem(i)->IsEmpty()) continue;
    if (!tracks.insert(TrackIndexOf(m_evtSels.GetKeyAt(i))).second) return TRUE;
  }
  return FALSE;
}

BOOL CTrkEvtSelection::AreSelectedClipsLinked() {
  CStreamImp* store = nullptr;
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    CStream* stream = m_evtSels.GetKeyAt(i);
    if (!IsStreamInSelection(stream)) continue;
    if (store == nullptr) {
      if (stream->GetSharers().GetCount() < 2) return FALSE;
      store = stream->GetImp();
    } else if (stream->GetImp() != store) {
      return FALSE;
    }
  }
  return store != nullptr ? TRUE : FALSE;
}

BOOL CTrkEvtSelection::HasSelectedLinkedClip() {
  for (int i = 0; i < m_evtSels.GetCount(); ++i) {
    CStream* stream = m_evtSels.GetKeyAt(i);
    if (IsStreamInSelection(stream) && stream->GetSharers().GetCount() > 1) return TRUE;
  }
  return FALSE;
}

BOOL CTrkEvtSelection::IsStreamInSelection(CStream* stream) {
  const CEvtSel* evtSel = FindEvtSel(stream);
  if (evtSel == nullptr) return FALSE;
  if (!evtSel->IsEmpty()) return TRUE;
  if (!m_tracks.Contains(TrackIndexOf(stream))) return FALSE;
  CXTime s;
  CXTime e;
  GetClipExtent(stream, &s, &e);
  return StartU() < e.GetUTicks() && EndU() > s.GetUTicks() ? TRUE : FALSE;
}

BOOL CTrkEvtSelection::IsEventSelected(CStream* stream, int index) {
  const CEvtSel* evtSel = FindEvtSel(stream);
  if (evtSel == nullptr || !evtSel->Contains(index)) return FALSE;
  if (IsFilterActive()) {
    const CEvent copy = stream->GetEventCopy(index);
    if (!MatchesSelectFilter(&copy, GetSeq())) return FALSE;
  }
  return TRUE;
}

BOOL CTrkEvtSelection::IsEventInSelection(CStream* stream, int index, CXTime* start, CXTime* end) {
  const CEvtSel* evtSel = FindEvtSel(stream);
  if (evtSel == nullptr || !evtSel->Contains(index)) return FALSE;
  CXTime s;
  CXTime e;
  GetEventTimes(stream, index, &s, &e, false);
  const LONGLONG rangeStart = StartU();
  const LONGLONG rangeEnd = EndU();
  if (s.GetUTicks() < rangeStart || e.GetUTicks() > rangeEnd) return FALSE;
  if (IsFilterActive()) {
    const CEvent copy = stream->GetEventCopy(index);
    if (!MatchesSelectFilter(&copy, GetSeq())) return FALSE;
  }
  if (start != nullptr) {
    if (s.GetUTicks() > rangeStart) {
      *start = s;
    } else {
      GetStartTime(*start);
    }
  }
  if (end != nullptr) {
    if (e.GetUTicks() < rangeEnd) {
      *end = e;
    } else {
      GetEndTime(*end);
    }
  }
  return TRUE;
}

BOOL CTrkEvtSelection::IsClipSelected(CStream* stream, BOOL checkRange) {
  const CEvtSel* evtSel = FindEvtSel(stream);
  if (evtSel == nullptr || IsFilterActive() || !evtSel->IsWholeStreamSelected()) return FALSE;
  if (!checkRange) return TRUE;
  CXTime clipStart = stream->GetStart();
  CXTime clipEnd = stream->GetStart();
  clipStart.Add(stream->GetStartOffset());
  CXTime endOffset(stream->GetTimeConverter());
  stream->GetEndOffset(&endOffset);
  clipEnd.Add(endOffset);
  CXTime rangeStart;
  CXTime rangeEnd;
  GetStartTime(rangeStart);
  GetEndTime(rangeEnd);
  LONGLONG cs;
  LONGLONG ce;
  LONGLONG rs;
  LONGLONG re;
  if (stream->GetStartOffset().IsUTicks()) {
    cs = UTicksToTicks(clipStart.GetUTicks());
    ce = UTicksToTicks(clipEnd.GetUTicks());
    rs = UTicksToTicks(rangeStart.GetUTicks());
    re = UTicksToTicks(rangeEnd.GetUTicks());
  } else {
    cs = clipStart.GetSamples(nullptr, 0);
    ce = clipEnd.GetSamples(nullptr, 0);
    rs = rangeStart.GetSamples(nullptr, 0);
    re = rangeEnd.GetSamples(nullptr, 0);
  }
  return cs < rs || re < ce ? FALSE : TRUE;
}

int CTrkEvtSelection::GetLastSelectedIndex(CStream* stream) {
  const CEvtSel* evtSel = FindEvtSel(stream);
  return evtSel != nullptr ? evtSel->GetLastIndex() : -1;
}

BOOL CTrkEvtSelection::IsTimeSliceSelected(CStream* stream) {
  CEvtSel* evtSel = FindEvtSel(stream);
  if (evtSel == nullptr) return FALSE;
  CXTime start;
  CXTime end;
  GetStartTime(start);
  GetEndTime(end);
  return evtSel->IsTimeSlice(start, end);
}

// ---- walks ---------------------------------------------------------------------------------

bool CTrkEvtSelection::AcceptsKind(CStream* stream, int kind) {
  if (kind < kKindMidi || kind > kKindEnvelopes) return true;
  const int content = stream->GetContentType();
  switch (kind) {
    case kKindMidi:
      return content == CStream::kContentMidi;
    case kKindAudio:
      return content == CStream::kContentAudio;
    case kKindNoEnvelopes:
      return content != CStream::kContentEnvelope;
    default:
      return content == CStream::kContentEnvelope;
  }
}

BOOL CTrkEvtSelection::ForEachSelectedTrack(IForEachTrack* visitor) {
  CSet<int> tracks(16);
  TracksInUse(&tracks);
  for (int i = tracks.GetCount() - 1; i >= 0; --i) {
    CTrack* track = GetSeq()->GetTrack(tracks.GetAt(i));
    if (track == nullptr) return FALSE;
    if (visitor->Visit(this, track) == kVisitStop) return FALSE;
  }
  return TRUE;
}

BOOL CTrkEvtSelection::ForEachSelectedStream(IForEachStream* visitor, BOOL eachLinkedCopy, int kind) {
  std::set<const CStreamImp*> visited;
  int count = m_evtSels.GetCount();
  int position = 0;
  while (position < count && position < m_evtSels.GetCount()) {
    CStream* stream = m_evtSels.GetKeyAt(position);
    const CEvtSel* evtSel = m_evtSels.GetItem(position);
    if ((stream->GetEventCount() > 0 && evtSel->IsEmpty()) || visited.contains(stream->GetImp()) ||
        !AcceptsKind(stream, kind)) {
      ++position;
      continue;
    }
    if (!eachLinkedCopy) visited.insert(stream->GetImp());
    const int result = visitor->Visit(this, stream);
    if (result == kVisitNext) {
      ++position;
    } else if (result == kVisitStop) {
      return FALSE;
    } else if (result == kVisitRemoved || result == kVisitRemovedSkip) {
      count = m_evtSels.GetCount();
    }
  }
  return TRUE;
}

bool CTrkEvtSelection::IsVisible(CStream* stream, int index, LONGLONG extentStart, LONGLONG extentEnd) {
  LONGLONG start = 0;
  const CEvent* event = stream->GetEventAtUTicks(index, &start);
  const int kind = event->GetKind();
  LONGLONG first = start;
  if (kind == CEvent::kAudio || kind == CEvent::kShape) {
    CXTime s;
    CXTime e;
    GetEventTimes(stream, index, &s, &e, false);
    first = e.GetUTicks();
  }
  return first >= extentStart && start < extentEnd;
}

BOOL CTrkEvtSelection::WalkLinkedStream(IForEachEvent* visitor, CStream* stream, bool checkVisible,
                                        LONGLONG extentStart, LONGLONG extentEnd, bool* changed) {
  int count = stream->GetEventCount();
  for (int index = 0; index < count;) {
    if (checkVisible && !IsVisible(stream, index, extentStart, extentEnd)) {
      ++index;
      continue;
    }
    if (IsFilterActive()) {
      const CEvent copy = stream->GetEventCopy(index);
      if (!MatchesSelectFilter(&copy, GetSeq())) {
        ++index;
        continue;
      }
    }
    CStream* target = nullptr;
    const CSet<CStream*>& sharers = stream->GetSharers();
    for (int s = 0; s < sharers.GetCount() && target == nullptr; ++s) {
      CStream* candidate = sharers.GetAt(s);
      if (candidate->GetSeq() == GetSeq() && IsEventInSelection(candidate, index, nullptr, nullptr)) target = candidate;
    }
    if (target == nullptr) {
      ++index;
      continue;
    }
    const int result = visitor->Visit(this, target, index);
    if (result == kVisitRemoved) {
      --count;
      *changed = true;
    } else if (result == kVisitStop) {
      return FALSE;
    } else if (result == kVisitNextStream) {
      break;
    } else {
      ++index;
    }
  }
  return TRUE;
}

BOOL CTrkEvtSelection::ForEachSelectedEvent(IForEachEvent* visitor, BOOL eachLinkedCopy, BOOL wholeClips, int kind) {
  std::set<const CStreamImp*> visited;
  for (int position = 0; position < m_evtSels.GetCount(); ++position) {
    CStream* stream = m_evtSels.GetKeyAt(position);
    CEvtSel* evtSel = m_evtSels.GetItem(position);
    if (!AcceptsKind(stream, kind)) continue;
    CXTime extentStartTime;
    CXTime extentEndTime;
    GetClipExtent(stream, &extentStartTime, &extentEndTime);
    const LONGLONG extentStart = extentStartTime.GetUTicks();
    const LONGLONG extentEnd = extentEndTime.GetUTicks();
    const bool checkVisible = !(evtSel->IsWholeStreamSelected() && wholeClips);
    const bool filter = IsFilterActive() != FALSE;
    bool changed = false;
    if (!eachLinkedCopy) {
      if (!visited.insert(stream->GetImp()).second) continue;
      if (stream->GetSharers().GetCount() > 1) {
        if (!WalkLinkedStream(visitor, stream, checkVisible, extentStart, extentEnd, &changed)) return FALSE;
        if (changed) stream->InvalidateEventTimes();
        continue;
      }
    }
    const CRangeSet& ranges = evtSel->GetRanges();
    if (ranges.GetCount() == 0) continue;
    // Events are in time order, so those starting inside the extent are one run of indices,
    // found by two searches; before the run only audio and shapes can still reach into it.
    int visibleFrom = 0;
    int visibleTo = 0;
    auto findBounds = [&] {
      visibleFrom = FirstEventAtOrAfter(stream, extentStart);
      visibleTo = FirstEventAtOrAfter(stream, extentEnd);
    };
    if (checkVisible) findBounds();
    auto visible = [&](int index) {
      if (index >= visibleFrom) return index < visibleTo;
      const int eventKind = stream->GetChildAt(index)->GetKind();
      return (eventKind == CEvent::kAudio || eventKind == CEvent::kShape) &&
             IsVisible(stream, index, extentStart, extentEnd);
    };
    const int lastEnd = ranges.GetRange(ranges.GetCount() - 1).end;
    int r = 0;
    int index = 0;
    bool leave = false;
    while (!leave && r < ranges.GetCount()) {
      const CRangeSet::Range range = ranges.GetRange(r);
      // Ranges that edits moved past the remembered end are not walked.
      if (range.start >= lastEnd) break;
      if (index < range.start) index = range.start;
      bool reread = false;
      while (!leave && !reread && index < range.end) {
        if (checkVisible && !visible(index)) {
          ++index;
          continue;
        }
        if (filter) {
          const CEvent copy = stream->GetEventCopy(index);
          if (!MatchesSelectFilter(&copy, GetSeq())) {
            ++index;
            continue;
          }
        }
        switch (visitor->Visit(this, stream, index)) {
          case kVisitNext:
            ++index;
            break;
          case kVisitRemovedSkip:
            ++index;
            [[fallthrough]];
          case kVisitRemoved:
            // The ranges followed the removal: read the current one again.
            changed = true;
            reread = true;
            if (checkVisible) findBounds();
            break;
          case kVisitStop:
            if (changed) stream->InvalidateEventTimes();
            return FALSE;
          case kVisitNextStream:
            leave = true;
            break;
          default:
            break;
        }
      }
      if (!reread) ++r;
    }
    if (changed) stream->InvalidateEventTimes();
  }
  return TRUE;
}

bool HasEditableTimeRange(CTrkEvtSelection* selection) {
  if (selection == nullptr || g_bRecording) return false;
  if (selection->GetTrackSet().GetCount() == 0) return true;
  CXTime start, end;
  selection->GetStartTime(start);
  selection->GetEndTime(end);
  return start.GetUTicks() < end.GetUTicks();
}
