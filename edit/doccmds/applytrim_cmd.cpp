// Apply trimming: the hidden parts of the selected clips deleted for good.
#include <utility>
#include <vector>

#include "audio/base/audevent.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "edit/doccmds/clipcmds.h"

namespace {

// One unit of the time form: 1 UTick, or 100 ns for a time kept in seconds.
CXTime OneUnit(const CXTime& form) {
  CXTime unit(form.GetConverter());
  if (form.IsSeconds()) {
    unit.SetSeconds(1e-7);
  } else {
    unit.SetUTicks(1);
  }
  return unit;
}

// The stream's own event store; false when the copy cannot be made.
bool OwnStore(CStream* stream) { return stream->Unlink() != 0; }

// The event's time as the stream stores it, relative to the stream's start (as a placed event
// would be kept).
CXTime RelativeTo(CStream* stream, const CXTime& absolute) {
  const CXTime start(stream->GetStart());
  CXTime relative(stream->GetTimeConverter());
  if (stream->GetStartOffset().IsUTicks()) {
    relative.SetUTicks(absolute.GetUTicks() - start.GetUTicks());
  } else {
    relative.SetSamples((absolute - start).GetSamples(&start, 0), 0);
  }
  return relative;
}

// Cuts the audio outside [t0, t1) from the first event; false when a delete is refused.
bool CutAudio(CStream* stream, const CXTime& t0, const CXTime& t1, bool left, bool right) {
  if (stream->GetEventCount() == 0) return true;
  int s0 = 0;
  const CEvent* first = stream->GetEventSampleRange(0, &s0, nullptr);
  if (first == nullptr || first->GetAudEvent() == nullptr) return true;
  // A clone shares the audio's regions: the deletes copy no samples, and the stream takes the
  // clone as it is.
  CEvent copy(*first);
  CAudEvent* audio = copy.GetAudEvent();
  const LONGLONG duration = audio->GetDuration();
  if (right) {
    const LONGLONG from = t1.GetSamples(nullptr, 0) - s0;
    if (from != duration && (from < 0 || from > duration || !audio->Delete(static_cast<LONG>(from), static_cast<LONG>(duration))))
      return false;
  }
  if (left) {
    const LONGLONG cut = t0.GetSamples(nullptr, 0) - s0;
    if (cut != 0) {
      if (cut < 0 || cut > audio->GetDuration() || !audio->Delete(0, static_cast<LONG>(cut))) return false;
      copy.SetTimeSamples(stream->GetSeq(), s0 + cut);
      copy.SetXTimeRaw(RelativeTo(stream, CXTime(stream->GetTimeConverter(), copy.GetRawTime())));
    }
  }
  stream->SetEventAt(0, std::move(copy));
  return true;
}

// Envelope segments before t0 (left) or from t1 on (right) go; the segment across the edge is
// split there.
void CutEnvelope(CStream* stream, const CXTime& t0, const CXTime& t1, bool left, bool right) {
  if (left) {
    const int i = stream->FindEventAtTimeEx(&t0, 0);
    if (i >= 0 && i < stream->GetEventCount()) {
      CEvent rest = stream->GetEventCopy(i);
      CEvent before;
      rest.SplitAt(&before, t0);
      stream->RemoveEvents(0, i + 1, 0);
      if (rest.GetKind() != CEvent::kNone) stream->InsertEvent(0, &rest);
    }
  }
  if (right) {
    const int j = stream->FindEventAtTimeEx(&t1, 0);
    const int n = stream->GetEventCount();
    if (j >= 0 && j < n) {
      CEvent rest = stream->GetEventCopy(j);
      CEvent before;
      rest.SplitAt(&before, t1);
      stream->RemoveEvents(j, n - j, 0);
      if (before.GetKind() != CEvent::kNone) stream->InsertEvent(j, &before);
    }
  }
}

// MIDI events before t0 (left; the clip then starts at t0 without offset, every event keeping its
// time) or after the last one before t1 (right) go.
void CutMidi(CStream* stream, const CXTime& t0, const CXTime& t1, bool left, bool right) {
  if (left) {
    const int i = stream->FindEventAtTimeEx(&t0, 0);
    if (i >= 0 && i < stream->GetEventCount()) {
      stream->RemoveEvents(0, i + 1, 0);
      const CXTime start(stream->GetStart());
      stream->ShiftEvents(-(t0.GetUTicks() - start.GetUTicks()));
      CXTime newStart(t0);
      newStart.ConvertToUTicks(nullptr);
      stream->SetStart(newStart);
      stream->SetStartOffset(CXTime(stream->GetTimeConverter(), XTimeUTicks{0}));
    }
  }
  if (right) {
    const int j = stream->FindEventAtTimeEx(&t1, 0);
    const int n = stream->GetEventCount();
    if (j >= 0 && j + 1 < n) stream->RemoveEvents(j + 1, n - j - 1, 0);
  }
}

}  // namespace

BOOL CCmdApplyTrimming::DoIt(CSelection* working) {
  if (working == nullptr) return FALSE;
  // The envelopes first: an audio or MIDI clip that goes takes its envelopes with it. An
  // envelope keeps its absolute times, so it stays in line with the trimmed audio.
  const bool done = working->ForEachSelectedStream(this, TRUE, kKindEnvelopes) != 0 &&
                    working->ForEachSelectedStream(this, TRUE, kKindNoEnvelopes) != 0;
  return done ? TRUE : FALSE;
}

void CCmdApplyTrimming::RemoveClip(CStream* stream) {
  if (stream->GetContentType() != CStream::kContentEnvelope) {
    std::vector<CStream*> others;
    const KVArray<CStream*>& streams = stream->GetClipStreams();
    for (int i = 0; i < streams.GetCount(); ++i) {
      if (streams.GetItem(i) != stream) others.push_back(streams.GetItem(i));
    }
    for (CStream* other : others) {
      (void)other->Unlink();
      ForgetStream(other);
      CStream::Destroy(other);
    }
  }
  ForgetStream(stream);
  CStream::Destroy(stream);
}

int CCmdApplyTrimming::Visit(CSelection* selection, CStream* stream) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(selection);
  if (sel == nullptr) return kVisitStop;
  if (stream->IsGrooveClip() != 0 || stream->IsNonClipEnvelope()) return kVisitNext;
  const int content = stream->GetContentType();
  CXTime selStart;
  CXTime selEnd;
  sel->GetStartTime(selStart);
  sel->GetEndTime(selEnd);
  CXTime t0(stream->GetTimeConverter());
  CXTime t1(stream->GetTimeConverter());
  stream->GetTimeRange(&t0, &t1, 1);
  CXTime cs(stream->GetTimeConverter());
  stream->GetClipStart(&cs);
  const CXTime ee = stream->GetEventsEndTime(1, FALSE);

  const bool whole = sel->IsClipSelected(stream, TRUE) != 0;
  bool left = whole || (!(selStart > t0) && t0 < selEnd);
  bool right = whole || (!(selStart > t1) && !(t1 > selEnd));

  // Empty room before the contents: the window's start closes in on them.
  if (left && !(cs < t0) && !(cs > t1)) {
    const CXTime room = cs - t0;
    CXTime offset(stream->GetStartOffset());
    CXTime length(stream->GetLength());
    offset.Add(room);
    length.Subtract(room);
    if (FAILED(stream->SetStartOffset(offset)) || FAILED(stream->SetLength(length))) return kVisitStop;
    if (stream->GetStartOffset().GetUTicks() > 0) {
      const XTimeValue at = cs.GetValue();
      if (FAILED(stream->MoveStartKeepEvents(&at))) return kVisitStop;
    }
    left = false;
  }
  // Empty room after them: the end one unit after the last event.
  if (right && !(ee < t0) && !(ee > t1)) {
    if (ee < t1) {
      CXTime cut = t1 - ee;
      CXTime length(stream->GetLength());
      cut = cut.InFormOf(length);
      cut.Subtract(OneUnit(length));
      length.Subtract(cut);
      if (FAILED(stream->SetLength(length))) return kVisitStop;
    }
    right = false;
  }
  if (!left && !right) return kVisitNext;

  // Nothing of the contents would stay: the clip goes with its envelopes.
  if ((left && right && stream->EventsFitClip()) || (left && !right && !(ee > t0)) || (right && !left && !(cs < t1))) {
    if (!OwnStore(stream)) return kVisitStop;
    RemoveClip(stream);
    return kVisitRemoved;
  }

  if (!OwnStore(stream)) return kVisitStop;
  if (content == CStream::kContentAudio) {
    if (!CutAudio(stream, t0, t1, left, right)) return kVisitStop;
  } else if (content == CStream::kContentEnvelope) {
    CutEnvelope(stream, t0, t1, left, right);
  } else {
    CutMidi(stream, t0, t1, left, right);
  }
  return kVisitNext;
}
